/*
 * Each edit changes the project's spread vector and then passes load_project the index to show, so
 * vector and canvas stay in step. The open spread is read from the canvas, while positions come
 * from the canvas index. Inserting, erasing or swapping changes what an index or spread pointer
 * refers to, so whatever is needed from the open spread is read before the vector changes.
 */
#include "pagewright/spreads.h"

#include "layouts/layouts.h"
#include "pagewright/canvas.h"

#include <algorithm>
#include <utility>

namespace pagewright::spreads {

using project::Project;
using project::Spread;

Spread new_spread(const DesignContext& ctx, int n) {
  const Project& p = ctx.prj();
  const Spread* open = ctx.canvas->spread();
  const layouts::Layout lay = layouts::empty_layout(n, p.aspect(), static_cast<long long>(p.spreads.size()));
  std::vector<project::Cell> cells;
  cells.reserve(lay.rects.size());
  for (const layouts::Rect& r : lay.rects) cells.emplace_back(r.x, r.y, r.w, r.h);
  Spread s(std::move(cells));
  if (open) {
    s.gap = open->gap;
    s.margin = open->margin;
    s.feather = open->feather;
    s.radius = open->radius;
    s.bg = open->bg;
  }
  return s;
}

void add(const DesignContext& ctx, int n) {
  ctx.push_history();
  Project& p = ctx.prj();
  const int at = p.spreads.empty() ? 0 : ctx.canvas->idx + 1;
  // Built before the insert, which may move the spreads in memory and would raise the spread count
  // used as the seed.
  Spread s = new_spread(ctx, n);
  p.spreads.insert(p.spreads.begin() + std::clamp(at, 0, int(p.spreads.size())), std::move(s));
  // With spread 2 of five open, the new one goes in at 3 and the index becomes 3; in an empty
  // album both are 0.
  ctx.canvas->idx = p.spreads.size() > 1 ? ctx.canvas->idx + 1 : 0;
  ctx.load_project(ctx.canvas->idx);
  ctx.project_changed();
}

void duplicate(const DesignContext& ctx) {
  const Spread* open = ctx.canvas->spread();
  if (!open) return;
  ctx.push_history();
  // Through the dictionary form, so the copy shares no record with its source.
  project::Json d = project::Json::object();
  d["spreads"] = project::Json::array({open->to_dict()});
  Spread copy = std::move(Project::from_dict(d).spreads.front());
  Project& p = ctx.prj();
  const int at = ctx.canvas->idx + 1;
  p.spreads.insert(p.spreads.begin() + at, std::move(copy));
  ctx.load_project(at);
  ctx.project_changed();
}

void remove(const DesignContext& ctx) {
  if (!ctx.canvas->spread()) return;
  ctx.push_history();
  Project& p = ctx.prj();
  const int i = ctx.canvas->idx;
  p.spreads.erase(p.spreads.begin() + i);
  ctx.load_project(std::max(0, i - 1));
  ctx.project_changed();
}

void move(const DesignContext& ctx, int d) {
  const int i = ctx.canvas->idx;
  const int j = i + d;
  {
    const Project& p = ctx.prj();
    if (j < 0 || j >= int(p.spreads.size()) || i < 0 || i >= int(p.spreads.size())) return;
  }
  ctx.push_history();
  Project& p = ctx.prj();
  // An exchange, not a shift: with d = 2 from index 1, A B C D becomes A D C B, and C keeps its
  // place.
  std::swap(p.spreads[i], p.spreads[j]);
  ctx.load_project(j);
  ctx.project_changed();
}

}  // namespace pagewright::spreads
