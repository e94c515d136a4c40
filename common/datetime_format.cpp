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

    // Where one pass over a format stands: the letter just read and the position after it.
    struct Scan {
        const QString& format;
        qsizetype at = 0;
        QChar starter;

        bool atEnd() const { return at >= format.size(); }
        // Reads the rest of a run of the starter; the run's length, the starter included.
        int run()
        {
            const qsizetype from = at;
            while (at < format.size() && format.at(at) == starter)
                ++at;
            return static_cast<int>(at - from + 1);
        }
    };

    // One pass over a format. Nested formats (ddddd, c, t) go one level deep only, so a
    // settings format that names itself cannot recurse.
    void append(const QString& format)
    {
        if (m_level >= 2 || format.isEmpty())
            return;
        ++m_level;
        QChar lastToken = QLatin1Char(' ');
        m_use12HourClock = false;
        Scan scan{format, 0, QChar()};
        while (!scan.atEnd()) {
            scan.starter = format.at(scan.at++);
            appendToken(tokenOf(scan.starter, lastToken), scan);
        }
        --m_level;
    }

    // The pattern letter, upper-cased; an m right after an h is the minute (N).
    static char16_t tokenOf(QChar starter, QChar& lastToken)
    {
        char16_t token = starter.unicode();
        if (token >= u'a' && token <= u'z')
            token = token - u'a' + u'A';
        if (token >= u'A' && token <= u'Z') {
            if (token == u'M' && lastToken == QLatin1Char('H'))
                token = u'N';
            lastToken = QChar(token);
        }
        return token;
    }

    void appendToken(char16_t token, Scan& scan)
    {
        switch (token) {
        case u'Y':
            appendYear(scan.run());
            break;
        case u'M':
            appendMonth(scan.run());
            break;
        case u'D':
            appendDay(scan.run());
            break;
        case u'H':
            appendHour(scan);
            break;
        case u'N':
            appendTimeField(m_minute, qMin(scan.run(), 2));
            break;
        case u'S':
            appendTimeField(m_second, qMin(scan.run(), 2));
            break;
        case u'Z':
            appendTimeField(m_msec, qMin(scan.run(), 3));
            break;
        case u'T':
            append(scan.run() == 1 ? m_settings.shortTimeFormat : m_settings.longTimeFormat);
            break;
        case u'A':
            appendMarkerOrDayName(scan);
            break;
        case u'C':
            scan.run();
            appendDateAndTime();
            break;
        case u'/':
            if (!m_settings.dateSeparator.isNull())
                m_out += m_settings.dateSeparator;
            break;
        case u':':
            if (!m_settings.timeSeparator.isNull())
                m_out += m_settings.timeSeparator;
            break;
        case u'\'':
        case u'"':
            appendQuoted(scan);
            break;
        default:
            m_out += scan.starter;
            break;
        }
    }

    // yy: two digits; yyy and more: four.
    void appendYear(int n)
    {
        decodeDate();
        if (n <= 2)
            number(m_year % 100, 2);
        else
            number(m_year, 4);
    }

    // m, mm: the number; mmm: the short name; mmmm and more: the long name.
    void appendMonth(int n)
    {
        decodeDate();
        if (n <= 2)
            number(m_month, n);
        else
            m_out += nameAt(n == 3 ? m_settings.shortMonthNames : m_settings.longMonthNames, m_month);
    }

    // d, dd: the day; ddd, dddd: the day's short and long name; ddddd: the short date format;
    // more: the long date format.
    void appendDay(int n)
    {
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
    }

    // An hour field, on a 12-hour clock when an am/pm marker follows before the next hour.
    void appendHour(Scan& scan)
    {
        const int n = scan.run();
        decodeTime();
        if (markerFollows(scan.format, scan.at))
            m_use12HourClock = true;
        int hour = m_hour;
        if (m_use12HourClock) {
            if (hour == 0)
                hour = 12;
            else if (hour > 12)
                hour -= 12;
        }
        number(hour, qMin(n, 2));
    }

    // Whether the first a (outside quotes) from `from` on, before any h, starts an am/pm marker.
    static bool markerFollows(const QString& format, qsizetype from)
    {
        bool quoted = false;
        for (qsizetype p = from; p < format.size(); ++p) {
            const QChar c = format.at(p);
            if ((c == QLatin1Char('A') || c == QLatin1Char('a')) && !quoted)
                return matchesAt(format, p, QLatin1StringView("AM/PM"))
                       || matchesAt(format, p, QLatin1StringView("A/P"))
                       || matchesAt(format, p, QLatin1StringView("AMPM"));
            if (c == QLatin1Char('H') || c == QLatin1Char('h'))
                return false;
            if (c == QLatin1Char('\'') || c == QLatin1Char('"'))
                quoted = !quoted;
        }
        return false;
    }

    // `field` is read only after the time is decoded.
    void appendTimeField(const int& field, int digits)
    {
        decodeTime();
        number(field, digits);
    }

    // am/pm and a/p (in the format's own letters), ampm (the settings' texts), aaa and aaaa
    // (the day's short and long name); any other a stands for itself.
    void appendMarkerOrDayName(Scan& scan)
    {
        decodeTime();
        const QString& format = scan.format;
        const qsizetype at = scan.at - 1;
        if (matchesAt(format, at, QLatin1StringView("AM/PM"))) {
            m_out += format.mid(m_hour >= 12 ? at + 3 : at, 2);
            scan.at += 4;
            m_use12HourClock = true;
        } else if (matchesAt(format, at, QLatin1StringView("A/P"))) {
            m_out += format.mid(m_hour >= 12 ? at + 2 : at, 1);
            scan.at += 2;
            m_use12HourClock = true;
        } else if (matchesAt(format, at, QLatin1StringView("AMPM"))) {
            m_out += m_hour < 12 ? m_settings.timeAMString : m_settings.timePMString;
            scan.at += 3;
            m_use12HourClock = true;
        } else if (matchesAt(format, at, QLatin1StringView("AAAA"))) {
            m_out += nameAt(m_settings.longDayNames, DayOfWeek(m_value));
            scan.at += 3;
        } else if (matchesAt(format, at, QLatin1StringView("AAA"))) {
            m_out += nameAt(m_settings.shortDayNames, DayOfWeek(m_value));
            scan.at += 2;
        } else {
            m_out += scan.starter;
        }
    }

    // c: the short date, then the long time unless the time is midnight.
    void appendDateAndTime()
    {
        append(m_settings.shortDateFormat);
        decodeTime();
        if (m_hour != 0 || m_minute != 0 || m_second != 0) {
            m_out += QLatin1Char(' ');
            append(m_settings.longTimeFormat);
        }
    }

    // Text between quotes, as it stands; an unclosed quote runs to the end.
    void appendQuoted(Scan& scan)
    {
        const QString& format = scan.format;
        const qsizetype from = scan.at;
        while (scan.at < format.size() && format.at(scan.at) != scan.starter)
            ++scan.at;
        m_out += format.mid(from, scan.at - from);
        if (scan.at < format.size())
            ++scan.at;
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
