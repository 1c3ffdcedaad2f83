/*
 * Creates the tabs in the order they appear and ties them to the window. Tabs that need the album
 * get callbacks, which ask the window for the live project, tray, spread or photo whenever they
 * are called, so no tab is handed a copy that an undo or an opened file would outdate. Results
 * come back as signals joined to window slots. The design tab comes first because the library tab
 * is built on it.
 */
#include "main/tabs.h"

#include "agendum/agendum.h"
#include "assetshelf/librarytab.h"
#include "pagewright/designtab.h"
#include "productbench/mockuptab.h"
#include "productbench/slidetab.h"
#include "productbench/standeetab.h"
#include "shell/mainwindow.h"
#include "shell/settings.h"
#include "sievebench/sievebench.h"
#include "templates/templates.h"
#include "tintbench/tintbench.h"

#include <QLabel>
#include <QStatusBar>
#include <QTimer>

namespace app {

void add_tabs(MainWindow& window) {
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
  // “&&” shows as one ampersand; a single one would mark a shortcut letter.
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
  // A null pointer or a widget of another type fails the cast, and the scene is then ignored.
  library->services.select_scene = [](QWidget* tab, const mockup::Scene& scene) {
    if (auto* m = qobject_cast<productbench::MockupTab*>(tab)) m->select_scene(scene);
  };
  window.add_tab(new productbench::StandeeTab([&window] { return window.get_selected_photo(); }),
                 QStringLiteral("Standee"));
  window.add_tab(new productbench::SlideTab([&window] { return window.get_tray_paths(); }),
                 QStringLiteral("Slide TikTok"));
  // Today's open bookings, read again every minute so edits and a new day show.
  auto* today = new QLabel;
  // Booking text is shown literally: by default a label guesses the format and could read “<b>” as
  // markup.
  today->setTextFormat(Qt::PlainText);
  window.statusBar()->addPermanentWidget(today);
  const auto show_today = [calendar, today] { today->setText(calendar->today_text()); };
  show_today();
  auto* minute = new QTimer(&window);
  // With the label as context object, the connection ends when the label is destroyed.
  QObject::connect(minute, &QTimer::timeout, today, show_today);
  minute->start(60 * 1000);
}

}  // namespace app
