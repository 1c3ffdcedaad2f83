#include "support/numeric.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace numeric {

double round_to(double x, int n) {
  if (!std::isfinite(x)) return x;
  if (n <= 0 && n > -300) {
    const double p = std::pow(10.0, -n);
    return std::nearbyint(x / p) * p;
  }
  // printf rounds the exact binary value correctly, ties to even.
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", std::min(n, 300), x);
  return std::strtod(buf, nullptr);
}

long long round_int(double x) { return static_cast<long long>(std::nearbyint(x)); }

long long trunc_int(double x) { return static_cast<long long>(std::trunc(x)); }

long long floor_div(long long a, long long b) {
  long long q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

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
