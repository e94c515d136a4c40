// Walking, finding and ranges over keys with duplicates, empty dates and trailing blanks.
#include "tests/platform/tables/tables_test_support.h"

#include "platform/tables/error.h"
#include "platform/tables/field.h"
#include "platform/tables/table.h"

using namespace tablestest;

namespace {

// The cases use CallLogTest's open `table`, with its six calls Ann to Fay and its helpers. As the
// flag and find cases show, `table` starts on index 1 (State+Day+At).
class NavigationTest : public CallLogTest {};

// Each index is walked from first to eof and from last to bof, and the backward walk must be the
// forward one reversed.
TEST_F(NavigationTest, WalksEachIndexInKeyOrderBothWays)
{
    const struct {
        QString index;
        QStringList names;
    } cases[] = {
        {QStringLiteral("0"), {"Ann", "Bob", "Cid", "Dan", "Eve", "Fay"}},
        // Empty dates sort first; equal keys keep insertion order.
        {QStringLiteral("1"), {"Bob", "Cid", "Dan", "Eve", "Ann", "Fay"}},
        {QStringLiteral("2"), {"Cid", "Dan", "Ann", "Bob", "Fay", "Eve"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index.toStdString());
        table.setIndexName(c.index);
        EXPECT_EQ(namesForward(table), c.names);
        QStringList reversed(c.names.rbegin(), c.names.rend());
        EXPECT_EQ(namesBackward(table), reversed);
    }
}

// On index 1 the order is Bob, Cid, Dan, Eve, Ann, Fay. last() sets eof at once, and prior() from
// there moves to Ann, the row before Fay, and clears eof. prior() on the first row keeps Bob and
// sets bof.
TEST_F(NavigationTest, EofAndBofFlagsFollowTheOldRules)
{
    table.first();
    EXPECT_TRUE(table.bof());
    EXPECT_FALSE(table.eof());
    table.next();
    EXPECT_FALSE(table.bof());

    table.last();
    EXPECT_TRUE(table.eof());
    EXPECT_EQ(name(table), "Fay");
    table.next(); // past the end: the last row stays current
    EXPECT_TRUE(table.eof());
    EXPECT_EQ(name(table), "Fay");
    table.prior();
    EXPECT_FALSE(table.eof());
    EXPECT_EQ(name(table), "Ann");

    table.first();
    table.prior();
    EXPECT_TRUE(table.bof());
    EXPECT_EQ(name(table), "Bob");
    EXPECT_FALSE(table.isEmpty());
}

// Keys are prefixes of index 1's State+Day+At. A shorter key matches the first row whose leading
// segments are equal, so {"C"} finds Cid, the C row with the empty date, which sorts first.
TEST_F(NavigationTest, FindKeyOnFullAndPartialKeys)
{
    const struct {
        const char* label;
        QVariantList key;
        QString found; // empty: not found
    } cases[] = {
        {"first segment", {"C"}, "Cid"},
        {"two segments", {"C", day1}, "Dan"},
        {"full key, duplicate", {"C", day1, at(10)}, "Dan"},
        {"later day", {"C", day2}, "Ann"},
        {"empty date in the key", {"C", tb::emptyDate}, "Cid"},
        {"no such state", {"B"}, ""},
        {"no such time", {"C", day1, at(11)}, ""},
        {"text with trailing blanks", {"A", day1, at(9)}, "Bob"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        table.last(); // a known place that a miss must keep
        const bool found = table.findKey(c.key);
        // A hit makes the match current; a miss returns false and leaves Fay current.
        EXPECT_EQ(found, !c.found.isEmpty());
        EXPECT_EQ(name(table), c.found.isEmpty() ? QStringLiteral("Fay") : c.found);
        if (found)
            EXPECT_FALSE(table.eof() || table.bof());
        else
            EXPECT_TRUE(table.eof()); // unchanged from last()
    }
}

// Index 2 is EmpId+Name. Blanks after the sought text are ignored, so "Bob     " finds Bob, but a
// leading blank counts, so " Bob" misses.
TEST_F(NavigationTest, FindKeyMatchesTextKeysWithoutTrailingBlanks)
{
    table.setIndexName(QStringLiteral("2"));
    EXPECT_TRUE(table.findKey({7, QStringLiteral("Bob     ")}));
    EXPECT_EQ(name(table), "Bob");
    EXPECT_FALSE(table.findKey({7, QStringLiteral(" Bob")}));
}

// findNearest stands on the first row whose key is at or after the given one. For example "B" lies
// between Bob's A and the C rows, so Cid becomes current. Only past every key does it set eof, and
// then Fay, the last row, stays current.
TEST_F(NavigationTest, FindNearestGoesToTheFirstRowAtOrAfterTheKey)
{
    const struct {
        const char* label;
        QVariantList key;
        QString current;
        bool eof;
    } cases[] = {
        {"before everything", {"0"}, "Bob", false},
        {"between states", {"B"}, "Cid", false},
        {"exact partial", {"C", day1}, "Dan", false},
        {"between times", {"C", day1, at(9, 30)}, "Dan", false},
        {"after the last C", {"C", day2, at(9)}, "Fay", false},
        {"after everything", {"V"}, "Fay", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from the first row, so its result does not depend on where the case
        // before left the table.
        table.first();
        table.findNearest(c.key);
        EXPECT_EQ(name(table), c.current);
        EXPECT_EQ(table.eof(), c.eof);
    }
}

// Range bounds compare only on the segments they give, and both ends are included. For example,
// low {"A"} and high {"C", day1} hold Bob's A row and the C rows of the empty date and of day1,
// and stop before Ann on day2.
TEST_F(NavigationTest, RangesLimitEveryMove)
{
    const struct {
        const char* label;
        QVariantList low;
        QVariantList high;
        QStringList names;
    } cases[] = {
        {"one state", {"C"}, {"C"}, {"Cid", "Dan", "Eve", "Ann"}},
        {"one state and day", {"C", day1}, {"C", day1}, {"Dan", "Eve"}},
        {"from the empty date", {"C", tb::emptyDate}, {"C", day1}, {"Cid", "Dan", "Eve"}},
        {"full keys", {"C", day1, at(0)}, {"C", day1, at(23, 59)}, {"Dan", "Eve"}},
        {"across states", {"A"}, {"C", day1}, {"Bob", "Cid", "Dan", "Eve"}},
        {"nothing inside", {"B"}, {"B"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        table.setRange(c.low, c.high);
        EXPECT_EQ(table.isEmpty(), c.names.isEmpty());
        EXPECT_EQ(namesForward(table), c.names);
        EXPECT_EQ(namesBackward(table), QStringList(c.names.rbegin(), c.names.rend()));
        if (!c.names.isEmpty()) {
            // Finding outside the range fails; inside it works.
            EXPECT_FALSE(table.findKey({"U"}));
            // The first segment of the low bound finds the range's first row, not the table's. In
            // the range C/day1 the key {"C"} gives Dan, because Cid lies outside the range.
            EXPECT_TRUE(table.findKey(QVariantList(c.low.begin(), c.low.begin() + 1)));
            EXPECT_EQ(name(table), c.names.first());
        }
        // Cancelled so the next case starts on the whole index.
        table.cancelRange();
    }
}

// setRange stands on the range's first row, Dan. After cancelRange, Eve stays current and next()
// continues through the whole index, to Ann.
TEST_F(NavigationTest, CancelRangeKeepsTheRowAndWidensTheWalk)
{
    table.setRange({"C", day1}, {"C", day1});
    table.next();
    EXPECT_EQ(name(table), "Eve");
    table.cancelRange();
    EXPECT_FALSE(table.hasRange());
    EXPECT_EQ(name(table), "Eve");
    table.next();
    EXPECT_EQ(name(table), "Ann");
}

// A key before the range lands on the range's first row, Dan. A key after it sets eof and keeps
// the range's last row, Ann, rather than leaving the range.
TEST_F(NavigationTest, FindNearestInsideARangeStaysInside)
{
    table.setRange({"C", day1}, {"C", day2});
    table.findNearest({"A"});
    EXPECT_EQ(name(table), "Dan");
    table.findNearest({"C", day2, at(9)});
    EXPECT_TRUE(table.eof());
    EXPECT_EQ(name(table), "Ann");
}

// An index is named by its number, optionally followed by " - " and its segment names. Case and
// surrounding blanks do not matter, and indexName() returns the text as it was given.
TEST_F(NavigationTest, IndexIsChosenByNameVariantsOrNumber)
{
    const struct {
        QString given;
        QString firstName;
    } cases[] = {
        {QStringLiteral(" 1 - State+Day+At"), "Bob"},
        {QStringLiteral("1 - state+day+at"), "Bob"},
        {QStringLiteral("  2  "), "Cid"},
        {QStringLiteral(" 2 - EmpId+Name"), "Cid"},
        {QStringLiteral("0"), "Ann"},
        {QString(), "Ann"}, // empty: index 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        table.setIndexName(c.given);
        EXPECT_EQ(table.indexName(), c.given);
        table.first();
        EXPECT_EQ(name(table), c.firstName);
    }
}

// Switching index keeps the current row, and later moves follow the new order: on index 2 (Cid,
// Dan, Ann, Bob, Fay, Eve) the row before Eve is Fay. A number with no index, or segment names
// that differ from the index's, is StatusMisuse and changes neither the index nor the row.
TEST_F(NavigationTest, SwitchingIndexKeepsTheRowAndUnknownIndexChangesNothing)
{
    table.findKey({"C", day1, at(10)});
    table.next();
    ASSERT_EQ(name(table), "Eve");
    table.setIndexName(QStringLiteral("2"));
    EXPECT_EQ(name(table), "Eve");
    table.prior();
    EXPECT_EQ(name(table), "Fay");

    EXPECT_TB_STATUS(table.setIndexName(QStringLiteral("5")), tb::StatusMisuse);
    EXPECT_TB_STATUS(table.setIndexName(QStringLiteral(" 1 - State+Day")), tb::StatusMisuse);
    EXPECT_EQ(table.indexName(), "2");
    EXPECT_EQ(name(table), "Fay");
}

// useIndex with the number already in use changes nothing: the range, the edit state and the
// unposted name all stay. cancel() then drops the edit, so the range walks Dan, Eve again.
TEST_F(NavigationTest, UseIndexOnTheCurrentIndexLeavesRangeRowAndEditAlone)
{
    table.setRange({"C", day1}, {"C", day1});
    table.next();
    table.edit();
    table.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("Evelyn"));
    table.useIndex(1);
    EXPECT_TRUE(table.hasRange());
    EXPECT_EQ(table.state(), tb::Table::State::Edit);
    EXPECT_EQ(name(table), "Evelyn");
    table.cancel();
    EXPECT_EQ(namesForward(table), QStringList({"Dan", "Eve"}));
}

// useIndex with another number switches like setIndexName of that number: the range is dropped and
// the row kept. An unknown number is StatusMisuse.
TEST_F(NavigationTest, UseIndexOnAnotherIndexSwitchesToItByNumber)
{
    table.setRange({"C", day1}, {"C", day1});
    table.next();
    ASSERT_EQ(name(table), "Eve");
    table.useIndex(2);
    EXPECT_EQ(table.indexName(), "2");
    EXPECT_FALSE(table.hasRange());
    EXPECT_EQ(name(table), "Eve");
    table.prior();
    EXPECT_EQ(name(table), "Fay");
    EXPECT_TB_STATUS(table.useIndex(5), tb::StatusMisuse);
    EXPECT_EQ(table.indexName(), "2");
}

// On a closed table, useIndex only chooses the index that open() will use.
TEST_F(NavigationTest, UseIndexOnAClosedTableIsTheIndexItOpensOn)
{
    table.close();
    table.useIndex(2);
    table.open();
    ASSERT_NE(table.currentIndex(), nullptr);
    EXPECT_EQ(table.currentIndex()->number, 2);
    EXPECT_EQ(namesForward(table), QStringList({"Cid", "Dan", "Ann", "Bob", "Fay", "Eve"}));
}

// Four values exceed index 1's three segments. Index 2 starts with EmpId, so text that is not a
// number cannot be its key value.
TEST_F(NavigationTest, KeyMisuseIsStatusZero)
{
    EXPECT_TB_STATUS(table.findKey({"C", day1, at(1), 5}), tb::StatusMisuse); // too many values
    table.setIndexName(QStringLiteral("2"));
    EXPECT_TB_STATUS(table.findKey({QStringLiteral("seven")}), tb::StatusMisuse); // not a number
}

// makeCallLog with no rows gives an empty CallLog. Every move keeps both eof and bof set,
// recordId() is 0, findKey misses, and fields read as an empty string or null.
TEST_F(TablesTest, EmptyTableHasNoRowAndBothFlags)
{
    makeCallLog({});
    tb::Table table(m_folder, QStringLiteral("CallLog"));
    table.open();
    EXPECT_TRUE(table.isEmpty());
    EXPECT_TRUE(table.eof());
    EXPECT_TRUE(table.bof());
    table.next();
    table.prior();
    table.last();
    EXPECT_TRUE(table.eof() && table.bof());
    EXPECT_EQ(table.recordId(), 0);
    EXPECT_FALSE(table.findKey({1}));
    EXPECT_EQ(table.fieldByName(QStringLiteral("Name")).asString(), "");
    EXPECT_TRUE(table.fieldByName(QStringLiteral("Day")).isNull());
}

} // namespace
