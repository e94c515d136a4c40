/*
 * Turns region texts into region numbers and decides, for region 1, whether a local moment lies in
 * summer time; the corrections follow from that answer. northAmericanPeriod builds the year's
 * start and end moments with the Sunday helper, and InDaylightSavingPeriod compares a moment
 * against them. The two correction routines only map that yes or no to an hour. Any region other
 * than 1 has no period, so the routines return false or zero for it.
 */
#include "settings/dst_regions.h"

#include <optional>

#include "common/strings.h"

namespace {

struct Period {
    TDateTime start;
    TDateTime end;
};

// Region 1's period in the year of ADate; none for a day outside the years 1 to 9999 (the
// empty date among them), which have no March to count from.
std::optional<Period> northAmericanPeriod(TDateTime ADate)
{
    int year = 0, month = 0, day = 0;
    DecodeDate(ADate, year, month, day);
    if (year < 1 || year > 9999)
        return std::nullopt;
    const TDateTime twoAm = EncodeTime(2, 0, 0, 0);
    // Example: when 1 March is a Thursday, the first Sunday on or after it is 4 March and summer
    // time starts at 02:00 on 11 March; when 1 March is itself a Sunday, it starts on 8 March.
    const TDateTime startDate = FirstSundayOnOrAfterADate(EncodeDate(year, 3, 1)) + 7;
    const TDateTime endDate = FirstSundayOnOrAfterADate(EncodeDate(year, 11, 1));
    return Period{startDate + twoAm, endDate + twoAm};
}

} // namespace

qint32 DaylightSavingRegionStrToInt(const QString& ADSRStr)
{
    if (UTrimEq(ADSRStr, QStringLiteral("0")) || UTrimEq(ADSRStr, QString()) || UTrimEq(ADSRStr, QStringLiteral("N")))
        return tdsrgNoDaylightSavings;
    if (UTrimEq(ADSRStr, QStringLiteral("1")) || UTrimEq(ADSRStr, QStringLiteral("Y")))
        return tdsrgNorthAmerica;
    return -1;
}

bool IsDaylightSavingRegionStrValid(const QString& ADSRStr)
{
    return DaylightSavingRegionStrToInt(ADSRStr) != -1;
}

TDateTime FirstSundayOnOrAfterADate(TDateTime ADate)
{
    const TDateTime day = DateOf(ADate);
    const int dow = DayOfWeek(day);
    // DayOfWeek gives 1 for a Sunday, which is kept as it is; otherwise 8 - dow days are added, so
    // dow 5 adds 3 days and dow 7 adds 1.
    return dow == 1 ? day : day + 8 - dow;
}

bool InDaylightSavingPeriod(qint32 ADSRInt, TDateTime ADate, TDateTime ATime)
{
    if (ADSRInt != tdsrgNorthAmerica)
        return false;
    const std::optional<Period> period = northAmericanPeriod(ADate);
    if (!period)
        return false;
    const TDateTime moment = DateOf(ADate) + TimeOf(ATime);
    // The start is inclusive and the end exclusive: 02:00 on the start day counts as summer time,
    // 02:00 on the end day does not.
    return IsDtMinsGE(moment, period->start) && IsDtMinsLT(moment, period->end);
}

TDateTime GetDaylightSavingGMTOffsetAdj(qint32 ADSRInt, TDateTime ADate, TDateTime ATime)
{
    return InDaylightSavingPeriod(ADSRInt, ADate, ATime) ? MinusOneDateTimeHr : 0.0;
}

bool GetDaylightSavingTimeDiffAdj(qint32 ADSRInt, TDateTime AFromDate, TDateTime AFromTime, TDateTime AToDate,
                                  TDateTime AToTime, double& HrsAdj)
{
    HrsAdj = 0.0;
    if (ADSRInt != tdsrgNorthAmerica)
        return false;
    const bool fromInside = InDaylightSavingPeriod(ADSRInt, AFromDate, AFromTime);
    const bool toInside = InDaylightSavingPeriod(ADSRInt, AToDate, AToTime);
    if (fromInside == toInside)
        return false;
    // Only the two ends are tested, so a span that enters and leaves the period, or covers several
    // years, gives 0.0 just like one that never touches it.
    HrsAdj = toInside ? -1.0 : 1.0;
    return true;
}
