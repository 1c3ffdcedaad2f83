// The dpi a photo states, as carried into what is made from it: EXIF's
// resolution counts only in inches or centimetres.
#include "photokit/photos.h"
#include "pixelgate/pixelgate.h"
#include "testkit/fixtures.h"

#include <QFile>
#include <QImage>
#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <optional>

namespace {

// Sets an EXIF resolution of `x` per `unit` (none: no unit tag) on a JPEG.
void set_exif_resolution(const QString& path, int x, std::optional<int> unit) {
  auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
  image->readMetadata();
  Exiv2::ExifData& exif = image->exifData();
  exif["Exif.Image.Make"] = "Canon";
  exif["Exif.Image.XResolution"] = Exiv2::URational(x, 1);
  exif["Exif.Image.YResolution"] = Exiv2::URational(x, 1);
  if (unit) exif["Exif.Image.ResolutionUnit"] = uint16_t(*unit);
  image->writeMetadata();
}

}  // namespace

TEST(Carried, ExifResolutionCountsOnlyInInchesOrCentimetres) {
  fixtures::TempDir t;
  struct Case {
    const char* name;
    std::optional<int> unit;
    bool jfif_150;  // a JFIF header of 150 dpi, else one that states no density
    int dpi;
  };
  const Case cases[] = {
      {"inches", 2, false, 300},
      {"centimetres", 3, false, 762},
      {"no unit tag: inches", std::nullopt, false, 300},
      {"unit 1, no absolute unit", 1, false, 0},
      {"unit 0", 0, false, 0},
      {"unit 4", 4, false, 0},
      {"unit 1 beside a JFIF density", 1, true, 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = t.file("photo.jpg");
    if (c.jfif_150) {
      QImage im(40, 30, QImage::Format_RGB888);
      im.fill(Qt::gray);
      im.setDotsPerMeterX(5906);
      im.setDotsPerMeterY(5906);
      ASSERT_TRUE(im.save(path, "JPEG"));
    } else {
      photokit::write_jpeg(path, photokit::marked(40, 30));
    }
    set_exif_resolution(path, 300, c.unit);
    const pixelgate::Carried k = pixelgate::carried(path, QSize(40, 30));
    EXPECT_FALSE(k.exif.isEmpty());
    EXPECT_EQ(k.dpi, c.dpi);
  }
}
