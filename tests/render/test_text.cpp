/*
 * Text items are measured with text_bbox and drawn with draw_text, and the two results are held
 * against each other. Each picture starts transparent, so whatever alpha it holds afterwards is
 * ink: ink_of turns it into a box to compare with the measured one, alpha_sum into a single number
 * that grows with stroke weight. The expectations are tolerances, ratios and comparisons between
 * two renderings instead of stored pictures, so they do not depend on the exact glyph shapes of
 * the installed fonts. Anchors, wrap widths and image widths are fractions of the raster, which is
 * why the same item can be measured at several sizes.
 */
#include "render/render.h"
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>

#include <atomic>
#include <cmath>
#include <thread>

using namespace render;
using project::TextItem;

namespace {

QImage blank(int w, int h) {
  QImage img(w, h, QImage::Format_RGBA8888);
  // The QImage constructor leaves pixels uninitialised; without this fill, leftover bytes would
  // count as ink.
  img.fill(Qt::transparent);
  return img;
}

// Bounding box of the pixels with alpha above `threshold`; empty box if none.
Box ink_of(const QImage& img, int threshold = 0) {
  // The box starts inside out, so the first inked pixel sets all four edges, and x1 still at -1
  // afterwards means no pixel passed the threshold.
  int x0 = img.width(), y0 = img.height(), x1 = -1, y1 = -1;
  // qAlpha reads a QRgb, whose layout is that of Format_ARGB32; the rasters here are RGBA8888, so
  // they are converted before the rows are cast.
  QImage a = img.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < a.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    for (int x = 0; x < a.width(); ++x)
      if (qAlpha(row[x]) > threshold) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
  }
  if (x1 < 0) return {};
  // Right and bottom edges are exclusive: a single inked pixel at (5, 7) gives {5, 7, 6, 8}, one
  // wide and one high, which makes the box comparable with text_bbox.
  return Box{double(x0), double(y0), double(x1 + 1), double(y1 + 1)};
}

// Total coverage, used as a measure of boldness and as a test for an empty picture. A fully opaque
// 3000 by 2000 raster sums to 1,530,000,000, not far below the int limit, so the sum is kept in 64
// bits.
long long alpha_sum(const QImage& img) {
  QImage a = img.convertToFormat(QImage::Format_ARGB32);
  long long s = 0;
  for (int y = 0; y < a.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) s += qAlpha(row[x]);
  }
  return s;
}

TextItem item(const QString& text, double x, double y, double size) {
  TextItem t(text, x, y);
  t.size = size;
  // A shadow puts ink outside the measured box, as the shadow test below expects, so it is off
  // unless a test turns it on.
  t.shadow = false;
  return t;
}

// Returns the first match in directory order, or an empty string when neither root holds the font.
// Callers decide what that means: one asserts that the file exists, the other skips its test.
QString system_font_file(const QString& name) {
  for (const char* root : {"/usr/share/fonts", "/usr/share/texmf/fonts"}) {
    QDirIterator it(root, {name}, QDir::Files, QDirIterator::Subdirectories);
    if (it.hasNext()) return it.next();
  }
  return QString();
}

// The name carries stacked marks, which stretch the line height, and spaces, which give wrapping
// places to break.
const QString VI = QString::fromUtf8("Nguyễn Thị Hằng & Trần Quốc Việt");

}  // namespace

// The box text_bbox reports is where draw_text puts the ink, to the pixel.
TEST(TextItems, MeasuredBoxMatchesDrawnInk) {
  struct Case {
    QString text;
    double x, y, size, wrap;
    const char* align;
    bool bold;
    int W, H;
  } cases[] = {
      {"Our Wedding Day", 0.75, 0.85, 0.07, 0, "center", false, 1400, 700},
      {VI, 0.5, 0.3, 0.05, 0, "center", false, 1400, 700},
      {VI, 0.4, 0.5, 0.04, 0.25, "left", false, 1400, 700},
      {VI, 0.6, 0.5, 0.04, 0.25, "right", true, 1400, 700},
      {QString::fromUtf8("Dòng một\nDòng hai dài hơn\n\nỞ cuối"), 0.3, 0.5, 0.045, 0, "left", false, 900, 600},
      {QString::fromUtf8("Tình yêu là khi hai trái tim cùng chung một nhịp đập"), 0.5, 0.5, 0.03, 0.3, "center", true,
       2400, 1200},
      {"Aj", 0.5, 0.5, 0.2, 0, "center", false, 300, 150},
  };
  for (const Case& c : cases) {
    TextItem t = item(c.text, c.x, c.y, c.size);
    t.wrap = c.wrap;
    t.align = c.align;
    t.bold = c.bold;
    const Box b = text_bbox(t, c.W, c.H);
    QImage img = blank(c.W, c.H);
    draw_text(img, t, true);
    // Two readings of one picture: above alpha 24 the faint antialiased fringe is ignored and the
    // edges must agree within a pixel, while the reading at threshold 0 includes the fringe and
    // must stay inside the box.
    const Box ink = ink_of(img, 24), all = ink_of(img);
    SCOPED_TRACE(c.text.toStdString() + " " + c.align);
    ASSERT_GT(ink.width(), 0);
    EXPECT_NEAR(ink.x0, b.x0, 1.0);
    EXPECT_NEAR(ink.y0, b.y0, 1.0);
    EXPECT_NEAR(ink.x1, b.x1, 1.0);
    EXPECT_NEAR(ink.y1, b.y1, 1.0);
    // No pixel is touched outside the box's pixels.
    EXPECT_GE(all.x0, std::floor(b.x0));
    // Box edges may be fractional, so they are rounded outward to whole pixels: a box from 10.4 to
    // 20.2 may touch pixels 10 to 20, which ink_of reports as 10 and 21.
    EXPECT_GE(all.y0, std::floor(b.y0));
    EXPECT_LE(all.x1, std::ceil(b.x1));
    EXPECT_LE(all.y1, std::ceil(b.y1));
    // Centred on the anchor whatever the alignment.
    EXPECT_NEAR((b.x0 + b.x1) / 2, c.x * c.W, 1e-6);
    EXPECT_NEAR((b.y0 + b.y1) / 2, c.y * c.H, 1e-6);
    // A wrap of 0 sets no width limit; 0.25 on a 1400 pixel raster limits the box to 350 pixels.
    if (c.wrap > 0) { EXPECT_LE(b.width(), c.wrap * c.W + 1e-6); }
  }
}

TEST(TextItems, MeasuresTheCurrentFieldsAndScalesWithTheRaster) {
  // One item is changed in place between measurements, so a size remembered from an earlier call
  // would show up as a wrong box.
  TextItem t = item(VI, 0.5, 0.5, 0.04);
  const Box one_line = text_bbox(t, 1400, 700);
  t.wrap = 0.2;
  const Box wrapped = text_bbox(t, 1400, 700);
  EXPECT_LE(wrapped.width(), 0.2 * 1400);
  EXPECT_GT(wrapped.height(), 2 * one_line.height());
  t.size = 0.08;
  const Box bigger = text_bbox(t, 1400, 700);
  EXPECT_GT(bigger.height(), wrapped.height() * 1.5);
  t.y = 0.25;
  // A y of 0.25 on a height of 700 puts the centre at 175.
  EXPECT_NEAR((text_bbox(t, 1400, 700).y0 + text_bbox(t, 1400, 700).y1) / 2, 175, 1e-6);
  // The same item on a raster five times larger: same line breaks, five times the box.
  t.size = 0.04;
  const Box small = text_bbox(t, 1400, 700), large = text_bbox(t, 7000, 3500);
  // Half a pixel of slack covers rounding; a line broken at another word would move the width or
  // height by far more.
  EXPECT_NEAR(large.width(), 5 * small.width(), 0.5);
  EXPECT_NEAR(large.height(), 5 * small.height(), 0.5);
  // Line breaks give lines.
  const Box two = text_bbox(item("Anh\nEm", 0.5, 0.5, 0.05), 1400, 700);
  const Box single = text_bbox(item("Anh Em", 0.5, 0.5, 0.05), 1400, 700);
  EXPECT_GT(two.height(), 1.8 * single.height());
  EXPECT_LT(two.width(), single.width());
}

TEST(TextItems, VietnameseMarksAndBoldRenderWithInstalledFonts) {
  // Stacked marks reach above plain capitals: the marks were drawn.
  const Box plain = text_bbox(item("VIET NAM", 0.5, 0.5, 0.1), 1400, 700);
  const Box marked = text_bbox(item(QString::fromUtf8("VIỆT NẤM"), 0.5, 0.5, 0.1), 1400, 700);
  EXPECT_GT(marked.height(), plain.height() * 1.15);

  QImage reg = blank(1400, 700), bold = blank(1400, 700);
  TextItem t = item(VI, 0.5, 0.5, 0.06);
  draw_text(reg, t, false);
  t.bold = true;
  draw_text(bold, t, false);
  // Same text, size and place, so the extra alpha can come only from thicker strokes.
  EXPECT_GT(alpha_sum(bold), alpha_sum(reg) * 1.2);

  // A font given by file; bold through _set_weight on a freshly loaded font.
  const QString file = system_font_file("DejaVuSerif.ttf");
  ASSERT_FALSE(file.isEmpty());
  fixtures::TempDir dir;
  ASSERT_TRUE(QFile::copy(file, dir.file("serif.ttf")));
  TextItem s = item(VI, 0.5, 0.5, 0.06);
  s.font = dir.file("serif.ttf");
  QImage serif = blank(1400, 700);
  draw_text(serif, s, false);
  // The text, size and place equal those of reg, so identical pictures would mean the file had
  // been ignored and the default font used.
  EXPECT_NE(serif, reg);
  EXPECT_GT(alpha_sum(serif), 0);
  const Box sb = text_bbox(s, 1400, 700), ib = ink_of(serif);
  EXPECT_NEAR(ib.x0, sb.x0, 1.0);
  EXPECT_NEAR(ib.x1, sb.x1, 1.0);
  // A font file that is gone falls back to the default font.
  s.font = dir.file("gone.ttf");
  QImage fallback = blank(1400, 700);
  draw_text(fallback, s, false);
  EXPECT_EQ(fallback, reg);

  int id = QFontDatabase::addApplicationFont(dir.file("serif.ttf"));
  // addApplicationFont returns -1 when it cannot load a file, and the family lookup below needs a
  // valid id.
  ASSERT_GE(id, 0);
  QFont f(QFontDatabase::applicationFontFamilies(id).value(0));
  f.setPixelSize(40);
  _set_weight(f, true);
  EXPECT_EQ(f.weight(), QFont::Bold);
  // The same QFont goes back to normal, so the weight must be set in both directions and not just
  // raised.
  _set_weight(f, false);
  EXPECT_EQ(f.weight(), QFont::Normal);
}

// A face without a bold (the script faces) is emboldened: texts are laid out
// at a reference size above the one where Qt stops emboldening by default.
TEST(TextItems, BoldThickensAFaceWithoutABoldAtPrintSize) {
  const QString file = system_font_file("texgyrechorus-mediumitalic.otf");
  // This font is optional on the machine, unlike DejaVu Serif above, whose absence fails the test.
  if (file.isEmpty()) GTEST_SKIP() << "TeX Gyre Chorus is not installed";
  for (const double size : {0.05, 0.3}) {
    TextItem t = item(VI, 0.5, 0.5, size);
    t.font = file;
    QImage reg = blank(3000, 700), bold = blank(3000, 700);
    draw_text(reg, t, false);
    t.bold = true;
    draw_text(bold, t, false);
    EXPECT_GT(alpha_sum(bold), alpha_sum(reg) * 1.1) << size;
  }
}

TEST(TextItems, OpacityShadowAndHidden) {
  TextItem t = item("Hà Nội", 0.5, 0.5, 0.1);
  t.color = "#ff0000";
  QImage full = blank(800, 400);
  draw_text(full, t, false);
  t.opacity = 0.5;
  QImage half = blank(800, 400);
  draw_text(half, t, false);
  QImage a = half.convertToFormat(QImage::Format_ARGB32);
  int max_alpha = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) max_alpha = std::max(max_alpha, qAlpha(a.pixel(x, y)));
  // Half of 255 is 127.5. The maximum is compared because antialiased edges are fainter than the
  // inside of a stroke.
  EXPECT_NEAR(max_alpha, 128, 3);

  t.opacity = 1.0;
  t.shadow = true;
  QImage shadowed = blank(800, 400);
  draw_text(shadowed, t, false);
  const Box b = text_bbox(t, 800, 400), ink = ink_of(shadowed, 8);
  EXPECT_GT(ink.x1, b.x1 + 1);  // the shadow falls right and down
  EXPECT_GT(ink.y1, b.y1 + 1);
  // To the left a spill of up to 3 pixels is tolerated, since a soft shadow may reach slightly
  // past the glyphs there.
  EXPECT_GE(ink.x0, b.x0 - 3);

  t.hidden = true;
  // The shadow is still on here, so an empty picture shows that hiding suppresses it together with
  // the text.
  QImage none = blank(800, 400);
  draw_text(none, t, false);
  EXPECT_EQ(alpha_sum(none), 0);
}

TEST(TextItems, ImageItems) {
  fixtures::TempDir dir;
  QImage art(200, 100, QImage::Format_RGBA8888);
  art.fill(QColor(20, 200, 40, 255));
  ASSERT_TRUE(art.save(dir.file("art.png")));
  TextItem t("", 0.75, 0.5);
  t.png = dir.file("art.png");
  t.png_w = 0.3;
  t.shadow = false;
  const Box b = text_bbox(t, 1400, 700);
  // The width is 0.3 * 1400 = 420, and the 200 by 100 picture keeps its proportions, so the height
  // is 210.
  EXPECT_EQ(b.width(), 420);
  EXPECT_EQ(b.height(), 210);
  EXPECT_NEAR((b.x0 + b.x1) / 2, 1050, 0.5);
  EXPECT_NEAR((b.y0 + b.y1) / 2, 350, 0.5);
  QImage img = blank(1400, 700);
  draw_text(img, t, false);
  const Box ink = ink_of(img);
  // Exact equality works because the edges fall on whole pixels: 1050 - 210 = 840 to 1260 across,
  // 350 - 105 = 245 to 455 down.
  EXPECT_EQ(ink, b);
  EXPECT_EQ(QColor(img.pixel(1050, 350)).green(), 200);

  // A missing image: a placeholder in the preview, nothing in the final form.
  t.png = dir.file("gone.png");
  QImage final_form = blank(1400, 700), preview = blank(1400, 700);
  draw_text(final_form, t, false);
  draw_text(preview, t, true);
  EXPECT_EQ(alpha_sum(final_form), 0);
  EXPECT_GT(alpha_sum(preview), 0);
  // The item can still be measured with its picture gone, and the placeholder keeps within that
  // box horizontally.
  const Box pb = text_bbox(t, 1400, 700), pi = ink_of(preview);
  EXPECT_GE(pi.x0, pb.x0);
  EXPECT_LE(pi.x1, pb.x1);
}

TEST(TextItems, MeasuringAndDrawingOnWorkerThreads) {
  std::vector<TextItem> items;
  for (int i = 0; i < 6; ++i) {
    TextItem t = item(VI + QString::number(i), 0.5, 0.3 + 0.05 * i, 0.03 + 0.005 * i);
    t.wrap = 0.15 + 0.02 * i;
    t.bold = i % 2;
    items.push_back(t);
  }
  std::vector<Box> want;
  // The expected boxes and the reference picture are made on one thread before the workers start.
  // The items overlap on the raster, so the workers must draw them in this same order to get equal
  // pixels.
  for (auto& t : items) want.push_back(text_bbox(t, 1400, 700));
  QImage ref = blank(700, 350);
  for (auto& t : items) draw_text(ref, t, false);
  std::vector<std::thread> pool;
  std::atomic<int> bad{0};
  for (int k = 0; k < 4; ++k)
    pool.emplace_back([&] {
      // The threads share the items by reference and just read them, while each draws on its own
      // raster. Mismatches go into an atomic counter that is checked after the join.
      for (int round = 0; round < 5; ++round)
        for (size_t i = 0; i < items.size(); ++i)
          if (!(text_bbox(items[i], 1400, 700) == want[i])) ++bad;
      QImage img = blank(700, 350);
      for (auto& t : items) draw_text(img, t, false);
      if (img != ref) ++bad;
    });
  for (auto& t : pool) t.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST(TextItems, AVeryLongTextIsDrawnByItsBeginningAndKeptWhole) {
  // Two million characters with line breaks and a pair of surrogates on the cut.
  QString line = QString::fromUtf8("Hạnh phúc trăm năm ") + QChar(0xD83D) + QChar(0xDC96) + '\n';
  QString text = "Anh ";  // puts a high surrogate last before the cut
  while (text.size() < 2000000) text += line;
  // The four characters of the prefix shift the repeated line so that a surrogate pair straddles
  // the limit. If DRAWN_TEXT_MAX or the line changes, this stops the test until the prefix is
  // chosen anew.
  ASSERT_TRUE(text[DRAWN_TEXT_MAX - 1].isHighSurrogate());
  // One character less than the limit: keeping the high surrogate without its partner would leave
  // half a character, so the cut is expected before the pair.
  const QString head = text.left(DRAWN_TEXT_MAX - 1);
  TextItem whole = item(text, 0.5, 0.5, 0.002), start = item(head, 0.5, 0.5, 0.002);
  whole.wrap = start.wrap = 0.4;
  // Created after the long text, so building that text is not part of the growth. The two rasters
  // below are, at 24,000,000 bytes each.
  fixtures::PeakGrowth peak;
  EXPECT_EQ(text_bbox(whole, 3000, 2000), text_bbox(start, 3000, 2000));
  QImage a = blank(3000, 2000), b = blank(3000, 2000);
  draw_text(a, whole, false);
  draw_text(b, start, false);
  EXPECT_EQ(a, b);
  EXPECT_GT(alpha_sum(a), 0);
  if (peak.ok()) {
    EXPECT_LT(peak.mib(), 300);
  }
  // The limit applies to measuring and drawing; the item's own text must not be shortened.
  EXPECT_EQ(whole.text.size(), text.size());
}
