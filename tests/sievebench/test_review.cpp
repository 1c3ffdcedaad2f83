// The review view: verdicts, filter entries, summary, table cells, groups,
// selection across refills, the preview with its same-moment list and the
// keyboard decisions.
#include "tabkit.h"

#include "photokit/photos.h"
#include "pixelgate/pixelgate.h"
#include "testkit/fixtures.h"

#include <QComboBox>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

using culling::Result;
using sievebench::CullTab;
using tabkit::Bench;
using tabkit::cell;

namespace {

// A healthy record unless issues are given: sharp 70, one face, score 80. No photo is written
// under /r/, so the preview cannot open these; tests that look at it draw real files instead.
Result rec(const QString& name, QStringList issues = {}, culling::Confidence conf = {}) {
  Result r{.path = "/r/" + name, .sharp = 70, .faces = 1, .score = 80};
  r.issues = std::move(issues);
  r.confidence = std::move(conf);
  return r;
}

// Puts records straight into the tab in place of a scan. The filter entries come before the table,
// since filling reads the chosen entry; the decisions made so far are left alone.
void show(CullTab& t, std::vector<Result> rs) {
  t.results = std::move(rs);
  t._rebuild_filter();
  t.fill_table();
  t.update_summary();
}

// Adds rows to an empty selection through the selection model, which leaves the current cell where
// it was. A test that goes on with arrow keys has to set that cell itself.
void select_rows(CullTab& t, std::initializer_list<int> rows) {
  t.table->clearSelection();
  for (int r : rows)
    t.table->selectionModel()->select(t.table->model()->index(r, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

QStringList column(const CullTab& t, int col) {
  QStringList out;
  for (int r = 0; r < t.table->rowCount(); ++r) out << cell(t, r, col);
  return out;
}

QColor fg(const CullTab& t, int row, int col) { return t.table->item(row, col)->foreground().color(); }

// Calls the filter directly to get its answer: true means that the key was consumed and the table
// will not see it. QTest::keyClick would not tell.
bool key(CullTab& t, int k) {
  QKeyEvent ev(QEvent::KeyPress, k, Qt::NoModifier);
  return t.eventFilter(t.table, &ev);
}

}  // namespace

TEST(CullTabReview, FilterEntriesAndSummaryCountEveryIssue) {
  Bench b;
  // b carries two issues and counts under both labels. c is kept by hand below, so it counts as
  // kept but still as blurred: two kept, one dropped, two blurred.
  show(*b.tab, {rec("a.jpg"), rec("b.jpg", {"blur", "eyes"}, {{"blur", 0.57}}), rec("c.jpg", {"blur"}, {{"blur", 0.9}})});
  b.tab->decision.insert("/r/c.jpg", true);
  b.tab->_rebuild_filter();
  b.tab->update_summary();
  EXPECT_EQ(tabkit::filter_texts(*b.tab),
            (QStringList{"Tất cả (3)", "Ảnh GIỮ (2)", "Ảnh BỎ (1)", "Nhóm cùng khoảnh khắc (0 nhóm)", "Đã sửa tay",
                         "Mờ / out nét (2)", "Rung tay (0)", "Nhắm mắt (1)", "Nghiêng (0)", "Thiếu sáng (0)",
                         "Cháy sáng (0)", "Gần giống (0)"}));
  const QStringList keys = {"all", "keep", "drop", "groups", "manual", "blur", "shake", "eyes", "tilt", "dark", "bright", "dup"};
  for (int i = 0; i < keys.size(); ++i) EXPECT_EQ(b.tab->filter->itemData(i).toString(), keys[i]);
  // Issue lines with a count of zero are left out. The ok line counts photos without issues, just
  // a, and so differs from the two kept photos.
  EXPECT_EQ(b.tab->summary->text(),
            "<b>3</b> ảnh · <span style='color:#5fbf77'>giữ 2</span> · bỏ 1<br>"
            "<a href='ok' style='color:#5fbf77; text-decoration:none'>■ Ảnh đạt: 1</a><br>"
            "<a href='blur' style='color:#e06c5a; text-decoration:none'>■ Mờ / out nét: 2</a><br>"
            "<a href='eyes' style='color:#d65cb0; text-decoration:none'>■ Nhắm mắt: 1</a><br>"
            "<span style='color:#c9c5bc'>Đã sửa tay: 1</span>"
            "<br><i style='color:#8d8a83'>Bấm vào nhãn để lọc nhanh.</i>");
  EXPECT_EQ(b.tab->summary->textFormat(), Qt::RichText);

  // The chosen entry survives a rebuild; summary links pick entries.
  b.tab->_summary_link("eyes");
  EXPECT_EQ(b.tab->filter->currentData().toString(), "eyes");
  EXPECT_EQ(column(*b.tab, 1), QStringList{"b.jpg"});
  b.tab->_rebuild_filter();
  EXPECT_EQ(b.tab->filter->currentData().toString(), "eyes");
  // There is no filter entry with the key ok, so the link changes nothing and the view stays on
  // eyes.
  b.tab->_summary_link("ok");
  EXPECT_EQ(b.tab->filter->currentData().toString(), "eyes");
  EXPECT_EQ(b.tab->table->rowCount(), 1);
}

TEST(CullTabReview, TableCellsShowVerdictLabelsAndMeasures) {
  Bench b;
  Result a = rec("a.jpg");
  a.score = 42.5;
  a.sharp = 43.5;
  a.faces = 2;
  a.eyes_closed = 1;
  // 0.57 * 100 falls just under 57 in floating point and is cut to 56%, not rounded. shake comes
  // without a confidence and is shown as 70%.
  Result bl = rec("b.jpg", {"blur", "shake"}, {{"blur", 0.57}});
  // Rounds to zero but keeps its sign, so the cell reads -0.0°.
  bl.tilt_deg = -0.04;
  Result err = rec("bad.jpg", {"blur"}, {{"blur", 1.0}});
  // The error takes precedence over the labels: the cell says that the photo cannot be read,
  // although the record also lists blur. The markup in the text checks the escaping for the
  // tooltip.
  err.error = "Không đọc được RAW: <b>bad</b>.jpg (hỏng)";
  Result t = rec("t.jpg", {"tilt"}, {{"tilt", 0.8}});
  t.tilt_deg = 1.26;
  show(*b.tab, {a, bl, err, t});
  b.tab->decision.insert(t.path, true);
  b.tab->fill_table();
  EXPECT_EQ(column(*b.tab, 1), (QStringList{"a.jpg", "b.jpg", "bad.jpg", "t.jpg"}));
  EXPECT_EQ(column(*b.tab, 2), (QStringList{"GIỮ", "BỎ", "BỎ", "GIỮ ✎"}));
  EXPECT_EQ(fg(*b.tab, 0, 2), QColor("#5fbf77"));
  EXPECT_EQ(fg(*b.tab, 1, 2), QColor("#e06c5a"));
  EXPECT_EQ(column(*b.tab, 3),
            (QStringList{"Đạt", "Mờ / out nét 56%, Rung tay 70%", "Không đọc được ảnh", "Nghiêng 80%"}));
  EXPECT_EQ(fg(*b.tab, 2, 3), QColor("#e06c5a"));
  EXPECT_EQ(fg(*b.tab, 3, 3), QColor("#5a9be0"));
  EXPECT_EQ(b.tab->table->item(1, 3)->toolTip(), "Mờ / out nét 56%, Rung tay 70%");
  // Outside text in a tooltip stays plain.
  const QString tip = b.tab->table->item(2, 3)->toolTip();
  EXPECT_TRUE(tip.contains("&lt;b&gt;bad&lt;/b&gt;.jpg")) << tip.toStdString();
  // Score and sharpness are numbers, rounded half to even.
  EXPECT_EQ(b.tab->table->item(0, 4)->data(Qt::DisplayRole).typeId(), QMetaType::LongLong);
  // 42.5 goes to 42 and 43.5 to 44. Held as numbers the cells sort by value; as text, 100 would
  // come before 42.
  EXPECT_EQ(b.tab->table->item(0, 4)->data(Qt::DisplayRole).toInt(), 42);
  EXPECT_EQ(b.tab->table->item(0, 5)->data(Qt::DisplayRole).toInt(), 44);
  EXPECT_EQ(column(*b.tab, 6), (QStringList{"2 / 1", "1 / 0", "1 / 0", "1 / 0"}));
  EXPECT_EQ(column(*b.tab, 7), (QStringList{"+0.0°", "-0.0°", "+0.0°", "+1.3°"}));
  for (int r = 0; r < 4; ++r) EXPECT_EQ(b.tab->table->item(r, 0)->data(Qt::UserRole).toString(), b.tab->results[r].path);
  EXPECT_EQ(b.tab->_chosen(true), (QStringList{a.path, t.path}));
  EXPECT_EQ(b.tab->_chosen(false), QStringList{bl.path});  // the unreadable photo is never listed
  // A hand decision to keep does not bring an unreadable photo into the kept list.
  b.tab->decision.insert(err.path, true);
  EXPECT_EQ(b.tab->_chosen(true), (QStringList{a.path, t.path}));
}

TEST(CullTabReview, GroupsViewOrdersByGroupBestShotAndFallingScoreWithoutSorting) {
  Bench b;
  auto member = [](const QString& name, int group, bool best, double score) {
    Result r = rec(name, best ? QStringList{} : QStringList{"dup"}, best ? culling::Confidence{} : culling::Confidence{{"dup", 0.8}});
    r.group = group;
    r.best_in_group = best;
    r.score = score;
    return r;
  };
  // The records come in mixed order. Group 0 leads with its best shot at 60 ahead of 80 and 70,
  // then group 1 does the same with 50 ahead of 90; n belongs to no group and is left out.
  show(*b.tab, {rec("n.jpg"), member("g1b.jpg", 1, false, 90), member("g0c.jpg", 0, false, 70),
                member("g0a.jpg", 0, true, 60), member("g1a.jpg", 1, true, 50), member("g0b.jpg", 0, false, 80)});
  EXPECT_EQ(b.tab->filter->itemText(3), "Nhóm cùng khoảnh khắc (2 nhóm)");
  b.tab->_summary_link("groups");
  EXPECT_EQ(column(*b.tab, 1), (QStringList{"g0a.jpg", "g0b.jpg", "g0c.jpg", "g1a.jpg", "g1b.jpg"}));
  EXPECT_EQ(cell(*b.tab, 0, 3), "Đạt  [nhóm 1 ★ đẹp nhất]");
  EXPECT_EQ(cell(*b.tab, 1, 3), "Gần giống 80%  [nhóm 1]");
  EXPECT_EQ(cell(*b.tab, 4, 3), "Gần giống 80%  [nhóm 2]");
  // Enabled sorting would let the header's column reorder the rows and pull the groups apart.
  EXPECT_FALSE(b.tab->table->isSortingEnabled());
  b.tab->_summary_link("all");
  EXPECT_TRUE(b.tab->table->isSortingEnabled());
  EXPECT_EQ(b.tab->table->rowCount(), 6);
}

TEST(CullTabReview, RefillSelectsTheFirstPreviouslySelectedPhotoStillShown) {
  Bench b;
  show(*b.tab, {rec("a.jpg"), rec("b.jpg", {"blur"}), rec("c.jpg"), rec("d.jpg", {"blur"})});
  select_rows(*b.tab, {0, 3});
  b.tab->_summary_link("blur");  // shows b and d: d was selected
  EXPECT_EQ(b.tab->selected_paths(), QStringList{"/r/d.jpg"});
  // Row numbers refer to the current view, so these are b and d. The next refill reduces the two
  // to the first one, b.
  select_rows(*b.tab, {0, 1});
  b.tab->_summary_link("all");
  EXPECT_EQ(b.tab->selected_paths(), (QStringList{"/r/b.jpg"}));
  b.tab->_summary_link("keep");  // b is not shown: nothing is selected
  EXPECT_TRUE(b.tab->selected_paths().isEmpty());
  b.tab->_summary_link("manual");
  EXPECT_EQ(b.tab->table->rowCount(), 0);
  EXPECT_EQ(b.tab->preview->text(), "Không có ảnh nào trong mục này.");
  EXPECT_EQ(b.tab->group_lbl->text(), "Cùng khoảnh khắc");
  // Without any results the text asks for a scan; with results but an empty view, as above, it
  // says that the view has no photos.
  show(*b.tab, {});
  EXPECT_EQ(b.tab->preview->text(), "Chọn thư mục ảnh rồi bấm “Bắt đầu lọc”.");
}

TEST(CullTabReview, ThumbnailsLandOnTheirRowAndGroupItemsOnly) {
  Bench b;
  show(*b.tab, {rec("a.jpg"), rec("b.jpg")});
  QPixmap pm(8, 6);
  pm.fill(Qt::red);
  b.tab->_thumb_ready("/r/b.jpg", pm);
  EXPECT_TRUE(b.tab->table->item(0, 0)->icon().isNull());
  EXPECT_FALSE(b.tab->table->item(1, 0)->icon().isNull());
  // A recorded row that now shows another photo is left alone.
  b.tab->_row_of["/r/a.jpg"] = 1;
  // The entry above points a.jpg at the row of b.jpg. The icon is cleared first so that a
  // thumbnail set on the wrong row would show; comparing the row's path avoids that.
  b.tab->table->item(1, 0)->setIcon(QIcon());
  b.tab->_thumb_ready("/r/a.jpg", pm);
  EXPECT_TRUE(b.tab->table->item(1, 0)->icon().isNull());
  auto* item = new QListWidgetItem("x");
  item->setData(Qt::UserRole, "/r/a.jpg");
  b.tab->group_list->addItem(item);
  b.tab->_thumb_ready("/r/a.jpg", pm);
  EXPECT_FALSE(item->icon().isNull());
}

TEST(CullTabReview, KeysDecideTheSelectedPhotosAndMoveOn) {
  Bench b;
  auto& t = *b.tab;
  show(t, {rec("a.jpg"), rec("b.jpg"), rec("c.jpg", {"blur"}), rec("d.jpg"), rec("e.jpg", {"blur"})});
  EXPECT_EQ(t.filter->itemText(1), "Ảnh GIỮ (3)");
  // c turns from dropped to kept, so the kept count goes from 3 to 4. The selection then moves to
  // the row after the last marked one, d.
  select_rows(t, {0, 1, 2});
  QTest::keyClick(t.table, Qt::Key_G);
  EXPECT_EQ(column(t, 2), (QStringList{"GIỮ ✎", "GIỮ ✎", "GIỮ ✎", "GIỮ", "BỎ"}));
  EXPECT_EQ(fg(t, 2, 2), QColor("#5fbf77"));
  EXPECT_EQ(t.selected_paths(), QStringList{"/r/d.jpg"});
  EXPECT_EQ(t.filter->itemText(1), "Ảnh GIỮ (4)");
  EXPECT_TRUE(t.summary->text().contains("Đã sửa tay: 3"));

  QTest::keyClick(t.table, Qt::Key_X);  // d dropped, on to e
  EXPECT_EQ(cell(t, 3, 2), "BỎ ✎");
  EXPECT_EQ(t.selected_paths(), QStringList{"/r/e.jpg"});
  QTest::keyClick(t.table, Qt::Key_B);  // the last row: the selection stays
  EXPECT_EQ(cell(t, 4, 2), "BỎ ✎");
  EXPECT_EQ(t.selected_paths(), QStringList{"/r/e.jpg"});
  // On the last row there is nowhere to move, so 1 and 0 keep acting on e: keep, then drop.
  QTest::keyClick(t.table, Qt::Key_1);
  EXPECT_EQ(cell(t, 4, 2), "GIỮ ✎");
  QTest::keyClick(t.table, Qt::Key_0);
  EXPECT_EQ(cell(t, 4, 2), "BỎ ✎");

  // Space: every selected photo takes the opposite of the first one's verdict.
  select_rows(t, {0, 3});
  // The first selected photo, a, is kept, so both become dropped; d was dropped already and does
  // not flip to kept.
  QTest::keyClick(t.table, Qt::Key_Space);
  EXPECT_EQ(cell(t, 0, 2), "BỎ ✎");
  EXPECT_EQ(cell(t, 3, 2), "BỎ ✎");
  EXPECT_EQ(t.selected_paths(), QStringList{"/r/e.jpg"});

  // Arrow keys still move the selection.
  select_rows(t, {1});
  t.table->setCurrentCell(1, 0);
  QTest::keyClick(t.table, Qt::Key_Down);
  EXPECT_EQ(t.selected_paths(), QStringList{"/r/c.jpg"});

  // Without a selection the keys are consumed and change nothing.
  t.table->clearSelection();
  const auto before = t.decision;
  // Consumed even with nothing to decide, so the table does not take the keys for its own use; A
  // is no review key and passes through.
  for (int k : {Qt::Key_Space, Qt::Key_G, Qt::Key_B, Qt::Key_K}) EXPECT_TRUE(key(t, k));
  EXPECT_FALSE(key(t, Qt::Key_A));
  EXPECT_EQ(t.decision, before);
}

TEST(CullTabReview, ButtonsDecideWithoutMovingAndResetGivesTheVerdictBack) {
  Bench b;
  auto& t = *b.tab;
  show(t, {rec("a.jpg"), rec("b.jpg", {"blur"})});
  QPushButton* keep_btn = nullptr;
  for (auto* btn : t.findChildren<QPushButton*>())
    if (btn->text() == "GIỮ  (G)") keep_btn = btn;
  ASSERT_NE(keep_btn, nullptr);
  select_rows(t, {0});
  keep_btn->click();
  EXPECT_EQ(cell(t, 0, 2), "GIỮ ✎");
  EXPECT_EQ(t.selected_paths(), QStringList{"/r/a.jpg"});
  // Taking back removes the entry instead of storing the computed verdict, so the pencil mark goes
  // and the photo counts as untouched.
  t.reset_mark();
  EXPECT_EQ(cell(t, 0, 2), "GIỮ");
  EXPECT_TRUE(t.decision.isEmpty());
  t.reset_mark();  // nothing to take back
  EXPECT_EQ(cell(t, 0, 2), "GIỮ");

  // Dropping a photo in the "keep" view leaves its row until the next fill.
  t._summary_link("keep");
  ASSERT_EQ(t.table->rowCount(), 1);
  select_rows(t, {0});
  // The cell and the filter's count change at once, but the table is not refilled: the entry reads
  // 0 while the row is still there to be changed back.
  t.mark(false);
  EXPECT_EQ(t.table->rowCount(), 1);
  EXPECT_EQ(cell(t, 0, 2), "BỎ ✎");
  EXPECT_EQ(fg(t, 0, 2), QColor("#e06c5a"));
  EXPECT_EQ(t.filter->itemText(1), "Ảnh GIỮ (0)");
  EXPECT_EQ(t.filter->currentData().toString(), "keep");
}

TEST(CullTabReview, DecisionsFindTheirRowAfterAHeaderSort) {
  Bench b;
  auto& t = *b.tab;
  Result lo = rec("lo.jpg"), mid = rec("mid.jpg"), hi = rec("hi.jpg");
  lo.score = 10;
  mid.score = 50;
  hi.score = 90;
  show(t, {mid, hi, lo});
  EXPECT_EQ(column(t, 1), (QStringList{"mid.jpg", "hi.jpg", "lo.jpg"}));  // scan order until a header click
  // Column 4 is the score. From here on row 0 holds lo while results[0] is still mid, so a
  // decision filed by row number would go to the wrong photo.
  t.table->sortByColumn(4, Qt::AscendingOrder);
  ASSERT_EQ(column(t, 1), (QStringList{"lo.jpg", "mid.jpg", "hi.jpg"}));
  select_rows(t, {0});
  QTest::keyClick(t.table, Qt::Key_B);
  EXPECT_EQ(t.decision.keys(), QStringList{lo.path});
  EXPECT_EQ(cell(t, 0, 2), "BỎ ✎");
  EXPECT_EQ(t.selected_paths(), QStringList{mid.path});
  EXPECT_EQ(t._row_showing(hi.path), 2);
  t.fill_table();  // a refill keeps the user's sort and the selection
  EXPECT_EQ(column(t, 1), (QStringList{"lo.jpg", "mid.jpg", "hi.jpg"}));
  EXPECT_EQ(t.selected_paths(), QStringList{mid.path});
}

namespace {

// Photos on disk, so the preview can decode them.
struct Shoot {
  fixtures::TempDir dir;
  // shade goes into two channels in opposite ways and must lie in 0 to 255; the same shade draws
  // the same picture.
  QString photo(const QString& name, int shade) {
    cv::Mat m(300, 400, CV_8UC3, cv::Scalar(shade, 120, 255 - shade));
    cv::circle(m, {200, 150}, 80, cv::Scalar(20, 200, 40), -1);
    const QString p = dir.file(name);
    photokit::write_jpeg(p, m);
    return p;
  }
};

}  // namespace

TEST(CullTabReview, PreviewShowsThePhotoAndItsMomentFromTheHighestScore) {
  Bench b;
  auto& t = *b.tab;
  Shoot s;
  auto member = [&](const QString& name, bool best, double score) {
    // The score doubles as the shade, so m1 and m4 (86.5, cut to 86) hold the same picture under
    // two paths; the list must tell them apart by path.
    Result r{.path = s.photo(name, int(score)), .sharp = 70, .group = 0, .best_in_group = best, .score = score};
    if (!best) r.issues = {"dup"};
    return r;
  };
  Result alone{.path = s.photo("alone.jpg", 10), .sharp = 70, .score = 75};
  Result broken{.path = s.dir.file("gone.jpg"), .issues = {"blur"}, .error = "mất tệp"};
  show(t, {member("m1.jpg", false, 86.5), member("m2.jpg", true, 87.5), alone, member("m3.jpg", false, 60),
           member("m4.jpg", false, 86.5), broken});
  select_rows(t, {0});
  EXPECT_FALSE(t.preview->pixmap().isNull());
  EXPECT_EQ(t.group_lbl->text(), "Cùng khoảnh khắc · nhóm 1 · 4 ảnh");
  QStringList texts, paths;
  for (int i = 0; i < t.group_list->count(); ++i) {
    texts << t.group_list->item(i)->text();
    paths << t.group_list->item(i)->data(Qt::UserRole).toString();
  }
  // 87.5 rounds to 88 and 86.5 to 86, half to even. The two photos with 86.5 keep their scan
  // order, m1 before m4.
  EXPECT_EQ(texts, (QStringList{"★ GIỮ · 88", "BỎ · 86", "BỎ · 86", "BỎ · 60"}));
  EXPECT_EQ(paths, (QStringList{t.results[1].path, t.results[0].path, t.results[4].path, t.results[3].path}));
  EXPECT_EQ(t.group_list->item(0)->foreground().color(), QColor("#5fbf77"));
  EXPECT_EQ(t.group_list->item(1)->foreground().color(), QColor("#e06c5a"));

  // A photo that cannot be opened leaves the moment of the one before.
  select_rows(t, {5});
  EXPECT_TRUE(t.preview->text().startsWith("Không mở được ảnh:\n")) << t.preview->text().toStdString();
  EXPECT_GT(t.preview->text().size(), QString("Không mở được ảnh:\n").size());
  EXPECT_EQ(t.group_list->count(), 4);
  EXPECT_EQ(t.group_lbl->text(), "Cùng khoảnh khắc · nhóm 1 · 4 ảnh");

  select_rows(t, {2});
  EXPECT_EQ(t.group_lbl->text(), "Cùng khoảnh khắc: không có");
  EXPECT_EQ(t.group_list->count(), 0);

  // A member hidden by the view: the groups view comes up with it selected.
  select_rows(t, {0});
  t._summary_link("drop");
  // The drop view holds the other members and the unreadable photo, but not the best shot, so
  // picking that one finds no row to select.
  select_rows(t, {0});
  ASSERT_EQ(t.selected_paths(), QStringList{t.results[0].path});
  QListWidgetItem* best = t.group_list->item(0);
  t._group_pick(best);
  EXPECT_EQ(t.filter->currentData().toString(), "groups");
  EXPECT_EQ(t.selected_paths(), QStringList{t.results[1].path});
  EXPECT_EQ(t.group_list->count(), 4);
}

TEST(CullTabReview, PreviewFollowsTheFilteredList) {
  Bench b;
  auto& t = *b.tab;
  Shoot s;
  Result kept{.path = s.photo("giu.jpg", 30), .sharp = 70, .score = 80};
  Result dropped{.path = s.photo("bo.jpg", 200), .sharp = 10, .score = 20};
  dropped.issues = {"blur"};
  Result kept2{.path = s.photo("giu2.jpg", 90), .sharp = 70, .score = 78};
  show(t, {kept, dropped, kept2});
  // Changes the entry as the user would, through the combo box, so the refill and the preview
  // follow from its signal.
  const auto show_filter = [&](const QString& key) { t.filter->setCurrentIndex(t.filter->findData(key)); };

  // A dropped photo on screen, then the kept photos only: it leaves the preview.
  select_rows(t, {1});
  ASSERT_FALSE(t.preview->pixmap().isNull());
  show_filter("keep");
  EXPECT_TRUE(t.selected_paths().isEmpty());
  EXPECT_TRUE(t.preview->pixmap().isNull());
  EXPECT_EQ(t.preview->text(), sievebench::PREVIEW_PLACEHOLDER);
  EXPECT_EQ(t.group_list->count(), 0);

  // A photo the new list still holds stays selected and shown.
  select_rows(t, {1});
  ASSERT_EQ(t.selected_paths(), QStringList{kept2.path});
  show_filter("all");
  EXPECT_EQ(t.selected_paths(), QStringList{kept2.path});
  EXPECT_FALSE(t.preview->pixmap().isNull());

  // An empty list says so.
  show_filter("blur");
  select_rows(t, {0});
  show_filter("eyes");
  EXPECT_TRUE(t.preview->pixmap().isNull());
  EXPECT_EQ(t.preview->text(), "Không có ảnh nào trong mục này.");
}

TEST(CullTabReview, ShowingAPhotoDecodesTheNextRowsInTheBackground) {
  // Also after a photo that cannot be opened, the next ones are decoded ahead.
  for (const bool first_broken : {false, true}) {
    Bench b;
    auto& t = *b.tab;
    Shoot s;
    std::vector<Result> rs;
    for (int i = 0; i < 6; ++i) {
      const QString name = QString("p%1.jpg").arg(i);
      // Without a file only the path exists, so the first photo fails to open while the five
      // others decode.
      rs.push_back(Result{.path = i == 0 && first_broken ? s.dir.file(name) : s.photo(name, 40 * i), .sharp = 70});
    }
    show(t, rs);
    const int first = first_broken ? 0 : 1;  // cache entries of the first photo
    // The cache is shared across the program and may hold entries from other tests, hence counts
    // are taken against this start value. A photo that cannot be opened adds none: before + 3 with
    // a broken first photo, before + 4 otherwise.
    const int before = pixelgate::cache_stats().entries;
    select_rows(t, {0});
    // The shown photo and the three below it end up in the shared cache.
    EXPECT_TRUE(QTest::qWaitFor([&] { return pixelgate::cache_stats().entries >= before + first + 3; }, 10000))
        << first_broken;
    // Rows 2 and 3 were decoded ahead as well, so row 4 is the single new entry.
    select_rows(t, {1});  // already decoded: no new entry for it
    EXPECT_TRUE(QTest::qWaitFor([&] { return pixelgate::cache_stats().entries >= before + first + 4; }, 10000))
        << first_broken;
    EXPECT_FALSE(t.preview->pixmap().isNull());
  }
}
