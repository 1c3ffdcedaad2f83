/*
 * Rounds, truncates and divides with results held to their integer types, and computes simple
 * statistics. The long long conversions share one range check, and empty lists give 0.
 */
#include "support/numeric.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace numeric {

double round_to(double x, int n) {
  if (!std::isfinite(x)) return x;
  if (n <= 0 && n > -300) {
    // For n = -2, p is 100: 1250 becomes 12.5, then 12, then 1200.
    const double p = std::pow(10.0, -n);
    return std::nearbyint(x / p) * p;
  }
  // printf rounds the exact binary value correctly, ties to even.
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", std::min(n, 300), x);
  return std::strtod(buf, nullptr);
}

namespace {

// A whole double as a long long, held to its range.
long long held(double w) {
  if (std::isnan(w)) return 0;
  // The limit is 2^63 because long long's maximum has no exact double. Casting a double out of
  // range is undefined, so the tests come first.
  if (w >= 9223372036854775808.0) return std::numeric_limits<long long>::max();  // 2^63
  if (w < -9223372036854775808.0) return std::numeric_limits<long long>::min();
  return static_cast<long long>(w);
}

}  // namespace

long long round_int(double x) { return held(std::nearbyint(x)); }

long long trunc_int(double x) { return held(std::trunc(x)); }

int int_of(double x) {
  // clamp would let NaN through to the cast.
  if (std::isnan(x)) return 0;
  return static_cast<int>(
      std::clamp(std::trunc(x), double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

long long floor_div(long long a, long long b) {
  long long q = a / b;
  // Division truncates: -7 / 2 gives -3 with a remainder and differing signs, so -4. b must not be
  // 0.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Works on its own copy, leaving the caller's order alone.
double percentile(std::vector<double> values, double q) { return percentile_in_place(values, q); }

double mean(const std::vector<double>& values) {
  if (values.empty()) return 0.0;
  double s = 0.0;
  for (double v : values) s += v;
  return s / static_cast<double>(values.size());
}

double pvariance(const std::vector<double>& values) {
  if (values.empty()) return 0.0;
  const double m = mean(values);
  double s = 0.0;
  for (double v : values) s += (v - m) * (v - m);
  return s / static_cast<double>(values.size());
}

}  // namespace numeric
