#pragma once
// Hooks of the Google client for tests only; the application never includes
// this header.
#include <functional>

namespace cloudlink::test_hooks {

// Replaces the clock of the token cache; an empty function restores the wall
// clock.
void set_clock(std::function<double()> now);

}  // namespace cloudlink::test_hooks
