/*
 * Checks the daylight-saving rules: reading a region from text, and finding the first Sunday on or
 * after a date. It also checks whether a date and time lie in region 1's summer period, the GMT
 * offset adjustment that follows from that, and the correction for a span between two moments. The
 * helpers at and inSummer build a moment and split it into the separate date and time the
 * functions take. A parametrised suite repeats the period boundaries for several years.
 */
#include "settings/dst_regions.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Milliseconds are always 0, so every moment falls on a whole second.
TDateTime at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return EncodeDateTime(year, month, day, hour, minute, second, 0);
}

bool inSummer(qint32 region, TDateTime moment)
{
    return InDaylightSavingPeriod(region, DateOf(moment), TimeOf(moment));
}

TEST(DaylightSavingRegionText, ConvertsTheKnownTextsAndRejectsTheRest)
{
    struct Case {
        const char* text;
        qint32 region;
    };
    // Spaces, tabs and line ends around the text are ignored, and case does not matter. Blank, "0"
    // and "N" give 0; "1" and "Y" give 1. Anything else, such as "YES" or "01", is rejected as -1,
    // and IsDaylightSavingRegionStrValid reports exactly those as invalid.
    const Case cases[] = {
        {"0", 0},       {"", 0},   {"N", 0},      {" n ", 0},  {"   ", 0}, {"1", 1},    {"Y", 1},   {" y ", 1},
        {"\ty\r\n", 1}, {"2", -1}, {"North", -1}, {"YES", -1}, {"-1", -1}, {"Y N", -1}, {"01", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("text '") + c.text + "'");
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(DaylightSavingRegionStrToInt(text), c.region);
        EXPECT_EQ(IsDaylightSavingRegionStrValid(text), c.region != -1);
    }
}

TEST(DaylightSavingRegionRules, MinusOneHourIsTheEncodedHourNegated)
{
    // This is the value the adjustment functions return inside summer time, as the later checks
    // compare against it.
    EXPECT_EQ(MinusOneDateTimeHr, -EncodeTime(1, 0, 0, 0));
}

TEST(DaylightSavingRegionRules, FirstSundayOnOrAfterADate)
{
    // A date that is already a Sunday maps to itself.
    EXPECT_EQ(FirstSundayOnOrAfterADate(EncodeDate(2026, 3, 1)), EncodeDate(2026, 3, 1)); // Sunday
    EXPECT_EQ(FirstSundayOnOrAfterADate(EncodeDate(2021, 3, 1)), EncodeDate(2021, 3, 7)); // Monday
    EXPECT_EQ(FirstSundayOnOrAfterADate(EncodeDate(2025, 3, 1)), EncodeDate(2025, 3, 2)); // Saturday
    // Only the day counts, not the time of day.
    EXPECT_EQ(FirstSundayOnOrAfterADate(at(2021, 3, 1, 18)), EncodeDate(2021, 3, 7));
}

// Summer time of region 1 runs from 02:00 on the second Sunday of March up to 02:00 on the
// first Sunday of November, compared to the minute.
struct PeriodCase {
    int year;
    int startDay; // in March
    int endDay;   // in November
};

void PrintTo(const PeriodCase& c, std::ostream* os)
{
    *os << c.year << ": March " << c.startDay << ", November " << c.endDay;
}

class NorthAmericanPeriod : public ::testing::TestWithParam<PeriodCase> {};

TEST_P(NorthAmericanPeriod, StartsAndEndsAtTwoInTheMorning)
{
    const PeriodCase c = GetParam();
    EXPECT_FALSE(inSummer(1, at(c.year, 3, c.startDay, 1, 59, 59)));
    EXPECT_TRUE(inSummer(1, at(c.year, 3, c.startDay, 2, 0)));
    EXPECT_FALSE(inSummer(1, at(c.year, 3, c.startDay - 1, 23, 0)));
    EXPECT_TRUE(inSummer(1, at(c.year, 7, 1, 12, 0)));
    EXPECT_TRUE(inSummer(1, at(c.year, 11, c.endDay, 1, 59, 59)));
    EXPECT_FALSE(inSummer(1, at(c.year, 11, c.endDay, 2, 0, 0)));
    EXPECT_FALSE(inSummer(1, at(c.year, 11, c.endDay, 2, 0, 59))); // seconds never count

    // Before 02:00 on the start day the adjustment is 0; from 02:00 on it is MinusOneDateTimeHr.
    EXPECT_EQ(GetDaylightSavingGMTOffsetAdj(1, EncodeDate(c.year, 3, c.startDay), EncodeTime(1, 59, 0, 0)), 0.0);
    EXPECT_EQ(GetDaylightSavingGMTOffsetAdj(1, EncodeDate(c.year, 3, c.startDay), EncodeTime(2, 0, 0, 0)),
              MinusOneDateTimeHr);
}

// startDay is the second Sunday of March, one week after the first Sunday on or after 1 March. In
// 2021 that first Sunday is the 7th, so the start is the 14th. endDay is the first Sunday of
// November.
INSTANTIATE_TEST_SUITE_P(Years, NorthAmericanPeriod,
                         ::testing::Values(PeriodCase{2026, 8, 1},   // 1 March a Sunday
                                           PeriodCase{2021, 14, 7},  // 1 March a Monday
                                           PeriodCase{2025, 9, 2},   // 1 March a Saturday
                                           PeriodCase{2024, 10, 3},  // leap year
                                           PeriodCase{1999, 14, 7}), // the same rule in every year
                         [](const ::testing::TestParamInfo<PeriodCase>& info) {
                             return "Year" + std::to_string(info.param.year);
                         });

TEST(DaylightSavingRegionRules, OnlyRegionOneHasSummerTime)
{
    const TDateTime july = at(2024, 7, 15, 12, 0);
    // Region 0, the unknown 2, and values that no text converts to get no summer time and a zero
    // adjustment, even in mid-July.
    for (qint32 region : {0, 2, -1, 100}) {
        SCOPED_TRACE(region);
        EXPECT_FALSE(inSummer(region, july));
        EXPECT_EQ(GetDaylightSavingGMTOffsetAdj(region, DateOf(july), TimeOf(july)), 0.0);
    }
    EXPECT_EQ(GetDaylightSavingGMTOffsetAdj(1, DateOf(july), TimeOf(july)), MinusOneDateTimeHr);
}

TEST(DaylightSavingRegionRules, WinterMonthsAreOutsideForEveryRegion)
{
    // Dates from December to February, a leap day among them, lie outside for both regions
    // whatever the hour.
    for (const TDateTime moment :
         {at(2024, 12, 31, 23, 59), at(2024, 1, 1, 0, 0), at(2024, 2, 29, 12, 0), at(2024, 12, 15, 2, 0)}) {
        SCOPED_TRACE(FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn"), moment).toStdString());
        for (qint32 region : {0, 1})
            EXPECT_FALSE(inSummer(region, moment));
    }
}

TEST(DaylightSavingRegionRules, TakesTheDayFromTheDateAndTheTimeFromTheTime)
{
    // The date's own time of day and the time's own day are ignored.
    EXPECT_TRUE(InDaylightSavingPeriod(1, at(2024, 3, 10, 1, 0), at(2024, 1, 1, 2, 30)));
    // 2024-03-10 is the start day. 01:30 from the July moment is still before 02:00, while the
    // line above pairs the same day with 02:30 and lies inside.
    EXPECT_FALSE(InDaylightSavingPeriod(1, at(2024, 3, 10, 23, 0), at(2024, 7, 1, 1, 30)));
}

TEST(DaylightSavingRegionRules, TheEmptyDateIsOutsideWithoutFailing)
{
    // ZeroDate gives false and a zero adjustment instead of an error.
    EXPECT_FALSE(InDaylightSavingPeriod(1, ZeroDate(), EncodeTime(12, 0, 0, 0)));
    EXPECT_EQ(GetDaylightSavingGMTOffsetAdj(1, ZeroDate(), 0.0), 0.0);
}

TEST(DaylightSavingRegionRules, SpanCorrections)
{
    struct Case {
        const char* name;
        qint32 region;
        TDateTime from;
        TDateTime to;
        bool result;
        double hours;
    };
    // The hours are -1 when a span enters summer time and +1 when it leaves, with the sign flipped
    // for a span that runs backwards. The result is true only when the span crosses a boundary,
    // and the single minute from 01:59 to 02:00 is enough.
    const Case cases[] = {
        {"into summer", 1, at(2024, 3, 9, 23, 0), at(2024, 3, 10, 8, 0), true, -1.0},
        {"out of summer", 1, at(2024, 11, 2, 23, 0), at(2024, 11, 3, 8, 0), true, 1.0},
        {"backwards across the end", 1, at(2024, 11, 3, 8, 0), at(2024, 11, 2, 23, 0), true, -1.0},
        {"wholly in summer", 1, at(2024, 7, 1, 22, 0), at(2024, 7, 2, 6, 0), false, 0.0},
        {"wholly in winter", 1, at(2024, 1, 1, 22, 0), at(2024, 1, 2, 6, 0), false, 0.0},
        {"into summer at the minute", 1, at(2024, 3, 10, 1, 59), at(2024, 3, 10, 2, 0), true, -1.0},
        {"region without summer time", 0, at(2024, 3, 9, 23, 0), at(2024, 3, 10, 8, 0), false, 0.0},
        {"unknown region", 2, at(2024, 11, 2, 23, 0), at(2024, 11, 3, 8, 0), false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double hours = 99.0; // always reset first
        EXPECT_EQ(
            GetDaylightSavingTimeDiffAdj(c.region, DateOf(c.from), TimeOf(c.from), DateOf(c.to), TimeOf(c.to), hours),
            c.result);
        // Cases that return false expect 0, so a leftover 99 would fail here.
        EXPECT_EQ(hours, c.hours);
    }
}

} // namespace
