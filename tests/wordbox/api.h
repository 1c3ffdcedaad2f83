/*
 * Each wrapper forwards its arguments unchanged to a wordbox function and supplies the measurer as
 * the last one, where there is one. Projects, spreads and texts go by non-const reference into the
 * fitting calls, so a test reads the result from the object it passed in.
 */
#pragma once
// The fitting operations under test on the album model, measured with the
// monospace measurer unless a test passes its own.
#include "mono.h"
#include "project/project.h"
#include "wordbox/wordbox.h"

namespace api {

using project::Cell;
using project::Project;
using project::Spread;
using project::TextItem;
using wordbox::Bounds;
using wordbox::Box;

// The lambda picks the TextItem instance of the mono::box template. Being inline, it is one object
// shared by the test files that include this header.
inline const wordbox::Measure MONO = [](const TextItem& t, int W, int H) { return mono::box(t, W, H); };

inline std::vector<Box> cells_px(const Project& p, const Spread& s, int W, int H) {
  return wordbox::_cells_px(p, s, W, H);
}
inline bool clear(const TextItem& t, const std::vector<Box>& cells, int W, int H, const Bounds& bx = std::nullopt,
                  bool spine = false) {
  return wordbox::_clear(t, cells, W, H, bx, spine, MONO);
}
inline bool fit_column(TextItem& t, const std::vector<Box>& cells, int W, int H, bool spine) {
  return wordbox::_fit_column(t, cells, W, H, spine, MONO);
}
inline bool fit_text(Project& p, Spread& s, TextItem& t, const Bounds& bounds = std::nullopt,
                     const std::vector<Box>& placed = {}) {
  return wordbox::fit_text(p, s, t, bounds, placed, MONO);
}
// An absent list and an empty one differ: nullopt offers the spread's own texts, while an empty
// vector leaves nothing to fit and returns 0.
inline int fit_spread(Project& p, Spread& s, const std::optional<std::vector<TextItem*>>& texts = std::nullopt,
                      const Bounds& bounds = std::nullopt) {
  return wordbox::fit_spread(p, s, texts, bounds, MONO);
}
// The same tests with a measurer that always answers `box`.
inline bool clear_box(const Box& box, const TextItem& t, const std::vector<Box>& cells, int W, int H,
                      const Bounds& bx = std::nullopt, bool spine = false) {
  return wordbox::_clear(t, cells, W, H, bx, spine, [&](const TextItem&, int, int) { return box; });
}
// The answer stays `box` even after t.wrap or t.x changes, so the given width alone stands for the
// text's extent.
inline bool fit_column_box(const Box& box, TextItem& t, const std::vector<Box>& cells, int W, int H, bool spine) {
  return wordbox::_fit_column(t, cells, W, H, spine, [&](const TextItem&, int, int) { return box; });
}
inline bool fit_text_with(Project& p, Spread& s, TextItem& t, const wordbox::Measure& measure) {
  return wordbox::fit_text(p, s, t, std::nullopt, {}, measure);
}
inline Box text_bbox(const TextItem& t, int W, int H) { return mono::box(t, W, H); }
inline int fit_project(Project& p) { return wordbox::fit_project(p, MONO); }

}  // namespace api
