#pragma once
// Pieces shared by the renderer's source files; not for other modules.
#include "render/render.h"

#include <QFont>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace render::detail {

// Font of a text item at `pixel_size` (em), from its file or the default font
// (also when the file cannot be used), weight set by _set_weight.
QFont font_for(const QString& font_file, int pixel_size, bool bold);

// Text colour: hex_rgb, else any name QColor knows, else white.
QColor text_colour(const QString& colour);

// Upright size of a photo without decoding it; (3, 2) when unreadable.
std::pair<int, int> photo_size(const QString& path);
// The photo shrunk so its longest side is at most max_side, as RGB888 or
// RGBA8888; a null image when it cannot be read. `shared` goes through the
// shared image cache (previews), otherwise the decode is private (export).
QImage read_photo(const QString& path, std::optional<int> max_side, bool shared);

// What a spread rendering is for.
struct Purpose {
  bool print = false;                // final form: no placeholders
  bool shared_cache = true;          // read photos through the shared cache
  std::function<bool()> cancelled;   // polled between items; true stops
};

// The spread at exactly W × H as Format_RGB32; a null image when cancelled.
// Throws UserError when the image cannot be allocated.
QImage render_canvas(const project::Spread& s, int W, int H, bool draw_texts, const Purpose& why);

}  // namespace render::detail
