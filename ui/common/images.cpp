/*
 * Converts images for display, going through premultiplied ARGB32 where there is alpha; an image
 * already in that format is returned unconverted, and null stays null.
 */
#include "common/images.h"

namespace ui::common {

QImage pil_to_qimage(const QImage& image) {
  if (image.isNull()) return {};
  if (image.format() == QImage::Format_ARGB32_Premultiplied) return image;
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QPixmap pil_to_pixmap(const QImage& image) {
  if (image.isNull()) return {};
  if (!image.hasAlphaChannel()) return QPixmap::fromImage(image);
  return QPixmap::fromImage(pil_to_qimage(image));
}

}  // namespace ui::common
