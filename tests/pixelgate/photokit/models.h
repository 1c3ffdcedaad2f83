#pragma once
// Toy model files for tests, made on the spot with Debian's python3-onnx.
#include <QString>

namespace photokit {

// Writes the toy YuNet network (see tests/culling/make_toy_yunet.py for what
// it detects) to `path`; throws std::runtime_error when the generator fails.
void make_toy_yunet(const QString& path);

// Writes the toy portrait matting network (see
// tests/color/make_toy_matting.py): alpha = sigmoid(12 (R - G)) on input
// scaled to -1..1, output 1 x channels x H x W. Throws std::runtime_error
// when the generator fails.
void make_toy_matting(const QString& path, int channels = 1);

// Points the models folder (paths::MODELS(), via ORVAN_RES) at a fresh
// folder `res_dir`/models and returns that models folder.
QString use_models_dir(const QString& res_dir);

}  // namespace photokit
