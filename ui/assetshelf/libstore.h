#pragma once
// The user's groups (favourites "Yêu thích" among them) and trash, kept in
// USER_DIR/thu_vien.json; plus the orientation name of an aspect and the
// letterboxed icon of the grid.
#include "assetshelf/entry.h"

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace assetshelf {

// The favourites group.
inline constexpr const char* FAVOURITES = "Yêu thích";

// USER_DIR/thu_vien.json.
QString LIB_FILE();

class LibStore {
 public:
  // Reads the file (LIB_FILE at this moment); never writes. Anything that
  // cannot be taken gives the defaults silently.
  LibStore();

  Groups groups;
  QStringList trash;
  // The state file, fixed when the store was made.
  QString file;

  // Writes both members, atomically. A file that was there but could not be
  // taken as read is first copied aside to "thu_vien.json.bad" (a free
  // numbered name when taken); when that copy fails, nothing is written.
  // Throws on failure; the members stay as they are.
  void save();

  // The list of a group, or nullptr.
  QStringList* group(const QString& name);
  // True while the file read at construction is still to be copied aside.
  bool needs_aside() const { return aside_; }

 private:
  bool aside_ = false;
};

// "Ngang (tờ đôi)" above 1.25, "Dọc (tờ đơn)" below 0.85, else (NaN too)
// "Vuông (tờ đơn)".
QString orient(double aspect);
// The three orientation names in tree order.
const QStringList& ORIENTS();

// pm fitted (aspect kept, smooth) and centred in a transparent w x h icon.
QIcon fit_icon(const QPixmap& pm, int w, int h);

}  // namespace assetshelf
