#include "imaging/warp.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define IMAGING_WARP_X86 1
#endif

namespace imaging {
namespace {

// The library's fixed-point map: source coordinates carry 10 fraction bits,
// the top 5 of them pick one of 32 × 32 weight sets of 16 taps, each weight
// in 1.15 fixed point.
constexpr int AB_BITS = 10;
constexpr int INTER_BITS = 5;
constexpr int TAB = 1 << INTER_BITS;
constexpr int COEF_BITS = 15;
constexpr int COEF_ONE = 1 << COEF_BITS;
constexpr int ROUND_DELTA = (1 << AB_BITS) / TAB / 2;
constexpr double COORD_LIMIT = 1 << 30;  // fixed-point values kept well inside int
constexpr int SHORT_MIN = -32768, SHORT_MAX = 32767;

std::atomic<WarpKernel> chosen_kernel{WarpKernel::Best};

// Keys' cubic (a = −0.75) weights of the four taps at sub-pixel offset x,
// evaluated in float in this order, as the table is built.
void cubic_coeffs(float x, float* c) {
  const float A = -0.75f;
  c[0] = ((A * (x + 1) - 5 * A) * (x + 1) + 8 * A) * (x + 1) - 4 * A;
  c[1] = ((A + 2) * x - (A + 3)) * x * x + 1;
  c[2] = ((A + 2) * (1 - x) - (A + 3)) * (1 - x) * (1 - x) + 1;
  c[3] = 1.f - c[0] - c[1] - c[2];
}

struct Tables {
  int16_t w[TAB * TAB][16];  // [fy·32 + fx][tap row·4 + tap column]
  bool zero_is_copy = false;  // weight set 0 returns the pixel it sits on
#ifdef IMAGING_WARP_X86
  // Per weight set and tap row, for the vector kernel: (w0, w1) four times,
  // then (w2, w3) four times.
  alignas(32) int16_t pairs[TAB * TAB][4][16];
#endif

  Tables() {
    float k[TAB][4];
    for (int i = 0; i < TAB; ++i) cubic_coeffs(float(i) * (1.f / TAB), k[i]);
    for (int fy = 0; fy < TAB; ++fy)
      for (int fx = 0; fx < TAB; ++fx) {
        int16_t* t = w[fy * TAB + fx];
        int sum = 0;
        for (int r = 0; r < 4; ++r)
          for (int c = 0; c < 4; ++c) {
            const float v = k[fy][r] * k[fx][c];
            t[r * 4 + c] = int16_t(std::clamp<long>(std::lrintf(v * float(COEF_ONE)), SHORT_MIN, SHORT_MAX));
            sum += t[r * 4 + c];
          }
        if (sum != COEF_ONE) {
          // The rounding error goes to the largest (sum short) or smallest
          // (sum over) weight among tap rows and columns 2 and 3.
          int lo = 10, hi = 10;
          for (int r = 2; r < 4; ++r)
            for (int c = 2; c < 4; ++c) {
              const int i = r * 4 + c;
              if (t[i] < t[lo])
                lo = i;
              else if (t[i] > t[hi])
                hi = i;
            }
          const int diff = sum - COEF_ONE;
          if (diff < 0)
            t[hi] = int16_t(t[hi] - diff);
          else
            t[lo] = int16_t(t[lo] - diff);
        }
      }
    // Set 0 is a copy when, for any neighbours, the centre pixel S comes out
    // as S: S·w5 + rest + half stays within [S·ONE, S·ONE + ONE) at S = 0 and 255.
    const int16_t* z = w[0];
    int pos = 0, neg = 0;
    for (int i = 0; i < 16; ++i)
      if (i != 5) (z[i] > 0 ? pos : neg) += z[i];
    zero_is_copy = true;
    for (int s : {0, 255}) {
      const int base = s * (z[5] - COEF_ONE) + COEF_ONE / 2;
      if (base + 255 * neg < 0 || base + 255 * pos >= COEF_ONE) zero_is_copy = false;
    }
#ifdef IMAGING_WARP_X86
    for (int e = 0; e < TAB * TAB; ++e)
      for (int r = 0; r < 4; ++r)
        for (int i = 0; i < 4; ++i) {
          pairs[e][r][2 * i] = w[e][r * 4];
          pairs[e][r][2 * i + 1] = w[e][r * 4 + 1];
          pairs[e][r][8 + 2 * i] = w[e][r * 4 + 2];
          pairs[e][r][8 + 2 * i + 1] = w[e][r * 4 + 3];
        }
#endif
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

// One source axis sampled along a destination axis: the tap position and
// weight set per destination index, as the library's fixed-point map gives them.
struct Axis {
  std::vector<int32_t> pos;  // source index of the sample point's left/top neighbour
  std::vector<uint8_t> frac;  // 0..31
  bool whole = true;  // every fraction 0
};

// Source positions along one axis: (scale·i + offset) in 1/1024 steps,
// each step rounded as the library does it. With `delta_per_index` the
// index's term is rounded on its own and added (the destination's x), else
// the whole coordinate is rounded once (its y). False when a value leaves
// the fixed-point range.
bool plan_axis(int n, double scale, double offset, bool delta_per_index, Axis& ax) {
  ax.pos.resize(size_t(n));
  ax.frac.resize(size_t(n));
  const double one = 1 << AB_BITS;
  const double o = offset * one;
  if (!(std::abs(o) < COORD_LIMIT)) return false;
  const long base = std::lrint(o) + ROUND_DELTA;
  for (int i = 0; i < n; ++i) {
    long v;
    if (delta_per_index) {
      const double t = scale * double(i) * one;
      if (!(std::abs(t) < COORD_LIMIT)) return false;
      v = base + std::lrint(t);
    } else {
      const double t = (scale * double(i) + offset) * one;
      if (!(std::abs(t) < COORD_LIMIT)) return false;
      v = std::lrint(t) + ROUND_DELTA;
    }
    v >>= AB_BITS - INTER_BITS;
    const long p = v >> INTER_BITS;
    if (p < SHORT_MIN || p > SHORT_MAX) return false;
    ax.pos[size_t(i)] = int32_t(p);
    ax.frac[size_t(i)] = uint8_t(v & (TAB - 1));
    if (ax.frac[size_t(i)] != 0) ax.whole = false;
  }
  return true;
}

// Per destination column: the four tap offsets in bytes (clamped to the
// row: the edge repeats) and, for the vector kernel, the unclamped offset of
// the first tap; [lo, hi) are the columns whose 16-byte reads of four taps
// stay inside the row.
struct Columns {
  std::vector<int32_t> taps;
  std::vector<int32_t> first;
  const uint8_t* frac = nullptr;
  int lo = 0, hi = 0;
};

Columns plan_columns(const Axis& ax, int src_w, int cn) {
  Columns c;
  const int n = int(ax.pos.size());
  c.taps.resize(size_t(n) * 4);
  c.first.resize(size_t(n));
  c.frac = ax.frac.data();
  const auto fits = [&](int sx) { return sx >= 1 && (sx - 1) * cn + 16 <= src_w * cn; };
  for (int x = 0; x < n; ++x) {
    const int sx = ax.pos[size_t(x)];
    for (int j = 0; j < 4; ++j) c.taps[size_t(x) * 4 + j] = std::clamp(sx - 1 + j, 0, src_w - 1) * cn;
    c.first[size_t(x)] = (sx - 1) * cn;
  }
  c.lo = 0;
  while (c.lo < n && !fits(ax.pos[size_t(c.lo)])) ++c.lo;
  c.hi = c.lo;
  while (c.hi < n && fits(ax.pos[size_t(c.hi)])) ++c.hi;
  return c;
}

template <int CN>
inline void pixel(const uint8_t* const rows[4], const int32_t* taps, const int16_t* w, uint8_t* d) {
  for (int k = 0; k < CN; ++k) {
    int s = 0;
    for (int r = 0; r < 4; ++r) {
      const uint8_t* p = rows[r] + k;
      s += p[taps[0]] * w[r * 4] + p[taps[1]] * w[r * 4 + 1] + p[taps[2]] * w[r * 4 + 2] + p[taps[3]] * w[r * 4 + 3];
    }
    d[k] = uint8_t(std::clamp((s + COEF_ONE / 2) >> COEF_BITS, 0, 255));
  }
}

template <int CN>
void row_scalar(const uint8_t* const rows[4], const Columns& c, const int16_t (*wrow)[16], uint8_t* d, int x0,
                  int x1) {
  for (int x = x0; x < x1; ++x) pixel<CN>(rows, &c.taps[size_t(x) * 4], wrow[c.frac[x]], d + x * CN);
}

#ifdef IMAGING_WARP_X86
// The same sums with SSE2 only (every x86-64 CPU), one pixel at a time: the
// 16 bytes of a tap row are widened to 16 bits and interleaved so that each
// channel's taps 0, 1 and 2, 3 sit in adjacent pairs for pmaddwd. Three
// channels leave a fourth sum of no use.
template <int CN>
inline __m128i sse2_pairs(__m128i bytes) {
  const __m128i z = _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
  return _mm_unpacklo_epi16(z, _mm_srli_si128(z, 2 * CN));
}

template <int CN>
int row_sse2(const uint8_t* const rows[4], const Columns& c, const int16_t (*prow)[4][16], uint8_t* d, int x0,
             int x1) {
  const __m128i half = _mm_set1_epi32(COEF_ONE / 2);
  int x = x0;
  for (; x < x1; ++x) {
    const int off = c.first[size_t(x)];
    const __m128i* w = reinterpret_cast<const __m128i*>(prow[c.frac[x]]);
    __m128i acc = _mm_setzero_si128();
    for (int r = 0; r < 4; ++r) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + off));
      const __m128i near = sse2_pairs<CN>(v), far = sse2_pairs<CN>(_mm_srli_si128(v, 2 * CN));
      acc = _mm_add_epi32(acc, _mm_madd_epi16(near, _mm_load_si128(w + 2 * r)));
      acc = _mm_add_epi32(acc, _mm_madd_epi16(far, _mm_load_si128(w + 2 * r + 1)));
    }
    acc = _mm_srai_epi32(_mm_add_epi32(acc, half), COEF_BITS);
    const __m128i px = _mm_packus_epi16(_mm_packs_epi32(acc, acc), acc);
    const int32_t v = _mm_cvtsi128_si32(px);
    std::memcpy(d + x * CN, &v, CN);
  }
  return x;
}

bool cpu_has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

// One pixel's sums over the four tap rows: each row's four taps read as 16
// bytes, spread to 16-bit pairs of one channel (taps 0 and 1 in the low lane,
// 2 and 3 in the high one) and multiplied by the weight pairs with pmaddwd.
// Lane sums still to be added.
__attribute__((target("avx2"))) inline __m256i avx2_sums(const uint8_t* const rows[4], int off, const __m256i* w,
                                                          __m256i pick) {
  __m256i acc = _mm256_setzero_si256();
  for (int r = 0; r < 4; ++r) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + off));
    const __m256i taps = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(v), pick);
    acc = _mm256_add_epi32(acc, _mm256_madd_epi16(taps, _mm256_load_si256(w + r)));
  }
  return acc;
}

// Columns [x0, x1) (all inside Columns' [lo, hi)) four at a time; returns
// the first column left for the scalar kernel.
template <int CN>
__attribute__((target("avx2"))) int row_avx2(const uint8_t* const rows[4], const Columns& c,
                                              const int16_t (*prow)[4][16], uint8_t* d, int x0, int x1) {
  alignas(32) int8_t spread[32];
  for (int k = 0; k < 4; ++k)
    for (int lane = 0; lane < 2; ++lane) {
      int8_t* m = spread + lane * 16 + k * 4;
      const bool used = k < CN;
      m[0] = used ? int8_t((2 * lane) * CN + k) : int8_t(-1);
      m[1] = -1;
      m[2] = used ? int8_t((2 * lane + 1) * CN + k) : int8_t(-1);
      m[3] = -1;
    }
  const __m256i pick = _mm256_load_si256(reinterpret_cast<const __m256i*>(spread));
  const __m256i half = _mm256_set1_epi32(COEF_ONE / 2);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const __m128i pack3 = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const auto sum = [&](int x) __attribute__((target("avx2"))) {
    return avx2_sums(rows, c.first[size_t(x)], reinterpret_cast<const __m256i*>(prow[c.frac[x]]), pick);
  };
  int x = x0;
  for (; x + 4 <= x1; x += 4) {
    const __m256i a0 = sum(x), a1 = sum(x + 1), a2 = sum(x + 2), a3 = sum(x + 3);
    // Both lanes of a pixel added: [pixel 0 | pixel 1], [pixel 2 | pixel 3].
    __m256i s01 = _mm256_add_epi32(_mm256_permute2x128_si256(a0, a1, 0x20), _mm256_permute2x128_si256(a0, a1, 0x31));
    __m256i s23 = _mm256_add_epi32(_mm256_permute2x128_si256(a2, a3, 0x20), _mm256_permute2x128_si256(a2, a3, 0x31));
    s01 = _mm256_srai_epi32(_mm256_add_epi32(s01, half), COEF_BITS);
    s23 = _mm256_srai_epi32(_mm256_add_epi32(s23, half), COEF_BITS);
    // Saturating packs clamp to 0..255; pixels come out as 0, 2 | 1, 3.
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(s01, s23), _mm256_setzero_si256());
    const __m128i px = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(bytes, order));
    if constexpr (CN == 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x * 4), px);
    } else {
      const __m128i p = _mm_shuffle_epi8(px, pack3);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(d + x * 3), p);
      const int32_t tail = _mm_cvtsi128_si32(_mm_srli_si128(p, 8));
      std::memcpy(d + x * 3 + 8, &tail, 4);
    }
  }
  return x;
}
#endif

template <int CN>
void warp_rows(const cv::Mat& src, cv::Mat& dst, const Columns& c, const Axis& ys, WarpKernel kernel) {
  const Tables& t = tables();
  const int w = dst.cols, last_row = src.rows - 1;
  cv::parallel_for_(cv::Range(0, dst.rows), [&](const cv::Range& range) {
    for (int y = range.start; y < range.end; ++y) {
      const int sy = ys.pos[size_t(y)], fy = ys.frac[size_t(y)];
      const uint8_t* rows[4];
      for (int r = 0; r < 4; ++r) rows[r] = src.ptr<uint8_t>(std::clamp(sy - 1 + r, 0, last_row));
      uint8_t* d = dst.ptr<uint8_t>(y);
      const int16_t(*wrow)[16] = t.w + fy * TAB;
      int done = 0;
#ifdef IMAGING_WARP_X86
      if (kernel != WarpKernel::Scalar && c.hi > c.lo) {
        row_scalar<CN>(rows, c, wrow, d, 0, c.lo);
        const int16_t(*prow)[4][16] = t.pairs + fy * TAB;
        done = kernel == WarpKernel::Best ? row_avx2<CN>(rows, c, prow, d, c.lo, c.hi)
                                          : row_sse2<CN>(rows, c, prow, d, c.lo, c.hi);
      }
#endif
      row_scalar<CN>(rows, c, wrow, d, done, w);
    }
  }, std::max(1.0, double(dst.total()) / (1 << 16)));
}

// Every fraction 0: each destination pixel is one source pixel (edges
// repeated), copied in runs of consecutive source pixels.
void copy_rows(const cv::Mat& src, cv::Mat& dst, const Columns& c, const Axis& ys, int cn) {
  struct Run {
    int x, from, n;
  };
  std::vector<Run> runs;
  const int w = dst.cols;
  for (int x = 0; x < w;) {
    const int from = c.taps[size_t(x) * 4 + 1];
    int e = x + 1;
    while (e < w && c.taps[size_t(e) * 4 + 1] == from + (e - x) * cn) ++e;
    runs.push_back({x * cn, from, (e - x) * cn});
    x = e;
  }
  const int last_row = src.rows - 1;
  cv::parallel_for_(cv::Range(0, dst.rows), [&](const cv::Range& range) {
    for (int y = range.start; y < range.end; ++y) {
      const uint8_t* s = src.ptr<uint8_t>(std::clamp(ys.pos[size_t(y)], 0, last_row));
      uint8_t* d = dst.ptr<uint8_t>(y);
      for (const Run& r : runs) std::memcpy(d + r.x, s + r.from, size_t(r.n));
    }
  }, std::max(1.0, double(dst.total()) / (1 << 18)));
}

void library_warp(const cv::Mat& src, cv::Mat& dst, double a, double tx, double d, double ty) {
  const cv::Mat M = (cv::Mat_<double>(2, 3) << a, 0, tx, 0, d, ty);
  cv::warpAffine(src, dst, M, dst.size(), cv::INTER_CUBIC | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
}

}  // namespace

void set_warp_kernel(WarpKernel kernel) { chosen_kernel.store(kernel); }

void warp_scaled_cubic(const cv::Mat& src_in, cv::Mat& dst, double a, double tx, double d, double ty) {
  const int type = src_in.type();
  if ((type != CV_8UC3 && type != CV_8UC4) || src_in.empty() || dst.empty() || dst.type() != type ||
      src_in.cols > SHORT_MAX || src_in.rows > SHORT_MAX) {
    library_warp(src_in, dst, a, tx, d, ty);
    return;
  }
  Axis xs, ys;
  if (!plan_axis(dst.cols, a, tx, true, xs) || !plan_axis(dst.rows, d, ty, false, ys)) {
    library_warp(src_in, dst, a, tx, d, ty);
    return;
  }
  // Reading and writing the same pixels: read from a copy, as the library does.
  const cv::Mat src = src_in.data == dst.data ? src_in.clone() : src_in;
  const int cn = src.channels();
  const Columns c = plan_columns(xs, src.cols, cn);
  if (xs.whole && ys.whole && tables().zero_is_copy) {
    copy_rows(src, dst, c, ys, cn);
    return;
  }
  WarpKernel kernel = chosen_kernel.load();
#ifdef IMAGING_WARP_X86
  if (kernel == WarpKernel::Best && !cpu_has_avx2()) kernel = WarpKernel::Baseline;
#endif
  if (cn == 3)
    warp_rows<3>(src, dst, c, ys, kernel);
  else
    warp_rows<4>(src, dst, c, ys, kernel);
}

cv::Mat warp_perspective_part(const cv::Mat& src, const cv::Mat& M, cv::Size dsize, cv::Rect roi, int interpolation) {
  roi &= cv::Rect(cv::Point(0, 0), dsize);
  cv::Mat out(roi.size(), src.type());
  if (roi.empty()) return out;
  // The library's blocks: bh0 rows by bw0 columns, columns counted from the
  // destination's left edge; the map of a pixel depends on its block's left
  // column and its own row.
  int bh0 = std::min(16, dsize.height);
  const int bw0 = std::min(1024 / bh0, dsize.width);
  bh0 = std::min(1024 / bw0, dsize.height);
  if (bw0 < 64 || bh0 < 16) {
    cv::Mat whole;
    cv::warpPerspective(src, whole, M, dsize, interpolation, cv::BORDER_CONSTANT, cv::Scalar());
    whole(roi).copyTo(out);
    return out;
  }
  double m[9];
  cv::Mat inv(3, 3, CV_64F, m);
  M.convertTo(inv, CV_64F);
  cv::invert(inv, inv);
  const int first_block = roi.x / bw0 * bw0;
  cv::parallel_for_(cv::Range(0, (roi.height + bh0 - 1) / bh0), [&](const cv::Range& r) {
    short xy[1024 * 2], alpha[1024];
    for (int band = r.start; band < r.end; ++band) {
      const int y0 = roi.y + band * bh0;
      const int bh = std::min(bh0, roi.y + roi.height - y0);
      for (int bx = first_block; bx < roi.x + roi.width; bx += bw0) {
        const int x0 = std::max(bx, roi.x), x1 = std::min({bx + bw0, roi.x + roi.width, dsize.width});
        const int bw = x1 - x0;
        for (int row = 0; row < bh; ++row) {
          const int y = y0 + row;
          const double X0 = m[0] * bx + m[1] * y + m[2];
          const double Y0 = m[3] * bx + m[4] * y + m[5];
          const double W0 = m[6] * bx + m[7] * y + m[8];
          short* pxy = xy + row * bw * 2;
          short* pa = alpha + row * bw;
          for (int i = 0; i < bw; ++i) {
            const int k = x0 - bx + i;  // column within the library's block
            double W = W0 + m[6] * k;
            W = W ? TAB / W : 0;
            const double fX = std::max(double(INT_MIN), std::min(double(INT_MAX), (X0 + m[0] * k) * W));
            const double fY = std::max(double(INT_MIN), std::min(double(INT_MAX), (Y0 + m[3] * k) * W));
            const int X = cv::saturate_cast<int>(fX), Y = cv::saturate_cast<int>(fY);
            pxy[i * 2] = cv::saturate_cast<short>(X >> INTER_BITS);
            pxy[i * 2 + 1] = cv::saturate_cast<short>(Y >> INTER_BITS);
            pa[i] = short((Y & (TAB - 1)) * TAB + (X & (TAB - 1)));
          }
        }
        const cv::Mat maps(bh, bw, CV_16SC2, xy), weights(bh, bw, CV_16UC1, alpha);
        cv::Mat part = out(cv::Rect(x0 - roi.x, y0 - roi.y, bw, bh));
        cv::remap(src, part, maps, weights, interpolation, cv::BORDER_CONSTANT, cv::Scalar());
      }
    }
  });
  return out;
}

cv::Rect warp_reach(const cv::Mat& M, cv::Size source, cv::Size dsize, double reach) {
  const cv::Rect whole(cv::Point(0, 0), dsize);
  cv::Mat m;
  M.convertTo(m, CV_64F);
  const double xs[2] = {-reach, source.width - 1 + reach}, ys[2] = {-reach, source.height - 1 + reach};
  double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
  for (double sx : xs)
    for (double sy : ys) {
      const double w = m.at<double>(2, 0) * sx + m.at<double>(2, 1) * sy + m.at<double>(2, 2);
      if (!(w > 1e-9)) return whole;  // the rectangle reaches the horizon
      const double x = (m.at<double>(0, 0) * sx + m.at<double>(0, 1) * sy + m.at<double>(0, 2)) / w;
      const double y = (m.at<double>(1, 0) * sx + m.at<double>(1, 1) * sy + m.at<double>(1, 2)) / w;
      if (!std::isfinite(x) || !std::isfinite(y)) return whole;
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x);
      y1 = std::max(y1, y);
    }
  // Two pixels more for the rounding of the fixed-point maps.
  const double lo_x = std::floor(x0) - 2, lo_y = std::floor(y0) - 2, hi_x = std::ceil(x1) + 3, hi_y = std::ceil(y1) + 3;
  const auto clampd = [](double v, int hi) { return int(std::clamp(v, 0.0, double(hi))); };
  const int L = clampd(lo_x, dsize.width), T = clampd(lo_y, dsize.height);
  const int R = clampd(hi_x, dsize.width), B = clampd(hi_y, dsize.height);
  return cv::Rect(L, T, std::max(0, R - L), std::max(0, B - T));
}

}  // namespace imaging
