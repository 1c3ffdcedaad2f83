/*
 * Checks the font catalogue, the name lookups and the font file readers against real files on
 * disk. The paths functions take no folder argument, so a test creates its fontkit object first,
 * fills the folders through it, and only then asks paths what it sees. That object has to stay
 * alive until the last lookup. Several tests change files between two calls and expect the next
 * call to notice, so results must not be carried over from an earlier reading. Expected values are
 * literal paths, group names and orders.
 */
#include "support/fontfiles.h"
#include "support/jsonio.h"
#include "support/paths.h"
#include "testkit/fixtures.h"
#include "testkit/fontkit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <future>
#include <vector>

using fixtures::TempDir;

namespace {

// These are compared with the catalogue's own group texts, so a changed wording there needs the
// same change here. Left to right they also follow the group order asserted below.
const QString SANS = "Không chân", SERIF = "Có chân", MONO = "Đơn cách", OTHER = "Khác";

// The scratch system folder: sans, bold sans, serif, mono (no Vietnamese
// marks), a collection whose first face is the serif, a broken font, a text
// file, and a sans copy in a sub-folder.
void fill_system(const fontkit::Folders& f) {
  fontkit::copy_dejavu("DejaVuSans.ttf", f.sys("DejaVuSans.ttf"));
  fontkit::copy_dejavu("DejaVuSans-Bold.ttf", f.sys("DejaVuSans-Bold.ttf"));
  fontkit::copy_dejavu("DejaVuSerif.ttf", f.sys("DejaVuSerif.ttf"));
  fontkit::copy_dejavu("DejaVuSansMono.ttf", f.sys("DejaVuSansMono.ttf"));
  fontkit::write_collection({fontkit::dejavu("DejaVuSerif.ttf"), fontkit::dejavu("DejaVuSans.ttf")}, f.sys("Pair.ttc"));
  fontkit::write_broken(f.sys("Hong.ttf"));
  fixtures::write_all(f.sys("readme.txt"), "fonts");
  // The oblique face below is the one font outside the top level; it appears in the catalogue only
  // if sub-folders are read too.
  QDir(f.system()).mkpath("more");
  fontkit::copy_dejavu("DejaVuSans-Oblique.ttf", f.sys("more/DejaVuSans-Oblique.ttf"));
}

// Matches the exact name, letter case included. The result points into `cat`, so the vector must
// outlive it; on a temporary it can only be compared with nullptr within the same expression.
const paths::FontRecord* record(const std::vector<paths::FontRecord>& cat, const QString& name) {
  for (const auto& r : cat)
    if (r.name == name) return &r;
  return nullptr;
}

}  // namespace

TEST(FontCatalog, RecordsGroupsAndOrderFromTheFolders) {
  fontkit::Folders f;
  fill_system(f);
  const auto cat = paths::font_catalog();
  struct Case {
    const char* name;
    QString group;
    bool vn;
  };
  // "Hong" is the broken file: it still gets a record, in the last group and with `vn` false,
  // instead of being dropped. "Pair" takes its group from the first face of the collection.
  const Case cases[] = {
      {"DejaVuSans", SANS, true},          {"DejaVuSans-Bold", SANS, true},  {"DejaVuSans-Oblique", SANS, true},
      {"DejaVuSerif", SERIF, true},        {"Pair", SERIF, true},            {"DejaVuSansMono", MONO, false},
      {"Hong", OTHER, false},
  };
  ASSERT_EQ(cat.size(), std::size(cases));  // readme.txt is not listed
  for (const Case& c : cases) {
    const auto* r = record(cat, c.name);
    // ASSERT rather than EXPECT, since the lines below dereference the pointer.
    ASSERT_NE(r, nullptr) << c.name;
    EXPECT_EQ(r->group, c.group) << c.name;
    // `vn` is optional, and wrapping the expected value keeps "not known" apart from "no": an
    // empty optional would fail even where false is wanted.
    EXPECT_EQ(r->vn, std::optional<bool>(c.vn)) << c.name;
    EXPECT_TRUE(QFileInfo(r->path).isFile()) << c.name;
  }
  std::vector<QString> names;
  for (const auto& r : cat) names.push_back(r.name);
  // Sorted by group first and by name within the group. The oblique face stands among the other
  // sans fonts although it lies in a sub-folder, and "Pair" follows "DejaVuSerif" for the same
  // reason.
  const std::vector<QString> order = {"DejaVuSans",  "DejaVuSans-Bold", "DejaVuSans-Oblique", "DejaVuSerif",
                                      "Pair",        "DejaVuSansMono",  "Hong"};
  EXPECT_EQ(names, order);
  EXPECT_EQ(paths::font_groups(), (QStringList{SANS, SERIF, MONO, OTHER}));
}

TEST(FontCatalog, CollectionIsDrawnWithItsFirstFace) {
  fontkit::Folders f;
  fill_system(f);
  const QStringList fams = fontfiles::families(f.sys("Pair.ttc"));
  // Stops here on an empty list, because first() needs at least one element.
  ASSERT_FALSE(fams.isEmpty());
  EXPECT_EQ(fams.first(), "DejaVu Serif");
  const auto face = fontfiles::first_face(f.sys("Pair.ttc"), 20);
  ASSERT_TRUE(face.has_value());
  EXPECT_EQ(face->family(), "DejaVu Serif");
  EXPECT_EQ(face->pixelSize(), 20);
  EXPECT_TRUE(fontfiles::families(f.sys("Hong.ttf")).isEmpty());
  // A broken file and a missing one give the same answer, no face at all, so callers need only one
  // check.
  EXPECT_FALSE(fontfiles::first_face(f.sys("Hong.ttf"), 20).has_value());
  EXPECT_FALSE(fontfiles::first_face(f.sys("missing.ttf"), 20).has_value());
}

TEST(FontCatalog, FactsAreKeptByPathAndModificationTime) {
  fontkit::Folders f;
  fill_system(f);
  // Reads the whole catalogue anew on each call. The flag is returned by value because the record
  // dies with `cat`; a missing record gives nullopt, which matches neither expectation below.
  auto hong = [] {
    const auto cat = paths::font_catalog();
    const auto* r = record(cat, "Hong");
    return r ? r->vn : std::nullopt;
  };
  EXPECT_EQ(hong(), std::optional<bool>(false));
  // The index was written by the catalogue reading inside hong(). It holds one entry per font file
  // under its full path, the broken one included, hence 7.
  const auto index = jsonio::read_object(paths::USER_DIR() + "/font_index.json");
  ASSERT_TRUE(index.contains("fonts"));
  EXPECT_EQ(index["fonts"].size(), 7u);
  EXPECT_TRUE(index["fonts"][f.sys("DejaVuSans.ttf").toStdString()]["vn"].get<bool>());
  // The broken file replaced in place by a real font is opened again.
  fontkit::copy_dejavu("DejaVuSans.ttf", f.sys("Hong.ttf"));
  // The path is unchanged, so facts remembered by path alone would still answer false here.
  EXPECT_EQ(hong(), std::optional<bool>(true));
  // A file added to a folder shows up at the next reading.
  fontkit::copy_dejavu("DejaVuSerif-Bold.ttf", f.sys("more/DejaVuSerif-Bold.ttf"));
  EXPECT_NE(record(paths::font_catalog(), "DejaVuSerif-Bold"), nullptr);
}

TEST(FontCatalog, FindFontByNameIgnoringCaseAndByForeignPath) {
  fontkit::Folders f;
  fill_system(f);
  struct Case {
    QString font;
    std::optional<QString> want;
  };
  // Only the file's base name counts, without folder, suffix or letter case, and it must match as
  // a whole. "DejaVu" is merely a beginning and "DejaVu Sans" is the family name, so neither is
  // found. Both slash styles must be cut off, and a path ending in a separator leaves no name to
  // look for.
  const Case cases[] = {
      {"DejaVuSans", f.sys("DejaVuSans.ttf")},
      {"dejavusans", f.sys("DejaVuSans.ttf")},
      {"DEJAVUSANS-BOLD", f.sys("DejaVuSans-Bold.ttf")},
      {"C:\\Windows\\Fonts\\DejaVuSerif.TTF", f.sys("DejaVuSerif.ttf")},
      {"/home/other/fonts/dejavusansmono.ttf", f.sys("DejaVuSansMono.ttf")},
      {f.sys("more/DejaVuSans-Oblique.ttf"), f.sys("more/DejaVuSans-Oblique.ttf")},
      {"DejaVu", std::nullopt},
      {"DejaVu Sans", std::nullopt},
      {"", std::nullopt},
      {"C:\\Windows\\Fonts\\", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(paths::find_font(c.font), c.want) << c.font.toStdString();
}

TEST(FontCatalog, ListFontsKeepsTheUsersCopyOfAName) {
  fontkit::Folders f;
  fill_system(f);
  QDir().mkpath(paths::USER_FONTS());
  // A serif file under the sans font's name: two files now share "DejaVuSans", one in each folder.
  fontkit::copy_dejavu("DejaVuSerif.ttf", paths::USER_FONTS() + "/DejaVuSans.ttf");
  const auto fonts = paths::list_fonts();
  ASSERT_FALSE(fonts.empty());
  EXPECT_EQ(fonts.front().first, "DejaVuSans");
  EXPECT_EQ(fonts.front().second, paths::USER_FONTS() + "/DejaVuSans.ttf");
  int named = 0;
  // The comparison adds 0 or 1, so `named` counts the entries with that name.
  for (const auto& [name, path] : fonts) named += name == "DejaVuSans";
  EXPECT_EQ(named, 1);
  // The catalogue keeps both files, 7 from the system folder and 1 from the user's, while the list
  // merges the shared name: 8 records against 7 entries.
  EXPECT_EQ(fonts.size(), paths::font_catalog().size() - 1);
  EXPECT_EQ(paths::font_groups().first(), paths::USER_FONT_GROUP);
}

TEST(FontCatalog, DefaultFontPrefersNotoSansThenDejaVuSans) {
  fontkit::Folders f;
  fill_system(f);
  EXPECT_EQ(paths::default_font(false), f.sys("DejaVuSans.ttf"));
  // The flag asks for a bold face.
  EXPECT_EQ(paths::default_font(true), f.sys("DejaVuSans-Bold.ttf"));
  // Noto Sans wins once it is there (here a DejaVu file under its name).
  fontkit::copy_dejavu("DejaVuSerif.ttf", f.sys("NotoSans-Regular.ttf"));
  EXPECT_EQ(paths::default_font(false), f.sys("NotoSans-Regular.ttf"));
  // Only a regular Noto file was added, so the bold request still ends at the DejaVu bold face.
  // The two weights are resolved separately.
  EXPECT_EQ(paths::default_font(true), f.sys("DejaVuSans-Bold.ttf"));
}

TEST(FontCatalog, DefaultFontFallsBackToAnyUsableFont) {
  fontkit::Folders f;
  // The preferred name alone is not enough: the file carries it but cannot be opened as a font, so
  // the answer is an empty string.
  fontkit::write_broken(f.sys("DejaVuSans.ttf"));
  EXPECT_EQ(paths::default_font(false), "");
  fontkit::copy_dejavu("DejaVuSansMono.ttf", f.sys("Mono.ttf"));
  // The mono face lacks Vietnamese marks, yet it is taken while nothing better exists.
  EXPECT_EQ(paths::default_font(false), f.sys("Mono.ttf"));
  fontkit::copy_dejavu("DejaVuSerif.ttf", f.sys("Zed.ttf"));
  // "Mono" sorts before "Zed", so coverage and not name order decides. Bold was asked for, but a
  // regular face is accepted when no bold one is there.
  EXPECT_EQ(paths::default_font(true), f.sys("Zed.ttf"));  // full Vietnamese coverage first
}

TEST(FontCatalog, AddUserFontsCopiesBaseNamesNeverReplacesKeepsOnlyFonts) {
  fontkit::Folders f;
  TempDir src;
  QDir(src.path()).mkpath("a/b");
  const QString good = fontkit::copy_dejavu("DejaVuSans.ttf", src.file("a/b/Good.ttf"));
  // Shares its base name with the first file but has other contents, which makes an overwrite
  // visible in the byte comparisons below.
  const QString other = fontkit::copy_dejavu("DejaVuSerif.ttf", src.file("Good.ttf"));
  fontkit::write_broken(src.file("Broken.otf"));
  fixtures::write_all(src.file("notes.txt"), "x");
  const QString dir = paths::USER_FONTS();

  // The return value counts the files really copied, and the a/b folders of the source are not
  // recreated.
  EXPECT_EQ(paths::add_user_fonts({good}), 1);
  EXPECT_TRUE(QFileInfo(dir + "/Good.ttf").isFile());
  const std::string first = fixtures::read_all(dir + "/Good.ttf");

  // Same name again: a numbered copy, the first one untouched.
  EXPECT_EQ(paths::add_user_fonts({other, src.file("Broken.otf"), src.file("notes.txt"), src.file("gone.ttf")}), 1);
  EXPECT_EQ(fixtures::read_all(dir + "/Good.ttf"), first);
  EXPECT_EQ(fixtures::read_all(dir + "/Good_1.ttf"), fixtures::read_all(other));
  EXPECT_FALSE(QFileInfo::exists(dir + "/Broken.otf"));
  EXPECT_FALSE(QFileInfo::exists(dir + "/notes.txt"));
  // Two files in total: nothing else, such as a partial copy of a refused file, may remain.
  EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), 2);

  // A file already in the user's folder is not copied onto itself.
  EXPECT_EQ(paths::add_user_fonts({dir + "/Good.ttf"}), 0);

  const auto cat = paths::font_catalog();
  // The scratch system folder was left empty, so every record must come from the user's folder.
  ASSERT_EQ(cat.size(), 2u);
  for (const auto& r : cat) EXPECT_EQ(r.group, paths::USER_FONT_GROUP) << r.name.toStdString();
  EXPECT_EQ(cat[0].name, "Good");
  EXPECT_EQ(cat[1].name, "Good_1");
  EXPECT_EQ(paths::font_groups(), QStringList{paths::USER_FONT_GROUP});
}

TEST(FontCatalog, SafeFromSeveralThreadsAtOnce) {
  fontkit::Folders f;
  fill_system(f);
  // Taken before any thread starts and only read afterwards, so the threads can share both values
  // by reference.
  const auto want = paths::list_fonts();
  const QString fallback = paths::default_font(true);
  std::vector<std::future<bool>> runs;
  for (int t = 0; t < 4; ++t)
    runs.push_back(std::async(std::launch::async, [&] {
      // Mismatches are gathered in a flag and checked on the main thread. After the first one, &&
      // skips the remaining lookups of that thread.
      bool same = true;
      for (int i = 0; i < 20; ++i) {
        same = same && paths::list_fonts() == want && paths::default_font(true) == fallback;
        same = same && !fontfiles::families(fallback).isEmpty();
      }
      return same;
    }));
  // get() waits for its thread and would rethrow an exception raised in it.
  for (auto& r : runs) EXPECT_TRUE(r.get());
}

namespace {

// The file `name` stands for in list_fonts(), as the design lookups read it:
// the first entry named so, letter case ignored.
QString listed(const std::vector<std::pair<QString, QString>>& fonts, const QString& name) {
  for (const auto& [n, file] : fonts)
    if (n.compare(name, Qt::CaseInsensitive) == 0) return file;
  // A null QString compares equal to "", which lets the tests check for absence with an empty
  // text.
  return {};
}

}  // namespace

// Uses the fonts installed on the machine, unlike the tests with scratch folders, so it needs
// these faces to be present.
TEST(FontAliases, WindowsNamesAreAnsweredByInstalledFacesWithEveryVietnameseLetter) {
  fontkit::InstalledFonts installed;
  const struct {
    QStringList names;
    QString face;
  } cases[] = {
      {{"georgia"}, "CharisSIL-Regular"},
      {{"georgiab"}, "CharisSIL-Bold"},
      {{"times", "UTM Times", "VTIMESN"}, "LiberationSerif-Regular"},
      {{"timesbd", "UTMTimesBold"}, "LiberationSerif-Bold"},
      {{"arial"}, "LiberationSans-Regular"},
      {{"arialbd"}, "LiberationSans-Bold"},
      {{"segoeui", "Segoe UI"}, "OpenSans-Regular"},
      {{"segoeuib"}, "OpenSans-Bold"},
      {{"segoeuil"}, "OpenSans-Light"},
      {{"segoesc", "UTM Scriptina KT", "SVN-Aaron Script", "UTM Silk Script", "BucklaneScript"},
       "texgyrechorus-mediumitalic"},
  };
  const auto fonts = paths::list_fonts();
  const auto cat = paths::font_catalog();
  for (const auto& c : cases) {
    const QString face = fontkit::InstalledFonts::face(c.face);
    ASSERT_FALSE(face.isEmpty()) << c.face.toStdString() << " is not installed (scripts/deps.sh)";
    // An empty text means that no Vietnamese letter is missing from the face.
    EXPECT_EQ(fontkit::missing_vietnamese(face), "") << c.face.toStdString();
    for (const QString& n : c.names) {
      EXPECT_EQ(listed(fonts, n), face) << n.toStdString();
      // Aliases live in list_fonts() only. Code that walks the catalogue never meets them.
      EXPECT_EQ(record(cat, n), nullptr) << n.toStdString() << ": an alias is no catalogue record";
    }
  }
  // The TeX Gyre folder is read: its faces are records under their own
  // names, in the group of their kind.
  const std::pair<QString, QString> faces[] = {{"texgyrechorus-mediumitalic", "Viết tay"},
                                               {"texgyretermes-regular", SERIF},
                                               {"texgyreheros-bold", SANS},
                                               {"CharisSIL-Regular", SERIF},
                                               {"OpenSans-Light", SANS}};
  for (const auto& [n, group] : faces) {
    const auto* r = record(cat, n);
    ASSERT_NE(r, nullptr) << n.toStdString();
    EXPECT_EQ(r->group, group) << n.toStdString();
    EXPECT_EQ(r->vn, std::optional<bool>(true)) << n.toStdString();
  }
}

TEST(FontAliases, AFontCarryingTheNameWinsAndAFaceMustHaveEveryLetter) {
  fontkit::Folders f;
  // A mono face lacks Vietnamese marks, so "times" passes over it.
  fontkit::copy_dejavu("DejaVuSansMono.ttf", f.sys("LiberationSerif-Regular.ttf"));
  // The next choice for "times": a serif file with full coverage under the name of another face
  // that can answer it.
  fontkit::copy_dejavu("DejaVuSerif.ttf", f.sys("texgyretermes-regular.otf"));
  fontkit::copy_dejavu("DejaVuSans.ttf", f.sys("LiberationSans-Regular.ttf"));
  fontkit::copy_dejavu("DejaVuSans-Bold.ttf", f.sys("LiberationSans-Bold.ttf"));
  auto fonts = paths::list_fonts();
  EXPECT_EQ(listed(fonts, "times"), f.sys("texgyretermes-regular.otf"));
  EXPECT_EQ(listed(fonts, "VTIMESN"), f.sys("texgyretermes-regular.otf"));
  EXPECT_EQ(listed(fonts, "arial"), f.sys("LiberationSans-Regular.ttf"));
  EXPECT_EQ(listed(fonts, "segoesc"), "");  // no script face here
  // Four files, four records: the passed-over mono face is still listed under its own name, and
  // the aliases add nothing.
  EXPECT_EQ(paths::font_catalog().size(), 4u);

  // The user's own "arial.ttf" is taken before the alias, which then is not
  // listed at all; "arialbd" keeps its answer.
  QDir().mkpath(paths::USER_FONTS());
  fontkit::copy_dejavu("DejaVuSerif.ttf", paths::USER_FONTS() + "/arial.ttf");
  fonts = paths::list_fonts();
  EXPECT_EQ(listed(fonts, "arial"), paths::USER_FONTS() + "/arial.ttf");
  int arial = 0;
  // Counts without regard to case, so an alias left beside the user's file would be caught in any
  // spelling.
  for (const auto& [n, file] : fonts) arial += n.compare("arial", Qt::CaseInsensitive) == 0;
  EXPECT_EQ(arial, 1);
  EXPECT_EQ(listed(fonts, "arialbd"), f.sys("LiberationSans-Bold.ttf"));
  // A system font named so in other letter case carries the name too.
  fontkit::copy_dejavu("DejaVuSerif-Bold.ttf", f.sys("ArialBD.ttf"));
  EXPECT_EQ(listed(paths::list_fonts(), "arialbd"), f.sys("ArialBD.ttf"));
  // Gone again: the alias answers.
  ASSERT_TRUE(QFile::remove(paths::USER_FONTS() + "/arial.ttf"));
  // Removing the file is enough to bring the alias back, which shows that the choice is made at
  // each reading.
  EXPECT_EQ(listed(paths::list_fonts(), "arial"), f.sys("LiberationSans-Regular.ttf"));
}
