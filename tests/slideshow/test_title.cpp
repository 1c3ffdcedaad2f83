// Title layer, closing card and preset previews.
#include "slideshow/slideshow.h"

#include "support/usererror.h"
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

namespace {

// Coordinates are cut to whole pixels, so callers can pass fractions of the frame: 0.7 * 384 + 10
// = 278.8 reads row 278.
int alpha(const QImage& im, double x, double y) { return qAlpha(im.pixel(int(x), int(y))); }

// Stops at the first pixel with any alpha; an image without pixels counts as transparent.
bool transparent(const QImage& im) {
  for (int y = 0; y < im.height(); ++y)
    for (int x = 0; x < im.width(); ++x)
      if (qAlpha(im.pixel(x, y)) != 0) return false;
  return true;
}

TEST(TitleLayer, EmptyTexts) {
  // "Classic" and "" are not keys of the style table; with no text they must still give a clear
  // layer of the right size instead of an error.
  for (const char* style : {"classic", "script", "Classic", ""}) {
    const QImage l = slideshow::_text_layer(216, 384, "", "", style);
    EXPECT_EQ(l.size(), QSize(216, 384));
    EXPECT_EQ(l.format(), QImage::Format_RGBA8888);
    EXPECT_TRUE(transparent(l)) << style;
  }
  // Minimal draws its rule even without text: 2 px at 0.835 H from 0.08 W to 0.3 W.
  const QImage rule = slideshow::_text_layer(216, 384, "", "", "minimal", "#ff0000");
  // This is 320.64, so the rule is looked for in row 320. Its columns run from 17.28 to 64.8,
  // hence the bounds 17 and 65 below; about 48 columns by 2 rows gives some 96 pixels, and 80
  // leaves room for the edges.
  const double y = 0.835 * 384;
  EXPECT_EQ(rule.pixel(40, int(y)), qRgba(255, 0, 0, 255));
  int painted = 0;
  for (int yy = 0; yy < 384; ++yy)
    for (int x = 0; x < 216; ++x)
      if (alpha(rule, x, yy)) {
        ++painted;
        EXPECT_NEAR(yy, y, 2);
        EXPECT_TRUE(x >= 17 && x <= 65) << x;
      }
  EXPECT_GT(painted, 80);
  // Box with an empty title: a label half the width, centred.
  const QImage box = slideshow::_text_layer(216, 384, "", "", "box");
  // The label spans columns 54 to 162 of 216. The samples step across it: clear at 52, outline at
  // 54, the half-transparent fill of alpha 110 at 80, outline again at 161 and clear at 164.
  const double y0 = 0.7 * 384;
  EXPECT_EQ(alpha(box, 54 - 2, y0 + 10), 0);
  EXPECT_EQ(box.pixel(54, int(y0 + 10)), qRgba(255, 255, 255, 255));  // outline
  EXPECT_EQ(alpha(box, 80, y0 + 20), 110);
  EXPECT_EQ(alpha(box, 161, y0 + 10), 255);
  EXPECT_EQ(alpha(box, 164, y0 + 10), 0);
}

TEST(TitleLayer, Colours) {
  const QImage white = slideshow::_text_layer(216, 384, "Minh", "Lan", "box", "#ffffff");
  // Text that is not a # and six characters falls back to white. "#zzzzzz" below has that shape
  // but no valid digits, and is an error instead.
  for (const char* c : {"#abc", "ffffff", "", "#ffffffff"})
    EXPECT_EQ(slideshow::_text_layer(216, 384, "Minh", "Lan", "box", c), white) << c;
  EXPECT_EQ(slideshow::_text_layer(216, 384, "Minh", "Lan", "box", "#FFF2CC"),
            slideshow::_text_layer(216, 384, "Minh", "Lan", "box", "#fff2cc"));
  // Shows that the box style does use the colour; without this the equalities above would hold
  // even if it were ignored.
  EXPECT_NE(slideshow::_text_layer(216, 384, "Minh", "Lan", "box", "#fff2cc"), white);
  // Classic ignores the colour.
  EXPECT_EQ(slideshow::_text_layer(216, 384, "Minh", "Lan", "classic", "#ff0000"),
            slideshow::_text_layer(216, 384, "Minh", "Lan", "classic", "#ffffff"));
  // Classic is in the list too: a bad colour is refused even by the style that does not draw with
  // it.
  for (const char* style : {"classic", "script", "minimal", "box"})
    EXPECT_THROW(slideshow::_text_layer(216, 384, "Minh", "", style, "#zzzzzz"), UserError) << style;
  EXPECT_FALSE(transparent(slideshow::_text_layer(216, 384, "Minh", "", "classic")));
  EXPECT_FALSE(transparent(slideshow::_text_layer(216, 384, "", "Lan", "script")));
}

TEST(ClosingCard, ColourAndText) {
  const cv::Mat card = slideshow::_closing_card(108, 192, "Orvan Album");
  ASSERT_EQ(card.size(), cv::Size(108, 192));
  EXPECT_EQ(card.at<cv::Vec3b>(2, 2), cv::Vec3b(15, 15, 18));
  // The comparison gives one mask value per channel, so this counts channels that differ from the
  // background, up to three for each pixel of text.
  EXPECT_GT(cv::countNonZero(cv::Mat(card != cv::Scalar(15, 15, 18)).reshape(1)), 20);
}

// Starts from a full preset because preview_frame throws when a field such as "fit" is absent;
// only the look and the title style are replaced.
jsonio::Json preset(const char* look, const char* style = "classic") {
  jsonio::Json p = slideshow::presets()[0];
  p["look"] = look;
  p["title_style"] = style;
  return p;
}

TEST(Preview, GradientWithoutPhoto) {
  const QImage plain = slideshow::preview_frame(preset("none"), std::nullopt, 108, 192, "", "");
  ASSERT_EQ(plain.size(), QSize(108, 192));
  EXPECT_EQ(plain.format(), QImage::Format_RGB888);
  // Three columns with the same colours show that the gradient runs only from top to bottom.
  for (int x : {0, 50, 107}) {
    EXPECT_EQ(plain.pixelColor(x, 0), QColor(214, 170, 160));
    EXPECT_EQ(plain.pixelColor(x, 191), QColor(70, 50, 60));
  }
  // The look is the only difference between two looks of one preset.
  const QImage bw = slideshow::preview_frame(preset("bw"), QString("/no/such.jpg"), 108, 192, "", "");
  // A view into the QImage's own memory, with its row stride. It is cloned before grading so that
  // `plain` stays as it was for the last comparison.
  const cv::Mat view(192, 108, CV_8UC3, const_cast<uchar*>(plain.constBits()), size_t(plain.bytesPerLine()));
  const cv::Mat graded = slideshow::apply_look(view.clone(), "bw");
  for (int y = 0; y < 192; y += 13) EXPECT_EQ(bw.pixelColor(5, y).red(), graded.at<cv::Vec3b>(y, 5)[0]);
  // The default title shows.
  EXPECT_NE(slideshow::preview_frame(preset("none"), std::nullopt), plain);
}

TEST(Preview, PhotoAtAnySize) {
  fixtures::TempDir dir;
  cv::Mat m(700, 1000, CV_8UC3, cv::Scalar(30, 90, 160));
  const QString photo = dir.file("demo.jpg");
  cv::imwrite(photo.toStdString(), m);
  for (const QSize size : {QSize(72, 128), QSize(108, 192)}) {
    // No texts are passed, so the default title is drawn over a landscape photo in an upright
    // frame.
    const QImage im = slideshow::preview_frame(preset("warm", "minimal"), photo, size.width(), size.height());
    EXPECT_EQ(im.size(), size);
    EXPECT_EQ(im.format(), QImage::Format_RGB888);
  }
  // A preset without "fit" must be refused, not filled in with a default; the type of the
  // exception is left open.
  jsonio::Json broken = preset("none");
  broken.erase("fit");
  EXPECT_ANY_THROW(slideshow::preview_frame(broken, photo));
}

}  // namespace
