// The quick guide and the studio details dialog.
#include "utilitydesk/utilitydesk.h"

#include "common/fit.h"
#include "common/widgets.h"
#include "support/appinfo.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace utilitydesk {

// Supplies the text of the quick guide, the dialog that shows it and the dialog for the studio
// details. HELP_HTML joins fixed markup with the program's name and version, and HelpDialog loads
// the result into a text browser. StudioDialog fills its fields from the settings it is given but
// does not write them back: values hands out the edited details, and the caller decides what to do
// with them. Both dialogs close through their button boxes.
const QString& HELP_HTML() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // and later calls do not join the text again. Name and version are escaped because they are
  // plain text placed inside markup, where a < would otherwise open a tag. The literals are markup
  // already and write their own ampersands as entities.
  static const QString html =
      QStringLiteral(
          "<h2 style='color:#e0b45a'>Orvan Album – hướng dẫn nhanh</h2>\n"
          "<h3>Quy trình gợi ý cho một album cưới</h3>\n"
          "<ol>\n"
          "<li><b>Lọc ảnh AI</b>: chọn thư mục ảnh gốc → <i>Bắt đầu lọc</i>. Ảnh mờ, rung, nhắm mắt, nghiêng, "
          "thiếu/cháy sáng\n"
          "được gắn nhãn; ảnh chụp cùng khoảnh khắc được gom nhóm và tấm đẹp nhất có dấu ★.\n"
          "Duyệt nhanh bằng phím <b>G</b> (giữ) / <b>B</b> (bỏ) / <b>Space</b> (đảo), ảnh tự chuyển xuống tấm "
          "sau.\n"
          "Đổi <i>Mức lọc</i> là nhãn cập nhật ngay, không phải quét lại. Bấm <i>Gửi ảnh GIỮ sang khay album</i>."
          "</li>\n"
          "<li><b>Thiết kế album</b>: chọn khổ (các khổ ghi “khớp mẫu” hợp nhiều mẫu nhất) → chọn nhóm mẫu (Ăn "
          "hỏi, Pre-wedding,\n"
          "Phóng sự cưới…) ở thẻ <i>Mẫu thiết kế</i> → <i>Tạo album tự động</i>. Mọi khung đều có ảnh, khuôn mặt "
          "được căn\n"
          "tự động và không rơi vào đường gáy.</li>\n"
          "<li>Chỉnh từng tờ: bấm một mẫu khác để đổi; kéo ảnh giữa các khung để đổi chỗ; bấm đúp chữ để sửa tên "
          "cô dâu\n"
          "chú rể, ngày cưới. Nhãn <span style='color:#e05a5a'>⚠ dpi</span> đỏ ở góc khung = ảnh không đủ nét để "
          "in cỡ đó.</li>\n"
          "<li><b>Màu &amp; Tách nền</b>: chỉnh màu đồng bộ theo ảnh mẫu, tách nền chân dung.</li>\n"
          "<li><b>Xuất album</b> (JPG/TIFF/PDF, tách trang trái/phải), <b>Mockup</b> để gửi khách duyệt,\n"
          "<b>Standee</b>, <b>Slide TikTok</b>.</li>\n"
          "</ol>\n"
          "<h3>Phím tắt</h3>\n"
          "<table cellpadding='3'>\n"
          "<tr><td><b>Ctrl+N / Ctrl+O / Ctrl+S</b></td><td>Dự án mới / mở / lưu</td></tr>\n"
          "<tr><td><b>Ctrl+Z / Ctrl+Y</b></td><td>Hoàn tác / làm lại</td></tr>\n"
          "<tr><td><b>PgUp / PgDown</b></td><td>Tờ trước / tờ sau</td></tr>\n"
          "<tr><td><b>Space + kéo</b> (hoặc chuột phải + kéo)</td><td>Dịch ảnh trong khung</td></tr>\n"
          "<tr><td><b>Lăn chuột</b> trên khung</td><td>Phóng / thu ảnh trong khung</td></tr>\n"
          "<tr><td><b>F</b> · <b>R</b> · <b>Delete</b></td><td>Lật ảnh · căn lại theo khuôn mặt · gỡ ảnh/chữ"
          "</td></tr>\n"
          "<tr><td><b>G / B / Space</b> (Lọc ảnh)</td><td>Giữ / bỏ / đảo, rồi sang ảnh kế</td></tr>\n"
          "<tr><td><b>F1</b></td><td>Mở hướng dẫn này</td></tr>\n"
          "</table>\n"
          "<h3>Mẹo &amp; xử lý tình huống</h3>\n"
          "<ul>\n"
          "<li><b>App tắt đột ngột / mất điện</b>: lần mở sau app hỏi khôi phục bản tự lưu (tự lưu mỗi 2 phút)."
          "</li>\n"
          "<li><b>Lọc ảnh dở dang</b>: bấm Dừng bất cứ lúc nào; lần sau chạy lại chỉ quét phần còn thiếu.</li>\n"
          "<li><b>Khách gửi mã ảnh</b> kiểu “6244-6250, 6260”: <i>Công cụ → Chép ảnh theo mã</i>.</li>\n"
          "<li><b>Đóng logo</b> lên ảnh lẻ trước khi gửi khách: <i>Công cụ → Đóng logo hàng loạt</i> (ảnh gốc giữ "
          "nguyên).</li>\n"
          "<li>Ảnh RAW (CR2, CR3, NEF, ARW, DNG…) đọc trực tiếp; nếu máy chậm, xuất JPG trước rồi dàn trang.</li>\n"
          "<li>Mẫu thiết kế khác khổ album sẽ được co vừa và tô phần dư bằng màu nền của mẫu; bỏ tích\n"
          "“Chỉ mẫu khớp khổ” để xem cả các mẫu này.</li>\n"
          "<li>Lưu tờ đang làm thành mẫu riêng: <i>Mẫu thiết kế → Lưu tờ thành mẫu</i> (nhóm “Mẫu của tôi”).</li>\n"
          "</ul>\n"
          "<p style='color:#8d8a83'>") +
      QString::fromUtf8(APP_NAME).toHtmlEscaped() + QLatin1Char(' ') + QString::fromUtf8(VERSION).toHtmlEscaped() +
      QStringLiteral("</p>");
  return html;
}

HelpDialog::HelpDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Hướng dẫn – ") + QString::fromUtf8(APP_NAME));
  // 820 × 720, or what a smaller screen leaves beside the window's frame.
  ui::common::fit_window(this, QSize(820, 720));
  auto* lay = new QVBoxLayout(this);
  auto* browser = new QTextBrowser(this);
  // The object name lets other code find this browser among the dialog's children, since no member
  // points to it.
  browser->setObjectName(QStringLiteral("guide"));
  // A web link in the guide would open in the desktop's browser, as a text browser does not load
  // web pages itself.
  browser->setOpenExternalLinks(true);
  browser->setHtml(HELP_HTML());
  lay->addWidget(browser);
  // Close has the reject role in Qt, so the box emits rejected and not accepted; connecting that
  // one signal is enough.
  auto* box = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  lay->addWidget(box);
}

// The settings are read only during construction and no reference to them is kept, so later
// changes to them do not reach an open dialog.
StudioDialog::StudioDialog(const jsonio::Json& settings, QWidget* parent, Prompts prompts)
    : QDialog(parent), prompts_(std::move(prompts)) {
  setWindowTitle(QStringLiteral("Thông tin studio"));
  auto* form = new QFormLayout(this);
  name = new QLineEdit(jsonio::get_str(settings, "studio_name"), this);
  // A placeholder is not part of the field's text, so a name left blank comes back from values as
  // an empty string and not as this example.
  name->setPlaceholderText(QStringLiteral("Ví dụ: Orvan Wedding Studio"));
  phone = new QLineEdit(jsonio::get_str(settings, "studio_phone"), this);
  logo = new QLineEdit(jsonio::get_str(settings, "studio_logo"), this);
  logo->setMinimumWidth(280);
  // The row starts without a parent and is taken over by the form in addRow below. The line edit
  // and the button already belong to the dialog.
  auto* row = new QHBoxLayout;
  row->addWidget(logo, 1);
  auto* pick = new QPushButton(QStringLiteral("Chọn…"), this);
  connect(pick, &QPushButton::clicked, this, &StudioDialog::_pick);
  row->addWidget(pick);
  form->addRow(QStringLiteral("Tên studio"), name);
  form->addRow(QStringLiteral("Điện thoại"), phone);
  form->addRow(QStringLiteral("Logo (PNG nền trong)"), row);
  form->addRow(ui::common::hint(QStringLiteral("Tên studio tự điền vào chỗ “Logo Studio / Tên studio” khi áp mẫu "
                                               "thiết kế. Logo dùng cho chức năng đóng logo hàng loạt."),
                                this));
  // Save has the accept role and only closes the dialog with the accepted result. The caller has
  // to check that result, because values returns the typed text after Cancel as well.
  auto* box = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  form->addRow(box);
  // Called last, when all rows are in the form and its size hint covers them.
  ui::common::fit_dialog(this);
}

// Reads the fields at the time of the call and uses the same three keys as the constructor. Outer
// blanks are removed, and a cleared field is returned as an empty string rather than left out, so
// a caller that merges the result also overwrites the old value. toStdString gives UTF-8, which
// keeps Vietnamese letters intact.
jsonio::Json StudioDialog::values() const {
  jsonio::Json v = jsonio::Json::object();
  v["studio_name"] = name->text().trimmed().toStdString();
  v["studio_phone"] = phone->text().trimmed().toStdString();
  v["studio_logo"] = logo->text().trimmed().toStdString();
  return v;
}

void StudioDialog::_pick() {
  // The patterns come in lower and upper case because name filters can be case-sensitive, as on
  // Linux, where *.png alone would hide LOGO.PNG.
  const QString f = prompts_.open_file(this, QStringLiteral("Logo studio"), QString(),
                                       QStringLiteral("Ảnh (*.png *.webp *.jpg *.PNG *.WEBP *.JPG)"));
  // Cancelling gives an empty path and leaves the current logo as it is. A chosen path is only put
  // into the field; the image is not opened or checked here.
  if (!f.isEmpty()) logo->setText(f);
}

}  // namespace utilitydesk
