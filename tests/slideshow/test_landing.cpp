// Where a render's file goes: finished videos land at the chosen path, a
// failed one leaves nothing and the older file of that name as it was; with
// ffmpeg and with the OpenCV writer.
#include "slideshow/slideshow.h"

#include "support/paths.h"
#include "support/usererror.h"
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <opencv2/imgcodecs.hpp>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using slideshow::SlideSpec;

// Every entry of a folder, hidden ones included, by name.
QStringList listing(const QString& dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Looked up once, before a test empties the search path.
const QString& ffprobe() {
  static const QString found = paths::find_program("ffprobe");
  return found;
}

// "codec,frames" of the video stream.
QString probe(const QString& file) {
  QProcess p;
  p.start(ffprobe(), {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                           "stream=codec_name,nb_read_frames", "-of", "csv=p=0", file});
  p.waitForFinished(-1);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

mode_t mode_of(const QString& path) {
  struct stat st {};
  ::stat(QFile::encodeName(path).constData(), &st);
  return st.st_mode & 07777;
}

// The two writers: ffmpeg from the search path, or none on it.
struct Writer {
  const char* name;
  bool ffmpeg;
  const char* codec;
};
constexpr Writer WRITERS[] = {{"ffmpeg", true, "h264"}, {"opencv", false, "mpeg4"}};

class WriterPath {
 public:
  explicit WriterPath(const Writer& w) : old_(qgetenv("PATH")) {
    if (!w.ffmpeg) qputenv("PATH", "");
  }
  ~WriterPath() { qputenv("PATH", old_); }

 private:
  QByteArray old_;
};

class Landing : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!slideshow::ffmpeg_path() || ffprobe().isEmpty()) GTEST_SKIP() << "no ffmpeg";
    QDir().mkpath(out());
  }

  // n photos in their own folder, 72 x 128 at 10 fps, one second each:
  // 10 n + 12 frames. `noise` draws photos that compress badly.
  SlideSpec spec(int n, bool noise = false) {
    SlideSpec s;
    QDir().mkpath(dir.file("photos"));
    for (int i = 0; i < n; ++i) {
      cv::Mat m(noise ? 512 : 90, noise ? 288 : 60, CV_8UC3, cv::Scalar(40 * i, 200 - 30 * i, 90));
      if (noise) cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(256));
      s.photos << dir.file(QStringLiteral("photos/p%1.png").arg(i));
      cv::imwrite(s.photos.back().toStdString(), m);
    }
    s.width = noise ? 144 : 72;
    s.height = noise ? 256 : 128;
    s.fps = 10;
    s.per_photo = 1.0;
    return s;
  }

  QString out() const { return dir.file("out"); }
  QString out(const QString& name) const { return dir.file("out/" + name); }

  fixtures::TempDir dir;
};

TEST_F(Landing, FailedRenderLeavesNothingAndTheOlderFileAsItWas) {
  // The third of four photos cannot be read once the render has begun: two
  // photos' frames have reached the writer when it fails.
  const QString lookalike = ".clip.tmp-abc123.mp4";  // not ours: stays
  for (const Writer& w : WRITERS) {
    for (const bool older : {true, false}) {
      SCOPED_TRACE(std::string(w.name) + (older ? " over an older file" : " new"));
      QDir(out()).removeRecursively();
      QDir().mkpath(out());
      fixtures::write_all(out(lookalike), "someone else's");
      if (older) fixtures::write_all(out("clip.mp4"), "the older video");
      SlideSpec s = spec(4);
      fixtures::write_all(s.photos[2], "no picture in here");
      const WriterPath path(w);
      bool ended = false;
      try {
        slideshow::render(s, out("clip.mp4"), [&](int d, int t) { ended |= d == t; });
        ADD_FAILURE() << "no error";
      } catch (const std::exception& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("p2.png")) << e.what();
      }
      EXPECT_FALSE(ended);
      QStringList want = {lookalike};
      if (older) want << "clip.mp4";
      EXPECT_EQ(listing(out()), want);
      if (older) {
        EXPECT_EQ(fixtures::read_all(out("clip.mp4")), "the older video");
      }
      EXPECT_EQ(fixtures::read_all(out(lookalike)), "someone else's");
    }
  }
}

TEST_F(Landing, FinishedRenderLandsAtThePath) {
  // A cancelled render is finished too: its photos so far and the closing
  // card. The video keeps the mode of the file it replaces; a new one gets
  // the mode of any new file.
  const mode_t um = ::umask(0);
  ::umask(um);
  // 80 three-byte letters: the name fits, a temporary named after it in full would not.
  const QString long_name = QString(80, QChar(0x1EA3)) + ".mp4";
  const struct {
    bool cancel, older;
    QString name;
  } rows[] = {{false, true, "clip.mp4"}, {true, true, "clip.mp4"}, {false, false, "clip.mp4"}, {false, false, long_name}};
  for (const Writer& w : WRITERS) {
    for (const auto& r : rows) {
      SCOPED_TRACE(std::string(w.name) + (r.cancel ? " cancelled" : "") + (r.older ? " over an older file" : "") +
                   " " + r.name.toStdString());
      QDir(out()).removeRecursively();
      QDir().mkpath(out());
      if (r.older) {
        fixtures::write_all(out(r.name), "the older video");
        QFile::setPermissions(out(r.name), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
      }
      const WriterPath path(w);
      int asked = 0;
      std::optional<slideshow::RenderResult> result;
      try {
        result = slideshow::render(spec(3), out(r.name), {}, [&] { return r.cancel && ++asked > 1; });
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
      ASSERT_TRUE(result);
      EXPECT_EQ(result->path, out(r.name));
      EXPECT_EQ(result->cancelled, r.cancel);
      EXPECT_EQ(listing(out()), QStringList{r.name});
      EXPECT_EQ(probe(out(r.name)), QStringLiteral("%1,%2").arg(w.codec).arg(r.cancel ? 22 : 42));
      EXPECT_EQ(mode_of(out(r.name)), r.older ? mode_t(0640) : (0666 & ~um));
    }
  }
}

TEST_F(Landing, DiskThatFillsIsNamedAndLeavesNoTemporary) {
  for (const Writer& w : WRITERS) {
    SCOPED_TRACE(w.name);
    const fixtures::SmallDisk disk(192 << 10);
    if (!disk.ok()) GTEST_SKIP() << "no tmpfs can be mounted here";
    const QString small = disk.path();
    fixtures::write_all(small + "/clip.mp4", std::string(4000, 'v'));
    const SlideSpec s = spec(4, true);  // over a megabyte of video
    const WriterPath path(w);
    try {
      slideshow::render(s, small + "/clip.mp4");
      ADD_FAILURE() << "no error";
    } catch (const UserError& e) {
      EXPECT_EQ(e.text(), QStringLiteral("Không ghi được video: ổ đĩa đã đầy.")) << e.detail().toStdString();
    }
    EXPECT_EQ(listing(small), QStringList{"clip.mp4"});
    EXPECT_EQ(fixtures::read_all(small + "/clip.mp4"), std::string(4000, 'v'));
  }
}

TEST_F(Landing, FolderThatTakesNoFileStartsNothing) {
  const QString gone = dir.file("gone/clip.mp4");
  try {
    slideshow::render(spec(1), gone);
    FAIL() << "no error";
  } catch (const UserError& e) {
    EXPECT_EQ(e.text(), QStringLiteral("Không ghi được “clip.mp4” vào thư mục “%1”: không tìm thấy tệp hoặc thư mục.")
                            .arg(dir.file("gone")));
  }
  EXPECT_FALSE(QFileInfo::exists(dir.file("gone")));
}

}  // namespace
