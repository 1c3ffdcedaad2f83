/*
 * Derives issues, confidences and a score from the measures already in the record and leaves those
 * measures untouched, so it can run again on the same record when thresholds change.
 */
#include "culling/classify.h"

#include <algorithm>
#include <cmath>

namespace culling {

Result& classify(Result& r, const Options& opts) {
  r.issues.clear();
  r.confidence.clear();
  r.group = -1;
  r.best_in_group = true;
  if (!r.error.isEmpty()) {
    r.issues = {"blur"};
    r.set_confidence("blur", 1.0);
    r.score = 0;
    return r;
  }
  auto add = [&r](const char* key, double conf) {
    r.issues.append(QString::fromLatin1(key));
    r.set_confidence(QString::fromLatin1(key), conf);
  };
  const double smin = opts.sharp_min, tmax = opts.tilt_max;
  // Blur confidence starts at 0.5 just under the limit: sharp 30 against 40 gives 0.25 + 0.5 =
  // 0.75.
  if (r.sharp < smin) {
    if (r.shake > 0.45)
      add("shake", std::min(1.0, r.shake));
    else
      add("blur", std::clamp((smin - r.sharp) / smin + 0.5, 0.0, 1.0));
  }
  if (r.eyes_closed != 0 && opts.eyes) add("eyes", r.eye_conf);
  const double tilt = std::abs(r.tilt_deg);
  // A tilt of 11 degrees or more raises no issue, yet still lowers the score below.
  if (tilt > tmax && r.tilt_conf > 0.55 && tilt < 11) add("tilt", r.tilt_conf);
  if (r.exposure < opts.dark)
    add("dark", std::min(1.0, -r.exposure));
  else if (r.exposure > opts.bright)
    add("bright", std::min(1.0, r.exposure));

  // Sharp 80, one closed-eye face, exposure 0.5, no tilt and two faces give 80 - 25 - 6 + 6 = 55.
  double score = r.sharp;
  score -= 25.0 * r.eyes_closed;
  score -= 30.0 * std::max(0.0, std::abs(r.exposure) - 0.3);
  score -= 3.0 * std::max(0.0, tilt - 1.0) * r.tilt_conf;
  score += std::min(10.0, 3.0 * r.faces);
  r.score = std::clamp(score, 0.0, 100.0);
  return r;
}

}  // namespace culling
