// The library tab: construction, collection, the category tree, the grid
// (filters, backgrounds, late thumbnails) and reloading at each show.
#include "libfixture.h"
#include "common/style.h"
#include "common/thumbs.h"
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

#include <stdexcept>

using namespace assetshelf;


// Follows the library tab from construction to repeated shows. Construction reads just the state
// file; the first show collects the entries, builds the category tree with its counts and selects
// a node. That node, the search text and the photo count then decide what the grid lists, with
// thumbnails filled in later. The tests steer this through the fixture's inputs (project, studio,
// index and services), and call _collect, _rebuild_keep or refresh directly to look at one stage.
// Changed inputs reach an existing tab at its next collection, which in normal use means hiding
// and showing it again.
TEST_F(Library, ConstructionLoadsNothing) {
  // A state file with content, so the trash checked below proves that the store is read during
  // construction although no entry is.
  fixtures::write_all(user_.file("thu_vien.json"), "{\"groups\": {\"A\": [\"x\"]}, \"trash\": [\"y\"]}");
  auto tab = make();
  EXPECT_TRUE(tab->entries.empty());
  EXPECT_EQ(tab->tree->topLevelItemCount(), 0);
  EXPECT_EQ(tab->grid->count(), 0);
  EXPECT_TRUE(tab->crumb->text().isEmpty() && tab->sel_lbl->text().isEmpty());
  EXPECT_TRUE(statuses.isEmpty());
  EXPECT_TRUE(renders.isEmpty());
  EXPECT_EQ(tab->store.trash, QStringList{"y"});
  EXPECT_EQ(tab->n->count(), 9);
  // The item data is the number used for filtering and equals the index; 0 means no limit.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(tab->n->itemData(i).toInt(), i);
  EXPECT_EQ(tab->n->itemText(1), "1 ảnh");
  EXPECT_EQ(tab->n->itemText(8), "8+ ảnh");
  EXPECT_EQ(tab->size_g->checkedId(), 1);
  EXPECT_EQ(tab->bg_g->checkedId(), 2);
  EXPECT_EQ(tab->b_apply->objectName(), "primary");
  // Plain text keeps a name that contains markup from being rendered.
  EXPECT_EQ(tab->crumb->textFormat(), Qt::PlainText);
  EXPECT_EQ(tab->title->textFormat(), Qt::PlainText);
  EXPECT_EQ(tab->sel_lbl->textFormat(), Qt::PlainText);
  // A readable state file must not lead to an aside copy.
  EXPECT_FALSE(QFileInfo::exists(user_.file("thu_vien.json.bad")));
  EXPECT_FALSE(tab->_loaded);
}

TEST_F(Library, CollectsEveryKindInOrder) {
  // Covers the file rules: a.txt is skipped, an upper-case .PNG is accepted, and just the last
  // extension is cut, so "chu_a.b.png" gives the id chu:chu_a.b.
  for (const char* name : {"chu_Hanh_phuc.png", "b_chu_x.PNG", "Chu_Yeu.png", "a.txt", "chu_a.b.png"})
    png(res_.file(QString("text_png/") + name));
  scene_folder();
  // An empty studio name has to fall back to the placeholder checked at entries[10].
  studio = "";
  auto tab = make();
  // Called without show(), so no tree or grid is built and nothing asks for a drawn block.
  tab->_collect();
  QStringList ids, names;
  for (const LibEntry& e : tab->entries) ids << e.id, names << e.name;
  // The lettering is sorted without regard to case: a case-sensitive order would put Chu_Yeu
  // before chu_a.b.
  EXPECT_EQ(ids, (QStringList{"tpl-a", "tpl-b", "tpl-c", "user:k1", "chu:b_chu_x", "chu:chu_a.b", "chu:chu_Hanh_phuc",
                              "chu:Chu_Yeu", "tg:Cổ", "tg:Hiện", "cl:Chữ", "mk:canh_01:60x90", "mk:canh_01:90x60"}));
  // "chu_" is removed with its case respected and underscores become spaces: "b_chu_x" becomes
  // "b_x" and then "b x", while "Chu_Yeu" keeps its first part.
  EXPECT_EQ(names.mid(4, 4), (QStringList{"b x", "a.b", "Hanh phuc", "Chu Yeu"}));
  // Sizes are width by height, so 60x90 is upright (dọc) and 90x60 is wide (ngang).
  EXPECT_EQ(names.mid(11), (QStringList{"Cảnh 01 · 60x90 cm (dọc)", "Cảnh 01 · 90x60 cm (ngang)"}));
  const LibEntry& a = tab->entries[0];
  EXPECT_EQ(a.orient, "Ngang (tờ đôi)");
  EXPECT_EQ(a.fit, "full");
  EXPECT_EQ(tab->entries[1].orient, "Dọc (tờ đơn)");
  // The path keeps the upper-case extension; a normalised one would not open on a case-sensitive
  // file system.
  EXPECT_EQ(tab->entries[4].path, res_.file("text_png/b_chu_x.PNG"));
  EXPECT_EQ(tab->entries[8].key, "2025-11-22");
  EXPECT_EQ(tab->entries[10].key, "TÊN STUDIO");
  EXPECT_EQ(tab->entries[11].size, "60x90");
  ASSERT_TRUE(tab->entries[12].scene.has_value());
  EXPECT_EQ(tab->entries[12].thumb, res_.file("mockup/canh_01/90x60.jpg"));
  EXPECT_TRUE(renders.isEmpty());  // blocks are drawn only for the grid
}

TEST_F(Library, DateKeyAndStudio) {
  const QString today = QDate::currentDate().toString("yyyy-MM-dd");
  // A date counts when it is a real day written as yyyy-MM-dd. The leap day of 2024 passes; an
  // empty text, 29 February 2023 and the day-first form fall back to today.
  for (const auto& [date, want] : std::vector<std::pair<QString, QString>>{
           {"2024-02-29", "2024-02-29"}, {"", today}, {"2023-02-29", today}, {"22/11/2025", today}}) {
    prj.wedding_date = date;
    studio = "Studio Mây";
    auto tab = make();
    tab->_collect();
    // Without lettering files the four layouts take 0 to 3, the two time styles 4 and 5, and the
    // signature 6.
    EXPECT_EQ(tab->entries[4].key, want) << date.toStdString();
    EXPECT_EQ(tab->entries[6].key, "Studio Mây");
  }
}

TEST_F(Library, NothingToListAndAThrowingStore) {
  // The index and both style lists are emptied; lettering and scenes have no files in this test,
  // so no source is left.
  index.clear();
  services.time_styles = [] { return QStringList(); };
  services.sign_styles = [] { return QStringList(); };
  auto tab = make();
  tab->_collect();
  EXPECT_TRUE(tab->entries.empty());
  // The same tab sees the new index, because every collection asks the services again.
  index = {tpl("tpl-a", "Hoa", 2, 2.0, "cuoi")};
  tab->_collect();
  ASSERT_EQ(tab->entries.size(), 1u);
  fail_index = true;
  EXPECT_THROW(tab->_collect(), std::runtime_error);
  // The error passes to the caller and the earlier list stays whole, so a failed reload can go on
  // showing it.
  EXPECT_EQ(tab->entries.size(), 1u);
}

TEST_F(Library, TreeAtFirstStart) {
  index.clear();
  services.time_styles = [] { return QStringList(); };
  services.sign_styles = [] { return QStringList(); };
  auto tab = make();
  tab->show();
  EXPECT_TRUE(tab->_loaded);
  // The main categories, the album-size node and the favourites group exist even at zero; genre
  // and scene-size nodes appear when there is something to list.
  EXPECT_EQ(dump(tab->tree), (QStringList{"Bố cục 0", "  Hợp khổ album đang mở 0", "Chữ 0", "Thời gian 0",
                                          "Ký tên / logo 0", "Mockup ảnh phòng 0", "Nhóm của tôi 0", "  Yêu thích 0"}));
  EXPECT_EQ(tab->tree->currentItem()->text(0), "Bố cục");
  EXPECT_TRUE(statuses.isEmpty());  // nothing to list: the grid stays as it is
}

TEST_F(Library, TreeCountsTrashGenresSizesAndGroups) {
  scene_folder();
  // The sole layout of its genre, and it is put in the trash below, so no node for that genre may
  // appear.
  index.push_back(tpl("tpl-d", "Kỷ", 1, 1.0, "ky_yeu"));
  // "gone" matches no entry and must not be counted. tpl-a is in two groups, so the parent node
  // shows 2, the distinct entries tpl-a and tg:Cổ, and not 1 + 2 = 3.
  fixtures::write_all(user_.file("thu_vien.json"),
                      "{\"groups\": {\"Yêu thích\": [\"tpl-a\", \"gone\"], \"Cưới\": [\"tpl-a\", \"tg:Cổ\"], \"Trống\": []},"
                      " \"trash\": [\"tpl-d\", \"mk:canh_01:90x60\", \"tpl-b\"]}");
  auto tab = make();
  tab->show();
  // Of five layouts two are in the trash, which leaves 3. The orientation node that held tpl-b
  // disappears, whereas the scene size 90x60 stays with a count of 0.
  EXPECT_EQ(dump(tab->tree),
            (QStringList{"Bố cục 3", "  Cưới 1", "    Ngang (tờ đôi) 1", "  Em bé 1", "    Vuông (tờ đơn) 1",
                         "  Hợp khổ album đang mở 2", "Chữ 0", "Thời gian 2", "Ký tên / logo 1", "Mockup ảnh phòng 1",
                         "  60x90 1", "  90x60 0", "Nhóm của tôi 2", "  Yêu thích 1", "  Cưới 2", "  Trống 0"}));
  // Masked, because the alignment value may also carry a vertical flag.
  EXPECT_EQ(find(tab->tree, {"Bố cục"})->textAlignment(1) & Qt::AlignRight, Qt::AlignRight);
  EXPECT_TRUE(find(tab->tree, {"Bố cục"})->isExpanded());
  EXPECT_FALSE(find(tab->tree, {"Nhóm của tôi"})->isExpanded());
}

TEST_F(Library, GridByCategorySearchAndCount) {
  png(res_.file("text_png/chu_Tinh_yeu.png"));
  scene_folder();
  // tpl-c is in the trash, so none of the layout cases below may list it.
  fixtures::write_all(user_.file("thu_vien.json"), "{\"groups\": {\"Yêu thích\": [\"tpl-a\"]}, \"trash\": [\"tpl-c\"]}");
  auto tab = make();
  tab->show();
  struct Case {
    QStringList node;
    QString search;
    int count;
    QStringList want;
  };
  // The search is trimmed, ignores case and looks at names and ids alike: "user:" and "tg:hi"
  // match by id. The photo count is exact up to 7 and means "at least" for 8. It applies to
  // layouts alone, so the lettering still appears with 5 chosen.
  const std::vector<Case> cases = {
      {{"Bố cục"}, "", 0, {"#Hoa · 2 ảnh", "#Nắng · 8 ảnh", "#Của tôi · 3 ảnh"}},
      {{"Bố cục"}, "  HOA ", 0, {"#Hoa · 2 ảnh"}},
      {{"Bố cục"}, "   ", 0, {"#Hoa · 2 ảnh", "#Nắng · 8 ảnh", "#Của tôi · 3 ảnh"}},
      {{"Bố cục"}, "user:", 0, {"#Của tôi · 3 ảnh"}},
      {{"Bố cục"}, "nắng", 0, {"#Nắng · 8 ảnh"}},
      {{"Bố cục"}, "", 8, {"#Nắng · 8 ảnh"}},
      {{"Bố cục"}, "", 7, {}},
      {{"Bố cục"}, "", 2, {"#Hoa · 2 ảnh"}},
      {{"Bố cục", "Cưới", "Dọc (tờ đơn)"}, "", 0, {"#Nắng · 8 ảnh"}},
      {{"Bố cục", "Hợp khổ album đang mở"}, "", 0, {"#Hoa · 2 ảnh", "#Của tôi · 3 ảnh"}},
      {{"Chữ"}, "", 5, {"Tinh yeu"}},
      {{"Thời gian"}, "", 8, {"Cổ điển", "Hiện đại mảnh"}},
      {{"Thời gian"}, "tg:hi", 0, {"Hiện đại mảnh"}},
      {{"Mockup ảnh phòng", "90x60"}, "", 3, {"Cảnh 01 · 90x60 cm (ngang)"}},
      {{"Nhóm của tôi", "Yêu thích"}, "", 0, {"#Hoa · 2 ảnh"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node.join(" > ").toStdString() + " / '" + c.search.toStdString() + "' / " +
                 std::to_string(c.count));
    tab->tree->setCurrentItem(find(tab->tree, c.node));
    tab->q->setText(c.search);
    // The three settings are applied one after the other and each may refill the grid, so only the
    // state after the last one is compared.
    tab->n->setCurrentIndex(c.count);
    EXPECT_EQ(captions(tab->grid), c.want);
    EXPECT_EQ(statuses.last(), "Thư viện: " + QString::number(c.want.size()) + " mục");
    EXPECT_EQ(tab->crumb->text(), c.node.join("  ›  "));
  }
  // Filters left by the last case would hide time blocks, so both are reset before the grid is
  // used again.
  tab->tree->setCurrentItem(find(tab->tree, {"Thời gian"}));
  tab->q->clear();
  tab->n->setCurrentIndex(0);
  ASSERT_EQ(tab->grid->count(), 2);
  // Blocks are drawn in the fixed preview colours, their files loaded like any picture.
  EXPECT_TRUE(renders.last().endsWith("|#222222|#c62828"));
  // The icons arrive through the event loop; looking at them before this wait could find them
  // still null.
  EXPECT_TRUE(wait_thumbs(*tab));
  EXPECT_FALSE(tab->grid->item(0)->icon().isNull());
  ASSERT_TRUE(tab->_thumb_of(tab->entries[0]).has_value());
  // A copy, so the spoilt style does not reach the tab's own list. Index 5 is the first time
  // block: four layouts, including the one in the trash, and one lettering file precede it.
  LibEntry broken = tab->entries[5];
  ASSERT_EQ(broken.kind, "tg");
  broken.style = "hỏng";
  // A block that cannot be drawn yields no thumbnail instead of letting the error out.
  EXPECT_FALSE(tab->_thumb_of(broken).has_value());
  tab->grid->setCurrentRow(1);
  ASSERT_TRUE(tab->_cur().has_value());
  EXPECT_EQ(tab->_cur()->id, "tg:Hiện");
}

TEST_F(Library, SizesAndBackgrounds) {
  auto tab = make();
  tab->show();
  for (int id = 0; id < 4; ++id) {
    tab->size_g->button(id)->click();
    const int px = SIZES()[id].second;
    // The icon height is 0.8 of the width, cut to a whole number, and the cell adds 14 and 40
    // pixels. A width of 170 gives a 170×136 icon in a 184×176 cell.
    EXPECT_EQ(tab->grid->iconSize(), QSize(px, int(px * 0.8)));
    EXPECT_EQ(tab->grid->gridSize(), QSize(px + 14, int(px * 0.8) + 40));
  }
  // An exclusive group does not let its checked button be switched off, so the rule is lifted to
  // reach the state with no size chosen, where _px falls back to 120.
  tab->size_g->setExclusive(false);
  tab->size_g->checkedButton()->setChecked(false);
  EXPECT_EQ(tab->_px(), 120);
  const QString acc = ui::common::ACCENT.name();
  // Builds the whole expected sheet, so a change to any colour or to the selection rule shows up
  // as a difference.
  auto sheet = [&](const QString& back, const QString& text) {
    return "QListWidget{background:" + back + "}QListWidget::item{color:" + text +
           "}QListWidget::item:selected{background:#3b3522;border:1px solid " + acc + ";color:#e8e6e3}";
  };
  const QString caro =
      "qlineargradient(x1:0,y1:0,x2:0.02,y2:0.02,stop:0 #cfcfcf,stop:0.5 #cfcfcf,stop:0.51 #f4f4f4,stop:1 #f4f4f4)";
  struct Case {
    QStringList node;
    int bg;
    QString back, text;
  };
  // The background buttons matter for lettering, time and signature entries. Layouts and groups
  // stay dark whichever button is pressed.
  for (const Case& c : std::vector<Case>{{{"Chữ"}, 0, caro, "#222"},
                                         {{"Chữ"}, 1, "#202226", "#e8e6e3"},
                                         {{"Ký tên / logo"}, 2, "#e9e6df", "#222"},
                                         {{"Thời gian"}, 0, caro, "#222"},
                                         {{"Bố cục"}, 2, "#202226", "#e8e6e3"},
                                         {{"Nhóm của tôi", "Yêu thích"}, 0, "#202226", "#e8e6e3"}}) {
    tab->tree->setCurrentItem(find(tab->tree, c.node));
    tab->bg_g->button(c.bg)->click();
    EXPECT_EQ(tab->grid->styleSheet(), sheet(c.back, c.text)) << c.node.join(">").toStdString() << c.bg;
  }
  // Without a current node there is no category to judge by, and the dark background is used.
  tab->tree->setCurrentItem(nullptr);
  tab->_apply_bg();
  EXPECT_EQ(tab->grid->styleSheet(), sheet("#202226", "#e8e6e3"));
}

TEST_F(Library, ThumbnailsArriveLate) {
  auto tab = make();
  tab->show();
  ASSERT_EQ(tab->grid->count(), 4);
  // Both previews were requested and are loading.
  EXPECT_TRUE(tab->grid->item(0)->icon().isNull());
  // Two of the four layouts have a preview file; the others must not be waited for.
  EXPECT_EQ(tab->_pending.size(), 2);
  ASSERT_TRUE(wait_thumbs(*tab));
  // 170×136 is the icon box of the default size, so column 85 is its middle and row 68 its centre.
  const QImage icon = tab->grid->item(0)->icon().pixmap(170, 136).toImage();
  EXPECT_EQ(icon.size(), QSize(170, 136));
  EXPECT_EQ(qAlpha(icon.pixel(85, 5)), 0);     // letterbox band
  EXPECT_GT(qAlpha(icon.pixel(85, 68)), 200);  // picture
  EXPECT_TRUE(tab->grid->item(2)->icon().isNull());  // no preview
  // A rebuilt grid takes its icons straight from the cache; a stray notice changes nothing.
  tab->refresh();
  EXPECT_FALSE(tab->grid->item(0)->icon().isNull());
  // The thumbnails were found at once, so the rebuilt grid has nothing left to wait for.
  EXPECT_TRUE(tab->_pending.isEmpty());
  tab->_thumb_ready(res_.file("prev/t1.png"), QPixmap(10, 10));
}

TEST_F(Library, ReloadAtEveryShowKeepsThePlace) {
  auto tab = make();
  tab->show();
  tab->tree->setCurrentItem(find(tab->tree, {"Thời gian"}));
  tab->q->setText("cổ");
  // Each refill of the grid adds a status, so an unchanged count after the next show means the
  // grid was not filled again.
  const int shown_statuses = int(statuses.size());
  tab->hide();
  tab->show();  // unchanged: nothing rebuilt
  EXPECT_EQ(statuses.size(), shown_statuses);
  EXPECT_EQ(tab->tree->currentItem()->text(0), "Thời gian");

  // A new wedding date and studio name reach the blocks at the next show.
  tab->hide();
  prj.wedding_date = "2026-01-02";
  studio = "Studio Sen";
  tab->reload();  // hidden: waits for the show
  // The old date is still there, so the reload of a hidden tab was put off and not carried out.
  EXPECT_EQ(tab->entries[4].key, "2025-11-22");
  tab->show();
  EXPECT_EQ(tab->entries[4].key, "2026-01-02");
  EXPECT_EQ(tab->entries[6].key, "Studio Sen");
  EXPECT_EQ(tab->tree->currentItem()->text(0), "Thời gian");
  EXPECT_EQ(tab->q->text(), "cổ");
  EXPECT_EQ(captions(tab->grid), QStringList{"Cổ điển"});
  // The block was drawn again with the new date; a thumbnail kept under the old one would show the
  // wrong day.
  EXPECT_TRUE(renders.last().startsWith("tg|Cổ điển|2026-01-02|"));

  // A failed collection keeps the list, says why, and is tried again at the next show.
  fail_index = true;
  tab->hide();
  tab->show();
  EXPECT_EQ(statuses.last(), "Không tải được thư viện: kho mẫu hỏng");
  // Seven entries, as before the failure: four layouts, two time styles and one signature.
  EXPECT_EQ(tab->entries.size(), 7u);
  fail_index = false;
  // Takes one entry out of the index, so that a real second collection can be told from the kept
  // list.
  index.pop_back();
  tab->hide();
  tab->show();
  EXPECT_EQ(tab->entries.size(), 6u);
  EXPECT_EQ(tab->tree->currentItem()->text(0), "Thời gian");
}

TEST_F(Library, RebuildKeepsTheDeepestNodeStillThere) {
  fixtures::write_all(user_.file("thu_vien.json"), "{\"groups\": {\"Yêu thích\": [], \"Cưới\": [\"tpl-a\"]}}");
  auto tab = make();
  tab->show();
  tab->tree->setCurrentItem(find(tab->tree, {"Nhóm của tôi", "Cưới"}));
  // Changes the store in memory without saving; the rebuild has to count from there and not from
  // the file.
  tab->store.group("Cưới")->append("tpl-b");
  tab->_rebuild_keep();
  // The nodes are created anew, so the expected one is looked up again after the rebuild.
  EXPECT_EQ(tab->tree->currentItem(), find(tab->tree, {"Nhóm của tôi", "Cưới"}));
  EXPECT_EQ(tab->tree->currentItem()->text(1), "2");
  EXPECT_EQ(captions(tab->grid).size(), 2);
  tab->tree->setCurrentItem(find(tab->tree, {"Bố cục", "Em bé", "Vuông (tờ đơn)"}));
  // tpl-c is the sole layout under "Em bé", so both that node and its orientation child disappear
  // and the search for a surviving node goes up to "Bố cục".
  tab->store.trash << "tpl-c";
  tab->_rebuild_keep();  // the genre node is gone: back to "Bố cục"
  EXPECT_EQ(tab->tree->currentItem()->text(0), "Bố cục");
  EXPECT_EQ(tab->crumb->text(), "Bố cục");
}

TEST_F(Library, SelectionCount) {
  auto tab = make();
  tab->show();
  tab->grid->selectAll();
  // The two trailing spaces belong to the label text.
  EXPECT_EQ(tab->sel_lbl->text(), "4 đã chọn  ");
  tab->grid->clearSelection();
  // With nothing selected the label is empty and does not say 0.
  EXPECT_EQ(tab->sel_lbl->text(), "");
}
