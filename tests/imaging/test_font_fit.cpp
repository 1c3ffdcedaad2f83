// Ink extents of a line and the one-pixel fit of a typed text to its width.
#include "imaging/font.h"

#include "testkit/fontkit.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <climits>

namespace {

using imaging::Anchor;
using imaging::Font;

Font font_at(const QString& file, int px) { return *Font::open(file, px); }

// Leftmost and rightmost inked columns of the line drawn at (x, 100).
std::pair<int, int> drawn(const Font& f, const QString& text, double x, Anchor anchor) {
  QImage im(1200, 200, QImage::Format_RGB888);
  im.fill(Qt::white);
  QPainter p(&im);
  p.setRenderHint(QPainter::Antialiasing);
  f.draw(p, QPointF(x, 100), text, Qt::black, anchor);
  p.end();
  int l = INT_MAX, r = INT_MIN;
  for (int y = 0; y < im.height(); ++y)
    for (int i = 0; i < im.width(); ++i)
      if (im.pixelColor(i, y) != QColor(Qt::white)) {
        l = std::min(l, i);
        r = std::max(r, i);
      }
  return {l, r};
}

}  // namespace

TEST(FontFit, InkSpanFollowsTheAnchor) {
  const Font f = font_at(fontkit::dejavu("DejaVuSerif-Italic.ttf"), 60);
  const QString text = QStringLiteral("fjord Hương");
  for (Anchor a : {Anchor::LeftTop, Anchor::RightTop, Anchor::Middle, Anchor::LeftBaseline}) {
    const auto [l, r] = f.ink_span(text, a);
    const auto [dl, dr] = drawn(f, text, 600, a);
    EXPECT_NEAR(600 + l, dl, 1.5) << int(a);
    EXPECT_NEAR(600 + r, dr + 1, 1.5) << int(a);
  }
  EXPECT_EQ(f.ink_span("", Anchor::Middle), (std::pair<double, double>(0, 0)));
  EXPECT_EQ(f.ink_span("   ", Anchor::LeftTop), (std::pair<double, double>(0, 0)));
}

TEST(FontFit, LargestSizeWhoseInkFits) {
  const QString file = fontkit::dejavu("DejaVuSans-Bold.ttf");
  const auto at = [&](int px) { return font_at(file, px); };
  const QString text = QStringLiteral("Nguyễn Thị Thanh Hương & Trần Quốc Bảo");
  const struct {
    Anchor anchor;
    double x, left, right;
  } cases[] = {{Anchor::Middle, 540, 65, 1015},
               {Anchor::Middle, 540, 65, 900},  // the right side is the tighter
               {Anchor::LeftTop, 86, 0, 994},
               {Anchor::LeftBaseline, 86, 0, 400},
               {Anchor::RightTop, 1000, 300, 1000}};
  for (const auto& c : cases) {
    const Font f = imaging::fit_width(at(91), at, text, c.x, c.anchor, c.left, c.right);
    ASSERT_LT(f.px(), 91);
    const auto [l, r] = f.ink_span(text, c.anchor);
    EXPECT_GE(c.x + l, c.left) << c.right;
    EXPECT_LE(c.x + r, c.right) << c.right;
    const auto [l1, r1] = at(f.px() + 1).ink_span(text, c.anchor);
    EXPECT_TRUE(c.x + l1 < c.left || c.x + r1 > c.right) << "one pixel more does not fit: " << c.right;
  }
  // A text that fits keeps its size without another lookup; so does an empty one.
  int asked = 0;
  const auto counted = [&](int px) {
    ++asked;
    return at(px);
  };
  EXPECT_EQ(imaging::fit_width(at(40), counted, "Lan", 540, Anchor::Middle, 65, 1015).px(), 40);
  EXPECT_EQ(imaging::fit_width(at(40), counted, "", 540, Anchor::Middle, 540, 540).px(), 40);
  EXPECT_EQ(asked, 0);
  // No room at all ends at 1 px.
  EXPECT_EQ(imaging::fit_width(at(40), at, text, 540, Anchor::Middle, 540, 540).px(), 1);
  // The built-in font has one size: the search stops with it.
  const Font b = imaging::fit_width(at(40), [](int) { return Font::builtin(); }, text, 540, Anchor::Middle, 530, 550);
  EXPECT_TRUE(b.file().isEmpty());
}
