// Starts the application: settings, theme, main window and its tabs.
#include "agendum/agendum.h"
#include "shell/mainwindow.h"
#include "shell/settings.h"
#include "shell/theme.h"
#include "sievebench/sievebench.h"
#include "support/appinfo.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setOrganizationName(ORG_NAME);
  QApplication::setApplicationName(SETTINGS_APP);
  QApplication::setApplicationDisplayName(APP_NAME);
  QApplication::setApplicationVersion(VERSION);

  const app::Settings settings = app::load_settings();
  app::apply_theme(application, jsonio::get_str(settings, "theme", "dark"));

  app::MainWindow window;
  auto* cull = new sievebench::CullTab;
  window.add_tab(cull, QStringLiteral("Lọc ảnh"));
  QObject::connect(cull, &sievebench::CullTab::send_to_tray, &window, &app::MainWindow::add_to_tray);
  window.add_tab(new agendum::CalendarTab, QStringLiteral("Lịch làm việc"));
  window.show();
  return application.exec();
}
