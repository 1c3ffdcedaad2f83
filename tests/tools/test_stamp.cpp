// stamp(): where the logo lands, how large, how strong, and that the input
// image stays as it was.
#include "tools/tools.h"

#include "pixelgate/pixelgate.h"
#include "photokit/photos.h"
#include "photokit/profiles.h"
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QPainter>

#include <cmath>

namespace {

QImage flat_rgb(int w, int h, QColor c) {
  QImage im(w, h, QImage::Format_RGB888);
  im.fill(c);
  return im;
}

QImage flat_logo(int w, int h, QColor c) {
  QImage im(w, h, QImage::Format_RGBA8888);
  im.fill(c);
  return im;
}

// Bounding box of the pixels that differ between two images of one size.
QRect changed(const QImage& a, const QImage& b) {
  // The box starts out null and uniting it with a pixel yields that pixel, so equal images return
  // a null rectangle of width 0. Both images must have the same size, since the loops follow the
  // first.
  QRect box;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) box |= QRect(x, y, 1, 1);
  return box;
}

// Hashes the whole buffer, including any padding at the row ends. constBits() does not detach, so
// the shared pixels themselves are read and not a copy.
QByteArray digest(const QImage& im) {
  return QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char*>(im.constBits()), im.sizeInBytes()),
                                  QCryptographicHash::Sha1);
}

}  // namespace

TEST(Stamp, PositionsStartWithTheDefault) {
  ASSERT_GE(tools::POSITIONS().size(), 5);
  EXPECT_EQ(tools::POSITIONS().front(), QStringLiteral("Dưới phải"));
  QStringList unique = tools::POSITIONS();
  // removeDuplicates() returns how many entries it took out, so 0 means that no label is repeated.
  EXPECT_EQ(unique.removeDuplicates(), 0);
}

// Logo size and margin are fractions of the photo's short side. For size 0.15 at the bottom right,
// the logo is 30 wide and 12 high (20/50 of the width), and the margin is 0.03 of 200, or 6. Its
// corner is then at x = 300 - 6 - 30 = 264 and y = 200 - 6 - 12 = 182.
TEST(Stamp, PlaceSizeMarginAndBlendOverEveryPosition) {
  const int W = 300, H = 200;  // short side 200: margin 6 px
  const QImage photo = flat_rgb(W, H, QColor(100, 100, 100));
  const QImage logo = flat_logo(50, 20, QColor(255, 0, 0));  // wide: the width is the longer side
  const int m = 6;
  QStringList labels = tools::POSITIONS();
  labels << QStringLiteral("không có");  // unknown: placed as the default
  for (const QString& pos : labels) {
    for (const double size : {0.04, 0.15, 0.40}) {
      for (const double op : {0.2, 0.9, 1.0}) {
        SCOPED_TRACE(QStringLiteral("%1 size %2 opacity %3").arg(pos).arg(size).arg(op).toStdString());
        const QImage out = tools::stamp(photo, logo, pos, size, 0.03, op);
        ASSERT_EQ(out.size(), photo.size());
        ASSERT_EQ(out.format(), QImage::Format_RGB888);
        const QRect box = changed(photo, out);
        const int w = int(std::lround(size * H));
        const int h = int(std::lround(w * 20.0 / 50.0));
        // One pixel of tolerance leaves room for rounding and for soft edges from scaling. At size
        // 0.04 the logo is only 8 by 3 pixels.
        EXPECT_NEAR(box.width(), w, 1);
        EXPECT_NEAR(box.height(), h, 1);
        const QString p = tools::POSITIONS().contains(pos) ? pos : QStringLiteral("Dưới phải");
        // Starts centred on both axes, and each part of the label then moves one axis alone. A
        // label that names no edge stays in the middle.
        int x = (W - w) / 2, y = (H - h) / 2;
        if (p.endsWith(QStringLiteral("phải"))) x = W - m - w;
        if (p.endsWith(QStringLiteral("trái"))) x = m;
        if (p.startsWith(QStringLiteral("Dưới"))) y = H - m - h;
        if (p.startsWith(QStringLiteral("Trên"))) y = m;
        EXPECT_NEAR(box.left(), x, 1);
        EXPECT_NEAR(box.top(), y, 1);
        const QColor mid = out.pixelColor(box.center());
        // Plain mixing of the two flat colours: at opacity 0.2 red is 255 * 0.2 + 100 * 0.8 = 131,
        // while green and blue are 80.
        EXPECT_NEAR(mid.red(), 255 * op + 100 * (1 - op), 2);
        EXPECT_NEAR(mid.green(), 100 * (1 - op), 2);
        EXPECT_NEAR(mid.blue(), 100 * (1 - op), 2);
      }
    }
  }
}

TEST(Stamp, LogoAlphaAndPhotoAlphaCombine) {
  // A logo that is half transparent, on a photo that is transparent on its left half.
  QImage photo(200, 200, QImage::Format_RGBA8888);
  photo.fill(QColor(0, 0, 255, 255));
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 100; ++x) photo.setPixelColor(x, y, QColor(0, 0, 0, 0));
  const QImage logo = flat_logo(100, 100, QColor(255, 255, 255, 128));
  // Half of 200 makes the logo 100 pixels wide and centred, covering 50 to 149 on both axes. The
  // sample at x = 60 therefore lies over the clear half and the one at x = 140 over the blue half.
  const QImage out = tools::stamp(photo, logo, QStringLiteral("Giữa"), 0.5, 0.0, 1.0);
  ASSERT_EQ(out.format(), QImage::Format_RGBA8888);
  const QColor over_clear = out.pixelColor(60, 100), over_blue = out.pixelColor(140, 100);
  // Over clear pixels the logo keeps its own alpha and its full white; the black stored in those
  // pixels must not darken it. Over opaque blue the result is opaque, with red at about 128 and
  // blue still full.
  EXPECT_NEAR(over_clear.alpha(), 128, 2);
  EXPECT_NEAR(over_clear.red(), 255, 2);
  EXPECT_EQ(over_blue.alpha(), 255);
  EXPECT_NEAR(over_blue.red(), 128, 2);
  EXPECT_NEAR(over_blue.blue(), 255, 2);
  EXPECT_EQ(out.pixelColor(10, 10).alpha(), 0);  // outside the logo: as it was
}

TEST(Stamp, TransparentLogoPixelsBleedNoColour) {
  // Red logo pixels on a transparent black ground: shrinking must not darken
  // the red edge (premultiplied filtering).
  QImage logo(400, 400, QImage::Format_RGBA8888);
  logo.fill(QColor(0, 0, 0, 0));
  // The painter is a temporary that ends with this statement, so drawing is finished before the
  // logo is used.
  QPainter(&logo).fillRect(100, 100, 200, 200, QColor(255, 0, 0));
  const QImage photo = flat_rgb(500, 500, QColor(255, 255, 255));
  // The logo shrinks from 400 to 100 pixels, so the red square becomes about 50 wide and its edges
  // are averaged with clear pixels. Averaging without weighting by alpha would pull in their black
  // and drop red below 253.
  const QImage out = tools::stamp(photo, logo, QStringLiteral("Giữa"), 0.2, 0.03, 1.0);
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x) {
      const QColor c = out.pixelColor(x, y);
      // Every pixel lies between white and red: green equals blue, red stays full.
      ASSERT_GE(c.red(), 253) << x << "," << y;
      ASSERT_NEAR(c.green(), c.blue(), 2) << x << "," << y;
    }
}

TEST(Stamp, CachedInputStaysUnchangedAcrossRepeatedPreviews) {
  fixtures::TempDir t;
  photokit::write_jpeg(t.file("a.jpg"), photokit::marked(900, 600));
  const QImage first = pixelgate::cached(t.file("a.jpg"), 800);
  const QByteArray before = digest(first);
  const QImage logo = flat_logo(60, 60, QColor(0, 255, 0));
  QImage small, large;
  // The largest stamp comes first, so anything it left in the shared image would show up around
  // the smaller ones.
  for (const double size : {0.40, 0.10, 0.25}) {
    const QImage photo = pixelgate::cached(t.file("a.jpg"), 800);
    // The same address means that the cache hands out one shared buffer. Painting into it would
    // alter each later preview, hence the check that the stamped image has a buffer of its own.
    ASSERT_EQ(photo.constBits(), first.constBits());
    const QImage out = tools::stamp(photo, logo, QStringLiteral("Dưới phải"), size, 0.03, 0.9);
    EXPECT_NE(out.constBits(), photo.constBits());
    if (size == 0.10) small = out;
  }
  EXPECT_EQ(digest(pixelgate::cached(t.file("a.jpg"), 800)), before);
  // A later, smaller stamp shows no trace of the earlier large one.
  EXPECT_EQ(changed(first, small), changed(first, tools::stamp(first, logo, QStringLiteral("Dưới phải"), 0.10, 0.03, 0.9)));
  // A tenth of a short side of 600 is 60, and a preview scaled down from that gives less. Remains
  // of the 0.40 stamp would make the box wider.
  EXPECT_LE(changed(first, small).width(), 60);
}

TEST(Stamp, LoadLogoKeepsTransparencyAndNamesBadFiles) {
  fixtures::TempDir t;
  // A palette PNG whose entry 0 is transparent.
  QImage pal(20, 10, QImage::Format_Indexed8);
  // Entry 0 fills the left half and entry 1 the right, so the samples at x = 2 and x = 15 read one
  // of each.
  pal.setColorTable({qRgba(0, 0, 0, 0), qRgba(255, 0, 0, 255)});
  pal.fill(0);
  for (int x = 10; x < 20; ++x)
    for (int y = 0; y < 10; ++y) pal.setPixel(x, y, 1);
  ASSERT_TRUE(pal.save(t.file("pal.png")));
  const QImage logo = tools::load_logo(t.file("pal.png"));
  EXPECT_EQ(logo.format(), QImage::Format_RGBA8888);
  EXPECT_EQ(logo.pixelColor(2, 2).alpha(), 0);
  EXPECT_EQ(logo.pixelColor(15, 2), QColor(255, 0, 0));

  photokit::write_jpeg(t.file("logo.jpg"), photokit::marked(40, 20));
  // A JPEG has no alpha channel, so its logo comes back without one.
  EXPECT_EQ(tools::load_logo(t.file("logo.jpg")).format(), QImage::Format_RGB888);

  fixtures::write_all(t.file("note.png"), "not a picture");
  try {
    tools::load_logo(t.file("note.png"));
    FAIL() << "no error";
  } catch (const std::exception& e) {
    // The message has to give the bare file name, not the full path.
    EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Không đọc được logo: note.png"))) << e.what();
  }
}

TEST(Stamp, LoadLogoTurnsItsProfileIntoSrgb) {
  fixtures::TempDir t;
  QImage mark(20, 10, QImage::Format_RGBA8888);
  mark.fill(QColor(31, 160, 33, 200));
  photokit::write_tagged_png(t.file("logo.png"), mark, photokit::adobe_rgb_icc());
  const QImage logo = tools::load_logo(t.file("logo.png"));
  ASSERT_EQ(logo.format(), QImage::Format_RGBA8888);
  // Steps to pixel 10 of row 5, at four bytes per pixel in the order red, green, blue, alpha.
  const uchar* p = logo.constScanLine(5) + 4 * 10;
  // This Adobe RGB green lies outside sRGB, so red and blue are clipped to 0 while green barely
  // moves, from 160 to 161. If the profile were ignored, 31 and 33 would remain.
  EXPECT_NEAR(p[0], 0, 2);
  EXPECT_NEAR(p[1], 161, 2);
  EXPECT_NEAR(p[2], 0, 2);
  // A profile describes colour only, so alpha must come through exactly.
  EXPECT_EQ(p[3], 200);
}
