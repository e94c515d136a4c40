// Formatting of TDateTime values: FormatDateTime's patterns and the text routines built on it.
//
// The texts never follow the machine's locale: names, separators and the short and long
// formats come from a datetime::FormatSettings, by default the program's own
// (datetime::formatSettings()). Pattern letters match in either case; a value is decoded once
// (rounded to the millisecond) and every field of the text comes from that one decoding, so a
// time a hair before midnight does not show one day with the next day's hour.
#include "common/datetime.h"

#include <QString>
#include <QStringList>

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
    Formatter(TDateTime value, const datetime::FormatSettings& settings) : m_value(value), m_settings(settings) {}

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

    void number(int value, int digits) { m_out += QString::number(value).rightJustified(digits, QLatin1Char('0')); }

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
                        if (matchesAt(format, p, QLatin1StringView("AM/PM"))
                            || matchesAt(format, p, QLatin1StringView("A/P"))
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
