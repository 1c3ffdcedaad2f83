/*
 * Resizes 8-bit images, whole or from a fractional source box, in two separable passes, one along
 * the rows and one down the columns. The public overloads check their input, allocate the result
 * and hand over to one shared routine. That routine gets a plan of filter weights, cuts the source
 * down to the part the filters reach and skips a pass the plan marks as unchanged. Each pass
 * spreads its rows over OpenCV's threads unless a OneThread scope is alive on the calling thread.
 */
#include "imaging/resample.h"
#include "imaging/bigimage.h"
#include "imaging/resample_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <opencv2/core/utility.hpp>

namespace imaging {
namespace {

using detail::Coeffs;

// OneThread scopes alive on this thread.
thread_local int one_thread = 0;

// Rows are independent: split them over OpenCV's pool (which runs the
// chunks on the calling thread when the pool is busy elsewhere).
template <typename Fn>
void over_rows(int rows, Fn fn) {
  if (one_thread > 0) return fn(0, rows);
  // About 16 rows to a stripe, between 1 and 64 stripes: 400 rows give 25, 10 rows give 1, 4000
  // rows give 64.
  const double stripes = std::max(1, std::min(rows / 16, 64));
  cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& r) { fn(r.start, r.end); }, stripes);
}

void horizontal_pass(const cv::Mat& src, cv::Mat& dst, const Coeffs& c) {
  over_rows(src.rows, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) detail::horizontal_row(src.ptr<uint8_t>(y), dst.ptr<uint8_t>(y), src.channels(), c);
  });
}

void vertical_pass(const cv::Mat& src, cv::Mat& dst, const Coeffs& c) {
  over_rows(dst.rows, [&](int y0, int y1) {
    const int row_len = dst.cols * dst.channels();
    // The row pointers and the accumulator are scratch space, allocated per stripe so that threads
    // don't share them.
    std::vector<const uint8_t*> rows(size_t(c.ksize));
    std::vector<int32_t> acc(static_cast<size_t>(row_len));
    for (int y = y0; y < y1; ++y) {
      for (int i = 0; i < c.count[y]; ++i) rows[size_t(i)] = src.ptr<uint8_t>(c.first[y] + i);
      detail::vertical_row(rows.data(), c, y, dst.ptr<uint8_t>(y), row_len, acc.data());
    }
  });
}

void check_input(const cv::Mat& src, int w, int h) {
  if (src.depth() != CV_8U || src.channels() < 1 || src.channels() > 4 || src.dims != 2)
    throw std::invalid_argument("resample: expected an 8-bit image of 1 to 4 channels");
  if (w <= 0 || h <= 0 || src.empty()) throw std::invalid_argument("resample: empty size");
}

// Resamples `box` of src into dst (already w x h of src's type). Only the
// source rows and columns the filters reach are read.
void resample_into(const cv::Mat& src, const QRectF& box, cv::Mat& dst, Filter filter) {
  const int w = dst.cols, h = dst.rows;
  const double x0 = box.left(), x1 = box.right(), y0 = box.top(), y1 = box.bottom();
  constexpr double EPS = 1e-6;
  // Written as a negated conjunction so that a NaN edge fails too. EPS lets through boxes that
  // overshoot the image by rounding error only.
  if (!(x0 >= -EPS && y0 >= -EPS && x1 <= src.cols + EPS && y1 <= src.rows + EPS && x1 > x0 && y1 > y0))
    throw std::invalid_argument("resample: source box outside the image");
  const detail::Plan p = detail::plan(src.cols, src.rows, x0, y0, x1, y1, w, h, filter);
  // A view, not a copy. The passes index from its first row and column, so the plan's offsets
  // count from the band, not from the whole source.
  const cv::Mat band = src(cv::Range(p.by0, p.by1), cv::Range(p.bx0, p.bx1));
  if (p.same_x && p.same_y) {
    // dst may wrap a QImage's memory. copyTo() writes in place only while size and type match;
    // otherwise it would reallocate and leave the image unfilled.
    band.copyTo(dst);
    return;
  }
  if (p.same_x) return vertical_pass(band, dst, p.cy);
  if (p.same_y) return horizontal_pass(band, dst, p.cx);
  // The order sets the size of the intermediate. For a 4000x3000 band going to 400x100, rows first
  // needs 4000x100, columns first 400x3000.
  if (p.rows_first) {
    cv::Mat mid(h, band.cols, band.type());
    vertical_pass(band, mid, p.cy);
    horizontal_pass(mid, dst, p.cx);
  } else {
    cv::Mat mid(band.rows, w, band.type());
    horizontal_pass(band, mid, p.cx);
    vertical_pass(mid, dst, p.cy);
  }
}

}  // namespace

cv::Mat resample(const cv::Mat& src, int w, int h, Filter filter) {
  check_input(src, w, h);
  return resample(src, QRectF(0, 0, src.cols, src.rows), w, h, filter);
}

cv::Mat resample(const cv::Mat& src, const QRectF& box, int w, int h, Filter filter) {
  check_input(src, w, h);
  cv::Mat out(h, w, src.type());
  resample_into(src, box, out, filter);
  return out;
}

QImage resample(const QImage& im, int w, int h, Filter filter) {
  if (im.isNull()) throw std::invalid_argument("resample: null image");
  return resample(im, QRectF(0, 0, im.width(), im.height()), w, h, filter);
}

QImage resample(const QImage& im, const QRectF& box, int w, int h, Filter filter) {
  if (im.isNull()) throw std::invalid_argument("resample: null image");
  QImage src;
  QImage::Format back;
  int cn;
  if (im.format() == QImage::Format_Grayscale8) {
    src = im;
    back = QImage::Format_Grayscale8;
    cn = 1;
  } else if (im.hasAlphaChannel()) {
    // Filtering premultiplied colour keeps transparent pixels from tinting their neighbours.
    // Opaque red averaged with a clear green pixel gives red 128 at alpha 128, which turns back
    // into full red at half alpha.
    src = im.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    back = QImage::Format_RGBA8888;
    cn = 4;
  } else {
    src = im.format() == QImage::Format_RGB888 ? im : im.convertToFormat(QImage::Format_RGB888);
    back = QImage::Format_RGB888;
    cn = 3;
  }
  // Wraps src's pixels without copying, so src must outlive `in`; the const_cast holds because
  // `in` is only read. The stride is passed because QImage pads its rows to 4 bytes: 5 RGB pixels
  // take 16, not 15.
  const cv::Mat in(src.height(), src.width(), CV_8UC(cn), const_cast<uchar*>(src.constBits()),
                   size_t(src.bytesPerLine()));
  check_input(in, w, h);
  const QImage::Format fmt = cn == 4 ? QImage::Format_RGBA8888_Premultiplied : back;
  QImage out = new_image(w, h, fmt);
  if (out.isNull()) throw std::bad_alloc();
  // The last pass writes straight into the image's rows.
  cv::Mat dst(h, w, CV_8UC(cn), out.bits(), size_t(out.bytesPerLine()));
  resample_into(in, box, dst, filter);
  // Undoes the premultiplication, and only after the last pass has written its rows.
  if (cn == 4) out.convertTo(back);
  return out;
}

// A counter rather than a flag, so that nested scopes work. It is per thread, so a scope must end
// on the thread that began it.
OneThread::OneThread() { ++one_thread; }
OneThread::~OneThread() { --one_thread; }

// Shrinks only, and a max_side of 0 or less means no limit. 4000x3000 with 1000 gives 1000x750.
QSize fit_longest(QSize size, int max_side) {
  const int longest = std::max(size.width(), size.height());
  if (max_side <= 0 || longest <= max_side) return size;
  auto scaled = [&](int side) {
    // Ties go to the even number in the default rounding mode: 1000x5 with 500 gives 2.5, hence 2.
    // Very thin images would round to 0, so the side is kept at 1 or more.
    const double v = std::nearbyint(double(side) * max_side / longest);
    return std::max(1, int(v));
  };
  if (size.width() >= size.height()) return {max_side, scaled(size.height())};
  return {scaled(size.width()), max_side};
}

}  // namespace imaging
