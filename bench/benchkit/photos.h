#pragma once
// Photo-like JPEG files for the benchmarks.
#include <QString>

namespace benchkit {

// A width × height JPEG (quality 92) of soft gradients, shapes and fine
// grain; the seed varies the picture.
void make_photo(const QString& path, int width, int height, int seed);

}  // namespace benchkit
