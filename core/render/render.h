#pragma once
// The spread renderer: turns the album model into pixels. Every operation
// takes its target size in pixels; the only memory kept between calls is the
// fonts registered from files and bounded caches of text layouts and glyph
// outlines (keyed by everything that shapes them), so repeated measuring is
// cheap. Safe to call from worker threads.
//
// Geometry agreement: render_spread draws every cell exactly inside cell_px,
// shows exactly the crop_box of its photo, and draws every text item exactly
// inside text_bbox, for the same W × H.
#include "project/project.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace render {

// (x0, y0, x1, y1): left, top, right, bottom in pixels, y downward.
struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double width() const { return x1 - x0; }
  double height() const { return y1 - y0; }
  bool operator==(const Box&) const = default;
};

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
  QColor color(int alpha = 255) const { return QColor(r, g, b, alpha); }
};

// "#rrggbb" (any case, surrounding spaces ignored) -> (r, g, b).
// Anything else throws UserError.
Rgb hex_rgb(const QString& colour);

// The source box a frame_w × frame_h frame shows of a src_w × src_h photo: the
// largest box of the frame's proportions inside the source, divided by zoom
// (at least 1), its left edge at half the spare width × (1 + ox), its top at
// half the spare height × (1 + oy); ox, oy are clamped to -1..1. Fractional.
Box crop_box(double src_w, double src_h, double frame_w, double frame_h, double zoom = 1.0,
             double ox = 0.0, double oy = 0.0);

// The cell's box in a W × H rendering: the frame mapped inside the spread's
// margin, then inset by half the gap on every side that faces another frame
// (not on the sides lying on the margin). Gap and margin are fractions of the
// shorter side. Whole pixels.
Box cell_px(const project::Spread& spread, const project::Cell& cell, int W, int H);

// Most characters of a text item that are laid out, measured and drawn: a
// longer text (a pasted book) shows its beginning, and the item keeps it whole.
inline constexpr qsizetype DRAWN_TEXT_MAX = 20000;

// The box the drawn item covers in a W × H rendering (glyph ink of a text,
// the image rectangle of an image item; a shadow is not counted). It is
// centred on (x·W, y·H) whatever the alignment, and a positive wrap keeps it
// no wider than wrap·W. Text of size s is s·H pixels tall (em size).
Box text_bbox(const project::TextItem& text, int W, int H);

// Draws one text or image item in place onto an image that stands for the
// whole spread (transparent RGBA for a layer, or a rendering). Hidden items
// draw nothing. `preview` shows a dashed placeholder for an image item whose
// file cannot be read; the final form leaves it out. Returns the part of the
// image it drew into (pixels outside it are untouched); empty when nothing.
QRect draw_text(QImage& image, const project::TextItem& text, bool preview = true);

// Regular or bold weight. Qt 6.4 has no API for variable-font axes, so this
// asks Qt for the weight: a face of that weight (or a named instance) is used
// when the family has one, and Qt emboldens the outlines of a family that has
// none, so bold is always visibly heavier.
void _set_weight(QFont& font, bool bold);

// 8-bit single-channel (Format_Grayscale8) w × h alpha of a frame with a soft
// edge and rounded corners; nothing when the frame needs no mask.
// radius 1 rounds the corners by half the shorter side; feather 1 fades over a
// quarter of the shorter side.
std::optional<QImage> _mask(int w, int h, double feather, double radius);

// 8-bit single-channel w × h mask from a shape image stretched to the frame:
// its alpha when it has transparency, else its lightness (white = shown).
// Nothing when the file cannot be read.
std::optional<QImage> shape_mask(const QString& path, int w, int h);

// The spread `width` pixels wide (height = width / aspect, rounded, >= 1), as
// RGB888. Photos are read at the size their frames need, through the shared
// image cache. Empty frames and unreadable photos show as placeholders;
// `draw_texts` false leaves the texts out. A spread of bg, bg_photo and
// layers alone gives the bare background.
QImage render_spread(const project::Project& prj, const project::Spread& spread, int width,
                     bool draw_texts = true);

// Writes the spreads listed in `only` (nothing = all, in album order) into the
// folder `out` (created when missing) as "jpg", "png", "tif" or "pdf" at
// `dpi` (72..600): each spread at its print size in pixels, or its left and
// right pages when `split` (both as wide as one page's print width, so the
// spread is then drawn an even number of pixels wide); JPEG quality 60..100. Images are named
// "<album>_<nn>[_trai|_phai].<ext>", the PDF "<album>.pdf" with one page per
// spread or page ("<album>_<nn>[-<nn>…].pdf" when `only` leaves spreads out);
// a name that would replace a source file gets "_1", "_2"….
// Calls progress(done, total) with total = the number of spreads, polls
// `cancelled` between spreads and frames and then returns normally. Returns
// the paths written (after a cancel, those finished so far). Throws UserError
// with a finished message when a file or the folder cannot be written.
// (`export` is a C++ keyword, hence the underscore.)
QStringList export_(const project::Project& prj, const QString& out, const QString& fmt, int dpi, bool split,
                    const std::optional<std::vector<int>>& only, int quality,
                    const std::function<void(int, int)>& progress = {},
                    const std::function<bool()>& cancelled = {});

}  // namespace render
