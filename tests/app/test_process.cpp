// Tests that start a second process and kill it: the instance lock across
// processes and a kill during the save of a large album.
#include "shell/instance.h"
#include "project/project.h"
#include "testkit/fixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>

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
