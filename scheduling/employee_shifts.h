#pragma once

#include "common/datetime.h"
#include "platform/error/error.h"

#include <QString>

#include <memory>
#include <stdexcept>
#include <vector>

class TzQuickSort;

// One shift of an employee around a call-in; owned by the shift list.
class TzShiftRec {
public:
    qint32 SchId = 0;                 // the shift's row in the week schedule
    TDateTime StartDateTime = 0;      // schedule date plus start time
    TDateTime EndDateTime = 0;        // end date plus end time
    bool IsAlternateSchedule = false; // the row comes from the neighbouring week's file
    bool CheckedIn = false;
    bool CheckedOut = false;
};

// "(TzEmpoyeeShifts) Error:\r<detail>"; what() gives the UTF-8 of message().
class TzEmpoyeeShiftsError : public errors::Error {
public:
    using errors::Error::Error;
};

// The list of one employee's shifts around a call-in and the matching of the call to one of
// them. A check-in is matched by start times and CheckedIn flags, a check-out by end times and
// CheckedOut flags; each shift has an on-time window around its reference time and an early
// and a late window outside it, set by eight tolerances in minutes. Every window bound is
// inclusive and compared to the minute.
//
// Filling order for a call: ClearShifts (which also resets IsCheckIn), SetIsCheckIn, then
// AddShift and the setters for each shift, then one FindShift. Single-threaded; FindShift's
// sort handles pending events, and the list is not protected against handlers that change it
// meanwhile (a shift that vanishes mid-sort raises the index error below).
class TzEmpoyeeShifts {
public:
    TzEmpoyeeShifts(); // no shifts, tolerances 0, IsCheckIn false
    virtual ~TzEmpoyeeShifts();

    TzEmpoyeeShifts(const TzEmpoyeeShifts&) = delete;
    TzEmpoyeeShifts& operator=(const TzEmpoyeeShifts&) = delete;

    // Sets IsCheckIn to false and removes every shift.
    void ClearShifts();
    // Appends a new zeroed shift; its index, or -1 when it could not be added.
    qint32 AddShift();

    // Index out of 0..count-1 raises TzEmpoyeeShiftsError
    // "(TzEmpoyeeShifts) Error:\rIndex out of bounds :<Index>\rin rtn: <routine>" and changes
    // nothing.
    void DeleteShift(qint32 Index);
    TDateTime GetStartDateTime(qint32 Index) const;
    TDateTime GetEndDateTime(qint32 Index) const;
    bool GetCheckedIn(qint32 Index) const;
    bool GetCheckedOut(qint32 Index) const;
    bool GetIsAlternateSchedule(qint32 Index) const;
    qint32 GetSchId(qint32 Index) const;
    void SetStartDateTime(qint32 Index, TDateTime Value);
    void SetEndDateTime(qint32 Index, TDateTime Value);
    void SetCheckedIn(qint32 Index, bool Value);
    void SetCheckedOut(qint32 Index, bool Value);
    void SetIsAlternateSchedule(qint32 Index, bool Value);
    // Also makes the shift's item text the decimal text of Value.
    void SetSchId(qint32 Index, qint32 Value);

    qint32 GetCount() const;
    qint32 ShiftCount() const { return GetCount(); }
    // The item text of a shift: empty until SetSchId. Index checked as above.
    QString shiftText(qint32 Index) const;

    bool IsCheckIn() const { return FIsCheckIn; }
    void SetIsCheckIn(bool Value) { FIsCheckIn = Value; }

    // The tolerances, in whole minutes. A negative value that MinsToDateTime cannot convert
    // raises its EConvertError and keeps the old tolerance.
    void SetCheckInEarlyBeforeStart(qint32 Mins);
    void SetCheckInEarlyBeforeGrace(qint32 Mins);
    void SetCheckInLateAfterStart(qint32 Mins);
    void SetCheckInLateAfterGrace(qint32 Mins);
    void SetCheckOutEarlyBeforeEnd(qint32 Mins);
    void SetCheckOutEarlyBeforeGrace(qint32 Mins);
    void SetCheckOutLateAfterEnd(qint32 Mins);
    void SetCheckOutLateAfterGrace(qint32 Mins);

    // Matches the call at ActualDateTime (in the shifts' own terms). Sorts the shifts by
    // start (check-in) or end (check-out), then takes the first shift not yet checked in (out)
    // whose on-time window holds the call, else the first whose early window does, else the
    // first whose late window does. On a match: true, the shift's SchId and
    // IsAlternateSchedule, and code 16/15/17 (check-in) or 19/18/20 (check-out) for on time,
    // early, late. An empty list gives false and 31 (no shift records); no match gives false
    // and 0. Errors of the sort pass on.
    bool FindShift(TDateTime ActualDateTime, qint16& AutoProcessResult, bool& IsAltSch, qint32& OutSchId);

    // The sorter, for inspection.
    TzQuickSort& quickSort() const { return *FQuickSort; }

private:
    struct Item {
        QString text;
        std::unique_ptr<TzShiftRec> rec;
    };

    void checkBounds(qint32 Index, const char* routine) const;
    TzShiftRec& shift(qint32 Index, const char* routine) const;

    void SortAccordingToCheckinKind();
    qint32 QuickSortCompareFunction(qint32 I1, qint32 I2, qint32 SortOrder);
    void QuickSortExchangeProcedure(qint32 I1, qint32 I2);
    bool CheckedInOut(qint32 i) const;
    TDateTime referenceTime(qint32 i) const;

    TDateTime OnTimeStartDateTime(qint32 i) const;
    TDateTime OnTimeEndDateTime(qint32 i) const;
    TDateTime EarlyStartDateTime(qint32 i) const;
    TDateTime EarlyEndDateTime(qint32 i) const;
    TDateTime LateStartDateTime(qint32 i) const;
    TDateTime LateEndDateTime(qint32 i) const;
    qint16 OnTimeProcessResult() const;
    qint16 EarlyProcessResult() const;
    qint16 LateProcessResult() const;

    std::vector<Item> FShiftList;
    bool FIsCheckIn = false;
    std::unique_ptr<TzQuickSort> FQuickSort;
    TDateTime FCheckInEarlyGrace = 0;
    TDateTime FCheckInEarlyStart = 0;
    TDateTime FCheckInLateGrace = 0;
    TDateTime FCheckInLateStart = 0;
    TDateTime FCheckOutEarlyGrace = 0;
    TDateTime FCheckOutEarlyEnd = 0;
    TDateTime FCheckOutLateGrace = 0;
    TDateTime FCheckOutLateEnd = 0;
};
