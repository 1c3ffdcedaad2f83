#include "imaging/compose.h"
#include "imaging/font.h"
#include "imaging/resample.h"

#include "testkit/fixtures.h"
#include "testkit/fontkit.h"

#include <QFontMetricsF>
#include <QPainter>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

namespace {

QImage flat(int w, int h, QColor c, QImage::Format f = QImage::Format_RGB888) {
  QImage im(w, h, f);
  im.fill(c);
  return im;
}

QColor px(const QImage& im, int x, int y) { return im.pixelColor(x, y); }

// Ink box of everything darker than white.
QRect ink(const QImage& im) {
  QRect r;
  for (int y = 0; y < im.height(); ++y)
    for (int x = 0; x < im.width(); ++x)
      if (qGray(im.pixel(x, y)) < 128) r |= QRect(x, y, 1, 1);
  return r;
}

}  // namespace

TEST(ResampleBox, MatchesCropThenResampleAndFollowsFractions) {
  cv::Mat src(60, 80, CV_8UC3);
  cv::randu(src, 0, 255);
  // A whole-pixel box is the crop resampled, except near its edges, where
  // the filter reads the pixels around the box instead of repeating the edge.
  const cv::Mat a = imaging::resample(src, QRectF(5, 3, 40, 30), 23, 17, imaging::Filter::Lanczos);
  const cv::Mat b = imaging::resample(src(cv::Rect(5, 3, 40, 30)).clone(), 23, 17, imaging::Filter::Lanczos);
  const cv::Rect inner(4, 4, 23 - 8, 17 - 8);
  EXPECT_EQ(cv::norm(a(inner), b(inner), cv::NORM_INF), 0);
  EXPECT_GT(cv::norm(a, b, cv::NORM_INF), 0);
  // The full box is the plain resample.
  const cv::Mat c = imaging::resample(src, QRectF(0, 0, 80, 60), 31, 29);
  EXPECT_EQ(cv::norm(c, imaging::resample(src, 31, 29), cv::NORM_INF), 0);

  // Half a pixel into a ramp: each output samples between two source pixels.
  cv::Mat ramp(4, 64, CV_8UC1);
  for (int x = 0; x < 64; ++x) ramp.col(x).setTo(4 * x);
  for (auto f : {imaging::Filter::Bilinear, imaging::Filter::Bicubic, imaging::Filter::Lanczos}) {
    const cv::Mat out = imaging::resample(ramp, QRectF(10.5, 0, 20, 4), 20, 4, f);
    for (int i = 0; i < 20; ++i) EXPECT_NEAR(out.at<uint8_t>(1, i), 42 + 4 * i, 1) << int(f) << " " << i;
  }
  // QImage form; a box outside the image is refused.
  const QImage q = imaging::resample(flat(50, 40, QColor(9, 99, 199)), QRectF(0.25, 0.75, 30.5, 20.2), 7, 5);
  EXPECT_EQ(q.size(), QSize(7, 5));
  EXPECT_EQ(px(q, 3, 2), QColor(9, 99, 199));
  EXPECT_THROW(imaging::resample(ramp, QRectF(60, 0, 10, 4), 5, 4), std::invalid_argument);
}

TEST(Compose, BlurEdgeRule) {
  // Opaque images extend their edge; layers with alpha fade out at theirs.
  QImage opaque = flat(40, 30, QColor(200, 100, 50));
  imaging::blur(opaque, 5);
  EXPECT_EQ(px(opaque, 0, 0), QColor(200, 100, 50));
  QImage layer = flat(40, 30, QColor(200, 100, 50), QImage::Format_RGBA8888);
  imaging::blur(layer, 5);
  EXPECT_EQ(layer.format(), QImage::Format_RGBA8888);
  EXPECT_LT(px(layer, 0, 0).alpha(), 160);
  EXPECT_GT(px(layer, 20, 15).alpha(), 250);
  EXPECT_NEAR(px(layer, 0, 0).red(), 200, 2);  // straight colour kept
  QImage mask = flat(40, 30, QColor(255, 255, 255), QImage::Format_Grayscale8);
  imaging::blur(mask, 5, imaging::Edge::Transparent);
  EXPECT_LT(qGray(mask.pixel(0, 0)), 160);
}

TEST(Compose, PastesAndBlends) {
  QImage dst = flat(10, 4, QColor(0, 0, 0));
  QImage mask(4, 1, QImage::Format_Grayscale8);
  const uchar m[4] = {0, 128, 255, 64};
  std::copy_n(m, 4, mask.scanLine(0));
  imaging::paste(dst, flat(4, 1, QColor(255, 100, 0)), QPoint(-1, 0), mask);  // clipped at the left
  EXPECT_EQ(px(dst, 0, 0), QColor(128, 50, 0));
  EXPECT_EQ(px(dst, 1, 0), QColor(255, 100, 0));
  EXPECT_EQ(px(dst, 2, 0), QColor(64, 25, 0));
  imaging::paste(dst, flat(3, 2, QColor(1, 2, 3)), QPoint(8, 3));
  EXPECT_EQ(px(dst, 9, 3), QColor(1, 2, 3));

  QImage a = flat(3, 1, QColor(0, 0, 0), QImage::Format_RGBA8888);
  a.setPixelColor(0, 0, QColor(255, 255, 255, 0));
  a.setPixelColor(1, 0, QColor(255, 255, 255, 255));
  a.setPixelColor(2, 0, QColor(255, 255, 255, 128));
  QImage under = flat(3, 1, QColor(0, 0, 0));
  imaging::paste_alpha(under, a, QPoint(0, 0));
  EXPECT_EQ(px(under, 0, 0), QColor(0, 0, 0));
  EXPECT_EQ(px(under, 1, 0), QColor(255, 255, 255));
  EXPECT_EQ(px(under, 2, 0), QColor(128, 128, 128));

  QImage page = flat(2, 5, QColor(255, 255, 255));
  imaging::fill_through(page, QColor(0, 0, 0), QPoint(0, 0), imaging::grey_ramp(2, 5));
  const int ramp[5] = {0, 64, 128, 191, 255};
  for (int y = 0; y < 5; ++y) EXPECT_EQ(px(page, 1, y).red(), 255 - ramp[y]) << y;

  // Weighted blends truncate: 255 + 0.55 × (30 − 255) = 131.25.
  QImage w = flat(2, 2, QColor(255, 255, 255));
  imaging::blend(w, QColor(30, 255, 0), 0.55);
  EXPECT_EQ(px(w, 1, 1), QColor(131, 255, 114));
  QImage v = flat(2, 2, QColor(255, 255, 255));
  imaging::blend(v, flat(2, 2, QColor(30, 255, 0)), 0.55);
  EXPECT_EQ(v, w);
}

TEST(Compose, RotationEnlargesTheCanvas) {
  // A quarter turn swaps the sides exactly.
  const QImage q = imaging::rotate_expand(flat(40, 10, Qt::red), 90, imaging::Sampling::Nearest);
  EXPECT_EQ(q.size(), QSize(10, 40));
  EXPECT_EQ(q.format(), QImage::Format_RGBA8888_Premultiplied);
  // 3° clockwise of the 496 × 579 shadow canvas.
  QImage grey = flat(496, 579, QColor(255, 255, 255), QImage::Format_Grayscale8);
  const QImage g = imaging::rotate_expand(grey, -3, imaging::Sampling::Nearest);
  EXPECT_EQ(g.size(), QSize(526, 605));
  EXPECT_EQ(g.format(), QImage::Format_Grayscale8);
  EXPECT_EQ(qGray(g.pixel(0, 0)), 0);
  EXPECT_EQ(qGray(g.pixel(263, 302)), 255);
  // Clockwise: the bar's right end goes down.
  const QImage bar = imaging::rotate_expand(flat(100, 10, Qt::blue), -30, imaging::Sampling::Bicubic);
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
