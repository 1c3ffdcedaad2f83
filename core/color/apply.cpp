// Lab statistics and the adjustment pass: every per-colour step is baked into
// one 33³ table per call, looked up with tetrahedral interpolation; the
// vignette is a per-pixel factor in the same pass.
#include "color/color.h"
#include "color/internal.h"

#include "imaging/resample.h"

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace color {
namespace {

// Recolours photos through a precomputed table and measures the Lab mean and spread that the
// reference transfer needs. apply clamps the settings into a Plan, has lab_stats measure the photo
// if a transfer is due, and has build_table run adjust_colour once per node. Lookup then maps the
// pixels, row by row in parallel. The plan and the table must be complete before the threads read
// them, and each thread writes only its own part of the output.
constexpr int STATS_SIDE = 600;
// 33 nodes make 32 steps over 0..255, so neighbouring nodes lie about 8 levels apart.
constexpr int GRID = 33;

// D65 white of CIE XYZ.
constexpr double XN = 0.95047, YN = 1.0, ZN = 1.08883;

double to_linear(double u) { return u <= 0.04045 ? u / 12.92 : std::pow((u + 0.055) / 1.055, 2.4); }
double to_gamma(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055; }

double lab_f(double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; }
// Tests f³ against the threshold lab_f applies to t, so each value returns through the branch it
// came from. Negative f takes the straight branch.
double lab_finv(double f) {
  const double f3 = f * f * f;
  return f3 > 216.0 / 24389.0 ? f3 : (116.0 * f - 16.0) * 27.0 / 24389.0;
}

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

// Dividing by the white point makes greys neutral: (1, 1, 1) gives L = 100 with a and b about 0.
Vec3 linear_to_lab(Vec3 c) {
  const double X = 0.4124564 * c.x + 0.3575761 * c.y + 0.1804375 * c.z;
  const double Y = 0.2126729 * c.x + 0.7151522 * c.y + 0.0721750 * c.z;
  const double Z = 0.0193339 * c.x + 0.1191920 * c.y + 0.9503041 * c.z;
  const double fx = lab_f(X / XN), fy = lab_f(Y / YN), fz = lab_f(Z / ZN);
  return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

// Colours that sRGB cannot show come out below 0 or above 1; the callers do the clamping.
Vec3 lab_to_linear(Vec3 lab) {
  const double fy = (lab.x + 16.0) / 116.0, fx = fy + lab.y / 500.0, fz = fy - lab.z / 200.0;
  const double X = XN * lab_finv(fx), Y = YN * lab_finv(fy), Z = ZN * lab_finv(fz);
  return {3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z, -0.9692660 * X + 1.8760108 * Y + 0.0415560 * Z,
          0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z};
}

const std::array<double, 256>& linear_table() {
  static const std::array<double, 256> t = [] {
    std::array<double, 256> a{};
    for (int i = 0; i < 256; ++i) a[size_t(i)] = to_linear(i / 255.0);
    return a;
  }();
  return t;
}

// Needs e0 < e1; equal edges would divide by zero.
double smoothstep(double e0, double e1, double x) {
  const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// std::clamp lets NaN through, so anything not finite becomes 0 first, which means no change.
double sane(double v, double lo, double hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : 0.0; }

// The settings clamped to their ranges, the statistics of the photo itself
// for the transfer.
struct Plan {
  Adjust a;
  // Filled only when a transfer is due; adjust_colour skips the transfer without it.
  std::optional<LabStats> own;
};

// The transfer, exposure and tone steps for one colour (sRGB 0..1 in, out).
Vec3 adjust_colour(Vec3 rgb, const Plan& p) {
  const Adjust& a = p.a;
  Vec3 lin{to_linear(rgb.x), to_linear(rgb.y), to_linear(rgb.z)};
  if (p.own && a.ref_stats && a.ref_strength > 0) {
    Vec3 lab = linear_to_lab(lin);
    double* ch[3] = {&lab.x, &lab.y, &lab.z};
    for (size_t c = 0; c < 3; ++c) {
      const double sd = p.own->std[c];
      // A nearly flat channel would give a huge ratio, so below 1e-3 only its mean moves.
      // Elsewhere the limits keep the spread within a fifth to five times.
      const double ratio = sd > 1e-3 ? std::clamp(a.ref_stats->std[c] / sd, 0.2, 5.0) : 1.0;
      // With own mean 50 and spread 10, reference mean 60 and spread 20, a value of 55 moves to 5
      // · 2 + 60 = 70; at strength 0.5 it ends at 62.5.
      const double moved = (*ch[c] - p.own->mean[c]) * ratio + a.ref_stats->mean[c];
      *ch[c] += a.ref_strength * (moved - *ch[c]);
    }
    lab.x = std::clamp(lab.x, 0.0, 100.0);
    lin = lab_to_linear(lab);
  }
  if (a.exposure != 0) {
    // Full exposure is two stops in linear light: +1 multiplies by 4, −1 by 0.25.
    const double gain = std::exp2(2.0 * a.exposure);
    lin = {lin.x * gain, lin.y * gain, lin.z * gain};
  }
  Vec3 lab = linear_to_lab({std::max(lin.x, 0.0), std::max(lin.y, 0.0), std::max(lin.z, 0.0)});
  // The transfer and exposure can lift L above 100, while the curves below expect 0..1.
  double t = std::clamp(lab.x / 100.0, 0.0, 1.0);
  // Positive contrast blends towards an S-curve, negative pulls towards the middle; 0.5 stays put
  // in both. At +1, t = 0.25 falls to about 0.156; at −1 it rises to 0.4.
  if (a.contrast > 0)
    t += a.contrast * (t * t * (3.0 - 2.0 * t) - t);
  else if (a.contrast < 0)
    t = 0.5 + (t - 0.5) * (1.0 + 0.6 * a.contrast);
  // Highlights and shadows weigh the bright or the dark tones; the factors
  // keep both curves rising over the whole range (no tone overtakes another).
  if (a.highlights != 0) {
    const double w = smoothstep(0.3, 1.0, t);
    // No effect up to t = 0.3. Raising fades out towards white, so t cannot pass 1; at −1, white
    // drops to 0.7.
    t += a.highlights * w * (a.highlights > 0 ? 0.5 * (1.0 - t) : 0.3 * t);
  }
  if (a.shadows != 0) {
    const double w = 1.0 - smoothstep(0.0, 0.8, t);
    // Works on the t that highlights left, and has no effect from 0.8 up. At +1 black rises to
    // 0.45; lowering scales with t, so black stays 0.
    t += a.shadows * w * (a.shadows > 0 ? 0.45 * (1.0 - t) : 0.5 * t);
  }
  lab.x = t * 100.0;
  // Saturation −1 removes the photo's own a and b, but temperature and tint are added afterwards
  // and still colour the grey.
  lab.y = lab.y * (1.0 + a.saturation) + 3.0 * a.temperature + 25.0 * a.tint;
  lab.z = lab.z * (1.0 + a.saturation) + 30.0 * a.temperature;
  lin = lab_to_linear(lab);
  auto out = [](double v) { return to_gamma(std::clamp(v, 0.0, 1.0)); };
  return {out(lin.x), out(lin.y), out(lin.z)};
}

// The table: GRID³ nodes (r major, then g, then b) of output values 0..255,
// four floats a node (the fourth unused) so a node is one vector load.
std::vector<float> build_table(const Plan& p) {
  std::vector<float> t(size_t(GRID) * GRID * GRID * 4, 0.0f);
  // Each red slice fills its own nodes, so the threads need no lock.
  cv::parallel_for_(cv::Range(0, GRID), [&](const cv::Range& r) {
    for (int ri = r.start; ri < r.end; ++ri)
      for (int gi = 0; gi < GRID; ++gi)
        for (int bi = 0; bi < GRID; ++bi) {
          const Vec3 v = adjust_colour({ri / double(GRID - 1), gi / double(GRID - 1), bi / double(GRID - 1)}, p);
          // Node (1, 0, 2) starts at ((1 · 33 + 0) · 33 + 2) · 4 = 4364. Lookup's strides depend
          // on this layout.
          float* o = &t[((size_t(ri) * GRID + gi) * GRID + bi) * 4];
          o[0] = float(v.x * 255.0);
          o[1] = float(v.y * 255.0);
          o[2] = float(v.z * 255.0);
        }
  });
  return t;
}

struct Lookup {
  // Points into the caller's vector, which must outlive the lookup and keep its size.
  const float* table;
  int idx[256];
  float frac[256];

  explicit Lookup(const std::vector<float>& t) : table(t.data()) {
    for (int v = 0; v < 256; ++v) {
      const float pos = float(v) * float(GRID - 1) / 255.0f;
      // Level 255 lands exactly on node 32; it is held at 31 with fraction 1 so that a next node
      // always exists. Level 100 gives node 12 and about 0.55.
      idx[v] = std::min(int(pos), GRID - 2);
      frac[v] = pos - float(idx[v]);
    }
  }

  // Tetrahedral interpolation of the node values around (r, g, b). The
  // fractions are sorted with conditional moves rather than branches: on
  // grainy photos the order changes from pixel to pixel.
  inline void operator()(const uint8_t* px, float out[4]) const {
    constexpr int DR = GRID * GRID * 4, DG = GRID * 4, DB = 4;
    float f0 = frac[px[0]], f1 = frac[px[1]], f2 = frac[px[2]];
    int d0 = DR, d1 = DG, d2 = DB;
    auto order = [](float& fa, float& fb, int& da, int& db) {
      const bool swap = fa < fb;
      const float hi = swap ? fb : fa, lo = swap ? fa : fb;
      const int dhi = swap ? db : da, dlo = swap ? da : db;
      fa = hi, fb = lo, da = dhi, db = dlo;
    };
    // Three compare-and-swap steps sort the fractions in descending order, and each stride moves
    // along with its fraction.
    order(f0, f1, d0, d1);
    order(f1, f2, d1, d2);
    order(f0, f1, d0, d1);
    const float* c0 = table + idx[px[0]] * DR + idx[px[1]] * DG + idx[px[2]] * DB;
    // Walks from the base corner to the opposite one, along the axis with the largest fraction
    // first.
    const float* c1 = c0 + d0;
    const float* c2 = c1 + d1;
    const float* c3 = c2 + d2;
    // With the fractions sorted, no weight is negative and they add up to 1: 0.5, 0.3, 0.1 give
    // 0.5, 0.2, 0.2, 0.1.
    const float w0 = 1 - f0, w1 = f0 - f1, w2 = f1 - f2, w3 = f2;
    for (int c = 0; c < 4; ++c) out[c] = w0 * c0[c] + w1 * c1[c] + w2 * c2[c] + w3 * c3[c];
  }
};

// The cast truncates, so adding 0.5 rounds: 99.6 becomes 100.
inline uint8_t to_byte(float v) { return uint8_t(std::clamp(v + 0.5f, 0.0f, 255.0f)); }

}  // namespace

namespace detail {

// Afterwards red, green and blue are bytes 0 to 2 of each pixel, and the presence of alpha alone
// decides between 3 and 4 bytes.
QImage rgb_or_rgba(const QImage& im) {
  if (im.format() == QImage::Format_RGB888 || im.format() == QImage::Format_RGBA8888) return im;
  return im.convertToFormat(im.hasAlphaChannel() ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
}

}  // namespace detail

using detail::rgb_or_rgba;

LabStats lab_stats(const QImage& image) {
  if (image.isNull()) throw std::invalid_argument("lab_stats: null image");
  QImage im = rgb_or_rgba(image);
  if (std::max(im.width(), im.height()) > STATS_SIDE) {
    const QSize s = imaging::fit_longest(im.size(), STATS_SIDE);
    im = imaging::resample(im, s.width(), s.height(), imaging::Filter::Box);
  }
  const int cn = im.hasAlphaChannel() ? 4 : 3;
  const auto& lin = linear_table();
  auto accumulate = [&](bool by_alpha) {
    double n = 0, sum[3] = {0, 0, 0}, sq[3] = {0, 0, 0};
    for (int y = 0; y < im.height(); ++y) {
      const uint8_t* p = im.constScanLine(y);
      for (int x = 0; x < im.width(); ++x, p += cn) {
        // Transparent pixels are skipped and half-transparent ones count half, so hidden colours
        // do not shift the statistics.
        const double w = (by_alpha && cn == 4) ? p[3] / 255.0 : 1.0;
        if (w == 0) continue;
        const Vec3 lab = linear_to_lab({lin[p[0]], lin[p[1]], lin[p[2]]});
        const double v[3] = {lab.x, lab.y, lab.z};
        n += w;
        for (int c = 0; c < 3; ++c) sum[c] += w * v[c], sq[c] += w * v[c] * v[c];
      }
    }
    LabStats s;
    if (n == 0) return std::optional<LabStats>();
    for (size_t c = 0; c < 3; ++c) {
      s.mean[c] = sum[c] / n;
      // Rounding can push the variance of a flat channel just below 0, and its root would be NaN.
      s.std[c] = std::sqrt(std::max(0.0, sq[c] / n - s.mean[c] * s.mean[c]));
    }
    return std::optional<LabStats>(s);
  };
  if (auto s = accumulate(true)) return *s;
  // Reached when every pixel is fully transparent. All weights are then 1, and an image that is
  // not null has pixels, so there is a result.
  return *accumulate(false);
}

QImage apply(const QImage& image, const Adjust& adj) {
  if (image.isNull()) return {};
  const QImage src = rgb_or_rgba(image);
  Plan p;
  p.a = adj;
  for (std::string_view key : KEYS) {
    const bool unsigned_range = key == "ref_strength" || key == "vignette";
    // Reference strength and vignette run from 0 to 1, the other settings from −1 to 1.
    p.a.set(key, sane(adj.get(key), unsigned_range ? 0.0 : -1.0, 1.0));
  }
  if (p.a.ref_stats && p.a.ref_strength > 0) p.own = lab_stats(src);

  const std::vector<float> table = build_table(p);
  const Lookup lookup(table);
  const int w = src.width(), h = src.height(), cn = src.hasAlphaChannel() ? 4 : 3;
  QImage out(w, h, src.format());
  // QImage reports a failed allocation as a null image, not by throwing.
  if (out.isNull()) throw std::bad_alloc();

  // Vignette: 1 − strength · r⁴, r the distance from the centre over half the
  // diagonal, so every size of one photo gets the same falloff.
  const float vig = float(0.75 * p.a.vignette);
  const double cx = w / 2.0, cy = h / 2.0, half_diag2 = cx * cx + cy * cy;
  std::vector<float> dx2(static_cast<size_t>(w));
  // Measured from pixel centres, hence the 0.5. The column and row shares add up to r².
  for (int x = 0; x < w; ++x) dx2[size_t(x)] = float((x + 0.5 - cx) * (x + 0.5 - cx) / half_diag2);

  // bits() may detach the image, so the pointer is taken once before the threads start.
  uint8_t* obits = out.bits();
  const qsizetype obpl = out.bytesPerLine();
  // About one stripe per 16 rows, between 1 and 256: 800 rows give 50.
  const double stripes = std::max(1, std::min(h / 16, 256));
  cv::parallel_for_(cv::Range(0, h), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      const uint8_t* s = src.constScanLine(y);
      uint8_t* d = obits + y * obpl;
      const float dy2 = float((y + 0.5 - cy) * (y + 0.5 - cy) / half_diag2);
      float v[4];
      for (int x = 0; x < w; ++x, s += cn, d += cn) {
        lookup(s, v);
        float f = 1.0f;
        if (vig > 0) {
          const float r2 = dx2[size_t(x)] + dy2;
          f = 1.0f - vig * r2 * r2;
        }
        d[0] = to_byte(v[0] * f);
        d[1] = to_byte(v[1] * f);
        d[2] = to_byte(v[2] * f);
        // Alpha is copied from the source; the table's fourth value is never used.
        if (cn == 4) d[3] = s[3];
      }
    }
  }, stripes);
  return out;
}

}  // namespace color
