#pragma once
// Shared pieces of the pack generator: value noise, file writing and the
// lighting model that both paints a room and writes its light map.
#include <QImage>
#include <QPointF>
#include <QString>
#include <QTransform>

#include <opencv2/core.hpp>

#include <functional>

namespace pack {

// Smooth value noise in [0, 1], repeatable for a seed.
float noise(float x, float y, unsigned seed);
// Sum of `octaves` noise layers, each twice as fine and half as strong.
float fbm(float x, float y, unsigned seed, int octaves = 5);

// RGB light factors at a scene pixel (1 leaves a colour as drawn).
using Light = std::function<cv::Vec3f(float x, float y)>;

// A room lit from a window on one side: `side` -1 left, +1 right. The
// falloff runs across the image width; `patch` is the bright slanted panel
// the window throws on the wall (x0, x1 at the top, shifted by `slant` per
// pixel down), zero width for none.
struct WindowLight {
  int width = 3000, height = 2000;
  int side = -1;
  float ambient = 0.72f;
  float key = 0.42f;
  float patch_x0 = 0, patch_x1 = 0, patch_slant = 0.35f, patch_gain = 0.12f;
  cv::Vec3f tint{1.03f, 1.0f, 0.95f};  // warm daylight, R G B
  cv::Vec3f operator()(float x, float y) const;
};

// A lamp above a table: light round `centre` fading over `radius`.
struct PoolLight {
  QPointF centre;
  float radius = 1500, ambient = 0.62f, key = 0.5f;
  cv::Vec3f tint{1.04f, 1.0f, 0.93f};
  cv::Vec3f operator()(float x, float y) const;
};

// Float RGB image (CV_32FC3, 0..1) from an RGB888 QImage and back.
cv::Mat to_float(const QImage& img);
QImage to_image(const cv::Mat& rgb);

// Multiplies an RGB float image by the light, then by (1 - strength * occ)
// where occ is a Grayscale8 shadow mask, and adds a little grain.
void light_up(cv::Mat& rgb, const Light& light, const QImage& occlusion, float strength, unsigned seed);

// 16-bit three-channel light map of a print (w x h): the light at the point
// each print pixel lands on (`to_scene` maps the print's unit square to
// scene pixels), times `edge` (print coordinates 0..1) for the frame's own
// shading. 43690 stands for a factor of 1.
cv::Mat light_map(const Light& light, const QTransform& to_scene, int w, int h,
                  const std::function<float(float u, float v)>& edge);

void write_png(const cv::Mat& mat, const QString& path);
void write_png(const QImage& img, const QString& path);
void write_jpg(const QImage& img, const QString& path, int quality);

}  // namespace pack
