#include "imaging/resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <opencv2/core/utility.hpp>

namespace imaging {
namespace {

constexpr int PRECISION_BITS = 32 - 8 - 2;

double sinc(double x) {
  if (x == 0.0) return 1.0;
  x *= M_PI;
  return std::sin(x) / x;
}

double box(double x) { return (x > -0.5 && x <= 0.5) ? 1.0 : 0.0; }

double triangle(double x) {
  x = std::abs(x);
  return x < 1.0 ? 1.0 - x : 0.0;
}

double cubic(double x) {
  constexpr double a = -0.5;
  x = std::abs(x);
  if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
  if (x < 2.0) return (((x - 5.0) * x + 8.0) * x - 4.0) * a;
  return 0.0;
}

double lanczos(double x) { return (x > -3.0 && x < 3.0) ? sinc(x) * sinc(x / 3.0) : 0.0; }

struct Kernel {
  double (*fn)(double);
  double support;
};

Kernel kernel_of(Filter f) {
  switch (f) {
    case Filter::Box: return {box, 0.5};
    case Filter::Bilinear: return {triangle, 1.0};
    case Filter::Bicubic: return {cubic, 2.0};
    case Filter::Lanczos: break;
  }
  return {lanczos, 3.0};
}

// Fixed-point weights of every output position along one axis: output pixel
// i reads `count[i]` source pixels starting at `first[i]`.
struct Coeffs {
  int ksize = 0;
  std::vector<int> first, count;
  std::vector<int32_t> weights;  // out_size * ksize
};

// The source span [in0, in1) (fractional) of an axis of in_size pixels
// mapped onto out_size pixels.
Coeffs compute_coeffs(int in_size, double in0, double in1, int out_size, Kernel k) {
  const double scale = (in1 - in0) / out_size;
  const double filterscale = std::max(scale, 1.0);
  const double support = k.support * filterscale;
  Coeffs c;
  c.ksize = int(std::ceil(support)) * 2 + 1;
  c.first.resize(out_size);
  c.count.resize(out_size);
  c.weights.assign(size_t(out_size) * c.ksize, 0);
  std::vector<double> w(c.ksize);
  for (int i = 0; i < out_size; ++i) {
    const double center = in0 + (i + 0.5) * scale;
    const double ss = 1.0 / filterscale;
    const int xmin = std::max(int(center - support + 0.5), 0);
    const int xmax = std::max(std::min(int(center + support + 0.5), in_size) - xmin, 0);
    double total = 0.0;
    for (int x = 0; x < xmax; ++x) {
      w[x] = k.fn((x + xmin - center + 0.5) * ss);
      total += w[x];
    }
    c.first[i] = xmin;
    c.count[i] = xmax;
    int32_t* out = &c.weights[size_t(i) * c.ksize];
    for (int x = 0; x < xmax; ++x) {
      const double v = (total != 0.0 ? w[x] / total : 0.0) * (1 << PRECISION_BITS);
      out[x] = int32_t(v < 0 ? v - 0.5 : v + 0.5);
    }
  }
  return c;
}

// Source pixels [lo, hi) that the coefficients read; they are shifted to
// count from lo.
std::pair<int, int> take_band(Coeffs& c) {
  const int lo = c.first.front();
  int hi = lo;
  for (size_t i = 0; i < c.first.size(); ++i) hi = std::max(hi, c.first[i] + c.count[i]);
  for (int& f : c.first) f -= lo;
  return {lo, hi};
}

// Whether the axis maps whole source pixels one to one.
bool identity(double in0, double in1, int out_size) {
  return in1 - in0 == out_size && in0 == std::floor(in0);
}

inline uint8_t clip8(int32_t v) {
  v >>= PRECISION_BITS;
  return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

template <int CN>
void horizontal(const cv::Mat& src, cv::Mat& dst, const Coeffs& c, int y0, int y1) {
  const int out_w = dst.cols;
  for (int y = y0; y < y1; ++y) {
    const uint8_t* in = src.ptr<uint8_t>(y);
    uint8_t* out = dst.ptr<uint8_t>(y);
    for (int x = 0; x < out_w; ++x) {
      const int32_t* k = &c.weights[size_t(x) * c.ksize];
      const uint8_t* p = in + size_t(c.first[x]) * CN;
      int32_t acc[CN];
      for (int ch = 0; ch < CN; ++ch) acc[ch] = 1 << (PRECISION_BITS - 1);
      for (int i = 0; i < c.count[x]; ++i, p += CN)
        for (int ch = 0; ch < CN; ++ch) acc[ch] += p[ch] * k[i];
      for (int ch = 0; ch < CN; ++ch) out[size_t(x) * CN + ch] = clip8(acc[ch]);
    }
  }
}

void vertical(const cv::Mat& src, cv::Mat& dst, const Coeffs& c, int y0, int y1) {
  const int row_len = dst.cols * dst.channels();
  std::vector<int32_t> acc(row_len);
  for (int y = y0; y < y1; ++y) {
    std::fill(acc.begin(), acc.end(), 1 << (PRECISION_BITS - 1));
    const int32_t* k = &c.weights[size_t(y) * c.ksize];
    for (int i = 0; i < c.count[y]; ++i) {
      const uint8_t* in = src.ptr<uint8_t>(c.first[y] + i);
      const int32_t w = k[i];
      for (int j = 0; j < row_len; ++j) acc[j] += in[j] * w;
    }
    uint8_t* out = dst.ptr<uint8_t>(y);
    for (int j = 0; j < row_len; ++j) out[j] = clip8(acc[j]);
  }
}

// Rows are independent: split them over OpenCV's pool (which runs the
// chunks on the calling thread when the pool is busy elsewhere).
template <typename Fn>
void over_rows(int rows, Fn fn) {
  const double stripes = std::max(1, std::min(rows / 16, 64));
  cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& r) { fn(r.start, r.end); }, stripes);
}

void horizontal_pass(const cv::Mat& src, cv::Mat& dst, const Coeffs& c) {
  over_rows(src.rows, [&](int y0, int y1) {
    switch (src.channels()) {
      case 1: horizontal<1>(src, dst, c, y0, y1); break;
      case 2: horizontal<2>(src, dst, c, y0, y1); break;
      case 3: horizontal<3>(src, dst, c, y0, y1); break;
      default: horizontal<4>(src, dst, c, y0, y1); break;
    }
  });
}

void vertical_pass(const cv::Mat& src, cv::Mat& dst, const Coeffs& c) {
  over_rows(dst.rows, [&](int y0, int y1) { vertical(src, dst, c, y0, y1); });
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
  if (!(x0 >= -EPS && y0 >= -EPS && x1 <= src.cols + EPS && y1 <= src.rows + EPS && x1 > x0 && y1 > y0))
    throw std::invalid_argument("resample: source box outside the image");
  const Kernel k = kernel_of(filter);
  const bool same_x = identity(x0, x1, w), same_y = identity(y0, y1, h);
  Coeffs cx = compute_coeffs(src.cols, x0, x1, w, k);
  Coeffs cy = compute_coeffs(src.rows, y0, y1, h, k);
  const auto [bx0, bx1] = same_x ? std::pair<int, int>(int(x0), int(x0) + w) : take_band(cx);
  const auto [by0, by1] = same_y ? std::pair<int, int>(int(y0), int(y0) + h) : take_band(cy);
  const cv::Mat band = src(cv::Range(by0, by1), cv::Range(bx0, bx1));
  if (same_x && same_y) {
    band.copyTo(dst);
    return;
  }
  if (same_x) return vertical_pass(band, dst, cy);
  if (same_y) return horizontal_pass(band, dst, cx);
  // Reducing the rows first leaves the costlier horizontal pass fewer rows.
  if (h < band.rows) {
    cv::Mat mid(h, band.cols, band.type());
    vertical_pass(band, mid, cy);
    horizontal_pass(mid, dst, cx);
  } else {
    cv::Mat mid(band.rows, w, band.type());
    horizontal_pass(band, mid, cx);
    vertical_pass(mid, dst, cy);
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
    src = im.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    back = QImage::Format_RGBA8888;
    cn = 4;
  } else {
    src = im.format() == QImage::Format_RGB888 ? im : im.convertToFormat(QImage::Format_RGB888);
    back = QImage::Format_RGB888;
    cn = 3;
  }
  const cv::Mat in(src.height(), src.width(), CV_8UC(cn), const_cast<uchar*>(src.constBits()),
                   size_t(src.bytesPerLine()));
  check_input(in, w, h);
  const QImage::Format fmt = cn == 4 ? QImage::Format_RGBA8888_Premultiplied : back;
  QImage out(w, h, fmt);
  if (out.isNull()) throw std::bad_alloc();
  // The last pass writes straight into the image's rows.
  cv::Mat dst(h, w, CV_8UC(cn), out.bits(), size_t(out.bytesPerLine()));
  resample_into(in, box, dst, filter);
  if (cn == 4) out.convertTo(back);
  return out;
}

QSize fit_longest(QSize size, int max_side) {
  const int longest = std::max(size.width(), size.height());
  if (max_side <= 0 || longest <= max_side) return size;
  auto scaled = [&](int side) {
    const double v = std::nearbyint(double(side) * max_side / longest);
    return std::max(1, int(v));
  };
  if (size.width() >= size.height()) return {max_side, scaled(size.height())};
  return {scaled(size.width()), max_side};
}

}  // namespace imaging
