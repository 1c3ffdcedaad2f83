#pragma once
// Pieces of the properties panel and the album size that tests reach alone.
#include <QString>

#include <optional>
#include <utility>

namespace pagewright::props {

// "background:<colour>; color:<ink>;" where ink is "#000" when the colour's
// HSL lightness (0..255) is above 128, else "#fff" (also for no colour).
QString color_style(const QString& colour);

// A typed album size: "60x30", "60,5 X 30" …
struct SizeInput {
  enum Kind { ok, unreadable, out_of_range } kind = unreadable;
  double w = 0.0, h = 0.0;
};
// Lower-cased, commas read as points, split at every "x": exactly two decimal
// numbers (white space around them allowed), else unreadable. Numbers that
// are not finite or lie outside 1..500 cm are out_of_range.
SizeInput parse_size(const QString& text);

// A number in the general form with at most six significant digits and no
// trailing zeros ("60", "30.5").
QString size_number(double v);

}  // namespace pagewright::props
