// A 24-megapixel JPEG loaded at the sizes an album export asks for, shrunk
// whole after a full decode or row by row while decoding: time and peak
// memory of one load and of 8 loads at once, for the plain file and for the
// same picture as a camera writes it (EXIF, an Adobe RGB profile). Each
// figure comes from a fresh process, so memory the allocator kept from an
// earlier run hides nothing.
#include "benchkit/memory.h"
#include "benchkit/photos.h"
#include "imaging/jpeg.h"
#include "pixelgate/pixelgate.h"
#include "support/parallel.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <exiv2/exiv2.hpp>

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

// The plain photo as a camera writes it: EXIF (camera, capture time,
// exposure, orientation 1) and an Adobe RGB profile.
void make_camera_copy(const QString& plain, const QString& path) {
  QFile in(plain);
  if (!in.open(QIODevice::ReadOnly)) return;
  Exiv2::ExifData exif;
  exif["Exif.Image.Make"] = "Canon";
  exif["Exif.Image.Model"] = "EOS R6";
  exif["Exif.Image.Orientation"] = uint16_t(1);
  exif["Exif.Photo.DateTimeOriginal"] = "2024:11:23 15:42:07";
  exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
  exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
  exif["Exif.GPSInfo.GPSLatitude"] = "10/1 46/1 30/1";
  Exiv2::Blob blob;
  Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
  const QByteArray tiff(reinterpret_cast<const char*>(blob.data()), qsizetype(blob.size()));
  QFile out(path);
  if (out.open(QIODevice::WriteOnly))
    out.write(imaging::with_metadata(in.readAll(), QColorSpace(QColorSpace::AdobeRgb).iccProfile(), tiff));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 7 && args[1] == "--child") return run_child(args);
  QTemporaryDir dir;
  const QString plain = dir.filePath("photo.jpg"), camera = dir.filePath("camera.jpg");
  benchkit::make_photo(plain, 6000, 4000, 1);
  make_camera_copy(plain, camera);
  std::printf("6000 x 4000 JPEG, plain and as a camera writes it (EXIF, Adobe RGB profile);\n"
              "8 at once: wall time and peak growth of all eight together\n");
  std::printf("%-7s %6s %-9s %10s %10s %12s %12s\n", "photo", "side", "shrink", "1 load s", "1 load MB",
              "8 at once s", "8 at once MB");
  for (const QString& path : {plain, camera}) {
    for (int side : {1600, 2924, 5315}) {
      for (const auto how : {Shrink::Whole, Shrink::Streamed}) {
        const Figure one = measure(path, side, how, 1, 9);
        const Figure eight = measure(path, side, how, 8, 5);
        std::printf("%-7s %6d %-9s %10.3f %10.0f %12.3f %12.0f\n", path == plain ? "plain" : "camera", side,
                    how == Shrink::Whole ? "whole" : "streamed", one.seconds, one.peak_mb, eight.seconds,
                    eight.peak_mb);
      }
    }
  }
  return 0;
}
