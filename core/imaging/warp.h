#pragma once
// Bicubic resampling through a scale-and-offset map, bit for bit what
// cv::warpAffine(src, dst, M, dst.size(), INTER_CUBIC | WARP_INVERSE_MAP,
// BORDER_REPLICATE) gives for M = [a 0 tx; 0 d ty] on 8-bit images of 3 or 4
// channels (its fixed-point coordinates, its 16-bit weight table and its
// rounding), but with the work per column done once and the 16-tap sums
// vectorised where the CPU allows.
#include <opencv2/core.hpp>

namespace imaging {

// dst (allocated by the caller, src's type) sampled from src at
// (a·x + tx, d·y + ty) for every destination pixel (x, y). Other types,
// mirrored or non-finite maps and coordinates too large for the fixed-point
// form go through cv::warpAffine itself.
void warp_scaled_cubic(const cv::Mat& src, cv::Mat& dst, double a, double tx, double d, double ty);

// Which row kernel warp_scaled_cubic runs (for tests and benches): the best
// one the CPU supports (AVX2 where present), the one every CPU of the build's
// architecture runs (SSE2 on x86-64, else plain C++), or plain C++.
enum class WarpKernel { Best, Baseline, Scalar };
void set_warp_kernel(WarpKernel kernel);

}  // namespace imaging
