#pragma once
// Accent colour of the application: primary buttons, selections, highlights.
#include <QColor>

namespace ui::common {

inline const QColor ACCENT{0xD9, 0xA4, 0x41};

}  // namespace ui::common
