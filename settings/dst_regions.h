#pragma once

#include <QString>

#include "common/datetime.h"

// Daylight-saving regions: whether a local moment lies in summer time, and the corrections
// that follow from it. Host tables and settings give a region as a short text ("Y", "N", "1",
// "0" or empty); the routines take it as a number.

enum TDaylightSavingRegion : qint32 {
    tdsrgNoDaylightSavings = 0,
    tdsrgNorthAmerica = 1,
};

// Minus one hour as a day fraction.
inline constexpr TDateTime MinusOneDateTimeHr = -1.0 / 24.0;

// 0 for "0", "" or "N"; 1 for "1" or "Y"; -1 for anything else (compared as by UTrimEq).
qint32 DaylightSavingRegionStrToInt(const QString& ADSRStr);
bool IsDaylightSavingRegionStrValid(const QString& ADSRStr);

// ADate itself when it is a Sunday, else the following Sunday (whole days only).
TDateTime FirstSundayOnOrAfterADate(TDateTime ADate);

// Whether the moment made of the day of ADate and the time of day of ATime lies in the
// summer-time period of the region, compared to the minute. Region 1 runs from 02:00 on the
// second Sunday of March up to 02:00 on the first Sunday of November of ADate's year, every
// year alike; every other region has no summer time.
bool InDaylightSavingPeriod(qint32 ADSRInt, TDateTime ADate, TDateTime ATime);

// MinusOneDateTimeHr inside the period, else 0.0: added to a zone's offset from GMT it
// corrects the offset for summer time.
TDateTime GetDaylightSavingGMTOffsetAdj(qint32 ADSRInt, TDateTime ADate, TDateTime ATime);

// The correction in hours of the span from the first moment to the second: -1.0 when the span
// runs into summer time, +1.0 when it runs out of it (true); false and 0.0 when both ends lie
// on the same side or the region has no summer time.
bool GetDaylightSavingTimeDiffAdj(qint32 ADSRInt, TDateTime AFromDate, TDateTime AFromTime, TDateTime AToDate,
                                  TDateTime AToTime, double& HrsAdj);
