// The studio, appearance, album, shortcut and guide pages.
#include "prefsdesk/prefsdesk.h"

#include "common/style.h"
#include "common/widgets.h"
#include "culling/cullcache.h"
#include "support/appinfo.h"
#include "support/paths.h"
#include "tools/tools.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace prefsdesk {

// Display text only: editing a row changes the page and binds no key. The table is built on the
// first call and lives until the program ends, so the returned reference stays valid.
const std::vector<std::pair<QString, QString>>& SHORTCUTS() {
  static const std::vector<std::pair<QString, QString>> rows = {
      {"Ctrl+N / Ctrl+O / Ctrl+S", "Dự án mới / mở / lưu"},
      {"Ctrl+Z / Ctrl+Y", "Hoàn tác / làm lại"},
      {"Ctrl+, ", "Mở Cài đặt"},
      {"PgUp / PgDown", "Tờ trước / tờ sau"},
      {"Space + kéo (hoặc chuột phải + kéo)", "Dịch ảnh trong khung"},
      {"Lăn chuột trên khung", "Phóng / thu ảnh trong khung"},
      {"F · R · Delete", "Lật ảnh · căn lại theo khuôn mặt · gỡ ảnh/chữ"},
      {"G / B / Space (Lọc ảnh)", "Giữ / bỏ / đảo, rồi sang ảnh kế"},
      {"F1", "Mở hướng dẫn"},
  };
  return rows;
}

// The order here is the order of the cards. Giving an entry an address is enough to enable its
// button in _page_guide().
const std::vector<GuideVideo>& GUIDE_VIDEOS() {
  // No videos are published yet: their cards show a disabled button.
  static const std::vector<GuideVideo> videos = {
      {"Cách chia nhóm mẫu", "Gom mẫu thiết kế thành nhóm riêng (Ăn hỏi, Pre-wedding, Kỷ yếu…) để áp nhanh.", ""},
      {"Cách lọc ảnh", "Lọc ảnh AI: giữ/bỏ bằng phím G/B/Space, app học gu chọn của bạn.", ""},
  };
  return videos;
}

// Creates the three fields that _changes() later reads. They are filled from the settings once, at
// build time, so later changes to the settings don't show in an open dialog.
QWidget* SettingsDialog::_page_studio() {
  auto [page, v] = _page();
  v->addWidget(_h2(QStringLiteral("Tài khoản · Studio")));
  auto* box = new QGroupBox(QStringLiteral("Thông tin studio"));
  auto* form = new QFormLayout(box);
  st_name = new QLineEdit(jsonio::get_str(settings, "studio_name"));
  st_name->setPlaceholderText(QStringLiteral("Ví dụ: Orvan Wedding Studio"));
  st_phone = new QLineEdit(jsonio::get_str(settings, "studio_phone"));
  st_logo = new QLineEdit(jsonio::get_str(settings, "studio_logo"));
  form->addRow(QStringLiteral("Tên studio"), st_name);
  form->addRow(QStringLiteral("Điện thoại"), st_phone);
  auto* logo_row = new QHBoxLayout;
  logo_row->addWidget(st_logo, 1);
  auto* pick = new QPushButton(QStringLiteral("Chọn…"));
  // The field is reached through the dialog when the button is clicked, so the prompt receives the
  // path as it then stands, including one typed by hand.
  connect(pick, &QPushButton::clicked, this, [this] {
    _pick_file(st_logo, QStringLiteral("Logo studio"), QStringLiteral("Ảnh (*.png *.webp *.jpg)"));
  });
  logo_row->addWidget(pick);
  form->addRow(QStringLiteral("Logo (PNG nền trong)"), logo_row);
  form->addRow(ui::common::hint(
      QStringLiteral("Tên studio tự điền vào chỗ “Logo Studio / Tên studio” khi áp mẫu. Logo dùng để đóng dấu.")));
  v->addWidget(box);
  v->addStretch();
  return page;
}

QWidget* SettingsDialog::_page_theme() {
  auto [page, v] = _page();
  v->addWidget(_h2(QStringLiteral("Giao diện")));
  auto* box = new QGroupBox(QStringLiteral("Màu nền"));
  auto* bv = new QVBoxLayout(box);
  rb_dark = new QRadioButton(QStringLiteral("Tối (mặc định)"));
  rb_light = new QRadioButton(QStringLiteral("Sáng"));
  bv->addWidget(rb_dark);
  bv->addWidget(rb_light);
  bv->addWidget(ui::common::hint(QStringLiteral("Đổi màu nền sẽ áp dụng sau khi khởi động lại Orvan Album.")));
  // The group makes the two buttons exclusive, and one of them is always checked below. That is
  // why _changes() can test rb_light alone and treat everything else as dark.
  theme_grp = new QButtonGroup(this);
  theme_grp->addButton(rb_dark);
  theme_grp->addButton(rb_light);
  // Only the exact string "light" selects the light theme. A missing key, a value of another type
  // such as 1, or any other word gives dark. The type test has to come before get_ref(), which
  // needs a string.
  const auto it = settings.find("theme");
  const bool light = it != settings.end() && it->is_string() && it->get_ref<const std::string&>() == "light";
  (light ? rb_light : rb_dark)->setChecked(true);
  v->addWidget(box);
  v->addStretch();
  return page;
}

// Builds three groups, of which only the first two hold settings that wait for "Lưu". The buttons
// in the data group act as soon as they are clicked.
QWidget* SettingsDialog::_page_album() {
  auto [page, v] = _page();
  v->addWidget(_h2(QStringLiteral("Cài đặt Album")));

  auto* out = new QGroupBox(QStringLiteral("Thư mục xuất cố định"));
  auto* of = new QFormLayout(out);
  auto* dir_row = new QHBoxLayout;
  export_dir = new QLineEdit(jsonio::get_str(settings, "export_dir"));
  dir_row->addWidget(export_dir, 1);
  auto* pick = new QPushButton(QStringLiteral("Chọn…"));
  connect(pick, &QPushButton::clicked, this,
          [this] { _pick_dir(export_dir, QStringLiteral("Thư mục xuất mặc định")); });
  dir_row->addWidget(pick);
  of->addRow(QStringLiteral("Thư mục xuất"), dir_row);
  v->addWidget(out);

  auto* mark = new QGroupBox(QStringLiteral("Đóng dấu thương hiệu (mặc định khi đóng logo)"));
  auto* mf = new QFormLayout(mark);
  wm_pos = new QComboBox;
  // _changes() saves the visible text of the chosen position, not its index. Reordering the
  // positions is therefore harmless, but renaming one means that a saved value no longer matches.
  for (const QString& p : tools::POSITIONS()) wm_pos->addItem(p);
  // findText() returns -1 for a text that isn't in the list. The box then stays on the first
  // entry, which Qt selected when the first item was added.
  const int at = wm_pos->findText(jsonio::get_str(settings, "wm_pos", QStringLiteral("Dưới phải")));
  if (at >= 0) wm_pos->setCurrentIndex(at);
  // Without saved values the size starts at 15 and the opacity at 90. _changes() stores the
  // sliders' numbers unscaled, so a change of scale here would alter the meaning of values already
  // saved.
  wm_size = ui::common::slider(4, 40, static_cast<int>(jsonio::get_whole(settings, "wm_size", 15)));
  wm_opacity = ui::common::slider(20, 100, static_cast<int>(jsonio::get_whole(settings, "wm_opacity", 90)));
  mf->addRow(QStringLiteral("Vị trí dấu"), wm_pos);
  mf->addRow(QStringLiteral("Cỡ dấu (% cạnh ngắn)"), wm_size);
  mf->addRow(QStringLiteral("Độ đậm"), wm_opacity);
  mf->addRow(ui::common::hint(QStringLiteral("Dùng khi Công cụ → Đóng logo hàng loạt. Ảnh gốc luôn giữ nguyên.")));
  v->addWidget(mark);

  auto* data = new QGroupBox(QStringLiteral("Dữ liệu && Lọc ảnh"));
  auto* dv = new QVBoxLayout(data);
  auto* open = new QPushButton(QStringLiteral("Mở thư mục dữ liệu (mẫu của tôi, bộ nhớ lọc)…"));
  // The folder is looked up at click time, not when the page is built.
  connect(open, &QPushButton::clicked, this, [this] { prompts_.open_folder(paths::USER_DIR()); });
  auto* forget = new QPushButton(QStringLiteral("Quên gu lọc đã học"));
  connect(forget, &QPushButton::clicked, this, &SettingsDialog::_forget_gu);
  dv->addWidget(open, 0, Qt::AlignLeft);
  dv->addWidget(forget, 0, Qt::AlignLeft);
  v->addWidget(data);
  v->addStretch();
  return page;
}

// Takes effect at once and without a question, so leaving the dialog with Close doesn't bring the
// deleted data back. The message appears even when the count is 0.
void SettingsDialog::_forget_gu() {
  const int n = culling::forget_caches();
  prompts_.information(this, APP_NAME,
                       QStringLiteral("Đã xoá bộ nhớ lọc (%1 tệp). App sẽ học lại từ đầu theo lựa chọn mới.").arg(n));
}

// Joins the rows into one HTML table without escaping them, so the texts in SHORTCUTS() must be
// valid HTML. A key such as "Ctrl+<" would have to be written there as "Ctrl+&lt;".
QWidget* SettingsDialog::_page_shortcuts() {
  auto [page, v] = _page();
  v->addWidget(_h2(QStringLiteral("Phím tắt")));
  QString rows;
  for (const auto& [keys, action] : SHORTCUTS())
    rows += QStringLiteral("<tr><td style='padding:5px 16px 5px 0; color:") + ui::common::ACCENT.name() +
            QStringLiteral("; white-space:nowrap'><b>") + keys +
            QStringLiteral("</b></td><td style='padding:5px 0; color:#e8e6e3'>") + action +
            QStringLiteral("</td></tr>");
  auto* browser = new QTextBrowser;
  browser->setHtml(QStringLiteral("<table cellspacing='0'>") + rows + QStringLiteral("</table>"));
  browser->setStyleSheet(QStringLiteral("border:none; background:transparent;"));
  // The stretch factor gives the browser all the remaining height, so this page needs no closing
  // stretch as the others do.
  v->addWidget(browser, 1);
  return page;
}

QWidget* SettingsDialog::_page_guide() {
  auto [page, v] = _page();
  v->addWidget(_h2(QStringLiteral("Hướng dẫn")));
  for (const GuideVideo& g : GUIDE_VIDEOS()) {
    auto* card = new QFrame;
    // QLabel derives from QFrame, so this rule also matches the two labels inside the card. Their
    // own style sheets set border:none to avoid a second frame around each text.
    card->setStyleSheet(QStringLiteral("QFrame{background:#26282d; border:1px solid #3a3d44; border-radius:8px;}"));
    auto* cv = new QVBoxLayout(card);
    auto* title = new QLabel(g.title);
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(QStringLiteral("font-size:12pt; font-weight:600; color:#e8e6e3; border:none;"));
    auto* desc = new QLabel(g.description);
    desc->setTextFormat(Qt::PlainText);
    desc->setWordWrap(true);
    desc->setStyleSheet(QStringLiteral("color:#b9b6b0; border:none;"));
    auto* watch = new QPushButton(QStringLiteral("▶  Xem hướng dẫn"));
    watch->setObjectName(QStringLiteral("primary"));
    // An empty address disables the button, so the handler below never passes an empty URL to
    // open_url.
    watch->setEnabled(!g.url.isEmpty());
    connect(watch, &QPushButton::clicked, this, [this, url = g.url] { prompts_.open_url(QUrl(url)); });
    cv->addWidget(title);
    cv->addWidget(desc);
    // Left alignment keeps the button at its natural width; without it the layout would stretch it
    // across the card.
    cv->addWidget(watch, 0, Qt::AlignLeft);
    v->addWidget(card);
  }
  // Takes up the spare height so that the cards stay together at the top of the page.
  v->addStretch();
  return page;
}

}  // namespace prefsdesk
