#include "imaging/compose.h"

#include <QRect>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <stdexcept>

namespace imaging {
namespace {

int channels_of(QImage::Format f) {
  switch (f) {
    case QImage::Format_Grayscale8: return 1;
    case QImage::Format_RGB888: return 3;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_RGBX8888: return 4;
    default: return 0;
  }
}

// A cv::Mat header over the image's own pixels.
cv::Mat view(QImage& im, int cn) {
  return cv::Mat(im.height(), im.width(), CV_8UC(cn), im.bits(), size_t(im.bytesPerLine()));
}
cv::Mat view(const QImage& im, int cn) {
  return cv::Mat(im.height(), im.width(), CV_8UC(cn), const_cast<uchar*>(im.constBits()),
                 size_t(im.bytesPerLine()));
}

// Part of a w x h source placed at `at` that lands inside dst: the source
// rectangle (in source coordinates); empty when nothing lands.
QRect visible(const QImage& dst, QPoint at, int w, int h) {
  const QRect placed = QRect(at, QSize(w, h)) & dst.rect();
  return placed.translated(-at);
}

inline uint8_t mix(int src, int dst, int m) { return uint8_t((src * m + dst * (255 - m) + 127) / 255); }

void need(const QImage& im, QImage::Format f, const char* what) {
  if (im.format() != f) throw std::invalid_argument(what);
}

}  // namespace

void blur(QImage& image, double sigma, Edge edge) {
  if (image.isNull() || !(sigma > 0)) return;
  const QImage::Format f = image.format();
  const int cn = channels_of(f);
  if (cn == 0) throw std::invalid_argument("blur: unsupported image format");
  const bool straight = f == QImage::Format_ARGB32 || f == QImage::Format_RGBA8888;
  if (straight)
    image.convertTo(f == QImage::Format_ARGB32 ? QImage::Format_ARGB32_Premultiplied
                                               : QImage::Format_RGBA8888_Premultiplied);
  if (edge == Edge::Auto) edge = image.hasAlphaChannel() ? Edge::Transparent : Edge::Extend;
  cv::Mat m = view(image, cn);
  cv::GaussianBlur(m, m, cv::Size(0, 0), sigma, sigma,
                   edge == Edge::Extend ? cv::BORDER_REPLICATE : cv::BORDER_CONSTANT);
  if (straight) image.convertTo(f);
}

void paste(QImage& dst, const QImage& src, QPoint at) {
  if (dst.isNull() || src.isNull()) return;
  const int cn = channels_of(dst.format());
  if (cn == 0 || dst.hasAlphaChannel()) throw std::invalid_argument("paste: unsupported destination");
  const QImage s = src.format() == dst.format() ? src : src.convertToFormat(dst.format());
  const QRect r = visible(dst, at, s.width(), s.height());
  if (r.isEmpty()) return;
  const size_t bytes = size_t(r.width()) * cn;
  for (int y = r.top(); y <= r.bottom(); ++y)
    std::copy_n(s.constScanLine(y) + size_t(r.left()) * cn, bytes,
                dst.scanLine(y + at.y()) + size_t(r.left() + at.x()) * cn);
}

void paste(QImage& dst, const QImage& src, QPoint at, const QImage& mask) {
  if (dst.isNull() || src.isNull()) return;
  need(mask, QImage::Format_Grayscale8, "paste: the mask must be Grayscale8");
  if (mask.size() != src.size()) throw std::invalid_argument("paste: mask and image differ in size");
  const int cn = channels_of(dst.format());
  if (cn == 0 || dst.hasAlphaChannel()) throw std::invalid_argument("paste: unsupported destination");
  const QImage s = src.format() == dst.format() ? src : src.convertToFormat(dst.format());
  const QRect r = visible(dst, at, s.width(), s.height());
  for (int y = r.top(); y <= r.bottom(); ++y) {
    const uint8_t* sp = s.constScanLine(y) + size_t(r.left()) * cn;
    const uint8_t* mp = mask.constScanLine(y) + r.left();
    uint8_t* dp = dst.scanLine(y + at.y()) + size_t(r.left() + at.x()) * cn;
    for (int x = 0; x < r.width(); ++x, sp += cn, dp += cn) {
      const int m = mp[x];
      if (m == 0) continue;
      for (int c = 0; c < cn; ++c) dp[c] = mix(sp[c], dp[c], m);
    }
  }
}

void paste_alpha(QImage& dst, const QImage& src, QPoint at) {
  if (dst.isNull() || src.isNull()) return;
  need(dst, QImage::Format_RGB888, "paste_alpha: the destination must be RGB888");
  if (!src.hasAlphaChannel()) return paste(dst, src, at);
  const QImage s = src.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  const QRect r = visible(dst, at, s.width(), s.height());
  for (int y = r.top(); y <= r.bottom(); ++y) {
    const uint8_t* sp = s.constScanLine(y) + size_t(r.left()) * 4;
    uint8_t* dp = dst.scanLine(y + at.y()) + size_t(r.left() + at.x()) * 3;
    for (int x = 0; x < r.width(); ++x, sp += 4, dp += 3) {
      const int a = sp[3];
      if (a == 0) continue;
      for (int c = 0; c < 3; ++c) dp[c] = uint8_t(std::min(255, sp[c] + (dp[c] * (255 - a) + 127) / 255));
    }
  }
}

void fill_through(QImage& dst, QColor colour, QPoint at, const QImage& mask) {
  if (dst.isNull() || mask.isNull()) return;
  need(dst, QImage::Format_RGB888, "fill_through: the destination must be RGB888");
  need(mask, QImage::Format_Grayscale8, "fill_through: the mask must be Grayscale8");
  const int rgb[3] = {colour.red(), colour.green(), colour.blue()};
  const QRect r = visible(dst, at, mask.width(), mask.height());
  for (int y = r.top(); y <= r.bottom(); ++y) {
    const uint8_t* mp = mask.constScanLine(y) + r.left();
    uint8_t* dp = dst.scanLine(y + at.y()) + size_t(r.left() + at.x()) * 3;
    for (int x = 0; x < r.width(); ++x, dp += 3) {
      const int m = mp[x];
      if (m == 0) continue;
      for (int c = 0; c < 3; ++c) dp[c] = mix(rgb[c], dp[c], m);
    }
  }
}

namespace {

inline uint8_t lerp8(int a, int b, double w) {
  const int v = int(double(a) + w * (double(b) - double(a)));
  return uint8_t(std::clamp(v, 0, 255));
}

}  // namespace

void blend(QImage& dst, const QImage& other, double weight) {
  if (dst.isNull()) return;
  need(dst, QImage::Format_RGB888, "blend: the destination must be RGB888");
  if (other.size() != dst.size()) throw std::invalid_argument("blend: images differ in size");
  const QImage o = other.format() == dst.format() ? other : other.convertToFormat(dst.format());
  const int n = dst.width() * 3;
  for (int y = 0; y < dst.height(); ++y) {
    const uint8_t* op = o.constScanLine(y);
    uint8_t* dp = dst.scanLine(y);
    for (int i = 0; i < n; ++i) dp[i] = lerp8(dp[i], op[i], weight);
  }
}

void blend(QImage& dst, QColor other, double weight) {
  if (dst.isNull()) return;
  need(dst, QImage::Format_RGB888, "blend: the destination must be RGB888");
  const int rgb[3] = {other.red(), other.green(), other.blue()};
  for (int y = 0; y < dst.height(); ++y) {
    uint8_t* dp = dst.scanLine(y);
    for (int x = 0; x < dst.width(); ++x, dp += 3)
      for (int c = 0; c < 3; ++c) dp[c] = lerp8(dp[c], rgb[c], weight);
  }
}

QImage grey_ramp(int w, int h) {
  if (w <= 0 || h <= 0) return {};
  QImage out(w, h, QImage::Format_Grayscale8);
  if (out.isNull()) throw std::bad_alloc();
  for (int y = 0; y < h; ++y) {
    const int v = h == 1 ? 0 : int(std::lround(255.0 * y / (h - 1)));
    std::fill_n(out.scanLine(y), w, uint8_t(v));
  }
  return out;
}

QImage rotate_expand(const QImage& image, double degrees, Sampling sampling) {
  if (image.isNull()) return {};
  const bool grey = image.format() == QImage::Format_Grayscale8;
  const QImage src = grey ? image : image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  const int w = src.width(), h = src.height();
  // Sines and cosines rounded to 15 places, so quarter turns give exact
  // canvas sizes.
  const double rad = degrees * M_PI / 180.0;
  const double c = std::round(std::cos(rad) * 1e15) / 1e15, s = std::round(std::sin(rad) * 1e15) / 1e15;
  const double ex = (w * std::abs(c) + h * std::abs(s)) / 2, ey = (w * std::abs(s) + h * std::abs(c)) / 2;
  const int nw = int(std::ceil(w / 2.0 + ex) - std::floor(w / 2.0 - ex));
  const int nh = int(std::ceil(h / 2.0 + ey) - std::floor(h / 2.0 - ey));
  QImage out(nw, nh, src.format());
  if (out.isNull()) throw std::bad_alloc();
  // Forward map in pixel-centre coordinates: the source centre lands on the
  // canvas centre.
  const cv::Point2f from((w - 1) / 2.0f, (h - 1) / 2.0f);
  cv::Mat M = cv::getRotationMatrix2D(from, degrees, 1.0);
  M.at<double>(0, 2) += (nw - 1) / 2.0 - from.x;
  M.at<double>(1, 2) += (nh - 1) / 2.0 - from.y;
  const int cn = grey ? 1 : 4;
  cv::Mat dst = view(out, cn);
  cv::warpAffine(view(src, cn), dst, M, dst.size(), sampling == Sampling::Nearest ? cv::INTER_NEAREST : cv::INTER_CUBIC,
                 cv::BORDER_CONSTANT, cv::Scalar::all(0));
  if (!grey) {
    // Cubic overshoot may leave a colour above its alpha; premultiplied
    // pixels must not exceed their alpha.
    for (int y = 0; y < nh; ++y) {
      uint8_t* p = out.scanLine(y);
      for (int x = 0; x < nw; ++x, p += 4)
        for (int k = 0; k < 3; ++k) p[k] = std::min(p[k], p[3]);
    }
  }
  return out;
}

}  // namespace imaging
