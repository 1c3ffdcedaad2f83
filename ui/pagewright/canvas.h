#pragma once
// The spread canvas: paints one spread of the shared project and edits it in
// place. Selection is held by item id (sel_cell, sel_text), never by pointer
// or list position; the pointers that the look-ups return are for immediate
// use and are never kept across an event loop.
//
// The design tab writes idx, sel_cell, sel_text, show_guides and auto_face
// directly and then calls update(); the canvas answers only through signals.
#include "pagewright/caches.h"
#include "project/project.h"

#include <QFont>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

class QPainter;
class QTimer;

namespace pagewright {

// The photo and face services the canvas calls; the face service and the
// image loader by default. Tests replace members with recording fakes.
struct Services {
  // Crop offsets placing the faces of the photo in a frame of cell_w × cell_h.
  std::function<std::pair<double, double>(const QString& path, double cell_w, double cell_h, double zoom,
                                          std::optional<double> gutter_x)>
      smart_offset;
  // Printed pixels per inch of the photo in a frame of w_cm × h_cm.
  std::function<double(const QString& path, double w_cm, double h_cm, double zoom)> effective_dpi;
  // (width, height) of the upright photo; never fails.
  std::function<std::pair<int, int>(const QString& path)> size_of;
  // The modal multi-line text dialog: the confirmed text, or nothing when cancelled.
  std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& label,
                                       const QString& text)>
      edit_text;

  Services();
};

// Display pixmap of a photo (longer side at most 1600) from the module-wide
// preview cache, or nothing when the photo cannot be read; `why` then tells
// the cell's message. A missing file is never shown from the cache and is
// tried again next time; a file the loader could not read once it changed. The cache keeps 81 pixmaps and then
// drops the one added first; it is emptied while the application object is
// being destroyed, before the window system goes away. GUI thread only.
std::optional<QPixmap> _photo_pixmap(const QString& path, QString* why = nullptr);
// The message of a frame whose photo cannot be shown: missing, or the
// loader's reason.
QString unshown_text(const QString& path, const QString& why);
// (size, modification time in ms) of a file; (-1, 0) when it does not exist.
std::pair<qint64, qint64> file_stamp(const QString& path);
// Paths held by the preview cache, oldest first.
std::vector<QString> photo_pixmap_paths();

// Label of the low-resolution badge: the rounded resolution and " dpi",
// with "⚠ " in front below 150.
QString badge_text(double dpi);
// "Tờ 3/12 · 60×30 cm" for the spread at idx.
QString footer_text(const project::Project& prj, int idx);

// The crop offsets frame() gives cell c of spread s (at zoom 1) in an album
// of the given proportions when it frames by faces: placed by the faces of
// its photo, kept clear of a double page's spine. Any thread, when the
// services allow it.
std::pair<double, double> face_offsets(const Services& services, const project::Spread& s, const project::Cell& c,
                                       double aspect);

// Decodes the photos' previews into the shared image cache (any thread), so
// that a first paint of them only converts them.
void warm_previews(const QStringList& paths);

class SpreadCanvas : public QWidget {
  Q_OBJECT
 public:
  // Limits of the render caches (each holds at most limit + 1 entries).
  static constexpr std::size_t DPI_LIMIT = 2000, MASK_LIMIT = 200, SHAPE_LIMIT = 120, TEXT_LIMIT = 60,
                               BG_LIMIT = 6;

  // bg, bg_photo, JSON text of layers, W, H
  using BgKey = std::tuple<QString, QString, std::string, int, int>;
  // w, h, feather and radius rounded to 3 decimals
  using MaskKey = std::tuple<int, int, double, double>;
  // mask path, w, h
  using ShapeKey = std::tuple<QString, int, int>;
  // text, size, color, font, bold, shadow, align, png, png_w, opacity, x, y, wrap, W, H
  using TextKey = std::tuple<QString, double, QString, QString, bool, bool, QString, QString, double, double,
                             double, double, double, int, int>;
  // photo, width and height in cm rounded to 1 decimal, zoom rounded to 2 decimals
  using DpiKey = std::tuple<QString, double, double, double>;

  // The pointer gesture under way.
  enum class Mode { none, text, pan_wait, swap_wait, pan, swap };

  // What a pointer press records until its release.
  struct Press {
    QPointF pos;                      // press point
    QPointF cur;                      // latest pointer position
    std::optional<QString> text;      // pressed text's id (text gestures)
    std::optional<QString> cell;      // pressed cell's id (cell gestures)
    std::pair<double, double> orig;   // text anchor or crop offsets at the press
    bool pushed = false;              // about_to_change already emitted
  };

  explicit SpreadCanvas(QWidget* parent = nullptr);
  explicit SpreadCanvas(Services services, QWidget* parent = nullptr);

  // --- state (written directly by the design tab) ---
  project::Project* prj = nullptr;  // shared, edited in place, never copied
  int idx = 0;
  std::optional<QString> sel_cell;
  std::optional<QString> sel_text;
  std::optional<Press> _press;
  Mode _mode = Mode::none;
  bool _space = false;
  std::optional<QString> _drop_hover;
  std::optional<QString> _drag_target;
  bool show_guides = true;
  bool auto_face = true;
  ClearingMap<TextKey, QPixmap> _text_cache{TEXT_LIMIT};
  ClearingMap<MaskKey, QImage> _mask_cache{MASK_LIMIT};
  ClearingMap<BgKey, QPixmap> _bg_cache{BG_LIMIT};
  ClearingMap<ShapeKey, QImage> _shape_cache{SHAPE_LIMIT};
  ClearingMap<DpiKey, double> _dpi_cache{DPI_LIMIT};
  // The part of each text layer the item was drawn into, by the layer's
  // cache key (the rest of the layer is transparent).
  ClearingMap<qint64, QRect> _text_drawn{TEXT_LIMIT};
  Services services;
  // Photos of the last paint that could not be shown, with their files'
  // (size, time) then: a change repaints, so a photo that comes back shows.
  QHash<QString, std::pair<qint64, qint64>> _unshown;

  // What the layer of a paint is drawn from: the widget's size, device and
  // font, the spread's background and every cell as it is drawn (rectangle,
  // preview, crop, mask, mirror, resolution). Rectangles are compared exactly.
  struct LayerCell {
    std::array<double, 4> rect{};  // cell rectangle
    std::array<double, 4> src{};   // part of the preview shown
    QString photo;
    QString unshown;     // the message of a photo that cannot be shown
    qint64 preview = 0;  // cache key of the preview pixmap, 0 when unreadable
    qint64 mask = 0;     // cache key of the frame or shape mask, 0 without
    bool flip = false, fixed = false, shaped = false;
    double dpi = 0;
    bool operator==(const LayerCell&) const = default;
  };
  struct LayerKey {
    QSize size;
    qreal dpr = 1;
    int dpi_x = 0, dpi_y = 0;
    QImage::Format format = QImage::Format_Invalid;
    QFont font;
    std::array<double, 4> view{};
    QString bg;
    qint64 bg_picture = 0;  // cache key of the rendered background, 0 without
    std::vector<LayerCell> cells;
    bool operator==(const LayerKey&) const = default;
  };
  // The ground, shadow, background and cells of the last paint, without
  // drop highlights and selection outlines: a repaint that changes only
  // those, the texts or the overlays draws it instead of the cells. One
  // entry, replaced whenever its key changes.
  struct Layer {
    LayerKey key;
    QImage image;
  };
  std::optional<Layer> _layer;
  // false: every paint draws the cells itself; the layer is left as it is.
  bool layer_cache = true;

  // --- geometry and look-ups ---
  // The shown spread (element idx of the project's spreads), or nullptr.
  project::Spread* spread() const;
  // Shows the project (nullptr: nothing) at spread idx brought into range and
  // clears the selection. Emits nothing; caches are kept.
  void set_project(project::Project* project, int index = 0);
  // Widget rectangle of the whole spread: the largest of its aspect inside a
  // 24-pixel margin, centred; empty without a project.
  QRectF view_rect() const;
  // Widget rectangle of a cell of the shown spread.
  QRectF cell_rect(const project::Cell& c) const;
  // Topmost cell under the point, or nullptr.
  project::Cell* cell_at(QPointF pos) const;
  // Widget rectangle in which a text is hit: its drawn box grown by 4 pixels.
  QRectF text_rect(const project::TextItem& t) const;
  // Topmost visible text under the point, or nullptr.
  project::TextItem* text_at(QPointF pos) const;

  // --- framing and print resolution (cells of the shown spread) ---
  // Zoom 1 and centred offsets, then, with auto_face, offsets from the faces
  // (kept clear of the spine of a double page). Emits nothing.
  void frame(project::Cell& c);
  // Print resolution of the cell's photo in pixels per inch; 999 without a
  // photo or a project. Remembered per photo, size and zoom.
  double cell_dpi(const project::Cell& c);

  // The items of the shown spread named by sel_cell and sel_text, or nullptr.
  project::Cell* selected_cell() const;
  project::TextItem* selected_text() const;

  // --- render caches ---
  // Frame mask of a w × h frame (alpha), or nothing when it needs none.
  std::optional<QImage> _mask_img(int w, int h, double feather, double radius);
  // Mask of a w × h frame shaped by the image at path, or nothing.
  std::optional<QImage> _shape_img(const QString& path, int w, int h);
  // Layer of one text or image item for a W × H view rectangle.
  QPixmap _text_pixmap(const project::TextItem& t, int W, int H);

  // --- gestures ---
  // Emits about_to_change once per pointer gesture.
  void _push_once();

 signals:
  void about_to_change();
  void changed();
  void selection_changed();
  void request_add_photos(const QStringList& paths);

 protected:
  void paintEvent(QPaintEvent* ev) override;
  void mousePressEvent(QMouseEvent* ev) override;
  void mouseMoveEvent(QMouseEvent* ev) override;
  void mouseReleaseEvent(QMouseEvent* ev) override;
  void mouseDoubleClickEvent(QMouseEvent* ev) override;
  void wheelEvent(QWheelEvent* ev) override;
  void keyPressEvent(QKeyEvent* ev) override;
  void keyReleaseEvent(QKeyEvent* ev) override;
  void dragEnterEvent(QDragEnterEvent* ev) override;
  void dragMoveEvent(QDragMoveEvent* ev) override;
  void dragLeaveEvent(QDragLeaveEvent* ev) override;
  void dropEvent(QDropEvent* ev) override;

 private:
  // One edit: about_to_change, the change (a failure is shown and the edit
  // still ends), changed.
  void edit(const std::function<void()>& change);
  void pan(project::Cell& c, QPointF d);
  void swap_on_release(QPointF pos);
  // Gives the paths to the cells from `target` on (empty ones first
  // choice); returns the paths left over.
  QStringList fill_from(project::Spread& s, const project::Cell& target, const QStringList& paths);

  void paint_spread(QPainter& p, const project::Spread& s);
  // Shadow, background and cells (with their marks when `marks`); false when
  // a step failed.
  bool paint_under(QPainter& p, const project::Spread& s, const QRectF& r, int W, int H, bool marks);
  // Draws the layer, made anew when its key changed; false (nothing drawn)
  // when the paint must draw the cells itself.
  bool draw_layer(QPainter& p, const project::Spread& s, const QRectF& r, int W, int H);
  std::optional<LayerKey> layer_key(const QPainter& p, const project::Spread& s, const QRectF& r, int W, int H);
  // A marked cell that a later cell covers or touches: marks drawn over the
  // layer would lie over that later cell.
  bool marks_covered(const project::Spread& s) const;
  const QPixmap* bg_picture(const project::Spread& s, int W, int H);
  void paint_cell(QPainter& p, const project::Spread& s, const project::Cell& c);
  // The cell is the drop target (drop hover or swap target).
  bool lit(const project::Cell& c) const;
  // Drop highlight and selection outline of a cell.
  void paint_marks(QPainter& p, const project::Cell& c);
  void paint_overlays(QPainter& p, const project::Spread& s, const QRectF& r);
  // Repaints when a photo of _unshown appears or changes.
  void watch_unshown();
  // Puts the photo in _unshown and keeps watching it.
  void note_unshown(const QString& photo);

  QTimer* unshown_timer_ = nullptr;
};

}  // namespace pagewright
