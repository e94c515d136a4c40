// Reading dates and times from text: TryStrToDate, TryStrToTime, TryStrToDateTime and the
// routines that raise or fall back to a default.
//
// A date is numbers in the order of the short date format (its first of y, m, d decides: MDY,
// DMY or YMD) separated by the date separator; two numbers are day and month of the current
// year. A time is hours[:minutes[:seconds[.ms]]] with an optional AM/PM before or after. Blanks
// around the parts are allowed, nothing else may follow, and every part is validated by the
// calendar core's encoders, so a text either gives a real date-time or nothing.
#include "common/datetime.h"

#include <QString>

namespace {

// The three orders a date's numbers can come in, picked from the short date format by dateOrder.
enum class DateOrder { MDY, DMY, YMD };

// Returns the order given by the first of E, Y, M or D in the format, in either case. E counts as
// a year, so "yyyy/mm/dd" gives YMD and "dd.mm.yyyy" gives DMY. A format with none of these
// letters, or an empty one, gives MDY.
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

// Reads one date and/or time from the front of the text and keeps its place in m_pos across calls,
// so TryStrToDateTime can read a date and then a time with the same scanner. It holds references
// to the text and the settings, which must outlive it. Every read skips spaces first, so a failed
// read may leave m_pos past some spaces.
class Scanner {
public:
    Scanner(const QString& text, const datetime::FormatSettings& settings) : m_text(text), m_settings(settings) {}

    bool atEnd() const { return m_pos >= m_text.size(); }

    bool date(TDateTime& value)
    {
        // n1 to n3 are the numbers in the order they appear, and l1 to l3 their digit counts,
        // which tell a two-digit year.
        int n1 = 0, n2 = 0, n3 = 0, l1 = 0, l2 = 0, l3 = 0;
        if (!(number(n1, l1) && character(m_settings.dateSeparator) && number(n2, l2)))
            return false;
        const DateOrder order = dateOrder(m_settings.shortDateFormat);
        int year = 0, month = 0, day = 0, yearLength = 0;
        if (character(m_settings.dateSeparator)) {
            if (!number(n3, l3))
                return false;
            switch (order) {
            case DateOrder::MDY:
                year = n3;
                yearLength = l3;
                month = n1;
                day = n2;
                break;
            case DateOrder::DMY:
                year = n3;
                yearLength = l3;
                month = n2;
                day = n1;
                break;
            case DateOrder::YMD:
                year = n1;
                yearLength = l1;
                month = n2;
                day = n3;
                break;
            }
            // A year of one or two digits is placed by the century window. With the current year
            // 2024 and a window of 50, the base is 1974. Then 05 becomes 1905, which is below the
            // base, so it becomes 2005; 80 becomes 1980 and stays. With a window of 0 the current
            // century is used, so 05 gives 2005.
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
            // With two numbers the year is the current one, and only DMY puts the day first; YMD
            // is read as month then day.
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
        // A trailing date separator is allowed, as in "5/12/".
        character(m_settings.dateSeparator);
        blanks();
        // TryEncodeDate rejects a day or month outside the calendar, such as 2/30.
        return TryEncodeDate(year, month, day, value);
    }

    // The AM or PM marker may stand before or after the numbers. Each marker is tried both in the
    // settings' spelling and in English, without regard to ASCII case.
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
                // The digits after the decimal separator are a count of milliseconds as written,
                // so ".5" gives 5 ms and ".500" gives 500 ms.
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
        // With a marker the hour must be 1 to 12: 12 AM becomes 0, 12 PM stays 12, and 3 PM
        // becomes 15. Without a marker, the 0 to 23 range is left to TryEncodeTime.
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
        // No digit at the current place means the number is missing.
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
        // A null separator in the settings never matches, so any part that needs it counts as
        // missing.
        if (c.isNull() || m_pos >= m_text.size() || m_text.at(m_pos) != c)
            return false;
        ++m_pos;
        return true;
    }

    // An empty marker never matches. Otherwise the next characters are compared with the marker
    // after upper-casing ASCII letters; text shorter than the marker gives a shorter slice, which
    // does not match.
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

// Fails unless a whole date, with nothing after it, is read. Value changes only on success.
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

// Fails unless a whole time, with nothing after it, is read. Value changes only on success.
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

// Reads a date with an optional time after it. When that does not read to the end, the whole text
// is tried again as a time alone, so "14:30" gives just the time.
bool TryStrToDateTime(const QString& S, TDateTime& Value, const datetime::FormatSettings& Settings)
{
    Scanner scanner(S, Settings);
    TDateTime date = 0;
    TDateTime time = 0;
    if (scanner.date(date) && (scanner.atEnd() || (scanner.time(time) && scanner.atEnd()))) {
        // Days before day 0 are negative, so there the time is subtracted, moving the value
        // further from zero in the same direction as the whole days.
        Value = date < 0 ? date - time : date + time;
        return true;
    }
    return TryStrToTime(S, Value, Settings);
}

bool TryStrToDateTime(const QString& S, TDateTime& Value)
{
    return TryStrToDateTime(S, Value, datetime::formatSettings());
}

// Uses the default format settings and raises EConvertError naming the text when it cannot be
// read; the two routines after it do the same for a time and a date-time.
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

// Returns Default instead of raising when the text cannot be read, as do the two routines after
// it.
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
