// Real encodes of tiny videos, checked with ffprobe.
#include "slideshow/slideshow.h"

#include "photokit/profiles.h"
#include "support/paths.h"
#include "support/usererror.h"
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <opencv2/imgcodecs.hpp>

namespace {

using slideshow::SlideSpec;

// Renders tiny photo sets with slideshow::render, then reads each file back through ffprobe or a
// raw frame decode to check codec, frame count, sound and colour. The Encode fixture supplies the
// photos, the music and a temporary folder, and skips its tests when a tool is absent.
// EncodeFailures puts a shell script named ffmpeg on PATH instead, and EncodeArgs compares only
// argument lists and output paths. PATH belongs to the whole process, so tests that change it put
// it back before anything later looks up a program.
QString run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(-1);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// "codec,frames" of the first stream of a kind, or "" without one.
QString probe(const QString& file, const char* stream) {
  // -count_frames makes ffprobe decode the stream and count, so nb_read_frames is what can really
  // be played, not a number from the header.
  return run(paths::find_program("ffprobe"), {"-v", "error", "-count_frames", "-select_streams", stream,
                                              "-show_entries", "stream=codec_name,nb_read_frames", "-of",
                                              "csv=p=0", file});
}

double duration(const QString& file, const char* stream) {
  return run(paths::find_program("ffprobe"), {"-v", "error", "-select_streams", stream, "-show_entries",
                                              "stream=duration", "-of", "csv=p=0", file})
      .toDouble();
}

// The centre pixel (R, G, B) of frame n, decoded as the stream's tags say.
std::array<int, 3> frame_centre(const QString& file, int n) {
  QProcess p;
  // The comma inside eq() is escaped because a bare one would end the filter and start the next.
  p.start(*slideshow::ffmpeg_path(), {"-v", "error", "-i", file, "-vf", QStringLiteral("select=eq(n\\,%1)").arg(n),
                                      "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  p.waitForFinished(-1);
  const QByteArray raw = p.readAllStandardOutput();
  // One rgb24 frame is 72 * 128 * 3 = 27648 bytes. Past the last frame nothing comes out, and the
  // -1s then miss the expected colours.
  if (raw.size() != 72 * 128 * 3) return {-1, -1, -1};
  // Row 64, column 36: byte offset (64 * 72 + 36) * 3 = 13932.
  const auto* px = reinterpret_cast<const unsigned char*>(raw.constData()) + (64 * 72 + 36) * 3;
  return {px[0], px[1], px[2]};
}

std::array<int, 3> first_centre(const QString& file) { return frame_centre(file, 0); }

// 12 levels of slack per band, since the H.264 and MPEG-4 encodes are lossy.
void expect_colour(const std::array<int, 3>& got, int r, int g, int b) {
  EXPECT_NEAR(got[0], r, 12);
  EXPECT_NEAR(got[1], g, 12);
  EXPECT_NEAR(got[2], b, 12);
}

class Encode : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here also keeps the test body from running, so the tests may dereference
    // ffmpeg_path() without checking it again.
    if (!slideshow::ffmpeg_path() || paths::find_program("ffprobe").isEmpty()) GTEST_SKIP() << "no ffmpeg";
  }

  // n photos, 72 x 128 at 10 fps, one second each: 10 n + 12 frames.
  SlideSpec spec(int n) {
    SlideSpec s;
    for (int i = 0; i < n; ++i) {
      // OpenCV takes B, G, R: photo 0 is stored as (0, 200, 90), which the tests expect back as R,
      // G, B 90, 200, 0.
      cv::Mat m(90, 60, CV_8UC3, cv::Scalar(40 * i, 200 - 30 * i, 90));
      s.photos << dir.file(QStringLiteral("p%1.png").arg(i));
      cv::imwrite(s.photos.back().toStdString(), m);
    }
    s.width = 72;
    s.height = 128;
    s.fps = 10;
    s.per_photo = 1.0;
    return s;
  }

  // Runs the real ffmpeg, so it has to be called while PATH is still intact.
  QString sine(double seconds) {
    const QString wav = dir.file("sine.wav");
    run(*slideshow::ffmpeg_path(), {"-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                    QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), "-ac", "1",
                                    "-ar", "8000", wav});
    return wav;
  }

  fixtures::TempDir dir;
};

TEST_F(Encode, H264WithEveryFrame) {
  std::vector<std::pair<int, int>> calls;
  const auto result =
      slideshow::render(spec(2), dir.file("clip.mov"), [&](int d, int t) { calls.emplace_back(d, t); });
  // The .mov asked for is replaced, and the result carries the path really written.
  EXPECT_EQ(result.path, dir.file("clip.mp4"));
  EXPECT_FALSE(result.cancelled);
  EXPECT_EQ(probe(result.path, "v:0"), "h264,32");
  EXPECT_EQ(probe(result.path, "a:0"), "");
  // The last progress call reports every frame done: 10 * 2 + 12 = 32 of 32.
  EXPECT_EQ(calls.back(), std::make_pair(32, 32));
  expect_colour(first_centre(result.path), 90, 200, 0);
}

TEST_F(Encode, WideGamutPhotosPlayInTheirSrgbColours) {
  // Stored in Adobe RGB: green (31, 160, 33) is sRGB (0, 161, 0), red
  // (208, 32, 32) is (242, 26, 26).
  SlideSpec s = spec(2);
  // The assignment points the spec at the JPEG in place of the PNG from spec(), and passes the
  // same path to the writer. The Scalar is B, G, R, so 33, 160, 31 is the stored green (31, 160,
  // 33).
  photokit::write_tagged_jpeg(s.photos[0] = dir.file("green.jpg"), cv::Mat(90, 60, CV_8UC3, cv::Scalar(33, 160, 31)),
                              photokit::adobe_rgb_icc());
  photokit::write_tagged_jpeg(s.photos[1] = dir.file("red.jpg"), cv::Mat(90, 60, CV_8UC3, cv::Scalar(32, 32, 208)),
                              photokit::adobe_rgb_icc());
  const QString out = slideshow::render(s, dir.file("wide.mp4")).path;
  EXPECT_EQ(run(paths::find_program("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                 "stream=color_space,color_transfer,color_primaries", "-of",
                                                 "csv=p=0", out}),
            "bt709,bt709,bt709");
  const struct {
    int frame;
    std::array<int, 3> want;
  } cases[] = {{0, {0, 161, 0}}, {14, {242, 26, 26}}};  // the second photo after its transition in
  for (const auto& c : cases) {
    const std::array<int, 3> got = frame_centre(out, c.frame);
    // Tighter than expect_colour: stored values passed through unconverted would be 31 off in the
    // red band of the green photo and 34 off in that of the red one.
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[k], c.want[k], 4) << "frame " << c.frame << " band " << k;
  }
}

TEST_F(Encode, ShortMusicLoopsUnderTheWholeVideo) {
  SlideSpec s = spec(4);  // 52 frames: 5.2 seconds
  s.music = sine(1.0);
  s.title = "Minh & Lan";
  const QString out = slideshow::render(s, dir.file("music")).path;
  EXPECT_EQ(out, dir.file("music.mp4"));
  EXPECT_EQ(probe(out, "v:0"), "h264,52");
  // Only the codec is compared, as the number of AAC frames is not fixed here.
  EXPECT_TRUE(probe(out, "a:0").startsWith("aac,"));
  // The source lasts one second, so a track this long can only come from looping it.
  EXPECT_GT(duration(out, "a:0"), 4.8);
}

TEST_F(Encode, MusicThatIsNoAudioIsAnError) {
  SlideSpec s = spec(1);
  s.music = dir.file("song.mp3");
  fixtures::write_all(*s.music, "this is not audio\n");
  try {
    slideshow::render(s, dir.file("bad.mp4"));
    FAIL() << "no error";
  } catch (const UserError& e) {
    // The exit code after the bracket is ffmpeg's own choice, so the check stops before it.
    EXPECT_TRUE(e.text().startsWith(QStringLiteral("Không ghi được video: ffmpeg báo lỗi ("))) << e.what();
  }
}

TEST_F(Encode, OpenCvWriterWithoutFfmpeg) {
  SlideSpec s = spec(2);
  // Made before PATH is emptied, because sine() needs ffmpeg itself.
  s.music = sine(1.0);  // ignored without ffmpeg
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", "");
  EXPECT_FALSE(slideshow::ffmpeg_path());
  std::optional<slideshow::RenderResult> result;
  try {
    result = slideshow::render(s, dir.file("fallback.mp4"));
  } catch (const std::exception& e) {
    // Recorded rather than thrown on, so that control still reaches the line that restores PATH.
    ADD_FAILURE() << e.what();
  }
  // Must come before the ASSERT, which returns on failure, and before probe(), which looks for
  // ffprobe.
  qputenv("PATH", path);
  ASSERT_TRUE(result);
  EXPECT_EQ(probe(result->path, "v:0"), "mpeg4,32");
  EXPECT_EQ(probe(result->path, "a:0"), "");
  expect_colour(first_centre(result->path), 90, 200, 0);
}

// Stand-in encoders on PATH that fail in the ways ffmpeg can.
TEST(EncodeFailures, EveryFailedEncodeIsAnError) {
  // ffmpeg's own (English) words go to the details only.
  const struct {
    const char* what;
    // cat and head have full paths because PATH holds only the test's folder. head takes 100 bytes
    // of a 27648-byte frame and quits, so the pipe closes while frames are still being sent.
    const char* script;
    const char* message;
    const char* detail;
  } cases[] = {
      {"exits non-zero", "/bin/cat >/dev/null; echo 'Encoder broke' >&2; exit 3",
       "Không ghi được video: ffmpeg báo lỗi (mã thoát 3).", "Encoder broke"},
      {"ends early", "/usr/bin/head -c 100 >/dev/null; exit 0",
       "Không ghi được video: ffmpeg dừng trước khi nhận hết các khung hình.", ""},
      {"crashes", "/usr/bin/head -c 100 >/dev/null; kill -SEGV $$", "Không ghi được video: ffmpeg dừng bất thường.", ""},
      {"writes no file", "/bin/cat >/dev/null; exit 0", "Không ghi được video: ffmpeg không tạo ra tệp.", ""},
  };
  for (const auto& c : cases) {
    // A new folder per case, so the listing at the end shows only what this render left.
    fixtures::TempDir dir;
    const QString fake = dir.file("ffmpeg");
    fixtures::write_all(fake, std::string("#!/bin/sh\n") + c.script + "\n");
    // Without the execute bit the script could not be started as ffmpeg.
    QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SlideSpec s;
    s.width = 72;
    s.height = 128;
    s.fps = 10;
    s.photos << dir.file("p.png");
    cv::imwrite(s.photos[0].toStdString(), cv::Mat(30, 20, CV_8UC3, cv::Scalar(1, 2, 3)));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", dir.path().toUtf8());
    // Overwritten by each progress call, so it ends up telling whether the last one reported d ==
    // t.
    bool progressed_to_end = false;
    try {
      slideshow::render(s, dir.file("out.mp4"), [&](int d, int t) { progressed_to_end = d == t; });
      // ADD_FAILURE does not return as FAIL would, so PATH is still restored below.
      ADD_FAILURE() << c.what << ": no error";
    } catch (const UserError& e) {
      EXPECT_EQ(e.text(), QString::fromUtf8(c.message)) << c.what;
      EXPECT_EQ(e.detail(), QString::fromUtf8(c.detail)) << c.what;
    }
    qputenv("PATH", path);
    EXPECT_FALSE(progressed_to_end) << c.what;
    // Neither the video nor its temporary file stays.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), QStringList({"ffmpeg", "p.png"}))
        << c.what;
  }
}

TEST(EncodeArgs, CommandLine) {
  // Left at its defaults, which supply the 1080x1920 and the 30 fps in head.
  SlideSpec s;
  const QString head = "-y -loglevel error -f rawvideo -pix_fmt rgb24 -s 1080x1920 -r 30 -i -";
  const QString tail =
      "-vf scale=out_color_matrix=bt709:out_range=tv -c:v libx264 -preset medium -crf 18 -pix_fmt yuv420p "
      "-colorspace bt709 -color_primaries bt709 -color_trc bt709 -movflags +faststart /v/o.mp4";
  EXPECT_EQ(slideshow::_ffmpeg_args(s, 786, "/v/o.mp4", std::nullopt).join(' '), head + " " + tail);
  // The path holds a blank that split(' ') would cut in two, so it is written a_b and swapped back
  // afterwards. The match shows the path stays a single argument.
  EXPECT_EQ(slideshow::_ffmpeg_args(s, 786, "/v/o.mp4", QString("/m/a b.mp3")),
            (head + " -stream_loop -1 -i /m/a_b.mp3 -map 0:v -map 1:a -c:a aac -b:a 192k -shortest -af "
                    "afade=t=out:st=24.70:d=1.5 " + tail)
                .split(' ')
                .replaceInStrings("a_b", "a b"));
  // The fade starts 1.5 seconds before the end: 111 / 30 = 3.7, less 1.5 is 2.20, just as 786
  // frames give 26.2 - 1.5 = 24.70.
  EXPECT_TRUE(slideshow::_ffmpeg_args(s, 111, "/o.mp4", QString("/a.mp3")).contains("afade=t=out:st=2.20:d=1.5"));
  // One second of video would put the start at -0.5, so it is held at 0.
  EXPECT_TRUE(slideshow::_ffmpeg_args(s, 30, "/o.mp4", QString("/a.mp3")).contains("afade=t=out:st=0.00:d=1.5"));
}

TEST(EncodeArgs, Mp4Path) {
  const struct {
    const char* in;
    const char* out;
  } rows[] = {{"/v/clip.mov", "/v/clip.mp4"}, {"/v/clip", "/v/clip.mp4"},         {"/v/a.b/clip", "/v/a.b/clip.mp4"},
              {"/v/x.tar.gz", "/v/x.tar.mp4"}, {"/v/clip.MP4", "/v/clip.mp4"}, {"/v/.clip", "/v/.clip.mp4"}};
  // Only the last suffix of the file name is replaced: x.tar.gz keeps .tar, the dot in folder a.b
  // does not count, and the leading dot of .clip starts a name, not a suffix.
  for (const auto& r : rows) EXPECT_EQ(slideshow::_mp4_path(r.in), QString(r.out)) << r.in;
}

}  // namespace
