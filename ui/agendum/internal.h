#pragma once
// Helpers shared by the calendar tab's source files.
#include "schedule/schedule.h"

#include <QString>

namespace agendum::detail {

// The booking's day as dd/MM/yyyy, or the stored text when it is no date.
QString day_text(const schedule::Booking& b);

}  // namespace agendum::detail
