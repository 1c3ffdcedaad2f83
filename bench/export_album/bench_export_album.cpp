// Exports an album of 20 double-page spreads (60 × 30 cm, 4 photos each from
// synthetic 24-megapixel JPEGs, a few texts) as JPEG at 300 dpi, and measures
// the floor: decoding the same photos at the size their frames need plus
// encoding blank images of the output size.
//
//   bench_export_album [spreads=20] [distinct photos=20]
#include "benchkit/photos.h"
#include "benchkit/process.h"
#include "pixelgate/pixelgate.h"
#include "project/project.h"
#include "render/render.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImageWriter>
#include <QTemporaryDir>


#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int PW = 6000, PH = 4000;  // 24 MP

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  const int n_spreads = argc > 1 ? std::atoi(argv[1]) : 20;
  const int n_photos = argc > 2 ? std::atoi(argv[2]) : 20;
  const int dpi = 300, quality = 95;

  QTemporaryDir tmp;
  QElapsedTimer t;
  t.start();
  QStringList photos;
  for (int i = 0; i < n_photos; ++i) {
    photos << tmp.filePath(QString("photo_%1.jpg").arg(i, 3, 10, QChar('0')));
    benchkit::make_photo(photos.back(), PW, PH, i);
  }
  std::printf("fixtures: %d photos of %dx%d in %.1f s\n", n_photos, PW, PH, t.elapsed() / 1000.0);

  project::Project prj(60, 30);
  prj.dpi = dpi;
  prj.name = "Bench";
  for (int s = 0; s < n_spreads; ++s) {
    project::Spread sp;
    const double rects[4][4] = {{0, 0, 0.5, 1}, {0.5, 0, 0.25, 0.5}, {0.75, 0, 0.25, 0.5}, {0.5, 0.5, 0.5, 0.5}};
    for (int k = 0; k < 4; ++k) {
      project::Cell c(rects[k][0], rects[k][1], rects[k][2], rects[k][3], photos[(s * 4 + k) % n_photos]);
      c.zoom = 1.0 + 0.1 * k;
      sp.cells.push_back(c);
    }
    sp.radius = s % 2 ? 0.1 : 0.0;
    project::TextItem names(QString::fromUtf8("Nguyễn Thị Hằng & Trần Quốc Việt"), 0.25, 0.88);
    names.size = 0.05;
    project::TextItem date(QString::fromUtf8("Ngày 08 tháng 03 năm 2025"), 0.75, 0.92);
    date.size = 0.03;
    date.bold = true;
    sp.texts = {names, date};
    prj.spreads.push_back(sp);
  }
  const auto [W, H] = prj.px_size();

  // The export itself.
  t.restart();
  const QStringList files = render::export_(prj, tmp.filePath("out"), "jpg", dpi, false, std::nullopt, quality);
  const double export_s = t.elapsed() / 1000.0;
  const double export_peak = benchkit::peak_mb();

  // The floor: the same decodes at the needed size, and blank images encoded.
  t.restart();
  QImage blank(W, H, QImage::Format_RGB888);
  blank.fill(Qt::white);
  qint64 bytes = 0;
  for (const project::Spread& sp : prj.spreads) {
    for (const project::Cell& c : sp.cells) {
      const render::Box b = render::cell_px(sp, c, W, H);
      const auto [sw, sh] = pixelgate::size_of(c.photo);
      const render::Box box = render::crop_box(sw, sh, b.width(), b.height(), c.zoom, c.ox, c.oy);
      const int need = int(std::ceil(std::max(sw, sh) * b.width() / box.width()));
      QImage img = pixelgate::load(c.photo, need < std::max(sw, sh) ? std::optional<int>(need) : std::nullopt);
      bytes += img.sizeInBytes();
    }
    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    QImageWriter w(&buf, "jpeg");
    w.setQuality(quality);
    w.write(blank);
    bytes += buf.size();
  }
  const double floor_s = t.elapsed() / 1000.0;

  std::printf("album: %d spreads of %dx%d px (60x30 cm at %d dpi), 4 photos each, JPEG q%d\n", n_spreads, W, H, dpi,
              quality);
  std::printf("export: %.2f s (%.3f s per spread), %lld files, peak RSS %.0f MB\n", export_s, export_s / n_spreads,
              static_cast<long long>(files.size()), export_peak);
  std::printf("floor (decode at needed size + encode blank): %.2f s (%.3f s per spread)\n", floor_s,
              floor_s / n_spreads);
  std::printf("ratio export / floor: %.2f\n", export_s / floor_s);
  return bytes > 0 ? 0 : 1;
}
