// Blur, masked paste, alpha-over and alpha masking on tiny drawn images.
#include "imaging/compose.h"

#include <gtest/gtest.h>

namespace {

QImage filled(QImage::Format f, QColor c, int w = 4, int h = 2) {
  QImage im(w, h, f);
  im.fill(c);
  return im;
}

QImage mask_of(std::initializer_list<int> values) {
  QImage m(int(values.size()), 2, QImage::Format_Grayscale8);
  for (int y = 0; y < 2; ++y) {
    int x = 0;
    for (int v : values) m.scanLine(y)[x++] = uchar(v);
  }
  return m;
}

}  // namespace

TEST(Compose, PasteThroughAMask) {
  QImage dst = filled(QImage::Format_RGB888, QColor(200, 0, 0));
  const QImage src = filled(QImage::Format_RGB888, QColor(0, 0, 100));
  imaging::paste_masked(dst, src, mask_of({0, 51, 255, 128}));
  EXPECT_EQ(dst.pixelColor(0, 1), QColor(200, 0, 0));
  EXPECT_EQ(dst.pixelColor(1, 1), QColor(160, 0, 20));
  EXPECT_EQ(dst.pixelColor(2, 1), QColor(0, 0, 100));
  EXPECT_EQ(dst.pixelColor(3, 0), QColor(100, 0, 50));
  // The source's own alpha counts too.
  QImage dst2 = filled(QImage::Format_RGB888, QColor(200, 0, 0));
  imaging::paste_masked(dst2, filled(QImage::Format_RGBA8888, QColor(0, 0, 100, 0)), mask_of({255, 255, 255, 255}));
  EXPECT_EQ(dst2.pixelColor(2, 0), QColor(200, 0, 0));
  EXPECT_THROW(imaging::paste_masked(dst, src, mask_of({1, 2})), std::invalid_argument);
}

TEST(Compose, AlphaOverClipsAndBlends) {
  QImage clear = filled(QImage::Format_RGBA8888, QColor(0, 0, 0, 0));
  const QImage half = filled(QImage::Format_RGBA8888, QColor(0, 200, 0, 128), 2, 2);
  imaging::alpha_over(clear, half, {3, 1});  // only (3, 1) is inside
  EXPECT_EQ(clear.pixelColor(3, 1), QColor(0, 200, 0, 128));
  EXPECT_EQ(clear.pixelColor(2, 1), QColor(0, 0, 0, 0));
  EXPECT_EQ(clear.pixelColor(3, 0), QColor(0, 0, 0, 0));

  QImage opaque = filled(QImage::Format_RGBA8888, QColor(200, 0, 0, 255));
  imaging::alpha_over(opaque, half);
  EXPECT_EQ(opaque.pixelColor(0, 0), QColor(100, 100, 0, 255));
  // Half over half: alpha 0.75, colour weighted by coverage.
  QImage under = filled(QImage::Format_RGBA8888, QColor(200, 0, 0, 128));
  imaging::alpha_over(under, half);
  const QColor c = under.pixelColor(0, 0);
  EXPECT_NEAR(c.alpha(), 192, 1);
  EXPECT_NEAR(c.red(), 67, 1);
  EXPECT_NEAR(c.green(), 133, 1);
}

TEST(Compose, BlurEdges) {
  QImage a = filled(QImage::Format_Grayscale8, QColor(200, 200, 200), 40, 40);
  QImage b = a.copy();
  imaging::gaussian_blur(a, 3.0, imaging::Edge::Zero);
  imaging::gaussian_blur(b, 3.0, imaging::Edge::Extend);
  EXPECT_LT(a.pixelColor(0, 20).red(), 150);
  EXPECT_EQ(a.pixelColor(20, 20).red(), 200);
  EXPECT_EQ(b.pixelColor(0, 20).red(), 200);
  QImage odd(4, 4, QImage::Format_Mono);
  EXPECT_THROW(imaging::gaussian_blur(odd, 2.0), std::invalid_argument);
}

TEST(Compose, MaskAlphaMultiplies) {
  const QImage out = imaging::mask_alpha(filled(QImage::Format_RGBA8888, QColor(10, 20, 30, 128)), mask_of({0, 255, 128, 64}));
  ASSERT_EQ(out.format(), QImage::Format_RGBA8888);
  EXPECT_EQ(out.pixelColor(0, 0).alpha(), 0);
  EXPECT_EQ(out.pixelColor(1, 0), QColor(10, 20, 30, 128));
  EXPECT_EQ(out.pixelColor(2, 0).alpha(), 64);
  EXPECT_EQ(imaging::mask_alpha(filled(QImage::Format_RGB888, Qt::white), mask_of({0, 255, 128, 64})).pixelColor(3, 1).alpha(), 64);
}

TEST(Compose, WarpBoxTakesThePart) {
  QImage src(8, 4, QImage::Format_RGB888);
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 4; ++y) src.setPixelColor(x, y, x < 4 ? Qt::black : Qt::white);
  const QImage right = imaging::warp_box(src, QRectF(4, 0, 4, 4), 2, 2);
  ASSERT_EQ(right.size(), QSize(2, 2));
  EXPECT_EQ(right.pixelColor(0, 0), QColor(Qt::white));
  EXPECT_EQ(right.pixelColor(1, 1), QColor(Qt::white));
}
