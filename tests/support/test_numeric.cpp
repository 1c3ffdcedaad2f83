/*
 * Pins the numeric helpers at the inputs where implementations tend to differ: ties, range ends,
 * NaN, negative operands and empty samples. Table-driven tests stream the input into the failure
 * text, so a failing row can be told from its neighbours. The percentile tests lean on each other:
 * percentile is held to hand-worked values, then percentile_in_place is held to a sort done in the
 * test and to percentile itself. The last test covers the aspect limit of pages::is_double_page.
 */
#include "support/numeric.h"
#include "support/pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

TEST(Numeric, RoundsHalvesToEven) {
  struct {
    double x;
    int n;
    double want;
  } cases[] = {{0.5, 0, 0.0},    {1.5, 0, 2.0},    {2.5, 0, 2.0},     {-2.5, 0, -2.0},
               {0.125, 2, 0.12}, {0.375, 2, 0.38}, {2.675, 2, 2.67},  {1.23456, 3, 1.235},
               {-0.045, 2, -0.04}, {25.0, -1, 20.0}, {35.0, -1, 40.0}, {0.1 + 0.2, 1, 0.3}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(numeric::round_to(c.x, c.n), c.want) << c.x << " " << c.n;
  EXPECT_EQ(numeric::round_int(0.5), 0);
  EXPECT_EQ(numeric::round_int(1.5), 2);
  EXPECT_EQ(numeric::round_int(-1.5), -2);
  EXPECT_EQ(numeric::round_int(2.500001), 3);
}

TEST(Numeric, TruncationAndFloorDivision) {
  EXPECT_EQ(numeric::trunc_int(-1.7), -1);
  EXPECT_EQ(numeric::trunc_int(1.7), 1);
  // Beyond the type's range a whole number stops at its ends; NaN gives 0.
  constexpr long long MAX = std::numeric_limits<long long>::max(), MIN = std::numeric_limits<long long>::min();
  // Converting an out-of-range double to an integer is undefined in C++, so the helpers must check
  // before they cast. The -2147483648.7 row fits long long but not int, so only int_of stops at
  // its end; the 1234.6 row shows that int_of truncates.
  const struct {
    double x;
    long long round, trunc;
    int as_int;
  } held[] = {
      {1e300, MAX, MAX, std::numeric_limits<int>::max()},
      {-1e300, MIN, MIN, std::numeric_limits<int>::min()},
      {9.3e18, MAX, MAX, std::numeric_limits<int>::max()},
      {-9223372036854775808.0, MIN, MIN, std::numeric_limits<int>::min()},
      {std::numeric_limits<double>::infinity(), MAX, MAX, std::numeric_limits<int>::max()},
      {std::nan(""), 0, 0, 0},
      {-2147483648.7, -2147483649LL, -2147483648LL, std::numeric_limits<int>::min()},
      {1234.6, 1235, 1234, 1234},
  };
  for (const auto& c : held) {
    EXPECT_EQ(numeric::round_int(c.x), c.round) << c.x;
    EXPECT_EQ(numeric::trunc_int(c.x), c.trunc) << c.x;
    EXPECT_EQ(numeric::int_of(c.x), c.as_int) << c.x;
  }
  // Built-in division would give -3 here, since it drops the fraction of -3.5 toward zero.
  EXPECT_EQ(numeric::floor_div(-7, 2), -4);
  EXPECT_EQ(numeric::floor_div(7, 2), 3);
  EXPECT_EQ(numeric::floor_div(7, -2), -4);
}

TEST(Numeric, PercentileAndVariance) {
  const std::vector<double> v{4, 1, 3, 2};
  EXPECT_DOUBLE_EQ(numeric::percentile(v, 0), 1.0);
  EXPECT_DOUBLE_EQ(numeric::percentile(v, 100), 4.0);
  // The position is q / 100 * (n - 1) in sorted order: 1.5 lies halfway between 2 and 3, and for q
  // = 90 it is 2.7, giving 3.7.
  EXPECT_DOUBLE_EQ(numeric::percentile(v, 50), 2.5);
  EXPECT_DOUBLE_EQ(numeric::percentile(v, 90), 3.7);
  EXPECT_DOUBLE_EQ(numeric::percentile({7}, 30), 7.0);
  EXPECT_DOUBLE_EQ(numeric::percentile({}, 30), 0.0);
  // Divides by n: the squared distances from 2.5 add up to 5, and 5 / 4 is 1.25.
  EXPECT_DOUBLE_EQ(numeric::pvariance({1, 2, 3, 4}), 1.25);
  EXPECT_DOUBLE_EQ(numeric::pvariance({5}), 0.0);
}

TEST(Numeric, PercentileInPlaceMatchesTheSortedDefinition) {
  // Integer and float values in any order give what sorting them would.
  std::vector<std::uint8_t> bytes;
  std::vector<float> floats;
  for (int i = 0; i < 1392; ++i) {
    bytes.push_back(static_cast<std::uint8_t>((i * 37 + 11) % 251));
    floats.push_back(static_cast<float>((i * 7919) % 1000) / 8.0f);
  }
  for (double q : {0.0, 12.0, 50.0, 90.0, 99.9, 100.0}) {
    std::vector<double> as_double(bytes.begin(), bytes.end());
    std::sort(as_double.begin(), as_double.end());
    const double pos = q / 100.0 * double(as_double.size() - 1);
    const auto lo = static_cast<std::size_t>(pos);
    // At q = 100, lo is already the last index, 1391, so the upper neighbour is held there to stay
    // inside the vector.
    const double hi = as_double[std::min(lo + 1, as_double.size() - 1)];
    // A fresh copy for each q starts every call from the same unsorted order.
    std::vector<std::uint8_t> b = bytes;
    EXPECT_DOUBLE_EQ(numeric::percentile_in_place(b, q), as_double[lo] + (hi - as_double[lo]) * (pos - double(lo))) << q;
    std::vector<float> f = floats;
    EXPECT_DOUBLE_EQ(numeric::percentile_in_place(f, q),
                     numeric::percentile(std::vector<double>(floats.begin(), floats.end()), q))
        << q;
  }
  // q is held to [0, 100].
  std::vector<int> small{3, 1, 2};
  EXPECT_DOUBLE_EQ(numeric::percentile_in_place(small, -5), 1.0);
  EXPECT_DOUBLE_EQ(numeric::percentile_in_place(small, 250), 3.0);
  std::vector<int> none;
  EXPECT_DOUBLE_EQ(numeric::percentile_in_place(none, 50), 0.0);
}

TEST(Pages, DoublePageFromTheAspect) {
  struct {
    double aspect;
    // The limit is inclusive: 31.0 / 20.0 yields the same double as 1.55 and counts as a double
    // page.
    bool want;
  } cases[] = {{1.55, true}, {31.0 / 20.0, true}, {2.0, true}, {1.549, false}, {1.5, false}, {0.7, false}};
  for (const auto& c : cases) EXPECT_EQ(pages::is_double_page(c.aspect), c.want) << c.aspect;
}
