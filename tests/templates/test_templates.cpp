/*
 * Checks how the studio's marks on a project are found, hidden and shown again. The album under
 * test mixes real studio places with look-alikes, and set_logo_visible must change the first and
 * leave the second alone. Its return value, the hidden flags and use_logo are checked together,
 * after each switch.
 */
#include "blocks/blocks.h"
#include "templates/templates.h"

#include <gtest/gtest.h>

namespace {

// A text item that is only an image: everything but png keeps its default.
project::TextItem image_item(const QString& png) {
  project::TextItem t;
  t.png = png;
  return t;
}

}  // namespace

TEST(Templates, StudioNameIsEmptyUntilSet) { EXPECT_EQ(templates::STUDIO_NAME, QString()); }

TEST(Templates, LogoSwitchHidesAndShowsEveryStudioPlace) {
  const QString sign = blocks::save_png("cl", blocks::SIGN_STYLES()[0], "Ảnh Việt", "#222222", "#c62828");
  const QString couple = blocks::save_png("cd", blocks::COUPLE_STYLES()[0], "A|B|", "#222222", "#c62828");
  project::Project prj;
  prj.spreads.resize(2);
  project::TextItem logo("Logo Studio", 0.9, 0.9);
  // This id is the mark. The second spread has the same words without it, and that text must stay
  // visible.
  logo.id = templates::studio_text_id();
  // The last item is a picture whose file name merely starts with "cl-"; it must not be taken for
  // a signature block.
  prj.spreads[0].texts = {logo, image_item(sign), image_item(couple), project::TextItem("Mãi bên nhau", 0.5, 0.5),
                          image_item("/home/khoi/Pictures/cl-logo.png")};
  prj.spreads[1].texts = {image_item(sign), project::TextItem("Logo Studio", 0.2, 0.2)};
  // Only the marked text and the two signature blocks are the studio's.
  const std::vector<std::pair<int, int>> places = {{0, 0}, {0, 1}, {1, 0}};

  // The result counts places over all spreads: two on the first and one on the second.
  EXPECT_EQ(templates::set_logo_visible(prj, false), 3);
  EXPECT_FALSE(prj.use_logo);
  for (size_t s = 0; s < prj.spreads.size(); ++s)
    for (size_t i = 0; i < prj.spreads[s].texts.size(); ++i) {
      const bool studio = std::find(places.begin(), places.end(), std::pair<int, int>(int(s), int(i))) != places.end();
      EXPECT_EQ(prj.spreads[s].texts[i].hidden, studio) << s << " " << i;
    }
  // Hiding sets a flag and removes nothing, so showing can bring the same items back.
  EXPECT_EQ(prj.spreads[0].texts.size(), 5u);
  EXPECT_EQ(prj.spreads[1].texts.size(), 2u);

  EXPECT_EQ(templates::set_logo_visible(prj, true), 3);
  EXPECT_TRUE(prj.use_logo);
  for (const auto& sp : prj.spreads)
    for (const auto& t : sp.texts) EXPECT_FALSE(t.hidden);

  // The mark survives the file form.
  const project::Project back = project::Project::from_dict(prj.to_dict());
  EXPECT_TRUE(templates::is_studio_place(back.spreads[0].texts[0]));
  EXPECT_FALSE(templates::is_studio_place(back.spreads[1].texts[1]));
}

TEST(Templates, AnAlbumWithoutStudioPlacesCountsNone) {
  project::Project prj;
  // The setting changes even when there is nothing to hide.
  EXPECT_EQ(templates::set_logo_visible(prj, false), 0);
  EXPECT_FALSE(prj.use_logo);
}
