// render through a frame sink: counts, progress, transitions, title, cancel.
#include "slideshow/slideshow.h"

#include "imaging/arrays.h"
#include "support/usererror.h"
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <QFile>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <thread>

namespace {

using slideshow::SlideSpec;

// Fills each PNG with noise so that a wrong photo, pose or blend shows up when pixels are
// compared. The sizes cycle through 60, 70, 80 rows and 40, 47, 54, 61 columns, so a pair repeats
// only after 12 photos. PNG is lossless, and the upper bound 256 of randu is exclusive.
QStringList photos(const fixtures::TempDir& dir, int n) {
  QStringList out;
  for (int i = 0; i < n; ++i) {
    cv::Mat m(60 + 10 * (i % 3), 40 + 7 * (i % 4), CV_8UC3);
    cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(256));
    out << dir.file(QStringLiteral("p%1.png").arg(i));
    cv::imwrite(out.back().toStdString(), m);
  }
  return out;
}

// Only the photos and the size are set; the other fields keep the record's defaults, and the frame
// counts below rest on those: 30 fps, 2.5 s per photo, 0.5 s transitions.
SlideSpec small(const QStringList& list) {
  SlideSpec s;
  s.photos = list;
  s.width = 18;
  s.height = 32;
  return s;
}

std::vector<cv::Mat> frames_of(const SlideSpec& s, bool* cancelled = nullptr,
                               const slideshow::Cancel& cancel = {}) {
  std::vector<cv::Mat> out;
  // The clone gives each stored frame its own pixels; a plain Mat copy would share them with the
  // frame the sink was handed.
  const bool c = slideshow::render_frames(s, [&](const cv::Mat& f) { out.push_back(f.clone()); }, {}, cancel);
  if (cancelled) *cancelled = c;
  return out;
}

// Exact equality, with no tolerance. Both images must have the same size and type or absdiff
// throws; reshape(1) is needed because countNonZero takes a single channel.
bool same(const cv::Mat& x, const cv::Mat& y) {
  cv::Mat d;
  cv::absdiff(x, y, d);
  return cv::countNonZero(d.reshape(1)) == 0;
}

// A video has photos * int(per_photo * 30) frames plus 36 for the closing card: 10 * 75 + 36 =
// 786. At 0.02 s a photo gets int(0.6) = 0 frames, so only the card is left. Transitions lie
// inside a photo's own frames and add none, even when longer than the photo, as in the last row: 2
// * 15 + 36 = 66.
TEST(Render, FrameCounts) {
  fixtures::TempDir dir;
  const QStringList list = photos(dir, 10);
  const struct {
    int photos;
    double per_photo, trans;
    size_t frames;
  } rows[] = {{10, 2.5, 0.5, 786}, {1, 2.5, 0.5, 111}, {3, 0.02, 0.5, 36}, {2, 0.5, 1.0, 66}};
  for (const auto& r : rows) {
    SlideSpec s = small(list.mid(0, r.photos));
    // A path that does not exist must neither fail the render nor add frames, so the expected
    // counts ignore it.
    s.photos << dir.file("missing.jpg");
    s.per_photo = r.per_photo;
    s.trans_dur = r.trans;
    const auto frames = frames_of(s);
    EXPECT_EQ(frames.size(), r.frames);
    for (const cv::Mat& f : frames) ASSERT_TRUE(f.type() == CV_8UC3 && f.cols == 18 && f.rows == 32);
  }
}

// Two photos give 2 * 75 + 36 = 186 frames. Reports at 5, 10 ... 185 make 37 calls, and the last
// one at 186 makes 38.
TEST(Render, ProgressEveryFifthFrameAndAtTheEnd) {
  fixtures::TempDir dir;
  std::vector<std::pair<int, int>> calls;
  slideshow::render_frames(small(photos(dir, 2)), [](const cv::Mat&) {},
                           [&](int done, int total) { calls.emplace_back(done, total); });
  ASSERT_EQ(calls.size(), 38u);
  for (int i = 0; i < 37; ++i) EXPECT_EQ(calls[i], std::make_pair(5 * (i + 1), 186));
  EXPECT_EQ(calls.back(), std::make_pair(186, 186));
}

TEST(Render, MixWalksTheTransitionsInOrder) {
  fixtures::TempDir dir;
  SlideSpec s = small(photos(dir, 6));
  s.look = "warm";
  const auto frames = frames_of(s);
  ASSERT_EQ(frames.size(), 6u * 75 + 36);
  // Five changes between six photos: the fifth starts the list of four kinds again at "fade".
  const char* expect[] = {"fade", "slide", "zoom", "flash", "fade"};
  for (int i = 0; i < 5; ++i) {
    const cv::Mat base = slideshow::_look_base(s.photos[i], 18, 32, s);
    const cv::Mat next = slideshow::_look_base(s.photos[i + 1], 18, 32, s);
    const int f = 67;  // within the transition (frames 60..74)
    // Frame 67 of 75 sits at pose 0.85 * 67 / 74, about 0.77, while the incoming photo is held at
    // pose 0. The blend is then 7 / 15 of the way, where both photos still show.
    const cv::Mat own = slideshow::_kb(base, 18, 32, 0.85 * f / 74.0, i, true);
    const cv::Mat in = slideshow::_kb(next, 18, 32, 0, i + 1, true);
    const double p = (f - 60) / 15.0;
    EXPECT_TRUE(same(frames[i * 75 + f], slideshow::_blend(own, in, p, expect[i], 18))) << i;
    // The other kinds must give different pixels here, or the match above would not tell which
    // transition was used.
    for (const char* other : {"fade", "slide", "zoom", "flash"}) {
      if (QString(other) == expect[i]) continue;
      EXPECT_FALSE(same(frames[i * 75 + f], slideshow::_blend(own, in, p, other, 18))) << i << other;
    }
  }
  // The closing card fades in from the last photo's final pose and then stands.
  EXPECT_TRUE(same(frames.back(), slideshow::_closing_card(18, 32, s.end_text)));
}

// At 1 s per photo the first photo owns frames 0 to 29. The comparison works both ways: those
// frames must all differ, the ones blending into the second photo included, and from 30 on the
// title must leave no trace.
TEST(Render, TitleOnlyOverTheFirstPhoto) {
  fixtures::TempDir dir;
  SlideSpec plain = small(photos(dir, 2));
  plain.width = 108;
  plain.height = 192;
  plain.per_photo = 1.0;
  SlideSpec titled = plain;
  titled.title = "Minh & Lan";
  titled.title_style = "box";
  const auto a = frames_of(plain), b = frames_of(titled);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(same(a[i], b[i]), i >= 30) << i;
}

TEST(Render, CancelBeforeTheFirstPhotoStillWritesTheCard) {
  fixtures::TempDir dir;
  bool cancelled = false;
  int asked = 0;
  // The very first question is answered with yes. The 36 card frames still come, and the count of
  // 1 shows that the callback is not asked again after that.
  const auto frames = frames_of(small(photos(dir, 3)), &cancelled, [&] { return ++asked > 0; });
  EXPECT_EQ(frames.size(), 36u);
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(asked, 1);
  // Asked once before each photo; never true means nothing was skipped.
  asked = 0;
  // No, no, then yes before the third photo: two photos play in full and the card follows.
  EXPECT_EQ(frames_of(small(photos(dir, 3)), &cancelled, [&] { return ++asked > 2; }).size(), 2u * 75 + 36);
  EXPECT_TRUE(cancelled);
  asked = 0;
  frames_of(small(photos(dir, 3)), &cancelled, [&] { return ++asked > 5; });
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(asked, 3);
}

// The video made one frame at a time, step by step as the renderer is
// described: each photo's frames (its last n_tr blending into the next
// photo's first frame), the title over the first photo, then the closing
// card fading in from the last photo's final pose. `shown` photos play.
std::vector<cv::Mat> one_at_a_time(const SlideSpec& s, int shown) {
  const int W = s.width, H = s.height, N = int(s.photos.size());
  // Each duration is cut to whole frames. At 10 fps with 1 s and 0.3 s that is 10 frames per
  // photo, 3 of them in transition, and 12 for the card.
  const int n_hold = int(s.per_photo * s.fps), n_tr = int(s.trans_dur * s.fps), n_end = int(1.2 * s.fps);
  const QStringList kinds = {"fade", "slide", "zoom", "flash"};
  cv::Mat layer;
  if (!s.title.isEmpty() || !s.subtitle.isEmpty()) {
    const QImage im = slideshow::_text_layer(W, H, s.title, s.subtitle, s.title_style, s.title_color)
                          .convertToFormat(QImage::Format_RGBA8888);
    // The Mat only borrows the image's memory, using its row stride, so it must not outlive im;
    // convertTo writes the float copy that is kept.
    cv::Mat(H, W, CV_8UC4, const_cast<uchar*>(im.constBits()), size_t(im.bytesPerLine())).convertTo(layer, CV_32FC4);
  }
  std::vector<cv::Mat> out;
  for (int i = 0; i < shown; ++i) {
    const cv::Mat base = slideshow::_look_base(s.photos[i], W, H, s);
    // Tests against N and not `shown`: when a cancel stops the video, the last photo played still
    // blends into the one that would have followed.
    const cv::Mat next = i + 1 < N ? slideshow::_look_base(s.photos[i + 1], W, H, s) : cv::Mat();
    const QString kind = s.transition == "mix" ? kinds[i % 4] : s.transition;
    for (int f = 0; f < n_hold; ++f) {
      // The pose runs from 0 to 0.85 over the photo; max keeps a one-frame photo from dividing by
      // zero.
      cv::Mat frame = slideshow::_kb(base, W, H, 0.85 * f / std::max(1, n_hold - 1), i, s.ken_burns);
      // With 10 frames and 3 in transition, frames 7, 8 and 9 blend at 0, 1/3 and 2/3. Full
      // progress is never reached here; the next photo's own frame 0 takes that place.
      if (!next.empty() && f >= n_hold - n_tr)
        frame = slideshow::_blend(frame, slideshow::_kb(next, W, H, 0, i + 1, s.ken_burns),
                                  double(f - (n_hold - n_tr)) / std::max(1, n_tr), kind, W);
      // The title goes on after the blend, so it stays at full strength while the photo beneath it
      // changes.
      if (i == 0 && !layer.empty()) {
        for (int y = 0; y < H; ++y)
          for (int x = 0; x < W; ++x) {
            const cv::Vec4f l = layer.at<cv::Vec4f>(y, x);
            if (l[3] == 0.0f) continue;
            const float a = l[3] / 255.0f;
            cv::Vec3b& px = frame.at<cv::Vec3b>(y, x);
            // Straight alpha, with channels paired by index, so the frame is in RGB order like the
            // layer. A value of 200 under a black layer pixel of alpha 110 comes to about 113.7
            // before it becomes a byte.
            for (int c = 0; c < 3; ++c) px[c] = imaging::u8_truncated(float(px[c]) * (1.0f - a) + l[c] * a);
          }
      }
      out.push_back(frame);
    }
  }
  const cv::Mat card = slideshow::_closing_card(W, H, s.end_text);
  // The card fades in from the last photo of the list, even when a cancel kept that photo from
  // playing.
  const cv::Mat last = slideshow::_kb(slideshow::_look_base(s.photos.back(), W, H, s), W, H, 0.85, N - 1, s.ken_burns);
  // The fade takes half a second and is then held at 1: at 10 fps frames 0 to 4 are mixed and 5 to
  // 11 are the plain card.
  for (int f = 0; f < n_end; ++f) out.push_back(slideshow::_blend(last, card, std::min(1.0, f / (0.5 * s.fps)), "fade", W));
  return out;
}

// Takes each frame as one block of three-byte pixels, so its rows must lie in memory without gaps.
QByteArray bytes_of(const std::vector<cv::Mat>& frames) {
  QByteArray all;
  for (const cv::Mat& f : frames) all.append(reinterpret_cast<const char*>(f.data), qsizetype(f.total() * 3));
  return all;
}

TEST(Render, FramesEqualTheOneAtATimeVideo) {
  // Seven photos of 1 s at 10 fps with 0.3 s transitions, a look and a title:
  // the frames are made on several threads ahead of the sink, and the sink
  // still gets exactly these, in order; progress and cancel stay on the
  // calling thread, and a cancel lets no frame of a later photo through.
  fixtures::TempDir dir;
  SlideSpec s = small(photos(dir, 7));
  s.width = 36;
  s.height = 64;
  s.fps = 10;
  s.per_photo = 1.0;
  s.trans_dur = 0.3;
  s.look = "vintage";
  s.title = "Minh & Lan";
  s.subtitle = "20.12.2026";
  const std::thread::id caller = std::this_thread::get_id();
  // The callback says yes once `shown` photos have been let through. With seven photos, 7 never
  // cancels (82 frames), 2 stops before the third (32) and 0 leaves only the card (12).
  for (const int shown : {7, 2, 0}) {
    std::vector<cv::Mat> got;
    bool off_thread = false;
    int asked = 0;
    const bool cancelled = slideshow::render_frames(
        s, [&](const cv::Mat& f) { got.push_back(f.clone()); },
        [&](int, int) { off_thread |= std::this_thread::get_id() != caller; },
        [&] {
          off_thread |= std::this_thread::get_id() != caller;
          return ++asked > shown;
        });
    EXPECT_EQ(cancelled, shown < 7);
    EXPECT_FALSE(off_thread);
    const auto want = one_at_a_time(s, shown);
    ASSERT_EQ(got.size(), want.size()) << shown;
    for (size_t k = 0; k < want.size(); ++k) ASSERT_TRUE(same(got[k], want[k])) << shown << " frame " << k;
  }

  // Through the encoder: a stand-in ffmpeg keeps what reaches its input.
  const QString raw = dir.file("input.raw");
  const QString fake = dir.file("ffmpeg");
  // The loop leaves the last argument in `out`, taken as the output path, and the script writes a
  // file there. cat needs its full path because PATH will hold only the temporary folder.
  fixtures::write_all(fake, ("#!/bin/sh\nfor a; do out=$a; done\n/bin/cat > '" + raw.toStdString() +
                             "'\necho video > \"$out\"\n"));
  QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", dir.path().toUtf8());
  std::optional<slideshow::RenderResult> r;
  // An exception is turned into a test failure so that PATH is restored below; the ASSERT, which
  // leaves the test at once, has to wait until then.
  try {
    r = slideshow::render(s, dir.file("clip.mp4"));
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  qputenv("PATH", path);
  ASSERT_TRUE(r);
  QFile f(raw);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll() == bytes_of(one_at_a_time(s, 7)));
}

// Neither listed file exists, so no photo is left to play. The error must come before the first
// frame, the closing card included, and render must leave no output file behind.
TEST(Render, NoPhotoStartsNothing) {
  fixtures::TempDir dir;
  SlideSpec s = small({dir.file("a.jpg"), dir.file("b.jpg")});
  int frames = 0;
  try {
    slideshow::render_frames(s, [&](const cv::Mat&) { ++frames; });
    FAIL() << "no error";
  } catch (const UserError& e) {
    EXPECT_EQ(e.text(), QStringLiteral("Chưa chọn ảnh"));
  }
  EXPECT_EQ(frames, 0);
  EXPECT_THROW(slideshow::render(s, dir.file("out.mp4")), UserError);
  EXPECT_FALSE(QFileInfo::exists(dir.file("out.mp4")));
}

}  // namespace
