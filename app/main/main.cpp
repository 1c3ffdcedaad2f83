// Starts the application: settings, theme, main window and its tabs.
#include "agendum/agendum.h"
#include "shell/mainwindow.h"
#include "shell/settings.h"
#include "shell/theme.h"
#include "sievebench/sievebench.h"
#include "support/appinfo.h"

#include <QApplication>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>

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
  auto* calendar = new agendum::CalendarTab;
  window.add_tab(calendar, QStringLiteral("Lịch làm việc"));
  // Today's open bookings, read again every minute so edits and a new day show.
  auto* today = new QLabel;
  today->setTextFormat(Qt::PlainText);
  window.statusBar()->addPermanentWidget(today);
  const auto show_today = [calendar, today] { today->setText(calendar->today_text()); };
  show_today();
  auto* minute = new QTimer(&window);
  QObject::connect(minute, &QTimer::timeout, today, show_today);
  minute->start(60 * 1000);
  window.show();
  return application.exec();
}
