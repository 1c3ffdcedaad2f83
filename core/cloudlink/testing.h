#pragma once
// Hooks of the Google client for tests only; the application never includes
// this header.
#include <functional>
#include <string>

namespace cloudlink::test_hooks {

// Replaces the clock of the token cache; an empty function restores the wall
// clock.
void set_clock(std::function<double()> now);
// Replaces the browser the sign-in opens; an empty function restores it.
void set_browser(std::function<void(const std::string& url)> open);

}  // namespace cloudlink::test_hooks
