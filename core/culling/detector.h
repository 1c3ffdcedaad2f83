#pragma once
// YuNet face detection ("face_detection_yunet_2023mar.onnx" in the models
// folder, read through onnxfit) run through cv::dnn, one detector per thread.
#include <QString>

#include <opencv2/core.hpp>

#include <array>
#include <memory>
#include <vector>

namespace culling {

// One detection in pixels of the searched image: box x, y, w, h (x and y may
// be negative), right eye x, y, left eye x, y, nose tip x, y, right and left
// mouth corner x, y, score.
using FaceRow = std::array<float, 15>;

inline constexpr const char* YUNET_MODEL = "face_detection_yunet_2023mar.onnx";

class FaceDetector {
 public:
  static constexpr float SCORE_THRESHOLD = 0.75f;
  static constexpr float NMS_THRESHOLD = 0.3f;
  static constexpr int TOP_K = 50;

  // Reads the model through onnxfit; throws (UserError, cv::Exception or
  // std::runtime_error) when the file cannot be read as a YuNet network.
  FaceDetector(const QString& model_path, int w, int h);
  ~FaceDetector();
  FaceDetector(const FaceDetector&) = delete;
  FaceDetector& operator=(const FaceDetector&) = delete;

  void setInputSize(int w, int h);
  cv::Size inputSize() const;

  // Faces of a CV_8UC3 BGR image of exactly the input size, strongest first
  // after non-maximum suppression; empty when none. Throws on a size
  // mismatch or when the network fails.
  std::vector<FaceRow> detect(const cv::Mat& bgr);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The calling thread's detector with its input size set to w x h, or nullptr
// when the model file is absent (checked on every call) or when creating
// the detector failed in this thread (never retried in that thread). The
// detector belongs to the thread: never hand it to another one.
FaceDetector* _face_detector(int w, int h);

// Why creating this thread's detector failed (a Vietnamese sentence), or
// empty when it did not fail.
QString face_detector_failure();

// Whether the model file is present.
bool face_model_available();

// Convenience for callers that only want the rows: the calling thread's
// detector run on `bgr`; empty when there is no detector or no face.
// Detection errors propagate.
std::vector<FaceRow> detect_faces(const cv::Mat& bgr);

}  // namespace culling
