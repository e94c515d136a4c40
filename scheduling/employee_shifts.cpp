/*
 * Keeps one employee's shifts as a vector of items, each owning a TzShiftRec and a text, and
 * matches a clock call to one of them. Every indexed accessor goes through shift or checkBounds,
 * which raise TzEmpoyeeShiftsError for an index outside 0..count-1 before anything changes.
 * FindShift sorts the list in place through TzQuickSort, whose compare and exchange callbacks are
 * lambdas holding this, then scans it in three passes (on time, early, late). FIsCheckIn must be
 * set before FindShift: it chooses the sort key, the checked flag, the reference time and the four
 * tolerances used.
 */
#include "scheduling/employee_shifts.h"

#include "common/checked_math.h"
#include "common/quick_sort.h"
#include "settings/code_lists.h"

#include <limits>
#include <new>

namespace {

const QString shiftsErrorPrefix = QStringLiteral("(TzEmpoyeeShifts) Error:\r");

enum SortOrder : qint32 {
    byStartDateTime = 0,
    byEndDateTime = 1,
};

// The call's minute lies within [lower, upper], both ends included, to the minute.
bool inWindow(TDateTime actual, TDateTime lower, TDateTime upper)
{
    return IsMinsGE(actual, lower) && IsMinsLE(actual, upper);
}

} // namespace

// The callbacks capture this, so the sorter works on this object's list; copying is deleted so no
// copy can carry a sorter that points back here.
TzEmpoyeeShifts::TzEmpoyeeShifts() : FQuickSort(std::make_unique<TzQuickSort>())
{
    FQuickSort->SetCompareFunction(
        [this](qint32 I1, qint32 I2, qint32 SortOrder) { return QuickSortCompareFunction(I1, I2, SortOrder); });
    FQuickSort->SetExchangeProcedure([this](qint32 I1, qint32 I2) { QuickSortExchangeProcedure(I1, I2); });
}

TzEmpoyeeShifts::~TzEmpoyeeShifts()
{
    ClearShifts();
}

void TzEmpoyeeShifts::ClearShifts()
{
    FIsCheckIn = false;
    FShiftList.clear();
}

qint32 TzEmpoyeeShifts::AddShift()
{
    // The list is counted in 32 bits: past that an append fails like an allocation would.
    if (FShiftList.size() >= static_cast<size_t>(std::numeric_limits<qint32>::max()))
        return -1;
    try {
        Item item;
        // The record is owned by the item before push_back, so if push_back throws bad_alloc the
        // item frees it and the list is unchanged.
        item.rec = std::make_unique<TzShiftRec>();
        FShiftList.push_back(std::move(item));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // The index of the new last item, e.g. 0 for the first shift added after ClearShifts.
    return static_cast<qint32>(FShiftList.size() - 1);
}

void TzEmpoyeeShifts::checkBounds(qint32 Index, const char* routine) const
{
    if (!indexInBounds(Index, GetCount()))
        throw TzEmpoyeeShiftsError(shiftsErrorPrefix + indexOutOfBoundsText(Index, QLatin1String(routine)));
}

TzShiftRec& TzEmpoyeeShifts::shift(qint32 Index, const char* routine) const
{
    checkBounds(Index, routine);
    // checkBounds has rejected negatives, so the cast to size_t keeps the value.
    return *FShiftList[static_cast<size_t>(Index)].rec;
}

void TzEmpoyeeShifts::DeleteShift(qint32 Index)
{
    checkBounds(Index, "DeleteShift");
    // Later items move down one place, so an index a caller kept for a later shift now names the
    // one after it.
    FShiftList.erase(FShiftList.begin() + Index);
}

TDateTime TzEmpoyeeShifts::GetStartDateTime(qint32 Index) const
{
    return shift(Index, "GetStartDateTime").StartDateTime;
}

TDateTime TzEmpoyeeShifts::GetEndDateTime(qint32 Index) const
{
    return shift(Index, "GetEndDateTime").EndDateTime;
}

bool TzEmpoyeeShifts::GetCheckedIn(qint32 Index) const
{
    return shift(Index, "GetCheckedIn").CheckedIn;
}

bool TzEmpoyeeShifts::GetCheckedOut(qint32 Index) const
{
    return shift(Index, "GetCheckedOut").CheckedOut;
}

bool TzEmpoyeeShifts::GetIsAlternateSchedule(qint32 Index) const
{
    return shift(Index, "GetIsAlternateSchedule").IsAlternateSchedule;
}

qint32 TzEmpoyeeShifts::GetSchId(qint32 Index) const
{
    return shift(Index, "GetSchId").SchId;
}

void TzEmpoyeeShifts::SetStartDateTime(qint32 Index, TDateTime Value)
{
    shift(Index, "SetStartDateTime").StartDateTime = Value;
}

void TzEmpoyeeShifts::SetEndDateTime(qint32 Index, TDateTime Value)
{
    shift(Index, "SetEndDateTime").EndDateTime = Value;
}

void TzEmpoyeeShifts::SetCheckedIn(qint32 Index, bool Value)
{
    shift(Index, "SetCheckedIn").CheckedIn = Value;
}

void TzEmpoyeeShifts::SetCheckedOut(qint32 Index, bool Value)
{
    shift(Index, "SetCheckedOut").CheckedOut = Value;
}

void TzEmpoyeeShifts::SetIsAlternateSchedule(qint32 Index, bool Value)
{
    shift(Index, "SetIsAlternateSchedule").IsAlternateSchedule = Value;
}

void TzEmpoyeeShifts::SetSchId(qint32 Index, qint32 Value)
{
    shift(Index, "SetSchId").SchId = Value;
    // shift has already checked Index; the text is set only after that check, so a bad index
    // changes neither field.
    FShiftList[static_cast<size_t>(Index)].text = QString::number(Value);
}

qint32 TzEmpoyeeShifts::GetCount() const
{
    // AddShift refuses to grow past the qint32 maximum, so this cast cannot truncate.
    return static_cast<qint32>(FShiftList.size());
}

QString TzEmpoyeeShifts::shiftText(qint32 Index) const
{
    checkBounds(Index, "shiftText");
    return FShiftList[static_cast<size_t>(Index)].text;
}

// The conversion raises before the assignment, so a refused value keeps the old tolerance.
void TzEmpoyeeShifts::SetCheckInEarlyBeforeStart(qint32 Mins)
{
    FCheckInEarlyStart = MinsToDateTime(Mins);
}
void TzEmpoyeeShifts::SetCheckInEarlyBeforeGrace(qint32 Mins)
{
    FCheckInEarlyGrace = MinsToDateTime(Mins);
}
void TzEmpoyeeShifts::SetCheckInLateAfterStart(qint32 Mins)
{
    FCheckInLateStart = MinsToDateTime(Mins);
}
void TzEmpoyeeShifts::SetCheckInLateAfterGrace(qint32 Mins)
{
    FCheckInLateGrace = MinsToDateTime(Mins);
}
void TzEmpoyeeShifts::SetCheckOutEarlyBeforeEnd(qint32 Mins)
{
    FCheckOutEarlyEnd = MinsToDateTime(Mins);
}
void TzEmpoyeeShifts::SetCheckOutEarlyBeforeGrace(qint32 Mins)
{
    FCheckOutEarlyGrace = MinsToDateTime(Mins);
}
void TzEmpoyeeShifts::SetCheckOutLateAfterEnd(qint32 Mins)
{
    FCheckOutLateEnd = MinsToDateTime(Mins);
}
void TzEmpoyeeShifts::SetCheckOutLateAfterGrace(qint32 Mins)
{
    FCheckOutLateGrace = MinsToDateTime(Mins);
}

// ---- sorting ---------------------------------------------------------------------------------

void TzEmpoyeeShifts::SortAccordingToCheckinKind()
{
    // The result is not looked at: an aborted sort leaves the list partly sorted and the
    // passes run on it as it is.
    FQuickSort->Execute(0, GetCount() - 1, FIsCheckIn ? byStartDateTime : byEndDateTime);
}

qint32 TzEmpoyeeShifts::QuickSortCompareFunction(qint32 I1, qint32 I2, qint32 SortOrder)
{
    // Checked access: a handler running during the sort's event handling may have shortened
    // the list under it.
    TDateTime key1 = 0;
    TDateTime key2 = 0;
    // Any other order compares every pair as equal.
    switch (SortOrder) {
    case byStartDateTime:
        key1 = shift(I1, "QuickSortCompareFunction").StartDateTime;
        key2 = shift(I2, "QuickSortCompareFunction").StartDateTime;
        break;
    case byEndDateTime:
        key1 = shift(I1, "QuickSortCompareFunction").EndDateTime;
        key2 = shift(I2, "QuickSortCompareFunction").EndDateTime;
        break;
    default:
        return 0;
    }
    // Ascending: the earlier time gives -1 and moves to the front.
    if (key1 > key2)
        return 1;
    if (key1 < key2)
        return -1;
    return 0;
}

void TzEmpoyeeShifts::QuickSortExchangeProcedure(qint32 I1, qint32 I2)
{
    checkBounds(I1, "QuickSortExchangeProcedure");
    checkBounds(I2, "QuickSortExchangeProcedure");
    // Whole items are swapped, so a shift's text and its record move together and shiftText keeps
    // matching it.
    std::swap(FShiftList[static_cast<size_t>(I1)], FShiftList[static_cast<size_t>(I2)]);
}

// ---- matching --------------------------------------------------------------------------------

bool TzEmpoyeeShifts::CheckedInOut(qint32 i) const
{
    const TzShiftRec& rec = shift(i, "CheckedInOut");
    return FIsCheckIn ? rec.CheckedIn : rec.CheckedOut;
}

TDateTime TzEmpoyeeShifts::referenceTime(qint32 i) const
{
    const TzShiftRec& rec = shift(i, "referenceTime");
    return FIsCheckIn ? rec.StartDateTime : rec.EndDateTime;
}

TDateTime TzEmpoyeeShifts::OnTimeStartDateTime(qint32 i) const
{
    // Check-in example: start 08:00, early-before-start 10, late-after-start 5, early grace 15,
    // late grace 20 give on time 07:50 to 08:05, early 07:35 to 07:50, late 08:05 to 08:25.
    return referenceTime(i) - (FIsCheckIn ? FCheckInEarlyStart : FCheckOutEarlyEnd);
}

TDateTime TzEmpoyeeShifts::OnTimeEndDateTime(qint32 i) const
{
    return referenceTime(i) + (FIsCheckIn ? FCheckInLateStart : FCheckOutLateEnd);
}

TDateTime TzEmpoyeeShifts::EarlyStartDateTime(qint32 i) const
{
    // The early window sits just before the on-time one: it ends at the on-time start and begins a
    // further grace earlier.
    return FIsCheckIn ? referenceTime(i) - FCheckInEarlyStart - FCheckInEarlyGrace
                      : referenceTime(i) - FCheckOutEarlyEnd - FCheckOutEarlyGrace;
}

TDateTime TzEmpoyeeShifts::EarlyEndDateTime(qint32 i) const
{
    return OnTimeStartDateTime(i);
}

TDateTime TzEmpoyeeShifts::LateStartDateTime(qint32 i) const
{
    return OnTimeEndDateTime(i);
}

TDateTime TzEmpoyeeShifts::LateEndDateTime(qint32 i) const
{
    // The late window sits just after the on-time one: it begins at the on-time end and ends a
    // further grace later.
    return FIsCheckIn ? referenceTime(i) + FCheckInLateStart + FCheckInLateGrace
                      : referenceTime(i) + FCheckOutLateEnd + FCheckOutLateGrace;
}

qint16 TzEmpoyeeShifts::OnTimeProcessResult() const
{
    return FIsCheckIn ? tqcrOnTimeOn : tqcrOnTimeOff;
}

qint16 TzEmpoyeeShifts::EarlyProcessResult() const
{
    return FIsCheckIn ? tqcrEarlyOn : tqcrEarlyOff;
}

qint16 TzEmpoyeeShifts::LateProcessResult() const
{
    return FIsCheckIn ? tqcrLateOn : tqcrLateOff;
}

bool TzEmpoyeeShifts::FindShift(TDateTime ActualDateTime, qint16& AutoProcessResult, bool& IsAltSch, qint32& OutSchId)
{
    // Outputs are reset first, so a false return after a search always reports 0, false and
    // tqcrUnknown.
    IsAltSch = false;
    OutSchId = 0;
    AutoProcessResult = tqcrUnknown;
    if (GetCount() == 0) {
        AutoProcessResult = tqcrNoShiftRecordsFound;
        return false;
    }

    // The sort reorders the list itself, so an index taken before FindShift may name another shift
    // afterwards.
    SortAccordingToCheckinKind();

    using Bound = TDateTime (TzEmpoyeeShifts::*)(qint32) const;
    struct Pass {
        Bound lower;
        Bound upper;
        qint16 (TzEmpoyeeShifts::*code)() const;
    };
    // On time first: an on-time match on any shift beats an early or late one on an earlier
    // shift, and on a bound the windows share, on time wins.
    static constexpr Pass passes[] = {
        {&TzEmpoyeeShifts::OnTimeStartDateTime, &TzEmpoyeeShifts::OnTimeEndDateTime,
         &TzEmpoyeeShifts::OnTimeProcessResult},
        {&TzEmpoyeeShifts::EarlyStartDateTime, &TzEmpoyeeShifts::EarlyEndDateTime,
         &TzEmpoyeeShifts::EarlyProcessResult},
        {&TzEmpoyeeShifts::LateStartDateTime, &TzEmpoyeeShifts::LateEndDateTime, &TzEmpoyeeShifts::LateProcessResult},
    };
    // Passes outside, shifts inside: every shift is tried on time before any is tried early. In
    // the example above a call at 07:50 lies in both the on-time and early windows and is reported
    // on time.
    for (const Pass& pass : passes) {
        // The count is read again each round, since the sort above may have run event handlers.
        for (qint32 i = 0; i < GetCount(); ++i) {
            if (CheckedInOut(i))
                continue;
            if (!inWindow(ActualDateTime, (this->*pass.lower)(i), (this->*pass.upper)(i)))
                continue;
            const TzShiftRec& rec = shift(i, "FindShift");
            OutSchId = rec.SchId;
            IsAltSch = rec.IsAlternateSchedule;
            AutoProcessResult = (this->*pass.code)();
            return true;
        }
    }
    // No unchecked shift's window holds the call, or every shift is already checked in (out).
    return false;
}
