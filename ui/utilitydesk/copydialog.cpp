// Copying the photos a customer chose by their codes.
#include "utilitydesk/utilitydesk.h"

#include "common/fit.h"
#include "common/guard.h"
#include "common/widgets.h"
#include "common/wraplabel.h"
#include "ocr/ocr.h"
#include "support/appinfo.h"
#include "tools/tools.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFont>
#include <QFontInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <utility>

namespace utilitydesk {

namespace {

// Turns a customer's message into a list of photo codes and copies the matching files from one
// folder to another. The message box is the single source of codes: _ocr only appends recognised
// text to it, and _parse shows what was read after each change. find_and_copy parses the box
// again, looks the codes up, asks for confirmation and hands the copying to _run_with_progress.
// run wraps these steps so that an exception from them ends in a warning.
constexpr int LABEL_CODES = 60;
constexpr int MISSING_CODES = 30;

// The first `n` codes joined by ", ", then " …" when there are more.
QString listed(const QStringList& codes, int n) {
  // mid accepts a count beyond the end, so a short list comes out whole. With n = 30, a list of 31
  // codes shows the first 30 and then the ellipsis, while a list of exactly 30 has none.
  QString s = codes.mid(0, n).join(QStringLiteral(", "));
  if (codes.size() > n) s += QStringLiteral(" …");
  return s;
}

// The line naming the ranges too long to be read, with its line break;
// empty when there is none.
QString long_ranges_line(const QStringList& ranges) {
  if (ranges.isEmpty()) return {};
  return QStringLiteral("\nKhông đọc %1 khoảng mã dài hơn %2 số: %3")
      .arg(QString::number(ranges.size()), QString::number(tools::RANGE_MAX), listed(ranges, MISSING_CODES));
}

}  // namespace

CopyByCodeDialog::CopyByCodeDialog(QWidget* parent, Prompts prompts_, ReadText read_text)
    : ToolDialog(std::move(prompts_), parent), read_text_(std::move(read_text)) {
  // An empty reader means the built-in text recognition; a caller can pass its own function
  // instead, and _ocr treats both alike.
  if (!read_text_) read_text_ = [](const QString& path) { return ocr::read_text(path); };
  setWindowTitle(QStringLiteral("Chép ảnh theo mã khách chọn"));
  ui::common::fit_window(this, QSize(640, 520));
  auto* form = new QFormLayout(this);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

  auto* message = new QWidget(this);
  auto* message_box = new QVBoxLayout(message);
  message_box->setContentsMargins(0, 0, 0, 0);
  msg = new QPlainTextEdit(message);
  msg->setPlaceholderText(
      QStringLiteral("Dán tin nhắn của khách, ví dụ:\nEm lấy 6244-6250, 6260, 6262 và 6300 đến 6305 nhé"));
  message_box->addWidget(msg);
  auto* ocr_button = new QPushButton(QStringLiteral("📷 Đọc mã từ ảnh chụp màn hình…"), message);
  // Fontconfig's first face for U+1F4F7 is a monochrome symbol font; ask for the colour one.
  QFont with_emoji = ocr_button->font();
  with_emoji.setFamilies({QFontInfo(with_emoji).family(), QStringLiteral("Noto Color Emoji")});
  ocr_button->setFont(with_emoji);
  ocr_button->setToolTip(QStringLiteral("Chọn ảnh chụp tin nhắn của khách; app tự đọc chữ và lấy các mã số."));
  message_box->addWidget(ocr_button, 0, Qt::AlignLeft);
  form->addRow(QStringLiteral("Tin nhắn"), message);

  // Wraps inside a long run of digits too, so a pasted number never widens the dialog.
  parsed = new ui::common::WrapLabel(QString(), this);
  parsed->setWordWrap(true);
  parsed->setTextFormat(Qt::PlainText);
  form->addRow(QStringLiteral("Mã đọc được"), parsed);

  // Builds one folder row and stores its new line edit in the member passed by reference, src or
  // dst. The click handler captures a copy of the pointer, so it does not depend on the parameter
  // after the lambda returns.
  const auto folder_row = [this](QLineEdit*& field) {
    auto* row = new QHBoxLayout;
    field = new QLineEdit(this);
    row->addWidget(field, 1);
    auto* pick = new QPushButton(QStringLiteral("…"), this);
    pick->setFixedWidth(pick->fontMetrics().horizontalAdvance(QStringLiteral("…")) + 28);
    QLineEdit* target = field;
    connect(pick, &QPushButton::clicked, this, [this, target] { _pick(target); });
    row->addWidget(pick);
    return row;
  };
  form->addRow(QStringLiteral("Thư mục ảnh gốc"), folder_row(src));
  form->addRow(QStringLiteral("Chép vào"), folder_row(dst));

  form->addRow(ui::common::hint(QStringLiteral("Khớp số trong tên file: IMG_6244.JPG, DSC06244.ARW, 6244.jpg… "
                                               "Viết tắt “6244-50” được hiểu là 6244 đến 6250."),
                                this));

  auto* box = new QDialogButtonBox(this);
  // The accept role only places the button here: the box's accepted signal is not connected, so a
  // click starts run and leaves the dialog open for another message.
  QPushButton* go = box->addButton(QStringLiteral("Tìm và chép"), QDialogButtonBox::AcceptRole);
  box->addButton(QStringLiteral("Đóng"), QDialogButtonBox::RejectRole);
  form->addRow(box);

  connect(msg, &QPlainTextEdit::textChanged, this, &CopyByCodeDialog::_parse);
  connect(ocr_button, &QPushButton::clicked, this, &CopyByCodeDialog::_ocr);
  connect(go, &QPushButton::clicked, this, &CopyByCodeDialog::run);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void CopyByCodeDialog::_pick(QLineEdit* field) {
  const QString folder = prompts.pick_folder(this, QStringLiteral("Chọn thư mục"), field->text());
  // An empty answer means that no folder was chosen, and the text already in the field stays.
  if (!folder.isEmpty()) field->setText(folder);
}

// Only refreshes the label. The codes are not stored, so what is copied depends on the message at
// the time of the run, not on this text.
void CopyByCodeDialog::_parse() {
  const QStringList codes = tools::parse_codes(msg->toPlainText());
  parsed->setText(codes.isEmpty() ? QString()
                                  : QStringLiteral("%1 mã: %2").arg(QString::number(codes.size()),
                                                                     listed(codes, LABEL_CODES)));
}

void CopyByCodeDialog::_ocr() {
  const QString path = prompts.open_file(this, QStringLiteral("Ảnh chụp tin nhắn"), QString(),
                                         suffix_filter({"png", "jpg", "jpeg", "webp", "bmp"}));
  if (path.isEmpty()) return;
  std::pair<QString, QString> read;
  try {
    // The wait cursor object lives only inside the try block, so it is gone before any message box
    // opens, also when the reader throws.
    const ui::common::WaitCursor wait;
    read = read_text_(path);
  } catch (...) {
    prompts.information(this, APP_NAME, ui::common::current_error_text());
    return;
  }
  // The reader can fail in two ways: by throwing, handled above, or by returning an error as the
  // second value. That error is checked first, so text returned along with it is not used.
  const auto& [text, error] = read;
  if (!error.isEmpty()) {
    prompts.information(this, APP_NAME, error);
    return;
  }
  if (text.trimmed().isEmpty()) {
    prompts.information(this, APP_NAME, QStringLiteral("Không đọc được chữ nào trong ảnh."));
    return;
  }
  const QString kept = msg->toPlainText().trimmed();
  // Recognised text goes below what is already there, so several screenshots can be read one after
  // another: "6260" followed by "6262" gives two lines. Setting the text also triggers _parse
  // through textChanged.
  msg->setPlainText(kept.isEmpty() ? text : kept + QLatin1Char('\n') + text);
}

void CopyByCodeDialog::run() {
  // This is called from a button's signal, and Qt does not support exceptions that leave a slot
  // and pass through its event loop.
  try {
    find_and_copy();
  } catch (...) {
    prompts.warning(this, APP_NAME, ui::common::current_error_text());
  }
}

void CopyByCodeDialog::find_and_copy() {
  const QStringList codes = tools::parse_codes(msg->toPlainText());
  // Overlong ranges are worked out up front because both the message for no codes and the summary
  // name them; a message holding only such a range would otherwise seem to have been ignored.
  const QString too_long = long_ranges_line(tools::long_ranges(msg->toPlainText()));
  const QString source = src->text().trimmed();
  const QString target = dst->text().trimmed();
  if (codes.isEmpty()) {
    prompts.information(this, APP_NAME, QStringLiteral("Chưa đọc được mã ảnh nào trong tin nhắn.") + too_long);
    return;
  }
  // An empty source is not a directory and fails here too. The target only has to be non-empty;
  // whether it exists is not checked at this point.
  if (!QFileInfo(source).isDir() || target.isEmpty()) {
    prompts.information(this, APP_NAME, QStringLiteral("Chọn thư mục ảnh gốc và thư mục đích."));
    return;
  }
  const auto [found, missing] = tools::find_by_codes(source, codes);

  // In code order; a file that carries two codes is copied once.
  QStringList files;
  // The set answers quickly whether a file was taken, while the list keeps the order. If one file
  // matches both 6244 and 6245, it is listed under 6244 and skipped under 6245.
  QSet<QString> taken;
  for (const QString& code : codes)
    for (const QString& f : found.value(code))
      if (!taken.contains(f)) {
        taken.insert(f);
        files << f;
      }
  int several = 0;
  for (auto it = found.cbegin(); it != found.cend(); ++it)
    if (it.value().size() > 1) ++several;

  // The first two numbers count codes and the third counts files. With three codes, one missing
  // and one found as both JPG and RAW, this reads 2/3 codes and 3 files, and several is 1.
  QString summary = QStringLiteral("Tìm thấy %1/%2 mã (%3 file).")
                        .arg(QString::number(found.size()), QString::number(codes.size()),
                             QString::number(files.size()));
  if (several > 0)
    summary += QStringLiteral("\n%1 mã có nhiều file (ví dụ JPG + RAW): chép tất cả.").arg(several);
  if (!missing.isEmpty())
    summary += QStringLiteral("\nKhông thấy %1 mã: %2").arg(QString::number(missing.size()), listed(missing, MISSING_CODES));
  summary += too_long;

  if (files.isEmpty()) {
    prompts.warning(this, APP_NAME, summary);
    return;
  }
  if (!prompts.question(this, APP_NAME, summary + QStringLiteral("\n\nChép vào:\n") + target + QStringLiteral(" ?")))
    return;

  // The job captures copies of the list and the target, so it holds no reference to this
  // function's locals.
  auto job = [files, target](const ui::common::ProgressFn& progress,
                             const ui::common::CancelledFn& cancelled) -> std::any {
    return tools::copy_files(files, target, progress, cancelled);
  };
  const Prompts boxes = prompts;
  _run_with_progress(this, QStringLiteral("Đang chép ảnh…"), static_cast<int>(files.size()), job,
                     [target, boxes, total = int(files.size())](QWidget* parent, const std::any& r, bool cancelled) {
                       _report_batch(parent, std::any_cast<const tools::BatchResult&>(r), total, target,
                                     QStringLiteral("chép"), boxes, cancelled);
                     });
}

}  // namespace utilitydesk
