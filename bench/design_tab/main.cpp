// The design tab on a generated album: the time of structural edits on a
// long album (the edit itself, and until every strip icon is back), and,
// with --shot, a picture of the whole main window.
//
//   design_tab [--spreads N] [--size WxH] [--shot file.png] [--save album.orvan]
#include "benchkit/photos.h"
#include "common/photos.h"
#include "pagewright/designtab.h"
#include "pagewright/strip.h"
#include "shell/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

// Runs events until the strip has every icon.
double until_icons(pagewright::DesignTab& tab, QElapsedTimer& t) {
  // The loop is entered only while icons are pending; with none left, no signal might come and the
  // wait would last the full timeout. After 60 seconds it gives up, so a figure near 60000 ms
  // means the icons did not all arrive.
  QEventLoop loop;
  QObject::connect(&tab.strip_icons(), &pagewright::SpreadStrip::icons_ready, &loop, &QEventLoop::quit);
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  if (tab.strip_icons().pending() > 0) loop.exec();
  return t.nsecsElapsed() / 1e6;
}

// One clock runs from before the edit, so the icon time includes the edit time. The rendered count
// is taken after the edit returns, so icons drawn during the edit itself are not in the printed
// number.
void timed(const char* what, pagewright::DesignTab& tab, const std::function<void()>& edit) {
  QElapsedTimer t;
  t.start();
  edit();
  const double gui = t.nsecsElapsed() / 1e6;
  const int before = tab.strip_icons().rendered();
  const double all = until_icons(tab, t);
  std::printf("%-24s edit %7.1f ms   icons back %7.1f ms   (%d spreads rendered)\n", what, gui, all,
              tab.strip_icons().rendered() - before);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  int spreads = 40;
  QSize size(1400, 900);
  QString shot, save;
  const QStringList args = app.arguments();
  // Options come in pairs, and a last name without a value is ignored.
  for (int i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == "--spreads") spreads = args[i + 1].toInt();
    if (args[i] == "--size") {
      const QStringList wh = args[i + 1].split('x');
      // A missing part reads as 0 instead of failing, so "1400" gives 1400 by 0.
      size = QSize(wh.value(0).toInt(), wh.value(1).toInt());
    }
    if (args[i] == "--shot") shot = args[i + 1];
    if (args[i] == "--save") save = args[i + 1];
  }

  QTemporaryDir tmp;
  // With --save the photos go into a folder beside the album, because the temporary folder is
  // deleted at exit and the saved album would lose them.
  const QString folder = save.isEmpty() ? tmp.path() : QFileInfo(save).absolutePath() + "/anh";
  QDir().mkpath(folder);
  QStringList photos;
  for (int i = 0; i < 24; ++i) {
    const QString p = QDir(folder).filePath(QStringLiteral("anh_%1.jpg").arg(i, 2, 10, QChar('0')));
    // Photos left by an earlier run are reused. Every third one is portrait.
    if (!QFileInfo::exists(p)) benchkit::make_photo(p, i % 3 == 0 ? 1600 : 2400, i % 3 == 0 ? 2400 : 1600, i);
    photos << p;
  }

  app::MainWindow window;
  auto* tab = window.add_design_tab();
  window.resize(size);
  window.show();

  project::Project& p = window.get_project();
  p.photos = photos;
  p.bride = QStringLiteral("Mai Linh");
  p.groom = QStringLiteral("Khánh Duy");
  for (int s = 0; s < spreads; ++s) {
    tab->load_project(s);
    tab->add_spread();
    project::Spread& sp = p.spreads.back();
    // back() must be the spread just added, so this relies on add_spread appending after
    // load_project(s). Photos advance by four per spread and wrap at 24: spread 7, cell 1 takes
    // photo 29 % 24 = 5.
    for (std::size_t c = 0; c < sp.cells.size(); ++c) sp.cells[c].photo = photos[(s * 4 + c) % photos.size()];
  }
  // Starts an empty history, so that undo below acts on the timed edits and not on building the
  // album.
  window.history = app::History();
  QElapsedTimer t;
  t.start();
  tab->load_project(0);
  std::printf("album of %d spreads\n", spreads);
  std::printf("%-24s edit %7.1f ms   icons back %7.1f ms\n", "first load", t.nsecsElapsed() / 1e6,
              until_icons(*tab, t));

  // The order matters: each edit works on the state left by the one before, and redo needs the
  // undo just ahead of it. This first figure also includes the jump to the middle.
  timed("add spread", *tab, [&] { tab->goto_(spreads / 2); tab->add_spread(); });
  timed("copy spread", *tab, [&] { tab->dup_spread(); });
  timed("move spread", *tab, [&] { tab->move_spread(-1); });
  timed("delete spread", *tab, [&] { tab->del_spread(); });
  timed("undo", *tab, [&] { window.undo(); });
  timed("redo", *tab, [&] { window.redo(); });

  if (!save.isEmpty()) window.save_to(save);
  if (!shot.isEmpty()) {
    tab->goto_(1);
    QEventLoop wait;
    // Runs events for 800 ms so that delayed drawing can reach the window before it is grabbed.
    QTimer::singleShot(800, &wait, &QEventLoop::quit);
    wait.exec();
    window.grab().save(shot);
    std::printf("picture: %s\n", qPrintable(shot));
  }
  return 0;
}
