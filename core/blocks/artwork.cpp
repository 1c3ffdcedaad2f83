/*
 * Draws couple names, wedding dates and studio signatures as ornamented lettering, each in five
 * styles, and returns them as images. Every style places text on a Sheet around x = 0 with y
 * growing downwards, and the first line usually sits on baseline 0. Drawing a text returns its ink
 * box, and later rules, rings and lines are positioned from that box, so the order of calls within
 * a style matters. Style numbers outside 0 to 3 take the default branch. The finished sheet is
 * exported with the same padding throughout.
 */
#include "blocks/artwork.h"

#include "blocks/sheet.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace blocks::art {

using namespace kit;

namespace {

// Padding handed to Sheet::image by all three public drawing functions.
constexpr double PAD = 28.0;

struct Part {
  QString text;
  QFont font;
  QColor colour;
};

// Parts set side by side on one baseline, `gap` pixels of air between their
// inks, the whole row centred on cx. Returns the row's ink box.
QRectF row(Sheet& s, const std::vector<Part>& parts, double cx, double baseline, double gap) {
  // The widths are summed before anything is drawn, because the left edge depends on the total.
  // Inks of 300, 80 and 220 with a gap of 34 make 600 + 68 = 668, so the row starts at cx - 334.
  double total = 0;
  std::vector<QRectF> ink;
  for (const Part& p : parts) {
    ink.push_back(Sheet::measure(p.text, p.font));
    total += ink.back().width();
  }
  // parts must not be empty: size() is unsigned, so size() - 1 would wrap to a huge number.
  total += gap * static_cast<double>(parts.size() - 1);
  double x = cx - total / 2;
  QRectF all;
  for (size_t i = 0; i < parts.size(); ++i) {
    const QRectF r = s.text(parts[i].text, parts[i].font, x, baseline, parts[i].colour, Qt::AlignLeft);
    all = all.isNull() ? r : all.united(r);
    x += ink[i].width() + gap;
  }
  return all;
}

// A thin rule across [x0, x1] with a small diamond in its middle.
void diamond_rule(Sheet& s, double x0, double x1, double y, const QColor& c) {
  // Both halves stop 22 px short of the middle to leave air around the diamond.
  const double mid = (x0 + x1) / 2;
  s.stroke(line({x0, y}, {mid - 22, y}), c, 2.0);
  s.stroke(line({mid + 22, y}, {x1, y}), c, 2.0);
  s.fill(diamond({mid, y}, 9), c);
}

// Pads to two digits: 5 becomes "05".
QString two(int n) { return QStringLiteral("%1").arg(n, 2, 10, QChar('0')); }

// 5 March 2025 with the separator " · " gives "05 · 03 · 2025".
QString spaced_date(const QDate& d, const QString& sep) {
  return two(d.day()) + sep + two(d.month()) + sep + QString::number(d.year());
}

// The given name's initial: first letter of the last word, upper case.
QString initial(const QString& name) {
  // Skipping empty parts tolerates doubled or trailing spaces. A blank name gives an empty string.
  const QStringList words = name.split(' ', Qt::SkipEmptyParts);
  return words.isEmpty() ? QString() : words.last().left(1).toUpper();
}

// Initials of the last two words that are not "studio" ("Ảnh Cưới Hoàng
// Gia" -> "HG", "Ánh Dương Studio" -> "ÁD").
QString studio_initials(const QString& name) {
  QStringList words;
  for (const QString& w : name.split(' ', Qt::SkipEmptyParts))
    if (w.compare(QLatin1String("studio"), Qt::CaseInsensitive) != 0) words << w;
  // Reached when the name is blank or holds no word but "studio"; the name's own first letter is
  // used then.
  if (words.isEmpty()) return name.left(1).toUpper();
  QString out;
  // The signed type lets size - 2 go to -1 for a single word, which max lifts to 0, so one word
  // gives one letter.
  for (qsizetype i = std::max<qsizetype>(0, words.size() - 2); i < words.size(); ++i) out += words[i].left(1).toUpper();
  return out;
}

}  // namespace

QString weekday(const QDate& d) {
  static const char* names[] = {"Thứ Hai", "Thứ Ba", "Thứ Tư", "Thứ Năm", "Thứ Sáu", "Thứ Bảy", "Chủ Nhật"};
  // Qt counts Monday as 1 and Sunday as 7: (1 + 6) % 7 = 0 and (7 + 6) % 7 = 6. An invalid date
  // reports 0, which lands on index 6 and so stays inside the table.
  return QString::fromUtf8(names[(d.dayOfWeek() + 6) % 7]);
}

QString month_word(int month) {
  static const char* names[] = {"Một", "Hai", "Ba", "Tư", "Năm", "Sáu", "Bảy", "Tám", "Chín", "Mười", "Mười Một", "Mười Hai"};
  // Months outside 1 to 12 are pulled to the nearest end, so the index cannot leave the table.
  return QString::fromUtf8(names[std::clamp(month, 1, 12) - 1]);
}

// Without a date the date line is left out and the rest of the design is still drawn.
QImage couple(int style, const QString& bride, const QString& groom, const std::optional<QDate>& date,
              const Colours& c) {
  Sheet s;
  const QString amp = QStringLiteral("&");
  switch (style) {
    case 0: {  // stacked script names, a flourish and the date
      const QRectF b = s.text(bride, face(Face::Script, 180), 0, 0, c.ink);
      s.text(amp, face(Face::Script, 140), 0, 150, c.acc);
      const QRectF g = s.text(groom, face(Face::Script, 180), 0, 310, c.ink);
      // The flourish spans three quarters of the wider name but at least 560 px: a 1000 px name
      // gives 750, a 600 px name gives 560.
      const double w = std::max(560.0, 0.75 * std::max(b.width(), g.width()));
      // Taking the lower of ink bottom and baseline keeps the ornament below the baseline whatever
      // the ink box; descenders push it further down.
      s.fill(flourish({0, std::max(g.bottom(), 310.0) + 48}, w, 7), c.acc);
      if (date) s.text(spaced_date(*date, QStringLiteral(" · ")), face(Face::Serif, 46, 8), 0, g.bottom() + 150, c.ink);
      break;
    }
    case 1: {  // a title line above the names on one line
      s.text(QStringLiteral("TRĂM NĂM HẠNH PHÚC"), face(Face::Serif, 54, 14), 0, 0, c.acc);
      const QRectF r = row(s, {{bride, face(Face::Script, 160), c.ink}, {amp, face(Face::Script, 130), c.acc},
                               {groom, face(Face::Script, 160), c.ink}},
                          0, 200, 34);
      // The swash and the date both hang from this y, so deep descenders in the names move them
      // together.
      const double y = std::max(r.bottom(), 200.0) + 40;
      s.fill(swash({-0.42 * r.width(), y}, {-0.15 * r.width(), y + 26}, {0.15 * r.width(), y - 26}, {0.42 * r.width(), y}, 6),
             c.acc);
      if (date) s.text(spaced_date(*date, QStringLiteral(" . ")), face(Face::Sans, 46, 16), 0, y + 105, c.ink);
      break;
    }
    case 2: {  // "Lễ thành hôn" header between rules, names, the day in words
      const QRectF h = s.text(QStringLiteral("LỄ THÀNH HÔN"), face(Face::Sans, 34, 12), 0, 0, c.ink);
      // The side factor mirrors the ornament. With the header's ink ending at 200, the right rule
      // runs from 230 to 380 and its diamond sits at 390.
      for (const double side : {-1.0, 1.0}) {
        const double x0 = side < 0 ? h.left() - 30 : h.right() + 30, x1 = x0 + side * 150;
        s.stroke(line({x0, -14}, {x1, -14}), c.acc, 2.0);
        s.fill(diamond({x1 + side * 10, -14}, 8), c.acc);
      }
      s.text(bride, face(Face::Script, 150), 0, 175, c.ink);
      s.text(amp, face(Face::Italic, 76), 0, 258, c.acc);
      const QRectF g = s.text(groom, face(Face::Script, 150), 0, 385, c.ink);
      // Holds the lowest line so far. The date moves it down by 85, so the closing rule lands 55
      // below whichever line came last.
      double y = std::max(g.bottom(), 385.0);
      if (date) {
        s.text(weekday(*date) + QStringLiteral(" · ") + spaced_date(*date, QStringLiteral(".")),
               face(Face::Italic, 50), 0, y + 85, c.ink);
        y += 85;
      }
      diamond_rule(s, -200, 200, y + 55, c.acc);
      break;
    }
    case 3: {  // monogram of the initials in a double ring, names below
      // The initials are aligned away from each other, at -58 and 58, which keeps a 116 px gap for
      // the ampersand.
      const QRectF l = s.text(initial(bride), face(Face::Script, 300), -58, 0, c.ink, Qt::AlignRight);
      const QRectF r = s.text(initial(groom), face(Face::Script, 300), 58, 0, c.ink, Qt::AlignLeft);
      const QRectF ink = l.united(r);
      s.text(amp, face(Face::Italic, 80), 0, ink.center().y() + 24, c.acc);
      const QPointF centre(0, ink.center().y());
      // Half the ink's diagonal plus 40 px of air, and at least 250. Ink of 600 x 450 has a
      // diagonal of 750, giving 375 + 40 = 415.
      const double rad = std::max(250.0, std::hypot(ink.width(), ink.height()) / 2 + 40);
      s.stroke(circle(centre, rad), c.acc, 3.5);
      s.stroke(circle(centre, rad - 14), c.acc, 1.2);
      // Measured from the outer ring, so the names stay clear of it at any radius.
      const double y = centre.y() + rad + 95;
      s.text(bride.toUpper() + QStringLiteral("  ·  ") + groom.toUpper(), face(Face::Serif, 42, 8), 0, y, c.ink);
      if (date) s.text(spaced_date(*date, QStringLiteral(" . ")), face(Face::Sans, 28, 10), 0, y + 62, c.acc);
      break;
    }
    default: {  // "Mãi bên nhau" between laurel sprigs, names in italic
      const QRectF t = s.text(QStringLiteral("Mãi bên nhau"), face(Face::Script, 120), 0, 0, c.acc);
      // The sprigs start 24 px outside the title's ink, so the title must be drawn first.
      s.fill(sprig({t.left() - 24, -30}, 170, 180, 4, -1), c.acc);
      s.fill(sprig({t.right() + 24, -30}, 170, 0, 4, 1), c.acc);
      const QRectF r = row(s, {{bride, face(Face::Italic, 96), c.ink}, {amp, face(Face::Italic, 80), c.acc},
                               {groom, face(Face::Italic, 96), c.ink}},
                          0, 160, 26);
      if (date) {
        // The day is padded but the month is not: "05 THÁNG 3 · 2025".
        s.text(two(date->day()) + QStringLiteral(" THÁNG ") + QString::number(date->month()) + QStringLiteral(" · ") +
                   QString::number(date->year()),
               face(Face::Serif, 38, 10), 0, std::max(r.bottom(), 160.0) + 85, c.ink);
      }
      break;
    }
  }
  return s.image(PAD);
}

QImage date(int style, const QDate& d, const Colours& c) {
  Sheet s;
  const QString year = QString::number(d.year());
  switch (style) {
    case 0: {  // calendar leaf: month above, weekday | big day | year
      s.text(QStringLiteral("THÁNG ") + month_word(d.month()).toUpper(), face(Face::Serif, 44, 14), 0, 0, c.acc);
      const QRectF day = s.text(QString::number(d.day()), face(Face::Serif, 230), 0, 250, c.ink);
      // Side labels are centred on the numeral's ink rather than its baseline.
      const double mid = day.center().y();
      const QFont small = face(Face::Sans, 32, 9);
      const QString labels[2] = {weekday(d).toUpper(), year};
      for (int i = 0; i < 2; ++i) {
        const double side = i == 0 ? -1.0 : 1.0;
        // A column is at least 240 px wide and grows for a long label, leaving 20 px of rule on
        // either side of the text.
        const double colw = std::max(240.0, Sheet::measure(labels[i], small).width() + 40);
        // The 70 px limit stops a narrow one-digit day from drawing the columns inwards. If the
        // numeral's ink starts at -60, the left column ends at -70 - 40 = -110, and a 240 px
        // column is centred on -230.
        const double cx = side < 0 ? std::min(day.left(), -70.0) - 40 - colw / 2 : std::max(day.right(), 70.0) + 40 + colw / 2;
        const QRectF lab = s.text(labels[i], small, cx, mid + 12, c.ink);
        s.stroke(line({cx - colw / 2, lab.top() - 24}, {cx + colw / 2, lab.top() - 24}), c.acc, 2.0);
        s.stroke(line({cx - colw / 2, lab.bottom() + 24}, {cx + colw / 2, lab.bottom() + 24}), c.acc, 2.0);
      }
      break;
    }
    case 1: {  // script title, flourish, the date
      s.text(QStringLiteral("Ngày chung đôi"), face(Face::Script, 140), 0, 0, c.acc);
      s.fill(flourish({0, 75}, 540, 6), c.acc);
      s.text(spaced_date(d, QStringLiteral(" · ")), face(Face::Serif, 64, 12), 0, 185, c.ink);
      break;
    }
    case 2: {  // formal lines in italic between diamond rules
      s.text(QStringLiteral("LỄ THÀNH HÔN"), face(Face::Sans, 30, 14), 0, 0, c.acc);
      diamond_rule(s, -190, 190, 45, c.acc);
      s.text(weekday(d), face(Face::Italic, 76), 0, 140, c.ink);
      // Its ink box sets the height of the closing rule, which stays at least 40 px below the
      // baseline at 222.
      const QRectF r = s.text(QStringLiteral("ngày ") + QString::number(d.day()) + QStringLiteral(" tháng ") + month_word(d.month()) +
                                  QStringLiteral(" năm ") + year,
                              face(Face::Italic, 56), 0, 222, c.ink);
      diamond_rule(s, -190, 190, std::max(r.bottom(), 222.0) + 40, c.acc);
      break;
    }
    case 3: {  // spaced numerals over a rule with a heart
      const QRectF r = s.text(spaced_date(d, QStringLiteral(".")), face(Face::Sans, 116, 16), 0, 0, c.ink);
      // The rule is as wide as the numerals, with a minimum half width of 200, and is broken for
      // 30 px on both sides of the heart.
      const double y = 58, half = std::max(r.width() / 2, 200.0);
      s.stroke(line({-half, y}, {-30, y}), c.acc, 2.0);
      s.stroke(line({30, y}, {half, y}), c.acc, 2.0);
      s.fill(heart({0, y}, 34), c.acc);
      s.text(weekday(d).toUpper(), face(Face::Sans, 28, 14), 0, y + 75, c.acc);
      break;
    }
    default: {  // "Save the date"
      s.text(QStringLiteral("Save the date"), face(Face::Script, 130), 0, 0, c.acc);
      s.text(two(d.day()) + QStringLiteral(" THÁNG ") + QString::number(d.month()) + QStringLiteral(" · ") + year,
             face(Face::Serif, 54, 10), 0, 120, c.ink);
      s.fill(flourish({0, 168}, 380, 5), c.acc);
      break;
    }
  }
  return s.image(PAD);
}

QImage sign(int style, const QString& name, const QString& sub, const Colours& c) {
  Sheet s;
  // Chooses the second line: the caller's text if there is one, otherwise the style's own wording.
  // Only a truly empty string counts as missing, so a string of spaces is drawn as given.
  auto line_or = [&](const char* fallback) { return sub.isEmpty() ? QString::fromUtf8(fallback) : sub; };
  switch (style) {
    case 0: {  // signature in script with an underline swash
      const QRectF r = s.text(name, face(Face::Script, 150), 0, 0, c.ink);
      // Short names still get a 300 px stroke. The swash overshoots on the right: for a width of
      // 400 it runs from -200 to 250.
      const double w = std::max(r.width(), 300.0);
      s.fill(swash({-0.5 * w, 58}, {-0.1 * w, 92}, {0.25 * w, 28}, {0.5 * w + 50, 30}, 7), c.acc);
      s.text(line_or("PHOTOGRAPHY & FILM"), face(Face::Sans, 26, 12), 0, 140, c.acc);
      break;
    }
    case 1: {  // spaced capitals inside a double frame
      const QRectF n = s.text(name.toUpper(), face(Face::Serif, 78, 16), 0, 0, c.ink);
      const QRectF b = s.text(line_or("WEDDING STUDIO"), face(Face::Sans, 24, 12), 0, 72, c.acc);
      // The frame is sized from both lines of ink, so it can only be drawn after them.
      const QRectF box = n.united(b).adjusted(-60, -48, 60, 44);
      QPainterPath outer, inner;
      outer.addRect(box);
      inner.addRect(box.adjusted(10, 10, -10, -10));
      s.stroke(outer, c.acc, 2.5);
      s.stroke(inner, c.acc, 1.0);
      break;
    }
    case 2: {  // initials in a ring, the name and the line below
      const QRectF ini = s.text(studio_initials(name), face(Face::Italic, 170), 0, 0, c.ink);
      const QPointF centre(ini.center().x(), ini.center().y());
      // Half the longer side of the ink plus 45, at least 125: initials of 200 x 120 give a radius
      // of 145.
      const double rad = std::max(125.0, std::max(ini.width(), ini.height()) / 2 + 45);
      s.stroke(circle(centre, rad), c.acc, 3.0);
      s.fill(diamond({centre.x() - rad, centre.y()}, 10), c.acc);
      s.fill(diamond({centre.x() + rad, centre.y()}, 10), c.acc);
      const double y = centre.y() + rad + 85;
      s.text(name.toUpper(), face(Face::Serif, 50, 12), 0, y, c.ink);
      s.text(line_or("WEDDING · FILM · ALBUM"), face(Face::Sans, 22, 12), 0, y + 55, c.acc);
      break;
    }
    default: {  // capitals between rules, an italic line below
      const QRectF n = s.text(name.toUpper(), face(Face::Sans, 64, 20), 0, 0, c.ink);
      // The side rules run through the middle of the capitals' ink. With its left edge at -250,
      // the left rule goes from -290 to -430 and its dot sits at -440.
      const double y = n.center().y();
      s.stroke(line({n.left() - 40, y}, {n.left() - 180, y}), c.acc, 2.0);
      s.stroke(line({n.right() + 40, y}, {n.right() + 180, y}), c.acc, 2.0);
      s.fill(circle({n.left() - 190, y}, 5), c.acc);
      s.fill(circle({n.right() + 190, y}, 5), c.acc);
      s.text(line_or("Ảnh cưới nghệ thuật"), face(Face::Italic, 62), 0, 100, c.acc);
      break;
    }
  }
  return s.image(PAD);
}

}  // namespace blocks::art
