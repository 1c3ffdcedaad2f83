/*
 * Sorts out photos that cannot be placed by asking the work.fault callback, where no answer means
 * the photo is good, and words the tally for the status line.
 */
#include "pagewright/placeable.h"

#include "common/photomarks.h"
#include "common/thumbs.h"

namespace pagewright {

bool placeable(const QString& path, bool known_good, const PhotoWork& work, Skipped& skipped) {
  // Without a fault callback every photo counts as placeable.
  if (known_good || !work.fault) return true;
  const std::optional<QString> why = work.fault(path);
  if (!why) return true;
  (*why == ui::common::PHOTO_MISSING ? skipped.missing : skipped.unreadable) += 1;
  return false;
}

QSet<QString> known_good(const QStringList& paths) {
  QSet<QString> out;
  const ui::common::ThumbLoader* thumbs = ui::common::ThumbLoader::get();
  // readable() may also have no answer yet; such photos are left out just like unreadable ones.
  for (const QString& p : paths)
    if (thumbs->readable(p) == std::optional<bool>(true)) out.insert(p);
  return out;
}

QString skipped_text(const Skipped& s) {
  QStringList parts;
  if (s.unreadable) parts << QStringLiteral("%1 ảnh không đọc được").arg(s.unreadable);
  if (s.missing) parts << QStringLiteral("%1 ảnh không tìm thấy").arg(s.missing);
  if (parts.isEmpty()) return {};
  return QStringLiteral(" Đã bỏ qua %1 (có dấu trên khay).").arg(parts.join(QStringLiteral(" và ")));
}

}  // namespace pagewright
