#pragma once
// The fitting operations under test, measured with the monospace measurer.
#include "fake_model.h"
#include "mono.h"
#include "wordbox/engine.h"

namespace api {

using Project = fake::Project;
using Spread = fake::Spread;
using Cell = fake::Cell;
using TextItem = fake::TextItem;
using wordbox::Bounds;
using wordbox::Box;

inline std::vector<Box> cells_px(const Project& p, const Spread& s, int W, int H) {
  return wordbox::engine::cells_px(p, s, W, H);
}
inline bool clear(const TextItem& t, const std::vector<Box>& cells, int W, int H, const Bounds& bx = std::nullopt,
                  bool spine = false) {
  return wordbox::engine::clear(t, cells, W, H, bx, spine, mono::Measure{});
}
inline bool fit_column(TextItem& t, const std::vector<Box>& cells, int W, int H, bool spine) {
  return wordbox::engine::fit_column(t, cells, W, H, spine, mono::Measure{});
}
inline bool fit_text(Project& p, Spread& s, TextItem& t, const Bounds& bounds = std::nullopt,
                     const std::vector<Box>* placed = nullptr) {
  return wordbox::engine::fit_text(p, s, t, bounds, placed, mono::Measure{});
}
inline int fit_spread(Project& p, Spread& s, const std::optional<std::vector<TextItem*>>& texts = std::nullopt,
                      const Bounds& bounds = std::nullopt) {
  return wordbox::engine::fit_spread(p, s, texts, bounds, mono::Measure{});
}
// The same tests with a measurer that always answers `box`.
inline bool clear_box(const Box& box, const TextItem& t, const std::vector<Box>& cells, int W, int H,
                      const Bounds& bx = std::nullopt, bool spine = false) {
  return wordbox::engine::clear(t, cells, W, H, bx, spine, [&](const TextItem&, int, int) { return box; });
}
inline bool fit_column_box(const Box& box, TextItem& t, const std::vector<Box>& cells, int W, int H, bool spine) {
  return wordbox::engine::fit_column(t, cells, W, H, spine, [&](const TextItem&, int, int) { return box; });
}
template <class M>
bool fit_text_with(Project& p, Spread& s, TextItem& t, M&& measure) {
  return wordbox::engine::fit_text(p, s, t, std::nullopt, nullptr, measure);
}
inline Box text_bbox(const TextItem& t, int W, int H) { return mono::box(t, W, H); }
inline int fit_project(Project& p) { return wordbox::engine::fit_project(p, mono::Measure{}); }

}  // namespace api
