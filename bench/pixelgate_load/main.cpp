// A 24-megapixel JPEG loaded at the sizes an album export asks for, shrunk
// whole after a full decode or row by row while decoding: time and peak
// memory of one load and of 8 loads at once. Each figure comes from a fresh
// process, so memory the allocator kept from an earlier run hides nothing.
#include "benchkit/memory.h"
#include "benchkit/photos.h"
#include "pixelgate/pixelgate.h"
#include "support/parallel.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

using pixelgate::Shrink;

// Child: `loads` loads at once on as many threads, `rounds` times; prints
// the best wall time and the peak growth of the first round.
int run_child(const QStringList& a) {
  const QString path = a[2];
  const int side = a[3].toInt(), loads = a[4].toInt(), rounds = a[5].toInt();
  const Shrink how = a[6] == "streamed" ? Shrink::Streamed : Shrink::Whole;
  const double base = benchkit::status_mb("VmRSS");
  benchkit::reset_peak();
  double best = 1e9, peak = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    parallel::map(loads, {loads}, [&](int) { return pixelgate::load(path, side, how).width(); }, [](int, int) {});
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (r == 0) peak = benchkit::peak_mb() - base;
  }
  std::printf("%.4f %.1f\n", best, peak);
  return 0;
}

struct Figure {
  double seconds = 0;
  double peak_mb = 0;
};

Figure measure(const QString& path, int side, Shrink how, int loads, int rounds) {
  QProcess p;
  p.start(QCoreApplication::applicationFilePath(),
          {"--child", path, QString::number(side), QString::number(loads), QString::number(rounds),
           how == Shrink::Streamed ? "streamed" : "whole"});
  p.waitForFinished(-1);
  const QList<QByteArray> out = p.readAllStandardOutput().trimmed().split(' ');
  if (out.size() != 2) return {};
  return {out[0].toDouble(), out[1].toDouble()};
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 7 && args[1] == "--child") return run_child(args);
  QTemporaryDir dir;
  const QString path = dir.filePath("photo.jpg");
  benchkit::make_photo(path, 6000, 4000, 1);
  std::printf("6000 x 4000 JPEG; 8 at once: wall time and peak growth of all eight together\n");
  std::printf("%6s %-9s %10s %10s %12s %12s\n", "side", "shrink", "1 load s", "1 load MB", "8 at once s",
              "8 at once MB");
  for (int side : {1600, 2924, 5315}) {
    for (const auto how : {Shrink::Whole, Shrink::Streamed}) {
      const Figure one = measure(path, side, how, 1, 9);
      const Figure eight = measure(path, side, how, 8, 5);
      std::printf("%6d %-9s %10.3f %10.0f %12.3f %12.0f\n", side, how == Shrink::Whole ? "whole" : "streamed",
                  one.seconds, one.peak_mb, eight.seconds, eight.peak_mb);
    }
  }
  return 0;
}
