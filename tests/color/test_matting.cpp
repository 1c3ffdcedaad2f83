// Background removal with a toy matting network (make_toy_matting.py):
// alpha = sigmoid(12 (R - G)), so a red figure on green is cut out exactly.
#include "color/color.h"
#include "imaging/resample.h"
#include "photokit/models.h"
#include "support/paths.h"
#include "support/usererror.h"
#include "testkit/fixtures.h"

#include <QFile>

#include <gtest/gtest.h>

#include <thread>
#include <variant>

namespace {

// Covers columns 100 to 199 and rows 100 to 299; right() and bottom() give those last ones, 199
// and 299.
constexpr QRect FIGURE(100, 100, 100, 200);

// 300 × 400: a red figure on green.
QImage portrait(int scale = 1) {
  QImage im(300 * scale, 400 * scale, QImage::Format_RGB888);
  im.fill(QColor(0, 255, 0));
  // The 1 is added before scaling: at scale 2 the columns run from 200 to 399, where right() * 2
  // as the limit would leave out 398 and 399.
  for (int y = FIGURE.top() * scale; y < (FIGURE.bottom() + 1) * scale; ++y)
    for (int x = FIGURE.left() * scale; x < (FIGURE.right() + 1) * scale; ++x) im.setPixelColor(x, y, Qt::red);
  return im;
}

// Reads the fourth byte of a pixel, so the image must have four bytes per pixel with alpha last,
// as RGBA8888 has.
int alpha_at(const QImage& im, int x, int y) { return im.constScanLine(y)[x * 4 + 3]; }

// Pixels of row 200 with a partly transparent alpha.
int soft_pixels(const QImage& rgba) {
  int n = 0;
  for (int x = 0; x < rgba.width(); ++x) {
    // Half the height is row 200 in a 400-row picture. That row crosses both sides of the figure,
    // so the count covers two edges.
    const int a = alpha_at(rgba, x, rgba.height() / 2);
    n += a > 0 && a < 255;
  }
  return n;
}

// The toy networks are built once for the suite and shared through toy, while each test gets its
// own temporary folder and models folder. A test therefore starts without a model and calls
// install() to put one in place under the name the program looks for.
class Matting : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    toy = new fixtures::TempDir;
    photokit::make_toy_matting(toy->file("toy.onnx"));
    // The variant with an output of the wrong shape, reported as 1×2×… in the last test.
    photokit::make_toy_matting(toy->file("two.onnx"), 2);
  }
  static void TearDownTestSuite() {
    delete toy;
    toy = nullptr;
  }
  void SetUp() override { models = photokit::use_models_dir(dir.file("res")); }
  QString model() const { return models + "/" + color::MATTING_MODEL; }
  void install(const QString& name) {
    // QFile::copy does not overwrite, so an earlier model has to go first. The result is ignored,
    // as there may be none.
    QFile::remove(model());
    // A failed ASSERT in a helper leaves the helper, not the test that called it.
    ASSERT_TRUE(QFile::copy(toy->file(name), model()));
  }

  static fixtures::TempDir* toy;
  fixtures::TempDir dir;
  QString models;
};
fixtures::TempDir* Matting::toy = nullptr;

}  // namespace

TEST_F(Matting, WithoutTheModelTheHintIsTheError) {
  EXPECT_FALSE(color::matting_available());
  const QString hint = color::matting_missing_text();
  EXPECT_TRUE(hint.contains("modnet_photographic_portrait_matting.onnx"));
  // The folder named is the user's own, where the install puts it.
  EXPECT_TRUE(hint.contains(paths::RES_DL() + "/models"));
  EXPECT_TRUE(hint.contains(QString::fromUtf8("“Công cụ › Cài tài nguyên / mô hình…”")));
  EXPECT_TRUE(hint.startsWith(QString::fromUtf8("Chưa có mô hình tách nền.")));
  try {
    // The exception must carry the same text as the hint.
    color::remove_background(portrait(), {}, 0);
    FAIL() << "no error";
  } catch (const UserError& e) {
    EXPECT_EQ(e.text(), hint);
  }
  // Availability has to follow the folder within one process: the earlier "no" may not stick.
  install("toy.onnx");
  EXPECT_TRUE(color::matting_available());
}

// The second argument selects the result: empty gives RGBA with the matte as alpha, while a colour
// in # notation or a picture gives an opaque RGB image.
TEST_F(Matting, CutsTheFigureOntoEachBackground) {
  install("toy.onnx");
  const QImage in = portrait();
  const QImage keep = in.copy();

  const QImage clear = color::remove_background(in, {}, 0);
  ASSERT_EQ(clear.format(), QImage::Format_RGBA8888);
  ASSERT_EQ(clear.size(), in.size());
  EXPECT_EQ(alpha_at(clear, 150, 200), 255);
  EXPECT_EQ(alpha_at(clear, 30, 30), 0);
  EXPECT_EQ(alpha_at(clear, 250, 350), 0);
  // rgb() reports the colour as opaque whatever the alpha, so these two lines compare colour
  // alone.
  EXPECT_EQ(clear.pixelColor(150, 200).rgb(), QColor(Qt::red).rgb());
  EXPECT_EQ(clear.pixelColor(30, 30).rgb(), QColor(0, 255, 0).rgb());  // colour kept under alpha 0

  const QImage filled = color::remove_background(in, QString("#3366cc"), 0);
  ASSERT_EQ(filled.format(), QImage::Format_RGB888);
  EXPECT_EQ(filled.pixelColor(150, 200), QColor(Qt::red));
  EXPECT_EQ(filled.pixelColor(30, 30), QColor(0x33, 0x66, 0xcc));

  // 600 × 300 background whose red channel counts the column: covering the
  // 300 × 400 photo shows its centred 225 × 300 part, enlarged.
  QImage bg(600, 300, QImage::Format_RGB888);
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 600; ++x) bg.setPixelColor(x, y, QColor(x * 255 / 600, 40, 200));
  const QImage photo = color::remove_background(in, bg, 0);
  ASSERT_EQ(photo.format(), QImage::Format_RGB888);
  ASSERT_EQ(photo.size(), in.size());
  EXPECT_EQ(photo.pixelColor(150, 200), QColor(Qt::red));
  for (const int col : {20, 280}) {
    // Covering takes the larger of 300 / 600 and 400 / 300, so 225 source columns show, starting
    // at (600 - 225) / 2 = 187.5. Column 20 then lies over 187.5 + 20.5 * 0.75 = 202.9, where red
    // is about 86.
    const double src_x = 187.5 + (col + 0.5) * 225.0 / 300.0;
    EXPECT_NEAR(photo.pixelColor(col, 50).red(), src_x * 255 / 600, 3.0) << col;
    EXPECT_NEAR(photo.pixelColor(col, 50).blue(), 200, 2);
  }
  EXPECT_EQ(in, keep);

  // A colour name is refused, although QColor itself would understand it.
  EXPECT_THROW(color::remove_background(in, QString("red"), 0), UserError);
}

TEST_F(Matting, FeatherSoftensInProportionToTheSize) {
  install("toy.onnx");
  const QImage crisp = color::remove_background(portrait(), {}, 0);
  const QImage soft = color::remove_background(portrait(), {}, 10);
  EXPECT_LE(soft_pixels(crisp), 4);
  EXPECT_GE(soft_pixels(soft), 20);
  // The figure starts at column 100, so the blur must lower the alpha just inside the edge and
  // raise it just outside.
  EXPECT_LT(alpha_at(soft, 101, 200), 200);
  EXPECT_GT(alpha_at(soft, 98, 200), 40);

  // Twice the size, shrunk back: the same soft edge.
  const QImage big = imaging::resample(color::remove_background(portrait(2), {}, 10), 300, 400);
  for (int x = 85; x <= 115; x += 3) EXPECT_NEAR(alpha_at(big, x, 200), alpha_at(soft, x, 200), 8) << x;
}

TEST_F(Matting, TheImagesOwnAlphaLimitsTheMatte) {
  install("toy.onnx");
  QImage in = portrait().convertToFormat(QImage::Format_RGBA8888);
  // Columns 0 to 149 turn invisible, which takes in the left half of the figure. The network sees
  // red at column 120 as well, so the 0 expected there comes from the image's own alpha.
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 150; ++x) in.scanLine(y)[x * 4 + 3] = 0;
  const QImage out = color::remove_background(in, {}, 0);
  EXPECT_EQ(alpha_at(out, 120, 200), 0);
  EXPECT_EQ(alpha_at(out, 180, 200), 255);
}

TEST_F(Matting, TwoThreadsAtOnce) {
  install("toy.onnx");
  const QImage in = portrait();
  // The reference is made before the threads start, with the same arguments.
  const QImage want = color::remove_background(in, QString("#ffffff"), 3);
  QImage got[2];
  std::thread t[2];
  for (int i = 0; i < 2; ++i)
    t[i] = std::thread([&, i] {
      for (int round = 0; round < 3; ++round) got[i] = color::remove_background(in, QString("#ffffff"), 3);
    });
  for (auto& th : t) th.join();
  EXPECT_EQ(got[0], want);
  EXPECT_EQ(got[1], want);
}

TEST_F(Matting, GarbageAndWrongShapesNameTheFile) {
  fixtures::write_all(model(), "this is not a network");
  const QImage in = portrait();
  try {
    color::remove_background(in, {}, 0);
    FAIL() << "no error";
  } catch (const UserError& e) {
    EXPECT_TRUE(e.text().contains(color::MATTING_MODEL)) << e.what();
  }
  // The same path now holds a network that loads but gives the wrong shape. The message must name
  // that shape, so the earlier failure may not be remembered for the path.
  install("two.onnx");
  try {
    color::remove_background(in, {}, 0);
    FAIL() << "no error";
  } catch (const UserError& e) {
    EXPECT_TRUE(e.text().contains(color::MATTING_MODEL)) << e.what();
    EXPECT_TRUE(e.text().contains(QString::fromUtf8("1×2×"))) << e.what();
  }
  // A good file put in its place is used without a restart.
  install("toy.onnx");
  EXPECT_EQ(alpha_at(color::remove_background(in, {}, 0), 150, 200), 255);
}
