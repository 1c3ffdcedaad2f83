#include "shell/settings.h"

#include "support/paths.h"

namespace app {

const Settings& DEFAULT_SETTINGS() {
  static const Settings d = [] {
    Settings s = Settings::object();
    s["studio_name"] = "";
    s["studio_phone"] = "";
    s["studio_logo"] = "";
    s["g_client_id"] = "";
    s["g_client_secret"] = "";
    s["drive_folder"] = "Orvan Album";
    s["gcal_auto"] = true;
    s["ai_provider"] = "";
    s["ai_claude_key"] = "";
    s["ai_openai_key"] = "";
    s["ai_gemini_key"] = "";
    s["ai_claude_model"] = "";
    s["ai_openai_model"] = "";
    s["ai_gemini_model"] = "";
    s["theme"] = "dark";
    s["export_dir"] = "";
    s["wm_pos"] = "Dưới phải";
    s["wm_size"] = 15;
    s["wm_opacity"] = 90;
    return s;
  }();
  return d;
}

QString settings_file() { return paths::USER_DIR() + "/settings.json"; }

Settings load_settings() {
  Settings s = DEFAULT_SETTINGS();
  const Settings file = jsonio::read_object(settings_file());
  for (auto it = file.begin(); it != file.end(); ++it) s[it.key()] = it.value();
  return s;
}

void save_settings(const Settings& settings) {
  jsonio::write_indented(settings_file(), settings, false);
}

}  // namespace app
