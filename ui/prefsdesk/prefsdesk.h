#pragma once
// The settings dialog: one page per concern (studio, AI keys and the Google
// account, appearance, album defaults, shortcuts, guides), saved together by
// "Lưu" through the shell's store step.
#include "common/prompts.h"
#include "support/jsonio.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;
class QStackedWidget;
class QVBoxLayout;

namespace ui::common {
class Worker;
}

namespace prefsdesk {

using Settings = jsonio::Json;
using ui::common::Prompts;

// (keys, action) rows of the shortcut page, in order.
const std::vector<std::pair<QString, QString>>& SHORTCUTS();

struct GuideVideo {
  QString title;
  QString description;
  QString url;  // "" when there is no video yet: the card's button is disabled
};
const std::vector<GuideVideo>& GUIDE_VIDEOS();

// Addresses of the Google group's link buttons.
extern const char* const CONSOLE_URL;
extern const char* const OAUTH_GUIDE_URL;

// A page heading in the accent colour.
QLabel* _h2(const QString& text);
// A new page and its vertical layout (margins 18, 14, 18, 14; spacing 10).
std::pair<QWidget*, QVBoxLayout*> _page();

// The outside calls of the API page; the defaults are autowriter's and
// cloudlink's own.
struct Services {
  std::function<std::string(const std::string& provider, const std::string& key)> test_key;
  std::function<bool()> connected;
  std::function<std::string()> account_email;
  std::function<std::string(const std::string& id, const std::string& secret, const std::function<bool()>& cancelled)>
      connect;
  std::function<void()> disconnect;
  std::function<std::pair<std::string, std::string>(const QString& path)> load_client_json;
  std::function<QString()> local_drive_folder;
  Services();
};

// The shell's store step: saves the live dictionary with `changes` merged in,
// and only then merges them live and sets the studio name of the template
// store. Throws (readable what()) when saving fails, changing nothing.
using StoreFn = std::function<void(const Settings& changes)>;

class SettingsDialog : public QDialog {
  Q_OBJECT
 public:
  // `settings` is kept by reference; only "Lưu" changes it, through `store`
  // when given, else directly. The parent window is `parent`, else `main`.
  SettingsDialog(Settings& settings, QWidget* main = nullptr, StoreFn store = {}, QWidget* parent = nullptr,
                 Prompts prompts = {}, Services services = {});

  Settings& settings;
  QWidget* main;
  QListWidget* nav = nullptr;
  QStackedWidget* stack = nullptr;

  // Account and studio.
  QLineEdit* st_name = nullptr;
  QLineEdit* st_phone = nullptr;
  QLineEdit* st_logo = nullptr;
  // AI providers: id -> (key field, model field), in PROVIDERS order.
  std::vector<std::pair<std::string, std::pair<QLineEdit*, QLineEdit*>>> ai_edits;
  QComboBox* ai_pref = nullptr;
  // Google.
  QLineEdit* g_cid = nullptr;
  QLineEdit* g_secret = nullptr;
  QLabel* g_status = nullptr;
  QPushButton* g_btn = nullptr;
  QLineEdit* drive_root = nullptr;
  QCheckBox* gcal_auto = nullptr;
  // The latest sign-in, a child of the dialog: destroyed with it, which
  // cancels a running job and drops its late result.
  QPointer<ui::common::Worker> _g_worker;
  // Appearance and album.
  QButtonGroup* theme_grp = nullptr;
  QRadioButton* rb_dark = nullptr;
  QRadioButton* rb_light = nullptr;
  QLineEdit* export_dir = nullptr;
  QComboBox* wm_pos = nullptr;
  QSlider* wm_size = nullptr;
  QSlider* wm_opacity = nullptr;

  // The values "Lưu" writes: the twelve plain values, the secrets in
  // protected form and the trimmed model names. Throws secure::Error.
  Settings _changes() const;

  QWidget* _page_studio();
  std::pair<QLineEdit*, QHBoxLayout*> _key_row(const QString& value, const QString& placeholder);
  QWidget* _page_api();
  QWidget* _page_theme();
  QWidget* _page_album();
  QWidget* _page_shortcuts();
  QWidget* _page_guide();

 public slots:
  void _test_ai(const std::string& p);
  void _import_client_json();
  void _google_refresh();
  void _google_toggle();
  void _forget_gu();
  void _pick_file(QLineEdit* line, const QString& title, const QString& filt);
  void _pick_dir(QLineEdit* line, const QString& title);
  // Saves everything or says what failed and stays open.
  void _save();

 private:
  void google_group(QVBoxLayout* v);
  void ai_group(QVBoxLayout* v);

  StoreFn store_;
  Prompts prompts_;
  Services services_;
};

}  // namespace prefsdesk
