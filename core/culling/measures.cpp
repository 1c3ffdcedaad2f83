/*
 * Turns the grey image into plain numbers with OpenCV filters followed by small statistics. The
 * functions keep no state and leave their input image unchanged, so they can be called in any
 * order; _region_sharp builds on _sharpness, and _tilt hands its segments to _tilt_of_segments.
 * Shake and tilt resize to a fixed width and eye patches to a fixed size, so their pixel limits
 * mean the same for any photo, while sharpness is measured at the resolution given.
 */
#include "culling/measures.h"

#include "support/numeric.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

namespace culling {
namespace {

cv::Mat resized_to_width(const cv::Mat& gray, int width) {
  const int height = int(double(width) * gray.rows / gray.cols);
  cv::Mat out;
  cv::resize(gray, out, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
  return out;
}

}  // namespace

double _sharpness(const cv::Mat& gray) {
  CV_Assert(!gray.empty());
  cv::Mat lap;
  // A region is its own image: its edges take the default border, not the
  // neighbouring pixels of the photo.
  cv::Laplacian(gray, lap, CV_64F, 1, 1, 0, cv::BORDER_DEFAULT | cv::BORDER_ISOLATED);
  cv::Scalar mean, sd;
  cv::meanStdDev(lap, mean, sd);
  return sd[0] * sd[0];
}

double _region_sharp(const cv::Mat& gray, const std::vector<FaceRow>& faces) {
  const cv::Rect image(0, 0, gray.cols, gray.rows);
  std::optional<double> best;
  for (const FaceRow& f : faces) {
    const int x = std::max(int(f[0]), 0), y = std::max(int(f[1]), 0);
    const int w = int(f[2]), h = int(f[3]);
    const cv::Rect region = cv::Rect(x, y, std::max(w, 0), std::max(h, 0)) & image;
    if (region.area() <= 400) continue;
    // Evens out face size: the factor is 1 at width 200, 0.5 at 800, and stays at about 1.58 below
    // 80.
    const double v = _sharpness(gray(region)) * std::sqrt(200.0 / std::max(w, 80));
    best = std::max(best.value_or(v), v);
  }
  if (best) return *best;
  double tile_best = 0.0;
  const int H = gray.rows, W = gray.cols;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      // Multiplying before dividing leaves no gaps: 10 rows split at 0, 2, 5, 7, 10. Fewer than 4
      // rows or columns would give an empty tile, on which _sharpness throws.
      const cv::Range rows(i * H / 4, (i + 1) * H / 4), cols(j * W / 4, (j + 1) * W / 4);
      tile_best = std::max(tile_best, _sharpness(gray(rows, cols)));
    }
  return tile_best;
}

double _shake(const cv::Mat& gray) {
  const cv::Mat small = resized_to_width(gray, 512);
  cv::Mat gx, gy, mag;
  cv::Sobel(small, gx, CV_32F, 1, 0);
  cv::Sobel(small, gy, CV_32F, 0, 1);
  cv::magnitude(gx, gy, mag);
  std::vector<float> values(mag.begin<float>(), mag.end<float>());
  if (values.empty()) return 0.0;
  const double p90 = numeric::percentile_in_place(values, 90);
  double sw = 0, sc = 0, ss = 0;
  int count = 0;
  for (int y = 0; y < mag.rows; ++y) {
    const float* m = mag.ptr<float>(y);
    const float* dx = gx.ptr<float>(y);
    const float* dy = gy.ptr<float>(y);
    for (int x = 0; x < mag.cols; ++x) {
      if (double(m[x]) <= p90) continue;
      ++count;
      // Doubling the angle makes opposite gradients agree: 10 and 190 degrees both become 20.
      const double theta = 2.0 * std::atan2(double(dy[x]), double(dx[x]));
      sw += m[x];
      sc += m[x] * std::cos(theta);
      ss += m[x] * std::sin(theta);
    }
  }
  // Covers a flat image too, where no gradient exceeds p90 and sw is 0.
  if (count < 50) return 0.0;
  // Length of the mean direction vector: 1 when all orientations agree, 0 when two equal
  // perpendicular sets cancel.
  return std::hypot(sc / sw, ss / sw);
}

std::pair<double, double> _tilt_of_segments(const std::vector<cv::Vec4i>& segments) {
  static constexpr double REFS[5] = {0, 90, -90, 180, -180};
  std::vector<std::pair<double, double>> aw;  // angle, weight
  for (const cv::Vec4i& s : segments) {
    const double dx = s[2] - s[0], dy = s[3] - s[1];
    const double a = std::atan2(dy, dx) * 180.0 / M_PI;
    const double len = std::sqrt(dx * dx + dy * dy);
    // The references lie 90 degrees apart, so a segment enters at most once: 88 becomes -2, 45 is
    // dropped.
    for (double r : REFS) {
      const double d = a - r;
      // Under a rotation horizontal and vertical edges deviate the same way,
      // so both families enter with the same sign.
      if (std::abs(d) < 12) aw.emplace_back(d, len * (r == 0 ? 1.5 : 1.0));
    }
  }
  if (aw.size() < 3) return {0.0, 0.0};
  std::stable_sort(aw.begin(), aw.end(), [](const auto& p, const auto& q) { return p.first < q.first; });
  double total = 0;
  for (const auto& p : aw) total += p.second;
  // Weighted median: deviations 1, 2, 8 with weights 100, 100, 50 reach half of 250 at 2; the
  // first two lie near it, so the confidence is 0.8.
  double run = 0, median = aw.back().first;
  for (const auto& p : aw) {
    run += p.second;
    if (run >= total / 2) {
      median = p.first;
      break;
    }
  }
  double near = 0;
  for (const auto& p : aw)
    if (std::abs(p.first - median) < 1.5) near += p.second;
  return {median, near / total};
}

std::pair<double, double> _tilt(const cv::Mat& gray) {
  const cv::Mat small = resized_to_width(gray, 800);
  cv::Mat edges;
  cv::Canny(small, edges, 60, 160, 3, false);
  std::vector<cv::Vec4i> lines;
  // Angle steps of half a degree; segments span at least a sixth of the width, 133 pixels, and
  // bridge gaps up to 8.
  cv::HoughLinesP(edges, lines, 1, CV_PI / 360, 80, small.cols / 6, 8);
  if (lines.empty()) return {0.0, 0.0};
  return _tilt_of_segments(lines);
}

std::optional<double> _eye_open(const cv::Mat& gray, double cx, double cy, double size) {
  const int s = int(size);
  const int x0 = int(cx - s), y0 = int(cy - 0.6 * s), x1 = int(cx + s), y1 = int(cy + 0.6 * s);
  if (x0 < 0 || y0 < 0 || x1 > gray.cols || y1 > gray.rows || s < 6) return std::nullopt;
  cv::Mat patch;
  // The fixed size gives the blob limits one scale and nearly keeps the patch's 2 : 1.2 shape, so
  // height over width still holds.
  cv::resize(gray(cv::Rect(x0, y0, x1 - x0, y1 - y0)).clone(), patch, cv::Size(48, 29), 0, 0, cv::INTER_LINEAR);
  cv::equalizeHist(patch, patch);
  std::vector<uint8_t> values(patch.begin<uint8_t>(), patch.end<uint8_t>());
  const double thr = numeric::percentile_in_place(values, 12);
  cv::Mat mask = cv::Mat::zeros(patch.size(), CV_8U);
  for (int y = 0; y < patch.rows; ++y)
    for (int x = 0; x < patch.cols; ++x)
      if (double(patch.at<uint8_t>(y, x)) <= thr) mask.at<uint8_t>(y, x) = 1;
  cv::Mat labels, stats, centroids;
  const int n = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
  if (n <= 1) return std::nullopt;
  int best = -1;
  double best_d = 1e9;
  // Label 0 is the background. The blob nearest the patch centre wins, not the largest.
  for (int i = 1; i < n; ++i) {
    const double d = std::abs(centroids.at<double>(i, 0) - 24.0) + std::abs(centroids.at<double>(i, 1) - 14.5);
    if (stats.at<int>(i, cv::CC_STAT_AREA) >= 6 && d < best_d) {
      best = i;
      best_d = d;
    }
  }
  if (best < 0) return std::nullopt;
  const double ratio =
      double(stats.at<int>(best, cv::CC_STAT_HEIGHT)) / std::max(stats.at<int>(best, cv::CC_STAT_WIDTH), 1);
  // Ratio 0.22 maps to 0 and 0.52 to 1: a blob 20 wide and 8 high gives 0.6.
  return std::clamp((ratio - 0.22) / 0.3, 0.0, 1.0);
}

// Nine columns give eight comparisons a row. Equal neighbours give 0, so a flat image hashes to 0.
std::uint64_t dhash(const cv::Mat& gray) {
  cv::Mat small;
  cv::resize(gray, small, cv::Size(9, 8), 0, 0, cv::INTER_AREA);
  std::uint64_t v = 0;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) v = (v << 1) | (small.at<uint8_t>(r, c + 1) > small.at<uint8_t>(r, c) ? 1u : 0u);
  return v;
}

// group_duplicates counts the bits inline, so a change here does not reach it.
int hamming(std::uint64_t a, std::uint64_t b) { return std::popcount(a ^ b); }

}  // namespace culling
