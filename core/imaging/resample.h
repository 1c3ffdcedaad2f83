#pragma once
// Antialiased resampling. The filter support widens with the reduction
// factor, so strong shrinks average every source pixel instead of aliasing
// (unlike cv::resize with INTER_LANCZOS4 or INTER_CUBIC).
#include <QImage>
#include <QRectF>
#include <QSize>

#include <opencv2/core.hpp>

namespace imaging {

enum class Filter {
  Box,       // support 0.5: plain area average when shrinking
  Bilinear,  // triangle, support 1
  Bicubic,   // Keys cubic a = -0.5, support 2
  Lanczos,   // Lanczos-3, support 3
};

// Resamples an 8-bit image of 1 to 4 interleaved channels (CV_8UC1..CV_8UC4)
// to w x h. Channels are filtered independently (no alpha weighting).
// Throws std::invalid_argument for other types or a non-positive size.
cv::Mat resample(const cv::Mat& src, int w, int h, Filter filter = Filter::Lanczos);
// The same for the source box `box` (source pixels, fractional edges, inside
// the image): exactly that region is mapped onto w x h, with the same kernels
// and the same widening of the support when shrinking. Only the source rows
// and columns the filter reaches are read.
cv::Mat resample(const cv::Mat& src, const QRectF& box, int w, int h, Filter filter = Filter::Lanczos);

// Resamples a QImage to w x h. RGB888 stays RGB888; images with alpha are
// filtered premultiplied and come back as RGBA8888; grey stays Grayscale8;
// any other format is converted to RGB888 or RGBA8888 first.
QImage resample(const QImage& im, int w, int h, Filter filter = Filter::Lanczos);
// The box form of the QImage overload. Throws std::bad_alloc when the result
// cannot be allocated.
QImage resample(const QImage& im, const QRectF& box, int w, int h, Filter filter = Filter::Lanczos);

// While one lives, the resamples of its thread run on that thread alone, for
// callers that already keep several threads busy with images of their own
// (the same pixels either way).
class OneThread {
 public:
  OneThread();
  ~OneThread();
  OneThread(const OneThread&) = delete;
  OneThread& operator=(const OneThread&) = delete;
};

// Size whose longest side is max_side with the proportions of `size`, the
// shorter side rounded half to even and at least 1. Sizes already within
// max_side (or max_side <= 0) come back unchanged.
QSize fit_longest(QSize size, int max_side);

}  // namespace imaging
