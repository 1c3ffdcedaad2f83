#pragma once
// Figures about the benchmark process itself.

namespace benchkit {

// Peak resident set size of this process so far, in MiB.
double peak_mb();

}  // namespace benchkit
