// The Vietnamese lunar calendar at UTC+7: new moons by Meeus' series from the
// 1900 epoch, a low-precision solar longitude, month 11 holding the December
// solstice, and the leap month as the first one without a major solar term.
#include "schedule/schedule.h"

#include "support/numeric.h"

#include <cmath>

namespace schedule {

namespace {

constexpr double TZ = 7.0;
const double PI = std::acos(-1.0);
const double dr = PI / 180;

// Rounds down for negative values too, where a plain cast would round toward zero; k is negative
// before 1900.
long long floor_ll(double x) { return static_cast<long long>(std::floor(x)); }

}  // namespace

long long _jd(long long dd, long long mm, long long yy) {
  using numeric::floor_div;
  // Counts the year from March, so the leap day comes last: a is 1 for January and February,
  // otherwise 0, and m is 0 for March.
  const long long a = floor_div(14 - mm, 12);
  const long long y = yy + 4800 - a;
  const long long m = mm + 12 * a - 3;
  long long jd = dd + floor_div(153 * m + 2, 5) + 365 * y + floor_div(y, 4) - floor_div(y, 100) +
                 floor_div(y, 400) - 32045;
  // Day numbers before the start of the Gregorian calendar are worked out again by the Julian
  // rule, without the century terms.
  if (jd < 2299161) jd = dd + floor_div(153 * m + 2, 5) + 365 * y + floor_div(y, 4) - 32083;
  return jd;
}

// Returns the moment of new moon number k as a Julian date in universal time: the mean new moon,
// plus periodic corrections in C1, minus the clock difference deltat.
double _new_moon(long long k) {
  const double kk = static_cast<double>(k);
  const double T = kk / 1236.85;
  const double T2 = T * T;
  const double T3 = T2 * T;
  double Jd1 = 2415020.75933 + 29.53058868 * kk + 0.0001178 * T2 - 0.000000155 * T3;
  Jd1 = Jd1 + 0.00033 * std::sin((166.56 + 132.87 * T - 0.009173 * T2) * dr);
  const double M = 359.2242 + 29.10535608 * kk - 0.0000333 * T2 - 0.00000347 * T3;
  const double Mpr = 306.0253 + 385.81691806 * kk + 0.0107306 * T2 + 0.00001236 * T3;
  const double F = 21.2964 + 390.67050646 * kk - 0.0016528 * T2 - 0.00000239 * T3;
  double C1 = (0.1734 - 0.000393 * T) * std::sin(M * dr) + 0.0021 * std::sin(2 * dr * M);
  C1 = C1 - 0.4068 * std::sin(Mpr * dr) + 0.0161 * std::sin(dr * 2 * Mpr);
  C1 = C1 - 0.0004 * std::sin(dr * 3 * Mpr);
  C1 = C1 + 0.0104 * std::sin(dr * 2 * F) - 0.0051 * std::sin(dr * (M + Mpr));
  C1 = C1 - 0.0074 * std::sin(dr * (M - Mpr)) + 0.0004 * std::sin(dr * (2 * F + M));
  C1 = C1 - 0.0004 * std::sin(dr * (2 * F - M)) - 0.0006 * std::sin(dr * (2 * F + Mpr));
  C1 = C1 + 0.0010 * std::sin(dr * (2 * F - Mpr)) + 0.0005 * std::sin(dr * (2 * Mpr + M));
  double deltat;
  if (T < -11)
    deltat = 0.001 + 0.000839 * T + 0.0002261 * T2 - 0.00000845 * T3 - 0.000000081 * T * T3;
  else
    deltat = -0.000278 + 0.000265 * T + 0.000262 * T2;
  return Jd1 + C1 - deltat;
}

// Julian dates change at noon, so adding 0.5 moves the change to midnight and TZ / 24 moves it to
// local midnight: 2451550.26 becomes day 2451551.
long long _new_moon_day(long long k) { return floor_ll(_new_moon(k) + 0.5 + TZ / 24); }

// Returns which twelfth of the circle, 0 to 11, the sun is in at local midnight starting day jdn;
// 280 degrees gives 9.
int _sun_long(long long jdn) {
  const double T = (static_cast<double>(jdn) - 2451545.5 - TZ / 24) / 36525;
  const double T2 = T * T;
  const double M = 357.5291 + 35999.0503 * T - 0.0001559 * T2 - 0.00000048 * T * T2;
  const double L0 = 280.46645 + 36000.76983 * T + 0.0003032 * T2;
  double DL = (1.9146 - 0.004817 * T - 0.000014 * T2) * std::sin(dr * M);
  DL = DL + (0.019993 - 0.000101 * T) * std::sin(dr * 2 * M) + 0.00029 * std::sin(dr * 3 * M);
  double L = (L0 + DL) * dr;
  L = L - PI * 2 * std::floor(L / (PI * 2));
  return static_cast<int>(floor_ll(L / PI * 6));
}

long long _month11(long long yy) {
  const long long off = _jd(31, 12, yy) - 2415021;
  const long long k = floor_ll(static_cast<double>(off) / 29.530588853);
  long long nm = _new_moon_day(k);
  // Sector 9 begins at the December solstice. If the sun is already there when this month starts,
  // the solstice fell in the month before.
  if (_sun_long(nm) >= 9) nm = _new_moon_day(k - 1);
  return nm;
}

long long _leap_offset(long long a11) {
  // Adding 0.5 rounds to the nearest new moon, which recovers the index of the one that began on
  // a11.
  const long long k = floor_ll((static_cast<double>(a11) - 2415021.076998695) / 29.530588853 + 0.5);
  long long i = 1;
  int arc = _sun_long(_new_moon_day(k + i));
  int last;
  do {
    last = arc;
    ++i;
    arc = _sun_long(_new_moon_day(k + i));
  } while (arc != last && i < 14);
  // Equal sectors at two successive month starts mean the month between them has no major term; i
  // - 1 is its distance from a11.
  return i - 1;
}

LunarDate lunar(const QDate& d) {
  const long long year = d.year();
  const long long dn = _jd(d.day(), d.month(), year);
  const long long k = floor_ll((static_cast<double>(dn) - 2415021.076998695) / 29.530588853);
  long long ms = _new_moon_day(k + 1);
  if (ms > dn) ms = _new_moon_day(k);
  // The estimate of k can run one lunation late; the month holding d then
  // begins one new moon earlier.
  if (ms > dn) ms = _new_moon_day(k - 1);
  long long a11 = _month11(year);
  long long b11 = a11;
  long long ly;
  // Picks the two month 11 starts that enclose ms. A date inside month 11 itself counts from the
  // previous one, giving diff 12 or 13.
  if (a11 >= ms) {
    ly = year;
    a11 = _month11(year - 1);
  } else {
    ly = year + 1;
    b11 = _month11(year + 1);
  }
  const long long lday = dn - ms + 1;
  // Months have 29 or 30 days, and over at most 13 of them the extra days never add up to another
  // 29: 59 days give 2.
  const long long diff = numeric::floor_div(ms - a11, 29);
  bool leap = false;
  long long lm = diff + 11;
  // Twelve lunar months take about 354 days and thirteen about 384, so a longer gap means a leap
  // month.
  if (b11 - a11 > 365) {
    const long long lo = _leap_offset(a11);
    if (diff >= lo) {
      // The leap month repeats the number before it: with lo 3, diff 2 and diff 3 both end up as
      // month 1, the second marked leap.
      lm = diff + 10;
      leap = diff == lo;
    }
  }
  if (lm > 12) lm = lm - 12;
  // Months 11 and 12 at the start of the span still belong to the previous lunar year; with diff
  // 12 or 13, month 11 keeps ly.
  if (lm >= 11 && diff < 4) ly = ly - 1;
  return {static_cast<int>(lday), static_cast<int>(lm), static_cast<int>(ly), leap};
}

}  // namespace schedule
