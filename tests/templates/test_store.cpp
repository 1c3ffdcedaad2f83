// The template catalogue: index, fits, candidates, user templates, bad files.
#include "tplkit.h"

#include "render/render.h"
#include "support/paths.h"
#include "templates/store.h"
#include "templates/templates.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>

namespace {

using tplkit::make;

// Two double-page and two page templates in two genres.
void fill(tplkit::Store& st) {
  // The counts cross the genres: "cuoi" holds 1 and 4 frames, "gia_dinh" 2 and 3. Sorting by frame
  // count alone would put t-page2 second, and sorting by id would put it first, so the order of
  // the index shows which keys are used.
  st.write(make("t-wide1", "Hero", "cuoi", 2.0, {{0, 0, 1, 1}}));
  st.write(make("t-wide4", "Bốn ảnh", "cuoi", 2.0, {{0.05, 0.1, 0.18, 0.8}, {0.26, 0.1, 0.18, 0.8}, {0.55, 0.1, 0.18, 0.8}, {0.77, 0.1, 0.18, 0.8}}));
  st.write(make("t-page2", "Trang hai ảnh", "gia_dinh", 1.0, {{0.07, 0.07, 0.86, 0.42}, {0.07, 0.51, 0.86, 0.42}}));
  st.write(make("t-wide3", "Ngang ba", "gia_dinh", 3.0, {{0, 0, 0.5, 1}, {0.55, 0.1, 0.4, 0.38}, {0.55, 0.52, 0.4, 0.38}}));
}

TEST(TemplateIndex, ListsByGenreThenFrameCountWithTheFieldsTheLibraryReads) {
  tplkit::Store st;
  fill(st);
  const auto all = templates::index();
  // Fatal on a wrong size, because the checks below index up to all[3].
  ASSERT_EQ(all.size(), 4u);
  QStringList ids;
  for (const auto& e : all) ids << e.id;
  EXPECT_EQ(ids, QStringList({"t-wide1", "t-wide4", "t-page2", "t-wide3"}));
  EXPECT_EQ(all[1].name, "Bốn ảnh");
  EXPECT_EQ(all[1].n, 4);
  EXPECT_DOUBLE_EQ(all[3].aspect, 3.0);
  EXPECT_EQ(all[2].genre, "gia_dinh");
}

TEST(TemplateGenres, AllFirstAndTheUsersOwnLast) {
  const auto& g = templates::GENRES();
  ASSERT_GE(g.size(), 4u);
  // The first and last entries are checked by position: "all" is a filter and "cua_toi" holds what
  // the user saved.
  EXPECT_EQ(g.front().first, "all");
  EXPECT_EQ(g.back().first, "cua_toi");
  EXPECT_EQ(g.back().second, "Mẫu của tôi");
}

TEST(TemplateFit, DoubleAndSingleAlbums) {
  struct Case {
    double tpl, prj;
    const char* fit;
    double dist;
  };
  // The distance is |ln(template aspect / target aspect)|, where the target is the whole album for
  // "full" and half its width for "page". A 1.5 template on a 3.0 album is set against 3.0 / 2 =
  // 1.5, giving ln 1 = 0. A 2.0 template on a 1.0 album stays "full" at ln 2, about 0.693, because
  // an album that narrow is not split into pages.
  const Case cases[] = {
      {2.0, 2.0, "full", 0.0},             // double template on a 30x30 album
      {1.0, 2.0, "page", 0.0},             // square page on a 30x30 album
      {1.5, 3.0, "page", 0.0},             // landscape page on a 30x20 album
      {3.0, 2.8, "full", std::log(3.0 / 2.8)},
      {1.0, 1.0, "full", 0.0},             // single square album
      {2.0, 1.0, "full", std::log(2.0)},   // a single album knows no pages
      {0.667, 0.667, "full", 0.0},
  };
  for (const Case& c : cases) {
    const auto [fit, d] = templates::fit_score(c.tpl, c.prj);
    EXPECT_EQ(fit, c.fit) << c.tpl << " on " << c.prj;
    EXPECT_NEAR(d, c.dist, 1e-9) << c.tpl << " on " << c.prj;
  }
}

// The distances of fit_score are compared with the tolerance here. On the 3:1 album the square
// page is out too: half of 3:1 is 1.5, and |ln(1 / 1.5)| is 0.405, over the default. On the square
// album the 2:1 templates are out at 0.693.
TEST(TemplateCandidates, ToleranceGenreAndFrameCount) {
  tplkit::Store st;
  fill(st);
  // Joining id and fit lets one list comparison check which templates pass, their order and how
  // each is placed.
  auto ids = [](const std::vector<templates::Entry>& es) {
    QStringList out;
    for (const auto& e : es) out << e.id + "/" + e.fit;
    return out;
  };
  // 60x30: the 2:1 templates whole, the square page on one page; 3:1 is
  // |ln 1.5| = 0.405 away: out at 0.22, in at 0.6.
  EXPECT_EQ(ids(templates::candidates(2.0, "all")), QStringList({"t-wide1/full", "t-wide4/full", "t-page2/page"}));
  // nullopt leaves the frame count open, so that only the tolerance differs from the call above.
  EXPECT_EQ(ids(templates::candidates(2.0, "all", std::nullopt, 0.6)),
            QStringList({"t-wide1/full", "t-wide4/full", "t-page2/page", "t-wide3/full"}));
  EXPECT_EQ(ids(templates::candidates(2.0, "gia_dinh")), QStringList({"t-page2/page"}));
  // The third argument must equal the frame count: t-wide1 fits the album just as well but has one
  // frame.
  EXPECT_EQ(ids(templates::candidates(2.0, "all", 4)), QStringList({"t-wide4/full"}));
  // 60x20 (3:1): the wide template whole; 2:1 ones at 0.405 only with 0.6.
  EXPECT_EQ(ids(templates::candidates(3.0, "all")), QStringList({"t-wide3/full"}));
  // A single square album takes the square template over the whole spread.
  EXPECT_EQ(ids(templates::candidates(1.0, "all")), QStringList({"t-page2/full"}));
  // A genre without templates gives an empty list; it does not fall back to the other genres.
  EXPECT_TRUE(templates::candidates(2.0, "em_be").empty());
}

TEST(TemplateFiles, ABrokenFileIsSkippedAndTheOthersStay) {
  tplkit::Store st;
  fill(st);
  const QDir dir(st.templates());
  // The JSON stops after the first field, so parsing itself fails. The files after it parse and
  // each break one rule about their content.
  paths::atomic_write_text(dir.filePath("broken.json"), std::string("{\"format\": \"orvan-template\", "));
  auto no_frames = make("t-empty", "Rỗng", "cuoi", 2.0, {});
  paths::atomic_write_text(dir.filePath("t-empty.json"), jsonio::dump_indented(no_frames));
  // The frame starts at 0.5 and is 0.9 wide and high, so it ends at 1.4, beyond the page's 1.0.
  auto bad_box = make("t-out", "Ngoài", "cuoi", 2.0, {{0.5, 0.5, 0.9, 0.9}});
  paths::atomic_write_text(dir.filePath("t-out.json"), jsonio::dump_indented(bad_box));
  auto bad_colour = make("t-col", "Màu", "cuoi", 2.0, {{0, 0, 1, 1}});
  // make puts one layer in every template, so index 0 exists. The colour is a word instead of the
  // #rrggbb form.
  bad_colour["layers"][0]["color"] = "rose";
  paths::atomic_write_text(dir.filePath("t-col.json"), jsonio::dump_indented(bad_colour));
  auto other_format = make("t-fmt", "Khác", "cuoi", 2.0, {{0, 0, 1, 1}});
  other_format["format"] = "something-else";
  paths::atomic_write_text(dir.filePath("t-fmt.json"), jsonio::dump_indented(other_format));
  // These files were written without Store::write, which drops the cache itself, so it is dropped
  // by hand before the index is read.
  templates::_reset_cache();
  EXPECT_EQ(templates::index().size(), 4u);
  EXPECT_EQ(templates::index().size(), 4u);  // and again, from the cache
  // The file t-empty.json exists, but a template left out of the index has no preview either.
  EXPECT_EQ(templates::thumb_path("t-empty"), "");
}

TEST(TemplateFiles, ABuiltInFileCannotPoseAsTheUsers) {
  tplkit::Store st;
  // The file name is given because the default would be built from the id. The "user:" prefix
  // belongs to saved templates, so a resource file that claims it is left out of the index.
  st.write(make("user:abc", "Giả", "cua_toi", 2.0, {{0, 0, 1, 1}}), "fake.json");
  EXPECT_TRUE(templates::index().empty());
}

TEST(TemplatePreview, RenderedOnceIntoTheUserFolder) {
  tplkit::Store st;
  fill(st);
  const QString p = templates::thumb_path("t-wide4");
  ASSERT_FALSE(p.isEmpty());
  EXPECT_TRUE(p.startsWith(paths::USER_DIR()));
  const QImage img(p);
  ASSERT_FALSE(img.isNull());
  // The width is 640 and the height follows the template's aspect of 2.0: 640 / 2 = 320.
  EXPECT_EQ(img.width(), 640);
  EXPECT_EQ(img.height(), 320);
  // An unchanged modification time after the second call shows that the existing preview was
  // returned without being written again.
  const QDateTime made = QFileInfo(p).lastModified();
  EXPECT_EQ(templates::thumb_path("t-wide4"), p);
  EXPECT_EQ(QFileInfo(p).lastModified(), made);
  // An unknown id gives an empty path, not an error.
  EXPECT_EQ(templates::thumb_path("nope"), "");
}

TEST(UserTemplates, SavedWithAVietnameseNameAndListedAfterReload) {
  tplkit::Store st;
  fill(st);
  // 60 by 30 is an aspect of 2.0, which the saved template takes over; that is why candidates(2.0,
  // ...) below finds it as "full".
  project::Project prj(60, 30);
  project::Spread s;
  // The photo path need not exist: what the template has to keep is the frame.
  s.cells.emplace_back(0.0, 0.0, 0.5, 1.0, "/nowhere/a.jpg");
  s.cells.emplace_back(0.5, 0.0, 0.5, 0.5);
  s.cells.emplace_back(0.5, 0.5, 0.5, 0.5);
  s.layers.push_back({{"x", 0.5}, {"y", 0.0}, {"w", 0.5}, {"h", 1.0}, {"color", "#e8c9c1"}});
  project::TextItem line("TÊN STUDIO", 0.75, 0.95);
  // The id, not the wording, marks a text as the studio's place or as the date, so it has to
  // survive saving and applying.
  line.id = templates::studio_text_id();
  s.texts.push_back(line);
  project::TextItem day("20.12.2025", 0.75, 0.85);
  day.id = templates::date_text_id();
  s.texts.push_back(day);
  // Only the leading bytes are those of a JPEG, so saving cannot depend on decoding the preview.
  const QByteArray jpeg = "\xff\xd8\xff\xe0 not really a picture";
  const QString name = "Mẫu cưới đẹp nhất · Hà Nội";
  const QString id = templates::save_user_template(prj, s, name, jpeg);
  ASSERT_TRUE(id.startsWith("user:"));
  // Drops the five characters of "user:"; the rest is the base name of the files on disk.
  const QString key = id.mid(5);
  const QDir udir(QDir(paths::USER_DIR()).filePath("templates"));
  EXPECT_TRUE(QFileInfo::exists(udir.filePath(key + ".json")));
  // The display name stays inside the JSON and must not reach any file name.
  for (const QString& f : udir.entryList(QDir::Files)) EXPECT_FALSE(f.contains("Mẫu")) << qPrintable(f);
  EXPECT_EQ(templates::thumb_path(id), udir.filePath(key + ".jpg"));

  // Drops what saving may have left in memory, so the entry checked below is read back from disk.
  templates::_reset_cache();
  const auto all = templates::index();
  // Four from fill and the saved one, which sorts behind the built-in ones.
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all.back().id, id);
  EXPECT_EQ(all.back().name, name);
  EXPECT_EQ(all.back().genre, "cua_toi");
  EXPECT_EQ(all.back().n, 3);
  const auto mine = templates::candidates(2.0, "cua_toi");
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].fit, "full");

  // Applied again, it draws the frames where the spread drew them.
  project::Spread again;
  templates::apply(prj, again, id, "full", {});
  ASSERT_EQ(again.cells.size(), 3u);
  // Cell 1 is the upper right quarter, so its left and bottom edges lie inside the spread, next to
  // other frames. Both spreads are measured on the same 2000 by 1000 raster, with one pixel
  // allowed for rounding.
  const render::Box b0 = render::cell_px(s, s.cells[1], 2000, 1000);
  const render::Box b1 = render::cell_px(again, again.cells[1], 2000, 1000);
  EXPECT_NEAR(b0.x0, b1.x0, 1.0);
  EXPECT_NEAR(b0.y1, b1.y1, 1.0);
  ASSERT_EQ(again.texts.size(), 2u);
  EXPECT_TRUE(templates::is_studio_place(again.texts[0]));
  EXPECT_TRUE(templates::is_date_text(again.texts[1]));  // the date stays the date
  // The spread records the template's display name, not its id.
  EXPECT_EQ(again.template_, name);
}

}  // namespace
