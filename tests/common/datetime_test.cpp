/*
 * Tests the date-time routines, whose TDateTime values count days from 1899-12-30 and keep the
 * time of day in the fraction. DateTimeTest fixes the clock at 2024-03-15 14:25:30.250 and puts
 * the global format settings back to their defaults around each test, so every expected text is
 * predictable. The tests move from the calendar, rounding and the replaceable clock through
 * arithmetic and minute-resolution comparisons to formatting and reading texts under various
 * settings. FormatTest reuses the same fixture with a table of formats.
 */
#include "common/datetime.h"
#include "tests/support/case_names.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <array>
#include <cstdlib>
#include <ctime>

#include <unistd.h>

namespace {

// Rows of the case tables show by their names in failure messages.
using testing_support::PrintTo;

// 2024-03-15 (a Friday) is day 45366.
constexpr double Mar15 = 45366.0;

// Time parts default to zero, so at(2024, 3, 15) is midnight, which is Mar15.
TDateTime at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msec = 0)
{
    return EncodeDateTime(year, month, day, hour, minute, second, msec);
}

// Turns a value into fixed-width text, so that a failure prints a readable date and two values can
// be compared as the moments they decode to.
std::string decoded(TDateTime value)
{
    int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, z = 0;
    DecodeDateTime(value, y, m, d, h, n, s, z);
    return QStringLiteral("%1-%2-%3 %4:%5:%6.%7")
        .arg(y, 4, 10, QLatin1Char('0'))
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(d, 2, 10, QLatin1Char('0'))
        .arg(h, 2, 10, QLatin1Char('0'))
        .arg(n, 2, 10, QLatin1Char('0'))
        .arg(s, 2, 10, QLatin1Char('0'))
        .arg(z, 3, 10, QLatin1Char('0'))
        .toStdString();
}

// A fixed clock and the default format settings for every test of this file.
class DateTimeTest : public ::testing::Test {
protected:
    // Format settings are global and some tests change them, so each test starts from the
    // defaults.
    void SetUp() override
    {
        datetime::formatSettings() = datetime::FormatSettings();
        datetime::setNowFunction([] { return at(2024, 3, 15, 14, 25, 30, 250); });
    }
    // Puts back the real clock and the default settings so that no test leaves its changes behind
    // for later tests.
    void TearDown() override
    {
        datetime::resetNowFunction();
        datetime::formatSettings() = datetime::FormatSettings();
    }
};

TEST_F(DateTimeTest, EncodesAndDecodesTheCalendar)
{
    // Day 0 is 1899-12-30; 0001-01-01 lies 693593 days before it.
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(2024, 3, 15), Mar15);
    EXPECT_EQ(EncodeDate(1, 1, 1), -693593.0);
    EXPECT_EQ(EncodeDate(2000, 2, 29), 36585.0);
    EXPECT_EQ(decoded(at(9999, 12, 31, 23, 59, 59, 999)), "9999-12-31 23:59:59.999");
    EXPECT_EQ(decoded(at(1600, 2, 29, 1, 2, 3, 4)), "1600-02-29 01:02:03.004");
    // Before 1899-12-30 the fraction still counts forwards from midnight.
    EXPECT_EQ(decoded(-1.25), "1899-12-29 06:00:00.000");
    // Encoding mirrors decoding: day -1 minus a quarter gives -1.25, not -0.75.
    EXPECT_EQ(at(1899, 12, 29, 6), -1.25);
    // The zero date decodes to all zeros.
    EXPECT_EQ(decoded(ZeroDate()), "0000-00-00 00:00:00.000");
    // Days are numbered 1 for Sunday through 7 for Saturday, so the Friday Mar15 is 6.
    EXPECT_EQ(DayOfWeek(Mar15), 6);
    EXPECT_EQ(DayOfWeek(0.0), 7);         // 1899-12-30 was a Saturday
    // Mar15 + 2.9 is Sunday the 17th late in the day; the fraction does not change the day.
    EXPECT_EQ(DayOfWeek(Mar15 + 2.9), 1); // Sunday
}

TEST_F(DateTimeTest, DecodingRoundsToTheMillisecond)
{
    // 13:45 - 13:15 is a hair under 30 minutes in floating point.
    const TDateTime span = (Mar15 + EncodeTime(13, 45, 0, 0)) - (Mar15 + EncodeTime(13, 15, 0, 0));
    // Checks that the span really falls short of 30 minutes, so the next line does test rounding.
    ASSERT_LT(span, 30.0 / 1440.0);
    EXPECT_EQ(decoded(span), "1899-12-30 00:30:00.000");
    // Half a millisecond before midnight is the next day at 00:00, in the date as in the time.
    EXPECT_EQ(decoded(Mar15 + 1.0 - 1e-10), "2024-03-16 00:00:00.000");
    // Minutes are counted after the same rounding: 1440, not 1439.
    EXPECT_EQ(DateTimeToMins(1.0 - 1e-10), 1440);
}

TEST_F(DateTimeTest, EncodingRefusesInvalidParts)
{
    struct Case {
        int y, m, d;
    };
    // These cover 2023 and 1900 (a century) not being leap years, years 0 and 10000 out of range,
    // and invalid months and days.
    for (const Case& c : {Case{2024, 2, 30}, Case{2023, 2, 29}, Case{0, 1, 1}, Case{10000, 1, 1}, Case{2024, 13, 1},
                          Case{2024, 0, 1}, Case{2024, 4, 31}, Case{1900, 2, 29}}) {
        SCOPED_TRACE(testing::Message() << c.y << '-' << c.m << '-' << c.d);
        // The output is preset to 7 to check that a refused encode leaves it untouched.
        TDateTime value = 7;
        EXPECT_FALSE(TryEncodeDate(c.y, c.m, c.d, value));
        EXPECT_EQ(value, 7);
        try {
            EncodeDate(c.y, c.m, c.d);
            ADD_FAILURE() << "no error";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Invalid argument to date encode"));
        }
    }
    // An hour of 24, a minute or second of 60, a millisecond of 1000 and a negative part are each
    // refused.
    for (auto parts : {std::array{24, 0, 0, 0}, std::array{0, 60, 0, 0}, std::array{0, 0, 60, 0},
                       std::array{0, 0, 0, 1000}, std::array{-1, 0, 0, 0}}) {
        EXPECT_THROW(EncodeTime(parts[0], parts[1], parts[2], parts[3]), EConvertError);
    }
}

TEST_F(DateTimeTest, ReplaceableClock)
{
    // Date() keeps only the day and Time() only the fraction, which decodes on 1899-12-30.
    EXPECT_EQ(decoded(Now()), "2024-03-15 14:25:30.250");
    EXPECT_EQ(Date(), Mar15);
    EXPECT_EQ(decoded(Time()), "1899-12-30 14:25:30.250");
    datetime::resetNowFunction();
    // Once the real clock is back, Now() must fall inside a window of one second either side of
    // the system time.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const QDateTime now = datetime::toQDateTime(Now());
    EXPECT_GE(now, before);
    EXPECT_LE(now, QDateTime::currentDateTime().addSecs(1));
}

TEST_F(DateTimeTest, WallClockFollowsAChangeOfTheSystemZone)
{
    datetime::resetNowFunction();
    // Records whether TZ was set at all, so it can be unset again rather than left empty.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    const QByteArray oldZone = qgetenv("TZ");
    // Zones with whole and half-hour offsets, none of them likely the machine's own.
    for (const char* zone : {"IST-5:30", "EST5"}) {
        SCOPED_TRACE(zone);
        qputenv("TZ", zone);
        // The clock looks at the zone again once the wall clock's second has changed.
        const time_t start = ::time(nullptr);
        while (::time(nullptr) == start)
            ::usleep(10000);
        const TDateTime now = Now();
        const TDateTime expected = datetime::fromQDateTime(QDateTime::currentDateTime());
        // The clock must follow the new zone to within one second of Qt's local time.
        EXPECT_LE(std::abs(MilliSecondsBetween(now, expected)), 1000) << decoded(now) << " " << decoded(expected);
    }
    if (hadZone)
        qputenv("TZ", oldZone);
    else
        qunsetenv("TZ");
    ::tzset();
}

TEST_F(DateTimeTest, ArithmeticAndSpans)
{
    // 2024 is a leap year, so one day after the 28th of February is the 29th.
    const TDateTime t = at(2024, 2, 28, 23, 30);
    EXPECT_EQ(decoded(IncDay(t)), "2024-02-29 23:30:00.000");
    EXPECT_EQ(decoded(IncDay(t, -59)), "2023-12-31 23:30:00.000");
    // 45 minutes after 23:30 crosses midnight into the next day.
    EXPECT_EQ(decoded(IncMinute(t, 45)), "2024-02-29 00:15:00.000");
    EXPECT_EQ(decoded(IncHour(t, -24)), "2024-02-27 23:30:00.000");
    EXPECT_EQ(decoded(IncSecond(t, 1)), "2024-02-28 23:30:01.000");
    EXPECT_EQ(decoded(IncMilliSecond(t, -1)), "2024-02-28 23:29:59.999");
    // Across 1899-12-30 the time of day is kept.
    EXPECT_EQ(decoded(IncDay(at(1899, 12, 31, 6), -3)), "1899-12-28 06:00:00.000");
    // 20 minutes before 00:10 on day 0 falls back into the previous day.
    EXPECT_EQ(decoded(IncMinute(at(1899, 12, 30, 0, 10), -20)), "1899-12-29 23:50:00.000");

    const TDateTime later = at(2024, 3, 2, 3, 20);
    // Whole units, whatever the order: t to later is 2 days 3:50, which gives 2 days, 51 hours and
    // 3110 minutes.
    EXPECT_EQ(DaysBetween(later, t), 2);
    EXPECT_EQ(DaysBetween(t, later), 2);
    EXPECT_EQ(HoursBetween(later, t), 51);
    EXPECT_EQ(MinutesBetween(t, later), 51 * 60 + 50);
    // 59.999 seconds counts as 59 whole seconds.
    EXPECT_EQ(SecondsBetween(t, t + EncodeTime(0, 0, 59, 999)), 59);
    EXPECT_EQ(DateOf(t), EncodeDate(2024, 2, 28));
    // NEAR, because taking the day away from t leaves a fraction that need not match EncodeTime
    // bit for bit.
    EXPECT_NEAR(TimeOf(t), EncodeTime(23, 30, 0, 0), 1e-9);
}

TEST_F(DateTimeTest, QtConversions)
{
    const TDateTime t = at(2024, 3, 15, 14, 25, 30, 250);
    EXPECT_EQ(datetime::toQDateTime(t), QDateTime(QDate(2024, 3, 15), QTime(14, 25, 30, 250)));
    EXPECT_EQ(datetime::fromQDateTime(QDateTime(QDate(2024, 3, 15), QTime(14, 25, 30, 250))), t);
    EXPECT_EQ(datetime::fromQDate(QDate(2024, 3, 15)), Mar15);
    EXPECT_EQ(datetime::toQTime(t), QTime(14, 25, 30, 250));
    EXPECT_FALSE(datetime::toQDate(ZeroDate()).isValid());
    EXPECT_TRUE(IsZeroDate(datetime::fromQDateTime(QDateTime())));
    // -1.25 is 18 hours before day 0: day -1 plus 6 hours, that is -24 h + 6 h.
    EXPECT_EQ(datetime::toMilliseconds(-1.25), -18 * 3600 * 1000);
    EXPECT_EQ(datetime::fromMilliseconds(-18 * 3600 * 1000), -1.25);
}

// ---- The suite's routines -------------------------------------------------------------------

TEST_F(DateTimeTest, ShortDayNames)
{
    // Index dow - 1, since day 1 is Sunday; the names are compared exactly as listed.
    const char* names[] = {"SUN", "MON", "TUE", "WED", "THR", "FRI", "SAT"};
    for (qint16 dow = 1; dow <= 7; ++dow)
        EXPECT_EQ(DOWtoShortDay(dow), QString::fromLatin1(names[dow - 1]));
    // Numbers outside 1 to 7 throw, and the message quotes the number.
    for (qint16 dow : {0, 8, -1}) {
        SCOPED_TRACE(dow);
        try {
            DOWtoShortDay(dow);
            ADD_FAILURE() << "no error";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Invalid Day (%1) in DOWtoShortDay").arg(dow));
        }
    }
}

TEST_F(DateTimeTest, MinuteCounts)
{
    // 1 day and 0:01:59.999 gives 1441: seconds are dropped, not rounded.
    EXPECT_EQ(DateTimeToMins(1.0 + EncodeTime(0, 1, 59, 999)), 1441);
    EXPECT_EQ(MinsToDateTime(1441), 1.0 + EncodeTime(0, 1, 0, 0));
    EXPECT_EQ(DateTimeToMins(MinsToDateTime(65000000)), 65000000);
    // -1.25 is 18 hours before day 0, which is -1440 + 360 = -1080 minutes.
    EXPECT_EQ(DateTimeToMins(-1.25), -1440 + 360);
    EXPECT_EQ(MinsToDateTime(-1440), -1.0);
    // Of the negative counts tried, only -1440 converts; these three are expected to throw.
    for (qint32 negative : {-1, -60, -1441}) {
        SCOPED_TRACE(negative);
        EXPECT_THROW(MinsToDateTime(negative), EConvertError);
    }
    // Beyond 32 bits of minutes (after the year 5983) is an error, not a wrapped count.
    EXPECT_THROW(DateTimeToMins(EncodeDate(9000, 1, 1)), EConvertError);
}

TEST_F(DateTimeTest, DiffInMinsGE)
{
    // The spans are measured from 13:15 on Mar15.
    const TDateTime from = Mar15 + EncodeTime(13, 15, 0, 0);
    struct Case {
        const char* name;
        TDateTime to;
        qint32 mins;
        bool expected;
    };
    // Spans are whole minutes with no rounding up. Whenever to lies before from, the answer is
    // false, even against a minimum of zero or less.
    const Case cases[] = {
        {"ExactlyThirtyMinutesDespiteFloatingError", Mar15 + EncodeTime(13, 45, 0, 0), 30, true},
        {"OneSecondShort", Mar15 + EncodeTime(13, 44, 59, 0), 30, false},
        {"SecondsDoNotRoundUp", from + EncodeTime(0, 29, 59, 999), 30, false},
        {"NextDay", from + 1.0, 1440, true},
        {"ReversedZero", from - EncodeTime(0, 0, 0, 1), 0, false},
        {"ReversedNegative", from - EncodeTime(0, 5, 0, 0), -10, false},
        {"EqualZero", from, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DiffInMinsGE(from, c.to, c.mins), c.expected);
    }
}

TEST_F(DateTimeTest, MinuteResolutionComparisons)
{
    struct Case {
        const char* name;
        TDateTime a;
        TDateTime b;
        int order; // of a against b at minute resolution
    };
    const Case cases[] = {
        {"SameMinuteLaterSeconds", at(2024, 3, 15, 10, 0, 59), at(2024, 3, 15, 10, 0, 0), 0},
        {"SameMinuteMilliseconds", at(2024, 3, 15, 10, 0, 0, 1), at(2024, 3, 15, 10, 0, 59, 999), 0},
        {"NextMinute", at(2024, 3, 15, 10, 0, 0), at(2024, 3, 15, 10, 1, 0), -1},
        {"AcrossMidnight", at(2024, 3, 15, 23, 59, 59), at(2024, 3, 16), -1},
        {"LaterMonthEarlierDay", at(2024, 4, 1), at(2024, 3, 31, 23, 59), 1},
        {"ZeroDateIsEarliest", ZeroDate(), at(1900, 1, 1), -1},
        {"ZeroDates", ZeroDate(), ZeroDate(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsDtMinsLT(c.a, c.b), c.order < 0);
        EXPECT_EQ(IsDtMinsLE(c.a, c.b), c.order <= 0);
        EXPECT_EQ(IsMinsLE(c.a, c.b), c.order <= 0);
        EXPECT_EQ(IsDtMinsGE(c.a, c.b), c.order >= 0);
        EXPECT_EQ(IsMinsGE(c.a, c.b), c.order >= 0);
        // The bool is the answer for equal minutes: with true, IsMinsGTRtn acts as >=.
        EXPECT_EQ(IsMinsGTRtn(c.a, c.b, false), c.order > 0);
        EXPECT_EQ(IsMinsGTRtn(c.a, c.b, true), c.order >= 0);
        EXPECT_EQ(IsMinsLTRtn(c.a, c.b, false), c.order < 0);
        // The mirror pair.
        EXPECT_EQ(IsDtMinsLT(c.b, c.a), c.order > 0);
        EXPECT_EQ(IsMinsGE(c.b, c.a), c.order <= 0);
    }
}

TEST_F(DateTimeTest, StandardDateText)
{
    struct Case {
        const char* text;
        TDateTime expected;
    };
    // Fields are read at fixed positions in the form yyyy.mm.dd, as the tab case shows by shifting
    // them; text after the date is ignored.
    const Case cases[] = {
        {"2024.03.05", EncodeDate(2024, 3, 5)},
        {"  2024.03.05  ", EncodeDate(2024, 3, 5)},
        {"2024-03-05 10:00", EncodeDate(2024, 3, 5)},
        {"2024.0x.05", EncodeDate(2024, 1, 5)},
        {"2024.x3.05", ZeroDate()},
        {"2024.02.30", ZeroDate()},
        {"2024.02.29", EncodeDate(2024, 2, 29)},
        {"2024.1.5", ZeroDate()},
        {"0000.01.01", ZeroDate()},
        {"", ZeroDate()},
        {"\t2024.03.05", EncodeDate(1202, 10, 10)}, // only blanks are trimmed: the tab shifts the fields
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(GetDateTimeFromStdDateStr(QString::fromLatin1(c.text)), c.expected);
    }

    // These settings are changed only to show that the standard text ignores them and drops the
    // time.
    datetime::formatSettings().dateSeparator = QLatin1Char('/');
    datetime::formatSettings().shortDateFormat = QStringLiteral("dd/mm/yyyy");
    EXPECT_EQ(DateTimeToStdDateStr(at(2024, 3, 5, 17, 45)), QStringLiteral("2024.03.05"));
    // The zero date is exactly -693594, the day before 0001-01-01; nudging it by 1e-9 is no longer
    // zero.
    EXPECT_TRUE(IsZeroDate(-693594.0));
    EXPECT_FALSE(IsZeroDate(-693594.0 + 1e-9));
}

// ---- Formats ---------------------------------------------------------------------------------

struct FormatCase {
    const char* name;
    const char* format;
    TDateTime value;
    const char* expected;
};

// Adds test parameters to the fixture, so the format cases also run with the fixed clock and
// default settings.
class FormatTest : public DateTimeTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormatTest, FormatsWithFixedNames)
{
    const FormatCase& c = GetParam();
    EXPECT_EQ(FormatDateTime(QString::fromLatin1(c.format), c.value), QString::fromUtf8(c.expected));
}

// 14:25:30.007 on Mar15.
const TDateTime Afternoon = Mar15 + 14.0 / 24 + 25.0 / 1440 + 30.0 / 86400 + 7.0 / 86400000;

// "mm" means minutes after an hour and months otherwise, as mm:ss gives 03:30. "/" prints the date
// separator, which is "-" by default. 00:05 shows as 12:05 am. "c" leaves the time out only when
// it is exactly midnight. The defaults are yyyy-mm-dd, hh:nn, hh:nn:ss and a long date with names.
INSTANTIATE_TEST_SUITE_P(
    DateTime, FormatTest,
    ::testing::Values(
        FormatCase{"LogFileStamp", "YYMMDDHHMMSS", Afternoon, "240315142530"},
        FormatCase{"LogFileDay", "DDD_DDMMMYYYY", Afternoon, "Fri_15Mar2024"},
        FormatCase{"LineStamp", "[DDD DDMMMYYYY HH:MM:SS]", Afternoon, "[Fri 15Mar2024 14:25:30]"},
        FormatCase{"TitleStamp", "DDD, DDMMMYYYY, HH:MM:SS AM/PM", Afternoon, "Fri, 15Mar2024, 02:25:30 PM"},
        FormatCase{"TwelveHourMidnight", "h:mm am/pm", Mar15 + 5.0 / 1440, "12:05 am"},
        FormatCase{"TwelveHourShort", "hh:nn a/p", Afternoon, "02:25 p"},
        FormatCase{"AmPmStrings", "h ampm", Mar15 + 0.25, "6 AM"},
        FormatCase{"SettingsTime", "hh:nn", Afternoon, "14:25"},
        FormatCase{"UploadDate", "yyyy-MM-dd", Afternoon, "2024-03-15"},
        FormatCase{"Milliseconds", "hh:mm:ss.zzz", Afternoon, "14:25:30.007"},
        FormatCase{"IsoStamp", "yyyy-mm-dd\"T\"hh:nn:ss.zzz\"Z\"", Afternoon, "2024-03-15T14:25:30.007Z"},
        FormatCase{"OffsetHour", "hh:00:00", 5.0 / 24, "05:00:00"},
        FormatCase{"MonthNotMinuteWithoutHour", "mm:ss", Afternoon, "03:30"},
        FormatCase{"ShortNumbers", "d/m/yy h:n:s z", Mar15 + 1.0 / 24 + 2.0 / 1440 + 3.0 / 86400, "15-3-24 1:2:3 0"},
        FormatCase{"LongNames", "dddd d mmmm yyyy", Afternoon, "Friday 15 March 2024"},
        FormatCase{"QuotedLetters", "'hh' dd \"mm\"", Afternoon, "hh 15 mm"},
        FormatCase{"SettingsFormats", "ddddd t tt", Afternoon, "2024-03-15 14:25 14:25:30"},
        FormatCase{"LongDate", "dddddd", Afternoon, "Friday, March 15, 2024"},
        FormatCase{"DateTimeAtMidnight", "c", Mar15, "2024-03-15"},
        FormatCase{"DateTimeMillisecondsOnly", "c", Mar15 + 1.0 / 86400000, "2024-03-15"},
        FormatCase{"DateTime", "c", Afternoon, "2024-03-15 14:25:30"},
        FormatCase{"ZeroDate", "yyyy.mm.dd", -693594.0, "0000.00.00"},
        FormatCase{"DottedDate", "yyyy.mm.dd", Afternoon, "2024.03.15"}),
    testing_support::caseName);

TEST_F(DateTimeTest, FormatsFollowTheProgramSettings)
{
    datetime::FormatSettings& settings = datetime::formatSettings();
    // These changes stay within this test, since TearDown restores the defaults.
    settings.shortDateFormat = QStringLiteral("dd/mm/yyyy");
    settings.longTimeFormat = QStringLiteral("hh.nn.ss");
    settings.dateSeparator = QLatin1Char('.');
    // Index 5 is Friday, because index 0 is Sunday.
    settings.shortDayNames[5] = QStringLiteral("Fr");
    EXPECT_EQ(DateTimeToStr(Afternoon), QStringLiteral("15.03.2024 14.25.30"));
    EXPECT_EQ(DateToStr(Afternoon), QStringLiteral("15.03.2024"));
    EXPECT_EQ(TimeToStr(Afternoon), QStringLiteral("14.25.30"));
    EXPECT_EQ(FormatDateTime(QStringLiteral("ddd"), Afternoon), QStringLiteral("Fr"));
    // A settings format that names itself does not recurse for ever.
    settings.shortDateFormat = QStringLiteral("ddddd!");
    // The "ddddd" inside the short date format prints nothing, leaving only the "!".
    EXPECT_EQ(DateToStr(Afternoon), QStringLiteral("!"));
    // An explicit settings object wins over the program's.
    EXPECT_EQ(DateTimeToStr(Afternoon, datetime::FormatSettings()), QStringLiteral("2024-03-15 14:25:30"));
}

// ---- Reading texts ---------------------------------------------------------------------------

TEST_F(DateTimeTest, ReadsDateTimeTexts)
{
    struct Case {
        const char* text;
        bool ok;
        TDateTime expected;
    };
    // A two-digit year falls within the 50 years before the fixed now, so 80 means 1980. A date
    // without a year takes the current year, and 13 PM is refused.
    const Case cases[] = {
        {"2024-03-15 14:25:30", true, at(2024, 3, 15, 14, 25, 30)},
        {"2024-03-15", true, Mar15},
        {" 2024 - 3 - 5  7:05 ", true, at(2024, 3, 5, 7, 5)},
        {"2024-03-15 14:25:30.5", true, at(2024, 3, 15, 14, 25, 30, 5)},
        {"2024-03-15 2:25 PM", true, at(2024, 3, 15, 14, 25)},
        {"2024-03-15 12:00 am", true, Mar15},
        {"24-03-15", true, Mar15}, // two-digit year: within 50 years before now
        {"80-01-02", true, EncodeDate(1980, 1, 2)},
        {"3-15", true, Mar15}, // month and day of the current year
        {"14:25", true, EncodeTime(14, 25, 0, 0)},
        {"PM 2:25", true, EncodeTime(14, 25, 0, 0)},
        {"2024-02-30", false, 0},
        {"2024-03-15 25:00", false, 0},
        {"2024-03-15 13:00 PM", false, 0},
        {"2024-03-15 14:25 x", false, 0},
        {"2024/03/15", false, 0},
        {"", false, 0},
        {"yesterday", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // -5 is a sentinel: on failure it must come back unchanged.
        TDateTime value = -5;
        EXPECT_EQ(TryStrToDateTime(QString::fromLatin1(c.text), value), c.ok);
        if (c.ok)
            EXPECT_EQ(decoded(value), decoded(c.expected));
        else
            EXPECT_EQ(value, -5);
    }
}

TEST_F(DateTimeTest, ReadingRoundTripsWritingUnderAnySettings)
{
    datetime::FormatSettings dotted;
    dotted.shortDateFormat = QStringLiteral("dd.mm.yyyy");
    dotted.dateSeparator = QLatin1Char('.');
    datetime::FormatSettings american;
    american.shortDateFormat = QStringLiteral("m/d/yyyy");
    american.longTimeFormat = QStringLiteral("h:nn:ss AMPM");
    american.dateSeparator = QLatin1Char('/');
    // Every value written under each of the three settings must read back exactly.
    for (const datetime::FormatSettings& settings : {datetime::FormatSettings(), dotted, american}) {
        SCOPED_TRACE(settings.shortDateFormat.toStdString());
        for (TDateTime value : {Mar15, at(2024, 12, 1, 0, 0, 1), at(1999, 1, 31, 23, 59, 59), at(2024, 7, 4, 12, 30)}) {
            const QString text = DateTimeToStr(value, settings);
            SCOPED_TRACE(text.toStdString());
            TDateTime back = 0;
            ASSERT_TRUE(TryStrToDateTime(text, back, settings));
            EXPECT_EQ(back, value);
        }
    }
    TDateTime day = 0;
    EXPECT_TRUE(TryStrToDate(QStringLiteral("15.03.2024"), day, dotted));
    EXPECT_EQ(day, Mar15);
    // A date reader refuses text that also holds a time.
    EXPECT_FALSE(TryStrToDate(QStringLiteral("15.03.2024 10:00"), day, dotted));
}

TEST_F(DateTimeTest, ConversionErrorsNameTheText)
{
    try {
        StrToDateTime(QStringLiteral("31-31-31"));
        ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
        // The message quotes the text that failed.
        EXPECT_EQ(e.message(), QStringLiteral("'31-31-31' is not a valid date and time"));
    }
    EXPECT_THROW(StrToDate(QStringLiteral("10:00")), EConvertError);
    EXPECT_THROW(StrToTime(QStringLiteral("2024-03-15")), EConvertError);
    EXPECT_EQ(StrToTime(QStringLiteral("10:00")), EncodeTime(10, 0, 0, 0));
    EXPECT_EQ(StrToDate(QStringLiteral("2024-03-15")), Mar15);
    // The Def variants return the given default instead of throwing: here an empty text gives 0.0.
    EXPECT_EQ(StrToTimeDef(QStringLiteral(""), 0.0), 0.0);
    EXPECT_EQ(StrToDateTimeDef(QStringLiteral("junk"), ZeroDate()), ZeroDate());
    EXPECT_EQ(StrToDateDef(QStringLiteral("2024-03-15"), ZeroDate()), Mar15);
}

} // namespace
