// Reading photos for the renderer: always at the size the output needs.
#include "render/internal.h"

#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace render::detail {

std::pair<int, int> photo_size(const QString& path) {
  QImageReader r(path);
  r.setAutoTransform(true);
  QSize s = r.size();
  if (!s.isValid()) return {3, 2};
  if (r.transformation().testFlag(QImageIOHandler::TransformationRotate90)) s.transpose();
  return {s.width(), s.height()};
}

QImage read_photo(const QString& path, std::optional<int> max_side, bool /*shared*/) {
  QImageReader r(path);
  r.setAutoTransform(true);
  QSize s = r.size();
  if (max_side && s.isValid()) {
    const bool turned = r.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const int longest = std::max(s.width(), s.height());
    if (*max_side < longest) {
      const double f = double(*max_side) / longest;
      QSize want(std::max(1, int(std::lround(s.width() * f))), std::max(1, int(std::lround(s.height() * f))));
      (void)turned;
      r.setScaledSize(want);
    }
  }
  QImage img = r.read();
  if (img.isNull()) return {};
  return img.hasAlphaChannel() ? img.convertToFormat(QImage::Format_RGBA8888)
                               : img.convertToFormat(QImage::Format_RGB888);
}

}  // namespace render::detail
