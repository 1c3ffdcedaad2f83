#include "prefskit.h"

#include "autowriter/autowriter.h"
#include "secure/secure.h"
#include "support/appinfo.h"
#include "tools/tools.h"
#include "support/usererror.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <stdexcept>

using prefsdesk::Settings;
using prefsdesk::SettingsDialog;

namespace {

Settings with_extras() {
  return Settings{{"zz_extra", "giữ"}, {"studio_name", "Cũ"}, {"wm_size", 12.7}, {"count", 7}};
}

// Types into every field, with blanks around the texts.
void type_everything(SettingsDialog& d) {
  d.st_name->setText("  Hoa Studio  ");
  d.st_phone->setText(" 0901 ");
  d.st_logo->setText(" /tmp/logo.png ");
  d.g_cid->setText(" id.apps ");
  d.g_secret->setText("  bí mật \n");
  d.drive_root->setText("   ");
  d.gcal_auto->setChecked(false);
  d.ai_pref->setCurrentIndex(2);
  d.rb_light->setChecked(true);
  d.export_dir->setText(" /xuất ");
  d.wm_pos->setCurrentIndex(3);
  d.wm_size->setValue(20);
  d.wm_opacity->setValue(55);
  d.ai_edits[0].second.first->setText(" sk-ant ");
  d.ai_edits[0].second.second->setText("  ");
  d.ai_edits[1].second.second->setText(" gpt-x ");
}

}  // namespace

TEST(SettingsFrame, PagesAndNavigation) {
  Settings s = Settings::object();
  SettingsDialog d(s, nullptr, {}, nullptr, {}, prefskit::offline());
  EXPECT_EQ(d.windowTitle(), QStringLiteral("Cài đặt – ") + APP_NAME);
  ASSERT_EQ(d.nav->count(), 6);
  const QStringList titles = {"Tài khoản · Studio", "API / Kết nối", "Giao diện", "Cài đặt Album", "Phím tắt",
                              "Hướng dẫn"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(d.nav->item(i)->text(), titles[i]);
  ASSERT_EQ(d.stack->count(), 6);
  EXPECT_EQ(d.nav->currentRow(), 0);
  EXPECT_EQ(d.stack->currentIndex(), 0);
  EXPECT_TRUE(d.stack->currentWidget()->isAncestorOf(d.st_name));
  d.nav->setCurrentRow(3);
  EXPECT_TRUE(d.stack->currentWidget()->isAncestorOf(d.wm_pos));
  EXPECT_EQ(d.st_name->placeholderText(), QStringLiteral("Ví dụ: Orvan Wedding Studio"));
  EXPECT_EQ(s, Settings::object());
}

TEST(SettingsSave, WritesEveryValueKeepingOtherKeys) {
  prefskit::UserDir user;
  Settings s = with_extras();
  SettingsDialog d(s, nullptr, {}, nullptr, {}, prefskit::offline());
  // Start values: a fraction cut, defaults for the missing keys.
  EXPECT_EQ(d.wm_size->value(), 12);
  EXPECT_EQ(d.wm_opacity->value(), 90);
  EXPECT_EQ(d.drive_root->text(), "Orvan Album");
  EXPECT_TRUE(d.gcal_auto->isChecked());
  EXPECT_EQ(d.st_name->text(), "Cũ");
  type_everything(d);
  d._save();
  EXPECT_EQ(d.result(), QDialog::Accepted);

  const std::vector<std::pair<std::string, Settings>> plain = {
      {"zz_extra", "giữ"},
      {"studio_name", "Hoa Studio"},
      {"wm_size", 20},
      {"count", 7},
      {"studio_phone", "0901"},
      {"studio_logo", "/tmp/logo.png"},
      {"g_client_id", "id.apps"},
      {"drive_folder", "Orvan Album"},
      {"gcal_auto", false},
      {"ai_provider", "gemini"},
      {"theme", "light"},
      {"export_dir", "/xuất"},
      {"wm_pos", tools::POSITIONS()[3].toStdString()},
      {"wm_opacity", 55},
      {"g_client_secret", nullptr},
      {"ai_claude_key", nullptr},
      {"ai_claude_model", ""},
      {"ai_openai_key", ""},
      {"ai_openai_model", "gpt-x"},
      {"ai_gemini_key", ""},
      {"ai_gemini_model", ""},
  };
  // Kept keys in their places, new ones appended in this order.
  std::vector<std::string> keys;
  for (auto it = s.begin(); it != s.end(); ++it) keys.push_back(it.key());
  ASSERT_EQ(keys.size(), plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(keys[i], plain[i].first);
    if (!plain[i].second.is_null()) EXPECT_EQ(s[plain[i].first], plain[i].second) << plain[i].first;
  }
  EXPECT_TRUE(s["wm_size"].is_number_integer());
  EXPECT_TRUE(s["wm_opacity"].is_number_integer());
  EXPECT_TRUE(s["gcal_auto"].is_boolean());
  // Secrets only in protected form, revealing trimmed.
  for (const auto& [key, clear] : {std::pair<std::string, std::string>{"g_client_secret", "bí mật"},
                                   {"ai_claude_key", "sk-ant"}}) {
    EXPECT_EQ(s[key].get<std::string>().rfind("dpapi:", 0), 0u) << key;
    EXPECT_EQ(s[key].get<std::string>().find(clear), std::string::npos);
    EXPECT_EQ(secure::get(s, key), clear);
  }
}

TEST(SettingsSave, DarkThemeAndKeptDriveFolder) {
  Settings s = Settings{{"theme", "light"}, {"drive_folder", ""}};
  SettingsDialog d(s, nullptr, {}, nullptr, {}, prefskit::offline());
  EXPECT_TRUE(d.rb_light->isChecked());
  EXPECT_EQ(d.drive_root->text(), "");
  d.rb_dark->setChecked(true);
  d.drive_root->setText("  Cưới 2025 ");
  d._save();
  EXPECT_EQ(s["theme"], "dark");
  EXPECT_EQ(s["drive_folder"], "Cưới 2025");
}

TEST(SettingsSave, CloseAndEscapeLeaveTheDictionaryEqual) {
  prefskit::UserDir user;
  for (const bool escape : {false, true}) {
    Settings s = with_extras();
    const Settings before = s;
    SettingsDialog d(s, nullptr, {}, nullptr, {}, prefskit::offline());
    d.show();
    type_everything(d);
    if (escape)
      QTest::keyClick(&d, Qt::Key_Escape);
    else
      d.reject();
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_EQ(s, before) << escape;
  }
}

TEST(SettingsSave, UnusableKeyFileChangesNothing) {
  prefskit::UserDir user;
  QFile key(QDir(user.path()).filePath(secure::KEY_FILE));
  ASSERT_TRUE(key.open(QIODevice::WriteOnly));
  key.write("12345");
  key.close();
  auto f = std::make_shared<prefskit::Fakes>();
  Settings s = with_extras();
  const Settings before = s;
  int stored = 0;
  SettingsDialog d(s, nullptr, [&](const Settings&) { ++stored; }, nullptr, prefskit::prompts(f),
                   prefskit::offline());
  d.show();
  type_everything(d);
  d._save();
  EXPECT_EQ(stored, 0);
  EXPECT_EQ(s, before);
  EXPECT_TRUE(d.isVisible());
  EXPECT_NE(d.result(), QDialog::Accepted);
  ASSERT_EQ(f->boxes.size(), 1u);
  EXPECT_EQ(f->boxes[0].kind, "warning");
  EXPECT_TRUE(f->boxes[0].text.startsWith(
      QStringLiteral("Không mã hoá được khoá bí mật, cài đặt chưa được lưu: ")))
      << f->boxes[0].text.toStdString();
}

TEST(SettingsSave, StoreStepDecides) {
  prefskit::UserDir user;
  auto f = std::make_shared<prefskit::Fakes>();
  Settings s = with_extras();
  const Settings before = s;
  bool fail = true;
  Settings got;
  const auto store = [&](const Settings& changes) {
    if (fail) throw UserError("ổ đĩa đầy");
    got = changes;
    for (auto it = changes.begin(); it != changes.end(); ++it) s[it.key()] = it.value();
  };
  SettingsDialog d(s, nullptr, store, nullptr, prefskit::prompts(f), prefskit::offline());
  d.show();
  d.st_name->setText(" Mới ");
  d._save();
  // A failed store: said, nothing changed, still open.
  ASSERT_EQ(f->boxes.size(), 1u);
  EXPECT_EQ(f->boxes[0].text, QStringLiteral("Không lưu được cài đặt: ổ đĩa đầy"));
  EXPECT_EQ(s, before);
  EXPECT_TRUE(d.isVisible());
  // The next try goes through the step only.
  fail = false;
  d._save();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(got["studio_name"], "Mới");
  EXPECT_FALSE(got.contains("zz_extra"));
  EXPECT_EQ(s["studio_name"], "Mới");
  EXPECT_EQ(f->boxes.size(), 1u);
}

TEST(SettingsSave, PickersStartAtTheFieldAndCancelKeepsIt) {
  auto f = std::make_shared<prefskit::Fakes>();
  Settings s = Settings{{"studio_logo", "/anh/logo.png"}};
  SettingsDialog d(s, nullptr, {}, nullptr, prefskit::prompts(f), prefskit::offline());
  d._pick_file(d.st_logo, "Logo studio", "Ảnh (*.png *.webp *.jpg)");
  EXPECT_EQ(d.st_logo->text(), "/anh/logo.png");
  f->files.push_back("/anh/moi.png");
  f->files.push_back("/xuat");
  d._pick_file(d.st_logo, "Logo studio", "Ảnh (*.png *.webp *.jpg)");
  d._pick_dir(d.export_dir, "Thư mục xuất mặc định");
  EXPECT_EQ(d.st_logo->text(), "/anh/moi.png");
  EXPECT_EQ(d.export_dir->text(), "/xuat");
  EXPECT_EQ(f->starts, (QStringList{"/anh/logo.png", "/anh/logo.png", ""}));
}
