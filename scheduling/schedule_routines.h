#pragma once

#include "common/datetime.h"
#include "platform/error/error.h"

#include <QString>

#include <stdexcept>

namespace tb {
class Field;
class Table;
} // namespace tb

// Routines that recompute the derived fields of one row of the host's week schedule
// (ScheduleCurrent) after its times change: paid and billed hours with the midnight crossover
// and the lunch break, the calendar start and end dates from the row's day of the schedule
// week, and the one-hour correction of a shift that spans a daylight-saving change; plus the
// lunch check and the day-of-week conversions.
//
// Two company settings steer them, given once by InzSchRtns when the company settings are
// read; every routine marked below refuses to run before that. The row routines only set field
// values: the caller puts the row in edit mode and posts it. Times are day fractions; hours are
// day fractions times 24.
//
// Paid hours never come out negative: a lunch that does not fit its shift is refused by
// IsLunchHrsOK, and CalcSchHrsRtn raises rather than compute a negative figure.

// "(SchRtns) Error:\r<detail>"; what() gives the UTF-8 of message().
class ESchRtnsException : public errors::Error {
public:
    using errors::Error::Error;
};

// One minute in hours.
inline constexpr double OneMinAsHrs = 1.0 / 60.0;

// Time-inclusive hours: every span counts one minute more. InPVar_SchStartDow: the day of the
// week the schedule week begins on, 1 = Sunday .. 7 = Saturday.
void InzSchRtns(bool InPVar_TimeInclusiveHrsCalc, qint16 InPVar_SchStartDow);

// ---- hours ------------------------------------------------------------------------------------

// (needs InzSchRtns) PayHrs and DayCrossOver from StartTime, EndTime, LunchStartTime and
// LunchEndTime; BillingHrs := PayHrs when HrsCalcInd is exactly "S". No table: shows
// "Invalid Request to Calcualate time" and changes nothing.
void CalcSchHrs(tb::Table* SchTable);

// TT := the paid hours of St..Et less the lunch LSt..LEt, Co := "+" when the shift ends after
// midnight (Et < St), else " ". A lunch of 00:00..00:00 is no lunch. Comparisons are exact.
// With time-inclusive hours every span counts one minute more (the lunch's minute is taken off
// again); otherwise a span ending at 23:59 counts the minute up to midnight. A lunch that would
// make the hours negative raises ESchRtnsException with IsLunchHrsOK's text, and nothing is
// changed.
void CalcSchHrsRtn(tb::Field& TT, tb::Field& St, tb::Field& Et, tb::Field& LSt, tb::Field& LEt, tb::Field& Co);
void CalcSchHrsRtn(double& TT, TDateTime St, TDateTime Et, TDateTime LSt, TDateTime LEt, QString& Co);

// (needs InzSchRtns) Whether the lunch fits the shift; on false Emsg holds one of
// "Lunch Start and End Time the same", "Lunch Start and end Time out of range" (shift of no
// length), "Lunch Start Time out of Range", "Lunch End Time out of Range".
bool IsLunchHrsOK(TDateTime St, TDateTime Et, TDateTime LSt, TDateTime LEt, QString& Emsg);

// IsLunchHrsOK on the row's StartTime, EndTime, LunchStartTime, LunchEndTime; on false the
// text is shown in a message box. No table: shows "Invalid Request to Calcualate time", false.
bool EditCheckLunchHrsOK(tb::Table* SchTable);
bool EditCheckLunchHrsOKRtn(tb::Field& St, tb::Field& Et, tb::Field& LSt, tb::Field& LEt);

bool IsCrossedOver(TDateTime St, TDateTime Et); // Et < St
bool IsTDateTime2359(TDateTime iTDateTime);     // (needs InzSchRtns) hour 23, minute 59
// OneMinAsHrs with time-inclusive hours or for an end at 23:59, else 0.
double HrsCalcAdjustent(TDateTime EndDate);

// ---- days and dates ---------------------------------------------------------------------------

// (needs InzSchRtns) The day of the week (1 = Sunday) of day `dos` (1..7) of the schedule
// week. Outside 1..7 the count wraps from the remainder, which keeps the dividend's sign, so
// 8 gives the same as 1 and 0 gives no valid day. ERangeError when the result leaves the
// 16-bit range.
qint16 Sr_DOStoDOW(qint16 dos);
// The three-letter day name of Sr_DOStoDOW(dos); DOWtoShortDay's EConvertError for no valid day.
QString Sr_DOStoShortDay(qint16 dos);

// (needs InzSchRtns) OutStartDt := InSchDt + InDos - 1; OutEndDt := the next day when
// InCrossover is exactly "+", else the start date.
void CalcSchStartAndEndDatesRtn(TDateTime InSchDt, qint16 InDos, const QString& InCrossover, TDateTime& OutStartDt,
                                TDateTime& OutEndDt);
// The same for the row's DayOfSch and DayCrossOver, written to StartDate and EndDate; InSchDt
// is the first date of the schedule week. No table: the "Invalid Request" box, no change.
void CalcSchStartAndEndDates(tb::Table* SchTable, TDateTime InSchDt);

// (needs InzSchRtns) Region 0: nothing. Otherwise when daylight saving begins (ends) between
// the row's start and end, PayHrs loses (gains) an hour, and BillingHrs follows when
// HrsCalcInd is exactly "S". The correction never takes PayHrs below 0 (a shift shorter than
// the hour it loses is one that lies in the skipped hour). No table: the "Invalid Request" box.
void AdjustForDaylightSavingCrossover(tb::Table* SchTable, qint32 InDaylightSavingRegion);

namespace schrtns {

// The routines' settings as InzSchRtns left them.
bool isInitialised();
bool timeInclusiveHrsCalc();
qint16 schStartDow();

// Back to the start-up state (not initialised); for tests.
void resetForTesting();

} // namespace schrtns
