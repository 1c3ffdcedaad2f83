// The record's defaults, the tables and the presets.
#include "slideshow/slideshow.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using slideshow::SlideSpec;

// Keeps the table's order, so comparing the result with a list checks order as well as content.
QStringList keys(const slideshow::Table& t) {
  QStringList out;
  for (const auto& e : t) out << e.first;
  return out;
}

// Other tests set only a few fields and count frames from the rest, so a changed default here
// shifts their numbers too.
TEST(SlideTables, Defaults) {
  SlideSpec a, b;
  EXPECT_TRUE(a.photos.isEmpty());
  EXPECT_EQ(a.width, 1080);
  EXPECT_EQ(a.height, 1920);
  EXPECT_EQ(a.fps, 30);
  EXPECT_EQ(a.per_photo, 2.5);
  EXPECT_EQ(a.transition, "mix");
  EXPECT_EQ(a.trans_dur, 0.5);
  EXPECT_TRUE(a.ken_burns);
  EXPECT_EQ(a.fit, "blur");
  EXPECT_TRUE(a.title.isEmpty() && a.subtitle.isEmpty());
  EXPECT_FALSE(a.music);
  EXPECT_EQ(a.end_text, "Orvan Album");
  EXPECT_EQ(a.look, "none");
  EXPECT_EQ(a.title_style, "classic");
  EXPECT_EQ(a.title_color, "#ffffff");
  // Adding to one record must leave the other empty: two records never share a photo list.
  a.photos << "x.jpg";
  EXPECT_TRUE(b.photos.isEmpty());
}

TEST(SlideTables, Orders) {
  EXPECT_EQ(keys(slideshow::TRANSITIONS()), QStringList({"fade", "slide", "zoom", "flash", "mix"}));
  // The labels are looked up by position, which ties each to the key at the same index checked
  // beside it: 9 is "teal" in the looks, 3 is "box" in the title styles.
  EXPECT_EQ(slideshow::TRANSITIONS().back().second, QStringLiteral("Ngẫu nhiên"));
  EXPECT_EQ(keys(slideshow::LOOKS()),
            QStringList({"none", "warm", "cool", "bw", "vintage", "fade", "pink", "contrast", "gold", "teal"}));
  EXPECT_EQ(slideshow::LOOKS()[9].second, QStringLiteral("Teal & cam"));
  EXPECT_EQ(keys(slideshow::TITLE_STYLES()), QStringList({"classic", "script", "minimal", "box"}));
  EXPECT_EQ(slideshow::TITLE_STYLES()[3].second, QStringLiteral("Khung nhãn"));
}

TEST(SlidePresets, Table) {
  const auto list = slideshow::presets();
  ASSERT_EQ(list.size(), 100u);
  // Comparing the whole line pins the order of the keys and the way numbers are written, 3.0 and
  // not 3, besides the values.
  EXPECT_EQ(jsonio::dump_line(list[0]),
            R"({"id": "TK001", "name": "Nhẹ nhàng · Gốc", "look": "none", "per_photo": 3.0, "transition": "fade", )"
            R"("ken_burns": true, "fit": "blur", "title_style": "script", "title_color": "#ffffff"})");
  // n counts from 1 like the ids, so TK045 is list[44]. In these rows the look is entry (n - 1) /
  // 10 of LOOKS: 44 / 10 gives 4, "vintage", and 99 / 10 gives 9, "teal". The part of the name
  // after the dot is that look's label.
  const struct {
    int n;
    const char* id;
    const char* name;
    const char* look;
    double per_photo;
    const char* transition;
    const char* color;
  } rows[] = {
      {11, "TK011", "Nhẹ nhàng · Ấm áp", "warm", 3.0, "fade", "#ffffff"},
      {45, "TK045", "Phóng to · Vintage", "vintage", 2.0, "zoom", "#fff2cc"},
      {100, "TK100", "Kể chuyện · Teal & cam", "teal", 2.5, "mix", "#ffffff"},
  };
  for (const auto& r : rows) {
    const jsonio::Json& p = list[r.n - 1];
    EXPECT_EQ(p["id"], r.id);
    EXPECT_EQ(p["name"], r.name);
    EXPECT_EQ(p["look"], r.look);
    EXPECT_EQ(p["per_photo"], r.per_photo);
    EXPECT_EQ(p["transition"], r.transition);
    EXPECT_EQ(p["title_color"], r.color);
  }
  // A set drops duplicates, so a size of 100 means that no id occurs twice.
  std::set<std::string> ids;
  for (const auto& p : list) ids.insert(p["id"].get<std::string>());
  EXPECT_EQ(ids.size(), 100u);
  // A second call must build the same preset again.
  EXPECT_EQ(jsonio::dump_line(slideshow::presets()[57]), jsonio::dump_line(list[57]));
}

}  // namespace
