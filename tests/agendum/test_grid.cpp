// The month grid: its 42 days, chips and overflow by height, and the gestures.
#include "calkit.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

using agendum::MonthGrid;
using schedule::Booking;

namespace {

// Delivers the event directly and returns once it is handled, so signals can be checked on the
// next line. pos is in the widget's own coordinates.
void send(QWidget& w, QEvent::Type type, QPointF pos, Qt::MouseButton button = Qt::LeftButton) {
  QMouseEvent e(type, pos, w.mapToGlobal(pos), button, button, Qt::NoModifier);
  QApplication::sendEvent(&w, &e);
}

// Ids are the tag plus an index from 0, so tag "d" with five bookings gives d0 to d4.
std::vector<Booking> day_of(const QString& day, int n, const QString& tag) {
  std::vector<Booking> out;
  for (int i = 0; i < n; ++i)
    out.push_back(Booking{.id = tag + QString::number(i), .day = day, .customer = "Khách " + tag});
  return out;
}

}  // namespace

// The grid has 42 days whatever the month needs. September 2024 begins on a Sunday, so six days of
// August come first. April 2024 begins on a Monday and gets no extra week in front. February 2021
// fits in four weeks and is filled up to 14 March.
TEST(MonthGrid, DaysAreSixWeeksFromTheMonday) {
  struct Case {
    int y, m;
    QDate first, last;
  };
  const Case cases[] = {
      {2024, 9, QDate(2024, 8, 26), QDate(2024, 10, 6)},
      {2024, 4, QDate(2024, 4, 1), QDate(2024, 5, 12)},
      {2021, 2, QDate(2021, 2, 1), QDate(2021, 3, 14)},
  };
  for (const Case& c : cases) {
    MonthGrid g;
    g.set_month(c.y, c.m, {}, false);
    const auto days = g._days();
    ASSERT_EQ(days.size(), 42u);
    EXPECT_EQ(days.front(), c.first);
    EXPECT_EQ(days.back(), c.last);
    EXPECT_EQ(days.front().dayOfWeek(), 1);
    for (size_t i = 1; i < days.size(); ++i) EXPECT_EQ(days[i - 1].addDays(1), days[i]);
  }
  MonthGrid g;
  EXPECT_EQ(g.minimumHeight(), 420);
  EXPECT_TRUE(g.hasMouseTracking());
  EXPECT_EQ(agendum::WEEKDAYS, (QStringList{"T2", "T3", "T4", "T5", "T6", "T7", "CN"}));
}

// When a day has more bookings than lines, the last line goes to the overflow note. With two
// lines, three bookings show one chip, but two bookings show both. With one line, a day with two
// bookings shows no chip at all.
TEST(MonthGrid, ChipsAndOverflowFollowTheHeight) {
  // Days with 1, 2, 3 and 5 bookings; room is 1, 2 and 3 lines.
  std::vector<Booking> items;
  for (const auto& part : {day_of("2024-09-02", 1, "a"), day_of("2024-09-03", 2, "b"), day_of("2024-09-04", 3, "c"),
                           day_of("2024-09-05", 5, "d")})
    items.insert(items.end(), part.begin(), part.end());
  struct Case {
    int height;
    QStringList chips;
  };
  const Case cases[] = {
      {420, {"a0"}},
      {492, {"a0", "b0", "b1", "c0", "d0"}},
      {612, {"a0", "b0", "b1", "c0", "c1", "c2", "d0", "d1"}},
  };
  for (const Case& c : cases) {
    MonthGrid g;
    g.resize(700, c.height);
    g.set_month(2024, 9, items, true);
    // Renders the widget without showing it. The chips and cells are read only after this paint.
    g.grab();
    QStringList got;
    for (const auto& chip : g._chips) got << chip.second;
    EXPECT_EQ(got, c.chips) << c.height;
    EXPECT_EQ(g._cells.size(), 42u);
    for (const auto& chip : g._chips) EXPECT_DOUBLE_EQ(chip.first.height(), 18.0);
  }
}

TEST(MonthGrid, PressOpensAChipDoubleClickAddsOnAFreePlace) {
  MonthGrid g;
  g.resize(700, 612);
  auto items = day_of("2024-09-02", 1, "x");
  items.push_back(Booking{.id = "late", .day = "2024-10-06", .customer = "Ngày tháng sau"});
  g.set_month(2024, 9, items, false);
  g.grab();
  QSignalSpy open(&g, &MonthGrid::open_booking);
  QSignalSpy add(&g, &MonthGrid::add_on);
  ASSERT_EQ(g._chips.size(), 2u);
  const QPointF chip = g._chips[0].first.center();

  // A right press opens the booking too, not only a left one.
  send(g, QEvent::MouseButtonPress, chip, Qt::RightButton);
  ASSERT_EQ(open.count(), 1);
  EXPECT_EQ(open.at(0).at(0).toString(), "x0");
  // Qt sends a press before a double-click, so the chip has already been opened by then. The
  // double-click must not add a booking as well.
  send(g, QEvent::MouseButtonDblClick, chip);
  EXPECT_EQ(add.count(), 0);

  // The header takes 24 pixels, which leaves columns 100 wide and rows 98 high. 2 September is in
  // the second row, from y = 122 to 220, so the first case clicks at y = 210, below its chip.
  const double cw = 700.0 / 7, ch = (612.0 - 24) / 6;
  struct Case {
    QPointF at;
    QString day;  // "" = nothing
  };
  const Case cases[] = {
      {{cw * 0 + 20, 24 + ch * 2 - 10}, "2024-09-02"},  // free place under the chip
      {{20, 24 + 20}, "2024-08-26"},                    // the previous month's day
      {{cw * 6 + 20, 24 + ch * 5 + 20}, "2024-10-06"},  // next month, free part of the cell
      {{50, 10}, ""},                                   // header
      {{cw, 24 + 40}, ""},                              // gap between columns
      {{50, 24 + ch}, ""},                              // gap between rows
  };
  for (const Case& c : cases) {
    add.clear();
    open.clear();
    // The press comes first, as in a real double-click, and must not open anything on a free
    // place.
    send(g, QEvent::MouseButtonPress, c.at);
    send(g, QEvent::MouseButtonDblClick, c.at);
    EXPECT_EQ(open.count(), 0);
    if (c.day.isEmpty()) {
      EXPECT_EQ(add.count(), 0) << c.at.x() << "," << c.at.y();
    } else {
      ASSERT_EQ(add.count(), 1) << c.day.toStdString();
      EXPECT_EQ(add.at(0).at(0).toString(), c.day);
    }
  }
}
