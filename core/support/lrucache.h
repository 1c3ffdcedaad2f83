#pragma once
// The one bounded cache of the code base: a least-recently-used map with a
// bound on the number of entries and on their summed cost (bytes, pixels, or
// 1 per entry). Values are held by value, so copy-on-write Qt types and
// shared pointers stay valid for a caller after they leave the cache.
//
// Not thread-safe: a shared cache sits behind its owner's mutex, which is
// never held while the value is being made.
#include <cstddef>
#include <functional>
#include <limits>
#include <list>
#include <unordered_map>
#include <utility>

namespace lru {

inline constexpr std::size_t UNBOUNDED = std::numeric_limits<std::size_t>::max();

template <class K, class V, class Hash = std::hash<K>, class Eq = std::equal_to<K>>
class Cache {
 public:
  explicit Cache(std::size_t max_count, std::size_t max_cost = UNBOUNDED)
      : max_count_(max_count), max_cost_(max_cost) {}

  // The value of `key`, which becomes the most recently used; null when
  // absent. Valid until the cache next changes.
  const V* find(const K& key) {
    const auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.end(), order_, it->second);
    return &it->second->value;
  }

  // Look-ups that leave the order alone; value() gives V{} when absent.
  bool contains(const K& key) const { return index_.count(key) != 0; }
  V value(const K& key) const {
    const auto it = index_.find(key);
    return it == index_.end() ? V{} : it->second->value;
  }

  // Stores `value` under `key` as the most recently used entry, replacing
  // what the key held, then drops the least recently used entries until both
  // bounds hold. A value whose cost alone exceeds the cost bound is not kept
  // (the key then holds nothing); returns whether it was kept.
  bool insert(const K& key, V value, std::size_t cost = 1) {
    erase(key);
    if (cost > max_cost_) return false;
    order_.push_back(Node{key, std::move(value), cost});
    index_.emplace(key, std::prev(order_.end()));
    cost_ += cost;
    trim();
    return contains(key);
  }

  bool erase(const K& key) {
    const auto it = index_.find(key);
    if (it == index_.end()) return false;
    cost_ -= it->second->cost;
    order_.erase(it->second);
    index_.erase(it);
    return true;
  }

  void clear() {
    index_.clear();
    order_.clear();
    cost_ = 0;
  }

  // New bounds; entries beyond them are dropped at once.
  void set_limits(std::size_t max_count, std::size_t max_cost = UNBOUNDED) {
    max_count_ = max_count;
    max_cost_ = max_cost;
    trim();
  }

  // Called with every entry dropped to make room (not for erase, clear or a
  // replaced value).
  void on_evict(std::function<void(const K&, const V&)> fn) { on_evict_ = std::move(fn); }

  std::size_t size() const { return index_.size(); }
  std::size_t cost() const { return cost_; }
  std::size_t max_count() const { return max_count_; }
  std::size_t max_cost() const { return max_cost_; }

 private:
  struct Node {
    K key;
    V value;
    std::size_t cost;
  };

  void trim() {
    while (!order_.empty() && (order_.size() > max_count_ || cost_ > max_cost_)) {
      Node& oldest = order_.front();
      if (on_evict_) on_evict_(oldest.key, oldest.value);
      cost_ -= oldest.cost;
      index_.erase(oldest.key);
      order_.pop_front();
    }
  }

  std::list<Node> order_;  // least recently used first
  std::unordered_map<K, typename std::list<Node>::iterator, Hash, Eq> index_;
  std::size_t cost_ = 0;
  std::size_t max_count_;
  std::size_t max_cost_;
  std::function<void(const K&, const V&)> on_evict_;
};

}  // namespace lru
