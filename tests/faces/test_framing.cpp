// Face-aware crop offsets and effective print resolution.
#include "facekit.h"

#include "photokit/photos.h"
#include "pixelgate/pixelgate.h"

#include <QFile>

#include <cstdint>
#include <cstring>
#include <stdexcept>

using facekit::FaceTest;
using facekit::Photo;
using facekit::Row;

namespace {

class Framing : public FaceTest {
 protected:
  // A photo of `size` pixels whose faces are given in thousandths of its
  // sides (the detection image is 1000 x 1000).
  QString shot(const QString& name, std::pair<int, int> size, std::vector<Row> rows) {
    Photo p;
    p.w = 1000;
    p.h = 1000;
    p.rows = std::move(rows);
    // The crop takes its proportions from this size, while the rows are divided by 1000. A test
    // can thus change the photo's shape without moving the face fractions.
    p.size = size;
    return photo(name, p);
  }
};

// One lookup and its expected offsets. An offset runs from -1 (window at the left or top edge)
// through 0 (centred) to 1 (right or bottom edge), and stays 0 on a side where the window covers
// the whole photo.
struct OffsetCase {
  const char* what;
  std::pair<int, int> size;
  std::vector<Row> rows;
  double cell_w, cell_h, zoom;
  std::optional<double> gutter;
  double ox, oy;
};

}  // namespace

// For the 2000 x 1000 photo in a square cell the window is 0.5 wide. A face centred at 0.65 puts
// its left edge at 0.4, and 0.4 / 0.5 * 2 - 1 = 0.6. Vertically the faces' centre goes to 40 % of
// the window: 0.55 - 0.4 * 0.5 = 0.35 gives 0.4. A smaller face counts from 18 % of the largest
// one's area: 50 x 34 = 1700 is below 1800, 50 x 38 = 1900 is above.
TEST_F(Framing, SmartOffsetTable) {
  const std::vector<OffsetCase> cases = {
      {"no faces", {3000, 2000}, {}, 100, 100, 1.0, std::nullopt, 0.0, 0.0},
      {"no faces with a spine", {3000, 2000}, {}, 100, 100, 1.0, 0.5, 0.0, 0.0},
      {"same proportions as the cell", {1500, 1000}, {{0, 0, 50, 50}}, 300, 200, 1.0, 0.5, 0.0, 0.0},
      {"wide photo in a square cell moves sideways only", {2000, 1000}, {{600, 200, 100, 100}}, 100, 100, 1.0,
       std::nullopt, 0.6, 0.0},
      {"zoom below one counts as one", {2000, 1000}, {{600, 200, 100, 100}}, 100, 100, 0.5, std::nullopt, 0.6,
       0.0},
      {"zoom two frees both sides", {2000, 1000}, {{600, 200, 100, 100}}, 100, 100, 2.0, std::nullopt, 0.4, -0.8},
      {"face at the far left clamps", {2000, 1000}, {{0, 400, 50, 50}}, 100, 100, 1.0, std::nullopt, -1.0, 0.0},
      {"small face under 18 % is ignored", {2000, 1000}, {{100, 100, 100, 100}, {800, 100, 50, 34}}, 100, 100,
       1.0, std::nullopt, -1.0, 0.0},
      {"small face over 18 % pulls", {2000, 1000}, {{100, 100, 100, 100}, {800, 100, 50, 38}}, 100, 100, 1.0,
       std::nullopt, -0.1, 0.0},
      {"faces a little above the middle", {1000, 2000}, {{400, 500, 200, 100}}, 100, 100, 1.0, std::nullopt, 0.0,
       0.4},
      {"tall group keeps its top in view", {1000, 2000}, {{300, 100, 200, 200}, {500, 400, 200, 200}}, 100, 100,
       1.0, std::nullopt, 0.0, -0.7},
      {"tall group at the photo top", {1000, 2000}, {{300, 10, 200, 200}, {500, 400, 200, 200}}, 100, 100, 1.0,
       std::nullopt, 0.0, -1.0},
      {"rounded to three decimals", {2000, 1000}, {{600, 400, 67, 67}}, 100, 100, 1.0, std::nullopt, 0.534, 0.0},
      {"far from the spine: nearest multiple of 0.05", {2000, 1000}, {{630, 400, 50, 50}}, 100, 100, 1.0, 0.05,
       0.6, 0.0},
      {"far from the spine, no spine given", {2000, 1000}, {{630, 400, 50, 50}}, 100, 100, 1.0, std::nullopt,
       0.62, 0.0},
      {"a face of negative area still counts as the largest", {2000, 1000}, {{600, 200, 100, -100}}, 100, 100,
       1.0, std::nullopt, 0.6, 0.0},
      {"face on the spine: equal costs take the lower offset", {2000, 1000}, {{437.5f, 400, 125, 125}}, 100, 100,
       1.0, 0.5, -0.35, 0.0},
  };
  int n = 0;
  for (const OffsetCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs its own file name, or it could be answered with the cached faces of the case
    // before.
    const QString p = shot(QString("p%1.jpg").arg(n++), c.size, c.rows);
    const auto [ox, oy] = faces::smart_offset(p, c.cell_w, c.cell_h, c.zoom, c.gutter);
    EXPECT_DOUBLE_EQ(ox, c.ox);
    EXPECT_DOUBLE_EQ(oy, c.oy);
  }
}

TEST_F(Framing, SpineSearchMovesFacesOffTheFold) {
  // One face in the middle of a wide photo; the spine crosses the cell at
  // several places.
  const QString p = shot("middle.jpg", {3000, 1000}, {{450, 300, 100, 120}});
  const auto [free_ox, free_oy] = faces::smart_offset(p, 2000, 1000);
  for (double gutter : {0.3, 0.5, 0.7}) {
    SCOPED_TRACE(gutter);
    const auto [ox, oy] = faces::smart_offset(p, 2000, 1000, 1.0, gutter);
    // The spine is vertical, so avoiding it must not change the vertical offset.
    EXPECT_EQ(oy, free_oy);
    const double k = ox * 20.0;
    EXPECT_NEAR(k, std::round(k), 1e-9);  // one of the 41 candidates
    // Where the spine lands in the photo, and how much of each face it touches.
    const double vw = 2.0 / 3.0;
    // Turns the offset back into the window's left edge as a fraction of the photo. The window is
    // 2/3 wide, a 2:1 cell over a 3:1 photo. For gutter 0.5, an offset of -0.45 gives left 0.0917
    // and the spine at 0.425; its band ends at 0.4483, just short of the face at 0.45.
    const double left = (ox + 1) * 0.5 * (1 - vw);
    const double g = left + gutter * vw;
    const double band = vw * 0.035;
    const double x = 0.45, w = 0.1;
    EXPECT_TRUE(g + band <= x + 1e-9 || g - band >= x + w - 1e-9) << "spine at " << g;
    EXPECT_GE(x, left - 1e-9);  // fully inside the window
    EXPECT_LE(x + w, left + vw + 1e-9);
  }
  // Without a spine the face is centred, which would put a fold at 0.5 right through it, so the
  // search has to pick another offset.
  EXPECT_NE(free_ox, faces::smart_offset(p, 2000, 1000, 1.0, 0.5).first);
}

// The face at the far left would give -1 if the size were known, so 0 shows that the error was
// caught and the photo centred.
TEST_F(Framing, FailingSizeLookupCentres) {
  const QString p = shot("p.jpg", {2000, 1000}, {{0, 400, 50, 50}});
  faces::seams::set_size_of([](const QString&) -> std::pair<int, int> { throw std::runtime_error("size"); });
  EXPECT_EQ(faces::smart_offset(p, 100, 100), std::make_pair(0.0, 0.0));
  EXPECT_EQ(faces::effective_dpi(p, 20, 20), 0.0);
}

// The photo fills the cell, so the side with fewer pixels per inch decides. 6000 x 4000 on 20 x 20
// cm gives 4000 / (20 / 2.54) = 508, and zoom 2 halves it. Zoom below 1 counts as 1, and with a
// height of 0 the width alone decides.
TEST_F(Framing, EffectiveDpiTable) {
  struct Case {
    std::pair<int, int> size;
    double w_cm, h_cm, zoom, dpi;
  };
  const Case cases[] = {
      {{6000, 4000}, 20, 20, 1.0, 508.0},  {{6000, 4000}, 20, 20, 2.0, 254.0},
      {{6000, 4000}, 20, 20, 0.5, 508.0},  {{4000, 6000}, 30, 20, 1.0, 4000 / (30 / 2.54)},
      {{3, 2}, 20, 20, 1.0, 0.254},        {{3000, 2000}, 30, 20, 1.0, 254.0},
      {{3000, 2000}, 30, 0, 1.0, 254.0},
  };
  int n = 0;
  for (const Case& c : cases) {
    Photo p;
    p.size = c.size;
    const QString path = photo(QString("d%1.jpg").arg(n++), p);
    EXPECT_NEAR(faces::effective_dpi(path, c.w_cm, c.h_cm, c.zoom), c.dpi, 1e-9 * c.dpi) << n;
  }
  // An unregistered path gets the size 3 x 2 from the fixture: 2 / (20 / 2.54) = 0.254.
  EXPECT_NEAR(faces::effective_dpi(dir.file("missing.jpg"), 20, 20), 0.254, 1e-12);
}

// Orientations 6 and 8 swap the sides to 400 x 600. On 30 x 20 cm the width then decides, with 400
// / (30 / 2.54), about 33.9.
TEST_F(Framing, RawUsesTheSensorPixelSizeTurnedByItsFlip) {
  struct Case {
    const char* name;
    int orientation;
    double w_cm, h_cm, dpi;
  };
  // 600 x 400 sensor with a 160 x 120 JPEG preview, which is what the size
  // lookup reports for proportions.
  faces::seams::restore_defaults();
  const Case cases[] = {
      {"landscape.dng", 1, 30, 20, 600 / (30 / 2.54)},
      {"upright.DNG", 6, 30, 20, 400 / (30 / 2.54)},
      {"upright_ccw.dng", 8, 20, 30, 400 / (20 / 2.54)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.file(c.name);
    photokit::Dng dng;
    dng.width = 600;
    dng.height = 400;
    dng.orientation = c.orientation;
    photokit::write_dng(path, dng);
    // Makes sure the size lookup sees only the preview. The expected values can then come only
    // from the sensor size, as 160 pixels over 30 cm would give about 13.5.
    ASSERT_LE(std::max(pixelgate::size_of(path).first, pixelgate::size_of(path).second), 160);
    EXPECT_NEAR(faces::effective_dpi(path, c.w_cm, c.h_cm), c.dpi, 1e-9);
  }
  // A file that LibRaw cannot read falls back to the size lookup.
  const QString junk = dir.file("junk.cr2");
  fixtures::write_all(junk, "not a raw file");
  EXPECT_NEAR(faces::effective_dpi(junk, 20, 20), 0.254, 1e-12);
}
