/*
 * Provides small helpers for console code: comparisons of UTrim-trimmed strings, suffix and
 * position tests, pulling the first segment out of a URL-like string, adding or dropping a
 * folder's trailing slash, writing values to an INI file, and turning a DDMMMYYYY date into
 * YYYYMMDD. The functions share no state, and JoinDirFileName builds on InclTrailingBackslash
 * while DDMMMYYYYToYYYYMMDD builds on ShortMonthToMM.
 */
#include "console/console_routines.h"

#include "common/strings.h"
#include "platform/ini/ini.h"

#include <array>

QString RightPart(const QString& s, quint16 count)
{
    // A count at or above the length returns the whole string.
    if (count >= s.size())
        return s;
    return s.right(count);
}

bool UTrimGT(const QString& S1, const QString& S2)
{
    return UTrim(S1) > UTrim(S2);
}

bool UTrimLT(const QString& S1, const QString& S2)
{
    return UTrim(S1) < UTrim(S2);
}

bool UTrimGE(const QString& S1, const QString& S2)
{
    // True when UTrimEq holds or trimmed S1 sorts after trimmed S2.
    return UTrimEq(S1, S2) || UTrimGT(S1, S2);
}

bool IsUTrimBlank(const QString& S)
{
    return UTrimEq(S, QString());
}

bool StrEndBy(const QString& xSource, const QString& xEndStr)
{
    if (xSource.size() < xEndStr.size())
        return false;
    return xSource.endsWith(xEndStr, Qt::CaseSensitive);
}

qint32 VarPos(const QString& SubStr, const QString& S, qint32& Position)
{
    // Gives a 1-based position that is also stored in Position: 0 for an empty SubStr or no match
    // (indexOf's -1 plus 1), and "b" in "abc" gives 2.
    Position = SubStr.isEmpty() ? 0 : qint32(S.indexOf(SubStr) + 1);
    return Position;
}

QString BoolToTrueFalse(bool Value)
{
    return Value ? QStringLiteral("True") : QStringLiteral("False");
}

QString GetFirstUrlSeg(const QString& S)
{
    QString result = S;
    if (strings::trimControls(S).isEmpty())
        return S;

    const qsizetype scheme = result.indexOf(QStringLiteral("://"));
    if (scheme >= 0) {
        result = strings::trimControls(result.mid(scheme + 3));
    } else {
        // Without a scheme, a leading ":" and then a leading "//" are stripped in that order, each
        // followed by trimControls.
        if (result.startsWith(QLatin1Char(':')))
            result = strings::trimControls(result.mid(1));
        if (result.startsWith(QStringLiteral("//")))
            result = strings::trimControls(result.mid(2));
    }

    const qsizetype dot = result.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        result = strings::trimControls(result.left(dot));
    return result;
}

void SetIniInt(const QString& IniName, const QString& GroupName, const QString& ValueName, qint32 Value)
{
    ini::IniFile(IniName).writeInteger(strings::trimControls(GroupName), strings::trimControls(ValueName), Value);
}

void SetIniBool(const QString& IniName, const QString& GroupName, const QString& ValueName, bool Value)
{
    ini::IniFile(IniName).writeBool(strings::trimControls(GroupName), strings::trimControls(ValueName), Value);
}

QString ExclTrailingBackslash(const QString& Folder)
{
    QString result = strings::trimControls(Folder);
    // Only one slash is removed, so "a//" becomes "a/", and a lone "/" is kept as it is.
    if (result.endsWith(QLatin1Char('/')) && result != QStringLiteral("/"))
        result.chop(1);
    return result;
}

QString InclTrailingBackslash(const QString& Folder)
{
    QString result = strings::trimControls(Folder);
    // An empty or all-control input becomes "/".
    if (!result.endsWith(QLatin1Char('/')))
        result += QLatin1Char('/');
    return result;
}

QString JoinDirFileName(const QString& Folder, const QString& FileName)
{
    return InclTrailingBackslash(Folder) + FileName;
}

QString ShortMonthToMM(const QString& MonthAbbrev)
{
    static const std::array<const char*, 12> months = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                       "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    const QString upper = strings::upperAscii(MonthAbbrev);
    for (int i = 0; i < int(months.size()); ++i) {
        if (upper == QLatin1String(months[i]))
            return QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'));
    }
    return QString();
}

QString DDMMMYYYYToYYYYMMDD(const QString& S)
{
    // Expects the day at characters 0-1, the month abbreviation at 2-4 and the year at 5-8; an
    // unknown month leaves the month part empty.
    const QString year = ForceToNumStr(RightFit(S.mid(5, 4), 4));
    const QString month = ShortMonthToMM(S.mid(2, 3));
    const QString day = ForceToNumStr(RightFit(S.mid(0, 2), 2));
    return year + month + day;
}
