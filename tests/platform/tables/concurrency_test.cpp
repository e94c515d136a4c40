// Other programs on the same file: locks, rows deleted or added under a walk, and proof that
// nothing is held open between calls.
#include "tests/platform/tables/tables_test_support.h"

#include "platform/tables/error.h"
#include "platform/tables/field.h"
#include "platform/tables/table.h"

#include "tests/fixtures/table_fixtures.h"

#include <QProcess>

using namespace tablestest;

namespace {

class ConcurrencyTest : public CallLogTest {};

TEST_F(ConcurrencyTest, AWriteLockGivesStatus84AndTheSamePostWorksOnceReleased)
{
    const struct {
        const char* label;
        std::function<void(tb::Table&)> start; // leaves the table with a change pending
        std::function<void(tb::Table&)> finish;
        qint64 rowsAfter;
    } cases[] = {
        {"insert",
         [](tb::Table& t) {
             t.insert();
             t.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("New"));
         },
         [](tb::Table& t) { t.post(); }, 7},
        {"edit",
         [](tb::Table& t) {
             t.findKey({"U"});
             t.edit();
             t.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("Fay2"));
         },
         [](tb::Table& t) { t.post(); }, 7},
        {"delete", [](tb::Table& t) { t.findKey({"A"}); }, [](tb::Table& t) { t.deleteRecord(); }, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        c.start(table);
        const tb::Table::State pending = table.state();
        {
            fixtures::HoldWriteLock lock(m_path);
            EXPECT_TB_STATUS(c.finish(table), tb::StatusLocked);
            EXPECT_EQ(table.state(), pending);
            // Reading goes on while another program writes.
            EXPECT_FALSE(table.isEmpty());
        }
        c.finish(table);
        EXPECT_EQ(table.state(), tb::Table::State::Browse);
        EXPECT_EQ(rowCount(), c.rowsAfter);
    }
    EXPECT_EQ(stored("Name", 6).toString(), "Fay2");
}

TEST_F(ConcurrencyTest, ALockHeldByAnotherProcessGivesStatus84Too)
{
    QProcess peer;
    peer.start(testing_support::helperProgram(QStringLiteral("tables_peer")), {QStringLiteral("lock"), m_path});
    ASSERT_TRUE(peer.waitForStarted(10000));
    ASSERT_TRUE(peer.waitForReadyRead(10000));
    ASSERT_EQ(peer.readLine().trimmed(), "locked");

    table.insert();
    table.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("Late"));
    EXPECT_TB_STATUS(table.post(), tb::StatusLocked);

    peer.write("go\n");
    peer.closeWriteChannel();
    ASSERT_TRUE(peer.waitForFinished(10000));
    EXPECT_EQ(peer.exitCode(), 0);
    table.post();
    EXPECT_EQ(rowCount(), 7);
    EXPECT_EQ(table.fieldByName(QStringLiteral("Name")).asString(), "Late");
}

TEST_F(ConcurrencyTest, AnotherProcessWritesInTheMiddleOfAWalk)
{
    table.setIndexName(QStringLiteral("0"));
    QStringList seen;
    table.first();
    for (int i = 0; i < 3; ++i, table.next())
        seen << name(table);

    // Mid-walk, another program adds a row (and so needs the write lock) and the file can be
    // checkpointed completely, which no open read would allow.
    QProcess peer;
    peer.start(testing_support::helperProgram(QStringLiteral("tables_peer")),
               {QStringLiteral("insert"), m_path, QStringLiteral("Zed")});
    ASSERT_TRUE(peer.waitForFinished(10000));
    ASSERT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
    EXPECT_EQ(peer.readAllStandardOutput().trimmed(), "7");
    const QList<QVariantList> checkpoint =
        fixtures::Peer(m_path).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    ASSERT_EQ(checkpoint.size(), 1);
    EXPECT_EQ(checkpoint.first().first().toLongLong(), 0) << "a reader blocked the checkpoint";

    for (; !table.eof(); table.next())
        seen << name(table);
    EXPECT_EQ(seen, QStringList({"Ann", "Bob", "Cid", "Dan", "Eve", "Fay", "Zed"}));
}

TEST_F(ConcurrencyTest, RowsDeletedUnderTheCursorAreSteppedOver)
{
    fixtures::Peer other(m_path);
    ASSERT_TRUE(table.findKey({"C", day1, at(10)})); // Dan
    const tb::Bookmark dan = table.bookmark();
    table.next(); // Eve
    const tb::Bookmark eve = table.bookmark();
    table.prior();

    // The current row goes; the walk continues from its place.
    other.exec(QStringLiteral("DELETE FROM data WHERE \"Name\" IN ('Dan', 'Eve')"));
    EXPECT_EQ(name(table), "Dan"); // what was read stays readable
    table.next();
    EXPECT_EQ(name(table), "Ann");
    table.prior();
    EXPECT_EQ(name(table), "Cid");

    // Refresh on a deleted row moves to the row that now follows it.
    ASSERT_TRUE(table.findKey({"U"}));
    other.exec(QStringLiteral("DELETE FROM data WHERE \"Name\" = 'Fay'"));
    table.refresh();
    EXPECT_TRUE(table.eof());
    EXPECT_EQ(name(table), "Ann");

    // Bookmarks of deleted rows lead to the row after their place.
    table.gotoBookmark(dan);
    EXPECT_EQ(name(table), "Ann");
    EXPECT_FALSE(table.eof());
    table.gotoBookmark(eve);
    EXPECT_EQ(name(table), "Ann");

    // A bookmark of a row still there goes back to it, wherever its key went meanwhile.
    table.first();
    const tb::Bookmark bob = table.bookmark();
    other.exec(QStringLiteral("UPDATE data SET \"State\" = 'Q' WHERE \"Name\" = 'Bob'"));
    table.last();
    table.gotoBookmark(bob);
    EXPECT_EQ(name(table), "Bob");
    EXPECT_EQ(table.fieldByName(QStringLiteral("State")).asString(), "Q");
}

TEST_F(ConcurrencyTest, RefreshSeesRowsAddedAndChangedByOthers)
{
    fixtures::Peer other(m_path);
    table.setRange({"C"}, {"C"});
    ASSERT_EQ(name(table), "Cid");
    other.exec(QStringLiteral("UPDATE data SET \"Name\" = 'Cyd' WHERE \"Name\" = 'Cid'"));
    other.exec(QStringLiteral("INSERT INTO data(\"State\", \"Name\") VALUES ('C', 'New')"));
    table.refresh();
    EXPECT_EQ(name(table), "Cyd");
    EXPECT_TRUE(table.hasRange());
    EXPECT_EQ(namesForward(table), QStringList({"Cyd", "New", "Dan", "Eve", "Ann"}));

    // The current row moved out of the range: refresh goes on from its old place.
    table.findKey({"C", day1, at(10)});
    other.exec(QStringLiteral("UPDATE data SET \"State\" = 'X' WHERE \"Name\" = 'Dan'"));
    table.refresh();
    EXPECT_EQ(name(table), "Eve");
}

} // namespace
