#pragma once
// Compositing helpers on 8-bit images: Gaussian blur, pasting (opaque,
// through a mask, through the image's own alpha, a flat colour through a
// mask), alpha masking, box resampling, blends, a grey ramp and rotation onto
// an enlarged canvas. Destinations are changed in place; everything pasted is
// clipped to the destination.
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRectF>

#include <opencv2/core.hpp>

#include <cstdint>

namespace imaging {

// What lies beyond the image's edges while blurring: transparent black (a
// shadow fades out at the border) or the edge pixels repeated (a matte that
// touches the border stays solid there, an opaque photo keeps its border
// colour). Auto picks Zero for a QImage with alpha and Extend for one
// without; a cv::Mat takes Zero for it.
enum class Edge { Auto, Zero, Extend };

// Blurs an 8-bit image of 1 to 4 channels in place (Gaussian, sigma in
// pixels, channels as stored). Sigmas of 0.3 or less leave it as it is.
void gaussian_blur(cv::Mat& img, double sigma, Edge edge = Edge::Zero);
// The same for a QImage: Grayscale8, RGB888, RGB32, RGBX8888, ARGB32 and
// RGBA8888 and their premultiplied forms. Straight alpha is blurred
// premultiplied and the format is kept. Throws std::invalid_argument for
// other formats.
void gaussian_blur(QImage& img, double sigma, Edge edge = Edge::Auto);

// Pastes `src` into `dst` with its top-left corner at `at`, each pixel mixed
// by `mask` (Format_Grayscale8, the size of src; 255 takes src, 0 keeps dst)
// times src's own alpha when it has one. A dst with alpha gets src "over"
// it. The part of src outside dst is dropped; a null src pastes nothing.
// dst: RGB888 or RGBA8888; src: RGB888, RGBA8888 or RGBA8888_Premultiplied;
// anything else throws std::invalid_argument, as does a mask of another size
// or format.
void paste_masked(QImage& dst, const QImage& src, const QImage& mask, QPoint at = {});

// Porter-Duff "over": src composited onto dst at `at`, with paste_masked's
// formats. An RGB888 src is opaque and is copied.
void alpha_over(QImage& dst, const QImage& src, QPoint at = {});

// A flat colour pasted through `mask` (Format_Grayscale8) at `at`, mixed as
// paste_masked does. dst: RGB888 or RGBA8888.
void fill_through(QImage& dst, QColor colour, const QImage& mask, QPoint at = {});

// The image with its alpha multiplied by `mask` (Format_Grayscale8, same
// size), as RGBA8888; an image without alpha counts as opaque.
QImage mask_alpha(const QImage& img, const QImage& mask);

// The part `box` (source pixels, fractional) of an RGB888/RGBA8888 image,
// resampled to exactly w × h (bicubic, after an area reduction when the box
// is much larger than the result).
QImage warp_box(const QImage& src, const QRectF& box, int w, int h);

// In place: dst = dst + weight × (other − dst) per channel, truncated toward
// zero and clamped (weight 0 keeps dst, 1 gives other). other has dst's size
// and is converted to dst's format. dst is RGB888.
void blend(QImage& dst, const QImage& other, double weight);
// The same with a flat colour as the other image.
void blend(QImage& dst, QColor other, double weight);

// The image as RGBA8888_Premultiplied, as convertToFormat gives it; an
// RGB888 image is widened on several threads.
QImage premultiplied_rgba(const QImage& image);

// A new w × h image of `format` filled with `colour` as QImage::fill fills
// it, on several threads; null when it cannot be allocated.
QImage filled_image(int w, int h, QImage::Format format, QColor colour);

// The Grayscale8 image of `size`, `value` inside `box` and 0 elsewhere,
// blurred as gaussian_blur with Edge::Zero blurs it. Far from the box's
// edges every row and every column of the result is alike, so the blur runs
// on a copy with the flat middle of the box cut out (a few ten thousand
// pixels for a card-sized shadow) and the middle is filled back in. Null
// when it cannot be allocated.
QImage blurred_box(QSize size, QRect box, uint8_t value, double sigma);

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
