#include "common/datetime.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

#include <QDate>
#include <QDateTime>
#include <QTime>

#include "platform/tables/field.h"
#include "platform/tables/table.h"

namespace {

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
    qint64 date = 0;   // 1 = 0001-01-01
    qint64 time = 0;   // milliseconds since midnight
};

// Rounds to the millisecond like the original run-time did (to nearest, ties to even), then
// splits into day and time of day; the time of a negative value counts forwards from midnight.
TimeStamp toTimeStamp(TDateTime value)
{
    const double scaled = value * static_cast<double>(MSecsPerDay);
    if (!std::isfinite(scaled) || std::fabs(scaled) > 9.0e17)
        throw EConvertError(QStringLiteral("Invalid date-time value %1").arg(value));
    const auto ms = static_cast<qint64>(std::nearbyint(scaled));
    return {DateDelta + ms / MSecsPerDay, std::llabs(ms) % MSecsPerDay};
}

TDateTime fromTimeStamp(const TimeStamp& stamp)
{
    const qint64 day = stamp.date - DateDelta;
    const double fraction = static_cast<double>(stamp.time) / static_cast<double>(MSecsPerDay);
    return day < 0 ? static_cast<double>(day) - fraction : static_cast<double>(day) + fraction;
}

// Proleptic Gregorian calendar on day counts from 1970-01-01 (H. Hinnant's algorithms).
qint64 daysFromCivil(qint64 y, qint64 m, qint64 d)
{
    y -= m <= 2 ? 1 : 0;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(qint64 z, int& year, int& month, int& day)
{
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

std::function<TDateTime()>& nowFunction()
{
    static std::function<TDateTime()> function;
    return function;
}

// The local wall clock, to the millisecond. Reading it costs no system call: the zone rules
// are looked at again (a changed system zone is taken up) once per second of wall time at
// most, not at every reading as a conversion through QDateTime does.
TDateTime wallClockNow()
{
    static std::atomic<qint64> zoneCheckedAt {-1};
    timespec now {};
    tm local {};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0)
        return datetime::fromQDateTime(QDateTime::currentDateTime());
    if (zoneCheckedAt.exchange(qint64(now.tv_sec)) != qint64(now.tv_sec))
        ::tzset();
    TDateTime date = ZeroDateValue;
    if (!::localtime_r(&now.tv_sec, &local)
        || !TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date))
        return datetime::fromQDateTime(QDateTime::currentDateTime());
    // A leap second shows as the second before it.
    const qint64 msecs = ((qint64(local.tm_hour) * 60 + local.tm_min) * 60 + qMin(local.tm_sec, 59)) * MSecsPerSecond
                         + now.tv_nsec / 1000000;
    return date + static_cast<double>(msecs) / static_cast<double>(MSecsPerDay);
}

} // namespace

// ---- Calendar core --------------------------------------------------------------------------

bool IsLeapYear(int Year)
{
    return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0);
}

int DaysInAMonth(int Year, int Month)
{
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (Month < 1 || Month > 12)
        return 0;
    return Month == 2 && IsLeapYear(Year) ? 29 : days[Month - 1];
}

bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Date)
{
    if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > DaysInAMonth(Year, Month))
        return false;
    Date = static_cast<double>(daysFromCivil(Year, Month, Day) + UnixDateDelta);
    return true;
}

bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Time)
{
    if (Hour < 0 || Hour > 23 || Min < 0 || Min > 59 || Sec < 0 || Sec > 59 || MSec < 0 || MSec > 999)
        return false;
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
    return date < 0 ? date - time : date + time;
}

void DecodeDate(TDateTime Date, int& Year, int& Month, int& Day)
{
    const TimeStamp stamp = toTimeStamp(Date);
    if (stamp.date <= 0) {
        Year = Month = Day = 0;
        return;
    }
    civilFromDays(stamp.date - DateDelta - UnixDateDelta, Year, Month, Day);
}

void DecodeTime(TDateTime Time, int& Hour, int& Min, int& Sec, int& MSec)
{
    const qint64 ms = toTimeStamp(Time).time;
    Hour = static_cast<int>(ms / MSecsPerHour);
    Min = static_cast<int>(ms / MSecsPerMinute % 60);
    Sec = static_cast<int>(ms / MSecsPerSecond % 60);
    MSec = static_cast<int>(ms % MSecsPerSecond);
}

void DecodeDateTime(TDateTime DateTime, int& Year, int& Month, int& Day,
                    int& Hour, int& Min, int& Sec, int& MSec)
{
    DecodeDate(DateTime, Year, Month, Day);
    DecodeTime(DateTime, Hour, Min, Sec, MSec);
}

int DayOfWeek(TDateTime Date)
{
    const qint64 day = toTimeStamp(Date).date % 7;
    return static_cast<int>(day < 0 ? day + 7 : day) + 1;
}

TDateTime DateOf(TDateTime DateTime)
{
    return std::trunc(DateTime);
}

TDateTime TimeOf(TDateTime DateTime)
{
    return DateTime - std::trunc(DateTime);
}

TDateTime Now()
{
    const auto& function = nowFunction();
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
    return std::llabs(datetime::toMilliseconds(ANow) - datetime::toMilliseconds(AThen));
}

qint64 SecondsBetween(TDateTime ANow, TDateTime AThen)
{
    return MilliSecondsBetween(ANow, AThen) / MSecsPerSecond;
}

qint64 MinutesBetween(TDateTime ANow, TDateTime AThen)
{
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
    return (stamp.date - DateDelta) * MSecsPerDay + stamp.time;
}

TDateTime fromMilliseconds(qint64 milliseconds)
{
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
    return TryEncodeDate(date.year(), date.month(), date.day(), result) ? result : ZeroDateValue;
}

TDateTime fromQTime(const QTime& time)
{
    if (!time.isValid())
        return 0;
    return static_cast<double>(time.msecsSinceStartOfDay()) / static_cast<double>(MSecsPerDay);
}

TDateTime fromQDateTime(const QDateTime& dateTime)
{
    if (!dateTime.isValid())
        return ZeroDateValue;
    const TDateTime date = fromQDate(dateTime.date());
    if (date == ZeroDateValue)
        return date;
    const TDateTime time = fromQTime(dateTime.time());
    return date < 0 ? date - time : date + time;
}

QDate toQDate(TDateTime value)
{
    int year = 0, month = 0, day = 0;
    DecodeDate(value, year, month, day);
    return year > 0 ? QDate(year, month, day) : QDate();
}

QTime toQTime(TDateTime value)
{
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

// ---- Formatting -----------------------------------------------------------------------------

namespace {

bool matchesAt(const QString& text, qsizetype at, QLatin1StringView word)
{
    if (at < 0 || at + word.size() > text.size())
        return false;
    return strings::upperAscii(text.mid(at, word.size())) == strings::upperAscii(QString(word));
}

QString nameAt(const QStringList& names, int number)
{
    return number >= 1 && number <= names.size() ? names.at(number - 1) : QString();
}

class Formatter {
public:
    Formatter(TDateTime value, const datetime::FormatSettings& settings)
        : m_value(value)
        , m_settings(settings)
    {
    }

    QString run(const QString& format)
    {
        append(format);
        return m_out;
    }

private:
    void decodeDate()
    {
        if (!m_dateDecoded)
            DecodeDate(m_value, m_year, m_month, m_day);
        m_dateDecoded = true;
    }

    void decodeTime()
    {
        if (!m_timeDecoded)
            DecodeTime(m_value, m_hour, m_minute, m_second, m_msec);
        m_timeDecoded = true;
    }

    void number(int value, int digits)
    {
        m_out += QString::number(value).rightJustified(digits, QLatin1Char('0'));
    }

    // One pass over a format. Nested formats (ddddd, c, t) go one level deep only, so a
    // settings format that names itself cannot recurse.
    void append(const QString& format)
    {
        if (m_level >= 2 || format.isEmpty())
            return;
        ++m_level;
        QChar lastToken = QLatin1Char(' ');
        m_use12HourClock = false;
        const qsizetype size = format.size();
        qsizetype i = 0;
        while (i < size) {
            const QChar starter = format.at(i++);
            char16_t token = starter.unicode();
            if (token >= u'a' && token <= u'z')
                token = token - u'a' + u'A';
            if (token >= u'A' && token <= u'Z') {
                if (token == u'M' && lastToken == QLatin1Char('H'))
                    token = u'N';
                lastToken = QChar(token);
            }
            auto count = [&] {
                const qsizetype from = i;
                while (i < size && format.at(i) == starter)
                    ++i;
                return static_cast<int>(i - from + 1);
            };
            switch (token) {
            case u'Y': {
                const int n = count();
                decodeDate();
                if (n <= 2)
                    number(m_year % 100, 2);
                else
                    number(m_year, 4);
                break;
            }
            case u'M': {
                const int n = count();
                decodeDate();
                if (n <= 2)
                    number(m_month, n);
                else
                    m_out += nameAt(n == 3 ? m_settings.shortMonthNames : m_settings.longMonthNames, m_month);
                break;
            }
            case u'D': {
                const int n = count();
                if (n <= 2) {
                    decodeDate();
                    number(m_day, n);
                } else if (n == 3) {
                    m_out += nameAt(m_settings.shortDayNames, DayOfWeek(m_value));
                } else if (n == 4) {
                    m_out += nameAt(m_settings.longDayNames, DayOfWeek(m_value));
                } else if (n == 5) {
                    append(m_settings.shortDateFormat);
                } else {
                    append(m_settings.longDateFormat);
                }
                break;
            }
            case u'H': {
                int n = count();
                decodeTime();
                // A 12-hour clock when an am/pm marker follows before the next hour.
                bool quoted = false;
                for (qsizetype p = i; p < size; ++p) {
                    const QChar c = format.at(p);
                    if ((c == QLatin1Char('A') || c == QLatin1Char('a')) && !quoted) {
                        if (matchesAt(format, p, QLatin1StringView("AM/PM")) || matchesAt(format, p, QLatin1StringView("A/P"))
                            || matchesAt(format, p, QLatin1StringView("AMPM")))
                            m_use12HourClock = true;
                        break;
                    }
                    if (c == QLatin1Char('H') || c == QLatin1Char('h'))
                        break;
                    if (c == QLatin1Char('\'') || c == QLatin1Char('"'))
                        quoted = !quoted;
                }
                int hour = m_hour;
                if (m_use12HourClock) {
                    if (hour == 0)
                        hour = 12;
                    else if (hour > 12)
                        hour -= 12;
                }
                number(hour, qMin(n, 2));
                break;
            }
            case u'N': {
                const int n = count();
                decodeTime();
                number(m_minute, qMin(n, 2));
                break;
            }
            case u'S': {
                const int n = count();
                decodeTime();
                number(m_second, qMin(n, 2));
                break;
            }
            case u'Z': {
                const int n = count();
                decodeTime();
                number(m_msec, qMin(n, 3));
                break;
            }
            case u'T': {
                const int n = count();
                append(n == 1 ? m_settings.shortTimeFormat : m_settings.longTimeFormat);
                break;
            }
            case u'A': {
                decodeTime();
                const qsizetype at = i - 1;
                if (matchesAt(format, at, QLatin1StringView("AM/PM"))) {
                    m_out += format.mid(m_hour >= 12 ? at + 3 : at, 2);
                    i += 4;
                    m_use12HourClock = true;
                } else if (matchesAt(format, at, QLatin1StringView("A/P"))) {
                    m_out += format.mid(m_hour >= 12 ? at + 2 : at, 1);
                    i += 2;
                    m_use12HourClock = true;
                } else if (matchesAt(format, at, QLatin1StringView("AMPM"))) {
                    m_out += m_hour < 12 ? m_settings.timeAMString : m_settings.timePMString;
                    i += 3;
                    m_use12HourClock = true;
                } else if (matchesAt(format, at, QLatin1StringView("AAAA"))) {
                    m_out += nameAt(m_settings.longDayNames, DayOfWeek(m_value));
                    i += 3;
                } else if (matchesAt(format, at, QLatin1StringView("AAA"))) {
                    m_out += nameAt(m_settings.shortDayNames, DayOfWeek(m_value));
                    i += 2;
                } else {
                    m_out += starter;
                }
                break;
            }
            case u'C': {
                count();
                append(m_settings.shortDateFormat);
                decodeTime();
                if (m_hour != 0 || m_minute != 0 || m_second != 0) {
                    m_out += QLatin1Char(' ');
                    append(m_settings.longTimeFormat);
                }
                break;
            }
            case u'/':
                if (!m_settings.dateSeparator.isNull())
                    m_out += m_settings.dateSeparator;
                break;
            case u':':
                if (!m_settings.timeSeparator.isNull())
                    m_out += m_settings.timeSeparator;
                break;
            case u'\'':
            case u'"': {
                const qsizetype from = i;
                while (i < size && format.at(i) != starter)
                    ++i;
                m_out += format.mid(from, i - from);
                if (i < size)
                    ++i;
                break;
            }
            default:
                m_out += starter;
                break;
            }
        }
        --m_level;
    }

    TDateTime m_value;
    const datetime::FormatSettings& m_settings;
    QString m_out;
    int m_level = 0;
    bool m_use12HourClock = false;
    bool m_dateDecoded = false;
    bool m_timeDecoded = false;
    int m_year = 0, m_month = 0, m_day = 0;
    int m_hour = 0, m_minute = 0, m_second = 0, m_msec = 0;
};

} // namespace

QString FormatDateTime(const QString& Format, TDateTime DateTime, const datetime::FormatSettings& Settings)
{
    return Formatter(DateTime, Settings).run(Format);
}

QString FormatDateTime(const QString& Format, TDateTime DateTime)
{
    return FormatDateTime(Format, DateTime, datetime::formatSettings());
}

QString DateTimeToStr(TDateTime DateTime, const datetime::FormatSettings& Settings)
{
    return FormatDateTime(QStringLiteral("c"), DateTime, Settings);
}

QString DateTimeToStr(TDateTime DateTime)
{
    return DateTimeToStr(DateTime, datetime::formatSettings());
}

QString DateToStr(TDateTime Date, const datetime::FormatSettings& Settings)
{
    return FormatDateTime(QStringLiteral("ddddd"), Date, Settings);
}

QString DateToStr(TDateTime Date)
{
    return DateToStr(Date, datetime::formatSettings());
}

QString TimeToStr(TDateTime Time, const datetime::FormatSettings& Settings)
{
    return FormatDateTime(QStringLiteral("tt"), Time, Settings);
}

QString TimeToStr(TDateTime Time)
{
    return TimeToStr(Time, datetime::formatSettings());
}

// ---- Reading --------------------------------------------------------------------------------

namespace {

enum class DateOrder { MDY, DMY, YMD };

DateOrder dateOrder(const QString& format)
{
    for (QChar c : format) {
        switch (strings::upperAscii(QString(c)).at(0).unicode()) {
        case u'E':
        case u'Y':
            return DateOrder::YMD;
        case u'M':
            return DateOrder::MDY;
        case u'D':
            return DateOrder::DMY;
        default:
            break;
        }
    }
    return DateOrder::MDY;
}

class Scanner {
public:
    Scanner(const QString& text, const datetime::FormatSettings& settings)
        : m_text(text)
        , m_settings(settings)
    {
    }

    bool atEnd() const { return m_pos >= m_text.size(); }

    bool date(TDateTime& value)
    {
        int n1 = 0, n2 = 0, n3 = 0, l1 = 0, l2 = 0, l3 = 0;
        if (!(number(n1, l1) && character(m_settings.dateSeparator) && number(n2, l2)))
            return false;
        const DateOrder order = dateOrder(m_settings.shortDateFormat);
        int year = 0, month = 0, day = 0, yearLength = 0;
        if (character(m_settings.dateSeparator)) {
            if (!number(n3, l3))
                return false;
            switch (order) {
            case DateOrder::MDY: year = n3; yearLength = l3; month = n1; day = n2; break;
            case DateOrder::DMY: year = n3; yearLength = l3; month = n2; day = n1; break;
            case DateOrder::YMD: year = n1; yearLength = l1; month = n2; day = n3; break;
            }
            if (yearLength <= 2) {
                int currentYear = 0, m = 0, d = 0;
                DecodeDate(Now(), currentYear, m, d);
                const int window = m_settings.twoDigitYearCenturyWindow;
                const int centuryBase = currentYear - window;
                year += centuryBase / 100 * 100;
                if (window > 0 && year < centuryBase)
                    year += 100;
            }
        } else {
            int m = 0, d = 0;
            DecodeDate(Now(), year, m, d);
            if (order == DateOrder::DMY) {
                day = n1;
                month = n2;
            } else {
                month = n1;
                day = n2;
            }
        }
        character(m_settings.dateSeparator);
        blanks();
        return TryEncodeDate(year, month, day, value);
    }

    bool time(TDateTime& value)
    {
        int baseHour = -1;
        if (word(m_settings.timeAMString) || word(QStringLiteral("AM")))
            baseHour = 0;
        else if (word(m_settings.timePMString) || word(QStringLiteral("PM")))
            baseHour = 12;
        if (baseHour >= 0)
            blanks();
        int hour = 0, minute = 0, second = 0, msec = 0, length = 0;
        if (!number(hour, length))
            return false;
        if (character(m_settings.timeSeparator)) {
            if (!number(minute, length))
                return false;
            if (character(m_settings.timeSeparator)) {
                if (!number(second, length))
                    return false;
                if (character(m_settings.decimalSeparator) && !number(msec, length))
                    return false;
            }
        }
        if (baseHour < 0) {
            if (word(m_settings.timeAMString) || word(QStringLiteral("AM")))
                baseHour = 0;
            else if (word(m_settings.timePMString) || word(QStringLiteral("PM")))
                baseHour = 12;
        }
        if (baseHour >= 0) {
            if (hour == 0 || hour > 12)
                return false;
            if (hour == 12)
                hour = 0;
            hour += baseHour;
        }
        blanks();
        return TryEncodeTime(hour, minute, second, msec, value);
    }

private:
    void blanks()
    {
        while (m_pos < m_text.size() && m_text.at(m_pos) == QLatin1Char(' '))
            ++m_pos;
    }

    // Up to four digits (the run-time stopped once the value reached 1000).
    bool number(int& value, int& length)
    {
        blanks();
        qsizetype p = m_pos;
        int n = 0;
        while (p < m_text.size() && strings::isAsciiDigit(m_text.at(p)) && n < 1000) {
            n = n * 10 + (m_text.at(p).unicode() - u'0');
            ++p;
        }
        if (p == m_pos)
            return false;
        length = static_cast<int>(p - m_pos);
        m_pos = p;
        value = n;
        return true;
    }

    bool character(QChar c)
    {
        blanks();
        if (c.isNull() || m_pos >= m_text.size() || m_text.at(m_pos) != c)
            return false;
        ++m_pos;
        return true;
    }

    bool word(const QString& symbol)
    {
        if (symbol.isEmpty())
            return false;
        blanks();
        if (strings::upperAscii(m_text.mid(m_pos, symbol.size())) != strings::upperAscii(symbol))
            return false;
        m_pos += symbol.size();
        return true;
    }

    const QString& m_text;
    const datetime::FormatSettings& m_settings;
    qsizetype m_pos = 0;
};

} // namespace

bool TryStrToDate(const QString& S, TDateTime& Value, const datetime::FormatSettings& Settings)
{
    Scanner scanner(S, Settings);
    TDateTime date = 0;
    if (!scanner.date(date) || !scanner.atEnd())
        return false;
    Value = date;
    return true;
}

bool TryStrToDate(const QString& S, TDateTime& Value)
{
    return TryStrToDate(S, Value, datetime::formatSettings());
}

bool TryStrToTime(const QString& S, TDateTime& Value, const datetime::FormatSettings& Settings)
{
    Scanner scanner(S, Settings);
    TDateTime time = 0;
    if (!scanner.time(time) || !scanner.atEnd())
        return false;
    Value = time;
    return true;
}

bool TryStrToTime(const QString& S, TDateTime& Value)
{
    return TryStrToTime(S, Value, datetime::formatSettings());
}

bool TryStrToDateTime(const QString& S, TDateTime& Value, const datetime::FormatSettings& Settings)
{
    Scanner scanner(S, Settings);
    TDateTime date = 0;
    TDateTime time = 0;
    if (scanner.date(date) && (scanner.atEnd() || (scanner.time(time) && scanner.atEnd()))) {
        Value = date < 0 ? date - time : date + time;
        return true;
    }
    return TryStrToTime(S, Value, Settings);
}

bool TryStrToDateTime(const QString& S, TDateTime& Value)
{
    return TryStrToDateTime(S, Value, datetime::formatSettings());
}

TDateTime StrToDate(const QString& S)
{
    TDateTime value = 0;
    if (!TryStrToDate(S, value))
        throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(S));
    return value;
}

TDateTime StrToTime(const QString& S)
{
    TDateTime value = 0;
    if (!TryStrToTime(S, value))
        throw EConvertError(QStringLiteral("'%1' is not a valid time").arg(S));
    return value;
}

TDateTime StrToDateTime(const QString& S)
{
    TDateTime value = 0;
    if (!TryStrToDateTime(S, value))
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(S));
    return value;
}

TDateTime StrToDateDef(const QString& S, TDateTime Default)
{
    TDateTime value = 0;
    return TryStrToDate(S, value) ? value : Default;
}

TDateTime StrToTimeDef(const QString& S, TDateTime Default)
{
    TDateTime value = 0;
    return TryStrToTime(S, value) ? value : Default;
}

TDateTime StrToDateTimeDef(const QString& S, TDateTime Default)
{
    TDateTime value = 0;
    return TryStrToDateTime(S, value) ? value : Default;
}

// ---- The suite's date and time routines ------------------------------------------------------

QString DOWtoShortDay(qint16 dow)
{
    static const char* const names[7] = {"SUN", "MON", "TUE", "WED", "THR", "FRI", "SAT"};
    if (dow < 1 || dow > 7)
        throw EConvertError(QStringLiteral("Invalid Day (%1) in DOWtoShortDay").arg(dow));
    return QString::fromLatin1(names[dow - 1]);
}

qint32 DateTimeToMins(TDateTime xdt)
{
    // Day and time of day come from the same millisecond rounding, so a value a hair before
    // midnight counts as the next day at 00:00 in both.
    const TimeStamp stamp = toTimeStamp(xdt);
    const qint64 minutes = (stamp.date - DateDelta) * 1440 + stamp.time / MSecsPerMinute;
    if (minutes < std::numeric_limits<qint32>::min() || minutes > std::numeric_limits<qint32>::max())
        throw EConvertError(QStringLiteral("Date-time out of range in DateTimeToMins"));
    return static_cast<qint32>(minutes);
}

TDateTime MinsToDateTime(qint32 xmin)
{
    return static_cast<double>(xmin / 1440) + EncodeTime(xmin / 60 % 24, xmin % 60, 0, 0);
}

bool DiffInMinsGE(TDateTime FromDateTime, TDateTime ToDateTime, qint32 Mins)
{
    if (ToDateTime < FromDateTime)
        return false;
    return DateTimeToMins(ToDateTime - FromDateTime) >= Mins;
}

namespace {

// -1, 0 or 1: DateTime1 before, in the same minute as, or after DateTime2 (calendar fields).
int compareMinutes(TDateTime DateTime1, TDateTime DateTime2)
{
    int y1 = 0, m1 = 0, d1 = 0, y2 = 0, m2 = 0, d2 = 0;
    DecodeDate(DateTime1, y1, m1, d1);
    DecodeDate(DateTime2, y2, m2, d2);
    int h1 = 0, n1 = 0, s1 = 0, z1 = 0, h2 = 0, n2 = 0, s2 = 0, z2 = 0;
    DecodeTime(DateTime1, h1, n1, s1, z1);
    DecodeTime(DateTime2, h2, n2, s2, z2);
    const int first[] = {y1, m1, d1, h1, n1};
    const int second[] = {y2, m2, d2, h2, n2};
    for (int i = 0; i < 5; ++i) {
        if (first[i] != second[i])
            return first[i] < second[i] ? -1 : 1;
    }
    return 0;
}

} // namespace

bool IsMinsGTRtn(TDateTime DateTime1, TDateTime DateTime2, bool AndEq)
{
    const int order = compareMinutes(DateTime1, DateTime2);
    return order == 0 ? AndEq : order > 0;
}

bool IsMinsLTRtn(TDateTime DateTime1, TDateTime DateTime2, bool AndEq)
{
    const int order = compareMinutes(DateTime1, DateTime2);
    return order == 0 ? AndEq : order < 0;
}

bool IsDtMinsLT(TDateTime DateTime1, TDateTime DateTime2)
{
    return IsMinsLTRtn(DateTime1, DateTime2, false);
}

bool IsDtMinsLE(TDateTime DateTime1, TDateTime DateTime2)
{
    return IsMinsLTRtn(DateTime1, DateTime2, true);
}

bool IsDtMinsGE(TDateTime DateTime1, TDateTime DateTime2)
{
    return IsMinsGTRtn(DateTime1, DateTime2, true);
}

bool IsMinsGE(TDateTime DateTime1, TDateTime DateTime2)
{
    return IsDtMinsGE(DateTime1, DateTime2);
}

bool IsMinsLE(TDateTime DateTime1, TDateTime DateTime2)
{
    return IsDtMinsLE(DateTime1, DateTime2);
}

QString DateTimeToStdDateStr(TDateTime xdt)
{
    return FormatDateTime(QStringLiteral("yyyy.mm.dd"), xdt);
}

TDateTime GetDateTimeFromStdDateStr(const QString& AStddateStr)
{
    const QString text = ASTrim(AStddateStr);
    if (text.size() < 10)
        return ZeroDateValue;
    const int year = ForceToNumStr(text.mid(0, 4)).toInt();
    const int month = ForceToNumStr(text.mid(5, 2)).toInt();
    const int day = ForceToNumStr(text.mid(8, 2)).toInt();
    TDateTime result = ZeroDateValue;
    return TryEncodeDate(year, month, day, result) ? result : ZeroDateValue;
}

TDateTime ZeroDate()
{
    return ZeroDateValue;
}

bool IsZeroDate(TDateTime ADate)
{
    return ADate == ZeroDateValue;
}

EFieldDateError::EFieldDateError(const QString& message)
    : std::runtime_error(message.toStdString())
    , m_message(message)
{
}

void SetFieldDate(tb::Field& AField, TDateTime ADate)
{
    switch (AField.kind()) {
    case tb::FieldKind::Date:
    case tb::FieldKind::Time:
    case tb::FieldKind::DateTime:
        break;
    default: {
        const QString component = (AField.table() ? AField.table()->objectName() : QString()) + AField.fieldName();
        throw EFieldDateError(QStringLiteral("Invalid Date Time Field in SetFieldDate: \r\rName: ") + component
                              + QStringLiteral("\r") + QStringLiteral("Field Name: ") + AField.fieldName());
    }
    }
    if (IsZeroDate(ADate))
        AField.clear();
    else
        AField.setAsDateTime(ADate);
}
