#include "imaging/icc.h"

#include "support/lrucache.h"

#include <QHash>

#include <opencv2/core/utility.hpp>

#include <lcms2.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace imaging {
namespace {

constexpr std::size_t PROFILES_MAX = 16;
// A profile that moves no value by more than this is taken as sRGB.
constexpr int SRGB_TOLERANCE = 2;
// Images of more pixels than this are converted in bands on several threads.
constexpr double BAND_PIXELS = 512.0 * 1024;

constexpr cmsUInt32Number FLAGS = cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE;

// One conversion a profile is used for: which pixels, which way.
enum class Op { Rgb8, Rgba8, Bgr8, Bgra8, Bgr16, Bgra16, FromRgb8, FromRgba8, Cmyk8, Cmyk8Inverted };

struct OpFormat {
  cmsUInt32Number device;  // the pixels as the profile describes them
  cmsUInt32Number srgb;    // the same pixels in sRGB
  bool from_srgb = false;
  bool alpha = false;
};

OpFormat format_of(Op op) {
  switch (op) {
    case Op::Rgb8: return {TYPE_RGB_8, TYPE_RGB_8};
    case Op::Rgba8: return {TYPE_RGBA_8, TYPE_RGBA_8, false, true};
    case Op::Bgr8: return {TYPE_BGR_8, TYPE_BGR_8};
    case Op::Bgra8: return {TYPE_BGRA_8, TYPE_BGRA_8, false, true};
    case Op::Bgr16: return {TYPE_BGR_16, TYPE_BGR_16};
    case Op::Bgra16: return {TYPE_BGRA_16, TYPE_BGRA_16, false, true};
    case Op::FromRgb8: return {TYPE_RGB_8, TYPE_RGB_8, true};
    case Op::FromRgba8: return {TYPE_RGBA_8, TYPE_RGBA_8, true, true};
    case Op::Cmyk8: return {TYPE_CMYK_8, TYPE_RGB_8};
    default: return {TYPE_CMYK_8_REV, TYPE_RGB_8};
  }
}

struct ProfileCloser {
  void operator()(void* p) const {
    if (p) cmsCloseProfile(p);
  }
};
using ProfileHandle = std::unique_ptr<void, ProfileCloser>;

using Transform = std::shared_ptr<void>;  // a cmsHTRANSFORM, deleted with its last user

// The 8-bit RGB to sRGB conversion of a matrix/TRC profile taken apart
// (the curves and colorants as LittleCMS reads them): each value through its
// curve, the matrix into linear sRGB, then the sRGB curve from a table of
// 65536 linear steps. A third of LittleCMS's time per pixel on photos; used
// only where it gives LittleCMS's own result.
struct Shaper {
  float in[3][256];
  float m[3][3];     // to linear sRGB, scaled to the table's 65535
  const uchar* out;  // the sRGB curve, shared by every profile

  // n pixels of `channels` bytes, the first three R, G, B, in place.
  void apply(uchar* p, int n, int channels) const {
    int x = 0;
#if defined(__SSE2__)
    x = apply4(p, n, channels);
    p += std::size_t(x) * std::size_t(channels);
#endif
    // Locals: a store through uchar* could otherwise change any member.
    const float m00 = m[0][0], m01 = m[0][1], m02 = m[0][2], m10 = m[1][0], m11 = m[1][1], m12 = m[1][2],
                m20 = m[2][0], m21 = m[2][1], m22 = m[2][2];
    const float *ir = in[0], *ig = in[1], *ib = in[2];
    const uchar* o = out;
    auto index = [](float v) { return int(std::clamp(v + 0.5f, 0.0f, 65535.0f)); };
    for (; x < n; ++x, p += channels) {
      const float r = ir[p[0]], g = ig[p[1]], b = ib[p[2]];
      const uchar o0 = o[index(m00 * r + m01 * g + m02 * b)], o1 = o[index(m10 * r + m11 * g + m12 * b)],
                  o2 = o[index(m20 * r + m21 * g + m22 * b)];
      p[0] = o0;
      p[1] = o1;
      p[2] = o2;
    }
  }

#if defined(__SSE2__)
  // Four pixels at a time, the same values as one at a time; returns how
  // many pixels it did.
  int apply4(uchar* p, int n, int channels) const {
    const __m128 m00 = _mm_set1_ps(m[0][0]), m01 = _mm_set1_ps(m[0][1]), m02 = _mm_set1_ps(m[0][2]),
                 m10 = _mm_set1_ps(m[1][0]), m11 = _mm_set1_ps(m[1][1]), m12 = _mm_set1_ps(m[1][2]),
                 m20 = _mm_set1_ps(m[2][0]), m21 = _mm_set1_ps(m[2][1]), m22 = _mm_set1_ps(m[2][2]);
    const __m128 lo = _mm_setzero_ps(), hi = _mm_set1_ps(65535.0f), half = _mm_set1_ps(0.5f);
    const float *ir = in[0], *ig = in[1], *ib = in[2];
    const uchar* o = out;
    const int c1 = channels, c2 = 2 * channels, c3 = 3 * channels;
    alignas(16) std::int32_t at[12];
    auto index = [&](__m128 a, __m128 b, __m128 c, __m128 r, __m128 g, __m128 bl) {
      const __m128 v = _mm_add_ps(_mm_add_ps(_mm_mul_ps(a, r), _mm_mul_ps(b, g)), _mm_add_ps(_mm_mul_ps(c, bl), half));
      return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v, lo), hi));
    };
    int x = 0;
    for (; x + 4 <= n; x += 4, p += 4 * channels) {
      const __m128 r = _mm_setr_ps(ir[p[0]], ir[p[c1]], ir[p[c2]], ir[p[c3]]);
      const __m128 g = _mm_setr_ps(ig[p[1]], ig[p[c1 + 1]], ig[p[c2 + 1]], ig[p[c3 + 1]]);
      const __m128 b = _mm_setr_ps(ib[p[2]], ib[p[c1 + 2]], ib[p[c2 + 2]], ib[p[c3 + 2]]);
      _mm_store_si128(reinterpret_cast<__m128i*>(at), index(m00, m01, m02, r, g, b));
      _mm_store_si128(reinterpret_cast<__m128i*>(at + 4), index(m10, m11, m12, r, g, b));
      _mm_store_si128(reinterpret_cast<__m128i*>(at + 8), index(m20, m21, m22, r, g, b));
      for (int k = 0; k < 4; ++k) {
        uchar* d = p + k * channels;
        d[0] = o[at[k]];
        d[1] = o[at[4 + k]];
        d[2] = o[at[8 + k]];
      }
    }
    return x;
  }
#endif
};

// The colorants of a matrix/TRC profile as the columns of a matrix.
bool colorants(cmsHPROFILE p, double m[3][3]) {
  const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
  for (int c = 0; c < 3; ++c) {
    const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(p, tags[c]));
    if (!xyz) return false;
    m[0][c] = xyz->X;
    m[1][c] = xyz->Y;
    m[2][c] = xyz->Z;
  }
  return true;
}

bool inverse(const double a[3][3], double out[3][3]) {
  const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                     a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  if (!std::isfinite(det) || std::abs(det) < 1e-9) return false;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      out[r][c] = (a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1]) / det;
    }
  return true;
}

// What every shaper takes from sRGB: its colorants inverted, and its curve
// as a table of 65536 linear steps. Made once.
struct SrgbTarget {
  bool ok = false;
  double inverse[3][3];
  std::vector<uchar> encode = std::vector<uchar>(65536);
};

const SrgbTarget& srgb_target() {
  static const SrgbTarget target = [] {
    SrgbTarget t;
    const ProfileHandle srgb(cmsCreate_sRGBProfile());
    double s[3][3];
    if (!srgb || !colorants(srgb.get(), s) || !inverse(s, t.inverse)) return t;
    const auto* srgb_trc = static_cast<const cmsToneCurve*>(cmsReadTag(srgb.get(), cmsSigRedTRCTag));
    cmsToneCurve* encode = srgb_trc ? cmsReverseToneCurve(srgb_trc) : nullptr;
    if (!encode) return t;
    for (int i = 0; i < 65536; ++i)
      t.encode[size_t(i)] =
          uchar(std::clamp(int(std::lround(cmsEvalToneCurveFloat(encode, float(i / 65535.0)) * 255.0)), 0, 255));
    cmsFreeToneCurve(encode);
    t.ok = true;
    return t;
  }();
  return target;
}

std::unique_ptr<Shaper> shaper_of(cmsHPROFILE p) {
  if (!cmsIsMatrixShaper(p)) return nullptr;
  const SrgbTarget& srgb = srgb_target();
  double dev[3][3];
  if (!srgb.ok || !colorants(p, dev)) return nullptr;
  auto out = std::make_unique<Shaper>();
  const cmsTagSignature trc[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  for (int c = 0; c < 3; ++c) {
    const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(p, trc[c]));
    if (!curve) return nullptr;
    for (int v = 0; v < 256; ++v) out->in[c][v] = cmsEvalToneCurveFloat(curve, float(v / 255.0));
  }
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      double v = 0;
      for (int k = 0; k < 3; ++k) v += srgb.inverse[r][k] * dev[k][c];
      out->m[r][c] = float(v * 65535.0);
    }
  out->out = srgb.encode.data();
  return out;
}

// How far from white or black "near" is, in 8-bit levels.
constexpr int NEAR = 32;
// Two primaries this far apart in some band are clearly different colours.
constexpr int DISTINCT = 64;

bool near_white(const uchar* rgb) { return std::min({rgb[0], rgb[1], rgb[2]}) >= 255 - NEAR; }
bool near_black(const uchar* rgb) { return std::max({rgb[0], rgb[1], rgb[2]}) <= NEAR; }

// Whether a ramp of 256 levels (level(v) for v = 0..255) rises: it never
// falls by more than a table's rounding could make it, and it passes
// through the middle of the range rather than jumping across it. Real
// profiles may clip either end (e-sRGB is black up to 96, Cineon log white
// from 176).
template <class Level>
bool rises(const Level& level) {
  bool middle = false;
  for (int v = 0; v < 256; ++v) {
    if (v > 0 && level(v) < level(v - 1) - 6) return false;
    if (level(v) >= 64 && level(v) <= 191) middle = true;
  }
  return middle;
}

// A profile read once, with the transforms made from it so far.
class Entry {
 public:
  explicit Entry(const QByteArray& icc) {
    if (icc.size() < 132 || icc.size() > ICC_MAX) return;
    profile_.reset(cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size())));
    if (!profile_) return;
    switch (cmsGetDeviceClass(profile_.get())) {
      case cmsSigInputClass:
      case cmsSigDisplayClass:
      case cmsSigOutputClass:
      case cmsSigColorSpaceClass: break;
      default: return;  // device links, abstract and named-colour profiles
    }
    switch (cmsGetColorSpace(profile_.get())) {
      case cmsSigRgbData:
        if (const Transform t = transform(Op::Rgb8)) {
          // The test colours through LittleCMS, once for both questions.
          const std::vector<uchar> in = test_colours();
          std::vector<uchar> out(in.size());
          cmsDoTransform(t.get(), in.data(), out.data(), cmsUInt32Number(in.size() / 3));
          if (!meaningful_rgb(out)) break;
          kind_ = within(in, out, SRGB_TOLERANCE) ? Profile::Srgb : Profile::Rgb;
          if (kind_ == Profile::Rgb) shaper_ = verified(shaper_of(profile_.get()), in, out);
        }
        break;
      case cmsSigGrayData:
        if (const std::vector<quint16>* lut = grey(false)) {
          const auto level = [lut](int v) { return int((*lut)[size_t(v)]); };
          if (level(0) > NEAR || level(255) < 255 - NEAR || !rises(level)) break;
          int most = 0;
          for (int v = 0; v < 256; ++v) most = std::max(most, std::abs(level(v) - v));
          kind_ = most > SRGB_TOLERANCE ? Profile::Grey : Profile::Srgb;
        }
        break;
      case cmsSigCmykData:
        if (const Transform t = transform(Op::Cmyk8)) {
          const uchar inks[8] = {0, 0, 0, 0, 255, 255, 255, 255};  // none, all of each
          uchar out[6];
          cmsDoTransform(t.get(), inks, out, 2);
          if (near_white(out) && near_black(out + 3)) kind_ = Profile::Cmyk;
        }
        break;
      default: break;
    }
  }

  Profile kind() const { return kind_; }
  // The quicker form of Op::Rgb8 and Op::Rgba8 for matrix/TRC profiles;
  // null for any other.
  const Shaper* shaper() const { return shaper_.get(); }

  // The transform for `op`, made on first use; null when it cannot be made.
  Transform transform(Op op) {
    std::lock_guard hold(lock_);
    const auto it = made_.find(op);
    if (it != made_.end()) return it->second;
    Transform t;
    const OpFormat f = format_of(op);
    const ProfileHandle srgb(cmsCreate_sRGBProfile());
    if (srgb && profile_) {
      const cmsUInt32Number flags = FLAGS | (f.alpha ? cmsFLAGS_COPY_ALPHA : 0);
      cmsHTRANSFORM made =
          f.from_srgb
              ? cmsCreateTransform(srgb.get(), f.srgb, profile_.get(), f.device, INTENT_RELATIVE_COLORIMETRIC, flags)
              : cmsCreateTransform(profile_.get(), f.device, srgb.get(), f.srgb, INTENT_RELATIVE_COLORIMETRIC, flags);
      if (made) t = Transform(made, [](void* x) { cmsDeleteTransform(x); });
    }
    made_.emplace(op, t);
    return t;
  }

  // A grey profile's values in sRGB, for 8-bit (256 entries) or 16-bit
  // (65536) values; null when they cannot be made.
  const std::vector<quint16>* grey(bool wide) {
    std::lock_guard hold(lock_);
    std::vector<quint16>& lut = wide ? grey16_ : grey8_;
    if (!lut.empty()) return &lut;
    if (!profile_ || grey_failed_) return nullptr;
    // Through 16-bit sRGB, so the 8-bit table is rounded once.
    const ProfileHandle srgb(cmsCreate_sRGBProfile());
    cmsHTRANSFORM t = srgb ? cmsCreateTransform(profile_.get(), wide ? TYPE_GRAY_16 : TYPE_GRAY_8, srgb.get(),
                                                TYPE_RGB_16, INTENT_RELATIVE_COLORIMETRIC, FLAGS)
                           : nullptr;
    if (!t) {
      grey_failed_ = true;
      return nullptr;
    }
    const int n = wide ? 65536 : 256;
    std::vector<quint16> in16(wide ? size_t(n) : 0), out(size_t(n) * 3);
    std::vector<uchar> in8(wide ? 0 : size_t(n));
    for (int v = 0; v < n; ++v) {
      if (wide) in16[size_t(v)] = quint16(v);
      else in8[size_t(v)] = uchar(v);
    }
    cmsDoTransform(t, wide ? static_cast<const void*>(in16.data()) : in8.data(), out.data(), cmsUInt32Number(n));
    cmsDeleteTransform(t);
    // The green of the neutral result, at the depth of the values.
    lut.resize(size_t(n));
    for (int v = 0; v < n; ++v) {
      const quint16 g = out[size_t(v) * 3 + 1];
      lut[size_t(v)] = wide ? g : quint16((g + 128) / 257);
    }
    return &lut;
  }

 private:
  // A grid of colours, the neutral ramp and the ramps of the primaries.
  static std::vector<uchar> test_colours() {
    std::vector<uchar> in;
    constexpr int STEPS = 17;
    auto level = [](int i) { return uchar(std::min(255, i * 16)); };
    for (int r = 0; r < STEPS; ++r)
      for (int g = 0; g < STEPS; ++g)
        for (int b = 0; b < STEPS; ++b) in.insert(in.end(), {level(r), level(g), level(b)});
    for (int v = 0; v < 256; ++v) {
      const uchar u = uchar(v);
      in.insert(in.end(), {u, u, u, u, 0, 0, 0, u, 0, 0, 0, u});
    }
    return in;
  }

  // Whether the test colours through an RGB profile (`out`) say something:
  // white near white, black near black, a rising grey ramp and three
  // clearly different primaries.
  static bool meaningful_rgb(const std::vector<uchar>& out) {
    constexpr int STEPS = 17;
    const uchar* black = out.data();
    const uchar* white = out.data() + 3 * (STEPS * STEPS * STEPS - 1);
    const uchar* ramps = out.data() + 3 * STEPS * STEPS * STEPS;  // grey, red, green, blue at each level
    if (!near_white(white) || !near_black(black)) return false;
    const auto grey = [ramps](int v) {
      const uchar* p = ramps + 12 * v;
      return (int(p[0]) + int(p[1]) + int(p[2]) + 1) / 3;
    };
    if (!rises(grey)) return false;
    const uchar* primary[3] = {ramps + 12 * 255 + 3, ramps + 12 * 255 + 6, ramps + 12 * 255 + 9};
    for (int a = 0; a < 3; ++a)
      for (int b = a + 1; b < 3; ++b) {
        int apart = 0;
        for (int c = 0; c < 3; ++c) apart = std::max(apart, std::abs(int(primary[a][c]) - int(primary[b][c])));
        if (apart < DISTINCT) return false;
      }
    return true;
  }

  // Whether no value of `a` is more than `tolerance` from its place in `b`.
  static bool within(const std::vector<uchar>& a, const std::vector<uchar>& b, int tolerance) {
    for (size_t i = 0; i < a.size(); ++i)
      if (std::abs(int(a[i]) - int(b[i])) > tolerance) return false;
    return true;
  }

  // The shaper when it gives the test colours (`ours`, converted here) as
  // LittleCMS does (`theirs`), within 1.
  static std::unique_ptr<Shaper> verified(std::unique_ptr<Shaper> shaper, std::vector<uchar> ours,
                                          const std::vector<uchar>& theirs) {
    if (!shaper) return nullptr;
    shaper->apply(ours.data(), int(ours.size() / 3), 3);
    return within(ours, theirs, 1) ? std::move(shaper) : nullptr;
  }

  ProfileHandle profile_;
  Profile kind_ = Profile::None;
  std::unique_ptr<Shaper> shaper_;
  std::mutex lock_;
  std::map<Op, Transform> made_;
  std::vector<quint16> grey8_, grey16_;
  bool grey_failed_ = false;
};

struct BytesHash {
  std::size_t operator()(const QByteArray& b) const { return qHash(b); }
};

struct Cache {
  std::mutex lock;
  lru::Cache<QByteArray, std::shared_ptr<Entry>, BytesHash> entries{PROFILES_MAX};
};

Cache& cache() {
  static Cache c;
  return c;
}

// The profile's entry, read on first use. Reading it (a few milliseconds)
// happens under the cache's lock, so each profile is read once.
std::shared_ptr<Entry> entry_of(const QByteArray& icc) {
  if (icc.isEmpty()) return nullptr;
  Cache& c = cache();
  std::lock_guard hold(c.lock);
  if (const std::shared_ptr<Entry>* hit = c.entries.find(icc)) return *hit;
  auto e = std::make_shared<Entry>(icc);
  c.entries.insert(icc, e);
  return e;
}

// band(first, end) over [0, rows), on OpenCV's threads when the image is large.
template <class Band>
void by_bands(int rows, int cols, const Band& band) {
  const double pixels = double(rows) * cols;
  if (pixels < BAND_PIXELS || rows < 2) {
    band(0, rows);
    return;
  }
  const double stripes = std::min(double(rows), pixels / (BAND_PIXELS / 4));
  cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& r) { band(r.start, r.end); }, stripes);
}

void transform_rows(const Transform& t, uchar* bits, qsizetype stride, int rows, int cols) {
  by_bands(rows, cols, [&](int first, int end) {
    uchar* at = bits + stride * first;
    cmsDoTransformLineStride(t.get(), at, at, cmsUInt32Number(cols), cmsUInt32Number(end - first),
                             cmsUInt32Number(stride), cmsUInt32Number(stride), 0, 0);
  });
}

// The grey curve on the first `bands` values of each pixel.
template <class T>
void curve_rows(const std::vector<quint16>& lut, uchar* bits, qsizetype stride, int rows, int cols, int channels,
                int bands) {
  by_bands(rows, cols, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      T* p = reinterpret_cast<T*>(bits + stride * y);
      for (int x = 0; x < cols; ++x, p += channels)
        for (int c = 0; c < bands; ++c) p[c] = T(lut[p[c]]);
    }
  });
}

}  // namespace

const QByteArray& srgb_icc() {
  static const QByteArray bytes = [] {
    const cmsCIExyY d65{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    // The IEC 61966-2.1 curve as a table of 1024 entries: version 2 has no
    // parametric curves.
    const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve* exact = cmsBuildParametricToneCurve(nullptr, 4, params);
    std::vector<cmsUInt16Number> table(1024);
    for (size_t i = 0; i < table.size(); ++i)
      table[i] = cmsUInt16Number(std::lround(std::clamp(cmsEvalToneCurveFloat(exact, float(i / 1023.0)), 0.0f, 1.0f) * 65535.0));
    cmsFreeToneCurve(exact);
    cmsToneCurve* curve = cmsBuildTabulatedToneCurve16(nullptr, cmsUInt32Number(table.size()), table.data());
    cmsToneCurve* curves[3] = {curve, curve, curve};
    const ProfileHandle p(cmsCreateRGBProfile(&d65, &primaries, curves));
    cmsFreeToneCurve(curve);
    cmsSetProfileVersion(p.get(), 2.1);
    cmsSetHeaderRenderingIntent(p.get(), INTENT_PERCEPTUAL);
    for (const auto& [tag, text] : {std::pair{cmsSigProfileDescriptionTag, "sRGB IEC61966-2.1"},
                                    std::pair{cmsSigCopyrightTag, "No copyright, use freely"}}) {
      cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
      cmsMLUsetASCII(mlu, "en", "US", text);
      cmsWriteTag(p.get(), tag, mlu);
      cmsMLUfree(mlu);
    }
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p.get(), nullptr, &size);
    QByteArray out(qsizetype(size), '\0');
    cmsSaveProfileToMem(p.get(), out.data(), &size);
    // A fixed creation date (2024-01-01 00:00:00) instead of the time of
    // this run, so that the same output has the same bytes.
    const quint16 date[6] = {2024, 1, 1, 0, 0, 0};
    for (int i = 0; i < 6; ++i) {
      out[24 + 2 * i] = char(date[i] >> 8);
      out[25 + 2 * i] = char(date[i] & 0xFF);
    }
    return out;
  }();
  return bytes;
}

Profile profile_kind(const QByteArray& icc) {
  const std::shared_ptr<Entry> e = entry_of(icc);
  return e ? e->kind() : Profile::None;
}

SrgbRows rgb_to_srgb(const QByteArray& icc, bool alpha) {
  const std::shared_ptr<Entry> e = entry_of(icc);
  if (!e) return {};
  const int channels = alpha ? 4 : 3;
  if (e->kind() == Profile::Rgb && e->shaper())
    return [e, channels](uchar* row, int pixels) { e->shaper()->apply(row, pixels, channels); };
  if (e->kind() == Profile::Rgb) {
    const Transform t = e->transform(alpha ? Op::Rgba8 : Op::Rgb8);
    if (!t) return {};
    return [t](uchar* row, int pixels) { cmsDoTransform(t.get(), row, row, cmsUInt32Number(pixels)); };
  }
  if (e->kind() == Profile::Grey) {
    const std::vector<quint16>* lut = e->grey(false);
    if (!lut) return {};
    return [e, lut, channels](uchar* row, int pixels) {
      for (int x = 0; x < pixels; ++x, row += channels)
        for (int c = 0; c < 3; ++c) row[c] = uchar((*lut)[row[c]]);
    };
  }
  return {};
}

QImage to_srgb(QImage im, const QByteArray& icc) {
  const QImage::Format f = im.format();
  if (im.isNull() || (f != QImage::Format_RGB888 && f != QImage::Format_RGBA8888)) return im;
  const SrgbRows rows = rgb_to_srgb(icc, f == QImage::Format_RGBA8888);
  if (!rows) return im;
  uchar* bits = im.bits();
  const qsizetype stride = im.bytesPerLine();
  const int cols = im.width();
  by_bands(im.height(), cols, [&](int first, int end) {
    for (int y = first; y < end; ++y) rows(bits + stride * y, cols);
  });
  return im;
}

QImage from_srgb(QImage im, const QByteArray& icc) {
  const QImage::Format f = im.format();
  if (im.isNull() || (f != QImage::Format_RGB888 && f != QImage::Format_RGBA8888)) return {};
  const std::shared_ptr<Entry> e = entry_of(icc);
  const Profile kind = e ? e->kind() : Profile::None;
  if (kind == Profile::None || kind == Profile::Srgb) return im;
  if (kind != Profile::Rgb) return {};
  const Transform t = e->transform(f == QImage::Format_RGB888 ? Op::FromRgb8 : Op::FromRgba8);
  if (!t) return {};
  transform_rows(t, im.bits(), im.bytesPerLine(), im.height(), im.width());
  return im;
}

void to_srgb(cv::Mat& array, const QByteArray& icc) {
  const int depth = array.depth(), cn = array.channels();
  if (array.empty() || array.dims != 2 || (depth != CV_8U && depth != CV_16U) || (cn != 1 && cn != 3 && cn != 4))
    return;
  const std::shared_ptr<Entry> e = entry_of(icc);
  if (!e) return;
  const bool wide = depth == CV_16U;
  if (e->kind() == Profile::Rgb && cn > 1) {
    const Op op = wide ? (cn == 3 ? Op::Bgr16 : Op::Bgra16) : (cn == 3 ? Op::Bgr8 : Op::Bgra8);
    if (const Transform t = e->transform(op)) transform_rows(t, array.data, qsizetype(array.step[0]), array.rows, array.cols);
  } else if (e->kind() == Profile::Grey) {
    const std::vector<quint16>* lut = e->grey(wide);
    if (!lut) return;
    const int bands = std::min(cn, 3);
    if (wide) curve_rows<quint16>(*lut, array.data, qsizetype(array.step[0]), array.rows, array.cols, cn, bands);
    else curve_rows<uchar>(*lut, array.data, qsizetype(array.step[0]), array.rows, array.cols, cn, bands);
  }
}

CmykRows cmyk_to_srgb(const QByteArray& icc, bool inverted) {
  const std::shared_ptr<Entry> e = entry_of(icc);
  if (!e || e->kind() != Profile::Cmyk) return {};
  const Transform t = e->transform(inverted ? Op::Cmyk8Inverted : Op::Cmyk8);
  if (!t) return {};
  return [t](const uchar* cmyk, uchar* rgb, int pixels) { cmsDoTransform(t.get(), cmyk, rgb, cmsUInt32Number(pixels)); };
}

}  // namespace imaging
