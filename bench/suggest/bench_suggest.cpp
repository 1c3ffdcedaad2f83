// Times layouts::suggest for 1 to 12 photos with k = 16 on a single and a
// double page, over several seeds, and prints the mean and slowest call.
#include "layouts/layouts.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

int main() {
  // Each row takes the first n of these ratios, so it repeats the previous row's photos and adds
  // one. The table holds 12 values, which is also the upper bound of n, because pool + n must stay
  // within it.
  const double pool[] = {0.667, 1.5, 1.0, 1.78, 0.8, 1.33, 0.5, 2.2, 1.5, 0.667, 1.25, 0.75};
  const int seeds = 40;
  double worst = 0.0;
  int worst_n = 0;
  double worst_a = 0.0;
  std::printf("%-6s %-8s %10s %10s %8s\n", "photos", "aspect", "mean ms", "max ms", "layouts");
  for (double A : {1.5, 2.0}) {
    for (int n = 1; n <= 12; ++n) {
      const std::vector<double> aspects(pool, pool + n);
      double total = 0.0, slowest = 0.0;
      std::size_t got = 0;
      for (int s = 0; s < seeds; ++s) {
        const auto t0 = std::chrono::steady_clock::now();
        const auto out = layouts::suggest(aspects, A, 16, s);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        // Overwritten on each seed, so the layouts column shows the count from the last seed,
        // while the two time columns cover all 40.
        got = out.size();
        total += ms;
        slowest = std::max(slowest, ms);
      }
      std::printf("%-6d %-8.2f %10.3f %10.3f %8zu\n", n, A, total / seeds, slowest, got);
      // The comma operators keep all three assignments under the one if.
      if (slowest > worst) worst = slowest, worst_n = n, worst_a = A;
    }
  }
  std::printf("slowest call: %.3f ms (%d photos, aspect %.2f)\n", worst, worst_n, worst_a);
  return 0;
}
