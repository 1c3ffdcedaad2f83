// Cost of imaging::resample (Lanczos) on a 24-megapixel photo, on one thread
// and on OpenCV's default pool.
//   bench_resample [--rounds N=5]
// Each figure is the best of N calls.
#include "imaging/resample.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the fastest call, the one least disturbed by other work on the machine. The clock is read
// before the size check, and freeing the result is not timed either.
double best_ms(const cv::Mat& src, cv::Size to, int rounds) {
  double best = std::numeric_limits<double>::infinity();
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = Clock::now();
    const cv::Mat out = imaging::resample(src, to.width, to.height, imaging::Filter::Lanczos);
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (out.size() != to) std::exit(1);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  // Arguments are read in pairs, so a trailing option without a value is ignored. Text that is not
  // a number gives 0 and is raised to 1, which keeps best_ms from returning infinity.
  for (int i = 1; i + 1 < argc; i += 2)
    if (!std::strcmp(argv[i], "--rounds")) rounds = std::max(1, std::atoi(argv[i + 1]));

  // The fixed seed gives the same pixels on each run. The upper bound 256 is exclusive, so bytes
  // span 0 to 255.
  cv::RNG rng(45);
  cv::Mat rgb(4000, 6000, CV_8UC3), rgba(4000, 6000, CV_8UC4);
  rng.fill(rgb, cv::RNG::UNIFORM, 0, 256);
  rng.fill(rgba, cv::RNG::UNIFORM, 0, 256);
  const struct {
    const char* name;
    const cv::Mat& src;
    cv::Size to;
  } cases[] = {{"RGB  6000x4000 -> 5315x3543", rgb, {5315, 3543}},
               {"RGB  6000x4000 -> 2924x1949", rgb, {2924, 1949}},
               {"RGB  6000x4000 -> 1600x1067", rgb, {1600, 1067}},
               {"RGBA 6000x4000 -> 2924x1949", rgba, {2924, 1949}}};

  // Must be read before the loop, which sets the count to 1; each case then restores this value
  // for its second measurement.
  const int pool = cv::getNumThreads();
  std::printf("Lanczos resample, best of %d calls\n", rounds);
  std::printf("%-30s %12s %12s\n", "case", "1 thread", "pool");
  for (const auto& c : cases) {
    cv::setNumThreads(1);
    const double one = best_ms(c.src, c.to, rounds);
    cv::setNumThreads(pool);
    const double all = best_ms(c.src, c.to, rounds);
    std::printf("%-30s %9.1f ms %9.1f ms\n", c.name, one, all);
  }
  std::printf("pool threads %d\n", pool);
  return 0;
}
