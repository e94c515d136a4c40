// The suite's own date and time routines: day names, minute counts and comparisons at minute
// resolution, the settings' "yyyy.mm.dd" date text and the zero date.
//
// Minute counts are whole minutes since 1899-12-30 00:00, taken from the same millisecond
// rounding as the calendar core (a value a hair before midnight is the next day at 00:00),
// and must fit 32 bits. Minute comparisons look at the calendar fields down to the minute and
// never at seconds. The zero date (-693594.0) is "no date" and compares by exact value.
#include "common/datetime.h"

#include "common/datetime_p.h"

#include <QString>

#include <limits>

using namespace datetime::detail;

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
