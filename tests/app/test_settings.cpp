#include "shell/settings.h"
#include "support/paths.h"
#include "testkit/fixtures.h"

#include <QFile>
#include <gtest/gtest.h>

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
