/*
 * Drives the main window's file commands and its photo replacement through scripted dialogs, and
 * checks what they leave in the album, the undo history, the modified mark and the disk. A test
 * fills the Script's answers first, because the prompts read them while the action runs, then
 * triggers the action and reads back in `asked` which prompts came up and in what order. Files and
 * the recovery file lie in a scratch folder per test, and windows made on the same folder share
 * one recovery path.
 */
#include "shellkit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using shellkit::HistoryTab;
using shellkit::Shell;

namespace {

// Fills plain fields, the tray, two cells and a text, so that comparing to_dict() covers many
// kinds of data at once, with accents, spaces and an ampersand in the values. No photo file is
// created: the tests only compare the paths as text.
project::Project vietnamese_album(const QString& photos) {
  project::Project p(70.0, 25.0);
  p.name = "Cưới Nguyễn Thị Hà & Trần Minh";
  p.bride = "Nguyễn Thị Hà";
  p.groom = "Trần Minh";
  p.wedding_date = "2025-03-08";
  p.dpi = 240;
  p.photos = {photos + "/ảnh 1.jpg", photos + "/Đà Lạt/ảnh 2.jpg"};
  // The cells take their paths from p.photos, so the tray list has to be filled before this line.
  project::Spread s({project::Cell(0, 0, 0.5, 1, p.photos[0]), project::Cell(0.5, 0, 0.5, 1, p.photos[1])});
  s.texts.push_back(project::TextItem("Trăm năm hạnh phúc", 0.5, 0.85));
  p.spreads.push_back(s);
  return p;
}

}  // namespace

TEST(MainWindowFiles, SaveAsThenOpenGivesTheSameAlbum) {
  fixtures::TempDir dir;
  const QString folder = dir.file("Dự án Hà Minh");
  QDir().mkpath(folder);
  Shell a(dir.path());
  a.w.project = vietnamese_album(folder + "/Ảnh gốc");
  // The history stores the album as it is at the call, so this comes before the edit below. It
  // makes the one undo step that must still be there after the save.
  a.w.push_history();
  a.w.project.spreads[0].bg = "#fdf6e3";
  a.script->save_file = folder + "/Album cưới";  // no suffix: the project suffix is added
  a.w.act_save->trigger();                         // never saved: "Lưu" asks for a file
  EXPECT_EQ(a.script->asked, QStringList({"save"}));
  const QString file = folder + "/Album cưới.orvan";
  ASSERT_TRUE(QFileInfo(file).isFile());
  EXPECT_EQ(a.w.project.path, file);
  EXPECT_FALSE(a.w.modified());
  EXPECT_EQ(a.w.history.undo_steps(), 1);  // saving keeps the history

  // The second "Lưu" writes to the same file without asking.
  a.w.project.groom = "Trần Văn Minh";
  // Writing a field of the project directly tells the window nothing, so the change has to be
  // reported by hand.
  a.w.mark_modified();
  EXPECT_TRUE(a.w.save());
  EXPECT_EQ(a.script->asked, QStringList({"save"}));

  // A second window with its own script and history: the album it ends up with can only have come
  // from the file, not from the first window's memory.
  Shell b(dir.path());
  HistoryTab* tab = b.add_tab();
  b.script->open_file = file;
  b.w.act_open->trigger();
  EXPECT_EQ(b.w.project.to_dict(), a.w.project.to_dict());
  EXPECT_EQ(b.w.project.path, file);
  EXPECT_FALSE(b.w.modified());
  EXPECT_FALSE(b.w.history.can_undo());
  EXPECT_EQ(tab->loads, 1);  // a fresh album: the tab reloads from its first spread
  EXPECT_EQ(tab->last_idx, 0);
}

TEST(MainWindowFiles, RelativePathsFollowTheProjectFile) {
  fixtures::TempDir dir;
  QDir().mkpath(dir.file("Album/Ảnh"));
  // Relative paths stand in three places here: the tray, a cell and a spread's background. One of
  // them leaves the album's folder.
  fixtures::write_all(dir.file("Album/cưới.orvan"), R"({"format": 1, "name": "Hà",
    "photos": ["Ảnh/1.jpg", "../ngoài.jpg"],
    "spreads": [{"cells": [{"photo": "Ảnh/1.jpg"}], "bg_photo": "Ảnh/nền.jpg"}]})");
  Shell s(dir.path());
  ASSERT_TRUE(s.w.open_file(dir.file("Album/cưới.orvan")));
  // Paths count from the folder of the project file, not from the working directory. With the file
  // in Album, "Ảnh/1.jpg" becomes Album/Ảnh/1.jpg under the scratch folder, and "../ngoài.jpg"
  // becomes ngoài.jpg beside Album, with the ".." folded away.
  const QString album = QFileInfo(dir.file("Album")).absoluteFilePath();
  EXPECT_EQ(s.w.project.photos, QStringList({album + "/Ảnh/1.jpg", QFileInfo(dir.path()).absoluteFilePath() + "/ngoài.jpg"}));
  EXPECT_EQ(s.w.project.spreads[0].cells[0].photo, album + "/Ảnh/1.jpg");
  EXPECT_EQ(s.w.project.spreads[0].bg_photo, album + "/Ảnh/nền.jpg");
}

TEST(MainWindowFiles, ABrokenOrNewerFileOpensNothing) {
  fixtures::TempDir dir;
  struct Case {
    const char* name;
    const char* text;
    const char* says;
  };
  // One text breaks off inside an array, one is valid JSON but an array instead of an object, and
  // one is well formed with a higher format number. The first two share a message; the third must
  // say that the program is too old for the file.
  const Case cases[] = {
      {"cắt ngang.orvan", R"({"format": 1, "name": "X", "spreads": [{"cells": [)", "bị hỏng"},
      {"không phải album.orvan", R"(["a", "b"])", "bị hỏng"},
      {"mới hơn.orvan", R"({"format": 7, "name": "X", "spreads": []})", "phiên bản Orvan Album mới hơn"},
  };
  for (const Case& c : cases) {
    Shell s(dir.path());
    s.w.project = vietnamese_album("/ảnh");
    s.w.project.path = dir.file("đang mở.orvan");
    // This also marks the album modified, which is why open_project() asks about unsaved changes
    // first.
    s.w.push_history();
    s.w.project.spreads[0].bg = "#000000";
    const jsonio::Json before = s.w.project.to_dict();
    fixtures::write_all(dir.file(c.name), c.text);
    s.script->open_file = dir.file(c.name);
    // Discard lets the command go on to the file dialog; Cancel would end it after the first
    // prompt. The answer alone must not drop the album, since the file may still fail to load, as
    // it does here.
    s.script->unsaved = app::Unsaved::Discard;
    s.w.open_project();
    // An ASSERT, because the lines below read asked[2], which must exist.
    ASSERT_EQ(s.script->asked.size(), 3) << c.name;  // unsaved, open, warning
    EXPECT_TRUE(s.script->asked[2].startsWith("warning: Không mở được album: Tệp dự án “")) << c.name;
    EXPECT_TRUE(s.script->asked[2].contains(QString::fromUtf8(c.name))) << c.name;
    EXPECT_TRUE(s.script->asked[2].contains(QString::fromUtf8(c.says))) << s.script->asked[2].toStdString();
    // The album open before is untouched, history and unsaved mark included.
    EXPECT_EQ(s.w.project.to_dict(), before) << c.name;
    EXPECT_EQ(s.w.project.path, dir.file("đang mở.orvan")) << c.name;
    EXPECT_TRUE(s.w.history.can_undo()) << c.name;
    EXPECT_TRUE(s.w.modified()) << c.name;
  }
}

TEST(MainWindowFiles, UnsavedChangesAreAskedAboutBeforeNewOpenAndQuit) {
  fixtures::TempDir dir;
  fixtures::write_all(dir.file("khác.orvan"), R"({"format": 1, "name": "Album khác"})");
  struct Case {
    const char* what;
    app::Unsaved answer;
    QString save_file;      // the save dialog's answer when the album has no file
    bool goes_on;           // the new album is made / the other one opened / the window closes
    bool saved;
  };
  const Case cases[] = {
      {"save", app::Unsaved::Save, dir.file("đã lưu.orvan"), true, true},
      {"save, dialog cancelled", app::Unsaved::Save, "", false, false},
      {"discard", app::Unsaved::Discard, "", true, false},
      {"cancel", app::Unsaved::Cancel, "", false, false},
  };
  enum Step { New, Open, Quit };
  // Runs the four answers against each of the three commands, twelve windows in all, since they
  // must treat unsaved work alike.
  for (Step step : {New, Open, Quit}) {
    for (const Case& c : cases) {
      const std::string label = std::to_string(step) + " " + c.what;
      // A file saved by an earlier run would falsify the check of c.saved: the first case writes
      // it, and the second expects none.
      QFile::remove(dir.file("đã lưu.orvan"));
      Shell s(dir.path());
      // The window has to be visible before a quit, or isVisible() would be false whether it
      // closed or not.
      s.w.show();
      s.w.project.name = "Đang làm";
      s.w.push_history();
      // Writes the recovery file now and checks it below. Without it, finding no file after the
      // command would prove nothing.
      s.w.autosave();
      ASSERT_TRUE(QFileInfo(s.w.recovery_path).isFile());
      s.script->unsaved = c.answer;
      s.script->save_file = c.save_file;
      s.script->open_file = dir.file("khác.orvan");
      if (step == New) s.w.act_new->trigger();
      if (step == Open) s.w.act_open->trigger();
      if (step == Quit) s.w.act_quit->trigger();
      // value(0) gives an empty string when nothing was asked, so the test fails with its label
      // instead of reading past the list.
      EXPECT_EQ(s.script->asked.value(0), "unsaved") << label;
      EXPECT_EQ(QFileInfo(dir.file("đã lưu.orvan")).isFile(), c.saved) << label;
      // A refused command keeps the name, Open brings the other album's, New leaves it empty, and
      // Quit closes the window without touching the album.
      const QString expected = !c.goes_on ? "Đang làm" : step == Open ? "Album khác" : step == New ? "" : "Đang làm";
      EXPECT_EQ(s.w.project.name, expected) << label;
      if (step == Quit) {
        EXPECT_EQ(s.w.isVisible(), !c.goes_on) << label;
      }
      // Going on (a new or other album, a clean exit) drops the recovery file.
      EXPECT_EQ(QFileInfo(s.w.recovery_path).isFile(), !c.goes_on) << label;
      // After a completed quit the mark is not checked: the window is closed, and the album in it
      // was not replaced.
      if (!c.goes_on || step != Quit) {
        EXPECT_EQ(s.w.modified(), !c.goes_on) << label;
      }
    }
  }
  // Nothing unsaved: nothing asked.
  Shell s(dir.path());
  s.w.act_new->trigger();
  s.w.close();
  EXPECT_TRUE(s.script->asked.isEmpty());
}

TEST(MainWindowFiles, AFailedSaveSaysWhyAndKeepsTheChanges) {
  fixtures::TempDir dir;
  // A path that leads through a plain file fails for every user, even root, whom a folder without
  // write permission would not stop.
  fixtures::write_all(dir.file("chặn"), "x");  // a file where the folder should be
  Shell s(dir.path());
  s.w.push_history();
  EXPECT_FALSE(s.w.save_to(dir.file("chặn/album.orvan")));
  ASSERT_EQ(s.script->asked.size(), 1);
  // The writer's own sentence: the file, its folder and the one reason.
  EXPECT_EQ(s.script->asked[0], QStringLiteral("warning: Lỗi lưu album: Không ghi được “album.orvan” vào thư mục "
                                               "“%1”: một phần của đường dẫn không phải là thư mục.")
                                    .arg(dir.file("chặn")));
  EXPECT_TRUE(s.w.modified());
  // The failed target must not become the album's path: save() would then write there without
  // asking for another place.
  EXPECT_TRUE(s.w.project.path.isEmpty());
}

TEST(MainWindowPhotos, ReplacePhotosRewritesTrayAndCellsInOneStep) {
  fixtures::TempDir dir;
  Shell s(dir.path());
  app::MainWindow& w = s.w;
  HistoryTab* tab = s.add_tab();
  w.project.photos = {"/a/1.jpg", "/a/2.jpg", "/a/3.jpg"};
  // "/a/1.jpg" stands in cells of both spreads, and one cell is empty, so the replacement has to
  // reach every use and leave the empty cell alone.
  w.project.spreads.push_back(project::Spread({project::Cell(0, 0, 1, 1, "/a/1.jpg"), project::Cell(0, 0, 1, 1)}));
  w.project.spreads.push_back(project::Spread({project::Cell(0, 0, 1, 1, "/a/3.jpg"), project::Cell(0, 0, 1, 1, "/a/1.jpg")}));

  // A map that names no photo of the album (or an empty one from a cancelled batch) changes nothing.
  for (const QMap<QString, QString>& nothing : {QMap<QString, QString>{}, QMap<QString, QString>{{"/b/x.jpg", "/b/y.jpg"}}}) {
    w.replace_photos(nothing);
    EXPECT_FALSE(w.history.can_undo());
    EXPECT_FALSE(w.modified());
    EXPECT_EQ(tab->after, 0);
  }

  // The tray goes from 1, 2, 3 to orvan_mau/1, 2, 2 and, with the repeat dropped, to orvan_mau/1,
  // 2. The "/b/x.jpg" entry matches nothing and is passed over.
  w.replace_photos({{"/a/1.jpg", "/a/orvan_mau/1.jpg"}, {"/a/3.jpg", "/a/2.jpg"}, {"/b/x.jpg", "/b/y.jpg"}});
  // The whole map makes one step, however many cells it changes, so a single undo takes it all
  // back.
  EXPECT_EQ(w.history.undo_steps(), 1);
  EXPECT_TRUE(w.modified());
  EXPECT_EQ(tab->after, 1);
  // "/a/3.jpg" became "/a/2.jpg", which the tray already holds: kept once.
  EXPECT_EQ(w.project.photos, QStringList({"/a/orvan_mau/1.jpg", "/a/2.jpg"}));
  EXPECT_EQ(w.project.spreads[0].cells[0].photo, "/a/orvan_mau/1.jpg");
  EXPECT_TRUE(w.project.spreads[0].cells[1].photo.isEmpty());
  EXPECT_EQ(w.project.spreads[1].cells[0].photo, "/a/2.jpg");
  EXPECT_EQ(w.project.spreads[1].cells[1].photo, "/a/orvan_mau/1.jpg");

  // One undo takes the cells back; the tray list is never reverted.
  w.undo();
  // The cells now name "/a/1.jpg" and "/a/3.jpg" again, although the tray no longer lists either:
  // a cell's photo need not be in the tray.
  EXPECT_EQ(w.project.spreads[0].cells[0].photo, "/a/1.jpg");
  EXPECT_EQ(w.project.spreads[1].cells[0].photo, "/a/3.jpg");
  EXPECT_EQ(w.project.photos, QStringList({"/a/orvan_mau/1.jpg", "/a/2.jpg"}));
  EXPECT_FALSE(w.history.can_undo());
}
