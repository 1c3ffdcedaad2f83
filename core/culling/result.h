#pragma once
// The culling record of one photo and the issue labels.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace culling {

// Longest side, in pixels, of the image every measure works on.
inline constexpr int ANALYZE_SIDE = 1280;
// Format version written to and required in the culling cache.
inline constexpr int CACHE_VERSION = 2;

// Confidence per issue key, in the order the issues were added.
using Confidence = std::vector<std::pair<QString, double>>;

// One photo's measures and judgement. A plain value: copies share nothing.
// Build with designated initializers, e.g. Result{.path = p, .sharp = 50}.
struct Result {
  QString path{};
  double sharp = 0.0;        // 0..100, higher is sharper
  double exposure = 0.0;     // -1..1, negative too dark, positive too bright
  double tilt_deg = 0.0;
  int faces = 0;
  int eyes_closed = 0;
  double shake = 0.0;        // 0..1
  std::uint64_t dhash = 0;
  int group = -1;            // same-moment group, -1 when in none
  bool best_in_group = true;
  QStringList issues{};       // issue keys, first is the status; never "ok"
  Confidence confidence{};
  double score = 0.0;        // 0..100
  QString error{};            // why the photo could not be read; empty when read
  double tilt_conf = 0.0;
  double eye_conf = 0.0;
  std::vector<double> emb{};  // unit-length embedding, empty when none
  double mtime = 0.0;        // seconds since the epoch
  QString taken{};            // EXIF capture time "YYYY:MM:DD HH:MM:SS" or ""
  // Why the embedding failed in this analysis (a Vietnamese sentence); empty
  // when it did not. Not kept in the culling cache.
  QString emb_error{};

  // First issue, or "ok" without issues.
  QString status() const;
  // Confidence of `key`, absent when the key has none.
  std::optional<double> confidence_of(const QString& key) const;
  // Sets the confidence of `key`: replaced in place when present, else appended.
  void set_confidence(const QString& key, double value);

  bool operator==(const Result&) const = default;
};

// Status and issue keys with the labels shown to the user, in display order:
// ok, blur, shake, eyes, tilt, dark, bright, dup.
const std::vector<std::pair<QString, QString>>& LABELS();
// Label of a key; the key itself when unknown.
QString label_of(const QString& key);

}  // namespace culling
