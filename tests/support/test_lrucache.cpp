// The bounded cache: recency order, both bounds, replacing and oversized values.
#include "support/lrucache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Cache = lru::Cache<std::string, int>;

std::vector<std::string> keys_in(const Cache& c, const std::vector<std::string>& all) {
  std::vector<std::string> out;
  for (const std::string& k : all)
    if (c.contains(k)) out.push_back(k);
  return out;
}

}  // namespace

TEST(LruCache, DropsTheLeastRecentlyUsedBeyondEitherBound) {
  const std::vector<std::string> all{"a", "b", "c", "d"};
  struct Case {
    std::size_t max_count, max_cost;
    std::vector<std::size_t> costs;  // of a, b, c, d, inserted in that order after touching a
    std::vector<std::string> kept;
    std::size_t cost;
  } cases[] = {
      {3, lru::UNBOUNDED, {1, 1, 1, 1}, {"a", "c", "d"}, 3},  // b is the oldest once a was read
      {10, 10, {4, 4, 1, 4}, {"a", "c", "d"}, 9},
      {10, 8, {4, 4, 1, 4}, {"c", "d"}, 5},  // c pushes b out, d then pushes a out
      {1, lru::UNBOUNDED, {1, 1, 1, 1}, {"d"}, 1},
  };
  for (const Case& c : cases) {
    Cache cache(c.max_count, c.max_cost);
    cache.insert("a", 1, c.costs[0]);
    cache.insert("b", 2, c.costs[1]);
    cache.find("a");
    cache.insert("c", 3, c.costs[2]);
    cache.insert("d", 4, c.costs[3]);
    EXPECT_EQ(keys_in(cache, all), c.kept) << c.max_count << " " << c.max_cost;
    EXPECT_EQ(cache.size(), c.kept.size());
    EXPECT_EQ(cache.cost(), c.cost);
  }
}

TEST(LruCache, LookUpsReplacingAndErasing) {
  Cache cache(2);
  EXPECT_EQ(cache.find("x"), nullptr);
  EXPECT_EQ(cache.value("x"), 0);
  cache.insert("x", 1, 5);
  cache.insert("y", 2);
  // value() and contains() leave the order alone: x is still the oldest.
  EXPECT_EQ(cache.value("x"), 1);
  EXPECT_TRUE(cache.contains("x"));
  cache.insert("x", 7, 2);  // a replaced value is the newest, with its new cost
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.cost(), 3u);
  cache.insert("z", 3);
  EXPECT_FALSE(cache.contains("y"));
  ASSERT_NE(cache.find("x"), nullptr);
  EXPECT_EQ(*cache.find("x"), 7);
  EXPECT_TRUE(cache.erase("x"));
  EXPECT_FALSE(cache.erase("x"));
  EXPECT_EQ(cache.cost(), 1u);
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.cost(), 0u);
}

TEST(LruCache, OversizedValuesAreNotKeptAndNewLimitsApplyAtOnce) {
  Cache cache(10, 10);
  EXPECT_TRUE(cache.insert("a", 1, 4));
  EXPECT_TRUE(cache.insert("b", 2, 4));
  // Beyond the whole budget: not kept, and it does not push the others out.
  EXPECT_FALSE(cache.insert("huge", 3, 11));
  EXPECT_FALSE(cache.contains("huge"));
  EXPECT_EQ(cache.size(), 2u);
  // Replacing a key with an oversized value leaves the key empty.
  EXPECT_FALSE(cache.insert("a", 9, 50));
  EXPECT_FALSE(cache.contains("a"));
  EXPECT_EQ(cache.cost(), 4u);

  cache.insert("c", 3, 4);
  std::vector<std::string> evicted;
  cache.on_evict([&](const std::string& k, const int&) { evicted.push_back(k); });
  cache.set_limits(10, 5);
  EXPECT_EQ(evicted, (std::vector<std::string>{"b"}));
  EXPECT_EQ(cache.max_cost(), 5u);
  cache.set_limits(0);
  EXPECT_EQ(evicted, (std::vector<std::string>{"b", "c"}));
  EXPECT_FALSE(cache.insert("d", 4));  // a zero count keeps nothing
  EXPECT_EQ(cache.size(), 0u);
}
