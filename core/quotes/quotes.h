#pragma once
// The built-in library of wedding texts (passages, six-eight couplets, short
// phrases, English lines) grouped by topic, and the text styles to place them
// in. Fixed data plus one pure function.
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace quotes {

// The topics, in list order.
const QStringList& CATEGORIES();

// (category, text) rows; the rows of one topic stand together, topics in the
// order of CATEGORIES. Lines are separated by one line feed. Two rows hold the
// placeholders "{co_dau}", "{chu_re}" and "{ngay}".
const std::vector<std::pair<QString, QString>>& QUOTES();

struct Style {
  QStringList fonts;  // font names in order of preference
  double size = 0.0;  // text size of a new item, a fraction of the spread
};

// Style name -> style, in list order.
const std::vector<std::pair<QString, Style>>& STYLES();

// `text` with "{co_dau}" replaced by the bride (or "Cô Dâu"), "{chu_re}" by the
// groom (or "Chú Rể") and "{ngay}" by the date, in that order, then without
// the spaces, "·", "–" and "-" that end it. Names are inserted as given.
QString fill(const QString& text, const QString& bride = {}, const QString& groom = {},
             const QString& date_str = {});

}  // namespace quotes
