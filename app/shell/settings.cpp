#include "shell/settings.h"

#include "secure/secure.h"
#include "support/paths.h"
#include "support/safefs.h"
#include "templates/templates.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>
#include <optional>
#include <tuple>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A settings file that could not be read is kept aside before anything
// replaces it, and the user is told once.
struct Aside {
  std::mutex lock;
  QString notice;        // for take_settings_notice
  bool blocked = false;  // no copy could be kept: the file must not be replaced
};

Aside& aside() {
  static Aside a;
  return a;
}

// settings.hong-<stamp>.json beside the file.
QString aside_name(const QString& file) {
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  return QFileInfo(file).dir().filePath(safefs::stem_of(file) + QStringLiteral(".hong-") + stamp +
                                        safefs::suffix_of_name(file));
}

// Moves the unreadable file aside (a link goes with its target left as it
// is), or copies it when it cannot be moved; what was kept, or "" when
// nothing could be.
QString keep_aside(const QString& file) {
  const QString name = aside_name(file);
  try {
    return safefs::move_free(file, name);
  } catch (const safefs::Error&) {
  }
  try {
    const QString kept = safefs::copy_free(file, name);
    if (const int fd = ::open(QFile::encodeName(kept).constData(), O_RDONLY | O_CLOEXEC); fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
    return kept;
  } catch (const safefs::Error&) {
    return {};
  }
}

// Called with the lock held, for a file that exists and cannot be read, and
// why (a phrase for inside the sentence).
void set_aside(Aside& a, const QString& file, const QString& why) {
  // A folder in the file's place is named as one.
  const bool folder = QFileInfo(file).isDir();
  const QString kept = keep_aside(file);
  const QString shown = QDir::toNativeSeparators(file);
  a.blocked = kept.isEmpty();
  a.notice = a.blocked ? QStringLiteral("Không đọc được tệp cài đặt “%1” (%2) và cũng không giữ lại được "
                                        "một bản sao của nó. Chương trình dùng cài đặt mặc định và sẽ không ghi "
                                        "đè lên %3 này.")
                             .arg(shown, why, folder ? QStringLiteral("thư mục") : QStringLiteral("tệp"))
                       : QStringLiteral("Không đọc được tệp cài đặt “%1” (%2). %3 cũ được giữ lại ở "
                                        "“%4”; chương trình dùng cài đặt mặc định.")
                             .arg(shown, why, folder ? QStringLiteral("Thư mục") : QStringLiteral("Tệp"),
                                  QDir::toNativeSeparators(kept));
}

// What tells one file in the settings file's place from another (the link
// itself for a link); nullopt when nothing is there.
using Identity = std::tuple<dev_t, ino_t, off_t, time_t, long>;

std::optional<Identity> identity_of(const QString& file) {
  struct stat st;
  if (::lstat(QFile::encodeName(file).constData(), &st) != 0) return std::nullopt;
  return Identity{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

bool exists(const QString& file) { return identity_of(file).has_value(); }

// The file as a settings object, or nullopt with why it is not one.
std::optional<Settings> read_object(const QString& file, QString& why) {
  std::optional<Settings> read = jsonio::read_file(file, &why);
  if (read && !read->is_object()) {
    why = QStringLiteral("nội dung không phải là bảng cài đặt");
    read.reset();
  }
  return read;
}

}  // namespace

Settings load_settings() {
  const QString file = settings_file();
  std::optional<Settings> read;
  if (const std::optional<Identity> seen = identity_of(file)) {
    QString why;
    read = read_object(file, why);
    if (!read) {
      Aside& a = aside();
      std::lock_guard guard(a.lock);
      // Another caller may have kept it aside meanwhile, or saved a new file
      // in its place: only a file other than the one read is read again.
      const std::optional<Identity> now = identity_of(file);
      if (now && *now != *seen) read = read_object(file, why);
      if (now && !read) set_aside(a, file, why);
    }
  }
  // Linear however many keys the file holds.
  jsonio::ObjectBuilder merged;
  const Settings& defaults = DEFAULT_SETTINGS();
  for (auto it = defaults.begin(); it != defaults.end(); ++it) merged.set(it.key(), it.value());
  if (read)
    for (auto it = read->begin(); it != read->end(); ++it) merged.set(it.key(), std::move(it.value()));
  Settings s = merged.take();
  protect_clear_secrets(s);
  return s;
}

QString take_settings_notice() {
  Aside& a = aside();
  std::lock_guard guard(a.lock);
  return std::exchange(a.notice, QString());
}

void save_settings(const Settings& settings) {
  const QString file = settings_file();
  {
    Aside& a = aside();
    std::lock_guard guard(a.lock);
    if (a.blocked) {
      const std::optional<Settings> now = exists(file) ? jsonio::read_file(file) : Settings::object();
      if (now && now->is_object()) a.blocked = false;
      else a.blocked = keep_aside(file).isEmpty();
      if (a.blocked)
        throw UserFileError("Không ghi được tệp cài đặt " + file.toStdString() +
                            ": tệp cũ không đọc được và chưa giữ lại được bản sao của nó.");
    }
  }
  jsonio::write_indented(file, settings, false);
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
