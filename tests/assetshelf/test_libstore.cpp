// The library state file: reading literal contents, the exact first save,
// failed saves and the aside copy; orient and fit_icon.
#include "assetshelf/libstore.h"
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>

#include <cmath>

using namespace assetshelf;

namespace {

// Points USER_DIR at a scratch folder for one test.
class StateDir : public ::testing::Test {
 protected:
  // Runs before the test body, so every store built there already finds the scratch folder.
  void SetUp() override {
    old_ = qgetenv("ORVAN_USER_DIR");
    qputenv("ORVAN_USER_DIR", dir_.path().toUtf8());
  }
  // The variable belongs to the whole process, so it is put back before the next test runs.
  void TearDown() override { qputenv("ORVAN_USER_DIR", old_); }
  QString file() const { return dir_.file("thu_vien.json"); }
  void write(const std::string& bytes) const { fixtures::write_all(file(), bytes); }
  // Hidden files are listed too, so that a temporary left behind under a dot name would be
  // noticed.
  QStringList names() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden); }
  fixtures::TempDir dir_;
  QByteArray old_;
};

const QString FAV = QString::fromUtf8(FAVOURITES);

// aside tells whether the store intends to keep a copy of the file before overwriting it.
struct ReadCase {
  const char* content;  // nullptr: no file
  Groups groups;
  QStringList trash;
  bool aside;
};

}  // namespace

TEST_F(StateDir, ReadsLiteralContents) {
  const Groups def{{FAV, {}}};
  // Empty values of the wrong type (null, false, "") count as absent and need no copy, while a
  // non-empty wrong type does. The two members are judged apart: bad groups fall back to the
  // default and the trash is kept. The favourites group is added when there are no groups at all,
  // not when others exist, and the order in the file is preserved, as "B" before "A" shows.
  const std::vector<ReadCase> cases = {
      {nullptr, def, {}, false},
      {"{}", def, {}, false},
      {"[]", def, {}, true},
      {"null", def, {}, true},
      {"{\"groups\": ", def, {}, true},
      {"", def, {}, true},
      {"\xEF\xBB\xBF{\"groups\": {\"A\": [\"x\"]}, \"trash\": []}", def, {}, true},
      {"{\"groups\": {}, \"trash\": [\"tg:Cổ\"]}", def, {"tg:Cổ"}, false},
      {"{\"groups\": {\"Cưới\": [\"a\", \"b\"]}}", {{"Cưới", {"a", "b"}}}, {}, false},
      {"{\"groups\": [\"a\"], \"trash\": [\"t\"]}", def, {"t"}, true},
      {"{\"groups\": {\"A\": [\"a\"]}, \"trash\": null}", {{"A", {"a"}}}, {}, false},
      {"{\"groups\": {\"A\": [\"a\"]}, \"trash\": {\"x\": 1}}", {{"A", {"a"}}}, {}, true},
      {"{\"groups\": {\"A\": [1]}, \"trash\": [\"t\"]}", def, {"t"}, true},
      {"{\"groups\": false, \"trash\": \"\", \"x\": 1}", def, {}, false},
      {"{\"groups\": {\"B\": [], \"A\": [\"z\", \"y\"]}, \"trash\": [\"q\", \"p\"]}",
       {{"B", {}}, {"A", {"z", "y"}}}, {"q", "p"}, false},
  };
  for (const ReadCase& c : cases) {
    // Removes the file of the previous case, so that the nullptr case really starts without one.
    QFile::remove(file());
    if (c.content) write(c.content);
    const LibStore s;
    SCOPED_TRACE(c.content ? c.content : "(no file)");
    EXPECT_EQ(s.groups, c.groups);
    EXPECT_EQ(s.trash, c.trash);
    EXPECT_EQ(s.needs_aside(), c.aside);
    EXPECT_EQ(QFileInfo::exists(file()), c.content != nullptr);  // construction never writes
  }
}

TEST_F(StateDir, FirstSaveIsSixLines) {
  LibStore s;
  EXPECT_EQ(s.file, file());
  s.save();
  // Compares every byte: one space per level, empty lists on one line, Vietnamese letters
  // unescaped and no newline at the end.
  EXPECT_EQ(fixtures::read_all(file()),
            "{\n \"groups\": {\n  \"Yêu thích\": []\n },\n \"trash\": []\n}");
  s.groups.emplace_back(QStringLiteral("Nhóm Hà Nội"), QStringList{"a", "b"});
  s.trash << "c";
  s.save();
  EXPECT_EQ(fixtures::read_all(file()),
            "{\n \"groups\": {\n  \"Yêu thích\": [],\n  \"Nhóm Hà Nội\": [\n   \"a\",\n   \"b\"\n  ]\n },\n"
            " \"trash\": [\n  \"c\"\n ]\n}");
  // After two saves just the state file is there, with neither a temporary nor an aside copy.
  EXPECT_EQ(names(), QStringList{"thu_vien.json"});
}

TEST_F(StateDir, DropsOtherMembersAtSave) {
  // "old" is unknown to the store, yet it does not make the file unreadable.
  write("{\"groups\": {\"A\": [\"a\"]}, \"trash\": [], \"old\": 1}");
  LibStore s;
  s.save();
  EXPECT_EQ(fixtures::read_all(file()), "{\n \"groups\": {\n  \"A\": [\n   \"a\"\n  ]\n },\n \"trash\": []\n}");
  EXPECT_EQ(names(), QStringList{"thu_vien.json"});  // a readable file is not copied aside
}

TEST_F(StateDir, UnreadableFileIsCopiedAsideOnce) {
  // Starts like a valid file and breaks off later; the group in the intact part is not recovered.
  const std::string broken = "{\"groups\": {\"Cưới\": [\"a\"]}, oops";
  write(broken);
  LibStore s;
  EXPECT_EQ(s.groups, (Groups{{FAV, {}}}));
  s.save();
  EXPECT_EQ(fixtures::read_all(dir_.file("thu_vien.json.bad")), broken);
  // The second save must not make another copy, since the file on disk is by now the store's own.
  s.trash << "x";
  s.save();
  EXPECT_EQ(names(), (QStringList{"thu_vien.json", "thu_vien.json.bad"}));
  // A second unreadable file later gets a free numbered name.
  write("[]");
  // The name thu_vien.json.bad is taken by the first copy and must not be overwritten, hence the
  // "_1".
  LibStore again;
  again.save();
  EXPECT_EQ(fixtures::read_all(dir_.file("thu_vien.json_1.bad")), "[]");
}

TEST_F(StateDir, FailedSaveKeepsOldFile) {
  const std::string old = "{\n \"groups\": {\n  \"A\": []\n },\n \"trash\": []\n}";
  write(old);
  LibStore s;
  s.trash << "x";
  {
    const fixtures::FileSizeLimit limit(16);  // writes held to a few bytes
    EXPECT_ANY_THROW(s.save());
  }
  // The old contents survive the failed write, so the new ones must not be written straight over
  // the file.
  EXPECT_EQ(fixtures::read_all(file()), old);
  EXPECT_EQ(s.trash, QStringList{"x"});
  EXPECT_EQ(names(), QStringList{"thu_vien.json"});  // no temporary left
  // The limit ended with its block, so the same store can save the change it kept in memory.
  s.save();
  EXPECT_NE(fixtures::read_all(file()).find("\"x\""), std::string::npos);
}

TEST_F(StateDir, FailedAsideCopyFailsTheSave) {
  // 200 bytes cannot fit under the 16-byte limit below, so the copy itself is what fails.
  const std::string garbage(200, 'x');
  write(garbage);
  LibStore s;
  {
    const fixtures::FileSizeLimit limit(16);  // writes held to a few bytes
    EXPECT_ANY_THROW(s.save());
  }
  EXPECT_EQ(fixtures::read_all(file()), garbage);
  // The flag must outlive the failure; otherwise the next save would overwrite the file without a
  // copy.
  EXPECT_TRUE(s.needs_aside());
  s.save();
  EXPECT_EQ(fixtures::read_all(dir_.file("thu_vien.json.bad")), garbage);
}

TEST(Orient, Examples) {
  // Both bounds belong to the square range: 0.85 and 1.25 are square, 0.8499 and 1.2501 are not.
  // NaN is square too, as no comparison with a bound holds for it.
  const std::vector<std::pair<double, const char*>> cases = {
      {1.25, "Vuông (tờ đơn)"}, {1.2501, "Ngang (tờ đôi)"}, {0.85, "Vuông (tờ đơn)"},
      {0.8499, "Dọc (tờ đơn)"}, {1, "Vuông (tờ đơn)"},      {std::nan(""), "Vuông (tờ đơn)"},
      {2.0, "Ngang (tờ đôi)"}};
  for (const auto& [a, want] : cases) EXPECT_EQ(orient(a), QString::fromUtf8(want)) << a;
}

TEST(FitIcon, LetterboxesIntoTheBox) {
  struct Case {
    QSize src;
    QRect drawn;
  };
  // 400×200 is scaled by 170/400 = 0.425 to 170×85, leaving 51 rows; half of that, cut to 25, goes
  // above. 300×300 becomes 136×136 with (170 - 136) / 2 = 17 columns on the left.
  for (const Case& c : {Case{{400, 200}, {0, 25, 170, 85}}, Case{{300, 300}, {17, 0, 136, 136}}}) {
    QImage img(c.src, QImage::Format_ARGB32);
    img.fill(Qt::red);
    const QImage out = fit_icon(QPixmap::fromImage(img), 170, 136).pixmap(170, 136).toImage();
    ASSERT_EQ(out.size(), QSize(170, 136));
    // Starts as an inverted box that the first opaque pixel corrects; if nothing was drawn it
    // stays inverted and matches no expected rectangle.
    int x0 = 999, y0 = 999, x1 = -1, y1 = -1;
    for (int y = 0; y < out.height(); ++y)
      for (int x = 0; x < out.width(); ++x)
        if (qAlpha(out.pixel(x, y)) > 128) {
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    // A QRect built from two points includes both corners, so the last drawn column and row need
    // no extra 1.
    EXPECT_EQ(QRect(QPoint(x0, y0), QPoint(x1, y1)), c.drawn) << c.src.width() << "x" << c.src.height();
  }
  // A null pixmap still gives an icon of the full size, transparent throughout, so items without a
  // picture take the same space.
  const QImage empty = fit_icon(QPixmap(), 120, 96).pixmap(120, 96).toImage();
  ASSERT_EQ(empty.size(), QSize(120, 96));
  for (int y = 0; y < empty.height(); ++y)
    for (int x = 0; x < empty.width(); ++x) ASSERT_EQ(qAlpha(empty.pixel(x, y)), 0);
}
