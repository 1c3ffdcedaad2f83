#pragma once
// Same-moment grouping: runs of near-identical shots in capture order get a
// group number, the best shot of each is marked and the others get "dup".
#include "culling/result.h"

#include <QString>
#include <vector>

namespace culling {

// Capture time as stored in the photo's EXIF data (DateTimeOriginal, else
// DateTime), e.g. "2024:05:21 14:03:07"; "" when there is none or the file
// cannot be read. Never throws.
QString _taken(const QString& path);

// Groups the records of one scan in place and returns the number of groups of
// two or more. Photos are taken in order of (capture time, "~" when none;
// path) and each is compared with the `window` photos before it: the same
// moment when their hashes differ in at most `max_dist` bits or, with `sim`
// below 1 and both embeddings present, when their dot product is at least
// `sim`. Records with an error are never grouped. Repeatable: an earlier
// grouping is undone first. The list keeps its order.
int group_duplicates(std::vector<Result>& results, int max_dist = 10, int window = 40, double sim = 0.94);

}  // namespace culling
