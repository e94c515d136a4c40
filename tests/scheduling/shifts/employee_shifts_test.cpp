/*
 * Tests the shift list that matches a clock call to one of an employee's shifts and grades it as
 * early, on time or late for a check-in or a check-out. Each test fills a TzEmpoyeeShifts through
 * load (clear, kind, then each shift's fields), sets tolerances in minutes and calls FindShift
 * through find, which collects the found flag, result code, schedule id and alternate flag. The
 * table of match cases checks each window edge to the second, windows that cross midnight or a
 * week's edge, which shift wins when several fit, and the checked-in and checked-out flags.
 * Further tests cover the list's own sorting, its index checks, tolerance conversion and an error
 * raised when the list is emptied while a sort runs.
 */
#include "scheduling/employee_shifts.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include "common/quick_sort.h"
#include "settings/code_lists.h"

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <vector>

namespace {

// Every case lies in 2024, so a case gives only month, day and clock time; seconds default to 0
// and milliseconds are always 0.
TDateTime at(int month, int day, int hour, int min, int sec = 0)
{
    return EncodeDateTime(2024, month, day, hour, min, sec, 0);
}

// One shift as load writes it; the three flags default to false, so most cases give only id, start
// and end.
struct Shift {
    qint32 schId;
    TDateTime start;
    TDateTime end;
    bool checkedIn = false;
    bool checkedOut = false;
    bool alternate = false;
};

// Fills the list in the order the call-in engine does: clear, kind, then each shift.
void load(TzEmpoyeeShifts& list, bool isCheckIn, const std::vector<Shift>& shifts)
{
    // ClearShifts also sets the kind back to check-out (AddClearAndDelete shows this), so
    // SetIsCheckIn has to come after it, not before.
    list.ClearShifts();
    list.SetIsCheckIn(isCheckIn);
    for (const Shift& s : shifts) {
        // AddShift returns the new shift's index; the ASSERT leaves the helper before any setter
        // gets a negative index, which would raise TzEmpoyeeShiftsError.
        const qint32 i = list.AddShift();
        ASSERT_GE(i, 0);
        list.SetStartDateTime(i, s.start);
        list.SetEndDateTime(i, s.end);
        list.SetCheckedIn(i, s.checkedIn);
        list.SetCheckedOut(i, s.checkedOut);
        list.SetIsAlternateSchedule(i, s.alternate);
        // SetSchId also gives the shift its text, the id in decimal, which
        // SortsByTheKindsReferenceTime follows through the sort.
        list.SetSchId(i, s.schId);
    }
}

// The defaults are values a miss never leaves (-1, and alternate true), so each expected value in
// the cases proves FindShift wrote that output, found or not.
struct Match {
    bool found = false;
    qint16 code = -1;
    qint32 schId = -1;
    bool alternate = true;
};

// FindShift writes the code, the alternate flag and the schedule id through its reference
// arguments, in that order, and returns whether a shift matched.
Match find(TzEmpoyeeShifts& list, TDateTime call)
{
    Match m;
    m.found = list.FindShift(call, m.code, m.alternate, m.schId);
    return m;
}

// Check-in: on time 08:50..09:05, early 08:30..08:50, late 09:05..09:20 around a 09:00 start.
// Check-out: on time 16:53..17:06, early 16:40..16:53, late 17:06..17:36 around a 17:00 end.
void setStandardTolerances(TzEmpoyeeShifts& list)
{
    // Each window has an inner bound and a grace beyond it: on time reaches 10 minutes before
    // 09:00, and the 20 grace minutes add early from 30 to 10 minutes before.
    list.SetCheckInEarlyBeforeStart(10);
    list.SetCheckInEarlyBeforeGrace(20);
    list.SetCheckInLateAfterStart(5);
    list.SetCheckInLateAfterGrace(15);
    // Check-out works the same way around the end: 7 plus 13 opens early at 16:40, and 6 plus 30
    // closes late at 17:36.
    list.SetCheckOutEarlyBeforeEnd(7);
    list.SetCheckOutEarlyBeforeGrace(13);
    list.SetCheckOutLateAfterEnd(6);
    list.SetCheckOutLateAfterGrace(30);
}

// One row of the table: the list's kind and shifts, the call time, and the four outputs FindShift
// must leave.
struct MatchCase {
    const char* name;
    bool isCheckIn;
    std::vector<Shift> shifts;
    TDateTime call;
    bool found;
    qint16 code;
    qint32 schId;
    bool alternate;
};

// 2024-03-04 is a Monday; the schedule week in these cases runs Sunday 03-03 to Saturday 03-09.
const Shift dayShift{1, at(3, 4, 9, 0), at(3, 4, 17, 0)};

// The cases run in order against one list, which load clears and refills for each case.
std::vector<MatchCase> matchCases()
{
    // Starts at 23:55 on Monday 03-04 and ends 07:00 Tuesday; its on-time window 23:45..00:00 ends
    // in the next day's first minute, so a call at 00:00:30 is on time and 00:02 is late.
    const Shift night{7, at(3, 4, 23, 55), at(3, 5, 7, 0)};
    // Starts exactly at midnight on 03-05, so its early window 23:30..23:50 and the start of its
    // on-time window lie on Monday evening.
    const Shift fromMidnight{8, at(3, 5, 0, 0), at(3, 5, 8, 0)};
    // The previous week's Saturday night, running into the week's first day.
    const Shift prevWeekNight{21, at(3, 2, 22, 0), at(3, 3, 6, 0), false, false, true};
    // Sunday 03-03, the week's first day; the 08:45 call falls in its early window 08:30..08:50,
    // and the 06:03 check-out falls in the on-time window 05:53..06:06 of the night shift before
    // it.
    const Shift firstDay{22, at(3, 3, 9, 0), at(3, 3, 17, 0)};
    // The week's last day, and the next week's first day starting just after midnight.
    const Shift lastDay{31, at(3, 9, 14, 0), at(3, 9, 22, 0)};
    // Starts at 00:10 on Sunday 03-10, so its early window 23:40..00:00 opens on Saturday 03-09;
    // it is marked alternate, and FindShift reports that flag back.
    const Shift nextWeekFirst{32, at(3, 10, 0, 10), at(3, 10, 8, 0), false, false, true};

    // A bound shared by two windows goes to on time, and a whole bound minute belongs to it:
    // 08:50:00 is on time, and so is 09:05:59, while late starts at 09:06:00. A miss gives
    // tqcrUnknown, id 0 and alternate false. When two shifts fit, on time and early each beat late
    // whatever the list order: at 08:15 shift 1 (08:00) would be late but shift 2 (08:20) is on
    // time, so 2 wins. Between two on-time shifts the earlier start wins a check-in and the
    // earlier end wins a check-out.
    return {
        // check-in windows of a 09:00 start, each bound to the minute
        {"in: before the early window", true, {dayShift}, at(3, 4, 8, 29, 59), false, tqcrUnknown, 0, false},
        {"in: early window opens", true, {dayShift}, at(3, 4, 8, 30, 0), true, tqcrEarlyOn, 1, false},
        {"in: last second of early", true, {dayShift}, at(3, 4, 8, 49, 59), true, tqcrEarlyOn, 1, false},
        {"in: shared early/on-time bound is on time",
         true,
         {dayShift},
         at(3, 4, 8, 50, 0),
         true,
         tqcrOnTimeOn,
         1,
         false},
        {"in: at the start", true, {dayShift}, at(3, 4, 9, 0, 0), true, tqcrOnTimeOn, 1, false},
        {"in: shared on-time/late bound is on time",
         true,
         {dayShift},
         at(3, 4, 9, 5, 59),
         true,
         tqcrOnTimeOn,
         1,
         false},
        {"in: late window", true, {dayShift}, at(3, 4, 9, 6, 0), true, tqcrLateOn, 1, false},
        {"in: last minute of grace", true, {dayShift}, at(3, 4, 9, 20, 59), true, tqcrLateOn, 1, false},
        {"in: after the grace", true, {dayShift}, at(3, 4, 9, 21, 0), false, tqcrUnknown, 0, false},
        {"in: same time, another day", true, {dayShift}, at(3, 5, 9, 0, 0), false, tqcrUnknown, 0, false},
        // check-out windows of a 17:00 end
        {"out: before the early window", false, {dayShift}, at(3, 4, 16, 39, 59), false, tqcrUnknown, 0, false},
        {"out: early window opens", false, {dayShift}, at(3, 4, 16, 40, 0), true, tqcrEarlyOff, 1, false},
        {"out: last second of early", false, {dayShift}, at(3, 4, 16, 52, 59), true, tqcrEarlyOff, 1, false},
        {"out: shared early/on-time bound is on time",
         false,
         {dayShift},
         at(3, 4, 16, 53, 0),
         true,
         tqcrOnTimeOff,
         1,
         false},
        {"out: at the end", false, {dayShift}, at(3, 4, 17, 0, 0), true, tqcrOnTimeOff, 1, false},
        {"out: shared on-time/late bound is on time",
         false,
         {dayShift},
         at(3, 4, 17, 6, 59),
         true,
         tqcrOnTimeOff,
         1,
         false},
        {"out: late window", false, {dayShift}, at(3, 4, 17, 7, 0), true, tqcrLateOff, 1, false},
        {"out: last minute of grace", false, {dayShift}, at(3, 4, 17, 36, 59), true, tqcrLateOff, 1, false},
        {"out: after the grace", false, {dayShift}, at(3, 4, 17, 37, 0), false, tqcrUnknown, 0, false},
        {"out: the start time means nothing", false, {dayShift}, at(3, 4, 9, 0, 0), false, tqcrUnknown, 0, false},
        // windows across midnight
        {"in: early window before a start at 23:55", true, {night}, at(3, 4, 23, 40, 0), true, tqcrEarlyOn, 7, false},
        {"in: on time at midnight after a 23:55 start",
         true,
         {night},
         at(3, 5, 0, 0, 30),
         true,
         tqcrOnTimeOn,
         7,
         false},
        {"in: late after midnight", true, {night}, at(3, 5, 0, 2, 0), true, tqcrLateOn, 7, false},
        {"in: on time the evening before a midnight start",
         true,
         {fromMidnight},
         at(3, 4, 23, 50, 0),
         true,
         tqcrOnTimeOn,
         8,
         false},
        {"in: early the evening before a midnight start",
         true,
         {fromMidnight},
         at(3, 4, 23, 30, 0),
         true,
         tqcrEarlyOn,
         8,
         false},
        {"out: overnight shift ends the next morning",
         false,
         {night},
         at(3, 5, 6, 55, 0),
         true,
         tqcrOnTimeOff,
         7,
         false},
        // the week's first and last day, with shifts of the neighbouring weeks
        {"first day: check-out of last week's night shift",
         false,
         {prevWeekNight, firstDay},
         at(3, 3, 6, 3, 0),
         true,
         tqcrOnTimeOff,
         21,
         true},
        {"first day: check-in of this week's shift",
         true,
         {prevWeekNight, firstDay},
         at(3, 3, 8, 45, 0),
         true,
         tqcrEarlyOn,
         22,
         false},
        {"first day: last week's shift was checked in already",
         true,
         {{21, at(3, 2, 22, 0), at(3, 3, 6, 0), true, false, true}, firstDay},
         at(3, 2, 22, 0, 0),
         false,
         tqcrUnknown,
         0,
         false},
        {"last day: check-in just before midnight for next week's shift",
         true,
         {lastDay, nextWeekFirst},
         at(3, 9, 23, 59, 0),
         true,
         tqcrEarlyOn,
         32,
         true},
        {"last day: check-out of the week's last shift",
         false,
         {lastDay, nextWeekFirst},
         at(3, 9, 22, 10, 0),
         true,
         tqcrLateOff,
         31,
         false},
        // pass order and list order
        {"on time on a later shift beats late on an earlier one",
         true,
         {{1, at(3, 4, 8, 0), at(3, 4, 12, 0)}, {2, at(3, 4, 8, 20), at(3, 4, 16, 0)}},
         at(3, 4, 8, 15, 0),
         true,
         tqcrOnTimeOn,
         2,
         false},
        {"early on a later shift beats late on an earlier one",
         false,
         {{1, at(3, 4, 8, 0), at(3, 4, 12, 0)}, {2, at(3, 4, 8, 0), at(3, 4, 12, 20)}},
         at(3, 4, 12, 10, 0),
         true,
         tqcrEarlyOff,
         2,
         false},
        {"two on time: the earlier start wins",
         true,
         {{1, at(3, 4, 9, 0), at(3, 4, 17, 0)}, {2, at(3, 4, 9, 3), at(3, 4, 13, 0)}},
         at(3, 4, 9, 1, 0),
         true,
         tqcrOnTimeOn,
         1,
         false},
        {"two on time added in reverse: the earlier start still wins",
         true,
         {{2, at(3, 4, 9, 3), at(3, 4, 13, 0)}, {1, at(3, 4, 9, 0), at(3, 4, 17, 0)}},
         at(3, 4, 9, 1, 0),
         true,
         tqcrOnTimeOn,
         1,
         false},
        {"two on time for a check-out: the earlier end wins",
         false,
         {{1, at(3, 4, 9, 0), at(3, 4, 17, 2)}, {2, at(3, 4, 13, 0), at(3, 4, 17, 0)}},
         at(3, 4, 17, 1, 0),
         true,
         tqcrOnTimeOff,
         2,
         false},
        // flags
        {"checked-in shift is skipped for a check-in",
         true,
         {{1, at(3, 4, 9, 0), at(3, 4, 17, 0), true}, {2, at(3, 4, 9, 3), at(3, 4, 13, 0)}},
         at(3, 4, 9, 1, 0),
         true,
         tqcrOnTimeOn,
         2,
         false},
        {"checked-in shift never matches, not even late",
         true,
         {{1, at(3, 4, 9, 0), at(3, 4, 17, 0), true}},
         at(3, 4, 9, 10, 0),
         false,
         tqcrUnknown,
         0,
         false},
        {"checked-in shift still matches a check-out",
         false,
         {{1, at(3, 4, 9, 0), at(3, 4, 17, 0), true}},
         at(3, 4, 17, 0, 0),
         true,
         tqcrOnTimeOff,
         1,
         false},
        {"checked-out shift still matches a check-in",
         true,
         {{1, at(3, 4, 9, 0), at(3, 4, 17, 0), false, true}},
         at(3, 4, 9, 0, 0),
         true,
         tqcrOnTimeOn,
         1,
         false},
        {"checked-out shift is skipped for a check-out",
         false,
         {{1, at(3, 4, 9, 0), at(3, 4, 17, 0), false, true}},
         at(3, 4, 17, 0, 0),
         false,
         tqcrUnknown,
         0,
         false},
    };
}

} // namespace

// One list serves every case: tolerances set once survive the ClearShifts inside each load, so
// only the kind and the shifts change between cases.
TEST(TzEmpoyeeShiftsMatching, WindowsAroundTheTolerances)
{
    TzEmpoyeeShifts list;
    setStandardTolerances(list);
    for (const MatchCase& c : matchCases()) {
        // SCOPED_TRACE adds the case's name to any failure in this pass.
        SCOPED_TRACE(c.name);
        load(list, c.isCheckIn, c.shifts);
        const Match m = find(list, c.call);
        EXPECT_EQ(m.found, c.found);
        EXPECT_EQ(m.code, c.code);
        EXPECT_EQ(m.schId, c.schId);
        EXPECT_EQ(m.alternate, c.alternate);
    }
}

// With every tolerance 0 only the very minute of the start (end) matches, and as on time.
TEST(TzEmpoyeeShiftsMatching, ZeroTolerancesMatchOnlyTheMinute)
{
    const struct {
        const char* name;
        bool isCheckIn;
        TDateTime call;
        bool found;
        qint16 code;
    } cases[] = {
        {"in: a second before the start's minute", true, at(3, 4, 8, 59, 59), false, tqcrUnknown},
        {"in: start of the minute", true, at(3, 4, 9, 0, 0), true, tqcrOnTimeOn},
        {"in: end of the minute", true, at(3, 4, 9, 0, 59), true, tqcrOnTimeOn},
        {"in: next minute", true, at(3, 4, 9, 1, 0), false, tqcrUnknown},
        {"out: the end's minute", false, at(3, 4, 17, 0, 30), true, tqcrOnTimeOff},
        {"out: a minute before", false, at(3, 4, 16, 59, 0), false, tqcrUnknown},
    };
    // This list is never given a tolerance, so on time is left with only the bound's own minute,
    // 09:00:00 to 09:00:59.
    TzEmpoyeeShifts list;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load(list, c.isCheckIn, {dayShift});
        const Match m = find(list, c.call);
        EXPECT_EQ(m.found, c.found);
        EXPECT_EQ(m.code, c.code);
    }

    // A start built from a date and a time carries floating-point noise; it still matches the
    // call in its minute.
    load(list, true, {{3, EncodeDate(2024, 3, 4) + EncodeTime(9, 10, 0, 0), at(3, 4, 17, 0)}});
    // Only the code is checked; shift 3 is the one shift in the list, so any match is that shift.
    EXPECT_EQ(find(list, at(3, 4, 9, 10, 0)).code, tqcrOnTimeOn);
}

// An empty list gives false and "no shift records" without sorting.
TEST(TzEmpoyeeShiftsMatching, EmptyListFindsNothingWithoutSorting)
{
    TzEmpoyeeShifts list;
    // Two shifts, so the sort inside find needs at least one comparison.
    load(list, true, {dayShift, {2, at(3, 4, 12, 0), at(3, 4, 20, 0)}});
    find(list, at(3, 4, 9, 0));
    // compareCount gives the comparisons of the latest sort; a count above zero proves find
    // sorted, and it serves as the baseline below.
    const qint32 comparesOfLastSort = list.quickSort().compareCount();
    ASSERT_GT(comparesOfLastSort, 0);

    load(list, true, {});
    const Match m = find(list, at(3, 4, 9, 0));
    EXPECT_FALSE(m.found);
    // Distinct from the tqcrUnknown of a plain miss, so an empty list and a call outside every
    // window give different codes.
    EXPECT_EQ(m.code, tqcrNoShiftRecordsFound);
    EXPECT_EQ(m.schId, 0);
    EXPECT_FALSE(m.alternate);
    // An unchanged count shows that no sort ran for the empty list.
    EXPECT_EQ(list.quickSort().compareCount(), comparesOfLastSort);
}

// FindShift sorts the list itself (by start for check-ins, by end for check-outs), carrying the
// item texts with their shifts.
TEST(TzEmpoyeeShiftsMatching, SortsByTheKindsReferenceTime)
{
    TzEmpoyeeShifts list;
    load(list, false,
         {{1, at(3, 4, 6, 0), at(3, 4, 18, 0)},
          {2, at(3, 4, 7, 0), at(3, 4, 12, 0)},
          {3, at(3, 4, 5, 0), at(3, 4, 14, 0)}});
    // The 01:00 call matches nothing; find is used only for its sort. Sorted by end (18:00, 12:00,
    // 14:00), the order becomes ids 2, 3, 1.
    find(list, at(3, 4, 1, 0));
    EXPECT_EQ(list.GetSchId(0), 2);
    EXPECT_EQ(list.GetSchId(1), 3);
    EXPECT_EQ(list.GetSchId(2), 1);
    // The texts moved with their shifts, so each index still pairs a shift with its own text.
    EXPECT_EQ(list.shiftText(0), QStringLiteral("2"));
    EXPECT_EQ(list.shiftText(2), QStringLiteral("1"));

    // Nothing is reloaded; changing only the kind makes the next FindShift sort by start, and
    // 06:00, 07:00, 05:00 give ids 3, 1, 2.
    list.SetIsCheckIn(true);
    find(list, at(3, 4, 1, 0));
    EXPECT_EQ(list.GetSchId(0), 3);
    EXPECT_EQ(list.GetSchId(1), 1);
    EXPECT_EQ(list.GetSchId(2), 2);
    EXPECT_EQ(list.shiftText(1), QStringLiteral("1"));
}

// ---- the list ----------------------------------------------------------------------------------

TEST(TzEmpoyeeShiftsList, AddClearAndDelete)
{
    TzEmpoyeeShifts list;
    EXPECT_FALSE(list.IsCheckIn());
    // Indices are positions from 0 in adding order.
    EXPECT_EQ(list.AddShift(), 0);
    EXPECT_EQ(list.AddShift(), 1);
    EXPECT_EQ(list.AddShift(), 2);
    EXPECT_EQ(list.ShiftCount(), 3);
    // A new shift is all zero and its text empty until SetSchId.
    EXPECT_EQ(list.GetSchId(1), 0);
    EXPECT_EQ(list.GetStartDateTime(1), 0.0);
    EXPECT_FALSE(list.GetCheckedIn(1) || list.GetCheckedOut(1) || list.GetIsAlternateSchedule(1));
    EXPECT_EQ(list.shiftText(1), QString());
    // A negative id is taken as given, and its text is its decimal form with the sign.
    list.SetSchId(1, -42);
    EXPECT_EQ(list.shiftText(1), QStringLiteral("-42"));

    list.SetSchId(2, 77);
    // Deleting index 1 moves the shift at index 2 down to 1, so its id 77 is now read at 1.
    list.DeleteShift(1);
    EXPECT_EQ(list.ShiftCount(), 2);
    EXPECT_EQ(list.GetSchId(1), 77);

    list.SetIsCheckIn(true);
    list.ClearShifts();
    EXPECT_EQ(list.ShiftCount(), 0);
    // After a clear the list matches check-outs until told otherwise.
    EXPECT_FALSE(list.IsCheckIn());
}

TEST(TzEmpoyeeShiftsList, IndexOutOfBoundsNamesTheRoutineAndChangesNothing)
{
    TzEmpoyeeShifts list;
    load(list, true, {dayShift, {2, at(3, 4, 12, 0), at(3, 4, 20, 0)}});
    // Each routine takes an index; -1, 2 and 5 all lie outside 0..1 for the two loaded shifts.
    const std::vector<std::pair<const char*, std::function<void(TzEmpoyeeShifts&, qint32)>>> routines = {
        {"DeleteShift", [](TzEmpoyeeShifts& l, qint32 i) { l.DeleteShift(i); }},
        {"GetStartDateTime", [](TzEmpoyeeShifts& l, qint32 i) { l.GetStartDateTime(i); }},
        {"GetEndDateTime", [](TzEmpoyeeShifts& l, qint32 i) { l.GetEndDateTime(i); }},
        {"GetCheckedIn", [](TzEmpoyeeShifts& l, qint32 i) { l.GetCheckedIn(i); }},
        {"GetCheckedOut", [](TzEmpoyeeShifts& l, qint32 i) { l.GetCheckedOut(i); }},
        {"GetIsAlternateSchedule", [](TzEmpoyeeShifts& l, qint32 i) { l.GetIsAlternateSchedule(i); }},
        {"GetSchId", [](TzEmpoyeeShifts& l, qint32 i) { l.GetSchId(i); }},
        {"SetStartDateTime", [](TzEmpoyeeShifts& l, qint32 i) { l.SetStartDateTime(i, 1.0); }},
        {"SetEndDateTime", [](TzEmpoyeeShifts& l, qint32 i) { l.SetEndDateTime(i, 1.0); }},
        {"SetCheckedIn", [](TzEmpoyeeShifts& l, qint32 i) { l.SetCheckedIn(i, true); }},
        {"SetCheckedOut", [](TzEmpoyeeShifts& l, qint32 i) { l.SetCheckedOut(i, true); }},
        {"SetIsAlternateSchedule", [](TzEmpoyeeShifts& l, qint32 i) { l.SetIsAlternateSchedule(i, true); }},
        {"SetSchId", [](TzEmpoyeeShifts& l, qint32 i) { l.SetSchId(i, 5); }},
    };
    for (const auto& [name, call] : routines) {
        for (qint32 index : {-1, 2, 5}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(index));
            try {
                call(list, index);
                ADD_FAILURE() << "no error";
            } catch (const TzEmpoyeeShiftsError& e) {
                // The message holds the class name, the index and the routine's name, split by
                // carriage returns.
                EXPECT_EQ(e.message(), QStringLiteral("(TzEmpoyeeShifts) Error:\rIndex out of bounds :%1\rin rtn: %2")
                                           .arg(index)
                                           .arg(QLatin1String(name)));
            }
            // After each refused call the list still has both shifts with their ids, start and
            // flags, so a refused setter or delete changes nothing.
            ASSERT_EQ(list.ShiftCount(), 2);
            EXPECT_EQ(list.GetSchId(0), 1);
            EXPECT_EQ(list.GetSchId(1), 2);
            EXPECT_EQ(list.GetStartDateTime(0), dayShift.start);
            EXPECT_FALSE(list.GetCheckedIn(1));
        }
    }
}

// A negative tolerance the minute conversion cannot take raises and keeps the old tolerance.
TEST(TzEmpoyeeShiftsList, RefusedToleranceKeepsTheOldOne)
{
    TzEmpoyeeShifts list;
    list.SetCheckInEarlyBeforeStart(10);
    // The minute conversion refuses -5 with EConvertError.
    EXPECT_THROW(list.SetCheckInEarlyBeforeStart(-5), EConvertError);
    load(list, true, {dayShift});
    // 08:50 is on time only if the earlier 10 minutes still hold; with no tolerance at all only
    // 09:00 would match.
    EXPECT_EQ(find(list, at(3, 4, 8, 50)).code, tqcrOnTimeOn);

    // Tolerances longer than a day convert through whole days.
    list.SetCheckOutLateAfterEnd(1500);
    load(list, false, {dayShift});
    EXPECT_EQ(find(list, at(3, 5, 18, 0)).code, tqcrOnTimeOff);
    // No late grace is set, so nothing past the 18:00 minute matches.
    EXPECT_FALSE(find(list, at(3, 5, 18, 1)).found);
}

// A handler that empties the list while FindShift sorts (the sort handles pending events) gets
// the index error, never a read past the list.
TEST(TzEmpoyeeShiftsList, ShiftsRemovedDuringTheSortRaiseTheIndexError)
{
    TzEmpoyeeShifts list;
    // Three shifts, so the sort has work to do and reaches event processing while it runs.
    load(list, true, {dayShift, {2, at(3, 4, 8, 0), at(3, 4, 12, 0)}, {3, at(3, 4, 7, 0), at(3, 4, 12, 0)}});
    QObject context;
    // Queued, the clear cannot run before find starts; it runs when pending events are processed
    // inside the sort.
    QMetaObject::invokeMethod(
        &context, [&] { list.ClearShifts(); }, Qt::QueuedConnection);
    try {
        find(list, at(3, 4, 9, 0));
        ADD_FAILURE() << "no error";
    } catch (const TzEmpoyeeShiftsError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("(TzEmpoyeeShifts) Error:\rIndex out of bounds :")));
    }
    // The sort's executing flag is cleared even though the sort ended in the error.
    EXPECT_FALSE(list.quickSort().IsExecuting());
    // The clear did run, so the list is empty afterwards.
    EXPECT_EQ(list.ShiftCount(), 0);
}
