// Starts the application: Qt's Vietnamese texts, the one-instance lock,
// settings, theme, main window and its tabs (the album tab first), then the
// offer to recover an album after a crash.
#include "agendum/agendum.h"
#include "assetfetch/assetfetch.h"
#include "assetshelf/librarytab.h"
#include "common/translation.h"
#include "pagewright/designtab.h"
#include "productbench/mockuptab.h"
#include "productbench/slidetab.h"
#include "productbench/standeetab.h"
#include "shell/instance.h"
#include "shell/mainwindow.h"
#include "shell/prompts.h"
#include "shell/settings.h"
#include "shell/theme.h"
#include "sievebench/sievebench.h"
#include "support/appinfo.h"
#include "support/parallel.h"
#include "templates/templates.h"
#include "tintbench/tintbench.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

int main(int argc, char** argv) {
  parallel::limit_malloc_arenas();
  ui::common::use_vietnamese_dates();
  QApplication application(argc, argv);
  QApplication::setOrganizationName(ORG_NAME);
  QApplication::setApplicationName(SETTINGS_APP);
  QApplication::setApplicationDisplayName(APP_NAME);
  QApplication::setApplicationVersion(VERSION);
  // Qt's own dialogs and menus in Vietnamese.
  ui::common::install_qt_translation();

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

  const app::Settings settings = app::load_settings();
  app::apply_studio_name(settings);
  app::apply_theme(application, jsonio::get_str(settings, "theme", "dark"));

  // Missing resources are offered once; the app starts whatever the answer.
  assetfetch::ensure_resources_ui();
  app::MainWindow window;
  auto* design = window.add_design_tab();
  design->outside.load_settings = app::load_settings;
  design->load_project(0);
  auto* library = new assetshelf::LibraryTab(
      design, [&window]() -> project::Project& { return window.get_project(); },
      [] { return templates::STUDIO_NAME; });
  window.add_tab(library, QStringLiteral("Thư viện"));
  auto* cull = new sievebench::CullTab;
  window.add_tab(cull, QStringLiteral("Lọc ảnh"));
  QObject::connect(cull, &sievebench::CullTab::send_to_tray, &window, &app::MainWindow::add_to_tray);
  auto* colour = new tintbench::ColorTab([&window] { return window.get_tray_paths(); });
  window.add_tab(colour, QStringLiteral("Màu && Tách nền"));
  QObject::connect(colour, &tintbench::ColorTab::replace_photos, &window, &app::MainWindow::replace_photos);
  auto* calendar = new agendum::CalendarTab;
  window.add_tab(calendar, QStringLiteral("Lịch làm việc"));
  window.mockup = new productbench::MockupTab([&window]() -> project::Project& { return window.get_project(); },
                                              [&window] { return window.get_current_spread(); });
  window.add_tab(window.mockup, QStringLiteral("Mockup"));
  // The library switches to the mockup tab and picks a scene there.
  library->services.tabs = [&window] { return window.tabs; };
  library->services.mockup = [&window]() -> QWidget* { return window.mockup; };
  library->services.select_scene = [](QWidget* tab, const mockup::Scene& scene) {
    if (auto* m = qobject_cast<productbench::MockupTab*>(tab)) m->select_scene(scene);
  };
  window.add_tab(new productbench::StandeeTab([&window] { return window.get_selected_photo(); }),
                 QStringLiteral("Standee"));
  window.add_tab(new productbench::SlideTab([&window] { return window.get_tray_paths(); }),
                 QStringLiteral("Slide TikTok"));
  // Today's open bookings, read again every minute so edits and a new day show.
  auto* today = new QLabel;
  today->setTextFormat(Qt::PlainText);
  window.statusBar()->addPermanentWidget(today);
  const auto show_today = [calendar, today] { today->setText(calendar->today_text()); };
  show_today();
  auto* minute = new QTimer(&window);
  QObject::connect(minute, &QTimer::timeout, today, show_today);
  minute->start(60 * 1000);
  // A laptop screen smaller than the window's start size gets a window that fits it.
  if (const QScreen* screen = window.screen())
    window.resize(window.size().boundedTo(screen->availableGeometry().size()));
  window.show();
  window.offer_recovery();
  return application.exec();
}
