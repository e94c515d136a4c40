// Every field kind through the file and back, and the date-time arithmetic under it.
#include "tests/platform/tables/tables_test_support.h"

#include "platform/tables/error.h"
#include "platform/tables/field.h"
#include "platform/tables/table.h"

#include "tests/fixtures/table_fixtures.h"
#include "tests/support/case_names.h"

#include <QDate>
#include <QDateTime>

#include <cmath>

using namespace tablestest;

namespace {

// Rows of the case tables show by their names in failure messages.
using testing_support::PrintTo;

// One case: a value set on a single field of a fresh row, the raw value and SQL type the file then
// holds, and the field's text after the row is read back by another table.
struct RoundTrip {
    const char* name;
    const char* field;
    QVariant given;
    QVariant stored; // as the file holds it (null for NULL)
    QString text;    // asString after reading back
};

class RoundTripTest : public TablesTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(RoundTripTest, StoresAndReadsBack)
{
    const RoundTrip& c = GetParam();
    // An empty CallLog, so the row inserted below is the only one.
    const QString path = makeCallLog({});
    qint64 id = 0;
    {
        tb::Table table(m_folder, QStringLiteral("CallLog"));
        table.open();
        table.insert();
        table.fieldByName(QString::fromLatin1(c.field)).setValue(c.given);
        table.post();
        id = table.recordId();
    }
    const QVariant raw = fixtures::Peer(path).scalar(
        QStringLiteral("SELECT \"%1\" FROM data WHERE rowid = ?1").arg(QString::fromLatin1(c.field)), {id});
    // Nullness is compared on its own, since the type check below only means something for
    // non-null values.
    EXPECT_EQ(raw.isNull(), c.stored.isNull());
    if (!c.stored.isNull()) {
        // The type is checked too, so a date stored as the integer 45351 cannot pass as the real
        // 45351.0.
        EXPECT_EQ(raw.typeId(), c.stored.typeId()) << raw.typeName();
        EXPECT_EQ(raw, c.stored);
    }

    tb::Table reread(m_folder, QStringLiteral("CallLog"));
    reread.open();
    // A second table reads the row from the file by rowid instead of reusing the writer's buffer.
    ASSERT_TRUE(reread.gotoRecord(id));
    const tb::Field& f = reread.fieldByName(QString::fromLatin1(c.field));
    EXPECT_EQ(f.asString(), c.text);
    EXPECT_EQ(f.isNull(), c.stored.isNull());
}

const double leapDay = 45351.0; // 2024-02-29

// Text is cut to Name's 20 characters, then trailing blanks go while leading ones stay:
// "abcdefghij klmnopqr  xyz" cut to 20 ends in one blank, leaving 19 characters. Time keeps only
// the fraction in ms: leapDay + 0.25 gives 21600000 (06:00). A date keeps only the day. An added
// 1e-10 day is about 0.0000086 ms and rounds away. Time text drops milliseconds, so 86399999 shows
// 23:59:59.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, RoundTripTest,
    ::testing::Values(RoundTrip{"TextDropsTrailingBlanks", "Name", QStringLiteral("  padded   "),
                                QStringLiteral("  padded"), "  padded"},
                      RoundTrip{"TextCutToSize", "Name", QStringLiteral("abcdefghij klmnopqrs tuvwxyz"),
                                QStringLiteral("abcdefghij klmnopqrs"), "abcdefghij klmnopqrs"},
                      RoundTrip{"TextCutThenTrimmed", "Name", QStringLiteral("abcdefghij klmnopqr  xyz"),
                                QStringLiteral("abcdefghij klmnopqr"), "abcdefghij klmnopqr"},
                      RoundTrip{"TextOfOneCharacter", "State", QStringLiteral("XYZ"), QStringLiteral("X"), "X"},
                      RoundTrip{"Int16Lowest", "Small", -32768, qint64(-32768), "-32768"},
                      RoundTrip{"Int32Highest", "EmpId", 2147483647, qint64(2147483647), "2147483647"},
                      RoundTrip{"IntegerFromText", "EmpId", QStringLiteral(" 42 "), qint64(42), "42"},
                      RoundTrip{"Float", "Amount", 1234.5678, 1234.5678, "1234.5678"},
                      RoundTrip{"Boolean", "Flag", true, qint64(1), "True"},
                      RoundTrip{"BooleanFromText", "Flag", QStringLiteral("false"), qint64(0), "False"},
                      RoundTrip{"Date", "Day", QDate(2024, 2, 29), qint64(45351), "2024-02-29"},
                      RoundTrip{"DateFromDateTimeKeepsTheDay", "Day", leapDay + 0.75, qint64(45351), "2024-02-29"},
                      RoundTrip{"DateZeroIsADate", "Day", 0.0, qint64(0), "1899-12-30"},
                      RoundTrip{"DateEmptyIsNull", "Day", tb::emptyDate, QVariant(), ""},
                      RoundTrip{"DateFromText", "Day", QStringLiteral("2024-02-29"), qint64(45351), "2024-02-29"},
                      RoundTrip{"TimeOfDay", "At", 0.5, qint64(43200000), "12:00:00"},
                      RoundTrip{"TimeFromDateTimeKeepsTheTime", "At", leapDay + 0.25, qint64(21600000), "06:00:00"},
                      RoundTrip{"TimeMidnightIsNotNull", "At", 0.0, qint64(0), "00:00:00"},
                      RoundTrip{"TimeEmptyIsNull", "At", tb::emptyDate, QVariant(), ""},
                      RoundTrip{"TimeLastMillisecond", "At", QTime(23, 59, 59, 999), qint64(86399999), "23:59:59"},
                      RoundTrip{"DateTime", "Stamp", leapDay + 0.5, leapDay + 0.5, "2024-02-29 12:00:00"},
                      RoundTrip{"DateTimeRoundedToTheMillisecond", "Stamp", leapDay + 0.5 + 1e-10, leapDay + 0.5,
                                "2024-02-29 12:00:00"},
                      RoundTrip{"DateTimeBefore1900", "Stamp", -1.25, -1.25, "1899-12-29 06:00:00"},
                      RoundTrip{"DateTimeAtMidnightShowsTheDate", "Stamp", leapDay, leapDay, "2024-02-29"},
                      RoundTrip{"DateTimeEmptyIsNull", "Stamp", tb::emptyDate, QVariant(), ""}),
    testing_support::caseName);

TEST(DateTimeValues, SplitAndJoinFollowTheDayBasedRules)
{
    const struct {
        double value;
        qint64 day;
        qint64 ms;
    } cases[] = {
        {0.0, 0, 0},           {45351.5, 45351, 43200000},
        {-1.25, -1, 21600000}, // the fraction counts from the day's start
        {-0.5, 0, 43200000},   {45351.0 + 86399999.6 / 86400000.0, 45352, 0}, // rounds into the next day
    };
    // Failures show the case's value through the trace.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const tb::DayAndTime parts = tb::splitDateTime(c.value);
        EXPECT_EQ(parts.day, c.day);
        EXPECT_EQ(parts.ms, c.ms);
        // The open interval (-1, 0) holds only the -0.5 case here.
        if (c.value > -1.0 && c.value < 0.0)
            continue; // -0.5 and 0.5 share the day 0
        // Join inverts split after rounding to the millisecond. For -1.25 the day -1 and 21600000
        // ms join to -1 - 0.25, so on negative days the fraction is subtracted. For the last case
        // 86399999.6 ms rounds to a whole day, giving day 45352 and 0 ms.
        EXPECT_DOUBLE_EQ(tb::joinDateTime(parts.day, parts.ms), std::round(c.value * 86400000.0) / 86400000.0);
    }
    EXPECT_EQ(tb::toQDateTime(45351.5), QDateTime(QDate(2024, 2, 29), QTime(12, 0)));
    // The empty date has no calendar date and gives an invalid QDateTime.
    EXPECT_FALSE(tb::toQDateTime(tb::emptyDate).isValid());
    // Day 0 is 1899-12-30.
    EXPECT_DOUBLE_EQ(tb::toDateTime(QDate(1899, 12, 30)), 0.0);
}

TEST_F(TablesTest, AProgramsOwnDateFormatsAreUsedForText)
{
    // Only Day and Stamp are given, so At stays empty.
    makeCallLog({{{QStringLiteral("Day"), day1}, {QStringLiteral("Stamp"), day1 + 0.5}}});
    tb::Table table(m_folder, QStringLiteral("CallLog"));
    table.open();
    // The formatter is layer-wide and receives the field kind and the raw day number; it is
    // cleared at the end of this test because TearDown does not reset it.
    tb::setDateTimeFormatter(
        [](tb::FieldKind kind, tb::TDateTime value) { return QStringLiteral("%1:%2").arg(int(kind)).arg(value); });
    EXPECT_EQ(table.fieldByName(QStringLiteral("Day")).asString(), "5:43000");
    EXPECT_EQ(table.fieldByName(QStringLiteral("Stamp")).asString(), "7:43000.5");
    // An empty At never reaches the formatter and still reads as empty text.
    EXPECT_EQ(table.fieldByName(QStringLiteral("At")).asString(), ""); // empty stays empty
    tb::setDateTimeFormatter({});
    EXPECT_EQ(table.fieldByName(QStringLiteral("Day")).asString(), "2017-09-22");
}

TEST_F(TablesTest, ReadingConvertsBetweenKinds)
{
    makeCallLog({{{QStringLiteral("Name"), QStringLiteral("123")},
                  {QStringLiteral("Amount"), 2.5},
                  {QStringLiteral("Stamp"), day1 + 0.25},
                  {QStringLiteral("Flag"), true}}});
    tb::Table table(m_folder, QStringLiteral("CallLog"));
    table.open();
    EXPECT_EQ(table.fieldByName(QStringLiteral("Name")).asInteger(), 123);
    // 2.5 gives 3, not 2, so halves round away from zero rather than to even.
    EXPECT_EQ(table.fieldByName(QStringLiteral("Amount")).asInteger(), 3); // rounded
    EXPECT_DOUBLE_EQ(table.fieldByName(QStringLiteral("Stamp")).asFloat(), day1 + 0.25);
    EXPECT_EQ(table.fieldByName(QStringLiteral("Flag")).asInteger(), 1);
    // Day was never given, so it reads as 0.0.
    EXPECT_DOUBLE_EQ(table.fieldByName(QStringLiteral("Day")).asDateTime(), 0.0);               // empty
    // State was not given and reads as empty text, which asInteger rejects with a tb::Error of
    // StatusMisuse.
    EXPECT_TB_STATUS(table.fieldByName(QStringLiteral("State")).asInteger(), tb::StatusMisuse); // '' is no number
}

} // namespace

namespace {

// One fully filled row is cleared field by field. Text becomes "", the integer, float and Boolean
// kinds become 0, and Day, At and Stamp become NULL. Id, the auto-increment field, is skipped and
// stays 1.
TEST_F(TablesTest, ClearGivesEveryKindItsEmptyValue)
{
    const QString path = makeCallLog({{{"State", "C"},
                                       {"Day", day1},
                                       {"At", at(8)},
                                       {"EmpId", 7},
                                       {"Name", "Ann"},
                                       {"Amount", 2.5},
                                       {"Stamp", day1 + 0.5},
                                       {"Flag", true},
                                       {"Small", 3}}});
    tb::Table table(m_folder, QStringLiteral("CallLog"));
    table.open();
    // The only row is current after open, so edit() puts it in hand.
    table.edit();
    for (tb::Field* f : table.fields())
        if (f->kind() != tb::FieldKind::AutoInc)
            f->clear();
    table.post();
    // The columns come back in definition order: Id, State, Day, At, EmpId, Name, Amount, Stamp,
    // Flag, Small.
    EXPECT_EQ(fixtures::Peer(path).exec(QStringLiteral("SELECT * FROM data")),
              QList<QVariantList>(
                  {{qint64(1), "", QVariant(), QVariant(), qint64(0), "", 0.0, QVariant(), qint64(0), qint64(0)}}));
    EXPECT_TRUE(table.fieldByName(QStringLiteral("Day")).isNull());
    // A cleared text field holds "", which is not null, unlike the cleared Day.
    EXPECT_FALSE(table.fieldByName(QStringLiteral("Name")).isNull());
    EXPECT_FALSE(table.fieldByName(QStringLiteral("Flag")).asBoolean());
}

} // namespace
