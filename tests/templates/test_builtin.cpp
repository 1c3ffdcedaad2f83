// The shipped template set: enough of it in every genre, and drawn the way
// print asks (frames clear of the spine, one gap, texts in the safe zone and
// off the photos, the sample couples and the studio line marked).
#include "couple/couple.h"
#include "render/render.h"
#include "support/jsonio.h"
#include "support/paths.h"
#include "templates/store.h"
#include "templates/templates.h"
#include "wordbox/wordbox.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QMap>

#include <cmath>

namespace {

TEST(BuiltinTemplates, FortyOrMoreAcrossEveryGenre) {
  templates::_reset_cache();
  const auto all = templates::index();
  ASSERT_GE(all.size(), 40u);
  QMap<QString, int> per_genre;
  for (const auto& e : all) {
    ++per_genre[e.genre];
    EXPECT_FALSE(e.id.startsWith("user:"));
    EXPECT_GE(e.n, 1);
    EXPECT_LE(e.n, 8);
  }
  for (const auto& [key, label] : templates::GENRES()) {
    if (key == "all" || key == "cua_toi") continue;
    EXPECT_GE(per_genre.value(key), 3) << qPrintable(key);
  }
  EXPECT_EQ(per_genre.value("cua_toi"), 0);
  // Every album size offers whole-spread templates when fitting strictly.
  for (const auto& [label, size] : project::ALBUM_SIZES()) {
    const auto c = templates::candidates(size.first / size.second, "all");
    bool full = false;
    for (const auto& e : c) full = full || e.fit == "full";
    EXPECT_TRUE(full) << qPrintable(label);
  }
}

struct Drawn {
  templates::Entry e;
  project::Project prj;
  project::Spread s;
  int W = 0, H = 0;
};

std::vector<Drawn> drawn_set() {
  std::vector<Drawn> out;
  for (const auto& e : templates::index()) {
    Drawn d{e, project::Project(30.0 * e.aspect, 30.0), {}, 0, 1200};
    d.W = int(std::lround(d.H * e.aspect));
    templates::apply(d.prj, d.s, e.id, "full", {});
    out.push_back(std::move(d));
  }
  return out;
}

bool overlaps(const render::Box& a, const render::Box& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

TEST(BuiltinTemplates, FramesKeepOffTheSpineAndShareOneGap) {
  for (const Drawn& d : drawn_set()) {
    SCOPED_TRACE(d.e.name.toStdString());
    const bool dbl = pages::is_double_page(d.e.aspect);
    std::vector<render::Box> boxes;
    for (const auto& c : d.s.cells) {
      EXPECT_TRUE(c.fixed);
      const render::Box b = render::cell_px(d.s, c, d.W, d.H);
      boxes.push_back(b);
      EXPECT_GE(b.x0, 0);
      EXPECT_LE(b.x1, d.W);
      if (dbl && b.x0 < d.W / 2.0 - 1 && b.x1 > d.W / 2.0 + 1) {
        EXPECT_TRUE(b.x0 <= 0 && b.x1 >= d.W) << "only a full-spread hero crosses the spine";
      }
      if (dbl && !(b.x0 <= 0 && b.x1 >= d.W)) {
        // A frame that does not bleed to the spine keeps 1.5 cm from it.
        const double spine = d.W / 2.0, keep = d.H * 1.5 / 30.0;
        const bool bleeds = std::abs(b.x1 - spine) <= 1 || std::abs(b.x0 - spine) <= 1;
        if (!bleeds) {
          EXPECT_GE(std::min(std::abs(b.x0 - spine), std::abs(b.x1 - spine)), keep - 1);
        }
      }
    }
    // Distances between neighbouring frames: all the same.
    std::vector<double> gaps;
    for (size_t i = 0; i < boxes.size(); ++i)
      for (size_t j = 0; j < boxes.size(); ++j) {
        const auto &a = boxes[i], &b = boxes[j];
        if (a.x0 < b.x1 && b.x0 < a.x1 && b.y0 >= a.y1 && b.y0 - a.y1 < d.H * 0.05) gaps.push_back(b.y0 - a.y1);
        if (a.y0 < b.y1 && b.y0 < a.y1 && b.x0 >= a.x1 && b.x0 - a.x1 < d.H * 0.05) gaps.push_back(b.x0 - a.x1);
      }
    for (double g : gaps) EXPECT_NEAR(g, gaps.front(), 1.5);
  }
}

TEST(BuiltinTemplates, TextsStayInTheSafeZoneAndOffThePhotos) {
  const auto& couples = couple::SAMPLE_COUPLES();
  int couple_texts = 0, studio_texts = 0;
  for (const Drawn& d : drawn_set()) {
    SCOPED_TRACE(d.e.name.toStdString());
    const double safe = d.H * 0.8 / 30.0;  // 8 mm on a 30 cm page
    const bool dbl = pages::is_double_page(d.e.aspect);
    for (const auto& t : d.s.texts) {
      SCOPED_TRACE(t.text.toStdString());
      const render::Box b = render::text_bbox(t, d.W, d.H);
      EXPECT_GE(b.x0, safe);
      EXPECT_LE(b.x1, d.W - safe);
      EXPECT_GE(b.y0, safe * 0.5);  // the studio line sits low but inside the trim
      EXPECT_LE(b.y1, d.H - safe * 0.5);
      if (dbl) {
        EXPECT_FALSE(b.x0 < d.W / 2.0 && b.x1 > d.W / 2.0) << "no text across the spine";
      }
      if (!t.shadow) {
        for (const auto& c : d.s.cells) EXPECT_FALSE(overlaps(b, render::cell_px(d.s, c, d.W, d.H)));
      }
      if (templates::is_studio_place(t)) {
        ++studio_texts;
        EXPECT_EQ(t.text, "TÊN STUDIO");
      }
      bool is_couple = false;
      for (const auto& [bride, groom] : couples)
        is_couple = is_couple || QString(t.text).replace("\n&\n", " & ") == couple::couple_string(bride, groom);
      if (is_couple) ++couple_texts;
      if (t.text.contains(" & ") || t.text.contains("\n&\n")) {
        EXPECT_TRUE(is_couple) << "names come from the sample couples";
      }
    }
  }
  EXPECT_GE(couple_texts, 8);
  EXPECT_GE(studio_texts, 8);
}

// At every album size a template fits (the widest tolerance the browser
// and the automatic album use), on every page it goes on, its texts keep
// 3 mm of the print from each outer trim edge, measured as the check before
// export measures them.
TEST(BuiltinTemplates, TextsKeepClearOfTheTrimAtEveryAlbumSizeTheyFit) {
  templates::_reset_cache();
  int tried = 0;
  for (const auto& e : templates::index()) {
    for (const auto& [label, size] : project::ALBUM_SIZES()) {
      const double A = size.first / size.second;
      const auto [fit, d] = templates::fit_score(e.aspect, A);
      if (d > 0.6) continue;
      for (const QString& region : fit == "full" ? QStringList{"full"} : QStringList{"left", "right"}) {
        SCOPED_TRACE((e.name + " · " + label + " · " + region).toStdString());
        project::Project prj(size.first, size.second);
        project::Spread s;
        templates::apply(prj, s, e.id, region, {});
        const int W = wordbox::W_PX, H = wordbox::raster_height(A);
        for (const auto& t : s.texts) {
          if (t.hidden || t.text.trimmed().isEmpty()) continue;
          ++tried;
          const render::Box b = render::text_bbox(t, W, H);
          EXPECT_TRUE(wordbox::keeps_trim(prj, b, W, H))
              << t.text.toStdString() << " " << b.x0 << "," << b.y0 << " " << b.x1 << "," << b.y1 << " of " << W
              << "x" << H;
        }
      }
    }
  }
  EXPECT_GT(tried, 100);
}

}  // namespace
