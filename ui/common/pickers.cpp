/*
 * Gathers what a photo dialog needs, runs it and keeps the folder it starts in. Each picker reads
 * the start folder from QSettings, shows one dialog through a Prompts and stores the folder only
 * after a choice, so cancelling leaves the setting alone. The overloads without a Prompts build a
 * default one and pass it on.
 */
#include "common/pickers.h"

#include "common/prompts.h"

#include "support/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace ui::common {

namespace {
const QString LAST_KEY = QStringLiteral("ui_common/last_image_folder");
}

QString image_filter() {
  QStringList pats;
  for (const QString& ext : paths::IMAGE_EXT()) {
    // Both cases are listed because some platforms match name filters case-sensitively; an entry
    // ".jpg" would give "*.jpg" and "*.JPG".
    pats << QLatin1Char('*') + ext.toLower();
    pats << QLatin1Char('*') + ext.toUpper();
  }
  pats.removeDuplicates();
  return QStringLiteral("Ảnh (%1);;Mọi tệp (*)").arg(pats.join(QLatin1Char(' ')));
}

QString last_image_folder() {
  const QString saved = QSettings().value(LAST_KEY).toString();
  // The saved folder may have been deleted or unmounted since, so it is checked on every call
  // before falling back to Pictures, then home.
  if (!saved.isEmpty() && QFileInfo(saved).isDir()) return saved;
  const QString pics = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (!pics.isEmpty() && QFileInfo(pics).isDir()) return pics;
  return QDir::homePath();
}

void remember_image_folder(const QString& folder) {
  if (folder.isEmpty()) return;
  QSettings().setValue(LAST_KEY, folder);
}

QStringList pick_images(QWidget* parent, const QString& title) { return pick_images(Prompts(), parent, title); }

QStringList pick_images(const Prompts& prompts, QWidget* parent, const QString& title) {
  const QStringList files = prompts.open_files(parent, title.isEmpty() ? QStringLiteral("Chọn ảnh") : title,
                                               last_image_folder(), image_filter());
  // The first file's folder stands for the whole choice.
  if (!files.isEmpty()) remember_image_folder(QFileInfo(files.first()).absolutePath());
  return files;
}

QStringList pick_folder_images(QWidget* parent, const QString& title) {
  return pick_folder_images(Prompts(), parent, title);
}

QStringList pick_folder_images(const Prompts& prompts, QWidget* parent, const QString& title) {
  const QString folder =
      prompts.pick_folder(parent, title.isEmpty() ? QStringLiteral("Chọn thư mục ảnh") : title, last_image_folder());
  if (folder.isEmpty()) return {};
  remember_image_folder(folder);
  return paths::list_images(folder);
}

}  // namespace ui::common
