// Putting templates on spreads and pages, and planning albums.
#include "tplkit.h"

#include "render/render.h"
#include "templates/store.h"
#include "templates/templates.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

using tplkit::make;

// Each test starts with a new store holding two templates, t-mixed for a 2:1 spread and t-page for
// a square page, plus five photos. Width to height is about 0.67 and 0.56 for the tall photos and
// 1.5, 1.78 and 2.0 for the wide ones, so matching by proportion has one clear answer.
struct Fixture : ::testing::Test {
  tplkit::Store st;
  fixtures::TempDir pics;
  QString tall1, tall2, wide1, wide2, wide3;

  void SetUp() override {
    // 2:1 spread: a tall frame on the left page, a wide one and a tall one on the right.
    st.write(make("t-mixed", "Hỗn hợp", "cuoi", 2.0,
                  {{0.0, 0.0, 0.5, 1.0}, {0.55, 0.1, 0.4, 0.4}, {0.7, 0.55, 0.1, 0.4}}));
    auto page = make("t-page", "Trang chữ", "cuoi", 1.0, {{0.1, 0.1, 0.8, 0.5}, {0.1, 0.65, 0.38, 0.25}});
    // The order matters: tests reach these as texts[0] for the couple, texts[1] for the date and
    // texts[2] for the studio.
    page["texts"] = jsonio::Json::array(
        {{{"text", "Thanh Vân & Hoàng Long"}, {"x", 0.5}, {"y", 0.95}, {"size", 0.05}, {"role", "couple"}},
         {{"text", "12.10.2025"}, {"x", 0.75}, {"y", 0.8}, {"size", 0.03}, {"role", "date"}},
         {{"text", "TÊN STUDIO"}, {"x", 0.75}, {"y", 0.9}, {"size", 0.02}, {"role", "studio"}}});
    st.write(page);
    tall1 = tplkit::photo(pics.path(), "tall1.jpg", 200, 300);
    tall2 = tplkit::photo(pics.path(), "tall2.jpg", 180, 320);
    wide1 = tplkit::photo(pics.path(), "wide1.jpg", 300, 200);
    wide2 = tplkit::photo(pics.path(), "wide2.jpg", 320, 180);
    wide3 = tplkit::photo(pics.path(), "wide3.jpg", 400, 200);
  }
};

// The pointer leads into s.cells, so it is good only until the cells change. Gives nullptr when
// the photo is in no cell.
const project::Cell* cell_with(const project::Spread& s, const QString& photo) {
  for (const auto& c : s.cells)
    if (c.photo == photo) return &c;
  return nullptr;
}

TEST_F(Fixture, FullPutsPhotosIntoFramesOfTheirProportionsAndRecordsTheLabel) {
  project::Project prj(60, 30);
  prj.photos = {wide1, tall1, tall2};
  project::Spread s;
  // wide3 is not listed in prj.photos, so finding it there at the end shows that apply added it.
  s.cells.emplace_back(0.0, 0.0, 1.0, 1.0, wide3);  // taken off by the template
  templates::apply(prj, s, "t-mixed", "full", {wide1, tall1, tall2});
  // Frame sizes are fractions of a 2:1 spread, so widths count double: 0.4 by 0.4 is really 0.8 to
  // 0.4, or 2:1, and 0.1 by 0.4 is 1:2.
  ASSERT_EQ(s.cells.size(), 3u);
  for (const auto& c : s.cells) EXPECT_TRUE(c.fixed);
  // Real proportions: frame 0 is 1:1, frame 1 is 2:1 (wide), frame 2 is 1:2 (tall).
  EXPECT_EQ(s.cells[1].photo, wide1);
  EXPECT_EQ(s.cells[2].photo, tall2);  // the narrowest photo in the narrowest frame
  EXPECT_EQ(s.cells[0].photo, tall1);
  // The label is the template's display name, not the id passed to apply.
  EXPECT_EQ(s.template_, "Hỗn hợp");
  EXPECT_EQ(s.bg, "#f6f1e7");
  EXPECT_DOUBLE_EQ(s.margin, 0.0);
  EXPECT_DOUBLE_EQ(s.gap, 0.0);
  ASSERT_EQ(s.layers.size(), 1u);
  EXPECT_TRUE(prj.photos.contains(wide3)) << "a photo leaving its cell stays in the tray";
}

TEST_F(Fixture, MorePhotosThanFramesLeavesTheRestInTheTray) {
  project::Project prj(60, 30);
  project::Spread s;
  templates::apply(prj, s, "t-page", "full", {wide1, wide2, tall1, wide3});
  EXPECT_EQ(s.photos().size(), 2);
  // The tray started empty, so apply has to list all four photos, the two it placed as well as the
  // two it did not.
  for (const QString& p : {wide1, wide2, tall1, wide3}) EXPECT_TRUE(prj.photos.contains(p)) << qPrintable(p);
}

TEST_F(Fixture, FewerPhotosFillTheLargestFrames) {
  project::Project prj(60, 30);
  project::Spread s;
  templates::apply(prj, s, "t-mixed", "full", {wide1});
  ASSERT_EQ(s.cells.size(), 3u);
  // The frame areas are 0.5, 0.16 and 0.04. Size wins over shape here: wide1 goes into the square
  // frame 0, although the 2:1 frame 1 is closer to its proportions.
  EXPECT_EQ(s.cells[0].photo, wide1);
  EXPECT_TRUE(s.cells[1].photo.isEmpty());
  EXPECT_TRUE(s.cells[2].photo.isEmpty());
}

TEST_F(Fixture, APageTemplateReplacesOnlyItsPage) {
  struct Case {
    const char* region;
    double x0;
  };
  for (const Case& c : {Case{"left", 0.0}, Case{"right", 0.5}}) {
    project::Project prj(60, 30);
    project::Spread s;
    templates::apply(prj, s, "t-mixed", "full", {tall1, wide1, tall2});
    // A full copy taken before the second apply, which changes s in place.
    const project::Spread before = s;
    templates::apply(prj, s, "t-page", c.region, {wide2, wide3});
    SCOPED_TRACE(c.region);
    // The other page is exactly as it was.
    std::vector<QString> kept;
    // A cell belongs to the page its centre lies on. The t-mixed centres are at 0.25, 0.75 and
    // 0.75, so a left template keeps two cells and a right one keeps one.
    for (const auto& cell : before.cells)
      if ((cell.x + cell.w / 2 < 0.5) != (c.x0 == 0.0)) kept.push_back(cell.id);
    // Compared by id, so a cell rebuilt with the same photo would not pass as the old one.
    for (const QString& id : kept) {
      bool found = false;
      for (const auto& cell : s.cells) found = found || cell.id == id;
      EXPECT_TRUE(found);
    }
    // The page holds the template's two frames, mapped into its half.
    int on_page = 0;
    // Template widths shrink by half on a page: the frame at 0.1 with width 0.8 covers 0.05 to
    // 0.45 on the left page and 0.55 to 0.95 on the right. The 1e-9 allows for rounding.
    for (const auto& cell : s.cells) {
      const double cx = cell.x + cell.w / 2;
      if (cx >= c.x0 && cx <= c.x0 + 0.5) {
        ++on_page;
        EXPECT_GE(cell.x, c.x0 - 1e-9);
        EXPECT_LE(cell.x + cell.w, c.x0 + 0.5 + 1e-9);
      }
    }
    EXPECT_EQ(on_page, 2);
    // Four cells after the left template and three after the right one; none of the replaced
    // page's cells may linger.
    EXPECT_EQ(s.cells.size(), kept.size() + 2);
    // Its ground is a layer over that page, so the page counts as designed.
    bool ground = false;
    // Exact comparison works because 0.0 and 0.5 have exact binary forms.
    for (const auto& l : s.layers)
      ground = ground || (jsonio::get_num(l, "x") == c.x0 && jsonio::get_num(l, "w") == 0.5);
    EXPECT_TRUE(ground);
    // Texts land on the page; photos taken off stay in the tray.
    for (const auto& t : s.texts) EXPECT_EQ(t.x >= 0.5, c.x0 == 0.5);
    for (const QString& p : {tall1, wide1, tall2}) EXPECT_TRUE(prj.photos.contains(p));
    EXPECT_NE(cell_with(s, wide2), nullptr);
    EXPECT_EQ(s.template_, "Trang chữ");
  }
}

TEST_F(Fixture, ApplyingToAPageKeepsAPlainOtherPageWhereItWasDrawn) {
  project::Project prj(60, 30);
  project::Spread s;  // plain layout: margin 0.03, gap 0.008
  s.cells.emplace_back(0.5, 0.0, 0.5, 1.0, wide1);
  // Measured in pixels, because where a cell is drawn depends on the spread's margin and gap as
  // well as on its own numbers. Applying a template may change those, and the cell must then make
  // up for it to within one pixel.
  const render::Box before = render::cell_px(s, s.cells[0], 2000, 1000);
  templates::apply(prj, s, "t-page", "left", {tall1});
  const project::Cell* kept = cell_with(s, wide1);
  ASSERT_NE(kept, nullptr);
  const render::Box after = render::cell_px(s, *kept, 2000, 1000);
  EXPECT_NEAR(before.x0, after.x0, 1.0);
  EXPECT_NEAR(before.x1, after.x1, 1.0);
  EXPECT_NEAR(before.y0, after.y0, 1.0);
}

TEST_F(Fixture, TextsTakeTheCouplesNamesTheDateAndTheLogoSwitch) {
  project::Project prj(60, 30);
  prj.bride = "Lan";
  prj.groom = "Tuấn";
  prj.wedding_date = "2026-05-09";
  prj.use_logo = false;
  project::Spread s;
  // An empty photo list is allowed: the texts are still placed.
  templates::apply(prj, s, "t-page", "right", {});
  ASSERT_EQ(s.texts.size(), 3u);
  EXPECT_EQ(s.texts[0].text, "Lan & Tuấn");
  // The ISO date 2026-05-09 is written day first, as 09.05.2026.
  EXPECT_EQ(s.texts[1].text, "09.05.2026");
  // The text no longer holds the sample date, so it has to be known as a date by something other
  // than the sample wording.
  EXPECT_TRUE(templates::is_date_text(s.texts[1]));
  EXPECT_FALSE(templates::is_date_text(s.texts[0]));
  EXPECT_TRUE(templates::is_studio_place(s.texts[2]));
  EXPECT_EQ(s.texts[2].text, "TÊN STUDIO");
  // With the logo off the studio line is kept but hidden, so it can be shown again later.
  EXPECT_TRUE(s.texts[2].hidden);
  EXPECT_FALSE(templates::is_studio_place(s.texts[0]));
  // Without names the sample couple stays.
  project::Project plain(60, 30);
  project::Spread t;
  templates::apply(plain, t, "t-page", "left", {});
  EXPECT_EQ(t.texts[0].text, "Thanh Vân & Hoàng Long");
  EXPECT_FALSE(t.texts[2].hidden);
}

TEST_F(Fixture, TheStudioLineShowsTheStudioNameAndFollowsTheLogoSwitch) {
  const QString before = templates::STUDIO_NAME;
  // STUDIO_NAME is shared by the whole process, so the old value is saved first and put back once
  // the applies are done.
  templates::STUDIO_NAME = "Ảnh Viện Hoa Mai";
  project::Project prj(60, 30);
  prj.spreads.resize(2);
  templates::apply(prj, prj.spreads[0], "t-page", "left", {});
  templates::apply(prj, prj.spreads[0], "t-page", "right", {});
  templates::apply(prj, prj.spreads[1], "t-mixed", "full", {});
  templates::STUDIO_NAME = before;
  int lines = 0;
  for (const auto& t : prj.spreads[0].texts)
    if (templates::is_studio_place(t)) {
      ++lines;
      EXPECT_EQ(t.text, "Ảnh Viện Hoa Mai");
    }
  // One line from each t-page half; t-mixed brings none.
  EXPECT_EQ(lines, 2);
  // The return value counts studio lines, two so far. The loop after it checks that no other text
  // was hidden with them.
  EXPECT_EQ(templates::set_logo_visible(prj, false), 2);
  for (const auto& t : prj.spreads[0].texts) EXPECT_EQ(t.hidden, templates::is_studio_place(t));
  // A spread made while the logo is off keeps it hidden; switching on shows all.
  prj.spreads.emplace_back();
  templates::apply(prj, prj.spreads[2], "t-page", "left", {});
  EXPECT_TRUE(prj.spreads[2].texts[2].hidden);
  // The two lines of the first spread plus the one added while the logo was off.
  EXPECT_EQ(templates::set_logo_visible(prj, true), 3);
  for (const auto& sp : prj.spreads)
    for (const auto& t : sp.texts) EXPECT_FALSE(t.hidden);
  // The mark survives the file form.
  project::Project back = project::Project::from_dict(prj.to_dict());
  EXPECT_EQ(templates::set_logo_visible(back, false), 3);
}

// What a template placed follows the album's values when they come later;
// what the studio rewrote by hand stays.
TEST_F(Fixture, DateAndStudioTextsFollowTheAlbumsValues) {
  const QString before = templates::STUDIO_NAME;
  templates::STUDIO_NAME.clear();
  project::Project prj(60, 30);
  prj.spreads.resize(2);
  templates::apply(prj, prj.spreads[0], "t-page", "left", {});
  templates::apply(prj, prj.spreads[0], "t-page", "right", {});
  templates::apply(prj, prj.spreads[1], "t-page", "left", {});
  // This reference holds only while prj.spreads is not resized, which is why the resize comes
  // first.
  auto& texts = prj.spreads[0].texts;
  // The left page's texts are 0 to 2 and the right page's 3 to 5, in the order they were applied.
  ASSERT_EQ(texts.size(), 6u);
  EXPECT_EQ(texts[1].text, "12.10.2025");
  EXPECT_EQ(texts[2].text, "TÊN STUDIO");
  texts[4].text = "Mùa xuân năm ấy";  // the right page's date, rewritten by hand

  // No date, no studio name: nothing to write.
  EXPECT_EQ(templates::refill_dates(prj), 0);
  EXPECT_EQ(templates::refill_studio(prj), 0);

  prj.wedding_date = "2027-02-14";
  // Two dates follow the album, one on each spread's left page; the rewritten one on the right
  // page is not counted. The true argument gives the count without changing a text.
  EXPECT_EQ(templates::refill_dates(prj, true), 2);  // counted only
  EXPECT_EQ(texts[1].text, "12.10.2025");
  EXPECT_EQ(templates::refill_dates(prj), 2);
  EXPECT_EQ(texts[1].text, "14.02.2027");
  EXPECT_EQ(prj.spreads[1].texts[1].text, "14.02.2027");
  EXPECT_EQ(texts[4].text, "Mùa xuân năm ấy");
  // A second run finds each following date already up to date, so it reports no change.
  EXPECT_EQ(templates::refill_dates(prj), 0);

  templates::STUDIO_NAME = "Studio Ánh Dương";
  texts[5].text = "Ảnh viện Hoa Mai";  // typed on the spread
  // Only the two lines still showing the sample are filled; the one typed by hand is left out.
  EXPECT_EQ(templates::refill_studio(prj), 2);
  EXPECT_EQ(texts[2].text, "Studio Ánh Dương");
  EXPECT_EQ(texts[5].text, "Ảnh viện Hoa Mai");
  // A new name replaces the one it follows; switching the signature on
  // fills a sample line left by an older album.
  templates::STUDIO_NAME = "Ánh Dương Wedding";
  // The lines now show the former name instead of the sample, so that name is passed in to tell
  // them from hand-typed ones.
  EXPECT_EQ(templates::refill_studio(prj, "Studio Ánh Dương"), 2);
  EXPECT_EQ(texts[2].text, "Ánh Dương Wedding");
  prj.spreads[1].texts[2].text = "TÊN STUDIO";
  // Switching off leaves the sample wording alone; only switching on fills it in.
  templates::set_logo_visible(prj, false);
  EXPECT_EQ(prj.spreads[1].texts[2].text, "TÊN STUDIO");
  templates::set_logo_visible(prj, true);
  EXPECT_EQ(prj.spreads[1].texts[2].text, "Ánh Dương Wedding");
  // The marks survive the file form.
  project::Project back = project::Project::from_dict(prj.to_dict());
  back.wedding_date = "2027-03-01";
  // After the round trip the two dates must still be known as following the album, and the
  // rewritten one as not.
  EXPECT_EQ(templates::refill_dates(back), 2);
  templates::STUDIO_NAME = before;
}

// A spread planned on a bare project takes the album's names, date and
// studio; a long name keeps its text on its page.
TEST_F(Fixture, APlannedSpreadTakesTheAlbumsValues) {
  const QString before = templates::STUDIO_NAME;
  templates::STUDIO_NAME = "Studio Ánh Dương";
  project::Project prj(60, 30);
  prj.bride = "Nguyễn Thị Thu Hương";
  prj.groom = "Trần Đức Mạnh";
  prj.wedding_date = "2027-02-14";
  project::Project bare(60, 30);
  // Cleared while the bare project is filled, so the spread starts with the sample studio line and
  // fill_from_project has something to replace.
  templates::STUDIO_NAME.clear();
  project::Spread s;
  templates::apply(bare, s, "t-page", "left", {});
  templates::STUDIO_NAME = "Studio Ánh Dương";
  // A copy, not a reference, so it keeps the position from before the fill.
  const project::TextItem sample = s.texts[0];
  templates::fill_from_project(prj, s);
  EXPECT_EQ(s.texts[0].text, "Nguyễn Thị Thu Hương & Trần Đức Mạnh");
  EXPECT_EQ(s.texts[1].text, "14.02.2027");
  EXPECT_EQ(s.texts[2].text, "Studio Ánh Dương");
  const int W = 1400, H = 700;
  const render::Box b = render::text_bbox(s.texts[0], W, H);
  EXPECT_GE(b.x0, 0);
  // At 1400 by 700 the left page ends at 700 pixels. The text is placed at x 0.25, or 350, and the
  // long name must fit on that page around it.
  EXPECT_LE(b.x1, W / 2.0);
  // The position must stay the same, so the name may not be made to fit by shifting it.
  EXPECT_DOUBLE_EQ(s.texts[0].x, sample.x);
  templates::STUDIO_NAME = before;
}

TEST_F(Fixture, UnknownTemplateOrRegionThrows) {
  project::Project prj(60, 30);
  project::Spread s;
  // Each line has a single fault: here the region is valid and the id unknown, below the id exists
  // and the region does not.
  EXPECT_THROW(templates::apply(prj, s, "t-none", "full", {}), std::exception);
  EXPECT_THROW(templates::apply(prj, s, "t-page", "middle", {}), std::exception);
}

TEST(PlanAlbum, PlacesEveryPhotoOnceAndRepeatsForTheSameSeed) {
  fixtures::TempDir pics;
  QStringList photos;
  // Every third photo is tall, 13 of the 37. As 37 is not a multiple of 4, the spreads cannot all
  // hold exactly four photos.
  for (int i = 0; i < 37; ++i)
    photos << tplkit::photo(pics.path(), QString("p%1.jpg").arg(i), i % 3 ? 300 : 200, i % 3 ? 200 : 300);
  // Proportions of 2:1, 3:1, 1:1 and 2:3, so the plan is also tried on shapes other than the usual
  // double page.
  for (const auto& [w, h] : std::vector<std::pair<double, double>>{{60, 30}, {60, 20}, {30, 30}, {20, 30}}) {
    SCOPED_TRACE(QString("%1x%2").arg(w).arg(h).toStdString());
    const project::Project prj(w, h);
    const auto a = templates::plan_album(prj, photos, "all", 4, 41);
    const auto b = templates::plan_album(prj, photos, "all", 4, 41);
    ASSERT_FALSE(a.empty());
    // Every photo once; each spread takes the next run of the list.
    qsizetype at = 0;
    for (const auto& s : a) {
      const QStringList got = s.photos();
      const QStringList run = photos.mid(at, got.size());
      // Compared as sets, since a spread may seat its run in another order to suit the frames. A
      // photo placed twice would make the sets differ.
      EXPECT_TRUE(QSet<QString>(got.begin(), got.end()) == QSet<QString>(run.begin(), run.end()));
      at += got.size();
    }
    // Together the runs must cover the whole list, so no photo is left over at the end.
    EXPECT_EQ(at, photos.size());
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].template_, b[i].template_);
      EXPECT_EQ(a[i].photos(), b[i].photos());
      // Only for 60 by 30: a spread that has layers must also carry a template label.
      EXPECT_FALSE(a[i].layers.empty() && a[i].template_.isEmpty() && w == 60 && h == 30);
    }
  }
  // About per_spread photos a spread, and another seed gives another album.
  const project::Project prj(60, 30);
  const auto two = templates::plan_album(prj, photos, "all", 2, 41);
  const auto six = templates::plan_album(prj, photos, "all", 6, 41);
  EXPECT_GT(two.size(), six.size());
  const auto other = templates::plan_album(prj, photos, "cuoi", 4, 42);
  const auto base = templates::plan_album(prj, photos, "cuoi", 4, 41);
  bool differs = other.size() != base.size();
  // Runs only when both plans have the same number of spreads, so indexing other by base's size
  // stays in range.
  for (size_t i = 0; !differs && i < base.size(); ++i) differs = other[i].template_ != base[i].template_;
  EXPECT_TRUE(differs);
  EXPECT_TRUE(templates::plan_album(prj, {}, "all", 4, 1).empty());
}

// "All" plans a wedding album: every spread from the wedding templates, and
// a chosen genre keeps to itself.
TEST(PlanAlbum, OneGenreForTheWholeAlbum) {
  fixtures::TempDir pics;
  QStringList photos;
  for (int i = 0; i < 60; ++i)
    photos << tplkit::photo(pics.path(), QString("p%1.jpg").arg(i), i % 3 ? 300 : 200, i % 3 ? 200 : 300);
  std::map<QString, QString> genre_of;
  for (const templates::Entry& e : templates::index()) genre_of[e.name] = e.genre;
  // A label is either one template name or two joined by " · ", one for each page. For "A · B" the
  // part after "A" starts at 1 + 3 = 4, which gives "B". Two genres that differ give "mixed" and
  // an unknown label gives "?", neither of which matches a wanted genre.
  auto genre_of_label = [&](const QString& label) {
    if (genre_of.count(label)) return genre_of[label];
    for (const auto& [a, g] : genre_of)
      if (label.startsWith(a + " · ") && genre_of.count(label.mid(a.size() + 3))) {
        const QString h = genre_of[label.mid(a.size() + 3)];
        return g == h ? g : QString("mixed");
      }
    return QString("?");
  };
  for (const auto& [w, h] : std::vector<std::pair<double, double>>{{60, 30}, {30, 30}, {60, 20}}) {
    // "all" has to come out as "cuoi" on every spread, while "em_be" has to stay "em_be".
    for (const auto& [asked, wanted] : std::vector<std::pair<QString, QString>>{{"all", "cuoi"}, {"em_be", "em_be"}}) {
      const project::Project prj(w, h);
      const auto spreads = templates::plan_album(prj, photos, asked, 4, 7);
      ASSERT_FALSE(spreads.empty());
      for (const auto& s : spreads)
        EXPECT_EQ(genre_of_label(s.template_), wanted) << w << "x" << h << " " << s.template_.toStdString();
    }
  }
}

}  // namespace
