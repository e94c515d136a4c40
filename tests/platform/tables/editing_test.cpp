// Insert, edit, post, cancel and delete: positions afterwards, keys, conflicts, and the rule
// that nothing pending is ever posted implicitly.
#include "tests/platform/tables/tables_test_support.h"

#include "platform/tables/error.h"
#include "platform/tables/field.h"
#include "platform/tables/table.h"

#include "tests/fixtures/table_fixtures.h"

#include <cmath>
#include <functional>

using namespace tablestest;

namespace {

// Builds on CallLogTest's six stored rows. The later tests show Bob has rowid 2, Cid 3 and Fay 6,
// and in index 1 (State, Day, At) the order is Bob, Cid, Dan, Eve, Ann, Fay.
class EditingTest : public CallLogTest {
protected:
    // Returns the table's own Field object, the same one on every call, so values set through it
    // go into the current record.
    tb::Field& field(const char* fieldName) { return table.fieldByName(QString::fromLatin1(fieldName)); }
};

TEST_F(EditingTest, InsertedRowIsCurrentAndTakesTheNextAutoIncrement)
{
    // Positions on a partial key first, which shows that insert does not keep the old row's place:
    // after the post, the new row sits where its key puts it.
    table.findKey({"C", day1});
    table.insert();
    EXPECT_EQ(table.state(), tb::Table::State::Insert);
    field("State").setAsString(QStringLiteral("C"));
    field("Day").setAsDateTime(day1);
    field("At").setAsDateTime(at(9, 45));
    field("Name").setAsString(QStringLiteral("Gus"));
    table.post();

    EXPECT_EQ(table.state(), tb::Table::State::Browse);
    EXPECT_EQ(name(table), "Gus");
    // Six rows are stored and 6 is the highest id, so the automatic id is 7.
    EXPECT_EQ(field("Id").asInteger(), 7);
    EXPECT_EQ(table.recordId(), 7);
    EXPECT_FALSE(table.eof() || table.bof());
    // At 9:45 on day1 sorts before Dan's 10:00 and, as the two prior() calls show, after Cid.
    table.next(); // the new row sits in key order
    EXPECT_EQ(name(table), "Dan");
    table.prior();
    table.prior();
    EXPECT_EQ(name(table), "Cid");
}

TEST_F(EditingTest, AutoIncrementGivenExplicitlyIsKeptAndADuplicateIsStatus5)
{
    table.insert();
    field("Id").setAsInteger(40);
    field("Name").setAsString(QStringLiteral("Hal"));
    table.post();
    EXPECT_EQ(table.recordId(), 40);

    // append, like insert, starts a new row. The Id left unset is filled in when the row is
    // posted.
    table.append();
    field("Name").setAsString(QStringLiteral("Ida"));
    table.post();
    EXPECT_EQ(field("Id").asInteger(), 41); // the highest plus one

    table.insert();
    field("Id").setAsInteger(3);
    field("Name").setAsString(QStringLiteral("Dup"));
    EXPECT_TB_STATUS(table.post(), tb::StatusDuplicateKey);
    // The failed row stays pending for the caller to mend or cancel; nothing was stored.
    EXPECT_EQ(table.state(), tb::Table::State::Insert);
    EXPECT_EQ(name(table), "Dup");
    // Six rows plus Hal and Ida make 8. The refused Dup added nothing.
    EXPECT_EQ(rowCount(), 8);
    table.cancel();
    // cancel goes back to the row that was current before the insert, which is Ida, the row just
    // posted.
    EXPECT_EQ(name(table), "Ida");
    EXPECT_EQ(stored("Name", 3).toString(), "Cid");
}

TEST_F(EditingTest, DeleteMovesToTheFollowingRow)
{
    const struct {
        QVariantList key; // row to delete (index 1)
        QString after;
        bool eof;
    } cases[] = {
        {{"C", day1, at(10)}, "Eve", false}, // the first of two duplicates
        {{"U"}, "Ann", true},                // the last row: eof on the new last row
        {{"A"}, "Cid", false},               // the first row
    };
    // The cases run in order on the same table, so each one starts from the rows the earlier
    // deletions left.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after.toStdString());
        ASSERT_TRUE(table.findKey(c.key));
        table.deleteRecord();
        EXPECT_EQ(name(table), c.after);
        EXPECT_EQ(table.eof(), c.eof);
    }
    EXPECT_EQ(namesForward(table), QStringList({"Cid", "Eve", "Ann"}));
}

TEST_F(EditingTest, DeletingEveryRowInAWalkEndsEmpty)
{
    // The shape of a synchronisation pass: delete as you go, next otherwise.
    int deleted = 0;
    // The loop advances only in the else branch, because deleteRecord already moves to the
    // following row. Calling next after a delete would skip a row.
    for (table.first(); !table.eof();) {
        if (field("State").asString() == QLatin1String("C")) {
            table.deleteRecord();
            ++deleted;
        } else {
            table.next();
        }
    }
    // The four State C rows are Cid, Dan, Eve and Ann.
    EXPECT_EQ(deleted, 4);
    EXPECT_EQ(namesForward(table), QStringList({"Bob", "Fay"}));
    table.first();
    table.deleteRecord();
    // The first delete removes Bob and lands on Fay, and the second removes Fay, which leaves the
    // table empty.
    table.deleteRecord();
    EXPECT_TRUE(table.isEmpty());
    EXPECT_TRUE(table.eof() && table.bof());
    // Deleting from an empty table is refused as misuse.
    EXPECT_TB_STATUS(table.deleteRecord(), tb::StatusMisuse);
}

TEST_F(EditingTest, EditPostsAndTheRowFollowsItsNewKey)
{
    ASSERT_TRUE(table.findKey({"A"}));
    const qint64 id = table.recordId();
    table.edit();
    field("State").setAsString(QStringLiteral("Z"));
    table.post();
    // An edit keeps the row's rowid, even though its key changed.
    EXPECT_EQ(table.recordId(), id);
    // Bob moves from the first place (State A) to the last (Z sorts after U), so the cursor now
    // has no next row.
    EXPECT_EQ(name(table), "Bob");
    table.next();
    EXPECT_TRUE(table.eof());
    EXPECT_EQ(stored("State", id).toString(), "Z");
}

TEST_F(EditingTest, PendingChangesAreNeverPostedImplicitly)
{
    const struct {
        const char* label;
        std::function<void(tb::Table&)> leave;
    } cases[] = {
        {"next", [](tb::Table& t) { t.next(); }},
        {"first", [](tb::Table& t) { t.first(); }},
        {"refresh", [](tb::Table& t) { t.refresh(); }},
        {"find", [](tb::Table& t) { t.findKey({"U"}); }},
        {"range", [](tb::Table& t) { t.setRange({"A"}, {"Z"}); }},
        {"index", [](tb::Table& t) { t.setIndexName(QStringLiteral("0")); }},
        {"close", [](tb::Table& t) { t.close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Reopened on every pass because the "close" case leaves the table closed. The index is
        // set each time because the "index" case switches it to 0.
        table.open();
        table.setIndexName(QStringLiteral("1"));
        ASSERT_TRUE(table.findKey({"A"}));
        table.edit();
        field("Name").setAsString(QStringLiteral("Changed"));
        table.insert(); // an insert after the edit drops the edit, too
        field("Name").setAsString(QStringLiteral("Inserted"));
        c.leave(table);
        // These checks only require that no edit or insert remains pending, whatever state each
        // leaving call ends in.
        EXPECT_NE(table.state(), tb::Table::State::Insert);
        EXPECT_NE(table.state(), tb::Table::State::Edit);
        // Rowid 2 still named Bob and six rows stored show that neither the edit nor the insert
        // was written.
        EXPECT_EQ(stored("Name", 2).toString(), "Bob");
        EXPECT_EQ(rowCount(), 6);
    }
}

TEST_F(EditingTest, CancelRestoresTheRowShownBefore)
{
    // Ann is the only C row on day2.
    ASSERT_TRUE(table.findKey({"C", day2}));
    table.edit();
    field("Name").setAsString(QStringLiteral("Changed"));
    EXPECT_EQ(name(table), "Changed");
    table.cancel();
    EXPECT_EQ(name(table), "Ann");
    table.insert();
    // A fresh insert shows Name's empty default, not the values of the row that was shown.
    EXPECT_EQ(name(table), "");
    table.cancel();
    EXPECT_EQ(name(table), "Ann");
    EXPECT_EQ(table.state(), tb::Table::State::Browse);
}

TEST_F(EditingTest, ConflictWithAnotherProgramIsStatus80)
{
    fixtures::Peer other(m_path);
    ASSERT_TRUE(table.findKey({"C", day2}));
    const qint64 id = table.recordId();

    // Changed between edit and post.
    table.edit();
    field("Name").setAsString(QStringLiteral("Mine"));
    // The other program changes only Amount, not Name, yet the post below is still refused.
    other.exec(QStringLiteral("UPDATE data SET \"Amount\" = 2.5 WHERE rowid = ?1"), {id});
    EXPECT_TB_STATUS(table.post(), tb::StatusRowChanged);
    // After the refusal the edit stays pending, so the caller can still change it or cancel it.
    EXPECT_EQ(table.state(), tb::Table::State::Edit);
    table.cancel();
    EXPECT_EQ(stored("Name", id).toString(), "Ann");

    // edit() starts from the row as it is now, so the same change now goes in.
    table.edit();
    EXPECT_DOUBLE_EQ(field("Amount").asFloat(), 2.5);
    field("Name").setAsString(QStringLiteral("Mine"));
    table.post();
    EXPECT_EQ(stored("Name", id).toString(), "Mine");
    EXPECT_DOUBLE_EQ(stored("Amount", id).toDouble(), 2.5);

    // Deleted by the other program between edit and post; and a delete of a changed row.
    table.edit();
    other.exec(QStringLiteral("DELETE FROM data WHERE rowid = ?1"), {id});
    // Once the row is deleted elsewhere, both the post and a new edit of it are refused.
    EXPECT_TB_STATUS(table.post(), tb::StatusRowChanged);
    table.cancel();
    EXPECT_TB_STATUS(table.edit(), tb::StatusRowChanged);

    ASSERT_TRUE(table.findKey({"U"}));
    // The other program changes one column of Fay, which is enough to refuse the delete.
    other.exec(QStringLiteral("UPDATE data SET \"Small\" = 5 WHERE rowid = ?1"), {table.recordId()});
    EXPECT_TB_STATUS(table.deleteRecord(), tb::StatusRowChanged);
    // Ann went to the other program's delete and Fay was kept, so 5 of the 6 rows remain.
    EXPECT_EQ(rowCount(), 5);
}

TEST_F(EditingTest, APostWritesWhatTheEditChangedAndRefusesARowChangedMeanwhileWhateverThatIs)
{
    // A post writes the columns the edit changed; the row is still named by all it held.
    const struct {
        const char* label;
        std::function<void(tb::Table&)> change;
        const char* state; // stored afterwards
        qint64 small;
    } cases[] = {
        {"nothing changed", [](tb::Table&) {}, "U", 0},
        {"one column", [](tb::Table& t) { t.fieldByName(QStringLiteral("Small")).setAsInteger(5); }, "U", 5},
        {"a key column", [](tb::Table& t) { t.fieldByName(QStringLiteral("State")).setAsString(QStringLiteral("Z")); },
         "Z", 0},
        {"a column changed and changed back",
         [](tb::Table& t) {
             t.fieldByName(QStringLiteral("Small")).setAsInteger(5);
             t.fieldByName(QStringLiteral("Small")).setAsInteger(0);
         },
         "U", 0},
    };
    // Fay's rowid in the fixture data.
    constexpr qint64 fay = 6;
    fixtures::Peer other(m_path);
    double amount = 0.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(table.gotoRecord(fay));
        table.edit();
        c.change(table);
        // The running total gives the other program a new Amount on every pass, so each update
        // really changes the row, even in the case that changes nothing else.
        amount += 1.0;
        other.exec(QStringLiteral("UPDATE data SET \"Amount\" = ?1 WHERE rowid = ?2"), {amount, fay});
        EXPECT_TB_STATUS(table.post(), tb::StatusRowChanged);
        table.cancel();
        EXPECT_EQ(stored("State", fay).toString(), "U");

        // This second edit starts from the row as it is now, with the other program's Amount. The
        // post then writes only the edited columns, so that Amount survives in storage and in the
        // table's own field.
        table.edit();
        c.change(table);
        table.post();
        EXPECT_EQ(stored("State", fay).toString(), c.state);
        EXPECT_EQ(stored("Small", fay).toLongLong(), c.small);
        EXPECT_DOUBLE_EQ(stored("Amount", fay).toDouble(), amount);
        EXPECT_EQ(stored("Name", fay).toString(), "Fay");
        EXPECT_DOUBLE_EQ(table.fieldByName(QStringLiteral("Amount")).asFloat(), amount);
        // Back as it was for the next case.
        other.exec(QStringLiteral("UPDATE data SET \"State\" = 'U', \"Small\" = 0 WHERE rowid = ?1"), {fay});
    }
}

TEST_F(EditingTest, BeforePostRunsFirstAndItsFailureKeepsTheEdit)
{
    int calls = 0;
    bool refuse = true;
    // The hook runs inside post before anything is written. It sets Flag on every call and throws
    // while refuse is true.
    table.setBeforePost([&](tb::Table& t) {
        ++calls;
        t.fieldByName(QStringLiteral("Flag")).setAsBoolean(true);
        if (refuse)
            throw std::runtime_error("refused");
    });
    ASSERT_TRUE(table.findKey({"U"}));
    table.edit();
    field("Name").setAsString(QStringLiteral("Fay2"));
    // The exception comes straight out of post, and the edit is kept with nothing stored.
    EXPECT_THROW(table.post(), std::runtime_error);
    EXPECT_EQ(table.state(), tb::Table::State::Edit);
    EXPECT_EQ(stored("Name", 6).toString(), "Fay");

    refuse = false;
    table.post();
    // The hook ran once for the refused post and once for the one that succeeded.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(stored("Name", 6).toString(), "Fay2");
    // The Flag set by the hook is written together with the edited Name.
    EXPECT_EQ(stored("Flag", 6).toLongLong(), 1);
}

TEST_F(EditingTest, ReadOnlyTablesRefuseEveryWriteWithStatus46)
{
    table.setReadOnly(true);
    table.first();
    EXPECT_TB_STATUS(table.edit(), tb::StatusReadOnly);
    EXPECT_TB_STATUS(table.insert(), tb::StatusReadOnly);
    EXPECT_TB_STATUS(table.deleteRecord(), tb::StatusReadOnly);
    // The refused calls leave the state as it was.
    EXPECT_EQ(table.state(), tb::Table::State::Browse);
    EXPECT_EQ(rowCount(), 6);
}

TEST_F(EditingTest, FieldMisuseIsStatusZero)
{
    EXPECT_TB_STATUS(field("Name").setAsString(QStringLiteral("x")), tb::StatusMisuse); // not editing
    EXPECT_TB_STATUS(table.fieldByName(QStringLiteral("NoSuchField")), tb::StatusMisuse);
    // Lookup ignores surrounding spaces and letter case, and returns the same object.
    EXPECT_EQ(&table.fieldByName(QStringLiteral("  nAmE ")), &field("Name"));
    table.edit();
    // Each of these sets is refused: a value Small does not take, text that is not a whole number
    // for EmpId, a NaN for Amount, and a date-time for EmpId.
    EXPECT_TB_STATUS(field("Small").setAsInteger(40000), tb::StatusMisuse);
    EXPECT_TB_STATUS(field("EmpId").setAsString(QStringLiteral("12x")), tb::StatusMisuse);
    EXPECT_TB_STATUS(field("Amount").setAsFloat(std::nan("")), tb::StatusMisuse);
    EXPECT_TB_STATUS(field("EmpId").setAsDateTime(day1), tb::StatusMisuse);
    table.cancel();
    table.close();
    // Once the table is closed, reading a field, moving and editing are all misuse.
    EXPECT_TB_STATUS(field("Name").asString(), tb::StatusMisuse);
    EXPECT_TB_STATUS(table.next(), tb::StatusMisuse);
    EXPECT_TB_STATUS(table.edit(), tb::StatusMisuse);
}

TEST_F(EditingTest, ValuesWithQuotesAndSemicolonsAreStoredAndFoundAsData)
{
    const QString nasty = QStringLiteral("a'\"; DROP data;--");
    // Index 2 is EmpId plus Name, so the quotes and semicolon take part in findKey and setRange as
    // part of the key.
    table.setIndexName(QStringLiteral("2"));
    table.insert();
    field("EmpId").setAsInteger(5);
    field("Name").setAsString(nasty);
    table.post();

    table.first();
    ASSERT_TRUE(table.findKey({5, nasty}));
    EXPECT_EQ(name(table), nasty);
    EXPECT_EQ(rowCount(), 7);
    // A separate connection reads back the exact text, and the 7 rows above show the table was not
    // damaged.
    EXPECT_EQ(fixtures::Peer(m_path).scalar(QStringLiteral("SELECT \"Name\" FROM data WHERE \"EmpId\" = 5")).toString(),
              nasty);
    table.setRange({5, nasty}, {5, nasty});
    EXPECT_EQ(namesForward(table), QStringList({nasty}));
}

TEST_F(EditingTest, SignalsTellGridsWhatChanged)
{
    int rows = 0;
    int current = 0;
    int states = 0;
    QObject listener; // declared after the counters, so its connections go first
    QObject::connect(&table, &tb::Table::rowsChanged, &listener, [&] { ++rows; });
    QObject::connect(&table, &tb::Table::currentChanged, &listener, [&] { ++current; });
    QObject::connect(&table, &tb::Table::stateChanged, &listener, [&] { ++states; });
    // Moving emits currentChanged once and leaves rowsChanged alone.
    table.next();
    EXPECT_EQ(current, 1);
    EXPECT_EQ(rows, 0);
    table.edit();
    table.post();
    // A post that stores a row emits rowsChanged once.
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(states, 2); // Edit, then Browse
}

} // namespace
