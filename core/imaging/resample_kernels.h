#pragma once
// The resampler's separable kernels, one row at a time; shared by the
// whole-image resampler and the row-streaming one, so both give the same bytes.
#include "imaging/resample.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace imaging::detail {

constexpr int PRECISION_BITS = 32 - 8 - 2;

struct Kernel {
  double (*fn)(double);
  double support;
};

Kernel kernel_of(Filter f);

// Fixed-point weights of every output position along one axis: output pixel
// i reads `count[i]` source pixels starting at `first[i]`.
struct Coeffs {
  int ksize = 0;
  std::vector<int> first, count;
  std::vector<int32_t> weights;  // out_size * ksize
};

// The source span [in0, in1) (fractional) of an axis of in_size pixels
// mapped onto out_size pixels.
Coeffs compute_coeffs(int in_size, double in0, double in1, int out_size, Kernel k);

// Source pixels [lo, hi) that the coefficients read; they are shifted to
// count from lo.
std::pair<int, int> take_band(Coeffs& c);

// Whether the axis maps whole source pixels one to one.
bool identity(double in0, double in1, int out_size);

// How the source box [x0, x1) × [y0, y1) of an in_w × in_h image becomes
// out_w × out_h pixels: the coefficients of both axes, the band of source
// pixels the filters read (the coefficients count from its corner), and the
// passes to run. An axis that maps pixels one to one needs no pass.
struct Plan {
  Coeffs cx, cy;
  int bx0 = 0, bx1 = 0, by0 = 0, by1 = 0;
  bool same_x = false, same_y = false;
  bool rows_first = false;  // both passes: the vertical one first, leaving the costlier horizontal pass fewer rows
};
Plan plan(int in_w, int in_h, double x0, double y0, double x1, double y1, int out_w, int out_h, Filter filter);

// One row of `cn` interleaved channels filtered along x: `in` holds the
// source row (from the band's first column), `out` gets c.first.size() pixels.
void horizontal_row(const uint8_t* in, uint8_t* out, int cn, const Coeffs& c);

// One output row filtered along y: rows[i] is source row c.first[y] + i for
// i < c.count[y], each `row_len` bytes; `out` gets row_len bytes. `acc` is
// scratch of row_len values (the AVX2 kernel needs none).
void vertical_row(const uint8_t* const* rows, const Coeffs& c, int y, uint8_t* out, int row_len, int32_t* acc);

// Both kernels take their AVX2 form where the CPU has it (the default); false
// forces the plain one, so tests can check that both give the same bytes.
void use_avx2(bool on);

}  // namespace imaging::detail
