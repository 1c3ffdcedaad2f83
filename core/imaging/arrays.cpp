/*
 * Converts a float image to 8 bits by running u8_truncated over each channel value, with the rows
 * shared among OpenCV's worker threads.
 */
#include "imaging/arrays.h"

#include <opencv2/core/utility.hpp>

#include <algorithm>

#include <stdexcept>

namespace imaging {

cv::Mat to_u8_truncated(const cv::Mat& f32) {
  if (f32.depth() != CV_32F) throw std::invalid_argument("to_u8_truncated: expected a float array");
  cv::Mat out(f32.rows, f32.cols, CV_8UC(f32.channels()));
  // Channels are interleaved, so a row is one run of cols × channels floats.
  const int n = f32.cols * f32.channels();
  cv::parallel_for_(cv::Range(0, f32.rows), [&](const cv::Range& r) {
    for (int y = r.start; y < r.end; ++y) {
      const float* in = f32.ptr<float>(y);
      unsigned char* o = out.ptr<unsigned char>(y);
      for (int i = 0; i < n; ++i) o[i] = u8_truncated(in[i]);
    }
  }, std::max(1, std::min(f32.rows / 32, 64)));
  return out;
}

}  // namespace imaging
