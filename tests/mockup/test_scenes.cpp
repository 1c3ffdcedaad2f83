// Scene folders written by the test, read back by list_scenes.
#include "mockup/mockup.h"

#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The test turns one of these into a real folder below mockup/. Files are created with their
// parent folders, so "room/wall.jpg" needs no entry for "room". The text "@ROOT@" in a profile
// stands for the absolute path of the mockup folder, which is known only at run time.
struct Folder {
  std::string name;
  std::string profile;             // "" writes no profile.json
  std::vector<std::string> files;  // relative paths, created empty
};

// The result must equal `expect` in content and order. A profile entry that has to be dropped is
// therefore tested by leaving it out of `expect`.
struct Case {
  const char* what;
  std::vector<Folder> folders;
  std::vector<std::string> files_at_root;  // outside every scene folder
  std::vector<std::string> expect;         // id|size|image|light|ratio|dim|orientation
};

// The temporary folder differs on each run, so paths are compared relative to the mockup folder.
std::string rel(const QString& root, const QString& path) {
  return QDir(root).relativeFilePath(path).toStdString();
}

// Flattens a scene into one string, so a failed comparison prints readable lines. A scene without
// a light map shows "-" in that place, which keeps the number of fields constant.
std::string summary(const QString& root, const mockup::Scene& s) {
  char nums[64];
  // Rounding keeps the expectations short: a 90 x 60 size has the ratio 60 / 90 = 0.6667, written
  // 0.667. The longest result in the table, "30000000.000|1.00", has 17 characters and fits the
  // buffer.
  std::snprintf(nums, sizeof nums, "%.3f|%.2f", s.ratio_hw, s.dim);
  return s.id.toStdString() + "|" + s.size.toStdString() + "|" + rel(root, s.image) + "|" +
         (s.light ? rel(root, *s.light) : std::string("-")) + "|" + nums + "|" + s.orientation.toStdString();
}

// Spliced into the profiles as a valid opening, 50 wide and 70 high. Entries without "kho_cm"
// still expect the ratio 1.000, not 70 / 50 = 1.4, so the ratio does not come from these corners.
// Must stay above CASES, whose initialiser reads it.
const std::string Q = R"("long_khung": [[10, 10], [60, 10], [60, 80], [10, 80]])";

// Some expectations need care when editing. A square "kho_cm" counts as "doc", and [0, 30] expects
// 30 / 0.000001 = 30000000. The dimming values 0, null and "" give 1.00, while "dark" drops its
// entry. Sizes keep the order of the profile, so "second" precedes "first". "other" lacks the
// canh_ prefix and canh_x is a plain file, so neither is listed. A bad photograph or opening drops
// the entry, but a bad light map only leaves "-". The 100000 nested brackets in canh_7 must cost
// that folder alone, not the run.
const std::vector<Case> CASES = {
    {"print sizes and orientation",
     {{"canh_01",
       R"({"kho": {"a": {)" + Q + R"(}, "b": {)" + Q + R"(, "kho_cm": [50, 50]}, "c": {)" + Q +
           R"(, "kho_cm": [90, 60]}, "d": {)" + Q + R"(, "kho_cm": [0, 30]}}})",
       {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}}},
     {},
     {"canh_01|a|canh_01/a.jpg|-|1.000|1.00|doc", "canh_01|b|canh_01/b.jpg|-|1.000|1.00|doc",
      "canh_01|c|canh_01/c.jpg|-|0.667|1.00|ngang", "canh_01|d|canh_01/d.jpg|-|30000000.000|1.00|doc"}},
    {"dimming values",
     {{"canh_d",
       R"({"kho": {"z": {)" + Q + R"(, "lop_phu_giam_sang": 0}, "t": {)" + Q +
           R"(, "lop_phu_giam_sang": "0.8"}, "n": {)" + Q + R"(, "lop_phu_giam_sang": null}, "e": {)" + Q +
           R"(, "lop_phu_giam_sang": ""}, "x": {)" + Q + R"(, "lop_phu_giam_sang": "dark"}, "h": {)" + Q +
           R"(, "lop_phu_giam_sang": 1.2}}})",
       {"z.jpg", "t.jpg", "n.jpg", "e.jpg", "x.jpg", "h.jpg"}}},
     {},
     {"canh_d|z|canh_d/z.jpg|-|1.000|1.00|doc", "canh_d|t|canh_d/t.jpg|-|1.000|0.80|doc",
      "canh_d|n|canh_d/n.jpg|-|1.000|1.00|doc", "canh_d|e|canh_d/e.jpg|-|1.000|1.00|doc",
      "canh_d|h|canh_d/h.jpg|-|1.000|1.20|doc"}},
    {"profile order and folder order",
     {{"canh_b", R"({"kho": {"second": {)" + Q + R"(}, "first": {)" + Q + R"(}}})", {"second.jpg", "first.jpg"}},
      {"Canh_a", R"({"kho": {"40x60": {)" + Q + R"(}}})", {"40x60.jpg"}},
      {"other", R"({"kho": {"40x60": {)" + Q + R"(}}})", {"40x60.jpg"}}},
     {"canh_x"},
     {"Canh_a|40x60|Canh_a/40x60.jpg|-|1.000|1.00|doc", "canh_b|second|canh_b/second.jpg|-|1.000|1.00|doc",
      "canh_b|first|canh_b/first.jpg|-|1.000|1.00|doc"}},
    {"broken profiles are skipped",
     {{"canh_1", R"({"kho": {}})", {}},
      {"canh_2", R"({"kho": {"a": {)" + Q + R"(})", {"a.jpg"}},
      {"canh_3", "", {"a.jpg"}},
      {"canh_4", R"([1, 2])", {}},
      {"canh_5", R"({"kho": false})", {}},
      {"canh_6", R"({"kho": {"a": {)" + Q + R"(}}})", {"a.jpg"}},
      {"canh_7", R"({"kho": )" + std::string(100000, '[') + std::string(100000, ']') + "}", {"a.jpg"}}},
     {},
     {"canh_6|a|canh_6/a.jpg|-|1.000|1.00|doc"}},
    {"photographs, openings and light maps",
     {{"canh_p",
       R"({"kho": {"named": {"anh": "room/wall.jpg", )" + Q + R"(, "ban_do_sang": "light.png"},
                   "missing": {)" + Q + R"(},
                   "noquad": {"long_khung": []},
                   "nullquad": {"long_khung": null},
                   "three": {"long_khung": [[0, 0], [1, 0], [1, 1]]},
                   "text": {"long_khung": [[0, 0], [1, 0], [1, "a"], [0, 1]]},
                   "lostlight": {"anh": "room/wall.jpg", )" + Q + R"(, "ban_do_sang": "gone.png"},
                   "emptylight": {"anh": "room/wall.jpg", )" + Q + R"(, "ban_do_sang": ""},
                   "badcm": {"anh": "room/wall.jpg", )" + Q + R"(, "kho_cm": [1]},
                   "anhnum": {"anh": 5, )" + Q + R"(}}})",
       {"room/wall.jpg", "light.png", "noquad.jpg", "nullquad.jpg", "three.jpg", "text.jpg"}}},
     {},
     {"canh_p|named|canh_p/room/wall.jpg|canh_p/light.png|1.000|1.00|doc",
      "canh_p|lostlight|canh_p/room/wall.jpg|-|1.000|1.00|doc",
      "canh_p|emptylight|canh_p/room/wall.jpg|-|1.000|1.00|doc"}},
    {"names outside the folder are refused",
     {{"canh_r",
       R"({"kho": {"up": {"anh": "../outside.jpg", )" + Q + R"(},
                   "abs": {"anh": "@ROOT@/outside.jpg", )" + Q + R"(},
                   "link": {"anh": "ln/outside.jpg", )" + Q + R"(},
                   "lightup": {"anh": "ok.jpg", )" + Q + R"(, "ban_do_sang": "../outside.jpg"},
                   "lightabs": {"anh": "ok.jpg", )" + Q + R"(, "ban_do_sang": "@ROOT@/outside.jpg"}}})",
       {"ok.jpg"}}},
     {"outside.jpg"},
     {"canh_r|lightup|canh_r/ok.jpg|-|1.000|1.00|doc", "canh_r|lightabs|canh_r/ok.jpg|-|1.000|1.00|doc"}},
    {"names made on Windows match ignoring case",
     {{"canh_w",
       R"({"kho": {"60X90": {)" + Q + R"(, "ban_do_sang": "Maps/LIGHT.PNG"},
                   "x": {"anh": "Room.JPG", )" + Q + R"(}}})",
       {"60x90.jpg", "maps/light.png", "room.jpg"}}},
     {},
     {"canh_w|60X90|canh_w/60x90.jpg|canh_w/maps/light.png|1.000|1.00|doc",
      "canh_w|x|canh_w/room.jpg|-|1.000|1.00|doc"}},
};

// Opening a file for writing does not create its folder, hence mkpath first. Empty files are
// enough because the listing expects them as images although they hold no picture data.
void touch(const QString& path) {
  QDir().mkpath(QFileInfo(path).path());
  fixtures::write_all(path, "");
}

class ScenesTest : public ::testing::TestWithParam<Case> {};

// Builds the folders of one case, points ORVAN_RES at them and compares the listing. Each case has
// its own temporary folder, so none sees the files of another.
TEST_P(ScenesTest, ListsWhatTheFoldersHold) {
  const Case& c = GetParam();
  fixtures::TempDir res;
  // ORVAN_RES will name the parent of this folder; list_scenes looks for "mockup" below it.
  const QString root = res.file("mockup");
  QDir().mkpath(root);
  // outside.jpg really exists here, so an entry naming it is dropped for where the file lies, not
  // because it is missing.
  for (const std::string& f : c.files_at_root) touch(root + '/' + QString::fromStdString(f));
  for (const Folder& f : c.folders) {
    const QString dir = root + '/' + QString::fromStdString(f.name);
    QDir().mkpath(dir);
    std::string profile = f.profile;
    // Replaces each marker until none is left; 6 is the length of "@ROOT@". The loop ends because
    // the path put in does not contain the marker itself.
    for (size_t at; (at = profile.find("@ROOT@")) != std::string::npos;) profile.replace(at, 6, root.toStdString());
    if (!profile.empty()) fixtures::write_all(dir + "/profile.json", profile);
    for (const std::string& file : f.files) touch(dir + '/' + QString::fromStdString(file));
  }
  // The link needs the canh_r folder, so it is made after the loop. Through it "ln/outside.jpg"
  // leads to an existing file outside the scene folder. The case is picked by its title: whoever
  // renames it must change this text too, or the entry would merely name a missing file. Wrapping
  // the title in std::string compares characters instead of pointers.
  if (c.what == std::string("names outside the folder are refused"))
    QFile::link(root, root + "/canh_r/ln");
  setenv("ORVAN_RES", res.path().toUtf8().constData(), 1);
  std::vector<std::string> got;
  for (const mockup::Scene& s : mockup::list_scenes()) got.push_back(summary(root, s));
  // Later tests in the same process must not inherit the folder of this case.
  unsetenv("ORVAN_RES");
  // The title is printed because gtest names parameterised cases by index only.
  EXPECT_EQ(got, c.expect) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Profiles, ScenesTest, ::testing::ValuesIn(CASES));

// The resource folder exists but has no "mockup" inside, which must give an empty list and no
// exception.
TEST(Scenes, NoScenesFolderGivesNothing) {
  fixtures::TempDir res;
  setenv("ORVAN_RES", res.path().toUtf8().constData(), 1);
  EXPECT_TRUE(mockup::list_scenes().empty());
  unsetenv("ORVAN_RES");
}

// Scenes come from two places: the shipped resources and the "resources" folder of the user
// directory. The result is one list ordered by id, so the installed canh_01 comes before the
// shipped canh_02.
TEST(Scenes, ShippedAndInstalledScenesAreListedTogether) {
  fixtures::TempDir res, user;
  const QByteArray old_user = qgetenv("ORVAN_USER_DIR");
  setenv("ORVAN_RES", res.path().toUtf8().constData(), 1);
  qputenv("ORVAN_USER_DIR", user.path().toUtf8());
  const std::string profile = R"({"kho": {"30x40": {)" + Q + R"(}}})";
  // The picture has to be named after the size in the profile, because the profile gives no "anh"
  // of its own.
  auto scene = [&](const QString& root, const QString& id, const char* picture) {
    QDir().mkpath(root + "/mockup/" + id);
    fixtures::write_all(root + "/mockup/" + id + "/profile.json", profile);
    touch(root + "/mockup/" + id + "/" + picture);
  };
  const QString dl = user.path() + "/resources";
  scene(res.path(), "canh_02", "30x40.jpg");
  scene(dl, "canh_01", "30x40.jpg");
  scene(dl, "CANH_02", "30x40.jpg");  // the shipped canh_02 holds this name
  std::vector<std::string> got;
  for (const mockup::Scene& s : mockup::list_scenes())
    got.push_back(s.id.toStdString() + "|" + s.image.toStdString());
  unsetenv("ORVAN_RES");
  qputenv("ORVAN_USER_DIR", old_user);
  // Whole paths are compared, since the id alone would not prove that canh_02 came from the
  // shipped folder. CANH_02 is absent because ids that differ only in case count as the same.
  EXPECT_EQ(got, (std::vector<std::string>{"canh_01|" + (dl + "/mockup/canh_01/30x40.jpg").toStdString(),
                                           "canh_02|" + res.file("mockup/canh_02/30x40.jpg").toStdString()}));
}

// The word in brackets follows the orientation and not the ratio: 1.5 appears with both words.
// Only "doc" gives "dọc", so "other" reads "ngang". The second label shows that each "canh_" in an
// id is replaced, not just the first.
TEST(Scenes, Label) {
  const std::vector<QPointF> q{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  EXPECT_EQ(mockup::Scene("canh_07", "60x90", "a.jpg", std::nullopt, q, 1.5).label(),
            QStringLiteral("Cảnh 07 · 60x90 cm (dọc)"));
  EXPECT_EQ(mockup::Scene("canh_canh_2", "20x30", "a.jpg", std::nullopt, q, 1.5, 1.0, "ngang").label(),
            QStringLiteral("Cảnh Cảnh 2 · 20x30 cm (ngang)"));
  EXPECT_EQ(mockup::Scene("canh_x", "1", "a.jpg", std::nullopt, q, 1.0, 1.0, "other").label(),
            QStringLiteral("Cảnh x · 1 cm (ngang)"));
}

}  // namespace
