/*
 * Finds faces by running a network on a padded copy of the image, decoding its three output grids
 * into rows and removing overlapping boxes. Each thread owns one lazily created detector, kept
 * with its failure text in a thread-local slot. The input size must be set before detection,
 * because the padding and the grid sizes come from it; _face_detector does this on each successful
 * call.
 */
#include "culling/detector.h"

#include "onnxfit/onnxfit.h"
#include "support/paths.h"
#include "support/reasons.h"
#include "support/usererror.h"

#include <QFile>

#include <opencv2/dnn.hpp>

#include <cmath>
#include <stdexcept>

namespace culling {
namespace {

constexpr int STRIDES[3] = {8, 16, 32};
// Equal to the largest stride, so padded sides divide evenly by 8, 16 and 32 and each grid has
// whole cells.
constexpr int DIVISOR = 32;

QString model_path() { return paths::model_file(YUNET_MODEL); }

// The count must match exactly, since detect indexes the returned pointer with no further bounds
// checks.
const float* blob_data(const cv::Mat& m, size_t expected) {
  if (m.depth() != CV_32F || !m.isContinuous() || m.total() * size_t(m.channels()) != expected)
    throw UserError("mô hình trả về kết quả không đúng dạng của YuNet");
  return m.ptr<float>();
}

// The argument order matters: with v as the second argument of max, a NaN becomes 0 and the cell
// falls below the score threshold.
float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

// Per-thread slot: not tried yet, failed for good (with the reason), or a
// detector.
struct Slot {
  bool tried = false;
  std::unique_ptr<FaceDetector> det;
  QString error;
};
thread_local Slot tls;

}  // namespace

struct FaceDetector::Impl {
  cv::dnn::Net net;
  int w = 0, h = 0, pad_w = 0, pad_h = 0;
  std::vector<cv::String> outputs;
};

FaceDetector::FaceDetector(const QString& path, int w, int h) : impl_(std::make_unique<Impl>()) {
  impl_->net = onnxfit::read_net(path);
  impl_->net.setPreferableBackend(cv::dnn::DNN_BACKEND_DEFAULT);
  impl_->net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  // This order fixes the indexes used in detect: cls at 0 to 2, obj at 3 to 5, bbox at 6 to 8, kps
  // at 9 to 11, each by rising stride.
  for (const char* kind : {"cls", "obj", "bbox", "kps"})
    for (int s : STRIDES) impl_->outputs.push_back(cv::format("%s_%d", kind, s));
  setInputSize(w, h);
}

FaceDetector::~FaceDetector() = default;

void FaceDetector::setInputSize(int w, int h) {
  if (w <= 0 || h <= 0) throw UserValueError("kích thước ảnh tìm khuôn mặt bằng 0");
  impl_->w = w;
  impl_->h = h;
  // Rounds up to a multiple of 32: 1280 stays 1280, 1281 becomes 1312.
  impl_->pad_w = ((w - 1) / DIVISOR + 1) * DIVISOR;
  impl_->pad_h = ((h - 1) / DIVISOR + 1) * DIVISOR;
}

cv::Size FaceDetector::inputSize() const { return {impl_->w, impl_->h}; }

std::vector<FaceRow> FaceDetector::detect(const cv::Mat& bgr) {
  Impl& d = *impl_;
  if (bgr.type() != CV_8UC3) throw UserValueError("ảnh tìm khuôn mặt không phải ảnh màu 8 bit");
  if (bgr.cols != d.w || bgr.rows != d.h)
    throw UserValueError("ảnh tìm khuôn mặt khác kích thước đã đặt");
  cv::Mat padded;
  // Padding goes only to the right and bottom, so the origin does not move and results need no
  // shift back to image coordinates.
  cv::copyMakeBorder(bgr, padded, 0, d.pad_h - d.h, 0, d.pad_w - d.w, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  d.net.setInput(cv::dnn::blobFromImage(padded));
  std::vector<cv::Mat> out;
  d.net.forward(out, d.outputs);
  if (out.size() != 12) throw UserError("mô hình trả về số đầu ra khác của YuNet");

  std::vector<FaceRow> faces;
  for (int i = 0; i < 3; ++i) {
    const int s = STRIDES[i];
    const int cols = d.pad_w / s, rows = d.pad_h / s;
    const size_t n = size_t(cols) * rows;
    const float* cls = blob_data(out[size_t(i)], n);
    const float* obj = blob_data(out[size_t(i) + 3], n);
    const float* box = blob_data(out[size_t(i) + 6], n * 4);
    const float* kps = blob_data(out[size_t(i) + 9], n * 10);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        const size_t idx = size_t(r) * cols + c;
        // Geometric mean of both outputs: 0.9 and 0.64 give about 0.76, just above the 0.75
        // threshold.
        const float score = std::sqrt(clamp01(cls[idx]) * clamp01(obj[idx]));
        if (score < SCORE_THRESHOLD) continue;
        FaceRow f{};
        // Offsets are in cells: column 10 with offset 0.5 at stride 8 puts the centre at x = 84.
        // Sizes are stored as logarithms, so exp keeps them from being negative.
        const float cx = (float(c) + box[idx * 4 + 0]) * float(s);
        const float cy = (float(r) + box[idx * 4 + 1]) * float(s);
        const float bw = std::exp(box[idx * 4 + 2]) * float(s);
        const float bh = std::exp(box[idx * 4 + 3]) * float(s);
        f[0] = cx - bw / 2.f;
        f[1] = cy - bh / 2.f;
        f[2] = bw;
        f[3] = bh;
        for (int k = 0; k < 5; ++k) {
          f[size_t(4 + 2 * k)] = (kps[idx * 10 + size_t(2 * k)] + float(c)) * float(s);
          f[size_t(5 + 2 * k)] = (kps[idx * 10 + size_t(2 * k + 1)] + float(r)) * float(s);
        }
        f[14] = score;
        faces.push_back(f);
      }
  }
  if (faces.size() <= 1) return faces;
  std::vector<cv::Rect> boxes;
  std::vector<float> scores;
  for (const FaceRow& f : faces) {
    // Truncated to whole pixels only for the overlap test; the rows returned keep their fractions.
    boxes.emplace_back(int(f[0]), int(f[1]), int(f[2]), int(f[3]));
    scores.push_back(f[14]);
  }
  std::vector<int> keep;
  cv::dnn::NMSBoxes(boxes, scores, SCORE_THRESHOLD, NMS_THRESHOLD, keep, 1.f, TOP_K);
  std::vector<FaceRow> kept;
  for (int k : keep) kept.push_back(faces[size_t(k)]);
  return kept;
}

QString face_detector_failure() { return tls.error; }

bool face_model_available() { return QFile::exists(model_path()); }

FaceDetector* _face_detector(int w, int h) {
  const QString path = model_path();
  // Checked before the slot is marked as tried, so a model file that appears later can still be
  // loaded by this thread.
  if (!QFile::exists(path)) return nullptr;
  if (!tls.tried) {
    // Set before the attempt, so a constructor that throws also counts as tried.
    tls.tried = true;
    try {
      tls.det = std::make_unique<FaceDetector>(path, w, h);
    } catch (const std::exception& e) {
      // OpenCV's own (English) words never reach the hint.
      tls.error = reasons::text_of(e, QStringLiteral("OpenCV không chạy được mô hình này"));
    } catch (...) {
      tls.error = QStringLiteral("lỗi không rõ khi nạp mô hình");
    }
  }
  if (!tls.det) return nullptr;
  // The same object is resized for each image, so a pointer from an earlier call in this thread
  // now expects the new size.
  tls.det->setInputSize(w, h);
  return tls.det.get();
}

std::vector<FaceRow> detect_faces(const cv::Mat& bgr) {
  FaceDetector* det = _face_detector(bgr.cols, bgr.rows);
  if (!det) return {};
  return det->detect(bgr);
}

}  // namespace culling
