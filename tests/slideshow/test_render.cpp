// render through a frame sink: counts, progress, transitions, title, cancel.
#include "slideshow/slideshow.h"

#include "support/usererror.h"
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

using slideshow::SlideSpec;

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
  const bool c = slideshow::render_frames(s, [&](const cv::Mat& f) { out.push_back(f.clone()); }, {}, cancel);
  if (cancelled) *cancelled = c;
  return out;
}

bool same(const cv::Mat& x, const cv::Mat& y) {
  cv::Mat d;
  cv::absdiff(x, y, d);
  return cv::countNonZero(d.reshape(1)) == 0;
}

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
    s.photos << dir.file("missing.jpg");
    s.per_photo = r.per_photo;
    s.trans_dur = r.trans;
    const auto frames = frames_of(s);
    EXPECT_EQ(frames.size(), r.frames);
    for (const cv::Mat& f : frames) ASSERT_TRUE(f.type() == CV_8UC3 && f.cols == 18 && f.rows == 32);
  }
}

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
  const char* expect[] = {"fade", "slide", "zoom", "flash", "fade"};
  for (int i = 0; i < 5; ++i) {
    const cv::Mat base = slideshow::_look_base(s.photos[i], 18, 32, s);
    const cv::Mat next = slideshow::_look_base(s.photos[i + 1], 18, 32, s);
    const int f = 67;  // within the transition (frames 60..74)
    const cv::Mat own = slideshow::_kb(base, 18, 32, 0.85 * f / 74.0, i, true);
    const cv::Mat in = slideshow::_kb(next, 18, 32, 0, i + 1, true);
    const double p = (f - 60) / 15.0;
    EXPECT_TRUE(same(frames[i * 75 + f], slideshow::_blend(own, in, p, expect[i], 18))) << i;
    for (const char* other : {"fade", "slide", "zoom", "flash"}) {
      if (QString(other) == expect[i]) continue;
      EXPECT_FALSE(same(frames[i * 75 + f], slideshow::_blend(own, in, p, other, 18))) << i << other;
    }
  }
  // The closing card fades in from the last photo's final pose and then stands.
  EXPECT_TRUE(same(frames.back(), slideshow::_closing_card(18, 32, s.end_text)));
}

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
  const auto frames = frames_of(small(photos(dir, 3)), &cancelled, [&] { return ++asked > 0; });
  EXPECT_EQ(frames.size(), 36u);
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(asked, 1);
  // Asked once before each photo; never true means nothing was skipped.
  asked = 0;
  EXPECT_EQ(frames_of(small(photos(dir, 3)), &cancelled, [&] { return ++asked > 2; }).size(), 2u * 75 + 36);
  EXPECT_TRUE(cancelled);
  asked = 0;
  frames_of(small(photos(dir, 3)), &cancelled, [&] { return ++asked > 5; });
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(asked, 3);
}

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
