#include "logging/line_format.h"

#include "common/datetime.h"

#include <QSysInfo>

namespace logging {

namespace {

const QString lineBreak = QStringLiteral("\r\n");

bool isBreakChar(QChar c)
{
    switch (c.unicode()) {
    case u'\t':
    case u' ':
    case u',':
    case u'-':
    case u'.':
    case u':':
        return true;
    default:
        return false;
    }
}

bool isQuote(QChar c)
{
    return c == QLatin1Char('\'') || c == QLatin1Char('"');
}

// Wraps one line that holds no line break.
void wrapLine(QStringView line, int maxCol, QString& out)
{
    qsizetype lineStart = 0;
    qsizetype lastBreak = -1;
    QChar quote;
    for (qsizetype i = 0; i < line.size(); ++i) {
        // Character i would take the line past maxCol: break it after the last break
        // character before i (within maxCol while there is one). A line that only reaches
        // maxCol stays whole, and nothing is broken after the last character. A break
        // character in the first column never ends a line: the line would hold nothing else.
        if (i - lineStart >= maxCol && quote.isNull() && lastBreak > lineStart) {
            out += line.mid(lineStart, lastBreak - lineStart + 1);
            out += lineBreak;
            lineStart = lastBreak + 1;
            lastBreak = -1;
        }
        const QChar c = line[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (isQuote(c)) {
            quote = c;
        } else if (isBreakChar(c)) {
            lastBreak = i;
        }
    }
    out += line.mid(lineStart);
}

std::function<QString()>& machineNameSource()
{
    static std::function<QString()> source;
    return source;
}

} // namespace

int GetLineIndentSpaces(TLineIndent indent)
{
    return 2 << int(indent);
}

QString GetLevelSpaces(TLineIndent indent, TLineIndentLevel level)
{
    return QString(int(level) * GetLineIndentSpaces(indent), QLatin1Char(' '));
}

QString wrapText(const QString& text, int maxCol)
{
    QString out;
    out.reserve(text.size() + text.size() / qMax(1, maxCol) * 2 + 2);
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(lineBreak, from);
        if (at < 0) {
            wrapLine(QStringView(text).mid(from), maxCol, out);
            break;
        }
        wrapLine(QStringView(text).mid(from, at - from), maxCol, out);
        out += lineBreak;
        from = at + lineBreak.size();
    }
    return out;
}

QString LineIndentedMsg(const QString& msg, TLineIndent indent, TLineIndentLevel level)
{
    // Most entries are one short line: nothing to wrap, no line break to indent.
    if (msg.size() <= WrapColumns && !msg.contains(QLatin1Char('\r')))
        return level == ilRoot ? msg : GetLevelSpaces(indent, level) + msg;
    QString entry = wrapText(msg, WrapColumns);
    entry.replace(QStringLiteral("\r\n\r\n"), lineBreak);
    entry.replace(lineBreak, lineBreak + QString(ContinuationIndent, QLatin1Char(' ')));
    return GetLevelSpaces(indent, level) + entry;
}

namespace {

// The stamp of the lines logged within one second is made once: the last one made is kept
// with the second it stands for and the names and separator it was made with.
class StampMemo {
public:
    QString stamp(const QString& format, TDateTime when)
    {
        int year, month, day, hour, minute, second, msec;
        DecodeDateTime(when, year, month, day, hour, minute, second, msec);
        const datetime::FormatSettings& settings = datetime::formatSettings();
        const qint64 key = ((((qint64(year) * 13 + month) * 32 + day) * 24 + hour) * 60 + minute) * 60 + second;
        const int weekDay = DayOfWeek(when) - 1;
        const QString dayName = settings.shortDayNames.value(weekDay);
        const QString monthName = settings.shortMonthNames.value(month - 1);
        if (key != m_key || format != m_format || dayName != m_dayName || monthName != m_monthName
            || settings.timeSeparator != m_timeSeparator) {
            m_text = FormatDateTime(format, when);
            m_key = key;
            m_format = format;
            m_dayName = dayName;
            m_monthName = monthName;
            m_timeSeparator = settings.timeSeparator;
        }
        return m_text;
    }

private:
    qint64 m_key = -1;
    QString m_format;
    QString m_dayName;
    QString m_monthName;
    QChar m_timeSeparator;
    QString m_text;
};

QString stamped(const QString& format, const QString& msg)
{
    static thread_local StampMemo memo;
    return memo.stamp(format, Now()) + QLatin1Char(' ') + msg;
}

} // namespace

QString StampLinesWithDataAndTimeMsg(const QString& msg, bool dateAndTime, bool timeOnly)
{
    if (dateAndTime)
        return stamped(QStringLiteral("[ddd ddmmmyyyy hh:nn:ss]"), msg);
    if (timeOnly)
        return stamped(QStringLiteral("[hh:nn:ss]"), msg);
    return msg;
}

QString titleBody(const QString& userName, const QString& programName, const QString& programVersion)
{
    return QStringLiteral("Log Session Start Information:\r\n    Start Time:  ")
           + FormatDateTime(QStringLiteral("ddd, ddmmmyyyy, hh:nn:ss AM/PM"), Now())
           + QStringLiteral("\r\n    Computer:    ") + GetPCName() + QStringLiteral("\r\n    User:        ") + userName
           + QStringLiteral("\r\n    Program:     ") + programName + QStringLiteral("\r\n    Pgm Version: ")
           + programVersion;
}

QString GetPCName()
{
    const auto& source = machineNameSource();
    const QString name = source ? source() : QSysInfo::machineHostName();
    return name.isEmpty() ? QStringLiteral("Unknown") : name;
}

void setMachineNameSource(std::function<QString()> source)
{
    machineNameSource() = std::move(source);
}

QString underscoreRule()
{
    return QString(43, QLatin1Char('_'));
}

} // namespace logging
