/*
 * Supplies the seeded random stream and the judging of cell layouts. Rng turns raw 32-bit
 * generator outputs into reals, indices and ranges by fixed arithmetic, so the number and order of
 * raw outputs used decide everything drawn later. For judging, _score calls _match, which pairs
 * cells with photos by aspect rank, then adds layout penalties to the scaled cost; lower is
 * better. _sig gives a rounded, sorted form of a layout by which near-identical ones can be
 * recognised.
 */
#include "layouts/layouts.h"

#include "support/numeric.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <stdexcept>

namespace layouts {

namespace {

// Seeds up to 32 bits go straight in; wider or negative ones through a
// seed sequence of their 32-bit words and sign (both fully specified by the
// standard, so the stream is the same everywhere).
std::mt19937 seeded(long long seed) {
  if (seed >= 0 && seed <= 0xFFFFFFFFLL) return std::mt19937(static_cast<std::uint32_t>(seed));
  // Negating in unsigned arithmetic keeps the most negative seed from overflowing. The sign goes
  // in as a third word, so a negative seed and its positive counterpart feed different sequences.
  const unsigned long long mag =
      seed < 0 ? 0ULL - static_cast<unsigned long long>(seed) : static_cast<unsigned long long>(seed);
  std::seed_seq seq{static_cast<std::uint32_t>(mag & 0xFFFFFFFFULL), static_cast<std::uint32_t>(mag >> 32),
                    static_cast<std::uint32_t>(seed < 0 ? 1 : 0)};
  return std::mt19937(seq);
}

// x rounded to two decimals, exact ties to even. x * 100 is off by at most
// half an ulp, so away from a half the nearest integer is already right;
// near a half the exact decimal rounding decides.
double round2(double x) {
  const double y = x * 100.0;
  const double f = y - std::floor(y);
  if (std::isfinite(y) && std::fabs(f - 0.5) > 1e-6) return std::nearbyint(y) / 100.0;
  // Reached for values such as 0.125, where x * 100 is 12.5 and the product alone can't settle the
  // direction, and for non-finite products.
  return numeric::round_to(x, 2);
}

std::vector<int> stable_order(const std::vector<double>& keys) {
  std::vector<int> idx(keys.size());
  std::iota(idx.begin(), idx.end(), 0);
  // Equal keys keep their index order, so ties between cells or photos resolve the same way on
  // every run.
  std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) { return keys[a] < keys[b]; });
  return idx;
}

}  // namespace

// ---------------------------------------------------------------- Rng

Rng::Rng(long long seed) : gen_(seeded(seed)) {}

// Takes the top k bits of one raw output. k must lie in 1 to 32, which below() ensures because n
// is at least 1 there.
std::uint32_t Rng::bits(int k) { return static_cast<std::uint32_t>(gen_() >> (32 - k)); }

double Rng::random() {
  ++draws_;
  // 27 high bits and then 26 low bits make a 53-bit integer, scaled by 2^-53. The two outputs must
  // be taken in this order to keep the stream.
  const double a = static_cast<double>(gen_() >> 5);
  const double b = static_cast<double>(gen_() >> 6);
  return (a * 67108864.0 + b) * (1.0 / 9007199254740992.0);
}

std::size_t Rng::below(std::size_t n) {
  if (n == 0) throw std::invalid_argument("cannot choose from an empty range");
  ++draws_;
  // Rejection on the fewest bits that hold n - 1: unbiased.
  const auto un = static_cast<std::uint64_t>(n);
  // For n = 6, k is 3: values 0 to 7 come up, and 6 or 7 is thrown away and drawn again. However
  // many outputs that takes, it counts as one draw.
  const int k = std::bit_width(un);
  for (;;) {
    std::uint64_t r;
    if (k <= 32) {
      r = bits(k);
    } else {
      // The low word is drawn before the high bits; swapping them would change the result for the
      // same seed.
      const std::uint64_t lo = gen_();
      r = (static_cast<std::uint64_t>(bits(k - 32)) << 32) | lo;
    }
    if (r < un) return static_cast<std::size_t>(r);
  }
}

long long Rng::randint(long long a, long long b) {
  if (b < a) throw std::invalid_argument("empty range for randint");
  // Unsigned subtraction avoids signed overflow when the ends lie far apart. For -2 to 3 the span
  // is 6, and the index 0 to 5 is added to a.
  const auto span = static_cast<unsigned long long>(b) - static_cast<unsigned long long>(a) + 1ULL;
  return a + static_cast<long long>(below(static_cast<std::size_t>(span)));
}

double Rng::uniform(double a, double b) { return a + (b - a) * random(); }

// ---------------------------------------------------------------- matching

double _cell_aspect(const Rect& r, double A) { return (r.w * A) / (r.h > 1e-6 ? r.h : 1e-6); }

std::pair<std::vector<int>, double> _match(const std::vector<Rect>& rects, const std::vector<double>& aspects,
                                           double A) {
  std::vector<double> ca;
  ca.reserve(rects.size());
  for (const Rect& r : rects) ca.push_back(_cell_aspect(r, A));
  const std::vector<int> cells = stable_order(ca);
  const std::vector<int> photos = stable_order(aspects);
  std::vector<int> assign(rects.size(), 0);
  double cost = 0.0;
  const std::size_t m = std::min(cells.size(), photos.size());
  for (std::size_t k = 0; k < m; ++k) {
    const int c = cells[k];
    const int p = photos[k];
    // With cell aspects {2.0, 0.5} and photos {0.667, 1.5}, cell 1 takes photo 0 and cell 0 takes
    // photo 1, at a cost of about 0.29 each.
    assign[c] = p;
    if (aspects[p] == 0.0) throw std::domain_error("photo aspect of zero");
    const double ratio = ca[c] / aspects[p];
    // Written as a negated test so that NaN is refused along with zero and negative ratios, before
    // the logarithm.
    if (!(ratio > 0.0)) throw std::domain_error("math domain error");
    cost += std::fabs(std::log(ratio));
  }
  return {std::move(assign), cost};
}

Sig _sig(const std::vector<Rect>& rects) {
  Sig out;
  out.reserve(rects.size());
  for (const Rect& r : rects) out.push_back({round2(r.x), round2(r.y), round2(r.w), round2(r.h)});
  std::sort(out.begin(), out.end());
  return out;
}

// ---------------------------------------------------------------- scoring

std::pair<std::vector<int>, double> _score(const std::vector<Rect>& rects, const std::vector<double>& aspects,
                                           double A, bool double_) {
  auto [assign, cost] = _match(rects, aspects, A);
  const auto n = static_cast<int>(rects.size());
  cost /= std::sqrt(static_cast<double>(std::max(n, 1)));
  // The smallest area free of penalty shrinks as cells are added. For n = 4 it is 0.07, so a cell
  // of area 0.05 adds 0.5.
  const double min_area = 0.35 / (n + 1);
  for (const Rect& r : rects) {
    const double a = r.w * r.h;
    if (a < min_area) cost += (min_area - a) * 25.0;
  }
  if (double_ && n > 1) {
    for (const Rect& r : rects)
      if (r.x < 0.499 && r.x + r.w > 0.501) cost += 0.9;
  }
  return {std::move(assign), cost};
}

}  // namespace layouts
