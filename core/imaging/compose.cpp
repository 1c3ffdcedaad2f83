/*
 * Composites, blurs, resamples and rotates 8-bit images. The pasting functions describe their
 * source as a Layer and pass it to over, which clips it to the destination and has over_row mix it
 * row by row. Blurring, box resampling and rotation instead let OpenCV work directly on QImage
 * memory through the cv::Mat headers of view. The functions that write rows in parallel take the
 * destination's bits() once beforehand, because that call may detach shared pixels and so replace
 * the buffer under the other threads.
 */
#include "imaging/compose.h"
#include "imaging/bigimage.h"
#include "imaging/warp.h"

#include <QRect>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

namespace imaging {
namespace {

// Zero marks a format without a direct byte layout here: gaussian_blur refuses it, filled_image
// falls back to QImage::fill.
int bytes_per_pixel(QImage::Format f) {
  switch (f) {
    case QImage::Format_Grayscale8: return 1;
    case QImage::Format_RGB888: return 3;
    case QImage::Format_RGB32:
    case QImage::Format_RGBX8888:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied: return 4;
    default: return 0;
  }
}

// A cv::Mat header over the image's own pixels.
cv::Mat view(QImage& im, int cn) {
  // bits() detaches the image first, so writes through the header don't reach other QImages that
  // shared the pixels. The header owns nothing: the image must outlive it and keep its buffer
  // meanwhile.
  return cv::Mat(im.height(), im.width(), CV_8UC(cn), im.bits(), size_t(im.bytesPerLine()));
}
// The const_cast only satisfies cv::Mat's constructor. Nothing is detached, so the pixels may be
// shared and this header must only be read from.
cv::Mat view(const QImage& im, int cn) {
  return cv::Mat(im.height(), im.width(), CV_8UC(cn), const_cast<uchar*>(im.constBits()),
                 size_t(im.bytesPerLine()));
}

bool rgb_or_rgba(const QImage& im) {
  return im.format() == QImage::Format_RGB888 || im.format() == QImage::Format_RGBA8888;
}

void need(const QImage& im, QImage::Format f, const char* what) {
  if (im.format() != f) throw std::invalid_argument(what);
}

// x / 255 rounded, for x in 0..255*255.
inline uint32_t div255(uint32_t x) { return (x + 128 + ((x + 128) >> 8)) >> 8; }

// What is laid over the destination: pixel (x, y) at bits + y·stride + x·step
// (stride and step 0 for a flat colour).
struct Layer {
  // Borrowed: the image or colour array behind it has to stay alive until over returns.
  const uint8_t* bits;
  qsizetype stride;
  int step;
  bool alpha;   // byte 3 is alpha
  bool premul;  // colours already multiplied by it
  QSize size;
};

// Throws for any other format, because over_row reads bytes 0 to 2 as the colours and, with alpha
// set, byte 3 as the alpha.
Layer layer_of(const QImage& src) {
  const QImage::Format f = src.format();
  if (f != QImage::Format_RGB888 && f != QImage::Format_RGBA8888 && f != QImage::Format_RGBA8888_Premultiplied)
    throw std::invalid_argument("compose: expected an RGB888 or RGBA8888 source");
  const bool alpha = f != QImage::Format_RGB888;
  return {src.constBits(), src.bytesPerLine(), alpha ? 4 : 3, alpha, f == QImage::Format_RGBA8888_Premultiplied,
          src.size()};
}

// Mixes one row: n pixels of the layer over dst, coverage = mask × layer alpha.
void over_row(uint8_t* d, int dcn, const uint8_t* s, const Layer& l, const uint8_t* m, int n) {
  for (int x = 0; x < n; ++x, d += dcn, s += l.step) {
    const uint32_t mv = m ? m[x] : 255;
    // Effective coverage of the layer at this pixel: a mask of 128 over a source alpha of 128
    // gives div255(16384) = 64.
    const uint32_t a = l.alpha ? div255(mv * s[3]) : mv;
    // Besides saving work, this keeps oa above zero in the divisions below.
    if (a == 0) continue;
    // Over an opaque pixel the result is opaque too, so the shorter formulas below leave d[3]
    // alone.
    const bool opaque_under = dcn == 3 || d[3] == 255;
    if (l.premul) {
      if (a == 255 && !m) {  // opaque: the source's colours as they are
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        if (dcn == 4) d[3] = 255;
        continue;
      }
      // The colours carry their alpha already; the mask scales them too.
      uint32_t c[3];
      for (int k = 0; k < 3; ++k) c[k] = m ? div255(s[k] * mv) : s[k];
      if (opaque_under) {
        // The source term already contains its coverage, so only the destination is weighted. The
        // limit of 255 matters only for a source colour above its own alpha, which would otherwise
        // wrap round in the byte.
        for (int k = 0; k < 3; ++k) d[k] = uint8_t(std::min<uint32_t>(255, c[k] + div255(d[k] * (255 - a))));
        continue;
      }
      const uint32_t da = div255(uint32_t(d[3]) * (255 - a)), oa = a + da;
      // The destination holds straight alpha, so the sum is divided by the new alpha oa. c[k] is
      // already scaled by the coverage, hence times 255 where the straight formula below has s[k]
      // * a.
      for (int k = 0; k < 3; ++k) d[k] = uint8_t(std::min<uint32_t>(255, (c[k] * 255 + d[k] * da + oa / 2) / oa));
      d[3] = uint8_t(oa);
      continue;
    }
    if (opaque_under) {
      // The two weights add up to 255, so the sum stays within the 255*255 that div255 accepts.
      for (int k = 0; k < 3; ++k) d[k] = uint8_t(div255(s[k] * a + d[k] * (255 - a)));
      continue;
    }
    // Straight alpha under: out = (s·a + d·da·(1−a)) / (a + da·(1−a)).
    const uint32_t da = div255(uint32_t(d[3]) * (255 - a));
    // With a = 128 over a destination alpha of 128, da is 64 and oa 192; a source colour of 100
    // over 200 then gives (12800 + 12800 + 96) / 192 = 133.
    const uint32_t oa = a + da;
    for (int k = 0; k < 3; ++k) d[k] = uint8_t((s[k] * a + d[k] * da + oa / 2) / oa);
    d[3] = uint8_t(oa);
  }
}

// Shared by all pasting: l is laid with its top-left corner at `at`, which may be negative or
// beyond dst. A null mask pointer means full coverage, whereas a mask that is given must match the
// layer's size exactly, as both are read at the same offsets.
void over(QImage& dst, const Layer& l, const QImage* mask, QPoint at) {
  if (!rgb_or_rgba(dst)) throw std::invalid_argument("compose: expected an RGB888 or RGBA8888 destination");
  if (mask && (mask->format() != QImage::Format_Grayscale8 || mask->size() != l.size))
    throw std::invalid_argument("compose: the mask must be Grayscale8 of the source's size");
  const QRect area = QRect(at, l.size).intersected(dst.rect());
  if (area.isEmpty()) return;
  const int dcn = dst.hasAlphaChannel() ? 4 : 3;
  // The first layer pixel that is visible: pasted at x = -10, the area starts at 0 and sx is 10,
  // so ten source columns are skipped.
  const int sx = area.x() - at.x(), sy = area.y() - at.y();
  // Plain row copies need opaque pixels of three bytes on both sides; a flat colour has step 0 and
  // doesn't qualify.
  const bool copy = !mask && !l.alpha && dcn == 3 && l.step == 3;
  uint8_t* dbits = dst.bits();  // detaches once, before the rows are split
  cv::parallel_for_(cv::Range(0, area.height()), [&](const cv::Range& r) {
    for (int y = r.start; y < r.end; ++y) {
      uint8_t* d = dbits + qsizetype(area.y() + y) * dst.bytesPerLine() + qsizetype(area.x()) * dcn;
      const uint8_t* s = l.bits + qsizetype(sy + y) * l.stride + qsizetype(sx) * l.step;
      if (copy) {
        std::memcpy(d, s, size_t(area.width()) * 3);
        continue;
      }
      const uint8_t* m = mask ? mask->constScanLine(sy + y) + sx : nullptr;
      over_row(d, dcn, s, l, m, area.width());
    }
  }, std::max(1, std::min(area.height() / 32, 64)));
}

// Truncates instead of rounding: from 10 to 20 with weight 0.25 is 12.5 and gives 12. The clamp
// catches weights outside 0..1.
inline uint8_t lerp8(int a, int b, double w) {
  const int v = int(double(a) + w * (double(b) - double(a)));
  return uint8_t(std::clamp(v, 0, 255));
}

// fn(y0, y1) over bands of the rows on OpenCV's pool.
template <typename Fn>
void bands(int rows, Fn fn) {
  // Aims at about 32 rows per stripe, with 1 to 64 stripes: 1000 rows ask for 31. fn runs on
  // several threads at once, so it may write only to its own rows.
  cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& r) { fn(r.start, r.end); },
                    std::max(1, std::min(rows / 32, 64)));
}

}  // namespace

void gaussian_blur(cv::Mat& img, double sigma, Edge edge) {
  // Written as a negated comparison so that a NaN sigma is turned away as well.
  if (img.empty() || !(sigma > 0.3)) return;
  if (img.depth() != CV_8U || img.channels() > 4) throw std::invalid_argument("gaussian_blur: expected an 8-bit image");
  // The empty size lets OpenCV derive the kernel from sigma; blurred_box relies on the same
  // derivation.
  cv::GaussianBlur(img, img, cv::Size(0, 0), sigma, sigma,
                   edge == Edge::Extend ? cv::BORDER_REPLICATE : cv::BORDER_CONSTANT);
}

void gaussian_blur(QImage& img, double sigma, Edge edge) {
  if (img.isNull() || !(sigma > 0.3)) return;
  const QImage::Format f = img.format();
  const int cn = bytes_per_pixel(f);
  if (cn == 0) throw std::invalid_argument("gaussian_blur: unsupported image format");
  // Decided from the caller's format, before any conversion.
  if (edge == Edge::Auto) edge = img.hasAlphaChannel() ? Edge::Zero : Edge::Extend;
  // Blurring straight alpha would mix in the hidden colours of transparent pixels; premultiplied,
  // they weigh nothing.
  const bool straight = f == QImage::Format_ARGB32 || f == QImage::Format_RGBA8888;
  if (straight)
    img.convertTo(f == QImage::Format_ARGB32 ? QImage::Format_ARGB32_Premultiplied
                                             : QImage::Format_RGBA8888_Premultiplied);
  // Taken only after the conversion, which may move the pixels to another buffer.
  cv::Mat m = view(img, cn);
  gaussian_blur(m, sigma, edge);
  if (straight) img.convertTo(f);
}

void paste_masked(QImage& dst, const QImage& src, const QImage& mask, QPoint at) {
  if (dst.isNull() || src.isNull()) return;
  over(dst, layer_of(src), &mask, at);
}

void alpha_over(QImage& dst, const QImage& src, QPoint at) {
  if (dst.isNull() || src.isNull()) return;
  over(dst, layer_of(src), nullptr, at);
}

void fill_through(QImage& dst, QColor colour, const QImage& mask, QPoint at) {
  if (dst.isNull() || mask.isNull()) return;
  const uint8_t rgb[3] = {uint8_t(colour.red()), uint8_t(colour.green()), uint8_t(colour.blue())};
  // Stride and step 0 make every pixel read the same three bytes. The layer takes its size from
  // the mask, and the colour's own alpha is not used.
  over(dst, Layer{rgb, 0, 0, false, false, mask.size()}, &mask, at);
}

QImage mask_alpha(const QImage& img, const QImage& mask) {
  if (mask.format() != QImage::Format_Grayscale8 || mask.size() != img.size())
    throw std::invalid_argument("mask_alpha: the mask must be Grayscale8 of the image's size");
  if (img.format() == QImage::Format_RGB888) {
    // Opaque pixels: (255 * m + 127) / 255 is m itself.
    QImage out = new_image(img.size(), QImage::Format_RGBA8888);
    if (out.isNull()) throw std::bad_alloc();
    for (int y = 0; y < out.height(); ++y) {
      const uchar* in = img.constScanLine(y);
      const uchar* m = mask.constScanLine(y);
      uchar* px = out.scanLine(y);
      for (int x = 0; x < out.width(); ++x, in += 3, px += 4) {
        px[0] = in[0];
        px[1] = in[1];
        px[2] = in[2];
        px[3] = m[x];
      }
    }
    return out;
  }
  // The result may share its pixels with img when that is RGBA8888 already; scanLine detaches it
  // before the first write.
  QImage out = img.convertToFormat(QImage::Format_RGBA8888);
  for (int y = 0; y < out.height(); ++y) {
    uchar* px = out.scanLine(y);
    const uchar* m = mask.constScanLine(y);
    // Rounded to nearest: alpha 200 under mask 128 is (25600 + 127) / 255 = 100.
    for (int x = 0; x < out.width(); ++x) px[4 * x + 3] = static_cast<uchar>((px[4 * x + 3] * m[x] + 127) / 255);
  }
  return out;
}

QImage warp_box(const QImage& src, const QRectF& rect, int w, int h) {
  if (!rgb_or_rgba(src)) throw std::invalid_argument("warp_box: expected an RGB888 or RGBA8888 image");
  const int type = src.format() == QImage::Format_RGBA8888 ? CV_8UC4 : CV_8UC3;
  const cv::Mat in = view(src, CV_MAT_CN(type));
  cv::Mat work = in;
  QRectF box = rect;
  // Source pixels per result pixel on each axis. w and h must be positive.
  const double sx = box.width() / w, sy = box.height() / h;
  if (sx > 1.5 || sy > 1.5) {
    // Much larger than the result: average the covered part down first so
    // the final resampling does not alias.
    const int x0 = std::clamp(int(std::floor(box.left())), 0, src.width() - 1);
    // The covered part is widened to whole pixels and kept inside the image, at least one pixel
    // each way, so the crop below is valid even for a box that lies partly or wholly outside.
    const int y0 = std::clamp(int(std::floor(box.top())), 0, src.height() - 1);
    const int x1 = std::clamp(int(std::ceil(box.right())), x0 + 1, src.width());
    const int y1 = std::clamp(int(std::ceil(box.bottom())), y0 + 1, src.height());
    // Reduces to about one pixel per result pixel. A box from 10.5 to 310.5 for w = 100 has sx =
    // 3, covers columns 10 to 310 (301 of them) and gives tw = 100.
    const int tw = std::max(1, int(std::lround((x1 - x0) / sx))), th = std::max(1, int(std::lround((y1 - y0) / sy)));
    cv::resize(in(cv::Rect(x0, y0, x1 - x0, y1 - y0)), work, cv::Size(tw, th), 0, 0, cv::INTER_AREA);
    const double fx = double(tw) / (x1 - x0), fy = double(th) / (y1 - y0);
    // The box moves into the reduced picture's coordinates by the real factors, since tw and th
    // were rounded. In the same example fx is 100/301, so the left edge 10.5 becomes about 0.17
    // and the fractional position survives.
    box = QRectF(QPointF((box.left() - x0) * fx, (box.top() - y0) * fy),
                 QPointF((box.right() - x0) * fx, (box.bottom() - y0) * fy));
  }
  const double a = box.width() / w, d = box.height() / h;
  QImage out = new_image(w, h, src.format());
  if (out.isNull()) throw std::bad_alloc();
  cv::Mat o = view(out, CV_MAT_CN(type));
  // Result pixel i has its centre at left + (i + 0.5) * a measured from the picture's edge; the
  // final 0.5 is taken off because pixel centres count as whole numbers. At a = 1 and left = 0 the
  // offset is 0.
  warp_scaled_cubic(work, o, a, box.left() + 0.5 * a - 0.5, d, box.top() + 0.5 * d - 0.5);
  return out;
}

void blend(QImage& dst, const QImage& other, double weight) {
  if (dst.isNull()) return;
  need(dst, QImage::Format_RGB888, "blend: the destination must be RGB888");
  if (other.size() != dst.size()) throw std::invalid_argument("blend: images differ in size");
  // Holds its own reference to the pixels, so it stays valid and unchanged even when other shares
  // them with dst, which detaches below.
  const QImage o = other.format() == dst.format() ? other : other.convertToFormat(dst.format());
  const int n = dst.width() * 3;
  uint8_t* bits = dst.bits();  // detaches once, before the rows are split
  bands(dst.height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* op = o.constScanLine(y);
      uint8_t* dp = bits + qsizetype(y) * dst.bytesPerLine();
      for (int i = 0; i < n; ++i) dp[i] = lerp8(dp[i], op[i], weight);
    }
  });
}

void blend(QImage& dst, QColor other, double weight) {
  if (dst.isNull()) return;
  need(dst, QImage::Format_RGB888, "blend: the destination must be RGB888");
  // Each channel's result depends on its own value only: one table per channel.
  uint8_t lut[3][256];
  const int rgb[3] = {other.red(), other.green(), other.blue()};
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) lut[c][v] = lerp8(v, rgb[c], weight);
  uint8_t* bits = dst.bits();
  const int w = dst.width();
  bands(dst.height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* dp = bits + qsizetype(y) * dst.bytesPerLine();
      for (int x = 0; x < w; ++x, dp += 3) {
        dp[0] = lut[0][dp[0]];
        dp[1] = lut[1][dp[1]];
        dp[2] = lut[2][dp[2]];
      }
    }
  });
}

QImage premultiplied_rgba(const QImage& image) {
  // Covers null images as well, whose format is not RGB888.
  if (image.format() != QImage::Format_RGB888) return image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  const int w = image.width();
  QImage out = new_image(w, image.height(), QImage::Format_RGBA8888_Premultiplied);
  if (out.isNull()) throw std::bad_alloc();
  uint8_t* bits = out.bits();
  bands(image.height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* in = image.constScanLine(y);
      uint8_t* px = bits + qsizetype(y) * out.bytesPerLine();
      for (int x = 0; x < w; ++x, in += 3, px += 4) {
        px[0] = in[0];
        px[1] = in[1];
        px[2] = in[2];
        // At full alpha the premultiplied colours equal the straight ones, so the bytes above are
        // copied unscaled.
        px[3] = 255;
      }
    }
  });
  return out;
}

QImage filled_image(int w, int h, QImage::Format format, QColor colour) {
  if (w <= 0 || h <= 0) return {};
  QImage out = new_image(w, h, format);
  if (out.isNull()) return out;
  const int bpp = bytes_per_pixel(format);
  if (bpp == 0) {
    out.fill(colour);
    return out;
  }
  // One row filled by Qt (its own colour conversion), copied to the others.
  QImage row(w, 1, format);
  if (row.isNull()) return {};
  row.fill(colour);
  const uint8_t* src = row.constBits();
  uint8_t* bits = out.bits();
  // Pixel bytes only; the padding at the end of a row is not written.
  const size_t n = size_t(w) * size_t(bpp);
  bands(h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) std::memcpy(bits + qsizetype(y) * out.bytesPerLine(), src, n);
  });
  return out;
}

QImage blurred_box(QSize size, QRect box, uint8_t value, double sigma) {
  const int W = size.width(), H = size.height();
  QImage out = filled_image(W, H, QImage::Format_Grayscale8, QColor(0, 0, 0));
  if (out.isNull()) return out;
  box = box.intersected(out.rect());
  // OpenCV's kernel size for an 8-bit image; m keeps two kernels of the
  // flat inside next to each cut.
  const int ksize = int(std::lround(sigma * 3 * 2 + 1)) | 1;
  // For sigma 10, ksize is 61 and m is 122, so the shortcut needs a box more than 244 pixels wide
  // and high. The blur reaches only 30 pixels to each side, far less than m.
  const int m = 2 * ksize;
  if (!(sigma > 0.3) || box.width() <= 2 * m || box.height() <= 2 * m) {
    // An empty box has no rows to fill here or fills them with zero width, and the image stays
    // black.
    for (int y = box.top(); y <= box.bottom(); ++y) std::memset(out.scanLine(y) + box.left(), value, size_t(box.width()));
    gaussian_blur(out, sigma, Edge::Zero);
    return out;
  }
  // Kept: columns [0, a) and [W - b, W), rows [0, c) and [H - d, H).
  const int a = box.left() + m, b = W - (box.right() + 1 - m);
  const int c = box.top() + m, d = H - (box.bottom() + 1 - m);
  cv::Mat cut(c + d, a + b, CV_8UC1, cv::Scalar(0));
  // Both flat ends of the box meet in the copy, so it is 2 * m on each side there, while the
  // margins around it keep their full size and the blur meets the same borders.
  cut(cv::Rect(box.left(), box.top(), 2 * m, 2 * m)).setTo(value);
  gaussian_blur(cut, sigma, Edge::Zero);
  uint8_t* bits = out.bits();
  bands(H, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      // A middle row is like the first row of the lower part (itself far
      // from both edges); likewise a middle column.
      const int from = y < c ? y : (y >= H - d ? y - (H - d) + c : c);
      const uint8_t* in = cut.ptr<uint8_t>(from);
      uint8_t* row = bits + qsizetype(y) * out.bytesPerLine();
      std::memcpy(row, in, size_t(a));
      // Column a of the copy lies in the flat middle, so its value stands for all columns left
      // out, also in rows where the shadow fades.
      std::memset(row + a, in[a], size_t(W - b - a));
      std::memcpy(row + (W - b), in + a, size_t(b));
    }
  });
  return out;
}

QImage grey_ramp(int w, int h) {
  if (w <= 0 || h <= 0) return {};
  QImage out(w, h, QImage::Format_Grayscale8);
  if (out.isNull()) throw std::bad_alloc();
  for (int y = 0; y < h; ++y) {
    // A single row would divide by zero, hence the separate case. For h = 5, row 1 is 63.75 and
    // becomes 64.
    const int v = h == 1 ? 0 : int(std::lround(255.0 * y / (h - 1)));
    std::fill_n(out.scanLine(y), w, uint8_t(v));
  }
  return out;
}

QImage rotate_expand(const QImage& image, double degrees, Sampling sampling) {
  if (image.isNull()) return {};
  const bool grey = image.format() == QImage::Format_Grayscale8;
  // Premultiplied, so that interpolation near transparent pixels and the empty border brings in no
  // stray colour.
  const QImage src = grey ? image : premultiplied_rgba(image);
  const int w = src.width(), h = src.height();
  // Sines and cosines rounded to 15 places, so quarter turns give exact
  // canvas sizes.
  const double rad = degrees * M_PI / 180.0;
  const double c = std::round(std::cos(rad) * 1e15) / 1e15, s = std::round(std::sin(rad) * 1e15) / 1e15;
  const double ex = (w * std::abs(c) + h * std::abs(s)) / 2, ey = (w * std::abs(s) + h * std::abs(c)) / 2;
  // The span is taken about the source centre and rounded outward on each side. For 100 × 50
  // turned by 90 degrees ex is 25 and ey 50, so the canvas is (75 - 25) × (75 + 25), that is 50 ×
  // 100.
  const int nw = int(std::ceil(w / 2.0 + ex) - std::floor(w / 2.0 - ex));
  const int nh = int(std::ceil(h / 2.0 + ey) - std::floor(h / 2.0 - ey));
  QImage out = new_image(nw, nh, src.format());  // every pixel is written below
  if (out.isNull()) throw std::bad_alloc();
  // Forward map in pixel-centre coordinates: the source centre lands on the
  // canvas centre.
  const cv::Point2f from((w - 1) / 2.0f, (h - 1) / 2.0f);
  cv::Mat M = cv::getRotationMatrix2D(from, degrees, 1.0);
  // The matrix keeps the source centre fixed, so the shift between the two centres is added: in
  // the 100 × 50 example 24.5 - 49.5 = -25 across and +25 down.
  M.at<double>(0, 2) += (nw - 1) / 2.0 - from.x;
  M.at<double>(1, 2) += (nh - 1) / 2.0 - from.y;
  const int cn = grey ? 1 : 4;
  cv::Mat dst = view(out, cn);
  // dst already has the requested size and type, so OpenCV writes into out's own pixels instead of
  // allocating a new array.
  cv::warpAffine(view(src, cn), dst, M, dst.size(), sampling == Sampling::Nearest ? cv::INTER_NEAREST : cv::INTER_CUBIC,
                 cv::BORDER_CONSTANT, cv::Scalar::all(0));
  if (!grey) {
    // Cubic overshoot may leave a colour above its alpha; premultiplied
    // pixels must not exceed their alpha.
    uint8_t* bits = out.bits();
    bands(nh, [&](int y0, int y1) {
      for (int y = y0; y < y1; ++y) {
        uint8_t* p = bits + qsizetype(y) * out.bytesPerLine();
        for (int x = 0; x < nw; ++x, p += 4)
          for (int k = 0; k < 3; ++k) p[k] = std::min(p[k], p[3]);
      }
    });
  }
  return out;
}

}  // namespace imaging
