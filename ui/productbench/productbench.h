#pragma once
// What the product tabs share: the dark preview area, fitting a picture into
// it, the sample photo of the resource folder, the tabs' dialog seam and the
// safe writing of their output files.
#include "common/prompts.h"

#include <QImage>
#include <QLabel>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QSplitter;
class QVBoxLayout;

namespace productbench {

// The application's dialog seam plus a save dialog that appends
// `default_suffix` to a name typed without one before it asks about an
// existing file (and asks only when `confirm_overwrite`).
struct Prompts : ui::common::Prompts {
  std::function<QString(QWidget* parent, const QString& caption, const QString& suggested, const QString& filter,
                        const QString& default_suffix, bool confirm_overwrite)>
      save_as;
  // Opens a file with the system's default application; false when that failed.
  std::function<bool(const QString& path)> open_local;
  Prompts();
};

// "Xem trước", centred, at least 400 x 400, on a dark rounded background.
QLabel* _preview_label();
// Fits `im` into the label (8 px less than its size, at least 50 x 50),
// smoothly, keeping its proportions.
void _show(QLabel* lbl, const QImage& im);
// The fifth file (or the last of fewer) of RES/demo_photos in code-point
// order of paths, among names with a dot; none without one.
std::optional<QString> _demo_photo();

// The tabs' frame: a horizontal box on `tab` holding one horizontal splitter.
QSplitter* tab_splitter(QWidget* tab);
// A plain pane with a vertical box without margins; the box is returned.
QVBoxLayout* plain_pane(QWidget*& pane);

// The image pickers of ui::common through the seam: chosen paths, empty when cancelled.
QStringList pick_images(const Prompts& prompts, QWidget* parent, const QString& title);
QStringList pick_folder_images(const Prompts& prompts, QWidget* parent);

// `name` as one file-name component: path separators, control characters
// and the characters Windows forbids become "_"; ordinary names stay.
QString safe_file_name(const QString& name);
// `folder`/`name` after safe_file_name; throws UserError when the result
// would not lie directly inside `folder`.
QString file_in(const QString& folder, const QString& name);
// Canonical form of a path for comparing files (the cleaned absolute path
// when the file does not exist yet).
QString file_key(const QString& path);

// Writes `image` (sRGB) as JPEG at `quality` (with `dpi` as its resolution
// when given) and the sRGB profile through a temporary file renamed into
// place. Throws UserError.
void write_jpeg(const QImage& image, const QString& path, int quality, std::optional<int> dpi = std::nullopt);
// Writes `image` as a single-page PDF/A-1b (an sRGB output intent) whose
// page is the image at `dpi`, no margins, through a temporary file. Throws
// UserError.
void write_pdf(const QImage& image, const QString& path, int dpi);

}  // namespace productbench
