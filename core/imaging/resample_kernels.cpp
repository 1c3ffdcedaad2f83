/*
 * Builds fixed-point filter weights for each output pixel of an axis and applies them to 8-bit
 * rows, along x inside one row or along y across several. plan() computes the weights of both
 * axes, then take_band() shifts them to count from the first source pixel read, so the rows handed
 * to the kernels must start at that band. horizontal_row() and vertical_row() choose the AVX2 or
 * the plain kernel by one process-wide atomic flag. Every kernel starts its 32-bit sums at one
 * half and ends with the same shift and clamp, which keeps both forms byte-identical.
 */
#include "imaging/resample_kernels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <tuple>

#include <immintrin.h>

namespace imaging::detail {
namespace {

bool has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

double sinc(double x) {
  if (x == 0.0) return 1.0;
  x *= M_PI;
  return std::sin(x) / x;
}

// Half-open, so a pixel lying exactly on the border of two boxes counts once: offset 0.5 gives 1,
// offset -0.5 gives 0.
double box(double x) { return (x > -0.5 && x <= 0.5) ? 1.0 : 0.0; }

double triangle(double x) {
  x = std::abs(x);
  return x < 1.0 ? 1.0 - x : 0.0;
}

// The two pieces meet at 0 for x = 1. Between 1 and 2 the result is negative (-0.0625 at 1.5), so
// weighted sums can leave 0..255 and need the clamp.
double cubic(double x) {
  constexpr double a = -0.5;
  x = std::abs(x);
  if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
  if (x < 2.0) return (((x - 5.0) * x + 8.0) * x - 4.0) * a;
  return 0.0;
}

double lanczos(double x) { return (x > -3.0 && x < 3.0) ? sinc(x) * sinc(x / 3.0) : 0.0; }

// The shift rounds down; rounding to nearest comes from the half the callers put into the sum
// beforehand.
inline uint8_t clip8(int32_t v) {
  v >>= PRECISION_BITS;
  return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

template <int CN>
void horizontal_pixel(const uint8_t* in, uint8_t* out, const Coeffs& c, int x) {
  const int32_t* k = &c.weights[size_t(x) * c.ksize];
  const uint8_t* p = in + size_t(c.first[x]) * CN;
  int32_t acc[CN];
  // White, 255 << 22, fills about half of the positive int32 range, which leaves room for the
  // overshoot of filters with negative weights.
  for (int ch = 0; ch < CN; ++ch) acc[ch] = 1 << (PRECISION_BITS - 1);
  for (int i = 0; i < c.count[x]; ++i, p += CN)
    for (int ch = 0; ch < CN; ++ch) acc[ch] += p[ch] * k[i];
  for (int ch = 0; ch < CN; ++ch) out[size_t(x) * CN + ch] = clip8(acc[ch]);
}

template <int CN>
void horizontal(const uint8_t* in, uint8_t* out, const Coeffs& c) {
  for (int x = 0; x < int(c.first.size()); ++x) horizontal_pixel<CN>(in, out, c, x);
}

// Goes through the source row by row, keeping one running sum per byte in acc, so memory is read
// in order.
void vertical(const uint8_t* const* rows, const Coeffs& c, int y, uint8_t* out, int row_len, int32_t* acc) {
  std::fill(acc, acc + row_len, 1 << (PRECISION_BITS - 1));
  const int32_t* k = &c.weights[size_t(y) * c.ksize];
  for (int i = 0; i < c.count[y]; ++i) {
    const uint8_t* in = rows[i];
    const int32_t w = k[i];
    for (int j = 0; j < row_len; ++j) acc[j] += in[j] * w;
  }
  for (int j = 0; j < row_len; ++j) out[j] = clip8(acc[j]);
}

// AVX2 kernels: the same 32-bit sums, eight lanes at a time, so the same
// bytes. Zero weights (and masked ones past ksize) pad every output pixel of
// a row to the same number of taps.
#define AVX2 __attribute__((target("avx2")))

AVX2 inline __m256i widen8(const uint8_t* p) { return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))); }

// Lanes >> PRECISION_BITS, clipped to 0..255, in the low 8 bytes.
AVX2 inline __m128i narrow8(__m256i v) {
  // Both packs saturate, which does the clamping: 300 survives in 16 bits and becomes 255, -5
  // becomes 0.
  v = _mm256_srai_epi32(v, PRECISION_BITS);
  const __m128i w = _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  return _mm_packus_epi16(w, w);
}

// The horizontal kernel works in steps of 2T taps: one 16-byte load of
// pixels, seen in both 128-bit halves of a register, and two byte shuffles
// that put channel j % L of tap h * T + j / L into lane j (half h = 0, 1).
// L is a pixel's lanes (RGB padded to 4); T = 8 / L.
template <int CN>
struct Step {
  static constexpr int L = CN == 3 ? 4 : CN, T = 8 / L, TAPS = 2 * T;
  __m256i pick[2], tap, ones;

  AVX2 Step() {
    for (int h = 0; h < 2; ++h) {
      alignas(32) int8_t m[32];
      for (int j = 0; j < 8; ++j)
        for (int b = 0; b < 4; ++b) m[j * 4 + b] = b == 0 && j % L < CN ? int8_t((h * T + j / L) * CN + j % L) : -1;
      pick[h] = _mm256_load_si256(reinterpret_cast<const __m256i*>(m));
    }
    // Shifting by L / 2 divides by L only because L is 1, 2 or 4 (shifts of 0, 1 and 2).
    tap = _mm256_srli_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), L / 2);  // j / L
    ones = _mm256_set1_epi32(-1);
  }

  // acc plus the products of the pixels at p and the weights at k; mask[h]
  // keeps the weights of half h.
  AVX2 __m256i add(__m256i acc, const uint8_t* p, const int32_t* k, const __m256i* mask) const {
    const __m256i px = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    for (int h = 0; h < 2; ++h) {
      // Loads eight weights though only the first T are used, each repeated over the L lanes of
      // its pixel. This read-ahead is why the caller keeps a reserve at the end of the weights.
      const __m256i w = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(k + h * T)), tap);
      acc = _mm256_add_epi32(acc, _mm256_mullo_epi32(_mm256_shuffle_epi8(px, pick[h]), _mm256_and_si256(w, mask[h])));
    }
    return acc;
  }
};

// All pixels of a row take the same number of steps, enough for the widest.
template <int CN>
AVX2 void horizontal_avx2(const uint8_t* in, uint8_t* out, const Coeffs& c) {
  using S = Step<CN>;
  const S s;
  const int out_w = int(c.first.size()), ksize = c.ksize;
  int in_w = 0, taps = 0;  // the row's length (the furthest pixel read), the most taps of a pixel
  for (int x = 0; x < out_w; ++x) {
    in_w = std::max(in_w, c.first[x] + c.count[x]);
    taps = std::max(taps, c.count[x]);
  }
  // With 6 taps and 4 per step, last = 5 / 4 * 4 = 4: one full step, then the masked one.
  const int last = std::max(taps - 1, 0) / S::TAPS * S::TAPS;  // first tap of the last step
  const __m256i all[2] = {s.ones, s.ones};
  // With ksize 7, last 4 and T 2, half 0 keeps both taps and half 1 keeps one; the next weight in
  // memory already belongs to the following pixel.
  const __m256i tail[2] = {_mm256_cmpgt_epi32(_mm256_set1_epi32(ksize - last), s.tap),
                           _mm256_cmpgt_epi32(_mm256_set1_epi32(ksize - last - S::T), s.tap)};  // the pixel's own weights
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  // Only the first L lanes get the half, because the lanes of a channel are added together later
  // and would otherwise count it several times.
  const __m256i half = _mm256_and_si256(_mm256_set1_epi32(1 << (PRECISION_BITS - 1)), _mm256_cmpgt_epi32(_mm256_set1_epi32(S::L), lane));
  // A step reads 16 bytes and up to T + 8 weights: pixels that would read
  // past the row or the weights, and the last one (CN = 3 stores 4 bytes),
  // go the plain way.
  const int max_first = in_w - last - (16 + CN - 1) / CN;
  const long spare = long(c.weights.size()) - last - S::T - 8;
  // Pixel x may run here while x * ksize <= spare. For one channel, 100 pixels, ksize 7 and last
  // 0, spare is 700 - 16 = 684, so end is 684 / 7 + 1 = 98 and the final two go the plain way.
  const int end = int(std::min<long>(out_w - 1, spare < 0 ? 0 : spare / ksize + 1));
  int x = 0;
  for (; x < end; ++x) {
    // In a row shorter than one pixel's reads max_first is negative, so every pixel takes the
    // plain way.
    if (c.first[x] > max_first) {
      horizontal_pixel<CN>(in, out, c, x);
      continue;
    }
    const int32_t* k = &c.weights[size_t(x) * ksize];
    const uint8_t* p = in + size_t(c.first[x]) * CN;
    __m256i acc = half;
    for (int i = 0; i < last; i += S::TAPS) acc = s.add(acc, p + i * CN, k + i, all);
    acc = s.add(acc, p + last * CN, k + last, tail);
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    // The 128-bit half still holds 4 / L partial sums per channel; these folds gather them in the
    // lowest L lanes.
    if constexpr (S::L <= 2) sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 8));
    if constexpr (S::L == 1) sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 4));
    const int32_t v = _mm_cvtsi128_si32(narrow8(_mm256_castsi128_si256(sum)));
    // Pixels must be written left to right: an RGB store spoils the first byte of the next pixel,
    // which that pixel then overwrites.
    std::memcpy(out + size_t(x) * CN, &v, CN == 3 ? 4 : CN);  // the 4th byte is the next pixel's
  }
  for (; x < out_w; ++x) horizontal_pixel<CN>(in, out, c, x);
}

AVX2 void vertical_avx2(const uint8_t* const* rows, const Coeffs& c, int y, uint8_t* out, int row_len) {
  const int32_t* k = &c.weights[size_t(y) * c.ksize];
  const int n = c.count[y];
  const __m256i half = _mm256_set1_epi32(1 << (PRECISION_BITS - 1));
  // The packs work within each 128-bit half and leave the groups of four bytes as 0, 2, 4, 6 | 1,
  // 3, 5, 7; this order restores them.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  int j = 0;
  // Sums of 32 columns stay in registers over all taps, so no scratch row is needed. A row of 45
  // bytes takes one round here, one of 8 and 5 single bytes, never touching bytes past row_len.
  for (; j + 32 <= row_len; j += 32) {
    __m256i a0 = half, a1 = half, a2 = half, a3 = half;
    for (int i = 0; i < n; ++i) {
      const __m256i w = _mm256_set1_epi32(k[i]);
      const uint8_t* p = rows[i] + j;
      a0 = _mm256_add_epi32(a0, _mm256_mullo_epi32(widen8(p), w));
      a1 = _mm256_add_epi32(a1, _mm256_mullo_epi32(widen8(p + 8), w));
      a2 = _mm256_add_epi32(a2, _mm256_mullo_epi32(widen8(p + 16), w));
      a3 = _mm256_add_epi32(a3, _mm256_mullo_epi32(widen8(p + 24), w));
    }
    constexpr int S = PRECISION_BITS;
    const __m256i lo = _mm256_packs_epi32(_mm256_srai_epi32(a0, S), _mm256_srai_epi32(a1, S));
    const __m256i hi = _mm256_packs_epi32(_mm256_srai_epi32(a2, S), _mm256_srai_epi32(a3, S));
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(lo, hi), order);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), bytes);
  }
  for (; j + 8 <= row_len; j += 8) {
    __m256i a = half;
    for (int i = 0; i < n; ++i) a = _mm256_add_epi32(a, _mm256_mullo_epi32(widen8(rows[i] + j), _mm256_set1_epi32(k[i])));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), narrow8(a));
  }
  for (; j < row_len; ++j) {
    int32_t a = 1 << (PRECISION_BITS - 1);
    for (int i = 0; i < n; ++i) a += rows[i][j] * k[i];
    out[j] = clip8(a);
  }
}

// Initialised on first use; atomic because threads filtering rows may read it while use_avx2()
// writes.
std::atomic<bool>& avx2_on() {
  static std::atomic<bool> on{has_avx2()};
  return on;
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

// Shrinking 8 pixels to 2 with Box gives scale 4 and support 2. Output 0 has its centre at 2 and
// reads pixels 0 to 3, each weighing a quarter, 1 << 20.
Coeffs compute_coeffs(int in_size, double in0, double in1, int out_size, Kernel k) {
  const double scale = (in1 - in0) / out_size;
  // Kept at 1 or more, so enlarging uses the kernel at its own width and interpolates.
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
    // Taps are clipped to the image, not to in0 and in1, so at the edge of a box the filter also
    // draws on pixels outside it.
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
      // Dividing by the total makes up for taps cut off at the image edge, so flat areas keep
      // their value there.
      const double v = (total != 0.0 ? w[x] / total : 0.0) * (1 << PRECISION_BITS);
      // The cast truncates toward zero, so the half is added away from zero: -2.7 becomes -3.2,
      // then -3.
      out[x] = int32_t(v < 0 ? v - 0.5 : v + 0.5);
    }
  }
  return c;
}

// Needs at least one output pixel. The first entry is the lowest because centres rise with the
// index; counts vary, so the end is searched for.
std::pair<int, int> take_band(Coeffs& c) {
  const int lo = c.first.front();
  int hi = lo;
  for (size_t i = 0; i < c.first.size(); ++i) hi = std::max(hi, c.first[i] + c.count[i]);
  for (int& f : c.first) f -= lo;
  return {lo, hi};
}

// Equal lengths are not enough: 2.5 to 6.5 onto 4 pixels has scale 1 but still falls between
// source pixels.
bool identity(double in0, double in1, int out_size) {
  return in1 - in0 == out_size && in0 == std::floor(in0);
}

Plan plan(int in_w, int in_h, double x0, double y0, double x1, double y1, int out_w, int out_h, Filter filter) {
  const Kernel k = kernel_of(filter);
  Plan p;
  p.same_x = identity(x0, x1, out_w);
  p.same_y = identity(y0, y1, out_h);
  p.cx = compute_coeffs(in_w, x0, x1, out_w, k);
  p.cy = compute_coeffs(in_h, y0, y1, out_h, k);
  // A one-to-one axis takes exactly the box as its band, since no filter reaches beyond it; its
  // coefficients stay unshifted and are not meant to be applied.
  std::tie(p.bx0, p.bx1) = p.same_x ? std::pair<int, int>(int(x0), int(x0) + out_w) : take_band(p.cx);
  std::tie(p.by0, p.by1) = p.same_y ? std::pair<int, int>(int(y0), int(y0) + out_h) : take_band(p.cy);
  // Shrinking 1000 band rows to 250 this way leaves the horizontal pass 250 rows instead of 1000.
  p.rows_first = out_h < p.by1 - p.by0;
  return p;
}

// Asking for AVX2 on a CPU without it leaves the plain kernels in use.
void use_avx2(bool on) { avx2_on() = on && has_avx2(); }

void horizontal_row(const uint8_t* in, uint8_t* out, int cn, const Coeffs& c) {
  const bool avx2 = avx2_on();
  switch (cn) {
    case 1: return avx2 ? horizontal_avx2<1>(in, out, c) : horizontal<1>(in, out, c);
    case 2: return avx2 ? horizontal_avx2<2>(in, out, c) : horizontal<2>(in, out, c);
    case 3: return avx2 ? horizontal_avx2<3>(in, out, c) : horizontal<3>(in, out, c);
    default: return avx2 ? horizontal_avx2<4>(in, out, c) : horizontal<4>(in, out, c);
  }
}

// Callers must supply acc whatever the CPU, since the flag can select the plain kernel.
void vertical_row(const uint8_t* const* rows, const Coeffs& c, int y, uint8_t* out, int row_len, int32_t* acc) {
  if (avx2_on()) return vertical_avx2(rows, c, y, out, row_len);
  vertical(rows, c, y, out, row_len, acc);
}

}  // namespace imaging::detail
