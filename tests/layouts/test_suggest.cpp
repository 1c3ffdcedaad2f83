// Layout suggestions, the empty layout and album planning.
#include "layouts/layouts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>
#include <stdexcept>

using layouts::Layout;
using layouts::Rect;

namespace {

const Rect LEFT{0.0, 0.0, 0.5, 1.0};

// n must stay within 0 to 12, the length of the pool, because the range is copied by pointer
// without a check. 1.5 and 0.667 occur twice, so larger sets also contain ties in the aspect
// ranking.
std::vector<double> photos(int n) {
  static const double pool[] = {0.667, 1.5, 1.0, 1.78, 0.8, 1.33, 0.5, 2.2, 1.5, 0.667, 1.25, 0.75};
  return std::vector<double>(pool, pool + n);
}

std::vector<std::string> names(const std::vector<Layout>& ls) {
  std::vector<std::string> out;
  for (const auto& l : ls) out.push_back(l.name);
  return out;
}

// Accepts the fixed names, row and column names for 1 to 4, and page splits whose two counts are
// at least 1 and add up to n. For n = 3 the splits are "Trái 1 · Phải 2" and "Trái 2 · Phải 1".
bool is_known_name(const std::string& s, int n) {
  static const std::set<std::string> fixed{"Một ảnh tràn tờ", "Một ảnh trang phải", "Một ảnh trang trái",
                                           "Một ảnh giữa", "Ảnh lớn trang trái", "Ảnh chính + phụ"};
  if (fixed.count(s)) return true;
  for (int r = 1; r <= 4; ++r)
    if (s == std::to_string(r) + " hàng" || s == std::to_string(r) + " cột") return true;
  for (int nl = 1; nl < n; ++nl)
    if (s == "Trái " + std::to_string(nl) + " \u00b7 Phải " + std::to_string(n - nl)) return true;
  return false;
}

// Layouts whose cells agree to the hundredth, in whatever order, collapse into one entry. The set
// is as large as the list only when no two layouts look alike.
std::set<layouts::Sig> sigs(const std::vector<Layout>& ls) {
  std::set<layouts::Sig> out;
  for (const auto& l : ls) out.insert(layouts::_sig(l.rects));
  return out;
}

}  // namespace

TEST(LayoutSuggest, NoPhotosNoLayouts) {
  EXPECT_TRUE(layouts::suggest({}, 1.5).empty());
  EXPECT_TRUE(layouts::suggest({}, 2.0, 16, 3, true).empty());
  // A limit of 0 yields an empty list even though there is a photo to place.
  EXPECT_TRUE(layouts::suggest({1.5}, 1.5, 0).empty());
}

TEST(LayoutSuggest, OnePhoto) {
  EXPECT_EQ(names(layouts::suggest({1.5}, 1.5, 16)), (std::vector<std::string>{"Một ảnh tràn tờ", "Một ảnh giữa"}));
  // 1.549 is just under the limit of 1.55 from which a sheet counts as a double page, so the two
  // one-page layouts are still missing here.
  EXPECT_EQ(names(layouts::suggest({1.5}, 1.549, 16)), (std::vector<std::string>{"Một ảnh tràn tờ", "Một ảnh giữa"}));
  const auto dbl = layouts::suggest({1.5}, 2.0, 16);
  ASSERT_EQ(dbl.size(), 4u);
  const auto ns = names(dbl);
  // Compared as a set because the order of the two one-page layouts is left open; only the first
  // two places are pinned below.
  EXPECT_EQ(std::set<std::string>(ns.begin(), ns.end()),
            (std::set<std::string>{"Một ảnh tràn tờ", "Một ảnh trang phải", "Một ảnh trang trái", "Một ảnh giữa"}));
  // Full spread and centred share the spread's proportions and keep their order.
  EXPECT_EQ(ns[0], "Một ảnh tràn tờ");
  EXPECT_EQ(ns[1], "Một ảnh giữa");
  EXPECT_EQ(layouts::suggest({1.5}, 1.55, 16).size(), 4u);
  EXPECT_EQ(layouts::suggest({1.5}, 2.0, 16, 0, false).size(), 2u);
}

TEST(LayoutSuggest, EveryLayoutIsCompleteDistinctAndScored) {
  for (int n = 1; n <= 12; ++n) {
    const auto asp = photos(n);
    for (double A : {1.0, 1.5, 2.0, 3.0}) {
      // This repeats the default rule of suggest. If the 1.55 limit changes there, it must change
      // here too, or the scores recomputed below will use the wrong flag.
      const bool dbl = A >= 1.55;
      for (long long seed : {0LL, 1LL, 7LL}) {
        const auto got = layouts::suggest(asp, A, 16, seed);
        const std::string what = "n " + std::to_string(n) + " A " + std::to_string(A) + " seed " +
                                 std::to_string(seed);
        ASSERT_FALSE(got.empty()) << what;
        EXPECT_LE(got.size(), 16u) << what;
        EXPECT_EQ(sigs(got).size(), got.size()) << what;
        int big_left = 0;
        for (const auto& l : got) {
          ASSERT_EQ(l.rects.size(), static_cast<std::size_t>(n)) << what;
          // Sorted, the assignment must read 0 to n - 1, which means that each photo is used
          // exactly once.
          auto perm = l.assign;
          std::sort(perm.begin(), perm.end());
          std::vector<int> want(n);
          std::iota(want.begin(), want.end(), 0);
          EXPECT_EQ(perm, want) << what;
          EXPECT_TRUE(is_known_name(l.name, n)) << what << " " << l.name;
          // Scoring the returned cells again must give the same assignment. The cost matches to
          // the last bit with seed 0; other seeds add a jitter of at least 0 and less than 0.02.
          const auto [assign, score] = layouts::_score(l.rects, asp, A, dbl);
          EXPECT_EQ(assign, l.assign) << what;
          if (seed == 0) {
            EXPECT_EQ(l.cost, score) << what;
          } else {
            EXPECT_GE(l.cost, score) << what;
            EXPECT_LT(l.cost, score + 0.02) << what;
          }
          if (l.name == "Ảnh lớn trang trái") {
            ++big_left;
            EXPECT_EQ(l.rects[0], LEFT);
          }
          if (!dbl) {
            EXPECT_EQ(l.name.rfind("Trái", 0), std::string::npos) << what;
          }
        }
        if (n < 3 || !dbl) {
          EXPECT_EQ(big_left, 0) << what;
        }
        EXPECT_LE(big_left, 1) << what;
        // Only seed 0 promises ascending cost. Other seeds may start further down the pool and
        // wrap round to its cheapest entries. Equal costs pass, as the comparison is strict.
        if (seed == 0) {
          EXPECT_TRUE(std::is_sorted(got.begin(), got.end(),
                                     [](const Layout& a, const Layout& b) { return a.cost < b.cost; }))
              << what;
        }
      }
    }
  }
}

TEST(LayoutSuggest, SeedsAreReproducibleAndVaried) {
  const auto asp = photos(5);
  EXPECT_EQ(layouts::suggest(asp, 2.0, 16, 0), layouts::suggest(asp, 2.0, 16, 0));
  EXPECT_EQ(layouts::suggest(asp, 2.0, 16, 3), layouts::suggest(asp, 2.0, 16, 3));
  // A set of sets ignores order, so the six seeds must select six different groups of layouts; a
  // mere reshuffle would not count.
  std::set<std::set<layouts::Sig>> sets;
  for (long long seed = 0; seed <= 5; ++seed) sets.insert(sigs(layouts::suggest(asp, 2.0, 16, seed)));
  EXPECT_EQ(sets.size(), 6u);
  // A different seed also varies the candidates themselves, not only the order.
  EXPECT_NE(sigs(layouts::suggest(asp, 1.5, 1000, 0)), sigs(layouts::suggest(asp, 1.5, 1000, 1)));
}

TEST(LayoutSuggest, RotationOfThePool) {
  struct Case {
    int n;
    double A;
    int k;
    long long seed;
  };
  const std::vector<Case> cases = {{4, 2.0, 1, 1}, {4, 2.0, 1, 2}, {4, 2.0, 1, 5}, {4, 2.0, 1, 6},
                                   {6, 2.0, 16, 1}, {6, 2.0, 16, 5}, {6, 2.0, 16, 6}, {3, 1.5, 16, 2},
                                   {7, 1.5, 12, 9}, {2, 1.0, 4, 3}};
  for (const auto& c : cases) {
    const auto asp = photos(c.n);
    const auto pool = layouts::suggest(asp, c.A, 100000, c.seed);  // whole jittered pool, not rotated
    ASSERT_TRUE(std::is_sorted(pool.begin(), pool.end(),
                               [](const Layout& a, const Layout& b) { return a.cost < b.cost; }));
    const auto count = static_cast<long long>(pool.size());
    const auto got = layouts::suggest(asp, c.A, c.k, c.seed);
    ASSERT_EQ(got.size(), std::min<std::size_t>(c.k, pool.size()));
    // The start moves k places per seed inside a window of at most 6 * k entries, and stays at 0
    // when the pool fits into k. With k = 16 and more than 96 entries, seed 5 starts at 80, and
    // seed 6 gives 96 % 96 = 0, back at the top.
    const long long offset = count > c.k ? (c.seed * c.k) % std::max(1LL, std::min(count, 6LL * c.k)) : 0;
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_EQ(got[i], pool[(offset + i) % count]) << c.n << " k " << c.k << " seed " << c.seed << " at " << i;
    // With k = 1 the window is six entries, so seeds 1, 2, 5 and 6 pick places 1, 2, 5 and 0.
    if (c.k == 1 && count >= 6) {
      EXPECT_EQ(got[0], pool[c.seed % 6]);
    }
    if (c.k == 16 && count > 96 && (c.seed == 1 || c.seed == 5 || c.seed == 6)) {
      EXPECT_EQ(got[0], pool[c.seed == 1 ? 16 : c.seed == 5 ? 80 : 0]);
    }
  }
  // With seed 0 the list is the head of the plain ranking.
  const auto pool0 = layouts::suggest(photos(6), 2.0, 100000, 0);
  const auto head = layouts::suggest(photos(6), 2.0, 16, 0);
  // The three-iterator std::equal needs pool0 to be at least as long as head, which holds because
  // it was asked for with a far larger limit.
  EXPECT_TRUE(std::equal(head.begin(), head.end(), pool0.begin()));
}

TEST(LayoutSuggest, DoublePageFlag) {
  const auto asp = photos(3);
  auto has_pages = [](const std::vector<Layout>& ls) {
    // rfind with position 0 can only match at the start, so this tests for the prefix that page
    // splits carry.
    for (const auto& l : ls)
      if (l.name.rfind("Trái", 0) == 0 || l.name == "Ảnh lớn trang trái") return true;
    return false;
  };
  EXPECT_TRUE(has_pages(layouts::suggest(asp, 1.55, 100000)));
  EXPECT_FALSE(has_pages(layouts::suggest(asp, 1.549, 100000)));
  EXPECT_FALSE(has_pages(layouts::suggest(asp, 2.0, 100000, 0, false)));
  EXPECT_TRUE(has_pages(layouts::suggest(asp, 1.2, 100000, 0, true)));
  // Switching the flag off must also reach the scoring: the costs equal a single-page score,
  // without the spine penalty, although A is 2.0.
  for (const auto& l : layouts::suggest(asp, 2.0, 100000, 0, false))
    EXPECT_EQ(l.cost, layouts::_score(l.rects, asp, 2.0, false).second);
  // Two photos never get the big-left-page family.
  for (const auto& l : layouts::suggest(photos(2), 2.0, 100000)) EXPECT_NE(l.name, "Ảnh lớn trang trái");
}

TEST(LayoutSuggest, EmptyLayout) {
  const std::vector<double> placeholders{0.667, 1.5, 1.5, 0.667};
  EXPECT_EQ(layouts::empty_layout(4, 1.5), layouts::suggest(placeholders, 1.5, 1, 0).front());
  EXPECT_EQ(layouts::empty_layout(4, 2.0, 3), layouts::suggest(placeholders, 2.0, 1, 3).front());
  for (int n = 1; n <= 12; ++n) {
    const auto a = layouts::empty_layout(n, 2.0, n);
    EXPECT_EQ(a, layouts::empty_layout(n, 2.0, n));
    EXPECT_EQ(a.rects.size(), static_cast<std::size_t>(n));
  }
  // Zero or negative counts throw here, whereas plan_album answers them with an empty plan.
  EXPECT_THROW(layouts::empty_layout(0, 1.5), std::out_of_range);
  EXPECT_THROW(layouts::empty_layout(-2, 1.5), std::out_of_range);
}

TEST(AlbumPlan, SumsBoundsAndNoLonePhoto) {
  for (double per : {1.0, 1.5, 2.5, 4.0, 4.5, 7.0, 12.0}) {
    for (int n = 1; n <= 80; ++n) {
      for (long long seed : {0LL, 1LL, 2LL, 31LL}) {
        const auto plan = layouts::plan_album(n, per, seed);
        EXPECT_EQ(plan, layouts::plan_album(n, per, seed));
        ASSERT_FALSE(plan.empty());
        EXPECT_EQ(std::accumulate(plan.begin(), plan.end(), 0), n) << per << " " << n;
        int left = n;
        for (std::size_t i = 0; i < plan.size(); ++i) {
          // The last spread may hold one photo more than the others, so that a remainder of one
          // joins it and does not get a spread of its own.
          const bool last = i + 1 == plan.size();
          EXPECT_GE(plan[i], 1);
          EXPECT_LE(plan[i], last ? 10 : 9) << per << " " << n;
          left -= plan[i];
          // After each spread either nothing or at least two photos remain. For n of 2 or more,
          // the last spread therefore holds at least two.
          EXPECT_TRUE(left == 0 || left >= 2) << per << " " << n << " seed " << seed;
          if (per == 1.0) {
            EXPECT_LE(plan[i], last ? 4 : 3);
          }
        }
      }
    }
  }
  EXPECT_TRUE(layouts::plan_album(0).empty());
  EXPECT_TRUE(layouts::plan_album(-5, 4.0, 3).empty());
  EXPECT_EQ(layouts::plan_album(1), std::vector<int>{1});
}

TEST(AlbumPlan, LargeAverageAndSmallAlbums) {
  for (long long seed : {0LL, 5LL, 11LL}) {
    // Nine is the cap per spread. 19 leaves 10 after the first nine, and taking nine again would
    // strand one photo, so the last spread takes all 10. 20 leaves 11, then 2, which may stand
    // alone.
    EXPECT_EQ(layouts::plan_album(19, 12, seed), (std::vector<int>{9, 10}));
    EXPECT_EQ(layouts::plan_album(20, 12, seed), (std::vector<int>{9, 9, 2}));
    EXPECT_EQ(layouts::plan_album(10, 12, seed), std::vector<int>{10});
    const auto big = layouts::plan_album(100, 12, seed);
    for (std::size_t i = 0; i + 1 < big.size(); ++i) EXPECT_EQ(big[i], 9);
  }
  // The first spread holds 2 or 3 at an average of 4, the same range as the first step of the
  // rhythm tested below, and the rest fills the second spread.
  for (long long seed = 0; seed < 50; ++seed) {
    const auto p = layouts::plan_album(5, 4.0, seed);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_TRUE(p[0] == 2 || p[0] == 3) << seed;
    EXPECT_EQ(p[0] + p[1], 5);
  }
}

TEST(AlbumPlan, EightSpreadRhythm) {
  // The ranges for an average of 4 repeat every eight spreads. Their midpoints 2.5, 4.5, 4, 5.5,
  // 3.5, 4.5, 4 and 3.5 add up to 32, which keeps the average at 4.
  const std::vector<std::set<int>> allowed = {{2, 3}, {4, 5}, {4}, {5, 6}, {3, 4}, {4, 5}, {4}, {3, 4}};
  std::set<std::vector<int>> plans;
  for (long long seed = 0; seed < 40; ++seed) {
    const auto plan = layouts::plan_album(400, 4.0, seed);
    plans.insert(plan);
    // The last three spreads are left out, since the photos that remain near the end may force
    // sizes outside the rhythm.
    for (std::size_t i = 0; i + 3 < plan.size(); ++i)
      EXPECT_TRUE(allowed[i % 8].count(plan[i])) << "seed " << seed << " spread " << i << " got " << plan[i];
  }
  EXPECT_GT(plans.size(), 30u);
}
