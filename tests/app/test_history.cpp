/*
 * Checks undo and redo, first on the bare history with short strings, then on whole albums through
 * the main window, and last the menus and the window title. A push stores the state before an
 * edit, so it has to come before the change. Undo and redo are handed the current state, keep it
 * for the opposite direction and give back the stored one. The window adds a rule of its own: some
 * fields are carried over from the current album instead of being restored.
 */
#include "shellkit.h"
#include "support/appinfo.h"

#include <QAction>
#include <QMenuBar>
#include <gtest/gtest.h>

using shellkit::HistoryTab;
using shellkit::Shell;

TEST(History, KeepsTheLastHundredStepsAndANewStepDropsRedo) {
  app::History h;
  EXPECT_FALSE(h.undo("now"));
  // Pushes "0" to "104". With room for a hundred, the five oldest, "0" to "4", fall out and "104"
  // is on top.
  for (int i = 0; i < 105; ++i) h.push(std::to_string(i));
  EXPECT_EQ(h.undo_steps(), app::History::LIMIT);
  // The argument is the present state, which goes onto the redo side. After these two undos that
  // side holds "105" and "104", so the redo below gives "104" back first.
  EXPECT_EQ(*h.undo("105"), "104");
  EXPECT_EQ(*h.undo("104"), "103");
  EXPECT_EQ(h.redo_steps(), 2);
  EXPECT_EQ(*h.redo("103"), "104");
  // "105" is still waiting to be redone here. A new edit starts another branch, so it must go.
  h.push("x");
  EXPECT_FALSE(h.can_redo());
  EXPECT_FALSE(h.redo("y"));
}

namespace {

project::Project one_spread_album() {
  project::Project p;
  p.name = "Hà & Minh";
  // The second cell is left empty so that a photo put there later shows whether undo took it out
  // again.
  project::Spread s({project::Cell(0, 0, 0.5, 1, "/ảnh/1.jpg"), project::Cell(0.5, 0, 0.5, 1)});
  s.texts.push_back(project::TextItem("Hà ♥ Minh", 0.5, 0.8));
  p.spreads.push_back(s);
  p.photos = {"/ảnh/1.jpg"};
  return p;
}

}  // namespace

TEST(MainWindowHistory, UndoAndRedoRestoreTheAlbumButCarryTheFieldsThatTakeNoSnapshot) {
  fixtures::TempDir dir;
  Shell s(dir.path());
  app::MainWindow& w = s.w;
  HistoryTab* tab = s.add_tab();
  w.project = one_spread_album();
  w.project.path = dir.file("album.orvan");
  EXPECT_FALSE(w.act_undo->isEnabled());

  // A snapshotted edit, then the edits that take none (the tray, the print
  // resolution, the couple typed in the blocks panel, the text typed in place).
  w.push_history();
  // All edits from here to the text belong to the one step above. Those that are not carried over
  // go back together with the background.
  w.project.spreads[0].bg = "#000000";
  w.project.spreads[0].cells[1].photo = "/ảnh/2.jpg";
  w.project.name = "Album mới đặt";
  w.add_to_tray({"/ảnh/2.jpg", "/ảnh/3.jpg"});
  w.project.dpi = 150;
  w.project.bride = "Lan";
  w.project.groom = "Tuấn";
  w.project.wedding_date = "2025-12-24";
  w.project.spreads[0].texts[0].text = "Lan ♥ Tuấn";
  EXPECT_TRUE(w.act_undo->isEnabled());
  EXPECT_FALSE(w.act_redo->isEnabled());

  // Called after the undo and again after the redo, since the carried fields must survive both
  // directions.
  auto expect_carried = [&](const char* when) {
    EXPECT_EQ(w.project.photos, QStringList({"/ảnh/1.jpg", "/ảnh/2.jpg", "/ảnh/3.jpg"})) << when;
    EXPECT_EQ(w.project.dpi, 150) << when;
    EXPECT_EQ(w.project.bride, "Lan") << when;
    EXPECT_EQ(w.project.groom, "Tuấn") << when;
    EXPECT_EQ(w.project.wedding_date, "2025-12-24") << when;
    EXPECT_EQ(w.project.path, dir.file("album.orvan")) << when;
  };

  // Kept from before the undo, which puts a stored album in place of this one; the check after the
  // redo compares against it.
  const QString cell_id = w.project.spreads[0].cells[0].id;
  w.act_undo->trigger();
  // one_spread_album() sets no background, so this is the value a new spread starts with.
  EXPECT_EQ(w.project.spreads[0].bg, "#ffffff");
  EXPECT_TRUE(w.project.spreads[0].cells[1].photo.isEmpty());
  EXPECT_EQ(w.project.name, "Hà & Minh");
  // Typing in a text takes no snapshot and is not carried: it goes with the step.
  EXPECT_EQ(w.project.spreads[0].texts[0].text, "Hà ♥ Minh");
  expect_carried("undo");
  EXPECT_EQ(tab->after, 1);
  EXPECT_EQ(tab->seen_name, "Hà & Minh");  // the tab reads the restored project
  EXPECT_FALSE(w.act_undo->isEnabled());
  EXPECT_TRUE(w.act_redo->isEnabled());
  EXPECT_TRUE(w.modified());

  w.act_undo->trigger();  // nothing left: no change, no call
  EXPECT_EQ(tab->after, 1);

  // Brings back the text typed without a snapshot too, because undo had put away the album as it
  // stood then, not as it was at the last push.
  w.act_redo->trigger();
  EXPECT_EQ(w.project.spreads[0].bg, "#000000");
  EXPECT_EQ(w.project.spreads[0].cells[1].photo, "/ảnh/2.jpg");
  EXPECT_EQ(w.project.spreads[0].texts[0].text, "Lan ♥ Tuấn");
  EXPECT_EQ(w.project.name, "Album mới đặt");
  expect_carried("redo");
  EXPECT_EQ(tab->after, 2);
  // Ids survive the round trip, so selections by id still find their items.
  EXPECT_EQ(w.project.spreads[0].cells[0].id, cell_id);

  // Tray photos imported after a step never vanish with Ctrl+Z.
  w.push_history();
  // The spreads are emptied after the push and must return, while the photo added after it must
  // stay.
  w.project.spreads.clear();
  w.add_to_tray({"/ảnh/4.jpg"});
  w.undo();
  EXPECT_EQ(w.project.spreads.size(), 1u);
  EXPECT_EQ(w.project.photos.back(), "/ảnh/4.jpg");
}

TEST(MainWindowHistory, AHundredStepsBackAndNoMore) {
  fixtures::TempDir dir;
  Shell s(dir.path());
  app::MainWindow& w = s.w;
  w.project.name = "0";
  // The pushes store the names "0" to "100", one more than fits, so "0" is lost. A hundred undos
  // therefore end at "1", and a hundred redos lead back to "101".
  for (int i = 1; i <= 101; ++i) {
    w.push_history();
    w.project.name = QString::number(i);
  }
  for (int i = 0; i < 100; ++i) w.undo();
  EXPECT_EQ(w.project.name, "1");
  EXPECT_FALSE(w.act_undo->isEnabled());
  // One undo too many must change nothing, nor add a redo step: after exactly a hundred redos the
  // action has to be disabled.
  w.undo();
  EXPECT_EQ(w.project.name, "1");
  for (int i = 0; i < 100; ++i) w.redo();
  EXPECT_EQ(w.project.name, "101");
  EXPECT_FALSE(w.act_redo->isEnabled());
}

TEST(MainWindowHistory, MenusCarryTheUsualShortcutsAndTheTitleTheModifiedMark) {
  fixtures::TempDir dir;
  Shell s(dir.path());
  app::MainWindow& w = s.w;
  QStringList menus;
  for (QAction* a : w.menuBar()->actions()) menus << a->text();
  EXPECT_EQ(menus, QStringList({"Tệp", "Sửa", "Công cụ"}));
  struct Case {
    QAction* action;
    const char* text;
    QStringList keys;
  };
  const Case cases[] = {
      {w.act_new, "Album mới", {"Ctrl+N"}},
      {w.act_open, "Mở album…", {"Ctrl+O"}},
      {w.act_save, "Lưu", {"Ctrl+S"}},
      {w.act_save_as, "Lưu thành…", {"Ctrl+Shift+S"}},
      {w.act_settings, "⚙ Cài đặt…", {"Ctrl+,"}},
      {w.act_quit, "Thoát", {"Ctrl+Q"}},
      {w.act_undo, "Hoàn tác", {"Ctrl+Z"}},
      {w.act_redo, "Làm lại", {"Ctrl+Y", "Ctrl+Shift+Z"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.action->text(), QString::fromUtf8(c.text));
    QStringList keys;
    // toString() gives the portable form by default, so the comparison does not depend on the
    // system's language. The order counts as well: Qt shows the first shortcut in the menu.
    for (const QKeySequence& k : c.action->shortcuts()) keys << k.toString();
    EXPECT_EQ(keys, c.keys) << c.text;
  }

  const QString app_part = QStringLiteral(" – %1").arg(APP_NAME);
  // windowTitle() returns the raw text. Qt replaces the [*] on screen with a mark while the window
  // is modified and hides it otherwise.
  EXPECT_EQ(w.windowTitle(), "Album mới[*]" + app_part);
  EXPECT_FALSE(w.isWindowModified());
  HistoryTab* tab = s.add_tab();
  w.project.name = "Cưới Hà & Minh";
  // The window listens to this signal of an added tab: the new name reaches the title, and the
  // album counts as modified.
  emit tab->project_changed();
  EXPECT_EQ(w.windowTitle(), "Cưới Hà & Minh[*]" + app_part);
  EXPECT_TRUE(w.isWindowModified());
  ASSERT_TRUE(w.save_to(dir.file("cưới.orvan")));
  EXPECT_FALSE(w.isWindowModified());
  w.project.name.clear();
  // Refreshes the title, which clearing the field alone would not do. Without a name it falls back
  // to the file's, "cưới.orvan" without its suffix.
  w.mark_modified();
  EXPECT_EQ(w.windowTitle(), "cưới[*]" + app_part);
}
