#include "schedule/schedule.h"

#include <gtest/gtest.h>

using schedule::LunarDate;

namespace {

std::string show(const LunarDate& l) {
  return std::to_string(l.day) + "/" + std::to_string(l.month) + "/" + std::to_string(l.year) +
         (l.leap ? " leap" : "");
}

}  // namespace

TEST(Lunar, KnownDates) {
  struct Case {
    QDate date;
    LunarDate want;
  } cases[] = {
      {{2024, 2, 10}, {1, 1, 2024, false}},  {{1985, 1, 21}, {1, 1, 1985, false}},
      {{1985, 2, 20}, {1, 2, 1985, false}},  {{1990, 1, 27}, {1, 1, 1990, false}},
      {{2023, 3, 22}, {1, 2, 2023, true}},   {{2023, 4, 19}, {29, 2, 2023, true}},
      {{2020, 5, 23}, {1, 4, 2020, true}},   {{2020, 6, 21}, {1, 5, 2020, false}},
      {{2025, 7, 25}, {1, 6, 2025, true}},   {{2025, 8, 23}, {1, 7, 2025, false}},
      {{1998, 7, 22}, {29, 5, 1998, true}},  {{2033, 12, 22}, {1, 11, 2033, true}},
      {{2100, 1, 1}, {21, 11, 2099, false}},
      // The first estimate of the lunation runs late on these two days.
      {{2054, 5, 7}, {30, 3, 2054, false}},  {{2062, 4, 9}, {30, 2, 2062, false}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(show(schedule::lunar(c.date)), show(c.want)) << c.date.toString(Qt::ISODate).toStdString();
}

TEST(Lunar, DayNumbersAndSunSectors) {
  EXPECT_EQ(schedule::_jd(1, 1, 2000), 2451545);
  EXPECT_EQ(schedule::_jd(15, 10, 1582), 2299161);
  EXPECT_EQ(schedule::_jd(4, 10, 1582), 2299160);  // Julian calendar before the reform
  for (long long jdn = 2415021 - 400; jdn < 2488070 + 400; jdn += 7) {
    const int s = schedule::_sun_long(jdn);
    ASSERT_GE(s, 0) << jdn;
    ASSERT_LE(s, 11) << jdn;
  }
}

// Every day from 1900 to 2100: lunar days count up by one and restart at 1
// after 29 or 30; months follow in order, a leap month repeating the one
// before; every new year falls between 21 January and 20 February.
TEST(Lunar, EveryDayOfTwoCenturiesIsConsistent) {
  const QDate first(1900, 1, 1), last(2100, 12, 31);
  LunarDate prev = schedule::lunar(first);
  int month_days = prev.day;
  for (QDate d = first.addDays(1); d <= last; d = d.addDays(1)) {
    const LunarDate cur = schedule::lunar(d);
    const std::string where = d.toString(Qt::ISODate).toStdString() + " " + show(cur);
    if (cur.day != 1) {
      ASSERT_EQ(cur.day, prev.day + 1) << where;
      ASSERT_EQ(cur.month, prev.month) << where;
      ASSERT_EQ(cur.year, prev.year) << where;
      ASSERT_EQ(cur.leap, prev.leap) << where;
      ++month_days;
      prev = cur;
      continue;
    }
    if (d > first.addDays(40)) {
      ASSERT_TRUE(month_days == 29 || month_days == 30) << where;
    }
    month_days = 1;
    if (cur.leap) {
      ASSERT_FALSE(prev.leap) << where;
      ASSERT_EQ(cur.month, prev.month) << where;
      ASSERT_EQ(cur.year, prev.year) << where;
    } else if (cur.month == 1) {
      ASSERT_EQ(prev.month, 12) << where;
      ASSERT_EQ(cur.year, prev.year + 1) << where;
      ASSERT_EQ(cur.year, d.year()) << where;
      ASSERT_TRUE(d >= QDate(d.year(), 1, 21) && d <= QDate(d.year(), 2, 20)) << where;
    } else {
      ASSERT_EQ(cur.month, prev.month + 1) << where;
      ASSERT_EQ(cur.year, prev.year) << where;
    }
    prev = cur;
  }
}
