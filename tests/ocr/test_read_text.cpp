// read_text against a stand-in tesseract: a shell script on the search path
// that records what it was given and answers as the case asks.
#include "ocr/ocr.h"

#include "photokit/photos.h"
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QStringList>

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace {

// The user-facing messages are spelled out again here, so a change of wording in read_text fails
// these tests.
const QString NO_ENGINE = QStringLiteral("Chưa cài Tesseract OCR (gói tesseract-ocr).");
const QString NO_LANGUAGE = QStringLiteral(
    "Tesseract chưa có dữ liệu tiếng Việt/tiếng Anh (gói tesseract-ocr-vie, tesseract-ocr-eng).");
const QString TOO_SLOW = QStringLiteral("OCR quá lâu, thử ảnh nhỏ hơn.");
const QString FAILED = QStringLiteral("OCR lỗi.");
// Used when the engine failed and wrote something to its error output; the tests append a detail
// line to it. A failure without any such output gives FAILED instead.
const QString REFUSED = QStringLiteral("Tesseract OCR không đọc được chữ trong ảnh này.");

// Remembers an environment variable and puts it back when destroyed, also when an ASSERT leaves
// the test early. The name is kept as a pointer, so it must outlive the object; the literals used
// below do.
class EnvVar {
 public:
  explicit EnvVar(const char* name) : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {}
  ~EnvVar() {
    if (had_)
      qputenv(name_, old_);
    else
      qunsetenv(name_);
  }
  void set(const QString& value) { qputenv(name_, value.toUtf8()); }
  QByteArray old() const { return old_; }

 private:
  const char* name_;
  // qgetenv returns an empty array both for an unset and for an empty variable. This flag lets the
  // destructor unset the first and restore the second.
  bool had_;
  QByteArray old_;
};

class FakeEngine : public ::testing::Test {
 protected:
  // Puts bin/ in front of the old search path, so the script is found before an installed
  // tesseract. TMPDIR gets a folder of its own, where whatever read_text leaves behind can be
  // seen.
  void SetUp() override {
    for (const char* sub : {"bin", "spy", "tmp", "empty", "photos"}) ASSERT_TRUE(QDir(root_.path()).mkdir(sub));
    path_.set(root_.file("bin") + ":" + QString::fromUtf8(path_.old()));
    tmpdir_.set(root_.file("tmp"));
  }

  // Installs bin/tesseract: records its arguments and a copy of the image it
  // was given in spy/, then runs `body`.
  void install(const std::string& body, const std::string& shebang = "#!/bin/sh") {
    const std::string spy = root_.file("spy").toStdString();
    // The image is copied before `body` runs, because a temporary image is gone once read_text
    // returns. `body` comes last so that its exit code becomes that of the engine. cp is called by
    // its full path, independent of the search path under test.
    const std::string script = shebang + "\n" + "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + spy +
                               "/args'\n" + "/bin/cp \"$1\" '" + spy + "/seen'\n" + body + "\n";
    // Records of an earlier run are removed, so an empty args() proves that the engine was not
    // started since this install.
    QFile::remove(root_.file("spy/args"));
    QFile::remove(root_.file("spy/seen"));
    const QString file = root_.file("bin/tesseract");
    fixtures::write_all(file, script);
    // Without the execute permission the script would not count as a program on the search path.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

  // An image file of the given size and layout in photos/.
  QString image(const QString& name, int w, int h, QImage::Format format = QImage::Format_RGB888) {
    // Drawn in RGB and converted afterwards, because setPixelColor cannot paint arbitrary colours
    // into a palette image. The dark block of a 1000 x 600 image covers columns 250 to 499 and
    // rows 200 to 299.
    QImage im(w, h, QImage::Format_RGB888);
    im.fill(QColor(230, 230, 230));
    for (int y = h / 3; y < h / 2; ++y)
      for (int x = w / 4; x < w / 2; ++x) im.setPixelColor(x, y, QColor(20, 20, 20));
    if (format == QImage::Format_Indexed8)
      im = im.convertToFormat(format, Qt::ThresholdDither);
    else
      im = im.convertToFormat(format);
    const QString file = root_.file("photos/" + name);
    // EXPECT and not ASSERT: ASSERT returns without a value, which a function returning QString
    // does not allow.
    EXPECT_TRUE(im.save(file));
    return file;
  }

  // One argument per line, as the script wrote them. The list is empty when the script never ran.
  QStringList args() const {
    QFile f(root_.file("spy/args"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  }
  // The copy has no suffix, so the reader recognises the format from its content. Auto-transform
  // is off to get the size of the stored pixels, whatever orientation the file declares.
  QImage seen() const {
    QImageReader reader(root_.file("spy/seen"));
    reader.setAutoTransform(false);
    return reader.read();
  }
  // Hidden entries are included, so a temporary file whose name starts with a dot is noticed too.
  QStringList leftovers() const { return QDir(root_.file("tmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); }

  // Declared before the two variables and so destroyed after them: the environment is restored
  // while the folder still exists.
  fixtures::TempDir root_;
  EnvVar path_{"PATH"};
  EnvVar tmpdir_{"TMPDIR"};
};

struct Answer {
  const char* name;
  std::string body;
  QString text;
  QString error;
};

// Text on standard output decides first: with it, even exit code 1 counts as success. Without
// text, a complaint about language data gives NO_LANGUAGE even when the exit code is 0. Any other
// failure shows just the first error line as detail.
TEST_F(FakeEngine, AnswersOfTheEngineBecomeTextOrMessage) {
  // Longer than the 200 characters that the detail may have. The case puts two blanks in front,
  // which are trimmed before the cut and so do not count.
  const std::string long_line(300, 'x');
  const std::vector<Answer> cases = {
      {"lines without blanks and form feeds", "printf '  IMG_4821 4833\\n\\n\\fchọn giúp em nhé  \\n\\f\\n'",
       QStringLiteral("IMG_4821 4833\nchọn giúp em nhé"), {}},
      {"no text found", "echo 'Estimating resolution as 300' >&2", {}, {}},
      {"output wins over a failing exit code", "echo IMG_1; echo warning >&2; exit 1", "IMG_1", {}},
      {"invalid UTF-8 dropped", "printf 'IMG\\377_12\\n'", "IMG_12", {}},
      {"failure without error output", "exit 1", {}, FAILED},
      {"engine's English line", "echo 'Error during processing.' >&2; echo second >&2; exit 1", {},
       REFUSED + QStringLiteral("\nChi tiết: Error during processing.")},
      {"long English line", "echo '  " + long_line + "' >&2; echo second >&2; exit 2", {},
       REFUSED + QStringLiteral("\nChi tiết: ") + QString(200, QLatin1Char('x'))},
      {"English line naming a Vietnamese file",
       "echo 'Error in fopenReadStream: file not found: /tmp/Ảnh cưới Thu Hương/tin nhắn.png' >&2; exit 1", {},
       REFUSED + QStringLiteral("\nChi tiết: Error in fopenReadStream: file not found: "
                                "/tmp/Ảnh cưới Thu Hương/tin nhắn.png")},
      {"language data missing",
       "echo 'Error opening data file /x/vie.traineddata' >&2; echo 'Please make sure' >&2;"
       " echo \"Failed loading language 'vie'\" >&2; echo 'Could not initialize tesseract.' >&2; exit 1",
       {}, NO_LANGUAGE},
      {"one language missing, nothing read", "echo \"Failed loading language 'eng'\" >&2", {}, NO_LANGUAGE},
      {"killed engine", "kill -9 $$", {}, FAILED},
  };
  // The name holds blanks and Vietnamese letters, which must reach the engine unharmed. At 1500 x
  // 900 the image needs no copy, so the argument is the path of the photo itself.
  const QString photo = image("ảnh chụp màn hình.png", 1500, 900);
  for (const Answer& c : cases) {
    SCOPED_TRACE(c.name);
    install(c.body);
    const auto [text, error] = ocr::read_text(photo);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(args(), QStringList({QFileInfo(photo).canonicalFilePath(), "stdout", "-l", "vie+eng"}));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
  }
}

// The limit counts characters, not storage units. "😀" takes two UTF-16 units, so cutting after 200
// units would leave just 100 of them.
TEST_F(FakeEngine, ErrorLineIsCutByCharacters) {
  const QString photo = image("a.png", 1500, 900);
  for (const QString& ch : {QStringLiteral("ệ"), QStringLiteral("😀")}) {
    SCOPED_TRACE(ch.toStdString());
    install("echo '" + ch.repeated(250).toStdString() + "' >&2; echo more >&2; exit 1");
    EXPECT_EQ(ocr::read_text(photo).second, REFUSED + QStringLiteral("\nChi tiết: ") + ch.repeated(200));
  }
}

TEST_F(FakeEngine, SlowEngineIsStoppedAndItsFilesRemoved) {
  // exec replaces the shell by sleep, so stopping the started process stops the sleeping one. A
  // child of the shell could live on and hold the output pipes open for the full 30 seconds.
  install("exec /bin/sleep 30");
  // 1000 x 600 needs a temporary copy, which must go as well.
  const auto [text, error] = ocr::read_text(image("slow.png", 1000, 600), 0.3);
  EXPECT_EQ(text, QString());
  EXPECT_EQ(error, TOO_SLOW);
  EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

TEST_F(FakeEngine, EngineThatCannotBeFoundOrStarted) {
  const QString photo = image("a.png", 1000, 600);
  // The only folder searched exists but holds no program.
  path_.set(root_.file("empty"));
  EXPECT_EQ(ocr::read_text(photo), std::make_pair(QString(), NO_ENGINE));

  // A relative entry of the search path is never used.
  install("echo found");
  // The working folder belongs to the whole process, so it is put back for later tests. While it
  // is root_, the relative entry "bin" would lead to the installed script if it were followed.
  const QString cwd = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(root_.path()));
  path_.set("bin");
  EXPECT_EQ(ocr::read_text(photo), std::make_pair(QString(), NO_ENGINE));
  ASSERT_TRUE(QDir::setCurrent(cwd));

  path_.set(root_.file("bin"));
  // The script is found and executable, but the system cannot start it because its interpreter
  // does not exist.
  install("echo never", "#!/nonexistent/interpreter");
  const auto [text, error] = ocr::read_text(photo);
  EXPECT_EQ(text, QString());
  EXPECT_FALSE(error.isEmpty());
  // The exact text is left open, but none of the messages for other situations may appear.
  for (const QString& fixed : {NO_ENGINE, NO_LANGUAGE, TOO_SLOW, FAILED}) EXPECT_NE(error, fixed);
  EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

TEST_F(FakeEngine, UnreadableImageFailsBeforeTheEngineRuns) {
  install("echo never");
  const QString broken = root_.file("photos/broken.png");
  fixtures::write_all(broken, "not an image");
  for (const QString& file : {broken, root_.file("photos/missing.png")}) {
    SCOPED_TRACE(file.toStdString());
    const auto [text, error] = ocr::read_text(file);
    EXPECT_EQ(text, QString());
    // Only the start is compared: the prefix, the bare file name and an opening bracket. The
    // reason inside the brackets is not checked.
    EXPECT_TRUE(error.startsWith(QStringLiteral("Không đọc được ảnh: ") + QFileInfo(file).fileName() + " ("))
        << error.toStdString();
    EXPECT_TRUE(args().isEmpty());
    EXPECT_TRUE(leftovers().isEmpty());
  }
}

// `own_file` tells whether the engine must get the photo itself or a temporary copy; `seen_w` and
// `seen_h` are the size of what it got.
struct Preparation {
  const char* name;
  int w, h;
  QImage::Format format;
  const char* suffix;
  bool own_file;
  int seen_w, seen_h;
};

// A long side from 1200 to 4000, both included, is kept. A shorter one is enlarged to 1800 and a
// longer one reduced to 4000, with the other side rounded: 601 * 1800 / 1001 = 1080.7 gives 1081,
// and 4000 * 4000 / 6000 = 2666.7 gives 2667. Alpha and palette images are copied even when their
// size fits.
TEST_F(FakeEngine, ImageIsHandedOverAsItIsOrAsScaledRgbCopy) {
  const std::vector<Preparation> cases = {
      {"small screenshot enlarged", 1000, 600, QImage::Format_RGB888, "png", false, 1800, 1080},
      {"large photo reduced", 6000, 4000, QImage::Format_RGB888, "jpg", false, 4000, 2667},
      {"long side 1200 kept", 1200, 800, QImage::Format_RGB888, "jpg", true, 1200, 800},
      {"long side 4000 kept", 3000, 4000, QImage::Format_RGB888, "png", true, 3000, 4000},
      {"alpha converted at its size", 1200, 800, QImage::Format_ARGB32, "png", false, 1200, 800},
      {"palette converted at its size", 1500, 1000, QImage::Format_Indexed8, "png", false, 1500, 1000},
      {"grey in range kept", 1500, 1000, QImage::Format_Grayscale8, "png", true, 1500, 1000},
      {"small grey enlarged as RGB", 800, 600, QImage::Format_Grayscale8, "png", false, 1800, 1350},
      {"odd halves", 1001, 601, QImage::Format_RGB888, "png", false, 1800, 1081},
  };
  install("echo ok");
  for (const Preparation& c : cases) {
    SCOPED_TRACE(c.name);
    // The name comes from size and suffix, so the grey 1500 x 1000 image overwrites the palette
    // one, which is no longer needed by then.
    const QString photo = image(QString("%1x%2.%3").arg(c.w).arg(c.h).arg(c.suffix), c.w, c.h, c.format);
    // Compared again after the run, to show that preparing the copy did not alter the photo.
    const std::string before = fixtures::read_all(photo);
    EXPECT_EQ(ocr::read_text(photo), std::make_pair(QString("ok"), QString()));
    const QStringList given = args();
    // Stops here when nothing was recorded, since front() on an empty list is undefined.
    ASSERT_FALSE(given.isEmpty());
    const QImage im = seen();
    EXPECT_EQ(im.size(), QSize(c.seen_w, c.seen_h));
    if (c.own_file) {
      EXPECT_EQ(given.front(), QFileInfo(photo).canonicalFilePath());
    } else {
      // The engine receives a canonical path, so the temporary folder is made canonical as well;
      // it may be reached through a link.
      EXPECT_TRUE(given.front().startsWith(QFileInfo(root_.file("tmp")).canonicalFilePath() + "/"));
      EXPECT_TRUE(given.front().endsWith(".png"));
      EXPECT_FALSE(im.hasAlphaChannel());
      EXPECT_NE(im.format(), QImage::Format_Grayscale8);
      EXPECT_NE(im.format(), QImage::Format_Indexed8);
    }
    EXPECT_EQ(fixtures::read_all(photo), before);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
  }
}

TEST_F(FakeEngine, StoredPixelsAreUsedWithoutOrientationOrLinks) {
  install("echo ok");
  // A 1000 x 600 JPEG marked as turned a quarter: scaled as stored, not upright.
  const QString turned = root_.file("photos/turned.jpg");
  // cv::Mat takes rows before columns, so this is 1000 wide and 600 high.
  photokit::write_jpeg(turned, cv::Mat(600, 1000, CV_8UC3, cv::Scalar(200, 200, 200)));
  photokit::set_exif(turned, 6);
  ocr::read_text(turned);
  // Had the orientation been applied, the image would be 600 x 1000 and arrive as 1080 x 1800.
  EXPECT_EQ(seen().size(), QSize(1800, 1080));

  // A link to a photo that needs no change: the engine gets the real file.
  const QString photo = image("real.jpg", 1600, 1200);
  const QString link = root_.file("photos/link.jpg");
  ASSERT_TRUE(QFile::link(photo, link));
  EXPECT_EQ(ocr::read_text(link).first, "ok");
  ASSERT_FALSE(args().isEmpty());
  EXPECT_EQ(args().front(), QFileInfo(photo).canonicalFilePath());
  // Cleaning up after the run must not remove the photo behind the link.
  EXPECT_TRUE(QFileInfo::exists(photo));
}

}  // namespace
