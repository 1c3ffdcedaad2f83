/*
 * Draws a preset's still thumbnail: a photo base or the gradient is scaled to size, graded, and
 * covered with the title. preview_frame only prepares the base; preview_frame_on does the rest, so
 * callers holding a base can start there.
 */
#include "slideshow/slideshow.h"

#include "imaging/resample.h"

#include <QFileInfo>
#include <QPainter>

#include <stdexcept>

namespace slideshow {
namespace {

QString key(const jsonio::Json& p, const char* name) {
  if (!p.is_object() || !p.contains(name) || !p[name].is_string())
    throw std::invalid_argument(std::string("preview_frame: preset without ") + name);
  return QString::fromStdString(p[name].get<std::string>());
}

// (214, 170, 160) on the top row to (70, 50, 60) on the bottom row.
cv::Mat gradient(int W, int H) {
  cv::Mat out(H, W, CV_8UC3);
  for (int y = 0; y < H; ++y) {
    const double t = H > 1 ? double(y) / (H - 1) : 0.0;
    const cv::Vec3b c(uchar(214 * (1 - t) + 70 * t), uchar(170 * (1 - t) + 50 * t), uchar(160 * (1 - t) + 60 * t));
    out.row(y).setTo(c);
  }
  return out;
}

}  // namespace

QImage preview_frame(const jsonio::Json& p, const std::optional<QString>& photo, int W, int H, const QString& title,
                     const QString& sub) {
  cv::Mat base;
  if (photo && !photo->isEmpty() && QFileInfo::exists(*photo)) base = _frame_base(*photo, W, H, key(p, "fit"));
  return preview_frame_on(p, base, W, H, title, sub);
}

QImage preview_frame_on(const jsonio::Json& p, const cv::Mat& base, int W, int H, const QString& title,
                        const QString& sub) {
  const QString look = key(p, "look"), style = key(p, "title_style"), color = key(p, "title_color");
  // Called only for its exception: a preset without "fit" fails even when the base is ready or
  // empty.
  key(p, "fit");
  const cv::Mat framed = base.empty() ? gradient(W, H) : imaging::resample(base, W, H, imaging::Filter::Bicubic);
  const cv::Mat graded = apply_look(framed, look);
  QImage im(W, H, QImage::Format_RGB888);
  // Copied row by row because QImage pads its lines to four bytes: at W = 107 a row holds 321
  // bytes but takes 324.
  for (int y = 0; y < H; ++y) std::memcpy(im.scanLine(y), graded.ptr(y), size_t(W) * 3);

  // The title is laid out at four times the size, 432 x 768 for the default thumbnail, and then
  // shrunk to fit.
  const QImage layer =
      imaging::resample(_text_layer(4 * W, 4 * H, title, sub, style, color), W, H, imaging::Filter::Lanczos);
  QPainter d(&im);
  d.drawImage(0, 0, layer);
  d.end();
  return im;
}

}  // namespace slideshow
