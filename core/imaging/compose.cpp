#include "imaging/compose.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace imaging {
namespace {

int bytes_per_pixel(QImage::Format f) {
  switch (f) {
    case QImage::Format_Grayscale8: return 1;
    case QImage::Format_RGB888: return 3;
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGB32: return 4;
    default: return 0;
  }
}

bool rgb_or_rgba(const QImage& im) {
  return im.format() == QImage::Format_RGB888 || im.format() == QImage::Format_RGBA8888;
}

// x / 255 rounded, for x in 0..255*255.
inline uint32_t div255(uint32_t x) { return (x + 128 + ((x + 128) >> 8)) >> 8; }

// Mixes one row: n pixels of src over dst, coverage = mask × src alpha.
void over_row(uint8_t* d, int dcn, const uint8_t* s, int scn, const uint8_t* m, int n) {
  for (int x = 0; x < n; ++x, d += dcn, s += scn) {
    uint32_t a = m ? m[x] : 255;
    if (scn == 4) a = div255(a * s[3]);
    if (a == 0) continue;
    if (dcn == 3 || d[3] == 255) {
      for (int c = 0; c < 3; ++c) d[c] = uint8_t(div255(s[c] * a + d[c] * (255 - a)));
      continue;
    }
    // Straight alpha under: out = (s·a + d·da·(1−a)) / (a + da·(1−a)).
    const uint32_t da = div255(uint32_t(d[3]) * (255 - a));
    const uint32_t oa = a + da;
    for (int c = 0; c < 3; ++c) d[c] = uint8_t((s[c] * a + d[c] * da + oa / 2) / oa);
    d[3] = uint8_t(oa);
  }
}

void over(QImage& dst, const QImage& src, const QImage* mask, QPoint at) {
  if (!rgb_or_rgba(dst) || !rgb_or_rgba(src))
    throw std::invalid_argument("compose: expected RGB888 or RGBA8888 images");
  if (mask && (mask->format() != QImage::Format_Grayscale8 || mask->size() != src.size()))
    throw std::invalid_argument("compose: the mask must be Grayscale8 of the source's size");
  const QRect area = QRect(at, src.size()).intersected(dst.rect());
  if (area.isEmpty()) return;
  const int dcn = dst.hasAlphaChannel() ? 4 : 3, scn = src.hasAlphaChannel() ? 4 : 3;
  const int sx = area.x() - at.x(), sy = area.y() - at.y();
  uint8_t* dbits = dst.bits();  // detaches once, before the rows are split
  cv::parallel_for_(cv::Range(0, area.height()), [&](const cv::Range& r) {
    for (int y = r.start; y < r.end; ++y) {
      uint8_t* d = dbits + qsizetype(area.y() + y) * dst.bytesPerLine() + qsizetype(area.x()) * dcn;
      const uint8_t* s = src.constScanLine(sy + y) + qsizetype(sx) * scn;
      const uint8_t* m = mask ? mask->constScanLine(sy + y) + sx : nullptr;
      over_row(d, dcn, s, scn, m, area.width());
    }
  }, std::max(1, std::min(area.height() / 32, 64)));
}

}  // namespace

void gaussian_blur(cv::Mat& img, double sigma, Edge edge) {
  if (img.empty() || !(sigma > 0.3)) return;
  if (img.depth() != CV_8U || img.channels() > 4) throw std::invalid_argument("gaussian_blur: expected an 8-bit image");
  cv::GaussianBlur(img, img, cv::Size(0, 0), sigma, sigma,
                   edge == Edge::Zero ? cv::BORDER_CONSTANT : cv::BORDER_REPLICATE);
}

void gaussian_blur(QImage& img, double sigma, Edge edge) {
  if (img.isNull() || !(sigma > 0.3)) return;
  const int cn = bytes_per_pixel(img.format());
  if (cn == 0) throw std::invalid_argument("gaussian_blur: unsupported image format");
  cv::Mat m(img.height(), img.width(), CV_8UC(cn), img.bits(), size_t(img.bytesPerLine()));
  gaussian_blur(m, sigma, edge);
}

QImage mask_alpha(const QImage& img, const QImage& mask) {
  if (mask.format() != QImage::Format_Grayscale8 || mask.size() != img.size())
    throw std::invalid_argument("mask_alpha: the mask must be Grayscale8 of the image's size");
  QImage out = img.convertToFormat(QImage::Format_RGBA8888);
  for (int y = 0; y < out.height(); ++y) {
    uchar* px = out.scanLine(y);
    const uchar* m = mask.constScanLine(y);
    for (int x = 0; x < out.width(); ++x) px[4 * x + 3] = static_cast<uchar>((px[4 * x + 3] * m[x] + 127) / 255);
  }
  return out;
}

QImage warp_box(const QImage& src, const QRectF& rect, int w, int h) {
  if (!rgb_or_rgba(src)) throw std::invalid_argument("warp_box: expected an RGB888 or RGBA8888 image");
  const int type = src.format() == QImage::Format_RGBA8888 ? CV_8UC4 : CV_8UC3;
  const cv::Mat in(src.height(), src.width(), type, const_cast<uchar*>(src.constBits()),
                   static_cast<size_t>(src.bytesPerLine()));
  cv::Mat work = in;
  QRectF box = rect;
  const double sx = box.width() / w, sy = box.height() / h;
  if (sx > 1.5 || sy > 1.5) {
    // Much larger than the result: average the covered part down first so
    // the final resampling does not alias.
    const int x0 = std::clamp(int(std::floor(box.left())), 0, src.width() - 1);
    const int y0 = std::clamp(int(std::floor(box.top())), 0, src.height() - 1);
    const int x1 = std::clamp(int(std::ceil(box.right())), x0 + 1, src.width());
    const int y1 = std::clamp(int(std::ceil(box.bottom())), y0 + 1, src.height());
    const int tw = std::max(1, int(std::lround((x1 - x0) / sx))), th = std::max(1, int(std::lround((y1 - y0) / sy)));
    cv::resize(in(cv::Rect(x0, y0, x1 - x0, y1 - y0)), work, cv::Size(tw, th), 0, 0, cv::INTER_AREA);
    const double fx = double(tw) / (x1 - x0), fy = double(th) / (y1 - y0);
    box = QRectF(QPointF((box.left() - x0) * fx, (box.top() - y0) * fy),
                 QPointF((box.right() - x0) * fx, (box.bottom() - y0) * fy));
  }
  const double a = box.width() / w, d = box.height() / h;
  const cv::Mat M = (cv::Mat_<double>(2, 3) << a, 0, box.left() + 0.5 * a - 0.5, 0, d, box.top() + 0.5 * d - 0.5);
  QImage out(w, h, src.format());
  if (out.isNull()) throw std::bad_alloc();
  cv::Mat o(h, w, type, out.bits(), static_cast<size_t>(out.bytesPerLine()));
  cv::warpAffine(work, o, M, o.size(), cv::INTER_CUBIC | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
  return out;
}

void paste_masked(QImage& dst, const QImage& src, const QImage& mask, QPoint at) { over(dst, src, &mask, at); }

void alpha_over(QImage& dst, const QImage& src, QPoint at) { over(dst, src, nullptr, at); }

}  // namespace imaging
