// One host folder, two machines: the file server's own program reaches the folder through its
// local path, a workstation through the share (the stand-in network share of tests/fakes/share,
// FUSE over the same folder, every operation locks included delayed). Both run call-in passes on
// it at once, each from its own local folder: every call-in reaches the host exactly once, each
// machine's walk of the host table sees the other's rows, and no host file ever leaves
// rollback-journal mode. A host file that another program holds in WAL mode stops the passes of
// both, with a text that says what to do, until it is released.
#include "tests/callin/callin_test_support.h"

#include "tests/fakes/share/delayed_share.h"
#include "tests/fixtures/callin_tree.h"
#include "tests/fixtures/table_fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

#include <memory>

namespace {

using callintest::waiting;
using fixtures::CallIn;

constexpr int kShareDelayUs = 200;

QString callInKey(const CallIn& c)
{
    return QString::number(c.empId) + QLatin1Char(' ') + QString::number(fixtures::CallInTree::storedTime(c.localTime));
}

QStringList hostCallIns(const fixtures::CallInTree& tree)
{
    QStringList calls;
    for (const QVariantMap& row : tree.hostRows(QStringLiteral("VynlineMaster")))
        calls << row.value("EmpId").toString() + QLatin1Char(' ') + row.value("LocalCalledInTime").toString();
    return calls;
}

// How many rows another program, walking the host's call-in table through the table layer from
// `hostFolder`, finds there: "rows <n>", or its failure.
QString walkOfTheHost(const QString& hostFolder)
{
    QProcess reader;
    reader.start(testing_support::helperProgram(QStringLiteral("table_reader")),
                 {hostFolder, QStringLiteral("VynlineMaster")});
    EXPECT_TRUE(reader.waitForFinished(60000));
    return QString::fromUtf8(reader.readAllStandardOutput()).trimmed();
}

// The host folder's files that are not in rollback-journal mode, or have a -wal or -shm file.
QStringList filesOutOfRollbackMode(const QString& hostFolder)
{
    QStringList found;
    const QDir dir(hostFolder);
    for (const QString& name : dir.entryList(QDir::Files)) {
        if (name.endsWith(QLatin1String("-wal")) || name.endsWith(QLatin1String("-shm"))) {
            found << name;
            continue;
        }
        if (!name.endsWith(QLatin1String(".dat"), Qt::CaseInsensitive))
            continue;
        const QByteArray header = testing_support::readFile(dir.filePath(name)).left(20);
        if (header.size() < 20 || header.at(18) != 1 || header.at(19) != 1)
            found << name;
    }
    return found;
}

class SharedHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const QString reason = fakes::DelayedShare::unavailable(); !reason.isEmpty())
            GTEST_SKIP() << "the stand-in share cannot be mounted here: " << reason.toStdString();
        // The server's tree holds the host folder; the workstation's tree gives its own local folder.
        m_server = std::make_unique<fixtures::CallInTree>(testing_support::makeTempDir());
        m_server->seedStandard();
        m_workstation = std::make_unique<fixtures::CallInTree>(testing_support::makeTempDir());
        m_mountPoint = testing_support::makeTempDir();
        ASSERT_TRUE(m_share.mount(QDir(m_server->host()).absolutePath(), m_mountPoint, kShareDelayUs))
            << m_share.error().toStdString();
    }

    // The host folder as the workstation sees it.
    QString hostOnShare() const { return m_mountPoint + QLatin1Char('/'); }

    std::unique_ptr<fixtures::CallInTree> m_server;
    std::unique_ptr<fixtures::CallInTree> m_workstation;
    QString m_mountPoint;
    fakes::DelayedShare m_share;
};

} // namespace

TEST_F(SharedHostTest, TheServersProgramAndAWorkstationPassAtOnceAndEachCallInReachesTheHostOnce)
{
    constexpr int kEach = 30;
    QStringList expected;
    for (int i = 0; i < kEach; ++i) {
        const CallIn onServer = waiting(12 + i % 3, i);
        const CallIn onWorkstation = waiting(12 + i % 3, 30 + i);
        m_server->addCallIn(onServer);
        m_workstation->addCallIn(onWorkstation);
        expected << callInKey(onServer) << callInKey(onWorkstation);
    }
    testing_support::LinePeer server(QStringLiteral("callin_peer"), {m_server->host(), m_server->local()});
    testing_support::LinePeer workstation(QStringLiteral("callin_peer"), {hostOnShare(), m_workstation->local()});
    ASSERT_EQ(server.send(QStringLiteral("quiet")), QStringLiteral("quiet"));
    ASSERT_EQ(workstation.send(QStringLiteral("quiet")), QStringLiteral("quiet"));

    // Both at once: neither waits for the other's answer before it starts.
    server.process().write("drain\n");
    workstation.process().write("drain\n");
    QStringList answers;
    for (testing_support::LinePeer* peer : {&server, &workstation}) {
        QProcess& p = peer->process();
        while (!p.canReadLine() && p.waitForReadyRead(120000)) {}
        answers << QString::fromUtf8(p.readLine()).trimmed();
    }
    server.quit();
    workstation.quit();
    for (const QString& answer : std::as_const(answers))
        EXPECT_TRUE(answer.startsWith(QStringLiteral("drained "))) << answer.toStdString();

    QStringList written = hostCallIns(*m_server);
    EXPECT_EQ(written.size(), 2 * kEach) << answers.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(QSet<QString>(written.begin(), written.end()).size(), written.size()) << "a call-in written twice";
    written.sort();
    expected.sort();
    EXPECT_EQ(written, expected);
    EXPECT_TRUE(m_server->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());
    EXPECT_TRUE(m_workstation->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());

    // Each machine's walk of the host table sees every row, the other's included.
    const QString all = QStringLiteral("rows %1").arg(2 * kEach);
    EXPECT_EQ(walkOfTheHost(m_server->host()), all);
    EXPECT_EQ(walkOfTheHost(hostOnShare()), all);
    EXPECT_EQ(filesOutOfRollbackMode(m_server->host()), QStringList());
}

// A program on the server (an older build, a tool) holds the host's call-in table open in WAL
// mode: neither machine writes a call-in meanwhile, each pass says why, and the first pass after
// the program lets go brings the file back and writes every call-in once.
TEST_F(SharedHostTest, AHostFileHeldInWalStopsBothMachinesPassesUntilItIsReleased)
{
    m_server->addCallIn(waiting(12, 0));
    m_workstation->addCallIn(waiting(13, 5));
    const QString vynMast = m_server->hostTable(QStringLiteral("VynlineMaster"));
    QProcess holder;
    holder.start(testing_support::helperProgram(QStringLiteral("tables_peer")), {QStringLiteral("wal"), vynMast});
    ASSERT_TRUE(holder.waitForStarted(30000));
    while (!holder.canReadLine() && holder.waitForReadyRead(30000)) {}
    ASSERT_EQ(QString::fromUtf8(holder.readLine()).trimmed(), QStringLiteral("holding"));

    for (const QStringList& folders : {QStringList{m_server->host(), m_server->local()},
                                       QStringList{hostOnShare(), m_workstation->local()}}) {
        // Two passes, then the program ends; what it said comes back whole.
        QProcess peer;
        peer.start(testing_support::helperProgram(QStringLiteral("callin_peer")), folders);
        ASSERT_TRUE(peer.waitForStarted(30000));
        peer.write("pass\npass\nquit\n");
        peer.closeWriteChannel();
        ASSERT_TRUE(peer.waitForFinished(60000));
        EXPECT_EQ(peer.readAllStandardOutput(), QByteArray("done\ndone\n"));
        const QString said = QString::fromUtf8(peer.readAllStandardError());
        EXPECT_TRUE(said.contains(QLatin1String("WAL mode, which a file that several machines share cannot use, "
                                                "and another program has it open")))
            << said.toStdString();
        EXPECT_TRUE(said.contains(QFileInfo(vynMast).fileName())) << said.toStdString();
    }
    EXPECT_TRUE(hostCallIns(*m_server).isEmpty());
    EXPECT_EQ(m_server->localRows(QStringLiteral("LocalVYNMaster")).size(), 1);
    EXPECT_EQ(m_workstation->localRows(QStringLiteral("LocalVYNMaster")).size(), 1);

    holder.write("\n");
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(30000));
    testing_support::LinePeer server(QStringLiteral("callin_peer"), {m_server->host(), m_server->local()});
    testing_support::LinePeer workstation(QStringLiteral("callin_peer"), {hostOnShare(), m_workstation->local()});
    EXPECT_EQ(workstation.send(QStringLiteral("pass")), QStringLiteral("done"));
    EXPECT_EQ(server.send(QStringLiteral("pass")), QStringLiteral("done"));
    server.quit();
    workstation.quit();
    QStringList written = hostCallIns(*m_server);
    written.sort();
    EXPECT_EQ(written, (QStringList{callInKey(waiting(12, 0)), callInKey(waiting(13, 5))}));
    EXPECT_TRUE(m_server->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());
    EXPECT_TRUE(m_workstation->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());
    EXPECT_EQ(filesOutOfRollbackMode(m_server->host()), QStringList());
}
