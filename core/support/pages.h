#pragma once
// The double-page rule of the album: an open spread whose width to height
// ratio is at least 1.55 is a double page, with its spine at half the width.
// Layouts, text fitting, face framing and the canvas guides all ask here.

namespace pages {

inline constexpr double DOUBLE_PAGE_ASPECT = 1.55;

constexpr bool is_double_page(double aspect) { return aspect >= DOUBLE_PAGE_ASPECT; }

}  // namespace pages
