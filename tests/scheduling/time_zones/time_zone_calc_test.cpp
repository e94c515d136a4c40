/*
 * Tests the time-zone calculator that converts dates and times between a schedule's zone, the
 * dispatch zone and universal time, and writes dispatch-zone copies of a schedule row's times. A
 * fixture builds a TimeZoneMaster table of offsets, signs and summer-time regions in a temporary
 * folder; each TzTimeZoneCalc accepts a dispatch zone id and a schedule zone id through
 * IsDispatchTznIdOk and IsScheduleTznIdOk before its conversions use them. Parameterised cases
 * drive the three conversion routines on plain offsets and around the 2024 summer-time changes,
 * approximations included. Further tests cover rounding at midnight, the disabled mode, failed
 * checks and their messages, how the zone table is opened, and CalculateTznVars on a schedule row.
 */
#include "scheduling/time_zone_calc.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>

#include <QDate>
#include <QTime>

#include "common/datetime.h"
#include "database/table_catalogue.h"
#include "platform/tables/error.h"
#include "platform/tables/field.h"
#include "platform/tables/session.h"
#include "platform/tables/table.h"
#include "tests/fixtures/table_fixtures.h"
#include "tests/support/case_names.h"

namespace {

// Rows of the case tables show by their names in failure messages.
using testing_support::PrintTo;

// "yyyy-mm-dd hh:nn" or "yyyy-mm-dd hh:nn:ss", read without any time-zone rules.
TDateTime dt(const char* text)
{
    // The text must hold a space between date and time; parts.at(1) needs both halves.
    const QStringList parts = QString::fromLatin1(text).split(QLatin1Char(' '));
    const QDate date = QDate::fromString(parts.at(0), QStringLiteral("yyyy-MM-dd"));
    // The form with seconds is tried first; a text without seconds fails it and falls back to
    // "hh:mm".
    QTime time = QTime::fromString(parts.at(1), QStringLiteral("hh:mm:ss"));
    if (!time.isValid())
        time = QTime::fromString(parts.at(1), QStringLiteral("hh:mm"));
    // A bad text is reported but a value is still returned, so the case fails instead of the test
    // stopping.
    EXPECT_TRUE(date.isValid() && time.isValid()) << text;
    // Day number and day fraction add to one TDateTime.
    return datetime::fromQDate(date) + datetime::fromQTime(time);
}

// A result pair as text; the day must be whole and the time a time of day.
QString text(TDateTime date, TDateTime time)
{
    // The routines return the day and the time apart; these checks fail a result whose day carries
    // a fraction or whose time falls outside one day.
    EXPECT_EQ(date, std::trunc(date));
    EXPECT_GE(time, 0.0);
    EXPECT_LT(time, 1.0);
    // The output always has seconds, so expected texts end in ":00" even for whole minutes.
    return FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), date + time);
}

// The ids of the host's zones below, named by what each zone is there to show.
enum ZoneId : int {
    kPlusFive = 1,
    kPlusThree = 2,
    kEastern = 3, // eastern North America, with summer time
    kWestern = 4, // western North America, with summer time
    kPlusFiveThirty = 5,
    kMinusThreeThirty = 6,       // with summer time
    kUnsignedFive = 7,           // no sign: behind universal time
    kBadRegion = 8,              // a region that is not one
    kPlusNineThirtyNoRegion = 9, // empty region: no summer time
    kMinusFive = 10,
    kOverADay = 11,        // stored as a day and 3 hours by another program
    kEasternByNumber = 13, // the eastern zone again, region given as a number
    kUtc = 14,
    kPlusFour = 15,
    kPlusSixThirty = 16,
    // No row has this id; it produces the "not valid" and "not found" messages.
    kNotInTable = 999,
};

// The sign is stored as written, the empty sign included, and the region is the DayLightSaving
// column's text.
struct Zone {
    ZoneId id;
    const char* sign;
    int hours;
    int minutes;
    const char* region;
};

// Zones of the host's table; offsets are hours:minutes from universal time.
const Zone hostZones[] = {
    {kPlusFive, "+", 5, 0, "N"},
    {kPlusThree, "+", 3, 0, "N"},
    {kEastern, "-", 5, 0, "Y"}, // eastern North America
    {kWestern, "-", 8, 0, "Y"}, // western North America
    {kPlusFiveThirty, "+", 5, 30, "N"},
    {kMinusThreeThirty, "-", 3, 30, "Y"},
    {kUnsignedFive, "", 5, 0, "N"},            // no sign: behind universal time
    {kBadRegion, "-", 5, 0, "North"},          // not a region
    {kPlusNineThirtyNoRegion, "+", 9, 30, ""}, // empty region: no summer time
    {kMinusFive, "-", 5, 0, "N"},
    {kOverADay, "+", 3, 0, "N"},        // stored as a day and 3 hours by another program (below)
    {kEasternByNumber, "-", 5, 0, "1"}, // the eastern zone again, region given as a number
    {kUtc, "+", 0, 0, "0"},
    {kPlusFour, "+", 4, 0, "N"},
    {kPlusSixThirty, "+", 6, 30, "N"},
};

class TimeZoneCalcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The catalogue has to be registered before findTableDef looks up the TimeZoneMaster
        // definition below.
        database::registerTableCatalogue();
        m_folder = testing_support::makeTempDir();
        QList<QVariantMap> rows;
        for (const Zone& z : hostZones) {
            // Each zone becomes a row whose code is "Z" plus the id and whose GmtOffset is a day
            // fraction from EncodeTime.
            rows.append({{QStringLiteral("TznID"), z.id},
                         {QStringLiteral("TznCode"), QStringLiteral("Z%1").arg(z.id)},
                         {QStringLiteral("GmtOffsetSign"), QString::fromLatin1(z.sign)},
                         {QStringLiteral("GmtOffset"), EncodeTime(z.hours, z.minutes, 0, 0)},
                         {QStringLiteral("DayLightSaving"), QString::fromLatin1(z.region)}});
        }
        m_zonePath = fixtures::createTable(m_folder, *database::findTableDef(QStringLiteral("TimeZoneMaster")), rows);
        // The peer writes straight into the stored data: 27 × 3600 × 1000 = 97,200,000 ms, a day
        // and 3 hours; OffsetOverADayIsCut shows that only the 3 hours count.
        fixtures::Peer(m_zonePath)
            .exec(QStringLiteral("UPDATE data SET GmtOffset = ?1 WHERE TznID = ?2"),
                  {qint64(27) * 3600 * 1000, int(kOverADay)});
    }

    // The true argument turns time zones on; the folder is where the calculator looks for the zone
    // table.
    std::unique_ptr<TzTimeZoneCalc> enabledCalc(qint32 companyRegion = 0)
    {
        return std::make_unique<TzTimeZoneCalc>(true, companyRegion, m_folder);
    }

    // Accepts both zones; fails the test when either check fails.
    std::unique_ptr<TzTimeZoneCalc> calcFor(int dispatch, int schedule)
    {
        auto calc = enabledCalc();
        // EXPECT rather than ASSERT, so a refused zone still returns the calculator; ErrorMsg
        // explains the refusal in the failure text.
        EXPECT_TRUE(calc->IsDispatchTznIdOk(dispatch)) << calc->ErrorMsg().toStdString();
        EXPECT_TRUE(calc->IsScheduleTznIdOk(schedule)) << calc->ErrorMsg().toStdString();
        return calc;
    }

    // Finds the calculator's table among the session's tables by name; nullptr when none is
    // registered, as after the calculator is destroyed.
    static tb::Table* zoneTable()
    {
        for (tb::Table* table : tb::session().tables()) {
            if (table->tableName() == QLatin1String("TimeZoneMaster"))
                return table;
        }
        return nullptr;
    }

    QString m_folder;
    QString m_zonePath;
};

// ToDispatch runs CalcMonDateAndTime (schedule-zone time in, dispatch-zone time out), ToSchedule
// runs CalcActualDateAndTime (the reverse), FromUtc runs ConvertUTCtoDispatchTZDateAndTime.
enum class Direction { ToDispatch, ToSchedule, FromUtc };

struct Conversion {
    const char* name;
    int dispatch;
    int schedule;
    Direction direction;
    const char* in;
    const char* out;
};

// gtest calls this to print a failing case's name, input and expected result.
void PrintTo(const Conversion& c, std::ostream* os)
{
    *os << c.name << ": " << c.in << " -> " << c.out;
}

class TimeZoneConversion : public TimeZoneCalcTest, public ::testing::WithParamInterface<Conversion> {};

TEST_P(TimeZoneConversion, GivesTheExpectedLocalTime)
{
    const Conversion c = GetParam();
    auto calc = calcFor(c.dispatch, c.schedule);
    const TDateTime in = dt(c.in);
    // The outputs start at -1, so a routine that writes nothing cannot pass.
    TDateTime date = -1, time = -1;
    bool ok = false;
    switch (c.direction) {
    case Direction::ToDispatch:
        ok = calc->CalcMonDateAndTime(date, time, DateOf(in), TimeOf(in));
        break;
    case Direction::ToSchedule:
        ok = calc->CalcActualDateAndTime(date, time, DateOf(in), TimeOf(in));
        break;
    case Direction::FromUtc:
        ok = calc->ConvertUTCtoDispatchTZDateAndTime(date, time, DateOf(in), TimeOf(in));
        break;
    }
    EXPECT_TRUE(ok);
    EXPECT_EQ(text(date, time), QString::fromLatin1(c.out));
}

// Traced: AheadToAhead, 10:00 at +3 is 07:00 universal and 12:00 at +5. EmptySignIsBehind, 10:00
// at the unsigned 5 is 15:00 universal, 20:00 at +5. HalfHourBehindInSummer, -3:30 with summer
// time is -2:30, so 10:00 is 12:30 universal and 18:00 at +5:30. OffsetOverADayIsCut gives the
// same result as AheadToAhead because only 3 of the 27 hours count.
const Conversion plainConversions[] = {
    {"AheadToAhead", kPlusFive, kPlusThree, Direction::ToDispatch, "2024-01-15 10:00", "2024-01-15 12:00:00"},
    {"AheadToAheadBack", kPlusFive, kPlusThree, Direction::ToSchedule, "2024-01-15 12:00", "2024-01-15 10:00:00"},
    {"PastMidnight", kPlusFive, kPlusThree, Direction::ToDispatch, "2024-01-15 23:30", "2024-01-16 01:30:00"},
    {"BackBeforeMidnight", kPlusFive, kPlusThree, Direction::ToSchedule, "2024-01-16 01:30", "2024-01-15 23:30:00"},
    {"IntoAHalfHourZone", kPlusFiveThirty, kMinusFive, Direction::ToDispatch, "2024-01-15 10:00",
     "2024-01-15 20:30:00"},
    {"OutOfAHalfHourZone", kPlusFiveThirty, kMinusFive, Direction::ToSchedule, "2024-01-15 20:30",
     "2024-01-15 10:00:00"},
    {"HalfHourBehindInWinter", kPlusFiveThirty, kMinusThreeThirty, Direction::ToDispatch, "2024-01-15 10:00",
     "2024-01-15 19:00:00"},
    {"HalfHourBehindInSummer", kPlusFiveThirty, kMinusThreeThirty, Direction::ToDispatch, "2024-07-15 10:00",
     "2024-07-15 18:00:00"},
    {"HalfHourBehindInSummerBack", kPlusFiveThirty, kMinusThreeThirty, Direction::ToSchedule, "2024-07-15 18:00",
     "2024-07-15 10:00:00"},
    {"HalfHourBehindDispatchInWinter", kMinusThreeThirty, kPlusFiveThirty, Direction::ToDispatch, "2024-01-15 19:00",
     "2024-01-15 10:00:00"},
    {"NineAndAHalfAheadWithoutSummerTime", kPlusNineThirtyNoRegion, kUtc, Direction::ToDispatch, "2024-07-01 00:00",
     "2024-07-01 09:30:00"},
    {"HalfHourZoneFromUtc", kPlusNineThirtyNoRegion, kUtc, Direction::FromUtc, "2024-07-01 20:45",
     "2024-07-02 06:15:00"},
    {"EmptySignIsBehind", kPlusFive, kUnsignedFive, Direction::ToDispatch, "2024-01-15 10:00", "2024-01-15 20:00:00"},
    {"MinusSignIsBehind", kPlusFive, kMinusFive, Direction::ToDispatch, "2024-01-15 10:00", "2024-01-15 20:00:00"},
    {"EmptySignDispatchFromUtc", kUnsignedFive, kUtc, Direction::FromUtc, "2024-01-15 15:00", "2024-01-15 10:00:00"},
    {"EmptySignDispatchToSchedule", kUnsignedFive, kUtc, Direction::ToSchedule, "2024-01-15 10:00",
     "2024-01-15 15:00:00"},
    {"OffsetOverADayIsCut", kPlusFive, kOverADay, Direction::ToDispatch, "2024-01-15 10:00", "2024-01-15 12:00:00"},
    {"WestToEastInSummer", kEastern, kWestern, Direction::ToDispatch, "2024-07-15 09:00", "2024-07-15 12:00:00"},
    {"EastToWestInSummer", kEastern, kWestern, Direction::ToSchedule, "2024-07-15 12:00", "2024-07-15 09:00:00"},
    {"EastFromUtcInSummer", kEastern, kWestern, Direction::FromUtc, "2024-07-15 16:00", "2024-07-15 12:00:00"},
    {"EastFromUtcInWinter", kEastern, kWestern, Direction::FromUtc, "2024-01-15 16:00", "2024-01-15 11:00:00"},
};

// Each row of the table becomes one instance of GivesTheExpectedLocalTime.
INSTANTIATE_TEST_SUITE_P(Plain, TimeZoneConversion, ::testing::ValuesIn(plainConversions), testing_support::caseName);

// The minutes around the changes of 2024 (10 March and 3 November, 02:00 local), with the
// calculator's approximations kept: a dispatch zone's summer time is judged at its standard
// time, or at universal standard time going to the schedule zone, and a schedule zone's at the
// input time.
const Conversion changeConversions[] = {
    {"SpringUtcBeforeTheChange", kEastern, kUtc, Direction::FromUtc, "2024-03-10 06:59", "2024-03-10 01:59:00"},
    {"SpringUtcAtTheChange", kEastern, kUtc, Direction::FromUtc, "2024-03-10 07:00", "2024-03-10 03:00:00"},
    {"AutumnUtcAnHourBefore", kEastern, kUtc, Direction::FromUtc, "2024-11-03 05:59", "2024-11-03 01:59:00"},
    {"AutumnUtcRepeatedHourCountsAsSummer", kEastern, kUtc, Direction::FromUtc, "2024-11-03 06:00",
     "2024-11-03 02:00:00"},
    {"AutumnUtcLastSecondOfSummer", kEastern, kUtc, Direction::FromUtc, "2024-11-03 06:59:59", "2024-11-03 02:59:59"},
    {"AutumnUtcAtTheChange", kEastern, kUtc, Direction::FromUtc, "2024-11-03 07:00", "2024-11-03 02:00:00"},
    {"SpringWestBeforeTheEasternChange", kEastern, kWestern, Direction::ToDispatch, "2024-03-09 22:59",
     "2024-03-10 01:59:00"},
    {"SpringWestAtTheEasternChange", kEastern, kWestern, Direction::ToDispatch, "2024-03-09 23:00",
     "2024-03-10 03:00:00"},
    {"SpringWestBeforeItsOwnChange", kEastern, kWestern, Direction::ToDispatch, "2024-03-10 01:59",
     "2024-03-10 05:59:00"},
    {"SpringWestAtItsOwnChange", kEastern, kWestern, Direction::ToDispatch, "2024-03-10 02:00", "2024-03-10 05:00:00"},
    {"SpringWestAfterItsOwnChange", kEastern, kWestern, Direction::ToDispatch, "2024-03-10 03:00",
     "2024-03-10 06:00:00"},
    {"AutumnWestBeforeTheEasternChange", kEastern, kWestern, Direction::ToDispatch, "2024-11-02 22:59",
     "2024-11-03 01:59:00"},
    {"AutumnWestInTheRepeatedHour", kEastern, kWestern, Direction::ToDispatch, "2024-11-02 23:00",
     "2024-11-03 02:00:00"},
    {"AutumnWestBeforeItsOwnChange", kEastern, kWestern, Direction::ToDispatch, "2024-11-03 01:59",
     "2024-11-03 03:59:00"},
    {"AutumnWestAtItsOwnChange", kEastern, kWestern, Direction::ToDispatch, "2024-11-03 02:00", "2024-11-03 05:00:00"},
    {"SpringEastJudgedAtUtcStandardTime", kEastern, kWestern, Direction::ToSchedule, "2024-03-09 20:59",
     "2024-03-09 17:59:00"},
    {"SpringEastFiveHoursEarly", kEastern, kWestern, Direction::ToSchedule, "2024-03-09 21:00", "2024-03-09 17:00:00"},
    {"SpringWestJudgedAtTheEasternInput", kEastern, kWestern, Direction::ToSchedule, "2024-03-10 02:00",
     "2024-03-09 23:00:00"},
    {"AutumnEastBeforeUtcStandardTwo", kEastern, kWestern, Direction::ToSchedule, "2024-11-02 20:59",
     "2024-11-02 17:59:00"},
    {"AutumnEastAtUtcStandardTwo", kEastern, kWestern, Direction::ToSchedule, "2024-11-02 21:00",
     "2024-11-02 19:00:00"},
    {"AutumnWestJudgedAtTheEasternInput", kEastern, kWestern, Direction::ToSchedule, "2024-11-03 00:59",
     "2024-11-02 22:59:00"},
    {"AutumnWestAfterTheEasternInputLeftSummer", kEastern, kWestern, Direction::ToSchedule, "2024-11-03 02:00",
     "2024-11-02 23:00:00"},
    {"NoSummerTimeRegionHasNoJump", kPlusFiveThirty, kUtc, Direction::FromUtc, "2024-03-10 06:59",
     "2024-03-10 12:29:00"},
    {"NoSummerTimeRegionHasNoJumpAtTheChange", kPlusFiveThirty, kUtc, Direction::FromUtc, "2024-03-10 07:00",
     "2024-03-10 12:30:00"},
    {"NoSummerTimeRegionInJuly", kPlusFiveThirty, kUtc, Direction::FromUtc, "2024-07-15 12:00", "2024-07-15 17:30:00"},
};

// Traced: SpringUtcAtTheChange, 07:00 universal is 02:00 eastern standard, judged summer, so
// 03:00; 06:59 gives 01:59 standard, not summer. AutumnUtcRepeatedHourCountsAsSummer, 06:00 is
// 01:00 standard, still summer, so 02:00. SpringWestAtItsOwnChange, western 02:00 is summer at the
// input, so 09:00 universal, 04:00 eastern standard, summer, 05:00. SpringEastFiveHoursEarly,
// eastern 21:00 plus 5 is 02:00 universal standard on 03-10, judged summer, so 01:00 universal;
// western, judged at the input 21:00 on 03-09, is winter, giving 17:00.
INSTANTIATE_TEST_SUITE_P(AroundTheChanges, TimeZoneConversion, ::testing::ValuesIn(changeConversions),
                         testing_support::caseName);

TEST_F(TimeZoneCalcTest, NearAChangeTheTwoDirectionsAreNotInverses)
{
    auto calc = calcFor(kEastern, kWestern);
    TDateTime date = 0, time = 0;
    // Western 00:59 on 03-10 is winter, so 08:59 universal; eastern 03:59 standard is summer, so
    // 04:59.
    calc->CalcMonDateAndTime(date, time, EncodeDate(2024, 3, 10), EncodeTime(0, 59, 0, 0));
    EXPECT_EQ(text(date, time), QStringLiteral("2024-03-10 04:59:00"));
    // Back: 04:59 plus 5 is 09:59 universal standard, summer, so 08:59 universal; western judged
    // at the input 04:59 is summer, -7, giving 01:59, not the 00:59 that went in.
    calc->CalcActualDateAndTime(date, time, date, time);
    EXPECT_EQ(text(date, time), QStringLiteral("2024-03-10 01:59:00"));
}

TEST_F(TimeZoneCalcTest, EqualZoneIdsCopyEvenAcrossAChange)
{
    const TDateTime inDate = EncodeDate(2024, 3, 10);
    // 02:30 on the spring change day is a time eastern clocks skip; equal ids still return it
    // unchanged in both directions.
    const TDateTime inTime = EncodeTime(2, 30, 0, 0);
    {
        auto calc = calcFor(kEastern, kEastern);
        TDateTime date = 0, time = 0;
        calc->CalcMonDateAndTime(date, time, inDate, inTime);
        EXPECT_EQ(date, inDate);
        EXPECT_EQ(time, inTime);
        calc->CalcActualDateAndTime(date, time, inDate, inTime);
        EXPECT_EQ(date, inDate);
        EXPECT_EQ(time, inTime);
    }
    // Another id with the same offset still goes through both summer-time corrections.
    auto calc = calcFor(kEastern, kEasternByNumber);
    TDateTime date = 0, time = 0;
    calc->CalcMonDateAndTime(date, time, inDate, inTime);
    // Region "1" judged at the input 02:30 is summer, so 06:30 universal; eastern 01:30 standard
    // is not summer, leaving 01:30.
    EXPECT_EQ(text(date, time), QStringLiteral("2024-03-10 01:30:00"));
}

TEST_F(TimeZoneCalcTest, UtcConversionRollsTheLastFractionOfADayOver)
{
    auto calc = calcFor(kPlusFive, kPlusFive);
    TDateTime date = 0, time = 0;
    // 18:59:59.5 universal at +5 is 23:59:59.5 local, inside the day's last fraction, so the
    // result rolls to 2025-01-01 with the time exactly 0.00001.
    calc->ConvertUTCtoDispatchTZDateAndTime(date, time, EncodeDate(2024, 12, 31), EncodeTime(18, 59, 59, 500));
    EXPECT_EQ(date, EncodeDate(2025, 1, 1));
    EXPECT_EQ(time, 0.00001);

    // A whole second is outside that last fraction, so 23:59:59 stays on 2024-12-31.
    calc->ConvertUTCtoDispatchTZDateAndTime(date, time, EncodeDate(2024, 12, 31), EncodeTime(18, 59, 59, 0));
    EXPECT_EQ(date, EncodeDate(2024, 12, 31));
    EXPECT_EQ(time, EncodeTime(23, 59, 59, 0));
}

TEST_F(TimeZoneCalcTest, ResultsAtMidnightBelongToTheirDay)
{
    // Offsets whose day fractions add up to a hair short of midnight: the result is that day
    // at 00:00, not the day before at 23:59:59.999...
    struct Case {
        int dispatch;
        int schedule;
    };
    // Each pair's offsets differ by one hour, so 01:00 in the schedule zone is 00:00 in the
    // dispatch zone.
    for (const Case c : {Case{kPlusFour, kPlusFive}, Case{kPlusFiveThirty, kPlusSixThirty}}) {
        SCOPED_TRACE(testing::Message() << c.dispatch << " from " << c.schedule);
        auto calc = calcFor(c.dispatch, c.schedule);
        TDateTime date = 0, time = 0;
        // 01:00 at +5 is 20:00 universal on 01-14, and +4 gives 00:00 on 01-15.
        calc->CalcMonDateAndTime(date, time, EncodeDate(2024, 1, 15), EncodeTime(1, 0, 0, 0));
        EXPECT_EQ(date, EncodeDate(2024, 1, 15));
        EXPECT_EQ(time, 0.0);
        // Back, 00:00 at +4 is 01:00 at +5 on the same day.
        calc->CalcActualDateAndTime(date, time, EncodeDate(2024, 1, 15), 0.0);
        EXPECT_EQ(date, EncodeDate(2024, 1, 15));
        EXPECT_EQ(time, EncodeTime(1, 0, 0, 0));
    }

    // The same from universal time: local midnight (here reached through the summer-time hour)
    // is that day at 00:00, not a hair short of it and so pushed on by the last-fraction rule.
    auto calc = calcFor(kEastern, kUtc);
    TDateTime date = 0, time = 0;
    // 04:00 universal on 11-02 is 23:00 eastern standard on 11-01, judged summer, so 00:00 on
    // 11-02.
    calc->ConvertUTCtoDispatchTZDateAndTime(date, time, EncodeDate(2024, 11, 2), EncodeTime(4, 0, 0, 0));
    EXPECT_EQ(date, EncodeDate(2024, 11, 2));
    EXPECT_EQ(time, 0.0);
}

TEST_F(TimeZoneCalcTest, DisabledTimeZonesUseNoTableAndOnlyTheCompanyRegion)
{
    // Counting the session's tables shows that the disabled calculator registers no zone table.
    const int tablesBefore = tb::session().tables().size();
    TzTimeZoneCalc calc(false, 1, m_folder + QStringLiteral("/missing"));
    // Before any check the region reads 0; the company region 1 given to the constructor shows
    // only after the checks below.
    EXPECT_EQ(calc.SysDaylightSavingRegion(), 0);
    // Disabled, any id passes, even one not in the table, and no error text is set.
    EXPECT_TRUE(calc.IsDispatchTznIdOk(12345));
    EXPECT_TRUE(calc.IsScheduleTznIdOk(-7));
    EXPECT_TRUE(calc.ErrorMsg().isEmpty());
    EXPECT_EQ(calc.SysDaylightSavingRegion(), 1);
    EXPECT_EQ(tb::session().tables().size(), tablesBefore);

    const TDateTime inDate = EncodeDate(2024, 7, 15);
    const TDateTime inTime = EncodeTime(12, 0, 0, 0);
    TDateTime date = 0, time = 0;
    // Both local conversions copy date and time unchanged.
    calc.CalcMonDateAndTime(date, time, inDate, inTime);
    EXPECT_EQ(date, inDate);
    EXPECT_EQ(time, inTime);
    calc.CalcActualDateAndTime(date, time, inDate, inTime);
    EXPECT_EQ(date, inDate);
    EXPECT_EQ(time, inTime);

    // July 12:00 universal becomes 13:00: only region 1's summer hour is added, no offset; in
    // January it stays 12:00.
    calc.ConvertUTCtoDispatchTZDateAndTime(date, time, inDate, inTime);
    EXPECT_EQ(text(date, time), QStringLiteral("2024-07-15 13:00:00"));
    calc.ConvertUTCtoDispatchTZDateAndTime(date, time, EncodeDate(2024, 1, 15), inTime);
    EXPECT_EQ(text(date, time), QStringLiteral("2024-01-15 12:00:00"));

    TzTimeZoneCalc withoutRegion(false, 0, QString());
    // With company region 0 and no folder the check still passes, and even July stays 12:00.
    EXPECT_TRUE(withoutRegion.IsDispatchTznIdOk(kPlusFive));
    withoutRegion.ConvertUTCtoDispatchTZDateAndTime(date, time, inDate, inTime);
    EXPECT_EQ(text(date, time), QStringLiteral("2024-07-15 12:00:00"));
}

TEST_F(TimeZoneCalcTest, DispatchCheckFailuresSayWhy)
{
    auto calc = enabledCalc(0);
    ASSERT_TRUE(calc->IsDispatchTznIdOk(kEastern));
    EXPECT_EQ(calc->SysDaylightSavingRegion(), 1); // the zone's region replaces the company's

    // A refused id leaves its message and sets the region back to 0.
    EXPECT_FALSE(calc->IsDispatchTznIdOk(kNotInTable));
    EXPECT_EQ(calc->ErrorMsg(),
              QStringLiteral("DispatchTimeZone variable in NuvSys.inifile : 999 is not a valid TimeZone Id"));
    EXPECT_EQ(calc->SysDaylightSavingRegion(), 0);

    // Eastern is accepted again so the region is 1 before the bad-region check, which then sets it
    // to 0.
    ASSERT_TRUE(calc->IsDispatchTznIdOk(kEastern));
    EXPECT_FALSE(calc->IsDispatchTznIdOk(kBadRegion));
    EXPECT_EQ(
        calc->ErrorMsg(),
        QStringLiteral("DispatchTimeZone variable in NuvSys.ini file : 8 points to an a timezone record containing "
                       " an invalid Daylight Saving Region :North"));
    EXPECT_EQ(calc->SysDaylightSavingRegion(), 0);

    // A negative id gives the same message as an id not in the table.
    EXPECT_FALSE(calc->IsDispatchTznIdOk(-1));
    EXPECT_EQ(calc->ErrorMsg(),
              QStringLiteral("DispatchTimeZone variable in NuvSys.inifile : -1 is not a valid TimeZone Id"));

    EXPECT_TRUE(calc->IsDispatchTznIdOk(kPlusFive));
    // A successful check clears the earlier error text.
    EXPECT_TRUE(calc->ErrorMsg().isEmpty());
}

TEST_F(TimeZoneCalcTest, ScheduleCheckFailuresSayWhyAndKeepTheLastZone)
{
    auto calc = calcFor(kPlusFive, kPlusThree);
    // A refused schedule zone reports the id it was given.
    EXPECT_FALSE(calc->IsScheduleTznIdOk(kNotInTable));
    EXPECT_EQ(calc->ErrorMsg(), QStringLiteral("Schedule TimeZone Id : 999 not found in the TimeZone file"));

    // The zone accepted before still converts.
    TDateTime date = 0, time = 0;
    // The earlier +3 schedule zone still converts: 10:00 at +3 is 12:00 at +5.
    calc->CalcMonDateAndTime(date, time, EncodeDate(2024, 1, 15), EncodeTime(10, 0, 0, 0));
    EXPECT_EQ(text(date, time), QStringLiteral("2024-01-15 12:00:00"));

    EXPECT_FALSE(calc->IsScheduleTznIdOk(kBadRegion));
    EXPECT_EQ(calc->ErrorMsg(), QStringLiteral("Schedule TimeZone Id : 8 points to an a timezone record containing "
                                               " an invalid Daylight Saving Region :North"));
    // A bad region in the schedule zone also sets the region to 0.
    EXPECT_EQ(calc->SysDaylightSavingRegion(), 0);
}

TEST_F(TimeZoneCalcTest, TableOpensAtTheFirstCheckAndItsFailuresPassToTheCaller)
{
    struct Case {
        const char* name;
        QString folder;
        int status;
    };
    const QString empty = testing_support::makeTempDir();
    const Case cases[] = {
        {"folder missing", m_folder + QStringLiteral("/missing"), tb::StatusFolderMissing},
        {"file missing", empty, tb::StatusFileMissing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TzTimeZoneCalc calc(true, 0, c.folder); // creating opens nothing
        try {
            // The first check opens the table, and its tb::Error reaches the caller with its
            // status: StatusFolderMissing for the absent folder, StatusFileMissing for the empty
            // one.
            calc.IsDispatchTznIdOk(kPlusFive);
            ADD_FAILURE() << "no table error";
        } catch (const tb::Error& e) {
            EXPECT_EQ(e.status(), c.status) << e.message().toStdString();
        }
    }
}

TEST_F(TimeZoneCalcTest, TableIsOpenedReadOnlyAndNeverWritten)
{
    const auto rowsNow = [this] {
        return fixtures::Peer(m_zonePath).exec(QStringLiteral("SELECT * FROM data ORDER BY TznID"));
    };
    // Rows and file bytes are taken before the calculator exists so that both can be compared at
    // the end.
    const QList<QVariantList> rowsBefore = rowsNow();
    const QByteArray bytesBefore = testing_support::readFile(m_zonePath);
    {
        auto calc = enabledCalc(1);
        // The table is registered with the session once the calculator exists, yet not yet active.
        ASSERT_NE(zoneTable(), nullptr);
        EXPECT_FALSE(zoneTable()->active()); // opened by the first check, not before
        ASSERT_TRUE(calc->IsDispatchTznIdOk(kEastern));
        ASSERT_TRUE(calc->IsScheduleTznIdOk(kMinusThreeThirty));
        // A refused check is included to show that a failure writes nothing either.
        EXPECT_FALSE(calc->IsScheduleTznIdOk(kBadRegion));
        TDateTime date = 0, time = 0;
        calc->CalcMonDateAndTime(date, time, EncodeDate(2024, 7, 1), EncodeTime(8, 0, 0, 0));

        tb::Table* table = zoneTable();
        ASSERT_NE(table, nullptr);
        EXPECT_TRUE(table->active());
        EXPECT_TRUE(table->readOnly());
        // The table is open on index "0".
        EXPECT_EQ(table->indexName(), QStringLiteral("0"));
        try {
            // An edit on the read-only table raises tb::Error with StatusReadOnly.
            table->edit();
            ADD_FAILURE() << "the zone table took an edit";
        } catch (const tb::Error& e) {
            EXPECT_EQ(e.status(), tb::StatusReadOnly);
        }
    }
    // Destroying the calculator at the end of the block takes the table out of the session.
    EXPECT_EQ(zoneTable(), nullptr); // closed and freed with the calculator
    EXPECT_EQ(rowsNow(), rowsBefore);
    EXPECT_EQ(testing_support::readFile(m_zonePath), bytesBefore);
}

// The dispatch zone a schedule row held before it was calculated (no zone of the table).
constexpr int kStaleMonZone = 77;

// A schedule row of the host's current week, positioned and in edit as the caller hands it.
class CalculateTznVarsTest : public TimeZoneCalcTest {
protected:
    void SetUp() override
    {
        TimeZoneCalcTest::SetUp();
        // One row, SchId 1, in zone +3 from 20:00 to 23:30 on 2024-07-01; its Mon fields hold
        // values from 2000 and zone 77, so any write shows.
        m_schedulePath = fixtures::createTable(m_folder, *database::findTableDef(QStringLiteral("ScheduleCurrent")),
                                               {{{QStringLiteral("SchId"), 1},
                                                 {QStringLiteral("TznId"), int(kPlusThree)},
                                                 {QStringLiteral("StartDate"), EncodeDate(2024, 7, 1)},
                                                 {QStringLiteral("StartTime"), EncodeTime(20, 0, 0, 0)},
                                                 {QStringLiteral("EndDate"), EncodeDate(2024, 7, 1)},
                                                 {QStringLiteral("EndTime"), EncodeTime(23, 30, 0, 0)},
                                                 {QStringLiteral("MonTznId"), kStaleMonZone},
                                                 {QStringLiteral("MonStartDate"), EncodeDate(2000, 1, 1)},
                                                 {QStringLiteral("MonStartTime"), EncodeTime(1, 0, 0, 0)},
                                                 {QStringLiteral("MonEndDate"), EncodeDate(2000, 1, 1)},
                                                 {QStringLiteral("MonEndTime"), EncodeTime(2, 0, 0, 0)}}});
        // The test's own table is open with its row in edit, the state CalculateTznVars is handed.
        m_schedule = std::make_unique<tb::Table>(m_folder, QStringLiteral("ScheduleCurrent"));
        m_schedule->open();
        m_schedule->edit();
    }

    // Changes TznId only in the edit buffer; the stored row changes when post runs.
    void setScheduleZone(int id) { m_schedule->fieldByName(QStringLiteral("TznId")).setAsInteger(id); }

    // MonTznId, MonStartDate, MonStartTime, MonEndDate, MonEndTime as stored.
    QVariantList storedMon()
    {
        // The peer reads the stored row, so only posted values are seen.
        const auto rows =
            fixtures::Peer(m_schedulePath)
                .exec(QStringLiteral("SELECT MonTznId, MonStartDate, MonStartTime, MonEndDate, MonEndTime "
                                     "FROM data WHERE SchId = 1"));
        return rows.isEmpty() ? QVariantList{} : rows.first();
    }

    // Stored dates are day numbers and times are milliseconds of the day, e.g. ms(22, 0) =
    // 79,200,000.
    static qint64 day(int y, int m, int d) { return qint64(EncodeDate(y, m, d)); }
    static qint64 ms(int h, int n) { return (h * 60 + n) * 60 * 1000; }

    QString m_schedulePath;
    std::unique_ptr<tb::Table> m_schedule;
};

TEST_F(CalculateTznVarsTest, FillsTheDispatchZoneCopies)
{
    auto calc = enabledCalc();
    ASSERT_TRUE(calc->IsDispatchTznIdOk(kPlusFive));
    // From +3 to +5 the start 20:00 becomes 22:00 on the same day and the end 23:30 becomes 01:30
    // on 07-02; MonTznId takes the dispatch id.
    ASSERT_TRUE(calc->CalculateTznVars(*m_schedule));
    m_schedule->post();
    EXPECT_EQ(storedMon(), (QVariantList{int(kPlusFive), day(2024, 7, 1), ms(22, 0), day(2024, 7, 2), ms(1, 30)}));
}

TEST_F(CalculateTznVarsTest, UnknownScheduleZoneWritesNothing)
{
    const QVariantList before = storedMon();
    auto calc = enabledCalc();
    ASSERT_TRUE(calc->IsDispatchTznIdOk(kPlusFive));
    // One zone is missing from the table and one has a bad region; each returns false with the
    // schedule message.
    for (int zone : {kNotInTable, kBadRegion}) {
        SCOPED_TRACE(zone);
        setScheduleZone(zone);
        EXPECT_FALSE(calc->CalculateTznVars(*m_schedule));
        EXPECT_TRUE(calc->ErrorMsg().startsWith(QStringLiteral("Schedule TimeZone Id : %1 ").arg(zone)));
    }
    m_schedule->post();
    // Even after post the Mon fields keep their stale values, so neither failure wrote any of
    // them.
    EXPECT_EQ(storedMon(), before);
}

TEST_F(CalculateTznVarsTest, NoAcceptedDispatchZoneRaises)
{
    const QVariantList before = storedMon();
    auto calc = enabledCalc();
    // The refused check leaves the dispatch id at zero.
    EXPECT_FALSE(calc->IsDispatchTznIdOk(kNotInTable)); // leaves no dispatch zone
    try {
        // With no dispatch id CalculateTznVars raises TzTimeZoneCalcError instead of returning
        // false.
        calc->CalculateTznVars(*m_schedule);
        ADD_FAILURE() << "no error raised";
    } catch (const TzTimeZoneCalcError& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("(TzTimeZoneCalc) Error:\rTimeZone Calculation Dispatch TimeZone Id is zero"));
        // what() gives the same text as message().
        EXPECT_STREQ(e.what(), "(TzTimeZoneCalc) Error:\rTimeZone Calculation Dispatch TimeZone Id is zero");
    }
    m_schedule->post();
    EXPECT_EQ(storedMon(), before);
}

TEST_F(CalculateTznVarsTest, DisabledTimeZonesCopyTheTimesUnchanged)
{
    // For region 1 and for 0 the times are copied unchanged even in July and MonTznId is 0, unlike
    // ConvertUTCtoDispatchTZDateAndTime, which adds region 1's summer hour.
    for (qint32 companyRegion : {1, 0}) {
        SCOPED_TRACE(companyRegion);
        TzTimeZoneCalc calc(false, companyRegion, m_folder);
        ASSERT_TRUE(calc.IsDispatchTznIdOk(kPlusFive));
        ASSERT_TRUE(calc.CalculateTznVars(*m_schedule));
        m_schedule->post();
        EXPECT_EQ(storedMon(), (QVariantList{0, day(2024, 7, 1), ms(20, 0), day(2024, 7, 1), ms(23, 30)}));
        // Puts the row back in edit for the next pass, as SetUp left it.
        m_schedule->edit();
    }
    // Without a region the fields are copied as they are, so an empty time stays empty.
    m_schedule->fieldByName(QStringLiteral("EndTime")).clear();
    TzTimeZoneCalc calc(false, 0, m_folder);
    // No check is made first; disabled, CalculateTznVars still returns true.
    ASSERT_TRUE(calc.CalculateTznVars(*m_schedule));
    m_schedule->post();
    // The cleared EndTime is stored as null in MonEndTime.
    EXPECT_EQ(storedMon(), (QVariantList{0, day(2024, 7, 1), ms(20, 0), day(2024, 7, 1), QVariant()}));
}

} // namespace
