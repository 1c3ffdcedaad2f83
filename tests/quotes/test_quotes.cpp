/*
 * Checks the quote library: how fill puts names and date into a text and trims its end, and
 * whether the stored rows keep the form their topic promises. rows_of picks the rows of a topic in
 * table order, so the tests can address a row by its position. The verse test rests on small
 * helpers that split Vietnamese syllables into base letters and tone marks through Unicode
 * decomposition, and from these judge tone and rhyme.
 */
#include "quotes/quotes.h"

#include <gtest/gtest.h>

#include <QChar>
#include <QMap>
#include <QSet>

#include <ostream>

// gtest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// QString. The macros open that namespace when Qt is built with one and are empty otherwise.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

const QString CO_DAU = QStringLiteral("{co_dau}");

QList<QString> rows_of(const QString& category) {
  QList<QString> out;
  for (const auto& [cat, text] : quotes::QUOTES())
    if (cat == category) out << text;
  return out;
}

bool has_placeholder(const QString& text) { return text.contains(u'{'); }

TEST(Quotes, FillSubstitutesAndTrims) {
  const QString english = rows_of("English").at(4);
  const QString wedding = rows_of("Ngày cưới").at(1);
  // The rows show the order of work: bride first, then groom, so a bride named {chu_re} ends up as
  // Huy; trimming comes last. Only spaces, hyphens, en dashes and middle dots are cut, and only at
  // the end. A line feed or tab stops the cut, which is why the hyphen before a final line feed
  // stays.
  struct Case {
    const char* what;
    QString text, bride, groom, date, expected;
  } cases[] = {
      {"English row filled", english, "Lan Chi", "Bảo Long", "07.03.2026",
       "Forever starts today.\nLan Chi & Bảo Long · 07.03.2026"},
      {"English row, no date: separator gone", english, "Lan Chi", "Bảo Long", "",
       "Forever starts today.\nLan Chi & Bảo Long"},
      {"wedding row, no date: ends with nhà", wedding, "Lan Chi", "Bảo Long", "",
       "Lan Chi & Bảo Long\nNgày chúng ta về chung một nhà"},
      {"wedding row filled", wedding, "Lan Chi", "Bảo Long", "07.03.2026",
       "Lan Chi & Bảo Long\nNgày chúng ta về chung một nhà – 07.03.2026"},
      {"empty names", english, "", "", "", "Forever starts today.\nCô Dâu & Chú Rể"},
      {"names kept as given, inside", "{co_dau} & {chu_re}!", " lan ", " HUY ", "", " lan  &  HUY !"},
      {"a name's space ending the text is trimmed", "{co_dau} & {chu_re}", " Lan ", " Huy ", "", " Lan  &  Huy"},
      {"placeholders repeated", "{ngay}/{ngay}", "", "", "1", "1/1"},
      {"in order: a name holding a placeholder", "{co_dau}", "{chu_re}", "Huy", "", "Huy"},
      {"other braces stay", "{ten} {NGAY} {ngay}", "", "", "", "{ten} {NGAY}"},
      {"hyphen ending, no placeholders", "Mãi bên nhau - ", "", "", "", "Mãi bên nhau"},
      {"en dash ending", "Mãi bên nhau – ", "", "", "", "Mãi bên nhau"},
      {"any mix of endings", "Yêu · -–  ·", "", "", "", "Yêu"},
      {"nothing but endings", " - · – ", "", "", "", ""},
      {"line feed ending kept", "Yêu -\n", "", "", "", "Yêu -\n"},
      {"tab ending kept", "Yêu\t", "", "", "", "Yêu\t"},
      {"start never trimmed", " - Yêu", "", "", "", " - Yêu"},
      {"plain text unchanged", "Yêu thương trọn vẹn.", "Lan", "Huy", "1", "Yêu thương trọn vẹn."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(quotes::fill(c.text, c.bride, c.groom, c.date), c.expected);
  }
  EXPECT_EQ(quotes::fill("{co_dau}"), "Cô Dâu");
}

TEST(Quotes, LibraryStructure) {
  EXPECT_EQ(quotes::CATEGORIES(), QStringList({"Tình yêu", "Ngày cưới", "Lời hứa", "Gia đình", "Thơ lục bát",
                                               "Pre-wedding", "Câu ngắn", "English"}));
  ASSERT_EQ(quotes::QUOTES().size(), 51u);

  // Topics stand together, in the order of CATEGORIES, with their row counts.
  QStringList order;
  QMap<QString, int> count;
  for (const auto& [cat, text] : quotes::QUOTES()) {
    // A topic is added whenever it changes, so one split into two blocks would appear twice and
    // fail the comparison with CATEGORIES.
    if (order.isEmpty() || order.last() != cat) order << cat;
    ++count[cat];
  }
  EXPECT_EQ(order, quotes::CATEGORIES());
  // The counts add up to the 51 rows asserted above.
  const int expected_counts[] = {7, 7, 6, 6, 7, 6, 6, 6};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(count.value(quotes::CATEGORIES().at(i)), expected_counts[i]);

  // Exactly two rows carry placeholders, all three each, the couple on a line
  // of its own and the date last.
  int with_placeholders = 0;
  for (const auto& [cat, text] : quotes::QUOTES()) {
    SCOPED_TRACE(text.toStdString());
    EXPECT_EQ(text, text.normalized(QString::NormalizationForm_C));
    EXPECT_FALSE(text.contains("\n\n"));
    for (const QString& line : text.split('\n')) EXPECT_EQ(line, line.trimmed());
    if (!has_placeholder(text)) {
      EXPECT_EQ(quotes::fill(text, "x", "y", "z"), text);  // nothing of it is trimmed away
      continue;
    }
    ++with_placeholders;
    EXPECT_TRUE(text.contains("\n{co_dau} & {chu_re}") || text.startsWith("{co_dau} & {chu_re}\n"));
    // With the date last, an empty date leaves its separator at the end of the text, where fill
    // can trim it.
    EXPECT_TRUE(text.endsWith("{ngay}"));
  }
  EXPECT_EQ(with_placeholders, 2);
  EXPECT_TRUE(has_placeholder(rows_of("Ngày cưới").at(1)));
  EXPECT_TRUE(has_placeholder(rows_of("English").at(4)));

  QStringList style_names;
  for (const auto& [name, style] : quotes::STYLES()) {
    style_names << name;
    EXPECT_FALSE(style.fonts.isEmpty());
    EXPECT_GT(style.size, 0.0);
    EXPECT_LT(style.size, 0.1);
  }
  EXPECT_EQ(style_names, QStringList({"Thư pháp mềm", "Serif thanh lịch", "Sans hiện đại"}));
}

TEST(Quotes, LineFormsOfEachTopic) {
  for (const QString cat : {"Tình yêu", "Ngày cưới", "Lời hứa", "Gia đình", "Pre-wedding"}) {
    for (const QString& text : rows_of(cat)) {
      SCOPED_TRACE(text.toStdString());
      const QStringList lines = text.split('\n');
      EXPECT_EQ(lines.size(), 2);
      if (cat == "Tình yêu") {
        EXPECT_TRUE(lines[1].endsWith('.'));
      }
      if (cat == "Pre-wedding") {
        int quoted = 0;
        // Each comparison adds 0 or 1, so exactly one of the two lines must be the quoted one.
        for (const QString& line : lines) quoted += line.contains(u'“') && line.endsWith(u'”');
        EXPECT_EQ(quoted, 1);
      }
    }
  }
  for (const QString& text : rows_of("Câu ngắn")) {
    SCOPED_TRACE(text.toStdString());
    EXPECT_FALSE(text.contains('\n'));
    const qsizetype words = text.split(' ', Qt::SkipEmptyParts).size();
    EXPECT_GE(words, 3);
    EXPECT_LE(words, 5);
    // A letter at the end means no closing punctuation.
    EXPECT_TRUE(text.back().isLetter());
  }
  QList<qsizetype> english_lines;
  for (const QString& text : rows_of("English")) {
    SCOPED_TRACE(text.toStdString());
    english_lines << text.split('\n').size();
    // The row with the couple is left out of the ASCII check, as its middle dot lies above 0x80.
    if (has_placeholder(text)) continue;
    for (const QChar c : text) EXPECT_LT(c.unicode(), 0x80);
  }
  EXPECT_EQ(english_lines, QList<qsizetype>({1, 2, 1, 2, 2, 2}));
  EXPECT_TRUE(rows_of("English").at(4).startsWith("Forever starts today.\n"));
}

// Six-eight verse: syllables, tones and the rhyme.

QString letters_only(const QString& word) {
  // Drops punctuation, so that a final syllable with its full stop still compares as a syllable.
  // Non-spacing marks are kept, or decomposed text would lose its tones here.
  QString out;
  for (const QChar c : word)
    if (c.isLetter() || c.category() == QChar::Mark_NonSpacing) out += c;
  return out;
}

// Level (bằng) tone: no tone mark, or the grave (huyền).
bool level(const QString& syllable) {
  // Decomposition splits the tone from the vowel. The four marks are acute, tilde, hook above and
  // dot below; circumflex, breve and horn are other code points, so ô without a tone mark still
  // counts as level.
  for (const QChar c : syllable.normalized(QString::NormalizationForm_D)) {
    const ushort u = c.unicode();
    if (u == 0x0301 || u == 0x0303 || u == 0x0309 || u == 0x0323) return false;
  }
  return true;
}

bool grave(const QString& syllable) { return syllable.normalized(QString::NormalizationForm_D).contains(QChar(0x0300)); }

// The rhyme of a syllable: tone marks removed, the initial consonant dropped.
QString rhyme(const QString& syllable) {
  // For example trường loses its grave and becomes trương, then loses tr, which leaves ương.
  // Circumflex, breve and horn stay, since they make a different vowel and so a different rhyme.
  QString s;
  for (const QChar c : syllable.toLower().normalized(QString::NormalizationForm_D)) {
    const ushort u = c.unicode();
    if (u == 0x0300 || u == 0x0301 || u == 0x0303 || u == 0x0309 || u == 0x0323) continue;
    s += c;
  }
  s = s.normalized(QString::NormalizationForm_C);
  // Longer initials must come before their own beginnings: with n tried first, nghia would leave
  // ghia instead of ia.
  for (const char* initial : {"ngh", "ng", "nh", "ch", "gh", "gi", "kh", "ph", "th", "tr", "qu", "b", "c", "d",
                              "đ", "g", "h", "k", "l", "m", "n", "p", "r", "s", "t", "v", "x"}) {
    // The length is taken from the QString, not the literal: đ is two bytes in UTF-8 but one
    // QChar.
    if (s.startsWith(QString::fromUtf8(initial))) return s.mid(QString::fromUtf8(initial).size());
  }
  return s;
}

TEST(Quotes, SixEightCouplets) {
  const QList<QString> couplets = rows_of("Thơ lục bát");
  ASSERT_EQ(couplets.size(), 7);
  for (const QString& text : couplets) {
    SCOPED_TRACE(text.toStdString());
    const QStringList lines = text.split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].front().isUpper());
    EXPECT_TRUE(lines[1].front().isUpper());
    EXPECT_TRUE(lines[1].endsWith('.'));
    QStringList six, eight;
    for (const QString& w : lines[0].split(' ', Qt::SkipEmptyParts)) six << letters_only(w);
    for (const QString& w : lines[1].split(' ', Qt::SkipEmptyParts)) eight << letters_only(w);
    // These stop the test before the fixed indexes below could run past the end. The indexes count
    // from 0, so six[1] is the 2nd syllable.
    ASSERT_EQ(six.size(), 6);
    ASSERT_EQ(eight.size(), 8);
    // Level, oblique, level on the 2nd, 4th and 6th syllable; level on the 8th.
    EXPECT_TRUE(level(six[1]) && !level(six[3]) && level(six[5]));
    EXPECT_TRUE(level(eight[1]) && !level(eight[3]) && level(eight[5]) && level(eight[7]));
    // The 6th and 8th of the long line differ: one grave, one unmarked.
    EXPECT_NE(grave(eight[5]), grave(eight[7]));
    // The 6th syllable of the six-line rhymes with the 6th of the eight-line.
    EXPECT_EQ(rhyme(six[5]), rhyme(eight[5])) << six[5].toStdString() << " / " << eight[5].toStdString();
  }
}

}  // namespace
