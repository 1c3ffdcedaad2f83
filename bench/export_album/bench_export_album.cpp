// Exports albums of double-page spreads (60 × 30 cm, 4 photos each from
// synthetic 24-megapixel JPEGs, a few texts) as JPEG at 300 dpi, and measures
// two floors in the same run: the same photo decodes at the size their frames
// need plus as many blank encodes of the output size, once one after another
// (serial) and once spread over the export's worker count (parallel), with
// released memory reused as the export reuses it.
//
//   bench_export_album [spread counts=6,20] [distinct photos=20] [workers]
//
// With --profiles it times instead the export of one album whose photos are
// all tagged Adobe RGB (the same JPEG data with the profile put in, so the
// decoding is the same) against the same album untagged, alternating for a
// number of rounds, and prints the medians:
//
//   bench_export_album --profiles [spreads=12] [rounds=5] [distinct photos=20]
#include "benchkit/memory.h"
#include "benchkit/photos.h"
#include "imaging/bigimage.h"
#include "imaging/jpeg.h"
#include "pixelgate/pixelgate.h"
#include "project/project.h"
#include "render/render.h"
#include "render/testing.h"
#include "support/numeric.h"
#include "support/parallel.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

// CPU seconds this process has used so far, on all its threads.
double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

constexpr int PW = 6000, PH = 4000;  // 24 MP
constexpr int DPI = 300, QUALITY = 95;

project::Project album(int n_spreads, const QStringList& photos) {
  project::Project prj(60, 30);
  prj.dpi = DPI;
  prj.name = "Bench";
  for (int s = 0; s < n_spreads; ++s) {
    project::Spread sp;
    const double rects[4][4] = {{0, 0, 0.5, 1}, {0.5, 0, 0.25, 0.5}, {0.75, 0, 0.25, 0.5}, {0.5, 0.5, 0.5, 0.5}};
    for (int k = 0; k < 4; ++k) {
      project::Cell c(rects[k][0], rects[k][1], rects[k][2], rects[k][3],
                      photos[(s * 4 + k) % photos.size()]);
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
  return prj;
}

// The floor's work items in album order: each spread's photo decodes at the
// size its frames need, then one blank encode of the output size.
struct Item {
  QString photo;                 // empty: an encode
  std::optional<int> max_side;
};

std::vector<Item> floor_items(const project::Project& prj) {
  const auto [W, H] = prj.px_size();
  std::vector<Item> items;
  for (const project::Spread& sp : prj.spreads) {
    for (const project::Cell& c : sp.cells) {
      const render::Box b = render::cell_px(sp, c, W, H);
      const auto [sw, sh] = pixelgate::size_of(c.photo);
      const render::Box box = render::crop_box(sw, sh, b.width(), b.height(), c.zoom, c.ox, c.oy);
      const int need = int(std::ceil(std::max(sw, sh) * b.width() / box.width()));
      items.push_back({c.photo, need < std::max(sw, sh) ? std::optional<int>(need) : std::nullopt});
    }
    items.push_back({});
  }
  return items;
}

double floor_seconds(const std::vector<Item>& items, const QImage& blank, int workers) {
  std::atomic<long long> bytes{0};
  const imaging::Recycling recycling(render::test_hooks::export_recycling());  // as the export does
  QElapsedTimer t;
  t.start();
  parallel::map(
      int(items.size()), {workers, parallel::Order::Completion},
      [&](int i) {
        const Item& it = items[size_t(i)];
        if (it.photo.isEmpty())
          bytes += imaging::encode_jpeg(blank, {QUALITY, imaging::Chroma::S420, DPI}).size();
        else
          bytes += pixelgate::load(it.photo, it.max_side, pixelgate::Shrink::Streamed).sizeInBytes();
      },
      [](int) {});
  const double s = t.elapsed() / 1000.0;
  if (bytes == 0) std::printf("floor produced nothing\n");
  return s;
}

// A copy of the JPEG at `from` with the ICC profile put in after its JFIF
// header.
void tag_jpeg(const QString& from, const QString& to, const QByteArray& icc) {
  QFile in(from);
  if (!in.open(QIODevice::ReadOnly)) std::abort();
  const QByteArray jpeg = imaging::with_metadata(in.readAll(), icc, {});
  QFile out(to);
  if (!out.open(QIODevice::WriteOnly) || out.write(jpeg) != jpeg.size()) std::abort();
}

double median(const std::vector<double>& v) { return numeric::percentile(v, 50); }

int profiles(int argc, char** argv) {
  const int n = argc > 2 ? std::max(1, std::atoi(argv[2])) : 12;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const int n_photos = argc > 4 ? std::max(1, std::atoi(argv[4])) : 20;
  QTemporaryDir tmp;
  const QStringList plain = benchkit::make_photos(tmp.path(), n_photos, PW, PH);
  const QByteArray adobe = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
  QStringList tagged;
  for (const QString& p : plain) {
    tagged << QFileInfo(p).dir().filePath("adobe_" + QFileInfo(p).fileName());
    tag_jpeg(p, tagged.back(), adobe);
  }
  const project::Project srgb_album = album(n, plain), adobe_album = album(n, tagged);
  (void)render::render_spread(srgb_album, srgb_album.spreads[0], 800);
  struct Timing {
    double wall = 0, cpu = 0;
  };
  auto time_export = [&](const project::Project& prj, const QString& out) {
    QElapsedTimer t;
    const double cpu0 = cpu_seconds();
    t.start();
    const QStringList files = render::export_(prj, tmp.filePath(out), "jpg", DPI, false, std::nullopt, QUALITY);
    const Timing r{t.elapsed() / 1000.0, cpu_seconds() - cpu0};
    for (const QString& f : files) QFile::remove(f);
    return r;
  };
  time_export(srgb_album, "warm");  // the first export of a process waits for fresh memory
  std::vector<double> srgb_s, adobe_s, ratios, srgb_cpu, adobe_cpu, cpu_ratios;
  for (int r = 0; r < rounds; ++r) {
    // Alternating which goes first, so neither always meets a warmer machine.
    const bool adobe_first = r % 2;
    const Timing a = adobe_first ? time_export(adobe_album, "adobe") : Timing{};
    const Timing s = time_export(srgb_album, "srgb");
    const Timing b = adobe_first ? a : time_export(adobe_album, "adobe");
    srgb_s.push_back(s.wall);
    adobe_s.push_back(b.wall);
    ratios.push_back(b.wall / s.wall);
    srgb_cpu.push_back(s.cpu);
    adobe_cpu.push_back(b.cpu);
    cpu_ratios.push_back(b.cpu / s.cpu);
    std::printf("round %d: sRGB %.2f s (%.1f CPU s), Adobe RGB %.2f s (%.1f CPU s), ratio %.3f (CPU %.3f)\n", r + 1,
                s.wall, s.cpu, b.wall, b.cpu, b.wall / s.wall, b.cpu / s.cpu);
  }
  std::printf("%d spreads, 4 photos of %dx%d each, JPEG q%d at %d dpi, %d rounds\n", n, PW, PH, QUALITY, DPI, rounds);
  std::printf("median: sRGB %.2f s, Adobe RGB %.2f s; median ratio %.3f (aim <= 1.15)\n", median(srgb_s),
              median(adobe_s), median(ratios));
  std::printf("median CPU: sRGB %.1f s, Adobe RGB %.1f s; median ratio %.3f\n", median(srgb_cpu), median(adobe_cpu),
              median(cpu_ratios));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  parallel::limit_malloc_arenas();  // as the application does
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  if (argc > 1 && QByteArray(argv[1]) == "--profiles") return profiles(argc, argv);
  std::vector<int> counts;
  for (const QString& c : QString(argc > 1 ? argv[1] : "6,20").split(',', Qt::SkipEmptyParts))
    counts.push_back(std::max(1, c.toInt()));
  const int n_photos = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  const int workers = argc > 3 ? std::max(1, std::atoi(argv[3])) : render::test_hooks::export_threads();

  QTemporaryDir tmp;
  QElapsedTimer t;
  t.start();
  const QStringList photos = benchkit::make_photos(tmp.path(), n_photos, PW, PH);
  std::printf("fixtures: %d photos of %dx%d in %.1f s; parallel floor on %d workers\n", n_photos, PW, PH,
              t.elapsed() / 1000.0, workers);

  // As in the application, fonts and the workers' first use are ready before
  // an export starts.
  const project::Project warm = album(1, photos);
  (void)render::render_spread(warm, warm.spreads[0], 800);
  // The first export of a process also waits for the system to hand it
  // fresh memory, which is slow on some machines (virtual ones); it is timed
  // on its own, and the figures below come from the exports after it, as
  // the floors do.
  {
    const project::Project first = album(counts.front(), photos);
    t.restart();
    const QStringList files = render::export_(first, tmp.filePath("first"), "jpg", DPI, false, std::nullopt, QUALITY);
    std::printf("first export after start: %d spreads in %.2f s\n", counts.front(), t.elapsed() / 1000.0);
    for (const QString& f : files) QFile::remove(f);
  }

  for (int n : counts) {
    const project::Project prj = album(n, photos);
    const auto [W, H] = prj.px_size();
    const QString out = tmp.filePath(QString("out_%1").arg(n));

    // What earlier runs freed goes back to the system, so the peak is this export's own.
    malloc_trim(0);
    const double base = benchkit::status_mb("VmRSS");
    benchkit::reset_peak();
    const double cpu0 = cpu_seconds();
    t.restart();
    const QStringList files = render::export_(prj, out, "jpg", DPI, false, std::nullopt, QUALITY);
    const double export_s = t.elapsed() / 1000.0;
    const double export_cpu = cpu_seconds() - cpu0;
    const double peak = benchkit::status_mb("VmHWM");
    for (const QString& f : files) QFile::remove(f);

    QImage blank(W, H, QImage::Format_RGB888);
    blank.fill(Qt::white);
    const std::vector<Item> items = floor_items(prj);
    const double serial_s = floor_seconds(items, blank, 1);
    const double cpu1 = cpu_seconds();
    const double parallel_s = floor_seconds(items, blank, workers);
    const double parallel_cpu = cpu_seconds() - cpu1;

    std::printf("\n%d spreads of %dx%d px (60x30 cm at %d dpi), 4 photos each, JPEG q%d, %lld files\n", n, W, H,
                DPI, QUALITY, static_cast<long long>(files.size()));
    std::printf("  export:          %6.2f s (%.3f s per spread; %.1f CPU s, %.1f cores busy)\n", export_s,
                export_s / n, export_cpu, export_cpu / export_s);
    std::printf("  serial floor:    %6.2f s\n", serial_s);
    std::printf("  parallel floor:  %6.2f s (%d workers; %.1f CPU s, %.1f cores busy)\n", parallel_s, workers,
                parallel_cpu, parallel_cpu / parallel_s);
    std::printf("  export / serial floor:   %.2f\n", export_s / serial_s);
    std::printf("  export / parallel floor: %.2f\n", export_s / parallel_s);
    std::printf("  peak RSS: %.0f MB (%.0f MB before the export)\n", peak, base);
  }
  return 0;
}
