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
