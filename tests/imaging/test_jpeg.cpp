// The JPEG writer: sampling, quality, the dpi in the header, alpha dropped,
// atomic replacement and new files that never replace one.
#include "imaging/jpeg.h"
#include "photokit/photos.h"
#include "support/safefs.h"
#include "testkit/fixtures.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

// A colourful picture with fine chroma detail.
QImage picture(QImage::Format fmt = QImage::Format_RGB888) {
  QImage im(97, 61, QImage::Format_RGBA8888);
  for (int y = 0; y < im.height(); ++y)
    for (int x = 0; x < im.width(); ++x)
      im.setPixelColor(x, y, QColor((x * 7) % 256, (x + y) % 2 ? 40 : 220, (y * 11) % 256, (x * 3) % 256));
  return im.convertToFormat(fmt);
}

QImage decode(const QByteArray& bytes) {
  QImage im;
  EXPECT_TRUE(im.loadFromData(bytes, "JPEG"));
  return im;
}

}  // namespace

TEST(JpegWriter, SamplingFromTheOptions) {
  struct Case {
    imaging::Chroma chroma;
    std::vector<int> sampling;
  };
  for (const Case& c : std::vector<Case>{{imaging::Chroma::S444, {0x11, 0x11, 0x11}},
                                         {imaging::Chroma::S422, {0x21, 0x11, 0x11}},
                                         {imaging::Chroma::S420, {0x22, 0x11, 0x11}}}) {
    const QByteArray bytes = imaging::encode_jpeg(picture(), {95, c.chroma, 0});
    EXPECT_EQ(photokit::jpeg_header(bytes).sampling, c.sampling);
    const QImage back = decode(bytes);
    EXPECT_EQ(back.size(), QSize(97, 61));
  }
}

TEST(JpegWriter, FormatsQualityAndDensity) {
  // RGBA drops the alpha without blending: the same file as its RGB pixels.
  const QImage rgba = picture(QImage::Format_RGBA8888);
  EXPECT_EQ(imaging::encode_jpeg(rgba), imaging::encode_jpeg(rgba.convertToFormat(QImage::Format_RGB888)));
  // Other formats are converted; grey stays one channel.
  EXPECT_EQ(photokit::jpeg_header(imaging::encode_jpeg(picture(QImage::Format_ARGB32))).sampling.size(), 3u);
  EXPECT_EQ(photokit::jpeg_header(imaging::encode_jpeg(picture(QImage::Format_Grayscale8))).sampling,
            std::vector<int>{0x11});
  // Quality: a higher one keeps more.
  EXPECT_GT(imaging::encode_jpeg(picture(), {95}).size(), imaging::encode_jpeg(picture(), {40}).size());
  const photokit::JpegHeader dpi = photokit::jpeg_header(imaging::encode_jpeg(picture(), {90, imaging::Chroma::S444, 300}));
  EXPECT_EQ(dpi.density_unit, 1);
  EXPECT_EQ(dpi.x_density, 300);
  EXPECT_EQ(dpi.y_density, 300);
  EXPECT_EQ(decode(imaging::encode_jpeg(picture(), {90, imaging::Chroma::S444, 300})).dotsPerMeterX(), 11811);
  EXPECT_NE(photokit::jpeg_header(imaging::encode_jpeg(picture())).density_unit, 1);
  EXPECT_THROW(imaging::encode_jpeg(QImage()), std::invalid_argument);
}

TEST(JpegWriter, WriteReplacesAtomicallyAndNewNeverReplaces) {
  fixtures::TempDir dir;
  const QString path = dir.file("a/out.jpg");
  QDir().mkpath(dir.file("a"));
  fixtures::write_all(path, "old");
  imaging::write_jpeg(picture(), path);
  EXPECT_EQ(decode(QByteArray::fromStdString(fixtures::read_all(path))).size(), QSize(97, 61));

  const QString first = imaging::write_jpeg_new(picture(), dir.file("b/new.jpg"));
  const QString second = imaging::write_jpeg_new(picture(), dir.file("b/new.jpg"));
  EXPECT_EQ(first, dir.file("b/new.jpg"));
  EXPECT_EQ(second, dir.file("b/new_1.jpg"));
  // Only the two photos: no temporary file is left behind.
  EXPECT_EQ(QDir(dir.file("a")).entryList(QDir::Files | QDir::Hidden).size(), 1);
  EXPECT_EQ(QDir(dir.file("b")).entryList(QDir::Files | QDir::Hidden), QStringList({"new.jpg", "new_1.jpg"}));
}
