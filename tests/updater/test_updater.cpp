// Installing resource packs from test-made folders and libzip-made archives.
#include "support/paths.h"
#include "testkit/fixtures.h"
#include "updater/updater.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
        cancel ? cancel : [] { return false; });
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
  bool no_temp() const {
    return QDir(user_.path()).entryList({".cai-tai-nguyen-*"}, QDir::AllEntries | QDir::Hidden).isEmpty();
  }

  fixtures::TempDir user_, src_;
  QByteArray old_;
  qint64 last_done = -1, last_total = -1;
  QStringList said;
  int zips = 0;
};

}  // namespace

TEST_F(Install, NothingToFetchHere) {
  EXPECT_EQ(updater::ensure_resources({}, {}, {}), updater::Verdict(false, updater::offline_text()));
  QDir().mkpath(paths::RES_DL() + "/models");
  EXPECT_EQ(updater::ensure_resources({}, {}, {}), updater::Verdict(true, QString()));
}

TEST_F(Install, AFolderPackInOneTopFolder) {
  put(src_.file("usb/Goi/models/a.onnx"), "AAAA");
  put(src_.file("usb/Goi/text_png/chu_x.png"), "PP");
  put(src_.file("outside.txt"), "secret");
  ASSERT_EQ(symlink(QFile::encodeName(src_.file("outside.txt")).constData(),
                    QFile::encodeName(src_.file("usb/Goi/models/link.onnx")).constData()), 0);
  put(paths::RES_DL() + "/models/a.onnx", "old");
  put(paths::RES_DL() + "/models/keep.onnx", "K");
  const updater::Verdict v = install(src_.file("usb"));
  EXPECT_TRUE(v.first);
  EXPECT_TRUE(v.second.startsWith(QString::fromUtf8("Đã cài 1 tệp mô hình và 1 ảnh chữ vào “") + paths::RES_DL()))
      << v.second.toStdString();
  EXPECT_EQ(installed(), (QStringList{"models/a.onnx=AAAA", "models/keep.onnx=K", "text_png/chu_x.png=PP"}));
  EXPECT_EQ(last_done, 6);
  EXPECT_EQ(last_total, 6);
  EXPECT_TRUE(no_temp());
}

TEST_F(Install, AZipPackAndItsRefusals) {
  EXPECT_EQ(install(zip({{"models/", ""}, {"models/m.onnx", "MM"}, {"mockup/canh_1/profile.json", "{}"}})).first,
            true);
  EXPECT_EQ(installed(), (QStringList{"mockup/canh_1/profile.json={}", "models/m.onnx=MM"}));
  struct Bad {
    std::string name, data;
  };
  for (const Bad& b : std::vector<Bad>{{"../x", "x"}, {"/x", "x"}, {"models/a\\..\\b", "x"},
                                       {"models/l.onnx", "->/etc/passwd"}, {"C:/x", "x"}}) {
    SCOPED_TRACE(b.name);
    const updater::Verdict v = install(zip({{"models/ok.onnx", "ok"}, {b.name, b.data}}));
    EXPECT_FALSE(v.first);
    EXPECT_TRUE(v.second.contains("không an toàn")) << v.second.toStdString();
    EXPECT_FALSE(QFileInfo::exists(paths::RES_DL() + "/models/ok.onnx"));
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
  const updater::Verdict blocked = install(zip({{"models/a.onnx", "new"}, {"text_png/t.png", "t"}}));
  EXPECT_FALSE(blocked.first);
  EXPECT_FALSE(blocked.second.isEmpty());
  EXPECT_EQ(installed(), (QStringList{"models/a.onnx=old", "text_png=a file, not a folder"}));
  EXPECT_TRUE(no_temp());
  QFile::remove(paths::RES_DL() + "/text_png");
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  chmod(QFile::encodeName(paths::RES_DL() + "/models").constData(), 0555);
  const updater::Verdict ro = install(zip({{"models/a.onnx", "new"}, {"models/z.onnx", "z"}}));
  chmod(QFile::encodeName(paths::RES_DL() + "/models").constData(), 0755);
  EXPECT_FALSE(ro.first);
  EXPECT_FALSE(ro.second.isEmpty());
  EXPECT_EQ(installed(), QStringList{"models/a.onnx=old"});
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
      {"two members unpacked to one name", zip({{"models/m.onnx", "MM"}, {"models\\m.onnx", "NN"}}),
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
  put(src_.file("a/face.onnx"), "FACE");
  put(src_.file("b/pca.NPZ"), "PCA");
  put(paths::RES_DL() + "/models/face.onnx", "old");
  const auto models = [this](const QStringList& files, std::function<bool()> cancel = {}) {
    return updater::install_models(
        files, [this](qint64 a, qint64 b) { last_done = a, last_total = b; }, [this](const QString& s) { said << s; },
        cancel ? cancel : [] { return false; });
  };
  const updater::Verdict v = models({src_.file("a/face.onnx"), src_.file("b/pca.NPZ")});
  EXPECT_TRUE(v.first);
  EXPECT_TRUE(v.second.startsWith(QString::fromUtf8("Đã cài 2 tệp mô hình vào “") + paths::RES_DL() + "”."))
      << v.second.toStdString();
  EXPECT_TRUE(v.second.contains(QString::fromUtf8("sau khi mở lại chương trình"))) << v.second.toStdString();
  EXPECT_EQ(installed(), (QStringList{"models/face.onnx=FACE", "models/pca.NPZ=PCA"}));
  EXPECT_EQ(last_total, 7);
  EXPECT_TRUE(no_temp());

  // Every refusal leaves the models folder as it was; the good file beside
  // the bad one is not installed either.
  put(src_.file("new.onnx"), "NEW");
  put(src_.file("notes.txt"), "x");
  put(src_.file("c/new.onnx"), "other");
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
  for (const Bad& b : std::vector<Bad>{{src_.file("notes.txt"), "không phải tệp mô hình"},
                                       {src_.file("dir.onnx"), "không phải một tệp thường"},
                                       {src_.file("pipe.onnx"), "không phải một tệp thường"},
                                       {src_.file("big.onnx"), "lớn hơn 2 GB"},
                                       {src_.file("c/new.onnx"), "hai tệp cùng tên “new.onnx”"},
                                       {src_.file("gone.onnx"), "không phải một tệp thường"}}) {
    SCOPED_TRACE(b.file.toStdString());
    const updater::Verdict bad = models({src_.file("new.onnx"), b.file});
    EXPECT_FALSE(bad.first);
    EXPECT_TRUE(bad.second.contains(b.says)) << bad.second.toStdString();
    EXPECT_EQ(installed(), (QStringList{"models/face.onnx=FACE", "models/pca.NPZ=PCA"}));
    EXPECT_TRUE(no_temp());
  }
  EXPECT_EQ(models({}), updater::Verdict(false, QString()));
  // A cancel midway: nothing changes.
  put(src_.file("large.onnx"), std::string(3 << 20, 'x'));
  EXPECT_EQ(models({src_.file("large.onnx"), src_.file("new.onnx")}, [this] { return last_done >= (1 << 20); }),
            updater::Verdict(false, QString()));
  EXPECT_EQ(installed(), (QStringList{"models/face.onnx=FACE", "models/pca.NPZ=PCA"}));
  EXPECT_TRUE(no_temp());
}
