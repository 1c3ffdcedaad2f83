// Starts the application: settings, theme, main window and its tabs.
#include "common/translation.h"
#include "shell/mainwindow.h"
#include "shell/settings.h"
#include "shell/theme.h"
#include "sievebench/sievebench.h"
#include "support/appinfo.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setOrganizationName(ORG_NAME);
  QApplication::setApplicationName(SETTINGS_APP);
  QApplication::setApplicationDisplayName(APP_NAME);
  QApplication::setApplicationVersion(VERSION);
  // Qt's own dialogs and menus in Vietnamese.
  ui::common::install_qt_translation();

  const app::Settings settings = app::load_settings();
  app::apply_theme(application, jsonio::get_str(settings, "theme", "dark"));

  app::MainWindow window;
  auto* cull = new sievebench::CullTab;
  window.add_tab(cull, QStringLiteral("Lọc ảnh"));
  QObject::connect(cull, &sievebench::CullTab::send_to_tray, &window, &app::MainWindow::add_to_tray);
  // A laptop screen smaller than the window's start size gets a window that fits it.
  if (const QScreen* screen = window.screen())
    window.resize(window.size().boundedTo(screen->availableGeometry().size()));
  window.show();
  return application.exec();
}
