// Batch logo stamping: the choices, the live preview and the run.
#include "utilitydesk/utilitydesk.h"

#include "common/fit.h"
#include "common/images.h"
#include "common/widgets.h"
#include "imaging/resample.h"
#include "pixelgate/pixelgate.h"
#include "support/appinfo.h"
#include "support/paths.h"
#include "support/reasons.h"
#include "tools/tools.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSlider>

#include <sys/stat.h>

#include <utility>

namespace utilitydesk {

namespace {

// Side in pixels of the square preview label; _preview scales the stamped picture to fit inside
// it.
constexpr int PREVIEW_SIDE = 360;
// Size limit asked of the photo cache for the preview. The stamp is drawn on this reduced copy and
// only then scaled down to the label.
constexpr int PREVIEW_SOURCE = 800;
// The largest logo a preview draws is 0.40 × 800 px; the kept copy has twice that.
constexpr int PREVIEW_LOGO = 640;

// Both numbers are needed, since an inode number is unique only within its device. stat follows
// symbolic links, so a link yields the identity of the folder it points to. A missing path or one
// that is no directory yields nullopt.
std::optional<std::pair<dev_t, ino_t>> identity(const QString& folder) {
  struct stat st {};
  if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return std::pair{st.st_dev, st.st_ino};
}

}  // namespace

QString suffix_filter(const QStringList& suffixes) {
  QStringList pats;
  for (const QString& s : suffixes) pats << QStringLiteral("*.") + s.toLower();
  for (const QString& s : suffixes) pats << QStringLiteral("*.") + s.toUpper();
  return QStringLiteral("Ảnh (%1)").arg(pats.join(QLatin1Char(' ')));
}

// A destination that cannot be looked up has no identity to compare and counts as no photo folder.
bool is_photo_folder(const QString& dest, const QStringList& photos) {
  const auto target = identity(dest);
  if (!target) return false;
  // Photos mostly share a few folders, so each spelling of a folder is looked up once: 500 photos
  // from one folder cost one stat.
  QSet<QString> seen;
  for (const QString& p : photos) {
    const QString folder = QFileInfo(p).absolutePath();
    if (seen.contains(folder)) continue;
    seen.insert(folder);
    // target holds a value here, so a photo folder that has vanished gives nullopt and cannot
    // match by accident.
    if (identity(folder) == target) return true;
  }
  return false;
}

// Starts with no photos chosen, even when the tray has some; the logo path, position, size and
// opacity come from the settings. Inside this body the name prompts means the parameter, already
// moved from; code that shows a box must use the member, as the slots do.
LogoDialog::LogoDialog(const jsonio::Json& settings, const QStringList& tray_photos, QWidget* parent,
                       Prompts prompts)
    : ToolDialog(std::move(prompts), parent), tray(tray_photos) {
  setWindowTitle(QStringLiteral("Đóng logo hàng loạt"));
  ui::common::fit_window(this, QSize(760, 560));
  auto* top = new QHBoxLayout(this);
  auto* form = new QFormLayout;
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  top->addLayout(form, 1);

  auto* picks = new QHBoxLayout;
  auto* pick_files = new QPushButton(QStringLiteral("Chọn ảnh…"), this);
  auto* pick_folder = new QPushButton(QStringLiteral("Cả thư mục…"), this);
  auto* from_tray = new QPushButton(QStringLiteral("Ảnh trong khay"), this);
  for (QPushButton* b : {pick_files, pick_folder, from_tray}) picks->addWidget(b);
  connect(pick_files, &QPushButton::clicked, this, &LogoDialog::_pick_files);
  connect(pick_folder, &QPushButton::clicked, this, &LogoDialog::_pick_folder);
  // Unlike the two pickers, this replaces the choice even with an empty tray, which sets the count
  // back to its "none chosen" text.
  connect(from_tray, &QPushButton::clicked, this, [this] { _set_files(QStringList(tray)); });
  form->addRow(picks);

  count = new QLabel(QStringLiteral("Chưa chọn ảnh"), this);
  count->setTextFormat(Qt::PlainText);
  form->addRow(count);

  auto* logo_row = new QHBoxLayout;
  logo = new QLineEdit(jsonio::get_str(settings, "studio_logo"), this);
  logo_row->addWidget(logo, 1);
  auto* pick_logo = new QPushButton(QStringLiteral("…"), this);
  pick_logo->setFixedWidth(pick_logo->fontMetrics().horizontalAdvance(QStringLiteral("…")) + 28);
  connect(pick_logo, &QPushButton::clicked, this, &LogoDialog::_pick_logo);
  logo_row->addWidget(pick_logo);
  form->addRow(QStringLiteral("Logo"), logo_row);

  pos = new QComboBox(this);
  pos->addItems(tools::POSITIONS());
  // A saved position that is not in the list gives -1, and the combo box stays on its first entry.
  const int at = tools::POSITIONS().indexOf(jsonio::get_str(settings, "wm_pos", QStringLiteral("Dưới phải")));
  if (at >= 0) pos->setCurrentIndex(at);
  form->addRow(QStringLiteral("Vị trí"), pos);

  // Both sliders hold whole percentages; _args turns them into the fractions that the stamping
  // calls take.
  size = ui::common::slider(4, 40, static_cast<int>(jsonio::get_whole(settings, "wm_size", 15)), this);
  form->addRow(QStringLiteral("Cỡ logo (% cạnh ngắn)"), size);
  opacity = ui::common::slider(20, 100, static_cast<int>(jsonio::get_whole(settings, "wm_opacity", 90)), this);
  form->addRow(QStringLiteral("Độ đậm"), opacity);

  form->addRow(ui::common::hint(
      QStringLiteral("Ảnh gốc giữ nguyên; ảnh có logo được ghi ra thư mục bạn chọn (JPG chất lượng cao)."), this));

  auto* box = new QDialogButtonBox(this);
  QPushButton* go = box->addButton(QStringLiteral("Đóng logo…"), QDialogButtonBox::AcceptRole);
  box->addButton(QStringLiteral("Đóng"), QDialogButtonBox::RejectRole);
  // Only the click is connected, not the box's accepted signal, so a run leaves the dialog open
  // and another can follow with other choices.
  connect(go, &QPushButton::clicked, this, &LogoDialog::run);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  form->addRow(box);

  prev = new QLabel(QStringLiteral("Xem trước"), this);
  prev->setObjectName(QStringLiteral("preview"));
  // The fixed size keeps the layout still when the label changes between its first text, a picture
  // and an error.
  prev->setFixedSize(PREVIEW_SIDE, PREVIEW_SIDE);
  prev->setAlignment(Qt::AlignCenter);
  // Errors from _preview appear in this label too: long ones must wrap, and plain text keeps
  // characters such as "<" from being read as markup.
  prev->setWordWrap(true);
  prev->setTextFormat(Qt::PlainText);
  prev->setStyleSheet(QStringLiteral("background:#141518; border-radius:6px;"));
  top->addWidget(prev, 0, Qt::AlignTop);

  // Connected last: building the dialog draws no preview.
  connect(pos, &QComboBox::currentIndexChanged, this, &LogoDialog::_preview);
  connect(size, &QSlider::valueChanged, this, &LogoDialog::_preview);
  connect(opacity, &QSlider::valueChanged, this, &LogoDialog::_preview);
  connect(logo, &QLineEdit::textChanged, this, &LogoDialog::_preview);
}

// Reads the widgets, so it belongs on the GUI thread. Sliders at 15 and 90 give 0.15 and 0.9.
LogoDialog::Args LogoDialog::_args() const { return {pos->currentText(), size->value() / 100.0, opacity->value() / 100.0}; }

// The three ways to choose photos all end here, which keeps the count and the preview in step with
// files. Assigning files directly would update neither.
void LogoDialog::_set_files(const QStringList& paths) {
  files = paths;
  count->setText(files.isEmpty() ? QStringLiteral("Chưa chọn ảnh") : QStringLiteral("%1 ảnh").arg(files.size()));
  _preview();
}

void LogoDialog::_pick_files() {
  const QStringList chosen = prompts.open_files(this, QStringLiteral("Chọn ảnh"), QString(),
                                                suffix_filter({"jpg", "jpeg", "png", "webp", "tif", "tiff"}));
  // An empty list means the picker was cancelled, and the earlier choice stays.
  if (!chosen.isEmpty()) _set_files(chosen);
}

void LogoDialog::_pick_folder() {
  const QString folder = prompts.pick_folder(this, QStringLiteral("Thư mục ảnh"), QString());
  // Only a cancelled picker keeps the earlier choice; a picked folder replaces it even if its
  // listing is empty.
  if (!folder.isEmpty()) _set_files(paths::list_images(folder));
}

void LogoDialog::_pick_logo() {
  const QString f =
      prompts.open_file(this, QStringLiteral("Logo"), QString(), suffix_filter({"png", "webp", "jpg"}));
  // Setting the text fires textChanged, which refreshes the preview, so no call is needed here.
  if (!f.isEmpty()) logo->setText(f);
}

QImage LogoDialog::logo_image(const QString& path) {
  // A slider drag refreshes at every step: the file is looked at each time,
  // decoded again only when it changed, and kept at the preview's scale.
  const QFileInfo info(path);
  // A difference in path, size or time is enough to decode again, and so is a null image, which
  // means nothing usable is kept.
  if (logo_memo_.path != path || logo_memo_.bytes != info.size() || logo_memo_.modified != info.lastModified() ||
      logo_memo_.image.isNull()) {
    // Cleared before loading: if decoding throws, no old logo stays behind under a stale key and
    // the next call tries again.
    logo_memo_ = {};
    QImage im = tools::load_logo(path);
    const QSize fit = imaging::fit_longest(im.size(), PREVIEW_LOGO);
    if (fit != im.size()) im = imaging::resample(im, fit.width(), fit.height());
    logo_memo_ = {path, info.size(), info.lastModified(), std::move(im)};
  }
  return logo_memo_.image;
}

// Shows the first chosen photo only. With no photo, or while a half-typed logo path names no file,
// it returns early and the label keeps what it had.
void LogoDialog::_preview() {
  const QString logo_path = logo->text();
  if (files.isEmpty() || !QFileInfo(logo_path).isFile()) return;
  try {
    const QImage photo = pixelgate::cached(files.front(), PREVIEW_SOURCE);
    const Args a = _args();
    const QImage out = tools::stamp(photo, logo_image(logo_path), a.pos, a.size, tools::STAMP_MARGIN, a.opacity);
    // Keeps the proportions: an 800 × 600 picture becomes 360 × 270, centred in the square.
    prev->setPixmap(ui::common::pil_to_pixmap(out).scaled(PREVIEW_SIDE, PREVIEW_SIDE, Qt::KeepAspectRatio,
                                                          Qt::SmoothTransformation));
  } catch (const std::exception& e) {
    // The text takes the picture's place. Caught here because an exception must not leave a slot
    // and pass through Qt's event loop.
    prev->setText(reasons::text_of(e));
  }
}

// Checks the photos, the logo and the destination in that order, so the folder picker opens only
// when there is something to stamp. Returns once the job has started; the report comes later.
void LogoDialog::run() {
  if (files.isEmpty()) {
    prompts.information(this, APP_NAME, QStringLiteral("Chọn ảnh cần đóng logo trước."));
    return;
  }
  const QString logo_path = logo->text();
  if (!QFileInfo(logo_path).isFile()) {
    prompts.information(this, APP_NAME, QStringLiteral("Chọn file logo (nên là PNG nền trong suốt)."));
    return;
  }
  const QString dest = prompts.pick_folder(this, QStringLiteral("Thư mục lưu ảnh đã đóng logo"), QString());
  if (dest.isEmpty()) return;
  // Stamped copies written here would land among the originals, so the run ends and the user has
  // to start again with another folder.
  if (is_photo_folder(dest, files)) {
    prompts.warning(this, APP_NAME, QStringLiteral("Hãy chọn thư mục khác thư mục ảnh gốc để không lẫn ảnh."));
    return;
  }
  // The choices are copied now, and the job captures only these copies. It runs on the worker,
  // where widgets may not be touched, and may outlive this dialog, so it must not capture this.
  const Args a = _args();
  const QStringList photos = files;
  auto job = [photos, logo_path, dest, a](const ui::common::ProgressFn& progress,
                                          const ui::common::CancelledFn& cancelled) -> std::any {
    // The BatchResult travels inside std::any; the report callback must cast to exactly this type
    // or the cast throws.
    return tools::stamp_batch(photos, logo_path, dest, a.pos, a.size, a.opacity, progress, cancelled);
  };
  // Copied because the report may be shown after the dialog, and its member with it, is gone.
  const Prompts boxes = prompts;
  _run_with_progress(this, QStringLiteral("Đang đóng logo…"), static_cast<int>(photos.size()), job,
                     [dest, boxes, total = int(photos.size())](QWidget* parent, const std::any& r, bool cancelled) {
                       _report_batch(parent, std::any_cast<const tools::BatchResult&>(r), total, dest,
                                     QStringLiteral("đóng logo"), boxes, cancelled);
                     });
}

}  // namespace utilitydesk
