// Looks, frame bases, motion boxes and transitions.
#include "slideshow/slideshow.h"

#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

// Checks the still-picture steps behind a slideshow without encoding any video. _frame_base turns
// a photo file into a base a little larger than the frame, _kb makes a frame-sized picture from
// that base, and _blend joins two frames during a transition. Looks, motion boxes and easing are
// held to fixed reference numbers, while noise pictures are compared pixel by pixel. The pictures
// under test are in R, G, B order, so photos read or written with OpenCV's B, G, R functions have
// their bands swapped.
cv::Mat pixel(int r, int g, int b) { return cv::Mat(1, 1, CV_8UC3, cv::Scalar(r, g, b)); }

std::array<int, 3> rgb(const cv::Mat& m, int y = 0, int x = 0) {
  const cv::Vec3b v = m.at<cv::Vec3b>(y, x);
  return {v[0], v[1], v[2]};
}

TEST(Looks, ReferencePixels) {
  using P = std::array<int, 3>;
  const struct {
    const char* look;
    // Black and white show how far a look lifts or lowers the ends of the range, and tan, with
    // three different bands, shows what it does in between.
    P black, white, tan;
  } rows[] = {
      {"warm", {0, 0, 0}, {255, 255, 229}, {223, 180, 106}},
      {"cool", {0, 0, 0}, {234, 255, 255}, {192, 180, 127}},
      {"bw", {0, 0, 0}, {255, 255, 255}, {181, 181, 181}},
      {"vintage", {22, 21, 18}, {255, 248, 226}, {205, 182, 135}},
      {"fade", {34, 34, 34}, {243, 243, 243}, {205, 181, 130}},
      {"pink", {10, 0, 6}, {255, 247, 255}, {231, 174, 126}},
      {"contrast", {0, 0, 0}, {255, 255, 255}, {223, 189, 116}},
      {"gold", {8, 4, 0}, {255, 255, 219}, {233, 187, 101}},
      {"teal", {0, 1, 35}, {255, 254, 220}, {220, 179, 106}},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(rgb(slideshow::apply_look(pixel(0, 0, 0), r.look)), r.black) << r.look;
    EXPECT_EQ(rgb(slideshow::apply_look(pixel(255, 255, 255), r.look)), r.white) << r.look;
    EXPECT_EQ(rgb(slideshow::apply_look(pixel(209, 180, 118), r.look)), r.tan) << r.look;
  }
  // Contrast pushes values away from the middle: 100 drops to 94, while tan's 209 rises to 223.
  EXPECT_EQ(rgb(slideshow::apply_look(pixel(100, 100, 100), "contrast")), (P{94, 94, 94}));
  // Teal shifts the ends, adding 35 to black's blue and taking 35 from white's, but leaves mid
  // grey almost alone.
  EXPECT_EQ(rgb(slideshow::apply_look(pixel(128, 128, 128), "teal")), (P{128, 127, 127}));
  EXPECT_EQ(rgb(slideshow::apply_look(pixel(100, 100, 100), "pink")), (P{115, 97, 108}));
}

TEST(Looks, NoneIsTheSameArrayOthersAreCopies) {
  const cv::Mat a = pixel(1, 2, 3);
  // The result shares its pixels with the input, so writing into it would change the caller's
  // picture too.
  EXPECT_EQ(slideshow::apply_look(a, "none").data, a.data);
  EXPECT_EQ(slideshow::apply_look(a, "").data, a.data);
  // An unknown look leaves the colours as they are but still returns a copy, unlike "none".
  const cv::Mat odd = slideshow::apply_look(a, "sepia");
  EXPECT_NE(odd.data, a.data);
  EXPECT_EQ(rgb(odd), (std::array<int, 3>{1, 2, 3}));
  EXPECT_NE(slideshow::apply_look(pixel(0, 0, 0), "warm").data, a.data);
}

TEST(Motion, KenBurnsBoxes) {
  const struct {
    double t;
    int idx;
    bool on;
    double x0, y0, x1, y1;
  } rows[] = {
      {0.3, 4, false, 64.5, 115.0, 1144.5, 2035.0},
      {0.0, 0, true, 84.1982, 115.1786, 1163.6625, 2034.8214},
      {1.0, 0, true, 79.6841, 202.4351, 1061.0153, 1947.5649},
      {0.0, 1, true, 79.6841, 202.4351, 1061.0153, 1947.5649},
      {0.0, 2, true, 45.3375, 115.1786, 1124.8018, 2034.8214},
  };
  for (const auto& r : rows) {
    // With motion off the box is centred, (1209 - 1080) / 2 = 64.5, whatever t and idx are. With
    // it on, idx 0 narrows from 1079.46 to 981.33 wide as t goes from 0 to 1. Idx 1 starts where
    // idx 0 ends, and idx 2 starts as the mirror image of idx 0 about the middle, 604.5.
    const QRectF b = slideshow::_kb_box(1209, 2150, 1080, 1920, r.t, r.idx, r.on);
    EXPECT_NEAR(b.left(), r.x0, 1e-4);
    EXPECT_NEAR(b.top(), r.y0, 1e-4);
    EXPECT_NEAR(b.right(), r.x1, 1e-4);
    EXPECT_NEAR(b.bottom(), r.y1, 1e-4);
  }
}

QString noise_photo(const fixtures::TempDir& dir, const QString& name, int w, int h) {
  cv::Mat m(h, w, CV_8UC3);
  cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(256));
  // Size(0, 0) makes OpenCV work out the kernel from the sigma of 2.0.
  cv::GaussianBlur(m, m, cv::Size(0, 0), 2.0);
  const QString path = dir.file(name);
  cv::imwrite(path.toStdString(), m);
  return path;
}

TEST(Motion, FrameBases) {
  fixtures::TempDir dir;
  const QString wide = noise_photo(dir, "wide.png", 300, 200);
  const QString tall = noise_photo(dir, "tall.png", 200, 300);
  // 108 x 192 frames: a 120 x 215 base.
  const cv::Mat blurred = slideshow::_frame_base(wide, 108, 192, "blur");
  // Matches the frame enlarged by 1.12 and cut to whole pixels: 120.96 gives 120 and 215.04 gives
  // 215.
  ASSERT_EQ(blurred.size(), cv::Size(120, 215));
  // The photo spans rows 67..146 (80 rows); the bands around it are darkened.
  cv::Mat photo = cv::imread(wide.toStdString());
  // imread delivers B, G, R. Without the swap, band 0 below would compare blue with the base's
  // red.
  cv::cvtColor(photo, photo, cv::COLOR_BGR2RGB);
  // At 120 wide the 300 x 200 photo is 80 high and starts at (215 - 80) / 2 = 67. rowRange leaves
  // out its end row, hence 147, and rows 0 to 59 lie wholly in the upper band.
  double fg = cv::mean(blurred.rowRange(67, 147))[0], band = cv::mean(blurred.rowRange(0, 60))[0];
  EXPECT_NEAR(fg, cv::mean(photo)[0], 3);
  EXPECT_LT(band, 0.8 * fg);
  const cv::Mat covered = slideshow::_frame_base(wide, 108, 192, "cover");
  EXPECT_EQ(covered.size(), cv::Size(120, 215));
  // Covered, the photo itself fills the top rows, so they are not darkened.
  EXPECT_GT(cv::mean(covered.rowRange(0, 60))[0], 0.85 * fg);
  // A 2 : 3 portrait is covered even with "blur".
  const cv::Mat portrait = slideshow::_frame_base(tall, 108, 192, "blur");
  cv::Mat diff;
  cv::absdiff(portrait, slideshow::_frame_base(tall, 108, 192, "cover"), diff);
  // countNonZero takes one channel only, so reshape(1) lays the three bands side by side.
  EXPECT_EQ(cv::countNonZero(diff.reshape(1)), 0);
  // Motion off: the same frame for every t and idx.
  const cv::Mat a = slideshow::_kb(portrait, 108, 192, 0.0, 0, false);
  cv::absdiff(a, slideshow::_kb(portrait, 108, 192, 0.9, 5, false), diff);
  EXPECT_EQ(a.size(), cv::Size(108, 192));
  EXPECT_EQ(cv::countNonZero(diff.reshape(1)), 0);
}

TEST(Motion, TransparentPixelsKeepTheirColour) {
  fixtures::TempDir dir;
  const QString path = dir.file("clear.png");
  cv::imwrite(path.toStdString(), cv::Mat(60, 40, CV_8UC4, cv::Scalar(30, 200, 10, 0)));  // B, G, R, A
  const cv::Mat base = slideshow::_frame_base(path, 18, 32, "cover");
  EXPECT_EQ(base.size(), cv::Size(20, 35));
  // Alpha 0 must not mix the colour with a background: the stored B, G, R 30, 200, 10 comes back
  // as R, G, B 10, 200, 30.
  EXPECT_EQ(base.at<cv::Vec3b>(10, 10), cv::Vec3b(10, 200, 30));
}

TEST(Transitions, EaseAndSlideOffsets) {
  const double ease[] = {0,      0.0109, 0.0432, 0.0955, 0.1654, 0.25,   0.3455, 0.4477,
                         0.5523, 0.6545, 0.75,   0.8346, 0.9045, 0.9568, 0.9891};
  // Columns of b on show, cut down rather than rounded: 1080 * 0.0432 is about 46.7 and gives 46.
  // A quarter of 1080 gives 269, so arithmetic that reached exactly 270 would fail here.
  const int offsets[] = {0, 11, 46, 103, 178, 269, 373, 483, 596, 706, 809, 901, 976, 1033, 1068};
  const cv::Mat a(2, 1080, CV_8UC3, cv::Scalar::all(0)), b(2, 1080, CV_8UC3, cv::Scalar::all(255));
  for (int j = 0; j < 15; ++j) {
    EXPECT_NEAR(slideshow::_ease(j / 15.0), ease[j], 5e-5) << j;
    const cv::Mat out = slideshow::_blend(a, b, j / 15.0, "slide", 1080);
    // a is black and b white, so the non-zero values in a row, divided by three bands, count the
    // columns taken from b.
    EXPECT_EQ(cv::countNonZero(out.reshape(1).row(0)) / 3, offsets[j]) << j;
    // The last column is b's from the first step on: b comes in from the right.
    EXPECT_EQ(out.at<cv::Vec3b>(0, 1079)[0], j == 0 ? 0 : 255);
  }
  EXPECT_NEAR(1 + 0.25 * slideshow::_ease(14 / 15.0), 1.2473, 5e-5);
}

// Exact equality, without tolerance. absdiff throws if the sizes or types differ.
bool same(const cv::Mat& x, const cv::Mat& y) {
  cv::Mat d;
  cv::absdiff(x, y, d);
  return cv::countNonZero(d.reshape(1)) == 0;
}

TEST(Transitions, Kinds) {
  cv::Mat a(24, 32, CV_8UC3), b(24, 32, CV_8UC3);
  cv::randu(a, cv::Scalar::all(0), cv::Scalar::all(256));
  cv::randu(b, cv::Scalar::all(0), cv::Scalar::all(256));
  for (const char* kind : {"fade", "slide", "zoom", "flash", "mix"}) {
    const cv::Mat first = slideshow::_blend(a, b, 0, kind, 32);
    EXPECT_TRUE(same(first, a)) << kind;
    // Even at t = 0 the frame is a copy, so a caller can draw on it without touching a.
    EXPECT_NE(first.data, a.data);
    EXPECT_TRUE(same(slideshow::_blend(a, b, 1, kind, 32), b)) << kind;
    // t is not clamped. The easing swings back beyond its ends, so 2 gives a again, as 0 does, and
    // -1 gives b, as 1 does.
    EXPECT_TRUE(same(slideshow::_blend(a, b, 2, kind, 32), a)) << kind;
    EXPECT_TRUE(same(slideshow::_blend(a, b, -1, kind, 32), b)) << kind;
  }
  const cv::Mat fade = slideshow::_blend(a, b, 0.3, "fade", 32);
  // Kinds are matched by exact case, and whatever is not recognised becomes a plain fade.
  for (const char* kind : {"mix", "", "FADE"}) EXPECT_TRUE(same(slideshow::_blend(a, b, 0.3, kind, 32), fade));
  EXPECT_FALSE(same(slideshow::_blend(a, b, 0.3, "zoom", 32), fade));
  cv::Mat flash = slideshow::_blend(a, b, 0.5, "flash", 32).reshape(1);
  double lo = 0;
  cv::minMaxLoc(flash, &lo);
  EXPECT_GE(lo, 254);
  // Halfway the flash is nearly white but not fully: some values stay at 254.
  EXPECT_LT(cv::countNonZero(flash == 255), int(flash.total()));
  // A crossfade of a frame with itself may lose one.
  cv::Mat self = slideshow::_blend(a, a, 0.3, "fade", 32), d;
  cv::absdiff(self, a, d);
  double worst = 0;
  cv::minMaxLoc(d.reshape(1), nullptr, &worst);
  EXPECT_LE(worst, 1);
  // Both frames must have the same size; b is cut to 30 columns against a's 32.
  EXPECT_THROW(slideshow::_blend(a, b.colRange(0, 30).clone(), 0.5, "fade", 32), std::invalid_argument);
  // The width passed in must also match the frames: 30 is refused for 32 columns.
  EXPECT_THROW(slideshow::_blend(a, b, 0.5, "fade", 30), std::invalid_argument);
}

}  // namespace
