// The calendar core: encoding, decoding and arithmetic of TDateTime values, the program's
// clock, and the conversions to milliseconds and to Qt's date types.
//
// A TDateTime is a double: days since 1899-12-30 00:00, the fraction the time of day, which
// before that day still counts forwards from midnight (-1.25 is 1899-12-29 06:00). Every
// computation first rounds to the millisecond and splits the value into a day number and the
// milliseconds since midnight (detail::toTimeStamp), as the programs' original run-time did, so
// that 10:30 - 10:00 is exactly 30 minutes. Days map to calendar dates on the proleptic
// Gregorian calendar, years 1 to 9999; the zero date (-693594.0, the day before 0001-01-01)
// stands for "no date".
#include "common/datetime.h"

#include "common/datetime_p.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

using namespace datetime::detail;

namespace {

// Proleptic Gregorian calendar on day counts from 1970-01-01 (H. Hinnant's algorithms).
qint64 daysFromCivil(qint64 y, qint64 m, qint64 d)
{
    // The year is taken to begin in March so the leap day falls at its end: 2000-01-15 is computed
    // as month 11 of year 1999.
    y -= m <= 2 ? 1 : 0;
    // Floor division into 400-year eras of 146097 days; subtracting 399 makes negative years round
    // down.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    // Day of the March-based year: (153*mp+2)/5 gives the days before each month counted from
    // March, so March starts at 0 and April at 31.
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day count from 0000-03-01 to 1970-01-01, so the result counts days from
    // 1970-01-01.
    return era * 146097 + doe - 719468;
}

void civilFromDays(qint64 z, int& year, int& month, int& day)
{
    // Moves the origin back to 0000-03-01, undoing the offset daysFromCivil subtracts.
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    // Year of the era, corrected for the leap days of the four-, hundred- and four-hundred-year
    // cycles: doe 146096, the era's last day, gives 399.
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // Months 0 to 9 of the March-based year are March to December and 10 and 11 are January and
    // February, which is why those two add one to the year.
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

std::function<TDateTime()>& nowFunction()
{
    // An empty function means the wall clock; setNowFunction fills it and resetNowFunction empties
    // it.
    static std::function<TDateTime()> function;
    return function;
}

// The local wall clock, to the millisecond. Reading it costs no system call: the zone rules
// are looked at again (a changed system zone is taken up) once per second of wall time at
// most, not at every reading as a conversion through QDateTime does.
TDateTime wallClockNow()
{
    // The second of the last reading; -1 makes the first call run tzset.
    static std::atomic<qint64> zoneCheckedAt{-1};
    timespec now{};
    tm local{};
    // When the realtime clock cannot be read, the reading falls back to Qt's current local time.
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0)
        return datetime::fromQDateTime(QDateTime::currentDateTime());
    // exchange stores this second and returns the previous one, so tzset runs only when the second
    // has changed since the last reading.
    if (zoneCheckedAt.exchange(qint64(now.tv_sec)) != qint64(now.tv_sec))
        ::tzset();
    TDateTime date = ZeroDateValue;
    // A failed local conversion or a year outside 1 to 9999 also falls back to Qt's clock.
    if (!::localtime_r(&now.tv_sec, &local)
        || !TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date))
        return datetime::fromQDateTime(QDateTime::currentDateTime());
    // A leap second shows as the second before it.
    const qint64 msecs = ((qint64(local.tm_hour) * 60 + local.tm_min) * 60 + qMin(local.tm_sec, 59)) * MSecsPerSecond
                         + now.tv_nsec / 1000000;
    // The time of day is added as a fraction of a day: 12:00:00.000 is 43200000 ms, which adds
    // 0.5.
    return date + static_cast<double>(msecs) / static_cast<double>(MSecsPerDay);
}

} // namespace

// ---- Calendar core --------------------------------------------------------------------------

bool IsLeapYear(int Year)
{
    // 1900 is not a leap year (divisible by 100), 2000 is (divisible by 400).
    return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0);
}

int DaysInAMonth(int Year, int Month)
{
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // An invalid month gives 0 days, so any day checked against it is out of range.
    if (Month < 1 || Month > 12)
        return 0;
    return Month == 2 && IsLeapYear(Year) ? 29 : days[Month - 1];
}

bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Date)
{
    if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > DaysInAMonth(Year, Month))
        return false;
    // daysFromCivil counts from 1970-01-01; adding UnixDateDelta moves the count to the TDateTime
    // origin.
    Date = static_cast<double>(daysFromCivil(Year, Month, Day) + UnixDateDelta);
    return true;
}

bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Time)
{
    if (Hour < 0 || Hour > 23 || Min < 0 || Min > 59 || Sec < 0 || Sec > 59 || MSec < 0 || MSec > 999)
        return false;
    // The largest time, 23:59:59.999, is 86399999 ms, one short of a day, so the fraction stays
    // below 1.
    const qint64 ms = Hour * MSecsPerHour + Min * MSecsPerMinute + Sec * MSecsPerSecond + MSec;
    Time = static_cast<double>(ms) / static_cast<double>(MSecsPerDay);
    return true;
}

TDateTime EncodeDate(int Year, int Month, int Day)
{
    TDateTime result = 0;
    if (!TryEncodeDate(Year, Month, Day, result))
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    return result;
}

TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec)
{
    TDateTime result = 0;
    if (!TryEncodeTime(Hour, Min, Sec, MSec, result))
        throw EConvertError(QStringLiteral("Invalid argument to time encode"));
    return result;
}

TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec)
{
    const TDateTime date = EncodeDate(Year, Month, Day);
    const TDateTime time = EncodeTime(Hour, Min, Sec, MSec);
    // Before the origin the fraction counts forwards from midnight, so a negative day subtracts
    // the time: day -1 at 06:00 gives -1.25.
    return date < 0 ? date - time : date + time;
}

void DecodeDate(TDateTime Date, int& Year, int& Month, int& Day)
{
    const TimeStamp stamp = toTimeStamp(Date);
    // A day number of 0 or less decodes as year, month and day 0.
    if (stamp.date <= 0) {
        Year = Month = Day = 0;
        return;
    }
    // Subtracting both deltas turns the stamp's day number back into days from 1970-01-01 for
    // civilFromDays.
    civilFromDays(stamp.date - DateDelta - UnixDateDelta, Year, Month, Day);
}

void DecodeTime(TDateTime Time, int& Hour, int& Min, int& Sec, int& MSec)
{
    // The stamp's time is always the non-negative milliseconds since midnight, so -1.25 and 0.25
    // both decode as 06:00.
    const qint64 ms = toTimeStamp(Time).time;
    Hour = static_cast<int>(ms / MSecsPerHour);
    Min = static_cast<int>(ms / MSecsPerMinute % 60);
    Sec = static_cast<int>(ms / MSecsPerSecond % 60);
    MSec = static_cast<int>(ms % MSecsPerSecond);
}

void DecodeDateTime(TDateTime DateTime, int& Year, int& Month, int& Day, int& Hour, int& Min, int& Sec, int& MSec)
{
    DecodeDate(DateTime, Year, Month, Day);
    DecodeTime(DateTime, Hour, Min, Sec, MSec);
}

int DayOfWeek(TDateTime Date)
{
    // C++ gives a negative remainder for a negative day number, hence the +7; the result is always
    // 1 to 7.
    const qint64 day = toTimeStamp(Date).date % 7;
    return static_cast<int>(day < 0 ? day + 7 : day) + 1;
}

TDateTime DateOf(TDateTime DateTime)
{
    // Truncation toward zero keeps the day of negative values too: -1.25 gives -1, and TimeOf
    // gives -0.25.
    return std::trunc(DateTime);
}

TDateTime TimeOf(TDateTime DateTime)
{
    return DateTime - std::trunc(DateTime);
}

TDateTime Now()
{
    const auto& function = nowFunction();
    // A function set with setNowFunction replaces the clock for Date, Time and every other caller
    // of Now.
    return function ? function() : wallClockNow();
}

TDateTime Date()
{
    return DateOf(Now());
}

TDateTime Time()
{
    return TimeOf(Now());
}

TDateTime IncDay(TDateTime Value, int NumberOfDays)
{
    const TDateTime result = Value + NumberOfDays;
    // Plain addition is exact only when both ends are on or after the origin; otherwise the value
    // goes through milliseconds: IncDay(-1.25, 1) gives 0.25.
    if (Value >= 0 && result >= 0)
        return result;
    // Before 1899-12-30 the fraction counts forwards, so plain addition would move the time.
    return IncMilliSecond(Value, static_cast<qint64>(NumberOfDays) * MSecsPerDay);
}

TDateTime IncHour(TDateTime Value, qint64 NumberOfHours)
{
    return IncMilliSecond(Value, NumberOfHours * MSecsPerHour);
}

TDateTime IncMinute(TDateTime Value, qint64 NumberOfMinutes)
{
    return IncMilliSecond(Value, NumberOfMinutes * MSecsPerMinute);
}

TDateTime IncSecond(TDateTime Value, qint64 NumberOfSeconds)
{
    return IncMilliSecond(Value, NumberOfSeconds * MSecsPerSecond);
}

TDateTime IncMilliSecond(TDateTime Value, qint64 NumberOfMilliSeconds)
{
    return datetime::fromMilliseconds(datetime::toMilliseconds(Value) + NumberOfMilliSeconds);
}

qint64 MilliSecondsBetween(TDateTime ANow, TDateTime AThen)
{
    // Both values become linear millisecond counts, so the distance is exact across the origin and
    // never negative.
    return std::llabs(datetime::toMilliseconds(ANow) - datetime::toMilliseconds(AThen));
}

qint64 SecondsBetween(TDateTime ANow, TDateTime AThen)
{
    return MilliSecondsBetween(ANow, AThen) / MSecsPerSecond;
}

qint64 MinutesBetween(TDateTime ANow, TDateTime AThen)
{
    // These divisions truncate: 1 minute 59 seconds apart is 1 minute.
    return MilliSecondsBetween(ANow, AThen) / MSecsPerMinute;
}

qint64 HoursBetween(TDateTime ANow, TDateTime AThen)
{
    return MilliSecondsBetween(ANow, AThen) / MSecsPerHour;
}

qint64 DaysBetween(TDateTime ANow, TDateTime AThen)
{
    return MilliSecondsBetween(ANow, AThen) / MSecsPerDay;
}

// ---- datetime helpers -----------------------------------------------------------------------

namespace datetime {

FormatSettings& formatSettings()
{
    static FormatSettings settings;
    return settings;
}

void setNowFunction(std::function<TDateTime()> now)
{
    nowFunction() = std::move(now);
}

void resetNowFunction()
{
    nowFunction() = nullptr;
}

qint64 toMilliseconds(TDateTime value)
{
    const TimeStamp stamp = toTimeStamp(value);
    // A linear millisecond count: -1.25 (day -1 at 06:00) gives -86400000 + 21600000 = -64800000.
    return (stamp.date - DateDelta) * MSecsPerDay + stamp.time;
}

TDateTime fromMilliseconds(qint64 milliseconds)
{
    // Division truncates toward zero, so a negative remainder is moved into the previous day: -1
    // ms gives day -1 at 86399999 ms.
    qint64 day = milliseconds / MSecsPerDay;
    qint64 time = milliseconds % MSecsPerDay;
    if (time < 0) {
        --day;
        time += MSecsPerDay;
    }
    return fromTimeStamp({day + DateDelta, time});
}

TDateTime fromQDate(const QDate& date)
{
    if (!date.isValid())
        return ZeroDateValue;
    TDateTime result = ZeroDateValue;
    // Invalid dates and years outside 1 to 9999 map to the zero date.
    return TryEncodeDate(date.year(), date.month(), date.day(), result) ? result : ZeroDateValue;
}

TDateTime fromQTime(const QTime& time)
{
    // An invalid time maps to 0, midnight.
    if (!time.isValid())
        return 0;
    return static_cast<double>(time.msecsSinceStartOfDay()) / static_cast<double>(MSecsPerDay);
}

TDateTime fromQDateTime(const QDateTime& dateTime)
{
    if (!dateTime.isValid())
        return ZeroDateValue;
    const TDateTime date = fromQDate(dateTime.date());
    // The zero date is returned alone, with no time added to it.
    if (date == ZeroDateValue)
        return date;
    const TDateTime time = fromQTime(dateTime.time());
    return date < 0 ? date - time : date + time;
}

QDate toQDate(TDateTime value)
{
    int year = 0, month = 0, day = 0;
    DecodeDate(value, year, month, day);
    // DecodeDate gives year 0 for days outside the calendar, and these become an invalid QDate.
    return year > 0 ? QDate(year, month, day) : QDate();
}

QTime toQTime(TDateTime value)
{
    // The time is always below one day's milliseconds, so it fits an int.
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(toTimeStamp(value).time));
}

QDateTime toQDateTime(TDateTime value)
{
    const QDate date = toQDate(value);
    if (!date.isValid())
        return {};
    return QDateTime(date, toQTime(value));
}

} // namespace datetime

namespace datetime::detail {

TimeStamp toTimeStamp(TDateTime value)
{
    const double scaled = value * static_cast<double>(MSecsPerDay);
    // The bound keeps the rounded value well inside qint64; larger magnitudes, NaN and infinities
    // throw EConvertError.
    if (!std::isfinite(scaled) || std::fabs(scaled) > 9.0e17)
        throw EConvertError(QStringLiteral("Invalid date-time value %1").arg(value));
    // Rounds to the nearest millisecond (ties to even in the default rounding mode), so 10:30 -
    // 10:00 is exactly 1800000 ms.
    const auto ms = static_cast<qint64>(std::nearbyint(scaled));
    // The day is truncated toward zero and the time is the absolute remainder, which matches the
    // forward-counting fraction before the origin: -1.25 gives DateDelta - 1 and 21600000 ms.
    return {DateDelta + ms / MSecsPerDay, std::llabs(ms) % MSecsPerDay};
}

TDateTime fromTimeStamp(const TimeStamp& stamp)
{
    const qint64 day = stamp.date - DateDelta;
    const double fraction = static_cast<double>(stamp.time) / static_cast<double>(MSecsPerDay);
    // The inverse of that split: a negative day subtracts the fraction, so day -1 with 21600000 ms
    // gives -1.25.
    return day < 0 ? static_cast<double>(day) - fraction : static_cast<double>(day) + fraction;
}

} // namespace datetime::detail
