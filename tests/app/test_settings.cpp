#include "shell/settings.h"
#include "secure/secure.h"
#include "support/paths.h"
#include "templates/templates.h"
#include "testkit/fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <unistd.h>


TEST(Settings, DefaultsWhenFileMissingOrBroken) {
  QFile::remove(app::settings_file());
  app::Settings s = app::load_settings();
  EXPECT_EQ(s, app::DEFAULT_SETTINGS());
  EXPECT_EQ(s["drive_folder"], "Orvan Album");
  EXPECT_EQ(s["gcal_auto"], true);
  EXPECT_EQ(s["wm_pos"], "Dưới phải");
  EXPECT_EQ(s["wm_size"], 15);
  EXPECT_EQ(s["wm_opacity"], 90);
  const char* keys[] = {"studio_name", "studio_phone", "studio_logo", "g_client_id", "g_client_secret",
                        "drive_folder", "gcal_auto", "ai_provider", "ai_claude_key", "ai_openai_key",
                        "ai_gemini_key", "ai_claude_model", "ai_openai_model", "ai_gemini_model",
                        "theme", "export_dir", "wm_pos", "wm_size", "wm_opacity"};
  size_t i = 0;
  for (auto it = s.begin(); it != s.end(); ++it, ++i) EXPECT_EQ(it.key(), keys[i]);
  EXPECT_EQ(i, std::size(keys));

  fixtures::write_all(app::settings_file(), "\xEF\xBB\xBF{\"studio_name\": \"X\"}");
  EXPECT_EQ(app::load_settings(), app::DEFAULT_SETTINGS());
}

TEST(Settings, RoundTripKeepsValuesAndUnknownKeys) {
  app::Settings s = app::load_settings();
  s["studio_name"] = "Ảnh cưới Hoàng Gia";
  s["wm_size"] = 20;
  s["theme"] = "light";
  s["extra"] = "giữ";
  app::save_settings(s);
  const std::string text = fixtures::read_all(app::settings_file());
  EXPECT_EQ(text.rfind("{\n \"studio_name\": \"Ảnh cưới Hoàng Gia\",\n", 0), 0u) << text;
  EXPECT_EQ(app::load_settings(), s);
  QFile::remove(app::settings_file());
}

namespace {

// Points USER_DIR at a fresh folder for one test.
class ScopedUserDir {
 public:
  ScopedUserDir() : old_(qgetenv("ORVAN_USER_DIR")) { qputenv("ORVAN_USER_DIR", QFile::encodeName(tmp_.path())); }
  ~ScopedUserDir() { qputenv("ORVAN_USER_DIR", old_); }
  QString file(const QString& name) const { return tmp_.file(name); }

 private:
  fixtures::TempDir tmp_;
  QByteArray old_;
};

const char* const LEGACY_FILE =
    "{\n \"studio_name\": \"Ảnh Việt\",\n \"g_client_secret\": \"GOCSPX-plain\",\n"
    " \"ai_claude_key\": \"sk-ant-clear\",\n \"ai_openai_key\": \"b64:c2stb3BlbmFp4bqv\",\n"
    " \"ai_gemini_key\": \"\",\n \"ai_gemini_model\": \"gemini-x\"\n}";

}  // namespace

TEST(Settings, ClearSecretsAreProtectedOnLoad) {
  ScopedUserDir user;
  fixtures::write_all(app::settings_file(), LEGACY_FILE);
  const app::Settings s = app::load_settings();
  for (const char* key : {"g_client_secret", "ai_claude_key", "ai_openai_key"})
    EXPECT_EQ(s[key].get<std::string>().rfind("dpapi:", 0), 0u) << key;
  EXPECT_EQ(secure::get(s, "g_client_secret"), "GOCSPX-plain");
  EXPECT_EQ(secure::get(s, "ai_claude_key"), "sk-ant-clear");
  EXPECT_EQ(secure::get(s, "ai_openai_key"), "sk-openaiắ");
  EXPECT_EQ(s["ai_gemini_key"], "");
  EXPECT_EQ(s["studio_name"], "Ảnh Việt");
  EXPECT_EQ(s["ai_gemini_model"], "gemini-x");

  // The file on disk holds no clear secret any more, and a second load keeps
  // the protected forms as they are.
  const std::string text = fixtures::read_all(app::settings_file());
  for (const char* clear : {"GOCSPX-plain", "sk-ant-clear", "b64:"})
    EXPECT_EQ(text.find(clear), std::string::npos) << clear;
  EXPECT_EQ(app::load_settings(), s);
  EXPECT_EQ(fixtures::read_all(app::settings_file()), text);
}

TEST(Settings, SecretsStayWhenTheyCannotBeProtected) {
  ScopedUserDir user;
  QDir().mkpath(user.file(secure::KEY_FILE));  // no key can be made
  fixtures::write_all(app::settings_file(), LEGACY_FILE);
  const app::Settings s = app::load_settings();
  EXPECT_EQ(s["ai_claude_key"], "sk-ant-clear");
  EXPECT_EQ(s["ai_openai_key"], "b64:c2stb3BlbmFp4bqv");
  EXPECT_EQ(fixtures::read_all(app::settings_file()), LEGACY_FILE);
}

TEST(Settings, StudioNameReachesTheTemplateStore) {
  struct Case {
    app::Settings settings;
    QString expected;
  };
  const Case cases[] = {
      {{{"studio_name", "Ảnh cưới Hoàng Gia"}}, "Ảnh cưới Hoàng Gia"},
      {{{"studio_name", ""}}, ""},
      {{{"theme", "dark"}}, ""},
  };
  for (const Case& c : cases) {
    templates::STUDIO_NAME = "cũ";
    app::apply_studio_name(c.settings);
    EXPECT_EQ(templates::STUDIO_NAME, c.expected) << c.settings.dump();
  }
}

namespace {

QStringList kept_copies(const QString& folder) {
  return QDir(folder).entryList({"settings.hong-*.json"}, QDir::Files | QDir::Dirs | QDir::System);
}

}  // namespace

TEST(Settings, AnUnreadableFileIsKeptAsideOnceAndTheUserToldOnce) {
  const std::string secret = "{\n \"g_client_secret\": \"dpapi:AAAA\",\n \"studio_name\": \"Ảnh Việt\"";
  const struct {
    const char* what;
    std::string bytes;
    const char* why;  // as the notice gives it
  } cases[] = {
      {"cut short", secret, "tệp bị hỏng"},
      {"byte-order mark", "\xEF\xBB\xBF" + secret + "}", "tệp bị hỏng"},
      {"not an object", "[\"studio_name\", \"Ảnh Việt\"]", "nội dung không phải là bảng cài đặt"},
      {"nested 100000 deep", std::string(100000, '[') + std::string(100000, ']'), "tệp lồng nhau quá sâu"},
      {"not UTF-8", "{\"studio_name\": \"\xC3\x28\"}", "tệp bị hỏng"},
      {"empty", "", "tệp bị hỏng"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedUserDir user;
    fixtures::write_all(app::settings_file(), c.bytes);
    EXPECT_EQ(app::load_settings(), app::DEFAULT_SETTINGS());
    const QStringList kept = kept_copies(user.file(""));
    ASSERT_EQ(kept.size(), 1) << kept.join(", ").toStdString();
    EXPECT_EQ(fixtures::read_all(user.file(kept[0])), c.bytes);
    const QString notice = app::take_settings_notice();
    EXPECT_EQ(notice, QStringLiteral("Không đọc được tệp cài đặt “%1” (%2). Tệp cũ được giữ lại ở “%3”; "
                                     "chương trình dùng cài đặt mặc định.")
                          .arg(app::settings_file(), QString::fromUtf8(c.why), user.file(kept[0])));
    EXPECT_TRUE(app::take_settings_notice().isEmpty());

    // Later loads and saves go on with the defaults; the copy stays, alone.
    EXPECT_EQ(app::load_settings(), app::DEFAULT_SETTINGS());
    app::Settings s = app::load_settings();
    s["studio_name"] = "Mới";
    app::save_settings(s);
    EXPECT_EQ(app::load_settings()["studio_name"], "Mới");
    EXPECT_EQ(kept_copies(user.file("")), kept);
    EXPECT_EQ(fixtures::read_all(user.file(kept[0])), c.bytes);
    EXPECT_TRUE(app::take_settings_notice().isEmpty());
  }
}

TEST(Settings, TheNoticeSaysWhyTheFileCouldNotBeRead) {
  // What stands in the file's place, and what the notice says of it.
  enum class Kind { Folder, Unreadable, TooLarge, TooManyValues };
  const struct {
    Kind kind;
    const char* why;
  } cases[] = {
      {Kind::Folder, "không phải tệp thông thường"},
      {Kind::Unreadable, "không có quyền đọc tệp"},
      {Kind::TooLarge, "tệp quá lớn"},
      {Kind::TooManyValues, "tệp chứa quá nhiều giá trị"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ScopedUserDir user;
    const QString file = app::settings_file();
    switch (c.kind) {
      case Kind::Folder:
        ASSERT_TRUE(QDir().mkpath(file));
        break;
      case Kind::Unreadable:
        // Root reads whatever the mode says.
        if (::geteuid() == 0) continue;
        fixtures::write_all(file, "{\"studio_name\": \"Ảnh Việt\"}");
        ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::WriteOwner));
        break;
      case Kind::TooLarge: {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(jsonio::MAX_FILE_BYTES + 1));  // sparse: no disk taken
        break;
      }
      case Kind::TooManyValues: {
        // Empty objects up to the size limit: refused within the memory bound.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray chunk = QByteArray("{},").repeated(1 << 16);
        qint64 size = f.write("{\"studio_name\": [");
        while (size + chunk.size() + 4 <= jsonio::MAX_FILE_BYTES) size += f.write(chunk);
        f.write("{}]}");
        break;
      }
    }
    fixtures::PeakGrowth peak;
    EXPECT_EQ(app::load_settings(), app::DEFAULT_SETTINGS());
    if (peak.ok()) EXPECT_LT(peak.mib(), 320);
    const QStringList kept = kept_copies(user.file(""));
    ASSERT_EQ(kept.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(app::take_settings_notice(),
              QStringLiteral("Không đọc được tệp cài đặt “%1” (%2). %3 cũ được giữ lại ở “%4”; "
                             "chương trình dùng cài đặt mặc định.")
                  .arg(file, QString::fromUtf8(c.why), c.kind == Kind::Folder ? QStringLiteral("Thư mục") : QStringLiteral("Tệp"),
                       user.file(kept[0])));
  }
}

TEST(Settings, WhatCannotBeKeptAsideIsNeverReplaced) {
  ScopedUserDir user;
  // A folder in the file's place is moved aside like a broken file.
  ASSERT_TRUE(QDir().mkpath(app::settings_file()));
  EXPECT_EQ(app::load_settings(), app::DEFAULT_SETTINGS());
  EXPECT_FALSE(app::take_settings_notice().isEmpty());
  ASSERT_EQ(kept_copies(user.file("")).size(), 1);
  EXPECT_FALSE(QFileInfo::exists(app::settings_file()));

  fixtures::write_all(app::settings_file(), "{broken");
  {
    const fixtures::ReadOnlyFolder lock(user.file(""));  // no copy can be made beside it
    if (!lock.ok()) GTEST_SKIP() << "no folder can be made read-only here";
    EXPECT_EQ(app::load_settings(), app::DEFAULT_SETTINGS());
    const QString notice = app::take_settings_notice();
    EXPECT_TRUE(notice.contains(QStringLiteral("không giữ lại được"))) << notice.toStdString();
    EXPECT_THROW(app::save_settings(app::DEFAULT_SETTINGS()), std::ios_base::failure);
  }
  EXPECT_EQ(fixtures::read_all(app::settings_file()), "{broken");
  // Once a copy can be kept, the next save keeps it before writing.
  EXPECT_NO_THROW(app::save_settings(app::DEFAULT_SETTINGS()));
  EXPECT_EQ(kept_copies(user.file("")).size(), 2);
  EXPECT_EQ(app::load_settings(), app::DEFAULT_SETTINGS());
}

TEST(Settings, AMillionKeysLoadInOrderWithTheDefaultsFirst) {
  ScopedUserDir user;
  std::string text = "{\"theme\": \"light\"";
  const int n = 1000000;
  for (int i = 0; i < n; ++i) text += ", \"k" + std::to_string(i) + "\": " + std::to_string(i);
  text += ", \"k7\": \"lần cuối\"}";
  fixtures::write_all(app::settings_file(), text);
  const app::Settings s = app::load_settings();
  ASSERT_EQ(s.size(), app::DEFAULT_SETTINGS().size() + n);
  auto it = s.begin();
  for (auto d = app::DEFAULT_SETTINGS().begin(); d != app::DEFAULT_SETTINGS().end(); ++d, ++it)
    EXPECT_EQ(it.key(), d.key());
  EXPECT_EQ(it.key(), "k0");
  EXPECT_EQ(s["theme"], "light");
  EXPECT_EQ(s["k7"], "lần cuối");  // a repeated key keeps its first place and takes the last value
  EXPECT_EQ(s["k999999"], 999999);
  EXPECT_TRUE(kept_copies(user.file("")).isEmpty());
}
