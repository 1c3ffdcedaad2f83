// Compositions, justified rows and columns, guillotine cuts and the seeded generator.
#include "layouts/layouts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

using layouts::Rect;
using Comps = std::vector<std::vector<int>>;

namespace {

// Boxes are in fractions of the whole area. Its real width to height ratio is passed separately,
// as A in the tests below.
const Rect FULL{0.0, 0.0, 1.0, 1.0};
const Rect LEFT{0.0, 0.0, 0.5, 1.0};
const Rect RIGHT{0.5, 0.0, 0.5, 1.0};

void expect_rect(const Rect& got, const Rect& want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-12) << what;
  EXPECT_NEAR(got.y, want.y, 1e-12) << what;
  EXPECT_NEAR(got.w, want.w, 1e-12) << what;
  EXPECT_NEAR(got.h, want.h, 1e-12) << what;
}

double overlap(const Rect& a, const Rect& b) {
  const double w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
  const double h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
  // Both extents must be positive: rects apart in both directions have two negative ones, whose
  // product would look like an overlap.
  return w > 0 && h > 0 ? w * h : 0.0;
}

// The rects lie inside the box, do not overlap and cover its whole area.
void expect_tiles(const std::vector<Rect>& rects, const Rect& box, const std::string& what) {
  // Lying inside the box without overlaps still allows gaps; only the summed area, compared at the
  // end, rules them out.
  double area = 0.0;
  for (std::size_t i = 0; i < rects.size(); ++i) {
    const Rect& r = rects[i];
    EXPECT_GT(r.w, 0.0) << what;
    EXPECT_GT(r.h, 0.0) << what;
    EXPECT_GE(r.x, box.x - 1e-9) << what;
    EXPECT_GE(r.y, box.y - 1e-9) << what;
    EXPECT_LE(r.x + r.w, box.x + box.w + 1e-9) << what;
    EXPECT_LE(r.y + r.h, box.y + box.h + 1e-9) << what;
    area += r.w * r.h;
    for (std::size_t j = i + 1; j < rects.size(); ++j) EXPECT_LT(overlap(r, rects[j]), 1e-9) << what;
  }
  EXPECT_NEAR(area, box.w * box.h, 1e-9) << what;
  ASSERT_FALSE(rects.empty());
  // The first rect must also start in the box's top left corner, which ties the order of the
  // result to the order of the photos.
  EXPECT_NEAR(rects[0].x, box.x, 1e-12) << what;
  EXPECT_NEAR(rects[0].y, box.y, 1e-12) << what;
}

}  // namespace

TEST(LayoutPartitions, CompositionsInLexicographicOrder) {
  struct Case {
    int n, rows;
    Comps want;
  };
  const std::vector<Case> cases = {
      {4, 2, {{1, 3}, {2, 2}, {3, 1}}},
      {4, 4, {{1, 1, 1, 1}}},
      {3, 4, {}},
      {0, 1, {{0}}},
      {7, 1, {{7}}},
      {5, 3, {{1, 1, 3}, {1, 2, 2}, {1, 3, 1}, {2, 1, 2}, {2, 2, 1}, {3, 1, 1}}},
  };
  for (const auto& c : cases) EXPECT_EQ(layouts::_partitions(c.n, c.rows), c.want) << c.n << "/" << c.rows;
  // C(n - 1, rows - 1) of them, each summing to n, strictly ascending.
  for (int n = 1; n <= 12; ++n) {
    for (int rows = 1; rows <= 4; ++rows) {
      const auto got = layouts::_partitions(n, rows);
      double want = 1;
      // Builds the binomial one factor at a time: for n = 5 and rows = 3 it is 1 * 4 / 1 = 4, then
      // 4 * 3 / 2 = 6, the six listed above. With more rows than n a factor becomes 0, so no
      // composition is expected.
      for (int i = 0; i < rows - 1; ++i) want = want * (n - 1 - i) / (i + 1);
      EXPECT_EQ(static_cast<double>(got.size()), std::max(want, 0.0)) << n << "/" << rows;
      for (const auto& comp : got) {
        int sum = 0;
        for (int v : comp) {
          sum += v;
          EXPECT_GE(v, 1);
        }
        EXPECT_EQ(sum, n);
      }
      EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
      // is_sorted accepts equal neighbours; the set size rules out duplicates, and the two
      // together give a strictly ascending order.
      EXPECT_EQ(std::set<std::vector<int>>(got.begin(), got.end()).size(), got.size());
    }
  }
}

TEST(LayoutJustified, WorkedExamples) {
  auto r = layouts::_justified_rows(FULL, {1.5, 1.5}, {2}, 1.5);
  ASSERT_EQ(r.size(), 2u);
  expect_rect(r[0], {0.0, 0.0, 0.5, 1.0}, "one row, left");
  expect_rect(r[1], {0.5, 0.0, 0.5, 1.0}, "one row, right");
  // The real proportions of a cell are w / h * A, here 0.5 / 1 * 1.5 = 0.75. That is half the
  // photo's 1.5, as two such photos side by side are twice as wide as the box.
  EXPECT_NEAR(layouts::_cell_aspect(r[0], 1.5), 0.75, 1e-12);

  r = layouts::_justified_rows(FULL, {1.5, 1.5}, {1, 1}, 1.5);
  ASSERT_EQ(r.size(), 2u);
  expect_rect(r[0], {0.0, 0.0, 1.0, 0.5}, "two rows, top");
  expect_rect(r[1], {0.0, 0.5, 1.0, 0.5}, "two rows, bottom");

  auto c = layouts::_justified_cols(FULL, {0.75, 0.75}, {2}, 1.5);
  ASSERT_EQ(c.size(), 2u);
  expect_rect(c[0], {0.0, 0.0, 1.0, 0.5}, "one column, top");
  expect_rect(c[1], {0.0, 0.5, 1.0, 0.5}, "one column, bottom");
  // 1 / 0.5 * 1.5 = 3.0, four times the photo's 0.75: the column is squeezed in height where the
  // row above was stretched.
  EXPECT_NEAR(layouts::_cell_aspect(c[0], 1.5), 3.0, 1e-12);
}

TEST(LayoutJustified, TileTheBoxWithOneCommonStretch) {
  // Nine photos from tall to wide. They can be split into 1 to 4 rows in 1 + 8 + 28 + 56 = 93
  // ways, each tried with three boxes and four values of A.
  const std::vector<double> aspects{0.667, 1.5, 1.0, 1.78, 0.8, 1.33, 0.5, 2.2, 1.5};
  for (const Rect& box : {FULL, LEFT, RIGHT}) {
    for (double A : {1.0, 1.5, 2.0, 3.0}) {
      for (int rows = 1; rows <= 4; ++rows) {
        for (const auto& counts : layouts::_partitions(static_cast<int>(aspects.size()), rows)) {
          const std::string what = "box x " + std::to_string(box.x) + " A " + std::to_string(A) + " rows " +
                                   std::to_string(rows);
          const auto r = layouts::_justified_rows(box, aspects, counts, A);
          const auto c = layouts::_justified_cols(box, aspects, counts, A);
          ASSERT_EQ(r.size(), aspects.size());
          ASSERT_EQ(c.size(), aspects.size());
          expect_tiles(r, box, "rows " + what);
          expect_tiles(c, box, "cols " + what);
          // Every cell keeps its photo's proportions up to one factor for the box.
          const double kr = layouts::_cell_aspect(r[0], A) / aspects[0];
          // The first cell sets the factor that the others must match. In the one row example
          // above it is 0.75 / 1.5 = 0.5 for both cells.
          const double kc = layouts::_cell_aspect(c[0], A) / aspects[0];
          for (std::size_t i = 1; i < aspects.size(); ++i) {
            EXPECT_NEAR(layouts::_cell_aspect(r[i], A) / aspects[i], kr, 1e-9) << what;
            EXPECT_NEAR(layouts::_cell_aspect(c[i], A) / aspects[i], kc, 1e-9) << what;
          }
        }
      }
    }
  }
}

TEST(LayoutJustified, ShortAndFailingCounts) {
  // Counts summing to less: the rest is ignored; asking for more: the last row is shorter.
  EXPECT_EQ(layouts::_justified_rows(FULL, {1.0, 1.0, 1.0}, {1, 1}, 1.5).size(), 2u);
  // The first row takes two photos and the second, asked for five, gets the one that is left.
  EXPECT_EQ(layouts::_justified_rows(FULL, {1.0, 1.0, 1.0}, {2, 5}, 1.5).size(), 3u);
  EXPECT_EQ(layouts::_justified_cols(FULL, {1.0, 1.0, 1.0}, {2, 5}, 1.5).size(), 3u);
  // An empty row or column, a zero aspect, a zero-width box for rows or a
  // zero-height box for columns fails.
  EXPECT_THROW(layouts::_justified_rows(FULL, {1.0, 1.0}, {2, 1}, 1.5), std::domain_error);
  // A count of 0 leaves a row without photos, so it has no proportions to derive a height from.
  // The case above ends the same way, as its first row uses up both photos.
  EXPECT_THROW(layouts::_justified_rows(FULL, {1.0}, {0, 1}, 1.5), std::domain_error);
  EXPECT_THROW(layouts::_justified_cols(FULL, {1.0, 1.0}, {2, 1}, 1.5), std::domain_error);
  EXPECT_THROW(layouts::_justified_cols(FULL, {0.0}, {1}, 1.5), std::domain_error);
  EXPECT_THROW(layouts::_justified_rows({0, 0, 0, 1}, {1.0}, {1}, 1.5), std::domain_error);
  EXPECT_THROW(layouts::_justified_cols({0, 0, 1, 0}, {1.0}, {1}, 1.5), std::domain_error);
  // The other degenerate side gives zero-sized cells without failing.
  const auto flat = layouts::_justified_rows({0, 0, 1, 0}, {1.0, 1.0}, {1, 1}, 1.5);
  ASSERT_EQ(flat.size(), 2u);
  // Exactly 0, with no tolerance.
  EXPECT_EQ(flat[1].h, 0.0);
  const auto thin = layouts::_justified_cols({0, 0, 0, 1}, {1.0, 1.0}, {1, 1}, 1.5);
  ASSERT_EQ(thin.size(), 2u);
  EXPECT_EQ(thin[1].w, 0.0);
}

TEST(LayoutRng, ReproducibleStreams) {
  layouts::Rng a(42), b(42), c(43);
  bool differs = false;
  for (int i = 0; i < 200; ++i) {
    const double x = a.random();
    EXPECT_EQ(x, b.random());
    EXPECT_GE(x, 0.0);
    EXPECT_LT(x, 1.0);
    // a and b are drawn in step throughout. c is drawn only until the first difference, since the
    // short circuit then skips the call; the flag needs no more than that.
    differs = differs || x != c.random();
  }
  EXPECT_TRUE(differs);
  // Pinned values: MT19937 seeded with 0 and 53-bit reals (the same values as
  // the classic reference generator), so the stream cannot drift with the
  // standard library's distributions.
  layouts::Rng p(0);
  EXPECT_EQ(p.random(), 0.54881350392732475);
  EXPECT_EQ(p.random(), 0.71518936637241948);
  layouts::Rng q(0);
  std::vector<long long> ints;
  // Both ends of the range are included, so 6 can appear. The ints come from the same seed 0 as
  // the reals above.
  for (int i = 0; i < 8; ++i) ints.push_back(q.randint(1, 6));
  EXPECT_EQ(ints, (std::vector<long long>{5, 5, 6, 5, 5, 4, 5, 6}));
  // Seeds outside 32 bits and negative seeds give their own streams.
  std::set<double> firsts;
  for (long long s : {0LL, 1LL, -1LL, 4294967296LL, 4294967297LL, -4294967296LL})
    firsts.insert(layouts::Rng(s).random());
  // Keeping just the low 32 bits would make 0, 2^32 and -2^32 one seed, and dropping the sign
  // would merge 1 with -1. Six different first values show that neither happens.
  EXPECT_EQ(firsts.size(), 6u);
}

TEST(LayoutRng, RangesAndCounts) {
  layouts::Rng r(5);
  std::set<long long> seen;
  for (int i = 0; i < 400; ++i) {
    const long long v = r.randint(-2, 2);
    EXPECT_GE(v, -2);
    EXPECT_LE(v, 2);
    seen.insert(v);
    const double u = r.uniform(-0.4, 0.4);
    EXPECT_GE(u, -0.4);
    EXPECT_LT(u, 0.4);
  }
  // -2, -1, 0, 1 and 2: both ends are reached.
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_EQ(r.randint(1, 1), 1);
  // 400 rounds with two draws each, plus one for randint(1, 1). A range with a single value still
  // costs a draw, so the stream moves on by the same amount whatever the bounds are.
  EXPECT_EQ(r.draws(), 801u);
  const std::vector<int> items{10, 20, 30};
  std::set<int> picked;
  for (int i = 0; i < 60; ++i) picked.insert(r.choice(items));
  EXPECT_EQ(picked.size(), 3u);
  EXPECT_THROW(r.randint(1, 0), std::invalid_argument);
  EXPECT_THROW(r.choice(std::vector<int>{}), std::invalid_argument);
}

TEST(LayoutGuillotine, TilesAndDrawsFiveTimesPerCut) {
  for (const Rect& box : {FULL, LEFT, RIGHT}) {
    for (int n = 1; n <= 12; ++n) {
      for (long long seed : {0, 1, 99}) {
        // Two generators with one seed: equal layouts show that the result depends on nothing but
        // the arguments and the stream.
        layouts::Rng a(seed), b(seed);
        const auto r1 = layouts::_guillotine(box, n, 1.5, a);
        const auto r2 = layouts::_guillotine(box, n, 1.5, b);
        ASSERT_EQ(r1.size(), static_cast<std::size_t>(n));
        EXPECT_EQ(r1, r2);
        // n parts need n - 1 cuts, so 12 parts take 11 * 5 = 55 draws. The fixed number keeps
        // whatever is drawn afterwards in place.
        EXPECT_EQ(a.draws(), 5u * (n - 1));
        EXPECT_EQ(a.random(), b.random()) << "generators left in the same state";
        expect_tiles(r1, box, "guillotine n " + std::to_string(n));
      }
    }
  }
  layouts::Rng r(3);
  // A single part is the box itself, returned without touching the generator.
  EXPECT_EQ(layouts::_guillotine(RIGHT, 1, 2.0, r), std::vector<Rect>{RIGHT});
  EXPECT_EQ(r.draws(), 0u);
  EXPECT_THROW(layouts::_guillotine(FULL, 0, 1.5, r), std::invalid_argument);
  // Two parts need a cut, and a box without height has no proportions to choose its direction by.
  // The count is valid, so the error differs from the one for n = 0.
  EXPECT_THROW(layouts::_guillotine({0, 0, 1, 0}, 2, 1.5, r), std::domain_error);
}

TEST(LayoutGuillotine, CutFollowsTheDrawsInOrder) {
  // Replays the five draws of one cut on a twin generator and checks the
  // direction, the position (with its clamps) and the count swap.
  int clamped_low = 0, clamped_high = 0, flipped = 0;
  for (int n : {2, 3}) {
    for (long long seed = 0; seed < 400; ++seed) {
      // For n = 3 a second cut takes five further draws from rng; the twin follows the first cut
      // only, which is all that is checked.
      layouts::Rng rng(seed), twin(seed);
      const Rect box{0.0, 0.0, 1.0, 1.0};  // square in real proportions with A = 1
      const auto rects = layouts::_guillotine(box, n, 1.0, rng);
      const bool vertical = twin.random() < 0.25;  // a square is cut across unless flipped
      // For n = 2 the range is 1 to 1, yet the draw must be made to keep the twin in step.
      int n1 = static_cast<int>(twin.randint(1, n - 1));
      // The third draw sets the count to 1 half of the time. For n = 3 this makes 1 the result in
      // three cases of four.
      if (twin.random() < 0.5) n1 = 1;
      const double j = twin.uniform(-0.12, 0.18);
      // For n = 3 and n1 = 1 this runs from 0.213 to 0.513 and can meet the lower clamp; n1 = 2
      // gives 0.547 to 0.847 and can meet the upper one. For n = 2 it stays within 0.38 to 0.68,
      // so the clamps are exercised by n = 3 alone.
      double frac = static_cast<double>(n1) / n + j;
      if (frac <= 0.25) frac = 0.25, ++clamped_low;
      if (frac >= 0.75) frac = 0.75, ++clamped_high;
      const bool swap = twin.random() < 0.5;
      if (vertical) ++flipped;
      // The swap changes the counts but not the position of the cut: with n = 3 and n1 = 1 part a
      // keeps its share of about a third and then holds two rects.
      const int first = swap ? n - n1 : n1;
      // The first `first` rects lie in part a.
      for (int i = 0; i < n; ++i) {
        const Rect& r = rects[i];
        // Part a lies left of a vertical cut or above a horizontal one, so its rects end at or
        // before frac and those of part b end beyond it.
        if (vertical) {
          EXPECT_EQ(i < first, r.x + r.w <= frac + 1e-12) << seed;
        } else {
          EXPECT_EQ(i < first, r.y + r.h <= frac + 1e-12) << seed;
        }
      }
      // With two photos each part is a single rect and the swap has no effect, so part a can be
      // compared exactly.
      if (n == 2) {
        EXPECT_GE(frac, 0.38 - 1e-12);
        EXPECT_LE(frac, 0.68 + 1e-12);
        expect_rect(rects[0], vertical ? Rect{0, 0, frac, 1} : Rect{0, 0, 1, frac}, "n = 2 part a");
      }
    }
  }
  EXPECT_GT(clamped_low, 0);
  EXPECT_GT(clamped_high, 0);
  // 800 cuts at a chance of 0.25 make about 200 vertical ones; the limits leave 100 to either
  // side.
  EXPECT_GT(flipped, 100);
  EXPECT_LT(flipped, 300);
}
