// compose on scenes drawn by the test.
#include "mockup/mockup.h"

#include "imaging/arrays.h"
#include "photokit/photos.h"
#include "photokit/profiles.h"
#include "imaging/resample.h"
#include "pixelgate/pixelgate.h"
#include "render/render.h"
#include "support/usererror.h"
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

// Corners run top left, top right, bottom right, bottom left, in pixels of the photograph. The
// sides are slanted so that a real perspective warp is needed, and the corners average to (150,
// 120), the point that centre samples.
const std::vector<QPointF> QUAD{{60, 40}, {240, 50}, {250, 200}, {50, 190}};

// A noisy 320 x 240 scene photograph, lossless.
QString draw_photo(const fixtures::TempDir& dir, int w = 320, int h = 240) {
  // randu draws from OpenCV's running generator and its upper bound is exclusive, giving 0 to 255.
  // Each call yields new noise, and since the file name is fixed, a second call in the same
  // directory replaces the first photograph.
  cv::Mat photo(h, w, CV_8UC3);
  cv::randu(photo, cv::Scalar::all(0), cv::Scalar::all(256));
  const QString path = dir.file("scene.png");
  cv::imwrite(path.toStdString(), photo);
  return path;
}

// A single colour survives cropping and resampling unchanged, so expected values inside the
// opening can be worked out by hand.
QImage flat(int w, int h, QColor c) {
  QImage im(w, h, QImage::Format_RGB888);
  im.fill(c);
  return im;
}

// The composed pixel at the opening's centre.
QColor centre(const QImage& im) { return im.pixelColor(150, 120); }

void expect_near(QColor got, int r, int g, int b) {
  EXPECT_NEAR(got.red(), r, 1);
  EXPECT_NEAR(got.green(), g, 1);
  EXPECT_NEAR(got.blue(), b, 1);
}

TEST(Compose, OutsideTheOpeningIsThePhotographExactly) {
  fixtures::TempDir dir;
  const QString photo_path = draw_photo(dir);
  const mockup::Scene scene("canh_t", "a", photo_path, std::nullopt, QUAD, 0.8);
  const QImage out = mockup::compose(scene, flat(500, 400, QColor(10, 200, 30)));
  ASSERT_EQ(out.size(), QSize(320, 240));
  ASSERT_EQ(out.format(), QImage::Format_RGB888);
  const QImage photo = pixelgate::from_bgr(cv::imread(photo_path.toStdString(), cv::IMREAD_COLOR));
  std::vector<cv::Point2f> poly;
  for (const QPointF& p : QUAD) poly.emplace_back(float(p.x()), float(p.y()));
  int outside = 0, inside = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      // With true as the last argument the result is a signed distance, positive inside. The band
      // from -2 to 4 is not checked, because there the picture blends with the photograph and
      // interpolation reaches across the picture's border.
      const double d = cv::pointPolygonTest(poly, cv::Point2f(float(x), float(y)), true);
      if (d < -2) {
        ++outside;
        ASSERT_EQ(out.pixel(x, y), photo.pixel(x, y)) << x << "," << y;
      } else if (d > 4) {
        ++inside;
        ASSERT_EQ(out.pixelColor(x, y), QColor(10, 200, 30)) << x << "," << y;
      }
    }
  // These counts keep the loop from passing without testing much. The opening covers 28500 of the
  // 76800 pixels, so both limits leave room for the unchecked band.
  EXPECT_GT(outside, 30000);
  EXPECT_GT(inside, 15000);
}

TEST(Compose, CoverCropKeepsTheMiddleBand) {
  fixtures::TempDir dir;
  // Three bands; an upright print (2 : 3) keeps only the middle one.
  QImage art(3000, 1000, QImage::Format_RGB888);
  art.fill(Qt::red);
  for (int y = 0; y < 1000; ++y)
    for (int x = 1000; x < 3000; ++x) art.setPixelColor(x, y, x < 2000 ? QColor(Qt::green) : QColor(Qt::blue));
  // The opening is 100 by 150, matching the ratio of 1.5. Covering it uses the full height of 1000
  // and a width of 1000 / 1.5 = 667, from x = 1167 to 1833, well inside the green band from 1000
  // to 2000.
  const std::vector<QPointF> rect{{100, 20}, {200, 20}, {200, 170}, {100, 170}};
  const mockup::Scene scene("canh_t", "a", draw_photo(dir), std::nullopt, rect, 1.5);
  const QImage out = mockup::compose(scene, art);
  // The samples stay at least five pixels away from the opening's edges, clear of the blended
  // border.
  for (int y = 25; y < 166; y += 7)
    for (int x = 105; x < 196; x += 7) EXPECT_EQ(out.pixelColor(x, y), QColor(Qt::green)) << x << "," << y;
}

struct LightCase {
  const char* what;
  int rows, channels;
  std::vector<int> band_values;  // one value per band of rows (1 channel) or per B, G, R (3 channels)
  int art;
  std::array<int, 3> expect;     // R, G, B at the centre
};

const LightCase LIGHT[] = {
    {"three bands", 900, 1, {43690, 65535, 0}, 100, {100, 150, 0}},
    {"one factor for all", 901, 1, {43690, 65535, 0}, 100, {150, 150, 150}},
    {"three channels", 20, 3, {0, 65535, 43690}, 100, {100, 150, 0}},
    {"clipped above 255", 10, 1, {65535}, 200, {255, 255, 255}},
    {"zeros are black", 10, 1, {0}, 200, {0, 0, 0}},
    {"four channels are dropped", 10, 4, {0, 0, 0, 0}, 100, {100, 100, 100}},
};

TEST(Compose, LightMaps) {
  for (const LightCase& c : LIGHT) {
    fixtures::TempDir dir;
    cv::Mat map(c.rows, 30, CV_16UC(c.channels), cv::Scalar::all(0));
    if (c.channels == 1) {  // bands of rows
      // Integer division gives 300 for 901 rows, so row 900 would fall into a fourth band; the
      // clamp puts it into the last one.
      const int band = c.rows / int(c.band_values.size());
      for (int y = 0; y < c.rows; ++y)
        map.row(y).setTo(c.band_values[std::min<size_t>(y / band, c.band_values.size() - 1)]);
    } else if (c.channels == 3) {
      map.setTo(cv::Scalar(c.band_values[0], c.band_values[1], c.band_values[2]));
    }
    const QString light = dir.file("light.png");
    ASSERT_TRUE(cv::imwrite(light.toStdString(), map)) << c.what;
    const mockup::Scene scene("canh_t", "a", draw_photo(dir), light, QUAD, 0.8);
    // The map is all zeros, so using it would turn the picture black. An empty result and an
    // unchanged 100 show that it is ignored.
    if (c.channels == 4) {
      EXPECT_FALSE(mockup::_light_map(scene, 40, 30)) << c.what;
    }
    SCOPED_TRACE(c.what);
    expect_near(centre(mockup::compose(scene, flat(400, 300, QColor(c.art, c.art, c.art)))), c.expect[0],
                c.expect[1], c.expect[2]);
  }
}

TEST(Compose, DimAndOutSide) {
  fixtures::TempDir dir;
  const QString photo = draw_photo(dir, 400, 300);
  const QImage art = flat(300, 300, QColor(100, 100, 100));
  // 100 * 0.8 = 80. A factor above 1, such as 1.2, leaves the picture as it is and does not
  // brighten it.
  expect_near(centre(mockup::compose(mockup::Scene("canh_t", "a", photo, std::nullopt, QUAD, 0.8, 0.8), art)), 80,
              80, 80);
  expect_near(centre(mockup::compose(mockup::Scene("canh_t", "a", photo, std::nullopt, QUAD, 0.8, 1.2), art)), 100,
              100, 100);
  const mockup::Scene scene("canh_t", "a", photo, std::nullopt, QUAD, 0.8);
  // A missing or zero side keeps the full size, 140 shrinks 400 x 300 to 140 x 105, and 1000 does
  // not enlarge.
  const struct {
    std::optional<int> side;
    QSize size;
  } sizes[] = {{std::nullopt, {400, 300}}, {0, {400, 300}}, {140, {140, 105}}, {1000, {400, 300}}};
  for (const auto& s : sizes) EXPECT_EQ(mockup::compose(scene, art, s.side).size(), s.size);
}

// The mockup made the plain way: both warps over the whole photograph, the
// blend of every pixel, then the shrink.
QImage whole_image_compose(const mockup::Scene& scene, const QImage& art, std::optional<int> out_side) {
  const cv::Mat photo = cv::imread(scene.image.toStdString(), cv::IMREAD_COLOR);
  cv::Point2f quad[4];
  for (int i = 0; i < 4; ++i) quad[i] = cv::Point2f(float(scene.quad[i].x()), float(scene.quad[i].y()));
  // The working picture is 1.2 times as wide as the quad's top edge, which counts as at least 64
  // pixels, and its height follows from the ratio. For a top edge of 300.52 pixels, 360.6 is cut
  // to 360, and a ratio of 1.5 makes the height 540. Rounding where this truncates would change
  // the size and with it the bytes.
  const int aw = int(std::trunc(std::max(std::hypot(double(quad[1].x - quad[0].x), double(quad[1].y - quad[0].y)), 64.0) * 1.2));
  const int ah = int(std::trunc(aw * scene.ratio_hw));
  const render::Box box = render::crop_box(art.width(), art.height(), aw, ah, 1.0, 0.0, 0.0);
  const cv::Mat fitted = imaging::resample(pixelgate::to_bgr(art), QRectF(QPointF(box.x0, box.y0), QPointF(box.x1, box.y1)),
                                           aw, ah, imaging::Filter::Lanczos);
  cv::Mat pic;
  fitted.convertTo(pic, CV_32FC3);
  pic = pic / 255.0f;
  // The light and dim factors are applied in floating point, before the single truncation to 8
  // bits. Truncating between them would lose fractions and give other bytes.
  if (const auto lm = mockup::_light_map(scene, aw, ah)) pic = pic.mul(*lm);
  if (scene.dim < 1.0) pic = pic * float(scene.dim);
  const cv::Mat pic8 = imaging::to_u8_truncated(pic * 255.0f);
  // The corners must be listed in the same order as the quad, because getPerspectiveTransform
  // pairs them by index; another order would turn or mirror the picture.
  const cv::Point2f corners[4] = {{0.f, 0.f}, {float(aw), 0.f}, {float(aw), float(ah)}, {0.f, float(ah)}};
  const cv::Mat M = cv::getPerspectiveTransform(corners, quad);
  cv::Mat warped, mask;
  cv::warpPerspective(pic8, warped, M, photo.size(), cv::INTER_LANCZOS4, cv::BORDER_CONSTANT, cv::Scalar());
  // An all-white sheet goes through the same transform, so the mask tells how much of each pixel
  // the picture covers. Linear interpolation keeps it free of the overshoot that Lanczos produces
  // at hard edges.
  cv::warpPerspective(cv::Mat(ah, aw, CV_8UC1, cv::Scalar(255)), mask, M, photo.size(), cv::INTER_LINEAR);
  cv::Mat out(photo.size(), CV_8UC3);
  for (int y = 0; y < photo.rows; ++y)
    for (int x = 0; x < photo.cols; ++x) {
      // Where the mask is 0 the photograph's byte comes through unchanged, where it is 255 the
      // picture's does, and values between mix the two along the edge.
      const float mf = float(mask.at<uchar>(y, x)) / 255.0f;
      for (int c = 0; c < 3; ++c)
        out.at<cv::Vec3b>(y, x)[c] =
            imaging::u8_truncated(float(warped.at<cv::Vec3b>(y, x)[c]) * mf + float(photo.at<cv::Vec3b>(y, x)[c]) * (1.0f - mf));
    }
  QImage im = pixelgate::from_bgr(out);
  // Shrinking comes after blending and only when the longest side exceeds a positive limit, so the
  // result is never enlarged.
  if (out_side && *out_side > 0 && std::max(im.width(), im.height()) > *out_side) {
    const QSize to = imaging::fit_longest(im.size(), *out_side);
    im = imaging::resample(im, to.width(), to.height(), imaging::Filter::Lanczos);
  }
  return im;
}

TEST(Compose, SameBytesAsTheWholeImageWarp) {
  fixtures::TempDir dir;
  const QString photo = draw_photo(dir, 900, 640);
  cv::Mat map(90, 40, CV_16UC3);
  // Values from 20000 to 65535 give factors from about 0.46 to 1.5, so the map both darkens and
  // brightens, and some channels reach the clip at 255.
  cv::randu(map, cv::Scalar::all(20000), cv::Scalar::all(65536));
  const QString light = dir.file("light.png");
  ASSERT_TRUE(cv::imwrite(light.toStdString(), map));
  QImage art(700, 350, QImage::Format_RGB888);
  for (int y = 0; y < art.height(); ++y)
    for (int x = 0; x < art.width(); ++x) art.setPixelColor(x, y, QColor((x * 7) % 256, (y * 5) % 256, (x + y) % 256));
  // Fractional corners test positions between pixels, while at_edge has corners at negative
  // coordinates, so part of its picture falls outside the photograph.
  const std::vector<QPointF> tilted{{310.5, 95.25}, {610, 120}, {598, 560}, {322, 575}};
  const std::vector<QPointF> at_edge{{-40, -30}, {500, 10}, {520, 400}, {-10, 380}};
  struct Case {
    const char* what;
    mockup::Scene scene;
    std::optional<int> side;
  };
  const Case cases[] = {
      {"lit, dimmed, shrunk", mockup::Scene("canh_t", "a", photo, light, tilted, 1.5, 0.85), 400},
      {"plain, full size", mockup::Scene("canh_t", "b", photo, std::nullopt, tilted, 0.7), std::nullopt},
      {"over the edges", mockup::Scene("canh_t", "c", photo, light, at_edge, 0.8), 640},
  };
  for (const Case& c : cases)
    for (int twice = 0; twice < 2; ++twice)  // the second call takes the kept photograph
      EXPECT_TRUE(mockup::compose(c.scene, art, c.side) == whole_image_compose(c.scene, art, c.side)) << c.what;
  // A photograph written anew under the same name is read again.
  const QImage before = mockup::compose(cases[1].scene, art, std::nullopt);
  draw_photo(dir, 900, 640);
  const QImage after = mockup::compose(cases[1].scene, art, std::nullopt);
  EXPECT_FALSE(after == before);
  EXPECT_TRUE(after == whole_image_compose(cases[1].scene, art, std::nullopt));
}

TEST(Compose, BadScenesAreFinishedErrors) {
  fixtures::TempDir dir;
  const QString photo = draw_photo(dir);
  // The file exists and has an image suffix but cannot be decoded, which sets it apart from the
  // missing photograph.
  fixtures::write_all(dir.file("text.jpg"), "not a photograph");
  const double nan = std::nan("");
  // With QUAD the working width is 216, so a ratio of 3e7 asks for about 6.5 billion rows, more
  // than an int can hold. A ratio of 0 leaves no rows at all.
  const struct {
    const char* what;
    QString image;
    std::vector<QPointF> quad;
    double ratio;
  } cases[] = {
      {"three points", photo, {{0, 0}, {10, 0}, {10, 10}}, 1.0},
      {"five points", photo, {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {5, 5}}, 1.0},
      {"not finite", photo, {{0, 0}, {nan, 0}, {10, 10}, {0, 10}}, 1.0},
      {"three on a line", photo, {{0, 0}, {10, 0}, {20, 0}, {0, 10}}, 1.0},
      {"all one point", photo, {{5, 5}, {5, 5}, {5, 5}, {5, 5}}, 1.0},
      {"huge working picture", photo, QUAD, 3e7},
      {"zero height", photo, QUAD, 0.0},
      {"missing photograph", dir.file("none.jpg"), QUAD, 1.0},
      {"unreadable photograph", dir.file("text.jpg"), QUAD, 1.0},
  };
  for (const auto& c : cases) {
    // The scene is built outside the try block, so the constructor must accept bad values; the
    // error is expected from compose.
    const mockup::Scene scene("canh_t", "a", c.image, std::nullopt, c.quad, c.ratio);
    try {
      mockup::compose(scene, flat(50, 50, Qt::white));
      // Reaching this line means that compose returned normally. Besides that, any exception other
      // than UserError fails the case, and a UserError has to carry a text.
      ADD_FAILURE() << c.what << ": no error";
    } catch (const UserError& e) {
      EXPECT_FALSE(e.text().isEmpty()) << c.what;
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.what << ": " << e.what();
    }
  }
}

}  // namespace

TEST(Compose, WideGamutScenesAreTakenAsSrgbAndLightMapsAsData) {
  fixtures::TempDir dir;
  const QByteArray adobe = photokit::adobe_rgb_icc();
  // Adobe RGB (31, 160, 33) is sRGB (0, 161, 0).
  photokit::write_tagged_jpeg(dir.file("scene.jpg"), cv::Mat(240, 320, CV_8UC3, cv::Scalar(33, 160, 31)), adobe);
  // Multiplying by 257 spreads an 8-bit value over 16 bits, since 255 * 257 = 65535. The map's
  // values therefore correspond to 31, 160 and 33 out of 255.
  QImage colour(30, 30, QImage::Format_RGBX64);
  colour.fill(QColor::fromRgba64(31 * 257, 160 * 257, 33 * 257));
  QImage grey(30, 30, QImage::Format_Grayscale16);
  grey.fill(QColor::fromRgba64(150 * 257, 150 * 257, 150 * 257));
  const struct {
    const char* what;
    QImage map;
    QByteArray icc;
    int type;
    // For example 300 * 160 / 255 = 188.2 and 300 * 150 / 255 = 176.5, with the fraction dropped.
    int lit[3];  // 200 × 1.5 × the map's values / 255
  } cases[] = {
      {"colour map under Adobe RGB", colour, adobe, CV_16UC3, {36, 188, 38}},
      {"grey map under a grey curve", grey, photokit::grey_icc(1.8), CV_16UC1, {176, 176, 176}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both files hold the same samples and differ only in the embedded profile, so any difference
    // between the mockups comes from that profile.
    photokit::write_tagged_png(dir.file("tagged.png"), c.map, c.icc);
    photokit::write_tagged_png(dir.file("plain.png"), c.map, {});
    // These two checks guard the setup: the map must still be 16-bit with the expected channels,
    // and the profile must really be in the file, or comparing the mockups would prove nothing.
    ASSERT_EQ(cv::imread(dir.file("tagged.png").toStdString(), cv::IMREAD_UNCHANGED).type(), c.type);
    ASSERT_FALSE(pixelgate::carried(dir.file("tagged.png")).icc.isEmpty());
    const QImage art = flat(400, 300, QColor(200, 200, 200));
    const QImage tagged = mockup::compose(
        mockup::Scene("canh_t", "a", dir.file("scene.jpg"), dir.file("tagged.png"), QUAD, 0.8), art);
    const QImage plain = mockup::compose(
        mockup::Scene("canh_t", "a", dir.file("scene.jpg"), dir.file("plain.png"), QUAD, 0.8), art);
    EXPECT_TRUE(tagged == plain) << "the light map's profile changed the mockup";
    // (5, 5) lies outside the opening, so it shows the converted scene itself. The tolerance of 3
    // allows for JPEG loss.
    const QColor photo = tagged.pixelColor(5, 5);
    EXPECT_NEAR(photo.red(), 0, 3);
    EXPECT_NEAR(photo.green(), 161, 3);
    EXPECT_NEAR(photo.blue(), 0, 3);
    const QColor lit = centre(tagged);
    EXPECT_NEAR(lit.red(), c.lit[0], 2);
    EXPECT_NEAR(lit.green(), c.lit[1], 2);
    EXPECT_NEAR(lit.blue(), c.lit[2], 2);
  }
}

TEST(Compose, CmykScenesGoThroughTheirProfileAsTheLoaderReadsThem) {
  fixtures::TempDir dir;
  // Magenta and yellow ink (stored inverted): red to a naive reading, blue
  // through the profile, which swaps red and blue.
  const QString path = dir.file("scene.jpg");
  // Inverted storage means 255 is no ink and 55 is 200 parts of ink, here for magenta and yellow.
  photokit::write_cmyk_jpeg(path, cv::Mat(240, 320, CV_8UC4, cv::Scalar(255, 55, 55, 255)),
                            photokit::swapped_cmyk_icc());
  const QImage out = mockup::compose(mockup::Scene("canh_t", "a", path, std::nullopt, QUAD, 0.8),
                                     flat(400, 300, QColor(10, 200, 30)));
  const QImage loaded = pixelgate::load(path);
  ASSERT_EQ(out.size(), loaded.size());
  // All three points lie outside the opening, where compose must show exactly what the loader
  // returns.
  for (const QPoint p : {QPoint(5, 5), QPoint(314, 234), QPoint(5, 230)}) EXPECT_EQ(out.pixel(p), loaded.pixel(p)) << p.x();
  const QColor c = out.pixelColor(5, 5);
  // Agreeing with the loader is not enough, since both could skip the profile. Strong blue with
  // little red shows that it was applied.
  EXPECT_GT(c.blue(), 200);
  EXPECT_LT(c.red(), 100);
}
