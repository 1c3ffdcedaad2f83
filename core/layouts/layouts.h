#pragma once
// Generated cell layouts for one spread: photo matching by aspect rank,
// scoring, the row/column/guillotine generators, ranked and seeded
// suggestions, and the photo counts of an automatically planned album.
//
// Geometry is in fractions of the whole spread (y from the top); an aspect is
// always width / height. Nothing here keeps state; every call may run on any
// thread.
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace layouts {

// (x, y, w, h): x and w are fractions of the spread's width, y and h of its
// height, so the real proportions of a rect are w * A / h.
struct Rect {
  double x = 0.0;
  double y = 0.0;
  double w = 0.0;
  double h = 0.0;
  bool operator==(const Rect&) const = default;
};

// One proposed layout. The i-th rect holds the photo whose index (in the
// aspect list the layout was made for) is assign[i].
struct Layout {
  std::vector<Rect> rects;
  std::vector<int> assign;
  double cost = 0.0;
  std::string name;  // UTF-8 label shown under the suggestion
  bool operator==(const Layout&) const = default;
};

// Order-free signature of a rect list: every rect rounded to hundredths
// (ties to even), sorted.
using Sig = std::vector<std::array<double, 4>>;

// Seeded generator shared by the calls of one request. MT19937 with our own
// derivations from its raw 32-bit output, so equal seeds give equal streams
// with every standard library.
class Rng {
 public:
  explicit Rng(long long seed);
  // Uniform real in [0, 1) from 53 random bits.
  double random();
  // Uniform whole number in [a, b], both ends included; fails when b < a.
  long long randint(long long a, long long b);
  // a + (b - a) * random().
  double uniform(double a, double b);
  // Uniform index in [0, n); fails when n <= 0.
  std::size_t below(std::size_t n);
  template <class T>
  const T& choice(const std::vector<T>& items) {
    return items[below(items.size())];
  }
  // Logical draws made so far (random, randint, uniform, choice count one each).
  std::uint64_t draws() const { return draws_; }

 private:
  std::uint32_t bits(int k);
  std::mt19937 gen_;
  std::uint64_t draws_ = 0;
};

// Real proportions of r on a spread of aspect A (height floored at 1e-6).
double _cell_aspect(const Rect& r, double A);

// Pairs the k-th narrowest cell with the k-th narrowest photo (stable sorts)
// and sums |ln(cell aspect / photo aspect)| over the pairs. Unpaired cells
// keep index 0. Throws std::domain_error for a zero photo aspect or a
// non-positive cell aspect among the pairs.
std::pair<std::vector<int>, double> _match(const std::vector<Rect>& rects, const std::vector<double>& aspects,
                                           double A);

Sig _sig(const std::vector<Rect>& rects);

// Match cost scaled by sqrt(n), plus penalties for cramped cells and, on a
// double page, for each cell lying across the spine.
std::pair<std::vector<int>, double> _score(const std::vector<Rect>& rects, const std::vector<double>& aspects,
                                           double A, bool double_);

// Every composition of n into `rows` positive parts, lexicographic.
std::vector<std::vector<int>> _partitions(int n, int rows);

// Photos in justified rows (or columns) filling `box`; counts gives the
// number of photos per row from the top (per column from the left).
std::vector<Rect> _justified_rows(const Rect& box, const std::vector<double>& aspects,
                                  const std::vector<int>& counts, double A);
std::vector<Rect> _justified_cols(const Rect& box, const std::vector<double>& aspects,
                                  const std::vector<int>& counts, double A);

// Random recursive cut of box into n rects; five draws per cut.
std::vector<Rect> _guillotine(const Rect& box, int n, double A, Rng& rng);

// Up to k layouts for the photos of `aspects`, lowest cost first. A positive
// seed adds jitter and rotates the ranked pool; double_page unset means
// pages::is_double_page(spread_aspect).
std::vector<Layout> suggest(const std::vector<double>& aspects, double spread_aspect, int k = 12,
                            long long seed = 0, std::optional<bool> double_page = std::nullopt);

// The first suggestion for n placeholder photos (0.667 at every third
// position from 0, 1.5 elsewhere). Throws std::out_of_range for n < 1.
Layout empty_layout(int n, double spread_aspect, long long seed = 0);

// Photo counts of successive new spreads: an eight-spread rhythm around
// per_spread with a seeded jitter, each 1..9 (10 for a last spread taking a
// leftover photo), never leaving one photo alone; sums to n_photos.
std::vector<int> plan_album(int n_photos, double per_spread = 4.0, long long seed = 0);

}  // namespace layouts
