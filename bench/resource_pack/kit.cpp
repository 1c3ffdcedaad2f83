/*
 * Supplies repeatable noise, two lighting models, conversions between QImage and float matrices,
 * and file output. A scene is drawn as a QImage, turned to float, lit by light_up and turned back,
 * while light_map samples the same kind of light function where a print will hang, so that print
 * and wall can agree. No function keeps state between calls, and noise depends only on coordinates
 * and seed, so results do not vary with the number of threads. The writers create the target
 * folder before they save.
 */
#include "kit.h"

#include "imaging/jpeg.h"

#include <QDir>
#include <QFileInfo>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace pack {
namespace {

// Unsigned arithmetic wraps by definition, so negative coordinates are fine. The low 24 bits fit a
// float exactly and give 0 to 1, both ends included.
float hash(int x, int y, unsigned seed) {
  unsigned h = static_cast<unsigned>(x) * 374761393u + static_cast<unsigned>(y) * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return static_cast<float>(h & 0xffffff) / static_cast<float>(0xffffff);
}

// Maps 0 to 0, 0.5 to 0.5 and 1 to 1 with zero slope at both ends, so neighbouring noise cells
// join without a crease. Expects t within 0 to 1.
float smooth(float t) { return t * t * (3.0f - 2.0f * t); }

void ensure_dir(const QString& path) { QDir().mkpath(QFileInfo(path).absolutePath()); }

}  // namespace

float noise(float x, float y, unsigned seed) {
  // floor and not a plain cast, which would round towards zero: -0.3 belongs to cell -1 with
  // fraction 0.7.
  const int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
  const float fx = smooth(x - xi), fy = smooth(y - yi);
  const float a = hash(xi, yi, seed), b = hash(xi + 1, yi, seed);
  const float c = hash(xi, yi + 1, seed), d = hash(xi + 1, yi + 1, seed);
  return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

float fbm(float x, float y, unsigned seed, int octaves) {
  float sum = 0, amp = 0.5f, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    // Each octave gets its own seed, so the layers do not repeat one pattern at different scales.
    sum += amp * noise(x, y, seed + 17u * o);
    norm += amp;
    x *= 2.03f;
    y *= 2.03f;
    amp *= 0.5f;
  }
  // Five octaves add up to a weight of 0.96875; dividing by it brings the range back to 0..1. At
  // least one octave is needed, or this is 0 / 0.
  return sum / norm;
}

cv::Vec3f WindowLight::operator()(float x, float y) const {
  // Distance from the window wall, 0 at the window side, 1 at the far side.
  const float d = side < 0 ? x / width : 1.0f - x / width;
  // With the default values the factor falls from 0.72 + 0.42 = 1.14 at the window to about 0.77
  // at the far wall, before the height correction.
  float f = ambient + key * std::exp(-2.2f * d);
  // Slightly brighter towards the ceiling, darker near the floor corner.
  f *= 1.0f + 0.06f * (0.5f - y / height);
  if (patch_x1 > patch_x0) {
    const float shift = patch_slant * y * (side < 0 ? 1.0f : -1.0f);
    const float a = patch_x0 + shift, b = patch_x1 + shift;
    // The panel's edges blur more further down: at a width of 3000 the ramp is 120 pixels at the
    // top and 220 at y = 2000. It is centred on the edge, where the clamp gives 0.5.
    const float soft = 0.04f * width + 0.05f * y;
    const float in = std::clamp((x - a) / soft + 0.5f, 0.0f, 1.0f) * std::clamp((b - x) / soft + 0.5f, 0.0f, 1.0f);
    f += patch_gain * smooth(in) * (1.0f - 0.5f * y / height);
  }
  return {f * tint[0], f * tint[1], f * tint[2]};
}

cv::Vec3f PoolLight::operator()(float x, float y) const {
  const float dx = x - static_cast<float>(centre.x()), dy = y - static_cast<float>(centre.y());
  const float r2 = (dx * dx + dy * dy) / (radius * radius);
  // The radius is no hard border: there the key light has dropped to 37 %, so the defaults give
  // 1.12 at the centre and about 0.80 at the radius.
  const float f = ambient + key * std::exp(-r2);
  return {f * tint[0], f * tint[1], f * tint[2]};
}

cv::Mat to_float(const QImage& img) {
  const QImage rgb = img.convertToFormat(QImage::Format_RGB888);
  // This only wraps the memory of rgb, with its stride because QImage pads rows to four bytes.
  // convertTo below makes the copy that outlives both.
  cv::Mat wrap(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()),
               static_cast<size_t>(rgb.bytesPerLine()));
  cv::Mat out;
  wrap.convertTo(out, CV_32FC3, 1.0 / 255.0);
  return out;
}

QImage to_image(const cv::Mat& rgb) {
  cv::Mat bytes;
  // convertTo rounds and saturates, so values outside 0..1 end as 0 or 255 and do not wrap.
  rgb.convertTo(bytes, CV_8UC3, 255.0);
  QImage out(bytes.cols, bytes.rows, QImage::Format_RGB888);
  for (int y = 0; y < bytes.rows; ++y) std::memcpy(out.scanLine(y), bytes.ptr(y), static_cast<size_t>(bytes.cols) * 3);
  return out;
}

void light_up(cv::Mat& rgb, const Light& light, const QImage& occlusion, float strength, unsigned seed) {
  const QImage occ = occlusion.convertToFormat(QImage::Format_Grayscale8);
  // The light function is called from several threads at once, so it must not change shared state.
  // A null mask means no shadow; any other must cover the whole of rgb, as its size is not
  // checked.
  cv::parallel_for_(cv::Range(0, rgb.rows), [&](const cv::Range& r) {
    for (int y = r.start; y < r.end; ++y) {
      auto* row = rgb.ptr<cv::Vec3f>(y);
      const uchar* o = occ.isNull() ? nullptr : occ.constScanLine(y);
      for (int x = 0; x < rgb.cols; ++x) {
        const cv::Vec3f l = light(static_cast<float>(x), static_cast<float>(y));
        const float shade = o ? 1.0f - strength * o[x] / 255.0f : 1.0f;
        // At most 0.009 either way, about two levels of 255. It is added after the light, so dark
        // areas get as much grain as bright ones.
        const float grain = (hash(x, y, seed) - 0.5f) * 0.018f;
        for (int c = 0; c < 3; ++c) row[x][c] = std::clamp(row[x][c] * l[c] * shade + grain, 0.0f, 1.0f);
      }
    }
  });
}

cv::Mat light_map(const Light& light, const QTransform& to_scene, int w, int h,
                  const std::function<float(float, float)>& edge) {
  // A factor of 1 is stored as two thirds of the 16-bit range, which leaves room up to about 1.5;
  // brighter light is clipped.
  cv::Mat out(h, w, CV_16UC3);
  for (int j = 0; j < h; ++j) {
    auto* row = out.ptr<cv::Vec3w>(j);
    for (int i = 0; i < w; ++i) {
      const float u = (i + 0.5f) / w, v = (j + 0.5f) / h;
      const QPointF p = to_scene.map(QPointF(u, v));
      const cv::Vec3f l = light(static_cast<float>(p.x()), static_cast<float>(p.y()));
      const float e = edge ? edge(u, v) : 1.0f;
      // OpenCV writes channels as B, G, R.
      for (int c = 0; c < 3; ++c)
        row[i][2 - c] = static_cast<ushort>(std::clamp(std::lround(l[c] * e * 43690.0f), 0L, 65535L));
    }
  }
  return out;
}

void write_png(const cv::Mat& mat, const QString& path) {
  ensure_dir(path);
  if (!cv::imwrite(path.toStdString(), mat, {cv::IMWRITE_PNG_COMPRESSION, 9}))
    throw std::runtime_error("cannot write " + path.toStdString());
}

void write_png(const QImage& img, const QString& path) {
  ensure_dir(path);
  // For PNG, Qt takes quality 0 as the strongest compression; no picture quality is lost.
  if (!img.save(path, "PNG", 0)) throw std::runtime_error("cannot write " + path.toStdString());
}

void write_jpg(const QImage& img, const QString& path, int quality) {
  ensure_dir(path);
  imaging::JpegOptions opt;
  opt.quality = quality;
  opt.chroma = imaging::Chroma::S420;
  imaging::write_jpeg(img, path, opt);
}

}  // namespace pack
