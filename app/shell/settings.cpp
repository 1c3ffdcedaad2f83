#include "shell/settings.h"

#include "secure/secure.h"
#include "support/paths.h"
#include "templates/templates.h"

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

namespace {

const char* const PROTECTED_KEYS[] = {"g_client_secret", "ai_claude_key", "ai_openai_key", "ai_gemini_key"};

// Secrets still held in a clear form ("b64:" or no prefix) are protected and
// the file is saved again. A secret that cannot be protected stays as it was.
void protect_clear_secrets(Settings& s) {
  bool changed = false;
  for (const char* key : PROTECTED_KEYS) {
    const auto it = s.find(key);
    if (it == s.end() || !it->is_string()) continue;
    const std::string& stored = it->get_ref<const std::string&>();
    if (stored.empty() || stored.rfind("dpapi:", 0) == 0) continue;
    try {
      secure::put(s, key, secure::reveal(stored));
      changed = true;
    } catch (const secure::Error&) {
    }
  }
  if (!changed) return;
  try {
    save_settings(s);
  } catch (const std::exception&) {
    // Kept protected in memory; the file is tried again at the next start.
  }
}

}  // namespace

Settings load_settings() {
  Settings s = DEFAULT_SETTINGS();
  const Settings file = jsonio::read_object(settings_file());
  for (auto it = file.begin(); it != file.end(); ++it) s[it.key()] = it.value();
  protect_clear_secrets(s);
  return s;
}

void save_settings(const Settings& settings) {
  jsonio::write_indented(settings_file(), settings, false);
}

void apply_studio_name(const Settings& settings) {
  templates::STUDIO_NAME = jsonio::get_str(settings, "studio_name");
}

void commit_settings(Settings& live, const Settings& changes) {
  Settings candidate = live;
  for (auto it = changes.begin(); it != changes.end(); ++it) candidate[it.key()] = it.value();
  save_settings(candidate);
  live = std::move(candidate);
  apply_studio_name(live);
}

}  // namespace app
