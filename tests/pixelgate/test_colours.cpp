// Photos with embedded colour profiles load as sRGB; photos without one, or
// with an sRGB or unusable one, keep their values to the byte.
#include "imaging/icc.h"
#include "photokit/photos.h"
#include "photokit/profiles.h"
#include "pixelgate/pixelgate.h"
#include "testkit/fixtures.h"

#include <QColorSpace>
#include <QImage>

#include <opencv2/imgproc.hpp>

#include <lcms2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

using Rgb = std::array<int, 3>;

// Two flat patches side by side, each 32 × 32 (whole JPEG blocks), BGR.
cv::Mat patches(const Rgb& a, const Rgb& b) {
  // Takes colours as R, G, B and stores them as B, G, R. colRange gives a view of m, so setTo
  // writes into the picture itself.
  cv::Mat m(32, 64, CV_8UC3);
  m.colRange(0, 32).setTo(cv::Scalar(a[2], a[1], a[0]));
  m.colRange(32, 64).setTo(cv::Scalar(b[2], b[1], b[0]));
  return m;
}

Rgb at(const QImage& im, int x, int y) {
  const QColor c = im.pixelColor(x, y);
  return {c.red(), c.green(), c.blue()};
}

// Display P3 values in sRGB, from the two spaces' definitions.
Rgb p3_in_srgb(const Rgb& p3) {
  // Works on linear light, hence the decoding before and the encoding after. Each row sums to 1
  // within rounding, so greys and white keep their values.
  static const double m[3][3] = {{1.2249401, -0.2249404, 0.0}, {-0.0420569, 1.0420571, 0.0},
                                 {-0.0196376, -0.0786361, 1.0982735}};
  Rgb out{};
  for (int r = 0; r < 3; ++r) {
    double v = 0;
    for (int c = 0; c < 3; ++c) v += m[r][c] * photokit::srgb_linear(p3[size_t(c)]);
    // Colours outside sRGB give sums below 0 or above 1. The red of {60, 180, 90} comes out
    // negative, for instance, and is cut to 0.
    out[size_t(r)] = photokit::srgb_encoded(std::clamp(v, 0.0, 1.0));
  }
  return out;
}

// Decodes with gamma 1.8 and encodes with the sRGB curve: 128 is about 0.289 in linear light.
int grey18_in_srgb(int v) { return photokit::srgb_encoded(std::pow(v / 255.0, 1.8)); }

// Compares the pixel bytes of each row and leaves out the padding at its end, whose content means
// nothing. Size and format must agree first, or the row lengths wouldn't match.
bool same_bytes(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.format() != b.format()) return false;
  for (int y = 0; y < a.height(); ++y)
    if (std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.width()) * (a.depth() / 8)) != 0) return false;
  return true;
}

QByteArray lcms_srgb() { return photokit::icc_bytes(cmsCreate_sRGBProfile()); }

// Profiles whose header is sound and whose tag table is not: more tags than
// any profile has, or every tag lying past the end of the profile.
QByteArray too_many_tags() {
  QByteArray icc = photokit::adobe_rgb_icc();
  // The tag count follows the 128 bytes of the ICC header, high byte first; this one says 4096.
  // The length 4 is spelled out because the literal contains NULs.
  icc.replace(128, 4, QByteArray("\x00\x00\x10\x00", 4));
  return icc;
}

QByteArray tags_outside() {
  QByteArray icc = photokit::adobe_rgb_icc();
  const auto* b = reinterpret_cast<const uchar*>(icc.constData());
  // Read before the loop starts, since replace() may move the data that b points to.
  const int count = (b[128] << 24) | (b[129] << 16) | (b[130] << 8) | b[131];
  // Each entry of the tag table has 12 bytes: signature, offset, size. The table starts at 132, so
  // the first offset lies at 136; it becomes 0x00100000, a full MiB into the profile.
  for (int i = 0; i < count; ++i) icc.replace(132 + 12 * i + 4, 4, QByteArray("\x00\x10\x00\x00", 4));
  return icc;
}

// The declared size matches the 600 bytes and the signature "acsp" stands at its place, 36, so
// checks of these two alone would accept it. Everything else is the filler byte.
QByteArray junk_with_header() {
  QByteArray icc(600, '\x5A');
  const quint32 n = quint32(icc.size());
  for (int i = 0; i < 4; ++i) icc[i] = char(n >> (24 - 8 * i));
  icc.replace(36, 4, "acsp");
  return icc;
}

}  // namespace

TEST(Colours, ProfiledPhotosLoadAsSrgb) {
  fixtures::TempDir t;
  const Rgb green{31, 160, 33}, red{208, 32, 32}, p3a{200, 120, 80}, p3b{60, 180, 90};
  photokit::write_tagged_jpeg(t.file("adobe.jpg"), patches(green, red), photokit::adobe_rgb_icc());
  // The camera's file: Qt's own Adobe RGB profile, written by Qt.
  photokit::write_camera_jpeg(t.file("camera.jpg"), patches(green, red), {300, 1});
  photokit::write_tagged_png(t.file("p3.png"), patches(p3a, p3b), photokit::display_p3_icc());
  cv::Mat grey(32, 64, CV_8UC1, cv::Scalar(128));
  grey.colRange(32, 64).setTo(60);
  photokit::write_tagged_jpeg(t.file("grey18.jpg"), grey, photokit::grey_icc(1.8));
  // For Adobe RGB, {31, 160, 33} lies outside sRGB, so red and blue end at 0. Values loaded
  // without conversion would miss by about 30, far more than the tolerance of 2 used below.
  const struct {
    const char* name;
    std::optional<int> max_side;
    Rgb left, right;
  } cases[] = {
      {"adobe.jpg", std::nullopt, {0, 161, 0}, {242, 26, 26}},
      {"adobe.jpg", 32, {0, 161, 0}, {242, 26, 26}},  // shrunk while decoding, then converted
      {"camera.jpg", std::nullopt, {0, 161, 0}, {242, 26, 26}},
      {"p3.png", std::nullopt, p3_in_srgb(p3a), p3_in_srgb(p3b)},
      {"grey18.jpg", std::nullopt, {grey18_in_srgb(128), grey18_in_srgb(128), grey18_in_srgb(128)},
       {grey18_in_srgb(60), grey18_in_srgb(60), grey18_in_srgb(60)}},
  };
  for (const auto& c : cases) {
    for (const pixelgate::Shrink how : {pixelgate::Shrink::Whole, pixelgate::Shrink::Streamed}) {
      const QImage im = pixelgate::load(t.file(c.name), c.max_side, how);
      ASSERT_FALSE(im.isNull()) << c.name;
      const int w = im.width(), h = im.height();
      // Samples the middle of each patch, away from the seam where JPEG and shrinking mix the two
      // colours: x is 16 and 48 at full width, 8 and 24 when shrunk to 32.
      const Rgb left = at(im, w / 4, h / 2), right = at(im, 3 * w / 4, h / 2);
      for (size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(left[k], c.left[k], 2) << c.name << " left " << k << " side " << c.max_side.value_or(0);
        EXPECT_NEAR(right[k], c.right[k], 2) << c.name << " right " << k << " side " << c.max_side.value_or(0);
      }
      EXPECT_FALSE(im.colorSpace().isValid()) << c.name;  // no tag of the old space on sRGB values
    }
  }
  // The cache hands out the same converted values.
  EXPECT_NEAR(at(pixelgate::cached(t.file("adobe.jpg"), 0), 10, 10)[1], 161, 2);
}

TEST(Colours, UntaggedSrgbAndUnusableProfilesKeepTheBytes) {
  fixtures::TempDir t;
  cv::Mat photo = photokit::marked(96, 64);
  cv::randu(photo.rowRange(40, 64), 0, 256);  // every kind of value
  // The reference is encoded from the same pixels as the files below, so the profile is all that
  // differs, and a changed byte can come only from a conversion.
  photokit::write_tagged_jpeg(t.file("plain.jpg"), photo, {});
  // The first three are sRGB profiles from different makers, whose bytes needn't agree. The last
  // one is cut to 200 bytes: the header and at most five whole tag entries remain, under a
  // declared size that is larger.
  const struct {
    const char* name;
    QByteArray icc;
  } cases[] = {
      {"ours.jpg", imaging::srgb_icc()},
      {"qt.jpg", QColorSpace(QColorSpace::SRgb).iccProfile()},
      {"lcms.jpg", lcms_srgb()},
      {"many.jpg", too_many_tags()},
      {"outside.jpg", tags_outside()},
      {"junk.jpg", junk_with_header()},
      {"cut.jpg", photokit::adobe_rgb_icc().left(200)},
  };
  const QImage plain = pixelgate::load(t.file("plain.jpg"));
  for (const auto& c : cases) {
    photokit::write_tagged_jpeg(t.file(c.name), photo, c.icc);
    EXPECT_TRUE(same_bytes(pixelgate::load(t.file(c.name)), plain)) << c.name;
    // The shrunk load is compared as well, against an equally shrunk reference, since conversion
    // and scaling together could change values that a full-size load keeps.
    EXPECT_TRUE(same_bytes(pixelgate::load(t.file(c.name), 50), pixelgate::load(t.file("plain.jpg"), 50))) << c.name;
  }
}

TEST(Colours, StoredValuesOnRequest) {
  fixtures::TempDir t;
  const cv::Mat photo = patches({31, 160, 33}, {208, 32, 32});
  photokit::write_tagged_jpeg(t.file("adobe.jpg"), photo, photokit::adobe_rgb_icc());
  photokit::write_tagged_jpeg(t.file("plain.jpg"), photo, {});
  // Filled beforehand, so the comparison below can succeed only if load writes the profile into
  // it.
  QByteArray space("unset");
  const QImage stored = pixelgate::load(t.file("adobe.jpg"), std::nullopt, pixelgate::Shrink::Whole,
                                        pixelgate::Colours::Stored, &space);
  EXPECT_TRUE(same_bytes(stored, pixelgate::load(t.file("plain.jpg"))));
  EXPECT_NEAR(at(stored, 10, 10)[1], 160, 1);
  // Together with the stored values the caller gets the profile they belong to, which is what the
  // later to_srgb call needs.
  EXPECT_EQ(space, photokit::adobe_rgb_icc());
  // Converted later, the same values as converted while loading.
  EXPECT_TRUE(same_bytes(imaging::to_srgb(stored, space), pixelgate::load(t.file("adobe.jpg"))));
  // The array still holds the Adobe profile from the call above, so finding it empty proves that
  // load clears it when the values are already sRGB.
  pixelgate::load(t.file("adobe.jpg"), 20, pixelgate::Shrink::Streamed, pixelgate::Colours::Srgb, &space);
  EXPECT_TRUE(space.isEmpty());
  // CMYK values are not RGB as stored: they come through their profile.
  photokit::write_cmyk_jpeg(t.file("cmyk.jpg"), cv::Mat(32, 32, CV_8UC4, cv::Scalar(255, 0, 0, 255)),
                            photokit::swapped_cmyk_icc());
  const QImage cmyk = pixelgate::load(t.file("cmyk.jpg"), std::nullopt, pixelgate::Shrink::Whole,
                                      pixelgate::Colours::Stored, &space);
  EXPECT_TRUE(space.isEmpty());
  EXPECT_NEAR(at(cmyk, 16, 16)[2], 255, 4);
}

TEST(Colours, AlphaIsKeptAndCmykGoesThroughItsProfile) {
  fixtures::TempDir t;
  // RGBA: the colour converted, the alpha as stored.
  QImage rgba(32, 32, QImage::Format_RGBA8888);
  rgba.fill(QColor(31, 160, 33, 100));
  photokit::write_tagged_png(t.file("alpha.png"), rgba, photokit::adobe_rgb_icc());
  const QImage a = pixelgate::load(t.file("alpha.png"));
  ASSERT_EQ(a.format(), QImage::Format_RGBA8888);
  // Reads the pixel at (16, 16) as raw bytes in the order R, G, B, A, four bytes per pixel.
  const uchar* b = a.constScanLine(16) + 4 * 16;
  EXPECT_NEAR(b[0], 0, 2);
  EXPECT_NEAR(b[1], 161, 2);
  EXPECT_NEAR(b[2], 0, 2);
  EXPECT_EQ(b[3], 100);

  // Adobe CMYK, inverted: no cyan, full magenta and yellow, no black. Read
  // naively that is red; the file's profile swaps red and blue.
  const cv::Mat red_inks(32, 32, CV_8UC4, cv::Scalar(255, 0, 0, 255));
  photokit::write_cmyk_jpeg(t.file("cmyk.jpg"), red_inks, photokit::swapped_cmyk_icc());
  photokit::write_cmyk_jpeg(t.file("cmyk_plain.jpg"), red_inks);
  const Rgb through = at(pixelgate::load(t.file("cmyk.jpg")), 16, 16);
  const Rgb naive = at(pixelgate::load(t.file("cmyk_plain.jpg")), 16, 16);
  EXPECT_NEAR(through[0], 0, 4);
  EXPECT_NEAR(through[2], 255, 4);
  // The file without a profile is the control: if the decoder itself exchanged red and blue, the
  // checks of the profiled file would pass without its profile being used.
  EXPECT_NEAR(naive[0], 255, 4);
  EXPECT_NEAR(naive[2], 0, 4);
  // Shrunk while decoding: the same colour.
  EXPECT_NEAR(at(pixelgate::load(t.file("cmyk.jpg"), 8, pixelgate::Shrink::Streamed), 4, 4)[2], 255, 4);
}

TEST(Colours, MeaninglessProfilesLoadAsUntagged) {
  fixtures::TempDir t;
  cv::Mat photo = photokit::marked(96, 64);
  cv::randu(photo.rowRange(40, 64), 0, 256);
  cv::Mat grey;
  cv::cvtColor(photo, grey, cv::COLOR_BGR2GRAY);
  cv::Mat cmyk(64, 96, CV_8UC4);
  cv::randu(cmyk, 0, 256);
  photokit::write_tagged_jpeg(t.file("rgb.jpg"), photo, {});
  photokit::write_tagged_png(t.file("rgb.png"), photo, {});
  photokit::write_tagged_jpeg(t.file("grey.jpg"), grey, {});
  photokit::write_tagged_png(t.file("grey.png"), grey, {});
  photokit::write_cmyk_jpeg(t.file("cmyk.jpg"), cmyk);
  for (const auto& [name, icc] : photokit::meaningless_icc()) {
    SCOPED_TRACE(name);
    // Bytes 16 to 19 of an ICC header name the colour space of the data, padded with a space to
    // four characters. A profile is embedded only in pictures of its own space, so a mismatch of
    // channels can't be the reason for ignoring it.
    const QByteArray space = icc.mid(16, 4);
    std::vector<QString> plain;
    // RGB and grey are tried in both containers; PNG has no CMYK, so that space has a JPEG alone.
    if (space == "RGB ") plain = {"rgb.jpg", "rgb.png"};
    else if (space == "GRAY") plain = {"grey.jpg", "grey.png"};
    else plain = {"cmyk.jpg"};
    for (const QString& untagged : plain) {
      const QString tagged = t.file("tagged_" + untagged);
      if (space == "CMYK") photokit::write_cmyk_jpeg(tagged, cmyk, icc);
      else if (untagged.endsWith(".png")) photokit::write_tagged_png(tagged, space == "GRAY" ? grey : photo, icc);
      else photokit::write_tagged_jpeg(tagged, space == "GRAY" ? grey : photo, icc);
      // Without this check the comparisons below would pass just as well if the writer had dropped
      // the profile.
      ASSERT_EQ(photokit::read_carries(tagged).icc, icc) << "the file holds the profile";
      for (const std::optional<int> side : {std::optional<int>(), std::optional<int>(40)}) {
        EXPECT_TRUE(same_bytes(pixelgate::load(tagged, side), pixelgate::load(t.file(untagged), side))) << untagged.toStdString();
        // Set anew in each round, so an empty result shows that this very call cleared it.
        QByteArray values_in("unset");
        EXPECT_TRUE(same_bytes(pixelgate::load(tagged, side, pixelgate::Shrink::Streamed, pixelgate::Colours::Stored, &values_in),
                               pixelgate::load(t.file(untagged), side)))
            << untagged.toStdString();
        EXPECT_TRUE(values_in.isEmpty()) << "values under a meaningless profile are sRGB";
      }
      // Nor is it handed on to a copy.
      EXPECT_TRUE(pixelgate::carried(tagged).icc.isEmpty());
    }
  }
}
