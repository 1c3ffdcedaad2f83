/*
 * These tests fix the contract of the plain Result record and of the label table that goes with
 * it. They cover the defaults of a new record, the status derived from its issues, independent
 * copies, and a confidence list that behaves like a small ordered map.
 */
#include "culling/result.h"

#include <gtest/gtest.h>

using culling::Result;

TEST(Result, NewRecordHasDefaults) {
  const Result r{.path = "a.jpg"};
  EXPECT_EQ(r.group, -1);
  EXPECT_TRUE(r.best_in_group);
  EXPECT_TRUE(r.issues.isEmpty());
  EXPECT_TRUE(r.confidence.empty());
  EXPECT_TRUE(r.emb.empty());
  EXPECT_EQ(r.dhash, 0u);
  EXPECT_EQ(r.status(), "ok");
}

// Status follows list order, not severity, so whoever fills issues decides what is shown by the
// order of appending.
TEST(Result, StatusIsFirstIssue) {
  const struct {
    QStringList issues;
    QString status;
  } cases[] = {{{}, "ok"}, {{"blur", "dup"}, "blur"}, {{"dup"}, "dup"}, {{"eyes", "tilt"}, "eyes"}};
  for (const auto& c : cases) {
    Result r{.path = "x"};
    r.issues = c.issues;
    EXPECT_EQ(r.status(), c.status) << c.issues.join(",").toStdString();
  }
}

// The copy c is changed after it is made, so a container shared between copies would show up as a
// second issue or a confidence of 0.2 in a.
TEST(Result, RecordsShareNothing) {
  Result a{.path = "a"};
  Result b{.path = "b"};
  a.issues.append("blur");
  a.set_confidence("blur", 0.7);
  a.emb.push_back(1.0);
  EXPECT_TRUE(b.issues.isEmpty());
  EXPECT_TRUE(b.confidence.empty());
  EXPECT_TRUE(b.emb.empty());
  Result c = a;
  c.issues.append("dup");
  c.set_confidence("blur", 0.2);
  EXPECT_EQ(a.issues.size(), 1);
  EXPECT_DOUBLE_EQ(*a.confidence_of("blur"), 0.7);
}

// Setting "tilt" again changes 0.6 to 0.9 at index 0 instead of moving it behind "blur". An absent
// key gives an empty optional, which differs from a confidence of 0.
TEST(Result, ConfidenceKeepsInsertionOrderAndReplacesInPlace) {
  Result r{.path = "a"};
  r.set_confidence("tilt", 0.6);
  r.set_confidence("blur", 0.5);
  r.set_confidence("tilt", 0.9);
  ASSERT_EQ(r.confidence.size(), 2u);
  EXPECT_EQ(r.confidence[0].first, "tilt");
  EXPECT_DOUBLE_EQ(r.confidence[0].second, 0.9);
  EXPECT_FALSE(r.confidence_of("dup").has_value());
}

// The order is part of the contract, so a new label must be placed deliberately. An unknown key
// comes back unchanged as its own label.
TEST(Labels, EightEntriesInDisplayOrder) {
  const auto& labels = culling::LABELS();
  const QStringList keys = {"ok", "blur", "shake", "eyes", "tilt", "dark", "bright", "dup"};
  ASSERT_EQ(labels.size(), 8u);
  for (int i = 0; i < keys.size(); ++i) EXPECT_EQ(labels[i].first, keys[i]);
  EXPECT_EQ(culling::label_of("ok"), QString::fromUtf8("Ảnh đạt"));
  EXPECT_EQ(culling::label_of("blur"), QString::fromUtf8("Mờ / out nét"));
  EXPECT_EQ(culling::label_of("bright"), QString::fromUtf8("Cháy sáng"));
  EXPECT_EQ(culling::label_of("dup"), QString::fromUtf8("Gần giống"));
  EXPECT_EQ(culling::label_of("zzz"), "zzz");
}
