/*
 * Grades RGB pixels with a named look, each pixel on its own. apply_look finds the pixel function
 * through look_fn, runs it on floats and stores bytes in a new array, so its input is never
 * written. _look_base applies this to a photo's base, so frames later cut from that base are
 * already graded.
 */
#include "slideshow/slideshow.h"

#include "imaging/arrays.h"

#include <opencv2/imgproc.hpp>

#include <stdexcept>

namespace slideshow {
namespace {

// One pixel graded in single precision, in the order the look is defined.
using PixelFn = void (*)(float& r, float& g, float& b);

float luma(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

void warm(float& r, float& g, float& b) {
  r *= 1.07f;
  g *= 1.0f;
  b *= 0.9f;
}
void cool(float& r, float& g, float& b) {
  r *= 0.92f;
  g *= 1.0f;
  b *= 1.08f;
}
void bw(float& r, float& g, float& b) { r = g = b = luma(r, g, b); }
// Each channel mixes 55% of itself with 45% of a toned grey, then is compressed and lifted: black
// ends near (22.9, 21.2, 18).
void vintage(float& r, float& g, float& b) {
  const float y = luma(r, g, b);
  const float sr = y * 1.08f + 12.0f, sg = y * 0.98f + 8.0f, sb = y * 0.8f;
  r = (r * 0.55f + sr * 0.45f) * 0.9f + 18.0f;
  g = (g * 0.55f + sg * 0.45f) * 0.9f + 18.0f;
  b = (b * 0.55f + sb * 0.45f) * 0.9f + 18.0f;
}
void fade(float& r, float& g, float& b) {
  r = r * 0.82f + 34.0f;
  g = g * 0.82f + 34.0f;
  b = b * 0.82f + 34.0f;
}
void pink(float& r, float& g, float& b) {
  r = r * 1.06f + 10.0f;
  g = g * 0.97f + 0.0f;
  b = b * 1.02f + 6.0f;
}
// Spreads values about 128, which stays put: 0 becomes -23.04 and 255 becomes 277.86, outside the
// byte range until stored.
void contrast(float& r, float& g, float& b) {
  r = (r - 128.0f) * 1.18f + 128.0f;
  g = (g - 128.0f) * 1.18f + 128.0f;
  b = (b - 128.0f) * 1.18f + 128.0f;
}
void gold(float& r, float& g, float& b) {
  r = r * 1.08f + 8.0f;
  g = g * 1.02f + 4.0f;
  b = b * 0.86f + 0.0f;
}
// lo is -hi, so both terms act on a pixel together: mid-grey stays, black shifts by (-35, 1, 35)
// and white by (35, -1, -35).
void teal(float& r, float& g, float& b) {
  const float l = ((r + g + b) / 3.0f) / 255.0f;
  const float hi = l - 0.5f, lo = 0.5f - l;
  r = (r + hi * 40.0f) + lo * -30.0f;
  g = (g + hi * 6.0f) + lo * 8.0f;
  b = (b + hi * -36.0f) + lo * 34.0f;
}

PixelFn look_fn(const QString& look) {
  static const std::pair<const char*, PixelFn> table[] = {
      {"warm", warm}, {"cool", cool},         {"bw", bw},     {"vintage", vintage}, {"fade", fade},
      {"pink", pink}, {"contrast", contrast}, {"gold", gold}, {"teal", teal}};
  for (const auto& [id, fn] : table)
    if (look == QLatin1String(id)) return fn;
  return nullptr;
}

}  // namespace

cv::Mat apply_look(const cv::Mat& a, const QString& look) {
  // Returns before the type check, so an array of another type passes here; writing to the result
  // would change the caller's pixels.
  if (look.isEmpty() || look == QLatin1String("none")) return a;
  if (a.type() != CV_8UC3) throw std::invalid_argument("apply_look: expected an 8-bit RGB array");
  const PixelFn fn = look_fn(look);
  if (!fn) return a.clone();
  cv::Mat out(a.size(), CV_8UC3);
  for (int y = 0; y < a.rows; ++y) {
    const uchar* in = a.ptr<uchar>(y);
    uchar* o = out.ptr<uchar>(y);
    for (int x = 0; x < a.cols * 3; x += 3) {
      float r = in[x], g = in[x + 1], b = in[x + 2];
      fn(r, g, b);
      o[x] = imaging::u8_truncated(r);
      o[x + 1] = imaging::u8_truncated(g);
      o[x + 2] = imaging::u8_truncated(b);
    }
  }
  return out;
}

cv::Mat _look_base(const QString& path, int W, int H, const SlideSpec& spec) {
  const cv::Mat base = _frame_base(path, W, H, spec.fit);
  if (spec.look.isEmpty() || spec.look == QLatin1String("none")) return base;
  return apply_look(base, spec.look);
}

}  // namespace slideshow
