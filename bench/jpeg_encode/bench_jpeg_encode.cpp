// Encodes a photo-like spread of 7087 × 3543 px (60 × 30 cm at 300 dpi) as
// the album export does (JPEG q95, 4:2:0, optimised Huffman tables) on 1, 2,
// 4 and 8 threads, and checks that every thread count writes the same bytes.
//
//   bench_jpeg_encode [runs=7]
#include "benchkit/photos.h"
#include "imaging/bigimage.h"
#include "imaging/jpeg.h"
#include "support/parallel.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  parallel::limit_malloc_arenas();
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  QTemporaryDir tmp;
  const QString path = tmp.filePath("spread.jpg");
  benchkit::make_photo(path, 7087, 3543, 3);
  const QImage spread = QImage(path).convertToFormat(QImage::Format_RGB32);  // the export's canvas format
  std::printf("spread %dx%d, JPEG q95 4:2:0 at 300 dpi, median of %d runs\n", spread.width(), spread.height(), runs);

  const imaging::Recycling recycling(std::size_t(128) << 20);  // as in an export
  QByteArray reference;
  for (int threads : {1, 2, 4, 8}) {
    std::vector<double> ms;
    QByteArray bytes;
    for (int r = 0; r < runs; ++r) {
      QElapsedTimer t;
      t.start();
      bytes = imaging::encode_jpeg(spread, {95, imaging::Chroma::S420, 300, threads});
      ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    if (reference.isEmpty()) reference = bytes;
    std::sort(ms.begin(), ms.end());
    std::printf("  %d thread%s: %6.1f ms (%.1f-%.1f), %lld bytes%s\n", threads, threads > 1 ? "s" : " ", ms[ms.size() / 2],
                ms.front(), ms.back(), static_cast<long long>(bytes.size()),
                bytes == reference ? "" : "  DIFFERENT BYTES");
  }
  return 0;
}
