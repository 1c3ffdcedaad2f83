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
  // 97 = 6 * 16 + 1 and 61 = 3 * 16 + 13, so the right and lower edges end inside a block at every
  // chroma setting. The pixels are set with an alpha that varies with x, which survives only if
  // the target format has an alpha channel.
  QImage im(97, 61, QImage::Format_RGBA8888);
  for (int y = 0; y < im.height(); ++y)
    for (int x = 0; x < im.width(); ++x)
      im.setPixelColor(x, y, QColor((x * 7) % 256, (x + y) % 2 ? 40 : 220, (y * 11) % 256, (x * 3) % 256));
  return im.convertToFormat(fmt);
}

// A failed load marks the test as failed but does not stop it; the null image returned then has
// size 0x0, so a caller that compares the size fails too.
QImage decode(const QByteArray& bytes) {
  QImage im;
  EXPECT_TRUE(im.loadFromData(bytes, "JPEG"));
  return im;
}

// A photo-like picture: noise, a flat area (long zero runs), a gradient
// and hard edges (large DC steps).
QImage photo(int w, int h, QImage::Format fmt) {
  QImage im(w, h, QImage::Format_RGB888);
  unsigned seed = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Unsigned arithmetic wraps modulo 2^32, so the noise is the same on every run. The top byte
      // is used because the low bits of such a generator repeat after a few steps.
      seed = seed * 1103515245u + 12345u;
      const int noise = int(seed >> 24) % 64;
      QColor c;
      if (x < w / 3) c = QColor((x * 5 + noise) % 256, (y * 3 + noise) % 256, (x + y + noise) % 256);
      else if (x < 2 * w / 3) c = QColor(120, 130, 140);
      else c = ((x / 9 + y / 7) % 2) ? QColor(250, 10, 30) : QColor(5, 200, 250 - (y % 200));
      im.setPixelColor(x, y, c);
    }
  return im.convertToFormat(fmt);
}

}  // namespace

// The file written by one thread is the reference, and 2, 3 and 7 threads must give it byte for
// byte. Four formats, three sizes and three chroma settings make 36 references and 108
// comparisons.
TEST(JpegWriter, SeveralThreadsWriteTheBytesOfOne) {
  const QImage::Format formats[] = {QImage::Format_RGB888, QImage::Format_RGB32, QImage::Format_RGBA8888,
                                    QImage::Format_Grayscale8};
  const imaging::Chroma chromas[] = {imaging::Chroma::S444, imaging::Chroma::S422, imaging::Chroma::S420};
  // Edge blocks to the right and below, strips of unequal height, a narrow image.
  const QSize sizes[] = {{613, 389}, {601, 131}, {17, 200}};
  const int qualities[] = {50, 95, 100};
  int n = 0;
  for (QImage::Format f : formats)
    for (QSize size : sizes) {
      const QImage im = photo(size.width(), size.height(), f);
      for (imaging::Chroma ch : chromas) {
        // Three chroma settings and three qualities move in step: S444 is coded at 50, S422 at 95
        // and S420 at 100. A longer or shorter list changes that pairing.
        const int q = qualities[n++ % 3];
        // n has already been raised by the line above, so the first case has 300 dpi, the next 0,
        // and so on in turn. Each image takes three cases, an odd number, so a chroma setting
        // meets both values from one image to the next.
        const imaging::JpegOptions one{q, ch, n % 2 ? 300 : 0, 1};
        const QByteArray expected = imaging::encode_jpeg(im, one);
        for (int threads : {2, 3, 7}) {
          SCOPED_TRACE(testing::Message() << "format " << int(f) << " " << size.width() << "x" << size.height()
                                          << " chroma " << int(ch) << " q" << q << " threads " << threads);
          imaging::JpegOptions many = one;
          many.threads = threads;
          EXPECT_EQ(imaging::encode_jpeg(im, many), expected);
        }
      }
    }
  // Equal bytes do not show that the stream is valid, so one file written by four threads is also
  // decoded.
  EXPECT_EQ(decode(imaging::encode_jpeg(photo(613, 389, QImage::Format_RGB888), {95, imaging::Chroma::S420, 0, 4}))
                .size(),
            QSize(613, 389));
}

TEST(JpegWriter, SamplingFromTheOptions) {
  struct Case {
    imaging::Chroma chroma;
    // One byte for each component: the horizontal sampling factor in the high four bits, the
    // vertical one in the low four. 0x21 for luma beside 0x11 for chroma means half the columns of
    // chroma but all its rows.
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
  // The alpha of picture() changes from column to column, so blending or premultiplying would
  // alter the colours and with them the bytes.
  EXPECT_EQ(imaging::encode_jpeg(rgba), imaging::encode_jpeg(rgba.convertToFormat(QImage::Format_RGB888)));
  // Other formats are converted; grey stays one channel.
  EXPECT_EQ(photokit::jpeg_header(imaging::encode_jpeg(picture(QImage::Format_ARGB32))).sampling.size(), 3u);
  EXPECT_EQ(photokit::jpeg_header(imaging::encode_jpeg(picture(QImage::Format_Grayscale8))).sampling,
            std::vector<int>{0x11});
  // Quality: a higher one keeps more.
  EXPECT_GT(imaging::encode_jpeg(picture(), {95}).size(), imaging::encode_jpeg(picture(), {40}).size());
  const photokit::JpegHeader dpi = photokit::jpeg_header(imaging::encode_jpeg(picture(), {90, imaging::Chroma::S444, 300}));
  // Unit 1 in a JFIF header means dots per inch, so the two densities hold the dpi as given.
  EXPECT_EQ(dpi.density_unit, 1);
  EXPECT_EQ(dpi.x_density, 300);
  EXPECT_EQ(dpi.y_density, 300);
  // 300 / 0.0254 = 11811.02, in whole dots per metre.
  EXPECT_EQ(decode(imaging::encode_jpeg(picture(), {90, imaging::Chroma::S444, 300})).dotsPerMeterX(), 11811);
  EXPECT_NE(photokit::jpeg_header(imaging::encode_jpeg(picture())).density_unit, 1);
  EXPECT_THROW(imaging::encode_jpeg(QImage()), std::invalid_argument);
}

TEST(JpegWriter, WriteReplacesAtomicallyAndNewNeverReplaces) {
  fixtures::TempDir dir;
  const QString path = dir.file("a/out.jpg");
  QDir().mkpath(dir.file("a"));
  // These bytes are no JPEG, so the decoding below succeeds only if the content was really
  // replaced.
  fixtures::write_all(path, "old");
  imaging::write_jpeg(picture(), path);
  EXPECT_EQ(decode(QByteArray::fromStdString(fixtures::read_all(path))).size(), QSize(97, 61));

  // The return value is the path really written. The second call finds the name taken and puts _1
  // before the extension.
  const QString first = imaging::write_jpeg_new(picture(), dir.file("b/new.jpg"));
  const QString second = imaging::write_jpeg_new(picture(), dir.file("b/new.jpg"));
  EXPECT_EQ(first, dir.file("b/new.jpg"));
  EXPECT_EQ(second, dir.file("b/new_1.jpg"));
  // Only the two photos: no temporary file is left behind.
  EXPECT_EQ(QDir(dir.file("a")).entryList(QDir::Files | QDir::Hidden).size(), 1);
  // QDir::Hidden lists dot files too, so a leftover with such a name would be seen. entryList
  // sorts by name, which puts new.jpg first.
  EXPECT_EQ(QDir(dir.file("b")).entryList(QDir::Files | QDir::Hidden), QStringList({"new.jpg", "new_1.jpg"}));
}
