#pragma once
// Pieces shared by the renderer's source files; not for other modules.
#include "render/render.h"

#include <QFont>
#include <QImage>
#include <QString>

namespace render::detail {

// Font of a text item at `pixel_size` (em), from its file or the default font
// (also when the file cannot be used), weight set by _set_weight.
QFont font_for(const QString& font_file, int pixel_size, bool bold);

// Text colour: hex_rgb, else any name QColor knows, else white.
QColor text_colour(const QString& colour);

// Blurs an ARGB32_Premultiplied image in place (Gaussian, sigma in pixels).
void blur(QImage& img, double sigma);

}  // namespace render::detail
