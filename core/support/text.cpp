/*
 * Finds both non-blank ends, then copies the span between them.
 */
#include "support/text.h"

namespace text {

std::string trimmed(std::string_view s) {
  constexpr std::string_view blanks = " \t\n\r\v\f";
  const auto b = s.find_first_not_of(blanks);
  // Empty or all-blank input stops here, so the search below must succeed.
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(blanks);
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace text
