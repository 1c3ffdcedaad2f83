#pragma once
// Demo photos for the preset previews: drawn landscapes, flowers and city
// lights, no people.
#include <QStringList>

namespace pack {

// Writes the demo photos into `dir`; returns their file names in order.
QStringList write_demo_photos(const QString& dir);

}  // namespace pack
