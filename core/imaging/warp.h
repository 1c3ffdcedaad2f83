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

// The part `roi` of cv::warpPerspective(src, dst, M, dsize, interpolation,
// BORDER_CONSTANT, 0) (M maps source to destination), bit for bit: the same
// inverse matrix, the same fixed-point maps made block by block from the
// same block corners of the whole destination, and cv::remap on them. So
// only the part that matters is worked. interpolation: INTER_LINEAR,
// INTER_CUBIC or INTER_LANCZOS4; roi lies inside dsize, which is at least
// 64 × 16 (else the whole warp is made and cut).
cv::Mat warp_perspective_part(const cv::Mat& src, const cv::Mat& M, cv::Size dsize, cv::Rect roi, int interpolation);

// The destination pixels of a perspective warp of a w × h source by M that
// can take anything from it under bilinear or wider sampling (those whose
// source point lies within `reach` pixels of the source); the whole of
// dsize when the source does not map to one side of the horizon.
cv::Rect warp_reach(const cv::Mat& M, cv::Size source, cv::Size dsize, double reach);

// Which row kernel warp_scaled_cubic runs (for tests and benches): the best
// one the CPU supports (AVX2 where present), the one every CPU of the build's
// architecture runs (SSE2 on x86-64, else plain C++), or plain C++.
enum class WarpKernel { Best, Baseline, Scalar };
void set_warp_kernel(WarpKernel kernel);

}  // namespace imaging
