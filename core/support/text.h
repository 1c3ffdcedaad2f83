#pragma once
// Small helpers for UTF-8 byte strings.
#include <string>
#include <string_view>

namespace text {

// `s` without ASCII white space (space, \t, \n, \r, \v, \f) at both ends.
std::string trimmed(std::string_view s);

}  // namespace text
