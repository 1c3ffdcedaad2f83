#include "mockup/mockup.h"

#include "imaging/arrays.h"
#include "imaging/bigimage.h"
#include "imaging/icc.h"
#include "imaging/resample.h"
#include "imaging/warp.h"
#include "pixelgate/pixelgate.h"
#include "render/render.h"
#include "support/usererror.h"
#include "support/userfile.h"

#include <QFile>
#include <QFileInfo>
#include <QRectF>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace mockup {
namespace {

// Larger working pictures are refused: a tiny print width in "kho_cm" gives
// an enormous height.
constexpr double MAX_WORK_PIXELS = 40e6;

QString scene_name(const Scene& s) { return s.id + QStringLiteral(" · ") + s.size; }

[[noreturn]] void bad_scene(const Scene& s, const QString& why) {
  throw UserError(QStringLiteral("Cảnh %1 không dùng được: %2.").arg(scene_name(s), why));
}

double cross(QPointF a, QPointF b, QPointF c) {
  return (b.x() - a.x()) * (c.y() - a.y()) - (b.y() - a.y()) * (c.x() - a.x());
}

// Four finite points of which no three lie on one line.
void check_quad(const Scene& s) {
  const auto& q = s.quad;
  if (q.size() != 4) bad_scene(s, QStringLiteral("khung ảnh phải có đúng bốn điểm"));
  for (const QPointF& p : q)
    if (!std::isfinite(p.x()) || !std::isfinite(p.y())) bad_scene(s, QStringLiteral("khung ảnh có toạ độ không hợp lệ"));
  for (int skip = 0; skip < 4; ++skip) {
    QPointF t[3];
    for (int i = 0, n = 0; i < 4; ++i)
      if (i != skip) t[n++] = q[i];
    const double span = std::hypot(t[1].x() - t[0].x(), t[1].y() - t[0].y()) *
                        std::hypot(t[2].x() - t[0].x(), t[2].y() - t[0].y());
    if (!(std::abs(cross(t[0], t[1], t[2])) > 1e-9 * span) || span == 0.0)
      bad_scene(s, QStringLiteral("khung ảnh bị suy biến"));
  }
}

// The last scene photograph read, kept while its file is unchanged (same
// file, size and change times): a preview after a click on the same scene
// does not decode it again. Shared between threads; never changed once read.
struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  timespec mtime{}, ctime{};
  bool operator==(const FileStamp& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

std::optional<FileStamp> stamp_of(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

std::mutex last_lock;
std::optional<std::pair<FileStamp, cv::Mat>> last_photo;

cv::Mat read_photo(const Scene& s) {
  const std::optional<FileStamp> stamp = stamp_of(s.image);
  if (stamp) {
    const std::lock_guard<std::mutex> hold(last_lock);
    if (last_photo && last_photo->first == *stamp) return last_photo->second;
  }
  cv::Mat photo;
  try {
    if (userfile::is_regular(s.image)) {  // never a device or a FIFO
      const QByteArray icc = pixelgate::carried(s.image).icc;
      if (imaging::profile_kind(icc) == imaging::Profile::Cmyk) {
        // Inks through the photo's profile, as the photo loader reads them.
        photo = pixelgate::to_bgr(pixelgate::load(s.image));
      } else {
        photo = cv::imread(QFile::encodeName(s.image).toStdString(), cv::IMREAD_COLOR);
        imaging::to_srgb(photo, icc);  // the mockup is composed in sRGB
      }
    }
  } catch (const cv::Exception&) {
    photo.release();
  } catch (const pixelgate::LoadError&) {
    photo.release();
  }
  if (photo.empty())
    throw UserError(QStringLiteral("Không đọc được ảnh cảnh: %1.").arg(QFileInfo(s.image).fileName()));
  if (stamp && stamp_of(s.image) == stamp) {  // unchanged while it was read
    const std::lock_guard<std::mutex> hold(last_lock);
    last_photo.emplace(*stamp, photo);
  }
  return photo;
}

// out = warped × m/255 + photo × (1 − m/255) in single precision, truncated;
// warped and photo in BGR order, out (the result's part of the same size) in
// RGB order.
void blend_masked(const cv::Mat& warped, const cv::Mat& photo, const cv::Mat& mask, cv::Mat out) {
  cv::parallel_for_(cv::Range(0, photo.rows), [&](const cv::Range& r) {
    for (int y = r.start; y < r.end; ++y) {
      const uchar* w = warped.ptr<uchar>(y);
      const uchar* p = photo.ptr<uchar>(y);
      const uchar* m = mask.ptr<uchar>(y);
      uchar* o = out.ptr<uchar>(y);
      for (int x = 0; x < photo.cols; ++x) {
        const float mf = float(m[x]) / 255.0f;
        const float inv = 1.0f - mf;
        for (int c = 0; c < 3; ++c) {
          const int i = 3 * x + c;
          o[3 * x + 2 - c] = imaging::u8_truncated(float(w[i]) * mf + float(p[i]) * inv);
        }
      }
    }
  }, std::max(1, std::min(photo.rows / 32, 64)));
}

}  // namespace

std::optional<cv::Mat> _light_map(const Scene& scene, int w, int h) {
  if (!scene.light || !userfile::is_regular(*scene.light)) return std::nullopt;
  cv::Mat raw;
  try {
    raw = cv::imread(QFile::encodeName(*scene.light).toStdString(), cv::IMREAD_UNCHANGED);
  } catch (const cv::Exception&) {
    return std::nullopt;
  }
  // Light factors, not colours: never converted by an embedded profile.
  if (raw.empty() || raw.dims != 2) return std::nullopt;
  const int cn = raw.channels();
  if (cn != 1 && cn != 3) return std::nullopt;  // two or four channels: no light map
  cv::Mat f;
  raw.convertTo(f, CV_32F);
  f = f * 1.5f;
  f = f / 65535.0f;
  cv::Mat bgr;
  if (cn == 1 && raw.rows % 3 == 0) {
    const int bh = raw.rows / 3;
    const cv::Mat r = f.rowRange(0, bh), g = f.rowRange(bh, 2 * bh), b = f.rowRange(2 * bh, raw.rows);
    cv::merge(std::vector<cv::Mat>{b, g, r}, bgr);
  } else if (cn == 1) {
    cv::merge(std::vector<cv::Mat>{f, f, f}, bgr);
  } else {
    bgr = f;
  }
  cv::Mat out;
  cv::resize(bgr, out, cv::Size(w, h), 0, 0, cv::INTER_CUBIC);
  return out;
}

namespace {

// The picture as it goes into the opening: the crop box of `art` resampled
// to aw × ah, in [0, 1], lit and dimmed, back to 8 bits (BGR). Each step in
// place on one buffer of large pages: a fresh 60-MB array per step cost more
// in page faults than in arithmetic.
cv::Mat prepare(const Scene& scene, const QImage& art, int aw, int ah) {
  const render::Box box = render::crop_box(art.width(), art.height(), aw, ah, 1.0, 0.0, 0.0);
  const cv::Mat src = pixelgate::to_bgr(art);
  const cv::Mat fitted = imaging::resample(src, QRectF(QPointF(box.x0, box.y0), QPointF(box.x1, box.y1)), aw, ah,
                                           imaging::Filter::Lanczos);
  const std::shared_ptr<std::uint8_t[]> buffer = imaging::new_buffer(size_t(aw) * size_t(ah) * 3 * sizeof(float));
  if (!buffer) throw std::bad_alloc();
  cv::Mat pic(ah, aw, CV_32FC3, buffer.get());
  fitted.convertTo(pic, CV_32FC3);
  pic.convertTo(pic, -1, 1.0 / 255.0);  // pic / 255
  if (const auto lm = _light_map(scene, aw, ah)) cv::multiply(pic, *lm, pic);
  if (scene.dim < 1.0) pic.convertTo(pic, -1, double(float(scene.dim)));
  pic.convertTo(pic, -1, 255.0);
  return imaging::to_u8_truncated(pic);
}

// What a prepared picture was made from; the last one is kept, so a
// preview of the same picture in the same scene starts at the warp.
struct Prepared {
  qint64 art = 0;
  QSize art_size;
  int aw = 0, ah = 0;
  std::optional<QString> light;
  std::optional<FileStamp> light_stamp;
  double dim = 1.0;
  bool operator==(const Prepared& o) const {
    return art == o.art && art_size == o.art_size && aw == o.aw && ah == o.ah && light == o.light &&
           light_stamp == o.light_stamp && dim == o.dim;
  }
};
std::optional<std::pair<Prepared, cv::Mat>> last_prepared;  // guarded by last_lock

cv::Mat prepared(const Scene& scene, const QImage& art, int aw, int ah) {
  Prepared key{art.cacheKey(), art.size(), aw, ah, scene.light, std::nullopt, scene.dim};
  if (scene.light && !scene.light->isEmpty()) key.light_stamp = stamp_of(*scene.light);
  {
    const std::lock_guard<std::mutex> hold(last_lock);
    if (last_prepared && last_prepared->first == key) return last_prepared->second;
  }
  cv::Mat pic8 = prepare(scene, art, aw, ah);
  const std::lock_guard<std::mutex> hold(last_lock);
  last_prepared.emplace(key, pic8);
  return pic8;
}

}  // namespace

namespace {
QImage compose_read(const Scene& scene, const QImage& art, std::optional<int> out_side, std::future<cv::Mat>& reading);
}  // namespace

QImage compose(const Scene& scene, const QImage& art, std::optional<int> out_side) {
  if (art.isNull()) throw UserError(QStringLiteral("Không có ảnh để ghép vào cảnh."));
  check_quad(scene);
  // The photograph is decoded on a thread of its own while the picture is
  // prepared; a photograph that cannot be read is still the error told first.
  std::future<cv::Mat> reading = std::async(std::launch::async, [&scene] { return read_photo(scene); });
  try {
    return compose_read(scene, art, out_side, reading);
  } catch (...) {
    if (reading.valid()) reading.get();
    throw;
  }
}

namespace {

QImage compose_read(const Scene& scene, const QImage& art, std::optional<int> out_side, std::future<cv::Mat>& reading) {
  const cv::Point2f quad[4] = {
      {float(scene.quad[0].x()), float(scene.quad[0].y())}, {float(scene.quad[1].x()), float(scene.quad[1].y())},
      {float(scene.quad[2].x()), float(scene.quad[2].y())}, {float(scene.quad[3].x()), float(scene.quad[3].y())}};

  const double qw = std::hypot(double(quad[1].x - quad[0].x), double(quad[1].y - quad[0].y));
  const double awf = std::trunc(std::max(qw, 64.0) * 1.2);
  const double ahf = std::trunc(awf * scene.ratio_hw);
  if (!std::isfinite(ahf) || ahf < 1.0 || awf * ahf > MAX_WORK_PIXELS)
    bad_scene(scene, QStringLiteral("kích thước ảnh ghép quá lớn hoặc không hợp lệ"));
  const int aw = int(awf), ah = int(ahf);

  try {
    const cv::Mat pic8 = prepared(scene, art, aw, ah);
    const cv::Mat photo = reading.get();

    const cv::Point2f corners[4] = {{0.f, 0.f}, {float(aw), 0.f}, {float(aw), float(ah)}, {0.f, float(ah)}};
    const cv::Mat M = cv::getPerspectiveTransform(corners, quad);
    if (!cv::checkRange(M)) bad_scene(scene, QStringLiteral("khung ảnh bị suy biến"));
    // The result in RGB order: the photograph, then, only where the warped
    // mask can be above 0, the picture blended in. Both warps are made for
    // that part alone, pixel for pixel as over the whole photograph.
    QImage im = imaging::new_image(photo.cols, photo.rows, QImage::Format_RGB888);
    if (im.isNull()) throw std::bad_alloc();
    cv::Mat rgb(photo.rows, photo.cols, CV_8UC3, im.bits(), size_t(im.bytesPerLine()));
    cv::cvtColor(photo, rgb, cv::COLOR_BGR2RGB);
    const cv::Rect part = imaging::warp_reach(M, cv::Size(aw, ah), photo.size(), 1.0);
    if (!part.empty()) {
      const cv::Mat warped = imaging::warp_perspective_part(pic8, M, photo.size(), part, cv::INTER_LANCZOS4);
      const cv::Mat mask =
          imaging::warp_perspective_part(cv::Mat(ah, aw, CV_8UC1, cv::Scalar(255)), M, photo.size(), part, cv::INTER_LINEAR);
      blend_masked(warped, photo(part), mask, rgb(part));
    }

    if (out_side && *out_side > 0 && std::max(im.width(), im.height()) > *out_side) {
      const QSize to = imaging::fit_longest(im.size(), *out_side);
      im = imaging::resample(im, to.width(), to.height(), imaging::Filter::Lanczos);
    }
    return im;
  } catch (const cv::Exception& e) {
    bad_scene(scene, QStringLiteral("lỗi xử lý ảnh (%1)").arg(QString::fromStdString(e.msg).trimmed()));
  }
}

}  // namespace

}  // namespace mockup
