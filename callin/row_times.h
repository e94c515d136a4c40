#pragma once

#include "common/datetime.h"

#include <QtGlobal>

#include <cmath>

namespace tb {
class Table;
}

namespace callin {

// The day a date-time falls on; a value a rounding error below midnight counts as the next day.
inline qint64 dayOf(TDateTime value)
{
    return qint64(std::floor(value + 1e-9));
}

// The current row's date field plus its time field (an empty field counts as 0).
TDateTime dateAndTime(tb::Table& table, const char* dateField, const char* timeField);

} // namespace callin
