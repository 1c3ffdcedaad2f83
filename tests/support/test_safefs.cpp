/*
 * Exercises the safefs copy, move and write functions against real files, checking content, times,
 * permission bits, error numbers, error wording and what stays on disk afterwards. Most tests
 * build a source inside a temporary folder, run one call, then look at the folder again. Refusals
 * are turned into plain errno values by a small helper, so they can be compared like return codes.
 * The cross-device tests pair the temporary folder with one under /dev/shm and skip when both are
 * on the same device. Two tests provoke rare moments: one changes the source while a move is
 * running, the other has the kernel kill a child process in the middle of a write.
 */
#include "support/safefs.h"
#include "testkit/fixtures.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using fixtures::read_all;
using fixtures::TempDir;
using fixtures::write_all;

namespace {

// Follows symbolic links, as stat does. A failed call is recorded as a test failure and an
// all-zero struct comes back, so the caller carries on.
struct stat stat_of(const QString& p) {
  struct stat st {};
  EXPECT_EQ(::stat(QFile::encodeName(p).constData(), &st), 0) << p.toStdString();
  return st;
}

// Looks through symbolic links: a link whose target is absent counts as not existing.
bool exists(const QString& p) { return QFileInfo::exists(p); }

// A source photo with odd permission bits and times to the nanosecond.
QString make_source(const QString& path, const std::string& bytes, mode_t mode) {
  // The bytes go first: writing after utimensat would move the modification time again, and
  // writing after chmod could fail for a mode such as 0444. The chmod comes last since it touches
  // neither of the two times.
  write_all(path, bytes);
  // Entry 0 is the access time and entry 1 the modification time. They differ in both seconds and
  // nanoseconds, so a copy that swaps them or drops the fraction is noticed.
  const struct timespec times[2] = {{1600000000, 123456789}, {1500000000, 987654321}};
  EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
  EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
  return path;
}

// The copy carries the times the source had before it was read.
void expect_source_metadata(const QString& copy, mode_t mode) {
  // Call this before reading the copy's content, because a read may update the access time checked
  // below.
  const struct stat y = stat_of(copy);
  EXPECT_EQ(y.st_mode & 0777, mode);
  EXPECT_EQ(y.st_atim.tv_sec, 1600000000);
  EXPECT_EQ(y.st_atim.tv_nsec, 123456789);
  EXPECT_EQ(y.st_mtim.tv_sec, 1500000000);
  EXPECT_EQ(y.st_mtim.tv_nsec, 987654321);
}

// Gives the code of the safefs::Error that fn throws, or 0 when fn returns normally. Other
// exception types pass through and fail the test. The message must not be empty, whatever the
// code.
int error_code(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const safefs::Error& e) {
    EXPECT_FALSE(std::string(e.what()).empty());
    return e.code;
  }
  return 0;
}

}  // namespace

TEST(SafeFs, StemSuffixAndNumberedNames) {
  struct Case {
    const char* path;
    const char* stem;
    const char* suffix;
    const char* second;
  };
  // The name splits at its last dot, unless that dot is the first or the last character of the
  // name; dots in folder names don't count. For "/a/..jpg" the last dot is the second character,
  // so the stem is ".", the suffix ".jpg" and number 2 gives "._2.jpg". "x." has no suffix, so the
  // number goes after the dot: "x._2".
  const Case cases[] = {
      {"/a/x.jpg", "x", ".jpg", "/a/x_2.jpg"},
      {"/a/x.tar.gz", "x.tar", ".gz", "/a/x.tar_2.gz"},
      {"/a.b/noext", "noext", "", "/a.b/noext_2"},
      {"/a/.hidden", ".hidden", "", "/a/.hidden_2"},
      {"/a/..jpg", ".", ".jpg", "/a/._2.jpg"},
      {"/a/x.", "x.", "", "/a/x._2"},
      {"IMG_0001.JPG", "IMG_0001", ".JPG", "IMG_0001_2.JPG"},
      {"/a/Ảnh cưới.jpeg", "Ảnh cưới", ".jpeg", "/a/Ảnh cưới_2.jpeg"},
  };
  for (const Case& c : cases) {
    const QString p = QString::fromUtf8(c.path);
    EXPECT_EQ(safefs::stem_of(p), QString::fromUtf8(c.stem)) << c.path;
    EXPECT_EQ(safefs::suffix_of_name(p), QString::fromUtf8(c.suffix)) << c.path;
    EXPECT_EQ(safefs::numbered(p, 2), QString::fromUtf8(c.second)) << c.path;
  }
}

TEST(SafeFs, CopyKeepsContentTimesAndPermissions) {
  TempDir t;
  // 3 MiB plus 17 bytes is 3145745, which is no multiple of a power-of-two buffer, so a copy in
  // blocks ends with a short one.
  std::string big(3 * 1024 * 1024 + 17, '\0');
  // The pattern repeats every 251 bytes (0, 131, 11, ...), out of step with power-of-two blocks,
  // so a lost, doubled or swapped block changes the content.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
  // With 0444 the finished copy has no write bit, yet its bytes still had to be written. The names
  // carry the mode in decimal: 0640 gives src_416.jpg and 0444 gives src_292.jpg.
  for (mode_t mode : {mode_t(0640), mode_t(0444)}) {
    const QString src = make_source(t.file(QString("src_%1.jpg").arg(mode)), big, mode);
    const QString dst = t.file(QString("copy_%1.jpg").arg(mode));
    safefs::copy_new(src, dst);
    // Checked ahead of read_all(dst), which could change the access time of the copy.
    expect_source_metadata(dst, mode);
    EXPECT_EQ(read_all(dst), big);
    EXPECT_EQ(read_all(src), big) << "source untouched";
  }
}

TEST(SafeFs, NeverReplacesAnExistingFile) {
  TempDir t;
  const QString src = make_source(t.file("a.jpg"), "new", 0644);
  const QString dst = t.file("b.jpg");
  write_all(dst, "old");
  EXPECT_EQ(error_code([&] { safefs::copy_new(src, dst); }), EEXIST);
  EXPECT_EQ(error_code([&] { safefs::move_new(src, dst); }), EEXIST);
  EXPECT_EQ(read_all(dst), "old");
  // A refused move must also leave its source, so both files are read back after both attempts.
  EXPECT_EQ(read_all(src), "new");
  // A dangling symbolic link also counts as taken; nothing is created through it.
  const QString link = t.file("dangling.jpg");
  ASSERT_EQ(::symlink(QFile::encodeName(t.file("target.jpg")).constData(), QFile::encodeName(link).constData()), 0);
  EXPECT_EQ(error_code([&] { safefs::copy_new(src, link); }), EEXIST);
  EXPECT_FALSE(exists(t.file("target.jpg")));
}

TEST(SafeFs, FailedCopiesLeaveNoPartialFile) {
  TempDir t;
  struct Case {
    const char* what;
    QString src;
    QString dst;
  };
  const Case cases[] = {
      {"missing source", t.file("gone.jpg"), t.file("out1.jpg")},
      {"folder as source", t.path(), t.file("out2.jpg")},
      // Reading this file fails after the destination was created.
      {"unreadable source", "/proc/self/mem", t.file("out3.jpg")},
      {"missing folder", t.file("a.jpg"), t.file("no/such/out4.jpg")},
  };
  // The last case needs a readable source, so that only the absent destination folder can make it
  // fail. The table holds nothing but path strings, so creating the file after it is fine.
  write_all(t.file("a.jpg"), "x");
  for (const Case& c : cases) {
    // The causes differ from case to case, so just a non-zero code is asked for here.
    EXPECT_NE(error_code([&] { safefs::copy_new(c.src, c.dst); }), 0) << c.what;
    EXPECT_FALSE(exists(c.dst)) << c.what;
  }
}

TEST(SafeFs, MoveRenamesWithinOneFileSystem) {
  TempDir t;
  const QString src = make_source(t.file("a.jpg"), "photo", 0640);
  const struct stat before = stat_of(src);
  const QString dst = t.file("sub/a.jpg");
  QDir().mkpath(t.file("sub"));
  safefs::move_new(src, dst);
  EXPECT_FALSE(exists(src));
  EXPECT_EQ(read_all(dst), "photo");
  // A rename keeps the inode number, while a copy followed by a delete would give the photo a new
  // one.
  EXPECT_EQ(stat_of(dst).st_ino, before.st_ino);
  EXPECT_EQ(error_code([&] { safefs::move_new(t.file("a.jpg"), t.file("b.jpg")); }), ENOENT);
}

TEST(SafeFs, MoveAcrossFileSystemsCopiesVerifiesThenRemoves) {
  QTemporaryDir other(QStringLiteral("/dev/shm/safefs-XXXXXX"));
  TempDir t;
  // isValid is tested first so that stat_of never runs on a folder that could not be made. Equal
  // device numbers would mean a plain rename works and the copying path stays untested.
  if (!other.isValid() || stat_of(other.path()).st_dev == stat_of(t.path()).st_dev)
    GTEST_SKIP() << "no second file system";
  const QString src = make_source(t.file("a.jpg"), std::string(200000, 'q'), 0604);
  const QString dst = other.filePath("a.jpg");
  safefs::move_new(src, dst);
  EXPECT_FALSE(exists(src));
  expect_source_metadata(dst, 0604);
  EXPECT_EQ(read_all(dst), std::string(200000, 'q'));
  // A taken name across file systems is refused as well.
  const QString src2 = make_source(t.file("b.jpg"), "b", 0644);
  write_all(other.filePath("b.jpg"), "keep");
  EXPECT_EQ(error_code([&] { safefs::move_new(src2, other.filePath("b.jpg")); }), EEXIST);
  EXPECT_EQ(read_all(other.filePath("b.jpg")), "keep");
  // A refused move must not have removed its source.
  EXPECT_TRUE(exists(src2));
}

// What happens to the source path while a move copies it across file systems.
TEST(SafeFs, MoveAcrossFileSystemsDeletesOnlyTheFileItCopied) {
  QTemporaryDir other(QStringLiteral("/dev/shm/safefs-XXXXXX"));
  TempDir t;
  if (!other.isValid() || stat_of(other.path()).st_dev == stat_of(t.path()).st_dev)
    GTEST_SKIP() << "no second file system";
  struct Case {
    const char* what;
    bool replaced;  // another file is renamed over the source, else the source is removed
    bool moved;     // the move succeeds
  };
  const Case cases[] = {
      {"saved over meanwhile: the new file stays, the move fails", true, false},
      {"removed meanwhile: the checked copy is the photo", false, true},
  };
  // 24 << 20 is 25165824 bytes, enough for the copy to be still running when the other thread
  // acts.
  const std::string photo(24 << 20, 'p');
  int i = 0;
  for (const Case& c : cases) {
    const QString src = make_source(t.file(QString("a%1.jpg").arg(i)), photo, 0644);
    const QString edited = t.file(QString("edited%1.jpg").arg(i));
    write_all(edited, "edited");
    // Each case gets its own destination folder, so the first file created there belongs to this
    // move. The increment sits here, after the source and edited names have used i.
    const QString dir = other.filePath(QString::number(i++));
    QDir().mkpath(dir);
    const QString dst = dir + "/a.jpg";
    // Acts as soon as the copy has been created, long before it is complete.
    const int in = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(in, 0);
    // The watch has to exist before the move starts. From then on the event waits in the
    // descriptor, so it is seen even if the thread gets going late.
    ASSERT_GE(::inotify_add_watch(in, QFile::encodeName(dir).constData(), IN_CREATE), 0);
    std::thread meddler([&] {
      struct pollfd p {in, POLLIN, 0};
      // Gives up after 20 seconds without an event, so the join below cannot hang. The event
      // itself is never read; being readable is signal enough.
      if (::poll(&p, 1, 20000) != 1) return;
      // The rename puts a different file under the source path in one step, so the path exists
      // throughout but no longer names the photo being copied.
      if (c.replaced) ::rename(QFile::encodeName(edited).constData(), QFile::encodeName(src).constData());
      else ::unlink(QFile::encodeName(src).constData());
    });
    const int code = error_code([&] { safefs::move_new(src, dst); });
    // Joined before the descriptor is closed, and before the locals the thread uses by reference
    // go out of scope.
    meddler.join();
    ::close(in);
    EXPECT_EQ(code == 0, c.moved) << c.what << " " << code;
    if (c.replaced) {
      // A replaced source is reported as EAGAIN, the edited file stays in place and the finished
      // copy is taken away again.
      EXPECT_EQ(code, EAGAIN) << c.what;
      EXPECT_EQ(exists(src) ? read_all(src) : "", "edited") << c.what;
      EXPECT_FALSE(exists(dst)) << c.what;
    } else {
      EXPECT_FALSE(exists(src)) << c.what;
      // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 24 MiB.
      EXPECT_TRUE(exists(dst) && read_all(dst) == photo) << c.what;
    }
  }
  // A linked photo is the file it names: the link goes, the file itself stays.
  const QString target = make_source(t.file("target.jpg"), "linked", 0644);
  const QString link = t.file("link.jpg");
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
  safefs::move_new(link, other.filePath("link.jpg"));
  // Asks about the link itself; exists() would look through it to the target.
  EXPECT_FALSE(QFileInfo(link).isSymLink());
  EXPECT_EQ(read_all(other.filePath("link.jpg")), "linked");
  EXPECT_EQ(read_all(target), "linked");
}

TEST(SafeFs, FreeFormsTakeTheNextNumberedName) {
  TempDir t;
  const QString src = make_source(t.file("x.jpg"), "src", 0644);
  struct Case {
    const char* what;
    QStringList existing;  // relative to the destination folder
    QString dst;
    QString base;
    QString expected;
  };
  // Numbers start at 1, so a taken x.jpg becomes x_1.jpg, then x_2.jpg. With x_1.jpg wanted and
  // x.jpg as the base, the next name is x_2.jpg and not x_1_1.jpg.
  const Case cases[] = {
      {"free", {}, "x.jpg", "", "x.jpg"},
      {"taken", {"x.jpg"}, "x.jpg", "", "x_1.jpg"},
      {"two taken", {"x.jpg", "x_1.jpg"}, "x.jpg", "", "x_2.jpg"},
      {"planned variant taken, numbered from the base", {"x.jpg", "x_1.jpg"}, "x_1.jpg", "x.jpg", "x_2.jpg"},
      {"new sub-folders", {}, "deep/er/x.jpg", "", "deep/er/x.jpg"},
  };
  int i = 0;
  for (bool move : {false, true}) {
    for (const Case& c : cases) {
      // i runs on through both rounds, so the copy and move rounds never share a folder: out0 to
      // out4 for copies, out5 to out9 for moves.
      const QString dir = t.file(QString("out%1").arg(i++));
      QDir().mkpath(dir);
      for (const QString& e : c.existing) write_all(dir + "/" + e, "old " + e.toStdString());
      // A move uses up its source, so each move case makes a new one, while the copy cases share
      // src.
      const QString from = move ? make_source(t.file(QString("m%1.jpg").arg(i)), "src", 0644) : src;
      const QString dst = dir + "/" + c.dst;
      // An empty base is passed on as a null string, and the numbering then starts from dst
      // itself.
      const QString used = move ? safefs::move_free(from, dst, c.base.isEmpty() ? QString() : dir + "/" + c.base)
                                : safefs::copy_free(from, dst, c.base.isEmpty() ? QString() : dir + "/" + c.base);
      EXPECT_EQ(used, dir + "/" + c.expected) << c.what << (move ? " (move)" : " (copy)");
      EXPECT_EQ(read_all(used), "src") << c.what;
      // The files that already had the names must keep their own content.
      for (const QString& e : c.existing) EXPECT_EQ(read_all(dir + "/" + e), "old " + e.toStdString()) << c.what;
      EXPECT_EQ(exists(from), !move) << c.what;
    }
  }
}

TEST(SafeFs, FolderBlockedByAFileIsAnError) {
  TempDir t;
  write_all(t.file("a.jpg"), "a");
  write_all(t.file("blocker"), "file");
  // ENOTDIR is expected both when the file stands right where the folder should be and when it
  // blocks a folder further up.
  EXPECT_EQ(error_code([&] { safefs::copy_free(t.file("a.jpg"), t.file("blocker/a.jpg")); }), ENOTDIR);
  EXPECT_EQ(error_code([&] { safefs::copy_free(t.file("a.jpg"), t.file("blocker/sub/a.jpg")); }), ENOTDIR);
  EXPECT_TRUE(exists(t.file("a.jpg")));
}

TEST(SafeFs, WriteFreeTakesTheNextFreeNameAndLeavesNoTemporaryFile) {
  fixtures::TempDir tmp;
  const QString dst = tmp.file("deep/er/x.jpg");
  EXPECT_EQ(safefs::write_free(dst, "one"), dst);
  EXPECT_EQ(safefs::write_free(dst, "two"), tmp.file("deep/er/x_1.jpg"));
  EXPECT_EQ(fixtures::read_all(dst), "one");
  EXPECT_EQ(fixtures::read_all(tmp.file("deep/er/x_1.jpg")), "two");
  // Hidden entries are listed too, so a leftover temporary file starting with a dot would show up
  // as a third name.
  EXPECT_EQ(QDir(tmp.file("deep/er")).entryList(QDir::Files | QDir::Hidden), QStringList({"x.jpg", "x_1.jpg"}));
  // New files get the usual permissions (0666 less the umask), not mkstemp's 0600.
  const mode_t um = ::umask(022);
  ::umask(um);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(dst).constData(), &st), 0);
  // With a umask of 022 this is 0666 & ~022 = 0644. The umask can only be read by setting it,
  // hence the set and restore above.
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~um);
  // A folder that cannot be made: the error, and nothing written.
  fixtures::write_all(tmp.file("plain"), "");
  EXPECT_THROW(safefs::write_free(tmp.file("plain/x.jpg"), "z"), safefs::Error);
}

TEST(SafeFs, WriteFreeClearsItsStaleTemporariesAndACopyNeverWaitsOnAFifo) {
  fixtures::TempDir tmp;
  const QString stale = tmp.file(".y.jpg.tmp1k2j3h"), other = tmp.file(".z.jpg.tmp1k2j3h");
  fixtures::write_all(stale, "cut off");
  fixtures::write_all(other, "cut off");
  // Both leftovers get the same age, so only the target name inside them can decide which one is
  // removed.
  fixtures::age(stale, 11 * 60);
  fixtures::age(other, 11 * 60);
  EXPECT_EQ(safefs::write_free(tmp.file("y.jpg"), "one"), tmp.file("y.jpg"));
  EXPECT_FALSE(QFileInfo::exists(stale));
  EXPECT_TRUE(QFileInfo::exists(other));

  const fixtures::Fifo pipe(tmp.file("pipe.jpg"));
  // Opening a FIFO with no writer normally blocks, and /dev/zero never ends, so both have to be
  // refused by file type before any copying. The expected code is EINVAL, with no destination
  // created.
  for (const QString& src : {tmp.file("pipe.jpg"), QStringLiteral("/dev/zero")}) {
    try {
      safefs::copy_new(src, tmp.file("copy.jpg"));
      ADD_FAILURE() << "copied " << src.toStdString();
    } catch (const safefs::Error& e) {
      EXPECT_EQ(e.code, EINVAL) << src.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(tmp.file("copy.jpg")));
  }
}

// A write killed part-way (here by the kernel at the file size limit) leaves
// its temporary file behind; a later write of that name removes it once stale.
TEST(SafeFs, WriteFreeClearsTheTemporariesOfItsOwnCutOffWrites) {
  TempDir t;
  const QStringList names{"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg", "g.jpg", "h.jpg"};
  for (const QString& name : names) {
    // Each child goes on from another state of the random generator it copies.
    QRandomGenerator::global()->generate();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // No core file may be written when the signal ends the child.
      const rlimit none{0, 0};
      ::setrlimit(RLIMIT_CORE, &none);
      rlimit small{};
      ::getrlimit(RLIMIT_FSIZE, &small);
      // Only the soft limit is lowered. Of the 4096 bytes, Linux lets 16 through and raises
      // SIGXFSZ at the next write beyond them.
      small.rlim_cur = 16;
      ::setrlimit(RLIMIT_FSIZE, &small);
      // An ignored SIGXFSZ would be inherited from the parent, and the write would then fail with
      // EFBIG instead of killing the child.
      std::signal(SIGXFSZ, SIG_DFL);
      // The child should die in here. If it returns, _exit(0) skips the destructors, so the
      // parent's temporary folder is not deleted, and the signal check below fails.
      safefs::write_free(t.file(name), QByteArray(4096, 'x'));
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << name.toStdString();
  }
  const QStringList left = QDir(t.path()).entryList(QDir::Files | QDir::Hidden);
  // Exactly one leftover per name; the cut-off writes have left nothing else.
  ASSERT_EQ(left.size(), names.size());
  for (const QString& n : left) fixtures::age(t.file(n), 11 * 60);
  // The plain name comes back each time, since a killed write never took it.
  for (const QString& name : names) EXPECT_EQ(safefs::write_free(t.file(name), "one"), t.file(name));
  EXPECT_EQ(QDir(t.path()).entryList(QDir::Files | QDir::Hidden), names);
}

TEST(SafeFs, FailuresAreSentencesNamingTheFolderAndTheReason) {
  TempDir t;
  write_all(t.file("a.jpg"), "a");
  QDir(t.path()).mkpath("d");
  write_all(t.file("d/b.jpg"), "b");
  write_all(t.file("blocker"), "file");
  QDir(t.path()).mkpath("ro");
  QDir(t.path()).mkpath("folder");
  const std::string ro = t.file("ro").toStdString();
  // Locked only after the folder is made. Cases marked needs_lock depend on this and are skipped
  // when ok() is false.
  fixtures::ReadOnlyFolder lock(t.file("ro"));
  struct Case {
    const char* what;
    std::function<void()> run;
    std::string says;
    bool needs_lock = false;
  };
  // The lambdas hold references and run one by one in the loop below. Later cases copy a.jpg
  // again, so the refused move must have left it in place.
  const Case cases[] = {
      {"write into a read-only folder", [&] { safefs::write_free(t.file("ro/p1.jpg"), "x"); },
       "Không ghi được “p1.jpg” vào thư mục “" + ro + "”: không có quyền ghi hoặc đọc ở đó.", true},
      {"copy into a read-only folder", [&] { safefs::copy_free(t.file("a.jpg"), t.file("ro/a.jpg")); },
       "Không chép được “a.jpg” vào thư mục “" + ro + "”: không có quyền ghi hoặc đọc ở đó.", true},
      {"move into a read-only folder", [&] { safefs::move_new(t.file("a.jpg"), t.file("ro/a.jpg")); },
       "Không chuyển được “a.jpg” vào thư mục “" + ro + "”: không có quyền ghi hoặc đọc ở đó.", true},
      {"a taken name", [&] { safefs::copy_new(t.file("a.jpg"), t.file("d/b.jpg")); },
       "Thư mục “" + t.file("d").toStdString() + "” đã có tệp “b.jpg”."},
      {"a missing source", [&] { safefs::copy_new(t.file("gone.jpg"), t.file("d/c.jpg")); },
       "Không đọc được tệp “" + t.file("gone.jpg").toStdString() + "”: không tìm thấy tệp hoặc thư mục."},
      {"a folder as the source", [&] { safefs::copy_new(t.file("folder"), t.file("d/c.jpg")); },
       "“" + t.file("folder").toStdString() + "” không phải là một tệp thường."},
      {"a file where the folder goes", [&] { safefs::write_free(t.file("blocker/x.jpg"), "x"); },
       "Không tạo được thư mục “" + t.file("blocker").toStdString() + "”: đã có một tệp trùng tên ở đó."},
  };
  for (const Case& c : cases) {
    if (c.needs_lock && !lock.ok()) continue;
    try {
      c.run();
      ADD_FAILURE() << c.what << ": no error";
    } catch (const safefs::Error& e) {
      EXPECT_EQ(std::string(e.what()), c.says) << c.what;
      // "tạm" means temporary: a message must speak of the file the user asked for, never of the
      // temporary one behind it.
      EXPECT_EQ(std::string(e.what()).find("tạm"), std::string::npos) << c.what;
      EXPECT_FALSE(e.reason.empty()) << c.what;
    }
  }
  // Nothing of ours is left in the folder that refused the file.
  EXPECT_TRUE(QDir(t.file("ro")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
  EXPECT_TRUE(exists(t.file("a.jpg")));
}
