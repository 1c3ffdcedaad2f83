#pragma once
// Photo analysis: one photo file becomes one labelled culling record.
#include "culling/classify.h"
#include "culling/result.h"

#include <QString>

namespace culling {

// Loads the photo at ANALYZE_SIDE, finds the faces, takes every measure, the
// embedding (when opts.ai_dup), the modification and capture times, and
// classifies the record with `opts`. Never throws for one photo: a photo that
// cannot be loaded, or on which a measure fails (a tiny image, a very long
// strip), gives a record with `error` set and the issue "blur". An embedding
// that fails leaves `emb` empty and says why in `emb_error`.
Result analyze(const QString& path, const Options& opts = {});

}  // namespace culling
