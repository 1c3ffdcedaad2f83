/*
 * Pins down the JSON layer: the exact text it writes, what it accepts when parsing, how the typed
 * getters fall back, and how files are refused. Text goes through parse() and the dump functions;
 * files go through read_file(), which gives an empty result on failure, or read_object(), which
 * gives an empty object instead. Most tests are tables whose expected texts are compared byte for
 * byte, so a change of spacing or number format shows up at once. The later tests bound nesting,
 * file size and memory.
 */
#include "support/jsonio.h"
#include "testkit/fixtures.h"

#include <QFile>
#include <gtest/gtest.h>

#include <limits>
#include <optional>

using jsonio::Json;

namespace {
// The keys are out of alphabetical order, so a writer that sorts them would be noticed. 1.0 beside
// 15 checks that a float keeps its ".0" and a whole number gets none.
Json sample() {
  Json j = Json::object();
  j["z"] = "Dưới phải";
  j["a"] = 1.0;
  j["n"] = 15;
  j["f"] = 0.1;
  j["e"] = 1e-05;
  j["b"] = true;
  j["l"] = Json::array({1, 2.5, nullptr});
  j["o"] = Json::object();
  // A braced list of pairs that begin with a string becomes an object, here {"k": "ẽ"}, not an
  // array.
  j["o2"] = {{"k", "ẽ"}};
  j["empty"] = Json::array();
  return j;
}
}  // namespace

TEST(JsonForms, LiteralTexts) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {jsonio::dump_line(sample()),
       R"({"z": "Dưới phải", "a": 1.0, "n": 15, "f": 0.1, "e": 1e-05, "b": true, "l": [1, 2.5, null], "o": {}, "o2": {"k": "ẽ"}, "empty": []})"},
      {jsonio::dump_line(sample(), true),
       R"({"z": "D\u01b0\u1edbi ph\u1ea3i", "a": 1.0, "n": 15, "f": 0.1, "e": 1e-05, "b": true, "l": [1, 2.5, null], "o": {}, "o2": {"k": "\u1ebd"}, "empty": []})"},
      {jsonio::dump_indented(Json{{"k", "ả"}, {"v", Json::array({1.5, "x"})}, {"o", Json::object()}}),
       "{\n \"k\": \"ả\",\n \"v\": [\n  1.5,\n  \"x\"\n ],\n \"o\": {}\n}"},
      {jsonio::dump_line(Json("a\"b\\c\n\u0001")), R"("a\"b\\c\n\u0001")"},
      {jsonio::dump_line(Json(1e16)), "1e+16"},
      {jsonio::dump_line(Json(123456.789)), "123456.789"},
      {jsonio::dump_line(Json(-0.000123)), "-0.000123"},
      {jsonio::dump_line(Json("😀"), true), R"("\ud83d\ude00")"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(JsonForms, KeyOrderIsInsertionOrder) {
  auto j = jsonio::parse(R"({"b": 1, "a": 2, "c": {"z": 1, "y": 2}})");
  ASSERT_TRUE(j);
  EXPECT_EQ(jsonio::dump_line(*j), R"({"b": 1, "a": 2, "c": {"z": 1, "y": 2}})");
}

TEST(JsonRead, FallsBackOnBomBrokenMissingOrWrongType) {
  fixtures::TempDir t;
  // In the bad UTF-8 case, C3 announces a two-byte character, but 28 is no continuation byte. The
  // array is valid JSON and fails only because an object is wanted.
  const std::pair<const char*, std::string> files[] = {
      {"bom.json", "\xEF\xBB\xBF{\"a\": 1}"},
      {"broken.json", "{\"a\": "},
      {"array.json", "[1, 2]"},
      {"badutf8.json", "{\"a\": \"\xC3\x28\"}"},
      {"empty.json", ""},
  };
  for (const auto& [name, text] : files) {
    fixtures::write_all(t.file(name), text);
    EXPECT_EQ(jsonio::read_object(t.file(name)), Json::object()) << name;
  }
  EXPECT_FALSE(jsonio::read_file(t.file("missing.json")));
  fixtures::write_all(t.file("ok.json"), "{\"a\": \"ở\"}");
  EXPECT_EQ(jsonio::read_object(t.file("ok.json"))["a"], "ở");
}

TEST(JsonRead, TypedLookups) {
  Json j{{"s", "x"}, {"i", 3}, {"f", 2.9}, {"b", true}};
  EXPECT_EQ(jsonio::get_str(j, "s"), "x");
  // A value of another type is not converted: the number 3 does not become "3", the default is
  // returned.
  EXPECT_EQ(jsonio::get_str(j, "i", "d"), "d");
  // The fraction is cut off, not rounded: 2.9 gives 2.
  EXPECT_EQ(jsonio::get_int(j, "f"), 2);
  EXPECT_DOUBLE_EQ(jsonio::get_num(j, "i"), 3.0);
  EXPECT_TRUE(jsonio::get_bool(j, "b"));
  EXPECT_TRUE(jsonio::get_bool(j, "missing", true));
}

TEST(JsonRead, WholeNumbersAsSettingsStoreThem) {
  const Json j = Json::parse(R"({"f": 12.7, "n": -3.5, "i": 40, "s": "12", "sp": " -4 ", "half": "12.5",
    "word": "mười", "empty": "", "b": true, "null": null, "big": 1e300, "u": 18446744073709551615,
    "arr": [1]})");
  // Fractions are cut towards zero, so -3.5 gives -3 and not -4. A string counts if it holds a
  // whole number, with spaces around it allowed; "12.5" does not. The default 7 differs from all
  // the converted values, so a fallback cannot pass for a result.
  const struct {
    const char* key;
    long long want;
  } cases[] = {{"f", 12},   {"n", -3},    {"i", 40},   {"s", 12},   {"sp", -4},  {"half", 7}, {"word", 7},
               {"empty", 7}, {"b", 7},    {"null", 7}, {"big", 7},  {"u", 7},    {"arr", 7},  {"missing", 7}};
  for (const auto& c : cases) EXPECT_EQ(jsonio::get_whole(j, c.key, 7), c.want) << c.key;
  // An array where an object is expected has no keys and also yields the default.
  EXPECT_EQ(jsonio::get_whole(Json::array(), "f", 9), 9);
}

TEST(JsonRead, NumbersOutsideAGettersRangeGiveItsDefault) {
  // As the parser reads them: 1e300 and 9.3e18 as floats, 2^64 - 1 as an
  // unsigned whole number, 9300000000000000000 as one beyond long long. The
  // parser refuses 1e400; an infinity comes only from code.
  Json j = Json::parse(R"({"big": 1e300, "small": -1e300, "e18": 9.3e18, "u64": 18446744073709551615,
    "u63": 9300000000000000000, "edge": -9223372036854775808, "max": 9223372036854775807})");
  j["inf"] = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(jsonio::parse("[1e400]"));
  // The bounds of long long themselves are still accepted. 9223372036854775807 has no exact
  // double, so the stored number and the literal in the `num` column both round to 2^63 and
  // compare equal.
  const struct {
    const char* key;
    std::optional<long long> whole;  // get_int and get_whole; nullopt: the default
    std::optional<double> num;       // get_num
  } cases[] = {
      {"big", std::nullopt, 1e300},
      {"small", std::nullopt, -1e300},
      {"e18", std::nullopt, 9.3e18},
      {"u64", std::nullopt, 18446744073709551615.0},
      {"u63", std::nullopt, 9.3e18},
      {"edge", std::numeric_limits<long long>::min(), -9223372036854775808.0},
      {"max", std::numeric_limits<long long>::max(), 9223372036854775807.0},
      {"inf", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(jsonio::get_int(j, c.key, 7), c.whole.value_or(7));
    EXPECT_EQ(jsonio::get_whole(j, c.key, 7), c.whole.value_or(7));
    // to_int() has no default to hide behind: a value out of range comes back as nullopt.
    EXPECT_EQ(jsonio::to_int(j[c.key]), c.whole);
    EXPECT_EQ(jsonio::get_num(j, c.key, 7.0), c.num.value_or(7.0));
    EXPECT_EQ(jsonio::get_str(j, c.key, "d"), "d");
    EXPECT_TRUE(jsonio::get_bool(j, c.key, true));
  }
}

TEST(JsonWrite, WritesFilesAtomically) {
  fixtures::TempDir t;
  jsonio::write_line(t.file("c.json"), Json{{"x", "ý"}}, true);
  EXPECT_EQ(fixtures::read_all(t.file("c.json")), R"({"x": "\u00fd"})");
  // Written over the file from the previous step, so nothing of the older text may remain. Without
  // the flag the letter stays as UTF-8.
  jsonio::write_indented(t.file("c.json"), Json{{"x", "ý"}});
  EXPECT_EQ(fixtures::read_all(t.file("c.json")), "{\n \"x\": \"ý\"\n}");
}

TEST(JsonRead, RepeatedKeysKeepFirstPlaceAndLastValue) {
  auto j = jsonio::parse(R"({"a": 1, "b": {"x": [1, {"y": 2}]}, "a": 3, "c": []})");
  ASSERT_TRUE(j);
  EXPECT_EQ(jsonio::dump_line(*j), R"({"a": 3, "b": {"x": [1, {"y": 2}]}, "c": []})");
  // In turn: a trailing comma, a missing bracket, a missing colon, two values in one text, and
  // half of a surrogate pair.
  for (const char* bad : {"{\"a\": 1,}", "[1, 2", "{\"a\" 1}", "1 2", "\"\\ud800\""})
    EXPECT_FALSE(jsonio::parse(bad)) << bad;
  // A document need not be an object or array. Each of these must come back as the same text.
  for (const char* scalar : {"3", "-2.5", "null", "\"ả\"", "[]", "{}"})
    EXPECT_EQ(jsonio::dump_line(*jsonio::parse(scalar)), scalar);
}

TEST(JsonWrite, ObjectBuilderKeepsOrderAndReplacesRepeatedKeys) {
  jsonio::ObjectBuilder b;
  // Large enough that a search through all earlier keys on each set() would be felt as a slow
  // test.
  for (int i = 0; i < 50000; ++i) b.set(std::string("k").append(std::to_string(i)), i);
  b.set("k7", "seven");
  Json j = b.take();
  // Setting "k7" again replaced its value without adding an entry, and the last key is still
  // "k49999".
  ASSERT_EQ(j.size(), 50000u);
  EXPECT_EQ(j.begin().key(), "k0");
  EXPECT_EQ(j["k7"], "seven");
  EXPECT_EQ((--j.end()).key(), "k49999");
  // take() hands the object over and leaves the builder empty.
  EXPECT_EQ(b.take(), Json::object());
}

TEST(JsonRead, HostileDocumentsAreUnreadableNotFatal) {
  // Wraps a single 0 in `depth` openers and closers: depth 3 with brackets gives [[[0]]]. An empty
  // `close` leaves the text unfinished.
  const auto nested = [](int depth, const char* open, const char* close) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    s += "0";
    for (int i = 0; i < depth; ++i) s += close;
    return s;
  };
  // MAX_DEPTH itself is still readable and one level more is not. The very deep texts would
  // exhaust the stack of a parser that recurses without a limit.
  const struct {
    const char* what;
    std::string text;
    bool readable;
  } cases[] = {
      {"arrays at the bound", nested(jsonio::MAX_DEPTH, "[", "]"), true},
      {"objects at the bound", nested(jsonio::MAX_DEPTH, "{\"k\": ", "}"), true},
      {"one array deeper", nested(jsonio::MAX_DEPTH + 1, "[", "]"), false},
      {"100000 arrays", nested(100000, "[", "]"), false},
      {"100000 objects", nested(100000, "{\"k\":", "}"), false},
      {"mixed, unclosed", nested(100000, "[{\"a\":", ""), false},
  };
  for (const auto& c : cases) {
    const auto j = jsonio::parse(c.text);
    EXPECT_EQ(j.has_value(), c.readable) << c.what;
    if (j) {
      const jsonio::Json copy = *j;  // copying recurses once per level
      EXPECT_EQ(copy, *j) << c.what;
      EXPECT_EQ(jsonio::parse(jsonio::dump_line(copy)), copy) << c.what;
    }
  }
}

TEST(JsonRead, FilesThatAreNotRegularOrTooLargeReadAsMissing) {
  fixtures::TempDir dir;
  // Opening a pipe for reading normally blocks until a writer appears, so the file type has to be
  // checked before the open; opened() confirms that below.
  const fixtures::Fifo pipe(dir.file("pipe.json"));
  const QString big = dir.file("big.json");
  {
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // One byte above the limit, the smallest size that must be refused.
    ASSERT_TRUE(f.resize(jsonio::MAX_FILE_BYTES + 1));  // sparse: no disk taken
  }
  fixtures::PeakGrowth peak;
  // The two devices never reach an end, so a reader that just reads on would not return.
  for (const QString& path : {QStringLiteral("/dev/zero"), QStringLiteral("/dev/urandom"), dir.file("pipe.json"),
                              dir.path(), big}) {
    EXPECT_FALSE(jsonio::read_file(path)) << path.toStdString();
    EXPECT_EQ(jsonio::read_object(path), jsonio::Json::object()) << path.toStdString();
  }
  // The memory check applies only where the measurement is available.
  if (peak.ok()) {
    EXPECT_LT(peak.mib(), 40);
  }
  EXPECT_EQ(pipe.opened(), 0);
}

TEST(JsonRead, ADocumentOfTooManyValuesIsRefusedWithinItsMemoryBound) {
  // [{},{},...] as large as a file may be: refused before it takes more than
  // the bound, however many values the text holds.
  fixtures::TempDir dir;
  const QString path = dir.file("many.json");
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // One chunk is 3 * 65536 = 196608 bytes and holds 65536 empty objects.
    const QByteArray chunk = QByteArray("{},").repeated(1 << 16);
    f.write("[");
    // Starts at 1 for the bracket already written. With a limit of 64 MiB, 341 chunks fit, which
    // makes over 22 million objects.
    qint64 size = 1;
    while (size + chunk.size() + 2 <= jsonio::MAX_FILE_BYTES) size += f.write(chunk);
    f.write("{}]");
    ASSERT_LE(f.size(), jsonio::MAX_FILE_BYTES);
  }
  fixtures::PeakGrowth peak;
  QString why;
  EXPECT_FALSE(jsonio::read_file(path, &why));
  // The reason must be the one about too many values; a refusal for size or damage would mean that
  // the value bound was not reached.
  EXPECT_EQ(why, QStringLiteral("tệp chứa quá nhiều giá trị"));
  if (peak.ok()) {
    std::printf("peak growth reading 64 MiB of empty objects: %ld MiB\n", peak.mib());
    EXPECT_LT(peak.mib(), 320);
  }

  // Each reason in its words; a document within the bound reads.
  const struct {
    std::string text;
    const char* why;
  } cases[] = {
      {"{\"a\": ", "tệp bị hỏng"},
      {"\xEF\xBB\xBF{}", "tệp bị hỏng"},
      {std::string(300, '[') + std::string(300, ']'), "tệp lồng nhau quá sâu"},
  };
  for (const auto& c : cases) {
    QString reason;
    EXPECT_FALSE(jsonio::parse(c.text, &reason));
    EXPECT_EQ(reason, QString::fromUtf8(c.why)) << c.text.substr(0, 20);
  }
  // A million small numbers stay within the bound, so the limit does not hit large but ordinary
  // lists.
  std::string list = "[0";
  for (int i = 1; i < 1000000; ++i) list += ",0";
  list += "]";
  const auto read = jsonio::parse(list);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->size(), 1000000u);
  // The empty name leads to the directory itself, which exists but is no regular file, so its
  // reason differs from that of the missing file.
  for (const char* name : {"missing.json", ""}) {
    QString reason;
    EXPECT_FALSE(jsonio::read_file(dir.file(name), &reason));
    EXPECT_EQ(reason, QString::fromUtf8(name[0] ? "không tìm thấy tệp" : "không phải tệp thông thường"));
  }
}
