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
// before each with the file's name, and may throw to stop. Scratch folders
// go inside `scratch` (the install's staging folder). Throws UserError (a
// Vietnamese text for the user, the library's words in its detail).
void check_models(const QString& staged, const QString& scratch,
                  const std::function<void(const QString& name)>& step);

// Whether `name` is one of MODEL_FILES.
bool known_model(const QString& name);

// Points of an install where tests step in (unset in the program).
struct Seams {
  // Before a file of a folder pack is opened for the copy, with its path
  // relative to the chosen folder.
  std::function<void(const QString& rel)> before_copy;
  // While entries move into the resource folder, with the entry's path
  // there: "aside" (the installed entry was set aside, its place is empty),
  // "placed" (the new entry is in place), "undo" (a rollback emptied the
  // place again, the set-aside entry goes back next).
  std::function<void(const char* step, const QString& target)> step;
};
Seams& seams();

}  // namespace updater::detail
