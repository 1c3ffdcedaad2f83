#pragma once
// The album in memory: plain records edited in place by the tabs.
//
// Geometry is in fractions of the open spread, y from the top. A spread whose
// width to height ratio is at least 1.55 is a double page; its spine lies at
// half the width.
//
// The records are value types: a C++ copy shares nothing with its source, just
// like the dictionary round trip (to_dict / from_dict), which is the form used
// for files, undo snapshots and the export copy. Ids survive the round trip.
// Paths (photo, bg_photo, mask, font, png) are QString; the empty text means
// "none".
#include "support/jsonio.h"
#include "support/pages.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace project {

using jsonio::Json;

// A fresh identifier: random 64 bits as hex text with a one-letter prefix.
// Safe on any thread; collisions are negligible, so ids made by different
// processes (a file written yesterday, a cell made today) do not clash.
QString fresh_id(char prefix);

// Version of the project file's layout; files of a higher one are refused.
inline constexpr int PROJECT_FORMAT = 1;

struct Cell {
  QString id = fresh_id('c');
  double x = 0.0, y = 0.0, w = 1.0, h = 1.0;  // frame before gap and margin
  QString photo;                              // path, empty = empty frame
  double zoom = 1.0;                          // 1.0 just covers, up to 6.0
  double ox = 0.0, oy = 0.0;                  // -1..1 across the spare room
  bool flip = false;                          // mirror left and right
  QString mask;                               // shape image path or empty
  bool fixed = false;                         // frame placed by a template

  Cell() = default;
  Cell(double x, double y, double w, double h, QString photo = {});

  Json to_dict() const;
  static Cell from_dict(const Json& d);
};

struct TextItem {
  QString id = fresh_id('t');
  QString text;                // may hold line feeds
  double x = 0.5, y = 0.5;     // anchor: the box is centred horizontally on x
  double size = 0.05;          // glyph height as a fraction of the spread height
  QString color = "#ffffff";
  QString font;                // font file; empty = the renderer's default
  bool bold = false;
  bool shadow = true;
  QString align = "center";    // "center", "left", "right"
  double opacity = 1.0;        // 0.1 to 1.0
  double wrap = 0.0;           // wrap width / spread width; <= 0 = no wrapping
  QString png;                 // image instead of text
  double png_w = 0.3;          // image width / spread width
  bool hidden = false;         // not drawn, hit or fitted

  TextItem() = default;
  TextItem(QString text, double x, double y);

  Json to_dict() const;
  static TextItem from_dict(const Json& d);
};

struct Spread {
  std::vector<Cell> cells;
  std::vector<TextItem> texts;  // drawing order, later on top
  QString bg = "#ffffff";
  QString bg_photo;
  // Template decoration records. Each has "x", "y", "w", "h" (fractions of the
  // spread) and either "src" (an image path, drawn stretched into the box) or
  // "color" (a "#rrggbb" fill); optional "opacity" (0..1, default 1).
  std::vector<Json> layers;
  QString template_;            // label of the applied template, empty = none
  double gap = 0.008;           // fraction of the spread's shorter side
  double margin = 0.03;         // fraction of the spread's shorter side
  double feather = 0.0;         // 0..1 soft edge of every frame
  double radius = 0.0;          // 0..1 corner rounding of every frame

  Spread() = default;
  explicit Spread(std::vector<Cell> cells);
  Spread(QString bg, QString bg_photo, std::vector<Json> layers);

  // Paths of the filled cells in cell order.
  QStringList photos() const;

  Json to_dict() const;
  // Missing keys take the defaults; ids repeated inside the spread are renewed.
  static Spread from_dict(const Json& d);
};

struct Project {
  std::vector<Spread> spreads;
  QStringList photos;           // tray, in order
  double width_cm = 60.0;       // open spread
  double height_cm = 30.0;
  int dpi = 300;                // 72 to 600
  QString path;                 // file the project was saved to; not stored in it
  QString name;
  QString bride, groom;
  QString wedding_date;         // ISO date or empty
  QString names_applied;
  bool use_logo = true;

  Project() = default;
  Project(double width_cm, double height_cm);
  explicit Project(std::vector<Spread> spreads);

  // width_cm / height_cm (1.0 when a side is not positive).
  double aspect() const;
  bool double_page() const { return pages::is_double_page(aspect()); }
  // Photo path -> number of cells of the whole album holding it.
  QHash<QString, int> used_counts() const;
  // (width, height) in pixels at dpi, rounded half to even.
  std::pair<int, int> px_size() const;

  Json to_dict() const;
  // An independent project; a map holding only "spreads" is accepted.
  static Project from_dict(const Json& d);

  // The project file: "format" (PROJECT_FORMAT) followed by to_dict, as JSON
  // with one-space indent, non-ASCII kept, written atomically. load() refuses
  // a broken file and one of a newer format, resolves relative paths against
  // the file's folder and sets `path`; both throw UserError with a finished
  // message.
  static Project load(const QString& file);
  void save(const QString& file);
};

// Named album sizes: label -> (open spread width cm, height cm), in list order.
const std::vector<std::pair<QString, std::pair<double, double>>>& ALBUM_SIZES();

}  // namespace project
