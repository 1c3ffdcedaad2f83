#pragma once
// Helpers shared by the Google client's source files.
#include "cloudlink/cloudlink.h"

#include <string>
#include <utility>
#include <vector>

namespace cloudlink::detail {

// application/x-www-form-urlencoded, spaces as "+".
std::string form(const std::vector<std::pair<std::string, std::string>>& fields);
// A string member, or "".
std::string text_of(const Json& j, const char* key);
// "expires_in" of a token answer in seconds (3600 when absent).
long long expires_in(const Json& answer);

}  // namespace cloudlink::detail
