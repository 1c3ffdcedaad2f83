#pragma once
// Conversions of the application's images (QImage in RGB888 or RGBA8888, as
// the image loader returns them) for display. Transparency is kept.
#include <QImage>
#include <QPixmap>

namespace ui::common {

// A pixmap showing the image; RGBA images stay transparent where they are.
// Must be called on the GUI thread. A null image gives a null pixmap.
QPixmap pil_to_pixmap(const QImage& image);

// The image as a premultiplied ARGB32 QImage (alpha kept; opaque for images
// without alpha), ready for painting and composition modes.
QImage pil_to_qimage(const QImage& image);

}  // namespace ui::common
