#pragma once

#include <memory>
#include <stdexcept>

#include <QString>

#include "common/datetime.h"
#include "platform/error/error.h"

namespace tb {
class Table;
}

// The time-zone calculator's own failure (a schedule row converted before a dispatch zone was
// accepted). what() gives the UTF-8 of message().
class TzTimeZoneCalcError : public errors::Error {
public:
    using errors::Error::Error;
};

// Converts date-times between the dispatch office's zone, a schedule's zone and universal
// time. Zones are rows of the host's "TimeZoneMaster" table (offset with a sign, and a
// daylight-saving region); summer time follows the region rules of settings/dst_regions.h,
// never the operating system's zone data.
//
// With time zones enabled the table is opened read-only by the first check and stays open;
// its failures (folder or file missing, locked) pass to the caller as tb::Error. With time
// zones disabled no table is created and conversions leave times as they are, except that
// universal times still get the company region's summer-time correction.
//
// The checks report a bad zone by a false result and a text in ErrorMsg(); convert only after
// a true result. Single-threaded.
class TzTimeZoneCalc {
public:
    TzTimeZoneCalc(bool TimeZonesEnabled, qint32 DaylightSavingRegion, const QString& DbPath);
    virtual ~TzTimeZoneCalc();
    TzTimeZoneCalc(const TzTimeZoneCalc&) = delete;
    TzTimeZoneCalc& operator=(const TzTimeZoneCalc&) = delete;

    // Accepts the dispatch zone; the dispatch side's region becomes the zone's. Before the
    // check, the accepted zone is cleared and the region is the company's again.
    bool IsDispatchTznIdOk(qint32 ATznId);
    // Accepts a schedule zone; a zone id that is not found keeps the previous one.
    bool IsScheduleTznIdOk(qint32 ATznId);

    // Fills MonTznId, MonStartDate, MonStartTime, MonEndDate and MonEndTime of the schedule
    // row in edit (from TznId, StartDate, StartTime, EndDate, EndTime); the caller posts.
    // False, with nothing written, when the row's zone fails its check. Throws
    // TzTimeZoneCalcError when time zones are enabled and no dispatch zone is accepted.
    bool CalculateTznVars(tb::Table& SchCurr);

    // Schedule zone to dispatch zone. Equal zone ids copy the input. Always true.
    bool CalcMonDateAndTime(TDateTime& ResultDate, TDateTime& ResultTime, TDateTime InDate, TDateTime InTime);
    // Dispatch zone to schedule zone. Equal zone ids copy the input. Always true.
    bool CalcActualDateAndTime(TDateTime& ResultDate, TDateTime& ResultTime, TDateTime InDate, TDateTime InTime);
    // Universal time to the dispatch zone. A result in the last 0.00001 of a day (about
    // 0.86 s) is moved to the next day at 0.00001. Always true.
    bool ConvertUTCtoDispatchTZDateAndTime(TDateTime& ResultDate, TDateTime& ResultTime, TDateTime InDate,
                                           TDateTime InTime);

    QString ErrorMsg() const { return FErrorMsg; }
    qint32 SysDaylightSavingRegion() const { return FSysDaylightSavingRegion; }

private:
    void OpenTznMast();
    void InzCalc();
    bool TznIdExist(qint32 ATznId);
    [[noreturn]] void Error(const QString& Msg);
    // From the schedule zone to the dispatch zone (toDispatch) or back; equal zone ids copy
    // the input.
    bool convertBetween(bool toDispatch, TDateTime& ResultDate, TDateTime& ResultTime, TDateTime InDate,
                        TDateTime InTime) const;

    std::unique_ptr<tb::Table> FTznMast;
    bool FTimeZonesEnabled = false;
    qint32 FPVarDaylightSavingRegion = 0;
    qint32 FSysDaylightSavingRegion = 0;
    qint32 FDispatchTimeZone = 0;
    QString FDispatchDayLightSavingStr;
    qint32 FDispatchDayLightSaving = 0;
    QString FDispatchGmtOffsetSign;
    TDateTime FDispatchGmtOffset = 0.0;
    qint32 FScheduleTimeZone = 0;
    QString FScheduleDayLightSavingStr;
    qint32 FScheduleDayLightSaving = 0;
    QString FScheduleGmtOffsetSign;
    TDateTime FScheduleGmtOffset = 0.0;
    QString FErrorMsg;
};
