// Paint time of the spread canvas for a 60 × 30 cm spread with 6 photos and
// 3 texts at 1400 px wide (view 1352 px): with cold caches (first paint:
// previews decoded, background and text layers drawn), with warm caches,
// and with one change per frame (selection, drop hover, a text moved, a
// photo panned), each as median, mean and worst frame, with the cells
// painted on every frame and from the cached layer; the same spread drawn
// by render_spread at the view's width as reference.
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
#include <functional>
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

  // Every figure twice, with and without the cached layer, in turns of one
  // frame each so both see the same machine: warm repaints, then frames
  // after one change each with every cache but the changed item's warm
  // (the selected cell, the drop target under a dragged photo, one text
  // moved a little (a new text layer each time), one photo panned in its
  // frame).
  project::Spread& sp = prj.spreads[0];
  const int changes = std::max(10, repeats / 3);
  struct Pair {
    Stats off, on;
  };
  auto frames = [&](int n, const std::function<void(int)>& change) {
    std::vector<double> v[2];
    for (int i = 0; i < n; ++i)
      for (int mode = 0; mode < 2; ++mode) {
        canvas.layer_cache = mode == 1;
        change(2 * i + mode);
        t.restart();
        canvas.render(&target);
        v[mode].push_back(ms(t));
      }
    return Pair{stats(v[0]), stats(v[1])};
  };
  const Pair warm = frames(repeats, [](int) {});
  const Pair selected = frames(changes, [&](int i) { canvas.sel_cell = sp.cells[std::size_t(i % 6)].id; });
  canvas.sel_cell.reset();
  const Pair hovered = frames(changes, [&](int i) { canvas._drop_hover = sp.cells[std::size_t(i % 6)].id; });
  canvas._drop_hover.reset();
  canvas.sel_text = sp.texts[0].id;
  const Pair moved_text = frames(changes, [&](int) {
    sp.texts[0].x += 0.002;
    sp.texts[0].y += 0.001;
  });
  canvas.sel_text.reset();
  sp.cells[1].zoom = 1.5;
  const Pair panned = frames(changes, [&](int i) { sp.cells[1].ox = -0.5 + 0.025 * (i % 40); });
  canvas.layer_cache = true;

  t.restart();
  render::render_spread(prj, prj.spreads[0], view_w);
  const double ref_cold = ms(t);
  std::vector<double> ref_warm;
  for (int i = 0; i < std::max(3, repeats / 6); ++i) {
    t.restart();
    render::render_spread(prj, prj.spreads[0], view_w);
    ref_warm.push_back(ms(t));
  }

  const Stats r = stats(ref_warm);
  std::printf("spread 60x30 cm, 6 photos %dx%d, 3 texts, widget 1400x800, view %d px wide\n", PW, PH, view_w);
  std::printf("canvas paint, cold caches: %.1f ms\n", cold);
  std::printf("%-26s %-31s %s\n", "canvas paint (ms)", "cells painted each frame", "cached layer");
  std::printf("%-26s %9s %9s %9s   %9s %9s %9s\n", "", "median", "mean", "worst", "median", "mean", "worst");
  auto line = [&](const char* what, int n, const Pair& pr) {
    std::printf("%-26s %9.2f %9.2f %9.2f   %9.2f %9.2f %9.2f\n", (QString::fromUtf8(what) + QString(" (n=%1)").arg(n))
                .toUtf8().constData(), pr.off.median, pr.off.mean, pr.off.worst, pr.on.median, pr.on.mean, pr.on.worst);
  };
  line("warm", repeats, warm);
  line("selection changed", changes, selected);
  line("drop hover moved", changes, hovered);
  line("one text moved", changes, moved_text);
  line("one photo panned", changes, panned);
  std::printf("render_spread %d px, cold: %.1f ms; warm (n=%zu): median %.2f ms, mean %.2f ms\n", view_w, ref_cold,
              ref_warm.size(), r.median, r.mean);
  return 0;
}
