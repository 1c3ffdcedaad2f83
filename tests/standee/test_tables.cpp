/*
 * Pins the fixed data behind the boards: the list of presets, the template, palette, size and
 * lyric tables, and the defaults of a spec record. Some preset rows are compared with written-out
 * values, then the whole list is walked for rules that hold across it. Both tests also change a
 * returned list or a record and check that later reads are unaffected.
 */
#include "standee/standee.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>

namespace {
std::string s(const QString& q) { return q.toStdString(); }
}  // namespace

TEST(StandeeTables, PresetRowsCountAndFonts) {
  const auto list = standee::presets();
  // Stops here on a wrong count, because the rows below index up to element 99.
  ASSERT_EQ(list.size(), 100u);
  const struct {
    // Numbered from 1 like the ids, so row 100 is element 99 and has the id SD100.
    int n;
    const char *tmpl, *palette, *font, *title;
  } rows[] = {
      {1, "welcome", "Kem – nâu", "serif", "WEDDING DAY"},     {2, "arch", "Kem – nâu", "script", "WEDDING DAY"},
      {3, "frame", "Kem – nâu", "sans", "THE WEDDING OF"},     {7, "now_playing", "Kem – nâu", "serif", "OUR SONG"},
      {8, "class_of", "Kem – nâu", "script", "CLASS OF 2026"}, {9, "welcome", "Trắng – đen", "script", "WEDDING DAY"},
      {100, "split", "Cam đất", "serif", "WEDDING DAY"},
  };
  for (const auto& r : rows) {
    const auto& p = list[size_t(r.n - 1)];
    char id[8];
    std::snprintf(id, sizeof id, "SD%03d", r.n);
    EXPECT_EQ(p["id"], id);
    EXPECT_EQ(p["template"], r.tmpl) << id;
    EXPECT_EQ(p["font"], r.font) << id;
    EXPECT_EQ(p["title"], r.title) << id;
    std::string label;
    // A preset holds only the template's id, so its label is looked up to build the expected name.
    for (const auto& [tid, l] : standee::TEMPLATES())
      if (s(tid) == r.tmpl) label = s(l);
    EXPECT_EQ(p["name"], label + " · " + r.palette) << id;
  }
  // Keys in order, numbering without gaps, fonts 34/33/33, titles by template,
  // the last palette only with the first four templates of the preset order.
  std::vector<std::string> keys;
  // The keys must come out in the order they were put in; a JSON object that sorted them would
  // begin with accent.
  for (auto it = list[0].begin(); it != list[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "template", "bg", "accent", "font", "title"}));
  std::map<std::string, int> fonts;
  for (size_t i = 0; i < list.size(); ++i) {
    const auto& p = list[i];
    char id[8];
    std::snprintf(id, sizeof id, "SD%03zu", i + 1);
    EXPECT_EQ(p["id"], id);
    ++fonts[p["font"].get<std::string>()];
    const std::string t = p["template"];
    const std::string want = t == "frame" ? "THE WEDDING OF" : t == "now_playing" ? "OUR SONG"
                           : t == "class_of" ? "CLASS OF 2026" : "WEDDING DAY";
    EXPECT_EQ(p["title"], want) << id;
    // Twelve palettes with eight templates each make 96 presets, and the last palette adds four to
    // reach 100.
    if (p["bg"] == "#f8eee6") {
      EXPECT_TRUE(t == "welcome" || t == "arch" || t == "frame" || t == "split") << id;
    }
  }
  EXPECT_EQ(fonts, (std::map<std::string, int>{{"serif", 34}, {"script", 33}, {"sans", 33}}));
  // A new list each call.
  auto again = standee::presets();
  again[0]["title"] = "X";
  EXPECT_EQ(standee::presets()[0]["title"], "WEDDING DAY");
}

TEST(StandeeTables, TablesAndRecordDefaults) {
  ASSERT_EQ(standee::TEMPLATES().size(), 8u);
  EXPECT_EQ(standee::TEMPLATES()[1].second, QStringLiteral("Welcome \u2013 Chào mừng tiệc cưới"));
  ASSERT_EQ(standee::PALETTES().size(), 13u);
  EXPECT_EQ(standee::PALETTES()[8].bg, "#151515");
  ASSERT_EQ(standee::SIZES().size(), 4u);
  EXPECT_EQ(standee::SIZES()[3].first, "A3 29.7x42");
  EXPECT_DOUBLE_EQ(standee::SIZES()[3].second.first, 29.7);
  EXPECT_EQ(standee::DEFAULT_LYRICS().size(), 8);
  for (const QString& l : standee::DEFAULT_LYRICS()) {
    QString lower = l;
    lower.replace(QRegularExpression("\\bI\\b"), "i");
    EXPECT_EQ(lower, lower.toLower()) << s(l);
  }

  // Separate lyric lists per record; the table never changes.
  standee::StandeeSpec a, b;
  // Appending to one record must not reach the other record or the shared table, even though Qt
  // lists share their data until one is changed.
  a.lyrics << "one more";
  EXPECT_EQ(b.lyrics, standee::DEFAULT_LYRICS());
  EXPECT_EQ(standee::DEFAULT_LYRICS().size(), 8);

  // Designated initialisers must follow the order in which the fields are declared, so reordering
  // the record breaks this line. The fields not named here keep their defaults, which are checked
  // below.
  const standee::StandeeSpec t{.template_ = "arch", .title = "T", .size = "60x90 cm", .bg = "#ffffff",
                               .accent = "#000000", .font = "script"};
  EXPECT_TRUE(t.photo.isEmpty());
  EXPECT_EQ(t.dpi, 100);
  EXPECT_EQ(t.welcome, "Welcome to our wedding");
  EXPECT_EQ(t.date, "20.12.2026");
  EXPECT_EQ(t.place, QStringLiteral("Trung tâm tiệc cưới"));
  EXPECT_EQ(t.subtitle, QStringLiteral("Thanh Vân & Hoàng Long"));
  EXPECT_EQ(t.lyrics, standee::DEFAULT_LYRICS());
}
