/*
 * Checks how a list of font names becomes a font file, how a photo or its placeholder fills a box,
 * and where centred text lands. A Catalogue stands in for the installed fonts while it is in
 * scope, so a lookup made through standee::_font can be traced to one known file and, where
 * needed, to the names and size that were asked for. The last two tests use the machine's real
 * fonts instead. Font sources are shared by the whole process, so those tests first set an empty
 * FontSources.
 */
#include "standeekit.h"

#include "pixelgate/pixelgate.h"
#include "testkit/fixtures.h"
#include "testkit/fontkit.h"

#include "support/paths.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

using standeekit::Catalogue;

namespace {

// The directory must stay the first member: the font paths below are initialised in declaration
// order and call dir.file. The copies are used by path, so the struct has to outlive the lookups
// made with them.
struct FontFiles {
  fixtures::TempDir dir;
  QString serif = fontkit::copy_dejavu("DejaVuSerif.ttf", dir.file("serif.ttf"));
  QString serif_b = fontkit::copy_dejavu("DejaVuSerif-Bold.ttf", dir.file("serifb.ttf"));
  QString sans = fontkit::copy_dejavu("DejaVuSans.ttf", dir.file("sans.ttf"));
  QString sans_b = fontkit::copy_dejavu("DejaVuSans-Bold.ttf", dir.file("sansb.ttf"));
  // The lambda writes the damaged file while the member is being initialised, so a path to it is
  // never handed out before the file exists.
  QString broken = [this] {
    fontkit::write_broken(dir.file("broken.ttf"));
    return dir.file("broken.ttf");
  }();
};

}  // namespace

// Each row lists installed fonts, the names asked for and the file expected back. In the first row
// TIMES is installed ahead of Georgia, yet Georgia's file wins: the order of the name list
// decides, not the order of installation.
TEST(StandeeFont, CandidatesFallbackAndBuiltin) {
  FontFiles f;
  const struct {
    const char* what;
    std::vector<std::pair<QString, QString>> fonts;
    QStringList names;
    int px;
    QString want;  // empty: the built-in font
    // Left empty, the row uses the plain sans file as fallback, so a result of f.sans means that
    // no candidate matched.
    QString fallback = {};
  } cases[] = {
      {"case ignored, first candidate wins", {{"TIMES", f.serif}, {"Georgia", f.serif_b}}, standee::SERIF(), 30,
       f.serif_b},
      {"later candidate", {{"arial", f.sans}}, standee::SANS(), 20, f.sans},
      {"whole names only", {{"georgiab", f.serif_b}, {"Georgia Bold", f.serif_b}}, QStringList{"georgia"}, 20,
       f.sans},
      {"damaged file passed over", {{"georgia", f.broken}, {"GEORGIA", f.serif}}, standee::SERIF(), 25, f.serif},
      {"damaged then next candidate", {{"georgia", f.broken}, {"times", f.serif_b}}, standee::SERIF(), 25, f.serif_b},
      {"every script font installed", {{"segoesc", f.sans}, {"UTM Scriptina KT", f.serif}, {"BucklaneScript", f.sans_b}},
       standee::SCRIPT(), 40, f.serif},
      {"empty list", {{"georgia", f.serif}}, QStringList{}, 18, f.sans},
      {"px 0", {{"georgia", f.serif}}, standee::SERIF(), 0, QString()},
      {"broken fallback", {}, standee::SERIF(), 20, QString(), f.broken},
  };
  for (const auto& c : cases) {
    // The bold fallback is a different file from the regular one, so a lookup that wrongly took
    // the bold one would show up in the file name.
    Catalogue cat(c.fonts, c.fallback.isEmpty() ? f.sans : c.fallback, f.sans_b);
    const imaging::Font font = standee::_font(c.names, c.px);
    EXPECT_EQ(font.file(), c.want) << c.what;
    // The built-in font reports 11 px whatever was asked: the row with px 0 and the broken
    // fallback row at 20 both expect 11.
    EXPECT_EQ(font.px(), c.want.isEmpty() ? 11 : c.px) << c.what;
  }
  // A fallback that throws gives the built-in font too.
  standee::testing::FontSources throwing;
  throwing.list_fonts = [] { return std::vector<std::pair<QString, QString>>{}; };
  throwing.default_font = [](bool) -> QString { throw std::runtime_error("no fallback"); };
  standee::testing::set_font_sources(throwing);
  EXPECT_TRUE(standee::_font(standee::SANS_B(), 20, true).file().isEmpty());
  // Puts the machine's own fonts back, since the throwing functions would otherwise stay in force
  // for later tests in this process.
  standee::testing::set_font_sources({});
}

TEST(StandeeFont, NameFontByStyle) {
  FontFiles f;
  // Style names match exactly: "Script" with a capital and the unknown "x" both take the bold
  // serif list.
  const struct {
    const char* style;
    QString want;
  } cases[] = {{"script", f.serif}, {"sans", f.sans_b}, {"serif", f.serif_b}, {"Script", f.serif_b}, {"x", f.serif_b}};
  for (const auto& c : cases) {
    // No candidate installed: the fallback's weight shows which list ran.
    Catalogue cat({}, f.serif, f.serif_b);
    standee::StandeeSpec spec;
    spec.font = c.style;
    EXPECT_EQ(standee::_name_font(spec, 24).file(), c.style == QString("sans") ? f.serif_b : c.want) << c.style;
    // One lookup per call, which also makes the reads of asked()[0] below valid.
    ASSERT_EQ(cat.asked().size(), 1u);
    // The style is a plain C string, so comparing it with a QString compares the text and not the
    // pointers.
    const QStringList want_list = c.style == QString("script") ? standee::SCRIPT()
                                  : c.style == QString("sans") ? standee::SANS_B()
                                                               : standee::SERIF_B();
    EXPECT_EQ(cat.asked()[0].names, want_list) << c.style;
    // Only the script list is asked for without bold, which is why its fallback above is the
    // regular file.
    EXPECT_EQ(cat.asked()[0].bold, c.style != QString("script")) << c.style;
  }
}

TEST(StandeePhoto, PlaceholderColourAndLabelSize) {
  FontFiles f;
  Catalogue cat({{"segoeuib", f.sans_b}});
  // The label does not simply scale with the box: 21 px at a width of 300 would give 7 px at 100,
  // but 12 is expected.
  const struct {
    int w, h, label_px;
  } cases[] = {{300, 600, 21}, {100, 80, 12}};
  for (const auto& c : cases) {
    const QImage im = standee::_photo(QString(), c.w, c.h);
    ASSERT_EQ(im.size(), QSize(c.w, c.h));
    ASSERT_EQ(im.format(), QImage::Format_RGB888);
    EXPECT_EQ(standeekit::at(im, 1, 1), QColor(205, 198, 190));
    // The label exactly as the sans bold font of that size draws it.
    QImage ref(c.w, c.h, QImage::Format_RGB888);
    ref.fill(QColor(205, 198, 190));
    QPainter p(&ref);
    p.setRenderHint(QPainter::Antialiasing);
    imaging::Font::open(f.sans_b, c.label_px)
        ->draw(p, QPointF(c.w / 2.0, c.h / 2.0), QStringLiteral("ẢNH CỦA BẠN"), QColor(120, 110, 100),
               imaging::Anchor::Middle);
    p.end();
    EXPECT_EQ(im, ref) << c.w;
    // The catalogue is shared by both rows and keeps earlier requests, so the last entry belongs
    // to this row.
    EXPECT_EQ(cat.px_of(standee::SANS_B()).back(), c.label_px);
  }
}

TEST(StandeePhoto, CoverCropRgbaAndMissingFile) {
  fixtures::TempDir dir;
  // Three bands across a landscape photo: a portrait box shows only the middle one.
  cv::Mat bands(100, 300, CV_8UC3);
  // OpenCV stores blue, green, red, so these bands are red, green and blue from left to right.
  bands.colRange(0, 100).setTo(cv::Scalar(0, 0, 255));
  bands.colRange(100, 200).setTo(cv::Scalar(0, 255, 0));
  bands.colRange(200, 300).setTo(cv::Scalar(255, 0, 0));
  cv::imwrite(dir.file("bands.png").toStdString(), bands);
  // The box has the photo's height, so nothing is scaled and columns 125 to 174 remain, well
  // inside the green band.
  const QImage crop = standee::_photo(dir.file("bands.png"), 50, 100);
  ASSERT_EQ(crop.size(), QSize(50, 100));
  for (int x : {0, 25, 49})
    for (int y : {0, 50, 99}) EXPECT_LE(standeekit::diff(standeekit::at(crop, x, y), QColor(0, 255, 0)), 2) << x;
  // A wider box reaches into the outer bands equally on both sides.
  const QImage wide = standee::_photo(dir.file("bands.png"), 200, 100);
  // A 200 px box keeps columns 50 to 249, that is 50 px of red, the green band and 50 px of blue.
  EXPECT_EQ(standeekit::at(wide, 0, 50), QColor(255, 0, 0));
  EXPECT_EQ(standeekit::at(wide, 199, 50), QColor(0, 0, 255));

  // A half-transparent photo, enlarged: RGB of the box's size, alpha dropped.
  cv::Mat rgba(10, 20, CV_8UC4, cv::Scalar(50, 50, 200, 128));
  cv::imwrite(dir.file("alpha.png").toStdString(), rgba);
  const QImage a = standee::_photo(dir.file("alpha.png"), 300, 200);
  ASSERT_EQ(a.size(), QSize(300, 200));
  EXPECT_EQ(a.format(), QImage::Format_RGB888);
  EXPECT_LE(standeekit::diff(standeekit::at(a, 150, 100), QColor(200, 50, 50)), 1);

  // A missing file raises the loader's own error, no placeholder.
  std::string loader;
  // The expected text is taken from the loader itself, so the test does not depend on its wording.
  try {
    pixelgate::load(dir.file("missing.jpg"), 200);
  } catch (const pixelgate::LoadError& e) {
    loader = e.what();
  }
  // Without this, a loader that did not throw would leave an empty string to compare with.
  ASSERT_FALSE(loader.empty());
  try {
    standee::_photo(dir.file("missing.jpg"), 100, 100);
    ADD_FAILURE() << "no error";
  } catch (const pixelgate::LoadError& e) {
    EXPECT_EQ(std::string(e.what()), loader);
  }
}

TEST(StandeeCenter, MiddleOfOddWidth) {
  Catalogue cat;
  QImage im(101, 60, QImage::Format_RGB888);
  im.fill(Qt::white);
  QPainter d(&im);
  // With no names given, the lookup goes straight to the catalogue's regular fallback.
  const imaging::Font f = standee::_font({}, 30);
  standee::_center(d, 30, QStringLiteral("IIII"), f, Qt::black, 101);
  // Painting has to be finished before the pixels are read.
  d.end();
  // Ink-weighted centre of the glyphs.
  double sx = 0, sy = 0, sw = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 101; ++x) {
      // Black text on white: the darker the pixel, the more ink it holds, so antialiased edges
      // count in part. Adding 0.5 measures from pixel centres, which puts the middle of 101
      // columns at 50.5.
      const double w = 255 - standeekit::at(im, x, y).red();
      sx += w * (x + 0.5);
      sy += w * (y + 0.5);
      sw += w;
    }
  ASSERT_GT(sw, 0);
  EXPECT_NEAR(sx / sw, 50.5, 0.6);
  // The baseline lies (ascent - descent) / 2 below the middle; capitals
  // stand on it.
  const double cap = QFontMetricsF(f.qfont()).capHeight();
  // Capitals reach from the baseline up by the cap height, and y grows downwards, so their ink
  // centres half a cap height above the baseline.
  EXPECT_NEAR(sy / sw, 30 + (f.ascent() - f.descent()) / 2 - cap / 2, 1.0);
}

// On this machine's own fonts: the Windows names of the lists are answered
// by faces of their kind that draw every Vietnamese letter.
TEST(StandeeFont, CandidateListsFindInstalledFacesOfTheirKind) {
  fontkit::InstalledFonts installed;
  standee::testing::set_font_sources({});
  const struct {
    const char* list;
    QStringList names;
    QString face;
  } cases[] = {
      {"SERIF", standee::SERIF(), "CharisSIL-Regular"},
      {"SERIF_B", standee::SERIF_B(), "CharisSIL-Bold"},
      {"SCRIPT", standee::SCRIPT(), "texgyrechorus-mediumitalic"},
      {"SANS", standee::SANS(), "OpenSans-Regular"},
      {"SANS_B", standee::SANS_B(), "OpenSans-Bold"},
  };
  for (const auto& c : cases) {
    // The bold argument is left out, so the bold faces have to be found through the names in their
    // lists.
    const QString file = standee::_font(c.names, 40).file();
    EXPECT_EQ(QFileInfo(file).completeBaseName(), c.face) << c.list;
    EXPECT_EQ(file, fontkit::InstalledFonts::face(c.face)) << c.list;
    EXPECT_EQ(fontkit::missing_vietnamese(file), "") << c.list;
  }
}

TEST(StandeeFont, ScriptNamesAreDrawnInTheScriptFace) {
  fontkit::InstalledFonts installed;
  standee::testing::set_font_sources({});
  standee::StandeeSpec spec;
  spec.template_ = "frame";
  spec.font = "script";
  spec.subtitle = QStringLiteral("Mỹ Hạnh & Đức Thắng");
  // Has to be drawn before the catalogue below replaces the installed fonts.
  const QImage script = standee::render(spec, 520);
  // The same board with no script font installed: the names fall back.
  auto fonts = paths::list_fonts();
  QStringList script_names;
  for (const QString& n : standee::SCRIPT()) script_names << n.toLower();
  // Names are compared in lower case because the lookup ignores case too; a script font left in
  // under another spelling would still be found.
  std::erase_if(fonts, [&](const auto& e) { return script_names.contains(e.first.toLower()); });
  QImage fallback;
  {
    Catalogue cat(fonts, paths::default_font(false), paths::default_font(true));
    fallback = standee::render(spec, 520);
    // Shows that the second board did ask for the script list and had to fall back.
    EXPECT_FALSE(cat.px_of(standee::SCRIPT()).empty());
  }
  ASSERT_EQ(script.size(), fallback.size());
  // Only the names line differs: it stands 9 u under the photo, 6.5 u high.
  const int W = script.width(), H = script.height();
  const double u = W / 100.0;
  // At 520 × 1387 the photo starts at 277 and is 455 high, and 9 u is 46.8, so the names stand at
  // 778.8. The whole numbers are cut in two steps, as the sum would otherwise drift by a pixel.
  const double names_y = int(H * 0.2) + int(int(W * 0.7) * 1.25) + 9 * u;
  // Starting values outside the page let the first changed pixel set both limits.
  int first = H, last = -1, changed = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (standeekit::diff(standeekit::at(script, x, y), standeekit::at(fallback, x, y)) > 40) {
        first = std::min(first, y);
        last = std::max(last, y);
        ++changed;
      }
  EXPECT_GT(changed, 200);
  EXPECT_GE(first, names_y - 6.5 * u);
  EXPECT_LE(last, names_y + 6.5 * u);
  script.save(standeekit::output_dir() + "/frame_script_names.png");
  fallback.save(standeekit::output_dir() + "/frame_fallback_names.png");
}
