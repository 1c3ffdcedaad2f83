// Renders every standee template from a synthetic 24-megapixel JPEG at the
// preview width (520 px) and at print size (60 × 160 cm, 300 dpi by default),
// plus the 100 preset thumbnails, and prints time and peak resident memory.
// The print floor is one full-size load, one page fill and one Lanczos
// resample of the photo's crop box to the page.
//
//   bench_standee_render [dpi=300]
#include "benchkit/memory.h"
#include "benchkit/photos.h"
#include "imaging/resample.h"
#include "pixelgate/pixelgate.h"
#include "render/render.h"
#include "standee/standee.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using benchkit::reset_peak;
using benchkit::status_mb;

template <typename Fn>
std::pair<double, double> measure(Fn fn) {
  const double base = status_mb("VmRSS");
  reset_peak();
  QElapsedTimer t;
  t.start();
  fn();
  const double ms = t.nsecsElapsed() / 1e6;
  return {ms, status_mb("VmHWM") - base};
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  const int dpi = argc > 1 ? std::atoi(argv[1]) : 300;
  QTemporaryDir tmp;
  const QString photo = tmp.filePath("photo.jpg");
  benchkit::make_photo(photo, 6000, 4000, 7);

  standee::StandeeSpec base;
  base.photo = photo;
  base.dpi = dpi;
  const QSize page = standee::page_size(base);
  const double page_mb = double(page.width()) * page.height() * 3 / (1024.0 * 1024.0);
  std::printf("page %dx%d at %d dpi: %.0f MB RGB\n", page.width(), page.height(), dpi, page_mb);

  // Floor: full-size load, page fill, one Lanczos resample of the crop box.
  const auto floor = [&] {
    const QImage src = pixelgate::load(photo);
    QImage im(page, QImage::Format_RGB888);
    im.fill(QColor(244, 239, 232));
    const ::render::Box b = ::render::crop_box(src.width(), src.height(), page.width(), page.height());
    const QImage out = imaging::resample(src, QRectF(QPointF(b.x0, b.y0), QPointF(b.x1, b.y1)), page.width(),
                                         page.height(), imaging::Filter::Lanczos);
  };
  const auto [floor_ms, floor_mb] = measure(floor);
  std::printf("print floor: %.0f ms, peak +%.0f MB (%.2f pages)\n\n", floor_ms, floor_mb, floor_mb / page_mb);

  std::printf("%-12s %10s %10s %12s %12s %8s\n", "template", "520 ms", "520 MB", "print ms", "print MB",
              "x floor");
  for (const auto& [id, label] : standee::TEMPLATES()) {
    standee::StandeeSpec s = base;
    s.template_ = id;
    std::vector<double> times;
    double preview_mb = 0;
    for (int i = 0; i < 3; ++i) {
      const auto [ms, mb] = measure([&] { standee::render(s, 520); });
      times.push_back(ms);
      preview_mb = std::max(preview_mb, mb);
    }
    std::sort(times.begin(), times.end());
    const auto [pms, pmb] = measure([&] { standee::render(s); });
    std::printf("%-12s %10.0f %10.0f %12.0f %7.0f (%.2fp) %7.1f\n", qPrintable(id), times[1], preview_mb, pms, pmb,
                pmb / page_mb, pms / floor_ms);
  }

  // The polaroid, the heaviest template, paired with the floor run by run.
  {
    standee::StandeeSpec s = base;
    s.template_ = "polaroid";
    std::vector<double> ratios;
    for (int i = 0; i < 3; ++i) {
      const double f = measure(floor).first;
      const double t = measure([&] { standee::render(s); }).first;
      ratios.push_back(t / f);
      std::printf("%spolaroid %.0f ms, floor %.0f ms", i ? "; " : "\npaired runs: ", t, f);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("\npolaroid / floor: median %.2f (%.2f .. %.2f)\n", ratios[1], ratios.front(), ratios.back());
  }

  const auto [thumb_ms, thumb_mb] = measure([&] {
    for (const auto& p : standee::presets()) {
      standee::StandeeSpec s;
      s.template_ = QString::fromStdString(p["template"]);
      s.bg = QString::fromStdString(p["bg"]);
      s.accent = QString::fromStdString(p["accent"]);
      s.font = QString::fromStdString(p["font"]);
      s.title = QString::fromStdString(p["title"]);
      s.size = "60x160 cm";
      standee::render(s, 156);
    }
  });
  std::printf("\n100 preset thumbnails at 156 px: %.0f ms (%.1f ms each), peak +%.0f MB\n", thumb_ms, thumb_ms / 100,
              thumb_mb);
  return 0;
}
