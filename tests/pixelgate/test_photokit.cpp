// The hand-made DNG files are only worth something if LibRaw reads them as
// a camera file would be read.
#include "photokit/photos.h"
#include "testkit/fixtures.h"

#include <QFile>

#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <memory>

using photokit::Dng;

// Reads the generated files with LibRaw directly, without pixelgate, so a faulty fixture shows up
// here and not as a puzzling load failure.
TEST(PhotoKit, LibRawReadsTheDngFixtures) {
  fixtures::TempDir dir;
  const struct {
    Dng spec;
    // -1 stands for no preview at all; unpacking the thumbnail must then fail.
    int thumb_format;
    // LibRaw's own rotation code, which differs from EXIF: orientation 8 is reported as 5, while 6
    // stays 6.
    int flip;
  } cases[] = {
      {{.preview = Dng::Preview::Jpeg}, LIBRAW_THUMBNAIL_JPEG, 0},
      {{.preview = Dng::Preview::Bitmap}, LIBRAW_THUMBNAIL_BITMAP, 0},
      {{.preview = Dng::Preview::None}, -1, 0},
      {{.preview = Dng::Preview::Jpeg, .orientation = 6}, LIBRAW_THUMBNAIL_JPEG, 6},
      {{.preview = Dng::Preview::Jpeg, .orientation = 8}, LIBRAW_THUMBNAIL_JPEG, 5},
  };
  int n = 0;
  for (const auto& c : cases) {
    const QString path = dir.file(QString("f%1.dng").arg(n++));
    photokit::write_dng(path, c.spec);
    auto raw = std::make_unique<LibRaw>();
    // n was already raised when the path was built, so a failure printed as 1 concerns f0.dng.
    ASSERT_EQ(raw->open_file(QFile::encodeName(path).constData()), LIBRAW_SUCCESS) << n;
    EXPECT_EQ(raw->imgdata.sizes.width, c.spec.width) << n;
    EXPECT_EQ(raw->imgdata.sizes.height, c.spec.height) << n;
    EXPECT_EQ(raw->imgdata.sizes.flip, c.flip) << n;
    const int thumb = raw->unpack_thumb();
    if (c.thumb_format < 0) {
      EXPECT_NE(thumb, LIBRAW_SUCCESS) << n;
    } else {
      ASSERT_EQ(thumb, LIBRAW_SUCCESS) << n;
      EXPECT_EQ(int(raw->imgdata.thumbnail.tformat), c.thumb_format) << n;
      EXPECT_EQ(raw->imgdata.thumbnail.twidth, c.spec.preview_width) << n;
    }
    // Unpacking has to come before processing, which works on the unpacked sensor data.
    ASSERT_EQ(raw->unpack(), LIBRAW_SUCCESS) << n;
    ASSERT_EQ(raw->dcraw_process(), LIBRAW_SUCCESS) << n;
  }
}
