#pragma once
// Per-photo measures on the 8-bit grey analysis image: focus, camera shake,
// tilt, eye openness and the difference hash.
#include "culling/detector.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace culling {

// Population variance of the 3 x 3 Laplacian (CV_64F, default border, the
// image filtered on its own). Throws cv::Exception for an empty image.
double _sharpness(const cv::Mat& gray);

// Raw sharpness of a photo: the largest size-weighted Laplacian variance
// over the face boxes with more than 400 pixels inside the image, each
// scaled by sqrt(200 / max(box width, 80)); without faces (or none large
// enough) the sharpest tile of a 4 x 4 grid.
double _region_sharp(const cv::Mat& gray, const std::vector<FaceRow>& faces);

// Camera-shake coherence 0..1: magnitude-weighted agreement of gradient
// orientations among the strongest 10 % of gradients at width 512.
double _shake(const cv::Mat& gray);

// Tilt of the straight edges in degrees and its confidence 0..1, from long
// Hough segments at width 800; (0, 0) when there are too few.
std::pair<double, double> _tilt(const cv::Mat& gray);
// The angle statistics of _tilt for given segments (x1, y1, x2, y2):
// deviations within 12 degrees of 0, +-90, +-180 enter unchanged (weight
// length x 1.5 for 0 degrees, x 1 otherwise); weighted median and the share
// of weight within 1.5 degrees of it.
std::pair<double, double> _tilt_of_segments(const std::vector<cv::Vec4i>& segments);

// Openness 0..1 of the eye at (cx, cy) from a patch of half-width `size`
// (half-height 0.6 size); absent when the patch leaves the image, is too
// small, or holds no dark blob of 6 pixels or more.
std::optional<double> _eye_open(const cv::Mat& gray, double cx, double cy, double size);

// 64-bit difference hash (9 x 8 area reduction, bit 63 first).
std::uint64_t dhash(const cv::Mat& gray);

// Number of differing bits of two hashes.
int hamming(std::uint64_t a, std::uint64_t b);

}  // namespace culling
