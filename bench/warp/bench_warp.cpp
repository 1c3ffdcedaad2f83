// imaging::warp_box against the cv::warpAffine call it replaces, on the
// album export's sizes: a 3543 x 3543 result from a 5315 x 3543 photo, with
// scale 1 at whole and fractional offsets and scales near 1. Prints ms per
// call on one thread and on the default pool, and whether the bytes agree.
//
//   bench_warp [repeats=5]
#include "imaging/compose.h"
#include "imaging/warp.h"

#include <QImage>
#include <QRectF>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// Wraps the image's own memory without copying, so the image must outlive the Mat. The const_cast
// lets callers write through it into an image they own. The row stride comes from the image
// because QImage pads rows to four bytes: 3543 RGB pixels take 10629 bytes but occupy 10632.
cv::Mat pixels(const QImage& im) {
  return cv::Mat(im.height(), im.width(), im.format() == QImage::Format_RGBA8888 ? CV_8UC4 : CV_8UC3,
                 const_cast<uchar*>(im.constBits()), size_t(im.bytesPerLine()));
}

// A smooth photo-like picture with some noise, so no branch sees flat data.
QImage picture(int w, int h, QImage::Format f) {
  QImage im(w, h, f);
  // m shares im's buffer, so every step below changes the picture that is returned.
  cv::Mat m = pixels(im);
  cv::randu(m, 0, 256);
  // With a zero size the kernel is derived from the sigma of 3.
  cv::GaussianBlur(m, m, cv::Size(0, 0), 3);
  cv::Mat grain(m.size(), m.type());
  cv::randu(grain, 0, 24);
  // Saturating addition: values stop at 255 instead of wrapping round.
  m += grain;
  return im;
}

// What warp_box did before: the library's warp straight into the result.
QImage library_box(const QImage& src, const QRectF& box, int w, int h) {
  const double a = box.width() / w, d = box.height() / h;
  // Maps pixel centres to pixel centres: source x = a * (x + 0.5) + left - 0.5. At scale 1 with
  // left = 886 the halves cancel and result column 0 reads source column 886. WARP_INVERSE_MAP
  // below says that M already leads from result to source.
  const cv::Mat M = (cv::Mat_<double>(2, 3) << a, 0, box.left() + 0.5 * a - 0.5, 0, d, box.top() + 0.5 * d - 0.5);
  QImage out(w, h, src.format());
  // Already has the size and type the warp needs, so warpAffine fills out's buffer instead of
  // allocating another.
  cv::Mat o = pixels(out);
  cv::warpAffine(pixels(src), o, M, o.size(), cv::INTER_CUBIC | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
  return out;
}

// Best of `repeats` runs, in ms.
double best_ms(int repeats, const std::function<void()>& fn) {
  double best = 1e30;
  for (int i = 0; i < repeats; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int out = 3543;
  const struct {
    const char* what;
    QImage::Format format;
    QRectF box;
  } cases[] = {
      {"scale 1, whole offset (crop)", QImage::Format_RGB888, QRectF(886, 0, out, out)},
      {"scale 1, fractional offset", QImage::Format_RGB888, QRectF(886.37, 0.21, out, out)},
      {"scale 0.9999", QImage::Format_RGB888, QRectF(886.4, 0.2, out * 0.9999, out * 0.9999)},
      {"scale 1.0003", QImage::Format_RGB888, QRectF(885.1, 0.1, out * 1.0003, 3542.8)},
      {"scale 1.2", QImage::Format_RGB888, QRectF(300.5, 0.5, out * 1.2 * 0.83, out * 0.99)},
      {"scale 1.0003, RGBA", QImage::Format_RGBA8888, QRectF(885.1, 0.1, out * 1.0003, 3542.8)},
  };
  // Read before the loop sets one thread, because this is the value restored for the pool timings.
  const int pool = cv::getNumThreads();
  std::printf("%d x %d result from a 5315 x 3543 source; best of %d; default pool %d threads\n", out, out, repeats,
              pool);
  std::printf("%-30s %12s %12s %12s %12s %12s %10s\n", "case", "before 1t", "after 1t", "baseline 1t", "before pool",
              "after pool", "identical");
  // Built once and shared by the cases, so both functions and both kernels see the same pixels.
  QImage sources[2] = {picture(5315, 3543, QImage::Format_RGB888), picture(5315, 3543, QImage::Format_RGBA8888)};
  for (const auto& c : cases) {
    const QImage& src = sources[c.format == QImage::Format_RGBA8888 ? 1 : 0];
    // The byte comparisons run before the timings and cover both kernels; a single mismatch prints
    // NO.
    const QImage want = library_box(src, c.box, out, out);
    const bool same = imaging::warp_box(src, c.box, out, out) == want;
    imaging::set_warp_kernel(imaging::WarpKernel::Baseline);
    const bool same_baseline = imaging::warp_box(src, c.box, out, out) == want;
    // The kernel choice persists between calls, so it is put back to Best before the "after"
    // timings.
    imaging::set_warp_kernel(imaging::WarpKernel::Best);
    // Filled in the order of the printed columns: library, best and baseline kernel on one thread,
    // then library and best kernel on the pool.
    double t[5];
    cv::setNumThreads(1);
    t[0] = best_ms(repeats, [&] { library_box(src, c.box, out, out); });
    t[1] = best_ms(repeats, [&] { imaging::warp_box(src, c.box, out, out); });
    imaging::set_warp_kernel(imaging::WarpKernel::Baseline);
    t[2] = best_ms(repeats, [&] { imaging::warp_box(src, c.box, out, out); });
    imaging::set_warp_kernel(imaging::WarpKernel::Best);
    cv::setNumThreads(pool);
    t[3] = best_ms(repeats, [&] { library_box(src, c.box, out, out); });
    t[4] = best_ms(repeats, [&] { imaging::warp_box(src, c.box, out, out); });
    std::printf("%-30s %9.1f ms %9.1f ms %9.1f ms %9.1f ms %9.1f ms %10s\n", c.what, t[0], t[1], t[2], t[3], t[4],
                same && same_baseline ? "yes" : "NO");
  }
  return 0;
}
