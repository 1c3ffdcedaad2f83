// Installing resource packs from test-made folders and libzip-made archives.
#include "photokit/models.h"
#include "support/paths.h"
#include "testkit/fixtures.h"
#include "updater/models.h"
#include "updater/updater.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace {

// Makes the missing parent folders first, so a test can name a nested path such as
// "usb/Goi/text_png/a.png" in one call.
void put(const QString& path, const std::string& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  fixtures::write_all(path, bytes);
}

// Each test gets its own user folder and source folder, and ORVAN_USER_DIR points at the first, so
// paths::RES_DL() resolves inside it. The helpers call the updater with callbacks that record
// progress, messages and replacement questions in the members below. A test then compares those
// records, the returned verdict and the files on disk.
class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old value has to be read before the next line overwrites it; TearDown puts it back.
    old_ = qgetenv("ORVAN_USER_DIR");
    qputenv("ORVAN_USER_DIR", user_.path().toUtf8());
  }
  void TearDown() override {
    // The seams outlive a single test. A before_copy hook left here would run in the next test and
    // use references to locals that are gone.
    updater::detail::seams() = {};
    // This must come before the variable is restored, because RES_DL() follows ORVAN_USER_DIR and
    // would otherwise name a folder outside the test. Giving back write permission lets the
    // temporary folder be deleted.
    chmod(QFile::encodeName(paths::RES_DL()).constData(), 0755);
    qputenv("ORVAN_USER_DIR", old_);
  }
  // Runs install_from with the recording callbacks. Only the latest progress pair is kept, so
  // after the call last_done and last_total hold the final report. An empty cancel function is
  // replaced by one that answers false, so the updater gets a callable one.
  updater::Verdict install(const QString& src, std::function<bool()> cancel = {}) {
    return updater::install_from(
        src, [this](qint64 a, qint64 b) { last_done = a, last_total = b; }, [this](const QString& s) { said << s; },
        cancel ? cancel : [] { return false; }, confirm());
  }
  // Uses the same recorders as install(), so a test can check both entry points through the same
  // members.
  updater::Verdict models(const QStringList& files, std::function<bool()> cancel = {}) {
    return updater::install_models(
        files, [this](qint64 a, qint64 b) { last_done = a, last_total = b; }, [this](const QString& s) { said << s; },
        cancel ? cancel : [] { return false; }, confirm());
  }
  // The lambda reads answer when the updater asks, not when it is built, so a test can change the
  // reply between two installs. The names add up in asked over several calls; tests that need a
  // fresh list clear it first.
  updater::Confirm confirm() {
    return [this](const QStringList& replaced) {
      asked << replaced;
      return answer;
    };
  }
  // A toy model of the program's kind under its own name, made once.
  static QString toy(const QString& name) {
    // Static, so the folder and its models are shared by the tests of one process. Tests must only
    // read these files; one that needs a changed or renamed model writes a copy under src_.
    static fixtures::TempDir dir;
    // The initialiser of a static local runs once, at the first call of toy(). It is not tried
    // again, so a failure to make the models is reported in whichever test asked first.
    static const bool made = [] {
      photokit::make_toy_yunet(dir.file("face_detection_yunet_2023mar.onnx"));
      photokit::make_toy_matting(dir.file("modnet_photographic_portrait_matting.onnx"));
      QProcess py;
      // The embedder and its projection come from this script, which gets the shared folder as its
      // target. The wait is limited to 60 seconds, so a hanging interpreter fails the check
      // instead of stopping the whole run.
      py.start("/usr/bin/python3", {TOY_EMBEDDER, "model", dir.path()});
      EXPECT_TRUE(py.waitForFinished(60000) && py.exitCode() == 0) << py.readAllStandardError().toStdString();
      return true;
    }();
    (void)made;
    return dir.file(name);
  }
  // A zip of (name, content) members; a content of "->x" makes a link to x.
  QString zip(const std::vector<std::pair<std::string, std::string>>& members) {
    // The counter gives each archive its own name, pack1.zip, pack2.zip and so on, so a test can
    // build several before installing the first.
    const QString path = src_.file("pack" + QString::number(++zips) + ".zip");
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    for (const auto& [name, data] : members) {
      // rfind with start 0 can match only at the beginning, so this is a prefix test. For
      // "->/etc/passwd" the body becomes "/etc/passwd", which is the link's target.
      const bool link = data.rfind("->", 0) == 0;
      const std::string body = link ? data.substr(2) : data;
      // libzip reads the bytes only in zip_close, after this loop's strings are gone, so each body
      // needs a copy that lives on. The last argument of zip_source_buffer hands that copy to
      // libzip, which releases it with free; hence malloc and not new. The extra byte keeps the
      // request above zero for an empty body, as in a folder entry.
      char* copy = static_cast<char*>(malloc(body.size() + 1));
      memcpy(copy, body.data(), body.size());
      zip_source_t* s = zip_source_buffer(z, copy, body.size(), 1);
      const zip_int64_t i = zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8);
      // The Unix file mode sits in the upper 16 bits of the external attributes. S_IFLNK there
      // makes the member a symbolic link, and its content is then the path it points to.
      if (link) zip_file_set_external_attributes(z, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777) << 16);
    }
    // The archive is written here; before this call there is no finished file at path.
    zip_close(z);
    return path;
  }
  // Lists the resource folder as "relative/path=content", sorted by name within each folder, so
  // one comparison covers names and bytes. Empty folders and hidden entries do not show up, which
  // is why leftovers are checked by no_temp(). A missing resource folder gives an empty list.
  QStringList installed() const {
    QStringList out;
    QDir base(paths::RES_DL());
    // A std::function rather than auto, because the lambda has to call itself through the captured
    // variable.
    std::function<void(const QString&)> walk = [&](const QString& d) {
      for (const QFileInfo& fi : QDir(d).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name)) {
        if (fi.isDir()) walk(fi.filePath());
        else out << base.relativeFilePath(fi.filePath()) + "=" + QString::fromStdString(fixtures::read_all(fi.filePath()));
      }
    };
    walk(paths::RES_DL());
    return out;
  }
  // For installs of real model bytes, where the content would make the lists unreadable. The text
  // before the first "=" is kept, so this works only for names without that sign.
  QStringList installed_names() const {
    QStringList out;
    for (const QString& e : installed()) out << e.section('=', 0, 0);
    return out;
  }
  // The work folders start with a dot, so QDir::Hidden is needed to see them. Only the top level
  // of user_ is searched; a test that moves ORVAN_USER_DIR elsewhere has to look there itself.
  bool no_temp() const {
    return QDir(user_.path()).entryList({".cai-tai-nguyen-*", ".thu-mo-hinh-*"}, QDir::AllEntries | QDir::Hidden).isEmpty();
  }

  fixtures::TempDir user_, src_;
  QByteArray old_;
  // The value -1 means that no progress was reported, which differs from a report of 0 bytes.
  qint64 last_done = -1, last_total = -1;
  QStringList said, asked;
  bool answer = true;
  int zips = 0;
};

}  // namespace

TEST_F(Install, NothingToFetchHere) {
  EXPECT_EQ(updater::ensure_resources({}, {}, {}), updater::Verdict(false, updater::offline_text()));
  // An empty "models" folder is enough for the second answer: success, with no message.
  QDir().mkpath(paths::RES_DL() + "/models");
  EXPECT_EQ(updater::ensure_resources({}, {}, {}), updater::Verdict(true, QString()));
}

TEST_F(Install, AFolderPackInOneTopFolderAsksBeforeReplacing) {
  // "Goi" is the only entry in the chosen folder, so it counts as a wrapper and is dropped:
  // usb/Goi/text_png/chu_x.png is installed as text_png/chu_x.png.
  put(src_.file("usb/Goi/text_png/chu_x.png"), "PP");
  put(src_.file("usb/Goi/mockup/canh_1/profile.json"), "{}");
  put(src_.file("outside.txt"), "secret");
  put(paths::RES_DL() + "/text_png/chu_x.png", "old");
  put(paths::RES_DL() + "/text_png/keep.png", "K");
  // No: nothing changes, and the answer says so.
  answer = false;
  const updater::Verdict no = install(src_.file("usb"));
  EXPECT_FALSE(no.first);
  // The declined flag tells a "no" to the question apart from other failures, which also have
  // first set to false.
  EXPECT_TRUE(no.declined);
  EXPECT_TRUE(no.second.startsWith(QString::fromUtf8("Chưa cài gì"))) << no.second.toStdString();
  // Only the file that already exists is asked about. The new scene is not listed, yet it stays
  // out too when the answer is no.
  EXPECT_EQ(asked, QStringList{"text_png/chu_x.png"});
  EXPECT_EQ(installed(), (QStringList{"text_png/chu_x.png=old", "text_png/keep.png=K"}));
  EXPECT_TRUE(no_temp());
  // Yes: replaced, the others kept.
  answer = true, asked.clear();
  const updater::Verdict v = install(src_.file("usb"));
  EXPECT_TRUE(v.first);
  EXPECT_TRUE(v.second.startsWith(QString::fromUtf8("Đã cài 1 mục cảnh mockup và 1 ảnh chữ vào “") + paths::RES_DL()))
      << v.second.toStdString();
  EXPECT_EQ(asked, QStringList{"text_png/chu_x.png"});
  EXPECT_EQ(installed(),
            (QStringList{"mockup/canh_1/profile.json={}", "text_png/chu_x.png=PP", "text_png/keep.png=K"}));
  // Progress counts bytes, not files: "PP" and "{}" are 2 bytes each, so 4 in total.
  EXPECT_EQ(last_done, 4);
  EXPECT_EQ(last_total, 4);
  EXPECT_TRUE(no_temp());
}

TEST_F(Install, AFolderIsCheckedAsAZipIsBeforeAnythingIsCopied) {
  put(src_.file("outside.txt"), "secret");
  put(paths::RES_DL() + "/text_png/keep.png", "K");
  // Each case starts from its own pack with one good image, so the item added afterwards is the
  // only ground for refusal, and the good image shows whether anything was copied.
  const auto pack = [this](const QString& name) {
    put(src_.file(name + "/Goi/text_png/chu_a.png"), "A");
    return src_.file(name);
  };
  const QString file_link = pack("file_link");
  ASSERT_EQ(symlink(QFile::encodeName(src_.file("outside.txt")).constData(),
                    QFile::encodeName(file_link + "/Goi/text_png/link.png").constData()), 0);
  const QString folder_link = pack("folder_link");
  ASSERT_EQ(symlink("/etc", QFile::encodeName(folder_link + "/Goi/mockup").constData()), 0);
  const QString fifo = pack("fifo");
  // Opening a FIFO for reading blocks until a writer appears, so the updater has to tell its type
  // without a plain open, or this test would hang.
  ASSERT_EQ(mkfifo(QFile::encodeName(fifo + "/Goi/text_png/pipe.png").constData(), 0600), 0);
  const struct {
    const char* what;
    QString source;
    QString says;
  } cases[] = {
      {"a link to a file", file_link, "có liên kết “Goi/text_png/link.png” nên không được cài"},
      {"a link to a folder", folder_link, "có liên kết “Goi/mockup” nên không được cài"},
      {"a FIFO", fifo, "không phải tệp thường nên không được cài"},
      // The user folder holds the resource folder and the temporary one.
      {"the user folder", user_.path(), "chứa chính thư mục tài nguyên"},
      {"a folder above it", QFileInfo(user_.path()).absolutePath(), "chứa chính thư mục tài nguyên"},
      {"the resource folder", paths::RES_DL(), "chứa chính thư mục tài nguyên"},
  };
  // The last three sources hold, or are, the place the files would go. Copying from them would
  // read the updater's own output, so they are refused by location, whatever they contain.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    said.clear();
    // Reset so that the check below sees this case alone. It accepts -1, no report at all, and 0,
    // a first report before any byte was copied.
    last_done = -1;
    const updater::Verdict v = install(c.source);
    EXPECT_FALSE(v.first);
    EXPECT_TRUE(v.second.contains(c.says)) << v.second.toStdString();
    EXPECT_EQ(v.second.count('\n'), 0) << "one sentence";
    EXPECT_EQ(installed(), QStringList{"text_png/keep.png=K"});
    EXPECT_TRUE(no_temp());
    EXPECT_LE(last_done, 0) << "nothing copied";
  }
}

TEST_F(Install, AZipPackAndItsRefusals) {
  // This archive has no wrapper folder, and "text_png/" is a folder entry with no content; it must
  // not turn up as a file or stop the install.
  EXPECT_EQ(install(zip({{"text_png/", ""}, {"text_png/m.png", "MM"}, {"mockup/canh_1/profile.json", "{}"}})).first,
            true);
  EXPECT_EQ(installed(), (QStringList{"mockup/canh_1/profile.json={}", "text_png/m.png=MM"}));
  struct Bad {
    std::string name, data;
  };
  // One name for each way out of the target: climbing up, an absolute path, climbing with
  // backslashes, a link, and a drive letter. The last two do not climb at all, so a search for
  // ".." alone would miss them.
  for (const Bad& b : std::vector<Bad>{{"../x", "x"}, {"/x", "x"}, {"text_png/a\\..\\b", "x"},
                                       {"text_png/l.png", "->/etc/passwd"}, {"C:/x", "x"}}) {
    SCOPED_TRACE(b.name);
    // The good member comes first, so its absence afterwards shows that the whole pack is refused
    // and not just the bad entry. The files of the first install are still there, so ok.png is
    // looked up by name.
    const updater::Verdict v = install(zip({{"text_png/ok.png", "ok"}, {b.name, b.data}}));
    EXPECT_FALSE(v.first);
    EXPECT_TRUE(v.second.contains("không an toàn")) << v.second.toStdString();
    EXPECT_FALSE(QFileInfo::exists(paths::RES_DL() + "/text_png/ok.png"));
    EXPECT_TRUE(no_temp());
  }
  // A readable archive with none of the known folders is an error with a message, not an install
  // of zero files.
  const updater::Verdict none = install(zip({{"readme.txt", "hi"}}));
  EXPECT_FALSE(none.first);
  EXPECT_TRUE(none.second.contains("không có thư mục models")) << none.second.toStdString();
  const updater::Verdict broken = install(src_.file("usb_missing.zip"));
  EXPECT_FALSE(broken.first);
  EXPECT_FALSE(broken.second.isEmpty());
}

TEST_F(Install, CancelMidwayAndAReadOnlyFolderChangeNothing) {
  put(paths::RES_DL() + "/models/face_detection_yunet_2023mar.onnx", "old");
  const QString big = zip({{"models/face_detection_yunet_2023mar.onnx", std::string(3 << 20, 'x')},
                           {"models/modnet_photographic_portrait_matting.onnx", "b"}});
  // last_done starts at -1 and grows as the callback reports, so cancel turns true once 1 MiB of
  // the 3 MiB file is copied. That is before the second member is done.
  const updater::Verdict v = install(big, [this] { return last_done >= (1 << 20); });
  // A cancel gives false with an empty message, since there is nothing to tell the user. Other
  // failures here must have a text.
  EXPECT_EQ(v, updater::Verdict(false, QString()));
  // The total is known before copying starts, so it covers both members even after a cancel:
  // 3145728 bytes plus the single byte "b".
  EXPECT_EQ(last_total, (3 << 20) + 1);
  EXPECT_EQ(installed(), QStringList{"models/face_detection_yunet_2023mar.onnx=old"});
  EXPECT_TRUE(no_temp());
  // A pack folder that cannot be made: what was moved in is taken back.
  put(paths::RES_DL() + "/text_png", "a file, not a folder");
  // The scene can be put in place, but text_png cannot become a folder while a file has that name.
  // The unchanged listing below shows that the scene was removed again and the blocking file left
  // alone.
  const updater::Verdict blocked = install(zip({{"mockup/canh_1/profile.json", "{}"}, {"text_png/t.png", "t"}}));
  EXPECT_FALSE(blocked.first);
  EXPECT_FALSE(blocked.second.isEmpty());
  EXPECT_EQ(installed(), (QStringList{"models/face_detection_yunet_2023mar.onnx=old", "text_png=a file, not a folder"}));
  EXPECT_TRUE(no_temp());
  QFile::remove(paths::RES_DL() + "/text_png");
  put(paths::RES_DL() + "/text_png/a.png", "old");
  const QString pack = zip({{"text_png/a.png", "new"}, {"text_png/z.png", "z"}});
  updater::Verdict ro;
  {
    // The lock lasts for this block only, so the checks and later clean-up work on an ordinary
    // folder. The verdict is declared outside to outlive it.
    fixtures::ReadOnlyFolder lock(paths::RES_DL() + "/text_png");
    // Where the permission does not hold, the install would succeed and prove nothing, so the rest
    // is skipped.
    if (!lock.ok()) GTEST_SKIP() << "no read-only folder here";
    ro = install(pack);
  }
  EXPECT_FALSE(ro.first);
  EXPECT_FALSE(ro.second.isEmpty());
  EXPECT_EQ(installed(), (QStringList{"models/face_detection_yunet_2023mar.onnx=old", "text_png/a.png=old"}));
  EXPECT_TRUE(no_temp());
}

TEST_F(Install, PacksThatWouldCrashOrBlockAReaderAreRefusedWhole) {
  // A parser that recurses for each bracket would need 100000 nested calls here and could run out
  // of stack, so the depth has to be limited before or during parsing.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');  // about 200 KB
  const std::string fine = R"({"kho": {"60x90": {"long_khung": [[0, 0], [9, 0], [9, 9], [0, 9]]}}})";
  // In the first case a valid profile stands before the bad one, so the refusal must name the
  // right file. In the third, a backslash counts as a separator, so both members would become
  // text_png/m.png and one would overwrite the other. The device never reaches an end when read,
  // so it must be refused by its type.
  const struct {
    const char* what;
    QString source;
    QString names;  // what the refusal names
  } cases[] = {
      {"deep scene profile", zip({{"mockup/canh_1/profile.json", fine}, {"mockup/canh_2/profile.json", deep}}),
       "mockup/canh_2/profile.json"},
      {"broken profile in a folder pack", QString(), "mockup/canh_3/profile.json"},
      {"two members unpacked to one name", zip({{"text_png/m.png", "MM"}, {"text_png\\m.png", "NN"}}),
       "hai mục cùng tên"},
      {"a device", "/dev/zero", "không phải thư mục hay tệp .zip"},
  };
  put(src_.file("usb/mockup/canh_3/profile.json"), "{\"kho\": ");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty source stands for the folder pack written just above, which is not an archive and
    // so has no path in the table.
    const updater::Verdict v = install(c.source.isEmpty() ? src_.file("usb") : c.source);
    EXPECT_FALSE(v.first);
    EXPECT_TRUE(v.second.contains(c.names)) << v.second.toStdString();
    EXPECT_TRUE(installed().isEmpty());
    EXPECT_TRUE(no_temp());
  }
}

TEST_F(Install, ModelFilesChosenOneByOne) {
  const QString face = toy("face_detection_yunet_2023mar.onnx"), matting = toy("modnet_photographic_portrait_matting.onnx");
  const QString emb = toy("dinov2_small_uint8.onnx"), pca = toy("pca_dinov2_32.npz");
  // Only this name exists beforehand, so it is the only one of the four that should be asked
  // about.
  put(paths::RES_DL() + "/models/face_detection_yunet_2023mar.onnx", "old");
  const updater::Verdict v = models({face, matting, emb, pca});
  EXPECT_TRUE(v.first) << v.second.toStdString();
  EXPECT_TRUE(v.second.startsWith(QString::fromUtf8("Đã cài 4 tệp mô hình vào “") + paths::RES_DL() + "”."))
      << v.second.toStdString();
  EXPECT_TRUE(v.second.contains(QString::fromUtf8("sau khi mở lại chương trình"))) << v.second.toStdString();
  EXPECT_EQ(asked, QStringList{"models/face_detection_yunet_2023mar.onnx"});
  const QStringList all{"models/dinov2_small_uint8.onnx", "models/face_detection_yunet_2023mar.onnx",
                        "models/modnet_photographic_portrait_matting.onnx", "models/pca_dinov2_32.npz"};
  EXPECT_EQ(installed_names(), all);
  EXPECT_EQ(fixtures::read_all(paths::RES_DL() + "/models/face_detection_yunet_2023mar.onnx"),
            fixtures::read_all(face));
  EXPECT_EQ(last_total, QFileInfo(face).size() + QFileInfo(matting).size() + QFileInfo(emb).size() +
                            QFileInfo(pca).size());
  EXPECT_TRUE(no_temp());
  // A "no" to the replacement changes nothing, and says so.
  answer = false, asked.clear();
  // The matting model was installed a moment ago, so choosing it again counts as a replacement
  // even though the bytes are the same.
  const updater::Verdict no = models({matting});
  EXPECT_FALSE(no.first);
  EXPECT_TRUE(no.declined);
  EXPECT_TRUE(no.second.contains(QString::fromUtf8("Chưa cài gì"))) << no.second.toStdString();
  EXPECT_EQ(asked, QStringList{"models/modnet_photographic_portrait_matting.onnx"});
  EXPECT_EQ(installed_names(), all);

  // Every refusal leaves the models folder as it was; the good file beside
  // the bad one is not installed either.
  answer = true;
  const QString good = src_.file("good/modnet_photographic_portrait_matting.onnx");
  put(good, fixtures::read_all(matting));
  // With the installed copy gone, a good file let through by mistake would show up as a new entry
  // in installed().
  QFile::remove(paths::RES_DL() + "/models/modnet_photographic_portrait_matting.onnx");
  const QStringList without = installed();
  put(src_.file("notes.txt"), "x");
  // The name is the same as the good file's but the folder and content differ. Both would land on
  // one path in "models", so the choice is ambiguous and refused.
  put(src_.file("c/modnet_photographic_portrait_matting.onnx"), "other");
  QDir().mkpath(src_.file("dir.onnx"));
  ASSERT_EQ(mkfifo(QFile::encodeName(src_.file("pipe.onnx")).constData(), 0600), 0);
  {
    QFile big(src_.file("big.onnx"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // One byte over the limit, so the comparison is tested at its edge. The file takes almost no
    // disk space because nothing is written to it.
    ASSERT_TRUE(big.resize(updater::MAX_MODEL_BYTES + 1));  // sparse
  }
  struct Bad {
    QString file, says;
  };
  // A missing file gets the same message as a folder or a FIFO, because it is not a regular file
  // either.
  for (const Bad& b :
       std::vector<Bad>{{src_.file("notes.txt"), "không phải tệp mô hình"},
                        {src_.file("dir.onnx"), "không phải một tệp thường"},
                        {src_.file("pipe.onnx"), "không phải một tệp thường"},
                        {src_.file("big.onnx"), "lớn hơn 2 GB"},
                        {src_.file("c/modnet_photographic_portrait_matting.onnx"),
                         "hai tệp cùng tên “modnet_photographic_portrait_matting.onnx”"},
                        {src_.file("gone.onnx"), "không phải một tệp thường"}}) {
    SCOPED_TRACE(b.file.toStdString());
    const updater::Verdict bad = models({good, b.file});
    EXPECT_FALSE(bad.first);
    EXPECT_TRUE(bad.second.contains(b.says)) << bad.second.toStdString();
    EXPECT_EQ(installed(), without);
    EXPECT_TRUE(no_temp());
  }
  // Choosing no files gives the same answer as a cancel: false with no message.
  EXPECT_EQ(models({}), updater::Verdict(false, QString()));
  // A cancel midway: nothing changes.
  put(src_.file("large/face_detection_yunet_2023mar.onnx"), std::string(3 << 20, 'x'));
  // These bytes are no model, so an install that ran on would end with a load error. The empty
  // message shows that the cancel stopped it first.
  EXPECT_EQ(models({src_.file("large/face_detection_yunet_2023mar.onnx"), good},
                   [this] { return last_done >= (1 << 20); }),
            updater::Verdict(false, QString()));
  EXPECT_EQ(installed(), without);
  EXPECT_TRUE(no_temp());
}

TEST_F(Install, AModelUnderAnotherNameIsRefusedWithTheNamesToUse) {
  const QString matting = toy("modnet_photographic_portrait_matting.onnx");
  put(src_.file("yunet.onnx"), fixtures::read_all(toy("face_detection_yunet_2023mar.onnx")));
  put(src_.file("Face_Detection_YuNet_2023mar.onnx"), fixtures::read_all(toy("face_detection_yunet_2023mar.onnx")));
  put(paths::RES_DL() + "/models/keep.onnx", "K");
  // The first name is quite different, the second differs only in upper and lower case. Both are
  // refused, so names are compared exactly.
  for (const QString& name : {QString("yunet.onnx"), QString("Face_Detection_YuNet_2023mar.onnx")}) {
    SCOPED_TRACE(name.toStdString());
    const updater::Verdict v = models({matting, src_.file(name)});
    EXPECT_FALSE(v.first);
    EXPECT_TRUE(v.second.startsWith(QString::fromUtf8("“") + name + QString::fromUtf8("” không phải tệp mô hình")))
        << v.second.toStdString();
    for (const updater::ModelFile& m : updater::MODEL_FILES()) EXPECT_TRUE(v.second.contains(m.name)) << m.name.toStdString();
    EXPECT_TRUE(v.second.contains(QString::fromUtf8("đổi tên"))) << v.second.toStdString();
    EXPECT_EQ(installed(), QStringList{"models/keep.onnx=K"});
    // Names are checked before the question about replacing, so the user is not asked about an
    // install that cannot happen.
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(no_temp());
  }
  // The same letters in another case: the exact name to rename it to.
  EXPECT_TRUE(models({src_.file("Face_Detection_YuNet_2023mar.onnx")})
                  .second.contains(QString::fromUtf8("đổi tên tệp thành “face_detection_yunet_2023mar.onnx”")));
  // Inside a pack such a file is not the program's: left out, and said.
  put(src_.file("pack/models/yunet.onnx"), "x");
  put(src_.file("pack/text_png/chu.png"), "P");
  // A pack is treated more gently than a direct choice: the unknown file is skipped and named in
  // the message, and the rest is installed.
  const updater::Verdict pack = install(src_.file("pack"));
  EXPECT_TRUE(pack.first) << pack.second.toStdString();
  EXPECT_TRUE(pack.second.contains(QString::fromUtf8(
      "Đã bỏ qua 1 tệp trong “models” không phải mô hình chương trình dùng: “yunet.onnx”.")))
      << pack.second.toStdString();
  EXPECT_EQ(installed(), (QStringList{"models/keep.onnx=K", "text_png/chu.png=P"}));
}

TEST_F(Install, AModelThatDoesNotLoadIsRefusedWithItsReason) {
  put(paths::RES_DL() + "/models/keep.onnx", "K");
  const QString face = toy("face_detection_yunet_2023mar.onnx");
  const QString emb = toy("dinov2_small_uint8.onnx"), pca = toy("pca_dinov2_32.npz");
  // Each case writes into its own folder, because the file name must be the real model name and
  // several cases use the same one.
  const auto file = [this](const QString& dir, const QString& name, const std::string& bytes) {
    put(src_.file(dir + "/" + name), bytes);
    return src_.file(dir + "/" + name);
  };
  std::string noise(4096, '\0');
  // A fixed formula instead of a random generator, so each run tests the same bytes. The first two
  // values are 13 and 151, and all stay between 0 and 250.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919 + 13) % 251);
  const struct {
    const char* what;
    QStringList files;
    QString says;
  } cases[] = {
      {"random bytes as the face model",
       {file("a", "face_detection_yunet_2023mar.onnx", noise)},
       "Mô hình “face_detection_yunet_2023mar.onnx” không chạy được bằng OpenCV 4.6: tệp không phải mô hình ONNX "
       "đọc được."},
      {"the matting model in the face model's name",
       {file("b", "face_detection_yunet_2023mar.onnx",
             fixtures::read_all(toy("modnet_photographic_portrait_matting.onnx")))},
       "Mô hình “face_detection_yunet_2023mar.onnx” không phải mô hình nhận diện khuôn mặt YuNet: thiếu các đầu ra "
       "cls_8, cls_16, cls_32, obj_8, obj_16, obj_32, bbox_8, bbox_16, bbox_32, kps_8, kps_16, kps_32 (mô hình này "
       "có đầu ra: "},
      {"random bytes as the matting model",
       {face, file("c", "modnet_photographic_portrait_matting.onnx", noise)},
       "Mô hình “modnet_photographic_portrait_matting.onnx” không chạy được bằng OpenCV 4.6"},
      {"a projection that is no archive", {emb, file("d", "pca_dinov2_32.npz", noise)}, "pca_dinov2_32.npz"},
      {"the model without its projection", {emb}, "chỉ chạy khi có đủ hai tệp"},
  };
  // The cases fail at different points: unreadable bytes, a readable model with the wrong outputs,
  // a bad file beside a good one, and half of a pair. All must still say that nothing was
  // installed, and the good partner stays out too.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const updater::Verdict v = models(c.files);
    EXPECT_FALSE(v.first);
    EXPECT_TRUE(v.second.contains(c.says)) << v.second.toStdString();
    EXPECT_TRUE(v.second.contains(QString::fromUtf8("Chưa cài tệp nào"))) << v.second.toStdString();
    EXPECT_EQ(installed(), QStringList{"models/keep.onnx=K"});
    EXPECT_TRUE(no_temp());
  }
  // The projection alone, with its model installed, is tried with that model.
  ASSERT_TRUE(models({emb, pca}).first);
  const updater::Verdict alone = models({pca});
  EXPECT_TRUE(alone.first) << alone.second.toStdString();
  // A broken model inside a pack is refused the same way.
  put(src_.file("pack/models/face_detection_yunet_2023mar.onnx"), noise);
  put(src_.file("pack/text_png/chu.png"), "P");
  const updater::Verdict pack = install(src_.file("pack"));
  EXPECT_FALSE(pack.first);
  EXPECT_TRUE(pack.second.contains("tệp không phải mô hình ONNX đọc được")) << pack.second.toStdString();
  // A model that fails to load refuses the whole pack, unlike an unknown name in "models", so the
  // image is not installed either.
  EXPECT_FALSE(QFileInfo::exists(paths::RES_DL() + "/text_png/chu.png"));
}

TEST_F(Install, AShippedModelOfTheSameNameIsTheOneUsed) {
  fixtures::TempDir shipped;
  put(shipped.file("models/face_detection_yunet_2023mar.onnx"), "shipped");
  // The fixture saves only ORVAN_USER_DIR, so this test keeps and restores ORVAN_RES itself, right
  // after the call and before the checks.
  const QByteArray res = qgetenv("ORVAN_RES");
  qputenv("ORVAN_RES", shipped.path().toUtf8());
  const updater::Verdict v = models({toy("face_detection_yunet_2023mar.onnx")});
  qputenv("ORVAN_RES", res);
  // The shipped file is no real model, so the refusal rests on its name. An installed copy would
  // have no effect, because the shipped one is used first.
  EXPECT_FALSE(v.first);
  EXPECT_TRUE(v.second.contains(QString::fromUtf8("luôn dùng tệp “face_detection_yunet_2023mar.onnx” có sẵn")))
      << v.second.toStdString();
  EXPECT_TRUE(installed().isEmpty());
}

TEST_F(Install, APackFileSwappedForALinkOrAnotherFileIsRefused) {
  put(src_.file("outside.txt"), "secret");
  put(src_.file("other.png"), "other");
  put(paths::RES_DL() + "/text_png/keep.png", "K");
  const struct {
    const char* what;
    // Runs from the before_copy hook, after the pack was listed and just before the file is
    // copied, so the updater meets something other than what it checked.
    std::function<void(const QByteArray& path)> swap;
  } cases[] = {
      {"a link to a file outside",
       [this](const QByteArray& p) {
         ::unlink(p.constData());
         ASSERT_EQ(symlink(QFile::encodeName(src_.file("outside.txt")).constData(), p.constData()), 0);
       }},
      {"another regular file",
       [this](const QByteArray& p) {
         // A second name is linked to other.png and then renamed over the pack file. The path is
         // never missing and still leads to a regular file, so a check of the type alone would not
         // notice the change.
         ASSERT_EQ(::link(QFile::encodeName(src_.file("other.png")).constData(), (p + ".new").constData()), 0);
         ASSERT_EQ(::rename((p + ".new").constData(), p.constData()), 0);
       }},
      {"a FIFO",
       [](const QByteArray& p) {
         ::unlink(p.constData());
         ASSERT_EQ(mkfifo(p.constData(), 0600), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous case left its link, file or FIFO in the pack, so it is built anew each time.
    QDir(src_.file("usb")).removeRecursively();
    put(src_.file("usb/Goi/text_png/a.png"), "A");
    put(src_.file("usb/Goi/text_png/b.png"), "B");
    int swapped = 0;
    // The hook gets the path relative to the chosen folder, with the wrapper "Goi" still in it,
    // unlike the names in asked and installed(). It holds references to swapped and c, so it must
    // not run after this pass of the loop.
    updater::detail::seams().before_copy = [&](const QString& rel) {
      if (rel != "Goi/text_png/b.png") return;
      ++swapped;
      c.swap(QFile::encodeName(src_.file("usb/Goi/text_png/b.png")));
    };
    const updater::Verdict v = install(src_.file("usb"));
    // Shows that the hook really ran for this file; otherwise a refusal for some other reason
    // could pass the test.
    EXPECT_EQ(swapped, 1);
    EXPECT_FALSE(v.first);
    EXPECT_TRUE(v.second.contains(QString::fromUtf8("“Goi/text_png/b.png” trong “usb” đổi trong lúc chép nên không "
                                                    "được cài")))
        << v.second.toStdString();
    EXPECT_EQ(installed(), QStringList{"text_png/keep.png=K"});
    EXPECT_TRUE(no_temp());
  }
  // The chosen folder itself may be a link.
  updater::detail::seams() = {};
  QDir(src_.file("usb")).removeRecursively();
  put(src_.file("usb/Goi/text_png/a.png"), "A");
  // A link the user picks as the source is followed, while links inside a pack are refused.
  ASSERT_EQ(symlink(QFile::encodeName(src_.file("usb")).constData(), QFile::encodeName(src_.file("usb link")).constData()), 0);
  const updater::Verdict v = install(src_.file("usb link"));
  EXPECT_TRUE(v.first) << v.second.toStdString();
  EXPECT_EQ(installed(), (QStringList{"text_png/a.png=A", "text_png/keep.png=K"}));
}

TEST_F(Install, OnlyTheProgramsModelFilesOfAPacksModelsFolderAreInstalled) {
  const std::string face = fixtures::read_all(toy("face_detection_yunet_2023mar.onnx"));
  // At 1 MiB this file would stand out in last_total if skipped files were counted.
  const std::string zero(1 << 20, '\0');
  put(src_.file("usb/models/face_detection_yunet_2023mar.onnx"), face);
  put(src_.file("usb/models/zero.bin"), zero);
  put(src_.file("usb/models/ghi chú.txt"), "x");
  // A proper model name, but in a subfolder of "models", so it does not count as one of the
  // program's files. The message names the folder "cũ" instead of the file.
  put(src_.file("usb/models/cũ/dinov2_small_uint8.onnx"), "x");
  put(src_.file("usb/models/yunet.onnx"), "x");
  put(src_.file("usb/text_png/chu.png"), "P");
  const QString pack = zip({{"models/face_detection_yunet_2023mar.onnx", face}, {"models/zero.bin", zero},
                            {"models/ghi chú.txt", "x"}, {"models/cũ/dinov2_small_uint8.onnx", "x"},
                            {"models/yunet.onnx", "x"}, {"text_png/chu.png", "P"}});
  for (const QString& source : {src_.file("usb"), pack}) {
    SCOPED_TRACE(source.toStdString());
    // Removes what the first source installed, so the archive starts from the same empty state and
    // must give the same result.
    QDir(paths::RES_DL()).removeRecursively();
    const updater::Verdict v = install(source);
    EXPECT_TRUE(v.first) << v.second.toStdString();
    EXPECT_TRUE(v.second.startsWith(QString::fromUtf8("Đã cài 1 tệp mô hình và 1 ảnh chữ vào"))) << v.second.toStdString();
    const QStringList lines = v.second.split('\n');
    const QStringList skipped = lines.filter(QString::fromUtf8("Đã bỏ qua"));
    // ASSERT, because the following lines index the first element.
    ASSERT_EQ(skipped.size(), 1) << v.second.toStdString();
    EXPECT_TRUE(skipped[0].startsWith(
        QString::fromUtf8("Đã bỏ qua 4 tệp trong “models” không phải mô hình chương trình dùng: ")))
        << skipped[0].toStdString();
    for (const char* name : {"“zero.bin”", "“ghi chú.txt”", "“cũ”", "“yunet.onnx”"})
      EXPECT_TRUE(skipped[0].contains(QString::fromUtf8(name))) << name;
    EXPECT_EQ(installed_names(), (QStringList{"models/face_detection_yunet_2023mar.onnx", "text_png/chu.png"}));
    // The face model plus 1 byte for "P".
    EXPECT_EQ(last_total, qint64(face.size()) + 1) << "what is left out is not copied";
    EXPECT_TRUE(no_temp());
  }
}

TEST_F(Install, PacksNestedTooDeepAreRefusedBeforeCopyingAndLongNamesAreNamed) {
  put(paths::RES_DL() + "/text_png/keep.png", "K");
  // The folder text_png is level one, so the loop adds levels - 1 names: nested(3, "d") gives
  // text_png/d1/d2.
  const auto nested = [](int levels, const QString& name) {
    QStringList parts{"text_png"};
    for (int i = 1; i < levels; ++i) parts << name + QString::number(i);
    return parts.join('/');
  };
  // 64 folders below the chosen one hold a file: installed.
  put(src_.file("ok/" + nested(64, "d") + "/x.png"), "X");
  const updater::Verdict ok = install(src_.file("ok"));
  EXPECT_TRUE(ok.first) << ok.second.toStdString();
  EXPECT_TRUE(QFileInfo::exists(paths::RES_DL() + "/" + nested(64, "d") + "/x.png"));
  QDir(paths::RES_DL() + "/text_png/d1").removeRecursively();

  // One level more than the case that was just accepted, so the two together fix the limit at 64.
  put(src_.file("deep/" + nested(65, "d") + "/x.png"), "X");
  const std::string deep_member = nested(65, "d").toStdString() + "/x.png";
  const struct {
    const char* what;
    QString source;
  } cases[] = {
      {"a folder", src_.file("deep")},
      {"a zip", zip({{"text_png/a.png", "A"}, {deep_member, "X"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    last_done = -1;
    const updater::Verdict v = install(c.source);
    EXPECT_FALSE(v.first);
    EXPECT_TRUE(v.second.endsWith(QString::fromUtf8("” có thư mục lồng sâu hơn 64 cấp nên không được cài.")))
        << v.second.toStdString();
    EXPECT_EQ(v.second.count('\n'), 0);
    // The folder path alone has 255 characters: 8 for text_png, 27 for d1 to d9 and 220 for d10 to
    // d64, slashes included. A message under 120 therefore has to shorten it.
    EXPECT_LT(v.second.size(), 120);
    EXPECT_LE(last_done, 0) << "nothing copied";
    EXPECT_EQ(installed(), QStringList{"text_png/keep.png=K"});
    EXPECT_TRUE(no_temp());
  }

  // Within the depth, names so long that the path passes the system's limit.
  const std::string longest = nested(20, QString(240, QChar('n'))).toStdString() + "/x.png";
  const updater::Verdict v = install(zip({{longest, "X"}}));
  EXPECT_FALSE(v.first);
  EXPECT_TRUE(v.second.contains(QString::fromUtf8("tên hoặc đường dẫn quá dài"))) << v.second.toStdString();
  EXPECT_LT(v.second.size(), 400) << "no page of names";
  EXPECT_EQ(installed(), QStringList{"text_png/keep.png=K"});
  EXPECT_TRUE(no_temp());
}

TEST_F(Install, ACopyThatFillsTheDiskPartWayNamesTheDisk) {
  put(src_.file("usb/text_png/a.png"), std::string(1 << 20, 'a'));
  put(src_.file("usb/text_png/b.png"), std::string(1 << 20, 'b'));
  put(paths::RES_DL() + "/text_png/a.png", "old");
  // A file size limit: the write stops short, then fails with EFBIG.
  {
    updater::Verdict v;
    {
      // The limit is 307200 bytes and each image has 1048576, so the first copy already stops part
      // way. The inner block ends the limit before the checks run.
      const fixtures::FileSizeLimit limit(300 << 10);
      v = install(src_.file("usb"));
    }
    EXPECT_FALSE(v.first);
    EXPECT_TRUE(v.second.endsWith(QString::fromUtf8(": tệp quá lớn cho ổ đĩa đích."))) << v.second.toStdString();
    EXPECT_EQ(installed(), QStringList{"text_png/a.png=old"});
    EXPECT_TRUE(no_temp());
  }
  // A small disk that fills during the copy (another program takes the room
  // once the free space was checked).
  const fixtures::SmallDisk disk(3 << 20);
  if (!disk.ok()) GTEST_SKIP() << "no tmpfs can be mounted here";
  const QByteArray old_user = qgetenv("ORVAN_USER_DIR");
  // RES_DL() and the temporary folder now lie on the small disk, so the pack file that follows is
  // written there.
  qputenv("ORVAN_USER_DIR", disk.path().toUtf8());
  put(paths::RES_DL() + "/text_png/a.png", "old");
  updater::detail::seams().before_copy = [&](const QString& rel) {
    // Both images need 2 MiB, which fits on the 3 MiB disk when the space is checked. By the
    // second file, 1024 KiB are used by the first and 1700 KiB by this one, which leaves less than
    // 348 KiB for an image of 1024 KiB.
    if (rel == "text_png/b.png") put(disk.file("other program"), std::string(1700 << 10, 'x'));
  };
  const updater::Verdict v = install(src_.file("usb"));
  EXPECT_FALSE(v.first);
  EXPECT_TRUE(v.second.endsWith(QString::fromUtf8(": ổ đĩa đã đầy."))) << v.second.toStdString();
  EXPECT_TRUE(v.second.contains(QString::fromUtf8("“text_png/b.png”"))) << v.second.toStdString();
  EXPECT_EQ(fixtures::read_all(paths::RES_DL() + "/text_png/a.png"), "old");
  // no_temp() searches user_, which this install did not use, so the small disk is searched
  // directly.
  EXPECT_TRUE(QDir(disk.path()).entryList({".cai-tai-nguyen-*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
  // Restored before the disk goes out of scope, because TearDown calls RES_DL() and must find the
  // fixture's own folder.
  qputenv("ORVAN_USER_DIR", old_user);
}
