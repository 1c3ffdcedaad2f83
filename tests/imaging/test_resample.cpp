/*
 * Checks imaging::resample from two sides: by properties of the result, such as flat areas staying
 * flat and stripes turning grey, and by byte equality with a plain scalar reference. The
 * reference, ref_resample, takes its weights from the library's own compute_coeffs, so the
 * comparison covers the passes, their order and their rounding, while the weights are covered by
 * the property tests. The choice between vector and plain kernels is a switch outside any object,
 * set through use_avx2; the byte comparison runs under both settings and ends with it on.
 */
#include "imaging/resample.h"
#include "imaging/resample_kernels.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <optional>

using imaging::Filter;

namespace {

// Columns alternating black and white: the worst case for aliasing.
cv::Mat stripes(int w, int h) {
  cv::Mat m(h, w, CV_8UC1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m.at<uint8_t>(y, x) = (x % 2) ? 255 : 0;
  return m;
}

double spread(const cv::Mat& m) {
  double lo, hi;
  cv::minMaxLoc(m, &lo, &hi);
  return hi - lo;
}

}  // namespace

TEST(Resample, StrongShrinkAveragesInsteadOfAliasing) {
  // Each output column covers 1999 / 131 = 15.26 stripes, so a window that grows with the shrink
  // averages to about 127.5 wherever it falls.
  const cv::Mat src = stripes(1999, 40);
  // The box counts whole pixels, so a window of 15 or 16 stripes may hold one
  // white stripe more than black ones.
  const struct {
    Filter f;
    // For the box, a window of 15 stripes holds 7 or 8 white ones, giving 7 * 255 / 15 = 119 or 8
    // * 255 / 15 = 136. That is a spread of 17, just under the limit of 18.
    double max_spread;
  } cases[] = {{Filter::Lanczos, 3}, {Filter::Bicubic, 3}, {Filter::Bilinear, 3}, {Filter::Box, 18}};
  for (const auto& [f, max_spread] : cases) {
    const cv::Mat out = imaging::resample(src, 131, 40, f);
    EXPECT_EQ(out.cols, 131);
    // Three output columns are left out at each end, where the image border cuts the window short
    // and the stripes no longer balance.
    EXPECT_LE(spread(out.colRange(3, 128)), max_spread) << int(f);
    EXPECT_NEAR(cv::mean(out)[0], 127.5, 2.0) << int(f);
  }
  // The fixed-support kernel of OpenCV shows the stripes as beats.
  cv::Mat cv_out;
  // This is the control: it shows that the picture does provoke aliasing, so the small spreads
  // above are a result of the filter and not of a harmless input.
  cv::resize(src, cv_out, cv::Size(131, 40), 0, 0, cv::INTER_LANCZOS4);
  EXPECT_GT(spread(cv_out), 60.0);
}

TEST(Resample, FlatImagesStayFlatAtEverySizeAndChannelCount) {
  const struct {
    // The source is 200x120, so the cases mix shrinking, enlarging, both at once in different
    // directions, and a reduction to a single pixel.
    int cn, w, h;
  } cases[] = {{1, 10, 7}, {2, 300, 5}, {3, 57, 91}, {4, 1, 1}, {3, 640, 480}};
  for (const auto& c : cases) {
    // The scalar has four values and only the first cn of them are used, which lets one colour
    // serve every channel count.
    cv::Mat src(120, 200, CV_8UC(c.cn), cv::Scalar(10, 200, 77, 255));
    const cv::Mat out = imaging::resample(src, c.w, c.h, Filter::Lanczos);
    ASSERT_EQ(out.size(), cv::Size(c.w, c.h));
    ASSERT_EQ(out.type(), src.type());
    cv::Mat diff;
    cv::absdiff(out, cv::Scalar(10, 200, 77, 255), diff);
    // A single step of difference fails. The weights of each output pixel must therefore still add
    // up to one after rounding to fixed point, negative lobes included. countNonZero takes one
    // channel, hence the reshape.
    EXPECT_EQ(cv::countNonZero(diff.reshape(1)), 0) << c.cn << " " << c.w << "x" << c.h;
  }
}

TEST(Resample, BoxHalvingIsTheBlockMean) {
  // The blocks are 0, 10, 20, 30 with mean 15 and 100, 200, 50, 50 with mean 100. The row and
  // column means on the way are whole numbers too, so the order of the passes cannot matter here.
  cv::Mat src = (cv::Mat_<uint8_t>(2, 4) << 0, 10, 100, 200, 20, 30, 50, 50);
  const cv::Mat out = imaging::resample(src, 2, 1, Filter::Box);
  EXPECT_EQ(out.at<uint8_t>(0, 0), 15);
  EXPECT_EQ(out.at<uint8_t>(0, 1), 100);
}

TEST(Resample, SameSizeIsAnOwnCopy) {
  cv::Mat src = stripes(8, 4);
  cv::Mat out = imaging::resample(src, 8, 4);
  // Even when there is nothing to filter the result has its own pixels, so changing one image
  // leaves the other alone.
  EXPECT_NE(out.data, src.data);
  EXPECT_EQ(cv::countNonZero(out != src), 0);
}

TEST(Resample, RejectsUnsuitableInput) {
  EXPECT_THROW(imaging::resample(cv::Mat(4, 4, CV_32F), 2, 2), std::invalid_argument);
  EXPECT_THROW(imaging::resample(cv::Mat(4, 4, CV_8UC3), 0, 2), std::invalid_argument);
}

TEST(Resample, QImageKeepsFormatAndWeighsColourByAlpha) {
  // Left half opaque blue, right half fully transparent red: the red must
  // not bleed into the edge of the blue.
  QImage im(40, 10, QImage::Format_RGBA8888);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 40; ++x) im.setPixelColor(x, y, x < 20 ? QColor(0, 0, 255, 255) : QColor(255, 0, 0, 0));
  const QImage out = imaging::resample(im, 10, 3);
  EXPECT_EQ(out.format(), QImage::Format_RGBA8888);
  EXPECT_EQ(out.size(), QSize(10, 3));
  // Output column 4 covers source columns 16 to 19, the last blue ones, and a wider filter window
  // also reaches the red ones from 20 on. Weighted by their alpha of 0 these add no colour, only
  // transparency.
  const QColor edge = out.pixelColor(4, 1);
  EXPECT_GT(edge.alpha(), 100);
  EXPECT_LT(edge.red(), 3);

  QImage rgb(30, 20, QImage::Format_RGB32);
  rgb.fill(QColor(1, 2, 3));
  // RGB32 is the exception to keeping the format: it comes back as RGB888.
  EXPECT_EQ(imaging::resample(rgb, 3, 2).format(), QImage::Format_RGB888);
  QImage grey(30, 20, QImage::Format_Grayscale8);
  grey.fill(90);
  const QImage g = imaging::resample(grey, 7, 5, Filter::Bicubic);
  EXPECT_EQ(g.format(), QImage::Format_Grayscale8);
  EXPECT_EQ(qGray(g.pixel(3, 3)), 90);
}

TEST(Resample, FitLongest) {
  const struct {
    QSize in;
    // A value of 0 sets no limit, and an image that already fits is not enlarged. The short side
    // is never less than 1: 2 * 100 / 5000 = 0.04 gives 1.
    int max_side;
    QSize want;
  } cases[] = {{{6000, 4000}, 1280, {1280, 853}}, {{3000, 2000}, 1280, {1280, 853}},
               {{4000, 6000}, 1280, {853, 1280}}, {{1000, 800}, 1600, {1000, 800}},
               {{1000, 800}, 0, {1000, 800}},     {{5000, 2}, 100, {100, 1}},
               {{10, 5}, 4, {4, 2}},              {{7, 2}, 4, {4, 1}},  // 1.1428 -> 1
               {{8, 3}, 4, {4, 2}},               // 1.5 -> 2 (even)
               {{8, 5}, 4, {4, 2}}};              // 2.5 -> 2 (even)
  for (const auto& c : cases) EXPECT_EQ(imaging::fit_longest(c.in, c.max_side), c.want) << c.in.width() << "x" << c.in.height();
}

// The vector kernels must give the bytes of the plain fixed-point algorithm:
// a reference written out here (whole image, no band), compared byte for byte.
namespace {

namespace d = imaging::detail;

uint8_t ref_clip(int32_t v) {
  // Bicubic and Lanczos weights can push a sum below 0 or above 255 beside a hard edge, so the
  // clamp comes after the shift and before the narrowing to a byte, which would wrap.
  v >>= d::PRECISION_BITS;
  return uint8_t(std::clamp(v, 0, 255));
}

// Filters along x (horizontal) or y of src with the unshifted coefficients.
cv::Mat ref_pass(const cv::Mat& src, const d::Coeffs& c, bool horizontal) {
  const int cn = src.channels(), n = int(c.first.size());
  cv::Mat out = horizontal ? cv::Mat(src.rows, n, src.type()) : cv::Mat(n, src.cols, src.type());
  for (int y = 0; y < out.rows; ++y)
    for (int x = 0; x < out.cols; ++x)
      for (int ch = 0; ch < cn; ++ch) {
        // Only the position along the filtered axis selects the weights; the other coordinate
        // passes straight through.
        const int o = horizontal ? x : y;
        // Starting from one half in fixed point makes the later shift round to nearest instead of
        // down.
        int32_t acc = 1 << (d::PRECISION_BITS - 1);
        for (int i = 0; i < c.count[o]; ++i) {
          const int sx = horizontal ? c.first[o] + i : x, sy = horizontal ? y : c.first[o] + i;
          // The table holds ksize weights for each output position, of which the first count[o]
          // are in use. Samples of one channel lie cn bytes apart.
          acc += src.ptr<uint8_t>(sy)[sx * cn + ch] * c.weights[size_t(o) * c.ksize + i];
        }
        out.ptr<uint8_t>(y)[x * cn + ch] = ref_clip(acc);
      }
  return out;
}

cv::Mat ref_resample(const cv::Mat& src, const QRectF& box, int w, int h, Filter f) {
  const d::Kernel k = d::kernel_of(f);
  const d::Coeffs cx = d::compute_coeffs(src.cols, box.left(), box.right(), w, k);
  const d::Coeffs cy = d::compute_coeffs(src.rows, box.top(), box.bottom(), h, k);
  // An axis that keeps its size on whole pixels is cut out and not filtered, so it adds no
  // rounding.
  const bool same_x = d::identity(box.left(), box.right(), w), same_y = d::identity(box.top(), box.bottom(), h);
  auto along_x = [&](const cv::Mat& m) { return same_x ? m.colRange(int(box.left()), int(box.left()) + w).clone() : ref_pass(m, cx, true); };
  auto along_y = [&](const cv::Mat& m) { return same_y ? m.rowRange(int(box.top()), int(box.top()) + h).clone() : ref_pass(m, cy, false); };
  // The resampler reduces the rows first when that leaves fewer rows than
  // the filter reads.
  int rows_read = 0;
  for (int i = 0; i < h; ++i) rows_read = std::max(rows_read, cy.first[i] + cy.count[i]);
  rows_read -= cy.first[0];
  // Each pass rounds to 8 bits, so the order shows in the bytes and must match the resampler.
  // Going from 1000x300 to 7x3 leaves 3 rows of about 300 read, so rows go first; 13x7 to 41x29
  // gains rows, so columns go first.
  if (!same_y && !same_x && h < rows_read) return along_x(along_y(src));
  return along_y(along_x(src));
}

}  // namespace

TEST(Resample, VectorKernelsGiveTheBytesOfThePlainAlgorithm) {
  const struct {
    int sw, sh;
    QRectF box;  // empty: the whole image
    int w, h;
  } cases[] = {
      {37, 23, {}, 13, 11},        {13, 7, {}, 41, 29},          {1, 1, {}, 3, 2},
      {3, 2, {}, 1, 1},            {2, 3, {}, 2, 5},             {65, 33, {}, 65, 17},
      {50, 9, {}, 31, 9},          {257, 129, {}, 255, 127},     {97, 61, {}, 150, 95},
      {33, 1, {}, 17, 1},          {1, 40, {}, 1, 9},            {600, 400, {}, 531, 354},
      {1000, 300, {}, 7, 3},       {4000, 9, {}, 33, 2},         {71, 1500, {}, 5, 6},
      {80, 60, {3.25, 1.5, 67.5, 53.6}, 29, 17},                 {80, 60, {10.5, 20.25, 3.5, 3.25}, 33, 31},
      {80, 60, {5, 0, 20, 60}, 20, 7},                           {80, 60, {0.75, 2, 79.25, 1}, 3, 1},
  };
  const Filter filters[] = {Filter::Box, Filter::Bilinear, Filter::Bicubic, Filter::Lanczos};
  cv::RNG rng(45);
  for (const bool avx2 : {true, false}) {
    d::use_avx2(avx2);
    // The plain pass also makes every row on this thread alone: the same bytes.
    std::optional<imaging::OneThread> one;
    // The guard is made in the plain pass alone and ends with that pass, since the optional is
    // declared inside the loop.
    if (!avx2) one.emplace();
    for (const auto& c : cases)
      for (int cn = 1; cn <= 4; ++cn) {
        cv::Mat src(c.sh, c.sw, CV_8UC(cn));
        rng.fill(src, cv::RNG::UNIFORM, 0, 256);
        // A default QRectF has no width or height and so counts as empty.
        const QRectF box = c.box.isEmpty() ? QRectF(0, 0, c.sw, c.sh) : c.box;
        for (const Filter f : filters) {
          const cv::Mat want = ref_resample(src, box, c.w, c.h, f);
          const cv::Mat got = imaging::resample(src, box, c.w, c.h, f);
          // Stops here on a wrong size, because the comparison below needs matrices of equal size.
          ASSERT_EQ(got.size(), want.size());
          const cv::Mat differ = got != want;
          EXPECT_EQ(cv::countNonZero(differ.reshape(1)), 0)
              << (avx2 ? "avx2 " : "plain ") << c.sw << "x" << c.sh << " -> " << c.w << "x" << c.h << " box "
              << box.left() << "," << box.top() << " " << box.width() << "x" << box.height() << " cn " << cn
              << " filter " << int(f);
        }
      }
  }
  d::use_avx2(true);
}
