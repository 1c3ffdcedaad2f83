/*
 * Defines the weekday captions once, so code including the header shares a single list.
 */
#include "agendum/agendum.h"

namespace agendum {

const QStringList WEEKDAYS = {QStringLiteral("T2"), QStringLiteral("T3"), QStringLiteral("T4"),
                              QStringLiteral("T5"), QStringLiteral("T6"), QStringLiteral("T7"),
                              QStringLiteral("CN")};

}  // namespace agendum
