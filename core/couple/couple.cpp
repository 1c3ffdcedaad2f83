#include "couple/couple.h"

#include "support/usererror.h"

#include <QChar>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <string>

namespace couple {

namespace {

// \s, \d and case follow Unicode, not ASCII.
const QRegularExpression::PatternOptions UCP = QRegularExpression::UseUnicodePropertiesOption;

// Two name parts around one joining character (a heart may carry the emoji
// variation selector), at most one more line, and nothing but white space
// after it, over the whole text.
const QRegularExpression& PAT() {
  static const QRegularExpression re(
      QStringLiteral(R"(\A(?P<a>[^\n&♥❤+]+?)(?P<sp1>\s*\n?\s*)(?P<sep>[&♥❤])(?P<vs>\x{FE0F}?)(?P<sp2>\s*\n?\s*))"
                     R"((?P<b>[^\n&♥❤+]+?)(?P<tail>\n[^\n]*)?\s*\z)"),
      UCP);
  return re;
}

// One date line: d.m.y with ".", "/", "-" or "·" as separators.
const QRegularExpression& DATE_LINE() {
  static const QRegularExpression re(
      QStringLiteral(R"(\A\s*\d{1,2}\s*[./\-·]\s*\d{1,2}\s*[./\-·]\s*\d{2,4}\s*\z)"), UCP);
  return re;
}

const QRegularExpression& FOUR_DIGITS() {
  static const QRegularExpression re(QStringLiteral(R"(\d{4})"), UCP);
  return re;
}

// Words that never occur in a personal name.
const QSet<QString>& STOP() {
  static const QSet<QString> words = {
      "love",    "forever", "you",       "me",        "and",        "the",      "of",     "my",
      "our",     "your",    "wedding",   "photography", "photo",    "film",     "moodboard",
      "fashion", "studio",  "luxury",    "heart",     "beat",       "laughter", "glorious",
      "beautiful", "person", "gentleman", "happiness", "always",    "trust",    "respect",
      "memories", "sweet",  "concept",   "classic",   "story",      "day",      "life",
      "light",   "time",    "a",         "an",        "is",         "with",     "in"};
  return words;
}

// Couple texts accepted whatever their names look like, in plain form: the
// generic placeholders and the sample couples of the built-in templates.
const QSet<QString>& KNOWN() {
  static const QSet<QString> known = [] {
    QSet<QString> k = {"co dau & chu re", "ten co dau & ten chu re", "bride & groom",
                       "the bride & the groom", "co dau ♥ chu re", "bride ♥ groom"};
    for (const auto& [bride, groom] : SAMPLE_COUPLES()) k.insert(_plain(couple_string(bride, groom)));
    return k;
  }();
  return known;
}

QString nfc(const QString& s) { return s.normalized(QString::NormalizationForm_C); }

std::u32string code_points(const QString& s) {
  std::u32string out;
  for (const uint cp : s.toUcs4()) out.push_back(static_cast<char32_t>(cp));
  return out;
}

QString from_code_points(const std::u32string& cps) {
  return QString::fromUcs4(cps.data(), static_cast<qsizetype>(cps.size()));
}

// `s` without line feeds (only line feeds) at both ends.
QString strip_lf(const QString& s) {
  qsizetype from = 0, to = s.size();
  while (from < to && s[from] == u'\n') ++from;
  while (to > from && s[to - 1] == u'\n') --to;
  return s.mid(from, to - from);
}

bool is_date_sep(QChar c) { return c == u'.' || c == u'/' || c == u'-' || c == u'\u00b7'; }

// A whole number as int() reads it (white space around, an optional "+",
// decimal digits of any script), written in ASCII digits with at least two of
// them; absent when `s` is not one. A "-" cannot occur: the date was split at it.
std::optional<QString> two_digits(const QString& s) {
  std::u32string cps = code_points(s.trimmed());
  if (!cps.empty() && cps.front() == U'+') cps.erase(0, 1);
  if (cps.empty()) return std::nullopt;
  QString digits;
  for (const char32_t cp : cps) {
    if (QChar::category(cp) != QChar::Number_DecimalDigit) return std::nullopt;
    const int v = QChar::digitValue(cp);
    if (v < 0) return std::nullopt;
    if (!digits.isEmpty() || v != 0) digits.append(QChar(u'0' + v));
  }
  while (digits.size() < 2) digits.prepend(u'0');
  return digits;
}

struct DateParts {
  QString day, month, year;  // day and month as two_digits writes them
};

// The parts of an ISO date; absent when it does not have three. Throws
// UserError when it has three but the day or month is not a whole number.
std::optional<DateParts> split_date(const QString& iso) {
  const QStringList parts = iso.split(u'-');
  if (parts.size() != 3) return std::nullopt;
  const std::optional<QString> day = two_digits(parts[2]);
  const std::optional<QString> month = two_digits(parts[1]);
  if (!day || !month)
    throw UserError(QStringLiteral("Ngày cưới “%1” không hợp lệ: ngày và tháng phải là số, "
                                   "viết theo dạng năm-tháng-ngày (ví dụ 2026-03-07).")
                        .arg(iso));
  return DateParts{*day, *month, parts[0]};
}

}  // namespace

const std::vector<std::pair<QString, QString>>& SAMPLE_COUPLES() {
  static const std::vector<std::pair<QString, QString>> couples = {
      {QStringLiteral("Thanh Vân"), QStringLiteral("Hoàng Long")},
      {QStringLiteral("Minh Anh"), QStringLiteral("Quốc Bảo")},
      {QStringLiteral("Ngọc Hân"), QStringLiteral("Đức Minh")},
      {QStringLiteral("Bảo Ngọc"), QStringLiteral("Gia Huy")},
  };
  return couples;
}

bool is_sample_couple(const QString& text) {
  // One line of the words, one space between them, the joining character
  // as "&".
  QString flat = nfc(text).simplified().toLower();
  for (const QChar sep : SEPS) flat.replace(sep, u'&');
  if (!flat.contains(u'&')) return false;
  for (const auto& [bride, groom] : SAMPLE_COUPLES())
    if (flat == nfc(couple_string(bride, groom)).simplified().toLower()) return true;
  return false;
}

QString _plain(const QString& s) {
  std::u32string out;
  for (char32_t cp : code_points(s.normalized(QString::NormalizationForm_D))) {
    if (QChar::category(cp) == QChar::Mark_NonSpacing) continue;
    if (cp == U'đ') cp = U'd';
    if (cp == U'Đ') cp = U'D';
    out.push_back(cp);
  }
  return from_code_points(out).simplified().toLower();
}

bool _looks_name(const QString& part) {
  const QStringList words = part.simplified().split(u' ', Qt::SkipEmptyParts);
  if (words.size() < 2 || words.size() > 4) return false;
  for (const QString& w : words) {
    const QString p = _plain(w);
    // A word of marks only has an empty plain form: no letters, no name.
    if (p.isEmpty() || STOP().contains(p)) return false;
    for (const char32_t cp : code_points(p))
      if (!QChar::isLetter(cp)) return false;
  }
  return true;
}

QString _case_like(const QString& sample, const QString& text) {
  bool any = false, all_upper = true, all_lower = true;
  for (const char32_t cp : code_points(sample)) {
    if (!QChar::isLetter(cp)) continue;
    any = true;
    all_upper = all_upper && QChar::isUpper(cp);
    all_lower = all_lower && QChar::isLower(cp);
  }
  if (any && all_upper) return text.toUpper();
  if (any && all_lower) return text.toLower();
  return text;
}

QString _fmt_date(const QString& iso, const QString& sample) {
  const std::optional<DateParts> d = split_date(iso);
  if (!d) return sample;
  QChar sep = u'.';
  for (const QChar c : sample) {
    if (is_date_sep(c)) {
      sep = c;
      break;
    }
  }
  QString year = d->year;
  if (!FOUR_DIGITS().match(sample).hasMatch()) {
    const std::u32string cps = code_points(year);
    year = cps.size() > 2 ? from_code_points(cps.substr(2)) : QString();
  }
  return d->day + sep + d->month + sep + year;
}

QString couple_string(const QString& bride, const QString& groom, const QString& sep) {
  const QString b = bride.trimmed(), g = groom.trimmed();
  if (!b.isEmpty() && !g.isEmpty()) return b + u' ' + sep + u' ' + g;
  return b.isEmpty() ? g : b;
}

std::optional<QString> fill_text(const QString& text, const QString& bride, const QString& groom,
                                 const QString& wedding_date, const QString& previous) {
  const QString new_a = nfc(bride).trimmed(), new_b = nfc(groom).trimmed();
  if (new_a.isEmpty() && new_b.isEmpty()) return std::nullopt;

  const QRegularExpressionMatch m = PAT().match(strip_lf(nfc(text)));
  if (!m.hasMatch()) return std::nullopt;
  const QString a = m.captured(u"a").trimmed();
  const QString b = m.captured(u"b").trimmed();
  const QString sep = m.captured(u"sep");
  const QString tail = m.captured(u"tail");
  if (!tail.isEmpty() && !DATE_LINE().match(strip_lf(tail)).hasMatch()) return std::nullopt;

  const QString key = _plain(a + u' ' + sep + u' ' + b);
  const QString prev = nfc(previous);
  const bool written_last = !prev.isEmpty() && _plain(prev) == key;
  if (!KNOWN().contains(key) && !written_last && !(_looks_name(a) && _looks_name(b))) return std::nullopt;

  QString out = _case_like(a, new_a.isEmpty() ? a : new_a) + m.captured(u"sp1") + sep + m.captured(u"vs") +
                m.captured(u"sp2") +
                _case_like(b, new_b.isEmpty() ? b : new_b);
  if (!tail.isEmpty()) {
    out += u'\n';
    out += wedding_date.isEmpty() ? strip_lf(tail) : _fmt_date(wedding_date, tail.trimmed());
  }
  return out;
}

std::optional<QString> fill_for(const project::Project& prj, const QString& text) {
  return fill_text(text, prj.bride, prj.groom, prj.wedding_date, prj.names_applied);
}

int apply_to_project(project::Project& prj) {
  // A malformed date is refused before any text changes, so a failed call
  // leaves the album and names_applied as they were.
  split_date(prj.wedding_date);

  int count = 0;
  for (project::Spread& sp : prj.spreads) {
    for (project::TextItem& t : sp.texts) {
      if (!t.png.isEmpty() || t.text.isEmpty()) continue;
      const std::optional<QString> filled = fill_for(prj, t.text);
      if (filled && *filled != t.text) {
        t.text = *filled;
        ++count;
      }
    }
  }
  prj.names_applied = couple_string(prj.bride, prj.groom, QStringLiteral("&"));
  return count;
}

}  // namespace couple
