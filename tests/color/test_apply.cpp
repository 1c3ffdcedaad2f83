// The adjustment pass on drawn patches and gradients: the direction of every
// setting, the colour transfer, alpha and input kept, and size independence.
#include "color/color.h"
#include "imaging/resample.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using color::Adjust;
using color::LabStats;

namespace {

// Channel means on the 0 to 255 scale, kept as doubles so that shifts below one level still count.
// The luma weights add up to 1, so a grey of 128 has luma 128; chroma is 0 for a grey and 120 for
// the patch (190, 90, 70).
struct Rgb {
  double r = 0, g = 0, b = 0;
  double luma() const { return 0.2126 * r + 0.7152 * g + 0.0722 * b; }
  double chroma() const { return std::max({r, g, b}) - std::min({r, g, b}); }
};

// Six flat 100 × 100 patches: three greys (dark, mid, bright) over three
// colours.
const QRgb PATCHES[6] = {qRgb(50, 50, 50),   qRgb(128, 128, 128), qRgb(210, 210, 210),
                         qRgb(190, 90, 70), qRgb(70, 150, 90),   qRgb(80, 100, 180)};

QImage patches() {
  QImage im(300, 200, QImage::Format_RGB888);
  // Integer division picks the patch: pixel (250, 150) gives 1 * 3 + 2 = 5, the blue one.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) im.setPixel(x, y, PATCHES[(y / 100) * 3 + x / 100]);
  return im;
}

// Averages the pixels of r. QRect's bottom() and right() are the last row and column inside it,
// hence the <= in both loops. r must lie within the image and must not be empty, or n is 0.
Rgb mean(const QImage& im, QRect r) {
  Rgb m;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QRgb p = im.pixel(x, y);
      m.r += qRed(p), m.g += qGreen(p), m.b += qBlue(p);
    }
  const double n = double(r.width()) * r.height();
  return {m.r / n, m.g / n, m.b / n};
}

// Centre of patch i.
Rgb patch(const QImage& im, int i) { return mean(im, QRect((i % 3) * 100 + 30, (i / 3) * 100 + 30, 40, 40)); }

// A colourful gradient with a few shapes.
QImage gradient(int w, int h) {
  QImage im(w, h, QImage::Format_RGB888);
  for (int y = 0; y < h; ++y) {
    // The pointer is taken again for each row, because QImage pads rows to a multiple of four
    // bytes and three-byte pixels need not fill them.
    uchar* p = im.scanLine(y);
    for (int x = 0; x < w; ++x, p += 3) {
      // Centre and radius are fractions of the size, so a gradient of another size with the same
      // proportions shows the same picture: at 2400 × 1600 the disc sits at (720, 800) with radius
      // 320.
      const bool disc = std::hypot(x - w * 0.3, y - h * 0.5) < h * 0.2;
      // Outside the disc red runs from 60 up to 179, green from 70 up to 159 and blue from 150
      // down to 91, so the ramps stay clear of 0 and 255.
      p[0] = uchar(disc ? 220 : 60 + x * 120 / w);
      p[1] = uchar(disc ? 170 : 70 + y * 90 / h);
      p[2] = uchar(disc ? 120 : 150 - x * 60 / w);
    }
  }
  return im;
}

// One setting with the value to try. holds compares the pictures before and after, and expect is
// the wording shown when it returns false.
struct Row {
  const char* key;
  double value;
  const char* expect;
  std::function<bool(const QImage& before, const QImage& after)> holds;
};

// Positive when patch i is brighter in b than in a. Patches 0, 1 and 2 are the dark, mid and
// bright grey that the tone settings are judged on.
double delta_luma(const QImage& a, const QImage& b, int i) { return patch(b, i).luma() - patch(a, i).luma(); }

}  // namespace

TEST(Apply, EverySettingMovesTheRightWay) {
  const QImage in = patches();
  const Row rows[] = {
      {"exposure", 0.5, "brighter", [](auto& a, auto& b) { return delta_luma(a, b, 1) > 20; }},
      {"exposure", -0.5, "darker", [](auto& a, auto& b) { return delta_luma(a, b, 1) < -20; }},
      {"contrast", 0.7, "greys spread",
       [](auto& a, auto& b) { return delta_luma(a, b, 0) < -3 && delta_luma(a, b, 2) > 3; }},
      {"contrast", -0.7, "greys closer",
       [](auto& a, auto& b) { return delta_luma(a, b, 0) > 3 && delta_luma(a, b, 2) < -3; }},
      {"highlights", 0.8, "bright rises more than dark",
       [](auto& a, auto& b) { return delta_luma(a, b, 2) > 3 && delta_luma(a, b, 2) > 3 * std::abs(delta_luma(a, b, 0)); }},
      {"highlights", -0.8, "bright falls more than dark",
       [](auto& a, auto& b) { return delta_luma(a, b, 2) < -3 && -delta_luma(a, b, 2) > 3 * std::abs(delta_luma(a, b, 0)); }},
      {"shadows", 0.8, "dark rises more than bright",
       [](auto& a, auto& b) { return delta_luma(a, b, 0) > 3 && delta_luma(a, b, 0) > 3 * std::abs(delta_luma(a, b, 2)); }},
      {"shadows", -0.8, "dark falls more than bright",
       [](auto& a, auto& b) { return delta_luma(a, b, 0) < -3 && -delta_luma(a, b, 0) > 3 * std::abs(delta_luma(a, b, 2)); }},
      {"saturation", -1.0, "grey",
       [](auto&, auto& b) {
         // The three coloured patches have to lose their colour; up to 1.5 levels between the
         // strongest and weakest channel pass as rounding.
         for (int i = 3; i < 6; ++i)
           if (patch(b, i).chroma() > 1.5) return false;
         return true;
       }},
      {"saturation", 0.5, "more colourful",
       [](auto& a, auto& b) { return patch(b, 3).chroma() > patch(a, 3).chroma() + 10; }},
      {"temperature", 0.6, "warmer",
       [](auto& a, auto& b) { return patch(b, 1).r - patch(b, 1).b > patch(a, 1).r - patch(a, 1).b + 10; }},
      {"temperature", -0.6, "cooler",
       [](auto& a, auto& b) { return patch(b, 1).r - patch(b, 1).b < patch(a, 1).r - patch(a, 1).b - 10; }},
      {"tint", 0.6, "magenta",
       [](auto&, auto& b) { const Rgb m = patch(b, 1); return (m.r + m.b) / 2 - m.g > 10; }},
      {"tint", -0.6, "green",
       [](auto&, auto& b) { const Rgb m = patch(b, 1); return (m.r + m.b) / 2 - m.g < -10; }},
  };
  for (const Row& row : rows) {
    // A fresh record for each row, so the setting under test acts on its own.
    Adjust adj;
    adj.set(row.key, row.value);
    const QImage out = color::apply(in, adj);
    // Checked before holds runs, since the patches are read at fixed coordinates.
    ASSERT_EQ(out.size(), in.size());
    ASSERT_EQ(out.format(), QImage::Format_RGB888);
    EXPECT_TRUE(row.holds(in, out)) << row.key << " " << row.value << ": " << row.expect;
  }
}

TEST(Apply, VignetteDarkensTheCornersNotTheCentre) {
  QImage flat(600, 400, QImage::Format_RGB888);
  flat.fill(qRgb(150, 150, 150));
  Adjust adj;
  adj.vignette = 0.8;
  const QImage out = color::apply(flat, adj);
  EXPECT_NEAR(mean(out, QRect(290, 190, 20, 20)).luma(), 150.0, 1.0);
  // Each point is the top left of a 10 × 10 square, so (590, 390) reaches the last pixel, (599,
  // 399).
  for (const QPoint corner : {QPoint(0, 0), QPoint(590, 0), QPoint(0, 390), QPoint(590, 390)})
    EXPECT_LT(mean(out, QRect(corner, QSize(10, 10))).luma(), 110.0) << corner.x() << "," << corner.y();
  // Edge centres fall between the two.
  const double edge = mean(out, QRect(0, 195, 10, 10)).luma();
  // The middle of the left edge is nearer the centre than a corner is, so it must be darkened, but
  // less than the corner.
  EXPECT_LT(edge, 148.0);
  EXPECT_GT(edge, mean(out, QRect(0, 0, 10, 10)).luma());
}

TEST(Apply, NeutralRecordKeepsTheColours) {
  const QImage in = gradient(200, 120);
  const QImage out = color::apply(in, Adjust{});
  // Steps of 7 rows and 5 columns sample the whole area, disc included. One level of difference is
  // allowed for rounding on the way through the colour conversion.
  for (int y = 0; y < in.height(); y += 7)
    for (int x = 0; x < in.width(); x += 5)
      for (int c = 0; c < 3; ++c)
        ASSERT_NEAR(in.constScanLine(y)[x * 3 + c], out.constScanLine(y)[x * 3 + c], 1) << x << "," << y;
}

TEST(Apply, TransferReachesTheReferenceMean) {
  const QImage in = gradient(400, 300);
  const LabStats own = color::lab_stats(in);
  const LabStats ref{{66.0, 14.0, 28.0}, {12.0, 5.0, 7.0}};
  for (double strength : {1.0, 0.5}) {
    Adjust adj(ref);
    adj.ref_strength = strength;
    const LabStats got = color::lab_stats(color::apply(in, adj));
    for (size_t c = 0; c < 3; ++c) {
      // The mean should move by the strength's share of the way: from an own L of 50 towards 66, a
      // strength of 0.5 should give 58.
      const double want = own.mean[c] + strength * (ref.mean[c] - own.mean[c]);
      EXPECT_NEAR(got.mean[c], want, 1.5) << "strength " << strength << " channel " << c;
    }
    if (strength == 1.0) {
      // The spread is compared at full strength alone, and more loosely than the mean: for L the
      // margin is 0.25 * 12 + 1 = 4.
      for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(got.std[c], ref.std[c], 0.25 * ref.std[c] + 1.0) << c;
    }
  }
}

TEST(LabStats, OfFlatColoursAndOnlyTheVisiblePixels) {
  QImage white(50, 40, QImage::Format_RGB888);
  white.fill(Qt::white);
  const LabStats w = color::lab_stats(white);
  // White is the top of the L scale and has no colour, so a and b are 0; a flat picture has no
  // spread.
  EXPECT_NEAR(w.mean[0], 100.0, 0.05);
  EXPECT_NEAR(w.mean[1], 0.0, 0.05);
  EXPECT_NEAR(w.mean[2], 0.0, 0.05);
  for (double s : w.std) EXPECT_NEAR(s, 0.0, 1e-6);

  // Left half visible red, right half invisible blue: the stats are red's.
  QImage rgba(800, 400, QImage::Format_RGBA8888);
  // RGBA8888 keeps the colour of a fully transparent pixel, so the blue is really there. If it
  // counted as much as the red, mean b would fall from about 67 to about -20.
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 800; ++x) rgba.setPixelColor(x, y, x < 400 ? QColor(255, 0, 0, 255) : QColor(0, 0, 255, 0));
  const LabStats red = color::lab_stats(rgba);
  // The Lab values of pure sRGB red under the D65 white point.
  EXPECT_NEAR(red.mean[0], 53.24, 0.5);
  EXPECT_NEAR(red.mean[1], 80.09, 0.5);
  EXPECT_NEAR(red.mean[2], 67.20, 0.5);
  // With nothing visible, every pixel counts.
  QImage clear(20, 20, QImage::Format_RGBA8888);
  // A mean over the visible pixels would have nothing to divide by here; a NaN would fail the
  // check below.
  clear.fill(QColor(0, 0, 0, 0));
  EXPECT_NEAR(color::lab_stats(clear).mean[0], 0.0, 0.01);
}

TEST(Apply, KeepsAlphaAndLeavesTheInputAlone) {
  QImage in(64, 48, QImage::Format_RGBA8888);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) in.setPixelColor(x, y, QColor(x * 4, y * 5, 100, (x * 7 + y) % 256));
  // copy() gives keep pixels of its own. A plain assignment would share the buffer, and a write
  // that got round Qt's copy-on-write would then change both and pass the comparison.
  const QImage keep = in.copy();
  // constBits() does not detach, so the same address after the call shows that in still has its
  // first buffer.
  const uchar* bits = in.constBits();
  Adjust adj(LabStats{{50, 10, -10}, {10, 3, 3}});
  for (auto key : color::KEYS) adj.set(key, 0.4);
  const QImage out = color::apply(in, adj);
  EXPECT_EQ(in.constBits(), bits);
  EXPECT_EQ(in, keep);
  ASSERT_EQ(out.format(), QImage::Format_RGBA8888);
  ASSERT_EQ(out.size(), in.size());
  EXPECT_NE(out.constBits(), in.constBits());
  // Alpha is the fourth byte of an RGBA8888 pixel. It is compared raw, with no tolerance.
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(out.constScanLine(y)[x * 4 + 3], in.constScanLine(y)[x * 4 + 3]);
}

// The two orders of work must agree: shrink and then adjust, as for a preview, or adjust and then
// shrink. This holds only if the stats and the vignette follow the picture's proportions and not
// its pixel count.
TEST(Apply, APreviewSizedCopyGetsTheFullSizeColours) {
  const QImage full = gradient(2400, 1600);
  // 900 × 600 keeps the 3:2 shape of the full picture, so positions differ by one factor, 0.375.
  const QImage preview = imaging::resample(full, 900, 600);
  Adjust adj(LabStats{{62.0, 8.0, 20.0}, {20.0, 6.0, 9.0}});
  adj.ref_strength = 0.8;
  adj.exposure = 0.2;
  adj.contrast = 0.3;
  adj.saturation = 0.2;
  adj.vignette = 0.5;
  const QImage small = color::apply(preview, adj);
  const QImage big = imaging::resample(color::apply(full, adj), 900, 600);
  double total = 0;
  for (int y = 0; y < 600; ++y) {
    const uchar* a = small.constScanLine(y);
    const uchar* b = big.constScanLine(y);
    for (int i = 0; i < 900 * 3; ++i) total += std::abs(int(a[i]) - int(b[i]));
  }
  // The mean difference over all 1,620,000 channel values, in levels.
  EXPECT_LT(total / (900.0 * 600 * 3), 1.0);
  // A shift limited to one area could vanish in the overall mean, so three areas are compared as
  // well: one towards the top left, one exactly around the centre, and one near the bottom right
  // corner, where the vignette is strong.
  for (const QRect r : {QRect(100, 100, 50, 50), QRect(430, 280, 40, 40), QRect(800, 520, 60, 60)}) {
    const Rgb s = mean(small, r), b = mean(big, r);
    EXPECT_NEAR(s.r, b.r, 1.0);
    EXPECT_NEAR(s.g, b.g, 1.0);
    EXPECT_NEAR(s.b, b.b, 1.0);
  }
}

// Checks that the tone curves do not fold back: a lighter grey must not come out darker than a
// darker one, with a setting at either end of its range.
TEST(Apply, AGreyRampStaysInOrderAtEveryExtreme) {
  QImage ramp(256, 1, QImage::Format_RGB888);
  for (int x = 0; x < 256; ++x) ramp.setPixel(x, 0, qRgb(x, x, x));
  for (auto key : color::KEYS)
    for (double v : {-1.0, 1.0}) {
      if (key == "vignette") continue;  // depends on the position, not the tone
      Adjust adj;
      adj.set(key, v);
      const QImage out = color::apply(ramp, adj);
      double last = -1;
      for (int x = 0; x < 256; ++x) {
        const QRgb p = out.pixel(x, 0);
        const double l = 0.2126 * qRed(p) + 0.7152 * qGreen(p) + 0.0722 * qBlue(p);
        // The margin lets one channel round down by a level, since green alone weighs 0.7152, but
        // not the whole pixel, which would drop by 1.
        ASSERT_GE(l, last - 0.75) << key << " " << v << " at " << x;
        // Keeps the highest luma so far, so a slow slide cannot pass by staying within the margin
        // at each step.
        last = std::max(last, l);
      }
    }
}
