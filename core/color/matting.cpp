// The person cut out: a user-placed portrait matting model run through
// OpenCV DNN, one network per thread, and the matte composited onto the
// chosen background.
#include "color/color.h"
#include "color/internal.h"

#include "imaging/compose.h"
#include "imaging/resample.h"
#include "onnxfit/onnxfit.h"
#include "render/render.h"
#include "support/paths.h"
#include "support/reasons.h"
#include "support/usererror.h"

#include <QDateTime>
#include <QFileInfo>

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

namespace color {
namespace {

constexpr int SHORT_SIDE = 512;
constexpr int MULTIPLE = 32;

QString model_path() { return paths::model_file(MATTING_MODEL); }

// OpenCV's own words (English) travel in the error's detail only.
UserError model_error(const QString& path, const QString& why, const QString& detail = {}) {
  return UserError(QString("Không dùng được mô hình tách nền “%1” (%2).").arg(QFileInfo(path).fileName(), why),
                   detail);
}

UserError model_error(const QString& path, const std::exception& e) {
  QString detail = reasons::detail_of(e);
  if (const auto* cv_err = dynamic_cast<const cv::Exception*>(&e)) detail = QString::fromStdString(cv_err->err);
  return model_error(path, reasons::text_of(e, QStringLiteral("OpenCV không chạy được mô hình này")), detail.trimmed());
}

// The one place the model file becomes a network: through the ONNX adapter,
// whose failures are finished sentences naming the file; any other (OpenCV's)
// is made one. Throws UserError.
cv::dnn::Net read_matting_net(const QString& path) {
  try {
    cv::dnn::Net net = onnxfit::read_net(path);
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_DEFAULT);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    return net;
  } catch (const UserError&) {
    throw;
  } catch (const std::exception& e) {
    throw model_error(path, e);
  }
}

// The calling thread's network for the file as it is now: read again when
// the file was replaced, so a fixed model works without a restart.
struct Slot {
  QString path;
  qint64 size = -1;
  QDateTime modified;
  cv::dnn::Net net;
  std::optional<UserError> error;
};
thread_local Slot tls;

// The outcome of the latest load on any thread, for the file it was made of.
struct Loaded {
  QString path;
  qint64 size = -1;
  QDateTime modified;
  QString why;  // "" when it loaded
};
std::mutex loaded_lock;
Loaded loaded;

bool same_file(const Loaded& l, const QFileInfo& info) {
  return l.path == info.filePath() && l.size == info.size() && l.modified == info.lastModified();
}

void note_outcome(const QString& path, const QFileInfo& info, const QString& why) {
  const std::lock_guard guard(loaded_lock);
  loaded = Loaded{path, info.size(), info.lastModified(), why.simplified()};
}

cv::dnn::Net& thread_net() {
  const QString path = model_path();
  const QFileInfo info(path);
  if (!info.isFile()) throw UserError(matting_missing_text());
  if (path != tls.path || info.size() != tls.size || info.lastModified() != tls.modified) {
    tls = Slot{path, info.size(), info.lastModified(), {}, {}};
    try {
      tls.net = read_matting_net(path);
    } catch (const UserError& e) {
      tls.error = e;
    }
    note_outcome(path, info, tls.error ? tls.error->text() : QString());
  }
  if (tls.net.empty()) throw tls.error ? *tls.error : model_error(path, QStringLiteral("OpenCV trả về mạng rỗng"));
  return tls.net;
}

// Model input size: shorter side SHORT_SIDE, both sides multiples of MULTIPLE.
cv::Size input_size(int w, int h) {
  const double scale = double(SHORT_SIDE) / std::min(w, h);
  auto side = [&](int s) { return std::max(MULTIPLE, int(std::lround(s * scale / MULTIPLE)) * MULTIPLE); };
  return w <= h ? cv::Size(SHORT_SIDE, side(h)) : cv::Size(side(w), SHORT_SIDE);
}

// The alpha of `net` at the photo's size, 0..255. Throws UserError naming
// the model file at `path`.
cv::Mat matte_of(cv::dnn::Net& net, const QString& path, const QImage& rgb) {
  const cv::Mat view(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()),
                     size_t(rgb.bytesPerLine()));
  const cv::Size in = input_size(rgb.width(), rgb.height());
  const cv::Mat small = imaging::resample(view, in.width, in.height, imaging::Filter::Bilinear);
  const cv::Mat blob = cv::dnn::blobFromImage(small, 1.0 / 127.5, cv::Size(), cv::Scalar::all(127.5), false, false);
  cv::Mat out;
  try {
    net.setInput(blob);
    out = net.forward();
  } catch (const std::exception& e) {
    throw model_error(path, e);
  }
  if (out.dims != 4 || out.size[0] != 1 || out.size[1] != 1 || out.size[2] <= 0 || out.size[3] <= 0 ||
      out.depth() != CV_32F) {
    QString shape;
    for (int i = 0; i < out.dims; ++i) shape += (i ? "×" : "") + QString::number(out.size[i]);
    throw model_error(path, "kết quả có dạng " + (shape.isEmpty() ? QString("rỗng") : shape) + ", cần 1×1×H×W");
  }
  const cv::Mat alpha(out.size[2], out.size[3], CV_32F, out.ptr<float>());
  cv::Mat alpha8;
  alpha.convertTo(alpha8, CV_8U, 255.0);  // saturates outside 0..1
  cv::Mat matte;
  cv::resize(alpha8, matte, cv::Size(rgb.width(), rgb.height()), 0, 0, cv::INTER_LINEAR);
  return matte;
}

// The model's alpha at the photo's size, 0..255. A model that loads but does
// not run counts as a model that does not load, for matting_failure().
cv::Mat model_matte(const QImage& rgb) {
  cv::dnn::Net& net = thread_net();
  try {
    return matte_of(net, tls.path, rgb);
  } catch (const UserError& e) {
    note_outcome(tls.path, QFileInfo(tls.path), e.text());
    throw;
  }
}

QImage grey_image(const cv::Mat& m) {
  QImage out(m.cols, m.rows, QImage::Format_Grayscale8);
  if (out.isNull()) throw std::bad_alloc();
  for (int y = 0; y < m.rows; ++y) std::copy_n(m.ptr<uchar>(y), m.cols, out.scanLine(y));
  return out;
}

// The background photo covering w × h, centred, as RGB888.
QImage cover(const QImage& bg, int w, int h) {
  const QImage src = detail::rgb_or_rgba(bg);
  const render::Box b = render::crop_box(src.width(), src.height(), w, h);
  QImage fitted = imaging::warp_box(src, QRectF(QPointF(b.x0, b.y0), QPointF(b.x1, b.y1)), w, h);
  return fitted.format() == QImage::Format_RGB888 ? fitted : fitted.convertToFormat(QImage::Format_RGB888);
}

}  // namespace

bool matting_available() { return QFileInfo(model_path()).isFile(); }

std::optional<QString> matting_failure() {
  const QFileInfo info(model_path());
  if (!info.isFile()) return std::nullopt;
  const std::lock_guard guard(loaded_lock);
  if (!same_file(loaded, info)) return std::nullopt;
  return loaded.why;
}

void check_matting_model(const QString& path) {
  cv::dnn::Net net = read_matting_net(path);
  // One cut-out of a small grey picture proves that it runs and gives a matte.
  QImage probe(96, 64, QImage::Format_RGB888);
  probe.fill(QColor(128, 128, 128));
  matte_of(net, path, probe);
}

void load_matting_model() {
  try {
    thread_net();
  } catch (const std::exception&) {
    // kept for matting_failure()
  }
}

QString matting_missing_text() {
  return QString("Chưa có mô hình tách nền. Hãy cài tệp “%1” bằng “Công cụ › Cài tài nguyên / mô hình…” "
                 "(hoặc đặt vào thư mục “%2” rồi mở lại thẻ).")
      .arg(QString::fromUtf8(MATTING_MODEL), paths::resource_dirs("models").back());
}

QImage remove_background(const QImage& image, const Background& bg, double feather) {
  if (image.isNull()) throw std::invalid_argument("remove_background: null image");
  // A bad colour fails before the model runs.
  std::optional<render::Rgb> fill;
  if (const auto* hex = std::get_if<QString>(&bg)) fill = render::hex_rgb(*hex);

  const QImage rgb = image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
  cv::Mat matte = model_matte(rgb);
  if (image.hasAlphaChannel()) {
    const QImage rgba = image.format() == QImage::Format_RGBA8888 ? image : image.convertToFormat(QImage::Format_RGBA8888);
    const cv::Mat view(rgba.height(), rgba.width(), CV_8UC4, const_cast<uchar*>(rgba.constBits()),
                       size_t(rgba.bytesPerLine()));
    cv::Mat own;
    cv::extractChannel(view, own, 3);
    cv::multiply(matte, own, matte, 1.0 / 255.0);
  }
  const double f = std::isfinite(feather) ? std::clamp(feather, 0.0, 10.0) : 0.0;
  imaging::gaussian_blur(matte, f * std::min(image.width(), image.height()) / 1000.0, imaging::Edge::Extend);
  const QImage mask = grey_image(matte);

  const QImage* photo_bg = std::get_if<QImage>(&bg);
  if (!fill && (!photo_bg || photo_bg->isNull())) {
    // Transparent: the original colours stay under the matte.
    QImage out = imaging::mask_alpha(rgb, mask);
    return out;
  }
  QImage out;
  if (fill) {
    out = QImage(image.width(), image.height(), QImage::Format_RGB888);
    if (out.isNull()) throw std::bad_alloc();
    out.fill(fill->color());
  } else {
    out = cover(*photo_bg, image.width(), image.height());
  }
  imaging::paste_masked(out, rgb, mask);
  return out;
}

}  // namespace color
