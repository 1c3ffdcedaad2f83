/*
 * Turns a photo into an enlarged base, then cuts video frames out of it. _frame_base loads the
 * photo and either crops it to fill the base or hands it to blurred_layout. _kb resamples the box
 * that _kb_box derives from the photo's index and the time t; the base's extra margin gives that
 * box room to move.
 */
#include "slideshow/slideshow.h"

#include "imaging/compose.h"
#include "imaging/resample.h"
#include "pixelgate/pixelgate.h"
#include "render/render.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace slideshow {
namespace {

constexpr double OVERSIZE = 1.12;

// The loaded photo as R, G, B values: a view of an RGB888 image (which must
// outlive it), or a copy with the alpha channel dropped, unblended.
cv::Mat rgb_of(const QImage& im) {
  if (im.format() == QImage::Format_RGB888)
    return cv::Mat(im.height(), im.width(), CV_8UC3, const_cast<uchar*>(im.constBits()), size_t(im.bytesPerLine()));
  const QImage straight = im.format() == QImage::Format_RGBA8888 ? im : im.convertToFormat(QImage::Format_RGBA8888);
  const cv::Mat rgba(straight.height(), straight.width(), CV_8UC4, const_cast<uchar*>(straight.constBits()),
                     size_t(straight.bytesPerLine()));
  cv::Mat rgb;
  cv::cvtColor(rgba, rgb, cv::COLOR_RGBA2RGB);
  return rgb;
}

QRectF box_of(const render::Box& b) { return QRectF(QPointF(b.x0, b.y0), QPointF(b.x1, b.y1)); }

// The whole photo across the width over a blurred, darkened copy of its
// centred crop.
cv::Mat blurred_layout(const cv::Mat& photo, const QRectF& box, int BW, int BH) {
  const int w = photo.cols, h = photo.rows;
  cv::Mat small = imaging::resample(photo, box, std::max(1, BW / 8), std::max(1, BH / 8), imaging::Filter::Bilinear);
  // Blurring at an eighth of the size makes a sigma of 6 act like about 48 in the base, for far
  // less work.
  imaging::gaussian_blur(small, 6.0, imaging::Edge::Extend);
  cv::Mat base = imaging::resample(small, BW, BH, imaging::Filter::Bilinear);
  uchar dark[256];
  for (int v = 0; v < 256; ++v) dark[v] = uchar(std::trunc(v + 0.25 * (0 - v)));
  cv::LUT(base, cv::Mat(1, 256, CV_8U, dark), base);
  // A 4000 x 3000 photo in a 1209 x 2150 base gets nh = 906, starting at row 622. A very wide
  // photo still gets one row.
  const int nh = std::clamp(int(double(qint64(h) * BW) / w), 1, BH);
  const cv::Mat fg = imaging::resample(photo, BW, nh, imaging::Filter::Lanczos);
  fg.copyTo(base.rowRange((BH - nh) / 2, (BH - nh) / 2 + nh));
  return base;
}

}  // namespace

cv::Mat _frame_base(const QString& path, int W, int H, const QString& fit) {
  const int BW = int(W * OVERSIZE), BH = int(H * OVERSIZE);
  const QImage loaded = pixelgate::load(path, 2 * std::max(BW, BH));
  const cv::Mat photo = rgb_of(loaded);
  const int w = photo.cols, h = photo.rows;
  const QRectF box = box_of(render::crop_box(w, h, BW, BH, 1.0, 0.0, 0.0));
  // Tall photos are cropped whatever the fit: in a 1209 x 2150 base the limit is about 1.42, so a
  // 2:3 portrait (1.5) is cropped and a 3:4 one (1.33) gets the blurred layout.
  if (fit == QLatin1String("cover") || double(h) / w >= (double(BH) / BW) * 0.8)
    return imaging::resample(photo, box, BW, BH, imaging::Filter::Lanczos);
  return blurred_layout(photo, box, BW, BH);
}

QRectF _kb_box(int BW, int BH, int W, int H, double t, int idx, bool on) {
  if (!on) {
    const double x0 = (BW - W) / 2.0, y0 = (BH - H) / 2.0;
    return QRectF(x0, y0, W, H);
  }
  // Even photos zoom in as t grows, odd ones zoom out.
  const double z = idx % 2 == 0 ? 1.0 + 0.1 * t : 1.0 + 0.1 * (1.0 - t);
  const double cw = BW / (OVERSIZE * z), ch = BH / (OVERSIZE * z);
  const double d = idx % 3 == 0 ? -1.0 : 1.0;
  // The pan uses at most 0.3 of the side margin, so the box stays inside the base for t in 0..1.
  const double x0 = (BW - cw) / 2.0 + ((BW - cw) / 2.0 * 0.6) * (t - 0.5) * d;
  const double y0 = (BH - ch) / 2.0;
  return QRectF(QPointF(x0, y0), QPointF(x0 + cw, y0 + ch));
}

cv::Mat _kb(const cv::Mat& base, int W, int H, double t, int idx, bool on) {
  return imaging::resample(base, _kb_box(base.cols, base.rows, W, H, t, idx, on), W, H, imaging::Filter::Bilinear);
}

}  // namespace slideshow
