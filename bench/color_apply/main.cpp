// Colour pass cost on a synthetic 24-megapixel JPEG: pixelgate::load followed
// by color::apply with every setting and reference statistics, against the
// floor of load followed by one cv::LUT pass.
//   color_apply [--rounds N=3] [--width W=6000] [--height H=4000]
// Each figure is the best of N alternating rounds.
#include "benchkit/photos.h"
#include "color/color.h"
#include "imaging/resample.h"
#include "pixelgate/pixelgate.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <opencv2/core.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace

// Each round decodes the same photo three times: alone, with a lookup pass, and with the colour
// pass. The minimum of each figure is kept separately, so the printed figures may come from
// different rounds and need not add up.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int rounds = 3, width = 6000, height = 4000;
  // Options are read as name and value pairs. A last name without a value is ignored, and text
  // that is not a number reads as 0 and is raised to the minimum.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--rounds")) rounds = std::max(1, std::atoi(argv[i + 1]));
    if (!std::strcmp(argv[i], "--width")) width = std::max(64, std::atoi(argv[i + 1]));
    if (!std::strcmp(argv[i], "--height")) height = std::max(64, std::atoi(argv[i + 1]));
  }
  QTemporaryDir dir;
  const QString photo = dir.filePath("photo.jpg"), ref = dir.filePath("ref.jpg");
  benchkit::make_photo(photo, width, height, 7);
  benchkit::make_photo(ref, 1200, 800, 3);

  color::Adjust adj(color::lab_stats(pixelgate::load(ref, 600)));
  double v = 0.15;
  // v grows before it is passed, so the first key gets 0.20, the next 0.25 and so on; no setting
  // stays at zero.
  for (auto key : color::KEYS) adj.set(key, v += 0.05);

  // One single-channel table serves all three channels; it inverts values, so 200 becomes 55.
  cv::Mat table(1, 256, CV_8U);
  for (int i = 0; i < 256; ++i) table.at<uchar>(i) = uchar(255 - i);

  const double inf = std::numeric_limits<double>::infinity();
  double best_load = inf, best_floor = inf, best_full = inf, best_apply = inf;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    QImage im = pixelgate::load(photo);
    best_load = std::min(best_load, ms_since(t0));

    t0 = Clock::now();
    im = pixelgate::load(photo);
    // Wraps the pixels of im without copying, so im must outlive view and hold three bytes per
    // pixel. The row stride is passed because QImage pads rows to four bytes: 1001 pixels take
    // 3004 bytes, not 3003.
    cv::Mat view(im.height(), im.width(), CV_8UC3, im.bits(), size_t(im.bytesPerLine()));
    cv::Mat out;
    cv::LUT(view, table, out);
    best_floor = std::min(best_floor, ms_since(t0));

    t0 = Clock::now();
    im = pixelgate::load(photo);
    // A second start point inside the same pass: t0 covers load and apply, t1 apply alone.
    const auto t1 = Clock::now();
    const QImage done = color::apply(im, adj);
    best_apply = std::min(best_apply, ms_since(t1));
    best_full = std::min(best_full, ms_since(t0));
    if (done.size() != im.size()) return 1;
  }
  std::printf("photo            %d x %d (%.1f MP), best of %d rounds\n", width, height, width * height / 1e6, rounds);
  std::printf("threads          %d (OpenCV pool)\n", cv::getNumThreads());
  std::printf("load             %8.1f ms\n", best_load);
  std::printf("load + LUT       %8.1f ms  (floor)\n", best_floor);
  std::printf("load + apply     %8.1f ms\n", best_full);
  std::printf("apply alone      %8.1f ms\n", best_apply);
  std::printf("ratio            %8.2f x  (load + apply) / (load + LUT)\n", best_full / best_floor);
  return 0;
}
