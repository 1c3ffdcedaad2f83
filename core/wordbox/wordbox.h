#pragma once
// Keeps the text items of a spread off the photo frames: a long paragraph is
// re-wrapped to its photo column, other texts are re-wrapped into the free
// interval where they stand or moved up or down to the nearest free gap,
// shrinking step by step; a text for which nothing fits is restored.
//
// All measuring happens on a virtual rendering W_PX = 1400 pixels wide (the
// height follows the project's aspect), through the renderer's text_bbox
// unless a `measure` is given. The calls change only x, y, size and wrap of
// the processed items; callers keep their own undo snapshot. GUI thread.
#include "project/project.h"
#include "wordbox/geometry.h"

#include <functional>
#include <optional>
#include <vector>

namespace wordbox {

// Box of a text item in a W x H rendering; empty = render::text_bbox.
using Measure = std::function<Box(const project::TextItem&, int W, int H)>;

// The spread's cell rectangles scaled to W x H (gap and margin not applied),
// empty frames included, in cell order.
std::vector<Box> _cells_px(const project::Project& prj, const project::Spread& sp, int W, int H);

// Whether t, as it stands, lies inside the raster (and bx) within 2 px, is
// less than 2 % covered by `cells`, and, on a double page, straddles the
// spine only with its anchor strictly between 40 % and 60 % of the width.
bool _clear(const project::TextItem& t, const std::vector<Box>& cells, int W, int H,
            const Bounds& bx = std::nullopt, bool spine = false, const Measure& measure = {});

// Re-wraps a paragraph of 60 characters or more that is wider than the photo
// column under its anchor to that column (centred texts also move to its
// centre). True when it changed t.
bool _fit_column(project::TextItem& t, const std::vector<Box>& cells, int W, int H, bool spine,
                 const Measure& measure = {});

// Fits one text of sp. `bounds` (fractions of the width) confines it
// horizontally; `placed` boxes are obstacles in any case. True when t changed.
bool fit_text(const project::Project& prj, const project::Spread& sp, project::TextItem& t,
              const Bounds& bounds = std::nullopt, const std::vector<Box>& placed = {},
              const Measure& measure = {});

// Fits the given texts of sp (pointers into sp.texts; nothing = all), in
// order, each moved text becoming an obstacle for the later ones. Returns the
// number of texts changed.
int fit_spread(const project::Project& prj, project::Spread& sp,
               const std::optional<std::vector<project::TextItem*>>& texts = std::nullopt,
               const Bounds& bounds = std::nullopt, const Measure& measure = {});

// For a text that fitting could not place clear of the photos: moves it
// up or down (its own place first, then fit_text's vertical candidates) to
// the first place where it keeps `gap` pixels from every other text of sp
// (touching allowed at 0) and keeps_trim holds. True when it found one; else
// t stays.
bool clear_of_texts(const project::Project& prj, const project::Spread& sp, project::TextItem& t,
                    const Measure& measure = {}, double gap = 0.0);

// Places a new text t of sp (an item of sp.texts) as fitting would, taking
// its own place or a try only where it is clear of the photos, keeps `gap`
// pixels from every other visible item of sp and keeps_trim holds. True when
// such a place was found; else t is left as it was.
bool place_text(const project::Project& prj, const project::Spread& sp, project::TextItem& t, double gap,
                const Measure& measure = {});

// Whether the box b, on the W x H raster of prj's spreads, keeps TRIM_CM of
// the print from every outer trim edge (the spine is none). Every place
// fitting gives a text keeps it; the check before export names the texts
// that do not.
bool keeps_trim(const project::Project& prj, const Box& b, int W, int H);

// fit_spread over every spread of the album; the total number changed.
int fit_project(project::Project& prj, const Measure& measure = {});

// The visible texts of sp that still overlap a photo, reach past the edge or
// cross the spine where fitting cannot leave them (the test of _clear).
int _uncleared(const project::Project& prj, const project::Spread& sp, const Measure& measure = {});

// A text that an automatic fill made bigger than `before` (its names, date or
// studio line written in) and that now reaches past its page (on a double
// page the half that holds its anchor, unless the anchor sits by the spine;
// else the spread) or comes within the trim margin is shrunk about its anchor
// until it lies inside that page and keeps_trim again, at most to a quarter
// of its size. A text that did not grow, or still fits, is left as it is.
// True when t changed.
bool keep_in_page(const project::Project& prj, project::TextItem& t, const project::TextItem& before,
                  const Measure& measure = {});

}  // namespace wordbox
