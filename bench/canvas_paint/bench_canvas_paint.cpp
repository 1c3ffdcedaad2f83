// Paint time of the spread canvas for a 60 × 30 cm spread with 6 photos and
// 3 texts at 1400 px wide (view 1352 px), with cold caches (first paint:
// previews decoded, background and text layers drawn) and warm caches, and
// the same spread drawn by render_spread at the view's width as reference.
//
//   bench_canvas_paint [warm repeats=60]
#include "benchkit/photos.h"
#include "pagewright/canvas.h"
#include "pixelgate/pixelgate.h"
#include "project/project.h"
#include "render/render.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int PW = 4000, PH = 2667;  // about 10.7 MP, a typical wedding JPEG

double ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

struct Stats {
  double median = 0, mean = 0, worst = 0;
};
Stats stats(std::vector<double> v) {
  Stats s;
  std::sort(v.begin(), v.end());
  s.median = v[v.size() / 2];
  for (double x : v) s.mean += x;
  s.mean /= double(v.size());
  s.worst = v.back();
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  QTemporaryDir dir;

  project::Project prj(60, 30);
  project::Spread s;
  s.bg = "#f4efe6";
  s.radius = 0.08;  // rounded frames: every cell is composed through its mask
  s.layers = {jsonio::Json{{"x", 0}, {"y", 0.9}, {"w", 1}, {"h", 0.1}, {"color", "#d9c8a9"}, {"opacity", 0.6}}};
  for (int i = 0; i < 6; ++i) {
    const QString path = dir.filePath(QString("p%1.jpg").arg(i));
    benchkit::make_photo(path, PW, PH, i + 1);
    project::Cell c((i % 3) / 3.0, (i / 3) * 0.5, 1 / 3.0, 0.5, path);
    c.flip = i == 4;
    s.cells.push_back(c);
  }
  s.texts = {project::TextItem("Mai & Nam", 0.25, 0.15), project::TextItem("12 · 12 · 2026", 0.75, 0.85),
             project::TextItem("Yêu là cùng nhau\nnhìn về một hướng", 0.5, 0.5)};
  s.texts[0].size = 0.09;
  prj.spreads.push_back(s);

  pagewright::SpreadCanvas canvas;
  canvas.resize(1400, 800);
  canvas.set_project(&prj);
  const int view_w = int(canvas.view_rect().width());
  QImage target(canvas.size(), QImage::Format_RGB32);

  QElapsedTimer t;
  t.start();
  canvas.render(&target);
  const double cold = ms(t);

  std::vector<double> warm;
  for (int i = 0; i < repeats; ++i) {
    t.restart();
    canvas.render(&target);
    warm.push_back(ms(t));
  }

  // A selection change repaints with every cache warm; a text move draws one new layer.
  canvas.sel_cell = prj.spreads[0].cells[2].id;
  t.restart();
  canvas.render(&target);
  const double selected = ms(t);
  prj.spreads[0].texts[0].x += 0.01;
  t.restart();
  canvas.render(&target);
  const double moved_text = ms(t);

  t.restart();
  render::render_spread(prj, prj.spreads[0], view_w);
  const double ref_cold = ms(t);
  std::vector<double> ref_warm;
  for (int i = 0; i < std::max(3, repeats / 6); ++i) {
    t.restart();
    render::render_spread(prj, prj.spreads[0], view_w);
    ref_warm.push_back(ms(t));
  }

  const Stats w = stats(warm), r = stats(ref_warm);
  std::printf("spread 60x30 cm, 6 photos %dx%d, 3 texts, widget 1400x800, view %d px wide\n", PW, PH, view_w);
  std::printf("canvas paint, cold caches        : %8.1f ms\n", cold);
  std::printf("canvas paint, warm (n=%d)         : median %6.2f ms, mean %6.2f ms, worst %6.2f ms\n",
              repeats, w.median, w.mean, w.worst);
  std::printf("canvas paint, selection changed  : %8.2f ms\n", selected);
  std::printf("canvas paint, one text moved     : %8.2f ms\n", moved_text);
  std::printf("render_spread %d px, cold         : %8.1f ms\n", view_w, ref_cold);
  std::printf("render_spread %d px, warm (n=%zu)  : median %6.2f ms, mean %6.2f ms\n", view_w, ref_warm.size(),
              r.median, r.mean);
  return 0;
}
