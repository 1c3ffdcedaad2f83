#pragma once
// Demo photos for the preset previews and a new user's first culling scan:
// drawn landscapes, flowers and city lights, no people. Each carries sharp
// detail where a camera would have focused (pebbles, grass, reeds, petals),
// distinct compositions (no two are near-duplicates by picture hash) and an
// even exposure, so a first scan with the default settings keeps them.
//
// One fault is planted on purpose: 06_anh_den_thanh_pho.jpg is city lights
// shot all out of focus (pure bokeh), which the scan flags as blurred
// ("Mờ / out nét"), to show the user a rejected photo. No other is flagged.
#include <QStringList>

namespace pack {

// Writes the demo photos into `dir`; returns their file names in order.
QStringList write_demo_photos(const QString& dir);

}  // namespace pack
