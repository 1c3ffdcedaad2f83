// The library tab's actions: details per kind, applying entries, groups,
// favourites, trash and the context menu.
#include "libfixture.h"

#include "common/style.h"
#include "support/usererror.h"

#include <QButtonGroup>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <sys/resource.h>

namespace {

// Drives the library tab's actions with the dialogs and outside services replaced by lambdas that
// record what they were asked. A test picks a category in the tree, selects entries by id in the
// resulting grid, calls the action directly, and then reads boxes, asked, calls, the base
// fixture's statuses and renders, and the tab's widgets and store. The lambdas capture the fixture
// and read pick, typed, throw_apply, spread_open and ink when they run, so a test can change the
// next answer after the tab has been made. The category has to come before the selection, because
// select looks only at items now in the grid.
class Actions : public Library {
 protected:
  void SetUp() override {
    Library::SetUp();
    // Gives the "Chữ" category its one entry, chu:chu_Hoa; the file has to exist before a tab
    // collects its entries.
    png(res_.file("text_png/chu_Hoa.png"));
    scene_folder();
    services.prompts.warning = [this](QWidget*, const QString& t, const QString& x) { boxes << t + "|" + x; };
    services.prompts.information = [this](QWidget*, const QString& t, const QString& x) { boxes << t + "|" + x; };
    // A negative pick cancels the dialog. Any other value is used as an index into the offered
    // items, so a test must keep it inside that list.
    services.prompts.choose_item = [this](QWidget*, const QString& t, const QString& l, const QStringList& items,
                                          int cur) -> std::optional<QString> {
      asked << t + "|" + l + "|" + items.join(";") + "|" + QString::number(cur);
      if (pick < 0) return std::nullopt;
      return items[pick];
    };
    // nullopt stands for a cancelled name dialog, which differs from a typed but blank name.
    services.prompts.input_text = [this](QWidget*, const QString&, const QString&,
                                         const QString&) -> std::optional<QString> { return typed; };
    // Throws before recording, so a failed apply leaves no trace in calls. On success it adds a
    // status of its own, "design", which means the tab's message has to be read with
    // statuses.last().
    services.apply_template_entry = [this](const templates::Entry& e, bool ns) {
      if (throw_apply) throw UserError("mẫu hỏng");
      calls << "tpl|" + e.id + "|" + e.name + "|" + QString::number(e.n) + "|" + e.fit + "|" + (ns ? "new" : "open");
      emit_inner();
    };
    // The call is recorded even when spread_open is false; the return value is how the tab learns
    // whether the picture was taken.
    services.add_block_png = [this](const QString& p, double w) {
      calls << "png|" + QFileInfo(p).fileName() + "|" + QString::number(w);
      return spread_open;
    };
    services.ink = [this] { return ink; };
    services.acc = [] { return QStringLiteral("#00ff00"); };
  }
  void emit_inner() { statuses << "design"; }
  // Selects the entries with these ids, the first one current.
  static void select(LibraryTab& tab, const QStringList& ids) {
    // Starts from an empty selection so that entries chosen by an earlier step don't add to the
    // count or the action.
    tab.grid->clearSelection();
    bool first = true;
    for (int i = 0; i < tab.grid->count(); ++i) {
      QListWidgetItem* it = tab.grid->item(i);
      // Ids that are not in the grid are skipped without an error. "First" means first in grid
      // order, not in the order of ids.
      if (!ids.contains(it->data(Qt::UserRole).value<LibEntry>().id)) continue;
      // Made current once only: setting a current item can replace the selection, so doing it
      // again for later matches could drop the earlier ones.
      if (first) tab.grid->setCurrentItem(it), first = false;
      it->setSelected(true);
    }
  }
  // show() has to come before find(), since the tree is empty until the tab is first shown.
  std::unique_ptr<LibraryTab> shown(const QStringList& category = {"Bố cục"}) {
    auto tab = make();
    tab->show();
    tab->tree->setCurrentItem(find(tab->tree, category));
    return tab;
  }
  QStringList boxes, asked, calls;
  int pick = 0;
  std::optional<QString> typed;
  bool throw_apply = false, spread_open = true;
  QString ink = "#123456";
};

}  // namespace

TEST_F(Actions, DetailsPerKind) {
  // The name carries markup to prove it is not rendered, and "la" is a genre without a display
  // name, so the table is expected to show it as it stands.
  index.push_back(tpl("tpl-x", "<b>đậm</b>", 4, 1.5, "la"));
  // Set before the tab is made; the 30×30 in the expected facts below comes from these two values.
  prj.width_cm = 30, prj.height_cm = 30;
  // tpl-a sits in both groups and the mockup scene only in "Cổng". This separates the list of
  // groups from the favourite button, which must stay "☆" for the scene.
  fixtures::write_all(user_.file("thu_vien.json"),
                      "{\"groups\": {\"Yêu thích\": [\"tpl-a\"], \"Cổng\": [\"tpl-a\", \"mk:canh_01:60x90\"]}}");
  // Each fact is a fragment of the info table's HTML. One such as "Số ảnh</td><td>&nbsp;2<" ties
  // the label to its value, and the closing "<" keeps 2 from matching 20.
  struct Row {
    QStringList category;
    QString id, title, apply;
    bool new_shown;
    QString panel;
    QStringList facts;
    QString fav;
  };
  const QString FULL = "<td style='color:#9a978f'>";
  // Layouts and scenes get the dark panel, while lettering, time and signature entries get the
  // light one under the default background button. The "new" button is expected for layouts alone.
  const std::vector<Row> rows{
      {{"Bố cục"}, "tpl-a", "#Hoa", "Áp dụng vào tờ đang mở", true, "#17181b",
       {"NHẬN DẠNG", "Số ảnh</td><td>&nbsp;2<", "Ngang (tờ đôi)", "Tỉ lệ</td><td>&nbsp;2.00<",
        "30×30 – cả tờ", "QUẢN LÝ", "Nhóm</td><td>&nbsp;Cưới<", "Kho mẫu Orvan", "Yêu thích, Cổng"},
       "★ Bỏ yêu thích"},
      {{"Bố cục"}, "tpl-x", "#<b>đậm</b>", "Áp dụng vào tờ đang mở", true, "#17181b",
       {"Tỉ lệ</td><td>&nbsp;1.50<", "30×30 – 1 trang", "Nhóm</td><td>&nbsp;la<", "Thuộc nhóm</td><td>&nbsp;—<"},
       "☆ Yêu thích"},
      {{"Bố cục"}, "user:k1", "#Của tôi", "Áp dụng vào tờ đang mở", true, "#17181b", {"Mẫu của tôi"}, "☆ Yêu thích"},
      {{"Mockup ảnh phòng"}, "mk:canh_01:60x90", "Cảnh 01 · 60x90 cm (dọc)", "Mở trong tab Mockup", false, "#17181b",
       {"Cảnh</td><td>&nbsp;canh_01<", "Khổ tranh</td><td>&nbsp;60x90<", "Thuộc nhóm</td><td>&nbsp;Cổng<"},
       "☆ Yêu thích"},
      {{"Chữ"}, "chu:chu_Hoa", "Hoa", "Thêm vào tờ đang mở", false, "#e9e6df", {"Ảnh chữ"}, "☆ Yêu thích"},
      {{"Thời gian"}, "tg:Cổ", "Cổ điển", "Thêm vào tờ đang mở", false, "#e9e6df",
       {"Khối thời gian (theo ngày cưới của dự án)", "Thiết kế album → thẻ “Tên · ngày cưới · ký tên”"},
       "☆ Yêu thích"},
      {{"Ký tên / logo"}, "cl:Chữ", "Chữ ký", "Thêm vào tờ đang mở", false, "#e9e6df",
       {"Khối ký tên (theo tên studio)"}, "☆ Yêu thích"},
  };
  auto tab = make();
  tab->show();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id.toStdString());
    tab->tree->setCurrentItem(find(tab->tree, r.category));
    select(*tab, {r.id});
    // Stops here if the id was not in the grid, as the checks below would then describe some other
    // state.
    ASSERT_TRUE(tab->_cur());
    EXPECT_EQ(tab->title->text(), r.title);
    EXPECT_EQ(tab->b_apply->text(), r.apply);
    // Asks whether the button is hidden relative to the tab, which does not depend on the window
    // really being on screen.
    EXPECT_EQ(tab->b_new->isVisibleTo(tab.get()), r.new_shown);
    EXPECT_EQ(tab->preview->styleSheet(), "background:" + r.panel + ";border-radius:8px");
    for (const QString& f : r.facts) EXPECT_TRUE(tab->info->text().contains(f)) << f.toStdString();
    EXPECT_EQ(tab->b_fav->text(), r.fav);
  }
  // The name is shown literally, the heading in the accent colour.
  tab->tree->setCurrentItem(find(tab->tree, {"Bố cục"}));
  select(*tab, {"tpl-x"});
  EXPECT_FALSE(tab->info->text().contains("<b>"));
  EXPECT_TRUE(tab->info->text().startsWith("<table cellspacing=3><tr><td colspan=2 style='color:" +
                                            ui::common::ACCENT.name() + ";font-weight:700;padding-top:6px'>NHẬN DẠNG"));
  // Art shown while "Tối" is chosen is dark; a picture is shown.
  tab->bg_g->button(1)->setChecked(true);
  // The same entry had the light panel in the loop above, so the dark one can only come from the
  // background button just checked.
  tab->tree->setCurrentItem(find(tab->tree, {"Chữ"}));
  select(*tab, {"chu:chu_Hoa"});
  EXPECT_EQ(tab->preview->styleSheet(), "background:#17181b;border-radius:8px");
  EXPECT_FALSE(tab->preview->pixmap().isNull());
  // No current item: empty title, table and picture.
  tab->grid->setCurrentItem(nullptr);
  // Called directly, so the check does not rely on the grid announcing that its current item was
  // cleared.
  tab->_show_detail();
  EXPECT_TRUE(tab->title->text().isEmpty() && tab->info->text().isEmpty() && tab->preview->pixmap().isNull());
}

TEST_F(Actions, ApplyPerKind) {
  // The pages end up as design 0, mockup 1 and library 2; the page numbers expected below are
  // these indices.
  QTabWidget tabs;
  auto* design_page = new QWidget;
  tabs.addTab(design_page, "design");
  auto* mock = new QWidget;
  tabs.addTab(mock, "mockup");
  std::vector<mockup::Scene> selected;
  // Set before make(). Once the tab exists, the test changes tab->services instead.
  services.tabs = [&tabs] { return &tabs; };
  auto tab = make();
  tab->design = reinterpret_cast<pagewright::DesignTab*>(design_page);  // only compared as a page
  tabs.addTab(tab.get(), "lib");
  tabs.setCurrentIndex(2);
  tabs.show();
  struct Row {
    QStringList category;
    QString id;
    bool new_spread;
    QString call, status;
    int page;
  };
  // Calls are compared by their beginning, so the drawn time block can be matched by "png|"
  // without knowing its file name. The lettering row passes new_spread as true and still expects
  // the "đang mở" message: the flag changes the wording for layouts, not for pictures.
  const std::vector<Row> rows{
      {{"Bố cục"}, "tpl-a", false, "tpl|tpl-a|Hoa|2|full|open", "Đã áp mẫu #Hoa", 0},
      {{"Bố cục"}, "tpl-b", true, "tpl|tpl-b|Nắng|8|page|new", "Đã áp mẫu #Nắng vào tờ mới", 0},
      {{"Chữ"}, "chu:chu_Hoa", true, "png|chu_Hoa.png|0.3", "Đã thêm “Hoa” vào tờ đang mở", 0},
      {{"Thời gian"}, "tg:Cổ", false, "png|", "Đã thêm “Cổ điển” vào tờ đang mở", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id.toStdString());
    tab->tree->setCurrentItem(find(tab->tree, r.category));
    select(*tab, {r.id});
    // The previous row ended on the design page. Without going back to the library, the page check
    // would pass even if this row switched nothing.
    tabs.setCurrentIndex(2);
    // Cleared after the selection, because filling the grid also reports a status and draws
    // blocks. What remains in renders after the last row is therefore just the block drawn by
    // _apply.
    calls.clear(), statuses.clear(), renders.clear();
    tab->_apply(r.new_spread);
    // Has to be an assertion that stops the test, since calls[0] is read next.
    ASSERT_EQ(calls.size(), 1);
    EXPECT_TRUE(calls[0].startsWith(r.call)) << calls[0].toStdString();
    EXPECT_EQ(statuses.last(), r.status);
    EXPECT_EQ(tabs.currentIndex(), r.page);
  }
  // The block is drawn in the panel's colours at this moment.
  EXPECT_EQ(renders, QStringList{"tg|Cổ điển|2025-11-22|#123456|#00ff00"});
  // No spread open: the design tab refused; no message, no switch.
  spread_open = false;
  // The time block from the last row is still the current item, so this goes through the picture
  // path and gets false back.
  tabs.setCurrentIndex(2), statuses.clear();
  tab->_apply();
  EXPECT_TRUE(statuses.isEmpty());
  EXPECT_EQ(tabs.currentIndex(), 2);
  spread_open = true;
  // A throwing design tab: a box titled "Thư viện", nothing else.
  throw_apply = true;
  tab->tree->setCurrentItem(find(tab->tree, {"Bố cục"}));
  select(*tab, {"tpl-a"});
  statuses.clear();
  tab->_apply();
  // The full text of the thrown error reaches the box. Comparing the whole list also proves that
  // the earlier steps, the refused block included, opened no box.
  EXPECT_EQ(boxes, QStringList{"Thư viện|mẫu hỏng"});
  EXPECT_TRUE(statuses.isEmpty());
  EXPECT_EQ(tabs.currentIndex(), 2);
  // Scenes: without a mockup tab nothing happens; with one it is shown and selected.
  tab->tree->setCurrentItem(find(tab->tree, {"Mockup ảnh phòng"}));
  // Of the scene's two sizes this takes 90x60, so the check on selected[0].size shows that the
  // chosen size is handed over and not simply the first one.
  select(*tab, {"mk:canh_01:90x60"});
  tab->_apply();
  EXPECT_EQ(tabs.currentIndex(), 2);
  // Added to the living tab, which shows that the service is looked up when an entry is applied
  // and not when the tab is built.
  tab->services.mockup = [mock] { return mock; };
  tab->services.select_scene = [&selected](QWidget*, const mockup::Scene& s) { selected.push_back(s); };
  statuses.clear();
  tab->_apply();
  EXPECT_EQ(tabs.currentIndex(), 1);
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(selected[0].size, "90x60");
  // A scene is opened without any status message, unlike layouts and blocks.
  EXPECT_TRUE(statuses.isEmpty());
  // No window tabs: still applied and reported.
  tab->services.tabs = [] { return nullptr; };
  tab->tree->setCurrentItem(find(tab->tree, {"Bố cục"}));
  select(*tab, {"tpl-b"});
  // Still true from the throwing case above; left so, this apply would end in a box instead of a
  // status.
  throw_apply = false;
  statuses.clear();
  tab->_apply();
  // _apply() without an argument uses the open spread, so the text lacks the " vào tờ mới" seen
  // for tpl-b in the table.
  EXPECT_EQ(statuses.last(), "Đã áp mẫu #Nắng");
  // No current item: nothing.
  tab->grid->setCurrentItem(nullptr);
  calls.clear();
  tab->_apply();
  EXPECT_TRUE(calls.isEmpty());
  // addTab made the tab widget the parent of a page that the unique_ptr also owns. removeTab does
  // not delete the page, and clearing its parent leaves the unique_ptr as the sole owner.
  tabs.removeTab(2);
  tab->setParent(nullptr);
}

TEST_F(Actions, GroupsWithoutDuplicatesTrimmedAndReused) {
  auto tab = shown();
  select(*tab, {"tpl-a", "tpl-b"});
  // The spaces around the name must be trimmed before the group is looked up or created.
  typed = "  Cổng  ";
  pick = 1;  // "+ Nhóm mới…"
  tab->_add_to_group();
  EXPECT_EQ(asked.last(), "Thêm vào nhóm|2 mục vào nhóm:|Yêu thích;+ Nhóm mới…|0");
  ASSERT_TRUE(tab->store.group("Cổng"));
  EXPECT_EQ(*tab->store.group("Cổng"), (QStringList{"tpl-a", "tpl-b"}));
  EXPECT_EQ(statuses.last(), "Đã thêm 2 mục vào nhóm “Cổng”");
  // Typing an existing name adds to it; no duplicates; the count is every selected id.
  select(*tab, {"tpl-b", "tpl-c"});
  typed = "Cổng";
  // The list has grown by "Cổng", which moves "+ Nhóm mới…" from index 1 to 2.
  pick = 2;
  tab->_add_to_group();
  // tpl-b was already a member and keeps its place; tpl-c alone is appended. The message still
  // says 2, the number selected.
  EXPECT_EQ(*tab->store.group("Cổng"), (QStringList{"tpl-a", "tpl-b", "tpl-c"}));
  EXPECT_EQ(tab->store.groups.size(), 2u);
  EXPECT_EQ(statuses.last(), "Đã thêm 2 mục vào nhóm “Cổng”");
  // Cancel and a blank name change nothing.
  const std::string saved = fixtures::read_all(user_.file("thu_vien.json"));
  pick = -1;
  tab->_add_to_group();
  pick = 2, typed = "   ";
  tab->_add_to_group();
  // Here the name dialog itself is cancelled, after "+ Nhóm mới…" was chosen in the first one.
  pick = 2, typed = std::nullopt;
  tab->_add_to_group();
  EXPECT_EQ(fixtures::read_all(user_.file("thu_vien.json")), saved);
  EXPECT_EQ(tab->store.groups.size(), 2u);
  // Survives a restart; removing keeps the group and the place in the tree.
  EXPECT_EQ(*LibStore().group("Cổng"), (QStringList{"tpl-a", "tpl-b", "tpl-c"}));
  // _remove_from_group gets no group name, so the group node has to be the current one in the
  // tree.
  tab->tree->setCurrentItem(find(tab->tree, {"Nhóm của tôi", "Cổng"}));
  select(*tab, {"tpl-a", "tpl-c"});
  tab->_remove_from_group();
  EXPECT_EQ(*tab->store.group("Cổng"), QStringList{"tpl-b"});
  EXPECT_EQ(tab->tree->currentItem()->text(0), "Cổng");
  EXPECT_EQ(tab->grid->count(), 1);
}

TEST_F(Actions, FavouritesAndContextMenu) {
  fixtures::write_all(user_.file("thu_vien.json"), "{\"groups\": {\"A\": []}}");  // no favourites group
  QStringList menu_texts;
  // Stands in for the popup: it notes the texts, with "-" for a separator, and then triggers the
  // second action as a click would. The menu needs at least two actions for this.
  services.run_menu = [&menu_texts](QMenu& m, const QPoint&) {
    for (QAction* a : m.actions()) menu_texts << (a->isSeparator() ? "-" : a->text());
    m.actions()[1]->trigger();  // favourite
  };
  auto tab = shown();
  select(*tab, {"tpl-b"});
  // visualItemRect is in viewport coordinates, the same space as the point given to _menu.
  const QRect r = tab->grid->visualItemRect(tab->grid->currentItem());
  tab->_menu(r.center());
  EXPECT_EQ(menu_texts, (QStringList{"Áp vào tờ đang mở", "☆ Yêu thích / bỏ", "Thêm vào nhóm…", "Bỏ khỏi nhóm", "-",
                                     "Ẩn vào thùng rác"}));
  // The file had only group "A", so the first favourite has to create the group, and it goes to
  // the end.
  EXPECT_EQ(tab->store.groups.back().first, "Yêu thích");
  EXPECT_EQ(tab->store.groups.back().second, QStringList{"tpl-b"});
  // The rebuilt grid has no current item: the toggle waits for one.
  tab->_toggle_fav();
  // Still one member: without a current item the toggle neither removed tpl-b nor added anything.
  EXPECT_EQ(tab->store.group("Yêu thích")->size(), 1);
  select(*tab, {"tpl-b"});
  EXPECT_EQ(tab->b_fav->text(), "★ Bỏ yêu thích");
  tab->_toggle_fav();
  EXPECT_EQ(tab->b_fav->text(), "☆ Yêu thích");
  // Taking out the last favourite leaves an empty group behind; group() must still find it for
  // this dereference.
  EXPECT_TRUE(tab->store.group("Yêu thích")->isEmpty());
  // No menu over empty space.
  menu_texts.clear();
  // Two pixels in from the bottom right corner of the viewport, a place the few items do not
  // reach.
  tab->_menu(QPoint(tab->grid->viewport()->width() - 2, tab->grid->viewport()->height() - 2));
  EXPECT_TRUE(menu_texts.isEmpty());
}

TEST_F(Actions, TrashHidesAndRestoresByPosition) {
  // An id that itself contains brackets, while the trash list writes rows as "name   [id]".
  // Cutting the id out of the row text could go wrong here.
  fixtures::write_all(user_.file("thu_vien.json"), "{\"trash\": [\"hoa[2].png\"]}");
  auto tab = shown();
  select(*tab, {"tpl-a", "tpl-b"});
  tab->_to_trash();
  EXPECT_EQ(statuses.last(), "Đã ẩn 2 mục vào thùng rác (khôi phục được).");
  EXPECT_EQ(tab->store.trash, (QStringList{"hoa[2].png", "tpl-a", "tpl-b"}));
  EXPECT_EQ(tab->grid->count(), 2);
  select(*tab, {"tpl-c"});
  tab->_to_trash();
  // tpl-c has left the grid, so this selects nothing; the count below confirms it is in the trash
  // just once.
  select(*tab, {"tpl-c"});
  EXPECT_EQ(tab->store.trash.count("tpl-c"), 1);
  // The bracketed id is restored by its row.
  pick = 1;
  tab->_open_trash();
  // Row 0 restores everything and row i stands for trash[i - 1]. An id without an entry, like the
  // bracketed one, is listed with the id in place of a name.
  EXPECT_EQ(asked.last(),
            "Thùng rác|4 mục đang ẩn. Chọn mục để khôi phục:|(Khôi phục tất cả);hoa[2].png   [hoa[2].png];"
            "Hoa   [tpl-a];Nắng   [tpl-b];Bé   [tpl-c]|0");
  EXPECT_EQ(tab->store.trash, (QStringList{"tpl-a", "tpl-b", "tpl-c"}));
  // Row 2 is now trash[1], which is tpl-b, because the previous restore moved the rows up by one.
  pick = 2;
  tab->_open_trash();
  EXPECT_EQ(tab->store.trash, (QStringList{"tpl-a", "tpl-c"}));
  EXPECT_EQ(tab->grid->count(), 2);
  pick = -1;
  tab->_open_trash();
  EXPECT_EQ(tab->store.trash.size(), 2);
  // Row 0 empties the trash in one go, and all four layouts return to the grid.
  pick = 0;
  tab->_open_trash();
  EXPECT_TRUE(tab->store.trash.isEmpty());
  EXPECT_EQ(tab->grid->count(), 4);
  tab->_open_trash();
  EXPECT_EQ(boxes.last(), "Thùng rác|Thùng rác trống.");
  // A fresh store reads the file again, so the restore was saved and not just made in memory.
  EXPECT_TRUE(LibStore().trash.isEmpty());
}

TEST_F(Actions, AFailingSaveKeepsTheChangeAndSaysWhy) {
  auto tab = shown();
  // Redirected after the tab has loaded, so that only the coming save fails.
  tab->store.file = user_.file("gone/deeper/thu_vien.json");
  // A plain file takes the name of the needed folder, so the path below it cannot be created,
  // whatever rights the user running the test has.
  fixtures::write_all(user_.file("gone"), "a file where the folder should be");
  select(*tab, {"tpl-a"});
  // Drops the message from filling the grid, so that an empty list below means the failed action
  // reported no success.
  statuses.clear();
  tab->_to_trash();
  // The id stays in the trash in memory even though the file could not be written.
  EXPECT_EQ(tab->store.trash, QStringList{"tpl-a"});
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].startsWith("Thư viện|"));
  EXPECT_TRUE(statuses.isEmpty());
  EXPECT_EQ(tab->grid->count(), 4);  // not rebuilt
}
