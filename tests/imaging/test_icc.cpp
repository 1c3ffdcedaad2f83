// Colour profiles: what each kind of profile is taken for, arrays of every
// layout converted, the way back into a profile's space, the sRGB profile.
#include "imaging/icc.h"
#include "photokit/profiles.h"

#include <QColorSpace>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <lcms2.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using imaging::Profile;

TEST(Icc, EachProfileIsTakenForWhatItIs) {
  // Longer than the 128-byte header of an ICC profile, so it has to be turned down for its content
  // and not for being short.
  QByteArray junk(400, 'x');
  const struct {
    const char* name;
    QByteArray icc;
    Profile kind;
  } cases[] = {
      {"none", {}, Profile::None},
      {"junk", junk, Profile::None},
      {"ours", imaging::srgb_icc(), Profile::Srgb},
      {"qt srgb", QColorSpace(QColorSpace::SRgb).iccProfile(), Profile::Srgb},
      {"grey with the sRGB curve", [] {
         // LittleCMS's parametric type 4 with gamma, a, b, c, d: (a·x + b)^gamma from d upwards
         // and c·x below it, which with these numbers is the sRGB curve. Equal values in all bands
         // then already mean the same in sRGB, so this grey profile is expected to count as sRGB.
         const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
         cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, params);
         cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
         // The profile holds its own copy of the curve, so this one can be freed before the
         // profile is written out.
         cmsFreeToneCurve(curve);
         return photokit::icc_bytes(p);
       }(), Profile::Srgb},
      {"adobe", photokit::adobe_rgb_icc(), Profile::Rgb},
      {"qt adobe", QColorSpace(QColorSpace::AdobeRgb).iccProfile(), Profile::Rgb},
      {"p3", photokit::display_p3_icc(), Profile::Rgb},
      {"grey 1.8", photokit::grey_icc(1.8), Profile::Grey},
      {"cmyk", photokit::swapped_cmyk_icc(), Profile::Cmyk},
  };
  for (const auto& c : cases) EXPECT_EQ(imaging::profile_kind(c.icc), c.kind) << c.name;
}

TEST(Icc, TheSrgbProfileIsVersionTwoAndTheSameOnEveryRun) {
  const QByteArray& icc = imaging::srgb_icc();
  // The header's 128 bytes and the 4-byte tag count are the least a profile has. This is an ASSERT
  // because the lines below index into the header.
  ASSERT_GE(icc.size(), 132);
  EXPECT_EQ(icc.at(8), 2);                    // version 2
  EXPECT_EQ(icc.mid(12, 4), "mntr");          // a display profile
  EXPECT_EQ(icc.mid(16, 4), "RGB ");          // of RGB values
  // The length is given because the third byte is zero and would end a plain C string. A creation
  // time taken from the clock would make the bytes differ between runs.
  EXPECT_EQ(icc.mid(24, 4), QByteArray("\x07\xe8\x00\x01", 4));  // a fixed date, 2024-01
  EXPECT_TRUE(icc.contains("sRGB IEC61966-2.1"));
  EXPECT_LT(icc.size(), 4096);
  // Read by Qt as sRGB.
  EXPECT_EQ(QColorSpace::fromIccProfile(icc).primaries(), QColorSpace::Primaries::SRgb);
}

TEST(Icc, ArraysOfEveryLayoutAreConverted) {
  const QByteArray adobe = photokit::adobe_rgb_icc(), grey = photokit::grey_icc(1.8);
  // The expected grey is worked out from the profile's gamma: 128 / 255 to the power 1.8 is about
  // 0.289 in linear light, which the sRGB curve encodes as about 0.574, or 146 of 255.
  const int grey128 = photokit::srgb_encoded(std::pow(128 / 255.0, 1.8));
  // Colour arrays are in OpenCV's order, so Scalar(33, 160, 31) is blue 33, green 160, red 31. The
  // 16-bit rows scale by 257, which takes 255 to 65535; their tolerance of 600 is a little over
  // two 8-bit steps. The fourth band is alpha and must come through unchanged.
  const struct {
    const char* name;
    cv::Mat array;
    QByteArray icc;
    cv::Scalar want;  // in the array's own order and depth
    double tolerance;
  } cases[] = {
      {"bgr8", cv::Mat(4, 4, CV_8UC3, cv::Scalar(33, 160, 31)), adobe, {0, 161, 0}, 2},
      {"bgra8", cv::Mat(4, 4, CV_8UC4, cv::Scalar(32, 32, 208, 77)), adobe, {26, 26, 242, 77}, 2},
      {"bgr16", cv::Mat(4, 4, CV_16UC3, cv::Scalar(33 * 257, 160 * 257, 31 * 257)), adobe, {0, 161 * 257, 0}, 600},
      {"bgra16", cv::Mat(4, 4, CV_16UC4, cv::Scalar(33 * 257, 160 * 257, 31 * 257, 1234)), adobe,
       {0, 161 * 257, 0, 1234}, 600},
      {"grey8", cv::Mat(4, 4, CV_8UC1, cv::Scalar(128)), grey, {double(grey128)}, 1},
      {"grey16", cv::Mat(4, 4, CV_16UC1, cv::Scalar(128 * 257)), grey, {grey128 * 257.0}, 300},
      {"grey bgr8", cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(128)), grey, cv::Scalar::all(grey128), 1},
      // An RGB profile says nothing about one band; a float array is not touched.
      {"grey8 under rgb", cv::Mat(4, 4, CV_8UC1, cv::Scalar(128)), adobe, {128}, 0},
      {"float", cv::Mat(4, 4, CV_32FC3, cv::Scalar(0.1, 0.6, 0.1)), adobe, {0.1, 0.6, 0.1}, 1e-6},
      {"untagged", cv::Mat(4, 4, CV_8UC3, cv::Scalar(33, 160, 31)), {}, {33, 160, 31}, 0},
  };
  for (const auto& c : cases) {
    // to_srgb converts in place, and copies of a cv::Mat share their pixels, so the table's array
    // is cloned first.
    cv::Mat m = c.array.clone();
    imaging::to_srgb(m, c.icc);
    for (int k = 0; k < m.channels(); ++k) {
      std::vector<cv::Mat> bands;
      cv::split(m, bands);
      double lo = 0, hi = 0;
      // With both the smallest and the largest value of a band near the target, so is each pixel
      // between them.
      cv::minMaxLoc(bands[size_t(k)], &lo, &hi);
      EXPECT_NEAR(lo, c.want[k], c.tolerance) << c.name << " band " << k;
      EXPECT_NEAR(hi, c.want[k], c.tolerance) << c.name << " band " << k;
    }
  }
}

TEST(Icc, LargeImagesAreConvertedInBandsAndSharedOnesAreCopied) {
  const QByteArray adobe = photokit::adobe_rgb_icc();
  QImage big(1500, 1200, QImage::Format_RGB888);
  big.fill(QColor(31, 160, 33));
  const QImage kept = big;  // shared: the conversion works on its own copy
  const QImage out = imaging::to_srgb(big, adobe);
  EXPECT_EQ(kept.pixelColor(0, 0), QColor(31, 160, 33));
  // The first pixel, the very last one and one in between: rows left over by the split into bands
  // would show at the last.
  for (const QPoint p : {QPoint(0, 0), QPoint(1499, 1199), QPoint(700, 600)}) {
    const QColor c = out.pixelColor(p);
    EXPECT_NEAR(c.red(), 0, 2);
    EXPECT_NEAR(c.green(), 161, 2);
    EXPECT_NEAR(c.blue(), 0, 2);
  }
}

TEST(Icc, SrgbValuesGoBackIntoAnRgbSpace) {
  QImage im(8, 8, QImage::Format_RGBA8888);
  im.fill(QColor(242, 26, 26, 90));
  // This is the reverse of the "bgra8" row above, where red 208, green 32, blue 32 in the Adobe
  // space became 242, 26, 26 in sRGB. Alpha is no colour and stays at 90.
  const QImage adobe = imaging::from_srgb(im, photokit::adobe_rgb_icc());
  ASSERT_FALSE(adobe.isNull());
  const QColor c = adobe.pixelColor(3, 3);
  EXPECT_NEAR(c.red(), 208, 2);
  EXPECT_NEAR(c.green(), 32, 2);
  EXPECT_NEAR(c.blue(), 32, 2);
  EXPECT_EQ(c.alpha(), 90);
  // sRGB and unusable profiles keep the values; grey and CMYK cannot hold them.
  EXPECT_EQ(imaging::from_srgb(im, imaging::srgb_icc()).pixelColor(3, 3), QColor(242, 26, 26, 90));
  EXPECT_EQ(imaging::from_srgb(im, {}).pixelColor(3, 3), QColor(242, 26, 26, 90));
  // A null image is the answer for a space that cannot hold RGB values, so a caller has to test
  // for it before using the result.
  EXPECT_TRUE(imaging::from_srgb(im, photokit::grey_icc(1.8)).isNull());
  EXPECT_TRUE(imaging::from_srgb(im, photokit::swapped_cmyk_icc()).isNull());
}

TEST(Icc, EveryValueAsLittleCmsConvertsIt) {
  // Random values, an odd width (whole groups of pixels and a rest), RGB and RGBA.
  cv::Mat noise(64, 257, CV_8UC4);
  cv::randu(noise, 0, 256);
  for (const QByteArray& icc : {photokit::adobe_rgb_icc(), photokit::display_p3_icc(),
                                QColorSpace(QColorSpace::AdobeRgb).iccProfile()}) {
    cmsHPROFILE from = cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // The reference uses relative colorimetric intent with black point compensation. Without
    // cmsFLAGS_COPY_ALPHA LittleCMS would not carry the fourth byte over.
    cmsHTRANSFORM ref = cmsCreateTransform(from, TYPE_RGBA_8, srgb, TYPE_RGBA_8, INTENT_RELATIVE_COLORIMETRIC,
                                           cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_COPY_ALPHA);
    ASSERT_TRUE(ref);
    for (const QImage::Format f : {QImage::Format_RGBA8888, QImage::Format_RGB888}) {
      // This image only borrows the matrix's memory, so noise must stay alive and unchanged while
      // it is in use.
      const QImage rgba(noise.data, noise.cols, noise.rows, int(noise.step), QImage::Format_RGBA8888);
      const QImage in = rgba.convertToFormat(f);
      const QImage out = imaging::to_srgb(in, icc);
      // The reference starts from `in` and not from the noise, so in the RGB round both sides have
      // lost the random alpha and carry 255.
      QImage want = in.convertToFormat(QImage::Format_RGBA8888);
      for (int y = 0; y < want.height(); ++y)
        cmsDoTransform(ref, want.scanLine(y), want.scanLine(y), cmsUInt32Number(want.width()));
      const QImage got = out.convertToFormat(QImage::Format_RGBA8888);
      int most = 0;
      for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < 4 * got.width(); ++x)
          most = std::max(most, std::abs(int(got.constScanLine(y)[x]) - int(want.constScanLine(y)[x])));
      // A difference of one step is allowed for rounding; anything larger means another
      // conversion.
      EXPECT_LE(most, 1) << f;
    }
    cmsDeleteTransform(ref);
    cmsCloseProfile(from);
    cmsCloseProfile(srgb);
  }
}

namespace {

// The same conversion as LittleCMS makes it, into 8-bit sRGB.
struct Reference {
  // Stays null when the profile cannot be opened or LittleCMS refuses the transform, so users have
  // to check it. The struct owns the handle and must not be copied, or the destructor would delete
  // it twice.
  cmsHTRANSFORM t = nullptr;
  Reference(const QByteArray& icc, cmsUInt32Number format) {
    cmsHPROFILE from = cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    if (from)
      t = cmsCreateTransform(from, format, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                             cmsFLAGS_BLACKPOINTCOMPENSATION);
    // A finished transform no longer needs its profiles, so they can be closed here while t lives
    // on.
    if (from) cmsCloseProfile(from);
    cmsCloseProfile(srgb);
  }
  ~Reference() {
    if (t) cmsDeleteTransform(t);
  }
};

// The profiles of the system's colour packages (colord-data,
// icc-profiles-free, ghostscript's), each once.
QStringList system_profiles() {
  QStringList out;
  QSet<QString> seen;
  for (const QString& root : {QStringLiteral("/usr/share/color"), QStringLiteral("/usr/share/ghostscript")}) {
    QDirIterator it(root, {"*.icc", "*.icm", "*.ICC", "*.ICM"}, QDir::Files, QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    while (it.hasNext()) {
      // Symbolic links are followed, so one file can turn up under several paths; the canonical
      // path makes them one. It is empty for a link that leads nowhere, and such entries are
      // dropped.
      const QString real = QFileInfo(it.next()).canonicalFilePath();
      if (!real.isEmpty() && !seen.contains(real)) {
        seen.insert(real);
        out << real;
      }
    }
  }
  // The order of a directory walk is not defined, so sorting keeps the order of the checks and
  // their messages stable.
  out.sort();
  return out;
}

int most_apart(const uchar* a, const uchar* b, size_t n) {
  int most = 0;
  // The bytes are widened to int before subtracting, so the difference can be negative and abs()
  // sees its true size.
  for (size_t i = 0; i < n; ++i) most = std::max(most, std::abs(int(a[i]) - int(b[i])));
  return most;
}

}  // namespace

TEST(Icc, MeaninglessProfilesCountAsBroken) {
  cv::Mat noise(24, 37, CV_8UC3);
  cv::randu(noise, 0, 256);
  const QImage rgb = QImage(noise.data, noise.cols, noise.rows, int(noise.step), QImage::Format_RGB888).copy();
  for (const auto& [name, icc] : photokit::meaningless_icc()) {
    SCOPED_TRACE(name);
    ASSERT_GE(icc.size(), 132);
    cmsHPROFILE p = cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size()));
    // Shows that the profile can be opened, so the None below comes from the library's own
    // judgement and not from a failed read.
    ASSERT_TRUE(p) << "LittleCMS reads it";
    cmsCloseProfile(p);
    EXPECT_EQ(imaging::profile_kind(icc), Profile::None);
    // Every conversion leaves the values as they are.
    EXPECT_EQ(imaging::to_srgb(rgb, icc), rgb);
    EXPECT_EQ(imaging::from_srgb(rgb, icc), rgb);
    // Both makers of row converters have to hand back an empty one, which a caller can test before
    // calling it.
    EXPECT_FALSE(imaging::rgb_to_srgb(icc));
    EXPECT_FALSE(imaging::cmyk_to_srgb(icc, true));
    for (const int type : {CV_8UC3, CV_16UC3, CV_8UC1}) {
      cv::Mat m(8, 8, type);
      cv::randu(m, 0, 256);
      const cv::Mat before = m.clone();
      imaging::to_srgb(m, icc);
      EXPECT_EQ(cv::norm(m, before, cv::NORM_INF), 0) << type;
    }
  }
}

TEST(Icc, SystemProfilesConvertAsLittleCmsDoes) {
  const QStringList files = system_profiles();
  if (files.isEmpty()) GTEST_SKIP() << "no colour profiles installed";
  // Four random bytes per pixel serve every kind of profile: all four as CMYK, the first three as
  // RGB, the first alone as grey.
  cv::Mat noise(32, 61, CV_8UC4);
  cv::randu(noise, 0, 256);
  const size_t n = size_t(noise.total());
  int converted = 0;
  for (const QString& file : files) {
    SCOPED_TRACE(file.toStdString());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray icc = f.readAll();
    cmsHPROFILE p = cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size()));
    if (!p) continue;
    const cmsColorSpaceSignature space = cmsGetColorSpace(p);
    const cmsProfileClassSignature cls = cmsGetDeviceClass(p);
    cmsCloseProfile(p);
    // Device links, abstract and named colour profiles fall outside these classes, and the next
    // check expects them to be refused.
    const bool device = cls == cmsSigInputClass || cls == cmsSigDisplayClass || cls == cmsSigOutputClass ||
                        cls == cmsSigColorSpaceClass;
    const Profile kind = imaging::profile_kind(icc);
    if (!device || (space != cmsSigRgbData && space != cmsSigGrayData && space != cmsSigCmykData)) {
      EXPECT_EQ(kind, Profile::None);  // Lab, named colours, abstract: of no use to a photo
      continue;
    }
    const Reference ref(icc, space == cmsSigRgbData ? TYPE_RGB_8 : space == cmsSigGrayData ? TYPE_GRAY_8 : TYPE_CMYK_8);
    ASSERT_TRUE(ref.t);
    ++converted;
    std::vector<uchar> want(n * 3), got(n * 3);
    if (space == cmsSigCmykData) {
      ASSERT_EQ(kind, Profile::Cmyk);
      const imaging::CmykRows rows = imaging::cmyk_to_srgb(icc, false);
      ASSERT_TRUE(rows);
      // The matrix was allocated in one piece without gaps, so its 32 × 61 = 1952 pixels can go
      // through as a single row.
      rows(noise.data, got.data(), int(n));
      cmsDoTransform(ref.t, noise.data, want.data(), cmsUInt32Number(n));
      EXPECT_LE(most_apart(got.data(), want.data(), got.size()), 1);
      continue;
    }
    // RGB values, or a grey value in every band.
    QImage im(noise.cols, noise.rows, QImage::Format_RGB888);
    std::vector<uchar> grey(n);
    for (int y = 0; y < noise.rows; ++y)
      for (int x = 0; x < noise.cols; ++x) {
        const uchar* v = noise.ptr<uchar>(y, x);
        uchar* px = im.scanLine(y) + 3 * x;
        // A grey profile is tested through an RGB image with the same value in each band, while
        // the reference gets the single-band copy in `grey`.
        for (int c = 0; c < 3; ++c) px[c] = space == cmsSigGrayData ? v[0] : v[c];
        grey[size_t(y) * noise.cols + x] = v[0];
      }
    if (space == cmsSigGrayData) {
      EXPECT_TRUE(kind == Profile::Grey || kind == Profile::Srgb) << int(kind);
      cmsDoTransform(ref.t, grey.data(), want.data(), cmsUInt32Number(n));
    } else {
      EXPECT_TRUE(kind == Profile::Rgb || kind == Profile::Srgb) << int(kind);
      // Done row by row because the image pads its rows (61 × 3 = 183 bytes in 184) while `want`
      // is packed tightly. The result is packed the same way below so that the two line up.
      for (int y = 0; y < im.height(); ++y)
        cmsDoTransform(ref.t, im.constScanLine(y), want.data() + size_t(y) * 3 * im.width(), cmsUInt32Number(im.width()));
    }
    const QImage out = imaging::to_srgb(im, icc);
    for (int y = 0; y < out.height(); ++y) std::copy_n(out.constScanLine(y), 3 * out.width(), got.data() + size_t(y) * 3 * out.width());
    // A profile taken as sRGB keeps the values, which it moves by no more than 2.
    EXPECT_LE(most_apart(got.data(), want.data(), got.size()), kind == Profile::Srgb ? 2 : 1) << int(kind);
  }
  // Fails if profiles were found but every one was skipped, which would otherwise pass without a
  // single conversion checked.
  EXPECT_GT(converted, 0);
}
