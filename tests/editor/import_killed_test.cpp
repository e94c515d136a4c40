// The call-in import killed half-way (SIGKILL, in a process of its own): the call-in table keeps
// every row reported stored, each of them whole, the file stays sound, and the next import goes
// on from there.
#include "database/table_catalogue.h"
#include "tests/fixtures/table_fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QProcess>

namespace {

// Each complete import of the file adds this many rows, which the bounds and the final counts
// below rely on.
constexpr int kLines = 3000;
// Shared limit for starting the peer and waiting for its output; the uninterrupted last import
// gets twice this.
constexpr int kWaitMs = 30000;

class ImportKilled : public ::testing::Test {
protected:
    void SetUp() override
    {
        database::registerTableCatalogue();
        m_dir = testing_support::makeTempDir();
        // Employees 12 and 13 exist so that every line in the file resolves to Ann or Bob.
        m_calls = fixtures::createTable(m_dir, *database::findTableDef(QStringLiteral("LocalVYNMaster")));
        fixtures::createTable(m_dir, *database::findTableDef(QStringLiteral("LocalEmployeeMaster")),
                              {{{"EmpID", 12}, {"FirstName", "Ann"}, {"LastName", "Smith"}},
                               {{"EmpID", 13}, {"FirstName", "Bob"}, {"LastName", "Jones"}}});
        m_file = m_dir + QStringLiteral("/calls.txt");
        QByteArray bytes;
        for (int i = 0; i < kLines; ++i)
            bytes += (i % 2 ? "12,1,05mar2018,08:30\r\n" : "13,2,06mar2018,17:05\r\n");
        testing_support::writeFile(m_file, bytes);
    }

    void start(QProcess& peer)
    {
        peer.start(testing_support::helperProgram(QStringLiteral("import_peer")), {m_dir, m_file});
        ASSERT_TRUE(peer.waitForStarted(kWaitMs));
    }

    // Reads the peer's lines until it reports at least `rows` stored; the last number reported.
    static int waitForStored(QProcess& peer, int rows)
    {
        int reported = 0;
        QDeadlineTimer deadline(kWaitMs);
        while (reported < rows && !deadline.hasExpired()) {
            // Waits at most a second for more output, then rechecks the deadline; on time-out the
            // last count is returned, and the caller's ASSERT_GE fails.
            if (!peer.canReadLine() && !peer.waitForReadyRead(1000))
                continue;
            const QByteArray line = peer.readLine().trimmed();
            // "stored " is seven characters long, so mid(7) is the number.
            if (line.startsWith("stored "))
                reported = line.mid(7).toInt();
        }
        return reported;
    }

    qint64 scalar(const char* sql) const { return fixtures::Peer(m_calls).scalar(QLatin1String(sql)).toLongLong(); }

    QString m_dir;
    QString m_calls;
    QString m_file;
};

TEST_F(ImportKilled, KeepsEveryStoredRowWholeAndTheNextImportGoesOn)
{
    qint64 before = 0;
    // Kills at three increasing points; before carries the rows left by earlier runs into the
    // bounds of the next run.
    for (const int killAfter : {40, 300, 1100}) {
        SCOPED_TRACE(killAfter);
        QProcess peer;
        start(peer);
        const int reported = waitForStored(peer, killAfter);
        ASSERT_GE(reported, killAfter);
        peer.kill();
        ASSERT_TRUE(peer.waitForFinished(kWaitMs));

        EXPECT_EQ(fixtures::Peer(m_calls).scalar(QStringLiteral("PRAGMA integrity_check")).toString(), "ok");
        const qint64 rows = scalar("SELECT COUNT(*) FROM data");
        // Every row reported before the kill must be present, and no run can add more than one
        // file's lines.
        EXPECT_GE(rows, before + reported);
        EXPECT_LE(rows, before + kLines);
        // Whole rows only, numbered without a gap.
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM data WHERE ActivityState <> 'C' OR Status <> 'O'"
                         " OR EmpFirstName NOT IN ('Ann', 'Bob') OR LocalCalledInDate IS NULL"
                         " OR LocalCalledInTime IS NULL OR ChangedBy <> 'XV01' OR MessageRead <> 'N'"),
                  0);
        // Together with the row count, the highest id equalling that count means the ids form the
        // run 1..rows with no gap.
        EXPECT_EQ(scalar("SELECT MAX(VynId) FROM data"), rows);
        before = rows;
    }

    QProcess last;
    start(last);
    // This import is left to finish, so it must store the whole file on top of what the killed
    // runs left.
    ASSERT_TRUE(last.waitForFinished(kWaitMs * 2));
    EXPECT_EQ(last.exitCode(), 0);
    EXPECT_TRUE(last.readAllStandardOutput().contains(QByteArray("done ") + QByteArray::number(kLines)));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM data"), before + kLines);
    EXPECT_EQ(scalar("SELECT MAX(VynId) FROM data"), before + kLines);
}

} // namespace
