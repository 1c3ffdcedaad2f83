#pragma once
// Float arrays back to 8 bits the way the per-pixel arithmetic of the
// renderers wants it: clamped to 0..255, the fraction dropped (never rounded).
#include <opencv2/core.hpp>

namespace imaging {

// CV_32F array of any channel count -> CV_8U array of the same shape.
cv::Mat to_u8_truncated(const cv::Mat& f32);

// One value the same way.
inline unsigned char u8_truncated(float v) {
  return v <= 0.0f ? 0 : (v >= 255.0f ? 255 : static_cast<unsigned char>(v));
}
inline unsigned char u8_truncated(double v) {
  return v <= 0.0 ? 0 : (v >= 255.0 ? 255 : static_cast<unsigned char>(v));
}

}  // namespace imaging
