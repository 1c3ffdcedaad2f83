#pragma once
// Test seam of the standee font lookup: replaces the catalogue calls that
// _font makes, and tells which fonts are asked for. Set it before rendering, never while renders run.
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

namespace standee::testing {

struct FontSources {
  std::function<std::vector<std::pair<QString, QString>>()> list_fonts;  // empty: paths::list_fonts
  std::function<QString(bool bold)> default_font;                        // empty: paths::default_font
  // Told of every lookup (candidates, px, bold) before it runs.
  std::function<void(const QStringList& names, int px, bool bold)> asked;
};

void set_font_sources(FontSources sources);

}  // namespace standee::testing
