#pragma once
// Helpers for the canvas tests: flat-colour photo files, a recording face
// service, and the canvas painted into an image.
#include "pagewright/canvas.h"

#include <QColor>
#include <QImage>
#include <QMimeData>
#include <QObject>
#include <QStringList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace canvaskit {

// A PNG of w × h in one colour; with `right`, its right half in that colour.
QString write_photo(const QString& path, int w, int h, QColor colour, std::optional<QColor> right = std::nullopt);

// What the fake face service was asked and answers.
struct FaceLog {
  struct Offset {
    QString path;
    double w = 0, h = 0, zoom = 0;
    std::optional<double> gutter;
  };
  struct Dpi {
    QString path;
    double w_cm = 0, h_cm = 0, zoom = 0;
  };
  std::vector<Offset> offsets;
  std::vector<Dpi> dpis;
  std::pair<double, double> offset_answer{0.25, -0.5};
  double dpi_answer = 300;
  std::pair<int, int> size_answer{3000, 2000};
};

pagewright::Services services(const std::shared_ptr<FaceLog>& log);

// The canvas painted through render() into an RGB32 image of its size.
QImage paint(pagewright::SpreadCanvas& canvas);

// Maximum channel difference of two colours (alpha ignored).
int distance(QColor a, QColor b);
// `top` at its alpha over an opaque `under`.
QColor over(QColor top, QColor under);

// A 60 × 30 cm project of one spread with no gap and no margin, so cell
// boxes are plain fractions of the rendering.
project::Project plain_project(double width_cm = 60, double height_cm = 30);

}  // namespace canvaskit

// Synthetic input delivered to a widget.
namespace canvaskit {

void press(QWidget& w, QPointF pos, Qt::MouseButton button = Qt::LeftButton,
           Qt::KeyboardModifiers mods = Qt::NoModifier);
void move(QWidget& w, QPointF pos, Qt::MouseButtons buttons = Qt::LeftButton);
void release(QWidget& w, QPointF pos, Qt::MouseButton button = Qt::LeftButton);
void double_click(QWidget& w, QPointF pos);
void wheel(QWidget& w, QPointF pos, QPoint angle);
void key(QWidget& w, int key, bool press = true, bool autorepeat = false);
// Drag enter, move and drop of `data` at pos; returns whether the drop was accepted.
bool drop(QWidget& w, QPointF pos, const QMimeData& data);
bool drag_enter(QWidget& w, QPointF pos, const QMimeData& data);

// The canvas's signals in the order they came: "about", "changed", "sel",
// and "add:" followed by the paths joined by "|".
struct SignalLog {
  explicit SignalLog(pagewright::SpreadCanvas& canvas);
  QStringList events;
  QObject context;  // the connections end with the log
  int count(const QString& name) const { return int(events.count(name)); }
  void clear() { events.clear(); }
};

}  // namespace canvaskit
