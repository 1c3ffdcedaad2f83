/*
 * Checks the album project model in memory and on disk: defaults, ids, counts and sizes, the way
 * to a JSON map and back, and saving and loading. full_project supplies a richly filled record,
 * and the expect_same overloads compare two records from the project down through spreads to cells
 * and texts. A round trip passes only if both ends agree on the fields, ids included. The file
 * tests work in temporary folders and also feed hand-written JSON to the loader, to pin down what
 * it fills in, what it repairs and what it refuses with a UserError.
 */
#include "project/project.h"
#include "support/usererror.h"
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <mutex>
#include <thread>

using namespace project;

namespace {

// A project where every field differs from its default.
Project full_project() {
  Project p(70.0, 25.0);
  p.dpi = 240;
  p.name = "Album Hà & Minh";
  p.bride = "Nguyễn Thị Hà";
  p.groom = "Trần Minh";
  p.wedding_date = "2025-03-08";
  p.names_applied = "Hà & Minh";
  p.use_logo = false;
  p.photos = {"/a/ảnh 1.jpg", "/a/2.jpg"};
  Spread s;
  s.bg = "#102030";
  s.bg_photo = "/a/nền.jpg";
  s.layers = {Json{{"x", 0.1}, {"y", 0.2}, {"w", 0.3}, {"h", 0.4}, {"src", "/t/hoa.png"}},
              Json{{"x", 0.6}, {"color", "#aabbcc"}, {"opacity", 0.5}}};
  s.template_ = "Mẫu cưới 3";
  s.gap = 0.02;
  s.margin = 0.05;
  s.feather = 0.3;
  s.radius = 0.4;
  Cell c(0.1, 0.2, 0.3, 0.4, "/a/ảnh 1.jpg");
  c.zoom = 2.5;
  c.ox = -0.5;
  c.oy = 0.75;
  c.flip = true;
  c.mask = "/t/tim.png";
  c.fixed = true;
  s.cells.push_back(c);
  s.cells.push_back(Cell(0.5, 0.1, 0.4, 0.8));
  TextItem t("Dòng một\nDòng hai", 0.7, 0.8);
  t.size = 0.07;
  t.color = "#ff0000";
  t.font = "/f/Script.ttf";
  t.bold = true;
  t.shadow = false;
  t.align = "right";
  t.opacity = 0.6;
  t.wrap = 0.3;
  // Empty although png_w is set: the width has to survive even without a picture. The item art
  // below covers a filled png.
  t.png = "";
  t.png_w = 0.25;
  t.hidden = true;
  s.texts.push_back(t);
  TextItem art("", 0.75, 0.5);
  art.png = "/t/chu.png";
  art.png_w = 0.3;
  s.texts.push_back(art);
  p.spreads.push_back(s);
  // A bare spread, so that empty lists make the round trip too.
  p.spreads.push_back(Spread());
  return p;
}

// The numbers are compared exactly, with no tolerance, so a double must come back from JSON text
// as the very same double. The id is compared as well: a copy that hands out new ids fails here.
void expect_same(const Cell& a, const Cell& b) {
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(a.w, b.w);
  EXPECT_EQ(a.h, b.h);
  EXPECT_EQ(a.photo, b.photo);
  EXPECT_EQ(a.zoom, b.zoom);
  EXPECT_EQ(a.ox, b.ox);
  EXPECT_EQ(a.oy, b.oy);
  EXPECT_EQ(a.flip, b.flip);
  EXPECT_EQ(a.mask, b.mask);
  EXPECT_EQ(a.fixed, b.fixed);
}

void expect_same(const TextItem& a, const TextItem& b) {
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.text, b.text);
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(a.size, b.size);
  EXPECT_EQ(a.color, b.color);
  EXPECT_EQ(a.font, b.font);
  EXPECT_EQ(a.bold, b.bold);
  EXPECT_EQ(a.shadow, b.shadow);
  EXPECT_EQ(a.align, b.align);
  EXPECT_EQ(a.opacity, b.opacity);
  EXPECT_EQ(a.wrap, b.wrap);
  EXPECT_EQ(a.png, b.png);
  EXPECT_EQ(a.png_w, b.png_w);
  EXPECT_EQ(a.hidden, b.hidden);
}

// The sizes are asserted before the loops, since a shorter b would be read past its end. A failed
// ASSERT leaves only this function; the caller goes on with its next comparison.
void expect_same(const Spread& a, const Spread& b) {
  ASSERT_EQ(a.cells.size(), b.cells.size());
  for (size_t i = 0; i < a.cells.size(); ++i) expect_same(a.cells[i], b.cells[i]);
  ASSERT_EQ(a.texts.size(), b.texts.size());
  for (size_t i = 0; i < a.texts.size(); ++i) expect_same(a.texts[i], b.texts[i]);
  EXPECT_EQ(a.bg, b.bg);
  EXPECT_EQ(a.bg_photo, b.bg_photo);
  EXPECT_EQ(a.layers, b.layers);
  EXPECT_EQ(a.template_, b.template_);
  EXPECT_EQ(a.gap, b.gap);
  EXPECT_EQ(a.margin, b.margin);
  EXPECT_EQ(a.feather, b.feather);
  EXPECT_EQ(a.radius, b.radius);
}

// path is not compared here; the save test checks it by itself.
void expect_same(const Project& a, const Project& b) {
  ASSERT_EQ(a.spreads.size(), b.spreads.size());
  for (size_t i = 0; i < a.spreads.size(); ++i) expect_same(a.spreads[i], b.spreads[i]);
  EXPECT_EQ(a.photos, b.photos);
  EXPECT_EQ(a.width_cm, b.width_cm);
  EXPECT_EQ(a.height_cm, b.height_cm);
  EXPECT_EQ(a.dpi, b.dpi);
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.bride, b.bride);
  EXPECT_EQ(a.groom, b.groom);
  EXPECT_EQ(a.wedding_date, b.wedding_date);
  EXPECT_EQ(a.names_applied, b.names_applied);
  EXPECT_EQ(a.use_logo, b.use_logo);
}

}  // namespace

TEST(ProjectModel, DefaultsOfNewRecords) {
  Cell c(0.1, 0.2, 0.3, 0.4, "/p.jpg");
  EXPECT_EQ(c.zoom, 1.0);
  EXPECT_EQ(c.ox, 0.0);
  EXPECT_EQ(c.oy, 0.0);
  EXPECT_FALSE(c.flip);
  EXPECT_FALSE(c.fixed);
  EXPECT_TRUE(c.mask.isEmpty());
  Spread s;
  EXPECT_EQ(s.gap, 0.008);
  EXPECT_EQ(s.margin, 0.03);
  EXPECT_TRUE(s.cells.empty() && s.texts.empty() && s.layers.empty() && s.template_.isEmpty());
  Spread bare("#123456", "/bg.jpg", {Json{{"x", 0.5}}});
  EXPECT_EQ(bare.bg, "#123456");
  EXPECT_EQ(bare.bg_photo, "/bg.jpg");
  EXPECT_EQ(bare.layers.size(), 1u);
  EXPECT_TRUE(bare.cells.empty() && bare.texts.empty());
  TextItem t("Our Wedding Day", 0.75, 0.85);
  EXPECT_EQ(t.align, "center");
  EXPECT_EQ(t.opacity, 1.0);
  EXPECT_LE(t.wrap, 0.0);
  EXPECT_TRUE(t.png.isEmpty() && t.font.isEmpty());
  EXPECT_FALSE(t.hidden);
  Project p(60, 30);
  EXPECT_TRUE(p.spreads.empty() && p.photos.isEmpty());
  EXPECT_TRUE(p.use_logo);
  EXPECT_DOUBLE_EQ(p.aspect(), 2.0);
  EXPECT_TRUE(p.double_page());
  // The limit is inclusive: 30/20 = 1.5 stays below it, while 31/20 = 1.55 in the next line
  // already counts as a double page.
  EXPECT_FALSE(Project(30, 20).double_page());  // 1.5
  EXPECT_TRUE(Project(31, 20).double_page());   // exactly 1.55
}

TEST(ProjectModel, IdsAreFreshAcrossThreadsAndStayWithTheRecord) {
  std::mutex m;
  QSet<QString> ids;
  std::vector<std::thread> pool;
  for (int k = 0; k < 4; ++k)
    pool.emplace_back([&] {
      // Ids are collected in a vector of the thread's own and the lock is taken only at the end.
      // Locking around each new record would make the threads take turns and hide a clash between
      // them.
      std::vector<QString> mine;
      for (int i = 0; i < 2000; ++i) {
        mine.push_back(Cell(0, 0, 1, 1).id);
        mine.push_back(TextItem("x", 0, 0).id);
      }
      std::lock_guard<std::mutex> lock(m);
      for (auto& id : mine) ids.insert(id);
    });
  for (auto& t : pool) t.join();
  // 4 threads x 2000 rounds x 2 records. Cells and texts go into one set, so an id may not be
  // shared between the two kinds either.
  EXPECT_EQ(ids.size(), 16000);
}

TEST(ProjectModel, DictionaryRoundTripKeepsEveryField) {
  Project p = full_project();
  Project q = Project::from_dict(p.to_dict());
  expect_same(p, q);
  // Comparing the maps as well catches a written field that expect_same does not look at.
  EXPECT_EQ(p.to_dict(), q.to_dict());
  // The copy is independent.
  q.spreads[0].cells[0].zoom = 3.0;
  q.spreads[0].texts[0].text = "khác";
  // Layers are raw JSON values, so they get their own check that the change stays in q.
  q.spreads[0].layers[0]["x"] = 0.9;
  EXPECT_EQ(p.spreads[0].cells[0].zoom, 2.5);
  EXPECT_EQ(p.spreads[0].texts[0].text, "Dòng một\nDòng hai");
  EXPECT_EQ(p.spreads[0].layers[0]["x"], 0.1);
}

TEST(ProjectModel, CopyingOneSpreadThroughAProjectOfItsOwn) {
  Project p = full_project();
  Json only = Json::object();
  // The map holds nothing but the list of one spread; the project's other fields fall to their
  // defaults on reading. The ids stay the same, as expect_same demands, so the copy is a twin and
  // not a new record.
  only["spreads"] = Json::array({Project({p.spreads[0]}).to_dict()["spreads"][0]});
  Spread copy = Project::from_dict(only).spreads.at(0);
  expect_same(p.spreads[0], copy);
}

TEST(ProjectModel, OlderMapsWithMissingKeysTakeDefaults) {
  // The gaps are deliberate: no project fields, no ids, a second cell without y, w and h, a null
  // photo, a flip given as the number 1, and a wholly empty spread. Null must read as an empty
  // path and 1 as true.
  Json d = Json::parse(R"({"spreads": [
      {"cells": [{"x": 0.1, "y": 0.1, "w": 0.5, "h": 0.5, "photo": "/p.jpg"}, {"x": 0.6, "photo": null, "flip": 1}],
       "texts": [{"text": "Tên", "x": 0.3}]},
      {}]})");
  Project p = Project::from_dict(d);
  Project def;
  EXPECT_EQ(p.width_cm, def.width_cm);
  EXPECT_EQ(p.dpi, def.dpi);
  EXPECT_TRUE(p.use_logo);
  EXPECT_TRUE(p.bride.isEmpty() && p.names_applied.isEmpty());
  ASSERT_EQ(p.spreads.size(), 2u);
  const Spread& s = p.spreads[0];
  ASSERT_EQ(s.cells.size(), 2u);
  EXPECT_EQ(s.cells[0].photo, "/p.jpg");
  EXPECT_EQ(s.cells[0].zoom, 1.0);
  EXPECT_FALSE(s.cells[0].id.isEmpty());
  EXPECT_NE(s.cells[0].id, s.cells[1].id);
  EXPECT_TRUE(s.cells[1].photo.isEmpty());
  EXPECT_TRUE(s.cells[1].flip);
  EXPECT_EQ(s.gap, 0.008);
  EXPECT_EQ(s.bg, "#ffffff");
  ASSERT_EQ(s.texts.size(), 1u);
  EXPECT_EQ(s.texts[0].y, TextItem().y);
  EXPECT_EQ(s.texts[0].align, "center");
  EXPECT_TRUE(p.spreads[1].cells.empty());
  // Broken values fall back too.
  Project q = Project::from_dict(Json{{"width_cm", 0}, {"height_cm", -3}, {"dpi", 5000}});
  EXPECT_EQ(q.width_cm, def.width_cm);
  // A dpi of 5000 comes back as 600.
  EXPECT_EQ(q.dpi, 600);
}

// Ids are unique across the cells and texts of a spread together, and the first holder keeps its
// id. Of the three records with id a, the first cell keeps it, while the second cell and the first
// text get new ones; t1 clashes with nothing and stays.
TEST(ProjectModel, RepeatedIdsInsideASpreadAreRenewed) {
  Json d = Json::parse(R"({"spreads": [{"cells": [{"id": "a"}, {"id": "a"}], "texts": [{"id": "a"}, {"id": "t1"}]}]})");
  const Spread s = Project::from_dict(d).spreads[0];
  QSet<QString> ids = {s.cells[0].id, s.cells[1].id, s.texts[0].id, s.texts[1].id};
  EXPECT_EQ(ids.size(), 4);
  EXPECT_EQ(s.cells[0].id, "a");
  EXPECT_EQ(s.texts[1].id, "t1");
}

TEST(ProjectModel, CountsPhotosAndPixelSize) {
  Project p(60, 30);
  Spread a({Cell(0, 0, .5, 1, "/x.jpg"), Cell(.5, 0, .5, 1, "/y.jpg"), Cell(0, 0, 1, 1)});
  Spread b({Cell(0, 0, 1, 1, "/x.jpg")});
  p.spreads = {a, b};
  // The counts run over both spreads: /x.jpg is in a and in b, which makes 2. The third cell of a
  // has no photo and must not appear under an empty key.
  auto used = p.used_counts();
  EXPECT_EQ(used.size(), 2);
  EXPECT_EQ(used.value("/x.jpg"), 2);
  EXPECT_EQ(used.value("/y.jpg"), 1);
  EXPECT_FALSE(used.contains(""));
  EXPECT_EQ(a.photos(), QStringList({"/x.jpg", "/y.jpg"}));
  // Pixels are cm / 2.54 * dpi, rounded to the nearest whole number. 60 cm at 300 dpi give 7086.6,
  // so 7087; 30 cm give 3543.3, so 3543. The middle row comes out even.
  struct {
    double w, h;
    int dpi, pw, ph;
  } cases[] = {{60, 30, 300, 7087, 3543}, {25.4, 2.54, 100, 1000, 100}, {60, 30, 72, 1701, 850}};
  for (auto& c : cases) {
    Project q(c.w, c.h);
    q.dpi = c.dpi;
    EXPECT_EQ(q.px_size(), std::make_pair(c.pw, c.ph)) << c.w << "x" << c.h << "@" << c.dpi;
  }
}

TEST(ProjectModel, AlbumSizesAreOrderedAndUnique) {
  const auto& sizes = ALBUM_SIZES();
  ASSERT_GE(sizes.size(), 3u);
  QSet<QString> labels;
  for (auto& [label, wh] : sizes) {
    labels.insert(label);
    EXPECT_GT(wh.first, 0);
    EXPECT_GT(wh.second, 0);
  }
  EXPECT_EQ(labels.size(), static_cast<int>(sizes.size()));
  // The first size has to match a default project; changing one means changing the other.
  EXPECT_EQ(sizes.front().second, std::make_pair(Project().width_cm, Project().height_cm));
}

TEST(ProjectFile, SavesIndentedUtf8AndResolvesRelativePathsOnLoad) {
  fixtures::TempDir dir;
  Project p = full_project();
  const QString file = dir.file("album.json");
  p.save(file);
  EXPECT_EQ(p.path, QFileInfo(file).absoluteFilePath());
  const std::string text = fixtures::read_all(file);
  EXPECT_NE(text.find("Nguyễn Thị Hà"), std::string::npos);
  // One space of indent, which puts name at the top level of the map.
  EXPECT_NE(text.find("\n \"name\": "), std::string::npos);
  EXPECT_EQ(text.find("\\u"), std::string::npos);
  Project q = Project::load(file);
  expect_same(p, q);
  EXPECT_EQ(q.path, p.path);

  // A hand-moved album folder: relative paths follow the project file.
  QDir(dir.path()).mkpath("sub");
  // Relative paths stand in each kind of field that holds one, next to an absolute path and an
  // empty font, which must both stay as they are.
  fixtures::write_all(dir.file("sub/rel.json"), R"({"photos": ["ảnh/1.jpg", "/abs/2.jpg"],
    "spreads": [{"bg_photo": "../nền.jpg", "cells": [{"photo": "ảnh/1.jpg", "mask": "m.png"}],
                 "texts": [{"png": "chu.png", "font": ""}], "layers": [{"x": 0, "src": "hoa.png"}]}]})");
  Project r = Project::load(dir.file("sub/rel.json"));
  const QString sub = QFileInfo(dir.file("sub")).absoluteFilePath();
  EXPECT_EQ(r.photos, QStringList({sub + "/ảnh/1.jpg", "/abs/2.jpg"}));
  // The .. is resolved, not just appended: sub/../nền.jpg becomes nền.jpg in the folder above.
  EXPECT_EQ(r.spreads[0].bg_photo, QFileInfo(dir.path()).absoluteFilePath() + "/nền.jpg");
  EXPECT_EQ(r.spreads[0].cells[0].photo, sub + "/ảnh/1.jpg");
  EXPECT_EQ(r.spreads[0].cells[0].mask, sub + "/m.png");
  EXPECT_EQ(r.spreads[0].texts[0].png, sub + "/chu.png");
  EXPECT_TRUE(r.spreads[0].texts[0].font.isEmpty());
  EXPECT_EQ(r.spreads[0].layers[0]["src"], (sub + "/hoa.png").toStdString());
}

TEST(ProjectFile, FailuresAreFinishedMessages) {
  fixtures::TempDir dir;
  fixtures::write_all(dir.file("bad.json"), "{not json");
  fixtures::write_all(dir.file("list.json"), "[1, 2]");
  // Three ways to fail: no file, text that is not JSON, and valid JSON whose top level is a list
  // instead of a map.
  for (const QString& f : {dir.file("missing.json"), dir.file("bad.json"), dir.file("list.json")}) {
    try {
      Project::load(f);
      // Reached only when load returns normally. An exception of another type passes the catch and
      // fails the test as well.
      ADD_FAILURE() << f.toStdString();
    } catch (const UserError& e) {
      EXPECT_TRUE(e.text().contains(QFileInfo(f).fileName())) << e.what();
      EXPECT_TRUE(e.text().endsWith('.'));
    }
  }
  // A file where the folder should be: nothing can be written below it.
  fixtures::write_all(dir.file("blocker"), "x");
  Project p;
  EXPECT_THROW(p.save(dir.file("blocker/album.json")), UserError);
  // A failed save must not leave the project claiming a file it does not have.
  EXPECT_TRUE(p.path.isEmpty());
}

TEST(ProjectFile, FormatIsWrittenFirstAndNewerOrMisshapenFilesAreRefused) {
  fixtures::TempDir dir;
  Project p = full_project();
  p.save(dir.file("album.json"));
  // rfind with position 0 can match only at the start, so this is a prefix test. It also pins the
  // key order: sorted by name, dpi would come before format.
  EXPECT_EQ(fixtures::read_all(dir.file("album.json")).rfind("{\n \"format\": 1,\n \"name\": ", 0), 0u);
  EXPECT_EQ(Project::load(dir.file("album.json")).to_dict(), p.to_dict());

  struct Case {
    const char* what;
    const char* text;
    const char* says;  // part of the message
  };
  // Only a whole number above 1 earns the message about a newer format. 9.3e18 lies just above the
  // signed 64-bit limit of about 9.22e18, and 2^64 - 1 would turn into -1 if read as signed, so
  // the range must be checked before any conversion. The remaining rows break the shape one level
  // at a time, from the top lists down to single cells.
  const Case cases[] = {
      {"newer format", R"({"format": 2, "name": "X", "spreads": []})", "mới hơn (định dạng 2)"},
      {"format as text", R"({"format": "1", "spreads": []})", "bị hỏng"},
      // A format number out of range is damage, not an old format.
      {"format 1e300", R"({"format": 1e300, "spreads": []})", "bị hỏng"},
      {"format -1e300", R"({"format": -1e300, "spreads": []})", "bị hỏng"},
      {"format 9.3e18", R"({"format": 9.3e18, "spreads": []})", "bị hỏng"},
      {"format 2^64 - 1", R"({"format": 18446744073709551615, "spreads": []})", "bị hỏng"},
      {"spreads not a list", R"({"spreads": {"0": {}}})", "bị hỏng"},
      {"a spread not a record", R"({"spreads": [{}, 3]})", "bị hỏng"},
      {"cells not records", R"({"spreads": [{"cells": [{"photo": "a.jpg"}, "b.jpg"]}]})", "bị hỏng"},
      {"texts not a list", R"({"spreads": [{"texts": "chữ"}]})", "bị hỏng"},
      {"photos not a list", R"({"photos": "a.jpg"})", "bị hỏng"},
  };
  for (const Case& c : cases) {
    fixtures::write_all(dir.file("x.json"), c.text);
    try {
      Project::load(dir.file("x.json"));
      ADD_FAILURE() << c.what;
    } catch (const UserError& e) {
      EXPECT_TRUE(e.text().contains(QString::fromUtf8(c.says))) << c.what << ": " << e.what();
      EXPECT_TRUE(e.text().contains("x.json")) << c.what;
    }
  }
  // Files without a format (written before it existed) and with nulls still open.
  fixtures::write_all(dir.file("old.json"), R"({"name": "Cũ", "photos": null, "spreads": [{"cells": null}]})");
  // A null list reads as an empty one, so the spread with null cells still counts as a spread.
  const Project old = Project::load(dir.file("old.json"));
  EXPECT_EQ(old.name, "Cũ");
  EXPECT_EQ(old.spreads.size(), 1u);
}
