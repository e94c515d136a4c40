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
    QString entry = wrapText(msg, WrapColumns);
    entry.replace(QStringLiteral("\r\n\r\n"), lineBreak);
    entry.replace(lineBreak, lineBreak + QString(ContinuationIndent, QLatin1Char(' ')));
    return GetLevelSpaces(indent, level) + entry;
}

QString StampLinesWithDataAndTimeMsg(const QString& msg, bool dateAndTime, bool timeOnly)
{
    if (dateAndTime)
        return FormatDateTime(QStringLiteral("[ddd ddmmmyyyy hh:nn:ss]"), Now()) + QLatin1Char(' ') + msg;
    if (timeOnly)
        return FormatDateTime(QStringLiteral("[hh:nn:ss]"), Now()) + QLatin1Char(' ') + msg;
    return msg;
}

QString titleBody(const QString& userName, const QString& programName, const QString& programVersion)
{
    return QStringLiteral("Log Session Start Information:\r\n    Start Time:  ")
           + FormatDateTime(QStringLiteral("ddd, ddmmmyyyy, hh:nn:ss AM/PM"), Now())
           + QStringLiteral("\r\n    Computer:    ") + GetPCName()
           + QStringLiteral("\r\n    User:        ") + userName
           + QStringLiteral("\r\n    Program:     ") + programName
           + QStringLiteral("\r\n    Pgm Version: ") + programVersion;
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
