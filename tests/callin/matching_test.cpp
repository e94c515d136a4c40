// Call-ins matched to the employee's shifts in the host's week files: the schedule week of a
// date, the time-zone guess and its match level, the shifts around the call (across midnight and
// the week's turn), the company's rules, and what the matched schedule row becomes.
#include "tests/callin/callin_test_support.h"
#include "tests/support/case_names.h"

#include "common/datetime.h"
#include "platform/tables/error.h"
#include "platform/tables/field.h"
#include "platform/tables/table.h"
#include "scheduling/employee_shifts.h"
#include "settings/glb/call_processing.h"

#include <QDate>
#include <QDir>
#include <QTime>

#include <cmath>

using callintest::CallInEngineTest;
using callintest::LockHolder;
using callintest::RuleSettings;
using fixtures::CallIn;
using fixtures::CallInTree;

namespace {

// Rows of the case tables show by their names in failure messages.
using testing_support::PrintTo;

// ---- the schedule week of a date --------------------------------------------------------------

struct WeekCase {
    const char* name;
    int startDayOfWeek; // 1 Sunday .. 7 Saturday
    QDate date;
    int dos; // expected day of schedule
    QDate weekStart;
    bool atStart;
    bool atEnd;
    int dos1;
    const char* neighbourFolder; // "" when none
};

// Worked out by hand from a calendar: 2024-03-03 is a Sunday, 2024-02-29 a Thursday,
// 2024-12-31 a Tuesday.
// clang-format off
const WeekCase weekCases[] = {
    {"MondayWeekOnMonday", 2, QDate(2024, 3, 4), 1, QDate(2024, 3, 4), true, false, 7, "20240226.SCH"},
    {"MondayWeekOnSunday", 2, QDate(2024, 3, 10), 7, QDate(2024, 3, 4), false, true, 1, "20240311.SCH"},
    {"MondayWeekOnThursdayOfLeapDay", 2, QDate(2024, 2, 29), 4, QDate(2024, 2, 26), false, false, 0, ""},
    {"SundayWeekOnSaturday", 1, QDate(2024, 3, 9), 7, QDate(2024, 3, 3), false, true, 1, "20240310.SCH"},
    {"SundayWeekOnSunday", 1, QDate(2024, 3, 3), 1, QDate(2024, 3, 3), true, false, 7, "20240225.SCH"},
    {"SaturdayWeekOverTheNewYear", 7, QDate(2024, 12, 31), 4, QDate(2024, 12, 28), false, false, 0, ""},
    {"SaturdayWeekOnFriday", 7, QDate(2025, 1, 3), 7, QDate(2024, 12, 28), false, true, 1, "20250104.SCH"},
};
// clang-format on

class ScheduleWeekTest : public CallInEngineTest, public ::testing::WithParamInterface<WeekCase> {};

TEST_P(ScheduleWeekTest, DayFolderAndNeighbour)
{
    const WeekCase& c = GetParam();
    m_dm->Pvar_SchStartDow1 = quint16(c.startDayOfWeek);
    m_engine->GetSchVarsBasedOnDate(datetime::fromQDate(c.date) + EncodeTime(13, 45, 0, 0));

    EXPECT_EQ(m_dm->CurrDos, c.dos);
    EXPECT_EQ(datetime::toQDate(m_dm->CurrSchDt), c.weekStart);
    // The time of day of the date carries over.
    EXPECT_EQ(datetime::toQTime(m_dm->CurrSchDt), QTime(13, 45));
    EXPECT_EQ(m_dm->SchCurrFullFileName,
              m_tree->host() + c.weekStart.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".SCH/SchCurr.Dat"));
    EXPECT_EQ(m_dm->AtSchStartOfWeek, c.atStart);
    EXPECT_EQ(m_dm->AtSchEndOfWeek, c.atEnd);
    EXPECT_EQ(m_dm->CurrDos1, c.dos1);
    const QString neighbour = QString::fromLatin1(c.neighbourFolder);
    EXPECT_EQ(m_dm->SchCurr1FullFileName,
              neighbour.isEmpty() ? QString() : m_tree->host() + neighbour + QStringLiteral("/SchCurr.Dat"));
    EXPECT_EQ(m_dm->CurrSchDt1 == 0.0, neighbour.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Weeks, ScheduleWeekTest, ::testing::ValuesIn(weekCases), testing_support::caseName);

TEST_F(CallInEngineTest, DayOfWeekOutsideTheWeekIsACriticalErrorAndCountsAsTheFirst)
{
    m_dm->Pvar_SchStartDow1 = 2;
    EXPECT_EQ(m_engine->DOWtoDOS(9), 7); // as Sunday (1) in a week starting on Monday
    EXPECT_EQ(textsOf(tgmsgDoCriticalError), QStringList{QStringLiteral("Invalid DOW (9) in DOWtoDOS")});
}

// ---- the settings the matching reads ---------------------------------------------------------

// Schedule ids of the fixture's shifts.
constexpr qint32 kMonDay = 101;         // Ann, Mon 04 Mar 08:00-16:00, lunch 12:00-12:30
constexpr qint32 kWedNight = 103;       // Ann, Wed 06 Mar 22:00-06:00
constexpr qint32 kSatNight = 106;       // Ann, Sat 09 Mar 22:00-06:00 over the spring change
constexpr qint32 kSunLate = 107;        // Ann, Sun 10 Mar 23:50-07:50 into the next week
constexpr qint32 kBobTue = 202;         // Bob, Tue 05 Mar 16:00-00:00, zone 2
constexpr qint32 kPrevSunNight = 7;     // Ann, Sun 03 Mar 22:00-06:00 (previous week)
constexpr qint32 kCyPrevSun = 8;        // Cy, Sun 03 Mar 22:00-06:00 (previous week)
constexpr qint32 kNextMonDay = 301;     // Ann, Mon 11 Mar 08:00-16:00 (next week)
constexpr qint32 kCyNextMon = 302;      // Cy, Mon 11 Mar 00:30-08:30 (next week)
constexpr qint32 kAutumnSatNight = 406; // Ann, Sat 02 Nov 22:00-06:00 over the autumn change

const QDate kPrevWeek(2024, 2, 26);
const QDate kWeek(2024, 3, 4);
const QDate kNextWeek(2024, 3, 11);
const QDate kAutumnWeek(2024, 10, 28);

// One schedule row; the end is on the next day when it is before the start.
QVariantMap shiftRow(qint32 schId, qint32 empId, int dayOfSch, const QDate& day, const QTime& start, const QTime& end,
                     qint32 tznId = 1, double payHrs = 8.0)
{
    const bool crosses = end < start;
    const QDate endDay = crosses ? day.addDays(1) : day;
    return {{"SchId", schId},
            {"EmpId", empId},
            {"ClnId", 1},
            {"SitId", 10},
            {"SitCode", "MG"},
            {"PstId", 100},
            {"PostNo", 1},
            {"DayOfSch", dayOfSch},
            {"ShortDay",
             day.toString(QStringLiteral("ddd")).toUpper().replace(QStringLiteral("THU"), QStringLiteral("THR"))},
            {"StartDate", datetime::fromQDate(day)},
            {"StartTime", datetime::fromQTime(start)},
            {"EndDate", datetime::fromQDate(endDay)},
            {"EndTime", datetime::fromQTime(end)},
            {"DayCrossOver", crosses ? "+" : " "},
            {"PayHrs", payHrs},
            {"BillingHrs", payHrs},
            {"HrsCalcInd", "S"},
            {"CheckInStatus", "U"},
            {"CheckOutStatus", "U"},
            {"TznId", tznId},
            {"MonTznId", 1},
            {"MonStartDate", datetime::fromQDate(day)},
            {"MonStartTime", datetime::fromQTime(start)},
            {"MonEndDate", datetime::fromQDate(endDay)},
            {"MonEndTime", datetime::fromQTime(end)}};
}

class ScheduleTest : public CallInEngineTest {
protected:
    void SetUp() override
    {
        CallInEngineTest::SetUp();
        if (HasFatalFailure())
            return;
        GlbCheckinAutoDispatchReview = false;
        GlbCheckOutAutoDispatchReview = false;
        GlbSndMsgNonAutNum = false;
        GlbNotUpdSchNonAutNum = false;
        for (bool* flag : RuleSettings::flags())
            *flag = false;
        GlbEnableSendSMS = true;
        GlbInsSchOnTimeEnabled = GlbInsSchEarlyEnabled = GlbInsSchLateEnabled = true;
        GlbOutsSchOnTimeEnabled = GlbOutsSchEarlyEnabled = GlbOutsSchLateEnabled = true;
        // On time within 15 minutes either side, early or late up to an hour beyond that.
        GlbInsEarlyBeforeStartTime = GlbInsLateAfterstartTime = 15;
        GlbInsEarlyBeforeGraceTime = GlbInsLateAfterGraceTime = 60;
        GlbOutsEarlyBeforeEndTime = GlbOutsLateAfterEndTime = 15;
        GlbOutsEarlyBeforeGraceTime = GlbOutsLateAfterGraceTime = 60;
        GlbInsSchEarlyRoundedToTime = GlbInsSchLateRoundedToTime = 15;
        GlbOutsSchEarlyRoundedToTime = GlbOutsSchLateRoundedToTime = 15;

        m_tree->addHostRows(
            QStringLiteral("TimeZoneMaster"),
            {{{"TznID", 2}, {"GmtOffsetSign", "-"}, {"GmtOffset", EncodeTime(6, 0, 0, 0)}, {"DayLightSaving", "Y"}}});
        m_tree->createWeek(kPrevWeek, {shiftRow(kPrevSunNight, 12, 7, QDate(2024, 3, 3), QTime(22, 0), QTime(6, 0)),
                                       shiftRow(kCyPrevSun, 14, 7, QDate(2024, 3, 3), QTime(22, 0), QTime(6, 0))});
        QVariantMap monDay = shiftRow(kMonDay, 12, 1, QDate(2024, 3, 4), QTime(8, 0), QTime(16, 0), 1, 7.5);
        monDay["LunchStartTime"] = EncodeTime(12, 0, 0, 0);
        monDay["LunchEndTime"] = EncodeTime(12, 30, 0, 0);
        m_tree->createWeek(kWeek, {monDay, shiftRow(kWedNight, 12, 3, QDate(2024, 3, 6), QTime(22, 0), QTime(6, 0)),
                                   // 8 hours on the clock, 7 paid: the spring change skips one
                                   shiftRow(kSatNight, 12, 6, QDate(2024, 3, 9), QTime(22, 0), QTime(6, 0), 1, 7.0),
                                   shiftRow(kSunLate, 12, 7, QDate(2024, 3, 10), QTime(23, 50), QTime(7, 50)),
                                   shiftRow(kBobTue, 13, 2, QDate(2024, 3, 5), QTime(16, 0), QTime(0, 0), 2)});
        m_tree->createWeek(kNextWeek, {shiftRow(kNextMonDay, 12, 1, QDate(2024, 3, 11), QTime(8, 0), QTime(16, 0)),
                                       shiftRow(kCyNextMon, 14, 1, QDate(2024, 3, 11), QTime(0, 30), QTime(8, 30))});
        // 8 hours on the clock, 9 paid: the autumn change repeats one
        m_tree->createWeek(kAutumnWeek,
                           {shiftRow(kAutumnSatNight, 12, 6, QDate(2024, 11, 2), QTime(22, 0), QTime(6, 0), 1, 9.0)});
        useZones(false);
    }

    // North American summer time for the company (and zones 1 and 2) throughout.
    void useZones(bool on)
    {
        fixtures::NuvSettings settings;
        settings.timeZonesEnabled = on;
        settings.daylightSavingRegion = 1;
        m_tree->writeNuvsys(settings);
        ASSERT_TRUE(m_dm->ReadInCompanyIniVars()) << dump().toStdString();
        m_dm->InzVars();
    }

    qint64 call(qint32 empId, int callType, const QDateTime& local,
                const QString& callerId = QStringLiteral("+15553000001"))
    {
        CallIn c;
        c.empId = empId;
        c.callType = callType;
        c.localDate = datetime::fromQDate(local.date());
        c.localTime = datetime::fromQTime(local.time());
        c.callerId = callerId;
        return m_tree->addCallIn(c);
    }

    // The schedule row with the id in the week file.
    QVariantMap scheduleRow(const QDate& week, qint32 schId) const
    {
        for (const QVariantMap& row : CallInTree::rows(m_tree->weekFile(week), QStringLiteral("ScheduleCurrent")))
            if (row.value("SchId").toInt() == schId)
                return row;
        return {};
    }

    // "weekyyyymmdd/SchId" of every row checked in or out, "in"/"out" after it.
    QStringList checkedRows() const
    {
        QStringList marks;
        for (const QDate& week : {kPrevWeek, kWeek, kNextWeek, kAutumnWeek})
            for (const QVariantMap& row : CallInTree::rows(m_tree->weekFile(week), QStringLiteral("ScheduleCurrent"))) {
                const QString id =
                    week.toString(QStringLiteral("MMdd")) + QLatin1Char('/') + row.value("SchId").toString();
                if (row.value("CheckInStatus").toString() == QLatin1String("C"))
                    marks << id + QStringLiteral(" in");
                if (row.value("CheckOutStatus").toString() == QLatin1String("C"))
                    marks << id + QStringLiteral(" out");
            }
        return marks;
    }

    QVariantMap onlyHostRow()
    {
        const QList<QVariantMap> rows = m_tree->hostRows(QStringLiteral("VynlineMaster"));
        EXPECT_EQ(rows.size(), 1) << dump().toStdString();
        return rows.value(0);
    }

private:
    RuleSettings m_rules;
};

// ---- the generated scenario table -------------------------------------------------------------

struct Scenario {
    const char* name;
    bool zonesOn;
    bool payUpdates; // late check-ins and early check-outs move the row (15-minute steps)
    qint32 empId;
    int callType;
    QDateTime local; // the call in the dispatch zone
    // expected, worked out by hand
    int level;
    int result;
    const char* statusAndType; // host row Status + ProcessedType
    QDateTime actual;          // the call at the site
    qint32 schId;              // 0: none matched
    QDate schDate;             // first day of the matched row's week
    const char* marked;        // the one row marked, as checkedRows() gives it; "" for none
    double payHrs;             // the matched row's PayHrs afterwards; < 0: not looked at
    QTime startTime;           // the matched row's StartTime afterwards; null: not looked at
};

QDateTime at(int y, int m, int d, int h, int n)
{
    return QDateTime(QDate(y, m, d), QTime(h, n));
}

// Zone 1 is the dispatch zone (-05:00), zone 2 an hour further west (-06:00): at the site of a
// zone 2 row the call was an hour earlier. Windows: on time 15 minutes either side of the
// start (end), early or late an hour beyond that. The week runs Monday to Sunday.
// clang-format off
const Scenario scenarios[] = {
    // name, zones on, pay updates, employee, call type, local call,
    //   level, result, host status, call at the site, matched SchId, its week, row marked, PayHrs, StartTime
    // the week's first day
    {"OnTimeCheckInOnTheWeeksFirstDay", true, false, 12, 1, at(2024, 3, 4, 8, 5),
     2, 16, "CA", at(2024, 3, 4, 8, 5), kMonDay, kWeek, "0304/101 in", -1, {}},
    {"CheckOutAfterMidnightEndsThePreviousWeeksShift", true, false, 12, 2, at(2024, 3, 4, 6, 5),
     2, 19, "CA", at(2024, 3, 4, 6, 5), kPrevSunNight, kPrevWeek, "0226/7 out", -1, {}},
    {"ZoneFromThePreviousWeeksLastDay", true, false, 14, 2, at(2024, 3, 4, 6, 10),
     4, 19, "CA", at(2024, 3, 4, 6, 10), kCyPrevSun, kPrevWeek, "0226/8 out", -1, {}},
    {"ZoneFromTheDayAfterButNoShiftFits", true, false, 13, 1, at(2024, 3, 4, 23, 40),
     3, 0, "OM", at(2024, 3, 4, 22, 40), 0, {}, "", -1, {}},
    // mid-week, zone 2 across midnight
    {"EarlyCheckOutAtTheSiteBeforeMidnight", true, false, 13, 2, at(2024, 3, 6, 0, 10),
     4, 18, "CA", at(2024, 3, 5, 23, 10), kBobTue, kWeek, "0304/202 out", -1, {}},
    {"ZoneFromAnotherDayOfTheWeek", true, false, 13, 1, at(2024, 3, 8, 10, 0),
     7, 5, "OM", at(2024, 3, 8, 9, 0), 0, {}, "", -1, {}},
    {"NotInTheWeeksSchedule", true, false, 14, 1, at(2024, 3, 6, 10, 0),
     0, 6, "OM", {}, 0, {}, "", -1, {}},
    // the week's last day
    {"EarlyCheckInForTheNextWeeksFirstShift", true, false, 14, 1, at(2024, 3, 10, 23, 58),
     3, 15, "CA", at(2024, 3, 10, 23, 58), kCyNextMon, kNextWeek, "0311/302 in", -1, {}},
    {"CheckOutOnTheNextWeeksFirstDay", false, false, 12, 2, at(2024, 3, 11, 7, 55),
     6, 19, "CA", at(2024, 3, 11, 7, 55), kSunLate, kWeek, "0304/107 out", -1, {}},
    // time zones off: the dispatch time is the site's, and the row's zone is not compared
    {"ZonesOffTakeTheDispatchTime", false, false, 13, 1, at(2024, 3, 5, 16, 5),
     6, 16, "CA", at(2024, 3, 5, 16, 5), kBobTue, kWeek, "0304/202 in", -1, {}},
    {"ZonesOffCheckOutAfterMidnight", false, false, 12, 2, at(2024, 3, 7, 6, 5),
     6, 19, "CA", at(2024, 3, 7, 6, 5), kWedNight, kWeek, "0304/103 out", -1, {}},
    {"ZonesOnLateCheckOutAfterMidnight", true, false, 12, 2, at(2024, 3, 7, 6, 40),
     4, 20, "CA", at(2024, 3, 7, 6, 40), kWedNight, kWeek, "0304/103 out", -1, {}},
    // the two daylight-saving change dates: hours of a shift over the change keep its hour
    {"SpringChangeLateCheckInMovesTheStart", false, true, 12, 1, at(2024, 3, 9, 22, 20),
     6, 17, "CA", at(2024, 3, 9, 22, 20), kSatNight, kWeek, "0304/106 in", 6.75, QTime(22, 15)},
    {"SpringChangeOnTimeCheckOut", true, false, 12, 2, at(2024, 3, 10, 6, 3),
     2, 19, "CA", at(2024, 3, 10, 6, 3), kSatNight, kWeek, "0304/106 out", 7.0, QTime(22, 0)},
    {"AutumnChangeLateCheckInMovesTheStart", false, true, 12, 1, at(2024, 11, 2, 22, 25),
     6, 17, "CA", at(2024, 11, 2, 22, 25), kAutumnSatNight, kAutumnWeek, "1028/406 in", 8.5, QTime(22, 30)},
    {"AutumnChangeEarlyCheckOutMovesTheEnd", true, true, 12, 2, at(2024, 11, 3, 5, 20),
     4, 18, "CA", at(2024, 11, 3, 5, 20), kAutumnSatNight, kAutumnWeek, "1028/406 out", 8.25, QTime(22, 0)},
};
// clang-format on

class ScenarioTest : public ScheduleTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(ScenarioTest, CallInReachesTheHostAndItsShift)
{
    const Scenario& s = GetParam();
    useZones(s.zonesOn);
    // Late check-ins and early check-outs move the row: pay goes down.
    GlbInsSchLateUpdPayEnabled = GlbInsSchLateUpdTimeEnabled = GlbInsSchLateRoundedEnabled = s.payUpdates;
    GlbOutsSchEarlyUpdPayEnabled = GlbOutsSchEarlyUpdTimeEnabled = GlbOutsSchEarlyRoundedEnabled = s.payUpdates;
    call(s.empId, s.callType, s.local);

    m_engine->AutoUpdateNuvFromLocalVynDb();

    const QVariantMap host = onlyHostRow();
    EXPECT_EQ(host.value("TznMatchLevel").toInt(), s.level);
    EXPECT_EQ(host.value("AutoProcessResult").toInt(), s.result) << dump().toStdString();
    EXPECT_EQ(host.value("Status").toString() + host.value("ProcessedType").toString(),
              QString::fromLatin1(s.statusAndType));
    if (s.actual.isValid()) {
        EXPECT_EQ(host.value("ActualCalledInDate").toLongLong(),
                  CallInTree::storedDate(datetime::fromQDate(s.actual.date())));
        EXPECT_EQ(host.value("ActualCalledInTime").toLongLong(), s.actual.time().msecsSinceStartOfDay());
    }
    EXPECT_EQ(host.value("SchId").toInt(), s.schId);
    if (s.schId != 0) {
        EXPECT_EQ(host.value("SchDate").toLongLong(), CallInTree::storedDate(datetime::fromQDate(s.schDate)));
    }
    const QString marked = QString::fromLatin1(s.marked);
    EXPECT_EQ(checkedRows(), marked.isEmpty() ? QStringList() : QStringList{marked});
    EXPECT_TRUE(m_tree->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());

    if (s.payHrs >= 0) {
        const QVariantMap row = scheduleRow(s.schDate, s.schId);
        EXPECT_NEAR(row.value("PayHrs").toDouble(), s.payHrs, 1e-9);
        EXPECT_EQ(row.value("StartTime").toLongLong(), s.startTime.msecsSinceStartOfDay());
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ScenarioTest, ::testing::ValuesIn(scenarios), testing_support::caseName);

// ---- the shifts loaded around a call ---------------------------------------------------------

struct LoadedCase {
    const char* name;
    QDate day;           // the call's day at the site
    const char* loaded;  // SchIds as loaded, in order; "*" after one from the neighbouring week
};

// Employee 21: rows around the week of 4 March and in the weeks either side; one row of the
// Tuesday has no start time, and employee 22 has a row on the same Tuesday.
// clang-format off
const LoadedCase loadedCases[] = {
    {"MidWeekTakesTheDayBeforeTheDayAndTheDayAfter", QDate(2024, 3, 5), "21 22 23 25"},
    {"MidWeekAfterAnEmptyDay", QDate(2024, 3, 8), "26"},
    {"WeekStartTakesThePreviousWeeksLastDayFirst", QDate(2024, 3, 4), "12* 21 22 23"},
    {"WeekEndTakesTheNextWeeksFirstDayLast", QDate(2024, 3, 10), "27 31*"},
};
// clang-format on

class ShiftWeeksTest : public CallInEngineTest {
protected:
    void SetUp() override
    {
        CallInEngineTest::SetUp();
        if (HasFatalFailure())
            return;
        m_tree->createWeek(kPrevWeek, {shiftRow(11, 21, 6, QDate(2024, 3, 2), QTime(8, 0), QTime(16, 0)),
                                       shiftRow(12, 21, 7, QDate(2024, 3, 3), QTime(22, 0), QTime(6, 0))});
        QVariantMap noStart = shiftRow(24, 21, 2, QDate(2024, 3, 5), QTime(8, 0), QTime(16, 0));
        noStart.remove("StartTime");
        m_tree->createWeek(
            kWeek, {shiftRow(27, 21, 7, QDate(2024, 3, 10), QTime(7, 0), QTime(15, 0)),
                    shiftRow(22, 21, 1, QDate(2024, 3, 4), QTime(20, 0), QTime(4, 0)),
                    shiftRow(21, 21, 1, QDate(2024, 3, 4), QTime(8, 0), QTime(16, 0)),
                    shiftRow(23, 21, 2, QDate(2024, 3, 5), QTime(0, 0), QTime(8, 0)), noStart,
                    shiftRow(91, 22, 2, QDate(2024, 3, 5), QTime(9, 0), QTime(17, 0)),
                    shiftRow(25, 21, 3, QDate(2024, 3, 6), QTime(23, 59, 59, 999), QTime(7, 0)),
                    shiftRow(26, 21, 5, QDate(2024, 3, 8), QTime(9, 0), QTime(17, 0), 2)});
        m_tree->createWeek(kNextWeek, {shiftRow(31, 21, 1, QDate(2024, 3, 11), QTime(6, 0), QTime(14, 0)),
                                       shiftRow(32, 21, 2, QDate(2024, 3, 12), QTime(8, 0), QTime(16, 0))});
    }
};

class LoadedShiftsTest : public ShiftWeeksTest, public ::testing::WithParamInterface<LoadedCase> {};

TEST_P(LoadedShiftsTest, ShiftsOfTheThreeDaysInDayAndStartOrder)
{
    const LoadedCase& c = GetParam();
    m_dm->CurrEmpId = 21;
    m_dm->CurrActualCallInDate = datetime::fromQDate(c.day);
    m_dm->CurrActualCallInTime = EncodeTime(12, 0, 0, 0);
    ASSERT_TRUE(m_engine->FindSchRecAndLoadShift(true)) << dump().toStdString();
    const TzEmpoyeeShifts& shifts = *m_dm->EmpoyeeShifts;
    QStringList loaded;
    for (qint32 i = 0; i < shifts.GetCount(); ++i)
        loaded << QString::number(shifts.GetSchId(i)) + (shifts.GetIsAlternateSchedule(i) ? "*" : "");
    EXPECT_EQ(loaded.join(' '), QString::fromLatin1(c.loaded));
    // Each with its own start and end.
    for (qint32 i = 0; i < shifts.GetCount(); ++i)
        if (shifts.GetSchId(i) == 25) {
            EXPECT_EQ(datetime::toMilliseconds(shifts.GetStartDateTime(i)),
                      datetime::toMilliseconds(datetime::fromQDate(QDate(2024, 3, 6)) + EncodeTime(23, 59, 59, 999)));
            EXPECT_EQ(datetime::toMilliseconds(shifts.GetEndDateTime(i)),
                      datetime::toMilliseconds(datetime::fromQDate(QDate(2024, 3, 7)) + EncodeTime(7, 0, 0, 0)));
        }
}

// The employee's first row of a day of schedule, and its zone; a row of another day or employee
// after where it would be, or none at all, is no answer.
TEST_F(ShiftWeeksTest, EmployeeFoundOnADayOnlyByARowOfThatDay)
{
    struct Case {
        qint32 empId;
        qint16 dos;
        bool found;
        qint32 tznId; // when found
    };
    const Case cases[] = {
        {21, 1, true, 1}, {21, 5, true, 2},
        {21, 4, false, 0}, // the next row is the employee's Friday
        {21, 6, false, 0}, // the next row is the employee's Sunday
        {22, 1, false, 0}, // the next row is the employee's Tuesday
        {22, 3, false, 0}, // no row after it: the table's last row is another's
        {20, 7, false, 0}, // the next row is another employee's
    };
    ASSERT_TRUE(m_dm->OpenSchCurr(m_dm->SchCurr, m_tree->weekFile(kWeek), m_dm->SchCurrLastUsed));
    m_dm->SchCurr->setIndexName(QStringLiteral("7"));
    for (const Case& c : cases) {
        m_dm->CurrEmpId = c.empId;
        m_dm->CurrTznId = -1;
        bool converted = false;
        EXPECT_EQ(m_engine->FindEmpInSch(*m_dm->SchCurr, c.dos, converted), c.found) << c.empId << "/" << c.dos;
        EXPECT_EQ(m_dm->CurrTznId, c.found ? c.tznId : -1) << c.empId << "/" << c.dos;
    }
}

INSTANTIATE_TEST_SUITE_P(Days, LoadedShiftsTest, ::testing::ValuesIn(loadedCases), testing_support::caseName);

// ---- loading failures -------------------------------------------------------------------------

struct LoadCase {
    const char* name;
    QDate removedWeek; // its folder is deleted first
    qint32 empId;
    int callType;
    QDateTime local;
    int result;
};

// clang-format off
const LoadCase loadCases[] = {
    {"CurrentWeekMissing", kWeek, 12, 1, at(2024, 3, 6, 22, 0), 10},
    // Cy has nothing on Monday and Tuesday; the previous week's file would have held his Sunday
    {"PreviousWeekMissingAtTheWeekStart", kPrevWeek, 14, 1, at(2024, 3, 4, 10, 0), 11},
    {"NextWeekMissingAtTheWeekEnd", kNextWeek, 14, 1, at(2024, 3, 10, 10, 0), 12},
    {"NoShiftAroundAMidWeekDay", {}, 13, 1, at(2024, 3, 8, 10, 0), 5},
    // Ann's Monday shift is still found without the previous week
    {"PreviousWeekMissingButTheDayHasAShift", kPrevWeek, 12, 1, at(2024, 3, 4, 8, 0), 16},
};
// clang-format on

class LoadTest : public ScheduleTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadTest, ResultOfTheLoad)
{
    const LoadCase& c = GetParam();
    if (c.removedWeek.isValid()) {
        ASSERT_TRUE(QDir(m_tree->host() + CallInTree::weekFolderName(c.removedWeek)).removeRecursively());
    }
    call(c.empId, c.callType, c.local);
    m_engine->AutoUpdateNuvFromLocalVynDb();
    EXPECT_EQ(onlyHostRow().value("AutoProcessResult").toInt(), c.result) << dump().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Loads, LoadTest, ::testing::ValuesIn(loadCases), testing_support::caseName);

// ---- the rules --------------------------------------------------------------------------------

struct RuleCase {
    const char* name;
    int result;
    int callMinutesFromScheduled; // the call against the shift's start (end)
    bool ruleOn;
    bool early[5]; // UpdPay, UpdOnly, Rounded, UpdTime, UpdBill of the early group
    bool late[5];
    bool handled;
    callin::ScheduleUpdateFlags flags;
};

// clang-format off
const RuleCase ruleCases[] = {
    {"EarlyOnUsesTheEarlyGroupAndIgnoresUpdOnly", 15, -30, true,
     {true, true, true, false, true}, {}, true, {true, true, false, true}},
    {"EarlyOnRuleOff", 15, -30, false, {true, false, true, true, true}, {}, false, {}},
    {"LateOnWithoutUpdPayMovesNothing", 17, 30, true, {}, {false, false, true, true, true}, true, {}},
    {"LateOffUsesTheLateGroup", 20, 30, true, {}, {true, false, false, true, false}, true, {true, false, true, false}},
    {"OnTimeBeforeTheStartTakesTheEarlyGroupWithUpdOnly", 16, -5, true,
     {true, true, true, true, true}, {true, false, false, false, false}, true, {false, true, true, true}},
    {"OnTimeAfterTheStartTakesTheLateGroup", 16, 5, true,
     {true, false, false, false, false}, {true, false, true, false, true}, true, {true, true, false, true}},
    {"OnTimeExactlyAtTheStartMovesNothing", 16, 0, true,
     {true, false, true, true, true}, {true, false, true, true, true}, true, {}},
    {"OnTimeCheckOutBeforeTheEndTakesTheEarlyGroup", 19, -5, true,
     {true, false, true, false, true}, {}, true, {true, true, false, true}},
    {"OnTimeCheckOutRuleOff", 19, 5, false, {}, {true, false, true, true, true}, false, {}},
    {"NoMatchResult", 5, 0, true, {true, true, true, true, true}, {true, true, true, true, true}, false, {}},
};
// clang-format on

class RuleTest : public ScheduleTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(RuleTest, FlagsOfTheRule)
{
    const RuleCase& c = GetParam();
    const bool checkIn = c.result <= 17;
    bool* rule[] = {nullptr};
    switch (c.result) {
    case 15:
        rule[0] = &GlbInsSchEarlyEnabled;
        break;
    case 16:
        rule[0] = &GlbInsSchOnTimeEnabled;
        break;
    case 17:
        rule[0] = &GlbInsSchLateEnabled;
        break;
    case 19:
        rule[0] = &GlbOutsSchOnTimeEnabled;
        break;
    case 20:
        rule[0] = &GlbOutsSchLateEnabled;
        break;
    default:
        break;
    }
    if (rule[0])
        *rule[0] = c.ruleOn;
    bool* early[] = {checkIn ? &GlbInsSchEarlyUpdPayEnabled : &GlbOutsSchEarlyUpdPayEnabled,
                     checkIn ? &GlbInsSchEarlyUpdOnlyEnabled : &GlbOutsSchEarlyUpdOnlyEnabled,
                     checkIn ? &GlbInsSchEarlyRoundedEnabled : &GlbOutsSchEarlyRoundedEnabled,
                     checkIn ? &GlbInsSchEarlyUpdTimeEnabled : &GlbOutsSchEarlyUpdTimeEnabled,
                     checkIn ? &GlbInsSchEarlyUpdBillEnabled : &GlbOutsSchEarlyUpdBillEnabled};
    bool* late[] = {checkIn ? &GlbInsSchLateUpdPayEnabled : &GlbOutsSchLateUpdPayEnabled,
                    checkIn ? &GlbInsSchLateUpdOnlyEnabled : &GlbOutsSchLateUpdOnlyEnabled,
                    checkIn ? &GlbInsSchLateRoundedEnabled : &GlbOutsSchLateRoundedEnabled,
                    checkIn ? &GlbInsSchLateUpdTimeEnabled : &GlbOutsSchLateUpdTimeEnabled,
                    checkIn ? &GlbInsSchLateUpdBillEnabled : &GlbOutsSchLateUpdBillEnabled};
    for (int i = 0; i < 5; ++i) {
        *early[i] = c.early[i];
        *late[i] = c.late[i];
    }
    const TDateTime scheduled = EncodeDateTime(2024, 3, 4, 8, 0, 0, 0);
    m_dm->CurrStartDateTime = scheduled;
    m_dm->CurrEndDateTime = scheduled;
    // Seconds do not count: 08:00:40 is exactly at 08:00.
    const TDateTime callAt = IncMinute(scheduled, c.callMinutesFromScheduled) + EncodeTime(0, 0, 40, 0);

    callin::ScheduleUpdateFlags flags;
    EXPECT_EQ(m_engine->RuleForMatch(qint16(c.result), callAt, flags), c.handled);
    EXPECT_EQ(flags, c.flags);
}

INSTANTIATE_TEST_SUITE_P(Rules, RuleTest, ::testing::ValuesIn(ruleCases), testing_support::caseName);

TEST_F(ScheduleTest, EarlyTextGoesOutWithTheRuleOffAndTheDispatcherDecides)
{
    seedRecipients();
    GlbInsSchEarlyEnabled = false;
    GlbInsSndTxtEarlyEnabled = true;
    call(12, 1, at(2024, 3, 4, 7, 30));
    m_engine->AutoUpdateNuvFromLocalVynDb();

    const QVariantMap host = onlyHostRow();
    EXPECT_EQ(host.value("AutoProcessResult").toInt(), 8);
    EXPECT_EQ(host.value("Status").toString() + host.value("ProcessedType").toString(), QStringLiteral("OM"));
    EXPECT_TRUE(checkedRows().isEmpty());
    ASSERT_EQ(m_gateway->messages().size(), 1) << dump().toStdString();
    EXPECT_EQ(m_gateway->messages().first().body,
              QStringLiteral("NUV  /Early On/Main Gate/Gate A/Call In Time 2024-03-04 07:30:00/Sch Start Time "
                             "2024-03-04 08:00:00"));
}

TEST_F(ScheduleTest, UnauthorisedCallerIsTextedBeforeTheRulesAndLeavesTheRowAlone)
{
    seedRecipients();
    GlbSndMsgNonAutNum = true;
    GlbNotUpdSchNonAutNum = true;
    GlbInsSchOnTimeEnabled = false;
    call(12, 1, at(2024, 3, 4, 8, 0), QStringLiteral("555-777-0000"));
    m_engine->AutoUpdateNuvFromLocalVynDb();
    // On time with its rule off: for a dispatcher, and the text went out all the same.
    EXPECT_EQ(onlyHostRow().value("AutoProcessResult").toInt(), 8);
    ASSERT_EQ(m_gateway->messages().size(), 1);
    EXPECT_TRUE(m_gateway->messages().first().body.contains(QStringLiteral("Non Authorized Number 555-777-0000")));

    // With the rule on the update is refused: result 30, the row untouched.
    GlbInsSchOnTimeEnabled = true;
    call(12, 1, at(2024, 3, 4, 8, 1), QStringLiteral("555-777-0000"));
    m_engine->AutoUpdateNuvFromLocalVynDb();
    const QList<QVariantMap> hostRows = m_tree->hostRows(QStringLiteral("VynlineMaster"));
    ASSERT_EQ(hostRows.size(), 2);
    EXPECT_EQ(hostRows.last().value("AutoProcessResult").toInt(), 30);
    EXPECT_EQ(hostRows.last().value("ProcessedType").toString(), QStringLiteral("A"));
    EXPECT_TRUE(checkedRows().isEmpty());
}

TEST_F(ScheduleTest, ZoneOfTheMatchedRowMustBeTheGuessedOne)
{
    useZones(true);
    // The guess takes the zone of Ann's Monday row (1); the check-out matches the previous
    // week's Sunday night row, which here says zone 2.
    tb::Table& week = *m_dm->SchCurr;
    ASSERT_TRUE(m_dm->OpenSchCurr(&week, m_tree->weekFile(kPrevWeek), m_dm->SchCurrLastUsed));
    week.setIndexName(QStringLiteral("6"));
    ASSERT_TRUE(week.findKey({kPrevSunNight}));
    week.edit();
    week.fieldByName(QStringLiteral("TznId")).setAsInteger(2);
    week.post();
    week.close();

    call(12, 2, at(2024, 3, 4, 6, 5));
    m_engine->AutoUpdateNuvFromLocalVynDb();
    const QVariantMap host = onlyHostRow();
    EXPECT_EQ(host.value("AutoProcessResult").toInt(), 24);
    EXPECT_EQ(host.value("Status").toString() + host.value("ProcessedType").toString(), QStringLiteral("OM"));
    EXPECT_TRUE(checkedRows().isEmpty());
}

// ---- rounding ---------------------------------------------------------------------------------

struct RoundCase {
    const char* name;
    bool checkIn;
    int step; // the step of the side the call falls on
    QTime scheduled;
    QTime call;
    QTime expected;
};

// clang-format off
const RoundCase roundCases[] = {
    {"Step1DropsTheSeconds", true, 1, QTime(8, 0), QTime(8, 7, 59, 999), QTime(8, 7)},
    {"Step1Early", true, 1, QTime(8, 0), QTime(7, 52, 30), QTime(7, 52)},
    {"Step5LateDown", true, 5, QTime(8, 0), QTime(8, 12), QTime(8, 10)},
    {"Step5LateUp", true, 5, QTime(8, 0), QTime(8, 13), QTime(8, 15)},
    {"Step5EarlyDown", true, 5, QTime(8, 0), QTime(7, 57, 59), QTime(7, 55)},
    {"Step5EarlyUp", true, 5, QTime(8, 0), QTime(7, 58), QTime(8, 0)},
    {"Step15Late7", true, 15, QTime(8, 0), QTime(8, 7), QTime(8, 0)},
    {"Step15Late8", true, 15, QTime(8, 0), QTime(8, 8), QTime(8, 15)},
    {"Step15Early53", true, 15, QTime(8, 0), QTime(7, 53), QTime(8, 0)},
    {"Step15Early52", true, 15, QTime(8, 0), QTime(7, 52), QTime(7, 45)},
    {"Step15ToTheHour", true, 15, QTime(8, 0), QTime(8, 59, 59, 999), QTime(9, 0)},
    {"Step30Late", true, 30, QTime(8, 0), QTime(8, 45), QTime(8, 30)},
    {"Step30LateNext", true, 30, QTime(8, 0), QTime(8, 46), QTime(9, 0)},
    {"Step30Early", false, 30, QTime(17, 0), QTime(16, 15), QTime(16, 30)},
    {"Step10CheckOut0459", false, 10, QTime(17, 0), QTime(17, 4, 59), QTime(17, 0)},
    {"Step10CheckOut05", false, 10, QTime(17, 0), QTime(17, 5), QTime(17, 0)},
    {"Step10CheckOut06", false, 10, QTime(17, 0), QTime(17, 6), QTime(17, 10)},
    {"StepZeroCountsAsOne", false, 0, QTime(17, 0), QTime(17, 6, 30), QTime(17, 6)},
    {"NegativeStepCountsAsOne", true, -5, QTime(8, 0), QTime(7, 41), QTime(7, 41)},
};
// clang-format on

class RoundingTest : public ScheduleTest, public ::testing::WithParamInterface<RoundCase> {};

TEST_P(RoundingTest, WholeMinutes)
{
    const RoundCase& c = GetParam();
    GlbInsSchEarlyRoundedToTime = GlbInsSchLateRoundedToTime = c.step;
    GlbOutsSchEarlyRoundedToTime = GlbOutsSchLateRoundedToTime = c.step;
    const TDateTime day = EncodeDate(2024, 3, 4);
    TDateTime value = day + datetime::fromQTime(c.call);
    EXPECT_TRUE(m_engine->RoundUpdatedTime(value, c.checkIn, day + datetime::fromQTime(c.scheduled)));
    // The exact value of the minute, not one a hair below it.
    EXPECT_EQ(value, day + EncodeTime(c.expected.hour(), c.expected.minute(), 0, 0));
    EXPECT_EQ(FormatDateTime(QStringLiteral("hh:nn:ss.zzz"), value),
              c.expected.toString(QStringLiteral("hh:mm:ss.zzz")));
}

INSTANTIATE_TEST_SUITE_P(Steps, RoundingTest, ::testing::ValuesIn(roundCases), testing_support::caseName);

// Every call within three hours either side of a start, for each step, against whole-minute
// arithmetic of its own.
TEST_F(ScheduleTest, RoundingAgreesWithStepByStepCountingForEveryStep)
{
    const TDateTime day = EncodeDate(2024, 3, 4);
    const TDateTime start = day + EncodeTime(8, 0, 0, 0);
    for (int step : {1, 5, 15, 30}) {
        GlbInsSchEarlyRoundedToTime = GlbInsSchLateRoundedToTime = step;
        for (int offset = -180; offset <= 180; ++offset) {
            // Step by step from the start until the call is within half a step of the point.
            int expected = 0; // minutes from the start
            for (int bound = step / 2; offset > bound; bound += step)
                expected += step;
            for (int bound = -(step / 2); offset < bound; bound -= step)
                expected -= step;
            TDateTime value = IncMinute(start, offset) + EncodeTime(0, 0, 37, 0);
            m_engine->RoundUpdatedTime(value, true, start);
            ASSERT_EQ(datetime::toMilliseconds(value), datetime::toMilliseconds(IncMinute(start, expected)))
                << "step " << step << " offset " << offset;
            ASSERT_EQ(datetime::toMilliseconds(value) % 60000, 0);
        }
    }
}

// ---- the schedule row of a matched call -------------------------------------------------------

struct UpdateCase {
    const char* name;
    int callType;
    QTime call;
    bool lateGroup[4]; // UpdPay, Rounded, UpdTime, UpdBill of the group the call falls in
    int result;
    // expected fields of the Monday row afterwards (StartTime, EndTime, PayHrs, BillingHrs,
    // HrsCalcInd, TimeChanged, DayOfSch, ShortDay), by hand
    QTime startTime;
    QTime endTime;
    double payHrs;
    double billingHrs;
    const char* hrsCalcInd;
    const char* timeChanged;
};

// The Monday row: 08:00-16:00, lunch 12:00-12:30, 7.5 hours, HrsCalcInd "S". Steps of 15.
// clang-format off
const UpdateCase updateCases[] = {
    {"LateCheckInWithoutUpdPayOnlyMarksTheRow", 1, QTime(8, 22), {false, true, true, true},
     17, QTime(8, 0), QTime(16, 0), 7.5, 7.5, "S", ""},
    {"LateCheckInMovesTheStartRoundedWithBilling", 1, QTime(8, 22), {true, true, true, true},
     17, QTime(8, 15), QTime(16, 0), 7.25, 7.25, "S", "Y"},
    {"LateCheckInWithoutUpdTimeKeepsTheStartButNotTheHours", 1, QTime(8, 22), {true, true, false, true},
     17, QTime(8, 0), QTime(16, 0), 7.25, 7.25, "S", "Y"},
    {"LateCheckInWithoutBillingLeavesTheBilledHours", 1, QTime(8, 22), {true, false, true, false},
     17, QTime(8, 22), QTime(16, 0), 7.0 + 8.0 / 60.0, 7.5, "P", "Y"},
    {"EarlyCheckOutMovesTheEnd", 2, QTime(15, 20), {true, true, true, true},
     18, QTime(8, 0), QTime(15, 15), 6.75, 6.75, "S", "Y"},
    {"LateCheckOutWouldRaiseThePay", 2, QTime(16, 40), {true, true, true, true},
     27, QTime(8, 0), QTime(16, 0), 7.5, 7.5, "S", ""},
    {"OnTimeAfterTheStartWithTheSameHoursKeepsTheIndicator", 1, QTime(8, 5), {true, true, true, false},
     16, QTime(8, 0), QTime(16, 0), 7.5, 7.5, "S", "Y"},
};
// clang-format on

class UpdateTest : public ScheduleTest, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(UpdateTest, MondayRowAfterTheCall)
{
    const UpdateCase& c = GetParam();
    const bool checkIn = c.callType == 1;
    // The group the call falls in: late check-ins and on-time ones after the start; early
    // check-outs; late check-outs.
    const bool early = !checkIn && c.call < QTime(16, 0);
    bool* group[] = {
        checkIn ? &GlbInsSchLateUpdPayEnabled
        : early ? &GlbOutsSchEarlyUpdPayEnabled
                : &GlbOutsSchLateUpdPayEnabled,
        checkIn ? &GlbInsSchLateRoundedEnabled
        : early ? &GlbOutsSchEarlyRoundedEnabled
                : &GlbOutsSchLateRoundedEnabled,
        checkIn ? &GlbInsSchLateUpdTimeEnabled
        : early ? &GlbOutsSchEarlyUpdTimeEnabled
                : &GlbOutsSchLateUpdTimeEnabled,
        checkIn ? &GlbInsSchLateUpdBillEnabled
        : early ? &GlbOutsSchEarlyUpdBillEnabled
                : &GlbOutsSchLateUpdBillEnabled,
    };
    for (int i = 0; i < 4; ++i)
        *group[i] = c.lateGroup[i];
    const QVariantMap before = scheduleRow(kWeek, kMonDay);
    call(12, c.callType, QDateTime(QDate(2024, 3, 4), c.call));
    m_engine->AutoUpdateNuvFromLocalVynDb();

    const QVariantMap host = onlyHostRow();
    EXPECT_EQ(host.value("AutoProcessResult").toInt(), c.result) << dump().toStdString();
    // Refused or not, the call-in was handled by the rules.
    EXPECT_EQ(host.value("ProcessedType").toString(), QStringLiteral("A"));

    const QVariantMap row = scheduleRow(kWeek, kMonDay);
    if (c.result == 27) {
        EXPECT_EQ(row, before);
        return;
    }
    EXPECT_EQ(row.value("StartTime").toLongLong(), c.startTime.msecsSinceStartOfDay());
    EXPECT_EQ(row.value("EndTime").toLongLong(), c.endTime.msecsSinceStartOfDay());
    EXPECT_NEAR(row.value("PayHrs").toDouble(), c.payHrs, 1e-9);
    EXPECT_NEAR(row.value("BillingHrs").toDouble(), c.billingHrs, 1e-9);
    EXPECT_EQ(row.value("HrsCalcInd").toString(), QString::fromLatin1(c.hrsCalcInd));
    EXPECT_EQ(row.value("TimeChanged").toString(), QString::fromLatin1(c.timeChanged));
    EXPECT_EQ(row.value("DayOfSch").toInt(), 1);
    EXPECT_EQ(row.value("ShortDay").toString(), QStringLiteral("MON"));
    EXPECT_EQ(row.value(checkIn ? "VynCheckedIn" : "VynCheckedOut").toString(), QStringLiteral("Y"));
    EXPECT_EQ(row.value(checkIn ? "ManualCheckedIn" : "ManualCheckedOut").toString(), QStringLiteral("N"));
    EXPECT_EQ(row.value("ChangedBy").toString(), QStringLiteral("TST01"));
    EXPECT_EQ(row.value("ChangedDt").toLongLong(), CallInTree::storedDate(EncodeDate(2024, 3, 4)));
    EXPECT_EQ(row.value("ChangedTime").toLongLong(), QTime(10, 30).msecsSinceStartOfDay());
    // Only the fields of the update changed.
    QStringList changed;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (row.value(it.key()) != it.value())
            changed << it.key();
    QStringList allowed{"StartTime",       "EndTime",          "PayHrs",         "BillingHrs",   "HrsCalcInd",
                        "TimeChanged",     "CheckInStatus",    "CheckOutStatus", "VynCheckedIn", "VynCheckedOut",
                        "ManualCheckedIn", "ManualCheckedOut", "ChangedBy",      "ChangedDt",    "ChangedTime",
                        "DayCrossOver",    "MonTznId",         "MonStartTime",   "MonEndTime"};
    for (const QString& field : changed)
        EXPECT_TRUE(allowed.contains(field)) << field.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Updates, UpdateTest, ::testing::ValuesIn(updateCases), testing_support::caseName);

// Refusals and failures of the update itself, called on the row as the match leaves it.
class MarkTest : public ScheduleTest {
protected:
    // Stands on the row as the match would, with the current call-in's shift values.
    tb::Table& standOn(const QDate& week, qint32 schId)
    {
        tb::Table& table = *m_dm->SchCurr;
        EXPECT_TRUE(m_dm->OpenSchCurr(&table, m_tree->weekFile(week), m_dm->SchCurrLastUsed));
        table.setIndexName(QStringLiteral("6"));
        EXPECT_TRUE(table.findKey({schId}));
        m_engine->GetMatchedSchVar(table);
        m_dm->CurrSchDate = datetime::fromQDate(week);
        m_dm->CurrCallerIdIsAuth = true;
        m_dm->CurrAutoProcessResult = 17;
        return table;
    }

    callin::ScheduleUpdateFlags moveAndKeep{true, false, true, true};
};

TEST_F(MarkTest, CheckInAfterTheShiftsEndDateIsOutOfRange)
{
    tb::Table& table = standOn(kWeek, kMonDay);
    const QVariantMap before = scheduleRow(kWeek, kMonDay);
    EXPECT_FALSE(m_engine->MarkScheduleAsChecked(table, true, EncodeDateTime(2024, 3, 5, 0, 10, 0, 0), moveAndKeep));
    EXPECT_EQ(m_dm->CurrAutoProcessResult, 25);
    EXPECT_EQ(scheduleRow(kWeek, kMonDay), before);
    EXPECT_EQ(table.state(), tb::Table::State::Browse);
}

TEST_F(MarkTest, MovedStartMayNotLeaveTheRowsWeek)
{
    // Sunday 23:50 to Monday 07:50: a start moved to Monday would belong to the next week's file.
    tb::Table& table = standOn(kWeek, kSunLate);
    const QVariantMap before = scheduleRow(kWeek, kSunLate);
    EXPECT_FALSE(m_engine->MarkScheduleAsChecked(table, true, EncodeDateTime(2024, 3, 11, 0, 10, 0, 0), moveAndKeep));
    EXPECT_EQ(m_dm->CurrAutoProcessResult, 25);
    EXPECT_EQ(scheduleRow(kWeek, kSunLate), before);
}

TEST_F(MarkTest, RoundingThatCrossesMidnightIsOutOfRange)
{
    // A call at 00:01 on the shift's day, 19 minutes before a start of 00:20, rounds with a
    // 30-minute step to 23:50 of the day before.
    tb::Table& table = standOn(kWeek, kMonDay);
    GlbInsSchEarlyRoundedToTime = 30;
    m_dm->CurrStartDateTime = EncodeDateTime(2024, 3, 4, 0, 20, 0, 0);
    const QVariantMap before = scheduleRow(kWeek, kMonDay);
    EXPECT_FALSE(
        m_engine->MarkScheduleAsChecked(table, true, EncodeDateTime(2024, 3, 4, 0, 1, 0, 0), {true, true, true, true}));
    EXPECT_EQ(m_dm->CurrAutoProcessResult, 25);
    EXPECT_EQ(scheduleRow(kWeek, kMonDay), before);
}

TEST_F(MarkTest, LunchOutsideTheMovedShiftIsRefused)
{
    tb::Table& table = standOn(kWeek, kMonDay);
    const QVariantMap before = scheduleRow(kWeek, kMonDay);
    EXPECT_FALSE(m_engine->MarkScheduleAsChecked(table, true, EncodeDateTime(2024, 3, 4, 12, 10, 0, 0), moveAndKeep));
    EXPECT_EQ(m_dm->CurrAutoProcessResult, 26);
    EXPECT_EQ(scheduleRow(kWeek, kMonDay), before);
    EXPECT_EQ(table.state(), tb::Table::State::Browse);
}

TEST_F(MarkTest, ZoneTimesThatCannotBeComputedAreRefused)
{
    useZones(true);
    tb::Table& table = standOn(kWeek, kMonDay);
    table.edit();
    table.fieldByName(QStringLiteral("TznId")).setAsInteger(9); // no such zone
    table.post();
    const QVariantMap before = scheduleRow(kWeek, kMonDay);
    EXPECT_FALSE(m_engine->MarkScheduleAsChecked(table, true, EncodeDateTime(2024, 3, 4, 8, 20, 0, 0), moveAndKeep));
    EXPECT_EQ(m_dm->CurrAutoProcessResult, 28);
    EXPECT_EQ(scheduleRow(kWeek, kMonDay), before);
    EXPECT_EQ(textsOf(tgmsgLogFailMsgWithDesc).filter(QStringLiteral("Schedule TimeZone Id : 9")).size(), 1)
        << dump().toStdString();
}

TEST_F(MarkTest, HostHoursStoredRoundedAreNotARise)
{
    // 8 h 20 min stored as 8.33: the same hours recomputed (8.3333) are no rise, and the
    // indicator (set to "P" for the recalculation without billing) is put back.
    tb::Table& table = standOn(kWeek, kMonDay);
    table.edit();
    table.fieldByName(QStringLiteral("EndTime")).setAsDateTime(EncodeTime(16, 50, 0, 0));
    table.fieldByName(QStringLiteral("PayHrs")).setAsFloat(8.33);
    table.post();
    EXPECT_TRUE(m_engine->MarkScheduleAsChecked(table, true, EncodeDateTime(2024, 3, 4, 8, 0, 0, 0),
                                                {true, false, true, false}));
    const QVariantMap row = scheduleRow(kWeek, kMonDay);
    EXPECT_EQ(row.value("CheckInStatus").toString(), QStringLiteral("C"));
    EXPECT_EQ(row.value("HrsCalcInd").toString(), QStringLiteral("S"));
    EXPECT_NEAR(row.value("PayHrs").toDouble(), 8.0 + 20.0 / 60.0, 1e-9);
}

// Hours that would come out negative (a host row whose lunch ends past the day) fail this one
// call-in: reported, the row untouched and not left in edit, the call-in to a dispatcher.
TEST_F(ScheduleTest, NegativeHoursFailTheOneCallInAndItGoesToADispatcher)
{
    // Thursday 22:00-06:00 with a lunch from 23:00 stored as ending at 35:00 (11:00 of the
    // next day): it passes the lunch check, and the hours would come out negative.
    {
        QVariantMap row = shiftRow(555, 12, 4, QDate(2024, 3, 7), QTime(22, 0), QTime(6, 0));
        row["LunchStartTime"] = EncodeTime(23, 0, 0, 0);
        fixtures::addRows(m_tree->weekFile(kWeek), *tb::catalogue().find(QStringLiteral("ScheduleCurrent")), {row});
        fixtures::Peer peer(m_tree->weekFile(kWeek));
        peer.exec(QStringLiteral("UPDATE data SET LunchEndTime = ?1 WHERE SchId = ?2"), {qint64(35) * 3600000, 555});
    }
    GlbInsSchLateUpdPayEnabled = GlbInsSchLateUpdTimeEnabled = true;
    const QVariantMap before = scheduleRow(kWeek, 555);
    call(12, 1, at(2024, 3, 7, 22, 30));
    call(13, 1, at(2024, 3, 7, 22, 31)); // the next call-in is processed as usual
    m_engine->AutoUpdateNuvFromLocalVynDb();

    const QList<QVariantMap> host = m_tree->hostRows(QStringLiteral("VynlineMaster"));
    ASSERT_EQ(host.size(), 2) << dump().toStdString();
    EXPECT_EQ(host.first().value("AutoProcessResult").toInt(), 29);
    EXPECT_EQ(host.first().value("Status").toString() + host.first().value("ProcessedType").toString(),
              QStringLiteral("OM"));
    EXPECT_EQ(scheduleRow(kWeek, 555), before);
    EXPECT_TRUE(m_tree->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());
    const QStringList failures = textsOf(tgmsgLogFailMsgWithDesc).filter(QStringLiteral("MarkScheduleAsChecked"));
    ASSERT_EQ(failures.size(), 1) << dump().toStdString();
    EXPECT_TRUE(failures.first().contains(QStringLiteral("(SchRtns) Error"))) << failures.first().toStdString();
    EXPECT_TRUE(textsOf(tgmsgDoCriticalError).isEmpty());
    EXPECT_EQ(m_dm->SchCurr->state(), tb::Table::State::Browse);
}

// A database failure other than a lock (here the host's own trigger refusing the update) is
// never an automatic success: the call-in goes to a dispatcher and the failure is raised.
TEST_F(ScheduleTest, OtherDatabaseFailureGoesToADispatcher)
{
    {
        fixtures::Peer peer(m_tree->weekFile(kWeek));
        peer.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON data BEGIN SELECT RAISE(ABORT, 'refused'); "
                                 "END"));
    }
    const QVariantMap before = scheduleRow(kWeek, kMonDay);
    call(12, 1, at(2024, 3, 4, 8, 5));
    m_engine->AutoUpdateNuvFromLocalVynDb();

    const QVariantMap host = onlyHostRow();
    EXPECT_EQ(host.value("AutoProcessResult").toInt(), 29);
    EXPECT_EQ(host.value("Status").toString() + host.value("ProcessedType").toString(), QStringLiteral("OM"));
    EXPECT_EQ(scheduleRow(kWeek, kMonDay), before);
    EXPECT_EQ(textsOf(tgmsgDoCriticalError), QStringList{QStringLiteral("Error Posting to Schedule Database")});
    EXPECT_EQ(
        textsOf(tgmsgLogFailMsgWithDesc).filter(QStringLiteral("Exception Error in MarkScheduleAsChecked : ")).size(),
        1)
        << dump().toStdString();
    EXPECT_EQ(m_dm->SchCurr->state(), tb::Table::State::Browse);
    EXPECT_TRUE(m_tree->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());
}

// Another program holds the week file: the pass ends, the call-in waits, nothing is marked, and
// the next pass handles it once.
TEST_F(ScheduleTest, LockedScheduleFileKeepsTheCallInForTheNextPass)
{
    tb::setBusyTimeout(300);
    call(12, 1, at(2024, 3, 4, 8, 5));
    {
        LockHolder lock(m_tree->weekFile(kWeek));
        m_engine->AutoUpdateNuvFromLocalVynDb();
        EXPECT_TRUE(m_tree->hostRows(QStringLiteral("VynlineMaster")).isEmpty()) << dump().toStdString();
        EXPECT_EQ(m_tree->localRows(QStringLiteral("LocalVYNMaster")).size(), 1);
        EXPECT_EQ(textsOf(tgmsgLogFailMsgWithDesc)
                      .filter(QStringLiteral("Error Posting to Schedule (MarkScheduleAsChecked) Database .. System "
                                             "Busy or record Locked"))
                      .size(),
                  1)
            << dump().toStdString();
    }
    m_engine->AutoUpdateNuvFromLocalVynDb();
    EXPECT_EQ(onlyHostRow().value("AutoProcessResult").toInt(), 16);
    EXPECT_EQ(checkedRows(), QStringList{QStringLiteral("0304/101 in")});
}

} // namespace
