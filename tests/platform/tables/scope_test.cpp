// A file on a network share: the layer holds its read transaction for a bounded scope of reads
// rather than taking one per row, so a walk costs a few transactions, each a handful of round
// trips to the file server. Another program's write waits at most one scope and is seen by the
// next one. The calls on the files are counted by the disk-call stand-in.
#include "tests/platform/tables/tables_test_support.h"

#include "platform/tables/connection.h"
#include "platform/tables/field.h"
#include "platform/tables/session.h"
#include "platform/tables/table.h"

#include "tests/fixtures/table_fixtures.h"
#include "tests/support/disk_calls.h"

#include <QFile>
#include <QProcess>

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

using namespace tablestest;

namespace {

constexpr qint64 nfsType = 0x6969;
// A scope's bound in reads; its bound in time is out of the way, so counts do not depend on the
// machine's speed.
constexpr int scopeReads = 500;
constexpr int noTimeBound = 10 * 60 * 1000;

QList<QVariantMap> manyCalls(int count)
{
    QList<QVariantMap> rows;
    rows.reserve(count);
    for (int i = 1; i <= count; ++i)
        rows.append({{"State", "A"},
                     {"Day", day1 + i / 100},
                     {"At", at(8, i % 60)},
                     {"EmpId", i},
                     {"Name", QStringLiteral("Row %1").arg(i, 5, 10, QLatin1Char('0'))}});
    return rows;
}

class ReadScopeTest : public TablesTest {
protected:
    void SetUp() override
    {
        TablesTest::SetUp();
        tb::setFileSystemTypeFunction([](const QString&) { return nfsType; });
        m_limitsBefore = {tb::readScopeReads(), tb::readScopeMs()};
        tb::setReadScopeLimits(scopeReads, noTimeBound);
    }
    void TearDown() override
    {
        TablesTest::TearDown();
        tb::setReadScopeLimits(m_limitsBefore.first, m_limitsBefore.second);
    }

private:
    std::pair<int, int> m_limitsBefore;
};

// The rows a plain sqlite3 program reads in one statement, with the calls that cost.
disk_calls::FileCallCounts plainWalk(const QString& folder, const QString& path, int& rows)
{
    disk_calls::CountingFileCalls counting(folder);
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT Name FROM data ORDER BY State, Day, At, rowid", -1, &statement, nullptr);
    rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW)
        ++rows;
    sqlite3_finalize(statement);
    sqlite3_close_v2(db);
    return counting.counts();
}

TEST_F(ReadScopeTest, AWalkTakesOneReadTransactionPerScopeNotOnePerRow)
{
    constexpr int count = 3000;
    const QString path = makeCallLog(manyCalls(count));
    const struct {
        const char* label;
        std::function<int(tb::Table&)> walk; // gives the rows served
    } cases[] = {
        {"steps through the index",
         [](tb::Table& t) {
             int served = 0;
             for (t.first(); !t.eof(); t.next())
                 served += t.fieldByName(QStringLiteral("Name")).asString().isEmpty() ? 0 : 1;
             return served;
         }},
        {"finds each row by its key",
         [](tb::Table& t) {
             t.setIndexName(QStringLiteral("2"));
             int served = 0;
             for (int i = 1; i <= count; ++i)
                 served += t.findKey({i}) ? 1 : 0;
             return served;
         }},
    };
    int plainRows = 0;
    const disk_calls::FileCallCounts plain = plainWalk(m_folder, path, plainRows);
    ASSERT_EQ(plainRows, count);
    ASSERT_GT(plain.transactions, 0);
    const long locksPerTransaction = plain.locks / plain.transactions;
    const long scopes = std::lround(std::ceil(double(count) / scopeReads));

    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        tb::Table t(m_folder, QStringLiteral("CallLog"));
        t.setIndexName(QStringLiteral("1"));
        t.open();
        disk_calls::FileCallCounts counts;
        int served = 0;
        {
            disk_calls::CountingFileCalls counting(m_folder);
            served = c.walk(t);
            counts = counting.counts();
        }
        EXPECT_EQ(served, count);
        // Each row read or served takes a read of the scope: one scope per `scopeReads` rows,
        // and one more at most for what the walk begins with.
        EXPECT_LE(counts.transactions, scopes + 2);
        EXPECT_LE(double(counts.locks), 1.5 * double(plain.locks) + double(locksPerTransaction * (scopes + 1)));
        EXPECT_LE(counts.stats, 3 * (scopes + 2));
        t.close();
    }
}

// Whether another process holds SQLite's pending byte write-locked (as a writer does from the
// moment it wants to commit until it has; a reader only read-locks it for an instant), looked
// at through a descriptor of this process that stays open until the test's tables are closed:
// closing it would give back this process's own locks on the file.
class PendingLockProbe {
public:
    explicit PendingLockProbe(const QString& path) : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY)) {}
    ~PendingLockProbe()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool valid() const { return m_fd >= 0; }
    bool heldByAnother() const
    {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 0x40000000; // SQLite's pending byte
        lock.l_len = 1;
        return ::fcntl(m_fd, F_GETLK, &lock) == 0 && lock.l_type == F_WRLCK;
    }

private:
    int m_fd;
};

TEST_F(ReadScopeTest, AnotherProgramsWriteDuringAWalkWaitsAtMostOneScopeAndTheNextScopeSeesIt)
{
    constexpr int count = 4000;
    const QString path = makeCallLog(manyCalls(count));
    PendingLockProbe probe(path);
    ASSERT_TRUE(probe.valid());
    tb::setBusyTimeout(5000); // the walk's next scope waits for the writer's commit
    {
        tb::Table t(m_folder, QStringLiteral("CallLog"));
        t.setIndexName(QStringLiteral("1"));
        t.open();
        // Into the walk's second scope.
        int walked = 0;
        for (t.first(); walked < scopeReads + scopeReads / 3; t.next())
            ++walked;

        // The row the writer adds sorts after every other: the walk comes to it.
        QProcess writer;
        writer.start(testing_support::helperProgram(QStringLiteral("tables_peer")),
                     {QStringLiteral("exec"), path,
                      QStringLiteral("INSERT INTO data(\"State\", \"Name\") VALUES ('Z', 'Written')")});
        ASSERT_TRUE(writer.waitForStarted(10000));
        // The walk stands still, holding its scope, until the writer waits for it.
        bool waiting = false;
        for (int i = 0; i < 2000 && !waiting; ++i) {
            waiting = probe.heldByAnother();
            if (!waiting)
                ::usleep(5000);
        }
        ASSERT_TRUE(waiting) << "the writer never waited for the walk: " << writer.readAllStandardError().toStdString();

        // Rows served while the writer waits: no more than what is left of the scope.
        int servedWhileWaiting = 0;
        QStringList rest;
        for (t.next(); !t.eof(); t.next()) {
            if (probe.heldByAnother())
                ++servedWhileWaiting;
            rest << name(t);
        }
        EXPECT_GT(servedWhileWaiting, 0);
        EXPECT_LE(servedWhileWaiting, scopeReads);
        ASSERT_TRUE(writer.waitForFinished(10000));
        EXPECT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
        // The scope after the write sees it.
        ASSERT_FALSE(rest.isEmpty());
        EXPECT_EQ(rest.last(), "Written");
        EXPECT_EQ(walked + 1 + rest.size(), count + 1);
        t.close();
    }
}

// A walk that stands still between rows (its program computes or sleeps, outside its event
// loop) keeps no scope past the scope's time: the watch thread ends it, so another program
// writing meanwhile never waits out its busy time-out, and the walk's next scope sees the rows
// written.
TEST_F(ReadScopeTest, AScopeWhoseTimeRunsOutDuringAWalkEndsAndLetsAnotherProgramWrite)
{
    constexpr int count = 300;
    constexpr int written = 20;
    constexpr int scopeMs = 50;
    const QString path = makeCallLog(manyCalls(count));
    tb::setReadScopeLimits(1'000'000, scopeMs); // no bound in reads: only the time ends a scope
    tb::setBusyTimeout(5000);
    tb::Table t(m_folder, QStringLiteral("CallLog"));
    t.setIndexName(QStringLiteral("1"));
    t.open();
    t.first();
    const qint64 scopesBefore = tb::detail::Connection::readScopesBegun();

    // The writer gives up on any insert that waits 2 seconds: a scope held for the whole slow
    // part of the walk (about 3 seconds) would make it fail.
    QProcess writer;
    writer.start(testing_support::helperProgram(QStringLiteral("tables_peer")),
                 {QStringLiteral("insert-many"), path, QString::number(written), QStringLiteral("2000")});
    ASSERT_TRUE(writer.waitForStarted(10000));
    int walked = 0;
    for (; walked < count / 2; t.next()) {
        ++walked;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(writer.waitForFinished(30000));
    EXPECT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
    EXPECT_EQ(writer.readAllStandardOutput().trimmed(), QByteArray::number(written));

    int seenWritten = 0;
    for (; !t.eof(); t.next()) {
        ++walked;
        if (t.fieldByName(QStringLiteral("State")).asString() == QLatin1String("Z"))
            ++seenWritten;
    }
    EXPECT_EQ(walked, count + written);
    EXPECT_EQ(seenWritten, written);
    // The slow part of the walk took several scopes, each ended by its time.
    EXPECT_GE(tb::detail::Connection::readScopesBegun() - scopesBefore, 3);
    t.close();
}

// A scope takes in reads only: while a statement of the connection that writes has begun and
// not finished (an insert that handed out the row it returns), no scope begins, so the write is
// committed when the statement finishes, never by a scope's end (or lost with it).
TEST_F(ReadScopeTest, NoScopeBeginsWhileAWriteOfTheConnectionIsUnfinished)
{
    const QString path = makeCallLog();
    auto connection = tb::detail::Connection::open(path, QStringLiteral("CallLog"), tb::FolderUse::Shared);
    {
        tb::detail::Statement insert =
            connection->prepare(QStringLiteral("INSERT INTO data(\"Name\") VALUES ('Zed') RETURNING rowid"));
        ASSERT_TRUE(insert.step()); // the row is there, the statement not finished
        connection->readScope();
        EXPECT_FALSE(connection->inReadScope());
        connection->endReadScope();
        tb::endReadScopes();
    } // the statement is reset: its implicit transaction commits
    EXPECT_EQ(fixtures::Peer(path).scalar(QStringLiteral("SELECT count(*) FROM data WHERE \"Name\" = 'Zed'")).toInt(),
              1);
    // Once it is done, reads get their scope again.
    connection->readScope();
    EXPECT_TRUE(connection->inReadScope());
    connection->endReadScope();
    EXPECT_FALSE(connection->inReadScope());
}

} // namespace
