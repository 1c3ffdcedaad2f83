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

Coeffs compute_coeffs(int in_size, int out_size, Kernel k) {
  const double scale = double(in_size) / out_size;
  const double filterscale = std::max(scale, 1.0);
  const double support = k.support * filterscale;
  Coeffs c;
  c.ksize = int(std::ceil(support)) * 2 + 1;
  c.first.resize(out_size);
  c.count.resize(out_size);
  c.weights.assign(size_t(out_size) * c.ksize, 0);
  std::vector<double> w(c.ksize);
  for (int i = 0; i < out_size; ++i) {
    const double center = (i + 0.5) * scale;
    const double ss = 1.0 / filterscale;
    const int xmin = std::max(int(center - support + 0.5), 0);
    const int xmax = std::min(int(center + support + 0.5), in_size) - xmin;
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

cv::Mat resample_horizontal(const cv::Mat& src, int w, Kernel k) {
  cv::Mat dst(src.rows, w, src.type());
  const Coeffs c = compute_coeffs(src.cols, w, k);
  over_rows(src.rows, [&](int y0, int y1) {
    switch (src.channels()) {
      case 1: horizontal<1>(src, dst, c, y0, y1); break;
      case 2: horizontal<2>(src, dst, c, y0, y1); break;
      case 3: horizontal<3>(src, dst, c, y0, y1); break;
      default: horizontal<4>(src, dst, c, y0, y1); break;
    }
  });
  return dst;
}

cv::Mat resample_vertical(const cv::Mat& src, int h, Kernel k) {
  cv::Mat dst(h, src.cols, src.type());
  const Coeffs c = compute_coeffs(src.rows, h, k);
  over_rows(h, [&](int y0, int y1) { vertical(src, dst, c, y0, y1); });
  return dst;
}

}  // namespace

cv::Mat resample(const cv::Mat& src, int w, int h, Filter filter) {
  if (src.depth() != CV_8U || src.channels() < 1 || src.channels() > 4 || src.dims != 2)
    throw std::invalid_argument("resample: expected an 8-bit image of 1 to 4 channels");
  if (w <= 0 || h <= 0 || src.empty()) throw std::invalid_argument("resample: empty size");
  const Kernel k = kernel_of(filter);
  cv::Mat out = src;
  // Reducing the rows first leaves the costlier horizontal pass fewer rows.
  if (h < src.rows) {
    out = resample_vertical(out, h, k);
    if (w != src.cols) out = resample_horizontal(out, w, k);
  } else {
    if (w != src.cols) out = resample_horizontal(out, w, k);
    if (h != src.rows) out = resample_vertical(out, h, k);
  }
  if (out.data == src.data) out = src.clone();
  return out;
}

QImage resample(const QImage& im, int w, int h, Filter filter) {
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
  const cv::Mat res = resample(in, w, h, filter);
  const QImage::Format fmt = cn == 4 ? QImage::Format_RGBA8888_Premultiplied : back;
  QImage out(w, h, fmt);
  if (out.isNull()) throw std::bad_alloc();
  for (int y = 0; y < h; ++y) std::copy_n(res.ptr<uchar>(y), size_t(w) * cn, out.scanLine(y));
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
