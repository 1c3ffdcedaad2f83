/*
 * Feeds RowResampler one source row at a time and requires the bytes that imaging::resample gives
 * for the whole image. The helper streamed() follows the full life of the object: construct it on
 * a destination buffer with a stride, push each source row in order from the top, then read the
 * result once done() is true. Reference and streamed result are made under the same use_avx2
 * setting, and the switch is left on at the end.
 */
#include "imaging/resample.h"
#include "imaging/resample_kernels.h"
#include "imaging/resample_rows.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

using imaging::Filter;

namespace {

// Rows pushed one at a time into a destination whose rows are padded with a
// sentinel, which must stay untouched.
cv::Mat streamed(const cv::Mat& src, int w, int h, Filter f, bool* padding_kept) {
  const int cn = src.channels();
  // Five spare bytes follow each row, so a kernel that stores whole vectors past the end of a row
  // hits the sentinel. With w = 3 and 3 channels a row is 9 bytes and the stride 14.
  const size_t row = size_t(w) * cn, stride = row + 5;
  std::vector<uint8_t> dst(stride * size_t(h), 0xA5);
  imaging::RowResampler rs(src.cols, src.rows, cn, w, h, f, dst.data(), stride);
  for (int y = 0; y < src.rows; ++y) {
    // done() must stay false until the last source row has been pushed, also when the output has
    // far fewer rows than the source.
    EXPECT_FALSE(rs.done()) << y;
    rs.push(src.ptr<uint8_t>(y));
  }
  EXPECT_TRUE(rs.done());
  // One row too many is an error and is not silently ignored.
  EXPECT_THROW(rs.push(src.ptr<uint8_t>(0)), std::logic_error);
  *padding_kept = true;
  cv::Mat out(h, w, src.type());
  for (int y = 0; y < h; ++y) {
    std::memcpy(out.ptr<uint8_t>(y), dst.data() + stride * size_t(y), row);
    for (size_t i = row; i < stride; ++i) *padding_kept &= dst[stride * size_t(y) + i] == 0xA5;
  }
  return out;
}

}  // namespace

TEST(RowResampler, SameBytesAsTheWholeImageResampler) {
  struct Case {
    int in_w, in_h, out_w, out_h;
  };
  // The fixed cases hold tiny images, unchanged sizes and changes along one axis only. The ratios
  // added below start at 1.003, which turns 203x131 into 202x131 and so filters the width alone,
  // and end at 41, which gives 5x3.
  std::vector<Case> cases = {
      {1, 1, 1, 1},     {1, 1, 3, 2},     {2, 3, 1, 1},     {3, 2, 3, 1},      {3, 2, 1, 2},    {2, 2, 3, 3},
      {1, 3, 1, 2},     {3, 1, 2, 1},     {7, 5, 7, 5},     {64, 48, 17, 13},  {64, 48, 31, 47}, {64, 48, 17, 48},
      {64, 48, 64, 11}, {64, 48, 64, 90}, {64, 48, 20, 96}, {64, 48, 100, 30}, {40, 30, 90, 70}, {400, 3, 37, 3},
      {3, 400, 3, 37},  {200, 150, 1, 1}, {150, 200, 1, 2}, {61, 60, 60, 61},
  };
  // Shrinks of many ratios, as when loading: longest side to a target.
  for (double ratio : {1.003, 1.13, 1.5, 2.0, 2.7, 3.99, 8.0, 13.3, 41.0})
    cases.push_back({203, 131, int(std::lround(203 / ratio)), std::max(1, int(std::lround(131 / ratio)))});
  cv::RNG rng(45);
  for (const bool avx2 : {true, false}) {
    imaging::detail::use_avx2(avx2);
    for (const Case& c : cases) {
      for (int cn = 1; cn <= 4; ++cn) {
        cv::Mat src(c.in_h, c.in_w, CV_8UC(cn));
        rng.fill(src, cv::RNG::UNIFORM, 0, 256);
        for (Filter f : {Filter::Box, Filter::Bilinear, Filter::Bicubic, Filter::Lanczos}) {
          const std::string what = std::to_string(c.in_w) + "x" + std::to_string(c.in_h) + " -> " +
                                   std::to_string(c.out_w) + "x" + std::to_string(c.out_h) + " cn " + std::to_string(cn) +
                                   " filter " + std::to_string(int(f)) + (avx2 ? " avx2" : "");
          const cv::Mat want = imaging::resample(src, c.out_w, c.out_h, f);
          bool padding_kept = false;
          const cv::Mat got = streamed(src, c.out_w, c.out_h, f, &padding_kept);
          // The infinity norm is the largest difference over all pixels and channels, so 0 means
          // identical bytes.
          EXPECT_EQ(cv::norm(got, want, cv::NORM_INF), 0) << what;
          EXPECT_TRUE(padding_kept) << what;
        }
      }
    }
  }
  imaging::detail::use_avx2(true);
}

TEST(RowResampler, RejectsUnsuitableShapes) {
  // 16 bytes hold two rows at the stride of 8 used below. Each case breaks one argument: no
  // channels, five channels, an empty source side or an output side below 1.
  uint8_t dst[16];
  const struct {
    int in_w, in_h, cn, out_w, out_h;
  } cases[] = {{4, 4, 0, 2, 2}, {4, 4, 5, 2, 2}, {0, 4, 3, 2, 2}, {4, 0, 3, 2, 2}, {4, 4, 3, 0, 2}, {4, 4, 3, 2, -1}};
  for (const auto& c : cases)
    EXPECT_THROW(imaging::RowResampler(c.in_w, c.in_h, c.cn, c.out_w, c.out_h, Filter::Lanczos, dst, 8),
                 std::invalid_argument);
  // The shape is valid here, so only the null destination can cause the exception.
  EXPECT_THROW(imaging::RowResampler(4, 4, 1, 2, 2, Filter::Lanczos, nullptr, 8), std::invalid_argument);
}
