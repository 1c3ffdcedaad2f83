// Photo-sized images in their own mapping behave as any QImage.
#include "imaging/bigimage.h"

#include <QPainter>

#include <gtest/gtest.h>

TEST(BigImage, LargeAndSmallImagesHoldTheirPixelsAndDetachOnWrite) {
  const struct {
    int w, h;
    QImage::Format format;
  } cases[] = {{3, 2, QImage::Format_RGB888},         // malloc
               {2001, 1001, QImage::Format_RGB888},   // odd row length, own mapping
               {1500, 1200, QImage::Format_RGB32},
               {4099, 1030, QImage::Format_Grayscale8},
               {1200, 900, QImage::Format_RGBA8888}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " format " << int(c.format));
    QImage im = imaging::new_image(c.w, c.h, c.format);
    ASSERT_FALSE(im.isNull());
    EXPECT_EQ(im.size(), QSize(c.w, c.h));
    EXPECT_EQ(im.format(), c.format);
    EXPECT_EQ(im.bytesPerLine(), QImage(c.w, c.h, c.format).bytesPerLine());
    im.fill(Qt::black);
    {
      QPainter p(&im);
      p.fillRect(QRect(c.w / 2, 0, c.w - c.w / 2, c.h), Qt::white);
    }
    EXPECT_EQ(qGray(im.pixel(0, c.h - 1)), 0);
    EXPECT_EQ(qGray(im.pixel(c.w - 1, c.h - 1)), 255);
    // A copy shares the pixels until one side writes; the other keeps its own.
    const QImage copy = im;
    im.setPixelColor(c.w - 1, c.h - 1, Qt::black);
    EXPECT_EQ(qGray(copy.pixel(c.w - 1, c.h - 1)), 255);
    EXPECT_EQ(qGray(im.pixel(c.w - 1, c.h - 1)), 0);
    const QImage converted = copy.convertToFormat(QImage::Format_RGB888);
    EXPECT_EQ(qGray(converted.pixel(c.w - 1, c.h / 2)), 255);
    EXPECT_EQ(qGray(converted.pixel(0, c.h / 2)), 0);
  }
  EXPECT_TRUE(imaging::new_image(0, 10, QImage::Format_RGB888).isNull());
  EXPECT_TRUE(imaging::new_image(1 << 30, 1 << 30, QImage::Format_RGB32).isNull());
}

TEST(BigImage, RecyclingReusesReleasedMemoryWhileAScopeLivesAndReturnsItAfter) {
  using imaging::test_hooks::recycled_bytes;
  {  // without a scope, released memory goes back at once
    QImage a = imaging::new_image(2000, 1500, QImage::Format_RGB32);
  }
  EXPECT_EQ(recycled_bytes(), 0u);
  {
    const imaging::Recycling outer(std::size_t(64) << 20);
    const uchar* first = nullptr;
    {
      QImage a = imaging::new_image(2000, 1500, QImage::Format_RGB32);  // 12 MB
      first = a.constBits();
    }
    EXPECT_GE(recycled_bytes(), std::size_t(12) << 20);
    {
      const imaging::Recycling inner(0);  // nested: the first scope's limit holds
      QImage b = imaging::new_image(1999, 1500, QImage::Format_RGB32);
      EXPECT_EQ(b.constBits(), first);
      EXPECT_EQ(recycled_bytes(), 0u);
      b.fill(Qt::red);
      EXPECT_EQ(b.pixel(1998, 1499), QColor(Qt::red).rgb());
    }
    EXPECT_GE(recycled_bytes(), std::size_t(12) << 20);  // the inner scope's end returned nothing
    // A much smaller image does not take the kept mapping; one over the
    // limit is not kept.
    QImage small = imaging::new_image(1100, 1000, QImage::Format_RGB32);
    EXPECT_NE(small.constBits(), first);
    const std::size_t kept = recycled_bytes();
    { QImage big = imaging::new_image(5000, 4000, QImage::Format_RGB32); }  // 80 MB
    EXPECT_EQ(recycled_bytes(), kept);
    // Raw buffers share the memory.
    { const auto buffer = imaging::new_buffer(std::size_t(20) << 20); }
    EXPECT_GE(recycled_bytes(), kept + (std::size_t(20) << 20));
    const auto again = imaging::new_buffer(std::size_t(19) << 20);
    ASSERT_TRUE(again);
    again[(std::size_t(19) << 20) - 1] = 7;
    EXPECT_EQ(recycled_bytes(), kept);
  }
  EXPECT_EQ(recycled_bytes(), 0u);
  EXPECT_TRUE(imaging::new_buffer(100));
}
