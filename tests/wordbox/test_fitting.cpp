// Moving, re-wrapping, shrinking and restoring texts (monospace measurer:
// glyphs 0.5 size wide, lines 1.2 sizes tall, box centred on the anchor).
#include "api.h"

#include <gtest/gtest.h>

#include <cmath>

using api::TextItem;
using wordbox::Box;

namespace {

constexpr int W = 1400;
const QString WORDS8 = "abcd abcd abcd abcd abcd abcd abcd abcd";  // 39 characters

QString words(int n) {
  QStringList w;
  for (int i = 0; i < n; ++i) w << "abcd";
  return w.join(' ');
}

struct Fields {
  double x, y, size, wrap;
  bool operator==(const Fields&) const = default;
};
Fields fields(const TextItem& t) { return {t.x, t.y, t.size, t.wrap}; }

// A single page (aspect 1.5, raster 1400 x 933) with a photo over its left 40 %.
struct LeftPhoto {
  api::Project prj{30, 20};
  api::Spread sp{{api::Cell(0.0, 0.0, 0.4, 1.0, "a.jpg")}};
  int H = 933;
  TextItem& add(const QString& text, double x, double y) {
    sp.texts.emplace_back(text, x, y);
    return sp.texts.back();
  }
};

double overlap(const Box& a, const Box& b) { return wordbox::_overlap(a, {b}); }

}  // namespace

TEST(TextFitting, RasterHeight) {
  EXPECT_EQ(wordbox::raster_height(1.5), 933);
  EXPECT_EQ(wordbox::raster_height(2.0), 700);
  EXPECT_EQ(wordbox::raster_height(1400.0 / 2.5), 2);  // exact half goes to even
  EXPECT_EQ(wordbox::raster_height(1400.0 / 3.5), 4);
  EXPECT_EQ(wordbox::raster_height(1e6), 1);
}

TEST(TextFitting, ItemsThatAreNeverTouched) {
  LeftPhoto s;
  s.sp.cells = {api::Cell(0, 0, 1, 1, "a.jpg")};
  TextItem& hidden = s.add("Ẩn", 0.5, 0.5);
  hidden.hidden = true;
  TextItem& image = s.add("", 0.5, 0.5);
  image.png = "logo.png";
  s.add("  \n ", 0.5, 0.5);
  s.add("", 0.3, 0.3);
  const auto before = s.sp.texts;
  for (auto& t : s.sp.texts) EXPECT_FALSE(api::fit_text(s.prj, s.sp, t));
  EXPECT_EQ(api::fit_spread(s.prj, s.sp), 0);
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(fields(s.sp.texts[i]), fields(before[i]));
}

TEST(TextFitting, ClearTextStaysEvenOverAnotherText) {
  LeftPhoto s;
  s.add("Chúc mừng", 0.7, 0.5);
  s.add("Chúc mừng", 0.7, 0.5);
  EXPECT_EQ(api::fit_spread(s.prj, s.sp), 0);
  EXPECT_EQ(fields(s.sp.texts[0]), (Fields{0.7, 0.5, 0.05, 0.0}));
  EXPECT_EQ(fields(s.sp.texts[1]), (Fields{0.7, 0.5, 0.05, 0.0}));
}

TEST(TextFitting, InPlaceRewrapByAlignment) {
  // 39 characters at x = 0.7 overrun the photo and the page; the free
  // interval at their height is 581..1379 (photo edge 560 + 21, page - 21).
  struct Case {
    const char* align;
    double want_x0, want_x1;  // expected box edges, NaN = not checked
    double want_x;
  };
  const double nan = std::nan("");
  const std::vector<Case> cases = {
      {"left", 581.0, nan, nan}, {"right", nan, 1379.0, nan}, {"center", nan, nan, 0.7}};
  for (const auto& c : cases) {
    LeftPhoto s;
    TextItem& t = s.add(WORDS8, 0.7, 0.5);
    t.align = c.align;
    ASSERT_TRUE(api::fit_text(s.prj, s.sp, t)) << c.align;
    EXPECT_EQ(t.y, 0.5);
    EXPECT_EQ(t.size, 0.05);
    EXPECT_DOUBLE_EQ(t.wrap, (1379.0 - 581.0) / W * 0.96);
    const Box b = api::text_bbox(t, W, s.H);
    EXPECT_GE(b.x0, 581.0 - 1e-9) << c.align;
    EXPECT_LE(b.x1, 1379.0 + 1e-9) << c.align;
    if (!std::isnan(c.want_x0)) {
      EXPECT_NEAR(b.x0, c.want_x0, 1e-9) << c.align;
    }
    if (!std::isnan(c.want_x1)) {
      EXPECT_NEAR(b.x1, c.want_x1, 1e-9) << c.align;
    }
    if (!std::isnan(c.want_x)) {
      EXPECT_DOUBLE_EQ(t.x, c.want_x) << c.align;
    }
  }
  // A centred text is moved only as far as the interval needs.
  LeftPhoto s;
  TextItem& t = s.add("Chúc mừng hạnh phúc!", 0.45, 0.5);
  ASSERT_TRUE(api::fit_text(s.prj, s.sp, t));
  EXPECT_NEAR(api::text_bbox(t, W, s.H).x0, 581.0, 1e-9);
}

TEST(TextFitting, WrapNeverExceedsTheCap) {
  struct Case {
    double wrap, want;
  };
  for (const auto& c : {Case{0.0, (1379.0 - 581.0) / W * 0.96}, Case{0.3, 0.3}}) {
    LeftPhoto s;
    TextItem& t = s.add(WORDS8, 0.45, 0.5);
    t.wrap = c.wrap;
    ASSERT_TRUE(api::fit_text(s.prj, s.sp, t)) << c.wrap;
    EXPECT_DOUBLE_EQ(t.wrap, c.want) << c.wrap;
  }
}

TEST(TextFitting, OrderOfTries) {
  // Under a photo covering the whole spread nothing fits: every try is made
  // and the text comes back as it was.
  struct Case {
    double y;
    std::vector<double> first_moves;
    std::size_t moves_per_size;
  };
  const std::vector<Case> cases = {{0.5, {0.488, 0.512, 0.476, 0.524}, 78}, {0.04, {0.052, 0.064, 0.076}, 59}};
  for (const auto& c : cases) {
    LeftPhoto s;
    s.sp.cells = {api::Cell(0, 0, 1, 1, "a.jpg")};
    TextItem& t = s.add("Chúc mừng", 0.3, c.y);
    std::vector<std::pair<double, double>> seen;  // (size, y) of every measurement
    auto rec = [&](const TextItem& m, int w, int h) {
      if (&m == &t) seen.emplace_back(m.size, m.y);
      return mono::box(m, w, h);
    };
    EXPECT_FALSE(api::fit_text_with(s.prj, s.sp, t, rec));
    EXPECT_EQ(fields(t), (Fields{0.3, c.y, 0.05, 0.0}));
    // Where it stands, the clearance test, six sizes in place, then moves.
    ASSERT_EQ(seen.size(), 2 + 6 + 5 * c.moves_per_size) << c.y;
    const double in_place[] = {1.0, 0.9, 0.8, 0.7, 0.62, 0.55};
    for (int i = 0; i < 6; ++i) {
      EXPECT_DOUBLE_EQ(seen[2 + i].first, 0.05 * in_place[i]);
      EXPECT_EQ(seen[2 + i].second, c.y);
    }
    const double moving[] = {1.0, 0.85, 0.7, 0.6, 0.5};
    for (int k = 0; k < 5; ++k) {
      for (std::size_t j = 0; j < c.moves_per_size; ++j) {
        const auto& [size, y] = seen[8 + k * c.moves_per_size + j];
        EXPECT_DOUBLE_EQ(size, 0.05 * moving[k]);
        EXPECT_GT(y, 0.03);
        EXPECT_LT(y, 0.97);
      }
    }
    for (std::size_t j = 0; j < c.first_moves.size(); ++j) EXPECT_NEAR(seen[8 + j].second, c.first_moves[j], 1e-12);
  }
}

TEST(TextFitting, FailedSearchRestoresAColumnFit) {
  LeftPhoto s;
  s.sp.cells = {api::Cell(0, 0, 1, 1, "a.jpg")};
  TextItem& t = s.add(words(20), 0.37, 0.5);
  t.wrap = 0.0;
  const Fields before = fields(t);
  std::vector<double> wraps;
  auto rec = [&](const TextItem& m, int w, int h) {
    wraps.push_back(m.wrap);
    return mono::box(m, w, h);
  };
  EXPECT_FALSE(api::fit_text_with(s.prj, s.sp, t, rec));
  EXPECT_NE(std::find(wraps.begin(), wraps.end(), 1.0), wraps.end()) << "the column fit was tried";
  EXPECT_EQ(fields(t), before);
}

TEST(TextFitting, ColumnFitAlone) {
  // Photos above and below x 140..700; a 99-character paragraph between them.
  struct Case {
    const char* align;
    double want_x;
  };
  for (const auto& c : {Case{"center", 0.3}, Case{"left", 0.32}}) {
    LeftPhoto s;
    s.sp.cells = {api::Cell(0.1, 0.0, 0.4, 0.3, "a.jpg"), api::Cell(0.1, 0.7, 0.4, 0.3, "b.jpg")};
    TextItem& t = s.add(words(20), 0.32, 0.5);
    t.align = c.align;
    ASSERT_TRUE(api::fit_text(s.prj, s.sp, t)) << c.align;
    EXPECT_DOUBLE_EQ(t.wrap, 0.4) << c.align;
    EXPECT_DOUBLE_EQ(t.x, c.want_x) << c.align;
    EXPECT_EQ(t.y, 0.5);
    EXPECT_EQ(t.size, 0.05);
  }
}

TEST(TextFitting, MovesToTheNearestGapUpFirst) {
  // Double page (raster 1400 x 700); a band of photo across the left page.
  api::Project prj(60, 30);
  api::Spread sp({api::Cell(0.0, 0.3, 0.5, 0.4, "a.jpg")});
  sp.texts.emplace_back("Hạnh phúc", 0.25, 0.5);
  TextItem& t = sp.texts.back();
  ASSERT_TRUE(api::fit_text(prj, sp, t));
  EXPECT_NEAR(t.y, 0.5 - 20 * 0.012, 1e-12);  // first height whose box clears the band, above
  EXPECT_EQ(t.size, 0.05);
  const Box b = api::text_bbox(t, W, 700);
  EXPECT_LE(b.y1, 210.0);
  EXPECT_LE(b.x1, 700.0);
}

TEST(TextFitting, SpineRule) {
  api::Project prj(60, 30);
  // A centred title across the spine and clear of the frames stays.
  api::Spread title({api::Cell(0.0, 0.6, 0.5, 0.4, "a.jpg")});
  title.texts.emplace_back(QString(30, QChar('T')), 0.5, 0.2);
  EXPECT_FALSE(api::fit_text(prj, title, title.texts.back()));
  EXPECT_EQ(fields(title.texts.back()), (Fields{0.5, 0.2, 0.05, 0.0}));
  // Anchored at 0.4 it straddles the spine without being central: it is
  // re-wrapped onto its own page, ending at the spine.
  api::Spread off;
  off.texts.emplace_back(QString(30, QChar('T')), 0.4, 0.2);
  TextItem& t = off.texts.back();
  ASSERT_TRUE(api::fit_text(prj, off, t));
  const Box b = api::text_bbox(t, W, 700);
  EXPECT_LE(b.x1, 700.0 + 1e-9);
  EXPECT_EQ(t.y, 0.2);
}

TEST(TextFitting, BoundsConfineTheText) {
  LeftPhoto s;
  s.sp.cells.clear();
  TextItem& t = s.add("Chúc mừng", 0.3, 0.5);
  EXPECT_FALSE(api::fit_text(s.prj, s.sp, t));
  ASSERT_TRUE(api::fit_text(s.prj, s.sp, t, std::make_pair(0.5, 1.0)));
  const Box b = api::text_bbox(t, W, s.H);
  EXPECT_NEAR(b.x0, 721.0, 1e-9);
  EXPECT_EQ(t.y, 0.5);
}

TEST(TextFitting, SpreadOrderAndPlacedTexts) {
  LeftPhoto s;
  s.add("Chúc mừng hạnh phúc!", 0.45, 0.5);
  s.add("Chúc mừng hạnh phúc!", 0.45, 0.5);
  LeftPhoto lone = s;  // the same spread, fitted text by text without the placed list

  EXPECT_EQ(api::fit_spread(s.prj, s.sp), 2);
  const TextItem &a = s.sp.texts[0], &b = s.sp.texts[1];
  EXPECT_EQ(a.y, 0.5);
  EXPECT_LT(b.y, 0.5);
  EXPECT_EQ(overlap(api::text_bbox(a, W, s.H), api::text_bbox(b, W, s.H)), 0.0);

  // Without the placed list the second text overlapped the first where it
  // stood, so the first is no obstacle and both end at the same place.
  ASSERT_TRUE(api::fit_text(lone.prj, lone.sp, lone.sp.texts[0]));
  ASSERT_TRUE(api::fit_text(lone.prj, lone.sp, lone.sp.texts[1]));
  EXPECT_EQ(fields(lone.sp.texts[1]), fields(lone.sp.texts[0]));

  // A text list limits the work.
  LeftPhoto only;
  only.add("Chúc mừng hạnh phúc!", 0.45, 0.5);
  only.add("Chúc mừng hạnh phúc!", 0.45, 0.3);
  EXPECT_EQ(api::fit_spread(only.prj, only.sp, std::vector<TextItem*>{}), 0);
  EXPECT_EQ(api::fit_spread(only.prj, only.sp, std::vector<TextItem*>{&only.sp.texts[1]}), 1);
  EXPECT_EQ(only.sp.texts[0].x, 0.45);
}

TEST(TextFitting, WholeProject) {
  api::Project empty(30, 20);
  EXPECT_EQ(api::fit_project(empty), 0);
  LeftPhoto s;
  s.add("Chúc mừng hạnh phúc!", 0.45, 0.5);
  s.add("Bên phải", 0.8, 0.2);
  api::Project prj(30, 20);
  prj.spreads = {s.sp, s.sp, api::Spread()};
  EXPECT_EQ(api::fit_project(prj), 2);
}

TEST(TextFitting, OtherItemsAsObstacles) {
  // An image item right of the free interval narrows it; a hidden one does not.
  struct Case {
    bool hidden;
    double want_wrap;
  };
  for (const auto& c : {Case{false, (889.0 - 581.0) / W * 0.96}, Case{true, (1379.0 - 581.0) / W * 0.96}}) {
    LeftPhoto s;
    TextItem& img = s.add("", 0.75, 0.5);
    img.png = "hoa.png";
    img.png_w = 0.2;
    img.hidden = c.hidden;
    s.add("Chúc mừng hạnh phúc!", 0.45, 0.5);
    ASSERT_TRUE(api::fit_text(s.prj, s.sp, s.sp.texts[1])) << c.hidden;
    EXPECT_DOUBLE_EQ(s.sp.texts[1].wrap, c.want_wrap) << c.hidden;
    EXPECT_EQ(s.sp.texts[1].y, 0.5);
  }
}

// A text a fill made longer shrinks about its anchor into its page: the half
// of a double page that holds its anchor, the spread when the anchor sits by
// the spine or the album is a single page. Texts that did not grow, or still
// fit, are left alone.
TEST(TextFitting, KeepInPageAfterAFill) {
  const api::Project dbl(60, 30), single(30, 20);  // rasters 1400 x 700 and 1400 x 933
  struct Case {
    const api::Project* prj;
    double x, size;
    QString before, after;
    bool changes;
    double left, right;  // the page, in pixels
  };
  const QString sample = "Thanh Van & Hoang Long";                   // 22 characters
  const QString longer = "Thu HuongDuc Manh Nguyen & Hoang Long";    // 37 characters
  const Case cases[] = {
      {&dbl, 0.25, 0.06, sample, longer, true, 0, 700},          // 37 * 21 = 777 px > the left page
      {&dbl, 0.75, 0.06, sample, longer, true, 700, 1400},       // the right page
      {&dbl, 0.5, 0.06, sample, longer, false, 0, 1400},         // by the spine: the spread, 777 px fits
      {&dbl, 0.25, 0.02, sample, longer, false, 0, 700},         // longer yet still inside
      {&dbl, 0.25, 0.06, longer, sample, false, 0, 700},         // shorter: not moved even if it stuck out
      {&single, 0.5, 0.06, sample, longer + " " + longer, true, 0, 1400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after.toStdString() + " at " + std::to_string(c.x));
    TextItem before(c.before, c.x, 0.5);
    before.size = c.size;
    TextItem t = before;
    t.text = c.after;
    EXPECT_EQ(wordbox::keep_in_page(*c.prj, t, before, api::MONO), c.changes);
    EXPECT_DOUBLE_EQ(t.x, c.x);
    EXPECT_DOUBLE_EQ(t.y, 0.5);
    if (!c.changes) {
      EXPECT_DOUBLE_EQ(t.size, c.size);
      continue;
    }
    EXPECT_LT(t.size, c.size);
    const int H = wordbox::raster_height(c.prj->aspect());
    const Box b = mono::box(t, W, H);
    EXPECT_GE(b.x0, c.left);
    EXPECT_LE(b.x1, c.right);
  }
}

// What fitting could not clear is counted: visible texts only.
TEST(TextFitting, UnclearedTextsAreCounted) {
  api::Project p(60, 30);
  api::Spread s{{api::Cell(0, 0, 1, 1, "a.jpg")}};
  s.texts.emplace_back("Tren anh", 0.5, 0.5);
  s.texts.emplace_back("An", 0.3, 0.3).hidden = true;
  s.texts.emplace_back("", 0.3, 0.3).png = "khoi.png";
  EXPECT_EQ(wordbox::_uncleared(p, s, api::MONO), 1);
  s.cells = {api::Cell(0, 0, 0.5, 1, "a.jpg")};
  s.texts[0].x = 0.75;
  EXPECT_EQ(wordbox::_uncleared(p, s, api::MONO), 0);
}

// A text that fitting places keeps 3 mm of the print from every outer edge,
// at any print size: on a 1400 x 933 raster that is 14 px at 30 x 20 cm and
// 7 px at 60 x 40 cm, across and down. Top and bottom: two lines 70 px tall
// over a photo that leaves a strip 79 px high at one edge; the first
// candidate clear of the photo at full size lies 6 px from the edge, so the
// text moves there only smaller. Left and right: an unbreakable line under a
// photo column that bleeds off the side; fitted to the column it would touch
// the edge, so it is moved in.
TEST(TextFitting, PlacedTextsKeepClearOfTheTrim) {
  const double two_lines = 70 / (2.4 * 933);
  const QString line = QString(64, QChar('a'));
  const struct {
    const char* edge;
    api::Cell photo;
    QString text;
    double x, y, size;
    bool shrinks;
  } cases[] = {{"bottom", api::Cell(0, 0, 1, 0.915, "a.jpg"), "Trăm năm\nhạnh phúc", 0.5, 0.86, two_lines, true},
               {"top", api::Cell(0, 0.085, 1, 0.915, "a.jpg"), "Trăm năm\nhạnh phúc", 0.5, 0.14, two_lines, true},
               {"left", api::Cell(0, 0, 0.3, 0.6, "a.jpg"), line, 0.15, 0.8, 0.03, false},
               {"right", api::Cell(0.7, 0, 0.3, 0.6, "a.jpg"), line, 0.85, 0.8, 0.03, false}};
  for (const auto& size : {std::pair(30.0, 20.0), std::pair(60.0, 40.0)}) {
    const double mx = 0.3 / size.first * W, my = 0.3 / size.second * 933;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.edge) + " at " + std::to_string(size.first));
      api::Project prj(size.first, size.second);
      api::Spread sp{{c.photo}};
      sp.texts.emplace_back(c.text, c.x, c.y);
      TextItem& t = sp.texts.back();
      t.size = c.size;
      ASSERT_TRUE(api::fit_text(prj, sp, t));
      const Box b = api::text_bbox(t, W, 933);
      EXPECT_GE(b.x0, mx);
      EXPECT_LE(b.x1, W - mx);
      EXPECT_GE(b.y0, my);
      EXPECT_LE(b.y1, 933 - my);
      EXPECT_TRUE(wordbox::keeps_trim(prj, b, W, 933));
      EXPECT_TRUE(api::clear(t, api::cells_px(prj, sp, W, 933), W, 933));
      EXPECT_EQ(t.size < c.size, c.shrinks);
    }
  }
  // A text the user placed by the edge, clear of the photos, stays there.
  api::Project prj(30, 20);
  api::Spread sp{{api::Cell(0, 0, 1, 0.5, "a.jpg")}};
  sp.texts.emplace_back("Trăm năm hạnh phúc", 0.5, 0.985);
  sp.texts.back().size = 0.02;  // 22 px tall, 3 px from the bottom edge
  EXPECT_FALSE(api::fit_text(prj, sp, sp.texts.back()));
  EXPECT_DOUBLE_EQ(sp.texts.back().y, 0.985);
  sp.texts.back().x = 0.062;  // and 3 px from the left edge (168 px wide)
  EXPECT_FALSE(api::fit_text(prj, sp, sp.texts.back()));
  EXPECT_DOUBLE_EQ(sp.texts.back().x, 0.062);
}

// Quotes on a spread without free space: each goes to the first place, its
// own and then the vertical candidates, where it covers no other text.
TEST(TextFitting, ClearOfTextsOnAFullSpread) {
  api::Project prj(60, 30);  // 1400 x 700, 3 mm = 7 px
  api::Spread sp{{api::Cell(0, 0, 0.5, 1, "a.jpg"), api::Cell(0.5, 0, 0.5, 1, "b.jpg")}};
  for (int i = 0; i < 3; ++i) {
    sp.texts.emplace_back("Yêu là cùng nhau\nnhìn về một hướng", 0.75, 0.86);
    sp.texts.back().wrap = 0.36;
    ASSERT_FALSE(api::fit_text(prj, sp, sp.texts.back()));
    ASSERT_TRUE(wordbox::clear_of_texts(prj, sp, sp.texts.back(), api::MONO)) << i;
  }
  std::vector<Box> boxes;
  for (const TextItem& t : sp.texts) {
    const Box b = api::text_bbox(t, W, 700);
    EXPECT_GE(b.y0, 7.0);
    EXPECT_LE(b.y1, 693.0);
    EXPECT_DOUBLE_EQ(t.x, 0.75);
    for (const Box& o : boxes) EXPECT_EQ(overlap(b, o), 0.0);
    boxes.push_back(b);
  }
  // The first keeps its own place; the next ones take the nearest free
  // candidates, upward first.
  EXPECT_DOUBLE_EQ(sp.texts[0].y, 0.86);
  EXPECT_LT(sp.texts[1].y, 0.86);
  // No place at all: the text stays where it was.
  api::Spread tiny{{api::Cell(0, 0, 1, 1, "a.jpg")}};
  tiny.texts.emplace_back(QStringList(30, "abcd").join('\n'), 0.5, 0.5);  // taller than the page
  tiny.texts.emplace_back("Yêu là cùng nhau", 0.5, 0.5);
  EXPECT_FALSE(wordbox::clear_of_texts(prj, tiny, tiny.texts.back(), api::MONO));
  EXPECT_DOUBLE_EQ(tiny.texts.back().y, 0.5);
}
