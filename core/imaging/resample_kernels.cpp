#include "imaging/resample_kernels.h"

#include <algorithm>
#include <cmath>

namespace imaging::detail {
namespace {

double sinc(double x) {
  if (x == 0.0) return 1.0;
  x *= M_PI;
  return std::sin(x) / x;
}

double box(double x) { return (x > -0.5 && x <= 0.5) ? 1.0 : 0.0; }

double triangle(double x) {
  x = std::abs(x);
  return x < 1.0 ? 1.0 - x : 0.0;
}

double cubic(double x) {
  constexpr double a = -0.5;
  x = std::abs(x);
  if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
  if (x < 2.0) return (((x - 5.0) * x + 8.0) * x - 4.0) * a;
  return 0.0;
}

double lanczos(double x) { return (x > -3.0 && x < 3.0) ? sinc(x) * sinc(x / 3.0) : 0.0; }

inline uint8_t clip8(int32_t v) {
  v >>= PRECISION_BITS;
  return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

template <int CN>
void horizontal(const uint8_t* in, uint8_t* out, const Coeffs& c) {
  const int out_w = int(c.first.size());
  for (int x = 0; x < out_w; ++x) {
    const int32_t* k = &c.weights[size_t(x) * c.ksize];
    const uint8_t* p = in + size_t(c.first[x]) * CN;
    int32_t acc[CN];
    for (int ch = 0; ch < CN; ++ch) acc[ch] = 1 << (PRECISION_BITS - 1);
    for (int i = 0; i < c.count[x]; ++i, p += CN)
      for (int ch = 0; ch < CN; ++ch) acc[ch] += p[ch] * k[i];
    for (int ch = 0; ch < CN; ++ch) out[size_t(x) * CN + ch] = clip8(acc[ch]);
  }
}

}  // namespace

Kernel kernel_of(Filter f) {
  switch (f) {
    case Filter::Box: return {box, 0.5};
    case Filter::Bilinear: return {triangle, 1.0};
    case Filter::Bicubic: return {cubic, 2.0};
    case Filter::Lanczos: break;
  }
  return {lanczos, 3.0};
}

Coeffs compute_coeffs(int in_size, double in0, double in1, int out_size, Kernel k) {
  const double scale = (in1 - in0) / out_size;
  const double filterscale = std::max(scale, 1.0);
  const double support = k.support * filterscale;
  Coeffs c;
  c.ksize = int(std::ceil(support)) * 2 + 1;
  c.first.resize(out_size);
  c.count.resize(out_size);
  c.weights.assign(size_t(out_size) * c.ksize, 0);
  std::vector<double> w(c.ksize);
  for (int i = 0; i < out_size; ++i) {
    const double center = in0 + (i + 0.5) * scale;
    const double ss = 1.0 / filterscale;
    const int xmin = std::max(int(center - support + 0.5), 0);
    const int xmax = std::max(std::min(int(center + support + 0.5), in_size) - xmin, 0);
    double total = 0.0;
    for (int x = 0; x < xmax; ++x) {
      w[x] = k.fn((x + xmin - center + 0.5) * ss);
      total += w[x];
    }
    c.first[i] = xmin;
    c.count[i] = xmax;
    int32_t* out = &c.weights[size_t(i) * c.ksize];
    for (int x = 0; x < xmax; ++x) {
      const double v = (total != 0.0 ? w[x] / total : 0.0) * (1 << PRECISION_BITS);
      out[x] = int32_t(v < 0 ? v - 0.5 : v + 0.5);
    }
  }
  return c;
}

std::pair<int, int> take_band(Coeffs& c) {
  const int lo = c.first.front();
  int hi = lo;
  for (size_t i = 0; i < c.first.size(); ++i) hi = std::max(hi, c.first[i] + c.count[i]);
  for (int& f : c.first) f -= lo;
  return {lo, hi};
}

bool identity(double in0, double in1, int out_size) {
  return in1 - in0 == out_size && in0 == std::floor(in0);
}

void horizontal_row(const uint8_t* in, uint8_t* out, int cn, const Coeffs& c) {
  switch (cn) {
    case 1: return horizontal<1>(in, out, c);
    case 2: return horizontal<2>(in, out, c);
    case 3: return horizontal<3>(in, out, c);
    default: return horizontal<4>(in, out, c);
  }
}

void vertical_row(const uint8_t* const* rows, const Coeffs& c, int y, uint8_t* out, int row_len, int32_t* acc) {
  std::fill(acc, acc + row_len, 1 << (PRECISION_BITS - 1));
  const int32_t* k = &c.weights[size_t(y) * c.ksize];
  for (int i = 0; i < c.count[y]; ++i) {
    const uint8_t* in = rows[i];
    const int32_t w = k[i];
    for (int j = 0; j < row_len; ++j) acc[j] += in[j] * w;
  }
  for (int j = 0; j < row_len; ++j) out[j] = clip8(acc[j]);
}

}  // namespace imaging::detail
