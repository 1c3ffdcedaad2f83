/*
 * Renders small spreads and reads single pixels back, to check that backgrounds, layers, photos,
 * masks and texts land where they should. Expected places come from cell_px, crop_box and
 * text_bbox, so a failure here means the drawing and the geometry disagree. Test photos are flat
 * colours or a ramp, so a pixel's colour tells which photo, or which point of it, was drawn. The
 * caller gives only the width; the height follows from the project's proportions.
 */
#include "pixelgate/pixelgate.h"
#include "render/render.h"
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

using namespace render;
using project::Cell;
using project::Json;
using project::Project;
using project::Spread;
using project::TextItem;

namespace {

// The file type follows the name's suffix. The tests pass .png names, so the colour is stored
// without loss and can be compared exactly where nothing is blended.
QString solid(const fixtures::TempDir& dir, const QString& name, QColor c, int w = 300, int h = 200) {
  QImage img(w, h, QImage::Format_RGB888);
  img.fill(c);
  const QString path = dir.file(name);
  EXPECT_TRUE(img.save(path));
  return path;
}

// A photo whose red channel encodes x and green encodes y.
QString ramp(const fixtures::TempDir& dir, int w, int h) {
  QImage img(w, h, QImage::Format_RGB888);
  // Integer division cuts the fraction off, so a stored value can lie up to one level below the
  // exact ramp; the tolerance of the crop test covers that.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.setPixelColor(x, y, QColor(x * 255 / (w - 1), y * 255 / (h - 1), 128));
  const QString path = dir.file("ramp.png");
  EXPECT_TRUE(img.save(path));
  return path;
}

bool near(QColor a, QColor b, int tol = 2) {
  return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol &&
         std::abs(a.blue() - b.blue()) <= tol;
}

}  // namespace

TEST(SpreadRendering, SizeAndBareBackground) {
  fixtures::TempDir dir;
  Project prj(60, 30);
  const QString bgp = solid(dir, "bg.png", QColor(10, 20, 200));
  const QString deco = solid(dir, "deco.png", QColor(0, 255, 0), 40, 40);
  // In pixels the layer starts at 0.5 x 300 = 150 and 0.5 x 150 = 75 and is 75 wide and high. Its
  // far edges are exclusive, so 224, 149 is its last pixel.
  Spread bare("#ff0000", "", {Json{{"x", 0.5}, {"y", 0.5}, {"w", 0.25}, {"h", 0.5}, {"color", "#00ff00"}}});
  QImage img = render_spread(prj, bare, 300);
  EXPECT_EQ(img.size(), QSize(300, 150));
  EXPECT_EQ(img.format(), QImage::Format_RGB888);
  EXPECT_EQ(img.pixelColor(10, 10), QColor(255, 0, 0));
  EXPECT_EQ(img.pixelColor(150, 75), QColor(0, 255, 0));   // layer box (150..225, 75..150)
  EXPECT_EQ(img.pixelColor(224, 149), QColor(0, 255, 0));
  EXPECT_EQ(img.pixelColor(226, 100), QColor(255, 0, 0));
  EXPECT_EQ(img.pixelColor(149, 100), QColor(255, 0, 0));

  // The photo has to hide the red background colour, and the layer has to lie over the photo. The
  // layer covers about 30 x 40 px, so 5, 5 is inside it and 40, 50 is not.
  Spread photo_bg("#ff0000", bgp, {Json{{"x", 0.0}, {"y", 0.0}, {"w", 0.1}, {"h", 0.2}, {"src", deco.toStdString()}}});
  img = render_spread(Project(30, 20), photo_bg, 301);
  EXPECT_EQ(img.size(), QSize(301, 201));  // 301 / 1.5 = 200.67
  EXPECT_TRUE(near(img.pixelColor(200, 150), QColor(10, 20, 200)));
  EXPECT_TRUE(near(img.pixelColor(5, 5), QColor(0, 255, 0)));
  EXPECT_TRUE(near(img.pixelColor(40, 50), QColor(10, 20, 200)));
}

TEST(SpreadRendering, FramesFillExactlyTheirCellBoxes) {
  fixtures::TempDir dir;
  Project prj(60, 30);
  // The second photo is tall and its frame is wide, so it fills the frame only if it is cropped.
  // The third cell has no photo.
  Spread s({Cell(0, 0, 0.5, 1, solid(dir, "a.png", QColor(200, 0, 0))),
            Cell(0.5, 0, 0.5, 0.5, solid(dir, "b.png", QColor(0, 0, 200), 100, 300)), Cell(0.5, 0.5, 0.5, 0.5)});
  s.bg = "#ffffff";
  s.margin = 0.05;
  s.gap = 0.02;
  for (int W : {1000, 777}) {
    // Must round as the renderer does: 777 / 2 = 388.5 goes to the even 388. With 389 the expected
    // boxes could be a pixel off.
    const int H = int(std::nearbyint(W / 2.0));
    QImage img = render_spread(prj, s, W, false);
    for (int i = 0; i < 2; ++i) {
      const Box b = cell_px(s, s.cells[i], W, H);
      const QColor want = i == 0 ? QColor(200, 0, 0) : QColor(0, 0, 200);
      // The four corner pixels; x1 and y1 are exclusive, hence the - 1.
      for (auto [x, y] : {std::pair{b.x0, b.y0}, {b.x1 - 1, b.y0}, {b.x0, b.y1 - 1}, {b.x1 - 1, b.y1 - 1}})
        EXPECT_TRUE(near(img.pixelColor(int(x), int(y)), want)) << W << " cell " << i << " at " << x << "," << y;
      // One pixel beyond the middle of each side. Margin and gap are wide enough here that this
      // pixel is background and not a neighbouring frame.
      for (auto [x, y] : {std::pair{b.x0 - 1, (b.y0 + b.y1) / 2}, {b.x1, (b.y0 + b.y1) / 2}, {(b.x0 + b.x1) / 2, b.y0 - 1},
                          {(b.x0 + b.x1) / 2, b.y1}})
        EXPECT_EQ(img.pixelColor(int(x), int(y)), QColor(255, 255, 255)) << W << " cell " << i << " at " << x << "," << y;
    }
    // The empty frame is a faint placeholder, never a photo.
    const Box e = cell_px(s, s.cells[2], W, H);
    const QColor ph = img.pixelColor(int((e.x0 + e.x1) / 2), int((e.y0 + e.y1) / 2));
    EXPECT_LT(ph.red(), 255);
    EXPECT_GT(ph.red(), 200);
  }
}

TEST(SpreadRendering, PhotosShowTheirCropBox) {
  fixtures::TempDir dir;
  const int SW = 400, SH = 300;
  const QString path = ramp(dir, SW, SH);
  Project prj(40, 20);
  Spread s;
  s.margin = s.gap = 0;
  struct Case {
    double zoom, ox, oy;
    bool flip;
  } cases[] = {{1, 0, 0, false}, {2, 0.5, -0.3, false}, {1.5, -1, 1, false}, {3, 1, 0, true}};
  for (const Case& c : cases) {
    Cell cell(0.1, 0.2, 0.3, 0.6, path);
    cell.zoom = c.zoom;
    cell.ox = c.ox;
    cell.oy = c.oy;
    cell.flip = c.flip;
    s.cells = {cell};
    QImage img = render_spread(prj, s, 800, false);
    const Box b = cell_px(s, cell, 800, 400);
    const int w = int(b.width()), h = int(b.height());
    const Box src = crop_box(SW, SH, w, h, c.zoom, c.ox, c.oy);
    // Sample inside the frame and compare with the source under the box mapping.
    for (int u : {2, w / 3, w - 3})
      for (int v : {2, h / 2, h - 3}) {
        // Maps the centre of a frame pixel into the source. At zoom 1 the frame is 240 x 240 and
        // the crop runs from 50 to 350, so u = 2 gives 50 + 2.5 x 300 / 240 = 53.125.
        const double sx = src.x0 + (u + 0.5) * src.width() / w, sy = src.y0 + (v + 0.5) * src.height() / h;
        // Flipping mirrors the picture inside the frame after the crop is chosen; the offsets
        // still refer to the unflipped source.
        const int col = c.flip ? w - 1 - u : u;
        const QColor got = img.pixelColor(int(b.x0) + col, int(b.y0) + v);
        // Source pixel n has its centre at n + 0.5, so 0.5 is taken off to get back to the index
        // the ramp was made from.
        EXPECT_NEAR(got.red(), (sx - 0.5) * 255 / (SW - 1), 3.0) << c.zoom << " " << u << "," << v;
        EXPECT_NEAR(got.green(), (sy - 0.5) * 255 / (SH - 1), 3.0) << c.zoom << " " << u << "," << v;
      }
  }
}

TEST(SpreadRendering, MasksShapeTheFrames) {
  fixtures::TempDir dir;
  // A black photo on a white page shows the mask directly: 0 where the photo is opaque, 255 where
  // it is cut away.
  const QString photo = solid(dir, "p.png", QColor(0, 0, 0));
  QImage disc(50, 50, QImage::Format_RGBA8888);
  disc.fill(Qt::transparent);
  {
    QPainter p(&disc);
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    p.drawEllipse(0, 0, 50, 50);
  }
  ASSERT_TRUE(disc.save(dir.file("disc.png")));
  QImage full(10, 10, QImage::Format_RGB888);
  full.fill(Qt::white);
  ASSERT_TRUE(full.save(dir.file("full.png")));

  Project prj(20, 20);
  Spread s({Cell(0, 0, 1, 1, photo)});
  s.margin = s.gap = 0;
  s.bg = "#ffffff";
  s.radius = 1.0;  // a circle for a square frame
  QImage img = render_spread(prj, s, 200, false);
  EXPECT_EQ(img.pixelColor(2, 2), QColor(255, 255, 255));
  EXPECT_EQ(img.pixelColor(100, 100), QColor(0, 0, 0));
  EXPECT_EQ(img.pixelColor(100, 1), QColor(0, 0, 0));

  s.radius = 0;
  s.feather = 1.0;
  img = render_spread(prj, s, 200, false);
  EXPECT_GT(img.pixelColor(100, 0).red(), 240);  // faded out at the edge
  // The fade is a quarter of 200 px, so 50 px deep. Row 25 has its centre 25.5 px in, just past
  // halfway, and the photo outweighs the page.
  EXPECT_LT(img.pixelColor(100, 25).red(), 128);
  EXPECT_EQ(img.pixelColor(100, 100), QColor(0, 0, 0));

  // A shape replaces the soft edge: an opaque shape leaves every corner filled.
  s.cells[0].mask = dir.file("full.png");
  img = render_spread(prj, s, 200, false);
  EXPECT_EQ(img.pixelColor(0, 0), QColor(0, 0, 0));
  EXPECT_EQ(img.pixelColor(100, 0), QColor(0, 0, 0));
  s.cells[0].mask = dir.file("disc.png");
  img = render_spread(prj, s, 200, false);
  EXPECT_EQ(img.pixelColor(3, 3), QColor(255, 255, 255));
  EXPECT_EQ(img.pixelColor(100, 100), QColor(0, 0, 0));
  // A shape that cannot be read leaves a plain rectangle.
  s.cells[0].mask = dir.file("gone.png");
  img = render_spread(prj, s, 200, false);
  // The feather is still 1.0 here, so a filled corner also shows that the soft edge does not come
  // back when the shape fails to load.
  EXPECT_EQ(img.pixelColor(0, 0), QColor(0, 0, 0));
}

TEST(SpreadRendering, TextsDrawnOnlyWhenAsked) {
  Project prj(60, 30);
  Spread s;
  s.bg = "#000000";
  TextItem t("Hạnh phúc", 0.5, 0.5);
  t.size = 0.2;
  t.shadow = false;
  t.color = "#ffffff";
  s.texts = {t};
  TextItem hidden = t;
  // Placed 90 px above the visible text, so if it were drawn its pixels would be counted as
  // outside the box.
  hidden.hidden = true;
  hidden.y = 0.2;
  s.texts.push_back(hidden);
  QImage with = render_spread(prj, s, 600), without = render_spread(prj, s, 600, false);
  const Box b = text_bbox(t, 600, 300);
  long long lit = 0, outside = 0;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 600; ++x) {
      const int v = with.pixelColor(x, y).red();
      // The box has fractional edges; rounding it outwards keeps pixels that it covers only in
      // part from counting as outside.
      if (v > 0 && (x < std::floor(b.x0) || x >= std::ceil(b.x1) || y < std::floor(b.y0) || y >= std::ceil(b.y1))) ++outside;
      lit += v;
      EXPECT_EQ(without.pixelColor(x, y).red(), 0);
    }
  EXPECT_GT(lit, 0);
  EXPECT_EQ(outside, 0);
}

TEST(SpreadRendering, PhotosAreReadAtTheSizeTheFrameNeeds) {
  fixtures::TempDir dir;
  const QString big = solid(dir, "big.png", QColor(90, 90, 90), 3000, 2000);
  Project prj(20, 10);
  Spread s({Cell(0, 0, 0.5, 1, big)});
  s.margin = s.gap = 0;
  // The cache is shared with whatever ran earlier in the process, so only the differences are
  // checked.
  const auto before = pixelgate::cache_stats();
  QImage img = render_spread(prj, s, 300);  // frame 150 x 150: 225 x 150 of the photo suffice
  const auto after = pixelgate::cache_stats();
  EXPECT_EQ(after.entries, before.entries + 1);
  // Three bytes per pixel for 225 x 150 make 101,250, plus some slack. The full 3000 x 2000 photo
  // would take 18,000,000.
  EXPECT_LE(after.bytes - before.bytes, size_t(225 * 150 * 3 + 4096));
  EXPECT_TRUE(near(img.pixelColor(75, 75), QColor(90, 90, 90)));
  // A second rendering at the same size reads nothing new.
  render_spread(prj, s, 300);
  EXPECT_EQ(pixelgate::cache_stats().entries, after.entries);
}

TEST(SpreadRendering, TheResultIsAnIndependentImageCallersCanPaintOn) {
  Project prj(60, 30);
  Spread s;
  TextItem t("Ảnh cưới", 0.5, 0.5);
  s.texts = {t};
  QImage img = render_spread(prj, s, 400);
  QPainter p(&img);
  // Starts at x = -10, so the painter clips it and columns 0 to 39 turn red.
  p.fillRect(QRect(-10, 10, 50, 20), Qt::red);
  p.end();
  EXPECT_EQ(img.pixelColor(5, 15), QColor(255, 0, 0));
}
