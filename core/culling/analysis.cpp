/*
 * Builds one record in stages: decode the photo, fill the measures, add the embedding and file
 * times, then classify. Classification comes last because it reads the measures and fills issues
 * and score from them. The stages fail differently: a load or measure error replaces the whole
 * record, while an embedding error is only noted in it. Face rows link the measures, since the
 * same filtered list feeds the face count, the sharpness and the closed-eye test.
 */
#include "culling/analysis.h"

#include "culling/cullcache.h"
#include "culling/detector.h"
#include "culling/embeddings.h"
#include "culling/grouping.h"
#include "culling/measures.h"
#include "pixelgate/pixelgate.h"
#include "support/reasons.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <vector>

namespace culling {

namespace {

// Classify is not run on this record, so the measures, score and confidence keep the defaults of
// Result.
Result failed(const QString& path, const QString& error) {
  Result r{.path = path};
  r.error = error;
  r.issues = {QStringLiteral("blur")};
  return r;
}

// Faces found by this thread's detector, or nothing without a detector or
// when detection fails.
std::optional<std::vector<FaceRow>> find_faces(const cv::Mat& bgr) {
  FaceDetector* det = _face_detector(bgr.cols, bgr.rows);
  if (!det) return std::nullopt;
  try {
    return det->detect(bgr);
  } catch (...) {
    return std::nullopt;
  }
}

// Every measure of the record from the analysis image.
void measure(Result& r, const QImage& im) {
  const cv::Mat bgr = pixelgate::to_bgr(im);
  cv::Mat gray;
  cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
  const int W = gray.cols;

  // Only faces wider than 3.5 % of the image count: at a width of 1280 that means more than 44.8
  // pixels.
  std::vector<FaceRow> kept;
  if (const auto rows = find_faces(bgr))
    for (const FaceRow& f : *rows)
      if (f[2] > 0.035 * W) kept.push_back(f);
  r.faces = static_cast<int>(kept.size());

  const double raw = _region_sharp(gray, kept);
  // Log scale: raw 99 gives (2 - 1.3) / 2 * 100 = 35, and raw near 2000 reaches 100. The + 1 keeps
  // the logarithm finite when raw is 0.
  r.sharp = std::clamp((std::log10(raw + 1.0) - 1.3) / 2.0 * 100.0, 0.0, 100.0);
  r.shake = _shake(gray);

  // sum / n is the exactly rounded mean; cv::mean multiplies by 1 / n, which
  // can be one unit off (a uniform 120 would not give 120).
  const double n = static_cast<double>(gray.total());
  const double m = cv::sum(gray)[0] / n;
  const double hi = cv::countNonZero(gray > 250) / n;
  const double lo = cv::countNonZero(gray < 6) / n;
  r.exposure = std::clamp(((m / 255.0 - 0.47) * 2.2 + 2.0 * hi) - 2.0 * lo, -1.0, 1.0);

  const auto [angle, tilt_conf] = _tilt(gray);
  r.tilt_deg = angle;
  r.dhash = dhash(gray);

  int closed = 0;
  double certainty = 0.0;
  for (const FaceRow& f : kept) {
    const double fw = f[2];
    // Below 70 pixels the face still counts in r.faces but is not tested for closed eyes.
    if (fw < 70) continue;
    std::vector<double> open;
    // 4 and 6 are the x columns of the two eyes in a FaceRow, each followed by its y.
    for (int e : {4, 6})
      if (const auto v = _eye_open(gray, f[e], f[e + 1], fw * 0.13)) open.push_back(*v);
    if (open.size() == 2) {
      const double larger = std::max(open[0], open[1]);
      // Judged by the more open eye, so a wink (0.1 and 0.5) is not counted. Values 0.2 and 0.3
      // count as closed with certainty 0.7.
      if (larger < 0.35) {
        ++closed;
        certainty = std::max(certainty, 1.0 - larger);
      }
    }
  }
  r.eyes_closed = closed;
  r.eye_conf = certainty;
  r.tilt_conf = tilt_conf;
}

}  // namespace

Result analyze(const QString& path, const Options& opts) {
  QImage im;
  try {
    im = pixelgate::load(path, ANALYZE_SIDE);
  } catch (const std::exception& e) {
    return failed(path, reasons::text_of(e, QStringLiteral("Không đọc được ảnh")));
  } catch (...) {
    return failed(path, QStringLiteral("Không đọc được ảnh"));
  }

  Result r{.path = path};
  try {
    measure(r, im);
  } catch (const std::exception& e) {
    // One odd photo must not end the scan: it counts as rejected instead.
    return failed(path, QStringLiteral("Không phân tích được ảnh: ") +
                            reasons::text_of(e, QStringLiteral("lỗi bên trong chương trình")));
  }

  if (opts.ai_dup) {
    try {
      r.emb = embed(im);
    } catch (const std::exception& e) {
      r.emb.clear();
      r.emb_error = reasons::text_of(e);
    } catch (...) {
      r.emb.clear();
      r.emb_error = reasons::internal();
    }
  }

  if (const auto t = file_mtime(path)) {
    r.mtime = *t;
    r.taken = _taken(path);
  }

  classify(r, opts);
  return r;
}

}  // namespace culling
