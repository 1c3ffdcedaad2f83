// Starts the application: Qt's Vietnamese texts, the one-instance lock,
// settings, theme, main window and its tabs (the album tab first), then the
// offer to recover an album after a crash.
#include "assetfetch/assetfetch.h"
#include "common/columns.h"
#include "common/translation.h"
#include "main/tabs.h"
#include "shell/instance.h"
#include "shell/mainwindow.h"
#include "shell/prompts.h"
#include "shell/settings.h"
#include "shell/theme.h"
#include "support/appinfo.h"
#include "support/parallel.h"

#include <QApplication>

#include <utility>

int main(int argc, char** argv) {
  parallel::limit_malloc_arenas();
  ui::common::use_vietnamese_locale();
  QApplication application(argc, argv);
  QApplication::setOrganizationName(ORG_NAME);
  QApplication::setApplicationName(SETTINGS_APP);
  QApplication::setApplicationDisplayName(APP_NAME);
  QApplication::setApplicationVersion(VERSION);
  // Qt's own dialogs and menus in Vietnamese.
  ui::common::install_qt_translation();
  // The wheel steps only the control that has the keyboard focus.
  ui::common::install_wheel_guard();

  // Held until main returns: a second start would share the schedule,
  // settings and caches of this one.
  const app::InstanceLock instance = app::lock_instance();
  if (instance.other_running) {
    app::Prompts().information(nullptr, APP_NAME,
                               QStringLiteral("%1 đang chạy trong một cửa sổ khác. Hãy dùng cửa sổ đó; mỗi "
                                              "người dùng chỉ mở được một %1 cùng lúc.")
                                   .arg(APP_NAME));
    return 0;
  }
  // An install killed in an earlier run may have left its temporary folder.
  app::settle_left_behind(instance);

  // Read once: the window goes on with the same dictionary.
  app::Settings settings = app::load_settings();
  app::apply_studio_name(settings);
  app::apply_theme(application, jsonio::get_str(settings, "theme", "dark"));

  // Missing resources are offered once; the app starts whatever the answer.
  assetfetch::ensure_resources_ui();
  app::MainWindow window(std::move(settings), app::Prompts());
  app::add_tabs(window);
  // Fitted again now that the tabs decide the window's minimum size.
  window.fit_to_screen();
  window.show();
  // A settings file that could not be read was kept aside: said once.
  if (const QString notice = app::take_settings_notice(); !notice.isEmpty())
    app::Prompts().warning(&window, APP_NAME, notice);
  window.offer_recovery();
  return application.exec();
}
