#pragma once
// Photo-like JPEG files for the benchmarks.
#include <QString>
#include <QStringList>

namespace benchkit {

// A width × height JPEG (quality 92) of soft gradients, shapes and fine
// grain; the seed varies the picture.
void make_photo(const QString& path, int width, int height, int seed);

// n such photos photo_000.jpg … in `dir` (seeds 0 … n-1); their paths.
QStringList make_photos(const QString& dir, int n, int width, int height);

}  // namespace benchkit
