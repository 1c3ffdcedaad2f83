/*
 * Converts amounts to and from the text users see, and writes bookings as an iCalendar file.
 * to_ics collects the output as a list of lines and joins them at the end, so each value has to
 * stay on one line: free text goes through esc, while ids, days and times go through plain. Sums
 * in the event description are formatted by money. parse_price accepts what money prints for
 * amounts of zero or more, so 3.500.000đ reads back as 3500000.
 */
#include "schedule/schedule.h"
#include "support/usererror.h"

#include <QStringList>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace schedule {

namespace {

// Escapes a SUMMARY, LOCATION or DESCRIPTION value. Every line break (LF,
// CR LF or a lone CR) becomes "\n", so no value can start a line of its own.
QString esc(QString s) {
  // The order matters. CR LF goes first so that it counts as one break, not two. Backslashes are
  // doubled before the later steps add their own; the other way round, the backslash put before a
  // semicolon would itself be doubled.
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  s.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  s.replace(QLatin1Char(';'), QStringLiteral("\\;"));
  s.replace(QLatin1Char(','), QStringLiteral("\\,"));
  s.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
  return s;
}

// Values written unescaped lose their control characters.
QString plain(QString s) {
  s.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
  return s;
}

// One STANDARD block with equal offsets describes a zone without daylight saving. The TZID must
// match the one in the DTSTART and DTEND lines of to_ics.
const QStringList& TIMEZONE() {
  static const QStringList lines = {
      "BEGIN:VTIMEZONE",   "TZID:Asia/Ho_Chi_Minh",   "BEGIN:STANDARD",
      "DTSTART:19700101T000000", "TZOFFSETFROM:+0700", "TZOFFSETTO:+0700",
      "TZNAME:ICT",        "END:STANDARD",            "END:VTIMEZONE",
  };
  return lines;
}

}  // namespace

QString money(qint64 v) {
  // The magnitude as unsigned, so the smallest qint64 has one too.
  const bool negative = v < 0;
  quint64 mag = negative ? quint64(0) - static_cast<quint64>(v) : static_cast<quint64>(v);
  const QString digits = QString::number(mag);
  QString out;
  for (qsizetype i = 0; i < digits.size(); ++i) {
    // A dot goes in where the digits left are a multiple of three: 3500000 gets one with six left
    // and one with three left. The test on i keeps 500 from starting with a dot.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += QLatin1Char('.');
    out += digits[i];
  }
  return (negative ? QStringLiteral("-") : QString()) + out + QStringLiteral("đ");
}

QString money(double v) {
  // The bound is 2^63, one more than the largest qint64. The test must come before the cast, which
  // is undefined for values out of range.
  if (!std::isfinite(v) || std::fabs(v) >= 9223372036854775808.0)
    throw UserValueError("Số tiền không hợp lệ.");
  return money(static_cast<qint64>(std::trunc(v)));
}

std::optional<qint64> parse_price(const QString& text) {
  QString s = text.trimmed();
  if (s.isEmpty()) return 0;
  // The unit, case aside, with or without a space before it.
  const QString lower = s.toLower();
  // Longer units come first: if "d" were tried before "vnd", 100vnd would be cut to 100vn and
  // refused.
  for (const char* unit : {"vnđ", "vnd", "đ", "₫", "d"}) {
    const QString u = QString::fromUtf8(unit);
    if (lower.endsWith(u)) {
      s.chop(u.size());
      s = s.trimmed();
      break;
    }
  }
  // A unit with no number is refused, unlike blank text, which is 0.
  if (s.isEmpty()) return std::nullopt;
  // Digits in groups: the first of one to three, the others of exactly three,
  // all joined by the same separator.
  std::optional<QChar> sep;
  qsizetype group = 0;  // digits in the current group
  bool grouped = false;
  quint64 value = 0;
  constexpr quint64 LIMIT = static_cast<quint64>(std::numeric_limits<qint64>::max());
  for (const QChar c : s) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
      const unsigned digit = c.unicode() - '0';
      // Tests before multiplying, so value never passes LIMIT: after 922337203685477580 a 7 is
      // still accepted and an 8 is not.
      if (value > (LIMIT - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
      ++group;
      if (grouped && group > 3) return std::nullopt;
      continue;
    }
    const bool is_sep = c == QLatin1Char('.') || c == QLatin1Char(',') ||
                        c == QLatin1Char(' ') || c == QChar(0x00A0);
    // Refuses .500 (empty group), 1,000.000 (mixed separators), 1.50.000 (short group) and
    // 1234.567 (long first group).
    if (!is_sep || group == 0 || (sep && *sep != c) || (grouped && group != 3) ||
        (!grouped && group > 3))
      return std::nullopt;
    sep = c;
    grouped = true;
    group = 0;
  }
  // The last group has no separator after it to trigger the check above; this turns away 3.5 and
  // 1.000. as well.
  if (group == 0 || (grouped && group != 3)) return std::nullopt;
  return static_cast<qint64>(value);
}

QString to_ics(const std::vector<Booking>& items, const QDateTime& now) {
  QStringList lines = {"BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Orvan Media//Orvan Album//VI",
                       "CALSCALE:GREGORIAN"};
  const QString stamp = now.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
  // The events name this zone; importers need its definition.
  if (!items.empty()) lines += TIMEZONE();
  for (const Booking& b : items) {
    // With day 2024-05-01 and start 08:00, the pieces combine below into 20240501T080000.
    const QString day = plain(b.day).remove(QLatin1Char('-'));
    const QString start = plain(b.start).remove(QLatin1Char(':'));
    const QString end = plain(b.end).remove(QLatin1Char(':'));
    // Empty fields add no part. The parts are joined with line feeds, which esc then turns into
    // the two characters \n, keeping DESCRIPTION on one line.
    QStringList parts;
    if (!b.phone.isEmpty()) parts << QStringLiteral("SĐT: ") + b.phone;
    if (!b.link.isEmpty()) parts << b.link;
    if (!b.package.isEmpty()) parts << QStringLiteral("Gói: ") + b.package + QStringLiteral(" – ") + b.detail;
    if (b.amount != 0)
      parts << QStringLiteral("Tổng: ") + money(b.amount) + QStringLiteral(" · Đã thu: ") + money(b.paid);
    if (!b.photographer.isEmpty()) parts << QStringLiteral("Thợ: ") + b.photographer;
    if (!b.note.isEmpty()) parts << b.note;
    lines << QStringLiteral("BEGIN:VEVENT")
          << QStringLiteral("UID:") + plain(b.id) + QStringLiteral("@orvan-album")
          << QStringLiteral("DTSTAMP:") + stamp
          << QStringLiteral("DTSTART;TZID=Asia/Ho_Chi_Minh:") + day + QLatin1Char('T') + start + QStringLiteral("00")
          << QStringLiteral("DTEND;TZID=Asia/Ho_Chi_Minh:") + day + QLatin1Char('T') + end + QStringLiteral("00")
          << QStringLiteral("SUMMARY:") + esc(b.kind_name() + QStringLiteral(" · ") + b.customer)
          << QStringLiteral("LOCATION:") + esc(b.place)
          << QStringLiteral("DESCRIPTION:") + esc(parts.join(QLatin1Char('\n')))
          << QStringLiteral("END:VEVENT");
  }
  lines << QStringLiteral("END:VCALENDAR");
  // join puts CR LF only between lines, so the last line gets its own.
  return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

}  // namespace schedule
