#pragma once
// Test seams of the face module: the photo reader, the detector and the size
// lookup can be replaced, and the cache can be restarted from a given file.
// Not for use by the application.
#include "culling/detector.h"

#include <QImage>
#include <QString>

#include <opencv2/core.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace faces::seams {

// Decoded, upright photo with its longest side at most max_side; throws when
// the photo cannot be read.
using Loader = std::function<QImage(const QString& path, int max_side)>;
// Face rows found in a BGR image (empty when there is none); nullopt when no
// detector is available.
using Detector = std::function<std::optional<std::vector<culling::FaceRow>>(const cv::Mat& bgr)>;
// (width, height) of the upright photo.
using SizeOf = std::function<std::pair<int, int>(const QString& path)>;

void set_loader(Loader fn);
void set_detector(Detector fn);
void set_size_of(SizeOf fn);
void restore_defaults();

// Drops the in-memory cache and the unsaved count; the next lookup reads
// `cache_file`, and flush writes there.
void reset_cache(const QString& cache_file);
// Answers stored since the last successful write.
int pending();
// Entries held in memory (0 before the first lookup).
std::size_t cache_size();

}  // namespace faces::seams
