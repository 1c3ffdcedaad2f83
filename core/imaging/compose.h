#pragma once
// Gaussian blur and compositing of 8-bit images.
#include <QImage>
#include <QPoint>
#include <QRectF>

#include <opencv2/core.hpp>

namespace imaging {

// What lies beyond the image's edges while blurring: transparent black (a
// shadow fades out at the border) or the edge pixels repeated (a matte that
// touches the border stays solid there).
enum class Edge { Zero, Extend };

// Blurs an 8-bit image of 1 to 4 channels in place (Gaussian, sigma in
// pixels). Sigmas of 0.3 or less leave it as it is.
void gaussian_blur(cv::Mat& img, double sigma, Edge edge = Edge::Zero);
// The same for a QImage of 1, 3 or 4 bytes per pixel (Grayscale8, RGB888,
// RGBA8888, ARGB32 and their premultiplied forms); channels are blurred as
// stored. Throws std::invalid_argument for other formats.
void gaussian_blur(QImage& img, double sigma, Edge edge = Edge::Zero);

// Pastes `src` into `dst` with its top-left corner at `at`, each pixel mixed
// by `mask` (Format_Grayscale8, the size of src; 255 takes src, 0 keeps dst)
// times src's own alpha when it has one. A dst with alpha gets src "over"
// it. The part of src outside dst is dropped.
// dst: RGB888 or RGBA8888; src: RGB888 or RGBA8888; anything else throws
// std::invalid_argument, as does a mask of another size or format.
void paste_masked(QImage& dst, const QImage& src, const QImage& mask, QPoint at = {});

// The image with its alpha multiplied by `mask` (Format_Grayscale8, same
// size), as RGBA8888; an image without alpha counts as opaque.
QImage mask_alpha(const QImage& img, const QImage& mask);

// The part `box` (source pixels, fractional) of an RGB888/RGBA8888 image,
// resampled to exactly w × h (bicubic, after an area reduction when the box
// is much larger than the result).
QImage warp_box(const QImage& src, const QRectF& box, int w, int h);

// Porter-Duff "over": src (RGBA8888, or RGB888 as opaque) composited onto
// dst (RGB888 or RGBA8888) at `at`.
void alpha_over(QImage& dst, const QImage& src, QPoint at = {});

}  // namespace imaging
