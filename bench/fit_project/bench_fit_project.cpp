// Times wordbox::fit_project on a 30-spread double-page album with three
// texts per spread (a title, a date line and a paragraph), measured by the
// real renderer: once cold, once on a fresh copy with the renderer's text
// cache warm, and on an album where every text lies under a full-spread photo
// (every try is made and fails). Usage: bench_fit_project [covered]
#include "layouts/layouts.h"
#include "project/project.h"
#include "render/render.h"
#include "wordbox/wordbox.h"

#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <random>

namespace {

project::Project album(bool covered) {
  project::Project prj(60, 30);
  std::mt19937 rng(17);
  auto uni = [&](double a, double b) { return a + (b - a) * (rng() / 4294967296.0); };
  const double pool[] = {0.667, 1.5, 1.5, 0.667, 1.33, 1.5};
  for (int s = 0; s < 30; ++s) {
    project::Spread sp;
    if (covered) {
      sp.cells.emplace_back(0.0, 0.0, 1.0, 1.0, "p.jpg");
    } else {
      const int n = 2 + s % 4;
      const auto lay = layouts::suggest(std::vector<double>(pool, pool + n), prj.aspect(), 1, s).front();
      // Leave a band free on one page so that texts have somewhere to go.
      for (const auto& r : lay.rects) sp.cells.emplace_back(r.x, r.y * 0.8 + (s % 2 ? 0.2 : 0.0), r.w, r.h * 0.8, "p.jpg");
    }
    auto add = [&](const QString& text, double size) {
      sp.texts.emplace_back(text, uni(0.15, 0.85), uni(0.1, 0.9));
      sp.texts.back().size = size;
    };
    add("Ngọc Anh & Minh Quân", 0.07);
    add("Thứ Bảy, 20·10·2026", 0.04);
    add("Tình yêu không phải là nhìn nhau, mà là cùng nhau nhìn về một hướng. Chúc hai bạn trăm năm hạnh phúc.",
        0.03);
    prj.spreads.push_back(std::move(sp));
  }
  return prj;
}

void run(const char* what, const project::Project& src) {
  project::Project prj = project::Project::from_dict(src.to_dict());
  long calls = 0;
  const wordbox::Measure counting = [&](const project::TextItem& t, int W, int H) {
    ++calls;
    return render::text_bbox(t, W, H);
  };
  const auto t0 = std::chrono::steady_clock::now();
  const int changed = wordbox::fit_project(prj, counting);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%-34s %9.1f ms  %3d of 90 texts changed  %7ld measurements  %6.2f us each\n", what, ms, changed, calls,
              calls ? ms * 1000.0 / calls : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  // The renderer's text cache lives for the process: pass "covered" to time
  // that album cold as well.
  const bool covered_first = argc > 1 && QByteArray(argv[1]) == "covered";
  const auto mixed = album(false);
  const auto covered = album(true);
  if (covered_first) {
    run("every text under a photo, cold", covered);
    run("every text under a photo, warm", covered);
  } else {
    run("mixed album, cold text cache", mixed);
    run("mixed album, warm text cache", mixed);
    run("every text under a photo", covered);
  }
  return 0;
}
