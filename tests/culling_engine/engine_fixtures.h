#pragma once
// Fixtures of the culling engine tests: toy embedding models, drawn scenes
// written as JPEG files with EXIF dates.
#include <QImage>
#include <QString>

#include <opencv2/core.hpp>

#include <optional>
#include <vector>

namespace enginefx {

// Writes the toy model and its projection archive into `dir` (the folder
// itself is created). Variants: "good", "compressed", "float64", "zero",
// "garbage-model", "other-input", "fortran", "big-endian", "object",
// "narrow", "no-mu". Fails the calling test when python3-onnx is missing.
void write_toy_models(const QString& dir, const QString& variant = "good");
// The toy model's embedding of a 224 x 224 RGB image, computed by numpy.
std::vector<double> python_embedding(const QImage& rgb224);
// Points ORVAN_RES at a process-wide folder holding the good toy models
// (made once per process), so the process-wide embedder finds them.
void use_toy_models_globally();

// A textured scene drawn from a seed: gradients, shapes and lines.
cv::Mat scene(int seed, int w, int h);
// The scene moved by (dx, dy) pixels with mild noise: the same moment.
cv::Mat jitter(const cv::Mat& bgr, int dx, int dy, int seed);
// Writes a JPEG and, when given, the EXIF DateTimeOriginal and DateTime.
void write_jpeg(const QString& path, const cv::Mat& bgr, const std::optional<QString>& original = {},
                const std::optional<QString>& datetime = {}, int quality = 92);
// BGR array to an RGB QImage (a deep copy).
QImage to_qimage(const cv::Mat& bgr);

}  // namespace enginefx
