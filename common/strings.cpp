/*
 * Small stateless text helpers: trimming of control characters, ASCII-only upper-casing,
 * fixed-width padding, splitting on a whole-text delimiter, and digit checks. UTrim and UTrimEq
 * build on the two helpers in the strings namespace. ParseString relies on ParseCount to know that
 * the field exists before it walks the delimiters.
 */
#include "common/strings.h"

#include <limits>

#include "platform/bus/bus.h"

namespace strings {

namespace {

bool isLow(QChar c)
{
    // The blank and every C0 control character, so tab, CR and LF are trimmed too.
    return c.unicode() <= 32;
}

} // namespace

QString trimControls(const QString& s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isLow(s.at(begin)))
        ++begin;
    while (end > begin && isLow(s.at(end - 1)))
        --end;
    return s.mid(begin, end - begin);
}

QString upperAscii(const QString& s)
{
    QString result = s;
    for (QChar& c : result) {
        if (c.unicode() >= u'a' && c.unicode() <= u'z')
            c = QChar(c.unicode() - (u'a' - u'A'));
    }
    return result;
}

} // namespace strings

QString LeftStr(const QString& s, quint16 n)
{
    return s.left(n);
}

quint16 ParseCount(const QString& s, const QString& delimiters)
{
    if (delimiters.isEmpty())
        return 1;
    int count = 1;
    qsizetype from = 0;
    for (;;) {
        // Searching resumes past the whole match, so occurrences never overlap. Example:
        // "a~|~b~|~c" with "~|~" finds two and gives 3.
        const qsizetype at = s.indexOf(delimiters, from);
        if (at < 0)
            break;
        ++count;
        from = at + delimiters.size();
    }
    return static_cast<quint16>(count);
}

QString ParseString(const QString& s, const QString& delimiters, quint16 num)
{
    // ParseCount has already shown that at least num - 1 delimiters are present, so each indexOf
    // in the loop below finds one.
    if (ParseCount(s, delimiters) < num)
        return {};
    if (delimiters.isEmpty())
        return num <= 1 ? s : QString();
    qsizetype from = 0;
    for (int cut = 1; cut < num; ++cut)
        from = s.indexOf(delimiters, from) + delimiters.size();
    const qsizetype at = s.indexOf(delimiters, from);
    // Example: field 2 of "a~|~b~|~c" starts after the first delimiter and ends at the second,
    // giving "b". The last field has no delimiter after it and runs to the end.
    return at < 0 ? s.mid(from) : s.mid(from, at - from);
}

QString Spaces(qint32 n)
{
    return GenStr(n, QLatin1Char(' '));
}

QString GenStr(qint32 n, QChar C)
{
    // QString(n, C) needs a non-negative count, hence the guard.
    return n > 0 ? QString(n, C) : QString();
}

QString UTrim(const QString& S)
{
    return strings::upperAscii(strings::trimControls(S));
}

bool UTrimEq(const QString& S1, const QString& S2)
{
    return UTrim(S1) == UTrim(S2);
}

QString ForceToNumStr(const QString& xStr)
{
    QString result = xStr;
    for (QChar& c : result) {
        if (!strings::isAsciiDigit(c))
            c = QLatin1Char('1');
    }
    return result;
}

QString LeftFit(const QString& s, quint16 Len)
{
    if (s.size() < Len)
        return s + Spaces(Len - static_cast<qint32>(s.size()));
    return s.left(Len);
}

QString RightFit(const QString& s, quint16 Len)
{
    if (s.size() < Len)
        return Spaces(Len - static_cast<qint32>(s.size())) + s;
    return s.left(Len);
}

quint16 RegStr(const QString& Regist_tStr)
{
    return bus::registerMessage(Regist_tStr);
}

bool StrBeginBy(const QString& xSource, const QString& xBeginStr)
{
    // QString::startsWith finds no empty, non-null start in a null text.
    return xBeginStr.isEmpty() || xSource.startsWith(xBeginStr, Qt::CaseSensitive);
}

bool IsUnSignedLongInt(const QString& xStr)
{
    return ascii::allDigits(strings::trimControls(xStr));
}

qint32 ExtractLeadingUnSignedLongInt(const QString& xStr)
{
    const QString trimmed = strings::trimControls(xStr);
    qint64 value = 0;
    for (QChar c : trimmed) {
        if (!strings::isAsciiDigit(c))
            break;
        // The value is held in 64 bits so that the step past 2147483647 is caught before it wraps.
        // Example: "2147483648" gives 0, and "12ab" gives 12.
        value = value * 10 + (c.unicode() - u'0');
        if (value > std::numeric_limits<qint32>::max())
            return 0;
    }
    return static_cast<qint32>(value);
}

QString ASTrim(const QString& S)
{
    qsizetype begin = 0;
    qsizetype end = S.size();
    while (begin < end && S.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && S.at(end - 1) == QLatin1Char(' '))
        --end;
    return S.mid(begin, end - begin);
}
