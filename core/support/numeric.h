#pragma once
// Small numeric rules used throughout: rounding with exact halves to the even
// neighbour, truncation toward zero, percentiles and variance.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace numeric {

// x rounded to n decimals, exact halves to even, judged on the exact binary
// value (2.675 is below the half and gives 2.67).
double round_to(double x, int n);
// Nearest whole number, exact halves to even (0.5 -> 0, 1.5 -> 2, -2.5 -> -2).
// Beyond the range of long long the result stops at its ends; NaN gives 0.
long long round_int(double x);
// Whole part toward zero (-1.7 -> -1), held to long long as round_int.
long long trunc_int(double x);
// Whole part toward zero as an int, held to the range of int (NaN gives 0):
// for pixels and control values computed from stored numbers.
int int_of(double x);
// Floor division of whole numbers (-7 // 2 == -4).
long long floor_div(long long a, long long b);

// Percentile q in [0, 100] with linear interpolation between the closest
// ranks (the common "linear" method): the value at the fractional position
// q / 100 * (n - 1) of the sorted values, q held to [0, 100]. Empty input
// gives 0.
double percentile(std::vector<double> values, double q);
// The same on any arithmetic values, reordering them in place (linear time:
// only the two neighbouring ranks are found, nothing is sorted).
template <class T>
double percentile_in_place(std::vector<T>& values, double q) {
  if (values.empty()) return 0.0;
  const double last = static_cast<double>(values.size() - 1);
  const double pos = std::clamp((q / 100.0) * last, 0.0, last);
  const auto lo = static_cast<std::size_t>(std::floor(pos));
  const auto at = values.begin() + static_cast<std::ptrdiff_t>(lo);
  std::nth_element(values.begin(), at, values.end());
  const double a = static_cast<double>(*at);
  if (lo + 1 >= values.size()) return a;
  const double b = static_cast<double>(*std::min_element(at + 1, values.end()));
  return a + (b - a) * (pos - static_cast<double>(lo));
}
double mean(const std::vector<double>& values);
// Population variance (divides by n). Fewer than one value gives 0.
double pvariance(const std::vector<double>& values);

}  // namespace numeric
