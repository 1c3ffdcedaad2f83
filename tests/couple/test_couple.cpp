/*
 * Checks how the couple's names and wedding date replace placeholder, sample or earlier names in
 * album texts. A table of cases drives fill_text, which returns the new text, or no value when the
 * text is not recognised as a couple text. Smaller tests pin the helpers for joining names,
 * formatting dates, reducing text to a plain form and judging whether words look like a name. The
 * last tests run apply_to_project on a small album; the names it stores in names_applied let the
 * next call recognise texts that the name test alone would refuse, so there the order of the calls
 * matters.
 */
#include "couple/couple.h"
#include "support/usererror.h"

#include <gtest/gtest.h>

#include <QSet>

#include <optional>
#include <ostream>

using couple::fill_text;
using project::Project;
using project::Spread;
using project::TextItem;

// GoogleTest finds PrintTo through the namespace of the argument's type, so it must stand where
// QString does: in Qt's own namespace if Qt was built with one, otherwise in the global one, where
// these macros expand to nothing.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

const QString LAN_CHI = QStringLiteral("Lan Chi");
const QString BAO_LONG = QStringLiteral("Bảo Long");
// Day and month are both below 10 and differ, so a lost zero or a swapped order shows in the
// results.
const QString DATE = QStringLiteral("2026-03-07");

// Splits accented letters into base letter and combining marks. Đ has no such decomposition and
// stays one character, which is why names with it are tested in this form too.
QString nfd(const QString& s) { return s.normalized(QString::NormalizationForm_D); }

// The rows fill this by position, so the order of the members matters. It differs from fill_text,
// which takes both names before the date and the previous text.
struct FillCase {
  const char* what;
  QString text;
  std::optional<QString> expected;  // absent: not a couple text
  QString wedding_date = {};
  QString previous = {};
  // The default applies only when a row stops before this member. An explicit {} would mean an
  // empty name, so the row that empties just the groom spells out LAN_CHI.
  QString bride = LAN_CHI;
  QString groom = BAO_LONG;
};

// The result follows the old text's form: all upper or all lower case is copied, mixed case leaves
// the names as typed. A date line keeps its separator and year length but gets two-digit day and
// month, so "12/5/25" with 2026-03-07 becomes "07/03/26".
TEST(Couple, FillTextRecognisesAndFills) {
  const std::optional<QString> absent;
  const FillCase cases[] = {
      // Recognition and the shape of the text kept.
      {"known placeholder", "Cô Dâu & Chú Rể", "Lan Chi & Bảo Long"},
      {"line breaks and upper case kept", "TÊN CÔ DÂU\n&\nTÊN CHÚ RỂ", "LAN CHI\n&\nBẢO LONG"},
      {"lower case copied", "bride ♥ groom", "lan chi ♥ bảo long"},
      {"two spaces each side kept", "Bride  &  Groom", "Lan Chi  &  Bảo Long"},
      {"spaced line breaks kept", "Bride \n & \n Groom", "Lan Chi \n & \n Bảo Long"},
      {"tabs and no-break spaces kept", "Bride\t&\u00a0Groom", "Lan Chi\t&\u00a0Bảo Long"},
      {"outer white space and line feeds dropped", "\n\n  Bride & Groom  \n", "Lan Chi & Bảo Long"},
      {"mixed case sample: names as typed", "Bride & Groom", "lan chi & bảo long", {}, {}, "lan chi",
       "bảo long"},
      {"empty groom keeps the old second name", "Bride & Groom", "Lan Chi & Groom", {}, {}, LAN_CHI, ""},
      {"names are trimmed", "Bride & Groom", "Lan Chi & Bảo Long", {}, {}, "  Lan Chi ", " Bảo Long\n"},
      {"heavy heart accepted through the name test", "Cô Dâu ❤ Chú Rể", "Lan Chi ❤ Bảo Long"},
      {"emoji heart keeps its selector and spacing", "Cô Dâu ❤\uFE0F Chú Rể", "Lan Chi ❤\uFE0F Bảo Long"},
      {"current names: recognised, unchanged", "Lan Chi & Bảo Long", "Lan Chi & Bảo Long"},
      {"sample couple of a template", "THANH VÂN & HOÀNG LONG", "LAN CHI & BẢO LONG"},
      // Case forms of Vietnamese letters, đ/Đ included, and decomposed input.
      {"upper case with đ", "TÊN CÔ DÂU & TÊN CHÚ RỂ", "ĐAN THƯ & ĐỨC HUY", {}, {}, "đan thư", "Đức Huy"},
      {"lower case with Đ", "cô dâu & chú rể", "đan thư & đức huy", {}, {}, "Đan Thư", "ĐỨC HUY"},
      {"decomposed text and names give composed output", nfd("CÔ DÂU ♥ CHÚ RỂ"), "ĐAN THƯ ♥ ĐỨC HUY", {}, {},
       nfd("Đan Thư"), nfd("Đức Huy")},
      // Dates.
      {"dotted date", "Bride & Groom\n12.05.2025", "Lan Chi & Bảo Long\n07.03.2026", DATE},
      {"short year kept short", "Bride & Groom\n12/5/25", "Lan Chi & Bảo Long\n07/03/26", DATE},
      {"spaces around separators dropped", "Bride & Groom\n12 - 05 - 2025", "Lan Chi & Bảo Long\n07-03-2026",
       DATE},
      {"middle dot separator", "Bride & Groom \n 12 · 05 · 2025 ", "Lan Chi & Bảo Long\n07·03·2026", DATE},
      {"unpadded ISO parts", "Bride & Groom\n12.05.2025", "Lan Chi & Bảo Long\n07.03.2026", "2026-3-7"},
      {"no date: dotted line kept", "Bride & Groom\n12.05.2025", "Lan Chi & Bảo Long\n12.05.2025"},
      {"no date: short line kept", "Bride & Groom\n12/5/25", "Lan Chi & Bảo Long\n12/5/25"},
      {"no date: spaced line kept", "Bride & Groom\n 12 - 05 - 2025 ", "Lan Chi & Bảo Long\n 12 - 05 - 2025 "},
      {"date not in three parts: line trimmed", "Bride & Groom\n 12.05.2025 ", "Lan Chi & Bảo Long\n12.05.2025",
       "07/03/2026"},
      {"no date line is ever added", "Bride & Groom", "Lan Chi & Bảo Long", DATE},
      // The names written last time.
      {"one-word names written last time", "Lan & Huy", "Lan Chi & Bảo Long", {}, "Lan & Huy"},
      {"written last time, another case", "LAN\n&\nHUY", "LAN CHI\n&\nBẢO LONG", {}, "Lan & Huy"},
      {"not written last time", "Lan & Huy", absent, {}, "Mai & Huy"},
      {"nothing written last time", "Lan & Huy", absent},
      {"joining character differs from last time", "Lan ♥ Huy", absent, {}, "Lan & Huy"},
      // Not couple texts.
      {"both names empty", "Cô Dâu & Chú Rể", absent, DATE, {}, " ", ""},
      {"no joining character", "Our Wedding Day", absent},
      {"one-word parts", "Love & Forever", absent},
      {"stop word", "Sweet Moments & Happy Life", absent},
      {"digit", "Lan Chi & 2 con", absent},
      {"trailing full stop", "Lan Chi. & Bảo Long", absent},
      {"two joining characters", "An & Bình & Chi", absent},
      {"plus is no joining character", "Nam + Nữ", absent},
      {"second line not a date", "Lan Chi & Bảo Long\nSave the date", absent},
      {"two more lines", "Lan Chi & Bảo Long\n12.05.2025\nHà Nội", absent},
      {"date line above the names", "12.05.2025\nLan Chi & Bảo Long", absent},
      {"five-word name part", "Nguyễn Thị Lan Chi Anh & Bảo Long", absent},
      {"heavy heart is not a known placeholder", "Bride ❤ Groom", absent},
      {"the is a stop word", "The Bride ♥ The Groom", absent},
      {"name broken away from the joining character", "Lan\nChi & Bảo Long", absent},
  };
  for (const FillCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Comparing optionals keeps two outcomes apart: a recognised text that needs no change returns
    // its own words, while an unrecognised one returns no value.
    EXPECT_EQ(fill_text(c.text, c.bride, c.groom, c.wedding_date, c.previous), c.expected);
  }
}

TEST(Couple, CoupleStringAndDateFormat) {
  // A missing name takes the joining character with it, so a single name stands alone, trimmed.
  EXPECT_EQ(couple::couple_string("  Lan Chi ", ""), "Lan Chi");
  EXPECT_EQ(couple::couple_string("", " Bảo Long"), "Bảo Long");
  EXPECT_EQ(couple::couple_string(" ", ""), "");
  EXPECT_EQ(couple::couple_string("Lan", "Huy", "♥"), "Lan ♥ Huy");

  // Without a usable date the line comes back exactly as given, leading space included.
  EXPECT_EQ(couple::_fmt_date("", " 12.05.2025"), " 12.05.2025");
  EXPECT_EQ(couple::_fmt_date("07/03/2026", "12.05.2025"), "12.05.2025");
  // A line with no separator to copy gets dots.
  EXPECT_EQ(couple::_fmt_date("2026-03-07", "no separator 2025"), "07.03.2026");
  EXPECT_EQ(couple::_fmt_date("2026-12-25", "1/2/25"), "25/12/26");
}

TEST(Couple, PlainFormAndNameTest) {
  // Dropping combining marks is not enough here, since Đ has none to drop; it must become d by a
  // step of its own. White space, line feeds included, shrinks to single spaces and is trimmed at
  // the ends.
  EXPECT_EQ(couple::_plain(" ĐẶNG  Thị\nHẠNH "), "dang thi hanh");
  EXPECT_EQ(couple::_plain(nfd("Đặng Thị Hạnh")), "dang thi hanh");
  // The rows mark the limits: four words pass, one or five fail, and a full stop or a stop word
  // such as "Our" spoils a part that would otherwise have enough words.
  const struct {
    QString part;
    bool name;
  } parts[] = {
      {" Nguyễn  Thị Lan\nChi", true},
      {nfd("Đỗ Hoàng"), true},
      {"Lan", false},
      {"Nguyễn Thị Lan Chi Anh", false},
      {"Lan Chi.", false},
      {"Our Lan", false},
      {"Lan \u0301 Chi", false},  // a word of a lone mark holds no letter
      {"Lan \u0301Chi", true},
  };
  for (const auto& c : parts) {
    SCOPED_TRACE(c.part.toStdString());
    EXPECT_EQ(couple::_looks_name(c.part), c.name);
  }
}

TEST(Couple, SampleCouplesAreRecognisedInEveryCase) {
  QSet<QString> seen;
  for (const auto& [bride, groom] : couple::SAMPLE_COUPLES()) {
    const QString sample = couple::couple_string(bride, groom);
    SCOPED_TRACE(sample.toStdString());
    EXPECT_EQ(couple::_plain(bride).split(' ').size(), 2);
    EXPECT_EQ(couple::_plain(groom).split(' ').size(), 2);
    // Compared in plain form, so two samples that differ only in case or accents would count as a
    // repeat.
    EXPECT_FALSE(seen.contains(couple::_plain(sample)));
    seen.insert(couple::_plain(sample));
    EXPECT_EQ(fill_text(sample, LAN_CHI, BAO_LONG), "Lan Chi & Bảo Long");
    EXPECT_EQ(fill_text(sample.toUpper().replace(" & ", "\n&\n"), LAN_CHI, BAO_LONG), "LAN CHI\n&\nBẢO LONG");
    // Told as a sample whatever its form, and so a real couple's text is not.
    for (const QString& form : {sample, sample.toUpper(), sample.toLower(), QString(sample).replace(" & ", "\n&\n"),
                                QString(sample).replace(" & ", " ♥ "), "  " + sample.toUpper().replace(" & ", "\n&\n") + "\n"})
      EXPECT_TRUE(couple::is_sample_couple(form)) << form.toStdString();
    EXPECT_TRUE(couple::is_sample_couple(sample.normalized(QString::NormalizationForm_D)));
    // value() throws if the sample was not recognised, so this also fails when the fill itself
    // does.
    EXPECT_FALSE(couple::is_sample_couple(fill_text(sample, LAN_CHI, BAO_LONG).value()));
    EXPECT_FALSE(couple::is_sample_couple(bride));
  }
  // Also guards the loop above, which would pass without checking anything if the list were empty.
  EXPECT_EQ(seen.size(), 4);
  EXPECT_FALSE(couple::is_sample_couple("Thanh Vân & Quốc Bảo"));  // names of two samples
  EXPECT_FALSE(couple::is_sample_couple(""));
}

TextItem text_item(const QString& text) { return TextItem(text, 0.5, 0.5); }

// One text for each way through apply_to_project: a placeholder, an ordinary phrase, a placeholder
// with a picture, a hidden text with a date, the current names, and an empty text.
Project album() {
  Project p;
  Spread a, b;
  a.texts = {text_item("Cô Dâu & Chú Rể"), text_item("Our Wedding Day"), text_item("Bride & Groom"),
             text_item("Bride & Groom\n12.05.2025")};
  // With a png set the text is left alone, although its words would be recognised.
  a.texts[2].png = "/blocks/khoi_cd.png";
  // Hiding a text does not exempt it: it is rewritten and counted like a visible one.
  a.texts[3].hidden = true;
  b.texts = {text_item("Lan Chi & Bảo Long"), text_item("")};
  p.spreads = {a, b};
  p.bride = LAN_CHI;
  p.groom = BAO_LONG;
  p.wedding_date = DATE;
  return p;
}

// Flattens the album in spread order, so one comparison covers changed and untouched texts alike.
QStringList texts_of(const Project& p) {
  QStringList out;
  for (const Spread& s : p.spreads)
    for (const TextItem& t : s.texts) out << t.text;
  return out;
}

TEST(Couple, ApplyToProjectRewritesCoupleTextsAndRemembersNames) {
  Project p = album();
  // Counts changes, not recognitions: the first text and the hidden one. The text that already
  // holds the current names is recognised but stays the same.
  EXPECT_EQ(couple::apply_to_project(p), 2);
  EXPECT_EQ(texts_of(p), QStringList({"Lan Chi & Bảo Long", "Our Wedding Day", "Bride & Groom",
                                      "Lan Chi & Bảo Long\n07.03.2026", "Lan Chi & Bảo Long", ""}));
  EXPECT_EQ(p.names_applied, "Lan Chi & Bảo Long");

  // One-word names fail the name test; they are found again through names_applied.
  p.bride = "Lan";
  p.groom = "Huy";
  // Now three, because the text in the second spread no longer matches the names either.
  EXPECT_EQ(couple::apply_to_project(p), 3);
  EXPECT_EQ(p.names_applied, "Lan & Huy");
  p.bride = "Mai Anh";
  p.groom = "Quang Huy";
  // The date line written by the first call is itself recognised as a date and replaced again:
  // 07.03.2026 becomes 02.01.2027.
  p.wedding_date = "2027-01-02";
  EXPECT_EQ(couple::apply_to_project(p), 3);
  EXPECT_EQ(texts_of(p), QStringList({"Mai Anh & Quang Huy", "Our Wedding Day", "Bride & Groom",
                                      "Mai Anh & Quang Huy\n02.01.2027", "Mai Anh & Quang Huy", ""}));

  // Nothing to change: still counted as none and names_applied written.
  EXPECT_EQ(couple::apply_to_project(p), 0);
  Project empty;
  empty.bride = " Lan Chi ";
  EXPECT_EQ(couple::apply_to_project(empty), 0);
  EXPECT_EQ(empty.names_applied, "Lan Chi");
  // With both names empty no text changes, yet names_applied is still overwritten, here with an
  // empty string.
  p.bride.clear();
  p.groom.clear();
  EXPECT_EQ(couple::apply_to_project(p), 0);
  EXPECT_EQ(p.names_applied, "");
}

TEST(Couple, MalformedWeddingDateChangesNothing) {
  // Each value splits at the hyphens into three parts, one of which is no whole number, and that
  // throws. A date that does not split into three, such as "07/03/2026", is passed over without an
  // error.
  for (const QString bad : {"2026-03-xx", "2026--07", "2026-3.5-07", "2026-03-"}) {
    SCOPED_TRACE(bad.toStdString());
    EXPECT_THROW(fill_text("Bride & Groom\n12.05.2025", LAN_CHI, BAO_LONG, bad), UserError);

    Project p = album();
    p.wedding_date = bad;
    // Differs from the album's own names, so an early write to names_applied would be noticed.
    p.names_applied = "Lan & Huy";
    const QStringList before = texts_of(p);
    EXPECT_THROW(couple::apply_to_project(p), UserError);
    // The album's first text has no date line and could be filled before the fourth one throws.
    // Finding it unchanged shows that nothing is stored until all texts have been worked out.
    EXPECT_EQ(texts_of(p), before);
    EXPECT_EQ(p.names_applied, "Lan & Huy");
  }
  // Without a date line the date is never read.
  EXPECT_EQ(fill_text("Bride & Groom", LAN_CHI, BAO_LONG, "2026-03-xx"), "Lan Chi & Bảo Long");
  // Whole numbers as int() reads them: sign, white space, other scripts' digits.
  EXPECT_EQ(fill_text("Bride & Groom\n1.1.25", LAN_CHI, BAO_LONG, "2026-+3- ٧"), "Lan Chi & Bảo Long\n07.03.26");
}

}  // namespace
