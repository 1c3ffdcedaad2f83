#pragma once
// Large images in memory of their own: the pixels of an image of a few MB or
// more are mapped on their own and advised onto huge pages, so a process
// that makes and drops many photo-sized images (an album export) neither
// takes a page fault every 4 KB nor keeps the freed blocks resident.
#include <QImage>

namespace imaging {

// A w × h image of `format`, its pixels uninitialised as QImage(w, h,
// format) leaves them; a null image when it cannot be allocated. Copies and
// conversions behave as for any QImage; the mapping goes with the last copy.
QImage new_image(int w, int h, QImage::Format format);
inline QImage new_image(QSize size, QImage::Format format) { return new_image(size.width(), size.height(), format); }

}  // namespace imaging
