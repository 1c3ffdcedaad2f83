#include "culling/measures.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cmath>

using culling::FaceRow;

namespace {

cv::Mat flat(int w, int h, int v = 128) { return cv::Mat(h, w, CV_8UC1, cv::Scalar(v)); }

cv::Mat noise(int w, int h, int seed = 1) {
  cv::Mat m(h, w, CV_8UC1);
  cv::RNG rng{uint64_t(seed)};
  rng.fill(m, cv::RNG::UNIFORM, 0, 256);
  return m;
}

// One-pixel checkerboard: its Laplacian is +-4 x contrast everywhere.
cv::Mat checker(int w, int h, int contrast = 100) {
  cv::Mat m(h, w, CV_8UC1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m.at<uint8_t>(y, x) = uint8_t(((x + y) % 2) * contrast);
  return m;
}

FaceRow face(float x, float y, float w, float h) {
  FaceRow f{};
  f[0] = x;
  f[1] = y;
  f[2] = w;
  f[3] = h;
  return f;
}

cv::Mat rotated(const cv::Mat& m, double degrees) {
  cv::Mat out;
  const cv::Mat rot = cv::getRotationMatrix2D(cv::Point2f(m.cols / 2.f, m.rows / 2.f), degrees, 1.0);
  cv::warpAffine(m, out, rot, m.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  return out;
}

// Dark frame lines on a light wall: horizontal ones, vertical ones, or both.
cv::Mat scene(bool horizontal, bool vertical) {
  cv::Mat m = flat(1600, 1200, 200);
  for (int i = 1; i < 6; ++i) {
    if (horizontal) cv::line(m, {150, i * 200}, {1450, i * 200}, cv::Scalar(30), 6);
    if (vertical) cv::line(m, {i * 260, 150}, {i * 260, 1050}, cv::Scalar(30), 6);
  }
  return m;
}

cv::Vec4i segment(double degrees, double length) {
  const double r = degrees * M_PI / 180.0;
  return {1000, 1000, 1000 + int(std::lround(length * std::cos(r))), 1000 + int(std::lround(length * std::sin(r)))};
}

}  // namespace

TEST(Sharpness, FlatIsZeroAndContrastScalesTheVariance) {
  EXPECT_DOUBLE_EQ(culling::_sharpness(flat(50, 40)), 0.0);
  EXPECT_DOUBLE_EQ(culling::_region_sharp(flat(50, 40), {}), 0.0);
  EXPECT_DOUBLE_EQ(culling::_region_sharp(flat(500, 400), {face(10, 10, 100, 100)}), 0.0);
  EXPECT_NEAR(culling::_sharpness(checker(40, 30, 100)), 160000.0, 1e-6);
  EXPECT_NEAR(culling::_sharpness(checker(40, 30, 50)), 40000.0, 1e-6);
  EXPECT_THROW(culling::_sharpness(cv::Mat()), cv::Exception);
}

TEST(Sharpness, RegionIsFilteredAsAnImageOfItsOwn) {
  // A flat face region surrounded by noise: the noise outside must not leak
  // in through the border of the region.
  cv::Mat m = noise(400, 300);
  m(cv::Rect(100, 100, 120, 100)).setTo(90);
  EXPECT_DOUBLE_EQ(culling::_region_sharp(m, {face(100, 100, 120, 100)}), 0.0);
}

TEST(Sharpness, FacesOrTiles) {
  cv::Mat m = flat(400, 300);
  noise(100, 75).copyTo(m(cv::Rect(300, 225, 100, 75)));  // the sharpest tile, bottom-right
  const double tiles = culling::_region_sharp(m, {});
  EXPECT_GT(tiles, 1000.0);
  EXPECT_DOUBLE_EQ(culling::_sharpness(m(cv::Rect(300, 225, 100, 75))), tiles);
  // A 20 x 20 face (400 pixels) is too small: tiles again.
  EXPECT_DOUBLE_EQ(culling::_region_sharp(m, {face(10, 10, 20, 20)}), tiles);
  // A face cut by the bottom edge down to 10 x 40 = 400 pixels: tiles too.
  EXPECT_DOUBLE_EQ(culling::_region_sharp(m, {face(0, 260, 10, 100)}), tiles);
  // A measured flat face wins over the tiles, even at 0.
  EXPECT_DOUBLE_EQ(culling::_region_sharp(m, {face(0, 0, 60, 60)}), 0.0);
}

TEST(Sharpness, BoxStartingOffTheImageKeepsItsSize) {
  // x = -10.7 truncates to -10, is raised to 0 and keeps the width 100, so
  // the region spans columns 0..99 and reaches the texture at 95..99.
  cv::Mat m = flat(300, 200);
  noise(5, 100).copyTo(m(cv::Rect(95, 0, 5, 100)));
  EXPECT_GT(culling::_region_sharp(m, {face(-10.7f, 0, 100, 100)}), 0.0);
  EXPECT_DOUBLE_EQ(culling::_region_sharp(m, {face(-10.7f, 0, 95, 100)}), 0.0);
}

TEST(Sharpness, FaceValuesAreScaledBySize) {
  const cv::Mat m = checker(500, 100);
  const double v = 160000.0;
  const struct {
    std::vector<FaceRow> faces;
    double want;
  } cases[] = {
      {{face(0, 0, 60, 60), face(80, 0, 400, 12)}, v * std::sqrt(200.0 / 80)},
      {{face(0, 0, 200, 40)}, v},
      {{face(0, 0, 450, 40)}, v * std::sqrt(200.0 / 450)},
      {{face(0, 0, 80, 80)}, v * std::sqrt(200.0 / 80)},
  };
  for (const auto& c : cases) EXPECT_NEAR(culling::_region_sharp(m, c.faces), c.want, 1e-6 * c.want);
}

TEST(Sharpness, TooFewRowsForTheTileGridFail) {
  EXPECT_THROW(culling::_region_sharp(flat(100, 3), {}), cv::Exception);
}

TEST(Shake, CoherenceOfGradientOrientation) {
  EXPECT_DOUBLE_EQ(culling::_shake(flat(640, 480)), 0.0);
  // Soft vertical stripes: every strong gradient points along x.
  cv::Mat stripes = flat(640, 480);
  for (int x = 0; x < 640; ++x) stripes.col(x).setTo(128 + 100 * std::sin(x * 0.2));
  EXPECT_GT(culling::_shake(stripes), 0.95);
  cv::Mat rings = flat(640, 640, 0);
  for (int r = 300; r > 0; r -= 12) cv::circle(rings, {320, 320}, r, cv::Scalar(r % 24 ? 220 : 30), -1, cv::LINE_AA);
  EXPECT_LT(culling::_shake(rings), 0.1);
  // Smaller photos are enlarged to width 512 first.
  EXPECT_GT(culling::_shake(stripes(cv::Rect(0, 0, 200, 100)).clone()), 0.95);
}

TEST(Tilt, SegmentStatistics) {
  const struct {
    std::vector<cv::Vec4i> segments;
    double median, conf;
  } cases[] = {
      {{}, 0, 0},
      {{segment(2, 500), segment(2, 500)}, 0, 0},  // two are too few
      {{segment(2, 500), segment(2, 500), segment(2.4, 500)}, 2.0, 1.0},
      {{segment(12, 500), segment(78, 500), segment(1, 500), segment(1, 500)}, 0, 0},  // 12 from a reference: out
      // Vertical deviations enter with their own sign, like horizontal ones.
      {{segment(87, 500), segment(87, 500), segment(87, 500)}, -3, 1.0},
      {{segment(-87, 500), segment(-87, 500), segment(-87, 500)}, 3, 1.0},
      // Weights 1, 1, 2 (references 180 and -180 weigh 1) on -1, 0, 3.
      {{segment(179, 1000), segment(180, 1000), segment(-177, 2000)}, 0, 0.5},
      // Only the 0-degree reference weighs 1.5: -1 from a = -1 outweighs +1 from a = 179... twice.
      {{segment(-1, 1000), segment(-179, 1000), segment(-179, 1000)}, 1, 2.0 / 3.5},
  };
  int n = 0;
  for (const auto& c : cases) {
    const auto [median, conf] = culling::_tilt_of_segments(c.segments);
    EXPECT_NEAR(median, c.median, 0.06) << "case " << n;
    EXPECT_NEAR(conf, c.conf, 1e-3) << "case " << n;  // integer end points
    ++n;
  }
}

TEST(Tilt, RotatedScenesWithEitherOrBothEdgeFamilies) {
  EXPECT_EQ(culling::_tilt(flat(800, 600)), std::make_pair(0.0, 0.0));
  // Counter-clockwise on screen (OpenCV's positive angle) raises the right
  // end of horizontal edges: a negative tilt, whichever edges show it.
  const struct {
    bool horizontal, vertical;
    double degrees;
  } cases[] = {{true, false, 4}, {false, true, 4}, {true, true, 4}, {true, true, -3}, {true, true, 0}};
  for (const auto& c : cases) {
    const auto [deg, conf] = culling::_tilt(rotated(scene(c.horizontal, c.vertical), c.degrees));
    EXPECT_NEAR(deg, -c.degrees, 0.6) << c.horizontal << c.vertical << " " << c.degrees;
    EXPECT_GT(conf, 0.55) << c.horizontal << c.vertical << " " << c.degrees;
  }
}

namespace {

// A 100 x 100 light image; an eye at (50, 50) with size 24 maps its patch
// 1:1 onto the 48 x 29 working patch (columns 26..73, rows 35..63).
cv::Mat eye_image() {
  cv::Mat m = flat(100, 100, 200);
  m(cv::Rect(26, 35, 12, 14)).setTo(150);  // 168 dimmer pixels far from the centre
  return m;
}

void blob(cv::Mat& m, int w, int h, int cx = 50, int cy = 50) { m(cv::Rect(cx - w / 2, cy - h / 2, w, h)).setTo(0); }

}  // namespace

TEST(Eyes, OpennessFromTheBlobNearestTheCentre) {
  const struct {
    int w, h;
    double want;
  } cases[] = {{20, 3, 0.0}, {15, 14, 1.0}, {20, 7, (0.35 - 0.22) / 0.3}, {20, 10, (0.5 - 0.22) / 0.3},
               {20, 11, 1.0}, {10, 3, (0.3 - 0.22) / 0.3}};
  for (const auto& c : cases) {
    cv::Mat m = eye_image();
    blob(m, c.w, c.h);
    const auto open = culling::_eye_open(m, 50, 50, 24);
    ASSERT_TRUE(open.has_value()) << c.w << "x" << c.h;
    EXPECT_NEAR(*open, c.want, 1e-9) << c.w << "x" << c.h;
  }
}

TEST(Eyes, SmallBlobsArePassedOver) {
  cv::Mat m = eye_image();
  m(cv::Rect(49, 49, 2, 2)).setTo(0);  // 4 pixels at the centre
  m.at<uint8_t>(48, 50) = 0;           // 5
  m(cv::Rect(56, 44, 6, 2)).setTo(0);  // 12 pixels further out: 2 / 6
  const auto open = culling::_eye_open(m, 50, 50, 24);
  ASSERT_TRUE(open.has_value());
  EXPECT_NEAR(*open, (2.0 / 6.0 - 0.22) / 0.3, 1e-9);
  // Only isolated dots: no blob of 6 pixels.
  cv::Mat dots = flat(100, 100, 200);
  for (int y = 35; y < 64; y += 2)
    for (int x = 26; x < 74; x += 2) dots.at<uint8_t>(y, x) = 0;
  EXPECT_FALSE(culling::_eye_open(dots, 50, 50, 24).has_value());
}

TEST(Eyes, PatchMustFitTheImage) {
  cv::Mat m = flat(200, 200);
  blob(m, 14, 6, 12, 100);
  const struct {
    double cx, cy, size;
    bool judged;
  } cases[] = {{5, 100, 10, false},    // x0 < 0
               {5, 100, 4, false},     // s < 6
               {9.5, 100, 10, true},   // -0.5 truncates to 0
               {195, 100, 10, false},  // x1 > W
               {190, 100, 10, true},   // x1 == W
               {100, 3, 10, false},    // y0 < 0
               {100, 100, 5.9, false}};
  for (const auto& c : cases) {
    cv::Mat img = m.clone();
    blob(img, 10, 4, int(c.cx), int(c.cy));
    EXPECT_EQ(culling::_eye_open(img, c.cx, c.cy, c.size).has_value(), c.judged) << c.cx << "," << c.cy << " " << c.size;
  }
}

TEST(Hash, DifferenceHashBits) {
  EXPECT_EQ(culling::dhash(flat(90, 80)), 0u);
  cv::Mat ramp(80, 90, CV_8UC1);
  for (int x = 0; x < 90; ++x) ramp.col(x).setTo(x * 2);
  cv::Mat mirrored;
  cv::flip(ramp, mirrored, 1);
  EXPECT_EQ(culling::dhash(ramp), ~std::uint64_t(0));
  EXPECT_EQ(culling::dhash(mirrored), 0u);
  EXPECT_EQ(culling::hamming(culling::dhash(ramp), culling::dhash(mirrored)), 64);
  // Only row 0 brightening between columns 0 and 1: the most significant bit.
  cv::Mat step = flat(9, 8, 100);
  step.at<uint8_t>(0, 1) = 101;
  for (int c = 2; c < 9; ++c) step.at<uint8_t>(0, c) = 101;
  EXPECT_EQ(culling::dhash(step), std::uint64_t(1) << 63);
  EXPECT_EQ(culling::hamming(std::uint64_t(1) << 63, 0), 1);
}
