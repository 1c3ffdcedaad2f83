// Photo matching, signatures and scoring of layouts.
#include "layouts/layouts.h"

#include "support/numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using layouts::Rect;

namespace {
const Rect LEFT{0.0, 0.0, 0.5, 1.0};
const Rect RIGHT{0.5, 0.0, 0.5, 1.0};
}  // namespace

// The aspect is width * A over the height, with the height raised to at least 1e-6. Zero and
// negative heights therefore give the same finite 0.75 / 1e-6, while 2e-6 lies above the floor and
// is used as it is.
TEST(LayoutMatch, CellAspectFloorsTheHeight) {
  EXPECT_DOUBLE_EQ(layouts::_cell_aspect({0, 0, 0.5, 0.0}, 1.5), 0.75 / 1e-6);
  EXPECT_DOUBLE_EQ(layouts::_cell_aspect({0, 0, 0.5, 1e-6}, 1.5), 0.75 / 1e-6);
  EXPECT_DOUBLE_EQ(layouts::_cell_aspect({0, 0, 0.5, -3.0}, 1.5), 0.75 / 1e-6);
  EXPECT_DOUBLE_EQ(layouts::_cell_aspect({0, 0, 0.5, 2e-6}, 1.5), 0.75 / 2e-6);
  EXPECT_DOUBLE_EQ(layouts::_cell_aspect({0, 0, 0.5, 1.0}, 2.0), 1.0);
}

// Cells and photos are each ranked by aspect and paired rank by rank; assign[i] is the photo index
// for cell i, and the cost sums |ln(photo / cell)| over the pairs. With two square cells tied,
// index order decides: cell 0 takes the narrower photo, index 1 (0.667), and cell 1 takes index 0
// (1.5). Cells left without a photo keep index 0 and add no cost.
TEST(LayoutMatch, PairsByAspectRank) {
  struct Case {
    const char* what;
    std::vector<Rect> rects;
    std::vector<double> aspects;
    double A;
    std::vector<int> assign;
    double cost;
  };
  const std::vector<Case> cases = {
      {"empty", {}, {1.5}, 1.5, {}, 0.0},
      {"two pages, square cells", {LEFT, RIGHT}, {1.5, 0.667}, 2.0, {1, 0},
       std::fabs(std::log(1 / 0.667)) + std::fabs(std::log(1 / 1.5))},
      {"equal cells keep index order", {LEFT, RIGHT}, {0.667, 1.5}, 2.0, {0, 1},
       std::fabs(std::log(1 / 0.667)) + std::fabs(std::log(1 / 1.5))},
      // Cells of aspect 2, 0.5 and 1 with A = 1; one photo goes to the narrowest.
      {"fewer photos than cells", {{0, 0, 1.0, 0.5}, {0, 0.5, 0.25, 0.5}, {0.25, 0.5, 0.5, 0.5}}, {0.5}, 1.0,
       {0, 0, 0}, 0.0},
      {"fewer photos, narrowest not first", {{0, 0, 1.0, 0.5}, {0, 0.5, 0.25, 0.5}}, {1.0}, 1.0, {0, 0},
       std::log(2.0)},
      // Photos 3.0 (widest) is left out; 0.5 -> cell 1, 2.0 -> cell 0.
      {"more photos than cells", {{0, 0, 1.0, 0.5}, {0, 0.5, 0.25, 0.5}}, {3.0, 2.0, 0.5}, 1.0, {1, 2}, 0.0},
  };
  for (const auto& c : cases) {
    const auto [assign, cost] = layouts::_match(c.rects, c.aspects, c.A);
    EXPECT_EQ(assign, c.assign) << c.what;
    EXPECT_NEAR(cost, c.cost, 1e-12) << c.what;
  }
  // ln 1.5 and ln(1 / 0.667) are both about 0.405, hence 0.81.
  EXPECT_NEAR(layouts::_match({LEFT, RIGHT}, {1.5, 0.667}, 2.0).second, 0.81, 0.005);
}

TEST(LayoutMatch, ZeroWidthCellOrZeroAspectFails) {
  // A zero on either side of a pair has no finite log ratio, so it must surface as
  // std::domain_error and not as an infinite cost.
  EXPECT_THROW(layouts::_match({{0, 0, 0.0, 1.0}}, {1.0}, 1.5), std::domain_error);
  EXPECT_THROW(layouts::_match({{0, 0, 0.5, 1.0}}, {0.0}, 1.5), std::domain_error);
  // An unpaired zero-width cell is never measured against a photo.
  EXPECT_NO_THROW(layouts::_match({{0, 0, 0.0, 1.0}}, {}, 1.5));
}

TEST(LayoutSig, OrderFreeAndRoundedToHundredths) {
  // Heights 0.333 and 0.334 both round to 0.33, so a and b match although they list their cells in
  // opposite order; 0.336 rounds to 0.34 and sets c apart.
  const std::vector<Rect> a{{0.0, 0.0, 0.5, 1.0}, {0.5, 0.0, 0.5, 0.333}};
  const std::vector<Rect> b{{0.5, 0.0, 0.5, 0.334}, {0.0, 0.0, 0.5, 1.0}};
  const std::vector<Rect> c{{0.5, 0.0, 0.5, 0.336}, {0.0, 0.0, 0.5, 1.0}};
  EXPECT_EQ(layouts::_sig(a), layouts::_sig(b));
  EXPECT_NE(layouts::_sig(b), layouts::_sig(c));
  EXPECT_TRUE(layouts::_sig({}).empty());
  const auto s = layouts::_sig(b);
  ASSERT_EQ(s.size(), 2u);
  // Entries come out sorted, so the left cell is first although b lists it second.
  EXPECT_EQ(s[0], (std::array<double, 4>{0.0, 0.0, 0.5, 1.0}));
  EXPECT_EQ(s[1], (std::array<double, 4>{0.5, 0.0, 0.5, 0.33}));
}

TEST(LayoutSig, RoundingAgreesWithExactDecimalRounding) {
  // Thousandths and exact binary halves (0.125, 0.375, ...) as well as
  // nearly-halves; every one must round like the exact decimal rule.
  std::vector<double> xs;
  for (int i = -2000; i <= 2000; ++i) xs.push_back(i / 1000.0);
  for (int i = 0; i <= 400; ++i) xs.push_back(i / 8.0 / 50.0);
  for (int i = 0; i <= 300; ++i) xs.push_back(i * 0.005);
  for (double x : {0.125, 0.375, 0.625, 0.875, 2.675, 1.005, 0.015, 0.045})
    xs.insert(xs.end(), {x, std::nextafter(x, 0.0), std::nextafter(x, 9.0)});
  for (double x : xs) {
    const auto s = layouts::_sig({{x, 0, 0, 0}});
    EXPECT_EQ(s[0][0], numeric::round_to(x, 2)) << x;
  }
  // 0.125 and 0.375 are exact in binary and so true ties, which go to the even hundredth: down to
  // 0.12 and up to 0.38.
  EXPECT_EQ(layouts::_sig({{0.125, 0.375, 0, 0}})[0][0], 0.12);
  EXPECT_EQ(layouts::_sig({{0.125, 0.375, 0, 0}})[0][1], 0.38);
}

TEST(LayoutScore, PenaltiesAndScaling) {
  // Rect lists whose cells match the photos exactly, so only penalties remain.
  auto exact = [](const std::vector<Rect>& rects, double A) {
    // Giving each photo its own cell's aspect makes the ranks pair equal values, so the log ratios
    // are all zero.
    std::vector<double> asp;
    for (const auto& r : rects) asp.push_back(layouts::_cell_aspect(r, A));
    return asp;
  };
  struct Case {
    const char* what;
    std::vector<Rect> rects;
    double A;
    bool dbl;
    double cost;
  };
  // Four cells give a minimum area of 0.35 / 5 = 0.07; a cell of area 0.05 then costs (0.07 -
  // 0.05) * 25 = 0.5.
  const double min4 = 0.35 / 5;
  // The spine is at x = 0.5. Both cells of the 1.8 case span it, so 1.8 is the total for that
  // list. An edge only 0.0005 past the spine costs nothing.
  const std::vector<Case> cases = {
      {"whole double spread, one cell: no spine penalty", {{0, 0, 1, 1}}, 2.0, true, 0.0},
      {"two pages: nothing crosses", {LEFT, RIGHT}, 2.0, true, 0.0},
      {"cell across the spine", {{0.25, 0, 0.5, 0.5}, {0, 0.5, 1, 0.5}}, 2.0, true, 1.8},
      {"same on a single page", {{0.25, 0, 0.5, 0.5}, {0, 0.5, 1, 0.5}}, 2.0, false, 0.0},
      {"starts at 0.4995", {{0.4995, 0, 0.5005, 1}, {0, 0, 0.4995, 1}}, 2.0, true, 0.0},
      {"ends at 0.5005", {{0.0, 0, 0.5005, 1}, {0.5005, 0, 0.4995, 1}}, 2.0, true, 0.0},
      {"small cell", {{0, 0, 0.05, 1}, {0.05, 0, 0.35, 1}, {0.4, 0, 0.3, 1}, {0.7, 0, 0.3, 1}}, 1.0, false,
       (min4 - 0.05) * 25},
      {"area equal to the minimum",
       {{0, 0, min4, 1}, {min4, 0, 0.3, 1}, {min4 + 0.3, 0, 0.3, 1}, {min4 + 0.6, 0, 0.4 - min4, 1}}, 1.0, false,
       0.0},
      {"no rects", {}, 1.5, true, 0.0},
  };
  for (const auto& c : cases) {
    // With no cells, exact would return no photos either; one photo is passed so that only the
    // rect list is empty.
    const auto asp = c.rects.empty() ? std::vector<double>{1.0} : exact(c.rects, c.A);
    const auto [assign, cost] = layouts::_score(c.rects, asp, c.A, c.dbl);
    EXPECT_NEAR(cost, c.cost, 1e-9) << c.what;
    EXPECT_EQ(assign.size(), c.rects.size()) << c.what;
  }
  EXPECT_NEAR((min4 - 0.05) * 25, 0.5, 0.01);
}

TEST(LayoutScore, MismatchDividedBySqrtOfCellCount) {
  // Each grid cell has aspect 1.5, so one mismatch is |ln(0.7 / 1.5)|, about 0.762. For side 2,
  // raw is 4 * 0.762 = 3.05 and dividing by sqrt(4) gives 1.52. For any side, sqrt(side * side) is
  // side itself.
  for (int side : {2, 3}) {
    std::vector<Rect> grid;
    for (int r = 0; r < side; ++r)
      for (int c = 0; c < side; ++c) grid.push_back({c / double(side), r / double(side), 1.0 / side, 1.0 / side});
    std::vector<double> asp(grid.size(), 0.7);
    const double raw = layouts::_match(grid, asp, 1.5).second;
    ASSERT_GT(raw, 0.0);
    const auto [assign, cost] = layouts::_score(grid, asp, 1.5, false);
    EXPECT_NEAR(cost, raw / side, 1e-12) << side * side << " cells";
    EXPECT_EQ(assign, layouts::_match(grid, asp, 1.5).first);
  }
}
