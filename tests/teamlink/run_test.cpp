// Teamlink's run without its window, over an installed suite: a recording stand-in shows what
// the run reports, and the test hands the run the messages it posts to its window. The steps of
// a pass, stopping, a critical error that stops a start, and the restarts' decisions and
// hand-over (the stored date, the restarter, the instance lock).
#include "teamlink/run.h"

#include "common/datetime.h"
#include "common/ini_access.h"
#include "common/launching.h"
#include "common/waits.h"
#include "database/data_module.h"
#include "logging/memory_figures.h"
#include "logging/memory_info.h"
#include "settings/code_lists.h"
#include "settings/glb/host_files.h"
#include "settings/startup.h"
#include "teamlink/run_view.h"
#include "tests/fakes/ulex/fake_ulex.h"
#include "tests/fixtures/program_folder.h"
#include "tests/fixtures/table_fixtures.h"
#include "tests/support/test_support.h"
#include "tests/teamlink/heap_figures.h"
#include "tests/teamlink/stand_in_restarter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

using teamlink::InstanceLock;
using teamlink::Restarts;

struct Commands {
    bool start = true;
    bool cancel = true;
    bool exit = true;
    bool operator==(const Commands&) const = default;
};

void PrintTo(const Commands& c, std::ostream* out)
{
    *out << "start " << c.start << ", cancel " << c.cancel << ", exit " << c.exit;
}

// The window's side, written down.
class RecordingView final : public teamlink::RunView {
public:
    void showStatus(const QString& text) override
    {
        status = text;
        if (!text.isEmpty())
            statusLines << text;
    }
    void showWaitText(const QString& text) override
    {
        wait = text;
        if (onWaitText)
            onWaitText(text);
    }
    void showRecordName(const QString& name) override
    {
        record = name;
        ++records;
        if (onRecordName)
            onRecordName(name);
    }
    void showFailText(const QString& text) override { fail = text; }
    void showStatistics(qint32 total, qint32 succeeded, qint32 failed) override
    {
        statistics = {total, succeeded, failed};
    }
    void showCommands(bool start, bool cancel, bool exit) override { commands = {start, cancel, exit}; }
    void showMinimised() override { minimised = true; }
    void post(quint16 message) override { posted << message; }
    void closeWindow() override { ++closeRequests; }
    QString programTitle() const override { return QStringLiteral("MAVO - Crewlink"); }
    void giveUpRunningCaption() override { captionGivenUp = true; }
    void takeBackRunningCaption() override { captionGivenUp = false; }

    QString status;
    QStringList statusLines;
    QString wait;
    std::function<void(const QString&)> onWaitText;
    QString record;
    int records = 0; // names shown
    std::function<void(const QString&)> onRecordName;
    QString fail;
    QList<qint32> statistics;
    Commands commands;
    bool minimised = false;
    QList<quint16> posted;
    int closeRequests = 0;
    bool captionGivenUp = false;
};

using teamlinktest::ScriptedFigures;

const QString idleText = QStringLiteral("seconds elapsed so far waiting for next scheduled activity");
const QString endOfProcess = QStringLiteral("End of Process");
const QString restartDateKey = QStringLiteral("EmpSyncReStartLastDate");

class RunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(m_service.start(), 0);
        m_folder.setUlex(m_service.baseUrl(), QStringLiteral("admin"), QStringLiteral("secret"));
        m_folder.setOneEmployee();
        setInternetCheck([] { return true; });
        GlbClnUpdateTime.clear();
        GlbSitUpdateTime.clear();
        GlbPostUpdateTime.clear();
    }

    void TearDown() override
    {
        m_run.reset();
        m_dm.reset();
        teamlink::resetUnitState();
        setInternetCheck({});
        datetime::resetNowFunction();
    }

    // The program's start as its window makes it: settings, data module, the run holding the
    // instance lock.
    void open()
    {
        m_folder.write();
        const QString program = m_folder.programDir() + QStringLiteral("Teamlink");
        ASSERT_TRUE(settings::commonStartUpWith({program, {program}, QString()}));
        teamlink::resetUnitState();
        m_view = RecordingView();
        m_dm = std::make_unique<TVynDb_Dm>();
        m_run = std::make_unique<teamlink::Run>(m_view, QStringLiteral("test"));
        ASSERT_TRUE(m_run->TakeInstance());
        m_run->LogProgramStart();
    }

    void installRestarter() { teamlinktest::installStandInRestarter(m_folder.programDir()); }
    QString storedRestartDate() const { return GetIniStr(m_folder.mavoIni(), QStringLiteral("Setup"), restartDateKey); }

    fakes::UlexService m_service;
    fixtures::ProgramFolder m_folder;
    RecordingView m_view;
    std::unique_ptr<TVynDb_Dm> m_dm;
    std::unique_ptr<teamlink::Run> m_run;
};

// The start minimises the window and posts it the run message; the run then goes pass after
// pass, with only Cancel usable, until a pass ends it; Start and Exit come back with its end.
TEST_F(RunTest, AStartPostsTheRunWhichGoesPassAfterPassUntilOneEndsIt)
{
    open();
    int passes = 0;
    QList<Commands> commandsDuringPasses;
    m_run->setPassRoutine([&](teamlink::Run& run) {
        ++passes;
        commandsDuringPasses << m_view.commands;
        EXPECT_TRUE(run.runInProgress());
        return passes < 3;
    });
    m_run->FirstActivation();
    EXPECT_EQ(m_view.posted, QList<quint16>{WM_UserPerformActivities});
    EXPECT_TRUE(m_view.minimised);
    EXPECT_EQ(passes, 0) << "the run waits for its message";

    m_run->PerformActivities();
    EXPECT_EQ(passes, 3);
    EXPECT_EQ(commandsDuringPasses, QList<Commands>(3, Commands{false, true, false}));
    EXPECT_FALSE(m_run->runInProgress());
    EXPECT_EQ(m_view.commands, (Commands{true, false, true}));
    EXPECT_EQ(m_view.status, endOfProcess);
    EXPECT_TRUE(m_view.wait.isEmpty());
    EXPECT_TRUE(m_folder.logText().contains(endOfProcess));
}

// The real pass: the employee walk, then the client, site and post walks (each counting its
// own records), then the idle countdown, which the console's wait stop ends.
TEST_F(RunTest, ThePassRunsEveryWalkInOrderThenIdlesUntilStopped)
{
    m_folder.setMavo(QStringLiteral("Setup"), QStringLiteral("AutoUpdateClientData"), QStringLiteral("1"));
    m_folder.setOneClientSiteAndPost();
    open();
    QStringList statusWhenIdle;
    m_view.onWaitText = [&](const QString& text) {
        if (!text.contains(idleText) || !statusWhenIdle.isEmpty())
            return;
        statusWhenIdle = m_view.statusLines;
        m_run->EndRequestedByConsole(false);
    };
    m_run->FirstActivation();
    ASSERT_EQ(m_view.posted, QList<quint16>{WM_UserPerformActivities}) << m_view.fail.toStdString();
    m_run->PerformActivities();

    QStringList steps;
    const QString connecting = QStringLiteral("Process started... connecting to: ");
    for (const QString& line : statusWhenIdle)
        if (line.startsWith(connecting))
            steps << connecting;
        else if (line.startsWith(QLatin1String("Processing ")) || line.startsWith(QLatin1String("Total: ")))
            steps << line;
    const QString counted = QStringLiteral("Total: 1    Successful: 1    Failed: 0");
    EXPECT_EQ(steps, (QStringList{connecting, counted, QStringLiteral("Processing Client data..."), counted,
                                  QStringLiteral("Processing Site data..."), counted,
                                  QStringLiteral("Processing Post data..."), counted}));
    EXPECT_EQ(m_view.posted.mid(1), QList<quint16>{WM_UserDoCancelActivities});
    EXPECT_EQ(m_view.closeRequests, 1);
    EXPECT_TRUE(m_run->pgmWillEndAsExpected());
    EXPECT_EQ(m_view.status, endOfProcess);
    EXPECT_EQ(m_folder.logText().count(QStringLiteral("(From Console (Wait Cancel Action))")), 1);
}

// A walk handles pending events (the console's messages, repaints) only once a frame has passed
// since it last did, not at every record: a stop that arrives meanwhile is seen within that
// time, and a stop the record in hand made (a critical error, a stop handled by a post's wait)
// at the next record. Each record here takes at least a millisecond, so a frame holds at most
// kWalkEventTurnMs of them, however loaded the machine.
TEST_F(RunTest, AWalkSeesAStopWithinAFrameWithoutHandlingEventsAtEveryRecord)
{
    constexpr int employees = 2000;
    constexpr int stopAt = 50;
    QList<QVariantMap> rows;
    for (int id = 1; id <= employees; ++id)
        rows << fixtures::row({{"EmpID", id},
                               {"LastName", QStringLiteral("E%1").arg(id)},
                               {"CtyId", 1},
                               {"Status", QStringLiteral("I")}});
    m_folder.setHostTable(QStringLiteral("EmployeeMaster"), rows);

    for (const bool posted : {true, false}) {
        SCOPED_TRACE(posted ? "the stop arrives as an event" : "the record in hand stops the run");
        open();
        int stoppedAt = 0;
        int turns = 0;
        QElapsedTimer walking;
        QTimer turnCounter; // fires each time pending events are handled
        turnCounter.setInterval(0);
        QObject::connect(&turnCounter, &QTimer::timeout, [&] { ++turns; });
        // How often it fires for one handling of events, on this platform.
        turnCounter.start();
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        turnCounter.stop();
        const int firesPerTurn = std::max(1, (turns + 9) / 10);
        int turnsToTheStop = 0;
        qint64 msToTheStop = 0;
        const auto stop = [&] {
            stoppedAt = m_view.records;
            turnsToTheStop = turns;
            msToTheStop = walking.elapsed();
            m_run->StopActivities(false, false);
        };
        m_view.onRecordName = [&](const QString&) {
            QThread::msleep(1);
            // From the second record on: the first stop test also hands out what opening the
            // tables posted.
            if (m_view.records == 2) {
                turns = 0;
                walking.start();
                turnCounter.start();
            }
            if (m_view.records != stopAt)
                return;
            if (posted)
                QTimer::singleShot(0, &turnCounter, stop);
            else
                stop();
        };
        m_run->setPassRoutine([](teamlink::Run& run) {
            run.UrlLine_ProcessCallMainLine();
            return false;
        });
        m_run->FirstActivation();
        ASSERT_EQ(m_view.posted, QList<quint16>{WM_UserPerformActivities}) << m_view.fail.toStdString();
        m_run->PerformActivities();
        turnCounter.stop();

        ASSERT_GE(stoppedAt, stopAt) << "the stop was never handled during the walk";
        EXPECT_EQ(m_view.records, stoppedAt) << "records walked after the stop was seen";
        if (posted)
            EXPECT_LE(stoppedAt - stopAt, teamlink::Run::kWalkEventTurnMs + 1)
                << "records walked before the stop was seen";
        else
            EXPECT_EQ(stoppedAt, stopAt);
        // Up to the stop, at most one stop test that handles events per frame (it handles them
        // twice), not two handlings for every record.
        EXPECT_LE(turnsToTheStop, firesPerTurn * 2 * (msToTheStop / teamlink::Run::kWalkEventTurnMs + 1))
            << stoppedAt << " records in " << msToTheStop << " ms, " << firesPerTurn << " per handling";
        m_run.reset();
        m_dm.reset();
    }
}

// A stop at once aborts the run (and the data module); a stop that waits lets the step in
// hand finish and says so while one is under way. Either is taken once and posts the cancel.
TEST_F(RunTest, AStopTakesEffectOnceAtOnceOrAfterTheStepInHand)
{
    struct Case {
        const char* what;
        bool immediately;
        bool stepUnderWay;
        QString waitText;
    };
    const Case cases[] = {
        {"wait, a step under way", false, true, QStringLiteral("Waiting For Process To End Before Stopping")},
        {"wait, between steps", false, false, QString()},
        {"now, a step under way", true, true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open();
        m_run->setActivityInProgress(c.stepUnderWay);
        m_run->StopActivities(c.immediately, false);
        m_run->StopActivities(!c.immediately, false);
        EXPECT_EQ(m_view.wait, c.waitText);
        EXPECT_EQ(m_run->aborted(), c.immediately);
        EXPECT_EQ(VynDb_Dm->Aborted, c.immediately);
        EXPECT_TRUE(m_run->cancelRequested());
        EXPECT_FALSE(m_run->activityInProgress());
        EXPECT_TRUE(m_run->StopRequested());
        EXPECT_EQ(m_view.posted, QList<quint16>{WM_UserDoCancelActivities}) << "one stop, one cancel message";

        // The cancel message: Start and Exit come back, the wait text goes.
        m_run->CancelActivities();
        EXPECT_EQ(m_view.commands, (Commands{true, false, true}));
        EXPECT_TRUE(m_view.wait.isEmpty());
        EXPECT_TRUE(VynDb_Dm->Aborted);
        m_run.reset();
        m_dm.reset();
    }
}

// A critical error while a start reads the settings stops that start, whether or not the read
// reports a failure itself: no run message, the notice shown, the window brought back. Once the
// cause is mended, Start posts the run.
TEST_F(RunTest, ACriticalErrorStopsTheStartUntilItsCauseIsMended)
{
    struct Case {
        const char* what;
        std::function<void(fixtures::ProgramFolder&)> arrange;
        QString logged;
    };
    const Case cases[] = {
        {"host folder missing", [](fixtures::ProgramFolder& f) { QDir(f.hostDir()).removeRecursively(); },
         QStringLiteral("NUV Database Data Directory")},
        // The settings read goes on after this one and reports success; the start must not.
        {"dispatch time zone missing from the time zones",
         [](fixtures::ProgramFolder& f) {
             f.setHost(QStringLiteral("TimeZones"), QStringLiteral("Enabled"), QStringLiteral("1"));
             f.setHost(QStringLiteral("TimeZones"), QStringLiteral("DispatchTimeZone"), QStringLiteral("7"));
             f.write();
         },
         QStringLiteral("is not a valid TimeZone Id")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open();
        c.arrange(m_folder);
        m_run->FirstActivation();
        EXPECT_FALSE(m_view.posted.contains(WM_UserPerformActivities));
        EXPECT_TRUE(m_view.posted.contains(VYNRestore));
        EXPECT_FALSE(m_view.minimised);
        EXPECT_EQ(m_view.fail, QStringLiteral("Critical Error - See Log"));
        EXPECT_EQ(m_view.commands, (Commands{true, false, true}));
        const QString errors = m_folder.logText(QStringLiteral("_Error"));
        EXPECT_TRUE(errors.contains(QStringLiteral("Critical Error detected :")));
        EXPECT_TRUE(errors.contains(c.logged)) << errors.toStdString();

        // Mended: the next Start runs.
        m_folder.setHost(QStringLiteral("TimeZones"), QStringLiteral("Enabled"), QStringLiteral("0"));
        m_folder.write();
        m_view.posted.clear();
        m_run->StartProcess();
        EXPECT_EQ(m_view.posted, QList<quint16>{WM_UserPerformActivities});
        m_run.reset();
        m_dm.reset();
        for (const QString& file : m_folder.logFiles().keys())
            QFile::remove(m_folder.logDir() + file);
    }
}

// The daily restart is due once the day is later than the last restart's and the time of day
// later than the restart time, both strictly, to the millisecond.
TEST(RestartPolicy, TheDailyRestartIsDueOnceADayAfterItsTime)
{
    const TDateTime restartTime = EncodeTime(2, 0, 0, 0);
    const TDateTime yesterday = EncodeDate(2024, 5, 5);
    struct Case {
        const char* what;
        TDateTime now;
        TDateTime lastRestart;
        bool due;
    };
    const Case cases[] = {
        {"yesterday's, a second before the time", EncodeDateTime(2024, 5, 6, 1, 59, 59, 0), yesterday, false},
        {"yesterday's, at the time", EncodeDateTime(2024, 5, 6, 2, 0, 0, 0), yesterday, false},
        {"yesterday's, a millisecond after the time", EncodeDateTime(2024, 5, 6, 2, 0, 0, 1), yesterday, true},
        {"yesterday's, late in the day", EncodeDateTime(2024, 5, 6, 23, 59, 59, 0), yesterday, true},
        {"today's already", EncodeDateTime(2024, 5, 6, 23, 0, 0, 0), EncodeDate(2024, 5, 6), false},
        {"today's already, stored with a time", EncodeDateTime(2024, 5, 6, 23, 0, 0, 0),
         EncodeDateTime(2024, 5, 6, 1, 0, 0, 0), false},
        {"a date ahead of the clock", EncodeDateTime(2024, 5, 6, 23, 0, 0, 0), EncodeDate(2024, 5, 9), false},
        {"none stored, after the time", EncodeDateTime(2024, 5, 6, 2, 30, 0, 0), 0.0, true},
        {"none stored, before the time", EncodeDateTime(2024, 5, 6, 1, 30, 0, 0), 0.0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Restarts::dailyRestartDue(c.now, c.lastRestart, restartTime), c.due) << c.what;
}

// A restart hands over: the line, today stored, the restarter started with the program's
// command, the instance lock given up (a new instance can take it at once), the caption given
// up, the run stopped at once and the window asked to close.
TEST_F(RunTest, ARestartStoresTheDateStartsTheRestarterAndGivesUpTheInstance)
{
    installRestarter();
    open();
    InstanceLock successor;
    ASSERT_EQ(successor.acquire(), InstanceLock::Result::HeldElsewhere);

    m_run->DoRestart(QStringLiteral("by User request"));
    // The restarter found the lock free (the successor takes it only once it has looked).
    const QString arguments = m_folder.programDir() + QStringLiteral("restarter-arguments.txt");
    EXPECT_TRUE(waits::pumpUntil([&] { return QFile::exists(arguments); }, 10000, 20));
    EXPECT_EQ(testing_support::readFile(m_folder.programDir() + QStringLiteral("lock-at-start.txt")), "free\n");
    EXPECT_EQ(successor.acquire(), InstanceLock::Result::Acquired);
    EXPECT_TRUE(m_view.captionGivenUp);
    EXPECT_EQ(m_view.closeRequests, 1);
    EXPECT_TRUE(m_view.commands.exit) << "the window may close";
    EXPECT_TRUE(m_run->pgmWillEndAsExpected());
    EXPECT_TRUE(m_run->aborted());
    EXPECT_EQ(m_view.posted, QList<quint16>{WM_UserDoCancelActivities});
    EXPECT_EQ(storedRestartDate(), QDate::currentDate().toString(QStringLiteral("yyyy.MM.dd")));
    EXPECT_TRUE(m_folder.logText().contains(
        QStringLiteral(">>> Restarting program by User request to Clean up and renew process")));
}

// A restarter that cannot be started: the failure goes to the caller, the date stays stored
// (one try a day), and nothing else changes: the instance is kept, the run goes on, Exit is as
// it was.
TEST_F(RunTest, ARestartWhoseRestarterCannotStartChangesNothingButTheDate)
{
    open();
    m_run->setPassRoutine([](teamlink::Run&) { return false; });
    m_run->FirstActivation();
    ASSERT_EQ(m_view.commands, (Commands{false, true, false}));
    InstanceLock successor;
    EXPECT_THROW(m_run->DoRestart(QStringLiteral("at scheduled time")), EChainError);
    EXPECT_EQ(successor.acquire(), InstanceLock::Result::HeldElsewhere);
    EXPECT_EQ(m_view.commands, (Commands{false, true, false}));
    EXPECT_FALSE(m_view.captionGivenUp);
    EXPECT_EQ(m_view.closeRequests, 0);
    EXPECT_FALSE(m_run->cancelRequested());
    EXPECT_FALSE(m_run->pgmWillEndAsExpected());
    EXPECT_EQ(m_view.posted, QList<quint16>{WM_UserPerformActivities});
    EXPECT_EQ(storedRestartDate(), QDate::currentDate().toString(QStringLiteral("yyyy.MM.dd")));
}

// The user's Cancel is the run's to handle: the end counts as ordered from now on, the line goes
// to the log once, the data module aborts and Start and Exit come back.
TEST_F(RunTest, TheUsersCancelLogsItsLineOnceAndCancelsTheRun)
{
    open();
    m_run->setPassRoutine([](teamlink::Run&) { return false; });
    m_run->FirstActivation();
    ASSERT_EQ(m_view.commands, (Commands{false, true, false}));
    ASSERT_FALSE(m_run->pgmWillEndAsExpected());

    m_run->CancelByUser();
    EXPECT_TRUE(m_run->pgmWillEndAsExpected());
    EXPECT_TRUE(VynDb_Dm->Aborted);
    EXPECT_EQ(m_view.commands, (Commands{true, false, true}));
    EXPECT_EQ(m_folder.logText().count(QStringLiteral(
                  ">>> User Cancelled the program (pressed local Cancel Button)... program will stop running")),
              1);
}

// The memory restart comes only with the memory log on and memory grown past its limit.
TEST_F(RunTest, APassRestartsForMemoryOnlyWithTheLogOnAndMemoryGrown)
{
    struct Case {
        const char* what;
        bool logging;
        qint64 grownTo;
        bool restarts;
    };
    const Case cases[] = {
        {"log on, grown tenfold", true, 10000000, true},
        {"log on, grown a little", true, 1500000, false},
        {"log off, grown tenfold", false, 10000000, false},
    };
    installRestarter();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_folder.setMavo(QStringLiteral("Setup"), QStringLiteral("CwHnMemLogging"),
                         c.logging ? QStringLiteral("1") : QStringLiteral("0"));
        m_folder.setMavo(QStringLiteral("Setup"), QStringLiteral("CwHnMemLogRestartLimit"), QStringLiteral("3"));
        open();
        auto figures = std::make_shared<ScriptedFigures>();
        m_run->memory().setMemoryInfo(std::make_unique<TMemoryInfo>(figures));
        m_run->memory().LogMemInfoStart();
        figures->heap = c.grownTo;
        m_run->CheckandDoMemoryActions();
        EXPECT_EQ(m_view.closeRequests, c.restarts ? 1 : 0);
        EXPECT_EQ(m_folder.logText().contains(QStringLiteral(">>> Restarting program due to memory usage")),
                  c.restarts);
        m_run.reset();
        m_dm.reset();
        for (const QString& file : m_folder.logFiles().keys())
            QFile::remove(m_folder.logDir() + file);
    }
}

} // namespace
