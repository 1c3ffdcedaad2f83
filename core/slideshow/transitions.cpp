/*
 * Computes one in-between frame of a transition from photo a to photo b. _blend first bends the
 * linear progress p with _ease, then slides, zooms, flashes through white or cross-fades according
 * to `kind`; an unknown kind, "mix" included, cross-fades.
 */
#include "slideshow/slideshow.h"

#include "imaging/resample.h"

#include <cmath>
#include <stdexcept>

namespace slideshow {
namespace {

// a × wa + b × wb per value in double precision, the fraction dropped.
cv::Mat mix(const cv::Mat& a, double wa, const cv::Mat& b, double wb) {
  cv::Mat out(a.size(), CV_8UC3);
  const int n = a.cols * 3;
  for (int y = 0; y < a.rows; ++y) {
    const uchar* pa = a.ptr<uchar>(y);
    const uchar* pb = b.ptr<uchar>(y);
    uchar* o = out.ptr<uchar>(y);
    // Nothing clamps the sum, so the weights must be non-negative and add up to no more than 1.
    for (int i = 0; i < n; ++i) o[i] = uchar(pa[i] * wa + pb[i] * wb);
  }
  return out;
}

// value × (1 − q) + 255 × q, or 255 × (1 − q) + value × q with white_first.
cv::Mat with_white(const cv::Mat& a, double q, bool white_first) {
  uchar lut[256];
  for (int v = 0; v < 256; ++v) lut[v] = uchar(white_first ? 255 * (1 - q) + v * q : v * (1 - q) + 255 * q);
  cv::Mat out;
  cv::LUT(a, cv::Mat(1, 256, CV_8U, lut), out);
  return out;
}

}  // namespace

double _ease(double p) { return 0.5 - 0.5 * std::cos(M_PI * p); }

cv::Mat _blend(const cv::Mat& a, const cv::Mat& b, double p, const QString& kind, int W) {
  if (a.type() != CV_8UC3 || b.type() != CV_8UC3 || a.size() != b.size() || a.cols != W)
    throw std::invalid_argument("_blend: frames of different shapes");
  const double e = _ease(p);
  if (kind == QLatin1String("slide")) {
    // At W = 1080 and p = 0.25, e is about 0.146 and off is 158: columns 158 onwards of a fill the
    // left, and the first 158 of b the right.
    const int off = std::clamp(int(W * e), 0, W);
    cv::Mat out(a.size(), CV_8UC3);
    if (W - off > 0) a.colRange(off, W).copyTo(out.colRange(0, W - off));
    if (off > 0) b.colRange(0, off).copyTo(out.colRange(W - off, W));
    return out;
  }
  if (kind == QLatin1String("zoom")) {
    const double s = 1 + 0.25 * e;
    const double w = a.cols, h = a.rows;
    const QRectF box(QPointF((w - w / s) / 2, (h - h / s) / 2), QPointF((w + w / s) / 2, (h + h / s) / 2));
    const cv::Mat big = imaging::resample(a, box, a.cols, a.rows, imaging::Filter::Bilinear);
    return mix(big, 1 - e, b, e);
  }
  if (kind == QLatin1String("flash")) {
    // Both halves are fully white at e = 0.5, so the switch from a to b does not show.
    if (e < 0.5) return with_white(a, 2 * e, false);
    return with_white(b, 2 * (e - 0.5), true);
  }
  return mix(a, 1 - e, b, e);
}

}  // namespace slideshow
