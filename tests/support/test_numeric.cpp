#include "support/numeric.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(numeric::floor_div(-7, 2), -4);
  EXPECT_EQ(numeric::floor_div(7, 2), 3);
  EXPECT_EQ(numeric::floor_div(7, -2), -4);
}

TEST(Numeric, PercentileAndVariance) {
  const std::vector<double> v{4, 1, 3, 2};
  EXPECT_DOUBLE_EQ(numeric::percentile(v, 0), 1.0);
  EXPECT_DOUBLE_EQ(numeric::percentile(v, 100), 4.0);
  EXPECT_DOUBLE_EQ(numeric::percentile(v, 50), 2.5);
  EXPECT_DOUBLE_EQ(numeric::percentile(v, 90), 3.7);
  EXPECT_DOUBLE_EQ(numeric::percentile({7}, 30), 7.0);
  EXPECT_DOUBLE_EQ(numeric::percentile({}, 30), 0.0);
  EXPECT_DOUBLE_EQ(numeric::pvariance({1, 2, 3, 4}), 1.25);
  EXPECT_DOUBLE_EQ(numeric::pvariance({5}), 0.0);
}
