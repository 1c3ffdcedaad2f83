#pragma once
// Hooks of the album export for tests and benchmarks only; the application
// never includes this header.
#include "project/project.h"

#include <QString>

#include <cstddef>
#include <functional>

namespace render::test_hooks {

// Bytes of spreads in flight an export allows; 0 restores the default.
void set_memory_budget(std::size_t bytes);
// Called from the export's threads whenever spread `index` (into the
// project's spreads) enters the flight (begun) or leaves it, with the bytes
// then counted in flight; empty: none.
void set_spread_trace(std::function<void(int index, bool begun, std::size_t bytes)> trace);
// What the export counts for one spread of `prj` ("jpg", "png", "tif", "pdf"):
// the bytes it enters with (`most`) and those it keeps once drawn (`held`).
struct Cost {
  std::size_t most = 0, held = 0;
};
Cost spread_cost(const project::Project& prj, const project::Spread& s, int dpi, const QString& code, bool split);
// Spreads an export works on at once at most.
int export_threads();
// Bytes of released images an export keeps for reuse (imaging::Recycling).
std::size_t export_recycling();

}  // namespace render::test_hooks
