/*
 * Runs the library tab against folders and services that a test controls. SetUp points the
 * environment at two temporary folders, replaces the decoder of the shared thumbnail loader and
 * fills the services with lambdas that read the fixture's own members. A test therefore changes a
 * member, such as index or fail_index, and the next call of the service sees it. make() then
 * builds a tab over those services and collects its status texts. Thumbnails arrive through the
 * event loop, so wait_thumbs() has to run before a test looks at them.
 */
#pragma once
// The library tab's test fixture: a private USER_DIR and RES, four templates,
// fake block rendering and a scene folder on demand.
#include "assetshelf/librarytab.h"
#include "common/thumbs.h"
#include "testkit/fixtures.h"
#include "support/usererror.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QListWidget>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <stdexcept>

using namespace assetshelf;

namespace {

templates::Entry tpl(const QString& id, const QString& name, int n, double aspect, const QString& genre) {
  templates::Entry e;
  e.id = id, e.name = name, e.n = n, e.aspect = aspect, e.genre = genre;
  return e;
}

// The folder is made first, because saving an image does not create it. The format follows the
// suffix, so a .jpg path gets a JPEG despite the name of this helper. The picture is 40 by 20,
// twice as wide as high.
void png(const QString& path, QColor c = Qt::darkRed) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QImage img(40, 20, QImage::Format_ARGB32);
  img.fill(c);
  img.save(path);
}

class Library : public ::testing::Test {
 protected:
  void SetUp() override {
    old_user_ = qgetenv("ORVAN_USER_DIR");
    old_res_ = qgetenv("ORVAN_RES");
    qputenv("ORVAN_USER_DIR", user_.path().toUtf8());
    qputenv("ORVAN_RES", res_.path().toUtf8());
    // The loader is one object for the whole process, so pictures cached by an earlier test must
    // go before this one starts.
    ui::common::ThumbLoader::get()->clear();
    // Ignores the wanted size and returns the full picture. A missing or unreadable file throws,
    // so a test can follow the failing path too.
    ui::common::ThumbLoader::get()->set_decoder([](const QString& path, int) {
      QImage img(path);
      if (img.isNull()) throw std::runtime_error("no picture");
      return img;
    });
    prj.wedding_date = "2025-11-22";
    const QString t1 = res_.file("prev/t1.png"), t2 = res_.file("prev/t2.png");
    png(t1), png(t2);
    // Two templates share the genre "cuoi", one is in "em_be", and the user's own has "la", which
    // the genre list below does not contain.
    index = {tpl("tpl-a", "Hoa", 2, 2.0, "cuoi"), tpl("tpl-b", "Nắng", 8, 0.7, "cuoi"),
             tpl("tpl-c", "Bé", 12, 1.0, "em_be"), tpl("user:k1", "Của tôi", 3, 2.0, "la")};
    // The flag is read at each call, so a test can break the index of a tab that already exists
    // and mend it again.
    services.index = [this] {
      if (fail_index) throw UserError("kho mẫu hỏng");
      return index;
    };
    // Two of the four templates have a picture; the others get an empty path.
    services.thumb_path = [t1, t2](const QString& id) { return id == "tpl-a" ? t1 : id == "tpl-b" ? t2 : QString(); };
    services.fit = [](double a, double) { return a == 2.0 ? QStringLiteral("full") : QStringLiteral("page"); };
    // "ky_yeu" has no template in the index, which gives a genre with a count of zero.
    services.genres = [] {
      return std::vector<std::pair<QString, QString>>{
          {"all", "Tất cả"}, {"cuoi", "Cưới"}, {"em_be", "Em bé"}, {"ky_yeu", "Kỷ yếu"}};
    };
    services.time_styles = [] { return QStringList{"Cổ điển", "Hiện đại mảnh"}; };
    services.sign_styles = [] { return QStringList{"Chữ ký"}; };
    services.list_scenes = [this] { return scenes; };
    services.save_png = [this](const QString& kind, const QString& style, const QString& key, const QString& ink,
                               const QString& acc) {
      // Noted before the failure below, so a render that throws is counted as well.
      renders << kind + "|" + style + "|" + key + "|" + ink + "|" + acc;
      if (style == "hỏng") throw std::runtime_error("bad style");
      // The name is built from kind, style and key. Ink and accent take no part in it, so a change
      // of colour alone returns the existing file.
      const QString p = res_.file("khoi/" + kind + QString::number(qHash(style + key)) + ".png");
      if (!QFileInfo::exists(p)) png(p, Qt::darkBlue);
      return p;
    };
  }
  void TearDown() override {
    // An empty function takes the test decoder out again, since the loader outlives this fixture.
    ui::common::ThumbLoader::get()->set_decoder({});
    qputenv("ORVAN_USER_DIR", old_user_);
    qputenv("ORVAN_RES", old_res_);
  }

  // The callbacks refer to members of the fixture, so the tab must not outlive the test. The
  // project is passed by reference, and later changes to prj are seen by the tab.
  std::unique_ptr<LibraryTab> make() {
    auto tab = std::make_unique<LibraryTab>(
        nullptr, [this]() -> project::Project& { return prj; }, [this] { return studio; }, services);
    QObject::connect(tab.get(), &LibraryTab::status, [this](const QString& t) { statuses << t; });
    return tab;
  }
  // Follows the labels level by level and returns null as soon as one is missing. Among siblings
  // with equal labels the last one wins. The path must hold at least one label.
  static QTreeWidgetItem* find(QTreeWidget* t, const QStringList& path) {
    QTreeWidgetItem* at = nullptr;
    for (int i = 0; i < t->topLevelItemCount(); ++i)
      if (t->topLevelItem(i)->text(0) == path[0]) at = t->topLevelItem(i);
    for (int d = 1; at && d < path.size(); ++d) {
      QTreeWidgetItem* next = nullptr;
      for (int c = 0; c < at->childCount(); ++c)
        if (at->child(c)->text(0) == path[d]) next = at->child(c);
      at = next;
    }
    return at;
  }
  // "label count" lines, children indented.
  static QStringList dump(QTreeWidget* t) {
    QStringList out;
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* it, int depth) {
      out << QString(depth * 2, ' ') + it->text(0) + " " + it->text(1);
      for (int c = 0; c < it->childCount(); ++c) walk(it->child(c), depth + 1);
    };
    for (int i = 0; i < t->topLevelItemCount(); ++i) walk(t->topLevelItem(i), 0);
    return out;
  }
  // Waits for the loader to answer every waiting item.
  static bool wait_thumbs(LibraryTab& tab) {
    QElapsedTimer clock;
    clock.start();
    // Events must be processed here, or the answers would never be delivered. After ten seconds it
    // gives up and returns false, so a lost thumbnail fails the test instead of hanging it.
    while (!tab._pending.isEmpty() && clock.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return tab._pending.isEmpty();
  }
  static QStringList captions(QListWidget* g) {
    QStringList out;
    for (int i = 0; i < g->count(); ++i) out << g->item(i)->text();
    return out;
  }
  void scene_folder() {
    const QString d = res_.file("mockup/canh_01");
    png(d + "/60x90.jpg"), png(d + "/90x60.jpg");
    // Each size has a frame given by four corners and its measure in centimetres; the keys match
    // the names of the two pictures.
    fixtures::write_all(d + "/profile.json",
                        "{\"kho\": {\"60x90\": {\"long_khung\": [[0,0],[1,0],[1,1],[0,1]], \"kho_cm\": [60, 90]},"
                        " \"90x60\": {\"long_khung\": [[0,0],[1,0],[1,1],[0,1]], \"kho_cm\": [90, 60]}}}");
    // The scenes are read once the folder is complete. Until this method is called the list stays
    // empty, and so does the scene service.
    scenes = mockup::list_scenes();
  }

  fixtures::TempDir user_, res_;
  QByteArray old_user_, old_res_;
  // A project of 60 by 30, an aspect of 2.0 like that of "tpl-a".
  project::Project prj{60.0, 30.0};
  QString studio;
  std::vector<templates::Entry> index;
  std::vector<mockup::Scene> scenes;
  bool fail_index = false;
  QStringList renders, statuses;
  LibraryServices services;
};

}  // namespace
