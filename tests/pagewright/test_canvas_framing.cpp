// Face framing through the face service and the remembered print resolution.
#include "canvaskit.h"
#include "testkit/fixtures.h"

#include <QFile>
#include <gtest/gtest.h>

#include <cmath>

using pagewright::SpreadCanvas;

namespace {

// The canvas keeps a pointer to `prj`, which is declared before it and therefore outlives it.
struct Framing : ::testing::Test {
  std::shared_ptr<canvaskit::FaceLog> log = std::make_shared<canvaskit::FaceLog>();
  project::Project prj = canvaskit::plain_project();
  SpreadCanvas canvas{canvaskit::services(log)};

  // Starts the cell with a zoom and offsets that are neither neutral nor the service's answer, so
  // a test sees whether framing really overwrote them. The returned reference points into the
  // spread's vector: another add_cell may reallocate it, so fetch earlier cells again afterwards.
  project::Cell& add_cell(double x, double w, const QString& photo = "/photos/a.jpg") {
    project::Cell c(x, 0, w, 1, photo);
    c.zoom = 2.5;
    c.ox = 0.7;
    c.oy = -0.3;
    prj.spreads[0].cells.push_back(c);
    canvas.set_project(&prj);
    return prj.spreads[0].cells.back();
  }
};

// The gutter handed to the service is the spine's position as a fraction of the frame width: a
// frame from 500 to 1500 gives (1000 - 500) / 1000 = 0.5. Frames reaching 5 past the spine on one
// side get none, while one reaching 11 past it on both sides does.
TEST_F(Framing, SpinePositionOnlyForFramesReachingWellPastTheSpine) {
  // Framing reference of a 60 × 30 cm spread: 2000 × 1000, the spine at x 1000.
  struct Case {
    double w_cm, x, w;
    double box_w;
    std::optional<double> gutter;
  };
  const Case cases[] = {
      {60, 0.25, 0.5, 1000, 0.5},                   // 500..1500
      {60, 0.4975, 0.2, 400, std::nullopt},        // 995..1395: starts only 5 left of the spine
      {60, 0.3, 0.2025, 405, std::nullopt},        // 600..1005
      {60, 0.4945, 0.011, 22, 0.5},                // 989..1011: (1000 - 989) / 22
      {60, 0.0, 0.4, 800, std::nullopt},           // one page only
      {45, 0.25, 0.5, 1000, std::nullopt},         // aspect 1.5: never a double page
  };
  for (const Case& c : cases) {
    // A fresh project each round leaves one cell in the spread, and the cleared log makes the
    // count of one call below belong to this case.
    prj = canvaskit::plain_project(c.w_cm, 30);
    log->offsets.clear();
    project::Cell& cell = add_cell(c.x, c.w);
    canvas.frame(cell);
    ASSERT_EQ(log->offsets.size(), 1u);
    const auto& call = log->offsets[0];
    EXPECT_EQ(call.path, "/photos/a.jpg");
    EXPECT_DOUBLE_EQ(call.w, c.box_w) << c.x;
    // The reference height follows the aspect and is rounded: 1000 for 60 × 30 cm, and 2000 / 1.5
    // = 1333 for 45 × 30 cm.
    EXPECT_DOUBLE_EQ(call.h, std::round(2000 / prj.aspect()));
    EXPECT_EQ(call.zoom, 1.0);
    ASSERT_EQ(call.gutter.has_value(), c.gutter.has_value()) << c.x << " " << c.w_cm;
    if (c.gutter) {
      EXPECT_NEAR(*call.gutter, *c.gutter, 1e-12);
    }
    EXPECT_EQ(cell.zoom, 1.0);
    EXPECT_EQ(cell.ox, 0.25);  // the answer as it comes
    EXPECT_EQ(cell.oy, -0.5);
  }
}

// Each row removes one of the two conditions for asking the service. The cell must still lose its
// old zoom and offsets, so 2.5, 0.7 and -0.3 become 1, 0 and 0.
TEST_F(Framing, WithoutFaceFramingOrPhotoOnlyResets) {
  struct Case {
    bool auto_face;
    QString photo;
  };
  const Case cases[] = {{false, "/photos/a.jpg"}, {true, ""}};
  for (const Case& c : cases) {
    canvas.auto_face = c.auto_face;
    project::Cell& cell = add_cell(0, 0.5, c.photo);
    canvas.frame(cell);
    EXPECT_TRUE(log->offsets.empty());
    EXPECT_EQ(cell.zoom, 1.0);
    EXPECT_EQ(cell.ox, 0.0);
    EXPECT_EQ(cell.oy, 0.0);
  }
}

TEST_F(Framing, NoFacesLeaveThePhotoCentred) {
  log->offset_answer = {0.0, 0.0};
  project::Cell& cell = add_cell(0, 0.5);
  canvas.frame(cell);
  EXPECT_EQ(cell.zoom, 1.0);
  EXPECT_EQ(cell.ox, 0.0);
  EXPECT_EQ(cell.oy, 0.0);
}

TEST_F(Framing, EmptyCellsAndNoProjectCountAsHighResolution) {
  project::Cell empty(0, 0, 1, 1);
  // Asked before add_cell hands the project to the canvas, so there is no page size to measure
  // against.
  EXPECT_EQ(canvas.cell_dpi(empty), 999);  // no project
  project::Cell& cell = add_cell(0, 0.5, "");
  EXPECT_EQ(canvas.cell_dpi(cell), 999);
  EXPECT_TRUE(log->dpis.empty());
  EXPECT_EQ(canvas._dpi_cache.size(), 0u);
}

TEST_F(Framing, WorkedExampleThroughTheFaceService) {
  fixtures::TempDir dir;
  const QString photo = canvaskit::write_photo(dir.file("wide.png"), 3000, 2000, Qt::gray);
  SpreadCanvas real;  // the face service and image loader
  prj.spreads[0].cells = {project::Cell(0, 0, 0.5, 1, photo)};  // 5000 × 5000 of 10000 × 5000: 30 × 30 cm
  real.set_project(&prj);
  project::Cell& cell = prj.spreads[0].cells[0];
  EXPECT_NEAR(real.cell_dpi(cell), 2000 / (30 / 2.54), 0.05);
  EXPECT_NEAR(real.cell_dpi(cell), 169.3, 0.05);
  cell.zoom = 1.5;
  EXPECT_NEAR(real.cell_dpi(cell), 112.9, 0.05);
  EXPECT_EQ(real._dpi_cache.size(), 2u);
}

TEST_F(Framing, CacheKeyRoundsSizesAndZoomAndIgnoresOffsets) {
  fixtures::TempDir dir;
  // The file has to exist, since results for missing files are not remembered.
  const QString file = canvaskit::write_photo(dir.file("a.png"), 30, 20, Qt::gray);
  add_cell(0, 0.5, file);
  project::Cell& twin = add_cell(0.5, 0.5, file);  // the same 30 × 30 cm
  project::Cell& a = prj.spreads[0].cells[0];
  a.zoom = 1.0;
  twin.zoom = 1.004;
  twin.ox = 0.9;
  log->dpi_answer = 187.5;
  EXPECT_EQ(canvas.cell_dpi(a), 187.5);
  // The changed answer exposes a cache hit: zoom 1.004 rounds to 1.00 like the first cell, so
  // 187.5 must come back although the service would now say 50.
  log->dpi_answer = 50;
  EXPECT_EQ(canvas.cell_dpi(twin), 187.5);  // shares the first entry
  ASSERT_EQ(log->dpis.size(), 1u);
  EXPECT_NEAR(log->dpis[0].w_cm, 30, 1e-9);
  EXPECT_NEAR(log->dpis[0].h_cm, 30, 1e-9);
  EXPECT_EQ(log->dpis[0].zoom, 1.0);
  twin.zoom = 1.006;  // 1.01 after rounding: a new entry, asked with the exact zoom
  EXPECT_EQ(canvas.cell_dpi(twin), 50);
  ASSERT_EQ(log->dpis.size(), 2u);
  EXPECT_EQ(log->dpis[1].zoom, 1.006);
  const SpreadCanvas::DpiKey key{file, 30.0, 30.0, 1.01};
  EXPECT_TRUE(canvas._dpi_cache.contains(key));
}

// A photo whose file is gone is measured again, and what was remembered for
// it goes: back (perhaps another photo under the old name), it is measured anew.
TEST_F(Framing, AMissingFileIsMeasuredAgainAndForgotten) {
  fixtures::TempDir dir;
  const QString a = canvaskit::write_photo(dir.file("a.png"), 30, 20, Qt::gray);
  project::Cell& cell = add_cell(0, 0.5, a);
  log->dpi_answer = 160;
  EXPECT_EQ(canvas.cell_dpi(cell), 160);
  EXPECT_EQ(canvas.cell_dpi(cell), 160);
  ASSERT_EQ(log->dpis.size(), 1u);
  // Renaming keeps the very same file for later, so the new measurement after its return can only
  // come from the entry having been dropped.
  ASSERT_TRUE(QFile::rename(a, a + ".bak"));
  log->dpi_answer = 0.4;
  EXPECT_EQ(canvas.cell_dpi(cell), 0.4);
  // Zero entries show two things: the remembered 160 is gone, and the 0.4 measured without a file
  // was not stored in its place.
  EXPECT_EQ(canvas._dpi_cache.size(), 0u);
  ASSERT_TRUE(QFile::rename(a + ".bak", a));
  log->dpi_answer = 420;
  EXPECT_EQ(canvas.cell_dpi(cell), 420);
  EXPECT_EQ(log->dpis.size(), 3u);
}

// Entries are not evicted one by one. The map may reach 2001, and the next new key finds it above
// the limit, empties it and leaves itself as the single entry.
TEST_F(Framing, CacheIsEmptiedWholeAboveTwoThousand) {
  fixtures::TempDir dir;
  // Entry 7 gets a real file because a lookup for a missing one would be measured again instead of
  // being answered from the cache.
  const QString seven = canvaskit::write_photo(dir.file("7.png"), 30, 20, Qt::gray);
  project::Cell& cell = add_cell(0, 0.5, canvaskit::write_photo(dir.file("a.png"), 30, 20, Qt::gray));
  for (int i = 0; i < 2001; ++i)
    canvas._dpi_cache.put({i == 7 ? seven : QString("/p/%1.jpg").arg(i), 30.0, 30.0, 1.0}, 100.0);
  ASSERT_EQ(canvas._dpi_cache.size(), 2001u);
  EXPECT_EQ(canvas.cell_dpi(project::Cell(0, 0, 0.5, 1, seven)), 100.0);  // known key
  EXPECT_EQ(canvas._dpi_cache.size(), 2001u);
  EXPECT_TRUE(log->dpis.empty());
  // add_cell gave this cell zoom 2.5 and its own file, so its key matches none of the 2001 entries
  // and the service answers with its default 300.
  EXPECT_EQ(canvas.cell_dpi(cell), 300.0);  // new key
  EXPECT_EQ(canvas._dpi_cache.size(), 1u);
}

}  // namespace
