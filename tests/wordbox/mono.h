#pragma once
// A deterministic text measurer for the fitting tests: monospace glyphs
// half as wide as the text size, lines 1.2 sizes apart, greedy word wrap,
// the box centred on the anchor (x * W, y * H). Image items are png_w * W
// wide and half as tall.
#include "wordbox/geometry.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace mono {

template <class T>
wordbox::Box box(const T& t, int W, int H) {
  double w = 0.0, h = 0.0;
  if (!t.png.isEmpty()) {
    w = t.png_w * W;
    h = w / 2;
  } else {
    const double cw = 0.5 * t.size * H;
    const double lh = 1.2 * t.size * H;
    const int max_chars = t.wrap > 0 ? std::max(1, static_cast<int>(std::floor(t.wrap * W / cw))) : 1 << 30;
    int lines = 0;
    qsizetype widest = 0;
    for (const QString& para : t.text.split('\n')) {
      qsizetype line = 0;
      ++lines;
      for (const QString& word : para.split(' ', Qt::SkipEmptyParts)) {
        const qsizetype need = line == 0 ? word.size() : line + 1 + word.size();
        if (line > 0 && need > max_chars) {
          widest = std::max(widest, line);
          ++lines;
          line = word.size();
        } else {
          line = need;
        }
      }
      widest = std::max(widest, line);
    }
    w = static_cast<double>(widest) * cw;
    if (t.wrap > 0) w = std::min(w, t.wrap * W);
    h = lines * lh;
  }
  const double cx = t.x * W, cy = t.y * H;
  return {cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2};
}

struct Measure {
  template <class T>
  wordbox::Box operator()(const T& t, int W, int H) const {
    return box(t, W, H);
  }
};

}  // namespace mono
