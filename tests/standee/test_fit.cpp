// Long Vietnamese texts on every template and size: each text shrinks until
// its ink lies inside the width it is drawn in. The ink of a text is what
// changes on the rendered page when that text is emptied.
#include "standeekit.h"

#include <gtest/gtest.h>

#include <QtMath>

#include <algorithm>
#include <cmath>
#include <functional>

using standee::StandeeSpec;

namespace {

using fontkit::dejavu;

// Script and serif faces with overhanging italics, so that ink and advance differ.
standeekit::Catalogue faces() {
  return standeekit::Catalogue({{"UTM Scriptina KT", dejavu("DejaVuSerif-BoldItalic.ttf")},
                                {"georgia", dejavu("DejaVuSerif-Italic.ttf")},
                                {"georgiab", dejavu("DejaVuSerif-Bold.ttf")},
                                {"arial", dejavu("DejaVuSans.ttf")},
                                {"arialbd", dejavu("DejaVuSans-Bold.ttf")}});
}

StandeeSpec long_spec(const QString& tmpl, const QString& size) {
  StandeeSpec s;
  s.template_ = tmpl;
  s.size = size;
  s.bg = "#f4efe8";
  s.accent = "#5a3d2b";
  s.font = "script";
  s.title = QStringLiteral("Lễ thành hôn của chúng mình");
  s.subtitle = QStringLiteral("Nguyễn Thị Thanh Hương & Trần Quốc Bảo");
  s.date = QStringLiteral("Chủ nhật, ngày 20 tháng 12 năm 2026");
  s.place = QStringLiteral("Trung tâm hội nghị tiệc cưới Hoàng Gia Thành phố");
  s.welcome = QStringLiteral("Trân trọng kính mời quý khách dự tiệc cưới");
  s.lyrics = {QStringLiteral("Em là nắng ấm của đời anh, là bình yên sau những ngày giông bão"),
              QStringLiteral("Mình cùng nhau đi hết con đường")};
  return s;
}

// The texts of a record, each with the way to empty it.
const std::vector<std::pair<const char*, std::function<void(StandeeSpec&)>>>& fields() {
  static const std::vector<std::pair<const char*, std::function<void(StandeeSpec&)>>> f = {
      {"title", [](StandeeSpec& s) { s.title = "x"; }},  // class_of has its own text for an empty title
      {"subtitle", [](StandeeSpec& s) { s.subtitle.clear(); }},
      {"date", [](StandeeSpec& s) { s.date.clear(); }},
      {"place", [](StandeeSpec& s) { s.place.clear(); }},
      {"welcome", [](StandeeSpec& s) { s.welcome.clear(); }},
      {"lyrics", [](StandeeSpec& s) { s.lyrics = {QString()}; }},
  };
  return f;
}

struct Ink {
  int count = 0;
  int left = INT_MAX, right = INT_MIN;  // columns
};

// Pixels of `a` that differ from `b`, kept when `keep` (x, y) says so.
Ink changed(const QImage& a, const QImage& b, const std::function<bool(int, int)>& keep) {
  Ink ink;
  for (int y = 0; y < a.height(); ++y) {
    const uchar* pa = a.constScanLine(y);
    const uchar* pb = b.constScanLine(y);
    for (int x = 0; x < a.width(); ++x) {
      if (std::equal(pa + 3 * x, pa + 3 * x + 3, pb + 3 * x)) continue;
      if (!keep(x, y)) continue;
      ++ink.count;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
    }
  }
  return ink;
}

// The side margin each template keeps, in pixels of a page W wide.
double side_of(const QString& tmpl, int W) {
  const double u = W / 100.0;
  if (tmpl == "now_playing") return int(8 * u);
  if (tmpl == "frame") return int(4 * u) + 4 * u;
  if (tmpl == "polaroid") return (W - int(W * 0.8)) / 2.0;
  return 6 * u;
}

// The turned polaroid card on a page W wide: its canvas size.
QSize turned_card(int W) {
  const int fw = int(W * 0.8), fh = int(fw * 1.2);
  const double t = qDegreesToRadians(3.0), c = std::cos(t), s = std::sin(t);
  const double ex = (fw * c + fh * s) / 2, ey = (fw * s + fh * c) / 2;
  return QSize(int(std::ceil(fw / 2.0 + ex) - std::floor(fw / 2.0 - ex)),
               int(std::ceil(fh / 2.0 + ey) - std::floor(fh / 2.0 - ey)));
}

// Where a pixel of the page lies on the polaroid card, turned back by 3°.
QPointF on_card(const QSize& page, int x, int y) {
  const int W = page.width(), H = page.height();
  const int fw = int(W * 0.8), fh = int(fw * 1.2);
  const QSize r = turned_card(W);
  const double t = qDegreesToRadians(3.0), c = std::cos(t), s = std::sin(t);
  const double cx = std::floor((W - r.width()) / 2.0) + r.width() / 2.0, cy = int(H * 0.12) + r.height() / 2.0;
  const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
  return {fw / 2.0 + dx * c + dy * s, fh / 2.0 - dx * s + dy * c};
}

}  // namespace

TEST(StandeeFit, LongTextsKeepInsideEveryTemplate) {
  auto cat = faces();
  const int TOL = 2;  // antialiased edge pixels
  for (const auto& [size, wh] : standee::SIZES()) {
    for (const auto& [tmpl, label] : standee::TEMPLATES()) {
      const StandeeSpec full = long_spec(tmpl, size);
      const QImage page = standee::render(full, 520);
      const int W = page.width();
      const double side = side_of(tmpl, W);
      const int fw = int(W * 0.8), off = int(fw * 0.05);
      const int card_bottom = int(page.height() * 0.12) + turned_card(W).height() + int(2 * W / 100.0);
      Ink all;
      for (const auto& [field, empty] : fields()) {
        StandeeSpec less = full;
        empty(less);
        const QImage other = standee::render(less, 520);
        const std::string what = tmpl.toStdString() + " " + size.toStdString() + " " + field;
        if (tmpl == "polaroid") {
          // The caption keeps inside the card's border; the lines under the
          // card keep to the card's width.
          const Ink cap = changed(page, other, [&](int, int y) { return y < card_bottom; });
          for (int y = 0; y < card_bottom && cap.count; ++y)
            for (int x = 0; x < W; ++x) {
              const uchar* pa = page.constScanLine(y) + 3 * x;
              const uchar* pb = other.constScanLine(y) + 3 * x;
              if (std::equal(pa, pa + 3, pb)) continue;
              const QPointF q = on_card(page.size(), x, y);
              EXPECT_GE(q.x(), off - TOL) << what << " at " << x << "," << y;
              EXPECT_LE(q.x(), fw - off + TOL) << what << " at " << x << "," << y;
            }
          const Ink under = changed(page, other, [&](int, int y) { return y >= card_bottom; });
          if (under.count) {
            EXPECT_GE(under.left, side - TOL) << what;
            EXPECT_LE(under.right, W - side + TOL) << what;
          }
          continue;
        }
        const Ink ink = changed(page, other, [](int, int) { return true; });
        if (!ink.count) continue;
        EXPECT_GE(ink.left, side - TOL) << what;
        EXPECT_LE(ink.right, W - side + TOL) << what;
        all.count += ink.count;
        all.left = std::min(all.left, ink.left);
        all.right = std::max(all.right, ink.right);
      }
      // The longest line still spans most of its room: shrunk to fit, no more.
      if (tmpl != "polaroid") {
        ASSERT_GT(all.count, 0) << tmpl.toStdString();
        EXPECT_GT(all.right - all.left, 0.85 * (W - 2 * side)) << tmpl.toStdString() << " " << size.toStdString();
      }
    }
  }
}

TEST(StandeeFit, PolaroidCaptionAtPrintSize) {
  auto cat = faces();
  StandeeSpec s = long_spec("polaroid", "A3 29.7x42");
  s.dpi = 150;
  const QImage page = standee::render(s);
  StandeeSpec less = s;
  less.subtitle.clear();
  const QImage other = standee::render(less);
  const int W = page.width(), fw = int(W * 0.8), off = int(fw * 0.05);
  int n = 0;
  double lo = 1e9, hi = -1e9;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < W; ++x) {
      const uchar* pa = page.constScanLine(y) + 3 * x;
      const uchar* pb = other.constScanLine(y) + 3 * x;
      if (std::equal(pa, pa + 3, pb)) continue;
      const QPointF q = on_card(page.size(), x, y);
      lo = std::min(lo, q.x());
      hi = std::max(hi, q.x());
      ++n;
    }
  ASSERT_GT(n, 0);
  EXPECT_GE(lo, off - 2);
  EXPECT_LE(hi, fw - off + 2);
  EXPECT_GT(hi - lo, 0.8 * (fw - 2 * off));
}
