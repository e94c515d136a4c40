/*
 * Shared support for the call-in engine tests: builders for waiting call-ins, counts of host rows
 * and journal entries, helpers that drive separate helper programs (a peer that runs a pass and is
 * killed where it pauses, and a peer that holds a table file's lock), and holders that save and
 * put back global settings. CallInEngineTest ties these together. Its SetUp points the globals at
 * a fresh temporary tree, freezes the clock and the internet check on fixture fields, opens the
 * data module's tables and starts a fake SMS gateway before it builds the engine. TearDown undoes
 * all of that in reverse order. The global settings are captured when the fixture object is
 * constructed, before SetUp overwrites them.
 */
#pragma once

#include "callin/callin_engine.h"
#include "common/datetime.h"
#include "database/data_module.h"
#include "platform/tables/session.h"
#include "settings/code_lists.h"
#include "settings/glb/call_processing.h"
#include "settings/glb/database_setup.h"
#include "settings/glb/files.h"
#include "settings/glb/global.h"
#include "settings/glb/host_files.h"
#include "settings/glb/nuv_integration.h"
#include "settings/startup.h"
#include "tests/fakes/sms_gateway/fake_sms_gateway.h"
#include "tests/fixtures/callin_tree.h"
#include "tests/fixtures/table_fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QList>
#include <QProcess>
#include <QStringList>

#include <memory>

namespace callintest {

// A call-in waiting in the local table: a check-in of employee `empId` at 9:`minute` on
// 4 March 2024 from a known caller.
inline fixtures::CallIn waiting(qint32 empId, int minute)
{
    // Only the employee id and minute vary, so two calls with equal arguments give identical
    // call-ins. For example, waiting(13, 5) gives first name "E13", call type 1 and local time
    // 09:05:00 on 2024-03-04.
    fixtures::CallIn c;
    c.empId = empId;
    c.firstName = QStringLiteral("E%1").arg(empId);
    c.callType = 1;
    c.localDate = EncodeDate(2024, 3, 4);
    c.localTime = EncodeTime(9, minute, 0, 0);
    c.callerId = QStringLiteral("+15553000001");
    return c;
}

// How many host call-in rows each employee has.
inline QMap<qint32, int> hostCountByEmployee(const fixtures::CallInTree& tree)
{
    // An employee with no host row is absent rather than counted as 0, so a result of {{12, 1}}
    // also means 13 has none. Because QMap is ordered, whole maps can be compared exactly in the
    // tests.
    QMap<qint32, int> counts;
    for (const QVariantMap& row : tree.hostRows(QStringLiteral("VynlineMaster")))
        ++counts[row.value("EmpId").toInt()];
    return counts;
}

// Another program (callin_peer) runs a pass over the tree's folders and is killed where it
// stops: "posted" once its first host row is written, before the local row is deleted;
// "deleted" once the local row is deleted, before the journal entry is removed.
inline void killPeerPassAt(const fixtures::CallInTree& tree, const QString& stop)
{
    // The peer gets the host and local folders. send returns the peer's one-line answer. "pause
    // deleted" makes the pass stop after the local delete, and plain "pause" stops it after the
    // first host write. The answer to "pass" must equal `stop`, so the kill lands exactly at that
    // point.
    testing_support::LinePeer peer(QStringLiteral("callin_peer"), {tree.host(), tree.local()});
    ASSERT_EQ(peer.send(stop == QLatin1String("deleted") ? QStringLiteral("pause deleted") : QStringLiteral("pause")),
              QStringLiteral("pausing"));
    ASSERT_EQ(peer.send(QStringLiteral("pass")), stop);
    // The peer is killed while paused, so nothing after the stop point runs: the journal entry
    // stays, and at "posted" the local row also stays.
    peer.kill();
}

// Call-ins 12 and 13 wait; another program's pass is killed once it has written 12 to the
// host, before it deleted it locally.
inline void killAPassAfterItsFirstHostWrite(fixtures::CallInTree& tree)
{
    tree.addCallIn(waiting(12, 0));
    tree.addCallIn(waiting(13, 5));
    // killPeerPassAt uses ASSERT, which only returns from that helper. This wrapper turns its
    // fatal failure into a stop of this helper too.
    ASSERT_NO_FATAL_FAILURE(killPeerPassAt(tree, QStringLiteral("posted")));
    // The killed pass wrote 12 once and never reached 13.
    ASSERT_EQ(hostCountByEmployee(tree), (QMap<qint32, int>{{12, 1}}));
}

// How many entries the write journal `file` holds.
inline qsizetype journalEntries(const QString& file)
{
    // A fresh journal object reads the file as it stands on disk now, so the count is independent
    // of any engine.
    callin::WriteJournal journal;
    journal.setFile(file);
    return journal.entries().size();
}

// Another program holding a table file's write lock until released.
class LockHolder {
public:
    explicit LockHolder(const QString& file)
    {
        // The helper is started with "lock" and the file. It must print "locked" within 30 s, so
        // the lock is already held when the constructor returns. These checks use EXPECT, so a
        // failure is recorded but construction still completes.
        m_process.start(testing_support::helperProgram(QStringLiteral("tables_peer")), {QStringLiteral("lock"), file});
        EXPECT_TRUE(m_process.waitForStarted(30000));
        EXPECT_TRUE(m_process.waitForReadyRead(30000));
        EXPECT_EQ(QString::fromUtf8(m_process.readLine()).trimmed(), QStringLiteral("locked"));
    }
    ~LockHolder() { release(); }
    void release()
    {
        // After the helper has exited, release does nothing. This lets the destructor run after an
        // explicit release (or reset of a unique_ptr) without writing to a finished process.
        if (m_process.state() == QProcess::NotRunning)
            return;
        // The newline plus closing stdin tells the helper to drop the lock. The helper must then
        // exit with code 0 within 30 s.
        m_process.write("\n");
        m_process.closeWriteChannel();
        EXPECT_TRUE(m_process.waitForFinished(30000));
        EXPECT_EQ(m_process.exitCode(), 0);
    }

private:
    QProcess m_process;
};

// Every rule, group, tolerance and step the schedule steps read, put back after each test.
class RuleSettings {
public:
    RuleSettings()
    {
        // Values are saved in the order of flags() and numbers(), and the destructor writes them
        // back by index. Both lists are rebuilt from the same fixed pointer lists, so the indexes
        // match. A new setting needs only a pointer added there.
        for (bool* flag : flags())
            m_flags.append(*flag);
        for (int* number : numbers())
            m_numbers.append(*number);
    }
    ~RuleSettings()
    {
        for (qsizetype i = 0; i < flags().size(); ++i)
            *flags()[i] = m_flags[i];
        for (qsizetype i = 0; i < numbers().size(); ++i)
            *numbers()[i] = m_numbers[i];
    }
    RuleSettings(const RuleSettings&) = delete;
    RuleSettings& operator=(const RuleSettings&) = delete;

    static QList<bool*> flags()
    {
        // Each pointer names a global that the tests may set, for example GlbEnableSendSMS = true.
        // Whatever a test changes here is put back when the RuleSettings object leaves scope.
        return {&GlbInsSchOnTimeEnabled,
                &GlbInsSchEarlyEnabled,
                &GlbInsSchLateEnabled,
                &GlbInsSchEarlyUpdPayEnabled,
                &GlbInsSchEarlyUpdOnlyEnabled,
                &GlbInsSchEarlyRoundedEnabled,
                &GlbInsSchEarlyUpdTimeEnabled,
                &GlbInsSchEarlyUpdBillEnabled,
                &GlbInsSchLateUpdPayEnabled,
                &GlbInsSchLateUpdOnlyEnabled,
                &GlbInsSchLateRoundedEnabled,
                &GlbInsSchLateUpdTimeEnabled,
                &GlbInsSchLateUpdBillEnabled,
                &GlbInsSndTxtEarlyEnabled,
                &GlbInsSndTxtLateEnabled,
                &GlbOutsSchOnTimeEnabled,
                &GlbOutsSchEarlyEnabled,
                &GlbOutsSchLateEnabled,
                &GlbOutsSchEarlyUpdPayEnabled,
                &GlbOutsSchEarlyUpdOnlyEnabled,
                &GlbOutsSchEarlyRoundedEnabled,
                &GlbOutsSchEarlyUpdTimeEnabled,
                &GlbOutsSchEarlyUpdBillEnabled,
                &GlbOutsSchLateUpdPayEnabled,
                &GlbOutsSchLateUpdOnlyEnabled,
                &GlbOutsSchLateRoundedEnabled,
                &GlbOutsSchLateUpdTimeEnabled,
                &GlbOutsSchLateUpdBillEnabled,
                &GlbOutssndTxtEarlyEnabled,
                &GlbOutsSndTxtLateEnabled,
                &GlbNotUpdSchNonAutNum,
                &GlbTestMode,
                &GlbEnableSendSMS};
    }
    static QList<int*> numbers()
    {
        return {&GlbInsEarlyBeforeStartTime,
                &GlbInsLateAfterstartTime,
                &GlbInsEarlyBeforeGraceTime,
                &GlbInsLateAfterGraceTime,
                &GlbOutsEarlyBeforeEndTime,
                &GlbOutsLateAfterEndTime,
                &GlbOutsEarlyBeforeGraceTime,
                &GlbOutsLateAfterGraceTime,
                &GlbInsSchEarlyRoundedToTime,
                &GlbInsSchLateRoundedToTime,
                &GlbOutsSchEarlyRoundedToTime,
                &GlbOutsSchLateRoundedToTime,
                &GlbSendNotInsGraceTime,
                &GlbSendNotInsUpToTime,
                &GlbSendNotOutsGraceTime,
                &GlbSendNotOutsUpToTime,
                &GlbTestSiteId};
    }

private:
    QList<bool> m_flags;
    QList<int> m_numbers;
};

// One callback from the data module's general-message hook, kept in arrival order.
struct Message {
    TGeneralMsgTypes kind;
    QString text;
};

// The settings the engine reads, saved and put back around each test.
struct SavedSettings {
    // These initialisers read the globals when the fixture is constructed, which is before SetUp
    // changes them. restore() in TearDown therefore brings back the values from before the test.
    QString firstCompany = FirstCompanyDBPath;
    QString localDir = GlbLocalDataDir;
    QString idHandle = GlbIDHandle;
    QString mainIni = MainIniName;
    bool notIntegrated = GlbNotIntegratedWithNUVMode;
    bool altDatabase = GlbIsAltDatabaseEnabled;
    bool inDevelopment = InDevelopment;
    bool checkinAuto = GlbCheckinAutoDispatchReview;
    bool checkinManual = GlbCheckinManualDispatchReview;
    bool checkOutAuto = GlbCheckOutAutoDispatchReview;
    bool checkOutManual = GlbCheckOutManualDispatchReview;
    bool sndNonAuth = GlbSndMsgNonAutNum;
    bool inEmp = GlbSendNotCalledinEmp;
    bool inAdmin = GlbSendNotCalledinAdmin;
    bool outEmp = GlbSendNotCalledOutEmp;
    bool outAdmin = GlbSendNotCalledOutAdmin;

    void restore() const
    {
        FirstCompanyDBPath = firstCompany;
        GlbLocalDataDir = localDir;
        GlbIDHandle = idHandle;
        MainIniName = mainIni;
        GlbNotIntegratedWithNUVMode = notIntegrated;
        GlbIsAltDatabaseEnabled = altDatabase;
        InDevelopment = inDevelopment;
        GlbCheckinAutoDispatchReview = checkinAuto;
        GlbCheckinManualDispatchReview = checkinManual;
        GlbCheckOutAutoDispatchReview = checkOutAuto;
        GlbCheckOutManualDispatchReview = checkOutManual;
        GlbSndMsgNonAutNum = sndNonAuth;
        GlbSendNotCalledinEmp = inEmp;
        GlbSendNotCalledinAdmin = inAdmin;
        GlbSendNotCalledOutEmp = outEmp;
        GlbSendNotCalledOutAdmin = outAdmin;
    }
};

// A data module over a fresh host and local tree (the standard seed rows), with the clock at
// Monday 2024-03-04 10:30:00, the internet "up", every message recorded, an engine, and the
// fake gateway on loopback as the engine's gateway.
class CallInEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets its own temporary folder, so host and local tables never carry over
        // between tests.
        m_tree = std::make_unique<fixtures::CallInTree>(testing_support::makeTempDir());
        m_tree->seedStandard();

        FirstCompanyDBPath = m_tree->host();
        GlbLocalDataDir = m_tree->local();
        // The fixed handle and settings make message texts and engine decisions the same on every
        // machine.
        GlbIDHandle = QStringLiteral("TST01");
        MainIniName.clear();
        GlbNotIntegratedWithNUVMode = false;
        GlbIsAltDatabaseEnabled = false;
        InDevelopment = false;
        GlbCheckinAutoDispatchReview = true;
        GlbCheckinManualDispatchReview = true;
        GlbCheckOutAutoDispatchReview = true;
        GlbCheckOutManualDispatchReview = true;
        GlbSndMsgNonAutNum = true;
        GlbSendNotCalledinEmp = true;
        GlbSendNotCalledinAdmin = true;
        GlbSendNotCalledOutEmp = true;
        GlbSendNotCalledOutAdmin = true;

        // The lambdas capture `this` and read m_now and m_online at every call. A test can move
        // the clock or go offline by changing the field, without installing a new function.
        m_now = EncodeDateTime(2024, 3, 4, 10, 30, 0, 0);
        datetime::setNowFunction([this] { return m_now; });
        setInternetCheck([this] { return m_online; });

        m_dm = std::make_unique<TVynDb_Dm>();
        // The hook is installed before the INI and database calls, so messages from opening are
        // recorded too. dump() can then show them when one of the ASSERTs below fails.
        m_dm->setOnGeneralMsg([this](TGeneralMsgTypes kind, const QString& text) { m_messages.append({kind, text}); });
        ASSERT_TRUE(m_dm->ReadInCompanyIniVars()) << dump().toStdString();
        m_dm->InzVars();
        ASSERT_TRUE(m_dm->OpenDatabases()) << dump().toStdString();
        // An ASSERT failure in SetUp stops the test before its body runs. The later members then
        // stay null.
        ASSERT_TRUE(m_dm->OpenLocalDBTables()) << dump().toStdString();

        // start() must succeed before the engine is pointed at the gateway's loopback base URL.
        // The 2000 ms timeout bounds any wait on the fake gateway.
        m_gateway = std::make_unique<fakes::FakeSmsGateway>(QStringLiteral("ACtest"), QStringLiteral("test-token"));
        ASSERT_TRUE(m_gateway->start());
        m_engine = std::make_unique<callin::Engine>(*m_dm);
        m_engine->setGatewayBaseUrl(m_gateway->baseUrl());
        m_engine->setGatewayTimeoutMs(2000);
    }

    void TearDown() override
    {
        // The engine goes first because it was built from *m_dm, and the data module goes before
        // the gateway. The table session is then reopened, and the busy timeout is set back to
        // 2000 ms because some tests lower it to 300.
        m_engine.reset();
        m_dm.reset();
        m_gateway.reset();
        tb::session().open();
        tb::setBusyTimeout(2000);
        // The clock and internet check are reset before the saved globals return, so no lambda
        // that captured this fixture outlives it.
        datetime::resetNowFunction();
        setInternetCheck({});
        m_saved.restore();
    }

    // Keeps only messages of one kind, in the order they arrived. Tests compare the result with an
    // exact QStringList, so both extra and missing messages fail.
    QStringList textsOf(TGeneralMsgTypes kind) const
    {
        QStringList texts;
        for (const Message& m : m_messages)
            if (m.kind == kind)
                texts << m.text;
        return texts;
    }

    // Each message becomes "<kind as a number>: <text>" on its own line. Tests stream this after a
    // failed check to show everything the run reported.
    QString dump() const
    {
        QString all;
        for (const Message& m : m_messages)
            all += QString::number(int(m.kind)) + QStringLiteral(": ") + m.text + QLatin1Char('\n');
        return all;
    }

    // The standard recipients and authorised numbers.
    void seedRecipients()
    {
        // Five "C" rows share VynID 1 with different numbers. The "D" row uses VynID 0, and the
        // "P" row with VynID 200 is "Inactive", alongside the active post, site and default
        // recipients.
        m_tree->addHostRows(QStringLiteral("VynSendToTelNo"), {
                                                                  {{"Type", "P"},
                                                                   {"VynID", 100},
                                                                   {"Name", "Post desk"},
                                                                   {"EmpID", 50},
                                                                   {"Last Name", "Desk"},
                                                                   {"First Name", "Pat"},
                                                                   {"SendToTelNo", "555-900-0100"},
                                                                   {"Status", "Active"}},
                                                                  {{"Type", "S"},
                                                                   {"VynID", 10},
                                                                   {"Name", "Site office"},
                                                                   {"EmpID", 51},
                                                                   {"Last Name", "Office"},
                                                                   {"First Name", "Sam"},
                                                                   {"SendToTelNo", "555-900-0010"},
                                                                   {"Status", "Active"}},
                                                                  {{"Type", "C"},
                                                                   {"VynID", 1},
                                                                   {"Name", "Client 1"},
                                                                   {"SendToTelNo", "555-900-0001"},
                                                                   {"Status", "Active"}},
                                                                  {{"Type", "C"},
                                                                   {"VynID", 1},
                                                                   {"Name", "Client 2"},
                                                                   {"SendToTelNo", "555-900-0002"},
                                                                   {"Status", "Active"}},
                                                                  {{"Type", "C"},
                                                                   {"VynID", 1},
                                                                   {"Name", "Client 3"},
                                                                   {"SendToTelNo", "555-900-0003"},
                                                                   {"Status", "Active"}},
                                                                  {{"Type", "C"},
                                                                   {"VynID", 1},
                                                                   {"Name", "Client 4"},
                                                                   {"SendToTelNo", "555-900-0004"},
                                                                   {"Status", "Active"}},
                                                                  {{"Type", "C"},
                                                                   {"VynID", 1},
                                                                   {"Name", "Client 5"},
                                                                   {"SendToTelNo", "555-900-0005"},
                                                                   {"Status", "Active"}},
                                                                  {{"Type", "D"},
                                                                   {"VynID", 0},
                                                                   {"Name", "Default"},
                                                                   {"SendToTelNo", "555-900-9999"},
                                                                   {"Status", "Active"}},
                                                                  {{"Type", "P"},
                                                                   {"VynID", 200},
                                                                   {"Name", "Off duty"},
                                                                   {"SendToTelNo", "555-900-0200"},
                                                                   {"Status", "Inactive"}},
                                                              });
        // One authorised number is in dashed local form and active; the other is in +1
        // international form and inactive.
        m_tree->addHostRows(QStringLiteral("VynAuthTelNo"),
                            {
                                {{"Type", "P"}, {"Vynid", 100}, {"AuthTelNo", "555-300-0001"}, {"Status", "Active"}},
                                {{"Type", "S"}, {"Vynid", 10}, {"AuthTelNo", "+15553000002"}, {"Status", "Inactive"}},
                            });
    }

    // The recipient of each message the fake gateway received, in the order it received them.
    QStringList gatewayTo() const
    {
        QStringList to;
        for (const auto& m : m_gateway->messages())
            to << m.to;
        return to;
    }

    std::unique_ptr<fixtures::CallInTree> m_tree;
    std::unique_ptr<TVynDb_Dm> m_dm;
    std::unique_ptr<callin::Engine> m_engine;
    std::unique_ptr<fakes::FakeSmsGateway> m_gateway;
    QList<Message> m_messages;
    // Set to the fixed clock time in SetUp. Tests change m_now or m_online to move time or to
    // simulate the internet being down.
    TDateTime m_now = 0.0;
    bool m_online = true;

private:
    // Constructed together with the fixture, so it holds the settings from before SetUp, and it is
    // private so tests cannot alter the saved values.
    SavedSettings m_saved;
};

} // namespace callintest
