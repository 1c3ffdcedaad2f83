// The templates' numbers, checked by pixel probes on flat-colour photos and
// by the fonts they ask for.
#include "standeekit.h"

#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

using standee::StandeeSpec;
using standeekit::at;
using standeekit::diff;

namespace {

const QColor RED(200, 30, 30);
const QColor WHITE(255, 255, 255);

struct Flat {
  fixtures::TempDir dir;
  QString photo = standeekit::flat_photo(dir.file("red.png"), 300, 400, RED);
};

StandeeSpec spec_of(const QString& tmpl, const QString& photo, const QString& accent = "#000000") {
  StandeeSpec s;
  s.template_ = tmpl;
  s.photo = photo;
  s.bg = "#ffffff";
  s.accent = accent;
  return s;
}

// Darkest red channel in the rows [y0, y1) and columns [x0, x1).
int darkest(const QImage& im, int x0, int x1, int y0, int y1) {
  int lo = 255;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) lo = std::min(lo, at(im, x, y).red());
  return lo;
}

}  // namespace

TEST(StandeeTemplates, NowPlayingGeometryAndFonts) {
  Flat f;
  standeekit::Catalogue cat;
  const QImage im = standee::render(spec_of("now_playing", f.photo), 520);
  // pad 41, pw 438, ph 459, top 52.
  EXPECT_EQ(at(im, 41, 52), RED);
  EXPECT_EQ(at(im, 41 + 437, 52 + 458), RED);
  EXPECT_EQ(at(im, 40, 100), WHITE);
  EXPECT_EQ(at(im, 41 + 438, 100), WHITE);
  EXPECT_EQ(at(im, 200, 51), WHITE);
  EXPECT_EQ(at(im, 200, 52 + 459), WHITE);
  using standee::SANS;
  using standee::SANS_B;
  using standee::SERIF;
  using standee::SERIF_B;
  EXPECT_EQ(cat.px_of(SANS_B()), std::vector<int>{15});
  EXPECT_EQ(cat.px_of(SERIF_B()), std::vector<int>{36});
  EXPECT_EQ(cat.px_of(SANS()), (std::vector<int>{18, 13, 13}));
  ASSERT_FALSE(cat.px_of(SERIF()).empty());
  EXPECT_EQ(cat.px_of(SERIF()).front(), 29);  // step 9 u = 46.8
  // The knob: a circle on the bar at kx = 41 + 0.62 × 438.
  const int kx = 41 + int(0.62 * 438), bar = int(52 + 459 + 30 * 5.2);
  EXPECT_LE(diff(at(im, kx, bar + 2), QColor(0, 0, 0)), 10);

  // At print size the lyric font starts at 131.
  cat.clear();
  standee::render(spec_of("now_playing", f.photo));
  EXPECT_EQ(cat.px_of(SERIF()).front(), 131);
}

TEST(StandeeTemplates, LyricLinesColoursAndCount) {
  standeekit::Catalogue cat;
  StandeeSpec s = spec_of("now_playing", QString());
  s.lyrics.clear();
  for (int i = 0; i < 12; ++i) s.lyrics << QStringLiteral("lyric line number %1").arg(i);
  s.lyrics << QStringLiteral("WWWWWWWWWWWWWWWWWWWW thirteenth");
  const QImage im = standee::render(s, 520);
  // Lyrics start at 797 with a step of (1387 − 62.4 − 797) / 12.
  const double y0 = 797, step = (1387 - 62.4 - 797) / 12;
  const int dim = int(0.55 * 0 + 0.45 * 255);
  for (int i = 0; i < 12; ++i) {
    const int lo = darkest(im, 41, 479, int(y0 + i * step), int(y0 + i * step + step * 0.8));
    if (i == 2 || i == 3)
      EXPECT_LT(lo, 60) << i;
    else
      EXPECT_GE(lo, dim - 2) << i;
    EXPECT_LT(lo, 200) << "line " << i << " drawn";
  }
  // Nothing between the twelfth line and the date line.
  EXPECT_EQ(darkest(im, 0, 520, int(y0 + 12 * step), 1347), 255);
}

// The block's own loop steps by 2 px down to 8 or 7; a line still too wide
// then shrinks on until it fits the page.
TEST(StandeeTemplates, LyricFitStepsByTwoThenFitsTheLines) {
  standeekit::Catalogue cat;
  const struct {
    int width, first;
    std::vector<int> sizes;
  } cases[] = {{218, 12, {12, 10, 8}}, {215, 11, {11, 9, 7}}};
  for (const auto& c : cases) {
    StandeeSpec s = spec_of("now_playing", QString());
    s.lyrics = {QString(200, QChar('W')), "short"};
    s.lyrics << "a" << "b" << "c" << "d" << "e" << "f";
    cat.clear();
    standee::render(s, c.width);
    const std::vector<int> asked = cat.px_of(standee::SERIF());
    ASSERT_GT(asked.size(), c.sizes.size()) << c.width;
    EXPECT_EQ(std::vector<int>(asked.begin(), asked.begin() + c.sizes.size()), c.sizes) << c.width;
    EXPECT_LT(asked.back(), c.sizes.back()) << c.width;
  }
  // Only the line with the most characters steers the 2 px loop: many
  // narrow letters fit at the first size, and the wide shorter line is then
  // shrunk on its own until it fits.
  StandeeSpec s = spec_of("now_playing", QString());
  s.lyrics = {QString(40, QChar('i')), QString(30, QChar('W'))};
  cat.clear();
  standee::render(s, 520);
  const std::vector<int> asked = cat.px_of(standee::SERIF());
  ASSERT_GE(asked.size(), 2u);
  EXPECT_EQ(asked.front(), 29);
  EXPECT_NE(asked[1], 27);
  EXPECT_LT(asked.back(), 29);
}

TEST(StandeeTemplates, NoLyricsWhereThePageIsTooShort) {
  standeekit::Catalogue cat;
  for (const char* size : {"60x90 cm", "A3 29.7x42"}) {
    StandeeSpec s = spec_of("now_playing", QString());
    s.size = size;
    cat.clear();
    const QImage with = standee::render(s, 520);
    EXPECT_TRUE(cat.px_of(standee::SERIF()).empty()) << size;
    s.lyrics.clear();
    EXPECT_EQ(standee::render(s, 520), with) << size;
  }
}

TEST(StandeeTemplates, PolaroidCardShadowAndBackground) {
  Flat f;
  standeekit::Catalogue cat;
  const QImage im = standee::render(spec_of("polaroid", f.photo), 520);
  // Background: 0.45 × white + 0.55 × red, the blur of a flat photo flat.
  const QColor mix(int(255 + 0.55 * (200 - 255)), int(255 + 0.55 * (30 - 255)), int(255 + 0.55 * (30 - 255)));
  EXPECT_LE(diff(at(im, 3, 1380), mix), 2);
  EXPECT_LE(diff(at(im, 3, 3), mix), 2);
  // The card's photo in its middle, its white margin beside it; the shadow
  // darkens the background below the card.
  EXPECT_LE(diff(at(im, 260, 166 + 230), RED), 3);
  EXPECT_LE(diff(at(im, 260 - 198, 166 + 230), QColor(252, 252, 250)), 4);
  EXPECT_LT(at(im, 260, 166 + 560).green(), mix.green() - 10);
  EXPECT_EQ(cat.px_of(standee::SCRIPT()), std::vector<int>{29});
  EXPECT_EQ(cat.px_of(standee::SERIF_B()), std::vector<int>{36});
  EXPECT_EQ(cat.px_of(standee::SANS()), (std::vector<int>{18, 15}));
}

TEST(StandeeTemplates, ArchWindowAndRim) {
  Flat f;
  standeekit::Catalogue cat;
  const QImage im = standee::render(spec_of("arch", f.photo), 520);
  // Window 395 × 693 at (62, 110): straight sides below a half circle.
  EXPECT_EQ(at(im, 62 + 2, 110 + 600), RED);
  EXPECT_EQ(at(im, 62 + 392, 110 + 690), RED);
  EXPECT_EQ(at(im, 62 + 197, 110 + 2), RED);
  EXPECT_EQ(at(im, 62 + 5, 110 + 10), WHITE);
  EXPECT_EQ(at(im, 60, 110 + 600), WHITE);
  EXPECT_EQ(at(im, 62 + 197, 110 + 694), WHITE);
  // The rim 1.5 u above the window's top, one pixel wide.
  int dark = 0;
  for (int y = 95; y < 110; ++y) dark += at(im, 62 + 197, y).red() < 128;
  EXPECT_EQ(dark, 1);
  EXPECT_EQ(cat.px_of(standee::SCRIPT()), std::vector<int>{31});
}

TEST(StandeeTemplates, FrameBorders) {
  Flat f;
  standeekit::Catalogue cat;
  const struct {
    std::optional<int> width;
    int m, outer, inner_at, inner;
  } cases[] = {{520, 20, 1, 28, 1}, {std::nullopt, 94, 8, 131, 2}};
  for (const auto& c : cases) {
    const QImage im = standee::render(spec_of("frame", f.photo), c.width);
    const int y = im.height() / 2;
    for (int x = c.m; x < c.m + c.outer; ++x) EXPECT_EQ(at(im, x, y), QColor(0, 0, 0)) << x;
    EXPECT_EQ(at(im, c.m + c.outer, y), WHITE);
    EXPECT_EQ(at(im, c.m - 1, y), WHITE);
    int dark = 0;
    for (int x = c.m + c.outer + 1; x < c.inner_at + 6; ++x) dark += at(im, x, y).red() < 128;
    EXPECT_EQ(dark, c.inner) << im.width();
    // The right border mirrors the left one.
    EXPECT_EQ(at(im, im.width() - c.m - 1, y), QColor(0, 0, 0));
  }
}

TEST(StandeeTemplates, ClassOfGradientRows) {
  Flat f;
  standeekit::Catalogue cat;
  const QColor ac(20, 60, 200);
  StandeeSpec s = spec_of("class_of", f.photo, ac.name());
  const QImage im = standee::render(s, 520);
  // Band of 624 rows from 763; alpha 0, 75 and 199 at rows 0, 312, 623.
  const struct {
    int row, alpha;
  } rows[] = {{762, 0}, {763, 0}, {763 + 312, 75}, {1386, 199}};
  for (const auto& r : rows) {
    auto over = [&](int a, int p) { return (a * r.alpha + p * (255 - r.alpha) + 127) / 255; };
    const QColor want(over(ac.red(), RED.red()), over(ac.green(), RED.green()), over(ac.blue(), RED.blue()));
    EXPECT_LE(diff(at(im, 3, r.row), want), 1) << r.row;
  }
  // An empty title shows "CLASS OF 2026": the same pixels as that title.
  s.title.clear();
  StandeeSpec t = s;
  t.title = "CLASS OF 2026";
  EXPECT_EQ(standee::render(s, 520), standee::render(t, 520));
  EXPECT_EQ(cat.px_of(standee::SANS_B()).front(), 52);
}

TEST(StandeeTemplates, TextRulesOfTheCentredTemplates) {
  standeekit::Catalogue cat;
  auto draw = [](const char* tmpl, auto change) {
    StandeeSpec s;
    s.template_ = tmpl;
    change(s);
    return standee::render(s, 156);
  };
  // welcome draws its fixed greeting whatever the record says; split writes
  // the greeting in capitals; names draws only the first two parts.
  EXPECT_EQ(draw("welcome", [](StandeeSpec& s) { s.welcome = "Xin chào"; }), draw("welcome", [](StandeeSpec&) {}));
  EXPECT_EQ(draw("split", [](StandeeSpec& s) { s.welcome = QStringLiteral("chào mừng"); }),
            draw("split", [](StandeeSpec& s) { s.welcome = QStringLiteral("CHÀO MỪNG"); }));
  EXPECT_EQ(draw("names", [](StandeeSpec& s) { s.subtitle = "An & Binh & Chi"; }),
            draw("names", [](StandeeSpec& s) { s.subtitle = "An  &Binh"; }));
  EXPECT_NE(draw("arch", [](StandeeSpec& s) { s.welcome = "Xin chào"; }), draw("arch", [](StandeeSpec&) {}));
  // Couple lines: one name line per part and the "&" line, 9 u apart in welcome.
  cat.clear();
  draw("welcome", [](StandeeSpec& s) { s.subtitle = "An & Binh"; });
  EXPECT_EQ(cat.px_of(standee::SERIF_B()), std::vector<int>{11});
}
