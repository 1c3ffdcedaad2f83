// Cost of one colour tab preview render on a 900-pixel photo: the colour
// step alone (every setting and reference statistics), and the colour step
// followed by the cut-out with the toy matting model.
//   color_preview [--rounds N=10]
// Each figure is the best of N rounds.
#include "color/color.h"
#include "photokit/models.h"
#include "tintbench/tintbench.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

using Clock = std::chrono::steady_clock;

double best_ms(int rounds, const std::function<void()>& fn) {
  double best = std::numeric_limits<double>::max();
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = Clock::now();
    fn();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int rounds = 10;
  for (int i = 1; i + 1 < argc; i += 2)
    if (!std::strcmp(argv[i], "--rounds")) rounds = std::max(1, std::atoi(argv[i + 1]));
  QTemporaryDir dir;
  photokit::make_toy_matting(photokit::use_models_dir(dir.filePath("res")) + "/" + color::MATTING_MODEL);

  // 600 × 900: a red figure on a green gradient, as the cache gives it.
  QImage photo(600, 900, QImage::Format_RGB888);
  {
    QPainter p(&photo);
    QLinearGradient g(0, 0, 0, 900);
    g.setColorAt(0, QColor(40, 190, 70));
    g.setColorAt(1, QColor(20, 90, 50));
    p.fillRect(photo.rect(), g);
    p.setBrush(QColor(210, 40, 60));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRect(230, 150, 140, 170));
    p.drawRoundedRect(QRect(190, 330, 220, 520), 60, 60);
  }
  tintbench::Settings s;
  s.adj = *color::find_builtin(QString::fromUtf8("Nắng chiều"));
  s.adj.ref_strength = 0.8;
  s.adj.ref_stats = color::LabStats{{62, 12, 20}, {18, 6, 9}};
  const tintbench::ReadBackground none;
  QImage out;
  const double colour = best_ms(rounds, [&] { out = tintbench::process_image(photo, s, none); });
  s.mode = tintbench::TRANSPARENT;
  const double cutout = best_ms(rounds, [&] { out = tintbench::process_image(photo, s, none); });
  std::printf("preview 600x900, best of %d\n", rounds);
  std::printf("  colour step only         %8.1f ms\n", colour);
  std::printf("  colour + toy cut-out     %8.1f ms\n", cutout);
  return 0;
}
