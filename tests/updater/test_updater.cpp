// Installing resource packs from test-made folders and libzip-made archives.
#include "photokit/models.h"
#include "support/paths.h"
#include "testkit/fixtures.h"
#include "updater/updater.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <sys/stat.h>
#include <zip.h>

namespace {

void put(const QString& path, const std::string& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  fixtures::write_all(path, bytes);
}

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = qgetenv("ORVAN_USER_DIR");
    qputenv("ORVAN_USER_DIR", user_.path().toUtf8());
  }
  void TearDown() override {
    chmod(QFile::encodeName(paths::RES_DL()).constData(), 0755);
    qputenv("ORVAN_USER_DIR", old_);
  }
  updater::Verdict install(const QString& src, std::function<bool()> cancel = {}) {
    return updater::install_from(
        src, [this](qint64 a, qint64 b) { last_done = a, last_total = b; }, [this](const QString& s) { said << s; },
        cancel ? cancel : [] { return false; }, confirm());
  }
  updater::Verdict models(const QStringList& files, std::function<bool()> cancel = {}) {
    return updater::install_models(
        files, [this](qint64 a, qint64 b) { last_done = a, last_total = b; }, [this](const QString& s) { said << s; },
        cancel ? cancel : [] { return false; }, confirm());
  }
  updater::Confirm confirm() {
    return [this](const QStringList& replaced) {
      asked << replaced;
      return answer;
    };
  }
  // A toy model of the program's kind under its own name, made once.
  static QString toy(const QString& name) {
    static fixtures::TempDir* dir = [] {
      auto* d = new fixtures::TempDir;
      photokit::make_toy_yunet(d->file("face_detection_yunet_2023mar.onnx"));
      photokit::make_toy_matting(d->file("modnet_photographic_portrait_matting.onnx"));
      QProcess py;
      py.start("/usr/bin/python3", {TOY_EMBEDDER, "model", d->path()});
      EXPECT_TRUE(py.waitForFinished(60000) && py.exitCode() == 0) << py.readAllStandardError().toStdString();
      return d;
    }();
    return dir->file(name);
  }
  // A zip of (name, content) members; a content of "->x" makes a link to x.
  QString zip(const std::vector<std::pair<std::string, std::string>>& members) {
    const QString path = src_.file("pack" + QString::number(++zips) + ".zip");
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    for (const auto& [name, data] : members) {
      const bool link = data.rfind("->", 0) == 0;
      const std::string body = link ? data.substr(2) : data;
      char* copy = static_cast<char*>(malloc(body.size() + 1));
      memcpy(copy, body.data(), body.size());
      zip_source_t* s = zip_source_buffer(z, copy, body.size(), 1);
      const zip_int64_t i = zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8);
      if (link) zip_file_set_external_attributes(z, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777) << 16);
    }
    zip_close(z);
    return path;
  }
  QStringList installed() const {
    QStringList out;
    QDir base(paths::RES_DL());
    std::function<void(const QString&)> walk = [&](const QString& d) {
      for (const QFileInfo& fi : QDir(d).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name)) {
        if (fi.isDir()) walk(fi.filePath());
        else out << base.relativeFilePath(fi.filePath()) + "=" + QString::fromStdString(fixtures::read_all(fi.filePath()));
      }
    };
    walk(paths::RES_DL());
    return out;
  }
  QStringList installed_names() const {
    QStringList out;
    for (const QString& e : installed()) out << e.section('=', 0, 0);
    return out;
  }
  bool no_temp() const {
    return QDir(user_.path()).entryList({".cai-tai-nguyen-*", ".thu-mo-hinh-*"}, QDir::AllEntries | QDir::Hidden).isEmpty();
  }

  fixtures::TempDir user_, src_;
  QByteArray old_;
  qint64 last_done = -1, last_total = -1;
  QStringList said, asked;
  bool answer = true;
  int zips = 0;
};

}  // namespace

TEST_F(Install, NothingToFetchHere) {
  EXPECT_EQ(updater::ensure_resources({}, {}, {}), updater::Verdict(false, updater::offline_text()));
  QDir().mkpath(paths::RES_DL() + "/models");
  EXPECT_EQ(updater::ensure_resources({}, {}, {}), updater::Verdict(true, QString()));
}

TEST_F(Install, AFolderPackInOneTopFolderAsksBeforeReplacing) {
  put(src_.file("usb/Goi/text_png/chu_x.png"), "PP");
  put(src_.file("usb/Goi/mockup/canh_1/profile.json"), "{}");
  put(src_.file("outside.txt"), "secret");
  put(paths::RES_DL() + "/text_png/chu_x.png", "old");
  put(paths::RES_DL() + "/text_png/keep.png", "K");
  // No: nothing changes.
  answer = false;
  EXPECT_EQ(install(src_.file("usb")), updater::Verdict(false, QString()));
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
  EXPECT_EQ(last_done, 4);
  EXPECT_EQ(last_total, 4);
  EXPECT_TRUE(no_temp());
}

TEST_F(Install, AFolderIsCheckedAsAZipIsBeforeAnythingIsCopied) {
  put(src_.file("outside.txt"), "secret");
  put(paths::RES_DL() + "/text_png/keep.png", "K");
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    said.clear();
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
  EXPECT_EQ(install(zip({{"text_png/", ""}, {"text_png/m.png", "MM"}, {"mockup/canh_1/profile.json", "{}"}})).first,
            true);
  EXPECT_EQ(installed(), (QStringList{"mockup/canh_1/profile.json={}", "text_png/m.png=MM"}));
  struct Bad {
    std::string name, data;
  };
  for (const Bad& b : std::vector<Bad>{{"../x", "x"}, {"/x", "x"}, {"text_png/a\\..\\b", "x"},
                                       {"text_png/l.png", "->/etc/passwd"}, {"C:/x", "x"}}) {
    SCOPED_TRACE(b.name);
    const updater::Verdict v = install(zip({{"text_png/ok.png", "ok"}, {b.name, b.data}}));
    EXPECT_FALSE(v.first);
    EXPECT_TRUE(v.second.contains("không an toàn")) << v.second.toStdString();
    EXPECT_FALSE(QFileInfo::exists(paths::RES_DL() + "/text_png/ok.png"));
    EXPECT_TRUE(no_temp());
  }
  const updater::Verdict none = install(zip({{"readme.txt", "hi"}}));
  EXPECT_FALSE(none.first);
  EXPECT_TRUE(none.second.contains("không có thư mục models")) << none.second.toStdString();
  const updater::Verdict broken = install(src_.file("usb_missing.zip"));
  EXPECT_FALSE(broken.first);
  EXPECT_FALSE(broken.second.isEmpty());
}

TEST_F(Install, CancelMidwayAndAReadOnlyFolderChangeNothing) {
  put(paths::RES_DL() + "/models/a.onnx", "old");
  const QString big = zip({{"models/a.onnx", std::string(3 << 20, 'x')}, {"models/b.onnx", "b"}});
  const updater::Verdict v = install(big, [this] { return last_done >= (1 << 20); });
  EXPECT_EQ(v, updater::Verdict(false, QString()));
  EXPECT_EQ(last_total, (3 << 20) + 1);
  EXPECT_EQ(installed(), QStringList{"models/a.onnx=old"});
  EXPECT_TRUE(no_temp());
  // A pack folder that cannot be made: what was moved in is taken back.
  put(paths::RES_DL() + "/text_png", "a file, not a folder");
  const updater::Verdict blocked = install(zip({{"mockup/canh_1/profile.json", "{}"}, {"text_png/t.png", "t"}}));
  EXPECT_FALSE(blocked.first);
  EXPECT_FALSE(blocked.second.isEmpty());
  EXPECT_EQ(installed(), (QStringList{"models/a.onnx=old", "text_png=a file, not a folder"}));
  EXPECT_TRUE(no_temp());
  QFile::remove(paths::RES_DL() + "/text_png");
  put(paths::RES_DL() + "/text_png/a.png", "old");
  const QString pack = zip({{"text_png/a.png", "new"}, {"text_png/z.png", "z"}});
  updater::Verdict ro;
  {
    fixtures::ReadOnlyFolder lock(paths::RES_DL() + "/text_png");
    if (!lock.ok()) GTEST_SKIP() << "no read-only folder here";
    ro = install(pack);
  }
  EXPECT_FALSE(ro.first);
  EXPECT_FALSE(ro.second.isEmpty());
  EXPECT_EQ(installed(), (QStringList{"models/a.onnx=old", "text_png/a.png=old"}));
  EXPECT_TRUE(no_temp());
}

TEST_F(Install, PacksThatWouldCrashOrBlockAReaderAreRefusedWhole) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');  // about 200 KB
  const std::string fine = R"({"kho": {"60x90": {"long_khung": [[0, 0], [9, 0], [9, 9], [0, 9]]}}})";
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
  // A "no" to the replacement changes nothing.
  answer = false, asked.clear();
  EXPECT_EQ(models({matting}), updater::Verdict(false, QString()));
  EXPECT_EQ(asked, QStringList{"models/modnet_photographic_portrait_matting.onnx"});
  EXPECT_EQ(installed_names(), all);

  // Every refusal leaves the models folder as it was; the good file beside
  // the bad one is not installed either.
  answer = true;
  const QString good = src_.file("good/modnet_photographic_portrait_matting.onnx");
  put(good, fixtures::read_all(matting));
  QFile::remove(paths::RES_DL() + "/models/modnet_photographic_portrait_matting.onnx");
  const QStringList without = installed();
  put(src_.file("notes.txt"), "x");
  put(src_.file("c/modnet_photographic_portrait_matting.onnx"), "other");
  QDir().mkpath(src_.file("dir.onnx"));
  ASSERT_EQ(mkfifo(QFile::encodeName(src_.file("pipe.onnx")).constData(), 0600), 0);
  {
    QFile big(src_.file("big.onnx"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(updater::MAX_MODEL_BYTES + 1));  // sparse
  }
  struct Bad {
    QString file, says;
  };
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
  EXPECT_EQ(models({}), updater::Verdict(false, QString()));
  // A cancel midway: nothing changes.
  put(src_.file("large/face_detection_yunet_2023mar.onnx"), std::string(3 << 20, 'x'));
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
  for (const QString& name : {QString("yunet.onnx"), QString("Face_Detection_YuNet_2023mar.onnx")}) {
    SCOPED_TRACE(name.toStdString());
    const updater::Verdict v = models({matting, src_.file(name)});
    EXPECT_FALSE(v.first);
    EXPECT_TRUE(v.second.startsWith(QString::fromUtf8("“") + name + QString::fromUtf8("” không phải tệp mô hình")))
        << v.second.toStdString();
    for (const updater::ModelFile& m : updater::MODEL_FILES()) EXPECT_TRUE(v.second.contains(m.name)) << m.name.toStdString();
    EXPECT_TRUE(v.second.contains(QString::fromUtf8("đổi tên"))) << v.second.toStdString();
    EXPECT_EQ(installed(), QStringList{"models/keep.onnx=K"});
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(no_temp());
  }
  // The same letters in another case: the exact name to rename it to.
  EXPECT_TRUE(models({src_.file("Face_Detection_YuNet_2023mar.onnx")})
                  .second.contains(QString::fromUtf8("đổi tên tệp thành “face_detection_yunet_2023mar.onnx”")));
  // Inside a pack the same holds.
  put(src_.file("pack/models/yunet.onnx"), "x");
  const updater::Verdict pack = install(src_.file("pack"));
  EXPECT_FALSE(pack.first);
  EXPECT_TRUE(pack.second.startsWith(QString::fromUtf8("“yunet.onnx” không phải tệp mô hình"))) << pack.second.toStdString();
  EXPECT_EQ(installed(), QStringList{"models/keep.onnx=K"});
}

TEST_F(Install, AModelThatDoesNotLoadIsRefusedWithItsReason) {
  put(paths::RES_DL() + "/models/keep.onnx", "K");
  const QString face = toy("face_detection_yunet_2023mar.onnx");
  const QString emb = toy("dinov2_small_uint8.onnx"), pca = toy("pca_dinov2_32.npz");
  const auto file = [this](const QString& dir, const QString& name, const std::string& bytes) {
    put(src_.file(dir + "/" + name), bytes);
    return src_.file(dir + "/" + name);
  };
  std::string noise(4096, '\0');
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
       "Mô hình “face_detection_yunet_2023mar.onnx” không chạy được"},
      {"random bytes as the matting model",
       {face, file("c", "modnet_photographic_portrait_matting.onnx", noise)},
       "Mô hình “modnet_photographic_portrait_matting.onnx” không chạy được bằng OpenCV 4.6"},
      {"a projection that is no archive", {emb, file("d", "pca_dinov2_32.npz", noise)}, "pca_dinov2_32.npz"},
      {"the model without its projection", {emb}, "chỉ chạy khi có đủ hai tệp"},
  };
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
  EXPECT_FALSE(QFileInfo::exists(paths::RES_DL() + "/text_png/chu.png"));
}

TEST_F(Install, AShippedModelOfTheSameNameIsTheOneUsed) {
  fixtures::TempDir shipped;
  put(shipped.file("models/face_detection_yunet_2023mar.onnx"), "shipped");
  const QByteArray res = qgetenv("ORVAN_RES");
  qputenv("ORVAN_RES", shipped.path().toUtf8());
  const updater::Verdict v = models({toy("face_detection_yunet_2023mar.onnx")});
  qputenv("ORVAN_RES", res);
  EXPECT_FALSE(v.first);
  EXPECT_TRUE(v.second.contains(QString::fromUtf8("luôn dùng tệp “face_detection_yunet_2023mar.onnx” có sẵn")))
      << v.second.toStdString();
  EXPECT_TRUE(installed().isEmpty());
}
