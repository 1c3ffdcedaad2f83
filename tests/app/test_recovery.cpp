#include "shellkit.h"
#include "support/jsonio.h"
#include "support/paths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QStatusBar>
#include <QTimer>
#include <gtest/gtest.h>

using shellkit::Shell;

TEST(MainWindowRecovery, TheTimerWritesTheRecoveryFileOnlyWhileChangesAreUnsaved) {
  fixtures::TempDir dir;
  Shell s(dir.path());
  app::MainWindow& w = s.w;
  EXPECT_EQ(w.autosave_timer->interval(), 2 * 60 * 1000);
  EXPECT_TRUE(w.autosave_timer->isActive());
  EXPECT_EQ(w.recovery_path, dir.path() + "/khoi_phuc.json");
  EXPECT_EQ(QFileInfo(app::recovery_file()).dir().path(), QFileInfo(paths::USER_DIR()).filePath());

  w.autosave();  // nothing changed yet
  EXPECT_FALSE(QFileInfo(w.recovery_path).exists());

  ASSERT_TRUE(w.save_to(dir.file("của tôi.orvan")));
  const std::string users_file = fixtures::read_all(dir.file("của tôi.orvan"));
  w.push_history();
  w.project.name = "Đang sửa";
  // The real timer, made quick: wait until it has written the file.
  w.autosave_timer->setInterval(1);
  QDeadlineTimer deadline(60000);
  while (!QFileInfo(w.recovery_path).exists() && !deadline.hasExpired()) QCoreApplication::processEvents();
  w.autosave_timer->stop();
  ASSERT_TRUE(QFileInfo(w.recovery_path).isFile());
  const jsonio::Json r = jsonio::read_object(w.recovery_path);
  EXPECT_EQ(r["project"]["name"], "Đang sửa");
  EXPECT_EQ(r["path"], dir.file("của tôi.orvan").toStdString());
  EXPECT_EQ(fixtures::read_all(dir.file("của tôi.orvan")), users_file);  // never over the user's file

  // No change since the last automatic save: no new write.
  QFile::remove(w.recovery_path);
  w.autosave();
  EXPECT_FALSE(QFileInfo(w.recovery_path).exists());
  // A tab's message still on screen stays; the save itself still happens.
  w.show_status("Đã dàn 4 tờ. Đã bỏ qua 2 ảnh không đọc được.");
  w.mark_modified();
  w.autosave();
  EXPECT_TRUE(QFileInfo(w.recovery_path).exists());
  EXPECT_EQ(w.statusBar()->currentMessage(), "Đã dàn 4 tờ. Đã bỏ qua 2 ảnh không đọc được.");
  w.statusBar()->clearMessage();
  QFile::remove(w.recovery_path);
  w.mark_modified();
  w.autosave();
  EXPECT_TRUE(w.statusBar()->currentMessage().startsWith("Đã tự lưu bản khôi phục lúc"));

  // A normal save removes it.
  EXPECT_TRUE(w.save());
  EXPECT_FALSE(QFileInfo(w.recovery_path).exists());
  w.autosave();
  EXPECT_FALSE(QFileInfo(w.recovery_path).exists());
}

TEST(MainWindowRecovery, AfterACrashTheNextStartOffersTheAlbum) {
  fixtures::TempDir dir;
  // A run that crashes: changes after the last save, written by the timer, and
  // the window never closed.
  auto crashed_run = [&] {
    Shell a(dir.path());
    a.w.project.name = "Cưới Lan & Tuấn";
    a.w.project.photos = {"/ảnh/1.jpg"};
    EXPECT_TRUE(a.w.save_to(dir.file("lan tuấn.orvan")));
    a.w.push_history();
    a.w.project.spreads.push_back(project::Spread({project::Cell(0, 0, 1, 1, "/ảnh/1.jpg")}));
    a.w.autosave();
    return a.w.project.to_dict();
  };
  crashed_run();
  const QString recovery = dir.path() + "/khoi_phuc.json";
  ASSERT_TRUE(QFileInfo(recovery).isFile());

  {
    Shell b(dir.path());
    b.script->recover = false;
    EXPECT_FALSE(b.w.offer_recovery());
    EXPECT_EQ(b.script->asked, QStringList({"recover"}));
    EXPECT_TRUE(b.w.project.spreads.empty());
    EXPECT_FALSE(QFileInfo(recovery).exists());  // declined: not offered again
    EXPECT_FALSE(b.w.offer_recovery());
    EXPECT_EQ(b.script->asked.size(), 1);
  }

  // Again, and this time the album is taken back.
  const jsonio::Json crashed = crashed_run();
  Shell c(dir.path());
  EXPECT_TRUE(c.w.offer_recovery());
  EXPECT_EQ(c.w.project.to_dict(), crashed);
  EXPECT_EQ(c.w.project.path, dir.file("lan tuấn.orvan"));
  EXPECT_TRUE(c.w.modified());
  EXPECT_FALSE(c.w.history.can_undo());
  EXPECT_TRUE(QFileInfo(recovery).isFile());  // kept until saved: a second crash loses nothing
  EXPECT_TRUE(c.w.save());
  EXPECT_FALSE(QFileInfo(recovery).exists());
  EXPECT_EQ(project::Project::load(dir.file("lan tuấn.orvan")).spreads.size(), 1u);
}

TEST(MainWindowRecovery, AnUnreadableRecoveryFileIsReportedNotOffered) {
  fixtures::TempDir dir;
  struct Case {
    const char* text;
    const char* says;
    bool kept;
  };
  const Case cases[] = {
      {R"({"format": 1, "project": {"name": "X", "spre)", "bị hỏng", false},
      {R"({"format": 1, "path": ""})", "bị hỏng", false},
      {R"({"format": 9, "path": "", "project": {}})", "mới hơn", true},
      // A format number out of range is damage, not an old format.
      {R"({"format": 1e300, "path": "", "project": {}})", "bị hỏng", false},
      {R"({"format": -1e300, "path": "", "project": {}})", "bị hỏng", false},
      {R"({"format": 9.3e18, "path": "", "project": {}})", "bị hỏng", false},
      {R"({"format": 18446744073709551615, "path": "", "project": {}})", "bị hỏng", false},
  };
  for (const Case& c : cases) {
    Shell s(dir.path());
    fixtures::write_all(s.w.recovery_path, c.text);
    EXPECT_FALSE(s.w.offer_recovery());
    ASSERT_EQ(s.script->asked.size(), 1) << c.text;
    EXPECT_TRUE(s.script->asked[0].startsWith("warning: Orvan Album: Bản tự lưu của lần trước")) << c.text;
    EXPECT_TRUE(s.script->asked[0].contains(QString::fromUtf8(c.says))) << c.text;
    EXPECT_EQ(QFileInfo(s.w.recovery_path).exists(), c.kept) << c.text;
    EXPECT_FALSE(s.w.modified());
    QFile::remove(s.w.recovery_path);
  }
}
