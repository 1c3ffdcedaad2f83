/*
 * Paints seven demo pictures from formulas and saves them as JPEG files. Most scenes compute a
 * colour for each pixel through paint, sharing sky for the background and ridge for hill lines,
 * while blades, pebbles and the bouquet draw over the result with QPainter. write_demo_photos runs
 * the scenes in list order and hands each to save, which adds vignette and grain as the last step
 * before encoding. Colours are float RGB and may exceed 1 until they are turned into bytes. All
 * seeds are fixed, so a run repeats the same pictures.
 */
#include "photos.h"

#include "imaging/compose.h"
#include "kit.h"

#include <QPainter>
#include <QRadialGradient>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace pack {
namespace {

using V = cv::Vec3f;

// t is the share of b and is not clamped, so callers keep it within 0..1 to avoid overshooting
// either colour.
V mix(V a, V b, float t) { return a * (1 - t) + b * t; }
V rgb(int r, int g, int b) { return V(r / 255.f, g / 255.f, b / 255.f); }

// Calls f from several threads, so it may only read what it captures. Coordinates are fractions of
// the size with y = 0 at the top; x and y stay just below 1.
cv::Mat paint(int w, int h, const std::function<V(float, float)>& f) {
  cv::Mat m(h, w, CV_32FC3);
  cv::parallel_for_(cv::Range(0, h), [&](const cv::Range& r) {
    for (int y = r.start; y < r.end; ++y)
      for (int x = 0; x < w; ++x) m.at<V>(y, x) = f(static_cast<float>(x) / w, static_cast<float>(y) / h);
  });
  return m;
}

// Sky from zenith to horizon with a sun glow and soft clouds.
V sky(float x, float y, float horizon, V top, V low, V sun_col, float sx, float sy, float aspect, unsigned seed) {
  const float t = std::clamp(y / horizon, 0.f, 1.f);
  // The exponent holds the zenith colour longer: halfway down, only about a third of the horizon
  // colour is mixed in.
  V c = mix(top, low, std::pow(t, 1.6f));
  // Scaling x by the aspect ratio measures both axes in picture heights, which keeps the sun round
  // in a wide picture.
  const float dx = (x - sx) * aspect, dy = y - sy;
  const float d = std::sqrt(dx * dx + dy * dy);
  // A tight disc plus a wide halo. In a picture 1600 pixels high they fade over about 48 and 192
  // pixels.
  c += sun_col * (0.9f * std::exp(-d * d / 0.0009f) + 0.45f * std::exp(-d / 0.12f));
  const float cl = fbm(x * 4 * aspect, y * 14, seed, 5);
  // Noise below 0.55 leaves clear sky and about 0.88 gives full cloud. The last factor thins the
  // clouds to 40 % at the horizon.
  const float cloud = std::clamp((cl - 0.55f) * 3.f, 0.f, 1.f) * (1 - t * 0.6f);
  c = mix(c, mix(low, V(1, 1, 1), 0.4f) * 0.95f + sun_col * 0.2f, cloud * 0.55f);
  return c;
}

// y grows downwards, so subtracting raises the crest, which lies between base - amp and base. The
// fixed second coordinate takes one slice through the noise and makes a single line.
float ridge(float x, float base, float amp, float scale, unsigned seed) {
  return base - amp * fbm(x * scale, 0.5f, seed, 6);
}

// In-focus detail the eye (and a sharpness check) looks for in a real shot:
// blades of grass or reeds, thin strokes leaning round `lean` degrees from
// upright, drawn over the band from y0 to y1 (fractions of the height),
// denser and taller towards the bottom.
void blades(cv::Mat& m, float y0, float y1, int count, float lean, const QColor& dark, const QColor& light,
            unsigned seed) {
  // The trip through an 8-bit image clips and rounds the colours, so any headroom above 1 is gone
  // after this call.
  QImage img = to_image(m);
  const int w = img.width(), h = img.height();
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  for (int i = 0; i < count; ++i) {
    // noise serves as a random source here: the uneven steps in i give scattered values that are
    // the same on each run.
    const float u = noise(i * 0.917f, 0.3f, seed), v = noise(i * 1.733f, 5.1f, seed);
    const float depth = std::sqrt(v);  // more blades near the viewer
    // The extra tenth of width lets blades start slightly outside both sides, and a y1 above 1
    // puts roots below the picture, so the edges are not bare.
    const QPointF base(u * w * 1.1 - w * 0.05, h * (y0 + (y1 - y0) * depth));
    // In a picture 1600 pixels high the nearest blades are 72 to 168 pixels long and the farthest
    // about 14 to 34.
    const double len = h * (0.015 + 0.06 * depth) * (0.6 + 0.8 * noise(i * 2.31f, 9.f, seed));
    const double ang = (lean + (noise(i * 3.17f, 1.7f, seed) - 0.5f) * 50.f) * M_PI / 180.0;
    // Angles count from upright, up to 25 degrees either side of lean; the minus sign points the
    // tip up, as y grows downwards.
    const QPointF tip = base + QPointF(std::sin(ang) * len, -std::cos(ang) * len);
    const float t = noise(i * 0.53f, 7.7f, seed);
    const QColor c = QColor::fromRgbF(dark.redF() + (light.redF() - dark.redF()) * t,
                                      dark.greenF() + (light.greenF() - dark.greenF()) * t,
                                      dark.blueF() + (light.blueF() - dark.blueF()) * t);
    p.setPen(QPen(c, 1.2 + 2.2 * depth, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(base, tip);
  }
  p.end();
  m = to_float(img);
}

// Pebbles and shells on sand: small shaded ovals with a crisp rim.
void pebbles(cv::Mat& m, float y0, float y1, int count, unsigned seed) {
  QImage img = to_image(m);
  const int w = img.width(), h = img.height();
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  for (int i = 0; i < count; ++i) {
    const float u = noise(i * 1.131f, 0.7f, seed), v = noise(i * 0.771f, 4.3f, seed);
    const float depth = std::sqrt(v);
    const QPointF c(u * w * 1.1 - w * 0.05, h * (y0 + (y1 - y0) * depth));
    // At a width of 2400 the radius runs from about 2 pixels at the far edge to 27 near the
    // viewer.
    const double r = w * (0.0015 + 0.006 * depth) * (0.5 + noise(i * 2.9f, 3.f, seed));
    const int tone = 70 + static_cast<int>(150 * noise(i * 4.1f, 2.f, seed));
    // The bright centre sits up and to the left of the middle, so all pebbles look lit from the
    // same side. tone reaches 220, hence the limit of 255 on the highlights.
    QRadialGradient g(c - QPointF(r * 0.3, r * 0.4), r * 1.2);
    g.setColorAt(0, QColor(std::min(255, tone + 60), std::min(255, tone + 50), std::min(255, tone + 40)));
    g.setColorAt(1, QColor(tone * 0.55, tone * 0.5, tone * 0.45));
    p.setPen(QPen(QColor(tone * 0.35, tone * 0.3, tone * 0.28), 1.0));
    p.setBrush(g);
    p.drawEllipse(c, r, r * 0.62);
  }
  p.end();
  m = to_float(img);
}

void finish_photo(cv::Mat& m, float vignette, unsigned seed) {
  for (int y = 0; y < m.rows; ++y)
    for (int x = 0; x < m.cols; ++x) {
      const float u = (x / static_cast<float>(m.cols) - 0.5f) * 2, v = (y / static_cast<float>(m.rows) - 0.5f) * 2;
      // u and v run from -1 to 1, so a corner has u * u + v * v = 2 and loses the full vignette:
      // 0.18 leaves 82 % there and 91 % at the middle of an edge.
      const float k = 1 - vignette * (u * u + v * v) * 0.5f;
      const float g = (noise(x * 0.7f, y * 0.7f, seed) - 0.5f) * 0.03f;
      V& p = m.at<V>(y, x);
      for (int c = 0; c < 3; ++c) p[c] = std::clamp(p[c] * k + g, 0.f, 1.f);
    }
}

cv::Mat beach(int w, int h) {
  const float hz = 0.56f, a = static_cast<float>(w) / h;
  return paint(w, h, [&](float x, float y) {
    const V top = rgb(58, 70, 120), low = rgb(250, 170, 120), sun = rgb(255, 210, 150);
    if (y < hz) return sky(x, y, hz, top, low, sun, 0.62f, hz - 0.06f, a, 11);
    // The waterline wanders between 0.74 and 0.82 of the height; noise in the phase keeps the wave
    // from looking regular.
    const float sand = 0.78f + 0.04f * std::sin(x * 9 + fbm(x * 3, 0, 4) * 4);
    if (y < sand) {  // sea: the sky mirrored, broken by ripples
      // Reflects the height about the horizon, slightly squeezed: y = 0.66 looks up the sky at
      // 0.47. The noise shifts that by up to 0.015 to form ripples.
      const float ry = hz - (y - hz) * 0.9f + (fbm(x * 40, y * 180, 5, 3) - 0.5f) * 0.03f;
      V c = sky(x, std::max(0.f, ry), hz, top, low, sun, 0.62f, hz - 0.06f, a, 11) * 0.78f;
      const float foam = std::exp(-std::pow((y - sand) * 220, 2.f)) * fbm(x * 30, y * 10, 8, 3);
      return mix(c, V(1, 0.96f, 0.92f), foam);
    }
    // Wetness fades to about a third over one thirtieth of the height, so the sand darkens only
    // beside the water.
    const float wet = std::exp(-(y - sand) * 30);
    V c = mix(rgb(214, 170, 130), rgb(150, 110, 90), wet * 0.6f);
    return c * (0.9f + 0.2f * fbm(x * 60, y * 60, 6, 4));
  });
}

cv::Mat mountains(int w, int h) {
  const float a = static_cast<float>(w) / h;
  return paint(w, h, [&](float x, float y) {
    V c = sky(x, y, 0.7f, rgb(120, 150, 190), rgb(236, 222, 214), rgb(255, 236, 200), 0.3f, 0.35f, a, 21);
    // Ordered from far to near, because each layer is painted over the ones before it.
    const V layers[4] = {rgb(150, 160, 184), rgb(110, 124, 150), rgb(70, 88, 104), rgb(36, 52, 52)};
    for (int i = 0; i < 4; ++i) {
      // Nearer ridges sit lower and have more, smaller bumps: the base goes from 0.5 to 0.83 and
      // the scale from 1.4 to 4.1.
      const float top = ridge(x * a, 0.5f + i * 0.11f, 0.25f - i * 0.03f, 1.4f + i * 0.9f, 30 + i);
      if (y > top) {
        const float mist = std::exp(-(y - top) * (8 - i)) * 0.3f;
        // The last argument is how much of the background shows through. For the farthest layer it
        // is 0.55 at the crest and settles to 0.25; for the nearest it goes from 0.40 to 0.10.
        c = mix(layers[i] * (0.92f + 0.12f * fbm(x * 30, y * 30, 40 + i, 3)), c, 0.25f - i * 0.05f + mist);
      }
    }
    return c;
  });
}

cv::Mat lake(int w, int h) {
  const float hz = 0.52f, a = static_cast<float>(w) / h;
  // Kept as its own function because the water below calls it again with a mirrored height, so
  // land and reflection match.
  auto above = [&](float x, float y) {
    V c = sky(x, y, hz, rgb(90, 120, 170), rgb(250, 200, 170), rgb(255, 220, 180), 0.74f, hz - 0.02f, a, 51);
    // A wooded headland rising on the left, far hills on the right.
    const float t1 = ridge(x * a, hz, 0.16f, 1.8f, 52) - 0.3f * std::pow(std::max(0.f, 0.45f - x), 1.3f);
    // Below a crest means y > t1. This layer lets 35 % of the sky through as haze, while the next
    // one replaces the colour entirely. The max in t1 matters: a negative base with the power 1.3
    // would give NaN.
    if (y > t1) c = mix(rgb(70, 80, 110), c, 0.35f);
    const float t2 = ridge(x * a, hz + 0.005f, 0.07f, 6.f, 53);
    if (y > t2) c = rgb(28, 40, 40) * (0.8f + 0.3f * fbm(x * 50, y * 50, 54, 3));
    return c;
  };
  return paint(w, h, [&](float x, float y) {
    if (y <= hz) return above(x, y);
    // The ripple grows with distance from the shoreline and is zero at the horizon, so the
    // reflection meets the land without a gap.
    const float ry = hz - (y - hz) + (fbm(x * 24, y * 120, 55, 3) - 0.5f) * 0.02f * (y - hz) * 6;
    return above(x, std::max(0.f, ry)) * 0.82f;
  });
}

cv::Mat rice(int w, int h) {
  const float hz = 0.42f, a = static_cast<float>(w) / h;
  return paint(w, h, [&](float x, float y) {
    if (y < hz) {
      V c = sky(x, y, hz, rgb(96, 140, 196), rgb(240, 220, 180), rgb(255, 220, 160), 0.8f, hz - 0.1f, a, 61);
      // The second term lifts the left side, by 0.15 of the height at x = 0 and by nothing from x
      // = 0.3 on.
      const float hill = ridge(x * a, hz, 0.08f, 2.f, 62) - 0.5f * std::max(0.f, 0.3f - x);
      if (y > hill) c = mix(rgb(44, 70, 50), c, 0.2f);
      return c;
    }
    // Terraces: curved bands, green fading to gold with distance.
    const float d = (y - hz) / (1 - hz);
    // Dividing by depth packs the bands tightly at the horizon and widens them towards the viewer.
    // The 0.2 avoids a division by zero at d = 0.
    const float band = std::sin((y * 40 / (0.2f + d)) + std::sin(x * 6) * 1.5f + fbm(x * 3, y * 3, 63) * 3);
    V c = mix(rgb(200, 170, 70), rgb(110, 150, 50), d);
    c *= 0.85f + 0.15f * band + 0.15f * (fbm(x * 200 * d + 1, y * 300, 64, 3) - 0.5f);
    return c;
  });
}

// Soft round lights on a dark ground (a blurred city at night, or bokeh
// behind flowers when `warm_ground` is light).
cv::Mat bokeh(int w, int h, V ground_top, V ground_low, const std::vector<V>& colours, int count, unsigned seed) {
  cv::Mat m = paint(w, h, [&](float, float y) { return mix(ground_top, ground_low, y); });
  // Lights go on a black layer of their own, where a later circle replaces an earlier one it
  // overlaps, and the blurred layer is then added to the ground.
  cv::Mat lights = cv::Mat::zeros(h, w, CV_32FC3);
  for (int i = 0; i < count; ++i) {
    // Centres range beyond the picture on each side, so some lights are cut by the edge.
    const float x = noise(i * 1.37f, 0.5f, seed) * 1.4f - 0.2f, y = noise(i * 2.11f, 3.5f, seed) * 1.2f - 0.1f;
    const float r = (0.015f + 0.05f * noise(i * 0.73f, 7.f, seed)) * w;
    // colours must not be empty, since its size is the divisor.
    const V c = colours[i % colours.size()] * (0.25f + 0.5f * noise(i * 3.9f, 1.f, seed));
    cv::circle(lights, cv::Point(static_cast<int>(x * w), static_cast<int>(y * h)), static_cast<int>(r),
               cv::Scalar(c[0], c[1], c[2]), -1, cv::LINE_AA);
  }
  cv::GaussianBlur(lights, lights, cv::Size(0, 0), w * 0.004);
  m += lights;
  return m;
}

cv::Mat bouquet(int w, int h) {
  cv::Mat m = bokeh(w, h, rgb(212, 196, 184), rgb(178, 162, 148), {rgb(240, 232, 220), rgb(240, 206, 186)}, 60, 71);
  QImage img = to_image(m);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // Stems and ribbon.
  p.setBrush(QColor(90, 110, 70));
  // Seven stems spread at the top and draw together at the bottom. The offsets are in pixels and
  // do not grow with w.
  for (int i = -3; i <= 3; ++i) {
    QPolygonF s;
    s << QPointF(w * 0.5 + i * 14, h * 0.55) << QPointF(w * 0.5 + i * 24 + 10, h * 0.55)
      << QPointF(w * 0.5 + i * 9 + 8, h) << QPointF(w * 0.5 + i * 9, h);
    p.drawPolygon(s);
  }
  p.setBrush(QColor(246, 241, 231));
  p.drawRect(QRectF(w * 0.4, h * 0.7, w * 0.2, h * 0.05));
  // Leaves, then roses as rings of shaded petals.
  for (int i = 0; i < 22; ++i) {
    const double ang = i * 0.9, r = w * (0.22 + 0.05 * noise(i * 1.3f, 0, 72));
    const QPointF c(w * 0.5 + std::cos(ang) * r, h * 0.42 + std::sin(ang) * r * 0.8);
    // save and restore keep each leaf's shift and rotation from adding to the next.
    p.save();
    p.translate(c);
    // 57.3 turns radians into degrees. The ellipse is drawn upright, so another 90 degrees makes
    // its long axis point away from the centre.
    p.rotate(ang * 57.3 + 90);
    p.setBrush(QColor(96 + i % 3 * 10, 128, 96));
    p.drawEllipse(QPointF(0, 0), w * 0.025, w * 0.07);
    p.restore();
  }
  const QColor roses[] = {QColor(246, 240, 232), QColor(232, 190, 184), QColor(201, 150, 150), QColor(250, 236, 220)};
  for (int k = 0; k < 13; ++k) {
    // A turn of 2.4 radians, close to the golden angle, with a distance growing as the square root
    // of k spreads the roses evenly without visible rows.
    const double ang = k * 2.4, rad = k == 0 ? 0 : w * 0.08 * std::sqrt(k);
    const QPointF c(w * 0.5 + std::cos(ang) * rad, h * 0.42 + std::sin(ang) * rad * 0.85);
    const double R = w * (0.085 + 0.015 * noise(k * 2.f, 0, 73));
    const QColor base = roses[k % 4];
    // Rings run from the outside in, at 100 % down to 28 % of R, so the smaller inner petals lie
    // on top.
    for (int ring = 0; ring < 5; ++ring) {
      const double rr = R * (1 - ring * 0.18);
      for (int pidx = 0; pidx < 7; ++pidx) {
        // Seven petals 0.9 radians apart make almost exactly one turn; the 0.5 per ring staggers
        // them against the ring outside.
        const double a = pidx * 0.9 + ring * 0.5;
        QRadialGradient g(c + QPointF(std::cos(a) * rr * 0.5, std::sin(a) * rr * 0.5), rr * 0.7);
        g.setColorAt(0, base.lighter(106 + ring * 2));
        g.setColorAt(1, base.darker(118 + ring * 6));
        p.setBrush(g);
        p.drawEllipse(c + QPointF(std::cos(a) * rr * 0.45, std::sin(a) * rr * 0.45), rr * 0.55, rr * 0.5);
      }
    }
  }
  p.end();
  cv::Mat out = to_float(img);
  cv::Mat blurred;
  cv::GaussianBlur(out, blurred, cv::Size(0, 0), 0.5);
  return blurred;
}

cv::Mat garden(int w, int h) {
  const float a = static_cast<float>(w) / h;
  const float vx = 0.4f, vy = 0.45f;
  return paint(w, h, [&](float x, float y) {
    V c = sky(x, y, vy, rgb(120, 160, 210), rgb(240, 236, 220), rgb(255, 240, 210), 0.7f, 0.16f, a, 81);
    // Hedges rise either side towards the viewer.
    const float dx = std::abs(x - vx), side = y > vy ? (y - vy) / (1 - vy) : 0;
    // Half the path's width, from 0.03 at the vanishing point to 0.45 at the bottom edge.
    const float path_half = 0.03f + side * 0.42f;
    // The hedge top climbs with distance from the path: 0.1 further out is 0.11 higher, before the
    // leafy noise.
    const float hedge_top = vy - 0.05f - (dx - path_half) * 1.1f + (fbm(x * 30, 0, 82, 4) - 0.5f) * 0.05f;
    if (dx > path_half && y > hedge_top) {
      const float leaf = fbm(x * 90, y * 90, 83, 4);
      c = mix(rgb(40, 70, 40), rgb(110, 150, 80), leaf) * (0.7f + 0.5f * (1 - (y - hedge_top)));
      // Only the rare peaks of the noise pass 0.86, which leaves scattered blossoms about one
      // 160th of the picture wide.
      if (noise(x * 160, y * 160, 84) > 0.86f) c = mix(c, rgb(232, 160, 170), 0.8f);
    } else if (y > vy && dx <= path_half) {
      // The sideways frequency falls from 800 at the horizon to about 73 at the bottom, so the
      // gravel grows coarser towards the viewer.
      c = rgb(214, 196, 170) * (0.85f + 0.25f * fbm(x * 80 / (side + 0.1f), y * 200, 85, 3));
      c *= 0.85f + 0.15f * side;
    }
    return c;
  });
}

void save(const cv::Mat& m, const QString& path, float vignette, unsigned seed) {
  // Copying a cv::Mat header shares its pixels, and finish_photo writes in place, so without clone
  // the caller's matrix would change despite the const.
  cv::Mat c = m.clone();
  finish_photo(c, vignette, seed);
  write_jpg(to_image(c), path, 86);
}

}  // namespace

QStringList write_demo_photos(const QString& dir) {
  struct Item {
    const char* name;
    std::function<cv::Mat()> draw;
  };
  // The list holds functions and not finished pictures, so one large float matrix at a time is
  // drawn, saved and freed.
  const std::vector<Item> items = {
      {"01_bien_hoang_hon.jpg",
       [] {
         cv::Mat m = beach(2400, 1600);
         pebbles(m, 0.82f, 1.0f, 700, 12);
         return m;
       }},
      {"02_doi_nui_suong_som.jpg",
       [] {
         cv::Mat m = mountains(2400, 1600);
         blades(m, 0.88f, 1.03f, 2600, 0, QColor(26, 44, 30), QColor(150, 170, 96), 22);
         return m;
       }},
      {"03_bo_hoa_cuoi.jpg", [] { return bouquet(1600, 2400); }},
      {"04_ho_nuoc_binh_minh.jpg",
       [] {
         cv::Mat m = lake(2400, 1600);
         blades(m, 0.80f, 1.03f, 1400, 4, QColor(34, 40, 30), QColor(176, 150, 110), 57);
         return m;
       }},
      {"05_loi_di_vuon_hoa.jpg", [] { return garden(1600, 2400); }},
      {"06_anh_den_thanh_pho.jpg",
       [] {
         return bokeh(2400, 1600, rgb(14, 18, 36), rgb(40, 30, 40),
                      {rgb(255, 200, 120), rgb(255, 160, 90), rgb(200, 220, 255), rgb(255, 120, 140)}, 140, 91);
       }},
      {"07_ruong_bac_thang.jpg",
       [] {
         cv::Mat m = rice(2400, 1600);
         blades(m, 0.80f, 1.03f, 3200, 8, QColor(70, 96, 30), QColor(214, 190, 90), 67);
         return m;
       }},
  };
  QStringList names;
  unsigned seed = 100;
  for (const Item& it : items) {
    // Grain seeds run from 101 to 107 in list order, so inserting a picture changes the grain of
    // those after it.
    save(it.draw(), dir + "/" + it.name, 0.18f, ++seed);
    names << it.name;
    std::printf("  %s\n", it.name);
  }
  return names;
}

}  // namespace pack
