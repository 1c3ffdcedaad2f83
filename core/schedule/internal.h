#pragma once
// Helpers shared by the schedule's source files.
#include "schedule/schedule.h"

#include <optional>

namespace schedule::detail {

// A JSON number with a whole value that fits 64 bits (3500000 or 3500000.0);
// nullopt for anything else.
std::optional<qint64> as_whole(const Json& v);

}  // namespace schedule::detail
