// stamp_batch(): files written, errors listed, cancel, names never replaced,
// transparent and EXIF-turned photos, and the preview matching the output.
#include "tools/tools.h"

#include "imaging/icc.h"
#include "pixelgate/pixelgate.h"
#include "photokit/photos.h"
#include "photokit/profiles.h"
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImageReader>

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

// The logo is twice as wide as high, so a long side of 60 gives a 60 × 30 mark. It is fully opaque
// red, which lets the tests find it by colour alone.
QString red_logo(const fixtures::TempDir& t) {
  QImage logo(80, 40, QImage::Format_RGBA8888);
  logo.fill(QColor(255, 0, 0));
  const QString path = t.file("logo.png");
  EXPECT_TRUE(logo.save(path));
  return path;
}

// Goes through write_jpeg() whatever extension the name has. The flat grey can't pass for
// reddish(), so a red pixel in a copy can only come from the logo. Note that cv::Mat takes the
// height first.
QString grey_photo(const fixtures::TempDir& t, const QString& name, int w = 600, int h = 400) {
  const QString path = t.file(name);
  photokit::write_jpeg(path, cv::Mat(h, w, CV_8UC3, cv::Scalar(90, 90, 90)));
  return path;
}

// Hidden files are listed too, so a leftover with a dot name would break the exact comparisons
// below. The order is by name, and a folder that doesn't exist gives an empty list.
QStringList entries(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The limits leave room for JPEG loss and for a logo that isn't fully opaque: at 0.9 over grey 90
// red becomes about 239 and green about 9.
bool reddish(const QColor& c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }

}  // namespace

TEST(StampBatch, WritesJpegCopiesAndListsFailures) {
  fixtures::TempDir t;
  const QString logo = red_logo(t);
  const QString a = grey_photo(t, "a.jpg");
  // Starts with the JPEG start marker, FF D8, but has no picture behind it, so it fails in
  // decoding and not because the file is absent.
  fixtures::write_all(t.file("broken.jpg"), "\xFF\xD8 not really");
  // A PNG source, to show that the copy becomes b.jpg.
  photokit::write_cv(t.file("b.png"), cv::Mat(300, 300, CV_8UC3, cv::Scalar(10, 200, 10)));
  const QString dest = t.file("out");
  QList<std::pair<int, int>> steps;
  // The two failures stand between two good photos, so the last one is written only if the batch
  // carries on after an error. The folder "out" isn't made beforehand.
  const auto r = tools::stamp_batch({a, t.file("missing.jpg"), t.file("broken.jpg"), t.file("b.png")}, logo, dest,
                                    QStringLiteral("Dưới phải"), 0.15, 0.9,
                                    [&](int done, int total) { steps.append({done, total}); });
  EXPECT_EQ(r.written, 2);
  // ASSERT and not EXPECT, because the next lines index into the list.
  ASSERT_EQ(r.errors.size(), 2);
  EXPECT_TRUE(r.errors[0].contains(QStringLiteral("missing.jpg"))) << r.errors[0].toStdString();
  EXPECT_TRUE(r.errors[1].contains(QStringLiteral("broken.jpg"))) << r.errors[1].toStdString();
  // Progress counts photos dealt with, not files written: the two failures also move it on, so it
  // ends at 4 of 4 with two copies made.
  EXPECT_EQ(steps, (QList<std::pair<int, int>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));
  EXPECT_EQ(entries(dest), (QStringList{"a.jpg", "b.jpg"}));  // no temporary file left behind
  QImageReader reader(dest + "/a.jpg");
  EXPECT_EQ(reader.format(), "jpeg");
  const QImage out = reader.read();
  EXPECT_EQ(out.size(), QSize(600, 400));
  // Logo long side 0.15 × 400 = 60, margin 12, at the bottom right.
  EXPECT_TRUE(reddish(out.pixelColor(600 - 12 - 30, 400 - 12 - 15)));
  // The logo covers x 528 to 588, so x = 518 lies ten pixels to its left. A logo drawn clearly
  // larger than 60 would reach it.
  EXPECT_FALSE(reddish(out.pixelColor(600 - 12 - 70, 400 - 12 - 15)));
}

TEST(StampBatch, AReadOnlyFolderNamesEachFileOnceWithTheReason) {
  fixtures::TempDir t;
  const QString logo = red_logo(t);
  const QString a = grey_photo(t, "a.jpg"), b = grey_photo(t, "b.jpg");
  const QString dest = t.file("khoá");
  // The folder has to exist before it is locked, so that the failure comes from writing into it
  // and not from creating it.
  ASSERT_TRUE(QDir().mkpath(dest));
  // Declared after t, so it is destroyed before t at the end of the test.
  fixtures::ReadOnlyFolder lock(dest);
  // Where the folder can't be locked the copies would be written as usual, and the expectations
  // below would mean nothing.
  if (!lock.ok()) GTEST_SKIP() << "no read-only folder here";
  const auto r = tools::stamp_batch({a, b}, logo, dest, QStringLiteral("Dưới phải"), 0.15, 0.9);
  EXPECT_EQ(r.written, 0);
  // The report says the folder once, above the list: each line is the file
  // and the reason.
  EXPECT_EQ(r.errors, (QStringList{QStringLiteral("a.jpg: không ghi được (không có quyền ghi hoặc đọc ở đó)"),
                                   QStringLiteral("b.jpg: không ghi được (không có quyền ghi hoặc đọc ở đó)")}));
}

// The two callbacks share `reported`: progress sets it and cancel reads it. Cancel turns true once
// the third photo is reported, and exactly three files must then exist, even if work on later
// photos had already begun. Stopping early isn't an error, so the list stays empty.
TEST(StampBatch, CancelAfterThreeOfTenWritesThree) {
  fixtures::TempDir t;
  const QString logo = red_logo(t);
  QStringList photos;
  // Single digits keep name order equal to list order, which the final comparison of entries
  // relies on.
  for (int i = 0; i < 10; ++i) photos << grey_photo(t, QStringLiteral("p%1.jpg").arg(i), 120, 80);
  int reported = 0;
  const auto r = tools::stamp_batch(photos, logo, t.file("out"), QStringLiteral("Giữa"), 0.2, 1.0,
                                    [&](int done, int) { reported = done; }, [&] { return reported >= 3; });
  EXPECT_EQ(r.written, 3);
  EXPECT_TRUE(r.errors.isEmpty());
  EXPECT_EQ(entries(t.file("out")), (QStringList{"p0.jpg", "p1.jpg", "p2.jpg"}));
}

TEST(StampBatch, TakenNamesStayByteIdentical) {
  fixtures::TempDir t;
  const QString logo = red_logo(t);
  const QString a = grey_photo(t, "a.jpg");
  const QString dest = t.file("out");
  ASSERT_TRUE(QDir().mkpath(dest));
  // Not a picture at all, so any overwrite would show up in the byte comparison below.
  fixtures::write_all(dest + "/a.jpg", "the customer's own file");
  // A second photo with the same stem in another folder takes the next number.
  ASSERT_TRUE(QDir().mkpath(t.file("sub")));
  // Only the stem matters for the clash: a.jpg and sub/a.png both want a.jpg in the destination.
  const QString a2 = grey_photo(t, "sub/a.png");
  const auto r = tools::stamp_batch({a, a2}, logo, dest, QStringLiteral("Dưới phải"), 0.15, 0.9);
  EXPECT_EQ(r.written, 2);
  EXPECT_EQ(fixtures::read_all(dest + "/a.jpg"), "the customer's own file");
  // The first photo finds a.jpg taken and becomes a_1.jpg; the second finds both taken and becomes
  // a_2.jpg. The exact list also rules out leftovers.
  EXPECT_EQ(entries(dest), (QStringList{"a.jpg", "a_1.jpg", "a_2.jpg"}));
  EXPECT_EQ(QImageReader(dest + "/a_1.jpg").format(), "jpeg");
  EXPECT_FALSE(pixelgate::load(dest + "/a_2.jpg").isNull());
  // The sources are untouched.
  EXPECT_EQ(pixelgate::load(a).pixelColor(590, 390), QColor(90, 90, 90));
}

TEST(StampBatch, SameFilesAndErrorsAsOnePhotoAtATime) {
  // Photos of several sizes (the big first, so later ones finish first),
  // one stem in three folders, a name already taken, and two failures: the
  // batch writes what stamping the photos one by one writes, under the same
  // names, with its errors and progress in list order.
  fixtures::TempDir t;
  const QString logo = red_logo(t);
  QStringList photos;
  for (int i = 0; i < 9; ++i) {
    // Folders f0, f1 and f2 take turns. Photos 0 to 2 are each called same.jpg in their own
    // folder, and photos 3 to 8 have names of their own.
    const QString folder = QStringLiteral("f%1").arg(i % 3);
    ASSERT_TRUE(QDir().mkpath(t.file(folder)));
    const QString name = folder + (i < 3 ? QStringLiteral("/same.jpg") : QStringLiteral("/p%1.jpg").arg(i));
    // The first is 2400 wide and the rest run from 340 to 620, so it takes far longer than those
    // after it.
    const int w = i == 0 ? 2400 : 300 + 40 * i;
    cv::Mat bgr(w * 2 / 3, w, CV_8UC3);
    // Random noise makes each photo different, so a copy saved under another photo's name can't
    // match byte for byte.
    cv::randu(bgr, 40, 220);
    photokit::write_jpeg(t.file(name), bgr);
    photos << t.file(name);
  }
  fixtures::write_all(t.file("f1/broken.jpg"), "\xFF\xD8 not really");
  photos.insert(4, t.file("f1/broken.jpg"));
  // The list already holds the broken file at 4, so this lands at index 8 of 11. The broken photo
  // therefore comes before the missing one, the reverse of the first test.
  photos.insert(8, t.file("f2/missing.jpg"));

  const QString together = t.file("together"), alone = t.file("alone");
  // Both folders start with the same name taken, so the numbering has to skip 1 in each: same,
  // same_2, same_3.
  for (const QString& dest : {together, alone}) {
    ASSERT_TRUE(QDir().mkpath(dest));
    fixtures::write_all(dest + "/same_1.jpg", "taken");
  }
  QList<std::pair<int, int>> steps;
  const auto r = tools::stamp_batch(photos, logo, together, QStringLiteral("Trên trái"), 0.2, 0.8,
                                    [&](int done, int total) { steps.append({done, total}); });
  QStringList errors;
  int written = 0;
  for (const QString& p : photos) {
    // Each call handles one photo and returns before the next starts, so names and errors arise
    // strictly in list order. That makes this loop the reference for the batch.
    const auto one = tools::stamp_batch({p}, logo, alone, QStringLiteral("Trên trái"), 0.2, 0.8);
    written += one.written;
    errors << one.errors;
  }
  EXPECT_EQ(r.written, 9);
  EXPECT_EQ(r.written, written);
  EXPECT_EQ(r.errors, errors);
  ASSERT_EQ(r.errors.size(), 2);
  EXPECT_TRUE(r.errors[0].contains(QStringLiteral("broken.jpg")));
  EXPECT_TRUE(r.errors[1].contains(QStringLiteral("missing.jpg")));
  ASSERT_EQ(steps.size(), photos.size());
  // Runs from 1 of 11 to 11 of 11 with no gap, repeat or step back, whichever photo was finished
  // first.
  for (int i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i], std::make_pair(i + 1, int(photos.size())));
  const QStringList names = entries(together);
  EXPECT_EQ(names, entries(alone));
  EXPECT_TRUE(names.contains("same.jpg") && names.contains("same_2.jpg") && names.contains("same_3.jpg"));
  // Comparing inside EXPECT_TRUE keeps a failure from printing two whole JPEG files; the file name
  // is printed instead.
  for (const QString& name : names)
    EXPECT_TRUE(fixtures::read_all(together + "/" + name) == fixtures::read_all(alone + "/" + name))
        << name.toStdString();
  // Same stem, list order: the first photo (the big one) keeps the free name.
  EXPECT_EQ(QImageReader(together + "/same.jpg").size(), QSize(2400, 1600));
}

TEST(StampBatch, TransparentAndTurnedPhotos) {
  fixtures::TempDir t;
  const QString logo = red_logo(t);
  // RGBA photo: left half transparent, lands on white in the JPEG.
  cv::Mat bgra(200, 400, CV_8UC4, cv::Scalar(200, 0, 0, 255));
  // The clear half is black underneath its zero alpha. Dropping the alpha without blending would
  // give black, so white proves that the photo was laid on a white ground.
  bgra(cv::Rect(0, 0, 200, 200)).setTo(cv::Scalar(0, 0, 0, 0));
  photokit::write_cv(t.file("clear.png"), bgra);
  // Stored 300 × 200 with orientation 6: upright 200 × 300.
  const QString turned = grey_photo(t, "turned.jpg", 300, 200);
  // Orientation 6 means the stored pixels need a quarter turn clockwise to stand upright.
  photokit::set_exif(turned, 6);
  const QString dest = t.file("out");
  const auto r = tools::stamp_batch({t.file("clear.png"), turned}, logo, dest, QStringLiteral("Dưới phải"), 0.2, 1.0);
  ASSERT_EQ(r.written, 2) << r.errors.join("\n").toStdString();

  const QImage clear = QImage(dest + "/clear.jpg");
  ASSERT_EQ(clear.size(), QSize(400, 200));
  // Both points are high up, away from the logo, which covers x 354 to 394 and y 174 to 194. The
  // first lies in the clear half and the second in the blue one.
  const QColor white = clear.pixelColor(50, 50), blue = clear.pixelColor(300, 50);
  EXPECT_GE(std::min({white.red(), white.green(), white.blue()}), 250);
  EXPECT_GE(blue.blue(), 190);
  EXPECT_LE(blue.red(), 15);

  // The copy is upright (no orientation left to apply) with the logo at the
  // upright picture's bottom right: long side 0.2 × 200 = 40, margin 6.
  QImageReader reader(dest + "/turned.jpg");
  // With this off the reader returns the pixels as stored, so a size of 200 × 300 shows that the
  // pixels themselves were turned and not just tagged.
  reader.setAutoTransform(false);
  const QImage up = reader.read();
  ASSERT_EQ(up.size(), QSize(200, 300));
  EXPECT_EQ(pixelgate::metadata(dest + "/turned.jpg").orientation, 1);
  EXPECT_TRUE(reddish(up.pixelColor(200 - 6 - 20, 300 - 6 - 10)));
  // The same height at the left edge must have stayed grey.
  EXPECT_FALSE(reddish(up.pixelColor(6 + 20, 300 - 6 - 10)));
}

TEST(StampBatch, PreviewMatchesTheShrunkOutput) {
  fixtures::TempDir t;
  const QString logo = red_logo(t);
  const QString photo = t.file("big.jpg");
  cv::Mat bgr(1600, 2400, CV_8UC3);
  cv::randu(bgr, 60, 200);
  // A kernel size of 0 lets OpenCV derive it from the sigma of 6. Smoothing the noise keeps detail
  // that shrinking and JPEG would treat differently from swamping the comparison.
  cv::GaussianBlur(bgr, bgr, cv::Size(0, 0), 6);
  photokit::write_jpeg(photo, bgr, 95);
  for (const QString& pos : tools::POSITIONS()) {
    SCOPED_TRACE(pos.toStdString());
    const QString dest = t.file("out");
    // Names are never replaced, so without this the second position would be saved as big_1.jpg
    // and the load below would read the first position's copy again.
    QDir(dest).removeRecursively();
    ASSERT_EQ(tools::stamp_batch({photo}, logo, dest, pos, 0.3, 0.7).written, 1);
    const QImage shrunk = pixelgate::load(dest + "/big.jpg", 800);
    // The output is stamped at full size and then shrunk, while the preview is stamped on an
    // already small photo. They agree only if logo and margin scale with the picture.
    const QImage preview = tools::stamp(pixelgate::cached(photo, 800), tools::load_logo(logo), pos, 0.3,
                                        tools::STAMP_MARGIN, 0.7);
    // absdiff() needs equal sizes, so a mismatch has to stop the test here.
    ASSERT_EQ(shrunk.size(), preview.size());
    // Wraps the QImage's own memory without copying, so the image must outlive the matrix. The row
    // length is passed because QImage pads its rows to a multiple of four bytes.
    cv::Mat a(shrunk.height(), shrunk.width(), CV_8UC3, const_cast<uchar*>(shrunk.constBits()), shrunk.bytesPerLine());
    cv::Mat b(preview.height(), preview.width(), CV_8UC3, const_cast<uchar*>(preview.constBits()),
              preview.bytesPerLine());
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    // Equal up to JPEG and resampling noise: no misplaced or missized logo.
    EXPECT_LT(cv::mean(diff)[0], 2.0);
    // The mean is spread over the whole picture and could hide a small displaced patch, so the
    // largest local difference is checked as well.
    double worst = 0;
    cv::Mat grey;
    cv::cvtColor(diff, grey, cv::COLOR_RGB2GRAY);
    // Averages each 3 × 3 block: a lone pixel off by 255 counts as only about 28, under the limit
    // of 60, while a wider patch keeps its full difference.
    cv::blur(grey, grey, cv::Size(3, 3));
    cv::minMaxLoc(grey, nullptr, &worst);
    EXPECT_LT(worst, 60.0);
  }
}

TEST(StampBatch, UnreadableLogoEndsTheJob) {
  fixtures::TempDir t;
  const QString a = grey_photo(t, "a.jpg");
  fixtures::write_all(t.file("logo.png"), "nope");
  // A bad logo would spoil every copy, so it is thrown to the caller and not listed against each
  // photo.
  EXPECT_THROW(tools::stamp_batch({a}, t.file("logo.png"), t.file("out"), QStringLiteral("Dưới phải"), 0.15, 0.9),
               std::exception);
  // Holds whether the folder was left empty or not created at all.
  EXPECT_TRUE(entries(t.file("out")).isEmpty());
}

TEST(StampBatch, StampedCopiesKeepTheProfileCaptureDataAndDpi) {
  fixtures::TempDir t;
  const QString logo = red_logo(t);
  // Stored 400 × 300 and turned by orientation 6: the stamped copy is upright 300 × 400.
  const QString src = t.file("IMG_0001.jpg");
  // Returns the embedded profile's bytes, which the copy must carry unchanged.
  const QByteArray icc = photokit::write_camera_jpeg(src, photokit::marked(400, 300), {300, 6});
  // In the middle, clear of the corner mark.
  const auto r = tools::stamp_batch({src}, logo, t.file("out"), QStringLiteral("Giữa"), 0.15, 0.9);
  ASSERT_EQ(r.written, 1) << r.errors.join('\n').toStdString();
  const QString out = t.file("out/IMG_0001.jpg");
  const photokit::Carries c = photokit::read_carries(out);
  EXPECT_EQ(c.icc, icc);  // the wide-gamut profile, so the colours do not shift
  EXPECT_EQ(c.taken, QStringLiteral("2024:11:23 15:42:07"));
  EXPECT_EQ(c.make, QStringLiteral("Canon"));
  EXPECT_EQ(c.model, QStringLiteral("EOS R6"));
  EXPECT_EQ(c.orientation, 1);  // the pixels are upright
  // A thumbnail carried over from a source would show the photo without its logo.
  EXPECT_FALSE(c.thumbnail);
  // The recorded size follows the upright copy, so the stored 400 × 300 has changed places.
  EXPECT_EQ(c.pixel_x, 300);
  EXPECT_EQ(c.pixel_y, 400);
  EXPECT_EQ(c.x_resolution, 300.0);
  const photokit::JpegHeader h = photokit::jpeg_header(out);
  // Unit 1 in the JFIF header means dots per inch. The resolution is held both here and in the
  // EXIF data, and the two must agree.
  EXPECT_EQ(h.density_unit, 1);
  EXPECT_EQ(h.x_density, 300);
  const QImage im = pixelgate::load(out);
  EXPECT_EQ(im.size(), QSize(300, 400));
  EXPECT_EQ(photokit::marked_corner(im), 1);  // read upright once, not turned again
}

TEST(StampBatch, PhotosInTheirOwnColourSpaceKeepTheirValues) {
  fixtures::TempDir t;
  const QString logo = red_logo(t);
  const QByteArray adobe = photokit::adobe_rgb_icc(), grey = photokit::grey_icc(1.8);
  // OpenCV orders channels blue, green, red, so this is RGB (31, 160, 33), the value expected
  // below.
  photokit::write_tagged_jpeg(t.file("adobe.jpg"), cv::Mat(200, 300, CV_8UC3, cv::Scalar(33, 160, 31)), adobe);
  photokit::write_tagged_jpeg(t.file("grey.jpg"), cv::Mat(200, 300, CV_8UC1, cv::Scalar(128)), grey);
  photokit::write_tagged_jpeg(t.file("plain.jpg"), cv::Mat(200, 300, CV_8UC3, cv::Scalar(33, 160, 31)), {});
  // Red inks, which the profile reads as blue.
  photokit::write_cmyk_jpeg(t.file("cmyk.jpg"), cv::Mat(200, 300, CV_8UC4, cv::Scalar(255, 0, 0, 255)),
                            photokit::swapped_cmyk_icc());
  // The logo's sRGB red as Adobe RGB stores it.
  QImage red(1, 1, QImage::Format_RGB888);
  red.fill(QColor(255, 0, 0));
  const QColor adobe_red = imaging::from_srgb(red, adobe).pixelColor(0, 0);
  // Guards the test itself: unless the converted red is far from 255, the tolerance of 3 couldn't
  // tell a converted logo from an unconverted one.
  ASSERT_LT(adobe_red.red(), 235);
  // Undoes the profile's 1.8 curve and applies the sRGB one: 128 becomes about 0.289 in linear
  // light and then about 146, well away from the stored 128.
  const int grey_srgb = photokit::srgb_encoded(std::pow(128 / 255.0, 1.8));
  // `away` is the colour expected far from the logo, `logo` the one at its middle, and `icc` the
  // profile the copy should carry. Grey and CMYK photos come out as sRGB, and an untagged one
  // stays untagged.
  const struct {
    const char* name;
    QColor away, logo;
    QByteArray icc;
  } cases[] = {
      {"adobe.jpg", QColor(31, 160, 33), adobe_red, adobe},  // stored values, the logo in their space
      {"grey.jpg", QColor(grey_srgb, grey_srgb, grey_srgb), QColor(255, 0, 0), imaging::srgb_icc()},
      {"plain.jpg", QColor(31, 160, 33), QColor(255, 0, 0), {}},
      {"cmyk.jpg", QColor(0, 0, 255), QColor(255, 0, 0), imaging::srgb_icc()},
  };
  for (const auto& c : cases) {
    // At full opacity the centre shows the pure logo colour. The logo is 60 × 30 around (150,
    // 100), so (10, 10) is well clear of it.
    const auto r = tools::stamp_batch({t.file(c.name)}, logo, t.file("out"), QStringLiteral("Giữa"), 0.3, 1.0);
    ASSERT_EQ(r.written, 1) << c.name;
    const QString out = t.file("out/") + c.name;
    // As stored, without colour management.
    const QImage im = QImageReader(out).read();
    for (const auto& [where, want] : {std::pair{QPoint(10, 10), c.away}, std::pair{QPoint(150, 100), c.logo}}) {
      const QColor got = im.pixelColor(where);
      EXPECT_NEAR(got.red(), want.red(), 3) << c.name << " " << where.x();
      EXPECT_NEAR(got.green(), want.green(), 3) << c.name << " " << where.x();
      EXPECT_NEAR(got.blue(), want.blue(), 3) << c.name << " " << where.x();
    }
    EXPECT_EQ(photokit::read_carries(out).icc, c.icc) << c.name;
  }
}
