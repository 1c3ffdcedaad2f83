// A JPEG shrunk row by row as it is decoded gives the very bytes, sizes and
// errors of the whole decode shrunk afterwards.
#include "photokit/photos.h"
#include "photokit/profiles.h"
#include "pixelgate/pixelgate.h"
#include "testkit/fixtures.h"

#include <QFile>
#include <QImage>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

using pixelgate::Shrink;

namespace {

// Fine detail on a gradient, with the orientation mark in a corner.
cv::Mat textured(int w, int h, int channels) {
  cv::Mat noise(h, w, CV_8UC(channels));
  // The fixed seed gives the same picture on every run, so a failing comparison can be repeated.
  cv::RNG rng(7);
  rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
  cv::GaussianBlur(noise, noise, cv::Size(3, 3), 0.8);
  cv::Mat ramp(h, w, CV_8UC(channels));
  // The ramp grows along x and twice as fast along y. The largest value stays below 255, for 1201
  // x 803 it is 2804 * 255 / 2807 = 254, so the cast cannot wrap.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * channels; ++x)
      ramp.ptr<uint8_t>(y)[x] = uint8_t((x / channels + 2 * y) * 255 / (w + 2 * h));
  cv::Mat out;
  cv::addWeighted(noise, 0.5, ramp, 0.5, 0, out);
  // The mark covers the top-left fifth of each side: red in BGR for three channels, a flat 250 in
  // the others.
  out(cv::Rect(0, 0, w / 5, h / 5)).setTo(channels == 3 ? cv::Scalar(0, 0, 255) : cv::Scalar::all(250));
  return out;
}

// Whether two images hold the same format, size and pixel bytes.
testing::AssertionResult same_bytes(const QImage& a, const QImage& b) {
  // Format and size are compared first, so that the row loop reads within both images.
  if (a.format() != b.format() || a.size() != b.size())
    return testing::AssertionFailure() << "format/size " << a.format() << " " << a.width() << "x" << a.height()
                                       << " vs " << b.format() << " " << b.width() << "x" << b.height();
  // Only bytes that hold pixels are compared. 1201 RGB pixels take 3603 bytes in a row of 3604,
  // and the padding byte may differ without meaning anything.
  const size_t row = size_t(a.width()) * size_t(a.depth() / 8);
  for (int y = 0; y < a.height(); ++y)
    if (std::memcmp(a.constScanLine(y), b.constScanLine(y), row) != 0)
      return testing::AssertionFailure() << "row " << y << " differs";
  return testing::AssertionSuccess();
}

// Returns the error text, or "no error" when the load succeeds, which matches none of the expected
// messages. Exceptions other than LoadError pass through and fail the test.
std::string load_error(const QString& path, std::optional<int> side, Shrink how) {
  try {
    pixelgate::load(path, side, how);
  } catch (const pixelgate::LoadError& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace

// The whole decode is the reference: for each file and limit the streamed result must equal it
// byte for byte, including files for which streaming is not possible.
TEST(Streamed, SameBytesAsDecodingWholeThenShrinking) {
  fixtures::TempDir dir;
  const int w = 1201, h = 803;  // odd: padded rows, uneven reduced scales
  const QString rgb = dir.file("rgb.jpg"), tagged = dir.file("tagged.jpg"), grey = dir.file("grey.jpg"),
                cmyk = dir.file("cmyk.jpg"), progressive = dir.file("progressive.jpg"), turned = dir.file("turned.jpg"),
                portrait = dir.file("portrait.jpg");
  photokit::write_jpeg(rgb, textured(w, h, 3), 90);
  QFile::copy(rgb, tagged);
  // Orientation 1 adds a tag that asks for no turn, so this file must still be streamed, unlike
  // the one tagged 6.
  photokit::set_exif(tagged, 1);
  QFile::copy(rgb, turned);
  photokit::set_exif(turned, 6);
  photokit::write_jpeg(grey, textured(w, h, 1), 90);
  photokit::write_cmyk_jpeg(cmyk, textured(w, h, 4));
  photokit::write_jpeg(portrait, textured(h, w, 3), 90);
  // With profiles: converted to sRGB after the shrink, either way.
  const QString adobe = dir.file("adobe.jpg"), adobe_turned = dir.file("adobe_turned.jpg"),
                grey18 = dir.file("grey18.jpg"), cmyk_profiled = dir.file("cmyk_profiled.jpg");
  photokit::write_tagged_jpeg(adobe, textured(w, h, 3), photokit::adobe_rgb_icc());
  QFile::copy(adobe, adobe_turned);
  photokit::set_exif(adobe_turned, 6);
  photokit::write_tagged_jpeg(grey18, textured(w, h, 1), photokit::grey_icc(1.8));
  photokit::write_cmyk_jpeg(cmyk_profiled, textured(w, h, 4), photokit::swapped_cmyk_icc());
  std::vector<uint8_t> buf;
  ASSERT_TRUE(cv::imencode(".jpg", textured(w, h, 3), buf, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}));
  fixtures::write_all(progressive, std::string(buf.begin(), buf.end()));
  const struct {
    QString path;
    QSize full;  // upright
  } files[] = {{rgb, {w, h}},  {tagged, {w, h}},      {grey, {w, h}},     {cmyk, {w, h}},
               {turned, {h, w}}, {progressive, {w, h}}, {portrait, {h, w}}, {adobe, {w, h}},
               {adobe_turned, {h, w}}, {grey18, {w, h}}, {cmyk_profiled, {w, h}}};
  // No limit, no shrink, full-scale shrinks and every reduced scale.
  const std::optional<int> sides[] = {std::nullopt, 0, 1600, 1201, 1200, 803, 700, 600, 401, 300, 150, 97, 13, 1};
  for (const auto& f : files) {
    for (const std::optional<int> side : sides) {
      const std::string what = f.path.toStdString() + " at " + std::to_string(side.value_or(-1));
      const QImage whole = pixelgate::load(f.path, side, Shrink::Whole);
      const QImage streamed = pixelgate::load(f.path, side, Shrink::Streamed);
      EXPECT_TRUE(same_bytes(streamed, whole)) << what;
      EXPECT_EQ(streamed.format(), QImage::Format_RGB888) << what;
      // No limit and 0 are treated alike. Comparing with w works for the upright portraits too,
      // because 1201 is the long side of every file here.
      const int limit = side.value_or(0);
      if (limit > 0 && limit < w)
        EXPECT_EQ(std::max(streamed.width(), streamed.height()), limit) << what;
      else
        EXPECT_EQ(streamed.size(), f.full) << what;
    }
  }
  // The turned photo falls back to decoding whole, and stands upright.
  EXPECT_EQ(photokit::marked_corner(pixelgate::load(turned, 600, Shrink::Streamed)), 1);
  // Without a turn the mark must stay at the top-left, which also shows that the streamed rows
  // arrive in the right order.
  EXPECT_EQ(photokit::marked_corner(pixelgate::load(rgb, 600, Shrink::Streamed)), 0);
  // What streams says of each file.
  const QString png = dir.file("flat.png");
  ASSERT_TRUE(QImage(8, 8, QImage::Format_RGB888).save(png));
  for (const auto& [path, streamed] : std::vector<std::pair<QString, bool>>{
           {rgb, true}, {tagged, true}, {cmyk, true}, {turned, false}, {png, false}, {dir.file("missing.jpg"), false}})
    EXPECT_EQ(pixelgate::streams(path), streamed) << path.toStdString();
}

// Both ways of loading must give exactly the same text, so a caller cannot tell from an error
// which one ran.
TEST(Streamed, FailsWithTheSameMessages) {
  fixtures::TempDir dir;
  const QString photo = dir.file("photo.jpg"), cut = dir.file("cut.jpg"), garbage = dir.file("garbage.jpg");
  photokit::write_jpeg(photo, textured(900, 600, 3), 90);
  const std::string bytes = fixtures::read_all(photo);
  // Half the data leaves a readable header and the first rows, so the streamed shrink has already
  // begun when the data runs out.
  fixtures::write_all(cut, bytes.substr(0, bytes.size() / 2));
  fixtures::write_all(garbage, "this is not a photo at all");
  const struct {
    QString path;
    std::string want;
  } cases[] = {
      {cut, "Không đọc được ảnh: cut.jpg (tệp ảnh bị thiếu dữ liệu)"},
      {garbage, "Không đọc được ảnh: garbage.jpg (không phải tệp ảnh)"},
      {dir.file("gone.jpg"), "Không đọc được ảnh: gone.jpg (không tìm thấy tệp)"},
  };
  for (const auto& c : cases) {
    // The photo is 900 pixels wide, so these limits go from a slight shrink to a ninefold one; the
    // message must not depend on the scale used.
    for (int side : {800, 300, 100}) {
      EXPECT_EQ(load_error(c.path, side, Shrink::Streamed), c.want) << side;
      EXPECT_EQ(load_error(c.path, side, Shrink::Whole), c.want) << side;
    }
  }
}
