// Cell boxes, overlap, free spans, the clearance test and the column fit.
#include "api.h"

#include <gtest/gtest.h>

using wordbox::Box;

namespace {
// Raster width in pixels. Several anchors and expected values below divide by a literal 1400, so
// changing this constant alone would break them.
constexpr int W = 1400;
}

// The second cell has no photo and still yields a box, and both come out at their full size in
// cell order. Fractions scale by the raster: x 0.1 * 1400 = 140, and the right edge (0.1 + 0.3) *
// 1400 = 560.
TEST(TextGeometry, CellBoxesIgnoreGapAndEmptiness) {
  api::Project prj(30, 20);
  api::Spread sp({api::Cell(0.1, 0.2, 0.3, 0.4, "a.jpg"), api::Cell(0.5, 0.0, 0.5, 1.0)});
  const auto boxes = api::cells_px(prj, sp, W, 933);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NEAR(boxes[0].x0, 140, 1e-9);
  EXPECT_NEAR(boxes[0].y0, 0.2 * 933, 1e-9);
  EXPECT_NEAR(boxes[0].x1, 560, 1e-9);
  EXPECT_NEAR(boxes[0].y1, 0.6 * 933, 1e-9);
  // Exact comparison works here because 0, 0.5 and 1.0 have exact binary values, unlike the tenths
  // of the first cell, which need a tolerance.
  EXPECT_EQ(boxes[1], (Box{700, 0, 1400, 933}));
}

TEST(TextGeometry, Overlap) {
  struct Case {
    const char* what;
    Box b;
    std::vector<Box> cells;
    double want;
  };
  const std::vector<Case> cases = {
      {"no obstacles", {0, 0, 10, 10}, {}, 0.0},
      {"half covered", {0, 0, 10, 10}, {{5, 0, 20, 20}}, 0.5},
      {"edges only touch", {0, 0, 10, 10}, {{10, 0, 20, 10}, {0, 10, 10, 20}}, 0.0},
      {"zero width box", {5, 0, 5, 10}, {{0, 0, 20, 20}}, 0.0},
      {"zero height box", {0, 5, 10, 5}, {{0, 0, 20, 20}}, 0.0},
      {"sub-pixel box divides by one", {1, 1, 1.5, 1.5}, {{0, 0, 20, 20}}, 0.25},
      {"twice covered", {0, 0, 10, 10}, {{0, 0, 10, 10}, {0, 0, 10, 10}}, 2.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(wordbox::_overlap(c.b, c.cells), c.want) << c.what;
}

// Finds the free horizontal interval around cx for a text between y0 and y1. Page edges, bounds
// and obstacles each keep 21 px (1.5 % of 1400) away, but the spine keeps none, hence the plain
// 700. Obstacles that merely touch the height band do not count. The interval must be wider than 6
// % of W, 84 px: 121..205 is refused and 121..205.5 is accepted.
TEST(TextGeometry, Span) {
  using Span = std::optional<std::pair<double, double>>;
  struct Case {
    const char* what;
    double cx, y0, y1;
    std::vector<Box> cells;
    bool spine;
    wordbox::Bounds bx;
    Span want;
  };
  const std::vector<Case> cases = {
      {"free page", 700, 100, 200, {}, false, {}, std::make_pair(21.0, 1379.0)},
      {"obstacle ends at the text's top", 700, 100, 200, {{0, 0, 1400, 100}}, false, {}, std::make_pair(21.0, 1379.0)},
      {"obstacle starts at the text's bottom", 700, 100, 200, {{0, 200, 1400, 300}}, false, {},
       std::make_pair(21.0, 1379.0)},
      {"right edge at the point narrows from the left", 700, 100, 200, {{0, 150, 700, 400}}, false, {},
       std::make_pair(721.0, 1379.0)},
      {"left edge at the point narrows from the right", 700, 100, 200, {{700, 150, 900, 400}}, false, {},
       std::make_pair(21.0, 679.0)},
      {"obstacle across the point", 700, 100, 200, {{600, 150, 800, 160}}, false, {}, std::nullopt},
      {"left page ends at the spine", 300, 100, 200, {}, true, {}, std::make_pair(21.0, 700.0)},
      {"point on the spine is on the right page", 700, 100, 200, {}, true, {}, std::make_pair(700.0, 1379.0)},
      {"exactly 6 % wide", 150, 0, 10, {{0, 0, 100, 10}, {226, 0, 400, 10}}, false, {}, std::nullopt},
      {"just wider than 6 %", 150, 0, 10, {{0, 0, 100, 10}, {226.5, 0, 400, 10}}, false, {},
       std::make_pair(121.0, 205.5)},
      {"bounds keep their spacing", 900, 0, 10, {}, false, std::make_pair(700.0, 1400.0),
       std::make_pair(721.0, 1379.0)},
      {"inner bounds", 900, 0, 10, {}, false, std::make_pair(600.0, 1000.0), std::make_pair(621.0, 979.0)},
      {"spine overrides the bounds' edge", 900, 0, 10, {}, true, std::make_pair(200.0, 1000.0),
       std::make_pair(700.0, 979.0)},
  };
  for (const auto& c : cases) {
    const auto got = wordbox::_span(c.cx, c.y0, c.y1, c.cells, W, c.spine, c.bx);
    // ASSERT ends the whole test on a mismatch, so c.want is dereferenced below only when it holds
    // a value.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
    if (got) {
      EXPECT_DOUBLE_EQ(got->first, c.want->first) << c.what;
      EXPECT_DOUBLE_EQ(got->second, c.want->second) << c.what;
    }
  }
}

// The box is given, so each limit can be hit exactly. On the 700 px raster an overrun of 2 px is
// accepted and 2.5 px is not. Coverage must stay under 2 %: 2 * 100 / 10000 = 0.02 fails and
// 0.0199 passes. On a double page a box across the spine passes only with a central anchor.
TEST(TextGeometry, Clear) {
  const int H = 700;
  api::TextItem t("Tiêu đề", 0.5, 0.5);
  struct Case {
    const char* what;
    Box box;
    double x;
    std::vector<Box> cells;
    wordbox::Bounds bx;
    bool spine;
    bool want;
  };
  const std::vector<Case> cases = {
      {"free", {100, 100, 300, 200}, 0.14, {}, {}, false, true},
      {"bottom overrun by 2 px", {100, 600, 300, 702}, 0.14, {}, {}, false, true},
      {"bottom overrun by 2.5 px", {100, 600, 300, 702.5}, 0.14, {}, {}, false, false},
      {"left overrun by 2 px", {-2, 100, 300, 200}, 0.1, {}, {}, false, true},
      {"right overrun by 3 px", {1100, 100, 1403, 200}, 0.9, {}, {}, false, false},
      {"outside bounds", {100, 100, 300, 200}, 0.14, {}, std::make_pair(700.0, 1400.0), false, false},
      {"inside bounds", {800, 100, 1000, 200}, 0.64, {}, std::make_pair(700.0, 1400.0), false, true},
      {"title across the spine, centred anchor", {400, 100, 1000, 200}, 0.5, {}, {}, true, true},
      {"title across the spine, anchor at 0.6", {400, 100, 1000, 200}, 0.6, {}, {}, true, false},
      {"title across the spine, anchor at 0.4", {400, 100, 1000, 200}, 0.4, {}, {}, true, false},
      {"inside the spine band", {697, 100, 703, 200}, 0.5, {}, {}, true, true},
      {"single page ignores the spine", {400, 100, 1000, 200}, 0.6, {}, {}, false, true},
      {"2 % covered", {0, 0, 100, 100}, 0.036, {{0, 0, 2, 100}}, {}, false, false},
      {"1.99 % covered", {0, 0, 100, 100}, 0.036, {{0, 0, 1.99, 100}}, {}, false, true},
  };
  for (const auto& c : cases) {
    // One text serves every case. Its x does not shift the measured box, so it matters only to
    // rules that look at the anchor, such as the spine rule.
    t.x = c.x;
    EXPECT_EQ(api::clear_box(c.box, t, c.cells, W, H, c.bx, c.spine), c.want) << c.what;
  }
}

TEST(TextGeometry, FitColumn) {
  const int H = 933;
  // Column cells above and below x = 0.3: common part 140..560 (420 px).
  const std::vector<Box> cells{{100, 0, 560, 300}, {140, 600, 700, 933}, {900, 0, 1300, 933}};
  // The shortest text that qualifies. It has no spaces, so padding is the only thing trimming
  // could remove in the cases built around this length.
  const QString p60(60, QChar('a'));
  struct Case {
    const char* what;
    QString text;
    QString align;
    double x;
    Box box;
    std::vector<Box> cells;
    bool spine;
    bool fitted;
  };
  // In the last two cases the anchor is at 699 px, within 2 px of the cell starting at 700. On a
  // double page that cell is left out and 300..800 remains, 500 px wide. On a single page both
  // count, and their common part 700..800 is only 100 px, too narrow to fit.
  const std::vector<Case> cases = {
      {"59 characters", QString(59, QChar('a')), "center", 0.3, {0, 400, 1400, 500}, cells, false, false},
      {"59 characters padded", "  \n" + QString(59, QChar('a')) + " \n", "center", 0.3, {0, 400, 1400, 500}, cells,
       false, false},
      {"60 characters", p60, "center", 0.3, {0, 400, 1400, 500}, cells, false, true},
      {"left aligned", p60, "left", 0.3, {0, 400, 1400, 500}, cells, false, true},
      {"right aligned", p60, "right", 0.3, {0, 400, 1400, 500}, cells, false, true},
      {"exactly 1.02 times the column", p60, "center", 0.3, {0, 400, 428.4, 500}, cells, false, false},
      {"just wider", p60, "center", 0.3, {0, 400, 428.5, 500}, cells, false, true},
      {"no cell under the anchor", p60, "center", 0.55, {0, 400, 1400, 500}, cells, false, false},
      {"anchor within 2 px of the side", p60, "center", 562.0 / 1400, {0, 400, 1400, 500}, cells, false, true},
      {"column too narrow", p60, "center", 0.13, {0, 400, 1400, 500}, {{100, 0, 267, 300}}, false, false},
      {"column of 12 %", p60, "center", 0.15, {0, 400, 1400, 500}, {{100, 0, 268, 300}}, false, true},
      {"other page's cell left out on a double page", p60, "center", 699.0 / 1400, {0, 400, 1400, 500},
       {{700, 0, 1200, 300}, {300, 500, 800, 700}}, true, true},
      {"same cells on a single page", p60, "center", 699.0 / 1400, {0, 400, 1400, 500},
       {{700, 0, 1200, 300}, {300, 500, 800, 700}}, false, false},
  };
  for (const auto& c : cases) {
    api::TextItem t(c.text, c.x, 0.5);
    t.align = c.align;
    t.wrap = 0.0;
    const bool got = api::fit_column_box(c.box, t, c.cells, W, H, c.spine);
    EXPECT_EQ(got, c.fitted) << c.what;
    // A refused fit must leave the text untouched, so wrap and x are compared exactly.
    if (!got) {
      EXPECT_EQ(t.wrap, 0.0) << c.what;
      EXPECT_EQ(t.x, c.x) << c.what;
    }
  }
  // The fitted width and centre.
  api::TextItem t(p60, 0.3, 0.5);
  // A centred text takes the column's width as its wrap, 420 px, and its middle as its anchor:
  // (140 + 560) / 2 = 350.
  ASSERT_TRUE(api::fit_column_box({0, 400, 1400, 500}, t, cells, W, H, false));
  EXPECT_DOUBLE_EQ(t.wrap, 420.0 / 1400);
  EXPECT_DOUBLE_EQ(t.x, 350.0 / 1400);
  api::TextItem l(p60, 0.3, 0.5);
  l.align = "left";
  ASSERT_TRUE(api::fit_column_box({0, 400, 1400, 500}, l, cells, W, H, false));
  EXPECT_DOUBLE_EQ(l.wrap, 420.0 / 1400);
  // A left-aligned text gets the same wrap but keeps its anchor.
  EXPECT_EQ(l.x, 0.3);
  // Double page: only the cell starting on the anchor's page counts.
  api::TextItem d(p60, 699.0 / 1400, 0.5);
  // The remaining cell 300..800 gives a wrap of 500 px and a centre of (300 + 800) / 2 = 550,
  // which lies left of the spine although the cell itself crosses it.
  ASSERT_TRUE(api::fit_column_box({0, 400, 1400, 500}, d, {{700, 0, 1200, 300}, {300, 500, 800, 700}}, W, 700, true));
  EXPECT_DOUBLE_EQ(d.wrap, 500.0 / 1400);
  EXPECT_DOUBLE_EQ(d.x, 550.0 / 1400);
}
