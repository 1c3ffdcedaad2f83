// The quick guide and the studio details dialog.
#include "utilitydesk/utilitydesk.h"

#include "common/fit.h"
#include "deskkit.h"
#include "support/appinfo.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTextBrowser>
#include <QTextDocument>

// Checks the two small dialogs of the utility desk: the quick guide and the studio details. The
// guide is compared as plain text, once from HELP_HTML() and once from the browser in the dialog.
// The studio dialog is filled from a settings object and edited, and its result is read through
// values(), while the settings passed in must stay unchanged.
TEST(Guide, ContentAndWindow) {
  const QString html = utilitydesk::HELP_HTML();
  QTextDocument doc;
  doc.setHtml(html);
  const QString text = doc.toPlainText();
  EXPECT_TRUE(text.startsWith(QStringLiteral("Orvan Album – hướng dẫn nhanh")));
  EXPECT_TRUE(text.endsWith(QString::fromUtf8(APP_NAME) + " " + QString::fromUtf8(VERSION))) << text.right(40).toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Mở hướng dẫn này")));
  EXPECT_TRUE(text.contains(QStringLiteral("Màu & Tách nền")));
  EXPECT_TRUE(text.contains(QStringLiteral("Công cụ → Đóng logo hàng loạt")));
  // No tip sends the user to a tool the application does not have.
  EXPECT_FALSE(text.contains(QStringLiteral("Tìm lại ảnh bị di chuyển")));
  // The guide holds no links, although its browser is set to open external ones.
  EXPECT_FALSE(html.contains(QStringLiteral("<a ")));

  utilitydesk::HelpDialog dlg;
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Hướng dẫn – Orvan Album"));
  // 820 × 720, or what a smaller screen leaves beside the window's frame.
  EXPECT_EQ(dlg.size(), QSize(820, 720).boundedTo(ui::common::room_for(&dlg)));
  auto* browser = dlg.findChild<QTextBrowser*>();
  ASSERT_NE(browser, nullptr);
  EXPECT_TRUE(browser->openExternalLinks());
  EXPECT_EQ(browser->toPlainText(), text);
}

TEST(Studio, FieldsValuesAndPicker) {
  auto f = std::make_shared<deskkit::Fakes>();
  {
    // Empty settings must give empty fields, not an error for the missing keys.
    utilitydesk::StudioDialog dlg(jsonio::Json::object(), nullptr, deskkit::prompts(f));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Thông tin studio"));
    EXPECT_TRUE(dlg.name->text().isEmpty());
    EXPECT_TRUE(dlg.phone->text().isEmpty());
    EXPECT_TRUE(dlg.logo->text().isEmpty());
    EXPECT_EQ(dlg.name->placeholderText(), QStringLiteral("Ví dụ: Orvan Wedding Studio"));
  }
  jsonio::Json settings = {{"studio_name", "Ánh Dương"}, {"studio_phone", "0901"}, {"studio_logo", "/l/a.png"}};
  // A copy taken before the edits, to compare with after the dialog is rejected.
  const jsonio::Json before = settings;
  utilitydesk::StudioDialog dlg(settings, nullptr, deskkit::prompts(f));
  EXPECT_EQ(dlg.name->text(), QStringLiteral("Ánh Dương"));
  // Only the ends are trimmed; the two spaces inside the name are kept in values().
  dlg.name->setText(QStringLiteral("  Studio  Hồng \t"));
  dlg.phone->setText(QStringLiteral(" 0901 234 567 "));
  dlg.logo->setText(QStringLiteral("/typed/by hand.png"));
  // No file is queued yet, so the picker is cancelled and the typed path stays.
  dlg._pick();  // cancelled
  EXPECT_EQ(dlg.logo->text(), QStringLiteral("/typed/by hand.png"));
  f->files.push_back(QStringLiteral("/chọn/logo.png"));
  dlg._pick();
  EXPECT_EQ(dlg.logo->text(), QStringLiteral("/chọn/logo.png"));
  EXPECT_EQ(f->captions.back(), QStringLiteral("Logo studio"));
  EXPECT_EQ(f->filters.back(), QStringLiteral("Ảnh (*.png *.webp *.jpg *.PNG *.WEBP *.JPG)"));
  const jsonio::Json v = dlg.values();
  // The whole object is compared, so an extra key would fail as well as a wrong value.
  EXPECT_EQ(v, (jsonio::Json{{"studio_name", "Studio  Hồng"}, {"studio_phone", "0901 234 567"},
                             {"studio_logo", "/chọn/logo.png"}}));
  dlg.reject();
  EXPECT_EQ(settings, before);
}
