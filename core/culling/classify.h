#pragma once
// Issues, confidences and the quality score of one record, under thresholds
// the user can change.
#include "culling/result.h"

namespace culling {

// Options of analysis and classification; a missing key of the options map
// is its default here.
struct Options {
  double sharp_min = 40;  // sharp below it: blur or shake
  double tilt_max = 2.5;  // degrees
  bool eyes = true;       // closed eyes count as an issue
  double dark = -0.6;     // exposure below it: dark
  double bright = 0.65;   // exposure above it: bright
  bool ai_dup = true;     // analysis computes the embedding
};

// Resets issues, confidence, group (-1) and best_in_group (true), then sets
// issues in the order blur|shake, eyes, tilt, dark|bright, their confidences
// and the score (0..100, independent of the options). A record with an
// error becomes ["blur"] with confidence 1 and score 0. Returns `r`.
Result& classify(Result& r, const Options& opts = {});

}  // namespace culling
