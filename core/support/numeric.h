#pragma once
// Small numeric rules used throughout: rounding with exact halves to the even
// neighbour, truncation toward zero, percentiles and variance.
#include <vector>

namespace numeric {

// x rounded to n decimals, exact halves to even, judged on the exact binary
// value (2.675 is below the half and gives 2.67).
double round_to(double x, int n);
// Nearest whole number, exact halves to even (0.5 -> 0, 1.5 -> 2, -2.5 -> -2).
long long round_int(double x);
// Whole part toward zero (-1.7 -> -1).
long long trunc_int(double x);
// Floor division of whole numbers (-7 // 2 == -4).
long long floor_div(long long a, long long b);

// Percentile q in [0, 100] with linear interpolation between the closest
// ranks (the common "linear" method). Empty input gives 0.
double percentile(std::vector<double> values, double q);
double mean(const std::vector<double>& values);
// Population variance (divides by n). Fewer than one value gives 0.
double pvariance(const std::vector<double>& values);

}  // namespace numeric
