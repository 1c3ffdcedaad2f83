// Long Vietnamese texts on every template and size: each text shrinks until
// its ink lies inside the width it is drawn in and inside the board's height,
// clear of the player's controls. The ink of a text is what changes on the
// rendered page when that text is emptied.
#include "standeekit.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFontDatabase>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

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

// Whether a template draws the record's field (on a board tall enough for
// the lyric block, for the lyrics).
bool draws(const QString& tmpl, const std::string& field, bool tall) {
  if (field == "lyrics") return tmpl == "now_playing" && tall;
  if (field == "title") return tmpl != "welcome" && tmpl != "arch" && tmpl != "split" && tmpl != "names";
  if (field == "welcome") return tmpl == "arch" || tmpl == "split" || tmpl == "names";
  return true;
}

struct Ink {
  int count = 0;
  int left = INT_MAX, right = INT_MIN;  // columns
  int top = INT_MAX, bottom = INT_MIN;  // rows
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
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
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

// The drawn controls of the player below its photo (bar, knob, times,
// buttons and "NOW PLAYING"): what a page without typed texts shows there,
// widened by `grow` pixels. The date-place line's separator, which moves
// when blanks go before it, is left out.
std::vector<bool> controls(const StandeeSpec& full, const QImage& page, int grow) {
  StandeeSpec bare = full;
  bare.title.clear();
  bare.subtitle.clear();
  bare.date.clear();
  bare.place.clear();
  bare.lyrics = {QString()};
  const QImage im = standee::render(bare, page.width());
  bare.date = QString(24, QChar(' '));
  const QImage moved = standee::render(bare, page.width());
  const int W = im.width(), H = im.height();
  const double u = W / 100.0;
  const int below = int(10 * u) + int((W - 2 * int(8 * u)) * 1.05);
  const QColor c(full.bg);
  const uchar bg[3] = {uchar(c.red()), uchar(c.green()), uchar(c.blue())};
  std::vector<bool> mask(size_t(W) * H, false);
  for (int y = below + 1; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const uchar* px = im.constScanLine(y) + 3 * x;
      if (std::equal(px, px + 3, bg) || !std::equal(px, px + 3, moved.constScanLine(y) + 3 * x)) continue;
      for (int yy = std::max(0, y - grow); yy <= std::min(H - 1, y + grow); ++yy)
        for (int xx = std::max(0, x - grow); xx <= std::min(W - 1, x + grow); ++xx) mask[size_t(yy) * W + xx] = true;
    }
  return mask;
}

// Qt's font engines start afresh: glyph edges may otherwise differ by a few
// levels with the fonts drawn before.
void cold_font_cache() {
  static const QByteArray data = [] {
    QFile f(dejavu("DejaVuSansMono.ttf"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  QFontDatabase::removeApplicationFont(QFontDatabase::addApplicationFontFromData(data));
}

}  // namespace

// Every typed text the template draws shows on the page, inside the width it
// is drawn in, inside the board's height (the frame: inside its inner
// border; the polaroid caption: on the card below its photo), and clear of
// the player's controls.
TEST(StandeeFit, LongTextsKeepInsideEveryTemplate) {
  auto cat = faces();
  const int TOL = 2;  // antialiased edge pixels
  for (const auto& [size, wh] : standee::SIZES()) {
    const bool tall = wh.second / wh.first > 2;
    for (const auto& [tmpl, label] : standee::TEMPLATES()) {
      const StandeeSpec full = long_spec(tmpl, size);
      const QImage page = standee::render(full, 520);
      const int W = page.width(), H = page.height();
      const double u = W / 100.0;
      const double side = side_of(tmpl, W);
      // Rows the texts keep to: the board less 2 u, the frame's inner border less 1 u.
      double top = 2 * u, bottom = H - 2 * u;
      if (tmpl == "frame") {
        top = int(4 * u) + 1.6 * u + u;
        bottom = H - top;
      }
      const int fw = int(W * 0.8), off = int(fw * 0.05), inner = fw - int(fw * 0.1);
      const int card_bottom = int(page.height() * 0.12) + turned_card(W).height() + int(2 * W / 100.0);
      const std::vector<bool> keys = tmpl == "now_playing" ? controls(full, page, 2) : std::vector<bool>();
      Ink all;
      for (const auto& [field, empty] : fields()) {
        StandeeSpec less = full;
        empty(less);
        const QImage other = standee::render(less, 520);
        const std::string what = tmpl.toStdString() + " " + size.toStdString() + " " + field;
        if (tmpl == "polaroid") {
          // The caption keeps inside the card's border, below its photo; the
          // lines under the card keep to the card's width and to the board.
          const Ink cap = changed(page, other, [&](int, int y) { return y < card_bottom; });
          for (int y = 0; y < card_bottom && cap.count; ++y)
            for (int x = 0; x < W; ++x) {
              const uchar* pa = page.constScanLine(y) + 3 * x;
              const uchar* pb = other.constScanLine(y) + 3 * x;
              if (std::equal(pa, pa + 3, pb)) continue;
              const QPointF q = on_card(page.size(), x, y);
              EXPECT_GE(q.x(), off - TOL) << what << " at " << x << "," << y;
              EXPECT_LE(q.x(), fw - off + TOL) << what << " at " << x << "," << y;
              EXPECT_GE(q.y(), off + inner - TOL) << what << " at " << x << "," << y;
              EXPECT_LE(q.y(), int(fw * 1.2) - off + TOL) << what << " at " << x << "," << y;
            }
          const Ink under = changed(page, other, [&](int, int y) { return y >= card_bottom; });
          EXPECT_EQ(cap.count > 0 || under.count > 0, draws(tmpl, field, tall)) << what << " shows";
          if (under.count) {
            EXPECT_GE(under.left, side - TOL) << what;
            EXPECT_LE(under.right, W - side + TOL) << what;
            EXPECT_LE(under.bottom, bottom + TOL) << what;
          }
          continue;
        }
        int touching = 0;
        const Ink ink = changed(page, other, [&](int x, int y) {
          if (!keys.empty() && keys[size_t(y) * W + x]) ++touching;
          return true;
        });
        EXPECT_EQ(ink.count > 0, draws(tmpl, field, tall)) << what << " shows";
        if (!ink.count) continue;
        EXPECT_GE(ink.left, side - TOL) << what;
        EXPECT_LE(ink.right, W - side + TOL) << what;
        EXPECT_GE(ink.top, top - TOL) << what;
        EXPECT_LE(ink.bottom, bottom + TOL) << what;
        EXPECT_EQ(touching, 0) << what << " on the player's controls";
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

// Where nothing overflows, the page is what it always was: every template
// on the tall boards, with long texts and with the record's defaults, at
// preview and thumbnail widths.
TEST(StandeeFit, TallBoardsUnchanged) {
  auto cat = faces();
  // SHA-1 prefixes of the pages as drawn before short boards were fitted.
  const std::map<std::string, std::string> want = {
      {"arch default 156", "ef9777cb2efbe5d8"},
      {"arch default 520", "ff60853b7cc1ab64"},
      {"arch long 156", "8bebbb6f9865c69a"},
      {"arch long 520", "e548b0ddfc4262af"},
      {"class_of default 156", "e4e5035db89fe052"},
      {"class_of default 520", "32aa7f4b92ba5163"},
      {"class_of long 156", "4f50e5a56de8d379"},
      {"class_of long 520", "a1957ab7be31b8bb"},
      {"frame default 156", "7ec024ef10900712"},
      {"frame default 520", "11519d8fcdad641a"},
      {"frame long 156", "9d905e13db1fd1e8"},
      {"frame long 520", "16b7dc4277bf2ac6"},
      {"names default 156", "74fdffba71950cfb"},
      {"names default 520", "be73df5629c3a561"},
      {"names long 156", "0a5b1678678b5eaf"},
      {"names long 520", "3085416c4092f39f"},
      {"now_playing default 156", "12fa613ba670ec72"},
      {"now_playing default 520", "455cf1c0f0fccaa9"},
      {"now_playing long 156", "013725b3248124e5"},
      {"now_playing long 520", "55227e5eece02759"},
      {"polaroid default 156", "5b4bd8662ba2ff8a"},
      {"polaroid default 520", "03d2f5cc143c583a"},
      {"polaroid long 156", "c6d3fb8bee7f1ff1"},
      {"polaroid long 520", "535c10f48cd3c4bd"},
      {"split default 156", "e177769c3c373d2e"},
      {"split default 520", "76fc309484cac983"},
      {"split long 156", "b6d8c82b7e0e0b77"},
      {"split long 520", "2ae1387c7c03ef95"},
      {"welcome default 156", "b7294c1df0f2e21f"},
      {"welcome default 520", "923c4729b3ac27ab"},
      {"welcome long 156", "69032eb2dd1d1627"},
      {"welcome long 520", "5687b22477efb9aa"},
  };
  for (const char* size : {"60x160 cm", "45x120 cm"})
    for (const auto& [tmpl, label] : standee::TEMPLATES())
      for (const bool longer : {true, false})
        for (const int width : {520, 156}) {
          StandeeSpec s = long_spec(tmpl, size);
          if (!longer) {
            s = StandeeSpec();
            s.template_ = tmpl;
            s.size = size;
          }
          cold_font_cache();
          const QImage im = standee::render(s, width);
          QCryptographicHash h(QCryptographicHash::Sha1);
          for (int y = 0; y < im.height(); ++y)
            h.addData(QByteArrayView(reinterpret_cast<const char*>(im.constScanLine(y)), 3 * im.width()));
          const std::string key = tmpl.toStdString() + (longer ? " long " : " default ") + std::to_string(width);
          const std::string got = h.result().toHex().left(16).toStdString();
          const auto it = want.find(key);
          EXPECT_EQ(got, it == want.end() ? std::string() : it->second) << key << " on " << size;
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
  // The place line, the lowest, ends above the page's edge.
  less = s;
  less.place.clear();
  const Ink place = changed(page, standee::render(less), [](int, int) { return true; });
  ASSERT_GT(place.count, 0);
  EXPECT_LE(place.bottom, page.height() - 2 * W / 100.0);
}
