/*
 * Checks the size of a rendered page, the choice of template and the errors a caller gets. Sizes
 * are first asked of page_size alone, and only pages small enough are then drawn and measured.
 * Template choice is tested by comparing whole images, and errors by comparing their texts or
 * types with what the lower layers throw.
 */
#include "standeekit.h"

#include "pixelgate/pixelgate.h"
#include "render/render.h"
#include "support/usererror.h"
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

using standee::StandeeSpec;

namespace {

// Fields not set here keep the record's defaults, so the photo stays empty and the boards are
// drawn without a file.
StandeeSpec spec_of(const QString& tmpl, const QString& size = "60x160 cm", int dpi = 100) {
  StandeeSpec s;
  s.template_ = tmpl;
  s.size = size;
  s.dpi = dpi;
  return s;
}

}  // namespace

TEST(StandeeRender, PageSizes) {
  standeekit::Catalogue cat;
  const struct {
    const char* size;
    int dpi;
    std::optional<int> preview;
    // Print sizes are centimetres / 2.54 × dpi, rounded: 29.7 cm at 50 dpi is 584.6, so 585.
    // Preview heights follow the page's ratio, with halves going to the even number: width 3 gives
    // 4.5 and so 4, width 5 gives 7.5 and so 8. The unlisted 70x200 cm gets the 60x160 shape, and
    // a preview of 0 means print size.
    QSize want;
    bool draw;  // small enough to render in a test
  } cases[] = {
      {"60x160 cm", 100, std::nullopt, {2362, 6299}, false},
      {"45x120 cm", 100, std::nullopt, {1772, 4725}, false},
      {"60x90 cm", 100, std::nullopt, {2362, 3543}, false},
      {"A3 29.7x42", 100, std::nullopt, {1169, 1653}, false},
      {"60x160 cm", 300, std::nullopt, {7087, 18899}, false},
      {"A3 29.7x42", 50, std::nullopt, {585, 827}, true},
      {"A3 29.7x42", 50, 0, {585, 827}, true},
      {"60x160 cm", 100, 520, {520, 1387}, true},
      {"45x120 cm", 300, 520, {520, 1387}, true},
      {"60x90 cm", 100, 520, {520, 780}, true},
      {"A3 29.7x42", 100, 520, {520, 735}, true},
      {"60x160 cm", 100, 156, {156, 416}, true},
      {"60x90 cm", 100, 3, {3, 4}, true},
      {"60x90 cm", 100, 5, {5, 8}, true},
      {"70x200 cm", 100, 520, {520, 1387}, true},
  };
  for (const auto& c : cases) {
    const StandeeSpec s = spec_of("now_playing", c.size, c.dpi);
    EXPECT_EQ(standee::page_size(s, c.preview), c.want) << c.size << " " << c.dpi;
    // Large pages have their size checked above but are not drawn.
    if (!c.draw) continue;
    for (const char* t : {"now_playing", "polaroid", "class_of"}) {
      const QImage im = standee::render(spec_of(t, c.size, c.dpi), c.preview);
      EXPECT_EQ(im.size(), c.want) << t << " " << c.size;
      EXPECT_EQ(im.format(), QImage::Format_RGB888) << t;
    }
  }
}

TEST(StandeeRender, TemplateChoiceIsExact) {
  standeekit::Catalogue cat;
  const QImage class_of = standee::render(spec_of("class_of"), 156);
  for (const char* id : {"", "CLASS_OF", "Welcome", "nowplaying", "bogus"})
    EXPECT_EQ(standee::render(spec_of(id), 156), class_of) << id;
  // The other templates must look different, or the equal images above would prove nothing about
  // the fallback to class_of.
  for (const auto& [id, label] : standee::TEMPLATES())
    if (id != "class_of") EXPECT_NE(standee::render(spec_of(id), 156), class_of) << id.toStdString();
}

TEST(StandeeRender, ErrorsAreFinishedTexts) {
  standeekit::Catalogue cat;
  fixtures::TempDir dir;
  // hex_rgb's own error passes unchanged.
  StandeeSpec bad = spec_of("welcome");
  bad.accent = "#12345";
  std::string hex;
  try {
    ::render::hex_rgb("#12345");
  } catch (const UserError& e) {
    hex = e.what();
  }
  try {
    standee::render(bad, 156);
    ADD_FAILURE();
  } catch (const UserError& e) {
    EXPECT_EQ(e.what(), hex);
  }
  // The loader's error passes unchanged, for every template.
  for (const auto& [id, label] : standee::TEMPLATES()) {
    StandeeSpec s = spec_of(id);
    s.photo = dir.file("missing.jpg");
    EXPECT_THROW(standee::render(s, 156), pixelgate::LoadError) << id.toStdString();
  }
  // A page that memory cannot hold is refused with a sentence, never a crash.
  StandeeSpec huge = spec_of("class_of");
  // 60 cm at this dpi is 2362204.7 px and 160 cm is 6299212.6 px, which round to the numbers in
  // the message.
  huge.dpi = 100000;
  try {
    standee::render(huge);
    ADD_FAILURE();
  } catch (const UserError& e) {
    EXPECT_EQ(e.text(), QStringLiteral("Không đủ bộ nhớ để dựng standee 2362205×6299213 px — hãy giảm DPI."));
  }
  StandeeSpec none = spec_of("frame");
  // At 0 dpi the page would have no pixels, and this too must end in a UserError.
  none.dpi = 0;
  EXPECT_THROW(standee::render(none), UserError);
}
