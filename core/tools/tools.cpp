#include "tools/tools.h"

#include "imaging/icc.h"
#include "imaging/jpeg.h"
#include "imaging/resample.h"
#include "pixelgate/pixelgate.h"
#include "support/numeric.h"
#include "support/parallel.h"
#include "support/reasons.h"
#include "support/safefs.h"
#include "support/usererror.h"
#include "support/userfile.h"

#include <QColorSpace>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

namespace tools {

namespace {

constexpr int JPEG_QUALITY = 95;

// The logo at its stamped size with opacity folded into its alpha band.
struct Fitted {
  QImage rgba;  // RGBA8888, not premultiplied
};

int whole(double v) { return static_cast<int>(numeric::round_int(v)); }

int short_side(const QImage& im) { return std::min(im.width(), im.height()); }

Fitted fit_logo(const QImage& logo, int short_side, double size, double opacity) {
  const int longest = std::max(1, whole(std::max(0.0, size) * short_side));
  const double scale = double(longest) / std::max(logo.width(), logo.height());
  const int w = std::max(1, whole(logo.width() * scale));
  const int h = std::max(1, whole(logo.height() * scale));
  QImage src = logo;
  if (src.format() != QImage::Format_RGBA8888) src = src.convertToFormat(QImage::Format_RGBA8888);
  // Alpha images are filtered premultiplied, so transparent pixels bleed no colour.
  QImage out = (w == src.width() && h == src.height()) ? src.copy() : imaging::resample(src, w, h);
  if (out.format() != QImage::Format_RGBA8888) out = out.convertToFormat(QImage::Format_RGBA8888);
  const int k = std::clamp(whole(std::clamp(opacity, 0.0, 1.0) * 256.0), 0, 256);
  if (k < 256) {
    for (int y = 0; y < out.height(); ++y) {
      uchar* row = out.scanLine(y);
      for (int x = 0; x < out.width(); ++x) row[4 * x + 3] = uchar((row[4 * x + 3] * k + 128) >> 8);
    }
  }
  return {out};
}

// Top-left corner of a w × h logo at `pos` on a photo of the given size.
QPoint place_of(const QString& pos, QSize photo, QSize logo, int margin) {
  const QString p = POSITIONS().contains(pos) ? pos : POSITIONS().front();
  int x = (photo.width() - logo.width()) / 2;
  int y = (photo.height() - logo.height()) / 2;
  if (p.endsWith(QStringLiteral("phải"))) x = photo.width() - margin - logo.width();
  if (p.endsWith(QStringLiteral("trái"))) x = margin;
  if (p.startsWith(QStringLiteral("Dưới"))) y = photo.height() - margin - logo.height();
  if (p.startsWith(QStringLiteral("Trên"))) y = margin;
  return {x, y};
}

// Draws the fitted logo into `photo` (RGB888 or RGBA8888) in place.
void draw(QImage& photo, const Fitted& logo, const QString& pos, double margin) {
  const int m = whole(std::max(0.0, margin) * short_side(photo));
  const QPoint at = place_of(pos, photo.size(), logo.rgba.size(), m);
  const int ch = photo.format() == QImage::Format_RGBA8888 ? 4 : 3;
  const int x0 = std::max(0, at.x()), x1 = std::min(photo.width(), at.x() + logo.rgba.width());
  const int y0 = std::max(0, at.y()), y1 = std::min(photo.height(), at.y() + logo.rgba.height());
  for (int y = y0; y < y1; ++y) {
    uchar* dst = photo.scanLine(y);
    const uchar* src = logo.rgba.constScanLine(y - at.y());
    for (int x = x0; x < x1; ++x) {
      const uchar* l = src + 4 * (x - at.x());
      const int a = l[3];
      if (a == 0) continue;
      uchar* p = dst + ch * x;
      if (ch == 3) {
        for (int c = 0; c < 3; ++c) p[c] = uchar((l[c] * a + p[c] * (255 - a) + 127) / 255);
        continue;
      }
      // "Over" for a photo with its own transparency.
      const double la = a / 255.0, pa = p[3] / 255.0;
      const double oa = la + pa * (1.0 - la);
      for (int c = 0; c < 3; ++c) p[c] = uchar(std::lround((l[c] * la + p[c] * pa * (1.0 - la)) / oa));
      p[3] = uchar(std::lround(oa * 255.0));
    }
  }
}

QImage working_copy(const QImage& photo) {
  const QImage::Format f = photo.hasAlphaChannel() ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
  QImage out = photo.format() == f ? photo.copy() : photo.convertToFormat(f);
  if (out.isNull()) throw std::bad_alloc();
  return out;
}

// RGB888 of an RGB888 or RGBA8888 image, transparency laid over white.
QImage over_white(QImage im) {
  if (im.format() == QImage::Format_RGB888) return im;
  QImage out(im.size(), QImage::Format_RGB888);
  if (out.isNull()) throw std::bad_alloc();
  for (int y = 0; y < im.height(); ++y) {
    const uchar* s = im.constScanLine(y);
    uchar* d = out.scanLine(y);
    for (int x = 0; x < im.width(); ++x, s += 4, d += 3)
      for (int c = 0; c < 3; ++c) d[c] = uchar((s[c] * s[3] + 255 * (255 - s[3]) + 127) / 255);
  }
  return out;
}

QString name_of(const QString& path) { return QFileInfo(path).fileName(); }

// Photos a batch stamps at once at most, each holding its full-size decode,
// and the threads each photo's JPEG is encoded on (the same bytes as one).
constexpr int BATCH_WORKERS = 4;
constexpr int ENCODE_THREADS = 2;

// The batch's logo (sRGB), fitted for the short side of the photo at hand
// and put into the colour space of its profile. Photos of one camera share
// a size and a profile, so the last fit is kept and shared.
class FittedLogo {
 public:
  FittedLogo(const QImage& mark, double size, double opacity) : mark_(mark), size_(size), opacity_(opacity) {}

  // Null when the logo cannot be put into the profile's space.
  std::shared_ptr<const Fitted> at(int side, const QByteArray& icc) {
    std::lock_guard g(m_);
    if (!made_ || side_ != side || icc_ != icc) {
      Fitted f = fit_logo(mark_, side, size_, opacity_);
      f.rgba = imaging::from_srgb(std::move(f.rgba), icc);
      last_ = f.rgba.isNull() ? nullptr : std::make_shared<const Fitted>(std::move(f));
      made_ = true;
      side_ = side;
      icc_ = icc;
    }
    return last_;
  }

 private:
  const QImage mark_;
  const double size_, opacity_;
  std::mutex m_;
  std::shared_ptr<const Fitted> last_;
  bool made_ = false;
  int side_ = 0;
  QByteArray icc_;
};

// One photo decoded at full size, upright, stamped and encoded as a JPEG
// copy: transparency laid over white, with its EXIF (upright, no thumbnail)
// and dpi. A photo in an RGB space of its own keeps its stored values and
// its profile, the logo put into that space; one whose values are not sRGB
// otherwise (grey, CMYK, a camera RAW's, a space the logo cannot go into)
// is written in sRGB with the sRGB profile; any other keeps the profile it
// has (sRGB, or none).
QByteArray stamped_jpeg(const QString& path, FittedLogo& fitted, const QString& pos) {
  QByteArray space;  // the profile of the values loaded; empty: sRGB
  QImage im = pixelgate::load(path, std::nullopt, pixelgate::Shrink::Whole, pixelgate::Colours::Stored, &space);
  if (im.format() != QImage::Format_RGB888 && im.format() != QImage::Format_RGBA8888) im = working_copy(im);
  pixelgate::Carried keep = pixelgate::carried(path, im.size());
  std::shared_ptr<const Fitted> logo;
  if (imaging::profile_kind(space) == imaging::Profile::Rgb) logo = fitted.at(short_side(im), space);
  if (logo) {
    keep.icc = space;
  } else {
    im = imaging::to_srgb(std::move(im), space);
    const imaging::Profile had = imaging::profile_kind(keep.icc);
    if (had != imaging::Profile::None && had != imaging::Profile::Srgb) keep.icc = imaging::srgb_icc();
    logo = fitted.at(short_side(im), {});
  }
  draw(im, *logo, pos, STAMP_MARGIN);
  const imaging::JpegOptions opt{JPEG_QUALITY, imaging::Chroma::S444, keep.dpi, ENCODE_THREADS, keep.icc, keep.exif};
  return imaging::encode_jpeg(over_white(std::move(im)), opt);
}

// The error line of a photo that failed, from inside the catch block.
QString failure(const QString& path) {
  try {
    throw;
  } catch (const pixelgate::LoadError& e) {
    return QString::fromUtf8(e.what());
  } catch (const std::bad_alloc&) {
    return QStringLiteral("%1: không đủ bộ nhớ").arg(name_of(path));
  } catch (const safefs::Error& e) {
    // The folder is said once, above the list: the reason alone.
    return QStringLiteral("%1: không ghi được (%2)").arg(name_of(path), QString::fromStdString(e.reason));
  } catch (const std::exception& e) {
    return QStringLiteral("%1: %2").arg(name_of(path), reasons::text_of(e));
  }
}

// A photo's outcome: its file's bytes, or its error line.
struct Stamped {
  QByteArray jpeg;
  QString error;
};

}  // namespace

void BatchResult::stop_if_full(int code, const std::string& reason, int handled, int total) {
  if ((code != ENOSPC && code != EDQUOT) || handled >= total) return;
  stopped = QString::fromStdString(reason);
  reached = handled;
}

const QStringList& POSITIONS() {
  static const QStringList p{QStringLiteral("Dưới phải"), QStringLiteral("Dưới trái"), QStringLiteral("Dưới giữa"),
                             QStringLiteral("Trên phải"), QStringLiteral("Trên trái"), QStringLiteral("Trên giữa"),
                             QStringLiteral("Giữa")};
  return p;
}

QImage load_logo(const QString& path) {
  if (QFileInfo::exists(path) && !userfile::is_regular(path))
    throw UserError(QStringLiteral("Không đọc được logo: %1 (%2)")
                        .arg(name_of(path), userfile::phrase(userfile::Failure::NotRegular)));
  QImageReader reader(path);
  reader.setAutoTransform(true);
  QImage im = reader.read();
  if (im.isNull())
    throw UserError(QStringLiteral("Không đọc được logo: %1 (%2)").arg(name_of(path), reasons::image_reader(reader)));
  const QImage::Format f = im.hasAlphaChannel() ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
  if (im.format() != f) im = im.convertToFormat(f);
  // Drawn in sRGB: converted from the logo's own profile.
  im = imaging::to_srgb(std::move(im), pixelgate::carried(path).icc);
  im.setColorSpace(QColorSpace());
  return im;
}

QImage stamp(const QImage& photo, const QImage& logo, const QString& pos, double size, double margin,
             double opacity) {
  if (photo.isNull()) return {};
  QImage out = working_copy(photo);
  if (logo.isNull()) return out;
  draw(out, fit_logo(logo, short_side(out), size, opacity), pos, margin);
  return out;
}

BatchResult stamp_batch(const QStringList& photos, const QString& logo, const QString& dest, const QString& pos,
                        double size, double opacity, const ProgressFn& progress, const CancelledFn& cancelled) {
  const QImage mark = load_logo(logo);
  safefs::make_folder(dest);
  FittedLogo fitted(mark, size, opacity);
  BatchResult r;
  const int total = static_cast<int>(photos.size());
  if (total == 0 || (cancelled && cancelled())) return r;
  // Photos are stamped and encoded on several threads, a few at a time, and
  // written here in list order, so a taken name is numbered as one photo
  // after another would number it. `cancelled` is asked on this thread,
  // between photos.
  const int workers = std::clamp(int(std::thread::hardware_concurrency()), 1, BATCH_WORKERS);
  parallel::map(
      total, {workers, parallel::Order::Index, {}, workers + 1},
      [&](int i) {
        Stamped out;
        try {
          out.jpeg = stamped_jpeg(photos[i], fitted, pos);
        } catch (const std::exception&) {
          out.error = failure(photos[i]);
        }
        return out;
      },
      [&](int i, Stamped out) {
        if (out.error.isEmpty()) {
          try {
            // Written as a new file: a taken name gets "_1", "_2", ...
            safefs::write_free(QDir(dest).filePath(safefs::stem_of(photos[i]) + ".jpg"), out.jpeg);
            ++r.written;
          } catch (const safefs::Error& e) {
            out.error = failure(photos[i]);
            r.stop_if_full(e.code, e.reason, i + 1, total);
          } catch (const std::exception&) {
            out.error = failure(photos[i]);
          }
        }
        if (!out.error.isEmpty()) r.errors << out.error;
        if (progress) progress(i + 1, total);
        return r.stopped.isEmpty() && !(i + 1 < total && cancelled && cancelled());
      });
  return r;
}

}  // namespace tools
