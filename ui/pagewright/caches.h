#pragma once
// The canvas's render caches: plain maps emptied whole when an entry is about
// to be stored into a map that already holds more than its limit, so a map
// holds at most limit + 1 entries; `erase` drops one known to be stale. And
// the look-up of a spread's item by id.
#include <QString>

#include <cstddef>
#include <map>
#include <optional>
#include <utility>

namespace pagewright {

template <class K, class V>
class ClearingMap {
 public:
  explicit ClearingMap(std::size_t limit) : limit_(limit) {}

  // The stored value, or nullptr.
  const V* find(const K& key) const {
    const auto it = map_.find(key);
    return it == map_.end() ? nullptr : &it->second;
  }
  bool contains(const K& key) const { return map_.count(key) != 0; }

  // Stores the value, first emptying a map that holds more than the limit.
  const V& put(const K& key, V value) {
    if (map_.size() > limit_) map_.clear();
    return map_.insert_or_assign(key, std::move(value)).first->second;
  }

  void erase(const K& key) { map_.erase(key); }

  std::size_t size() const { return map_.size(); }
  std::size_t limit() const { return limit_; }

 private:
  std::size_t limit_;
  std::map<K, V> map_;
};

// The first item of the list whose id is `id`, or nullptr (also for no id).
template <class List>
auto by_id(List& items, const std::optional<QString>& id) -> decltype(&*items.begin()) {
  if (!id) return nullptr;
  for (auto& item : items)
    if (item.id == *id) return &item;
  return nullptr;
}

}  // namespace pagewright
