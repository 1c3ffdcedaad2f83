/*
 * Plain value types with no logic beyond one ratio: a project owns its spreads by value, and a
 * spread owns its cells and texts.
 */
#pragma once
// Stand-ins with the album model's field names, for exercising the fitting
// engine on its own.
#include <QString>

#include <vector>

namespace fake {

struct Cell {
  double x = 0.0, y = 0.0, w = 1.0, h = 1.0;
  QString photo;
  Cell() = default;
  Cell(double x_, double y_, double w_, double h_, QString photo_ = {})
      : x(x_), y(y_), w(w_), h(h_), photo(std::move(photo_)) {}
};

// The mono::box template reads these fields by name, so it accepts this type too: a non-empty png
// makes the item an image png_w * W wide, and wrap 0 breaks lines only at '\n'.
struct TextItem {
  QString text;
  double x = 0.5, y = 0.5;
  double size = 0.05;
  QString align = "center";
  double wrap = 0.0;
  QString png;
  double png_w = 0.3;
  bool hidden = false;
  TextItem() = default;
  TextItem(QString text_, double x_, double y_) : text(std::move(text_)), x(x_), y(y_) {}
};

struct Spread {
  std::vector<Cell> cells;
  std::vector<TextItem> texts;
  Spread() = default;
  explicit Spread(std::vector<Cell> cells_) : cells(std::move(cells_)) {}
};

struct Project {
  std::vector<Spread> spreads;
  double width_cm = 60.0, height_cm = 30.0;
  Project() = default;
  Project(double w, double h) : width_cm(w), height_cm(h) {}
  double aspect() const { return width_cm / height_cm; }
};

}  // namespace fake
