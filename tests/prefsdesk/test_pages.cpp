#include "prefskit.h"

#include "autowriter/autowriter.h"
#include "support/appinfo.h"
#include "tools/tools.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTextBrowser>
#include <gtest/gtest.h>

using prefsdesk::Settings;
using prefsdesk::SettingsDialog;

TEST(AppearancePage, ThemeTable) {
  const std::vector<std::pair<Settings, bool>> cases = {
      {Settings::object(), false},         {Settings{{"theme", "dark"}}, false}, {Settings{{"theme", "Light"}}, false},
      {Settings{{"theme", "light"}}, true}, {Settings{{"theme", 1}}, false},
  };
  for (const auto& [settings, light] : cases) {
    Settings s = settings;
    SettingsDialog d(s, nullptr, {}, nullptr, {}, prefskit::offline());
    EXPECT_EQ(d.rb_light->isChecked(), light) << settings.dump();
    EXPECT_EQ(d.rb_dark->isChecked(), !light) << settings.dump();
  }
}

TEST(AlbumPage, StartValuesAndUnknownPosition) {
  struct Case {
    Settings settings;
    int pos, size, opacity;
  };
  const std::vector<Case> cases = {
      {Settings::object(), 0, 15, 90},
      {Settings{{"wm_pos", "không có"}, {"wm_size", 12.7}, {"wm_opacity", "40"}}, 0, 12, 40},
      {Settings{{"wm_pos", tools::POSITIONS()[2].toStdString()}, {"wm_size", "x"}, {"wm_opacity", 55}}, 2, 15, 55},
  };
  for (const auto& c : cases) {
    Settings s = c.settings;
    SettingsDialog d(s, nullptr, {}, nullptr, {}, prefskit::offline());
    EXPECT_EQ(d.wm_pos->count(), tools::POSITIONS().size());
    EXPECT_EQ(d.wm_pos->currentIndex(), c.pos) << c.settings.dump();
    EXPECT_EQ(d.wm_size->value(), c.size) << c.settings.dump();
    EXPECT_EQ(d.wm_opacity->value(), c.opacity) << c.settings.dump();
  }
  Settings s = Settings{{"wm_pos", "không có"}};
  SettingsDialog d(s, nullptr, {}, nullptr, {}, prefskit::offline());
  d._save();
  EXPECT_EQ(s["wm_pos"], tools::POSITIONS()[0].toStdString());
}

TEST(AlbumPage, ForgetDeletesOnlyCacheFiles) {
  prefskit::UserDir user;
  auto f = std::make_shared<prefskit::Fakes>();
  Settings s = Settings::object();
  SettingsDialog d(s, nullptr, {}, nullptr, prefskit::prompts(f), prefskit::offline());
  // No folder: 0.
  d._forget_gu();
  const QDir dir(user.path() + "/loc_anh");
  ASSERT_TRUE(QDir().mkpath(dir.filePath("0123456789abcdef.json")));  // a sub-folder with a cache's name
  const auto write = [&](const QString& name) {
    QFile out(dir.filePath(name));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("{}");
  };
  write("00112233445566aa.json");
  write("00112233445566bb.json");
  write("00112233445566bb_quyet.json");
  write("other.json");
  write("notes.txt");
  fixtures::TempDir outside;
  QFile target(outside.file("kept.json"));
  ASSERT_TRUE(target.open(QIODevice::WriteOnly));
  target.close();
  ASSERT_TRUE(QFile::link(outside.file("kept.json"), dir.filePath("ffffffffffffffff.json")));
  d._forget_gu();

  const QStringList left = dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  EXPECT_EQ(left, (QStringList{"0123456789abcdef.json", "ffffffffffffffff.json", "notes.txt", "other.json"}));
  EXPECT_TRUE(QFile::exists(outside.file("kept.json")));
  ASSERT_EQ(f->boxes.size(), 2u);
  EXPECT_EQ(f->boxes[0].title, QString::fromUtf8(APP_NAME));
  EXPECT_EQ(f->boxes[0].text, "Đã xoá bộ nhớ lọc (0 tệp). App sẽ học lại từ đầu theo lựa chọn mới.");
  EXPECT_EQ(f->boxes[1].text, "Đã xoá bộ nhớ lọc (3 tệp). App sẽ học lại từ đầu theo lựa chọn mới.");
  EXPECT_EQ(f->boxes[1].parent, &d);
}

TEST(ShortcutPage, NineRowsInOrder) {
  ASSERT_EQ(prefsdesk::SHORTCUTS().size(), 9u);
  EXPECT_EQ(prefsdesk::SHORTCUTS()[2].first, "Ctrl+, ");
  Settings s = Settings::object();
  SettingsDialog d(s, nullptr, {}, nullptr, {}, prefskit::offline());
  auto* browser = d.findChild<QTextBrowser*>();
  ASSERT_TRUE(browser);
  const QString text = browser->toPlainText();
  int at = -1;
  for (const auto& [keys, action] : prefsdesk::SHORTCUTS()) {
    const int k = text.indexOf(keys.trimmed(), at + 1);
    ASSERT_GT(k, at) << keys.toStdString();
    at = text.indexOf(action, k);
    ASSERT_GT(at, k) << action.toStdString();
  }
}

TEST(GuidePage, CardsAndLinksOpenTheirAddresses) {
  prefskit::UrlCatcher catcher;
  QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
  prefskit::UserDir user;
  Settings s = Settings::object();
  {
    SettingsDialog d(s, nullptr, {}, nullptr, {}, prefskit::offline());
    // Guide cards: no published video, so a disabled button each.
    QList<QPushButton*> watch;
    for (QPushButton* b : d.findChildren<QPushButton*>())
      if (b->text() == QStringLiteral("▶  Xem hướng dẫn")) watch << b;
    ASSERT_EQ(watch.size(), 2);
    for (QPushButton* b : watch) {
      EXPECT_FALSE(b->isEnabled());
      EXPECT_EQ(b->objectName(), "primary");
    }
    const auto click = [&](const QString& text) {
      for (QPushButton* b : d.findChildren<QPushButton*>())
        if (b->text() == text) b->click();
    };
    click(QStringLiteral("Lấy khoá…"));
    click(QStringLiteral("Mở Google Cloud Console"));
    click(QStringLiteral("Hướng dẫn chi tiết"));
    click(QStringLiteral("Mở thư mục dữ liệu (mẫu của tôi, bộ nhớ lọc)…"));
  }
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  QList<QUrl> want;
  for (const auto& [id, pv] : autowriter::PROVIDERS()) want << QUrl(QString::fromStdString(pv.url));
  want << QUrl(prefsdesk::CONSOLE_URL) << QUrl(prefsdesk::OAUTH_GUIDE_URL) << QUrl::fromLocalFile(user.path());
  EXPECT_EQ(catcher.urls, want);
  EXPECT_TRUE(QString(prefsdesk::CONSOLE_URL).endsWith("/apis/credentials"));
}
