/*
 * Runs the path lookups and the atomic writer against real files, mostly inside a TempDir. The
 * lookup tests point ORVAN_USER_DIR and ORVAN_RES at that folder, build a small tree and compare
 * the returned paths; since the environment is shared by the process, they save the old values
 * first and set them again at the end. The AtomicWrite tests look at what a write leaves behind:
 * content, permission bits, stray temporaries and, on failure, the old file and the error's
 * wording.
 */
#include "support/paths.h"
#include "testkit/fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <ios>
#include <thread>
#include <vector>
#include <sys/stat.h>

using fixtures::TempDir;

TEST(Paths, UserDirFollowsEnvironmentAndExists) {
  TempDir t;
  const QByteArray old = qgetenv("ORVAN_USER_DIR");
  qputenv("ORVAN_USER_DIR", (t.path() + "/sub/user").toUtf8());
  // The variable is read at the time of the call, and the call itself creates the folder with its
  // missing parent, which the next line checks.
  EXPECT_EQ(paths::USER_DIR(), t.path() + "/sub/user");
  EXPECT_TRUE(QDir(t.path() + "/sub/user").exists());
  EXPECT_EQ(paths::RES_DL(), t.path() + "/sub/user/resources");
  EXPECT_EQ(paths::USER_FONTS(), t.path() + "/sub/user/fonts");
  qputenv("ORVAN_USER_DIR", old);
}

// Uses the environment as the test process finds it. MODELS turns to the download folder when RES
// holds no models folder, so the second check also needs a resource tree that has one.
TEST(Paths, ResourcesAreFoundBesideTheExecutable) {
  EXPECT_TRUE(QDir(paths::RES()).exists()) << paths::RES().toStdString();
  EXPECT_EQ(paths::MODELS(), paths::RES() + "/models");
}

TEST(Paths, ResourceFoldersFallBackToTheDownloadFolder) {
  TempDir t;
  const QByteArray old_res = qgetenv("ORVAN_RES"), old_user = qgetenv("ORVAN_USER_DIR");
  qputenv("ORVAN_RES", (t.path() + "/res").toUtf8());
  qputenv("ORVAN_USER_DIR", (t.path() + "/user").toUtf8());
  // Only mockup exists under RES at first, so the choice is made for each folder separately:
  // MOCKUP is the shipped one while the other two point to the download folder.
  ASSERT_TRUE(QDir().mkpath(t.path() + "/res/mockup"));
  EXPECT_EQ(paths::MOCKUP(), t.path() + "/res/mockup");
  EXPECT_EQ(paths::MODELS(), t.path() + "/user/resources/models");
  EXPECT_EQ(paths::TEXT_PNG(), t.path() + "/user/resources/text_png");
  ASSERT_TRUE(QDir().mkpath(t.path() + "/res/models"));
  // The same call now answers differently because the folder has appeared, so an earlier answer
  // must not be cached.
  EXPECT_EQ(paths::MODELS(), t.path() + "/res/models");
  qputenv("ORVAN_RES", old_res);
  qputenv("ORVAN_USER_DIR", old_user);
}

TEST(Paths, ModelsAndPacksAreLookedUpInTheShippedFolderThenTheDownloadFolder) {
  TempDir t;
  const QByteArray old_res = qgetenv("ORVAN_RES"), old_user = qgetenv("ORVAN_USER_DIR");
  qputenv("ORVAN_RES", (t.path() + "/res").toUtf8());
  qputenv("ORVAN_USER_DIR", (t.path() + "/user").toUtf8());
  const QString res = t.path() + "/res", dl = t.path() + "/user/resources";
  // The tree has a model only in the shipped folder, one in both and one only in the download
  // folder. In text_png, a.png and A.PNG differ only in letter case, and notes.txt has the wrong
  // suffix.
  for (const char* f : {"/res/models/shipped.onnx", "/res/models/both.onnx", "/user/resources/models/both.onnx",
                        "/user/resources/models/mine.onnx", "/res/text_png/a.png", "/res/text_png/notes.txt",
                        "/user/resources/text_png/A.PNG", "/user/resources/text_png/b.png",
                        "/user/resources/text_png/.c.png"}) {
    QDir().mkpath(QFileInfo(t.path() + f).absolutePath());
    fixtures::write_all(t.path() + f, "x");
  }
  for (const char* d : {"/res/mockup/canh_01", "/user/resources/mockup/canh_01", "/user/resources/mockup/canh_02",
                        "/user/resources/mockup/.an"})
    QDir().mkpath(t.path() + d);
  // The order is the precedence: the shipped folder comes first, and the lookups below take the
  // first match.
  EXPECT_EQ(paths::resource_dirs("models"), (QStringList{res + "/models", dl + "/models"}));
  EXPECT_EQ(paths::model_file("shipped.onnx"), res + "/models/shipped.onnx");
  EXPECT_EQ(paths::model_file("both.onnx"), res + "/models/both.onnx");
  EXPECT_EQ(paths::model_file("mine.onnx"), dl + "/models/mine.onnx");
  EXPECT_EQ(paths::model_file("none.onnx"), dl + "/models/none.onnx");  // where an install puts it
  // A name both folders hold (in any letter case) is the shipped one's.
  EXPECT_EQ(paths::resource_entries("text_png", ".png"),
            (QStringList{res + "/text_png/a.png", dl + "/text_png/.c.png", dl + "/text_png/b.png"}));
  // Without a suffix the entries are the pack folders. The dot-named .an is left out here,
  // although the dot-named file .c.png is listed under a suffix above.
  EXPECT_EQ(paths::resource_entries("mockup"), (QStringList{res + "/mockup/canh_01", dl + "/mockup/canh_02"}));
  // RES being the download folder lists it once.
  qputenv("ORVAN_RES", dl.toUtf8());
  // Both candidates are now the same path. Listed twice, it would offer every pack twice. canh_01
  // now comes from the download folder, as no other copy is in view.
  EXPECT_EQ(paths::resource_dirs("mockup"), QStringList{dl + "/mockup"});
  EXPECT_EQ(paths::resource_entries("mockup"), (QStringList{dl + "/mockup/canh_01", dl + "/mockup/canh_02"}));
  qputenv("ORVAN_RES", old_res);
  qputenv("ORVAN_USER_DIR", old_user);
}

TEST(Paths, SuffixesAndRawExtensions) {
  for (const char* s : {".cr2", ".cr3", ".nef", ".arw", ".dng"})
    EXPECT_TRUE(paths::RAW_EXT().contains(s)) << s;
  // The suffix is lowercased and taken from the file name alone; the dot in the folder a.b must
  // not count, as the next line shows.
  EXPECT_EQ(paths::suffix_of("/a.b/IMG_1.CR2"), ".cr2");
  EXPECT_EQ(paths::suffix_of("/a.b/noext"), "");
  EXPECT_TRUE(paths::is_image_file("x.JPEG"));
  EXPECT_FALSE(paths::is_image_file("x.txt"));
}

TEST(Paths, ListImagesSortsNaturallySkipsHiddenAndSubfolders) {
  TempDir t;
  for (const char* n : {"IMG_10.jpg", "IMG_2.JPG", "img_1.png", ".hidden.jpg", "notes.txt",
                        "b.NEF", "a.webp"})
    fixtures::write_all(t.file(n), "x");
  // A folder with an image suffix: it must be skipped for being a folder, not for its name, and
  // the picture inside it must not be found either.
  QDir(t.path()).mkdir("sub.jpg");
  fixtures::write_all(t.file("sub.jpg") + "/inner.jpg", "x");
  QStringList names;
  for (const QString& p : paths::list_images(t.path())) names << QFileInfo(p).fileName();
  // Letter case is ignored and digit runs compare as numbers, so img_1, IMG_2 and IMG_10 follow
  // each other. A plain byte sort would put IMG_10 before IMG_2 and all capitals before a.webp.
  EXPECT_EQ(names, QStringList({"a.webp", "b.NEF", "img_1.png", "IMG_2.JPG", "IMG_10.jpg"}));
  // A missing folder gives an empty list, not an error.
  EXPECT_TRUE(paths::list_images(t.file("missing")).isEmpty());
}

TEST(Paths, NaturalOrder) {
  EXPECT_TRUE(paths::natural_less("a2", "a10"));
  EXPECT_FALSE(paths::natural_less("a10", "a2"));
  // Leading zeros do not decide: 02 is compared as 2, which is less than 3.
  EXPECT_TRUE(paths::natural_less("a02", "a3"));
  EXPECT_TRUE(paths::natural_less("a", "a1"));
  // Equal names are not less than each other; std::sort needs this of any ordering passed to it.
  EXPECT_FALSE(paths::natural_less("x", "x"));
}

TEST(AtomicWrite, ReplacesWholeContentAndLeavesNoTemporaryFile) {
  TempDir t;
  // Neither deep nor er exists yet, so the writer has to make the parent folders.
  const QString f = t.file("deep/er/state.json");
  // The long text goes first so that any of it surviving the short second write would show up in
  // the content.
  paths::atomic_write_text(f, std::string(100000, 'a'));
  paths::atomic_write_text(f, std::string("mới ✓"));
  EXPECT_EQ(fixtures::read_all(f), "mới ✓");
  // Hidden entries are listed too, because the writer's temporaries start with a dot and would
  // otherwise go unnoticed.
  EXPECT_EQ(QDir(t.file("deep/er")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({"state.json"}));
}

TEST(AtomicWrite, RemovesOnlyItsOwnStaleTemporaries) {
  TempDir t;
  const QString f = t.file("trạng thái.json");
  // A temporary is named with a dot, the target's name, .tmp and six ASCII letters or digits.
  // These two differ only in the age they are given below.
  const QString old_own = t.file(".trạng thái.json.tmpAb12Cd"), young_own = t.file(".trạng thái.json.tmpZz9Yx8");
  // Each of these breaks the name pattern in one way. They are aged past the limit, so only their
  // names can save them.
  const QStringList kept_old = {
      t.file(".khác.json.tmpAb12Cd"),       // another file's
      t.file(".trạng thái.json.tmp"),       // no letters after .tmp
      t.file(".trạng thái.json.tmpAb-12"),  // not a temporary's letters
      t.file(".trạng thái.json.tmpold"),    // a user's name: mkstemp puts six
      t.file(".trạng thái.json.tmpAb12C"),  // five
      t.file(".trạng thái.json.tmpAb12Cde"),  // seven
      t.file(".trạng thái.json.tmpAb12Cđ"),  // not ASCII
      t.file(".trạng thái.json.tmpAb12Cd.json"),  // another file after it
      t.file("trạng thái.json.tmpAb12Cd"),  // not hidden
      t.file(".trạng thái.json.bak"),
  };
  for (const QString& p : QStringList{old_own, young_own} + kept_old) fixtures::write_all(p, "cut off");
  // This folder and the link below fit the pattern, six characters included, and are made old as
  // well; they must survive because they are not regular files.
  ASSERT_TRUE(QDir().mkpath(t.file(".trạng thái.json.tmpDir123")));
  ASSERT_TRUE(QFile::link(t.file("elsewhere"), t.file(".trạng thái.json.tmpLink12")));
  for (const QString& p : kept_old + QStringList{old_own, t.file(".trạng thái.json.tmpDir123"),
                                                 t.file(".trạng thái.json.tmpLink12")})
    fixtures::age(p, 11 * 60);
  // The age limit lies between the two values used here: 9 * 60 is still spared, 11 * 60 is not.
  fixtures::age(young_own, 9 * 60);  // perhaps a write still going on

  paths::atomic_write_text(f, std::string("1"));
  EXPECT_FALSE(QFileInfo::exists(old_own));
  EXPECT_TRUE(QFileInfo::exists(young_own));
  for (const QString& p : kept_old) EXPECT_TRUE(QFileInfo::exists(p)) << p.toStdString();
  EXPECT_TRUE(QFileInfo(t.file(".trạng thái.json.tmpDir123")).isDir());
  // The link's target was never created, and QFileInfo::exists follows links, so it would report
  // false even with the link in place.
  EXPECT_TRUE(QFileInfo(t.file(".trạng thái.json.tmpLink12")).isSymLink());

  // Once it has aged, the next write of the same file removes it too.
  fixtures::age(young_own, 11 * 60);
  paths::atomic_write_text(f, std::string("2"));
  EXPECT_FALSE(QFileInfo::exists(young_own));
  EXPECT_EQ(fixtures::read_all(f), "2");
}

TEST(AtomicWrite, TheCleanUpTakesTheWritersNamesOnly) {
  TempDir t;
  // Same age and same prefix; only the six characters against three tell the writer's file from
  // the user's.
  const QString mine = t.file(".x.tmpAbC123"), users = t.file(".x.tmpold");
  for (const QString& p : {mine, users}) {
    fixtures::write_all(p, "cut off");
    fixtures::age(p, 11 * 60);
  }
  paths::atomic_write_text(t.file("x"), std::string("1"));
  EXPECT_FALSE(QFileInfo::exists(mine));
  EXPECT_EQ(fixtures::read_all(users), "cut off");
  EXPECT_EQ(fixtures::read_all(t.file("x")), "1");
}

TEST(AtomicWrite, KeepsPermissionsOfReplacedFile) {
  TempDir t;
  const QString f = t.file("secret.json");
  fixtures::write_all(f, "old");
  ::chmod(QFile::encodeName(f).constData(), 0600);
  // The content arrives in a new file that takes the old one's place, so the old permission bits
  // have to be carried over. Without that, a private 0600 file could become readable by others
  // after a save.
  paths::atomic_write_text(f, std::string("new"));
  struct stat st;
  ASSERT_EQ(::stat(QFile::encodeName(f).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AtomicWrite, AGivenModeHoldsOverWiderAndNewFiles) {
  TempDir t;
  const QString f = t.file("lich.json");
  auto mode = [&] {
    struct stat st;
    // EXPECT, not ASSERT: a failing ASSERT returns without a value, which does not compile in a
    // lambda that returns the mode.
    EXPECT_EQ(::stat(QFile::encodeName(f).constData(), &st), 0);
    return st.st_mode & 0777;
  };
  paths::atomic_write_text(f, std::string("new"), 0600);
  EXPECT_EQ(mode(), 0600u);
  ::chmod(QFile::encodeName(f).constData(), 0644);
  // An explicit mode wins over the 0644 the file has now; the later write without one keeps the
  // 0640 it finds.
  paths::atomic_write_text(f, QString("mới"), 0600);
  EXPECT_EQ(mode(), 0600u);
  EXPECT_EQ(fixtures::read_all(f), "mới");
  ::chmod(QFile::encodeName(f).constData(), 0640);
  paths::atomic_write_text(f, std::string("kept"));
  EXPECT_EQ(mode(), 0640u);
}

// New files written from many threads at once get 0666 less the umask, and
// the umask stays as it was.
TEST(AtomicWrite, NewFilesFromManyThreadsKeepTheUmask) {
  TempDir t;
  // The umask belongs to the whole process and can only be read by setting it. With 027, new files
  // should get 0666 & ~027 = 0640.
  const mode_t was = ::umask(027);
  constexpr int THREADS = 8, EACH = 150;
  std::vector<std::thread> threads;
  for (int k = 0; k < THREADS; ++k)
    threads.emplace_back([&t, k] {
      // Every thread writes its own names, 1200 files in all, so the only thing the threads share
      // is the umask. A writer that changed it for a moment would give files made meanwhile in
      // other threads a wrong mode.
      for (int i = 0; i < EACH; ++i)
        paths::atomic_write_bytes(t.file(QStringLiteral("trang_%1_%2.jpg").arg(k).arg(i)), QByteArray("x"));
    });
  for (auto& th : threads) th.join();
  // One call both reads the mask the threads left and restores the original.
  const mode_t now = ::umask(was);
  EXPECT_EQ(now, mode_t(027));
  int wrong = 0;
  for (int k = 0; k < THREADS; ++k)
    for (int i = 0; i < EACH; ++i) {
      struct stat st;
      ASSERT_EQ(::stat(QFile::encodeName(t.file(QStringLiteral("trang_%1_%2.jpg").arg(k).arg(i))).constData(), &st), 0);
      if ((st.st_mode & 0777) != 0640) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
}

TEST(AtomicWrite, FailureRaisesAndKeepsOldContent) {
  TempDir t;
  const QString f = t.file("ro/state.json");
  paths::atomic_write_text(f, std::string("old"));
  // Root is not bound by permission bits, so this part runs for ordinary users only. Mode 0500
  // lets the folder be entered and read but takes no new entry, so no temporary can be made in it.
  if (::geteuid() != 0) {
    ::chmod(QFile::encodeName(t.file("ro")).constData(), 0500);
    EXPECT_THROW(paths::atomic_write_text(f, std::string("new")), std::ios_base::failure);
    ::chmod(QFile::encodeName(t.file("ro")).constData(), 0700);
    EXPECT_EQ(fixtures::read_all(f), "old");
  }
  // A folder that refuses the file: a sentence naming it and the reason.
  {
    const QString dir = t.file("locked");
    paths::atomic_write_text(dir + "/state.json", std::string("old"));
    fixtures::ReadOnlyFolder lock(dir);
    if (lock.ok()) {
      try {
        paths::atomic_write_text(dir + "/state.json", std::string("new"));
        ADD_FAILURE() << "no error";
      } catch (const std::ios_base::failure& e) {
        // rfind with position 0 returning 0 means "starts with", which leaves room for text the
        // exception type adds after the sentence.
        EXPECT_EQ(std::string(e.what()).rfind("Không ghi được “state.json” vào thư mục “" + dir.toStdString() +
                                                  "”: không có quyền ghi hoặc đọc ở đó.",
                                              0),
                  0u)
            << e.what();
      }
    }
  }
  EXPECT_EQ(fixtures::read_all(t.file("locked/state.json")), "old");
  // A target that is a folder cannot be replaced by a file, even as root.
  QDir(t.path()).mkpath("dir/target");
  // Something inside the target keeps it a non-empty folder, which a rename cannot replace with a
  // file whoever runs the test.
  fixtures::write_all(t.file("dir/target/x"), "x");
  try {
    paths::atomic_write_text(t.file("dir/target"), std::string("new"));
    FAIL() << "no error";
  } catch (const std::ios_base::failure& e) {
    // A sentence naming the file, its folder and the reason in Vietnamese.
    EXPECT_EQ(std::string(e.what()).rfind("Không ghi được “target” vào thư mục “" + t.file("dir").toStdString() +
                                              "”: đường dẫn là một thư mục.",
                                          0),
              0u)
        << e.what();
  }
  // The failed write must also clear away its own temporary, so the folder is the one entry left,
  // hidden ones included.
  EXPECT_EQ(QDir(t.file("dir")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({"target"}));
}
