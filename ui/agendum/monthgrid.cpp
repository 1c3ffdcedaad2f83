/*
 * Paints one month as six weeks of day cells with a coloured chip for each booking that fits, and
 * turns mouse events into signals. paintEvent() records the rectangles it draws in _chips and
 * _cells, and the mouse handlers look up positions in those lists, so what can be clicked is what
 * was last painted. Pressing a chip asks to open that booking; double-clicking elsewhere in a cell
 * asks to add one on that date.
 */
#include "agendum/agendum.h"

#include "common/style.h"

#include <QApplication>
#include <QHash>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace agendum {

namespace {

QFont grid_font(int points, bool bold) {
  QFont f(QApplication::font().family(), points);
  f.setBold(bold);
  return f;
}

}  // namespace

MonthGrid::MonthGrid(QWidget* parent)
    : QWidget(parent), today([] { return QDate::currentDate(); }) {
  // Without tracking, move events arrive only while a button is held, and the cursor would not
  // change over a chip.
  setMouseTracking(true);
  const QDate t = QDate::currentDate();
  year = t.year();
  month = t.month();
  setMinimumHeight(420);
}

void MonthGrid::set_month(int y, int m, std::vector<schedule::Booking> items_, bool show_lunar_) {
  year = y;
  month = m;
  items = std::move(items_);
  show_lunar = show_lunar_;
  // Only schedules a repaint; the click areas still belong to the previous contents until it has
  // run.
  update();
}

std::vector<QDate> MonthGrid::_days() const {
  const QDate first(year, month, 1);
  // Steps back to the Monday on or before the first, Monday being 1 in dayOfWeek(). A month
  // starting on a Thursday (4) begins three days earlier.
  const QDate start = first.addDays(-(first.dayOfWeek() - 1));
  std::vector<QDate> out;
  out.reserve(42);
  // Six weeks hold any month: at most 6 leading days plus 31 make 37, within 42.
  for (int i = 0; i < 42; ++i) out.push_back(start.addDays(i));
  return out;
}

void MonthGrid::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double W = width(), H = height();
  // The top 24 px hold the weekday names; the rest is split into six rows. At the minimum height
  // of 420 a row is 66 px.
  const double cw = W / 7.0, ch = (H - 24.0) / 6.0;

  p.setPen(QColor("#9a978f"));
  p.setFont(grid_font(9, false));
  for (int i = 0; i < 7; ++i) p.drawText(QRectF(i * cw, 0, cw, 24), Qt::AlignCenter, WEEKDAYS[i]);

  QHash<QString, std::vector<const schedule::Booking*>> by_day;
  // Points into items, which stays unchanged while painting. The key is the day text as stored, so
  // only days written in ISO form meet a cell in the lookup below.
  for (const schedule::Booking& b : items) by_day[b.day].push_back(&b);

  const QDate now = today();
  // Both lists are rebuilt at each paint, so old rectangles do not answer clicks after a resize or
  // a change of month.
  _chips.clear();
  _cells.clear();
  const std::vector<QDate> days = _days();
  const QColor accent = ui::common::ACCENT;
  for (int i = 0; i < 42; ++i) {
    const QDate d = days[static_cast<size_t>(i)];
    const int c = i % 7, w = i / 7;
    const QRectF r(c * cw + 3, 24 + w * ch + 3, cw - 6, ch - 6);
    _cells.emplace_back(r, d);
    // The month number alone is enough, because 42 days cannot reach the same month of another
    // year.
    const bool in_month = d.month() == month;

    if (d == now)
      p.setPen(QPen(accent, 2));
    else
      p.setPen(QPen(QColor("#2e3036"), 1));
    p.setBrush(QColor(in_month ? "#24262b" : "#1e1f23"));
    p.drawRoundedRect(r, 7, 7);

    p.setFont(grid_font(in_month ? 13 : 11, true));
    QColor num(in_month ? "#e8e6e3" : "#5b5a57");
    if (in_month && d.dayOfWeek() == 7) num = QColor("#e5484d");
    p.setPen(num);
    p.drawText(r.adjusted(9, 5, 0, 0), Qt::AlignLeft | Qt::AlignTop, QString::number(d.day()));

    if (show_lunar) {
      const schedule::LunarDate l = schedule::lunar(d);
      p.setFont(grid_font(8, false));
      p.setPen(QColor(l.day == 1 || l.day == 15 ? "#e0b45a" : "#7d7a73"));
      QString t = QString::number(l.day);
      // The first lunar day also names its month, as in 1/4, with an N added for a leap month:
      // 1/4N.
      if (l.day == 1) t += QStringLiteral("/%1%2").arg(l.month).arg(l.leap ? QStringLiteral("N") : QString());
      p.drawText(r.adjusted(0, 7, -9, 0), Qt::AlignRight | Qt::AlignTop, t);
    }

    const auto it = by_day.constFind(d.toString(Qt::ISODate));
    if (it == by_day.cend()) continue;
    const auto& list = it.value();
    p.setFont(grid_font(8, false));
    const int n = static_cast<int>(list.size());
    // Number of 20 px chip lines that fit below the 30 px kept for the day number. A row of 126 px
    // gives a cell of 120, leaving 88 and so 4 lines; the minimum row of 66 leaves one.
    const int room = static_cast<int>(std::floor((r.bottom() - (r.top() + 30) - 2) / 20.0));
    for (int k = 0; k < n; ++k) {
      const double top = r.top() + 30 + 20.0 * k;
      // When not everything fits, the last line tells how many are left out. With 6 bookings and
      // room for 4, three chips are drawn and the fourth line says +3; with room for one, that
      // line says +6.
      if (n > room && k >= room - 1) {
        p.setPen(QColor("#9a978f"));
        p.drawText(QRectF(r.left() + 8, top, r.width() - 12, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("+%1 lịch nữa").arg(n - k));
        break;
      }
      const schedule::Booking& b = *list[static_cast<size_t>(k)];
      const QRectF cr(r.left() + 5, top, r.width() - 10, 18);
      const QColor kc(b.color());
      QColor fill = kc;
      fill.setAlpha(b.done ? 25 : 60);
      p.setPen(Qt::NoPen);
      p.setBrush(fill);
      p.drawRoundedRect(cr, 4, 4);
      p.setBrush(kc);
      p.drawRect(QRectF(cr.left(), cr.top(), 3, cr.height()));
      p.setPen(QColor(b.done ? "#8a8780" : "#e8e6e3"));
      QString text = b.start + QLatin1Char(' ') + b.customer;
      if (b.owed() > 0) text += QStringLiteral("  •nợ");
      // The 10 px taken off are the margins of the text rectangle below, 7 on the left and 3 on
      // the right.
      text = p.fontMetrics().elidedText(text, Qt::ElideRight, static_cast<int>(cr.width() - 10));
      p.drawText(cr.adjusted(7, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
      // Only drawn chips are recorded, so bookings counted in the +n line cannot be opened from
      // the grid.
      _chips.emplace_back(cr, b.id);
    }
  }
  p.end();
}

// A press outside the chips does nothing, which leaves the rest of the cell to the double click.
void MonthGrid::mousePressEvent(QMouseEvent* event) {
  const QPointF pos = event->position();
  for (const auto& [rect, bid] : _chips) {
    if (rect.contains(pos)) {
      emit open_booking(bid);
      return;
    }
  }
}

void MonthGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  const QPointF pos = event->position();
  // Chips lie inside cells, so they are tested first; otherwise a double click on a booking would
  // also ask to add a new one.
  for (const auto& chip : _chips)
    if (chip.first.contains(pos)) return;
  // Cells of the neighbouring months answer too, with their own date.
  for (const auto& [rect, d] : _cells) {
    if (rect.contains(pos)) {
      emit add_on(d.toString(Qt::ISODate));
      return;
    }
  }
}

void MonthGrid::mouseMoveEvent(QMouseEvent* event) {
  const QPointF pos = event->position();
  bool on_chip = false;
  for (const auto& chip : _chips) on_chip = on_chip || chip.first.contains(pos);
  setCursor(on_chip ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

}  // namespace agendum
