// Rows read ahead of a walk, and rows found earlier by key, are served again only while nobody
// has written the file; rows of the wrong storage type are reported as damaged.
#include "tests/platform/tables/tables_test_support.h"

#include "platform/tables/error.h"
#include "platform/tables/field.h"
#include "platform/tables/session.h"
#include "platform/tables/table.h"

#include "tests/fixtures/table_fixtures.h"

#include <QProcess>

using namespace tablestest;

namespace {

// Runs statements in another process, each its own transaction.
void execInAnotherProcess(const QString& path, const QStringList& statements)
{
    // The helper program gets the word "exec", the table file and the statements as its arguments,
    // and is given ten seconds. A non-zero exit fails the test with the helper's error output. A
    // failing ASSERT here returns only from this function, so the calling test goes on.
    QProcess peer;
    peer.start(testing_support::helperProgram(QStringLiteral("tables_peer")),
               QStringList{QStringLiteral("exec"), path} + statements);
    ASSERT_TRUE(peer.waitForFinished(10000));
    ASSERT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
}

// Steps first, so the row current on entry is not included. The loop ends because next() on the
// last row sets eof and keeps that row current.
QStringList namesToTheEnd(tb::Table& table)
{
    QStringList names;
    for (table.next(); !table.eof(); table.next())
        names << table.fieldByName(QStringLiteral("Name")).asString();
    return names;
}

TEST_F(TablesTest, ChangesBetweenTwoStepsAreSeenByTheNextStep)
{
    // Index 1 order: Bob, Cid, Dan, Eve, Ann, Fay. The walk stands on Cid with the rows after
    // it already read (reached by a step, or by a find on a part of the key, "C"); then the
    // file changes.
    const struct {
        const char* label;
        std::function<void(const QString& path, tb::Table& other)> change;
        QStringList all; // the order afterwards
    } cases[] = {
        {"another process inserts right after the cursor",
         [](const QString& path, tb::Table&) {
             // 'New' has State C and no date, like Cid. Equal keys keep insertion order, so it
             // comes right after Cid.
             execInAnotherProcess(path, {QStringLiteral("INSERT INTO data(\"State\", \"Name\") VALUES ('C', 'New')")});
         },
         {"Bob", "Cid", "New", "Dan", "Eve", "Ann", "Fay"}},
        {"another process updates the next row",
         [](const QString& path, tb::Table&) {
             execInAnotherProcess(path, {QStringLiteral("UPDATE data SET \"Name\" = 'Dora' WHERE \"Name\" = 'Dan'")});
         },
         {"Bob", "Cid", "Dora", "Eve", "Ann", "Fay"}},
        {"another process deletes the next row",
         [](const QString& path, tb::Table&) {
             execInAnotherProcess(path, {QStringLiteral("DELETE FROM data WHERE \"Name\" = 'Dan'")});
         },
         {"Bob", "Cid", "Eve", "Ann", "Fay"}},
        {"another process moves a row ahead",
         [](const QString& path, tb::Table&) {
             // With State A, Eve sorts next to Bob, behind the cursor. The forward walk no longer
             // meets her, but the backward walk does.
             execInAnotherProcess(path, {QStringLiteral("UPDATE data SET \"State\" = 'A' WHERE \"Name\" = 'Eve'")});
         },
         {"Bob", "Eve", "Cid", "Dan", "Ann", "Fay"}},
        {"this process posts through another table object",
         [](const QString&, tb::Table& other) {
             // other is on index 1, so this full key finds Dan, the first of the rows at C, day1,
             // 10.
             ASSERT_TRUE(other.findKey({"C", day1, at(10)}));
             other.edit();
             other.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("Dora"));
             other.post();
             other.insert();
             other.fieldByName(QStringLiteral("State")).setAsString(QStringLiteral("U"));
             other.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("Gus"));
             other.post();
         },
         {"Bob", "Cid", "Dora", "Eve", "Ann", "Gus", "Fay"}}, // Gus has no date: before Fay
    };
    // n gives every run its own folder, so each case starts from a freshly made file.
    int n = 0;
    for (const bool network : {false, true}) {
        SCOPED_TRACE(network ? "rollback journal (network share)" : "WAL (local disk)");
        // The reported file-system type picks the journal mode the traces name: nfsType gives a
        // rollback journal, ext4Type gives WAL.
        tb::setFileSystemTypeFunction([network](const QString&) { return network ? nfsType : ext4Type; });
        for (const bool byFind : {false, true})
            for (const auto& c : cases) {
                SCOPED_TRACE(c.label);
                SCOPED_TRACE(byFind ? "Cid found by its State" : "Cid reached by a step");
                // walker and other are two table objects of this process on the same new file,
                // both on index 1.
                const QString folder = m_folder + QStringLiteral("/case%1").arg(++n);
                const QString path = fixtures::createTable(folder, callLogDef(), sixCalls());
                tb::Table walker(folder, QStringLiteral("CallLog"));
                walker.setIndexName(QStringLiteral("1"));
                walker.open();
                tb::Table other(folder, QStringLiteral("CallLog"));
                other.setIndexName(QStringLiteral("1"));
                other.open();

                // Both ways land on Cid, the first C row and the second row of index 1.
                if (byFind)
                    ASSERT_TRUE(walker.findKey({"C"}));
                else
                    walker.next();
                ASSERT_EQ(name(walker), "Cid");
                c.change(path, other);
                // Expected are the rows after Cid, in the order the file now holds them.
                EXPECT_EQ(namesToTheEnd(walker), c.all.mid(c.all.indexOf(QStringLiteral("Cid")) + 1));
                // And back again from the last row.
                QStringList back;
                // After the forward walk, the last row is current with eof set, so the first
                // prior() goes to the row before it. Stepping onto the first row does not set bof;
                // the prior() after it does. The expected list is therefore the new order
                // reversed, without its last row.
                for (walker.prior(); !walker.bof(); walker.prior())
                    back << name(walker);
                QStringList expected(c.all.rbegin() + 1, c.all.rend());
                EXPECT_EQ(back, expected);
            }
    }
}

TEST_F(TablesTest, AWalkThatPostsEachRowSeesWhatOthersChangeAhead)
{
    // Index 1 order: Bob, Cid, Dan, Eve, Ann, Fay. The walk posts each row it stands on (a
    // column outside the index, or with `moveCid` Cid's State, which takes Cid past Fay); the
    // file changes around the post on Cid.
    const struct {
        const char* label;
        bool beforePost; // the change comes between the step to Cid and its post
        bool moveCid;
        std::function<void(const QString& path, tb::Table& other)> change;
        QStringList walked;
    } cases[] = {
        {"nothing else changes", false, false, {}, {"Bob", "Cid", "Dan", "Eve", "Ann", "Fay"}},
        {"another process renames the next row after the post", false, false,
         [](const QString& path, tb::Table&) {
             execInAnotherProcess(path, {QStringLiteral("UPDATE data SET \"Name\" = 'Dora' WHERE \"Name\" = 'Dan'")});
         },
         {"Bob", "Cid", "Dora", "Eve", "Ann", "Fay"}},
        {"another process renames the next row before the post", true, false,
         [](const QString& path, tb::Table&) {
             execInAnotherProcess(path, {QStringLiteral("UPDATE data SET \"Name\" = 'Dora' WHERE \"Name\" = 'Dan'")});
         },
         {"Bob", "Cid", "Dora", "Eve", "Ann", "Fay"}},
        {"another process deletes a row ahead after the post", false, false,
         [](const QString& path, tb::Table&) {
             execInAnotherProcess(path, {QStringLiteral("DELETE FROM data WHERE \"Name\" = 'Eve'")});
         },
         {"Bob", "Cid", "Dan", "Ann", "Fay"}},
        {"another table object of this process renames the next row after the post", false, false,
         [](const QString&, tb::Table& other) {
             ASSERT_TRUE(other.findKey({"C", day1, at(10)}));
             other.edit();
             other.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("Dora"));
             other.post();
         },
         {"Bob", "Cid", "Dora", "Eve", "Ann", "Fay"}},
        {"the walk moves its own row past the others", false, true, {}, {"Bob", "Cid"}},
    };
    int n = 0;
    for (const bool network : {false, true}) {
        SCOPED_TRACE(network ? "rollback journal (network share)" : "WAL (local disk)");
        tb::setFileSystemTypeFunction([network](const QString&) { return network ? nfsType : ext4Type; });
        for (const auto& c : cases) {
            SCOPED_TRACE(c.label);
            const QString folder = m_folder + QStringLiteral("/posting%1").arg(++n);
            const QString path = fixtures::createTable(folder, callLogDef(), sixCalls());
            tb::Table walker(folder, QStringLiteral("CallLog"));
            walker.setIndexName(QStringLiteral("1"));
            walker.open();
            tb::Table other(folder, QStringLiteral("CallLog"));
            other.setIndexName(QStringLiteral("1"));
            other.open();

            QStringList walked;
            // Each row gets an Amount equal to its place in the walk, 1 for the first, so the
            // later check can tell which post wrote which row.
            for (walker.first(); !walker.eof(); walker.next()) {
                const QString at = name(walker);
                walked << at;
                const bool onCid = at == QLatin1String("Cid");
                // With beforePost, the change lands after the step onto Cid and before edit(), so
                // the edit starts from a row read before the file changed.
                if (onCid && c.change && c.beforePost)
                    c.change(path, other);
                walker.edit();
                walker.fieldByName(QStringLiteral("Amount")).setAsFloat(double(walked.size()));
                // State Z sorts after Fay's U, so the post moves Cid to the end and the next step
                // from it reaches eof: the walk is Bob, Cid.
                if (onCid && c.moveCid)
                    walker.fieldByName(QStringLiteral("State")).setAsString(QStringLiteral("Z"));
                walker.post();
                // After the post the walk stands on Cid again, and its next step must see the
                // change made here.
                if (onCid && c.change && !c.beforePost)
                    c.change(path, other);
            }
            EXPECT_EQ(walked, c.walked);
            // Each row walked holds what its own post wrote.
            QStringList amounts;
            // Only posted rows are expected to hold a positive Amount. Names are trimmed before
            // comparing, and both lists are sorted because the SELECT has no ORDER BY.
            for (const QVariantList& row :
                 fixtures::Peer(path).exec(QStringLiteral("SELECT \"Name\", \"Amount\" FROM data WHERE \"Amount\" > 0")))
                amounts << row.at(0).toString().trimmed() + QLatin1Char('=') + QString::number(row.at(1).toDouble());
            QStringList expected;
            for (qsizetype i = 0; i < c.walked.size(); ++i)
                expected << c.walked.at(i) + QLatin1Char('=') + QString::number(i + 1);
            amounts.sort();
            expected.sort();
            EXPECT_EQ(amounts, expected);
        }
    }
}

TEST_F(TablesTest, AWholeKeyFoundAgainGivesWhatTheFileHoldsNow)
{
    // Index 2 is (EmpId, Name). Each case finds its key, the file changes, the key is found again.
    const struct {
        const char* label;
        QVariantList key;
        bool foundBefore;
        std::function<void(const QString& path, tb::Table& other)> change;
        bool foundAfter;
        const char* stateAfter;
    } cases[] = {
        {"another process updates the row",
         {3, "Cid"},
         true,
         [](const QString& path, tb::Table&) {
             execInAnotherProcess(path, {QStringLiteral("UPDATE data SET \"State\" = 'X' WHERE \"Name\" = 'Cid'")});
         },
         true,
         "X"},
        {"another process deletes the row",
         {3, "Cid"},
         true,
         [](const QString& path, tb::Table&) {
             execInAnotherProcess(path, {QStringLiteral("DELETE FROM data WHERE \"Name\" = 'Cid'")});
         },
         false,
         ""},
        {"another process adds a row of a key not found before",
         {5, "Zed"},
         false,
         [](const QString& path, tb::Table&) {
             // {5, "Zed"} has no row at first, so both finds before the insert miss.
             execInAnotherProcess(
                 path, {QStringLiteral("INSERT INTO data(\"State\", \"EmpId\", \"Name\") VALUES ('Z', 5, 'Zed')")});
         },
         true,
         "Z"},
        {"this process posts through another table object",
         {3, "Cid"},
         true,
         [](const QString&, tb::Table& other) {
             ASSERT_TRUE(other.findKey({3, "Cid"}));
             other.edit();
             other.fieldByName(QStringLiteral("State")).setAsString(QStringLiteral("Y"));
             other.post();
         },
         true,
         "Y"},
    };
    int n = 0;
    for (const bool network : {false, true}) {
        SCOPED_TRACE(network ? "rollback journal (network share)" : "WAL (local disk)");
        tb::setFileSystemTypeFunction([network](const QString&) { return network ? nfsType : ext4Type; });
        for (const auto& c : cases) {
            SCOPED_TRACE(c.label);
            const QString folder = m_folder + QStringLiteral("/whole%1").arg(++n);
            const QString path = fixtures::createTable(folder, callLogDef(), sixCalls());
            tb::Table finder(folder, QStringLiteral("CallLog"));
            finder.setIndexName(QStringLiteral("2"));
            finder.open();
            tb::Table other(folder, QStringLiteral("CallLog"));
            other.setIndexName(QStringLiteral("2"));
            other.open();

            // The same key found twice on an unchanged file must give the same answer, whether
            // found or not.
            ASSERT_EQ(finder.findKey(c.key), c.foundBefore);
            ASSERT_EQ(finder.findKey(c.key), c.foundBefore); // found again, the file unchanged
            // last() moves to Eve, the last row on index 2 (Cid, Dan, Ann, Bob, Fay, Eve), which a
            // miss must leave current.
            finder.last();
            c.change(path, other);
            ASSERT_EQ(finder.findKey(c.key), c.foundAfter);
            if (c.foundAfter)
                EXPECT_EQ(finder.fieldByName(QStringLiteral("State")).asString(), QLatin1String(c.stateAfter));
            else
                EXPECT_EQ(name(finder), "Eve"); // a failed find leaves the row where it was
        }
    }
}

TEST_F(TablesTest, AKeyFoundBeforeOnAnotherIndexIsLookedUpOnTheIndexInUse)
{
    // Two indexes of one whole-number field each: the same key value names other rows on each.
    const tb::TableDef pairs{
        QStringLiteral("Pairs"),
        QStringLiteral("Pairs.dat"),
        {field(QStringLiteral("A"), tb::FieldKind::Int32), field(QStringLiteral("B"), tb::FieldKind::Int32)},
        {index(0, {QStringLiteral("A")}), index(1, {QStringLiteral("B")})}};
    fixtures::registerTable(pairs);
    fixtures::createTable(
        m_folder, pairs,
        {{{QStringLiteral("A"), 1}, {QStringLiteral("B"), 2}}, {{QStringLiteral("A"), 2}, {QStringLiteral("B"), 1}}});
    tb::Table table(m_folder, QStringLiteral("Pairs"));
    table.setIndexName(QStringLiteral("0"));
    table.open();
    // Both rounds set the index before each find. On index 0, key 1 is the row (1, 2); on index 1
    // it is (2, 1). So a find of key 1 kept from the other index must never answer.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first finds" : "found again");
        table.setIndexName(QStringLiteral("0"));
        ASSERT_TRUE(table.findKey({1}));
        EXPECT_EQ(table.fieldByName(QStringLiteral("B")).asInteger(), 2);
        table.setIndexName(QStringLiteral("1"));
        ASSERT_TRUE(table.findKey({1}));
        EXPECT_EQ(table.fieldByName(QStringLiteral("A")).asInteger(), 2);
    }
}

// Finds are served from rows read earlier (the rows found before, or a page of rows read ahead
// when the finds walk forward through the index), but never once the file has changed: every
// find after a change by another process or another table object sees the change.
TEST_F(TablesTest, FindsNeverServeARowAfterTheFileChanged)
{
    // CallLog by index 2 (EmpId+Name): EmpId 1 to 20, "Guard 1" to "Guard 20".
    QList<QVariantMap> guards;
    // Twenty rows, EmpId 1 to 20, with only EmpId and Name set.
    for (int id = 1; id <= 20; ++id)
        guards << QVariantMap{{QStringLiteral("EmpId"), id},
                              {QStringLiteral("Name"), QStringLiteral("Guard %1").arg(id)}};
    const struct {
        const char* label;
        QList<int> findsBefore; // keys found (or not) before the change, in this order
        int sought;             // the key found after the change
        std::function<void(const QString& path, tb::Table& other)> change;
        QString expected; // the Name found then, empty when none is found
    } cases[] = {
        {"a key found again after another process changed its row",
         {7, 3, 7},
         7,
         [](const QString& path, tb::Table&) {
             execInAnotherProcess(path,
                                  {QStringLiteral("UPDATE data SET \"Name\" = 'Guard 7 moved' WHERE \"EmpId\" = 7")});
         },
         QStringLiteral("Guard 7 moved")},
        {"a key found missing, then added by another process",
         {25, 3, 25},
         25,
         [](const QString& path, tb::Table&) {
             // 25 is past every EmpId, so it misses twice before the insert adds it.
             execInAnotherProcess(path,
                                  {QStringLiteral("INSERT INTO data(\"EmpId\", \"Name\") VALUES (25, 'Guard 25')")});
         },
         QStringLiteral("Guard 25")},
        {"a key found again after another process deleted its row",
         {9, 2, 9},
         9,
         [](const QString& path, tb::Table&) {
             execInAnotherProcess(path, {QStringLiteral("DELETE FROM data WHERE \"EmpId\" = 9")});
         },
         QString()},
        {"a key ahead of finds walking forward, changed by another process",
         {1, 2, 3, 4, 5},
         8,
         [](const QString& path, tb::Table&) {
             // Finds of keys 1 to 5 go forward through the index, so key 8 lies ahead of them, and
             // its change must show in the next find.
             execInAnotherProcess(path,
                                  {QStringLiteral("UPDATE data SET \"Name\" = 'Guard 8 moved' WHERE \"EmpId\" = 8")});
         },
         QStringLiteral("Guard 8 moved")},
        {"a key ahead of finds walking forward, added by another process",
         {1, 2, 3, 4, 5},
         6,
         [](const QString& path, tb::Table&) {
             execInAnotherProcess(path, {QStringLiteral("INSERT INTO data(\"EmpId\", \"Name\") VALUES (6, 'Ann 6')")});
         },
         QStringLiteral("Ann 6")}, // before "Guard 6" on EmpId+Name
        {"a key ahead of finds walking forward, deleted by another process",
         {1, 2, 3, 4, 5},
         10,
         [](const QString& path, tb::Table&) {
             execInAnotherProcess(path, {QStringLiteral("DELETE FROM data WHERE \"EmpId\" = 10")});
         },
         QString()},
        {"a key found again after another table object of this process changed its row",
         {7, 3, 7},
         7,
         [](const QString&, tb::Table& other) {
             // other is on index 2 too, so {7} finds Guard 7 by EmpId alone.
             ASSERT_TRUE(other.findKey({7}));
             other.edit();
             other.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("Guard 7 moved"));
             other.post();
         },
         QStringLiteral("Guard 7 moved")},
        {"a key ahead of finds walking forward, changed by another table object of this process",
         {1, 2, 3, 4, 5},
         8,
         [](const QString&, tb::Table& other) {
             ASSERT_TRUE(other.findKey({8}));
             other.deleteRecord();
         },
         QString()},
    };
    int n = 0;
    for (const bool network : {false, true}) {
        SCOPED_TRACE(network ? "rollback journal (network share)" : "WAL (local disk)");
        tb::setFileSystemTypeFunction([network](const QString&) { return network ? nfsType : ext4Type; });
        for (const auto& c : cases) {
            SCOPED_TRACE(c.label);
            const QString folder = m_folder + QStringLiteral("/finds%1").arg(++n);
            const QString path = fixtures::createTable(folder, callLogDef(), guards);
            tb::Table finder(folder, QStringLiteral("CallLog"));
            finder.setIndexName(QStringLiteral("2"));
            finder.open();
            tb::Table other(folder, QStringLiteral("CallLog"));
            other.setIndexName(QStringLiteral("2"));
            other.open();
            for (const int key : c.findsBefore)
                EXPECT_EQ(finder.findKey({key}), key <= 20);
            c.change(path, other);
            // Found exactly when the case expects a Name; an empty expected Name means the find
            // must miss.
            EXPECT_EQ(finder.findKey({c.sought}), !c.expected.isEmpty());
            if (!c.expected.isEmpty()) {
                EXPECT_EQ(name(finder), c.expected);
            }
        }
    }
}

TEST_F(TablesTest, APositionIsKeptWithoutReadingOnlyWhileNobodyWroteTheFile)
{
    // The table stands on a row (or on an empty range); the file changes; the next call must
    // see the change, however the row was reached. Without a change it gives what it gave.
    const auto rename = [](const char* from, const char* to) {
        // rename returns a change made through the other table object: it walks index 0 to the row
        // named `from` and posts the new name there.
        return [from, to](tb::Table& other) {
            other.setIndexName(QStringLiteral("0"));
            for (other.first(); !other.eof(); other.next())
                if (name(other) == QLatin1String(from))
                    break;
            other.edit();
            other.fieldByName(QStringLiteral("Name")).setAsString(QString::fromLatin1(to));
            other.post();
        };
    };
    // onCid stands on Cid, the first C row of index 1; rangeOf limits index 1 to a single State.
    const auto onCid = [](tb::Table& t) {
        t.setIndexName(QStringLiteral("1"));
        ASSERT_TRUE(t.findKey({"C"}));
    };
    const auto rangeOf = [](const char* state) {
        return [state](tb::Table& t) {
            t.setIndexName(QStringLiteral("1"));
            t.setRange({QString::fromLatin1(state)}, {QString::fromLatin1(state)});
        };
    };
    // shown reports "none" for an empty view, where eof and bof are both set; emptiness looks only
    // at isEmpty().
    const auto shown = [](tb::Table& t) { return t.eof() && t.bof() ? QStringLiteral("none") : name(t); };
    const auto emptiness = [](tb::Table& t) { return t.isEmpty() ? QStringLiteral("empty") : QStringLiteral("rows"); };
    const struct {
        const char* label;
        std::function<void(tb::Table&)> position;
        const char* sql;                        // the change, made by another process or another connection
        std::function<void(tb::Table&)> change; // the same change through another table object
        std::function<QString(tb::Table&)> look;
        const char* before;
        const char* after;
    } cases[] = {
        {"refresh", onCid, "UPDATE data SET \"Name\" = 'Cyd' WHERE \"Name\" = 'Cid'", rename("Cid", "Cyd"),
         [&](tb::Table& t) {
             // refresh() must read the current row again, so Cid reads as Cyd.
             t.refresh();
             return shown(t);
         },
         "Cid", "Cyd"},
        {"another index", onCid, "UPDATE data SET \"Name\" = 'Cyd' WHERE \"Name\" = 'Cid'", rename("Cid", "Cyd"),
         [&](tb::Table& t) {
             // Switching index keeps the row, but must show it as the file now holds it.
             t.setIndexName(QStringLiteral("2"));
             return shown(t);
         },
         "Cid", "Cyd"},
        {"edit and post", onCid, "UPDATE data SET \"Name\" = 'Cyd' WHERE \"Name\" = 'Cid'", rename("Cid", "Cyd"),
         [&](tb::Table& t) {
             // The edit must start from the row as it stands after the rename, so the post keeps
             // Cyd and changes only Small.
             t.edit();
             t.fieldByName(QStringLiteral("Small")).setAsInteger(1);
             t.post(); // refused (80) had the edit started from the row as first read
             return shown(t);
         },
         "Cid", "Cyd"},
        {"first of a range", rangeOf("C"), "UPDATE data SET \"Name\" = 'Cyd' WHERE \"Name\" = 'Cid'",
         rename("Cid", "Cyd"),
         [&](tb::Table& t) {
             // first() in range C returns to Cid, now named Cyd.
             t.first();
             return shown(t);
         },
         "Cid", "Cyd"},
        {"next in a range", rangeOf("C"), "UPDATE data SET \"Name\" = 'Dora' WHERE \"Name\" = 'Dan'",
         rename("Dan", "Dora"),
         [&](tb::Table& t) {
             // From Cid, the next row in range C is Dan, renamed Dora.
             t.next();
             return shown(t);
         },
         "Dan", "Dora"},
        {"a range emptied", rangeOf("U"), "DELETE FROM data WHERE \"State\" = 'U'",
         [](tb::Table& other) {
             // Fay is the only U row, so deleting her empties the range.
             other.setIndexName(QStringLiteral("1"));
             ASSERT_TRUE(other.findKey({"U"}));
             other.deleteRecord();
         },
         emptiness, "rows", "empty"},
        {"an empty range filled", rangeOf("X"), "INSERT INTO data(\"State\", \"Name\") VALUES ('X', 'Xen')",
         [](tb::Table& other) {
             // No row has State X at first, so the range X starts empty and this insert is what
             // fills it.
             other.insert();
             other.fieldByName(QStringLiteral("State")).setAsString(QStringLiteral("X"));
             other.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("Xen"));
             other.post();
         },
         emptiness, "empty", "rows"},
        {"the first of an empty range filled", rangeOf("X"),
         "INSERT INTO data(\"State\", \"Name\") VALUES ('X', 'Xen')",
         [](tb::Table& other) {
             other.insert();
             other.fieldByName(QStringLiteral("State")).setAsString(QStringLiteral("X"));
             other.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("Xen"));
             other.post();
         },
         [&](tb::Table& t) {
             t.first();
             return shown(t);
         },
         "none", "Xen"},
    };
    // Three ways to change the file: the helper process, a Peer connection in this process, and
    // the other tb::Table.
    enum class By { AnotherProcess, AnotherConnection, AnotherTableObject };
    int n = 0;
    for (const bool network : {false, true}) {
        SCOPED_TRACE(network ? "rollback journal (network share)" : "WAL (local disk)");
        tb::setFileSystemTypeFunction([network](const QString&) { return network ? nfsType : ext4Type; });
        for (const By by : {By::AnotherProcess, By::AnotherConnection, By::AnotherTableObject})
            for (const auto& c : cases) {
                SCOPED_TRACE(c.label);
                SCOPED_TRACE(by == By::AnotherProcess      ? "changed by another process"
                             : by == By::AnotherConnection ? "changed through another connection"
                                                           : "changed through another table object");
                const QString folder = m_folder + QStringLiteral("/kept%1").arg(++n);
                const QString path = fixtures::createTable(folder, callLogDef(), sixCalls());
                tb::Table table(folder, QStringLiteral("CallLog"));
                table.open();
                tb::Table other(folder, QStringLiteral("CallLog"));
                other.open();

                c.position(table);
                EXPECT_EQ(c.look(table), QLatin1String(c.before));
                // position is applied twice because look may move the table, edit and post, or
                // switch index; this puts the table back where it stood before the change is made.
                c.position(table);
                switch (by) {
                case By::AnotherProcess:
                    execInAnotherProcess(path, {QString::fromLatin1(c.sql)});
                    break;
                case By::AnotherConnection:
                    fixtures::Peer(path).exec(QString::fromLatin1(c.sql));
                    break;
                case By::AnotherTableObject:
                    c.change(other);
                    break;
                }
                // The same look after the change must give the changed result, never the one kept
                // from before.
                EXPECT_EQ(c.look(table), QLatin1String(c.after));
            }
    }
}

TEST_F(TablesTest, ALongWalkNeverHoldsUpAWriterInAnotherProcess)
{
    // 2000 rows, all in State A.
    QList<QVariantMap> rows;
    for (int i = 0; i < 2000; ++i)
        rows << QVariantMap{{QStringLiteral("State"), QStringLiteral("A")},
                            {QStringLiteral("Name"), QStringLiteral("Row %1").arg(i)}};
    // With a rollback journal the walk waits while the writer commits; on a loaded machine that
    // can take longer than the fixture's short time-out.
    tb::setBusyTimeout(5000);
    const struct {
        const char* label;
        qint64 type;
        tb::FolderUse use;
        const char* mode;
    } cases[] = {
        {"WAL (a private folder on a local disk)", ext4Type, tb::FolderUse::Private, "wal"},
        // The same whatever file system this machine sees.
        {"rollback journal (a shared folder)", nfsType, tb::FolderUse::Shared, "delete"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        tb::setFileSystemTypeFunction([&](const QString&) { return c.type; });
        const QString folder = m_folder + QStringLiteral("/case%1").arg(++n);
        const QString path = fixtures::createTable(folder, callLogDef(), rows);
        const tb::Database database(QStringLiteral("Walk%1").arg(n), folder, c.use);
        tb::Table table(database.databaseName(), QStringLiteral("CallLog"));
        table.setIndexName(QStringLiteral("1"));
        table.open();
        // journal_mode is read through a separate connection, so it is the mode the file actually
        // has.
        ASSERT_EQ(fixtures::Peer(path).scalar(QStringLiteral("PRAGMA journal_mode")).toString(), c.mode);

        // The writer gives up on any insert that waits two seconds for the file: a walk that
        // kept a read transaction open would make it fail.
        QProcess writer;
        // The helper gets the file, the 150 rows to insert, and the two-second wait limit in
        // milliseconds.
        writer.start(testing_support::helperProgram(QStringLiteral("tables_peer")),
                     {QStringLiteral("insert-many"), path, QStringLiteral("150"), QStringLiteral("2000")});
        ASSERT_TRUE(writer.waitForStarted(10000));
        qint64 seen = 0;
        qint64 written = 0;
        bool writerDone = false;
        table.first();
        while (true) {
            // Counts every row met, and the writer's rows by their State Z. Z sorts after all the
            // A rows on index 1, so those rows appear ahead of the walk.
            for (; !table.eof(); table.next()) {
                ++seen;
                if (table.fieldByName(QStringLiteral("State")).asString() == QLatin1String("Z"))
                    ++written;
            }
            // Breaks only after a full pass made once the writer was already done, so that pass
            // has seen every row.
            if (writerDone)
                break;
            // At the end before the writer is done: one more pass after each wait.
            writerDone = writer.waitForFinished(5);
            table.next(); // on from the last row, which stays current at the end
        }
        EXPECT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
        EXPECT_EQ(written, 150);
        // 2150 is the 2000 rows made plus the writer's 150, each met exactly once.
        EXPECT_EQ(seen, 2150);
    }
}

TEST_F(TablesTest, ValuesOfTheWrongStorageTypeAreDamagedRows)
{
    // In record order: Ann, Bob, Cid, Dan, Eve, Fay.
    const struct {
        const char* label;
        const char* sql;
        qint64 rowid;
        const char* field;
    } cases[] = {
        {"a date with a fraction", "UPDATE data SET \"Day\" = 43000.5 WHERE rowid = 3", 3, "Day"},
        {"a date as text", "UPDATE data SET \"Day\" = 'yesterday' WHERE rowid = 3", 3, "Day"},
        {"text in an integer column", "UPDATE data SET \"EmpId\" = 'seven' WHERE rowid = 3", 3, "EmpId"},
        {"a float in an integer column", "UPDATE data SET \"Small\" = 2.5 WHERE rowid = 3", 3, "Small"},
        {"a date-time as text", "UPDATE data SET \"Stamp\" = 'noon' WHERE rowid = 3", 3, "Stamp"},
        {"binary data in a text column", "UPDATE data SET \"Name\" = x'00ff' WHERE rowid = 3", 3, "Name"},
        {"a row further on", "UPDATE data SET \"At\" = 'late' WHERE rowid = 5", 5, "At"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString folder = m_folder + QStringLiteral("/case%1").arg(++n);
        const QString path = fixtures::createTable(folder, callLogDef(), sixCalls());
        // The wrong value is written through a plain Peer connection after the file is made, so
        // the table meets it only when reading.
        fixtures::Peer(path).exec(QString::fromLatin1(c.sql));
        tb::Table table(folder, QStringLiteral("CallLog"));
        // Index 0 walks in record order, so rowid 3 is Cid and rowid 5 is Eve.
        table.setIndexName(QStringLiteral("0"));
        table.open();
        QStringList names;
        // open() stands on Ann, and the walk must throw on the damaged row, so reaching
        // ADD_FAILURE means that row was read without error.
        try {
            for (; !table.eof(); table.next())
                names << name(table);
            ADD_FAILURE() << "the damaged row was read";
        } catch (const tb::Error& e) {
            // The error names the row by rowid and the field, gives the table's name, and names
            // the file exactly once in its message.
            EXPECT_EQ(e.status(), tb::StatusNotTableFile);
            EXPECT_TRUE(e.text().contains(QStringLiteral("row %1").arg(c.rowid))) << e.text().toStdString();
            EXPECT_TRUE(e.text().contains(QLatin1String(c.field))) << e.text().toStdString();
            EXPECT_EQ(e.tableName(), "CallLog");
            EXPECT_EQ(e.message().count(QStringLiteral("CallLog.dat")), 1) << e.message().toStdString();
        }
        // The rows before it were read, and the one before stays current.
        const QStringList before = c.rowid == 3 ? QStringList{"Ann", "Bob"} : QStringList{"Ann", "Bob", "Cid", "Dan"};
        EXPECT_EQ(names, before);
        // The failure leaves the last good row current: Bob before Cid, Dan before Eve.
        EXPECT_EQ(name(table), before.last());
        // Going to it directly fails the same way; the rows around it stay readable.
        EXPECT_TB_STATUS(table.gotoRecord(c.rowid), tb::StatusNotTableFile);
        // After the failure the table still moves: last() reads Fay, past the damaged row.
        table.last();
        EXPECT_EQ(name(table), "Fay");
    }
}

} // namespace
