// Library collection: 300 templates, 200 text-art PNGs, 40 scenes at 2 sizes.
// Prints the time of a show with unchanged inputs, the floor (listing both
// folders and reading the profiles), and a full rebuild on "Thời gian".
#include "assetshelf/librarytab.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cstdio>

// Builds the fixtures in two temporary folders, then hides and shows one tab over and over,
// averaging 20 passes for each figure. The tab reads the project through a reference, so a date
// written between two shows is there for the next one. The three timed loops share one timer,
// which has to be restarted before each later loop.
int main(int argc, char** argv) {
  QTemporaryDir res, user;
  qputenv("ORVAN_RES", res.path().toUtf8());
  qputenv("ORVAN_USER_DIR", user.path().toUtf8());
  QApplication app(argc, argv);
  QImage img(64, 32, QImage::Format_ARGB32);
  img.fill(Qt::darkRed);
  QDir().mkpath(res.filePath("text_png"));
  for (int i = 0; i < 200; ++i) img.save(res.filePath(QString("text_png/chu_%1.png").arg(i)));
  for (int i = 0; i < 40; ++i) {
    const QString d = res.filePath(QString("mockup/canh_%1").arg(i, 2, 10, QChar('0')));
    QDir().mkpath(d);
    img.save(d + "/60x40.jpg"), img.save(d + "/40x60.jpg");
    QFile f(d + "/profile.json");
    f.open(QIODevice::WriteOnly);
    f.write("{\"kho\": {\"60x40\": {\"long_khung\": [[1,1],[9,1],[9,9],[1,9]], \"kho_cm\": [60, 40]},"
            " \"40x60\": {\"long_khung\": [[1,1],[9,1],[9,9],[1,9]], \"kho_cm\": [40, 60]}}}");
  }
  std::vector<templates::Entry> index;
  for (int i = 0; i < 300; ++i)
    index.push_back({QString("tpl-%1").arg(i), QString("Mẫu %1").arg(i), 1 + i % 8, i % 3 ? 2.0 : 1.0, "cuoi", {}});
  assetshelf::LibraryServices services;
  // The deduced return type is a value, so each call copies all 300 entries.
  services.index = [&index] { return index; };
  services.thumb_path = [](const QString&) { return QString(); };  // previews are the store's cost, measured there
  project::Project prj(60, 30);
  prj.wedding_date = "2025-11-22";
  // Without the explicit reference type the lambda would return a copy, and later date changes
  // would not reach the tab.
  assetshelf::LibraryTab tab(nullptr, [&prj]() -> project::Project& { return prj; }, [] { return QString("Studio"); },
                             services);
  tab.resize(1400, 900);
  tab.show();
  // Handles the events pending from the first show before any timing starts.
  app.processEvents();

  auto ms = [](QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; };
  const int runs = 20;
  QElapsedTimer t;
  t.start();
  for (int i = 0; i < runs; ++i) {
    QDir(res.filePath("text_png")).entryInfoList(QDir::Files);
    mockup::list_scenes();
  }
  const double floor = ms(t) / runs;
  t.restart();
  for (int i = 0; i < runs; ++i) {
    // Showing a widget that is already visible does nothing, so it is hidden first.
    tab.hide();
    tab.show();
  }
  const double same = ms(t) / runs;
  // Selected before the timer restarts, which keeps the cost of the selection out of the rebuild
  // figure.
  for (int i = 0; i < tab.tree->topLevelItemCount(); ++i)
    if (tab.tree->topLevelItem(i)->text(0) == QString("Thời gian")) tab.tree->setCurrentItem(tab.tree->topLevelItem(i));
  t.restart();
  for (int i = 0; i < runs; ++i) {
    // Runs from 2025-11-01 to 2025-11-20, never the starting 2025-11-22, so even the first pass
    // brings a new date.
    prj.wedding_date = QString("2025-11-%1").arg(1 + i, 2, 10, QChar('0'));
    tab.hide();
    tab.show();
  }
  const double rebuild = ms(t) / runs;
  std::printf("entries %zu\nfloor (list folders + read profiles) %.2f ms\nshow, unchanged %.2f ms (%.2fx floor)\n"
              "show, new wedding date on \"Thời gian\" (full rebuild) %.2f ms\n",
              tab.entries.size(), floor, same, same / floor, rebuild);
  return 0;
}
