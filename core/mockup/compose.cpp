#include "mockup/mockup.h"

#include "imaging/arrays.h"
#include "imaging/resample.h"
#include "pixelgate/pixelgate.h"
#include "render/render.h"
#include "support/usererror.h"
#include "support/userfile.h"

#include <QFile>
#include <QFileInfo>
#include <QRectF>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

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

cv::Mat read_photo(const Scene& s) {
  cv::Mat photo;
  try {
    if (userfile::is_regular(s.image))  // never a device or a FIFO
      photo = cv::imread(QFile::encodeName(s.image).toStdString(), cv::IMREAD_COLOR);
  } catch (const cv::Exception&) {
    photo.release();
  }
  if (photo.empty())
    throw UserError(QStringLiteral("Không đọc được ảnh cảnh: %1.").arg(QFileInfo(s.image).fileName()));
  return photo;
}

// out = warped × m/255 + photo × (1 − m/255) in single precision, truncated.
cv::Mat blend_masked(const cv::Mat& warped, const cv::Mat& photo, const cv::Mat& mask) {
  cv::Mat out(photo.size(), CV_8UC3);
  for (int y = 0; y < photo.rows; ++y) {
    const uchar* w = warped.ptr<uchar>(y);
    const uchar* p = photo.ptr<uchar>(y);
    const uchar* m = mask.ptr<uchar>(y);
    uchar* o = out.ptr<uchar>(y);
    for (int x = 0; x < photo.cols; ++x) {
      const float mf = float(m[x]) / 255.0f;
      const float inv = 1.0f - mf;
      for (int c = 0; c < 3; ++c) {
        const int i = 3 * x + c;
        o[i] = imaging::u8_truncated(float(w[i]) * mf + float(p[i]) * inv);
      }
    }
  }
  return out;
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

QImage compose(const Scene& scene, const QImage& art, std::optional<int> out_side) {
  if (art.isNull()) throw UserError(QStringLiteral("Không có ảnh để ghép vào cảnh."));
  check_quad(scene);
  const cv::Mat photo = read_photo(scene);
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
    const render::Box box = render::crop_box(art.width(), art.height(), aw, ah, 1.0, 0.0, 0.0);
    const cv::Mat src = pixelgate::to_bgr(art);
    const cv::Mat fitted = imaging::resample(src, QRectF(QPointF(box.x0, box.y0), QPointF(box.x1, box.y1)), aw, ah,
                                             imaging::Filter::Lanczos);
    cv::Mat pic;
    fitted.convertTo(pic, CV_32FC3);
    pic = pic / 255.0f;
    if (const auto lm = _light_map(scene, aw, ah)) pic = pic.mul(*lm);
    if (scene.dim < 1.0) pic = pic * float(scene.dim);
    const cv::Mat pic8 = imaging::to_u8_truncated(pic * 255.0f);

    const cv::Point2f corners[4] = {{0.f, 0.f}, {float(aw), 0.f}, {float(aw), float(ah)}, {0.f, float(ah)}};
    const cv::Mat M = cv::getPerspectiveTransform(corners, quad);
    if (!cv::checkRange(M)) bad_scene(scene, QStringLiteral("khung ảnh bị suy biến"));
    cv::Mat warped, mask;
    cv::warpPerspective(pic8, warped, M, photo.size(), cv::INTER_LANCZOS4, cv::BORDER_CONSTANT, cv::Scalar());
    cv::warpPerspective(cv::Mat(ah, aw, CV_8UC1, cv::Scalar(255)), mask, M, photo.size(), cv::INTER_LINEAR);
    QImage im = pixelgate::from_bgr(blend_masked(warped, photo, mask));

    if (out_side && *out_side > 0 && std::max(im.width(), im.height()) > *out_side) {
      const QSize to = imaging::fit_longest(im.size(), *out_side);
      im = imaging::resample(im, to.width(), to.height(), imaging::Filter::Lanczos);
    }
    return im;
  } catch (const cv::Exception& e) {
    bad_scene(scene, QStringLiteral("lỗi xử lý ảnh (%1)").arg(QString::fromStdString(e.msg).trimmed()));
  }
}

}  // namespace mockup
