#pragma once
// Pieces shared by the colour engine's source files; not for other modules.
#include <QImage>

namespace color::detail {

// The image itself when it is RGB888 or RGBA8888, else converted to the one
// of these two that keeps its alpha.
QImage rgb_or_rgba(const QImage& im);

}  // namespace color::detail
