/*
 * Feeds generated photos to pixelgate and checks the size, pixel format, colours, orientation,
 * carried metadata and error text that come back. The file-based tests write their inputs with
 * photokit or fixtures into a temporary directory, then call load, size_of, aspect, carried or
 * last_failure on the paths. Turns are followed through the mark that marked() leaves in the
 * top-left of the stored pixels: marked_corner numbers the corners clockwise, 0 top-left, 1
 * top-right, 2 bottom-right, 3 bottom-left, and gives -1 where no mark shows. RAW tests also use
 * that mark to tell an embedded preview from decoded sensor data.
 */
#include "photokit/photos.h"
#include "pixelgate/pixelgate.h"
#include "testkit/fixtures.h"

#include <QFile>
#include <QImage>
#include <QImageReader>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cstdio>

#include <unistd.h>

using photokit::Dng;

namespace {

// Opening words of the error text for RAW files. RAW tests require it and the test of unreadable
// ordinary photos forbids it, so a change of wording in the library has to be repeated here.
QString raw_prefix() { return QString::fromUtf8("Không đọc được RAW: "); }

// Samples the middle, (20, 15) in a 40 x 30 image, well clear of pixel (0, 0), which the palette
// case gives a different entry.
QColor centre(const QImage& im) { return im.pixelColor(im.width() / 2, im.height() / 2); }

}  // namespace

// The longest side is brought to the limit and the other follows in proportion: 4000 * 1280 / 6000
// = 853.3, so 853. No limit and a limit of 0 both mean full size. For the turned copy the limit
// applies to the upright height, so the same numbers come out swapped.
TEST(Load, ShrinksJpegToTheLongestSideAndStandsItUpright) {
  fixtures::TempDir dir;
  const QString plain = dir.file("big.jpg"), turned = dir.file("turned.jpg");
  photokit::write_jpeg(plain, photokit::marked(6000, 4000), 80);
  QFile::copy(plain, turned);
  // The tag is added to a copy, so both files hold the same picture and differ in orientation
  // alone.
  photokit::set_exif(turned, 6);
  const struct {
    QString path;
    std::optional<int> max_side;
    QSize want;
  } cases[] = {{plain, 1280, {1280, 853}}, {turned, 1280, {853, 1280}}, {plain, 600, {600, 400}},
               {plain, std::nullopt, {6000, 4000}}, {plain, 0, {6000, 4000}}, {turned, 0, {4000, 6000}}};
  for (const auto& c : cases) {
    const QImage im = pixelgate::load(c.path, c.max_side);
    // A missing limit is printed as -1 to keep it apart from the real limit 0.
    EXPECT_EQ(im.size(), c.want) << c.path.toStdString() << " " << c.max_side.value_or(-1);
    EXPECT_EQ(im.format(), QImage::Format_RGB888);
  }
}

// A limit above the long side does not enlarge, and a limit equal to it changes nothing. One pixel
// less does shrink: 800 * 999 / 1000 = 799.2, which becomes 799.
TEST(Load, SmallPhotosKeepTheirSize) {
  fixtures::TempDir dir;
  const QString path = dir.file("small.jpg");
  photokit::write_jpeg(path, photokit::marked(1000, 800));
  EXPECT_EQ(pixelgate::load(path, 1600).size(), QSize(1000, 800));
  EXPECT_EQ(pixelgate::load(path, 1000).size(), QSize(1000, 800));
  EXPECT_EQ(pixelgate::load(path, 999).size(), QSize(999, 799));  // 799.2
}

TEST(Load, ReducedDecodingKeepsDetailAntialiased) {
  // One-pixel stripes must come out as flat grey at every reduction, whether
  // the decoder or the resampler did the reducing.
  fixtures::TempDir dir;
  cv::Mat stripes(1200, 1600, CV_8UC1);
  // Columns alternate between 20 and 230, so a proper average lies near 125 everywhere. Picking
  // single pixels instead of averaging would leave both values in the result, a spread of up to
  // 210.
  for (int x = 0; x < stripes.cols; ++x) stripes.col(x).setTo(x % 2 ? 230 : 20);
  const QString path = dir.file("stripes.png");
  photokit::write_cv(path, stripes);
  // From 1600 pixels these are reductions of about 16.5, exactly 8 and about 2.06, so uneven
  // ratios are covered as well as an even one.
  for (int side : {97, 200, 777}) {
    const cv::Mat bgr = pixelgate::to_bgr(pixelgate::load(path, side));
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    double lo, hi;
    // A border of four pixels is left out, so edge effects of the filter do not count. Even the
    // 97-pixel result leaves a usable area inside it.
    cv::minMaxLoc(grey(cv::Rect(4, 4, grey.cols - 8, grey.rows - 8)), &lo, &hi);
    EXPECT_LT(hi - lo, 6) << side;
  }
}

TEST(Load, EveryOrientationStandsUpright) {
  fixtures::TempDir dir;
  // The mark sits top-left in the stored pixels; where it shows after
  // loading follows from the turn each orientation asks for.
  const struct {
    // EXIF orientation value, 1 to 8, written into the file.
    int orientation;
    // Corner where the mark must show once the image is upright. Orientation 6 asks for a
    // clockwise quarter turn, which takes the top-left mark to the top-right, corner 1;
    // orientation 8 turns the other way, to corner 3.
    int corner;
    // Orientations 5 to 8 exchange width and height, so 120 x 80 loads as 80 x 120.
    bool swapped;
  } cases[] = {{1, 0, false}, {2, 1, false}, {3, 2, false}, {4, 3, false},
               {5, 0, true},  {6, 1, true},  {7, 2, true},  {8, 3, true}};
  // These containers store EXIF in different places, so the eight orientations are repeated for
  // each of them.
  for (const char* suffix : {".jpg", ".png", ".tif", ".webp"}) {
    for (const auto& c : cases) {
      const QString path = dir.file(QString("o%1%2").arg(c.orientation).arg(suffix));
      photokit::write_cv(path, photokit::marked(120, 80));
      photokit::set_exif(path, c.orientation);
      const QImage im = pixelgate::load(path);
      EXPECT_EQ(im.size(), c.swapped ? QSize(80, 120) : QSize(120, 80)) << suffix << c.orientation;
      EXPECT_EQ(photokit::marked_corner(im), c.corner) << suffix << c.orientation;
      // size_of must already account for the turn, since it has to agree with the image that load
      // returns.
      const auto [w, h] = pixelgate::size_of(path);
      EXPECT_EQ(QSize(w, h), im.size()) << suffix << c.orientation;
    }
  }
}

// Whatever the stored layout, the result must be RGB888, or RGBA8888 where the file has a real
// alpha channel. Colours given to write_cv are in OpenCV's BGR order, so Scalar(1, 2, 3) is
// expected back as QColor(3, 2, 1); the write_tiff RGB cases expect their samples back in the
// order given.
TEST(Load, ColourLayoutsBecomeRgbOrRgba) {
  fixtures::TempDir dir;
  const QString grey_jpg = dir.file("grey.jpg"), cmyk_jpg = dir.file("cmyk.jpg"), rgba_png = dir.file("rgba.png"),
                pal_png = dir.file("palette.png"), grey16_png = dir.file("grey16.png"), rgb_png = dir.file("rgb.png"),
                webp = dir.file("alpha.webp"), tif = dir.file("plain.tif"), cmyk_tif = dir.file("cmyk.tif"),
                rgba_tif = dir.file("rgba.tif"), rgbx_tif = dir.file("rgbx.tif"), rgba2_tif = dir.file("rgba2.tif");
  photokit::write_jpeg(grey_jpg, cv::Mat(30, 40, CV_8UC1, cv::Scalar(77)));
  // Adobe CMYK, inverted: no cyan, full magenta and yellow, no black = red.
  photokit::write_cmyk_jpeg(cmyk_jpg, cv::Mat(30, 40, CV_8UC4, cv::Scalar(255, 0, 0, 255)));
  // Blue in BGRA order with alpha 100. The alpha has to survive, so this case expects RGBA8888.
  photokit::write_cv(rgba_png, cv::Mat(30, 40, CV_8UC4, cv::Scalar(255, 0, 0, 100)));
  QImage pal(40, 30, QImage::Format_Indexed8);
  // Entry 0 is fully transparent and used by one corner pixel. The case still expects RGB888: a
  // transparent palette entry does not turn the photo into RGBA.
  pal.setColorTable({qRgba(0, 0, 0, 0), qRgba(10, 200, 30, 255)});
  pal.fill(1);
  pal.setPixel(0, 0, 0);
  ASSERT_TRUE(pal.save(pal_png));
  // Sixteen-bit grey is scaled down to eight bits, not clipped: 40000 / 257 = 155.6, hence the
  // expected 156.
  photokit::write_cv(grey16_png, cv::Mat(30, 40, CV_16UC1, cv::Scalar(40000)));
  photokit::write_cv(rgb_png, cv::Mat(30, 40, CV_8UC3, cv::Scalar(1, 2, 3)));
  photokit::write_cv(webp, cv::Mat(30, 40, CV_8UC4, cv::Scalar(0, 255, 0, 128)));
  photokit::write_cv(tif, cv::Mat(30, 40, CV_8UC3, cv::Scalar(0, 0, 200)));
  // No cyan, full magenta and yellow, no black = red.
  photokit::write_tiff(cmyk_tif, cv::Mat(30, 40, CV_8UC4, cv::Scalar(0, 255, 255, 0)), 5);
  // RGB with an unspecified extra sample, and with unassociated alpha.
  photokit::write_tiff(rgbx_tif, cv::Mat(30, 40, CV_8UC4, cv::Scalar(10, 20, 30, 90)), 2, 0);
  // Same samples as the file before, but here the fourth one is declared as alpha. That alone
  // decides between RGBA8888 with alpha 90 and RGB888 with the 90 dropped.
  photokit::write_tiff(rgba2_tif, cv::Mat(30, 40, CV_8UC4, cv::Scalar(10, 20, 30, 90)), 2, 2);
  photokit::write_cv(rgba_tif, cv::Mat(30, 40, CV_8UC4, cv::Scalar(200, 0, 0, 90)));
  const struct {
    QString path;
    QImage::Format format;
    QColor colour;
  } cases[] = {{grey_jpg, QImage::Format_RGB888, QColor(77, 77, 77)},
               {cmyk_jpg, QImage::Format_RGB888, QColor(255, 0, 0)},
               {rgba_png, QImage::Format_RGBA8888, QColor(0, 0, 255, 100)},
               {pal_png, QImage::Format_RGB888, QColor(10, 200, 30)},
               {grey16_png, QImage::Format_RGB888, QColor(156, 156, 156)},
               {rgb_png, QImage::Format_RGB888, QColor(3, 2, 1)},
               {webp, QImage::Format_RGBA8888, QColor(0, 255, 0, 128)},
               {tif, QImage::Format_RGB888, QColor(200, 0, 0)},
               {cmyk_tif, QImage::Format_RGB888, QColor(255, 0, 0)},
               {rgba_tif, QImage::Format_RGBA8888, QColor(0, 0, 200, 90)},
               {rgbx_tif, QImage::Format_RGB888, QColor(10, 20, 30)},
               {rgba2_tif, QImage::Format_RGBA8888, QColor(10, 20, 30, 90)}};
  for (const auto& c : cases) {
    const QImage im = pixelgate::load(c.path);
    const std::string name = c.path.section('/', -1).toStdString();
    EXPECT_EQ(im.format(), c.format) << name;
    EXPECT_EQ(im.size(), QSize(40, 30)) << name;
    const QColor got = centre(im);
    // The margin of 3 leaves room for lossy compression and colour conversion, while swapped
    // channels or an inverted CMYK would still miss by far.
    EXPECT_NEAR(got.red(), c.colour.red(), 3) << name;
    EXPECT_NEAR(got.green(), c.colour.green(), 3) << name;
    EXPECT_NEAR(got.blue(), c.colour.blue(), 3) << name;
    // Opaque cases need no special handling: a QColor built from three values has alpha 255, and
    // so has a pixel read from an RGB888 image.
    EXPECT_NEAR(got.alpha(), c.colour.alpha(), 1) << name;
  }
  // A GIF whose palette entry 0 is transparent (pixel 0, 0; the rest entry 1).
  const QString gif = dir.file("palette.gif");
  // The length is passed explicitly because the data contains zero bytes; without it the string
  // would end at the first one. It must be updated together with the bytes.
  fixtures::write_all(gif, std::string("GIF89a\x02\x00\x02\x00\x80\x00\x00\x00\x00\x00\x0a\xc8\x1e"
                                       "\x21\xf9\x04\x01\x00\x00\x00\x00\x2c\x00\x00\x00\x00\x02\x00\x02"
                                       "\x00\x00\x02\x03\x44\x12\x05\x00\x3b",
                                       44));
  const QImage gif_im = pixelgate::load(gif);
  EXPECT_EQ(gif_im.format(), QImage::Format_RGB888);
  EXPECT_EQ(gif_im.pixelColor(1, 1), QColor(10, 200, 30));
  // A shrunk RGBA photo stays RGBA.
  EXPECT_EQ(pixelgate::load(rgba_png, 10).format(), QImage::Format_RGBA8888);
}

// A file of text, a photo cut short and a missing file must each throw with a non-empty text. None
// has a RAW suffix, so the RAW prefix must not appear.
TEST(Load, UnreadablePhotosRaiseTheDecoderMessage) {
  fixtures::TempDir dir;
  const QString garbage = dir.file("garbage.jpg"), truncated = dir.file("cut.jpg"), missing = dir.file("none.png");
  fixtures::write_all(garbage, "this is not a photo at all");
  photokit::write_jpeg(truncated, photokit::marked(400, 300));
  std::string bytes = fixtures::read_all(truncated);
  // Keeping the first half preserves the header and loses later picture data, so the size is still
  // known but a full decode must fail.
  fixtures::write_all(truncated, bytes.substr(0, bytes.size() / 2));
  for (const QString& path : {garbage, truncated, missing}) {
    try {
      pixelgate::load(path, 800);
      // Reached when load returns normally, which would otherwise let the case pass without
      // checking anything.
      ADD_FAILURE() << "no error for " << path.toStdString();
    } catch (const std::exception& e) {
      const QString msg = QString::fromUtf8(e.what());
      EXPECT_FALSE(msg.isEmpty());
      EXPECT_FALSE(msg.startsWith(raw_prefix())) << msg.toStdString();
    }
  }
  // size_of reads the header only: the cut file still tells its size.
  EXPECT_EQ(pixelgate::size_of(truncated), std::make_pair(400, 300));
  // size_of does not throw for a file it cannot read; it answers 3 x 2, so aspect gives 1.5 and
  // callers get a usable shape.
  for (const QString& path : {garbage, missing}) {
    EXPECT_EQ(pixelgate::size_of(path), std::make_pair(3, 2)) << path.toStdString();
    EXPECT_DOUBLE_EQ(pixelgate::aspect(path), 1.5);
  }
}

// The reason of a failed load is kept while the file stays as it was.
TEST(Load, TheLastFailureIsKeptUntilTheFileChanges) {
  fixtures::TempDir dir;
  const QString path = dir.file("vanban.jpg");
  fixtures::write_all(path, "Danh sách ảnh: 12, 15, 27");
  EXPECT_FALSE(pixelgate::last_failure(path));  // never tried
  std::string said;
  try {
    pixelgate::load(path, 800);
  } catch (const std::exception& e) {
    said = e.what();
  }
  ASSERT_FALSE(said.empty());
  // Must stop the test on failure, because the next line dereferences the result.
  ASSERT_TRUE(pixelgate::last_failure(path));
  EXPECT_EQ(pixelgate::last_failure(path)->toStdString(), said);
  // Replaced by a photo: the old reason no longer holds, and a load forgets it.
  photokit::write_jpeg(path, photokit::marked(40, 30));
  // Asked before any new load: rewriting the file is by itself enough to drop the old reason.
  EXPECT_FALSE(pixelgate::last_failure(path));
  EXPECT_EQ(pixelgate::load(path).width(), 40);
  EXPECT_FALSE(pixelgate::last_failure(path));
}

// Quarter turns (6 and 8) swap the reported sides, the half turn (3) does not, and a file without
// the tag counts as upright.
TEST(SizeOf, ReadsHeaderAndOrientation) {
  fixtures::TempDir dir;
  const struct {
    std::optional<int> orientation;
    std::pair<int, int> want;
  } cases[] = {{std::nullopt, {400, 300}}, {1, {400, 300}}, {3, {400, 300}}, {6, {300, 400}}, {8, {300, 400}}};
  int n = 0;
  for (const auto& c : cases) {
    const QString path = dir.file(QString("s%1.jpg").arg(n++));
    photokit::write_jpeg(path, photokit::marked(400, 300));
    if (c.orientation) photokit::set_exif(path, c.orientation);
    EXPECT_EQ(pixelgate::size_of(path), c.want) << c.orientation.value_or(0);
  }
  // The format is read from the content, not from the suffix.
  const QString png_named_jpg = dir.file("really_png.jpg");
  photokit::write_cv(dir.file("x.png"), photokit::marked(50, 20));
  // The copy holds PNG data under a .jpg name. Going by the suffix would pick the wrong decoder,
  // and both size_of and load would fail.
  QFile::copy(dir.file("x.png"), png_named_jpg);
  EXPECT_EQ(pixelgate::size_of(png_named_jpg), std::make_pair(50, 20));
  EXPECT_EQ(pixelgate::load(png_named_jpg).size(), QSize(50, 20));
  EXPECT_DOUBLE_EQ(pixelgate::aspect(png_named_jpg), 2.5);
}

// Limits up to 2000 use the JPEG preview, 2001 to 2999 the half-size sensor decode, and 3000 or
// more, 0 or no limit the full decode. The cases sit on both sides of each threshold. The chosen
// source is then shrunk if needed but not enlarged: at 300 the 320 x 240 preview becomes 300 x
// 225, at 2000 it stays as it is.
TEST(Raw, RouteFollowsTheRequestedSize) {
  fixtures::TempDir dir;
  // Sensor 800 x 600 (half size 400 x 300), JPEG preview 320 x 240 with a
  // red mark; the sensor data decodes to grey.
  const QString path = dir.file("shot.dng");
  photokit::write_dng(path, {.width = 800, .height = 600, .preview_width = 320, .preview_height = 240});
  const struct {
    std::optional<int> max_side;
    QSize want;
    // Whether the preview, and not the sensor data, must be the source.
    bool preview;
  } cases[] = {{200, {200, 150}, true},   {2000, {320, 240}, true},      {2001, {400, 300}, false},
               {2999, {400, 300}, false}, {3000, {800, 600}, false},     {std::nullopt, {800, 600}, false},
               {0, {800, 600}, false},    {300, {300, 225}, true}};
  for (const auto& c : cases) {
    const QImage im = pixelgate::load(path, c.max_side);
    EXPECT_EQ(im.format(), QImage::Format_RGB888);
    EXPECT_EQ(im.size(), c.want) << c.max_side.value_or(-1);
    // The red mark exists in the preview alone, so finding it at the top-left proves which route
    // was taken even where the size would not.
    EXPECT_EQ(photokit::marked_corner(im) == 0, c.preview) << c.max_side.value_or(-1);
  }
}

// An embedded bitmap counts like no preview at all, so a limit that normally selects the preview
// falls through to the sensor data. Half of 2000 x 1400 is 1000 x 700, and shrinking to 800 gives
// 560 for the short side.
TEST(Raw, WithoutJpegPreviewDecodesAtHalfSizeAndShrinks) {
  fixtures::TempDir dir;
  for (Dng::Preview kind : {Dng::Preview::None, Dng::Preview::Bitmap}) {
    const QString path = dir.file(kind == Dng::Preview::None ? "none.dng" : "bitmap.dng");
    photokit::write_dng(path, {.width = 2000, .height = 1400, .preview = kind});
    const QImage im = pixelgate::load(path, 800);
    EXPECT_EQ(im.size(), QSize(800, 560));
    // No mark may be found: seeing one would mean the bitmap preview had been used.
    EXPECT_EQ(photokit::marked_corner(im), -1);
  }
}

TEST(Raw, LargePreviewIsNeverEnlarged) {
  fixtures::TempDir dir;
  const QString path = dir.file("big_preview.dng");
  photokit::write_dng(path, {.width = 1800, .height = 1200, .preview_width = 1620, .preview_height = 1080});
  // The preview is below the limit yet returned at its own size. The sizes tell the sources apart,
  // as the sensor would give 900 x 600 or 1800 x 1200.
  EXPECT_EQ(pixelgate::load(path, 2000).size(), QSize(1620, 1080));
  // Above the limit the preview shrinks like any photo: 1080 * 1280 / 1620 = 853.3, so 853.
  EXPECT_EQ(pixelgate::load(path, 1280).size(), QSize(1280, 853));
}

TEST(Raw, PortraitShotIsUprightOnEveryRoute) {
  // The preview carries no orientation of its own: it must be turned like
  // the full decode, so small and large loads agree.
  fixtures::TempDir dir;
  const QString path = dir.file("portrait.dng");
  // Orientation 6 belongs to the RAW file. Upright, the 600 x 400 sensor becomes 400 x 600, and
  // both the preview and the half-size decode become 200 x 300.
  photokit::write_dng(path, {.width = 600, .height = 400, .preview_width = 300, .preview_height = 200, .orientation = 6});
  const QImage small = pixelgate::load(path, 512);
  EXPECT_EQ(small.size(), QSize(200, 300));
  // The clockwise quarter turn moves the preview's mark from top-left to top-right. Turning it
  // twice or not at all would put it in another corner.
  EXPECT_EQ(photokit::marked_corner(small), 1);
  EXPECT_EQ(pixelgate::load(path, 2500).size(), QSize(200, 300));  // half-size decode
  EXPECT_EQ(pixelgate::load(path).size(), QSize(400, 600));
  // size_of reports the upright preview, not the 400 x 600 of the full decode, so it gives the
  // shape but not the largest size available.
  EXPECT_EQ(pixelgate::size_of(path), std::make_pair(200, 300));
}

// Only the preview is tagged here, with orientation 8. Its own tag decides, giving 200 x 300 with
// the mark at the bottom-left.
TEST(Raw, PreviewWithItsOwnOrientationFollowsIt) {
  fixtures::TempDir dir;
  const QString path = dir.file("own.dng");
  photokit::write_dng(path, {.width = 600, .height = 400, .preview_width = 300, .preview_height = 200,
                             .preview_orientation = 8});
  const QImage im = pixelgate::load(path, 1000);
  EXPECT_EQ(im.size(), QSize(200, 300));
  EXPECT_EQ(photokit::marked_corner(im), 3);
}

// RAW files are recognised by suffix without regard to case. Both load and size_of must take the
// preview here, 320 x 240 instead of the sensor's 640 x 480.
TEST(Raw, UpperCaseSuffixIsRawToo) {
  fixtures::TempDir dir;
  const QString upper = dir.file("SHOT.DNG");
  photokit::write_dng(upper, {.width = 640, .height = 480, .preview_width = 320, .preview_height = 240});
  EXPECT_EQ(pixelgate::load(upper, 1000).size(), QSize(320, 240));
  EXPECT_EQ(pixelgate::size_of(upper), std::make_pair(320, 240));
  EXPECT_NEAR(pixelgate::aspect(upper), 4.0 / 3.0, 1e-12);
}

TEST(Raw, UnreadableRawRaisesTheFinishedMessage) {
  fixtures::TempDir dir;
  const QString bad = dir.file("broken.CR2"), missing = dir.file("gone.nef");
  // The file exists but holds nothing a RAW reader could recognise, while the other path does not
  // exist at all. Both must fail in the same form.
  fixtures::write_all(bad, std::string(5000, 'x'));
  for (const QString& path : {bad, missing}) {
    // A limit of 800 and no limit start on different routes, preview and full decode, and both
    // must end in the same kind of message.
    for (std::optional<int> side : {std::optional<int>(800), std::optional<int>()}) {
      // The handler takes std::ios_base::failure, while other tests catch LoadError for the same
      // kinds of input, so LoadError has to stay catchable as both. An exception of another type
      // would leave the test body and fail it.
      try {
        pixelgate::load(path, side);
        ADD_FAILURE() << "no error";
      } catch (const std::ios_base::failure& e) {
        const QString msg = QString::fromUtf8(e.what());
        const QString name = path.section('/', -1);
        EXPECT_TRUE(msg.startsWith(raw_prefix() + name + " (")) << msg.toStdString();
        EXPECT_TRUE(msg.endsWith(")")) << msg.toStdString();
        // Longer than the same text with empty parentheses, so a reason must actually be given.
        EXPECT_GT(msg.size(), (raw_prefix() + name + " ()").size());
      }
    }
    EXPECT_EQ(pixelgate::size_of(path), std::make_pair(3, 2));
  }
}

TEST(Bgr, ConversionsRoundTrip) {
  QImage rgba(5, 4, QImage::Format_RGBA8888);
  rgba.fill(QColor(10, 20, 30, 40));
  const cv::Mat bgr = pixelgate::to_bgr(rgba);
  ASSERT_EQ(bgr.type(), CV_8UC3);
  // Rows must follow each other without padding, although QImage aligns its own rows to four
  // bytes: five RGB pixels take 15 bytes but occupy 16.
  ASSERT_TRUE(bgr.isContinuous());
  EXPECT_EQ(bgr.at<cv::Vec3b>(1, 1), cv::Vec3b(30, 20, 10));  // alpha dropped, not blended
  const QImage back = pixelgate::from_bgr(bgr);
  EXPECT_EQ(back.format(), QImage::Format_RGB888);
  // Qt's own conversion serves as the reference, and it drops alpha in the same way.
  EXPECT_EQ(back, rgba.convertToFormat(QImage::Format_RGB888));

  QImage grey(3, 3, QImage::Format_Grayscale8);
  grey.fill(99);
  // A single grey channel is repeated into all three BGR channels.
  EXPECT_EQ(pixelgate::to_bgr(grey).at<cv::Vec3b>(2, 2), cv::Vec3b(99, 99, 99));

  // The array owns its memory: changing it leaves the image untouched.
  QImage rgb(4, 4, QImage::Format_RGB888);
  rgb.fill(QColor(1, 2, 3));
  cv::Mat m = pixelgate::to_bgr(rgb);
  m.setTo(cv::Scalar(0, 0, 0));
  EXPECT_EQ(rgb.pixelColor(0, 0), QColor(1, 2, 3));
  // A strided view converts too.
  cv::Mat big(10, 10, CV_8UC3, cv::Scalar(7, 8, 9));
  // The view has 15 bytes of pixels per row but a step of 30, so rows must be found through the
  // step. (4, 2) is its last pixel, and BGR 7, 8, 9 reads back as RGB 9, 8, 7.
  EXPECT_EQ(pixelgate::from_bgr(big(cv::Rect(2, 2, 5, 3))).pixelColor(4, 2), QColor(9, 8, 7));
  // from_bgr refuses a single-channel matrix instead of guessing a conversion, and to_bgr refuses
  // a null image.
  EXPECT_THROW(pixelgate::from_bgr(cv::Mat(3, 3, CV_8UC1)), std::invalid_argument);
  EXPECT_THROW(pixelgate::to_bgr(QImage()), std::invalid_argument);
}

TEST(Load, PixelGuardIsRaisedButFinite) {
  // Any camera or stitched panorama fits; a hostile header still cannot ask
  // for unbounded memory.
  pixelgate::size_of("/nonexistent/x.jpg");  // the library is loaded and initialised
  // Qt counts this limit in megabytes, so at least one gigabyte is required. Zero would switch the
  // limit off, which the second check rules out.
  EXPECT_GE(QImageReader::allocationLimit(), 1024);
  EXPECT_GT(QImageReader::allocationLimit(), 0);
}

TEST(Carried, ProfileExifAndDpiOfEachKindOfFile) {
  fixtures::TempDir t;
  const QString cam = t.file("cam.jpg");
  // The writer returns the profile it embedded, kept here to compare byte for byte with what
  // carried gives back.
  const QByteArray icc = photokit::write_camera_jpeg(cam, photokit::marked(80, 60), {240, 8});
  QImage png_im(40, 30, QImage::Format_RGB888);
  png_im.fill(Qt::gray);
  // PNG stores density per metre: 150 / 0.0254 = 5905.5, rounded to 5906, which converts back to
  // 150 dpi.
  png_im.setDotsPerMeterX(5906);  // 150 dpi
  png_im.setDotsPerMeterY(5906);
  ASSERT_TRUE(png_im.save(t.file("a.png")));
  photokit::write_jpeg(t.file("plain.jpg"), photokit::marked(40, 30));
  fixtures::write_all(t.file("junk.jpg"), "random bytes");
  struct Case {
    const char* name;
    bool icc, exif;
    // Zero stands for a density that is not stated, and also for a file that cannot be read.
    int dpi;
  };
  const Case cases[] = {
      {"cam.jpg", true, true, 240},
      {"a.png", false, false, 150},
      {"plain.jpg", false, false, 0},
      {"junk.jpg", false, false, 0},
      {"missing.jpg", false, false, 0},
  };
  for (const Case& c : cases) {
    // Junk and missing files must not throw; they yield an empty profile, empty EXIF and 0 dpi.
    const pixelgate::Carried k = pixelgate::carried(t.file(c.name), QSize(60, 80));
    EXPECT_EQ(!k.icc.isEmpty(), c.icc) << c.name;
    EXPECT_EQ(!k.exif.isEmpty(), c.exif) << c.name;
    EXPECT_EQ(k.dpi, c.dpi) << c.name;
  }
  const pixelgate::Carried k = pixelgate::carried(cam, QSize(60, 80));
  EXPECT_EQ(k.icc, icc);
  // The block starts at the little-endian TIFF header, without the "Exif" marker that precedes it
  // inside a JPEG.
  EXPECT_TRUE(k.exif.startsWith("II*")) << "TIFF-form EXIF";
}

// A photo the user may not read is said to be so, not "cannot be opened".
// Root reads whatever the mode says: the check runs as nobody then.
TEST(Load, APhotoWhoseReadingIsRefusedIsSaidSo) {
  fixtures::TempDir dir;
  photokit::write_jpeg(dir.file("khoa.jpg"), photokit::marked(64, 48));
  photokit::write_dng(dir.file("khoa.dng"), {.width = 64, .height = 48});
  // With all permissions removed the files still exist, so the refusal has to be told apart from a
  // missing file.
  for (const char* name : {"khoa.jpg", "khoa.dng"}) ASSERT_TRUE(QFile::setPermissions(dir.file(name), {}));
  // The child may run as another user and must still be able to pass through the directory;
  // otherwise the directory, not the file mode, would cause the failure.
  ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                    QFile::ReadOther | QFile::ExeOther));
  // Runs in the separate process of EXPECT_EXIT, so giving up root does not affect the remaining
  // tests. Exit codes tell the outcomes apart: 0 every text matched, 1 a wrong text, 2 root could
  // not be given up, 3 a load succeeded.
  auto child = [&] {
    if (::geteuid() == 0 && ::setuid(65534) != 0) fixtures::exit_child(2);
    const struct {
      const char* name;
      QString head;
    } cases[] = {{"khoa.jpg", QStringLiteral("Không đọc được ảnh: ")}, {"khoa.dng", raw_prefix()}};
    for (const auto& c : cases) {
      try {
        pixelgate::load(dir.file(c.name));
        fixtures::exit_child(3);
      } catch (const pixelgate::LoadError& e) {
        if (QString::fromUtf8(e.what()) != c.head + c.name + QStringLiteral(" (không có quyền đọc tệp)")) {
          // Printed to stderr so that the unexpected text shows up in the report of the failed
          // death test.
          std::fprintf(stderr, "%s\n", e.what());
          fixtures::exit_child(1);
        }
      }
    }
    // The child has to exit explicitly: a death test whose statement simply returns counts as
    // failed.
    fixtures::exit_child(0);
  };
  // The empty pattern accepts any stderr output, so the exit code alone decides.
  EXPECT_EXIT(child(), testing::ExitedWithCode(0), "");
}

TEST(Raw, LibRawRefusalsAreSaidInVietnamese) {
  fixtures::TempDir dir;
  fixtures::write_all(dir.file("noise.CR2"), std::string(5000, 'x'));
  photokit::write_dng(dir.file("whole.dng"), {.width = 640, .height = 480});
  const std::string dng = fixtures::read_all(dir.file("whole.dng"));
  // The first third of a valid DNG: it begins as a proper file but lacks its later part. It must
  // give the same reason as plain noise.
  fixtures::write_all(dir.file("cut.dng"), dng.substr(0, dng.size() / 3));
  const struct {
    const char* name;
    // Text expected inside the parentheses. The whole message is compared, so prefix, file name
    // and reason must all match exactly.
    const char* reason;
  } cases[] = {
      {"noise.CR2", "không phải tệp RAW hoặc máy ảnh chưa được hỗ trợ"},
      {"cut.dng", "không phải tệp RAW hoặc máy ảnh chưa được hỗ trợ"},
      {"gone.nef", "không tìm thấy tệp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      pixelgate::load(dir.file(c.name));
      ADD_FAILURE() << "no error";
    } catch (const pixelgate::LoadError& e) {
      // LibRaw's own (English) words never reach the text.
      EXPECT_EQ(QString::fromUtf8(e.what()).toStdString(),
                (raw_prefix() + QString::fromUtf8(c.name) + " (" + QString::fromUtf8(c.reason) + ")").toStdString());
    }
  }
}
