#pragma once

// Shared by the files of the date and time routines (common/datetime*.cpp) only.
#include "common/datetime.h"

#include <QtGlobal>

namespace datetime::detail {

constexpr qint64 MSecsPerDay = 86400000;
constexpr qint64 MSecsPerHour = 3600000;
constexpr qint64 MSecsPerMinute = 60000;
constexpr qint64 MSecsPerSecond = 1000;
// Day numbers of the run-time's time stamps count 0001-01-01 as day 1; this is 1899-12-30.
constexpr qint64 DateDelta = 693594;
constexpr TDateTime ZeroDateValue = -693594.0;
// Days from 1899-12-30 to 1970-01-01, the origin of the civil-date arithmetic below.
constexpr qint64 UnixDateDelta = 25569;

struct TimeStamp {
    qint64 date = 0; // 1 = 0001-01-01
    qint64 time = 0; // milliseconds since midnight
};

// Rounds to the millisecond like the original run-time did (to nearest, ties to even), then
// splits into day and time of day; the time of a negative value counts forwards from midnight.
// EConvertError for a value too large to be a date.
TimeStamp toTimeStamp(TDateTime value);
TDateTime fromTimeStamp(const TimeStamp& stamp);

} // namespace datetime::detail
