// A call-in reaches the host at most once, whatever other programs do to the files and even
// when the program dies between writing the host row and deleting the local one.
#include "tests/callin/callin_test_support.h"

#include "platform/tables/session.h"

#include <QDir>
#include <QProcess>

#include <memory>

using callintest::CallInEngineTest;
using callintest::LockHolder;
using fixtures::CallIn;

namespace {

CallIn waiting(qint32 empId, int minute)
{
    CallIn c;
    c.empId = empId;
    c.firstName = QStringLiteral("E%1").arg(empId);
    c.callType = 1;
    c.localDate = EncodeDate(2024, 3, 4);
    c.localTime = EncodeTime(9, minute, 0, 0);
    c.callerId = QStringLiteral("+15553000001");
    return c;
}

QMap<qint32, int> hostCountByEmployee(const fixtures::CallInTree& tree)
{
    QMap<qint32, int> counts;
    for (const QVariantMap& row : tree.hostRows(QStringLiteral("VynlineMaster")))
        ++counts[row.value("EmpId").toInt()];
    return counts;
}

} // namespace

TEST_F(CallInEngineTest, LockedHostTableLeavesCallInsUnharmedAndTheNextPassWritesThemOnce)
{
    tb::setBusyTimeout(300);
    m_tree->addCallIn(waiting(12, 0));
    m_tree->addCallIn(waiting(13, 5));
    const QList<QVariantMap> before = m_tree->localRows(QStringLiteral("LocalVYNMaster"));

    {
        LockHolder lock(m_tree->hostTable(QStringLiteral("VynlineMaster")));
        m_engine->AutoUpdateNuvFromLocalVynDb();

        EXPECT_EQ(m_tree->localRows(QStringLiteral("LocalVYNMaster")), before);
        EXPECT_TRUE(m_tree->hostRows(QStringLiteral("VynlineMaster")).isEmpty());
        EXPECT_EQ(textsOf(tgmsgDoCriticalError), QStringList{QStringLiteral("Error Posting to VynMast Database")});
        // The call-in itself is not scheduled (no week file): only the host write fails.
        const QStringList failures =
            textsOf(tgmsgLogFailMsgWithDesc).filter(QStringLiteral("Exception Error in WriteToVynMast"));
        ASSERT_EQ(failures.size(), 1) << dump().toStdString();
        EXPECT_TRUE(failures.first().startsWith(QStringLiteral("Exception Error in WriteToVynMast (Post): ")));
        EXPECT_TRUE(failures.first().contains(QStringLiteral("84"))) << failures.first().toStdString();
        // One row tried, then the pass ended: it does not spin on the locked file.
        EXPECT_EQ(textsOf(tgmsgDisplayStatusAndLog),
                  QStringList{QStringLiteral("Auto Schedules Updates ended due to error(s)1 record(s) processed")});
        EXPECT_EQ(m_dm->ReadTimesCounter, 1);
    }

    m_engine->AutoUpdateNuvFromLocalVynDb();
    EXPECT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{12, 1}, {13, 1}})) << dump().toStdString();
    EXPECT_TRUE(m_tree->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());
}

TEST_F(CallInEngineTest, ProgramKilledBetweenHostWriteAndLocalDeleteNeverWritesTwice)
{
    m_tree->addCallIn(waiting(12, 0));
    m_tree->addCallIn(waiting(13, 5));

    {
        testing_support::LinePeer peer(QStringLiteral("callin_peer"), {m_tree->host(), m_tree->local()});
        ASSERT_EQ(peer.send(QStringLiteral("pause")), QStringLiteral("pausing"));
        ASSERT_EQ(peer.send(QStringLiteral("pass")), QStringLiteral("posted"));
        peer.kill();
    }
    ASSERT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{12, 1}}));
    ASSERT_EQ(m_tree->localRows(QStringLiteral("LocalVYNMaster")).size(), 2);

    m_engine->AutoUpdateNuvFromLocalVynDb();

    EXPECT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{12, 1}, {13, 1}})) << dump().toStdString();
    EXPECT_TRUE(m_tree->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());
    EXPECT_TRUE(textsOf(tgmsgLogMsgWithDesc)
                    .contains(QStringLiteral("Call-in already on the host; removing the local record")));
    // The host row of the first call-in is the one the killed program wrote.
    EXPECT_EQ(m_tree->hostRows(QStringLiteral("VynlineMaster")).first().value("VYNActyHandlerID").toString(),
              QStringLiteral("PEER1"));
    EXPECT_FALSE(QFile::exists(m_engine->journalFile()));
}

TEST_F(CallInEngineTest, FailedLocalDeleteIsRetriedAloneByTheNextPass)
{
    tb::setBusyTimeout(300);
    m_tree->addCallIn(waiting(12, 0));
    m_tree->addCallIn(waiting(13, 5));
    std::unique_ptr<LockHolder> lock;
    m_engine->setStepHook([&](callin::Engine::Step) {
        if (!lock)
            lock = std::make_unique<LockHolder>(m_tree->localTable(QStringLiteral("LocalVYNMaster")));
    });

    m_engine->AutoUpdateNuvFromLocalVynDb();

    EXPECT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{12, 1}}));
    EXPECT_EQ(m_tree->localRows(QStringLiteral("LocalVYNMaster")).size(), 2);
    EXPECT_EQ(textsOf(tgmsgDoCriticalError), QStringList{QStringLiteral("Error Deleting VynMast Database record")});
    EXPECT_EQ(m_dm->ReadTimesCounter, 1);

    lock.reset();
    m_engine->setStepHook({});
    m_engine->AutoUpdateNuvFromLocalVynDb();
    EXPECT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{12, 1}, {13, 1}})) << dump().toStdString();
    EXPECT_TRUE(m_tree->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());
}

TEST_F(CallInEngineTest, JournalEntryOfARowDeletedMeanwhileIsForgotten)
{
    const qint64 first = m_tree->addCallIn(waiting(12, 0));
    m_engine->setStepHook([&](callin::Engine::Step) {
        // Another program removes the row after the host write.
        fixtures::Peer(m_tree->localTable(QStringLiteral("LocalVYNMaster")))
            .exec(QStringLiteral("DELETE FROM data WHERE rowid = ?1"), {first});
    });
    m_engine->AutoUpdateNuvFromLocalVynDb();
    EXPECT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{12, 1}}));
    EXPECT_TRUE(textsOf(tgmsgLogMsgWithDesc).contains(QStringLiteral("Could not locate Local VYN ID for Deletion")));
    EXPECT_FALSE(QFile::exists(m_engine->journalFile()));
}

TEST_F(CallInEngineTest, NoHostWriteWithoutItsJournalEntry)
{
    m_tree->addCallIn(waiting(12, 0));
    // Something in the way of the journal file: it cannot be written.
    ASSERT_TRUE(QDir().mkpath(m_engine->journalFile()));

    m_engine->AutoUpdateNuvFromLocalVynDb();

    EXPECT_TRUE(m_tree->hostRows(QStringLiteral("VynlineMaster")).isEmpty());
    EXPECT_EQ(m_tree->localRows(QStringLiteral("LocalVYNMaster")).size(), 1);
    EXPECT_EQ(textsOf(tgmsgDoCriticalError), QStringList{QStringLiteral("Error Posting to VynMast Database")});
    EXPECT_EQ(m_dm->ReadSuccTimesCounter, 0);

    ASSERT_TRUE(QDir(m_engine->journalFile()).removeRecursively());
    m_engine->AutoUpdateNuvFromLocalVynDb();
    EXPECT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{12, 1}}));
}

// The journal could be written when the host write failed, but no longer when the next pass
// wants to forget that write: the call-in waits, reported like any refused host write, and no
// error escapes the pass.
TEST_F(CallInEngineTest, JournalThatCannotBeClearedKeepsTheCallInAndEndsThePassCleanly)
{
    tb::setBusyTimeout(300);
    m_tree->addCallIn(waiting(12, 0));
    {
        LockHolder lock(m_tree->hostTable(QStringLiteral("VynlineMaster")));
        m_engine->AutoUpdateNuvFromLocalVynDb();
    }
    const QString journal = m_engine->journalFile();
    ASSERT_TRUE(QFile::exists(journal));
    // An immutable file: not even its owner may remove or replace it.
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), journal}) != 0)
        GTEST_SKIP() << "chattr +i is not available here";
    struct Mutable {
        QString file;
        ~Mutable()
        {
            if (QFile::exists(file))
                QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), file});
        }
    } mutableAgain{journal};
    m_messages.clear();

    EXPECT_NO_THROW(m_engine->AutoUpdateNuvFromLocalVynDb());
    EXPECT_TRUE(m_tree->hostRows(QStringLiteral("VynlineMaster")).isEmpty());
    EXPECT_EQ(m_tree->localRows(QStringLiteral("LocalVYNMaster")).size(), 1);
    EXPECT_EQ(textsOf(tgmsgDoCriticalError), QStringList{QStringLiteral("Error Posting to VynMast Database")})
        << dump().toStdString();

    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), journal});
    m_engine->AutoUpdateNuvFromLocalVynDb();
    EXPECT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{12, 1}})) << dump().toStdString();
    EXPECT_TRUE(m_tree->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());
}

TEST_F(CallInEngineTest, UnreadableJournalCountsAsEmpty)
{
    m_tree->addCallIn(waiting(12, 0));
    testing_support::writeFile(m_engine->journalFile(), "{not json");
    m_engine->AutoUpdateNuvFromLocalVynDb();
    EXPECT_EQ(hostCountByEmployee(*m_tree), (QMap<qint32, int>{{12, 1}}));
    EXPECT_TRUE(m_tree->localRows(QStringLiteral("LocalVYNMaster")).isEmpty());
}
