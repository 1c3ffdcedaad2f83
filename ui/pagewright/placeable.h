#pragma once
// Which tray photos the template apply and the automatic album may place:
// only photos that load. A photo whose file is gone or that the loader
// cannot read is passed over, counted by why, and the status says so.
#include "pagewright/design_seams.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace pagewright {

struct Skipped {
  int unreadable = 0, missing = 0;
  int total() const { return unreadable + missing; }
};

// Whether `path` can be placed. A photo known to load (its tray thumbnail
// did) is not asked again; any other is asked of work.fault, and one that
// fails is counted in `skipped`.
bool placeable(const QString& path, bool known_good, const PhotoWork& work, Skipped& skipped);

// The photos of `paths` known to load now: their thumbnails loaded from the
// files as they are. GUI thread.
QSet<QString> known_good(const QStringList& paths);

// " Đã bỏ qua 2 ảnh không đọc được và 1 ảnh không tìm thấy (có dấu trên
// khay)." (with a leading space, to follow a status text); empty when none
// was passed over.
QString skipped_text(const Skipped& s);

}  // namespace pagewright
