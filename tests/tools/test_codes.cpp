// Photo codes: parse_codes on customer messages, find_by_codes on a shoot's
// file names, copy_files into a target folder.
#include "tools/tools.h"

#include "support/usererror.h"

#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <string>

namespace {

// Both ends are included, and a start above the end gives an empty list.
QStringList numbers(int from, int to) {
  QStringList out;
  for (int n = from; n <= to; ++n) out << QString::number(n);
  return out;
}

QStringList operator+(QStringList a, const QStringList& b) {
  a.append(b);
  return a;
}

struct ParseCase {
  const char* text;
  QStringList codes;
};

// A shortened range end borrows its leading digits from the start: 6244-50 ends at 6250. When that
// would fall below the start it rolls over, so 6298-02 ends at 6302 and not 6202. A full-length
// end below the start is read low to high instead. Clock times and percentages yield no codes, and
// a line break does not join two numbers into a range.
TEST(ParseCodes, Table) {
  // Codes keep the order of first appearance, without repeats or leading zeros, though 000 still
  // gives 0. One range may span 1000 codes: 1-1000 is read and 1-1001 is dropped whole, while the
  // codes around a dropped range survive.
  const std::vector<ParseCase> cases = {
      {"Em lấy 6244-6250, 6260, 6262 và 6300 đến 6305 nhé",
       numbers(6244, 6250) + QStringList{"6260", "6262"} + numbers(6300, 6305)},
      {"6244-50", numbers(6244, 6250)},
      {"6298-02", numbers(6298, 6302)},
      {"6244–6246", numbers(6244, 6246)},
      {"6244 – 46", numbers(6244, 6246)},
      {"6300 ĐẾN 6302, 7 tới 9", numbers(6300, 6302) + numbers(7, 9)},
      {"6250-6247", numbers(6247, 6250)},
      {"6245, 6244, 6245, 6244-6246", QStringList{"6245", "6244", "6246"}},
      {"IMG_06244 DSC0012 000", QStringList{"6244", "12", "0"}},
      {"1-99999999", QStringList{}},
      {"1-1000", numbers(1, 1000)},
      {"1-1001", QStringList{}},
      {"6244, 1-999999999 và 6250", QStringList{"6244", "6250"}},
      {"10:45 85% 🔋 72 % 4,5%\nChị lấy 6244 với 6250", QStringList{"6244", "6250"}},
      {"23:59:30 6244", QStringList{"6244"}},
      {"6244-10:45", QStringList{"6244"}},
      {"6244\n-\n6246", QStringList{"6244", "6246"}},
      {"không có số nào", QStringList{}},
      {"", QStringList{}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tools::parse_codes(QString::fromUtf8(c.text)), c.codes) << c.text;
}

// long_ranges returns the ranges that parse_codes drops, as the customer wrote them but with runs
// of spaces reduced to one, and each text once. A range of exactly 1000 codes is read, so it is
// not listed.
TEST(ParseCodes, RangesTooLongAreNamedNotRead) {
  const struct {
    const char* text;
    QStringList ranges;
  } cases[] = {
      {"Em lấy 1-999999999 nhé", {"1-999999999"}},
      {"6244 đến  99999, 1-1001, 1-1001, 1-1000", {"6244 đến 99999", "1-1001"}},
      {"100 – 9", {}},  // its last digit only: 100..109
      {"5000–1000", {"5000–1000"}},  // read low to high
      {"6244-50, 6300 tới 6305", {}},
      {"1-99999999999999999999", {}},  // an end too long for a number is a code of its own
  };
  for (const auto& c : cases) EXPECT_EQ(tools::long_ranges(QString::fromUtf8(c.text)), c.ranges) << c.text;
  // Twenty nines do not fit in 64 bits, so no range is formed and both ends come back as separate
  // codes.
  EXPECT_EQ(tools::parse_codes(QStringLiteral("1-99999999999999999999")),
            (QStringList{"1", "99999999999999999999"}));
}

TEST(ParseCodes, DecomposedVietnameseAndTheCodeLimit) {
  // A message pasted with combining marks reads like the composed one.
  const QString decomposed = QStringLiteral("6244 tới 6246").normalized(QString::NormalizationForm_D);
  // Form D splits the accented vowel of the range word into a base letter and combining marks. If
  // the word went unrecognised, only 6244 and 6246 would come out and 6245 would be lost.
  EXPECT_EQ(tools::parse_codes(decomposed), numbers(6244, 6246));

  QString many;
  // Single codes, more of them than the limit, must be cut at the tail: the last one kept is
  // number CODES_MAX counted from 100000.
  for (int n = 0; n < 6000; ++n) many += QString::number(100000 + n) + QLatin1Char(' ');
  const QStringList codes = tools::parse_codes(many);
  ASSERT_EQ(codes.size(), tools::CODES_MAX);
  EXPECT_EQ(codes.back(), QString::number(100000 + tools::CODES_MAX - 1));
  // The limit has to hold for codes that come from ranges too. These six are each short enough to
  // be read and add up to 5700 codes (three of 900, three of 1000).
  EXPECT_EQ(tools::parse_codes(QStringLiteral("1-900, 901-1800, 1801-2700, 3000-3999, 5000-5999, 7000-7999")).size(),
            tools::CODES_MAX);
}

// GoogleTest builds a new fixture object for each test, so files made by one test are not seen by
// another.
class Shoot : public ::testing::Test {
 protected:
  QString touch(const QString& name, const std::string& bytes = "x") {
    const QString path = dir_.file(name);
    fixtures::write_all(path, bytes);
    return path;
  }
  fixtures::TempDir dir_;
};

// The code must equal a whole run of digits once leading zeros are gone: DSC06244 matches, while
// IMG_16244 and IMG_62440 only contain it. Names that start with a dot and files that are not
// photos are left out.
TEST_F(Shoot, NamesThatCarryACode) {
  struct Case {
    const char* name;
    bool carries_6244;
  };
  const std::vector<Case> cases = {
      {"IMG_6244.JPG", true},   {"DSC06244.ARW", true},  {"6244.jpg", true},     {"img-6244-edit.png", true},
      {"2024_6244.jpeg", true}, {"IMG_16244.jpg", false}, {"IMG_62440.jpg", false}, {"IMG_6245.jpg", false},
      {"6244.txt", false},      {".6244.jpg", false},    {"IMG_6.244.jpg", false},
  };
  for (const auto& c : cases) touch(QString::fromUtf8(c.name));
  QDir(dir_.path()).mkdir("6244");
  // The folder is named like the code and holds a matching photo. If the search went into it,
  // 6244.jpg would turn up twice in the names.
  touch("6244/6244.jpg");

  const auto [found, missing] = tools::find_by_codes(dir_.path(), {"6244", "1"});
  QStringList names;
  for (const QString& p : found.value("6244")) names << QFileInfo(p).fileName();
  QStringList expected;
  for (const auto& c : cases)
    if (c.carries_6244) expected << QString::fromUtf8(c.name);
  // Both lists are sorted because this test checks which files are found, not their order.
  std::sort(expected.begin(), expected.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(missing, QStringList{"1"});
  // A code without files gets no entry at all. value() would return an empty list either way, so
  // contains() is what tells the two apart.
  EXPECT_FALSE(found.contains("1"));
}

TEST_F(Shoot, WorkedSummaryFiles) {
  for (const char* n : {"IMG_6244.JPG", "DSC06244.ARW", "IMG_6245.jpg", "6246.jpg", "6260.jpg", "6260.CR2"})
    touch(QString::fromUtf8(n));
  const auto [found, missing] = tools::find_by_codes(dir_.path(), {"6244", "6245", "6246", "6260", "6262"});
  // The result is keyed by code, not by file: six files give four entries, since a JPEG and a raw
  // file with the same number share one.
  EXPECT_EQ(found.size(), 4);
  EXPECT_EQ(found.value("6244").size(), 2);
  EXPECT_EQ(found.value("6260").size(), 2);
  EXPECT_EQ(found.value("6245"), QStringList{dir_.file("IMG_6245.jpg")});
  EXPECT_EQ(missing, QStringList{"6262"});
}

TEST_F(Shoot, CopiesNeverReplaceAndReportFailures) {
  const QString a = touch("IMG_6244.JPG", "new photo");
  const QString b = touch("IMG_6245.JPG", "second");
  const QString gone = dir_.file("IMG_6246.JPG");
  QDir(dir_.path()).mkdir("IMG_6247.JPG");  // a folder, not a file
  const QString target = dir_.file("ra/khách");  // missing, two levels
  QDir().mkpath(target);
  // Takes the name of the first photo beforehand, so its copy has to move on to IMG_6244_1.JPG.
  fixtures::write_all(target + "/IMG_6244.JPG", "already there");
  std::vector<std::pair<int, int>> steps;
  const auto [copied, errors, stopped, reached] = tools::copy_files(
      {a, gone, dir_.file("IMG_6247.JPG"), b}, target, [&](int d, int t) { steps.push_back({d, t}); });
  EXPECT_TRUE(stopped.isEmpty());
  // The two failing entries sit between the good ones, so a count of 2 also shows that the run
  // went on after each failure.
  EXPECT_EQ(copied, 2);
  ASSERT_EQ(errors.size(), 2);
  EXPECT_TRUE(errors[0].startsWith("IMG_6246.JPG: ")) << errors[0].toStdString();
  EXPECT_TRUE(errors[1].startsWith("IMG_6247.JPG: ")) << errors[1].toStdString();
  EXPECT_EQ(fixtures::read_all(target + "/IMG_6244.JPG"), "already there");
  EXPECT_EQ(fixtures::read_all(target + "/IMG_6244_1.JPG"), "new photo");
  EXPECT_EQ(fixtures::read_all(target + "/IMG_6245.JPG"), "second");
  // Progress counts the files dealt with, failed ones included, and so reaches 4 of 4 with only
  // two copies made.
  EXPECT_EQ(steps, (std::vector<std::pair<int, int>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));
}

TEST_F(Shoot, MissingTargetIsMadeAndCancelStopsBeforeTheNextFile) {
  QStringList files;
  for (int i = 0; i < 6; ++i) files << touch(QStringLiteral("%1.jpg").arg(i));
  const QString target = dir_.file("mới/chọn");
  int done = 0;
  // Progress sets done to 1, 2 and 3 after the first three files; the cancel check ahead of the
  // fourth then returns true, leaving exactly three copies.
  const auto [copied, errors, stopped, reached] =
      tools::copy_files(files, target, [&](int d, int) { done = d; }, [&] { return done >= 3; });
  EXPECT_EQ(copied, 3);
  EXPECT_TRUE(errors.isEmpty());
  EXPECT_EQ(QDir(target).entryList(QDir::Files).size(), 3);

  // A target that cannot be made says why.
  touch("chiếm chỗ");
  // The first path is itself a file, the second has a file as its parent. Either reason is
  // accepted for both.
  for (const QString& taken : {dir_.file("chiếm chỗ"), dir_.file("chiếm chỗ/con")}) {
    try {
      tools::copy_files(files, taken, {}, {});
      // ADD_FAILURE records the problem without leaving the test, so the second path is still
      // tried.
      ADD_FAILURE() << taken.toStdString();
    } catch (const UserError& e) {
      EXPECT_TRUE(e.text().startsWith("Không tạo được thư mục “")) << e.text().toStdString();
      EXPECT_TRUE(e.text().contains(": đã có một tệp trùng tên ở đó.") ||
                  e.text().contains(": một phần của đường dẫn không phải là thư mục."))
          << e.text().toStdString();
    }
  }
}

}  // namespace
