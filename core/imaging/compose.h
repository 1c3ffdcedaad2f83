#pragma once
// Compositing helpers on 8-bit QImages: Gaussian blur, pasting (opaque,
// through a mask, through the image's own alpha), blends, a grey ramp and
// rotation onto an enlarged canvas. Destinations are changed in place;
// everything pasted is clipped to the destination.
#include <QColor>
#include <QImage>
#include <QPoint>

namespace imaging {

// What lies beyond the image's edge while blurring.
enum class Edge {
  Auto,         // Transparent for images with alpha, else Extend
  Extend,       // the edge pixels repeat (opaque photos keep their border colour)
  Transparent,  // zero: a layer fades out toward its border
};

// Gaussian blur in place with standard deviation `sigma` pixels (the blur
// "radius"). Images with alpha are blurred premultiplied and keep their
// format. sigma <= 0 leaves the image unchanged. Grey, RGB888, RGB32,
// ARGB32(_Premultiplied) and RGBA8888(_Premultiplied) images are handled;
// other formats throw std::invalid_argument.
void blur(QImage& image, double sigma, Edge edge = Edge::Auto);

// Pastes `src` with its top-left corner at `at`, opaque. src is converted to
// dst's format when they differ. dst is RGB888, RGB32 or Grayscale8.
void paste(QImage& dst, const QImage& src, QPoint at);
// The same through an 8-bit mask (Grayscale8, the size of src): each mask
// value m gives src the weight m / 255 over what lies below.
void paste(QImage& dst, const QImage& src, QPoint at, const QImage& mask);
// The same with src's own alpha channel as the mask (an image without alpha
// pastes opaque). dst is RGB888.
void paste_alpha(QImage& dst, const QImage& src, QPoint at);
// A flat colour pasted through `mask` (Grayscale8) at `at`. dst is RGB888.
void fill_through(QImage& dst, QColor colour, QPoint at, const QImage& mask);

// In place: dst = dst + weight × (other − dst) per channel, truncated toward
// zero and clamped (weight 0 keeps dst, 1 gives other). other has dst's size
// and is converted to dst's format. dst is RGB888.
void blend(QImage& dst, const QImage& other, double weight);
// The same with a flat colour as the other image.
void blend(QImage& dst, QColor other, double weight);

// w x h Grayscale8 image, 0 on its top row rising linearly to 255 on its
// bottom row (a single row is 0), constant along each row.
QImage grey_ramp(int w, int h);

enum class Sampling { Nearest, Bicubic };

// `image` turned by `degrees` counter-clockwise about its centre onto a
// canvas enlarged just enough to hold it (each side the span of the turned
// corners, outward to whole pixels). Uncovered corners are transparent
// (zero for a Grayscale8 mask). A Grayscale8 image comes back Grayscale8,
// every other image as RGBA8888_Premultiplied. Throws std::bad_alloc when
// the canvas cannot be allocated.
QImage rotate_expand(const QImage& image, double degrees, Sampling sampling);

}  // namespace imaging
