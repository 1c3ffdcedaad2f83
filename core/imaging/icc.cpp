#include "imaging/icc.h"

#include "support/lrucache.h"

#include <QHash>

#include <opencv2/core/utility.hpp>

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace imaging {
namespace {

// The most an ICC profile can be in a JPEG: 255 APP2 segments of 65519 bytes.
constexpr qsizetype ICC_MAX = qsizetype(255) * 65519;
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
        if (transform(Op::Rgb8)) kind_ = moves_rgb() ? Profile::Rgb : Profile::Srgb;
        break;
      case cmsSigGrayData:
        if (const std::vector<quint16>* lut = grey(false)) {
          int most = 0;
          for (int v = 0; v < 256; ++v) most = std::max(most, std::abs(int((*lut)[size_t(v)]) - v));
          kind_ = most > SRGB_TOLERANCE ? Profile::Grey : Profile::Srgb;
        }
        break;
      case cmsSigCmykData:
        if (transform(Op::Cmyk8)) kind_ = Profile::Cmyk;
        break;
      default: break;
    }
  }

  Profile kind() const { return kind_; }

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
  // Whether the RGB profile moves any value of a grid of colours, the
  // neutral ramp and the ramps of the primaries by more than the tolerance.
  bool moves_rgb() {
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
    std::vector<uchar> out(in.size());
    const Transform t = transform(Op::Rgb8);
    cmsDoTransform(t.get(), in.data(), out.data(), cmsUInt32Number(in.size() / 3));
    for (size_t i = 0; i < in.size(); ++i)
      if (std::abs(int(in[i]) - int(out[i])) > SRGB_TOLERANCE) return true;
    return false;
  }

  ProfileHandle profile_;
  Profile kind_ = Profile::None;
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

QImage to_srgb(QImage im, const QByteArray& icc) {
  const QImage::Format f = im.format();
  if (im.isNull() || (f != QImage::Format_RGB888 && f != QImage::Format_RGBA8888)) return im;
  const std::shared_ptr<Entry> e = entry_of(icc);
  if (!e) return im;
  if (e->kind() == Profile::Rgb) {
    const Transform t = e->transform(f == QImage::Format_RGB888 ? Op::Rgb8 : Op::Rgba8);
    if (t) transform_rows(t, im.bits(), im.bytesPerLine(), im.height(), im.width());
  } else if (e->kind() == Profile::Grey) {
    if (const std::vector<quint16>* lut = e->grey(false))
      curve_rows<uchar>(*lut, im.bits(), im.bytesPerLine(), im.height(), im.width(), f == QImage::Format_RGB888 ? 3 : 4, 3);
  }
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
