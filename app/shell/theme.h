#pragma once
#include <QString>

class QApplication;

namespace app {

// Applies the window theme: "light" gives the light palette, every other value
// the dark one. Buttons named "primary" take the accent colour in both.
void apply_theme(QApplication& application, const QString& theme);

}  // namespace app
