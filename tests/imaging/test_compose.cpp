// Box resampling, the bicubic box warp, blur, pastes, blends, rotation and Font anchors on tiny
// drawn images.
#include "imaging/compose.h"
#include "imaging/font.h"
#include "imaging/resample.h"
#include "imaging/warp.h"

#include "testkit/fixtures.h"
#include "testkit/fontkit.h"

#include <QFontMetricsF>
#include <QPainter>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

QImage flat(int w, int h, QColor c, QImage::Format f = QImage::Format_RGB888) {
  QImage im(w, h, f);
  im.fill(c);
  return im;
}

// A Grayscale8 mask of two equal rows.
QImage mask_of(std::initializer_list<int> values) {
  // The width comes from the length of the list and the height is fixed at two, so the images it
  // is used with below are n × 2 as well.
  QImage m(int(values.size()), 2, QImage::Format_Grayscale8);
  for (int y = 0; y < 2; ++y) {
    int x = 0;
    for (int v : values) m.scanLine(y)[x++] = uchar(v);
  }
  return m;
}

QColor px(const QImage& im, int x, int y) { return im.pixelColor(x, y); }

// Ink box of everything darker than white.
QRect ink(const QImage& im) {
  // Only pixels with a grey below 128 count, so the faint antialiased rim of a glyph stays out of
  // the box. Uniting a null QRect with a pixel's rect gives that rect, which lets r start empty;
  // it stays null when nothing is dark enough.
  QRect r;
  for (int y = 0; y < im.height(); ++y)
    for (int x = 0; x < im.width(); ++x)
      if (qGray(im.pixel(x, y)) < 128) r |= QRect(x, y, 1, 1);
  return r;
}

// A cv::Mat header over a QImage's pixels.
cv::Mat pixels(const QImage& im) {
  // The header owns nothing, so the image must outlive it. The const_cast also makes the pixels
  // writable without QImage detaching, which is fine only for an image that shares its data with
  // no other. Anything but RGBA8888 is taken as three bytes per pixel, so other formats must not
  // be passed. The row stride is handed over because QImage pads rows to four bytes: 50 RGB pixels
  // take 150 bytes in a row of 152.
  return cv::Mat(im.height(), im.width(), im.format() == QImage::Format_RGBA8888 ? CV_8UC4 : CV_8UC3,
                 const_cast<uchar*>(im.constBits()), size_t(im.bytesPerLine()));
}

// Random pixels; `harsh` keeps only 0 and 255, so cubic overshoot hits both clamps.
QImage noise(int w, int h, QImage::Format f, bool harsh, uint64_t seed) {
  QImage im(w, h, f);
  cv::Mat m = pixels(im);
  cv::RNG rng(seed);
  // The upper bound is exclusive, so 256 gives the full range 0 to 255. The fill goes through the
  // header straight into im.
  rng.fill(m, cv::RNG::UNIFORM, 0, 256);
  if (harsh) cv::threshold(m, m, 127, 255, cv::THRESH_BINARY);
  return im;
}

// "" when equal, else where the first byte differs.
std::string first_difference(const cv::Mat& a, const cv::Mat& b) {
  // Size and type are compared first because the loop indexes both matrices by the shape of a. It
  // visits cols × channels bytes of a row and so skips row padding, and it reads bytes, so both
  // inputs must be 8-bit.
  if (a.size() != b.size() || a.type() != b.type()) return "size or type differs";
  for (int y = 0; y < a.rows; ++y)
    for (int i = 0; i < a.cols * a.channels(); ++i)
      if (a.ptr<uchar>(y)[i] != b.ptr<uchar>(y)[i])
        return "row " + std::to_string(y) + " byte " + std::to_string(i) + ": " + std::to_string(a.ptr<uchar>(y)[i]) +
               " vs " + std::to_string(b.ptr<uchar>(y)[i]);
  return "";
}

// cv::warpAffine itself, bicubic with the edge repeated, for M = [a 0 tx; 0 d ty].
cv::Mat library_warp(const cv::Mat& src, cv::Size size, double a, double tx, double d, double ty) {
  // With WARP_INVERSE_MAP the matrix leads from result to source: result pixel (x, y) samples the
  // source at (a·x + tx, d·y + ty).
  const cv::Mat M = (cv::Mat_<double>(2, 3) << a, 0, tx, 0, d, ty);
  cv::Mat out;
  cv::warpAffine(src, out, M, size, cv::INTER_CUBIC | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
  return out;
}

// Runs the body once with each row kernel.
struct KernelGuard {
  // The chosen kernel is a setting that outlasts the call, so it is put back in a destructor. That
  // also covers a failed ASSERT, which returns from the test in the middle of the kernel loop.
  ~KernelGuard() { imaging::set_warp_kernel(imaging::WarpKernel::Best); }
};
const imaging::WarpKernel kernels[] = {imaging::WarpKernel::Best, imaging::WarpKernel::Baseline,
                                       imaging::WarpKernel::Scalar};
const char* kernel_name(imaging::WarpKernel k) {
  if (k == imaging::WarpKernel::Best) return "best kernel";
  return k == imaging::WarpKernel::Baseline ? "baseline kernel" : "scalar kernel";
}

}  // namespace

TEST(ResampleBox, MatchesCropThenResampleAndFollowsFractions) {
  cv::Mat src(60, 80, CV_8UC3);
  cv::randu(src, 0, 255);
  // A whole-pixel box is the crop resampled, except near its edges, where
  // the filter reads the pixels around the box instead of repeating the edge.
  const cv::Mat a = imaging::resample(src, QRectF(5, 3, 40, 30), 23, 17, imaging::Filter::Lanczos);
  // The clone cuts the crop loose from its parent matrix, so this call cannot reach the pixels
  // around the box.
  const cv::Mat b = imaging::resample(src(cv::Rect(5, 3, 40, 30)).clone(), 23, 17, imaging::Filter::Lanczos);
  // Four result pixels are left out on each side, about 7 source pixels (4 × 40 / 23), so that the
  // filter's reach past the box does not touch what is compared.
  const cv::Rect inner(4, 4, 23 - 8, 17 - 8);
  EXPECT_EQ(cv::norm(a(inner), b(inner), cv::NORM_INF), 0);
  // Over the whole result the two must differ. If they were equal, the box form would be repeating
  // its edge like the crop does.
  EXPECT_GT(cv::norm(a, b, cv::NORM_INF), 0);
  // The full box is the plain resample.
  const cv::Mat c = imaging::resample(src, QRectF(0, 0, 80, 60), 31, 29);
  EXPECT_EQ(cv::norm(c, imaging::resample(src, 31, 29), cv::NORM_INF), 0);

  // Half a pixel into a ramp: each output samples between two source pixels.
  cv::Mat ramp(4, 64, CV_8UC1);
  for (int x = 0; x < 64; ++x) ramp.col(x).setTo(4 * x);
  for (auto f : {imaging::Filter::Bilinear, imaging::Filter::Bicubic, imaging::Filter::Lanczos}) {
    const cv::Mat out = imaging::resample(ramp, QRectF(10.5, 0, 20, 4), 20, 4, f);
    // At scale 1, result pixel i has its centre at 10.5 + i + 0.5, which is source index 10.5 + i.
    // The ramp holds 4 per index, so the value is 4 × (10.5 + i) = 42 + 4i; the first one lies
    // between 40 and 44.
    for (int i = 0; i < 20; ++i) EXPECT_NEAR(out.at<uint8_t>(1, i), 42 + 4 * i, 1) << int(f) << " " << i;
  }
  // QImage form; a box outside the image is refused.
  const QImage q = imaging::resample(flat(50, 40, QColor(9, 99, 199)), QRectF(0.25, 0.75, 30.5, 20.2), 7, 5);
  EXPECT_EQ(q.size(), QSize(7, 5));
  EXPECT_EQ(px(q, 3, 2), QColor(9, 99, 199));
  // The box ends at 60 + 10 = 70, while the ramp is only 64 wide.
  EXPECT_THROW(imaging::resample(ramp, QRectF(60, 0, 10, 4), 5, 4), std::invalid_argument);
}

TEST(Compose, WarpBoxTakesThePart) {
  QImage src(8, 4, QImage::Format_RGB888);
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 4; ++y) src.setPixelColor(x, y, x < 4 ? Qt::black : Qt::white);
  // The box covers just the white half. Were it ignored, the left result pixel would come from the
  // black columns and the first check would fail.
  const QImage right = imaging::warp_box(src, QRectF(4, 0, 4, 4), 2, 2);
  ASSERT_EQ(right.size(), QSize(2, 2));
  EXPECT_EQ(right.pixelColor(0, 0), QColor(Qt::white));
  EXPECT_EQ(right.pixelColor(1, 1), QColor(Qt::white));
}

TEST(Compose, WarpBoxIsTheLibrarysBicubicWarpByteForByte) {
  // Each row names the source size, the box in source pixels, which may stick out past the image,
  // and the result size. The scale is box size over result size, so 4 source pixels over 128
  // result pixels step by 1/32. Widths such as 5, 7, 13 and 37 are no multiple of four, so a loop
  // that works in groups has a rest to finish.
  const struct {
    const char* what;
    int sw, sh;  // source
    QRectF box;
    int w, h;  // result
  } cases[] = {
      {"scale 1, whole offset", 50, 40, QRectF(3, 5, 40, 30), 40, 30},
      {"scale 1, whole offset past the edges", 50, 40, QRectF(-5, -3, 60, 50), 60, 50},
      {"scale 1, fractional offset", 50, 40, QRectF(2.3, 1.7, 40, 30), 40, 30},
      {"scale 1, fractional offset past the edges", 50, 40, QRectF(-2.6, 30.25, 45, 20), 45, 20},
      {"near 1, touching the right and bottom edges", 50, 40, QRectF(10.4, 10.25, 39.6, 29.75), 40, 30},
      {"scale 1, a sixteenth", 64, 16, QRectF(0.0625, 0.5, 61, 15), 61, 15},
      {"scale 0.9999", 1300, 24, QRectF(1.1, 0.4, 1250 * 0.9999, 20 * 0.9999), 1250, 20},
      {"scale 1.0003", 1300, 24, QRectF(3.7, 1.2, 1211 * 1.0003, 19 * 1.0003), 1211, 19},
      {"scale 1.0003 over the right edge", 1000, 20, QRectF(5.5, 0.3, 1003 * 1.0003, 20 * 1.0003), 1003, 20},
      {"2x enlargement", 30, 20, QRectF(5.5, 3.25, 20, 15), 40, 30},
      {"3.7x enlargement past the edges", 12, 10, QRectF(-1.5, -2, 10, 8.1081), 37, 30},
      {"every sub-pixel step (1/32)", 8, 8, QRectF(2, 2, 4, 4), 128, 128},
      {"shrink 1.2", 60, 50, QRectF(0.5, 0.5, 48, 36), 40, 30},
      {"shrink 1.49", 70, 60, QRectF(3, 2, 59.6, 44.7), 40, 30},
      {"shrink 1.49 past the edges", 40, 30, QRectF(-4.2, -3.3, 59.6, 44.7), 40, 30},
      {"1 x 1 source", 1, 1, QRectF(-0.5, -0.5, 2, 2), 3, 3},
      {"2 x 3 source", 2, 3, QRectF(0.25, 0.5, 1.5, 2), 4, 4},
      {"4 x 4 source, 1 px out", 4, 4, QRectF(1.3, 1.6, 1, 1), 1, 1},
      {"4 x 4 source, 2 x 3 out", 4, 4, QRectF(0.7, -0.2, 2.2, 3.1), 2, 3},
      {"odd widths 5", 40, 9, QRectF(0.33, 0.66, 5.0, 4.0), 5, 4},
      {"odd widths 7", 40, 9, QRectF(1.25, 0.1, 7 * 1.2, 8), 7, 8},
      {"odd widths 13", 40, 9, QRectF(2.75, 0.9, 13 * 0.8, 8), 13, 8},
      {"odd widths 37", 40, 9, QRectF(1.5, 0.5, 37, 8), 37, 8},
  };
  KernelGuard guard;
  uint64_t seed = 1;
  for (const auto& c : cases)
    for (QImage::Format f : {QImage::Format_RGB888, QImage::Format_RGBA8888})
      for (bool harsh : {false, true}) {
        // The seed moves on with each combination, so the images differ from one another but are
        // the same on each run.
        const QImage src = noise(c.sw, c.sh, f, harsh, seed++);
        // Pixel centres lie at half positions, so result x reads source left + (x + 0.5)·a − 0.5,
        // which is a·x plus the offset left + 0.5·a − 0.5. For the 2x enlargement a is 20 / 40 =
        // 0.5 and the x offset is 5.5 + 0.25 − 0.5 = 5.25.
        const double a = c.box.width() / c.w, d = c.box.height() / c.h;
        const cv::Mat want = library_warp(pixels(src), cv::Size(c.w, c.h), a, c.box.left() + 0.5 * a - 0.5, d,
                                          c.box.top() + 0.5 * d - 0.5);
        for (imaging::WarpKernel k : kernels) {
          imaging::set_warp_kernel(k);
          const QImage got = imaging::warp_box(src, c.box, c.w, c.h);
          // This has to hold before the bytes are compared, because pixels() picks the channel
          // count from the format.
          ASSERT_EQ(got.format(), f);
          EXPECT_EQ(first_difference(pixels(got), want), "")
              << c.what << (f == QImage::Format_RGB888 ? ", RGB" : ", RGBA") << (harsh ? ", 0/255" : "")
              << ", " << kernel_name(k);
        }
      }
}

TEST(Compose, ScaledCubicWarpCoversOddMaps) {
  // Maps warp_box does not make, straight into the warp: mirrored, far
  // outside the image, a whole source row, and types left to the library.
  const struct {
    const char* what;
    int type;
    double a, tx, d, ty;
  } cases[] = {
      {"mirrored", CV_8UC3, -1.0003, 70.2, -0.9999, 40.6},
      {"far outside", CV_8UC4, 1.02, -500.3, 0.98, 900.7},
      {"one source column", CV_8UC3, 0, 20.4, 1.1, 3.3},
      {"grey, done by the library", CV_8UC1, 1.1, 2.2, 0.9, 1.3},
      {"not a number, done by the library", CV_8UC4, std::nan(""), 2.2, 0.9, 1.3},
  };
  KernelGuard guard;
  for (const auto& c : cases) {
    cv::Mat src(45, 75, c.type);
    cv::randu(src, 0, 256);
    const cv::Mat want = library_warp(src, cv::Size(67, 41), c.a, c.tx, c.d, c.ty);
    for (imaging::WarpKernel k : kernels) {
      imaging::set_warp_kernel(k);
      // The result is allocated beforehand because warp_scaled_cubic is given no size; it has the
      // size and type that the library was asked for.
      cv::Mat got(41, 67, c.type);
      imaging::warp_scaled_cubic(src, got, c.a, c.tx, c.d, c.ty);
      EXPECT_EQ(first_difference(got, want), "") << c.what << ", " << kernel_name(k);
    }
  }
}

TEST(Compose, BlurEdges) {
  // A border of −1 stands for "clearly darker than the 200 inside" instead of an exact value. With
  // Zero, nearly half of the kernel's weight falls outside at x = 0, which leaves a little over
  // half of 200. Row 20 is more than six sigma from the top and bottom, so only the left edge has
  // an effect there.
  const struct {
    imaging::Edge edge;
    int border;  // at (0, 20) of a flat 200 grey
  } grey_cases[] = {{imaging::Edge::Zero, -1}, {imaging::Edge::Extend, 200}};
  for (const auto& c : grey_cases) {
    QImage g = flat(40, 40, QColor(200, 200, 200), QImage::Format_Grayscale8);
    imaging::gaussian_blur(g, 3.0, c.edge);
    if (c.border < 0)
      EXPECT_LT(px(g, 0, 20).red(), 150);
    else
      EXPECT_EQ(px(g, 0, 20).red(), c.border);
    EXPECT_EQ(px(g, 20, 20).red(), 200);
  }
  // Format_Mono packs eight pixels into a byte, and the blur refuses it with an exception.
  QImage odd(4, 4, QImage::Format_Mono);
  EXPECT_THROW(imaging::gaussian_blur(odd, 2.0), std::invalid_argument);

  // By default opaque images extend their edge; layers with alpha fade out at theirs.
  QImage opaque = flat(40, 30, QColor(200, 100, 50));
  imaging::gaussian_blur(opaque, 5);
  EXPECT_EQ(px(opaque, 0, 0), QColor(200, 100, 50));
  QImage layer = flat(40, 30, QColor(200, 100, 50), QImage::Format_RGBA8888);
  imaging::gaussian_blur(layer, 5);
  EXPECT_EQ(layer.format(), QImage::Format_RGBA8888);
  // At a corner the layer fades in both directions, so the alpha falls to well under half. The
  // centre is about three sigma from the nearest edge and stays almost opaque.
  EXPECT_LT(px(layer, 0, 0).alpha(), 160);
  EXPECT_GT(px(layer, 20, 15).alpha(), 250);
  // Transparent surroundings must lower the alpha and not the colour. If the channels were blurred
  // without regard to alpha, red would sink here along with it.
  EXPECT_NEAR(px(layer, 0, 0).red(), 200, 2);  // straight colour kept
  QImage mask = flat(40, 30, QColor(255, 255, 255), QImage::Format_Grayscale8);
  imaging::gaussian_blur(mask, 5, imaging::Edge::Zero);
  EXPECT_LT(qGray(mask.pixel(0, 0)), 160);
}

TEST(Compose, PasteThroughAMask) {
  QImage dst = flat(4, 2, QColor(200, 0, 0));
  const QImage src = flat(4, 2, QColor(0, 0, 100));
  // A mask value m moves the target by m / 255 of the way to the source. For 51 that is 0.2: red
  // 200 − 40 = 160 and blue 0.2 × 100 = 20. For 128 red is 99.6 and blue 50.2, rounded to 100 and
  // 50.
  imaging::paste_masked(dst, src, mask_of({0, 51, 255, 128}));
  EXPECT_EQ(px(dst, 0, 1), QColor(200, 0, 0));
  EXPECT_EQ(px(dst, 1, 1), QColor(160, 0, 20));
  EXPECT_EQ(px(dst, 2, 1), QColor(0, 0, 100));
  EXPECT_EQ(px(dst, 3, 0), QColor(100, 0, 50));
  // The source's own alpha counts too.
  QImage dst2 = flat(4, 2, QColor(200, 0, 0));
  // The mask is fully open, but the source's alpha of 0 multiplies it to nothing, so the target
  // keeps its red.
  imaging::paste_masked(dst2, flat(4, 2, QColor(0, 0, 100, 0), QImage::Format_RGBA8888), mask_of({255, 255, 255, 255}));
  EXPECT_EQ(px(dst2, 2, 0), QColor(200, 0, 0));
  // A 2 × 2 mask does not match the 4 × 2 source, which is an error and not a reason to clip.
  EXPECT_THROW(imaging::paste_masked(dst, src, mask_of({1, 2})), std::invalid_argument);

  // Clipped at the left.
  QImage black = flat(10, 4, QColor(0, 0, 0));
  // At x = −1 the first source column falls off and the mask must shift along with the source.
  // Target column 0 therefore gets mask value 128 (255 → 128, 100 → 50), column 1 gets 255 and
  // column 2 gets 64.
  imaging::paste_masked(black, flat(4, 2, QColor(255, 100, 0)), mask_of({0, 128, 255, 64}), QPoint(-1, 0));
  EXPECT_EQ(px(black, 0, 0), QColor(128, 50, 0));
  EXPECT_EQ(px(black, 1, 0), QColor(255, 100, 0));
  EXPECT_EQ(px(black, 2, 0), QColor(64, 25, 0));

  // A flat colour through a ramp.
  QImage page = flat(2, 5, QColor(255, 255, 255));
  imaging::fill_through(page, QColor(0, 0, 0), imaging::grey_ramp(2, 5));
  // Row y of the ramp is 255 · y / 4 rounded: 63.75 becomes 64, 127.5 becomes 128 and 191.25
  // becomes 191. Black painted through it on white leaves 255 minus that value.
  const int ramp[5] = {0, 64, 128, 191, 255};
  for (int y = 0; y < 5; ++y) EXPECT_EQ(px(page, 1, y).red(), 255 - ramp[y]) << y;
}

TEST(Compose, AlphaOverClipsAndBlends) {
  QImage clear = flat(4, 2, QColor(0, 0, 0, 0), QImage::Format_RGBA8888);
  const QImage half = flat(2, 2, QColor(0, 200, 0, 128), QImage::Format_RGBA8888);
  // Only the top left pixel of the 2 × 2 source lands on the 4 × 2 target. Over full transparency
  // it must arrive unchanged, with its straight colour and its own alpha.
  imaging::alpha_over(clear, half, {3, 1});  // only (3, 1) is inside
  EXPECT_EQ(px(clear, 3, 1), QColor(0, 200, 0, 128));
  EXPECT_EQ(px(clear, 2, 1), QColor(0, 0, 0, 0));
  EXPECT_EQ(px(clear, 3, 0), QColor(0, 0, 0, 0));

  // A premultiplied source gives the same as its straight form.
  for (const QImage& src : {half, half.convertToFormat(QImage::Format_RGBA8888_Premultiplied)}) {
    QImage opaque = flat(4, 2, QColor(200, 0, 0, 255), QImage::Format_RGBA8888);
    imaging::alpha_over(opaque, src);
    // The source covers 128 / 255 of the pixel: red keeps 200 × 127 / 255 = 99.6 and green gains
    // 200 × 128 / 255 = 100.4, both 100 after rounding.
    EXPECT_EQ(px(opaque, 0, 0), QColor(100, 100, 0, 255));
    // Half over half: alpha 0.75, colour weighted by coverage.
    QImage under = flat(4, 2, QColor(200, 0, 0, 128), QImage::Format_RGBA8888);
    imaging::alpha_over(under, src);
    const QColor c = px(under, 0, 0);
    // The lower layer still shows with 128 × 127 / 255 = 63.7, so the alpha is 128 + 63.7 = 191.7.
    // Red is 200 × 63.7 / 191.7 = 66.5 and green 200 × 128 / 191.7 = 133.5.
    EXPECT_NEAR(c.alpha(), 192, 1);
    EXPECT_NEAR(c.red(), 67, 1);
    EXPECT_NEAR(c.green(), 133, 1);
  }

  // Onto RGB: alpha 0 keeps, 255 takes, 128 mixes.
  QImage a = flat(3, 1, QColor(0, 0, 0), QImage::Format_RGBA8888);
  a.setPixelColor(0, 0, QColor(255, 255, 255, 0));
  a.setPixelColor(1, 0, QColor(255, 255, 255, 255));
  a.setPixelColor(2, 0, QColor(255, 255, 255, 128));
  QImage under = flat(3, 1, QColor(0, 0, 0));
  imaging::alpha_over(under, a);
  EXPECT_EQ(px(under, 0, 0), QColor(0, 0, 0));
  EXPECT_EQ(px(under, 1, 0), QColor(255, 255, 255));
  EXPECT_EQ(px(under, 2, 0), QColor(128, 128, 128));

  // An RGB source is copied, clipped; a null one pastes nothing.
  QImage dst = flat(10, 4, QColor(0, 0, 0));
  // Of the 3 × 2 source at (8, 3) only two pixels, columns 8 and 9 of the last row, are inside the
  // 10 × 4 target.
  imaging::alpha_over(dst, flat(3, 2, QColor(1, 2, 3)), QPoint(8, 3));
  EXPECT_EQ(px(dst, 9, 3), QColor(1, 2, 3));
  EXPECT_EQ(px(dst, 7, 3), QColor(0, 0, 0));
  const QImage before = dst;
  imaging::alpha_over(dst, QImage(), QPoint(0, 0));
  EXPECT_EQ(dst, before);
}

TEST(Compose, MaskAlphaMultiplies) {
  const QImage out = imaging::mask_alpha(flat(4, 2, QColor(10, 20, 30, 128), QImage::Format_RGBA8888), mask_of({0, 255, 128, 64}));
  ASSERT_EQ(out.format(), QImage::Format_RGBA8888);
  EXPECT_EQ(px(out, 0, 0).alpha(), 0);
  EXPECT_EQ(px(out, 1, 0), QColor(10, 20, 30, 128));
  // The two alphas multiply: 128 × 128 / 255 = 64.25, stored as 64.
  EXPECT_EQ(px(out, 2, 0).alpha(), 64);
  // A source without alpha counts as 255 throughout, so the result takes the mask's value as it
  // is.
  EXPECT_EQ(px(imaging::mask_alpha(flat(4, 2, Qt::white), mask_of({0, 255, 128, 64})), 3, 1).alpha(), 64);
}

TEST(Compose, BlendsTruncate) {
  // 255 + 0.55 × (30 − 255) = 131.25.
  QImage w = flat(2, 2, QColor(255, 255, 255));
  imaging::blend(w, QColor(30, 255, 0), 0.55);
  // Blue tells truncation from rounding: 255 − 0.55 × 255 = 114.75 must give 114, where rounding
  // would give 115.
  EXPECT_EQ(px(w, 1, 1), QColor(131, 255, 114));
  QImage v = flat(2, 2, QColor(255, 255, 255));
  imaging::blend(v, flat(2, 2, QColor(30, 255, 0)), 0.55);
  // An image of one flat colour has to blend to the same bytes as the colour itself.
  EXPECT_EQ(v, w);
}

// Noise of w × h in `format`, the same for the same seed.
QImage noise(int w, int h, QImage::Format format, unsigned seed) {
  QImage im(w, h, format);
  unsigned v = seed;
  for (int y = 0; y < h; ++y) {
    uchar* row = im.scanLine(y);
    // A linear congruential generator whose unsigned overflow simply wraps. The byte is taken from
    // the upper bits because the low bits of such a generator repeat after a few steps. The whole
    // stride is filled, padding included.
    for (qsizetype i = 0; i < im.bytesPerLine(); ++i) row[i] = uchar((v = v * 1103515245u + 12345u) >> 23);
  }
  return im;
}

TEST(Compose, ThreadedPixelLoopsGiveTheOneThreadBytes) {
  // Large enough for many bands; each result against the plain per-pixel rule.
  const QImage photo = noise(1500, 900, QImage::Format_RGB888, 7);
  for (double weight : {0.0, 0.45, 0.55, 1.0}) {
    // Both copies share photo's pixels until a blend writes to them, so photo stays available as
    // the untouched input for the comparison.
    QImage with_colour = photo, with_image = photo;
    const QImage other = noise(1500, 900, QImage::Format_RGB888, 8);
    imaging::blend(with_colour, QColor(244, 10, 128), weight);
    imaging::blend(with_image, other, weight);
    const int colour[3] = {244, 10, 128};
    // The results are gathered in flags and checked once per weight, since an EXPECT for each of
    // the 4,050,000 bytes would be slow and could flood the log.
    bool same_colour = true, same_image = true;
    for (int y = 0; y < photo.height(); ++y)
      for (int i = 0; i < photo.width() * 3; ++i) {
        // The reference rule computes in double and truncates with int(), so weight 0 gives back a
        // exactly and weight 1 gives b.
        auto lerp = [&](int a, int b) { return std::clamp(int(double(a) + weight * (double(b) - double(a))), 0, 255); };
        const int a = photo.constScanLine(y)[i];
        same_colour &= with_colour.constScanLine(y)[i] == lerp(a, colour[i % 3]);
        same_image &= with_image.constScanLine(y)[i] == lerp(a, other.constScanLine(y)[i]);
      }
    EXPECT_TRUE(same_colour) << weight;
    EXPECT_TRUE(same_image) << weight;
  }

  // QImage's own conversion is the reference, here for an opaque source and below for one with
  // random alpha.
  EXPECT_TRUE(imaging::premultiplied_rgba(photo) == photo.convertToFormat(QImage::Format_RGBA8888_Premultiplied));
  const QImage straight = noise(700, 300, QImage::Format_RGBA8888, 9);
  EXPECT_TRUE(imaging::premultiplied_rgba(straight) == straight.convertToFormat(QImage::Format_RGBA8888_Premultiplied));

  for (QImage::Format f : {QImage::Format_RGB888, QImage::Format_Grayscale8, QImage::Format_RGBA8888,
                           QImage::Format_ARGB32_Premultiplied}) {
    QImage want(1001, 700, f);
    want.fill(QColor(252, 252, 250));
    const QImage got = imaging::filled_image(1001, 700, f, QColor(252, 252, 250));
    ASSERT_EQ(got.format(), f);
    bool same = true;
    for (int y = 0; y < 700; ++y)
      same &= std::memcmp(got.constScanLine(y), want.constScanLine(y), size_t(1001 * got.depth() / 8)) == 0;
    EXPECT_TRUE(same) << int(f);
  }

  // The bicubic turn of an opaque card keeps colours at or under alpha.
  const QImage turned = imaging::rotate_expand(photo, -3, imaging::Sampling::Bicubic);
  // Bicubic weights can be negative and overshoot at the card's edge. In premultiplied data a
  // colour above its alpha is no valid pixel, so each of the three bytes is held against the
  // fourth, the alpha.
  bool premultiplied = true;
  for (int y = 0; y < turned.height(); ++y)
    for (int x = 0; x < turned.width(); ++x) {
      const uchar* p = turned.constScanLine(y) + 4 * x;
      premultiplied &= p[0] <= p[3] && p[1] <= p[3] && p[2] <= p[3];
    }
  EXPECT_TRUE(premultiplied);
}

TEST(Compose, BlurredBoxIsTheBlurOfTheWholeCanvas) {
  struct Case {
    QSize size;
    QRect box;
    double sigma;
  };
  const Case cases[] = {
      {{816, 979}, {40, 50, 736, 879}, 18},      // a polaroid shadow at 1020 px wide
      {{700, 500}, {3, 290, 690, 200}, 6.5},     // near the edges
      {{300, 300}, {40, 50, 200, 200}, 18},      // too small to cut: blurred whole
      {{1200, 640}, {100, 60, 1000, 520}, 2.2},
  };
  for (const Case& c : cases) {
    // The reference draws the box at value 110 on a black canvas and blurs all of it. blurred_box
    // receives only the geometry, the value and sigma, and must come to the same bytes.
    QImage want(c.size, QImage::Format_Grayscale8);
    want.fill(0);
    // QRect::bottom() is the last row inside the box, hence the <=: a top of 50 and a height of
    // 879 end at row 928.
    for (int y = c.box.top(); y <= c.box.bottom(); ++y) std::memset(want.scanLine(y) + c.box.left(), 110, size_t(c.box.width()));
    imaging::gaussian_blur(want, c.sigma, imaging::Edge::Zero);
    const QImage got = imaging::blurred_box(c.size, c.box, 110, c.sigma);
    ASSERT_EQ(got.size(), c.size);
    bool same = true;
    for (int y = 0; y < c.size.height(); ++y)
      same &= std::memcmp(got.constScanLine(y), want.constScanLine(y), size_t(c.size.width())) == 0;
    EXPECT_TRUE(same) << c.size.width() << "x" << c.size.height() << " sigma " << c.sigma;
  }
}

TEST(Compose, PartOfAPerspectiveWarpIsTheWholeWarpCut) {
  cv::Mat src(300, 200, CV_8UC3);
  cv::randu(src, 0, 256);
  // The source corners run clockwise from the top left. The `to` points must be in the same order,
  // since getPerspectiveTransform pairs them by index.
  const cv::Point2f from[4] = {{0, 0}, {200, 0}, {200, 300}, {0, 300}};
  struct Case {
    cv::Point2f to[4];
    cv::Size dsize;
  };
  const Case cases[] = {
      {{{220.5f, 70.25f}, {380, 76}, {378, 310}, {223, 315}}, {600, 400}},
      {{{10, 5}, {590, 40}, {560, 390}, {30, 370}}, {600, 400}},  // nearly the whole destination
      {{{-50, -20}, {150, 10}, {140, 200}, {-40, 180}}, {333, 211}},  // off the left and top edges
  };
  for (const Case& c : cases) {
    const cv::Mat M = cv::getPerspectiveTransform(from, c.to);
    for (int interpolation : {cv::INTER_LINEAR, cv::INTER_CUBIC, cv::INTER_LANCZOS4}) {
      cv::Mat whole;
      cv::warpPerspective(src, whole, M, c.dsize, interpolation, cv::BORDER_CONSTANT, cv::Scalar());
      const cv::Rect reach = imaging::warp_reach(M, src.size(), c.dsize, 4);
      // Three regions are cut: the reach itself, an arbitrary one that ignores where the source
      // lands, and the full destination.
      for (const cv::Rect roi : {reach, cv::Rect(37, 11, 190, 133), cv::Rect(cv::Point(0, 0), c.dsize)}) {
        const cv::Mat part = imaging::warp_perspective_part(src, M, c.dsize, roi, interpolation);
        // The part is expected to be clipped to the destination, so the same rectangle is cut from
        // the whole warp for the comparison.
        const cv::Rect r = roi & cv::Rect(cv::Point(0, 0), c.dsize);
        ASSERT_EQ(part.size(), r.size());
        EXPECT_EQ(cv::norm(part, whole(r), cv::NORM_INF), 0) << interpolation << " " << r;
      }
      // Nothing of the source lands outside its reach.
      cv::Mat outside = whole.clone();
      // The border is a constant zero, so once the reach is cleared any value left over was drawn
      // outside it. A reach that is too small would lose such pixels. countNonZero accepts one
      // channel only, hence the reshape.
      outside(reach).setTo(cv::Scalar::all(0));
      EXPECT_EQ(cv::countNonZero(outside.reshape(1)), 0) << interpolation;
    }
  }
}

TEST(Compose, RotationEnlargesTheCanvas) {
  // A quarter turn swaps the sides exactly.
  const QImage q = imaging::rotate_expand(flat(40, 10, Qt::red), 90, imaging::Sampling::Nearest);
  EXPECT_EQ(q.size(), QSize(10, 40));
  EXPECT_EQ(q.format(), QImage::Format_RGBA8888_Premultiplied);
  // 3° clockwise of the 496 × 579 shadow canvas.
  QImage grey = flat(496, 579, QColor(255, 255, 255), QImage::Format_Grayscale8);
  const QImage g = imaging::rotate_expand(grey, -3, imaging::Sampling::Nearest);
  // The sides of the turned bounding box, rounded up: 496·cos 3° + 579·sin 3° = 525.6 gives 526,
  // and 496·sin 3° + 579·cos 3° = 604.2 gives 605.
  EXPECT_EQ(g.size(), QSize(526, 605));
  EXPECT_EQ(g.format(), QImage::Format_Grayscale8);
  // A grey image has no alpha to mark the uncovered corners, so they must be 0; for a shadow mask
  // that means no shadow.
  EXPECT_EQ(qGray(g.pixel(0, 0)), 0);
  EXPECT_EQ(qGray(g.pixel(263, 302)), 255);
  // Clockwise: the bar's right end goes down.
  const QImage bar = imaging::rotate_expand(flat(100, 10, Qt::blue), -30, imaging::Sampling::Bicubic);
  // The mean row of a range of columns, weighted by alpha so that the transparent surroundings do
  // not count.
  auto mean_y = [&](int x0, int x1) {
    double s = 0, n = 0;
    for (int y = 0; y < bar.height(); ++y)
      for (int x = x0; x < x1; ++x) {
        const int a = qAlpha(bar.pixel(x, y));
        s += a * y;
        n += a;
      }
    return s / n;
  };
  // The centres of the two halves are 50 pixels apart along the bar, so at 30° they differ by 50 ×
  // sin 30° = 25 rows. The bound of 20 leaves room for the cut at mid-width.
  EXPECT_GT(mean_y(bar.width() / 2, bar.width()), mean_y(0, bar.width() / 2) + 20);
  EXPECT_EQ(qAlpha(bar.pixel(0, 0)), 0);
}

TEST(FontTest, OpensAndDrawsAtItsAnchors) {
  const QString file = fontkit::dejavu("DejaVuSans.ttf");
  fixtures::TempDir dir;
  fontkit::write_broken(dir.file("broken.ttf"));
  EXPECT_FALSE(imaging::Font::open(file, 0));
  EXPECT_FALSE(imaging::Font::open(dir.file("broken.ttf"), 20));
  const imaging::Font b = imaging::Font::builtin();
  EXPECT_TRUE(b.file().isEmpty());
  EXPECT_EQ(b.px(), 11);
  EXPECT_GT(b.advance("abc"), 0);

  const imaging::Font f = *imaging::Font::open(file, 40);
  EXPECT_EQ(f.file(), file);
  EXPECT_EQ(f.px(), 40);
  EXPECT_GT(f.ascent(), f.descent());
  const double cap = QFontMetricsF(f.qfont()).capHeight();
  // An H stands flat on the baseline, so the bottom of the ink shows where the baseline went.
  // LeftTop and RightTop put it one ascent below y. Middle centres the span from ascent to descent
  // on y, which puts the baseline at y + (ascent − descent) / 2.
  const struct {
    imaging::Anchor anchor;
    double ink_left_or_right, ink_bottom;  // expected ink right edge for RightTop
  } cases[] = {
      {imaging::Anchor::LeftTop, 100, 50 + f.ascent()},
      {imaging::Anchor::RightTop, 100, 50 + f.ascent()},
      {imaging::Anchor::LeftBaseline, 100, 50},
      {imaging::Anchor::Middle, 100 - f.advance("HH") / 2, 50 + (f.ascent() - f.descent()) / 2},
  };
  for (const auto& c : cases) {
    QImage im = flat(300, 200, Qt::white);
    QPainter p(&im);
    f.draw(p, QPointF(100, 50), "HH", Qt::black, c.anchor);
    p.end();
    const QRect r = ink(im);
    if (c.anchor == imaging::Anchor::RightTop)
      EXPECT_NEAR(r.right() + 1, c.ink_left_or_right, 4);
    else
      EXPECT_NEAR(r.left(), c.ink_left_or_right, 5);
    EXPECT_NEAR(r.bottom() + 1, c.ink_bottom, 1.5) << int(c.anchor);
    EXPECT_NEAR(r.height(), cap, 2);
  }
}

TEST(MaskAlpha, OpaqueAndTranslucentSourcesTakeTheMaskTimesTheirAlpha) {
  QImage rgb(5, 2, QImage::Format_RGB888), rgba(5, 2, QImage::Format_RGBA8888);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) {
      rgb.setPixelColor(x, y, QColor(10 * x, 20 + y, 200 - x));
      // Alpha runs 0, 60, 120, 180, 240 across the row, so each mask value meets a different
      // alpha.
      rgba.setPixelColor(x, y, QColor(10 * x, 20 + y, 200 - x, 60 * x));
    }
  const QImage m = mask_of({0, 1, 128, 254, 255});
  for (const QImage& src : {rgb, rgba}) {
    const QImage out = imaging::mask_alpha(src, m);
    ASSERT_EQ(out.format(), QImage::Format_RGBA8888);
    const QImage want = src.convertToFormat(QImage::Format_RGBA8888);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 5; ++x) {
        const uchar* o = out.constScanLine(y) + 4 * x;
        const uchar* w = want.constScanLine(y) + 4 * x;
        // Colours must survive even where the resulting alpha is 0.
        EXPECT_EQ(o[0], w[0]);
        EXPECT_EQ(o[1], w[1]);
        EXPECT_EQ(o[2], w[2]);
        // Adding 127 before dividing rounds to the nearest integer: alpha 120 under mask 128 gives
        // (15360 + 127) / 255 = 60. For the opaque source w[3] is 255 and the formula returns the
        // mask value itself.
        EXPECT_EQ(o[3], (w[3] * m.constScanLine(y)[x] + 127) / 255) << x << "," << y;
      }
  }
  EXPECT_THROW(imaging::mask_alpha(rgb, mask_of({1, 2})), std::invalid_argument);
}
