#include "support/jsonio.h"
#include "testkit/fixtures.h"

#include <QFile>
#include <gtest/gtest.h>

using jsonio::Json;

namespace {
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
  EXPECT_EQ(jsonio::get_str(j, "i", "d"), "d");
  EXPECT_EQ(jsonio::get_int(j, "f"), 2);
  EXPECT_DOUBLE_EQ(jsonio::get_num(j, "i"), 3.0);
  EXPECT_TRUE(jsonio::get_bool(j, "b"));
  EXPECT_TRUE(jsonio::get_bool(j, "missing", true));
}

TEST(JsonRead, WholeNumbersAsSettingsStoreThem) {
  const Json j = Json::parse(R"({"f": 12.7, "n": -3.5, "i": 40, "s": "12", "sp": " -4 ", "half": "12.5",
    "word": "mười", "empty": "", "b": true, "null": null, "big": 1e300, "u": 18446744073709551615,
    "arr": [1]})");
  const struct {
    const char* key;
    long long want;
  } cases[] = {{"f", 12},   {"n", -3},    {"i", 40},   {"s", 12},   {"sp", -4},  {"half", 7}, {"word", 7},
               {"empty", 7}, {"b", 7},    {"null", 7}, {"big", 7},  {"u", 7},    {"arr", 7},  {"missing", 7}};
  for (const auto& c : cases) EXPECT_EQ(jsonio::get_whole(j, c.key, 7), c.want) << c.key;
  EXPECT_EQ(jsonio::get_whole(Json::array(), "f", 9), 9);
}

TEST(JsonWrite, WritesFilesAtomically) {
  fixtures::TempDir t;
  jsonio::write_line(t.file("c.json"), Json{{"x", "ý"}}, true);
  EXPECT_EQ(fixtures::read_all(t.file("c.json")), R"({"x": "\u00fd"})");
  jsonio::write_indented(t.file("c.json"), Json{{"x", "ý"}});
  EXPECT_EQ(fixtures::read_all(t.file("c.json")), "{\n \"x\": \"ý\"\n}");
}

TEST(JsonRead, RepeatedKeysKeepFirstPlaceAndLastValue) {
  auto j = jsonio::parse(R"({"a": 1, "b": {"x": [1, {"y": 2}]}, "a": 3, "c": []})");
  ASSERT_TRUE(j);
  EXPECT_EQ(jsonio::dump_line(*j), R"({"a": 3, "b": {"x": [1, {"y": 2}]}, "c": []})");
  for (const char* bad : {"{\"a\": 1,}", "[1, 2", "{\"a\" 1}", "1 2", "\"\\ud800\""})
    EXPECT_FALSE(jsonio::parse(bad)) << bad;
  for (const char* scalar : {"3", "-2.5", "null", "\"ả\"", "[]", "{}"})
    EXPECT_EQ(jsonio::dump_line(*jsonio::parse(scalar)), scalar);
}

TEST(JsonWrite, ObjectBuilderKeepsOrderAndReplacesRepeatedKeys) {
  jsonio::ObjectBuilder b;
  for (int i = 0; i < 50000; ++i) b.set(std::string("k").append(std::to_string(i)), i);
  b.set("k7", "seven");
  Json j = b.take();
  ASSERT_EQ(j.size(), 50000u);
  EXPECT_EQ(j.begin().key(), "k0");
  EXPECT_EQ(j["k7"], "seven");
  EXPECT_EQ((--j.end()).key(), "k49999");
  EXPECT_EQ(b.take(), Json::object());
}

TEST(JsonRead, HostileDocumentsAreUnreadableNotFatal) {
  const auto nested = [](int depth, const char* open, const char* close) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    s += "0";
    for (int i = 0; i < depth; ++i) s += close;
    return s;
  };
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
  const fixtures::Fifo pipe(dir.file("pipe.json"));
  const QString big = dir.file("big.json");
  {
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(jsonio::MAX_FILE_BYTES + 1));  // sparse: no disk taken
  }
  fixtures::PeakGrowth peak;
  for (const QString& path : {QStringLiteral("/dev/zero"), QStringLiteral("/dev/urandom"), dir.file("pipe.json"),
                              dir.path(), big}) {
    EXPECT_FALSE(jsonio::read_file(path)) << path.toStdString();
    EXPECT_EQ(jsonio::read_object(path), jsonio::Json::object()) << path.toStdString();
  }
  if (peak.ok()) {
    EXPECT_LT(peak.mib(), 40);
  }
  EXPECT_EQ(pipe.opened(), 0);
}
