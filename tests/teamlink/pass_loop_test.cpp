// Teamlink's window running its real passes in this process, over an installed suite and the
// fake ULEX service: the steps of a pass, the idle wait (after an error too), and the daily,
// memory and user restarts through a stand-in restarter that writes down its arguments.
#include "teamlink/emp_handler_form.h"

#include "common/datetime.h"
#include "common/ini_access.h"
#include "common/waits.h"
#include "database/data_module.h"
#include "logging/memory_figures.h"
#include "logging/memory_info.h"
#include "platform/process/process.h"
#include "settings/code_lists.h"
#include "settings/glb/global.h"
#include "settings/glb/host_files.h"
#include "settings/startup.h"
#include "tests/fakes/ulex/fake_ulex.h"
#include "tests/fixtures/program_folder.h"
#include "tests/support/test_support.h"
#include "tests/teamlink/heap_figures.h"
#include "tests/teamlink/stand_in_restarter.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QFile>
#include <QTimer>

#include <memory>

namespace teamlink {
void resetUnitState();
}

namespace {

const QString idleText = QStringLiteral("seconds elapsed so far waiting for next scheduled activity");
// The wait after a pass in trouble.
const QString nextTryText = QStringLiteral("Next try at ");
const QString exceptionHead = QStringLiteral("Exception Error in PerformActivitiesOnePass : ");

using teamlinktest::ScriptedFigures;

class PassLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(m_service.start(), 0);
        m_folder.setUlex(m_service.baseUrl(), QStringLiteral("admin"), QStringLiteral("secret"));
        m_folder.setOneEmployee();
        m_folder.setOneClientSiteAndPost();
        teamlinktest::installStandInRestarter(m_folder.programDir());
        setInternetCheck([] { return true; });
        // As at a program's start: the client, site and post times are not read from any file.
        GlbClnUpdateTime.clear();
        GlbSitUpdateTime.clear();
        GlbPostUpdateTime.clear();
    }

    void TearDown() override
    {
        m_window.reset();
        m_dm.reset();
        teamlink::resetUnitState();
        setInternetCheck({});
        datetime::resetNowFunction();
    }

    // Starts the program's window with its real passes; `arguments` follow the program path.
    void open(const QStringList& arguments = {}, std::unique_ptr<TMemoryInfo> memory = {})
    {
        m_folder.write();
        m_programPath = m_folder.programDir() + QStringLiteral("Teamlink");
        ASSERT_TRUE(settings::commonStartUpWith({m_programPath, QStringList{m_programPath} + arguments, QString()}));
        teamlink::resetUnitState();
        m_closed = false;
        m_window = std::make_unique<TEmpHandlerMainForm>();
        m_dm = std::make_unique<TVynDb_Dm>();
        if (memory)
            m_window->run().memory().setMemoryInfo(std::move(memory));
        QObject::connect(m_window.get(), &TEmpHandlerMainForm::closed, [this] { m_closed = true; });
        m_window->show();
    }

    bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 30000)
    {
        return waits::pumpUntil(done, timeoutMs, 20);
    }
    bool idling() const
    {
        return m_window && (m_window->waitText().contains(idleText) || m_window->waitText().startsWith(nextTryText));
    }

    // The run goes on nested inside whatever wait is handling events, the test's own included:
    // so the test acts from timers, which fire inside the run's waits. Runs `action` once as
    // soon as `condition` holds.
    void when(std::function<bool()> condition, std::function<void()> action)
    {
        auto* timer = new QTimer(m_window.get());
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, timer,
                         [timer, condition = std::move(condition), action = std::move(action)] {
                             if (!condition())
                                 return;
                             timer->stop();
                             action();
                         });
        timer->start();
    }

    // The console's wait-type stop, as it arrives during a run.
    void stop() { bus::postMessage(m_window->handle(), VYNEndEmpHandlerWait, 0, 7); }
    bool ended() const { return log().contains(QStringLiteral("End of Process")); }

    // Pumps until the run ends; a run that reaches its idle wait is stopped there, and `idled`
    // says whether it did.
    bool runUntilTheRunEnds(bool& idled)
    {
        when([this] { return idling(); },
             [this, &idled] {
                 idled = true;
                 stop();
             });
        return pumpUntil([this] { return ended(); });
    }

    // Closes the window and the data module and removes the logs, so that the next case of a
    // table starts as a fresh program would.
    void closeForTheNextCase()
    {
        m_window.reset();
        m_dm.reset();
        for (const QString& file : m_folder.logFiles().keys())
            QFile::remove(m_folder.logDir() + file);
    }

    QString log() const { return m_folder.logText(); }
    QStringList restarterArguments() const
    {
        const QString text = QString::fromUtf8(
            testing_support::readFile(m_folder.programDir() + QStringLiteral("restarter-arguments.txt")));
        return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    bool restarted() const { return QFile::exists(m_folder.programDir() + QStringLiteral("restarter-arguments.txt")); }

    fakes::UlexService m_service;
    fixtures::ProgramFolder m_folder;
    QString m_programPath;
    std::unique_ptr<TEmpHandlerMainForm> m_window;
    std::unique_ptr<TVynDb_Dm> m_dm;
    bool m_closed = false;
};

// A pass uploads employees, then (with the client data on) clients, sites and posts, each
// walk with its own counters, then idles; a stop during the idle wait ends the run.
TEST_F(PassLoopTest, APassRunsEveryWalkInOrderAndThenIdles)
{
    m_folder.setMavo(QStringLiteral("Setup"), QStringLiteral("AutoUpdateClientData"), QStringLiteral("1"));
    open();
    QString shown;
    QStringList paths;
    when([this] { return idling(); },
         [&] {
             shown = m_window->waitText();
             paths = m_service.paths();
             stop();
         });
    ASSERT_TRUE(pumpUntil([this] { return ended(); })) << log().toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(" of 600 ") + idleText)) << shown.toStdString();

    QStringList dataPaths;
    for (const QString& path : paths)
        if (path != QLatin1String("/api/Login"))
            dataPaths << path.section(QLatin1Char('/'), -1);
    EXPECT_EQ(dataPaths,
              (QStringList{QStringLiteral("BatchOperation"), QStringLiteral("BulkCreateOrUpdateClients"),
                           QStringLiteral("BulkCreateOrUpdateSites"), QStringLiteral("BulkCreateOrUpdatePosts")}));
    const QString text = log();
    const qsizetype employees = text.indexOf(QStringLiteral("Process started... connecting to: "));
    const qsizetype clients = text.indexOf(QStringLiteral("Processing Client data..."));
    const qsizetype sites = text.indexOf(QStringLiteral("Processing Site data..."));
    const qsizetype posts = text.indexOf(QStringLiteral("Processing Post data..."));
    EXPECT_TRUE(employees >= 0 && employees < clients && clients < sites && sites < posts) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("Total: 1    Successful: 1    Failed: 0")), 4)
        << "each walk counts its own records";
    EXPECT_EQ(text.count(QStringLiteral("Process ended... waiting for the next Process")), 1);
    EXPECT_EQ(m_service.paths().size(), 8) << "no second pass after the stop";
}

// An error inside a step is logged once and the pass still idles: a lasting fault is retried
// once per idle period, never in a tight loop. Meanwhile the Progress tab shows the error that
// stopped the pass and when the next one tries again, not a status line of work going on.
TEST_F(PassLoopTest, AnErrorInAStepIsLoggedAndThePassStillIdles)
{
    open();
    // The city table goes after the start: the employee walk cannot open it.
    ASSERT_TRUE(QFile::remove(m_folder.hostDir() + QStringLiteral("CityMaster.dat")));
    const TDateTime now = EncodeDateTime(2024, 5, 6, 23, 55, 30, 0);
    datetime::setNowFunction([now] { return now; });
    int errorsWhenIdle = -1;
    int errorsLater = -1;
    bool runningLater = false;
    QString status, fail, wait, record;
    when([this] { return idling(); },
         [&] {
             status = m_window->statusText();
             fail = m_window->failText();
             wait = m_window->waitText();
             record = m_window->recordName();
             errorsWhenIdle = int(m_folder.logText(QStringLiteral("_Error")).count(exceptionHead));
             QTimer::singleShot(1500, m_window.get(), [&] {
                 errorsLater = int(m_folder.logText(QStringLiteral("_Error")).count(exceptionHead));
                 runningLater = m_window->run().runInProgress();
                 stop();
             });
         });
    ASSERT_TRUE(pumpUntil([this] { return ended(); })) << log().toStdString();
    EXPECT_EQ(errorsWhenIdle, 1) << m_folder.logText(QStringLiteral("_Error")).toStdString();
    EXPECT_EQ(errorsLater, 1);
    EXPECT_TRUE(runningLater);
    const QString errors = m_folder.logText(QStringLiteral("_Error"));
    EXPECT_EQ(errors.count(exceptionHead), 1);

    // The error line is the error, without the call-in fields an upload has none of.
    const qsizetype at = errors.indexOf(exceptionHead);
    ASSERT_GE(at, 0);
    const QString errorLine = errors.mid(at + exceptionHead.size()).section(QStringLiteral("\r\n["), 0, 0);
    EXPECT_TRUE(errorLine.contains(QStringLiteral("CityMaster.dat"))) << errorLine.toStdString();
    for (const char* field : {"Process Result", "VYN Id", "Local Call In", "Call Type"})
        EXPECT_FALSE(errors.contains(QLatin1String(field))) << field << " in " << errors.toStdString();

    // The Progress tab during the wait.
    EXPECT_EQ(fail, QStringLiteral("Stopped by an error in the employee upload - see the Error List"));
    EXPECT_EQ(status, QStringLiteral("Table error 12: File not found (CityMaster, %1CityMaster.dat)")
                          .arg(m_folder.hostDir()));
    EXPECT_TRUE(record.isEmpty()) << record.toStdString();
    // Ten minutes after the pass (the minimum idle time is 10): at 00:05:30.
    EXPECT_EQ(wait, QStringLiteral("Next try at 00:05:30 (in 600 seconds)"));
}

// A pass whose records could not be sent (the service refuses every post) says so through its
// wait, with the last failure and the time of the next try; a pass that goes well clears it.
TEST_F(PassLoopTest, RecordsNotSentAreShownUntilAPassGoesWell)
{
    m_service.setDefaultFault(fakes::parseUlexFault(QStringLiteral("refuse")));
    open();
    QString fail, status, wait, failAfterAGoodPass;
    bool restarted = false;
    when([this] { return idling(); },
         [&] {
             fail = m_window->failText();
             status = m_window->statusText();
             wait = m_window->waitText();
             // The service is well again; the user cancels and starts a new run.
             m_service.setDefaultFault({});
             m_window->run().CancelByUser();
             when([this] { return !m_window->run().runInProgress() && m_window->startEnabled(); },
                  [&] {
                      restarted = true;
                      m_window->run().StartProcess();
                      when([this] { return idling(); },
                           [&] {
                               failAfterAGoodPass = m_window->failText();
                               stop();
                           });
                  });
         });
    ASSERT_TRUE(pumpUntil([&] { return restarted && log().count(QStringLiteral("End of Process")) >= 2; }))
        << log().toStdString();
    EXPECT_EQ(fail, QStringLiteral("1 employee record not sent - see the Error List")) << status.toStdString();
    EXPECT_TRUE(status.startsWith(QStringLiteral("Employee Data upload failed!"))) << status.toStdString();
    EXPECT_TRUE(wait.startsWith(nextTryText)) << wait.toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("Total: 1    Successful: 1    Failed: 0")));
    EXPECT_TRUE(failAfterAGoodPass.isEmpty()) << failAfterAGoodPass.toStdString();
}

// The user's restart: the line, today's date stored, the restarter started with this
// program's own command line (blanks and quotes intact, not repeated) and the window closed.
TEST_F(PassLoopTest, TheUsersRestartStartsTheRestarterWithTheProgramsOwnCommandAndCloses)
{
    const QStringList arguments{QStringLiteral("http://ignored example"), QStringLiteral("say \"hi\" 'there'")};
    open(arguments);
    // As a click on ReStart would, nested inside the running pass's idle wait.
    when([this] { return idling(); }, [this] { m_window->run().DoRestart(QStringLiteral("by User request")); });
    ASSERT_TRUE(pumpUntil([this] { return m_closed && ended(); })) << log().toStdString();
    ASSERT_TRUE(pumpUntil([this] { return restarted() && restarterArguments().size() == 3; }));

    const QStringList received = restarterArguments();
    EXPECT_EQ(process::splitCommand(received.at(0)), QStringList{m_programPath} + arguments);
    EXPECT_EQ(received.at(1), QStringLiteral("MAVO - Crewlink"));
    EXPECT_EQ(received.at(2), QStringLiteral("Clean up and renew process"));
    EXPECT_EQ(GetIniStr(m_folder.mavoIni(), QStringLiteral("Setup"), QStringLiteral("EmpSyncReStartLastDate")),
              QDate::currentDate().toString(QStringLiteral("yyyy.MM.dd")));
    EXPECT_TRUE(log().contains(QStringLiteral(">>> Restarting program by User request to Clean up and renew process")));
    EXPECT_TRUE(m_window->run().pgmWillEndAsExpected());
}

// The daily restart: once today is later than the last restart date and the time of day is
// later than the restart time (both strictly).
TEST_F(PassLoopTest, TheDailyRestartComesAfterItsTimeOncePerDay)
{
    struct Case {
        const char* what;
        QString lastDate; // MAVO.INI text; empty: none stored
        int hour, minute, second;
        bool restarts;
    };
    const Case cases[] = {
        {"yesterday's, a second before the time", QStringLiteral("2024.05.05"), 1, 59, 59, false},
        {"yesterday's, at the time", QStringLiteral("2024.05.05"), 2, 0, 0, false},
        {"yesterday's, a second after the time", QStringLiteral("2024.05.05"), 2, 0, 1, true},
        {"today's already", QStringLiteral("2024.05.06"), 23, 0, 0, false},
        {"none stored, after the time", QString(), 2, 30, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(m_folder.programDir() + QStringLiteral("restarter-arguments.txt"));
        m_folder.setMavo(QStringLiteral("Setup"), QStringLiteral("EmpSyncReStartTime"), QStringLiteral("02:00"));
        m_folder.setMavo(QStringLiteral("Setup"), QStringLiteral("EmpSyncReStartLastDate"), c.lastDate);
        const TDateTime now = EncodeDateTime(2024, 5, 6, c.hour, c.minute, c.second, 0);
        datetime::setNowFunction([now] { return now; });
        open();
        bool idled = false;
        ASSERT_TRUE(runUntilTheRunEnds(idled)) << log().toStdString();
        EXPECT_EQ(idled, !c.restarts) << log().toStdString();
        if (c.restarts) {
            EXPECT_TRUE(pumpUntil([this] { return restarted() && m_closed; }));
            EXPECT_TRUE(log().contains(
                QStringLiteral(">>> Restarting program at scheduled time to Clean up and renew process")));
            EXPECT_EQ(GetIniStr(m_folder.mavoIni(), QStringLiteral("Setup"), QStringLiteral("EmpSyncReStartLastDate")),
                      QStringLiteral("2024.05.06"));
        } else {
            EXPECT_FALSE(restarted());
        }
        closeForTheNextCase();
    }
}

// A restart whose restarter cannot be started (none in the program folder) is logged and the
// run goes on: the window stays, nothing is stopped, and the next pass runs (and, the date
// being stored, does not try again that day).
TEST_F(PassLoopTest, ARestartThatCannotStartTheRestarterIsLoggedAndThePassesGoOn)
{
    ASSERT_TRUE(QFile::remove(m_folder.programDir() + QStringLiteral("Bootwarden")));
    m_folder.setMavo(QStringLiteral("Setup"), QStringLiteral("EmpSyncReStartTime"), QStringLiteral("02:00"));
    m_folder.setMavo(QStringLiteral("Setup"), QStringLiteral("EmpSyncReStartLastDate"), QStringLiteral("2024.05.05"));
    const TDateTime now = EncodeDateTime(2024, 5, 6, 3, 0, 0, 0);
    datetime::setNowFunction([now] { return now; });
    open();
    // No idle wait between passes, so that the second follows the first at once.
    GlbEmpSyncIdlTime = 0;
    const QString passEnded = QStringLiteral("Process ended... waiting for the next Process");
    bool stillRunning = false;
    bool exitEnabled = true;
    bool closed = true;
    bool endExpected = true;
    when([this, passEnded] { return log().count(passEnded) >= 2; },
         [&] {
             stillRunning =
                 m_window->run().runInProgress() && !m_window->run().cancelRequested() && !m_window->run().aborted();
             exitEnabled = m_window->exitEnabled();
             closed = m_closed;
             endExpected = m_window->run().pgmWillEndAsExpected();
             stop();
         });
    ASSERT_TRUE(pumpUntil([this] { return ended(); })) << log().toStdString();
    EXPECT_TRUE(stillRunning);
    EXPECT_FALSE(exitEnabled) << "Exit stays disabled while the run goes on";
    EXPECT_FALSE(closed);
    EXPECT_FALSE(endExpected);
    const QString errors = m_folder.logText(QStringLiteral("_Error"));
    // One try (the stop at the end may add a line of its own: it closes the tables under a walk).
    EXPECT_EQ(errors.count(exceptionHead + QStringLiteral("Program Chaining Error")), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("Bootwarden"))) << errors.toStdString();
    EXPECT_EQ(log().count(QStringLiteral(">>> Restarting program at scheduled time to Clean up and renew process")), 1);
    EXPECT_EQ(GetIniStr(m_folder.mavoIni(), QStringLiteral("Setup"), QStringLiteral("EmpSyncReStartLastDate")),
              QStringLiteral("2024.05.06"));
}

// The stop test hands out waiting messages; a console stop among them is a stop, also when
// the cancel it posts is handed out only after the abort flag was read. Before, such a stop
// test said "go on", and at the start of a pass the flags were then cleared: the run logged
// that it would stop and went on, pass after pass.
TEST_F(PassLoopTest, AStopHandedOutByTheStopTestIsAStop)
{
    open();
    bool asked = false;
    bool stopSeen = false;
    when([this] { return idling(); },
         [&] {
             asked = true;
             // Posted by the first round of the stop test's message handling, the stop is
             // handed out by the second, with the cancel it posts.
             QTimer::singleShot(0, m_window.get(), [this] { stop(); });
             stopSeen = m_window->run().StopRequested();
         });
    ASSERT_TRUE(pumpUntil([this] { return ended(); })) << log().toStdString();
    ASSERT_TRUE(asked);
    EXPECT_TRUE(stopSeen);
    EXPECT_TRUE(log().contains(QStringLiteral(
        ">>> User Cancelled the program (From Console (Wait Cancel Action))... program will stop running")));
}

// With the memory log on, memory grown past its limit restarts the program after the capture
// report; with the log off it never does.
TEST_F(PassLoopTest, GrownMemoryRestartsOnlyWithTheMemoryLogOn)
{
    for (const bool logging : {false, true}) {
        SCOPED_TRACE(logging ? "memory log on" : "memory log off");
        QFile::remove(m_folder.programDir() + QStringLiteral("restarter-arguments.txt"));
        m_folder.setMavo(QStringLiteral("Setup"), QStringLiteral("CwHnMemLogging"),
                         logging ? QStringLiteral("1") : QStringLiteral("0"));
        m_folder.setMavo(QStringLiteral("Setup"), QStringLiteral("CwHnMemLogRestartLimit"), QStringLiteral("3"));
        auto figures = std::make_shared<ScriptedFigures>();
        figures->heap = 1000000;
        open({}, std::make_unique<TMemoryInfo>(figures));
        // The baseline is taken at the first showing; the heap grows tenfold during the upload.
        QObject::connect(&m_service, &fakes::UlexService::requestLogged, m_window.get(),
                         [figures] { figures->heap = 10000000; });
        bool idled = false;
        ASSERT_TRUE(runUntilTheRunEnds(idled)) << log().toStdString();
        EXPECT_EQ(idled, !logging);
        if (logging) {
            EXPECT_TRUE(pumpUntil([this] { return restarted() && m_closed; }));
            EXPECT_TRUE(log().contains(
                QStringLiteral(">>> Restarting program due to memory usage to Clean up and renew process")));
            EXPECT_TRUE(
                m_folder.logText(QStringLiteral("MemoryInfo")).contains(QStringLiteral("UrlLine_ProcessCallMainLine")));
        } else {
            EXPECT_FALSE(restarted());
        }
        closeForTheNextCase();
    }
}

} // namespace
