// Tests that start a second process and kill it: the instance lock across
// processes, a kill during the save of a large album and during an install.
#include "shell/instance.h"
#include "project/project.h"
#include "support/paths.h"
#include "testkit/fixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

// Starts the probe and returns once it printed its first line.
struct Probe {
  explicit Probe(const QStringList& args) {
    proc.setProgram(QStringLiteral(SHELL_PROBE));
    proc.setArguments(args);
    proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc.start();
    EXPECT_TRUE(proc.waitForStarted(30000));
  }
  ~Probe() { kill(); }
  // The next line it printed ("" when it ended first).
  QString line() {
    while (!proc.canReadLine())
      if (!proc.waitForReadyRead(60000)) return {};
    return QString::fromUtf8(proc.readLine()).trimmed();
  }
  void kill() {
    if (proc.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(proc.processId()), SIGKILL);
    proc.waitForFinished(30000);
  }
  QProcess proc;
};

}  // namespace

TEST(InstanceLock, OneInstancePerUserAndALockOfAKilledOneIsTakenOver) {
  fixtures::TempDir dir;
  {
    app::InstanceLock first = app::lock_instance(dir.path());
    ASSERT_TRUE(first.lock);
    EXPECT_FALSE(first.other_running);
    const app::InstanceLock second = app::lock_instance(dir.path());
    EXPECT_FALSE(second.lock);
    EXPECT_TRUE(second.other_running);
    // The running program is seen by another process too.
    Probe other({"lock", dir.path()});
    EXPECT_EQ(other.line(), "busy");
  }
  EXPECT_TRUE(app::lock_instance(dir.path()).lock);  // released at the end of the first

  Probe holder({"lock", dir.path()});
  ASSERT_EQ(holder.line(), "locked");
  EXPECT_TRUE(app::lock_instance(dir.path()).other_running);
  holder.kill();  // a crash: the lock file stays behind
  EXPECT_TRUE(QFileInfo(QDir(dir.path()).filePath(app::INSTANCE_LOCK)).exists());
  const app::InstanceLock after = app::lock_instance(dir.path());
  EXPECT_TRUE(after.lock);
  EXPECT_FALSE(after.other_running);
}

TEST(ProjectSave, AKillDuringTheSaveOfALargeAlbumLeavesTheOldOrTheNewFile) {
  fixtures::TempDir dir;
  const QString file = dir.file("album lớn.orvan");
  int cut = 0;  // kills that left a temporary file: they landed inside a write
  auto temporaries = [&] {
    return static_cast<int>(QDir(dir.path()).entryList({".*.tmp*"}, QDir::Hidden | QDir::Files).size());
  };
  for (int round = 0; round < 6; ++round) {
    Probe saver({"save", file});
    // Wait for its (round / 2 + 1)-th save ...
    for (int saving = 0; saving < round / 2 + 1;) {
      const QString l = saver.line();
      ASSERT_FALSE(l.isEmpty());
      if (l.startsWith("saving")) ++saving;
    }
    // ... and kill it at once (while it builds the text), or, in odd rounds,
    // once its temporary file shows that the write has begun.
    const int before = temporaries();
    if (round % 2 == 1)
      while (temporaries() == before && !saver.proc.canReadLine()) saver.proc.waitForReadyRead(0);
    saver.kill();
    const bool in_write = temporaries() > before;
    cut += in_write ? 1 : 0;
    if (round < 2 && !QFileInfo(file).exists()) continue;  // killed inside its first save: no old file
    ASSERT_TRUE(QFileInfo(file).isFile()) << round;
    const project::Project p = project::Project::load(file);
    ASSERT_TRUE(p.name == "A" || p.name == "B") << p.name.toStdString();
    const int spreads = p.name == "A" ? 3000 : 3001;
    ASSERT_EQ(static_cast<int>(p.spreads.size()), spreads);
    // Cut inside the write of save k (of album k % 2): the file is still save k - 1.
    if (in_write) EXPECT_EQ(p.name, (round / 2) % 2 == 1 ? "A" : "B") << round;
    EXPECT_EQ(p.spreads.back().cells.back().photo, QStringLiteral("/ảnh/%1/%2-5.jpg").arg(p.name).arg(spreads - 1));
  }
  std::printf("kills inside a write: %d of 6\n", cut);

  // What the cut writes left is removed by the next save of the same file
  // once it is ten minutes old; a younger one and another file's stay.
  const QDir folder(dir.path());
  const QStringList left = folder.entryList({".*.tmp*"}, QDir::Hidden | QDir::Files);
  EXPECT_EQ(left.size(), cut);
  for (const QString& name : left) fixtures::age(folder.filePath(name), 11 * 60);
  const QString young = folder.filePath(".album lớn.orvan.tmpYoung1"), other = folder.filePath(".khác.orvan.tmpOld123");
  fixtures::write_all(young, "");
  fixtures::write_all(other, "");
  fixtures::age(other, 11 * 60);
  project::Project p = project::Project::load(file);
  p.save(file);
  EXPECT_EQ(folder.entryList({".*.tmp*"}, QDir::Hidden | QDir::Files),
            QStringList({".album lớn.orvan.tmpYoung1", ".khác.orvan.tmpOld123"}));
}

TEST(InstallKill, AKilledInstallIsSettledAtTheNextStart) {
  fixtures::TempDir user, src;
  const QByteArray old_user = qgetenv("ORVAN_USER_DIR");
  qputenv("ORVAN_USER_DIR", user.path().toUtf8());
  const QString res = paths::RES_DL();
  const auto put = [](const QString& path, const std::string& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    fixtures::write_all(path, bytes);
  };
  put(src.file("goi/text_png/a.png"), "new a");
  put(src.file("goi/text_png/b.png"), "new b");
  put(src.file("goi/mockup/canh/profile.json"), "{}");
  // Names like the install's temporary folder that are not one: they stay.
  const QStringList alike{".cai-tai-nguyen-abc", ".cai-tai-nguyen-ABCDEFG", "cai-tai-nguyen-abcdef",
                          ".cai-tai-nguyen-abcde_", ".cai-tai-nguyen-qwerty", ".cai-tai-nguyen-linkzz"};
  for (const QString& name : alike.mid(0, 4)) put(QDir(user.path()).filePath(name + "/aside-0"), "keep");
  put(QDir(user.path()).filePath(".cai-tai-nguyen-qwerty"), "a file");
  put(src.file("elsewhere/aside-0"), "keep");
  ASSERT_EQ(symlink(QFile::encodeName(src.file("elsewhere")).constData(),
                    QFile::encodeName(QDir(user.path()).filePath(".cai-tai-nguyen-linkzz")).constData()), 0);

  const struct {
    const char* stop;
    const char* fail;
    const char* a;  // text_png/a.png after the next start
    bool scene;     // mockup/canh moved in
  } cases[] = {
      // Moved in order: mockup/canh, text_png/a.png, text_png/b.png.
      {"copy", "", "old a", false},
      {"aside", "", "old a", true},      // killed with a's old entry set aside: its place is empty
      {"placed:2", "", "new a", true},   // the new a stands whole in its place
      {"undo", "placed:3", "old a", true},  // a rollback had begun: b back, then the new a taken out
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stop);
    QDir(res).removeRecursively();
    put(res + "/text_png/a.png", "old a");
    put(res + "/text_png/b.png", "old b");
    Probe installer({"install", src.file("goi"), c.stop, c.fail});
    ASSERT_EQ(installer.line(), QString(c.stop).section(':', 0, 0));
    installer.kill();
    const QStringList left = QDir(user.path()).entryList({".cai-tai-nguyen-??????"}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
    ASSERT_EQ(left.size(), 2) << "the killed install's and a look-alike";

    app::InstanceLock lock = app::lock_instance(user.path());
    ASSERT_TRUE(lock.lock);
    app::settle_left_behind(lock);
    EXPECT_EQ(fixtures::read_all(res + "/text_png/a.png"), c.a);
    EXPECT_EQ(fixtures::read_all(res + "/text_png/b.png"), "old b");
    EXPECT_EQ(QFileInfo::exists(res + "/mockup/canh"), c.scene);
    QStringList names = QDir(user.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    names.removeAll("resources");
    names.removeAll(app::INSTANCE_LOCK);
    QStringList want = alike;
    EXPECT_EQ(names.size(), want.size()) << names.join(' ').toStdString();
    for (const QString& name : want) EXPECT_TRUE(names.contains(name)) << name.toStdString();
    for (const QString& name : alike.mid(0, 4))
      EXPECT_EQ(fixtures::read_all(QDir(user.path()).filePath(name + "/aside-0")), "keep");
    EXPECT_EQ(fixtures::read_all(src.file("elsewhere/aside-0")), "keep");
  }
  qputenv("ORVAN_USER_DIR", old_user);
}
