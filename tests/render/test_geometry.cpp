/*
 * Checks the arithmetic that turns a spread's fractions into pixels: colour texts to RGB, crop
 * boxes in a source photo, frame boxes on the page and the grey masks that shape frames. Box
 * values are worked by hand from small round sizes. The rounded and soft masks are also compared
 * byte for byte with a slow reference built from the distance to the frame's edge, so even a
 * change of rounding in _mask fails.
 */
#include "render/render.h"
#include "support/usererror.h"
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QImage>
#include <QPainter>

using namespace render;
using project::Cell;
using project::Spread;

namespace {
void expect_box(const Box& got, const Box& want, double tol = 1e-9) {
  EXPECT_NEAR(got.x0, want.x0, tol);
  EXPECT_NEAR(got.y0, want.y0, tol);
  EXPECT_NEAR(got.x1, want.x1, tol);
  EXPECT_NEAR(got.y1, want.y1, tol);
}
}  // namespace

TEST(Colours, HexTexts) {
  struct {
    const char* text;
    Rgb want;
  } good[] = {{"#ff8000", {255, 128, 0}}, {"#FFFFFF", {255, 255, 255}}, {" #0a0B0c ", {10, 11, 12}},
              {"#000000", {0, 0, 0}}};
  for (auto& c : good) EXPECT_EQ(hex_rgb(c.text), c.want) << c.text;
  // "#+12345" has the right length, but a plain number parser would take its sign, so checking the
  // length and then parsing is not enough.
  for (const char* bad : {"ff8000", "#12345", "#gg0000", "", "#", "red", "#1234567", "#fff", "#+12345"}) {
    try {
      hex_rgb(bad);
      ADD_FAILURE() << bad;
    } catch (const UserError& e) {
      EXPECT_TRUE(e.text().contains(QString::fromUtf8(bad).trimmed())) << e.what();
    }
  }
}

TEST(CropBox, CoverCropZoomAndOffsets) {
  // The crop is the largest box of the frame's shape that fits the source, divided by the zoom. An
  // offset from -1 to 1 slides it to (1 + offset) / 2 of the room left over. For 300 x 600 and a
  // 2:1 frame the crop is 300 x 150 and leaves 450, so offset 0.5 starts it at 0.75 x 450 = 337.5.
  struct {
    double sw, sh, fw, fh, zoom, ox, oy;
    Box want;
  } cases[] = {
      {400, 300, 100, 100, 1, 0, 0, {50, 0, 350, 300}},        // wide source, square frame
      {400, 300, 100, 100, 1, -1, 0, {0, 0, 300, 300}},        // left edge
      {400, 300, 100, 100, 1, 1, 0, {100, 0, 400, 300}},       // right edge
      {400, 300, 100, 100, 2, 0, 0, {125, 75, 275, 225}},      // zoom halves the box
      {400, 300, 100, 100, 2, 1, 1, {250, 150, 400, 300}},     // zoomed, bottom-right
      {300, 600, 200, 100, 1, 0, -1, {0, 0, 300, 150}},        // tall source, wide frame, top
      {300, 600, 200, 100, 1, 0, 0.5, {0, 337.5, 300, 487.5}}, // three quarters down the room
      {1000, 1000, 3, 2, 1, 0, 0, {0, 500 - 1000.0 / 3, 1000, 500 + 1000.0 / 3}},
      {400, 300, 100, 100, 0.5, 0, 0, {50, 0, 350, 300}},      // zoom below 1 counts as 1
      {400, 300, 100, 100, 1, -5, 0, {0, 0, 300, 300}},        // offsets are clamped
  };
  for (auto& c : cases) expect_box(crop_box(c.sw, c.sh, c.fw, c.fh, c.zoom, c.ox, c.oy), c.want, 1e-9);
  // The box keeps the frame's proportions.
  Box b = crop_box(6000, 4000, 731, 377, 1.7, 0.3, -0.2);
  EXPECT_NEAR(b.width() / b.height(), 731.0 / 377.0, 1e-9);
}

TEST(CellBoxes, GapAndMargin) {
  Spread s;
  // Both are fractions of the page's height, the shorter side here. A shared edge gives up half
  // the gap and an outer edge none: the left half ends at 15 + 485 - 2 = 498, the right one starts
  // at 15 + 485 + 2 = 502.
  s.margin = 0.03;
  s.gap = 0.008;
  // 1000 x 500: margin 15 px, gap 4 px, inner area 970 x 470.
  struct {
    Cell c;
    Box want;
  } cases[] = {
      {Cell(0, 0, 0.5, 1), {15, 15, 498, 485}},
      {Cell(0.5, 0, 0.5, 1), {502, 15, 985, 485}},
      {Cell(0, 0, 1, 1), {15, 15, 985, 485}},
      {Cell(0.25, 0.5, 0.5, 0.5), {259.5 + 0.5, 252, 740, 485}},  // rounded half to even: 259.5 -> 260
  };
  for (auto& c : cases) expect_box(cell_px(s, c.c, 1000, 500), c.want);
  Spread tpl;
  tpl.margin = tpl.gap = 0;
  expect_box(cell_px(tpl, Cell(0.1, 0.2, 0.3, 0.4), 1000, 500), {100, 100, 400, 300});
  // Whole pixels at any size; the spine stays clear by the full gap.
  Box l = cell_px(s, Cell(0, 0, 0.5, 1), 7087, 3543), r = cell_px(s, Cell(0.5, 0, 0.5, 1), 7087, 3543);
  EXPECT_EQ(l.x1, std::round(l.x1));
  // Each edge is rounded on its own, by at most half a pixel, so the gap of 28.34 px may come out
  // up to one pixel off.
  EXPECT_NEAR(r.x0 - l.x1, 0.008 * 3543, 1.0);
  EXPECT_NEAR((l.x1 + r.x0) / 2, 7087 / 2.0, 1.0);
}

// Every pixel worked out on its own, as a mask is defined.
QImage mask_by_pixel(int w, int h, double feather, double radius) {
  const double shorter = std::min(w, h);
  // Full radius is half the shorter side and full feather a quarter of it: 40 px and 20 px for 100
  // x 80.
  const double r = radius * shorter / 2, f = feather * shorter / 4;
  const double hw = w / 2.0, hh = h / 2.0;
  QImage m(w, h, QImage::Format_Grayscale8);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      // Measured from the centre of the corner arc: both are positive only in a corner, where the
      // distance is round, and elsewhere the nearer straight edge counts. The sign is turned so
      // that d is positive inside the frame.
      const double qx = std::abs(i + 0.5 - hw) - (hw - r), qy = std::abs(j + 0.5 - hh) - (hh - r);
      const double d = -(std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - r);
      // Without feather, a pixel whose centre is 0.5 px inside the edge is already opaque, which
      // leaves an antialiased rim one pixel wide.
      double a = f > 0 ? std::clamp(d / f, 0.0, 1.0) : std::clamp(d + 0.5, 0.0, 1.0);
      if (f > 0) a = a * a * (3 - 2 * a);
      m.scanLine(j)[i] = static_cast<uchar>(std::lround(a * 255));
    }
  return m;
}

TEST(FrameMasks, EqualThePixelByPixelDefinitionAtOddAndEvenSizes) {
  const struct {
    int w, h;
    double feather, radius;
  } cases[] = {{1, 1, 0, 1}, {2, 3, 0.5, 0.5}, {7, 5, 0, 0.3}, {100, 80, 0, 1.0}, {101, 79, 1.0, 0},
               {64, 64, 0.2, 0.1}, {333, 17, 0.05, 0.9}, {17, 333, 0.7, 0.0}, {250, 251, 0, 0.1}};
  for (const auto& c : cases) {
    const auto got = _mask(c.w, c.h, c.feather, c.radius);
    ASSERT_TRUE(got.has_value());
    const QImage want = mask_by_pixel(c.w, c.h, c.feather, c.radius);
    // Only the width is compared, because QImage pads its scan lines to four bytes.
    for (int y = 0; y < c.h; ++y)
      ASSERT_EQ(0, std::memcmp(got->constScanLine(y), want.constScanLine(y), size_t(c.w)))
          << c.w << "x" << c.h << " feather " << c.feather << " radius " << c.radius << " row " << y;
  }
}

TEST(FrameMasks, SoftEdgesAndCorners) {
  // A plain rectangle is told by the absence of a mask, not by an all-white one.
  EXPECT_FALSE(_mask(100, 80, 0, 0).has_value());
  EXPECT_FALSE(_mask(0, 80, 0.5, 0.5).has_value());

  auto rounded = _mask(100, 80, 0, 1.0);  // corner radius 40
  ASSERT_TRUE(rounded.has_value());
  EXPECT_EQ(rounded->format(), QImage::Format_Grayscale8);
  EXPECT_EQ(rounded->size(), QSize(100, 80));
  auto at = [](const QImage& m, int x, int y) { return m.constScanLine(y)[x]; };
  EXPECT_EQ(at(*rounded, 0, 0), 0);
  EXPECT_EQ(at(*rounded, 99, 79), 0);
  EXPECT_EQ(at(*rounded, 50, 40), 255);
  EXPECT_EQ(at(*rounded, 50, 0), 255);  // straight part of the edge is not cut
  EXPECT_EQ(at(*rounded, 5, 5), 0);      // outside the 40-px arc

  auto soft = _mask(100, 80, 1.0, 0);  // fades over 20 px
  ASSERT_TRUE(soft.has_value());
  EXPECT_EQ(at(*soft, 50, 40), 255);
  // The centre of the first row is 0.5 px in, only 0.025 of the fade.
  EXPECT_LT(at(*soft, 50, 0), 10);
  int prev = -1;
  for (int y = 0; y <= 20; ++y) {  // monotonic ramp into the frame
    EXPECT_GE(at(*soft, 50, y), prev);
    prev = at(*soft, 50, y);
  }
  EXPECT_EQ(at(*soft, 50, 21), 255);
  // Symmetric left-right and top-bottom.
  for (int y = 0; y < 80; y += 7)
    for (int x = 0; x < 100; x += 9) {
      EXPECT_EQ(at(*soft, x, y), at(*soft, 99 - x, y));
      EXPECT_EQ(at(*soft, x, y), at(*soft, x, 79 - y));
    }
}

TEST(FrameMasks, ShapeImages) {
  fixtures::TempDir dir;
  // A transparent heart-like disc and a black-and-white shape without alpha.
  QImage disc(64, 64, QImage::Format_RGBA8888);
  disc.fill(Qt::transparent);
  {
    QPainter p(&disc);
    p.setRenderHint(QPainter::Antialiasing);
    // The disc is red so that the 255 expected at its centre can come only from alpha: the
    // brightness of pure red is far lower.
    p.setBrush(Qt::red);
    p.setPen(Qt::NoPen);
    p.drawEllipse(0, 0, 64, 64);
  }
  ASSERT_TRUE(disc.save(dir.file("disc.png")));
  QImage bw(40, 20, QImage::Format_RGB888);
  bw.fill(Qt::black);
  {
    QPainter p(&bw);
    p.fillRect(0, 0, 20, 20, Qt::white);
  }
  ASSERT_TRUE(bw.save(dir.file("half.png")));

  auto m = shape_mask(dir.file("disc.png"), 120, 60);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->format(), QImage::Format_Grayscale8);
  EXPECT_EQ(m->size(), QSize(120, 60));
  EXPECT_EQ(m->constScanLine(30)[60], 255);
  EXPECT_EQ(m->constScanLine(0)[0], 0);

  auto h = shape_mask(dir.file("half.png"), 80, 40);
  ASSERT_TRUE(h.has_value());
  // Without an alpha channel brightness is the mask, so white shows the photo and black hides it.
  EXPECT_GT(h->constScanLine(20)[10], 250);
  EXPECT_LT(h->constScanLine(20)[70], 5);

  fixtures::write_all(dir.file("junk.png"), "not an image");
  // An unreadable shape gives no mask and throws nothing.
  EXPECT_FALSE(shape_mask(dir.file("junk.png"), 10, 10).has_value());
  EXPECT_FALSE(shape_mask(dir.file("missing.png"), 10, 10).has_value());
  EXPECT_FALSE(shape_mask("", 10, 10).has_value());
}
