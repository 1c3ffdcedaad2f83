// Stamps a 2000-px RGBA logo on synthetic 24-megapixel JPEGs and compares the
// time per photo with two floors: decoding each photo at full size plus one
// quality-95 JPEG encode written to disk (the application's one writer), one
// photo after another, and the same work for all photos on eight threads at
// once (the parallel floor, which the batch aims at). Also times one preview refresh
// in the dialog (stamped on the 800-px cached photo, shrunk to 360 px) with
// a 3000-px logo.
//
//   bench_stamp_batch [photos=8]
#include "benchkit/memory.h"
#include "benchkit/photos.h"
#include "imaging/jpeg.h"
#include "pixelgate/pixelgate.h"
#include "support/parallel.h"
#include "tools/tools.h"
#include "utilitydesk/utilitydesk.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QApplication>
#include <QPainter>
#include <QSlider>
#include <QTemporaryDir>
#include <QThread>


#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int PW = 6000, PH = 4000;  // 24 MP

// A square RGBA logo: a ring and a bar on a transparent ground, soft edges.
void make_logo(const QString& path, int side) {
  QImage im(side, side, QImage::Format_ARGB32_Premultiplied);
  im.fill(Qt::transparent);
  QPainter p(&im);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(255, 255, 255, 230), side * 0.06));
  p.drawEllipse(QRectF(side * 0.1, side * 0.1, side * 0.8, side * 0.8));
  p.fillRect(QRectF(side * 0.25, side * 0.45, side * 0.5, side * 0.1), QColor(224, 180, 90, 200));
  p.end();
  im.save(path);
}

void write_floor(const QImage& im, const QString& path) {
  imaging::write_jpeg_new(im, path, {95, imaging::Chroma::S444, 0});
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  parallel::limit_malloc_arenas();  // as the application does
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;

  QTemporaryDir tmp;
  QElapsedTimer t;
  t.start();
  const QStringList photos = benchkit::make_photos(tmp.path(), n, PW, PH);
  const QString logo = tmp.filePath("logo.png"), big_logo = tmp.filePath("logo3000.png");
  make_logo(logo, 2000);
  make_logo(big_logo, 3000);
  std::printf("fixtures: %d photos of %dx%d, logos 2000 and 3000 px, in %.1f s\n", n, PW, PH, t.elapsed() / 1000.0);

  // Warm the file cache so both passes read from memory.
  for (const QString& p : photos) {
    QFile f(p);
    f.open(QIODevice::ReadOnly);
    f.readAll();
  }

  // Alternating passes; the best of each counts (the machine may be busy).
  const int rounds = 3;
  const int threads = std::min(8, std::max(1, QThread::idealThreadCount()));
  double floor_s = 1e9, par_floor_s = 1e9, batch_s = 1e9, batch_peak = 0;
  std::vector<double> ratios;
  for (int round = 0; round < rounds; ++round) {
    // The batch first, so that its peak memory is its own.
    const QString out = tmp.filePath(QString("out%1").arg(round));
    if (round == 0) benchkit::reset_peak();
    t.restart();
    const auto r = tools::stamp_batch(photos, logo, out, "Dưới phải", 0.15, 0.9);
    const double batch = t.elapsed() / 1000.0 / n;
    if (round == 0) batch_peak = benchkit::peak_mb();
    batch_s = std::min(batch_s, batch);
    if (r.written != n) {
      std::printf("batch wrote %d of %d: %s\n", r.written, n, r.errors.join("; ").toUtf8().constData());
      return 1;
    }
    QDir(out).removeRecursively();

    const QString floor_dir = tmp.filePath(QString("floor%1").arg(round));
    QDir().mkpath(floor_dir);
    t.restart();
    for (const QString& p : photos) write_floor(pixelgate::load(p), floor_dir + "/" + QFileInfo(p).fileName());
    floor_s = std::min(floor_s, t.elapsed() / 1000.0 / n);
    QDir(floor_dir).removeRecursively();

    QDir().mkpath(floor_dir);
    t.restart();
    parallel::map(
        n, {threads, parallel::Order::Completion},
        [&](int i) { write_floor(pixelgate::load(photos[i]), floor_dir + "/" + QFileInfo(photos[i]).fileName()); },
        [](int) {});
    const double par = t.elapsed() / 1000.0 / n;
    par_floor_s = std::min(par_floor_s, par);
    QDir(floor_dir).removeRecursively();

    ratios.push_back(batch / par);
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("floor (full-size load + q95 encode), one at a time: %.3f s/photo (best of %d)\n", floor_s, rounds);
  std::printf("parallel floor (the same on %d threads):            %.3f s/photo (best of %d)\n", threads,
              par_floor_s, rounds);
  std::printf("stamp_batch:                                       %.3f s/photo (best of %d)\n", batch_s, rounds);
  std::printf("ratio stamp_batch / parallel floor: median %.3f, best %.3f of the rounds (aim <= 1.2); "
              "peak RSS of the first batch %.0f MB\n",
              ratios[ratios.size() / 2], ratios.front(), batch_peak);

  // Preview refreshes in the dialog with a 3000-px logo: the first decodes
  // the logo file, later slider steps find it unchanged. For comparison, the
  // logo file decoded afresh at every refresh.
  utilitydesk::LogoDialog dlg({{"studio_logo", big_logo.toStdString()}}, {});
  t.restart();
  dlg._set_files(photos);
  const double first_ms = t.nsecsElapsed() / 1e6;
  std::vector<double> step_ms, open_ms;
  for (int i = 0; i < 9; ++i) {
    QElapsedTimer s;
    s.start();
    dlg.size->setValue(4 + 4 * i);
    step_ms.push_back(s.nsecsElapsed() / 1e6);
    s.restart();
    const QImage mark = tools::load_logo(big_logo);
    open_ms.push_back(s.nsecsElapsed() / 1e6);
  }
  std::printf("preview, 3000-px logo: first refresh %.1f ms (photo decoded, logo decoded), slider step %.1f ms "
              "median; decoding the logo file alone: %.1f ms\n",
              first_ms, median(step_ms), median(open_ms));
  return 0;
}
