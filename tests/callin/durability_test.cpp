// What is on disk when: each call-in's host row is synced to disk after it is written and
// before its local row is deleted, with the local table in WAL and in rollback-journal mode, also
// when the host row was written by a program that stopped before syncing it; a sync that fails
// keeps the local row. The process's own writes and syncs are recorded (tests/support/disk_calls.h).
#include "tests/callin/callin_test_support.h"

#include "callin/write_journal.h"
#include "platform/tables/session.h"
#include "tests/support/disk_calls.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

using callintest::CallInEngineTest;
using disk_calls::Call;
using fixtures::CallIn;

namespace {

using callintest::hostCountByEmployee;
using callintest::waiting;

constexpr qint64 ext4Type = 0xEF53;
constexpr qint64 nfsType = 0x6969;

// A table file's path as the recorded calls name it, and those of its -wal and -journal.
struct TableFiles {
    explicit TableFiles(const QString& path)
        : folder(disk_calls::canonical(QFileInfo(path).absolutePath()))
        , file(folder + QLatin1Char('/') + QFileInfo(path).fileName())
    {
    }
    bool has(const QString& path) const
    {
        return path == file || path == file + QLatin1String("-wal") || path == file + QLatin1String("-journal");
    }
    QString folder;
    QString file;
};

// The recorded calls of a pass, read call-in by call-in: a call-in's local row goes in one
// commit (a run of writes to the local table's files), and what comes before it since the
// previous one belongs to that call-in.
struct Order {
    int journalSyncs = 0;
    int durableSyncs = 0; // of what makes the host's commits durable
    int localCommits = 0;
    QStringList otherSyncs;
    QStringList faults; // order broken, in words
};

// `durable`: the file (or folder) whose sync makes the host's commits durable.
Order readOrder(const QList<Call>& calls, const TableFiles& host, const QString& durable, const TableFiles& local,
                const QString& journal)
{
    Order order;
    bool journalSynced = false; // since the last local commit
    bool hostWritten = false;   // since the last local commit
    bool hostDurable = false;   // synced since the host's last write
    bool inLocalCommit = false;
    for (const Call& call : calls) {
        const bool sync = call.kind == Call::Kind::Sync;
        if (sync && call.path == journal) {
            ++order.journalSyncs;
            journalSynced = true;
            inLocalCommit = false;
        } else if (sync && call.path == durable) {
            ++order.durableSyncs;
            hostDurable = true;
            inLocalCommit = false;
        } else if (host.has(call.path)) {
            if (sync)
                continue; // the host commit's own syncs (rollback journal)
            if (!hostWritten && !journalSynced)
                order.faults << QStringLiteral("host row %1 written before its journal entry was synced")
                                    .arg(order.localCommits + 1);
            hostWritten = true;
            hostDurable = false;
            inLocalCommit = false;
        } else if (local.has(call.path)) {
            if (sync || inLocalCommit)
                continue;
            inLocalCommit = true;
            ++order.localCommits;
            if (!hostDurable)
                order.faults << QStringLiteral("local row %1 deleted before the host file was synced after its "
                                               "host row")
                                    .arg(order.localCommits);
            journalSynced = false;
            hostWritten = false;
            hostDurable = false;
        } else if (sync) {
            order.otherSyncs << call.path;
        }
    }
    return order;
}

// The calls one to a line, for a failure's message.
std::string describe(const QList<Call>& calls)
{
    QString text;
    for (const Call& call : calls)
        text += (call.kind == Call::Kind::Sync ? QStringLiteral("sync  ") : QStringLiteral("write ")) + call.path
                + QLatin1Char('\n');
    return text.toStdString();
}

QString journalMode(const QString& path)
{
    return fixtures::Peer(path).scalar(QStringLiteral("PRAGMA journal_mode")).toString();
}

// The engine's tables and the files the pass writes, set up by a first pass with one call-in:
// what opening them writes and syncs once (a journal mode settled, a new log's header and
// folder entry, the journal file made) is over before a test records.
class DiskOrderTest : public CallInEngineTest {
protected:
    void SetUp() override
    {
        CallInEngineTest::SetUp();
        m_tree->addCallIn(waiting(11, 0));
        m_engine->AutoUpdateNuvFromLocalVynDb();
        ASSERT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{11, 1}})) << dump().toStdString();
        ASSERT_TRUE(m_tree->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());
        m_messages.clear();
        m_dm->ReadSuccTimesCounter = 0;
        m_dm->ReadFailTimesCounter = 0;
    }

    QMap<qint32, int> hostCounts() const
    {
        QMap<qint32, int> counts = hostCountByEmployee(*m_tree);
        counts.remove(11);
        return counts;
    }

    Order orderOf(const QList<Call>& calls) const
    {
        const TableFiles host(m_tree->hostTable(QStringLiteral("VynlineMaster")));
        // The host's files are in rollback-journal mode on every machine: the commit synced the
        // file, and the folder holds the journal's removal that completes it.
        return readOrder(calls, host, host.folder,
                         TableFiles(m_tree->localTable(QStringLiteral("LocalVYNMaster"))),
                         disk_calls::canonical(m_engine->journalFile()));
    }

    // The pass after an interrupted one (call-ins 12 and 13, 12 already on the host): both are
    // on the host once, the local table is empty, 12 is found there and only its local row
    // removed, and every step came in disk order (`calls`: the pass's disk calls).
    Order expectTheNextPassFinishesBoth(const QList<Call>& calls)
    {
        EXPECT_EQ(hostCounts(), (QMap<qint32, int>{{12, 1}, {13, 1}})) << dump().toStdString();
        EXPECT_TRUE(m_tree->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());
        EXPECT_TRUE(textsOf(tgmsgLogMsgWithDesc)
                        .contains(QStringLiteral("Call-in already on the host; removing the local record")));
        const Order order = orderOf(calls);
        EXPECT_TRUE(order.faults.isEmpty()) << order.faults.join(QLatin1Char('\n')).toStdString() << describe(calls);
        EXPECT_EQ(order.localCommits, 2);
        return order;
    }
};

// The pass's folders on a local file system (the local table in WAL mode) or on a network share
// (in rollback-journal mode); the host's files are in rollback-journal mode either way.
class HostDurabilityTest : public DiskOrderTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        const bool network = GetParam();
        tb::setFileSystemTypeFunction([network](const QString&) { return network ? nfsType : ext4Type; });
        DiskOrderTest::SetUp();
    }
    void TearDown() override
    {
        DiskOrderTest::TearDown();
        tb::setFileSystemTypeFunction({});
    }
};

} // namespace

TEST_P(HostDurabilityTest, EachHostRowIsOnDiskBeforeItsLocalRowIsDeleted)
{
    const bool network = GetParam();
    m_tree->addCallIn(waiting(12, 0));
    m_tree->addCallIn(waiting(13, 5));
    m_tree->addCallIn(waiting(14, 10));

    disk_calls::Recording recording;
    m_engine->AutoUpdateNuvFromLocalVynDb();
    const QList<Call> calls = recording.calls();

    ASSERT_EQ(journalMode(m_tree->hostTable(QStringLiteral("VynlineMaster"))), "delete");
    ASSERT_EQ(journalMode(m_tree->localTable(QStringLiteral("LocalVYNMaster"))), network ? "delete" : "wal");
    EXPECT_EQ(hostCounts(), (QMap<qint32, int>{{12, 1}, {13, 1}, {14, 1}})) << dump().toStdString();
    EXPECT_TRUE(m_tree->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());

    const Order order = orderOf(calls);
    EXPECT_TRUE(order.faults.isEmpty()) << order.faults.join(QLatin1Char('\n')).toStdString() << describe(calls);
    EXPECT_EQ(order.localCommits, 3);
    EXPECT_EQ(order.journalSyncs, 3);
    // Per call-in the journal's sync and two of the host folder: the commit's own, when it made
    // its journal, and the one that puts the journal's removal, which completes the commit, on
    // disk. No other, but the local folder's own when its table has a rollback journal.
    EXPECT_EQ(order.durableSyncs, 2 * 3) << describe(calls);
    const QString localFolder = disk_calls::canonical(m_tree->local());
    for (const QString& other : order.otherSyncs)
        EXPECT_EQ(other, localFolder) << describe(calls);
}

INSTANTIATE_TEST_SUITE_P(JournalModes, HostDurabilityTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "NetworkShare" : "LocalDisk";
                         });

TEST_F(DiskOrderTest, HostRowOfAProgramKilledBeforeItsSyncIsMadeDurableBeforeTheLocalRowGoes)
{
    m_tree->addCallIn(waiting(12, 0));
    m_tree->addCallIn(waiting(13, 5));
    // Stopped between its host commit and the host sync.
    ASSERT_NO_FATAL_FAILURE(callintest::killPeerPassAt(*m_tree, QStringLiteral("posted")));
    ASSERT_EQ(hostCounts(), (QMap<qint32, int>{{12, 1}}));

    disk_calls::Recording recording;
    m_engine->AutoUpdateNuvFromLocalVynDb();
    const Order order = expectTheNextPassFinishesBoth(recording.calls());
    // Only the second call-in is written here: the first one's row is made durable (one sync of
    // the host folder), the second one's written (the commit's own sync of the folder) and made
    // durable.
    EXPECT_EQ(order.journalSyncs, 1);
    EXPECT_EQ(order.durableSyncs, 3);
}

TEST_F(DiskOrderTest, FailedHostSyncKeepsTheLocalRowUntilItsHostRowIsOnDisk)
{
    m_tree->addCallIn(waiting(12, 0));
    m_tree->addCallIn(waiting(13, 5));
    {
        const TableFiles host(m_tree->hostTable(QStringLiteral("VynlineMaster")));
        const disk_calls::FailingSyncs failing(host.folder, EIO);
        m_engine->AutoUpdateNuvFromLocalVynDb();
    }
    // The host row is committed, not known to be on disk: the local row and its entry stay,
    // and the pass ends as failed after that row.
    EXPECT_EQ(hostCounts(), (QMap<qint32, int>{{12, 1}})) << dump().toStdString();
    EXPECT_EQ(m_tree->localRows(QStringLiteral("LocalVYNMaster")).size(), 2);
    callin::WriteJournal journal;
    journal.setFile(m_engine->journalFile());
    EXPECT_EQ(journal.entries().size(), 1);
    const QStringList failures = textsOf(tgmsgLogFailMsgWithDesc).filter(QStringLiteral("WriteToVynMast (Sync)"));
    ASSERT_EQ(failures.size(), 1) << dump().toStdString();
    EXPECT_TRUE(failures.first().contains(QStringLiteral("Input/output error"))) << failures.first().toStdString();
    EXPECT_EQ(m_dm->ReadFailTimesCounter, 1);
    EXPECT_EQ(m_dm->ReadSuccTimesCounter, 0);
    EXPECT_EQ(textsOf(tgmsgDisplayStatusAndLog),
              QStringList{QStringLiteral("Auto Schedules Updates ended due to error(s)1 record(s) processed")});

    disk_calls::Recording recording;
    m_engine->AutoUpdateNuvFromLocalVynDb();
    expectTheNextPassFinishesBoth(recording.calls());
}

namespace {

// The host folder on a network share, read scopes bounded by reads only: the count does not
// depend on the machine's speed. (The local folder stays local: the test's own writes there
// would wait for a scope that no time ends.)
class ShareTransactionsTest : public DiskOrderTest {
protected:
    void SetUp() override
    {
        tb::setFileSystemTypeFunction([this](const QString& folder) {
            const QString host = m_tree ? disk_calls::canonical(m_tree->host()) : QString();
            const QString asked = disk_calls::canonical(folder);
            return !host.isEmpty() && (asked == host || asked.startsWith(host + QLatin1Char('/'))) ? nfsType : ext4Type;
        });
        m_limitsBefore = {tb::readScopeReads(), tb::readScopeMs()};
        tb::setReadScopeLimits(1000, 10 * 60 * 1000);
        DiskOrderTest::SetUp();
    }
    void TearDown() override
    {
        DiskOrderTest::TearDown();
        tb::setReadScopeLimits(m_limitsBefore.first, m_limitsBefore.second);
        tb::setFileSystemTypeFunction({});
    }

private:
    std::pair<int, int> m_limitsBefore;
};

} // namespace

// On a network share each transaction on a host file costs several round trips to the file
// server. A call-in needs two read transactions (the week's shifts, the host's newest row) and
// two write transactions (its shift's marks, its host row); the engine keeps to 1.5 times that,
// reading each file of a call-in within one read scope and its lookup tables (time zones,
// authorised numbers) within scopes that outlast the call-in.
TEST_F(ShareTransactionsTest, ACallInTakesAtMostOneAndAHalfTimesTheTransactionsItNeeds)
{
    // Check-ins on time for the employees' Monday shifts, 09:00-17:00: the weeks' files are read
    // for each, and the host's call-in table read and written.
    GlbInsSchOnTimeEnabled = true;
    GlbInsEarlyBeforeStartTime = GlbInsLateAfterstartTime = 15;
    GlbInsEarlyBeforeGraceTime = GlbInsLateAfterGraceTime = 60;
    GlbSndMsgNonAutNum = false;
    constexpr int count = 3;
    const QDate monday(2024, 3, 4);
    QList<QVariantMap> shifts;
    for (int i = 0; i < count; ++i) {
        const TDateTime day = datetime::fromQDate(monday);
        const TDateTime start = EncodeTime(9, 0, 0, 0);
        const TDateTime end = EncodeTime(17, 0, 0, 0);
        shifts.append({{"SchId", 500 + i},     {"EmpId", 12 + i},       {"ClnId", 1},         {"SitId", 10},
                       {"SitCode", "MG"},      {"PstId", 100},          {"PostNo", 1},        {"DayOfSch", 1},
                       {"ShortDay", "MON"},    {"StartDate", day},      {"StartTime", start}, {"EndDate", day},
                       {"EndTime", end},       {"DayCrossOver", " "},   {"PayHrs", 8.0},      {"HrsCalcInd", "S"},
                       {"CheckInStatus", "U"}, {"CheckOutStatus", "U"}, {"TznId", 1},         {"MonTznId", 1},
                       {"MonStartDate", day},  {"MonStartTime", start}, {"MonEndDate", day},  {"MonEndTime", end}});
    }
    m_tree->createWeek(monday, shifts);
    m_tree->createWeek(monday.addDays(-7)); // the week before: a Monday's call-in may be for its Sunday
    for (int i = 0; i < count; ++i)
        m_tree->addCallIn(waiting(12 + i, 5 * i));
    disk_calls::FileCallCounts counts;
    {
        disk_calls::CountingFileCalls counting(m_tree->host());
        m_engine->AutoUpdateNuvFromLocalVynDb();
        counts = counting.counts();
    }
    EXPECT_EQ(hostCounts().size(), count) << dump().toStdString();
    EXPECT_TRUE(m_tree->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());
    EXPECT_GT(counts.transactions, 0);
    EXPECT_LE(counts.transactions, count * 6);
}
