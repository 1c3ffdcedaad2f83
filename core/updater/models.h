#pragma once
// The model files the program uses, and the checks an install makes of the
// model files it is about to put in place. Not part of the updater's
// interface beyond updater.h.
#include <QString>

#include <functional>

namespace updater::detail {

// Refuses what of the staged models folder `staged` the program would not
// use: a model file (.onnx, .npz) under another name than MODEL_FILES, one
// that a shipped file of the same name hides, one half of the image
// embedding pair without the other, and a model that does not load and run
// through the program's own loader. Runs each model once; `step` is called
// before each with the file's name, and may throw to stop. Throws UserError
// (a Vietnamese text for the user, the library's words in its detail).
void check_models(const QString& staged, const std::function<void(const QString& name)>& step);

}  // namespace updater::detail
