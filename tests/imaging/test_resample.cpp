#include "imaging/resample.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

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
  const cv::Mat src = stripes(1999, 40);
  // The box counts whole pixels, so a window of 15 or 16 stripes may hold one
  // white stripe more than black ones.
  const struct {
    Filter f;
    double max_spread;
  } cases[] = {{Filter::Lanczos, 3}, {Filter::Bicubic, 3}, {Filter::Bilinear, 3}, {Filter::Box, 18}};
  for (const auto& [f, max_spread] : cases) {
    const cv::Mat out = imaging::resample(src, 131, 40, f);
    EXPECT_EQ(out.cols, 131);
    EXPECT_LE(spread(out.colRange(3, 128)), max_spread) << int(f);
    EXPECT_NEAR(cv::mean(out)[0], 127.5, 2.0) << int(f);
  }
  // The fixed-support kernel of OpenCV shows the stripes as beats.
  cv::Mat cv_out;
  cv::resize(src, cv_out, cv::Size(131, 40), 0, 0, cv::INTER_LANCZOS4);
  EXPECT_GT(spread(cv_out), 60.0);
}

TEST(Resample, FlatImagesStayFlatAtEverySizeAndChannelCount) {
  const struct {
    int cn, w, h;
  } cases[] = {{1, 10, 7}, {2, 300, 5}, {3, 57, 91}, {4, 1, 1}, {3, 640, 480}};
  for (const auto& c : cases) {
    cv::Mat src(120, 200, CV_8UC(c.cn), cv::Scalar(10, 200, 77, 255));
    const cv::Mat out = imaging::resample(src, c.w, c.h, Filter::Lanczos);
    ASSERT_EQ(out.size(), cv::Size(c.w, c.h));
    ASSERT_EQ(out.type(), src.type());
    cv::Mat diff;
    cv::absdiff(out, cv::Scalar(10, 200, 77, 255), diff);
    EXPECT_EQ(cv::countNonZero(diff.reshape(1)), 0) << c.cn << " " << c.w << "x" << c.h;
  }
}

TEST(Resample, BoxHalvingIsTheBlockMean) {
  cv::Mat src = (cv::Mat_<uint8_t>(2, 4) << 0, 10, 100, 200, 20, 30, 50, 50);
  const cv::Mat out = imaging::resample(src, 2, 1, Filter::Box);
  EXPECT_EQ(out.at<uint8_t>(0, 0), 15);
  EXPECT_EQ(out.at<uint8_t>(0, 1), 100);
}

TEST(Resample, SameSizeIsAnOwnCopy) {
  cv::Mat src = stripes(8, 4);
  cv::Mat out = imaging::resample(src, 8, 4);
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
  const QColor edge = out.pixelColor(4, 1);
  EXPECT_GT(edge.alpha(), 100);
  EXPECT_LT(edge.red(), 3);

  QImage rgb(30, 20, QImage::Format_RGB32);
  rgb.fill(QColor(1, 2, 3));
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
