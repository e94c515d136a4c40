/*
 * Tests the schedule routines: paid hours with lunches and midnight crossings, the lunch check and
 * its messages, converting schedule days to weekdays, start and end dates, refusal before
 * initialisation, and the row routines working on a ScheduleCurrent table. Module state is global:
 * the fixture calls InzSchRtns(inclusive, startDow) in SetUp and resetForTesting in TearDown, and
 * many tests call InzSchRtns again to switch the inclusive flag for each case. Row tests write a
 * one-row table file into a fresh temporary folder and open it in edit mode. They then run a
 * routine, then post, close and reopen the table so the checks read what was actually stored.
 * ui::Script captures the messages the routines would show.
 */
#include "scheduling/schedule_routines.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include "database/table_catalogue.h"
#include "platform/tables/field.h"
#include "platform/tables/table.h"
#include "platform/ui/ui.h"
#include "settings/dst_regions.h"
#include "tests/fixtures/table_fixtures.h"

#include <functional>
#include <memory>
#include <vector>

namespace {

// An absolute tolerance for comparing hours. A minute is 1/60 of an hour, so sums such as 7 +
// 55/60 - 33/60 are not exact in floating point.
constexpr double tolerance = 1e-9;

// A time of day with zero seconds and milliseconds. The cases write a plain 0 for "no lunch".
TDateTime t(int hour, int min)
{
    return EncodeTime(hour, min, 0, 0);
}

// Every test starts with the module initialised with the inclusive flag off and the week starting
// on day 1. Every test ends by resetting it, so no setting leaks into the next test.
class ScheduleRoutines : public ::testing::Test {
protected:
    void SetUp() override { InzSchRtns(false, 1); }
    void TearDown() override { schrtns::resetForTesting(); }
};

} // namespace

// ---- hours --------------------------------------------------------------------------------------

TEST_F(ScheduleRoutines, PaidHoursWithLunchRoundingAndMidnight)
{
    // One minute expressed in hours. Inclusive mode adds it: overnight 22:00 to 06:00 gives 8
    // hours, or 8 + 1/60 when inclusive.
    const double minute = 1.0 / 60.0;
    const struct {
        const char* name;
        bool inclusive;
        TDateTime st, et, lst, let;
        double hours;
        const char* crossOver;
    } cases[] = {
        {"day shift with lunch", false, t(9, 0), t(17, 0), t(12, 0), t(12, 30), 7.5, " "},
        {"day shift with lunch, time-inclusive", true, t(9, 0), t(17, 0), t(12, 0), t(12, 30), 7.5, " "},
        {"overnight, no lunch", false, t(22, 0), t(6, 0), 0, 0, 8, "+"},
        {"overnight, no lunch, time-inclusive", true, t(22, 0), t(6, 0), 0, 0, 8 + minute, "+"},
        {"overnight, lunch after midnight", false, t(22, 0), t(6, 0), t(2, 0), t(2, 30), 7.5, "+"},
        {"overnight, lunch across midnight", false, t(22, 0), t(6, 0), t(23, 30), t(0, 30), 7, "+"},
        {"ends at midnight", false, t(16, 0), t(0, 0), 0, 0, 8, "+"},
        {"starts at midnight", false, t(0, 0), t(8, 0), 0, 0, 8, " "},
        {"ends at 23:59: the minute to midnight counts", false, t(8, 0), t(23, 59), 0, 0, 16, " "},
        {"ends at 23:59, time-inclusive", true, t(8, 0), t(23, 59), 0, 0, 16, " "},
        {"lunch ending at 23:59 counts its minute too", false, t(15, 0), t(23, 59), t(23, 0), t(23, 59), 8, " "},
        {"odd minutes", false, t(9, 7), t(17, 2), t(12, 1), t(12, 34), 7 + 55 * minute - 33 * minute, " "},
        {"odd minutes, time-inclusive", true, t(9, 7), t(17, 2), t(12, 1), t(12, 34), 7 + 56 * minute - 34 * minute,
         " "},
        {"equal start and end, no lunch", false, t(9, 0), t(9, 0), 0, 0, 0, " "},
        {"equal lunch ends mean no lunch", false, t(9, 0), t(17, 0), t(12, 0), t(12, 0), 8, " "},
        {"lunch as long as the shift", true, t(9, 0), t(17, 0), t(9, 0), t(17, 0), 0, " "},
        {"overnight lunch as long as the shift", true, t(22, 0), t(6, 0), t(22, 0), t(6, 0), 0, "+"},
    };
    // Worked cases: 22:00 to 06:00 with lunch 23:30 to 00:30 gives 8 - 1 = 7 hours. An end of
    // 23:59 counts as midnight, so 08:00 to 23:59 gives 16 hours, not 15:59. The odd-minutes case
    // gives 7:55 - 0:33, and inclusive mode adds a minute to each span, giving 7:56 - 0:34.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Re-initialises for each case, because the inclusive flag is module state rather than an
        // argument.
        InzSchRtns(c.inclusive, 1);
        // -99 is a sentinel, so a result that was never written fails the comparison.
        double hours = -99;
        QString crossOver;
        CalcSchHrsRtn(hours, c.st, c.et, c.lst, c.let, crossOver);
        EXPECT_NEAR(hours, c.hours, tolerance);
        EXPECT_GE(hours, 0.0);
        // "+" marks a shift whose end comes before its start, as with 16:00 to 00:00. Equal start
        // and end keep " ".
        EXPECT_EQ(crossOver, QString::fromLatin1(c.crossOver));
    }
}

// A lunch that does not fit its shift is refused and the hours are never negative: the check
// rejects it, and the calculation raises instead of producing a negative figure.
TEST_F(ScheduleRoutines, LunchThatDoesNotFitIsRefused)
{
    const struct {
        const char* name;
        TDateTime st, et, lst, let;
        const char* text;
    } cases[] = {
        {"lunch ending before it starts", t(9, 0), t(17, 0), t(13, 0), t(12, 0), "Lunch End Time out of Range"},
        {"lunch ending just after midnight in a day shift", t(9, 0), t(17, 0), t(16, 0), t(0, 30),
         "Lunch End Time out of Range"},
        {"shift of no length", t(9, 0), t(9, 0), t(12, 0), t(12, 30), "Lunch Start and end Time out of range"},
        {"lunch longer than the shift", t(9, 0), t(10, 0), t(8, 0), t(12, 0), "Lunch Start Time out of Range"},
        {"overnight lunch longer than the shift", t(22, 0), t(2, 0), t(21, 0), t(3, 0),
         "Lunch Start Time out of Range"},
    };
    // Each case runs in both modes, because the refusal must not depend on the inclusive flag.
    for (bool inclusive : {false, true}) {
        InzSchRtns(inclusive, 1);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (inclusive ? " (time-inclusive)" : ""));
            QString msg;
            EXPECT_FALSE(IsLunchHrsOK(c.st, c.et, c.lst, c.let, msg));
            EXPECT_EQ(msg, QString::fromLatin1(c.text));

            // Sentinel values: a refused calculation must leave both outputs exactly as they were.
            double hours = 5.25;
            QString crossOver = QStringLiteral("x");
            try {
                CalcSchHrsRtn(hours, c.st, c.et, c.lst, c.let, crossOver);
                ADD_FAILURE() << "no error, hours " << hours;
            } catch (const ESchRtnsException& e) {
                // The exception carries the same text the check gives, after the fixed "(SchRtns)
                // Error:\r" prefix.
                EXPECT_EQ(e.message(), QStringLiteral("(SchRtns) Error:\r") + QString::fromLatin1(c.text));
            }
            EXPECT_EQ(hours, 5.25);
            EXPECT_EQ(crossOver, QStringLiteral("x"));
        }
    }
}

// Over a grid of shifts and lunches (midnight, 23:59 and spans across midnight among them),
// a lunch the check accepts always gives hours of zero or more, and every rejected lunch that
// would give fewer is refused by the calculation as well.
TEST_F(ScheduleRoutines, AcceptedLunchesNeverGiveNegativeHours)
{
    // Eight times three hours apart plus four edge times give 12 values. That makes 12^4 = 20736
    // shift and lunch combinations in each mode, 41472 in all.
    std::vector<TDateTime> times;
    for (int hour = 0; hour < 24; hour += 3)
        times.push_back(t(hour, 0));
    for (const TDateTime extra : {t(0, 30), t(5, 59), t(22, 30), t(23, 59)})
        times.push_back(extra);
    int accepted = 0;
    for (bool inclusive : {false, true}) {
        InzSchRtns(inclusive, 1);
        for (const TDateTime st : times)
            for (const TDateTime et : times)
                for (const TDateTime lst : times)
                    for (const TDateTime let : times) {
                        QString msg;
                        const bool ok = IsLunchHrsOK(st, et, lst, let, msg);
                        double hours = 0;
                        QString crossOver;
                        bool refused = false;
                        try {
                            CalcSchHrsRtn(hours, st, et, lst, let, crossOver);
                        } catch (const ESchRtnsException&) {
                            refused = true;
                        }
                        if (ok)
                            ++accepted;
                        // There are two failures: a lunch the check accepted but the calculation
                        // refused, and negative hours that were not refused. A rejected lunch
                        // whose hours come out at zero or more is allowed. The loop returns at the
                        // first failure so one fault does not produce thousands of messages.
                        if ((ok && refused) || (!refused && hours < 0)) {
                            ADD_FAILURE() << FormatDateTime(QStringLiteral("hh:nn"), st).toStdString() << "-"
                                          << FormatDateTime(QStringLiteral("hh:nn"), et).toStdString() << " lunch "
                                          << FormatDateTime(QStringLiteral("hh:nn"), lst).toStdString() << "-"
                                          << FormatDateTime(QStringLiteral("hh:nn"), let).toStdString()
                                          << (inclusive ? " time-inclusive" : "") << ": accepted " << ok << ", hours "
                                          << hours << (refused ? " (refused)" : "");
                            return;
                        }
                    }
    }
    // Guards against a vacuous pass in which the check rejected every combination.
    EXPECT_GT(accepted, 0);
}

TEST_F(ScheduleRoutines, LunchCheck)
{
    const struct {
        const char* name;
        TDateTime st, et, lst, let;
        bool ok;
        const char* text;
    } cases[] = {
        {"no lunch", t(9, 0), t(17, 0), 0, 0, true, ""},
        {"no lunch in a shift of no length", t(9, 0), t(9, 0), 0, 0, true, ""},
        {"lunch inside a day shift", t(9, 0), t(17, 0), t(12, 0), t(12, 30), true, ""},
        {"lunch filling the shift", t(9, 0), t(17, 0), t(9, 0), t(17, 0), true, ""},
        {"same lunch start and end", t(9, 0), t(17, 0), t(12, 0), t(12, 0), false, "Lunch Start and End Time the same"},
        {"lunch starting before the shift", t(9, 0), t(17, 0), t(8, 0), t(12, 0), false,
         "Lunch Start Time out of Range"},
        {"lunch starting after the shift", t(9, 0), t(17, 0), t(17, 30), t(18, 0), false,
         "Lunch Start Time out of Range"},
        {"lunch ending after the shift", t(9, 0), t(17, 0), t(12, 0), t(18, 0), false, "Lunch End Time out of Range"},
        {"lunch running backwards inside a day shift", t(9, 0), t(17, 0), t(13, 0), t(12, 0), false,
         "Lunch End Time out of Range"},
        {"overnight: lunch after midnight", t(22, 0), t(6, 0), t(2, 0), t(2, 30), true, ""},
        {"overnight: lunch before midnight", t(22, 0), t(6, 0), t(23, 0), t(23, 30), true, ""},
        {"overnight: lunch across midnight", t(22, 0), t(6, 0), t(23, 30), t(0, 30), true, ""},
        {"overnight: lunch after the shift", t(22, 0), t(6, 0), t(7, 0), t(7, 30), false,
         "Lunch Start Time out of Range"},
        {"overnight: lunch ending after the shift", t(22, 0), t(6, 0), t(5, 30), t(6, 30), false,
         "Lunch End Time out of Range"},
        {"overnight: crossing lunch starting early", t(22, 0), t(6, 0), t(21, 0), t(0, 30), false,
         "Lunch Start Time out of Range"},
        {"overnight: crossing lunch ending late", t(22, 0), t(6, 0), t(23, 30), t(6, 30), false,
         "Lunch End Time out of Range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // "old" shows that the message is cleared to an empty string when the lunch is accepted,
        // not merely left alone.
        QString msg = QStringLiteral("old");
        EXPECT_EQ(IsLunchHrsOK(c.st, c.et, c.lst, c.let, msg), c.ok);
        EXPECT_EQ(msg, QString::fromLatin1(c.text));
    }
}

// ---- days and dates -----------------------------------------------------------------------------

TEST_F(ScheduleRoutines, DaysOfTheScheduleWeek)
{
    // Worked cases: with startDow 2, day 1 gives 2 and day 6 gives 7, day 7 wraps to 1 and day 8
    // comes back to 2. With startDow 7, day 2 gives 1. A day of 0 or -5 with startDow 1 comes back
    // unchanged and has no short name, so it raises EConvertError.
    const struct {
        qint16 startDow;
        qint16 dos;
        qint16 dow;
        const char* shortDay; // null: no valid day
    } cases[] = {
        {2, 1, 2, "MON"}, {2, 6, 7, "SAT"}, {2, 7, 1, "SUN"}, {2, 8, 2, "MON"},   {1, 1, 1, "SUN"},
        {1, 5, 5, "THR"}, {1, 7, 7, "SAT"}, {7, 2, 1, "SUN"}, {1, 0, 0, nullptr}, {1, -5, -5, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.startDow << " day " << c.dos);
        InzSchRtns(false, c.startDow);
        EXPECT_EQ(Sr_DOStoDOW(c.dos), c.dow);
        if (c.shortDay)
            EXPECT_EQ(Sr_DOStoShortDay(c.dos), QString::fromLatin1(c.shortDay));
        else
            EXPECT_THROW(Sr_DOStoShortDay(c.dos), EConvertError);
    }

    // A result outside 16 bits is a range error, not a wrapped number.
    InzSchRtns(false, -32768);
    EXPECT_THROW(Sr_DOStoDOW(-5), std::range_error);
    try {
        Sr_DOStoDOW(-5);
    } catch (const std::range_error& e) {
        EXPECT_STREQ(e.what(), "Range check error");
    }
}

TEST_F(ScheduleRoutines, StartAndEndDatesFromTheDayOfTheWeek)
{
    // The week starts on 2024-03-03, which is day 1. Day 3 then starts on the 5th, and day 7
    // starts on the 9th.
    const TDateTime weekStart = EncodeDate(2024, 3, 3);
    const struct {
        qint16 dos;
        const char* crossOver;
        TDateTime start, end;
    } cases[] = {
        {3, "+", EncodeDate(2024, 3, 5), EncodeDate(2024, 3, 6)},
        {3, " ", EncodeDate(2024, 3, 5), EncodeDate(2024, 3, 5)},
        {3, "", EncodeDate(2024, 3, 5), EncodeDate(2024, 3, 5)},
        {3, " +", EncodeDate(2024, 3, 5), EncodeDate(2024, 3, 5)},
        {1, " ", EncodeDate(2024, 3, 3), EncodeDate(2024, 3, 3)},
        {7, "+", EncodeDate(2024, 3, 9), EncodeDate(2024, 3, 10)},
    };
    // Only crossOver exactly "+" moves the end date to the next day. " ", "" and " +" all keep the
    // end on the start date.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dos << " '" << c.crossOver << "'");
        TDateTime start = 0, end = 0;
        CalcSchStartAndEndDatesRtn(weekStart, c.dos, QString::fromLatin1(c.crossOver), start, end);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
    }
}

// ---- before initialisation ----------------------------------------------------------------------

TEST_F(ScheduleRoutines, RoutinesRefuseToRunBeforeInitialisation)
{
    // Drops the fixture's initialisation. Every routine must then raise the not-initialised error,
    // including those given a null table, which once initialised show a message instead.
    schrtns::resetForTesting();
    ui::Script script;
    const std::vector<std::pair<const char*, std::function<void()>>> routines = {
        {"CalcSchHrs", [] { CalcSchHrs(nullptr); }},
        {"EditCheckLunchHrsOK", [] { EditCheckLunchHrsOK(nullptr); }},
        {"IsLunchHrsOK",
         [] {
             QString m;
             IsLunchHrsOK(t(9, 0), t(17, 0), t(12, 0), t(13, 0), m);
         }},
        {"IsTDateTime2359", [] { IsTDateTime2359(t(23, 59)); }},
        {"HrsCalcAdjustent", [] { HrsCalcAdjustent(t(17, 0)); }},
        {"CalcSchHrsRtn",
         [] {
             double h = 0;
             QString co;
             CalcSchHrsRtn(h, t(9, 0), t(17, 0), 0, 0, co);
         }},
        {"Sr_DOStoDOW", [] { Sr_DOStoDOW(1); }},
        {"Sr_DOStoShortDay", [] { Sr_DOStoShortDay(1); }},
        {"CalcSchStartAndEndDates", [] { CalcSchStartAndEndDates(nullptr, 0); }},
        {"CalcSchStartAndEndDatesRtn",
         [] {
             TDateTime a = 0, b = 0;
             CalcSchStartAndEndDatesRtn(0, 1, QString(), a, b);
         }},
        {"AdjustForDaylightSavingCrossover", [] { AdjustForDaylightSavingCrossover(nullptr, 1); }},
    };
    for (const auto& [name, call] : routines) {
        SCOPED_TRACE(name);
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const ESchRtnsException& e) {
            EXPECT_EQ(e.message(),
                      QStringLiteral("(SchRtns) Error:\rModule not initialized with Projectvar variables"));
        }
    }
    // The refusal is raised as an exception only; no message reaches the user.
    EXPECT_TRUE(script.requests().isEmpty());
    // These need no settings.
    EXPECT_TRUE(IsCrossedOver(t(22, 0), t(6, 0)));
    EXPECT_FALSE(IsCrossedOver(t(6, 0), t(6, 0)));

    // Once initialised, the getters report the given settings. With the inclusive flag set,
    // HrsCalcAdjustent of an ordinary end time is one minute.
    InzSchRtns(true, 2);
    EXPECT_TRUE(schrtns::isInitialised());
    EXPECT_TRUE(schrtns::timeInclusiveHrsCalc());
    EXPECT_EQ(schrtns::schStartDow(), 2);
    EXPECT_EQ(HrsCalcAdjustent(t(17, 0)), OneMinAsHrs);
}

// ---- rows of the week schedule ------------------------------------------------------------------

namespace {

// One row's values, in the order that brace initialisation fills them. For example, {t(22,0),
// t(6,0), t(2,0), t(2,30), "S", 0, 0, 0, 3.0, 3} means no dates, PayHrs 0, BillingHrs 3 and
// DayOfSch 3.
struct Row {
    TDateTime startTime, endTime, lunchStart = 0, lunchEnd = 0;
    const char* hrsCalcInd = "S";
    TDateTime startDate = 0, endDate = 0;
    double payHrs = 0, billingHrs = 0;
    qint16 dayOfSch = 1;
};

// A host week-schedule file with one row, open and in edit mode as the call-in engine has it.
class ScheduleRows : public ScheduleRoutines {
protected:
    void SetUp() override
    {
        ScheduleRoutines::SetUp();
        // Registers the catalogue so that findTableDef can find the ScheduleCurrent definition.
        database::registerTableCatalogue();
    }
    void TearDown() override
    {
        // Closes the table before the module is reset.
        m_table.reset();
        ScheduleRoutines::TearDown();
    }

    // Each call uses a new folder, so cases never share a file. DayCrossOver starts as "?", which
    // shows whether a routine wrote it.
    tb::Table& openRow(const Row& row)
    {
        m_table.reset();
        m_folder = testing_support::makeTempDir();
        QVariantMap values{
            {QStringLiteral("EmpId"), 12},
            {QStringLiteral("StartTime"), row.startTime},
            {QStringLiteral("EndTime"), row.endTime},
            {QStringLiteral("LunchStartTime"), row.lunchStart},
            {QStringLiteral("LunchEndTime"), row.lunchEnd},
            {QStringLiteral("HrsCalcInd"), QString::fromLatin1(row.hrsCalcInd)},
            {QStringLiteral("PayHrs"), row.payHrs},
            {QStringLiteral("BillingHrs"), row.billingHrs},
            {QStringLiteral("DayOfSch"), static_cast<int>(row.dayOfSch)},
            {QStringLiteral("DayCrossOver"), QStringLiteral("?")},
        };
        // A date of 0 means the field is not written at all.
        if (row.startDate != 0)
            values.insert(QStringLiteral("StartDate"), row.startDate);
        if (row.endDate != 0)
            values.insert(QStringLiteral("EndDate"), row.endDate);
        const tb::TableDef* def = database::findTableDef(QStringLiteral("ScheduleCurrent"));
        EXPECT_NE(def, nullptr);
        fixtures::createTable(m_folder, *def, {values});
        m_table = std::make_unique<tb::Table>(m_folder, QStringLiteral("ScheduleCurrent"));
        m_table->open();
        m_table->edit();
        return *m_table;
    }

    // Posts the edit and reads the row again from the file.
    void postAndReread()
    {
        // Closing and reopening makes the checks read the values stored in the file, not the
        // values in the edit buffer.
        m_table->post();
        m_table->close();
        m_table->open();
    }

    double value(const char* field) { return m_table->fieldByName(QLatin1String(field)).asFloat(); }
    TDateTime dateTime(const char* field) { return m_table->fieldByName(QLatin1String(field)).asDateTime(); }
    QString text(const char* field) { return m_table->fieldByName(QLatin1String(field)).asString(); }

    QString m_folder;
    std::unique_ptr<tb::Table> m_table;
};

} // namespace

// The engine's order after a changed time: check the lunch, hours, dates; billing hours follow
// paid hours only for "S".
TEST_F(ScheduleRows, RecalculatesTheRow)
{
    // Overnight 22:00 to 06:00 with a half-hour lunch gives 7.5 hours. With "S", BillingHrs
    // follows PayHrs to 7.5. With "P", BillingHrs keeps 3.0. Day 3 from 2024-03-03 starts on the
    // 5th, and the crossover moves the end to the 6th.
    for (const char* ind : {"S", "P"}) {
        SCOPED_TRACE(ind);
        tb::Table& row = openRow({t(22, 0), t(6, 0), t(2, 0), t(2, 30), ind, 0, 0, 0, 3.0, 3});
        ui::Script script;
        ASSERT_TRUE(EditCheckLunchHrsOK(&row));
        CalcSchHrs(&row);
        CalcSchStartAndEndDates(&row, EncodeDate(2024, 3, 3));
        postAndReread();
        EXPECT_NEAR(value("PayHrs"), 7.5, tolerance);
        EXPECT_NEAR(value("BillingHrs"), QLatin1String(ind) == QLatin1String("S") ? 7.5 : 3.0, tolerance);
        EXPECT_EQ(text("DayCrossOver"), QStringLiteral("+"));
        EXPECT_EQ(dateTime("StartDate"), EncodeDate(2024, 3, 5));
        EXPECT_EQ(dateTime("EndDate"), EncodeDate(2024, 3, 6));
        EXPECT_TRUE(script.requests().isEmpty());
    }
}

// A rejected lunch is shown and stops the engine before anything is recalculated; the row
// keeps its figures.
TEST_F(ScheduleRows, RejectedLunchIsShownAndChangesNothing)
{
    // The lunch runs backwards (13:00 to 12:00). PayHrs and BillingHrs of 6 should survive
    // unchanged.
    tb::Table& row = openRow({t(9, 0), t(17, 0), t(13, 0), t(12, 0), "S", 0, 0, 6.0, 6.0, 2});
    ui::Script script;
    EXPECT_FALSE(EditCheckLunchHrsOK(&row));
    EXPECT_EQ(script.texts(), QStringList{QStringLiteral("Lunch End Time out of Range")});
    // Once initialised, a table with a rejected lunch makes CalcSchHrs raise rather than write
    // hours.
    EXPECT_THROW(CalcSchHrs(&row), ESchRtnsException);
    postAndReread();
    EXPECT_EQ(value("PayHrs"), 6.0);
    EXPECT_EQ(value("BillingHrs"), 6.0);
    EXPECT_EQ(text("DayCrossOver"), QStringLiteral("?"));
}

// Once initialised, a null table makes each of the four routines show the same message and return
// without throwing.
TEST_F(ScheduleRows, NoTableIsAnInvalidRequest)
{
    ui::Script script;
    EXPECT_FALSE(EditCheckLunchHrsOK(nullptr));
    CalcSchHrs(nullptr);
    CalcSchStartAndEndDates(nullptr, EncodeDate(2024, 3, 3));
    AdjustForDaylightSavingCrossover(nullptr, 1);
    EXPECT_EQ(script.texts(), QStringList(4, QStringLiteral("Invalid Request to Calcualate time")));
}

// An hour less when daylight saving begins inside the shift, one more when it ends; nothing
// for region 0 or a shift on one side of the change. Never below zero.
TEST_F(ScheduleRows, DaylightSavingCrossover)
{
    // Worked cases in the North America region: 22:00 to 06:00 across the March change loses an
    // hour, 8 to 7, and across the November change gains one, 8 to 9. With "P", BillingHrs keeps
    // 8. A half-hour shift from 01:45 to 02:15 on the spring day would fall to -0.5, so it stops
    // at 0.
    const struct {
        const char* name;
        qint32 region;
        Row row;
        double payHrs;
        double billingHrs;
    } cases[] = {
        {"spring change inside the shift",
         tdsrgNorthAmerica,
         {t(22, 0), t(6, 0), 0, 0, "S", EncodeDate(2024, 3, 9), EncodeDate(2024, 3, 10), 8, 8},
         7,
         7},
        {"spring change, billing apart",
         tdsrgNorthAmerica,
         {t(22, 0), t(6, 0), 0, 0, "P", EncodeDate(2024, 3, 9), EncodeDate(2024, 3, 10), 8, 8},
         7,
         8},
        {"autumn change inside the shift",
         tdsrgNorthAmerica,
         {t(22, 0), t(6, 0), 0, 0, "S", EncodeDate(2024, 11, 2), EncodeDate(2024, 11, 3), 8, 8},
         9,
         9},
        {"no daylight saving region",
         tdsrgNoDaylightSavings,
         {t(22, 0), t(6, 0), 0, 0, "S", EncodeDate(2024, 3, 9), EncodeDate(2024, 3, 10), 8, 8},
         8,
         8},
        {"shift wholly in summer",
         tdsrgNorthAmerica,
         {t(22, 0), t(6, 0), 0, 0, "S", EncodeDate(2024, 7, 9), EncodeDate(2024, 7, 10), 8, 8},
         8,
         8},
        {"shift ending in the skipped hour",
         tdsrgNorthAmerica,
         {t(1, 45), t(2, 15), 0, 0, "S", EncodeDate(2024, 3, 10), EncodeDate(2024, 3, 10), 0.5, 0.5},
         0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tb::Table& row = openRow(c.row);
        // The routine reads the row's dates and times and rewrites only PayHrs and BillingHrs. The
        // reread then shows what it stored.
        AdjustForDaylightSavingCrossover(&row, c.region);
        postAndReread();
        EXPECT_NEAR(value("PayHrs"), c.payHrs, tolerance);
        EXPECT_NEAR(value("BillingHrs"), c.billingHrs, tolerance);
    }
}
