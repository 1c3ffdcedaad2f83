/*
 * Clusters the records of a scan with a union-find over their indices: earlier marks are cleared,
 * the indices are sorted by capture time, near pairs inside a sliding window are joined, and sets
 * of two or more are numbered and marked. Joins are transitive, so a burst can chain into one
 * group although its first and last shots are not alike. The records stay where they are; only a
 * list of indices is sorted.
 */
#include "culling/grouping.h"

#include "pixelgate/pixelgate.h"

#include <algorithm>
#include <bit>
#include <numeric>
#include <optional>
#include <tuple>
#include <utility>

namespace culling {

namespace {

// Root of p's set. Each step also points p at its grandparent, which shortens later walks: from 3
// in the chain 3-2-1-0 it goes to 1, then 0.
int find(std::vector<int>& parent, int p) {
  while (parent[p] != p) {
    parent[p] = parent[parent[p]];
    p = parent[p];
  }
  return p;
}

void drop_dup(Result& r) {
  const qsizetype at = r.issues.indexOf(QStringLiteral("dup"));
  if (at < 0) return;
  r.issues.removeAt(at);
  std::erase_if(r.confidence, [](const auto& kv) { return kv.first == QStringLiteral("dup"); });
}

bool clean(const Result& r) {
  return std::all_of(r.issues.begin(), r.issues.end(), [](const QString& k) { return k == "dup"; });
}

}  // namespace

QString _taken(const QString& path) { return pixelgate::metadata(path).taken; }

int group_duplicates(std::vector<Result>& results, int max_dist, int window, double sim) {
  const int n = static_cast<int>(results.size());
  for (Result& r : results) {
    r.group = -1;
    r.best_in_group = true;
    drop_dup(r);
  }

  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  // Texts compare by code point: UCS-4 keys, since UTF-16 order differs
  // beyond the surrogate range.
  std::vector<QList<uint>> when(n), path(n);
  for (int i = 0; i < n; ++i) {
    // "~" sorts after the digits, so undated photos come last.
    when[i] = (results[i].taken.isEmpty() ? QStringLiteral("~") : results[i].taken).toUcs4();
    path[i] = results[i].path.toUcs4();
  }
  const auto less = [&](int a, int b) { return std::tie(when[a], path[a]) < std::tie(when[b], path[b]); };
  std::stable_sort(order.begin(), order.end(), less);

  std::vector<int> parent(n);
  std::iota(parent.begin(), parent.end(), 0);

  std::vector<std::optional<std::vector<float>>> emb(n);
  for (int i = 0; i < n; ++i)
    if (!results[i].emb.empty()) emb[i].emplace(results[i].emb.begin(), results[i].emb.end());

  const bool use_emb = sim < 1.0;
  const float fsim = static_cast<float>(sim);
  for (int pos = 0; pos < n; ++pos) {
    const int i = order[pos];
    if (!results[i].error.isEmpty()) continue;
    // The window counts sorted positions, so records with an error use up places in it.
    for (int q = std::max(0, pos - window); q < pos; ++q) {
      const int j = order[q];
      if (!results[j].error.isEmpty()) continue;
      bool same = std::popcount(results[i].dhash ^ results[j].dhash) <= max_dist;
      if (!same && use_emb && emb[i] && emb[j]) {
        const auto& a = *emb[i];
        const auto& b = *emb[j];
        float dot = 0.0f;
        for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k) dot += a[k] * b[k];
        same = dot >= fsim;
      }
      if (same) {
        const int rj = find(parent, j);
        const int ri = find(parent, i);
        // The earlier photo's root stays the root of the joined set.
        if (ri != rj) parent[ri] = rj;
      }
    }
  }

  std::vector<std::pair<int, std::vector<int>>> groups;
  // Maps a root to its place in groups; the walk in capture order lists groups by their earliest
  // photo.
  std::vector<int> slot(n, -1);
  for (int pos = 0; pos < n; ++pos) {
    const int i = order[pos];
    const int root = find(parent, i);
    if (slot[root] < 0) {
      slot[root] = static_cast<int>(groups.size());
      groups.emplace_back(root, std::vector<int>{});
    }
    groups[slot[root]].second.push_back(i);
  }

  int number = 0;
  for (const auto& [root, members] : groups) {
    // Single photos keep the group -1 and best_in_group set by the reset.
    if (members.size() < 2) continue;
    int best = members.front();
    for (int m : members) {
      const Result& a = results[m];
      const Result& b = results[best];
      // Freedom from other issues outranks score: a clean 40 beats a blurred 90. On a tie the
      // earlier photo stays.
      if (std::pair(clean(a), a.score) > std::pair(clean(b), b.score)) best = m;
    }
    for (int m : members) {
      Result& r = results[m];
      r.group = number;
      r.best_in_group = m == best;
      if (m != best && !r.issues.contains(QStringLiteral("dup"))) {
        r.issues.append(QStringLiteral("dup"));
        r.set_confidence(QStringLiteral("dup"), 0.8);
      }
    }
    ++number;
  }
  return number;
}

}  // namespace culling
