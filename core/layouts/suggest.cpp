// Ranked, seeded layout suggestions for a spread and the album plan.
#include "layouts/layouts.h"

#include "support/pages.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

namespace layouts {

namespace {

constexpr Rect FULL{0.0, 0.0, 1.0, 1.0};
constexpr Rect LEFT{0.0, 0.0, 0.5, 1.0};
constexpr Rect RIGHT{0.5, 0.0, 0.5, 1.0};
constexpr Rect CENTRED{0.1, 0.1, 0.8, 0.8};

struct Candidate {
  std::vector<Rect> rects;
  std::string name;
};

// seed * 7919 + n, wrapped into 64 bits for seeds far beyond any real use.
long long mix_seed(long long seed, long long n) {
  // Unsigned arithmetic makes the wrap well defined. Including n gives different photo counts
  // different streams under one seed: seed 1 with 5 photos gives 7924.
  const auto v = static_cast<unsigned long long>(seed) * 7919ULL + static_cast<unsigned long long>(n);
  return static_cast<long long>(v);
}

std::string split_name(int nl, int nr) {
  return "Trái " + std::to_string(nl) + " \u00b7 Phải " + std::to_string(nr);
}

std::vector<Rect> concat(std::vector<Rect> a, const std::vector<Rect>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

// Generates many candidates, drops wrong-sized and duplicate ones, scores the rest, sorts by cost
// and returns a window of k. One rng runs through all of it, so adding, removing or reordering a
// draw changes later layouts for the same seed.
std::vector<Layout> suggest(const std::vector<double>& aspects, double spread_aspect, int k, long long seed,
                            std::optional<bool> double_page) {
  const auto n = static_cast<int>(aspects.size());
  if (n == 0 || k <= 0) return {};
  const bool dbl = double_page.has_value() ? *double_page : pages::is_double_page(spread_aspect);
  const double A = spread_aspect;
  Rng rng(mix_seed(seed, n));

  std::vector<Candidate> cands;
  cands.reserve(640);
  if (n == 1) {
    cands.push_back({{FULL}, "Một ảnh tràn tờ"});
    if (dbl) {
      cands.push_back({{RIGHT}, "Một ảnh trang phải"});
      cands.push_back({{LEFT}, "Một ảnh trang trái"});
    }
    cands.push_back({{CENTRED}, "Một ảnh giữa"});
  }
  for (int rows = 1; rows <= std::min(n, 4); ++rows) {
    const auto parts = _partitions(n, rows);
    // Keeps the first 30 in lexicographic order. Nine photos in four rows have 56 compositions, so
    // those kept have 1 or 2 photos in the first row.
    const std::size_t take = std::min<std::size_t>(parts.size(), 30);
    for (std::size_t i = 0; i < take; ++i) {
      cands.push_back({_justified_rows(FULL, aspects, parts[i], A), std::to_string(rows) + " hàng"});
      cands.push_back({_justified_cols(FULL, aspects, parts[i], A), std::to_string(rows) + " cột"});
    }
  }
  if (dbl && n >= 2) {
    for (int nl = 1; nl <= n - 1; ++nl) {
      const int nr = n - nl;
      const std::string name = split_name(nl, nr);
      for (int t = 0; t < 10; ++t) {
        // The halves are built in separate statements because the evaluation order of function
        // arguments is unspecified, and both draw from rng.
        auto left = _guillotine(LEFT, nl, A, rng);
        auto right = _guillotine(RIGHT, nr, A, rng);
        cands.push_back({concat(std::move(left), right), name});
      }
      // The halves split the photos by list position only to shape the cells. _score later matches
      // all photos to all cells, so a photo may end up on the other page.
      const std::vector<double> la(aspects.begin(), aspects.begin() + nl);
      const std::vector<double> ra(aspects.begin() + nl, aspects.end());
      for (int rl = 1; rl <= std::min(nl, 3); ++rl) {
        for (int rr = 1; rr <= std::min(nr, 3); ++rr) {
          // choice returns a reference into the temporary list, so the composition must be copied
          // here; binding a reference would leave it dangling.
          const auto cl = rng.choice(_partitions(nl, rl));
          const auto cr = rng.choice(_partitions(nr, rr));
          cands.push_back({concat(_justified_rows(LEFT, la, cl, A), _justified_rows(RIGHT, ra, cr, A)), name});
        }
      }
    }
  }
  if (dbl && n >= 3) {
    for (int m = 2; m <= n - 1; ++m) cands.push_back({concat({LEFT}, _guillotine(RIGHT, m, A, rng)), "Ảnh lớn trang trái"});
  }
  for (int t = 0; t < 160; ++t) cands.push_back({_guillotine(FULL, n, A, rng), "Ảnh chính + phụ"});

  std::vector<Layout> out;
  std::set<Sig> seen;
  for (auto& c : cands) {
    // Only candidates with exactly n cells go on. The large-left-page ones with m below n - 1 hold
    // m + 1 cells and stop here, but their cuts have already advanced rng.
    if (static_cast<int>(c.rects.size()) != n) continue;
    // Layouts equal to two decimals count as one, whatever their cell order. The first generated
    // stays, and with it its name.
    if (!seen.insert(_sig(c.rects)).second) continue;
    auto [assign, cost] = _score(c.rects, aspects, A, dbl);
    const double u = rng.random();
    // The jitter is below 0.02, enough to reorder near ties but not clearly different layouts. It
    // remains in the returned cost.
    if (seed > 0) cost += u * 0.02;
    out.push_back({std::move(c.rects), std::move(assign), cost, std::move(c.name)});
  }
  std::stable_sort(out.begin(), out.end(), [](const Layout& a, const Layout& b) { return a.cost < b.cost; });

  const auto count = static_cast<long long>(out.size());
  if (seed > 0 && count > k) {
    // Positive seeds page through the cheapest 6k layouts. With k = 12 and at least 72 layouts, m
    // is 72: seed 1 starts at 12, seed 2 at 24, and seed 6 is back at 0. Reducing both factors
    // first keeps the product small.
    const long long m = std::max(1LL, std::min(count, 6LL * k));
    const long long offset = ((seed % m) * (k % m)) % m;
    std::rotate(out.begin(), out.begin() + offset, out.end());
  }
  if (count > k) out.resize(static_cast<std::size_t>(k));
  return out;
}

Layout empty_layout(int n, double spread_aspect, long long seed) {
  std::vector<double> aspects;
  for (int i = 0; i < n; ++i) aspects.push_back(i % 3 == 0 ? 0.667 : 1.5);
  // With k = 1 a positive seed still moves within the six cheapest, so seed 2 picks the third when
  // there are at least six layouts.
  auto got = suggest(aspects, spread_aspect, 1, seed);
  if (got.empty()) throw std::out_of_range("no layout for fewer than one cell");
  return std::move(got.front());
}

std::vector<int> plan_album(int n_photos, double per_spread, long long seed) {
  // The offsets sum to zero, so before rounding and clamping a full cycle averages per_spread. At
  // 4 per spread the first target is 2.4 give or take 0.4, hence 2 or 3 photos.
  static constexpr int PATTERN[8] = {-2, 1, 0, 2, -1, 1, 0, -1};
  std::vector<int> out;
  if (n_photos <= 0) return out;
  Rng rng(seed);
  int remaining = n_photos;
  for (std::size_t i = 0; remaining > 0; ++i) {
    const double target = per_spread + PATTERN[i % 8] * 0.8 + rng.uniform(-0.4, 0.4);
    if (!std::isfinite(target)) throw std::invalid_argument("photos per spread must be a finite number");
    const double r = std::nearbyint(target);
    // Clamped while still a double, because converting a huge value to int would be undefined. The
    // minimum of 1 also guarantees that the loop ends.
    int c = r >= 9.0 ? 9 : r <= 1.0 ? 1 : static_cast<int>(r);
    c = std::min(c, remaining);
    // Takes in a single leftover photo: with 5 remaining and c = 4, the spread gets all 5. This is
    // the one way to reach 10.
    if (remaining - c > 0 && remaining - c < 2) c = remaining;
    out.push_back(c);
    remaining -= c;
  }
  return out;
}

}  // namespace layouts
