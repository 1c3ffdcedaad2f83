/*
 * Builds the fixtures and synthetic input that the canvas tests share. Photos are written as real
 * files because the canvas loads them by path, while face and resolution questions go to recording
 * lambdas that answer from a shared log. Mouse, wheel, key and drag helpers build a Qt event and
 * send it synchronously, so a test can check the canvas as soon as the helper returns. The signal
 * recorder turns what the canvas emits into strings whose order can be compared.
 */
#include "canvaskit.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace canvaskit {

// The second rectangle starts at w / 2 and is w - w / 2 wide, so an odd width leaves no uncovered
// column: w = 5 gives columns 2 to 4. The painter ends with the if block, before the image is
// saved.
QString write_photo(const QString& path, int w, int h, QColor colour, std::optional<QColor> right) {
  QImage img(w, h, QImage::Format_RGB888);
  img.fill(colour);
  if (right) {
    QPainter p(&img);
    p.fillRect(QRect(w / 2, 0, w - w / 2, h), *right);
  }
  if (!img.save(path)) throw std::runtime_error("cannot write test photo");
  return path;
}

// The lambdas hold the shared pointer by value, so the log lives as long as the services do.
// Answers are read at call time, which lets a test change them between two calls.
pagewright::Services services(const std::shared_ptr<FaceLog>& log) {
  pagewright::Services s;
  s.smart_offset = [log](const QString& path, double w, double h, double zoom, std::optional<double> gutter) {
    log->offsets.push_back({path, w, h, zoom, gutter});
    return log->offset_answer;
  };
  s.effective_dpi = [log](const QString& path, double w_cm, double h_cm, double zoom) {
    log->dpis.push_back({path, w_cm, h_cm, zoom});
    return log->dpi_answer;
  };
  s.size_of = [log](const QString&) { return log->size_answer; };
  return s;
}

QImage paint(pagewright::SpreadCanvas& canvas) {
  QImage img(canvas.size(), QImage::Format_RGB32);
  // Magenta makes a pixel that the canvas leaves unpainted stand out.
  img.fill(Qt::magenta);
  canvas.render(&img);
  return img;
}

int distance(QColor a, QColor b) {
  return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// Mixes each channel as t * a + u * (1 - a) and rounds to nearest: 200 at alpha 0.25 over 100
// gives 125.
QColor over(QColor top, QColor under) {
  const double a = top.alphaF();
  auto mix = [a](int t, int u) { return int(std::lround(t * a + u * (1 - a))); };
  return QColor(mix(top.red(), under.red()), mix(top.green(), under.green()), mix(top.blue(), under.blue()));
}

project::Project plain_project(double width_cm, double height_cm) {
  project::Project prj(width_cm, height_cm);
  project::Spread s;
  s.gap = 0;
  s.margin = 0;
  s.bg = "#204060";
  prj.spreads.push_back(s);
  return prj;
}

}  // namespace canvaskit

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

namespace canvaskit {

namespace {

void send_mouse(QWidget& w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons,
                Qt::KeyboardModifiers mods) {
  QMouseEvent ev(type, pos, w.mapToGlobal(pos), button, buttons, mods);
  QApplication::sendEvent(&w, &ev);
}

}  // namespace

void press(QWidget& w, QPointF pos, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
  send_mouse(w, QEvent::MouseButtonPress, pos, button, button, mods);
}

// A move has no causing button; the held ones travel in the separate buttons argument.
void move(QWidget& w, QPointF pos, Qt::MouseButtons buttons) {
  send_mouse(w, QEvent::MouseMove, pos, Qt::NoButton, buttons, Qt::NoModifier);
}

// The button state describes the moment after the event, hence no button is held any more.
void release(QWidget& w, QPointF pos, Qt::MouseButton button) {
  send_mouse(w, QEvent::MouseButtonRelease, pos, button, Qt::NoButton, Qt::NoModifier);
}

void double_click(QWidget& w, QPointF pos) {
  send_mouse(w, QEvent::MouseButtonDblClick, pos, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
}

// The pixel delta stays null, so the angle is the sole scroll amount the widget receives.
void wheel(QWidget& w, QPointF pos, QPoint angle) {
  QWheelEvent ev(pos, w.mapToGlobal(pos), QPoint(), angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&w, &ev);
}

void key(QWidget& w, int k, bool is_press, bool autorepeat) {
  QKeyEvent ev(is_press ? QEvent::KeyPress : QEvent::KeyRelease, k, Qt::NoModifier, QString(), autorepeat);
  QApplication::sendEvent(&w, &ev);
}

bool drag_enter(QWidget& w, QPointF pos, const QMimeData& data) {
  QDragEnterEvent enter(pos.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&w, &enter);
  return enter.isAccepted();
}

bool drop(QWidget& w, QPointF pos, const QMimeData& data) {
  drag_enter(w, pos, data);
  QDragMoveEvent mv(pos.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&w, &mv);
  QDropEvent ev(pos, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // Cleared before sending, so a true result means that the widget accepted the drop itself.
  ev.ignore();
  QApplication::sendEvent(&w, &ev);
  return ev.isAccepted();
}

// The lambdas write through `this`. `context` is declared after `events` and so is destroyed
// first, which cuts the connections before the list goes away.
SignalLog::SignalLog(pagewright::SpreadCanvas& canvas) {
  using pagewright::SpreadCanvas;
  QObject::connect(&canvas, &SpreadCanvas::about_to_change, &context, [this] { events << "about"; });
  QObject::connect(&canvas, &SpreadCanvas::changed, &context, [this] { events << "changed"; });
  QObject::connect(&canvas, &SpreadCanvas::selection_changed, &context, [this] { events << "sel"; });
  QObject::connect(&canvas, &SpreadCanvas::request_add_photos, &context,
                   [this](const QStringList& p) { events << "add:" + p.join('|'); });
}

}  // namespace canvaskit
