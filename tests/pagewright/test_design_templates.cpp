// The design tab's template browser, putting templates on spreads, saving and
// clearing them, and photos dropped on the canvas, with a recording fake of
// the template store.
#include "canvaskit.h"
#include "common/photos.h"
#include "pagewright/designtab.h"
#include "testkit/fixtures.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

using pagewright::DesignTab;
using project::Cell;
using project::Project;
using project::Spread;

// Shared state between the fake catalog and the tests. The catalog lambdas hold it through a
// shared_ptr, so a test can change the entries after the tab is built and read back what the tab
// asked for.
struct Store {
  std::vector<templates::Entry> all;  // every template, n = 1..9
  // One tolerance per candidates() call, in call order and parallel to groups, so back() is the
  // latest query.
  std::vector<double> tols;
  QStringList groups;
  int queries = 0;
  struct Applied {
    // The region is recorded as the tab passes it: "full", "left" or "right".
    QString id, region;
    QStringList photos;
  };
  std::vector<Applied> applied;
  QStringList saved;
  QByteArray jpeg;
};

// The fit defaults to a whole-spread template; the automatic region test overwrites it in the
// store to get a page template.
templates::Entry entry(const QString& id, int n, const QString& fit = "full") {
  return {id, "Mẫu " + id, n, 2.0, "cuoi", fit};
}

// A DesignTab wired to fakes that write into this object. The callbacks capture this, so a Bench
// has to stay where it was constructed. The tab is declared after the project and the counters, so
// it is destroyed before the things its callbacks refer to.
struct Bench {
  Project project;
  int snapshots = 0;
  QStringList informed, statuses;
  // What the fake name prompt returns; it stays an empty optional until a test sets it.
  std::optional<QString> answer;
  QString offered;
  std::shared_ptr<canvaskit::FaceLog> faces = std::make_shared<canvaskit::FaceLog>();
  std::shared_ptr<Store> store = std::make_shared<Store>();
  std::unique_ptr<DesignTab> tab;

  // Photos of the fake shoot that do not load, with the loader's reason;
  // every other one loads.
  std::shared_ptr<std::map<QString, QString>> faults = std::make_shared<std::map<QString, QString>>();

  Bench() {
    for (int n = 1; n <= 9; ++n) store->all.push_back(entry(QString("t%1").arg(n), n));
    pagewright::DesignServices s;
    s.canvas = canvaskit::services(faces);
    // An empty result means the photo loads. The map is looked up on each call, so faults a test
    // adds after construction still count.
    s.work.fault = [f = faults](const QString& path) -> std::optional<QString> {
      const auto it = f->find(path);
      return it == f->end() ? std::nullopt : std::optional<QString>(it->second);
    };
    s.prompts.information = [this](QWidget*, const QString& t, const QString& x) { informed << t + ": " + x; };
    s.prompts.input_text = [this](QWidget*, const QString&, const QString&, const QString& text) {
      offered = text;
      return answer;
    };
    s.catalog.count = [] { return 9; };
    s.catalog.genres = [] {
      return std::vector<std::pair<QString, QString>>{{"all", "Tất cả"}, {"cuoi", "Cưới"}, {"cua_toi", "Mẫu của tôi"}};
    };
    auto st = store;
    // Aspect, genre, count and tolerance do not narrow the result: each query returns the full
    // list. A shorter list in the widget is therefore the tab's own filtering, while the recorded
    // tolerance and genre show what it asked for.
    s.catalog.candidates = [st](double, const QString& genre, std::optional<int>, double tol) {
      ++st->queries;
      st->tols.push_back(tol);
      st->groups << genre;
      return st->all;
    };
    s.catalog.thumb_path = [](const QString&) { return QString(); };
    // Fills frames of width 0.5 / n (region "full") or on the page, in order.
    s.catalog.apply = [st](Project&, Spread& sp, const QString& id, const QString& region, const QStringList& photos) {
      // Recorded before the spread is touched, with the complete photo list, including photos
      // beyond the number of frames.
      st->applied.push_back({id, region, photos});
      int n = 0;
      for (const auto& e : st->all)
        if (e.id == id) n = e.n;
      // "right" covers 0.5 to 1, "left" 0 to 0.5, and "full" the whole width from 0 to 1.
      const double x0 = region == "right" ? 0.5 : 0.0, w = region == "full" ? 1.0 : 0.5;
      // A cell belongs to the region its centre lies in, both ends included. With six equal
      // columns and "left", the centres 1/12, 3/12 and 5/12 go and the three from 7/12 on stay.
      std::erase_if(sp.cells, [&](const Cell& c) { return c.x + c.w / 2 >= x0 && c.x + c.w / 2 <= x0 + w; });
      for (int i = 0; i < n; ++i) {
        // Two frames on "right" start at 0.5 and 0.75, each 0.25 wide. value(i) gives an empty
        // string past the end of the list, so too few photos leave empty frames instead of
        // failing, and surplus photos land in no cell.
        Cell c(x0 + i * w / n, 0, w / n, 1, photos.value(i));
        c.fixed = true;
        // A non-zero offset, so a test can tell whether the tab centres the photos afterwards.
        c.ox = 0.1;
        sp.cells.push_back(c);
      }
      sp.layers.push_back({{"x", x0}, {"y", 0.0}, {"w", w}, {"h", 1.0}, {"color", "#eeeeee"}});
      sp.template_ = "Mẫu " + id;
    };
    // Keeps the preview bytes so that a test can decode them.
    s.catalog.save_user_template = [st](const Project&, const Spread&, const QString& name, const QByteArray& jpeg) {
      st->saved << name;
      st->jpeg = jpeg;
      return QString("user:1");
    };
    s.work.aspect = [](const QString&) { return 1.5; };
    // The tab reaches the project through a callback and reports each snapshot through another,
    // which here just counts.
    tab = std::make_unique<DesignTab>([this]() -> Project& { return project; }, [this] { ++snapshots; }, s);
    QObject::connect(tab.get(), &DesignTab::status, [this](const QString& t) { statuses << t; });
  }

  // Ids in display order, read from the entry stored with each list item rather than from its
  // visible text.
  QStringList listed() const {
    QStringList out;
    for (int i = 0; i < tab->tpl_list->count(); ++i)
      out << tab->tpl_list->item(i)->data(Qt::UserRole).value<templates::Entry>().id;
    return out;
  }
  // The region is picked first because apply_template_entry() takes it from the combo box, not as
  // an argument. Row 0 is automatic, 1 the whole spread and 2 the left page. An id that is not in
  // the store applies nothing.
  void apply(const QString& id, int region_row) {
    tab->tpl_region->setCurrentIndex(region_row);
    for (const auto& e : store->all)
      if (e.id == id) tab->apply_template_entry(e);
  }
};

// Names only, nothing is written to disk; whether such a photo loads is decided by Bench::faults.
QStringList paths(std::initializer_list<int> ids) {
  QStringList out;
  for (int i : ids) out << QString("/shoot/p%1.jpg").arg(i);
  return out;
}

// A plain spread with the given photos in equal columns.
Spread plain(const QStringList& photos) {
  std::vector<Cell> cells;
  // The division is done in double, otherwise each column would start at 0. An empty list gives a
  // spread without cells, and empty strings give empty frames.
  for (int i = 0; i < photos.size(); ++i) cells.emplace_back(i / double(photos.size()), 0, 1.0 / photos.size(), 1, photos[i]);
  return Spread(std::move(cells));
}

}  // namespace

// ---------------------------------------------------------------- browser

TEST(DesignTemplates, TheCountFilterTheFitBoxAndAnUnchangedQuery) {
  Bench b;
  b.tab->refresh_templates();
  EXPECT_EQ(b.listed().size(), 9);
  // The fit box starts ticked, which means the narrow tolerance of 0.22; unticking it below widens
  // this to 0.6.
  EXPECT_EQ(b.store->tols.back(), 0.22);
  EXPECT_EQ(b.tab->tpl_list->item(0)->text(), "Mẫu t1 · 1 ảnh · cả tờ");
  EXPECT_EQ(b.tab->tpl_list->item(0)->toolTip(), "Mẫu t1\nNhóm: Cưới\n1 khung ảnh · hợp cả tờ");
  EXPECT_EQ(b.tab->tpl_info->text(), "9 mẫu hợp khổ 60×30 cm.");
  // Row n of the count filter lists templates with exactly n frames, except row 8, which takes
  // eight or more and so also shows t9.
  const std::pair<int, QStringList> cases[] = {{8, {"t8", "t9"}}, {7, {"t7"}}, {1, {"t1"}}};
  for (const auto& [row, want] : cases) {
    b.tab->tpl_count->setCurrentIndex(row);
    EXPECT_EQ(b.listed(), want);
  }
  // Taken after the filter changes, so that only queries from here on are counted.
  const int before = b.store->queries;
  b.tab->load_project(0);
  b.tab->refresh_templates();
  EXPECT_EQ(b.store->queries, before);  // same group, filter, box and aspect
  b.tab->tpl_fit->setChecked(false);
  EXPECT_EQ(b.store->tols.back(), 0.6);
  b.tab->tpl_fit->setChecked(true);
  EXPECT_EQ(b.store->tols.back(), 0.22);
  // The aspect falls from 60/30 = 2 to 30/30 = 1, so the refresh has to query again. With the two
  // toggles of the fit box that makes three new queries.
  b.project.width_cm = 30;
  b.tab->refresh_templates();
  EXPECT_EQ(b.store->queries, before + 3);
  // With no group selected the combo box has no data, and the query falls back to "all".
  b.tab->tpl_genre->setCurrentIndex(-1);
  EXPECT_EQ(b.store->groups.back(), "all");
}

TEST(DesignTemplates, NoCandidateTellsHowToWidenTheChoice) {
  Bench b;
  b.store->all.clear();
  // A fractional width shows that the size text keeps the decimal, while the whole height prints
  // as plain 30.
  b.project.width_cm = 25.5;
  b.tab->refresh_templates();
  EXPECT_EQ(b.tab->tpl_info->text(),
            "0 mẫu hợp khổ 25.5×30 cm. Bỏ tích “Chỉ mẫu khớp khổ” hoặc đổi khổ album (các khổ “· khớp mẫu” hợp "
            "nhiều mẫu nhất).");
}

// ---------------------------------------------------------------- apply

TEST(DesignTemplates, TheAutomaticRegionFollowsTheLayersAlready) {
  // xs holds the left edges of layers already on the spread, fit the template's kind and want the
  // region expected from the automatic choice.
  struct Case {
    std::vector<double> xs;
    QString fit;
    QString want;
  };
  // A page template goes left on an empty spread and right when the left page is taken. With
  // layers on both pages it goes left again. Starting in the left half is not enough to count as
  // taken: 0.0 and 0.3 send it right, 0.3 and 0.4 do not. A full template ignores the layers.
  const Case cases[] = {{{}, "page", "left"},          {{0.5, 0.7}, "page", "left"}, {{0.0, 0.3}, "page", "right"},
                        {{0.1, 0.6}, "page", "left"},  {{0.3, 0.4}, "page", "left"}, {{0.0}, "full", "full"}};
  for (const Case& c : cases) {
    Bench b;
    Spread s;
    for (double x : c.xs) s.layers.push_back({{"x", x}, {"y", 0.0}, {"w", 0.1}, {"h", 0.1}});
    b.project.spreads.push_back(s);
    b.tab->load_project(0);
    b.store->all[0].fit = c.fit;
    b.apply("t1", 0);
    // Stops here if nothing was applied, since the next line would index an empty vector.
    ASSERT_EQ(b.store->applied.size(), 1u);
    EXPECT_EQ(b.store->applied[0].region, c.want);
  }
}

TEST(DesignTemplates, OnePageOfAPlainSpreadReportsTheOtherPagesPhotosAsReturned) {
  Bench b;
  b.project.photos = paths({1, 2, 3, 4, 5, 6});
  b.project.spreads.push_back(plain(paths({1, 2, 3, 4, 5, 6})));
  // The text sits on the right page, yet applying to the left page of a plain spread removes it
  // too.
  b.project.spreads[0].texts.emplace_back("Tên", 0.8, 0.5);
  b.tab->load_project(0);
  // The fake store clears just the left half and would leave photos 4 to 6 in place. Their absence
  // below is therefore the tab's doing, and they are the three photos the status line reports as
  // returned.
  b.apply("t3", 2);  // left page
  ASSERT_EQ(b.store->applied.size(), 1u);
  EXPECT_EQ(b.store->applied[0].photos, paths({1, 2, 3}));
  const Spread& s = b.project.spreads[0];
  EXPECT_EQ(s.photos(), paths({1, 2, 3}));
  EXPECT_TRUE(s.texts.empty());
  EXPECT_EQ(b.snapshots, 1);
  EXPECT_EQ(b.statuses.last(),
            "Đã áp mẫu “Mẫu t3” vào trang trái. 3 ảnh dư đã trả về khay (lọc “Chưa dùng” để thấy).");
}

TEST(DesignTemplates, TopUpFromUnusedTrayPhotosAndSurplusPhotosGoBack) {
  {  // 6 frames, 4 kept, 2 unused tray photos first in tray order
    Bench b;
    b.project.photos = paths({1, 2, 3, 4, 7, 8, 9, 10});
    b.project.spreads.push_back(plain(paths({1, 2, 3, 4})));
    // Photo 7 is used on another spread, so the top-up must pass over it and take 8 and 9. Photo
    // 10 is left because six frames are then filled.
    b.project.spreads.push_back(plain(paths({7})));
    b.tab->load_project(0);
    b.apply("t6", 1);
    EXPECT_EQ(b.store->applied[0].photos, paths({1, 2, 3, 4, 8, 9}));
  }
  {  // 2 frames, 5 kept: all handed over, 3 end in no cell
    Bench b;
    b.project.photos = paths({1, 2, 3, 4, 5});
    b.project.spreads.push_back(plain(paths({1, 2, 3, 4, 5})));
    b.tab->load_project(0);
    b.apply("t2", 1);
    EXPECT_EQ(b.store->applied[0].photos, paths({1, 2, 3, 4, 5}));
    EXPECT_EQ(b.statuses.last(), "Đã áp mẫu “Mẫu t2” vào cả tờ. 3 ảnh dư đã trả về khay (lọc “Chưa dùng” để thấy).");
  }
}

// Three frames with photo 1 kept need two more. Photos 2 and 3 are skipped, 4 and 5 taken, and the
// search ends before 6, so the message counts one unreadable photo and not two. The reason text
// from the loader decides whether a photo counts as unreadable or as not found.
TEST(DesignTemplates, TheTopUpPassesOverPhotosThatDoNotLoad) {
  Bench b;
  b.project.photos = paths({1, 2, 3, 4, 5, 6});
  b.project.spreads.push_back(plain(paths({1})));
  (*b.faults)[paths({2})[0]] = "Không đọc được ảnh: p2.jpg (dữ liệu JPEG bị cắt)";
  (*b.faults)[paths({3})[0]] = "Không tìm thấy ảnh";
  (*b.faults)[paths({6})[0]] = "Không đọc được ảnh: p6.jpg (dữ liệu JPEG bị cắt)";  // never reached
  b.tab->load_project(0);
  b.apply("t3", 1);
  ASSERT_EQ(b.store->applied.size(), 1u);
  EXPECT_EQ(b.store->applied[0].photos, paths({1, 4, 5}));
  EXPECT_EQ(b.statuses.last(),
            "Đã áp mẫu “Mẫu t3” vào cả tờ. Đã bỏ qua 1 ảnh không đọc được và 1 ảnh không tìm thấy (có dấu trên khay).");
  // Photos already on the spread are judged the same way: one that does not
  // load or is gone is left out, the next tray photo takes its place, and it
  // is counted in the same sentence, not as a surplus photo.
  Bench c;
  c.project.photos = paths({1, 2, 3, 4});
  c.project.spreads.push_back(plain(paths({1, 2, 3})));
  (*c.faults)[paths({1})[0]] = "Không đọc được ảnh: p1.jpg";
  (*c.faults)[paths({3})[0]] = "Không tìm thấy ảnh";
  c.tab->load_project(0);
  c.apply("t3", 1);
  // Two of the three photos on the spread drop out and the tray has just photo 4 left, so two
  // photos are handed over for three frames and one frame stays empty.
  EXPECT_EQ(c.store->applied[0].photos, paths({2, 4}));
  EXPECT_EQ(c.statuses.last(),
            "Đã áp mẫu “Mẫu t3” vào cả tờ. Đã bỏ qua 1 ảnh không đọc được và 1 ảnh không tìm thấy (có dấu trên khay).");
  // Skipped photos stay in the project's list; they are left out of the spread only.
  EXPECT_EQ(c.project.photos, paths({1, 2, 3, 4}));
  EXPECT_EQ(c.snapshots, 1);
}

TEST(DesignTemplates, FaceBoxOffCentresEveryCellAndANewSpreadGoesAfterTheOpenOne) {
  Bench b;
  for (int i = 0; i < 5; ++i) b.project.spreads.push_back(plain(paths({i})));
  b.tab->load_project(2);
  b.tab->face_chk->setChecked(false);
  b.tab->tpl_region->setCurrentIndex(1);
  // The second argument asks for a new spread. With spread 2 open it is inserted at index 3 and
  // becomes the open one.
  b.tab->apply_template_entry(b.store->all[1], true);
  ASSERT_EQ(b.project.spreads.size(), 6u);
  EXPECT_EQ(b.tab->canvas->idx, 3);
  EXPECT_EQ(b.project.spreads[3].template_, "Mẫu t2");
  // The fake store gave each cell an ox of 0.1, so zeros here prove that the tab reset the offsets
  // with the face box off.
  for (const Cell& c : b.project.spreads[3].cells) EXPECT_EQ(std::pair(c.ox, c.oy), std::pair(0.0, 0.0));
  // Applying to a new spread takes two snapshots, where applying to the open one takes one.
  EXPECT_EQ(b.snapshots, 2);
  Bench e;
  // With no spread in the project the new one becomes the first, at index 0.
  e.tab->apply_template_entry(e.store->all[0], true);
  EXPECT_EQ(e.project.spreads.size(), 1u);
  EXPECT_EQ(e.tab->canvas->idx, 0);
  EXPECT_EQ(e.project.spreads[0].template_, "Mẫu t1");
}

// ---------------------------------------------------------------- save and clear

TEST(DesignTemplates, SavingOffersANameStoresAPreviewAndShowsTheOwnGroup) {
  // Declared before the Bench, so the photo's folder outlives the tab that uses it.
  fixtures::TempDir dir;
  Bench b;
  b.project.spreads.push_back(plain(QStringList{canvaskit::write_photo(dir.path() + "/a.png", 60, 40, Qt::red)}));
  b.tab->load_project(0);
  // Starts from another group, so the switch to the user's own group after saving is visible.
  b.tab->tpl_genre->setCurrentIndex(1);
  // The surrounding spaces must be trimmed before the name reaches the store.
  b.answer = "  Mẫu Hạnh phúc ";
  b.tab->save_as_template();
  EXPECT_EQ(b.offered, "Mẫu 1");
  EXPECT_EQ(b.store->saved, QStringList{"Mẫu Hạnh phúc"});
  const QImage preview = QImage::fromData(b.store->jpeg, "JPEG");
  // Bytes that are not a JPEG would decode to a null image with width 0, so this checks the format
  // as well as the size.
  EXPECT_EQ(preview.width(), 360);
  EXPECT_EQ(b.tab->tpl_genre->currentData().toString(), "cua_toi");
  EXPECT_EQ(b.store->groups.back(), "cua_toi");
  EXPECT_EQ(b.statuses.last(), "Đã lưu mẫu “Mẫu Hạnh phúc” vào nhóm Mẫu của tôi.");
  // Saving a template leaves the project as it is and takes no snapshot.
  EXPECT_EQ(b.snapshots, 0);
  // A name of spaces alone is treated as no name, and nothing more is stored.
  b.answer = "   ";
  b.tab->save_as_template();
  EXPECT_EQ(b.store->saved.size(), 1);
  Bench e;
  e.tab->save_as_template();
  EXPECT_EQ(e.informed, QStringList{"Orvan Album: Tờ đang mở chưa có khung ảnh nào."});
}

TEST(DesignTemplates, ClearingKeepsPhotosAndImageItemsOrGivesEmptyFrames) {
  // The first round has three photos to keep; the second has two empty frames, where the frame
  // count has to come from the spin box instead.
  for (const bool with_photos : {true, false}) {
    Bench b;
    Spread s = plain(with_photos ? paths({1, 2, 3}) : QStringList{"", ""});
    for (Cell& c : s.cells) c.fixed = true;
    // Zero margin and gap must come back as the defaults 0.03 and 0.008 once the template is
    // cleared.
    s.margin = s.gap = 0;
    s.template_ = "Mẫu A";
    s.texts.emplace_back("Tên", 0.5, 0.5);
    // An item with a png is an image, not a caption. It survives the clearing, while the plain
    // text added before it goes.
    project::TextItem art("", 0.2, 0.2);
    art.png = "/art/hoa.png";
    s.texts.push_back(art);
    b.project.spreads.push_back(s);
    b.tab->load_project(0);
    // Differs from both three photos and two frames, so the result shows where the new count comes
    // from: five empty frames without photos, but still three cells' worth of photos when there
    // are some.
    b.tab->n_cells->setValue(5);
    b.tab->clear_template();
    const Spread& r = b.project.spreads[0];
    EXPECT_TRUE(r.layers.empty());
    EXPECT_TRUE(r.template_.isEmpty());
    ASSERT_EQ(r.texts.size(), 1u);
    EXPECT_EQ(r.texts[0].png, "/art/hoa.png");
    EXPECT_EQ(r.margin, 0.03);
    EXPECT_EQ(r.gap, 0.008);
    if (with_photos) {
      // Sorted because the new layout may place the photos in another order; what matters is that
      // none is lost or doubled.
      QStringList got = r.photos();
      got.sort();
      EXPECT_EQ(got, paths({1, 2, 3}));
      for (const Cell& c : r.cells) EXPECT_FALSE(c.fixed);
    } else {
      EXPECT_EQ(r.cells.size(), 5u);
    }
    EXPECT_EQ(b.snapshots, 1);
    // The first call removed the template, so this one must change nothing and take no snapshot.
    b.tab->clear_template();  // nothing left to clear
    EXPECT_EQ(b.snapshots, 1);
  }
}

// ---------------------------------------------------------------- dropped photos and relayout

TEST(DesignTemplates, DroppedPhotosJoinTheSpreadOnceAndTheTrayOnce) {
  Bench b;
  b.project.photos = paths({1, 2, 3, 4});
  b.project.spreads.push_back(plain(paths({1, 2, 3})));
  b.tab->load_project(0);
  // Photo 4 is in the tray but not on the spread, 5 is in neither, and 2 is in both. So the spread
  // gains 4 and 5, the tray gains 5, and 2 is not repeated.
  b.tab->add_photos_to_spread(paths({4, 5, 2}));
  QStringList got = b.project.spreads[0].photos();
  got.sort();
  EXPECT_EQ(got, paths({1, 2, 3, 4, 5}));
  EXPECT_EQ(b.project.photos, paths({1, 2, 3, 4, 5}));
  // Framing is requested for the three old photos as well as the two new ones, since the whole
  // spread is laid out again.
  EXPECT_EQ(b.faces->offsets.size(), 5u);
  for (const Cell& c : b.project.spreads[0].cells) EXPECT_EQ(c.zoom, 1.0);
  EXPECT_EQ(b.snapshots, 1);
  Bench e;
  // Dropping on a project without spreads creates one to hold the photo.
  e.tab->add_photos_to_spread(paths({9}));
  ASSERT_EQ(e.project.spreads.size(), 1u);
  EXPECT_EQ(e.project.spreads[0].photos(), paths({9}));
}

TEST(DesignTemplates, ARelayoutLeavesTheTemplateAndKeepsASetMarginOrGap) {
  struct Case {
    double margin, gap, want_margin, want_gap;
  };
  // The defaults come in only when margin and gap are both zero. In the second case the margin is
  // set to 0.02, so the zero gap is kept as well.
  for (const Case& c : {Case{0, 0, 0.03, 0.008}, Case{0.02, 0, 0.02, 0}}) {
    Bench b;
    Spread s = plain(paths({1}));
    s.cells[0].fixed = true;
    s.layers.push_back({{"x", 0.0}});
    s.margin = c.margin;
    s.gap = c.gap;
    s.texts.emplace_back("Tên", 0.5, 0.5);
    b.project.spreads.push_back(s);
    b.project.spreads.push_back(plain(paths({7})));
    // Opens spread 1 while spread 0 is laid out again, to show that the work does not move the
    // canvas off the open spread.
    b.tab->load_project(1);
    b.tab->_relayout(b.project.spreads[0], paths({1, 2}));
    const Spread& r = b.project.spreads[0];
    EXPECT_TRUE(r.layers.empty());
    EXPECT_TRUE(r.texts.empty());
    EXPECT_EQ(r.margin, c.want_margin);
    EXPECT_EQ(r.gap, c.want_gap);
    EXPECT_EQ(r.cells.size(), 2u);
    EXPECT_EQ(b.tab->canvas->idx, 1);  // framed on spread 0, still showing spread 1
  }
}

TEST(DesignTemplates, PreviewsArriveLaterAndStrayThumbnailsAreIgnored) {
  fixtures::TempDir dir;
  const QString png = canvaskit::write_photo(dir.path() + "/t1.png", 80, 40, Qt::blue);
  // Wired by hand because Bench answers each thumbnail request with an empty path, and this test
  // needs a real picture for t1.
  pagewright::DesignServices s;
  s.canvas = canvaskit::services(std::make_shared<canvaskit::FaceLog>());
  s.catalog.count = [] { return 2; };
  s.catalog.genres = [] { return std::vector<std::pair<QString, QString>>{{"all", "Tất cả"}}; };
  s.catalog.candidates = [](double, const QString&, std::optional<int>, double) {
    return std::vector<templates::Entry>{entry("t1", 1), entry("t2", 2)};
  };
  // t2 has no thumbnail file, so its icon must stay null and it must not remain among the waiting
  // items.
  s.catalog.thumb_path = [png](const QString& id) { return id == "t1" ? png : QString(); };
  Project project;
  DesignTab tab([&]() -> Project& { return project; }, [] {}, s);
  tab.refresh_templates();
  ASSERT_EQ(tab.tpl_list->count(), 2);
  tab._tpl_thumb_ready(dir.path() + "/other.png", QPixmap(10, 10));  // nobody waits for it
  // The preview arrives through the event loop, which qWait() keeps running. The loop ends as soon
  // as the icon is there and gives up after 2000 waits of 5 ms, about ten seconds.
  for (int i = 0; i < 2000 && tab.tpl_list->item(0)->icon().isNull(); ++i) QTest::qWait(5);
  EXPECT_FALSE(tab.tpl_list->item(0)->icon().isNull());
  EXPECT_TRUE(tab.tpl_list->item(1)->icon().isNull());
  // An entry is dropped once its preview is delivered, so nothing is left waiting.
  EXPECT_TRUE(tab._tpl_items.isEmpty());
}
