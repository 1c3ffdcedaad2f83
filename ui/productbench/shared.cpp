/*
 * Supplies the dialogs, layout pieces, name checks and file writers that the product tabs call.
 * file_in() cleans a name with safe_file_name() and then checks where the result lies, while
 * file_key() gives the form in which two paths can be compared. The writers take their path as
 * given, so overwrite questions and input checks have to come before them. Both prepare the new
 * content away from the target and turn failures into a UserError whose text can be shown to the
 * user.
 */
#include "productbench/productbench.h"

#include "common/images.h"
#include "common/pickers.h"
#include "imaging/icc.h"
#include "imaging/jpeg.h"
#include "support/paths.h"
#include "support/reasons.h"
#include "support/safefs.h"
#include "support/usererror.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QSplitter>
#include <QVBoxLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <exception>

namespace productbench {

namespace {

// The file and the real reason ("ổ đĩa đã đầy"), never a guess.
UserError write_failure(const QString& path, const QString& why) {
  // Both values go in with one arg() call; with two calls, a “%2” inside the file name would be
  // taken for the placeholder.
  return UserError(QStringLiteral("Không ghi được tệp “%1”: %2.").arg(QDir::toNativeSeparators(path), why));
}

}  // namespace

Prompts::Prompts()
    : save_as([](QWidget* parent, const QString& caption, const QString& suggested, const QString& filter,
                 const QString& default_suffix, bool confirm_overwrite) {
        QFileDialog dlg(parent, caption, QString(), filter);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setFileMode(QFileDialog::AnyFile);
        dlg.setDefaultSuffix(default_suffix);
        // The option is phrased the other way round, hence the negation.
        dlg.setOption(QFileDialog::DontConfirmOverwrite, !confirm_overwrite);
        dlg.selectFile(suggested);
        // Cancelling gives an empty string, which callers test with isEmpty(); value(0) below
        // gives the same if no file is listed.
        if (dlg.exec() != QDialog::Accepted) return QString();
        return dlg.selectedFiles().value(0);
      }),
      open_local([](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }) {}

QLabel* _preview_label() {
  auto* lbl = new QLabel(QStringLiteral("Xem trước"));
  lbl->setAlignment(Qt::AlignCenter);
  lbl->setMinimumSize(400, 400);
  lbl->setStyleSheet(QStringLiteral("background:#141518; border-radius:6px;"));
  return lbl;
}

void _show(QLabel* lbl, const QImage& im) {
  const QPixmap pm = ui::common::pil_to_pixmap(im);
  // The size is read once, so a later resize does not rescale the picture. A 608 x 408 label gives
  // a 600 x 400 box, in which a square picture becomes 400 x 400. The lower bound keeps the box
  // positive for a tiny label.
  const QSize box(std::max(lbl->width() - 8, 50), std::max(lbl->height() - 8, 50));
  lbl->setPixmap(pm.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

std::optional<QString> _demo_photo() {
  try {
    const QDir dir(QDir(paths::RES()).filePath(QStringLiteral("demo_photos")));
    if (!dir.exists()) return std::nullopt;
    QStringList found;
    for (const QFileInfo& fi : dir.entryInfoList({QStringLiteral("*.*")}, QDir::Files | QDir::Hidden, QDir::NoSort))
      found << fi.filePath();
    if (found.isEmpty()) return std::nullopt;
    std::sort(found.begin(), found.end());  // code-point order, case counts
    // Index 4 is the fifth file; with two files min(4, 1) picks the second. The empty case has to
    // be ruled out first, or the index would be -1.
    return found.at(std::min<qsizetype>(4, found.size() - 1));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Call it once per tab: a widget holds one layout. The splitter gets its parent through that
// layout.
QSplitter* tab_splitter(QWidget* tab) {
  auto* outer = new QHBoxLayout(tab);
  auto* split = new QSplitter(Qt::Horizontal);
  outer->addWidget(split);
  return split;
}

// The new pane has no parent yet; the caller must add it to a splitter or layout, which then owns
// it.
QVBoxLayout* plain_pane(QWidget*& pane) {
  pane = new QWidget;
  auto* box = new QVBoxLayout(pane);
  box->setContentsMargins(0, 0, 0, 0);
  return box;
}

QStringList pick_images(const Prompts& prompts, QWidget* parent, const QString& title) {
  const QStringList files = prompts.open_files(parent, title.isEmpty() ? QStringLiteral("Chọn ảnh") : title,
                                               ui::common::last_image_folder(), ui::common::image_filter());
  // Remembered only after a real choice, so cancelling keeps the earlier folder.
  if (!files.isEmpty()) ui::common::remember_image_folder(QFileInfo(files.first()).absolutePath());
  return files;
}

QStringList pick_folder_images(const Prompts& prompts, QWidget* parent) {
  const QString folder = prompts.pick_folder(parent, QStringLiteral("Chọn thư mục ảnh"), ui::common::last_image_folder());
  if (folder.isEmpty()) return {};
  ui::common::remember_image_folder(folder);
  return paths::list_images(folder);
}

// Replaces one character by one, so “a:b” and “a?b” both become “a_b”: different names can meet.
// “.” and “..” pass unchanged, and file_in() deals with them.
QString safe_file_name(const QString& name) {
  static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
  QString out;
  out.reserve(name.size());
  for (QChar c : name) out += (c.unicode() < 32 || c.unicode() == 127 || forbidden.contains(c)) ? QChar('_') : c;
  return out;
}

QString file_in(const QString& folder, const QString& name) {
  const QString base = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  const QString path = QDir::cleanPath(base + QLatin1Char('/') + safe_file_name(name));
  // The parent folder is compared after cleaning. With folder /a/b, “x/y.jpg” becomes /a/b/x_y.jpg
  // and passes; “..” cleans to /a, whose parent is not /a/b, and an empty name cleans to /a/b
  // itself, so both throw.
  const QFileInfo fi(path);
  if (fi.fileName().isEmpty() || fi.fileName() == QLatin1String(".") || fi.fileName() == QLatin1String("..") ||
      QDir::cleanPath(fi.absolutePath()) != base)
    throw UserError(QStringLiteral("Tên tệp “%1” không dùng được trong thư mục đã chọn.").arg(name));
  return path;
}

// Links are resolved for existing files, so a link and its target get the same key. A key can
// therefore change once the file is created; compute it when comparing.
QString file_key(const QString& path) {
  const QFileInfo fi(path);
  const QString canonical = fi.canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(fi.absoluteFilePath()) : canonical;
}

void write_jpeg(const QImage& image, const QString& path, int quality, std::optional<int> dpi) {
  // The whole JPEG is made in memory first, so a failed encoding leaves an existing file at path
  // untouched.
  QByteArray bytes;
  try {
    // 4:2:0 with optimised tables, as these files were always written; the
    // pictures are composed in sRGB.
    bytes = imaging::encode_jpeg(image, {quality, imaging::Chroma::S420, dpi.value_or(0), 1, imaging::srgb_icc(), {}});
  } catch (const std::exception& e) {
    // Encoding happens in memory: not the disk's failure.
    throw UserError(QStringLiteral("Không tạo được ảnh JPG “%1” (%2).")
                        .arg(QFileInfo(path).fileName(), reasons::text_of(e, QStringLiteral("lỗi mã hoá JPG"))),
                    reasons::detail_of(e));
  }
  try {
    paths::atomic_write_bytes(path, bytes);
  } catch (const std::exception& e) {
    throw UserError(reasons::text_of(e));
  }
}

void write_pdf(const QImage& image, const QString& path, int dpi) {
  safefs::WholeFile f(path);
  if (!f.open()) throw write_failure(path, QString::fromStdString(f.reason()));
  {
    QPdfWriter pdf(&f);
    // PDF/A-1b: its output intent declares the page's RGB values sRGB.
    pdf.setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
    pdf.setResolution(dpi);
    pdf.setCreator(QStringLiteral("Orvan Album"));
    // Pixels to millimetres: 3000 px at 300 dpi make 3000 * 25.4 / 300 = 254 mm. dpi is a divisor
    // and must be above zero.
    const QSizeF mm(image.width() * 25.4 / dpi, image.height() * 25.4 / dpi);
    pdf.setPageSize(QPageSize(mm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    QPainter painter;
    if (!painter.begin(&pdf)) {
      // The file's own reason comes first; the general text is for a painter that failed without
      // one.
      const std::string why = f.reason();
      throw write_failure(path, why.empty() ? QStringLiteral("không tạo được trang PDF") : QString::fromStdString(why));
    }
    painter.drawImage(QRectF(0, 0, pdf.width(), pdf.height()), image);
    painter.end();
  }
  // Reached only when drawing could start; a throw above leaves the file uncommitted.
  if (!f.commit()) throw write_failure(path, QString::fromStdString(f.reason()));
}

}  // namespace productbench
