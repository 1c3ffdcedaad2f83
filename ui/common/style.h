#pragma once
// The application's palette, in one place: the accent, the verdict colours
// and the colour of each culling status. Colours that go into style sheets
// and rich text are "#rrggbb" texts; QColor(text) gives the same colour.
#include <QColor>
#include <QString>

#include <utility>
#include <vector>

namespace ui::common {

// Accent colour of the application: primary buttons, selections, highlights.
inline const QColor ACCENT{0xD9, 0xA4, 0x41};

// Verdicts of a review: kept and dropped photos.
inline const QString KEEP_COLOR = QStringLiteral("#5fbf77");
inline const QString DROP_COLOR = QStringLiteral("#e06c5a");
// Secondary text (hints, an unknown status).
inline const QString MUTED_COLOR = QStringLiteral("#8d8a83");

// The colour of each status key ("ok" and the issue keys), in the order of
// culling::LABELS().
inline const std::vector<std::pair<QString, QString>>& STATUS_COLORS() {
  static const std::vector<std::pair<QString, QString>> colors = {
      {"ok", KEEP_COLOR},  {"blur", DROP_COLOR}, {"shake", "#e08a5a"},  {"eyes", "#d65cb0"},
      {"tilt", "#5a9be0"}, {"dark", "#8a8aa0"},  {"bright", "#e0d05a"}, {"dup", "#a07de0"},
  };
  return colors;
}

// The colour of a status key; MUTED_COLOR for an unknown key.
inline QString status_color(const QString& key) {
  for (const auto& [k, c] : STATUS_COLORS())
    if (k == key) return c;
  return MUTED_COLOR;
}

}  // namespace ui::common
