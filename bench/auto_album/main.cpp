// The automatic album of a large tray in the real main window: the time from
// the press to the new spreads, in template and in grid mode, and the longest
// time the GUI thread did not answer meanwhile.
//
//   auto_album [--photos N] [--size WxH] [--shot prefix]
#include "benchkit/photos.h"
#include "common/thumbs.h"
#include "common/worker.h"
#include "pagewright/designtab.h"
#include "shell/mainwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

int main(int argc, char** argv) {
  QTemporaryDir user;
  qputenv("ORVAN_USER_DIR", user.path().toUtf8());
  QApplication app(argc, argv);
  int n = 300;
  QSize size(1400, 900);
  QString shot;
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == "--photos") n = args[i + 1].toInt();
    if (args[i] == "--size") {
      const QStringList wh = args[i + 1].split('x');
      size = QSize(wh.value(0).toInt(), wh.value(1).toInt());
    }
    if (args[i] == "--shot") shot = args[i + 1];
  }
  QTemporaryDir tmp;
  QStringList photos;
  for (int i = 0; i < n; ++i) {
    const QString p = QDir(tmp.path()).filePath(QStringLiteral("anh_%1.jpg").arg(i, 3, 10, QChar('0')));
    benchkit::make_photo(p, i % 3 == 0 ? 800 : 1200, i % 3 == 0 ? 1200 : 800, i);
    photos << p;
  }

  app::MainWindow window;
  auto* tab = window.add_design_tab();
  window.resize(size);
  window.show();
  window.get_project().photos = photos;
  tab->load_project(0);
  {
    QElapsedTimer t;
    t.start();
    tab->refresh_templates();
    std::printf("template list, first build: %.1f ms\n", t.nsecsElapsed() / 1e6);
  }

  // The tray's thumbnails arrive first, as they do before a user presses
  // the button: their arrival is the tray's work, not the build's.
  auto thumbnails_in = [&] {
    QElapsedTimer wait;
    wait.start();
    while (ui::common::ThumbLoader::get()->pending() > 0 && wait.elapsed() < 60000)
      app.processEvents(QEventLoop::AllEvents, 20);
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
  };
  for (const char* mode : {"tpl", "grid"}) {
    window.get_project().spreads.clear();
    tab->load_project(0);
    thumbnails_in();
    tab->auto_mode->setCurrentIndex(tab->auto_mode->findData(QString::fromLatin1(mode)));
    // The longest gap between two ticks of a 10 ms timer while the job runs.
    QElapsedTimer tick;
    qint64 worst = 0, worst_at = 0;
    QTimer beat;
    beat.setInterval(10);
    QElapsedTimer t;
    QObject::connect(&beat, &QTimer::timeout, [&] {
      const qint64 gap = tick.restart();
      if (gap > worst) {
        worst = gap;
        worst_at = t.elapsed();
      }
    });
    t.start();
    tick.start();
    beat.start();
    tab->auto_album(false);
    bool shot_taken = false;
    while (tab->_auto_worker) {
      app.processEvents(QEventLoop::AllEvents, 5);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      if (!shot.isEmpty() && !shot_taken && t.elapsed() > 400) {
        // The progress dialog, if the build is still running.
        window.screen()->grabWindow(0).save(QStringLiteral("%1_%2_progress.png").arg(shot, mode));
        shot_taken = true;
      }
    }
    app.processEvents();
    beat.stop();
    const double ms = t.nsecsElapsed() / 1e6;
    std::printf("%-5s %d photos -> %zu spreads in %7.1f ms; longest GUI pause %lld ms (ending %lld ms after the press)\n",
                mode, n, window.get_project().spreads.size(), ms, static_cast<long long>(worst),
                static_cast<long long>(worst_at));
    if (!shot.isEmpty()) {
      QEventLoop loop;
      QTimer::singleShot(800, &loop, &QEventLoop::quit);
      loop.exec();
      window.grab().save(QStringLiteral("%1_%2.png").arg(shot, mode));
    }
  }
  if (shot.isEmpty()) {
    window.get_project() = project::Project();
    return 0;
  }

  // A short tour for pictures: templates on the left and right pages and the
  // whole spread, a user template, photos dropped for a relayout.
  auto settle = [](int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
  };
  auto take = [&](const QString& name) {
    settle(600);
    window.grab().save(QStringLiteral("%1_%2.png").arg(shot, name));
  };
  tab->goto_(0);
  settle(300);
  tab->refresh_templates();
  settle(1500);
  auto apply_row = [&](int region, int row) {
    tab->tpl_region->setCurrentIndex(region);
    if (QListWidgetItem* it = tab->tpl_list->item(row)) tab->_apply_template_item(it);
  };
  window.get_project().spreads.insert(window.get_project().spreads.begin(), project::Spread());
  tab->load_project(0);
  tab->tpl_fit->setChecked(false);
  settle(300);
  apply_row(2, 1);
  apply_row(3, 5);
  take("left_right");
  tab->tpl_fit->setChecked(true);
  settle(300);
  apply_row(1, 3);
  take("full");
  tab->prompts.input_text = [](QWidget*, const QString&, const QString&, const QString& text) {
    return std::optional<QString>(text + QStringLiteral(" của tôi"));
  };
  tab->save_as_template();
  settle(1500);
  take("saved");
  tab->add_photos_to_spread(photos.mid(0, 2));
  take("relayout");
  window.get_project() = project::Project();  // nothing to ask about at exit
  return 0;
}
