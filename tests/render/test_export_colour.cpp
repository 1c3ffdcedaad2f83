// Album pages made from wide-gamut photos hold sRGB values and say so.
#include "imaging/icc.h"
#include "photokit/photos.h"
#include "photokit/profiles.h"
#include "pixelgate/pixelgate.h"
#include "render/render.h"
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>

#include <array>

namespace {

// A 10 × 5 cm album of one spread: the whole spread is one photo stored in
// Adobe RGB, green (31, 160, 33) on its left half and red (208, 32, 32) on
// its right.
project::Project adobe_album(const fixtures::TempDir& dir) {
  cv::Mat photo(64, 128, CV_8UC3);
  photo.colRange(0, 64).setTo(cv::Scalar(33, 160, 31));
  photo.colRange(64, 128).setTo(cv::Scalar(32, 32, 208));
  const QString path = dir.file("adobe.jpg");
  photokit::write_tagged_jpeg(path, photo, photokit::adobe_rgb_icc());
  project::Project p(10, 5);
  p.name = "Colour";
  project::Spread s({project::Cell(0, 0, 1, 1, path)});
  s.margin = s.gap = 0;
  p.spreads = {s};
  return p;
}

void expect_srgb_halves(const QImage& page, const std::string& what) {
  ASSERT_FALSE(page.isNull()) << what;
  const QColor left = page.pixelColor(page.width() / 4, page.height() / 2);
  const QColor right = page.pixelColor(3 * page.width() / 4, page.height() / 2);
  EXPECT_NEAR(left.red(), 0, 3) << what;
  EXPECT_NEAR(left.green(), 161, 3) << what;
  EXPECT_NEAR(left.blue(), 0, 3) << what;
  EXPECT_NEAR(right.red(), 242, 3) << what;
  EXPECT_NEAR(right.green(), 26, 3) << what;
  EXPECT_NEAR(right.blue(), 26, 3) << what;
}

}  // namespace

TEST(AlbumExportColour, PagesOfAdobeRgbPhotosAreSrgbAndCarryItsProfile) {
  for (const char* fmt : {"jpg", "png", "tif"}) {
    fixtures::TempDir dir;
    const QStringList files = render::export_(adobe_album(dir), dir.file("out"), fmt, 100, false, std::nullopt, 95);
    ASSERT_EQ(files.size(), 1) << fmt;
    // The stored values, as a viewer without colour management shows them.
    QImageReader reader(files[0]);
    expect_srgb_halves(reader.read(), fmt);
    EXPECT_EQ(pixelgate::carried(files[0]).icc, imaging::srgb_icc()) << fmt;
  }
}

TEST(AlbumExportColour, PdfPagesAreSrgbUnderAnOutputIntent) {
  fixtures::TempDir dir;
  const QStringList files = render::export_(adobe_album(dir), dir.file("out"), "pdf", 100, false, std::nullopt, 95);
  ASSERT_EQ(files.size(), 1);
  const std::string pdf = fixtures::read_all(files[0]);
  EXPECT_NE(pdf.find("/OutputIntents"), std::string::npos);
  EXPECT_NE(pdf.find("/GTS_PDFA1"), std::string::npos);
  EXPECT_NE(pdf.find("/DestOutputProfile"), std::string::npos);
  // The page's picture is a JPEG stream inside the PDF.
  const size_t soi = pdf.find("\xFF\xD8\xFF");
  ASSERT_NE(soi, std::string::npos);
  const QByteArray jpeg(pdf.data() + soi, qsizetype(pdf.size() - soi));
  expect_srgb_halves(QImage::fromData(jpeg, "JPEG"), "pdf");
}
