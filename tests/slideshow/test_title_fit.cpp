// Titles, subtitles and the closing card at 1080 × 1920 with long
// Vietnamese texts: every text shrinks until its ink fits the frame less its
// side margin; short texts keep the sizes of their style.
#include "slideshow/slideshow.h"

#include "standee/standee.h"
#include "standee/testing.h"
#include "testkit/fontkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace {

using fontkit::dejavu;

// Script faces in an overhanging italic, so that ink and advance differ;
// every lookup is logged.
class Faces {
 public:
  Faces() {
    auto log = log_;
    const std::vector<std::pair<QString, QString>> fonts = {{"UTM Scriptina KT", dejavu("DejaVuSerif-BoldItalic.ttf")},
                                                            {"arialbd", dejavu("DejaVuSans-Bold.ttf")}};
    standee::testing::set_font_sources(
        {[fonts] { return fonts; },
         [](bool bold) { return dejavu(bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf"); },
         [log](const QStringList& names, int px, bool) { log->push_back({names, px}); }});
  }
  ~Faces() { standee::testing::set_font_sources({}); }
  Faces(const Faces&) = delete;
  Faces& operator=(const Faces&) = delete;

  std::vector<int> px_of(const QStringList& names) const {
    std::vector<int> out;
    for (const auto& [n, px] : *log_)
      if (n == names) out.push_back(px);
    return out;
  }
  void clear() { log_->clear(); }

 private:
  std::shared_ptr<std::vector<std::pair<QStringList, int>>> log_ =
      std::make_shared<std::vector<std::pair<QStringList, int>>>();
};

struct Span {
  int left = INT_MAX, right = INT_MIN;
  bool empty() const { return left > right; }
};

// Columns of the pixels in rows [y0, y1) for which `ink` holds.
template <class F>
Span columns(const QImage& im, int y0, int y1, F&& ink) {
  Span s;
  for (int y = std::max(0, y0); y < std::min(im.height(), y1); ++y)
    for (int x = 0; x < im.width(); ++x)
      if (ink(im.pixel(x, y), x)) {
        s.left = std::min(s.left, x);
        s.right = std::max(s.right, x);
      }
  return s;
}

const QString SHORT_TITLE = QStringLiteral("Tiệc cưới");
const QString SHORT_SUB = QStringLiteral("Minh & Lan");
const QString LONG_TITLE = QStringLiteral("Ngày chung đôi — Tiệc cưới");
const QString LONG_SUB = QStringLiteral("Nguyễn Thị Thanh Hương & Trần Quốc Bảo");

constexpr int W = 1080, H = 1920, TOL = 2;  // antialiased and smoothed edges

}  // namespace

TEST(TitleFit, EveryStyleKeepsItsTextsInsideTheFrame) {
  Faces faces;
  const struct {
    const char* name;
    QString title, sub;
  } texts[] = {{"short", SHORT_TITLE, SHORT_SUB},
               {"long title", LONG_TITLE, SHORT_SUB},
               {"long couple line", SHORT_TITLE, LONG_SUB},
               {"both long", LONG_TITLE + QStringLiteral(" của chúng mình"), LONG_SUB}};
  for (const char* style : {"classic", "script", "minimal", "box"}) {
    for (const auto& t : texts) {
      const std::string what = std::string(style) + ", " + t.name;
      const QImage l = slideshow::_text_layer(W, H, t.title, t.sub, style, "#fff2cc");
      const double side = std::string(style) == "minimal" ? 0.08 * W : 0.06 * W;
      const Span all = columns(l, 0, H, [](QRgb p, int) { return qAlpha(p) > 0; });
      ASSERT_FALSE(all.empty()) << what;
      EXPECT_GE(all.left, side - TOL) << what;
      EXPECT_LE(all.right, W - side + TOL) << what;
      if (std::string(style) == "box") {
        // The texts keep inside the label, clear of its outline.
        const int y0 = int(0.7 * H), lw = W / 260, mid = y0 + int(0.1 * W);
        const Span label = columns(l, mid, mid + 1, [](QRgb p, int) { return qAlpha(p) == 255; });
        const Span inner = columns(l, y0 + lw + 1, y0 + int(0.2 * W) - lw - 1, [&](QRgb p, int x) {
          return qAlpha(p) > 120 && x > label.left + lw && x < label.right - lw;
        });
        ASSERT_FALSE(inner.empty()) << what;
        EXPECT_GE(inner.left, label.left + 0.03 * W) << what;
        EXPECT_LE(inner.right, label.right - 0.03 * W) << what;
      }
    }
  }
}

TEST(TitleFit, LongLinesShrinkNoFurtherThanTheyMust) {
  Faces faces;
  // Classic: the long title fills most of its room; its line under it too.
  const QImage l = slideshow::_text_layer(W, H, LONG_TITLE, LONG_SUB, "classic");
  const Span title = columns(l, int(0.16 * H) - 60, int(0.16 * H) + 60, [](QRgb p, int) { return qAlpha(p) > 0; });
  const Span sub = columns(l, int(0.23 * H) - 50, int(0.23 * H) + 50, [](QRgb p, int) { return qAlpha(p) > 0; });
  EXPECT_GT(title.right - title.left, 0.85 * 0.88 * W);
  EXPECT_GT(sub.right - sub.left, 0.85 * 0.88 * W);
  // Short texts keep the sizes their style gives.
  faces.clear();
  slideshow::_text_layer(W, H, SHORT_TITLE, SHORT_SUB, "classic");
  EXPECT_EQ(faces.px_of(standee::SANS_B()), std::vector<int>{91});
  EXPECT_EQ(faces.px_of(standee::SCRIPT()), std::vector<int>{75});
  // The script title's own loop keeps its steps of 0.9; a long title then
  // goes on in one-pixel steps from the last of them.
  faces.clear();
  slideshow::_text_layer(W, H, LONG_SUB + QStringLiteral(" — Tiệc cưới"), "", "script");
  const std::vector<int> asked = faces.px_of(standee::SCRIPT());
  ASSERT_GE(asked.size(), 2u);
  EXPECT_EQ(asked[0], 129);
  EXPECT_EQ(asked[1], 116);
}

TEST(ClosingCard, LongTextKeepsInsideTheFrame) {
  Faces faces;
  const cv::Mat card =
      slideshow::_closing_card(W, H, QStringLiteral("Cảm ơn quý khách đã đến chung vui cùng Thanh Hương & Quốc Bảo"));
  int left = INT_MAX, right = INT_MIN;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (card.at<cv::Vec3b>(y, x) != cv::Vec3b(15, 15, 18)) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  ASSERT_LE(left, right);
  EXPECT_GE(left, 0.06 * W - TOL);
  EXPECT_LE(right, 0.94 * W + TOL);
  EXPECT_GT(right - left, 0.85 * 0.88 * W);
  // A short text keeps the card's size.
  faces.clear();
  slideshow::_closing_card(W, H, QStringLiteral("Orvan Album"));
  EXPECT_EQ(faces.px_of(standee::SCRIPT()), std::vector<int>{108});
}
