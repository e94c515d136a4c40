// Teamlink's main window in this process, over an installed suite: its run control, the
// console's messages, critical errors and the session's end.
#include "teamlink/emp_handler_form.h"

#include "common/waits.h"
#include "database/data_module.h"
#include "logging/tz_logger.h"
#include "platform/ui/ui.h"
#include "settings/startup.h"
#include "tests/fixtures/program_folder.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>

#include <memory>

namespace teamlink {
void resetUnitState();
}

namespace {

// The window and its data module as the program body makes them, after the common start-up
// on an installed suite whose service is never reached (the passes here are the test's own).
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder.setUlex(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("desk"), QStringLiteral("pw"));
        m_folder.write();
    }

    void TearDown() override
    {
        m_window.reset();
        m_dm.reset();
        teamlink::resetUnitState();
    }

    // Starts the program's window; `pass` is one pass of the run.
    void open(TEmpHandlerMainForm::PassRoutine pass)
    {
        const QString program = m_folder.programDir() + QStringLiteral("Teamlink");
        ASSERT_TRUE(settings::commonStartUpWith({program, {program}, QString()}));
        teamlink::resetUnitState();
        m_window = std::make_unique<TEmpHandlerMainForm>();
        m_dm = std::make_unique<TVynDb_Dm>();
        m_window->setPassRoutine(std::move(pass));
        QObject::connect(m_window.get(), &TEmpHandlerMainForm::closed, [this] { m_closed = true; });
        m_window->show();
    }

    bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 10000)
    {
        return waits::pumpUntil(done, timeoutMs, 20);
    }

    QString log() const { return m_folder.logText(); }
    int count(const QString& part) const { return int(log().count(part)); }

    // A pass that idles until stopped.
    static bool idlePass(TEmpHandlerMainForm& form)
    {
        form.run().setActivityInProgress(true);
        return form.run().IdleForSecs(600);
    }

    void post(quint16 message) { bus::postMessage(m_window->handle(), message, 0, 7); }

    fixtures::ProgramFolder m_folder;
    std::unique_ptr<TEmpHandlerMainForm> m_window;
    std::unique_ptr<TVynDb_Dm> m_dm;
    bool m_closed = false;
};

const QString waitLine =
    QStringLiteral(">>> User Cancelled the program (From Console (Wait Cancel Action))... program will stop running");
const QString nowLine = QStringLiteral(
    ">>> User Cancelled the program (From Console (Immediate Cancel Action))... program will stop running");

// The passes run nested inside the test's own waits (as everything runs nested in a wait of
// this program), so each test acts from inside its passes or from timers, and checks once the
// run has returned.

// The console sends each end message twice, 500 ms apart. The first copy stops the run and
// writes the line; the window closes once the cancel request has enabled Exit (a log line
// handles pending events, so that may already happen inside the first copy); the second copy
// writes nothing more.
TEST_F(MainWindowTest, TheConsolesEndMessageSentTwiceStopsTheRunWithOneLineAndCloses)
{
    bool startWhileRunning = true;
    bool exitWhileRunning = true;
    open([&](TEmpHandlerMainForm& form) {
        startWhileRunning = form.startEnabled();
        exitWhileRunning = form.exitEnabled();
        form.run().setActivityInProgress(true);
        QTimer::singleShot(200, m_window.get(), [this] { post(VYNEndEmpHandlerWait); });
        return form.run().IdleForSecs(600);
    });
    ASSERT_TRUE(pumpUntil([&] { return count(waitLine) == 1 && !m_window->run().runInProgress(); }));
    EXPECT_FALSE(startWhileRunning);
    EXPECT_FALSE(exitWhileRunning);
    ASSERT_TRUE(pumpUntil([&] { return m_window->exitEnabled(); }));
    EXPECT_TRUE(log().contains(QStringLiteral("End of Process")));

    delayMilSecs(500);
    post(VYNEndEmpHandlerWait);
    ASSERT_TRUE(pumpUntil([&] { return m_closed; }));
    EXPECT_EQ(count(waitLine), 1);
    EXPECT_TRUE(m_window->run().pgmWillEndAsExpected());
}

TEST_F(MainWindowTest, AWaitStopShowsItsTextWhileARunIsUnderWayAndANowStopDoesNot)
{
    for (const bool immediately : {false, true}) {
        QString shown;
        bool aborted = false;
        open([&](TEmpHandlerMainForm& form) {
            form.run().setActivityInProgress(true);
            form.run().StopActivities(immediately, false);
            shown = form.waitText();
            aborted = form.run().aborted();
            return form.run().IdleForSecs(600);
        });
        ASSERT_TRUE(
            pumpUntil([&] { return m_window->exitEnabled() && log().contains(QStringLiteral("End of Process")); }));
        EXPECT_EQ(shown, immediately ? QString() : QStringLiteral("Waiting For Process To End Before Stopping"));
        EXPECT_EQ(aborted, immediately);
        EXPECT_TRUE(m_window->run().cancelRequested());
        m_window.reset();
        m_dm.reset();
        for (const QString& file : m_folder.logFiles().keys())
            QFile::remove(m_folder.logDir() + file);
    }
}

TEST_F(MainWindowTest, AnEndMessageToAnIdleWindowClosesItAtOnce)
{
    open([](TEmpHandlerMainForm& form) {
        form.run().CancelActivities();
        return form.run().IdleForSecs(600);
    });
    ASSERT_TRUE(pumpUntil([&] { return m_window->exitEnabled() && log().contains(QStringLiteral("End of Process")); }));
    post(VYNEndConnectionNow);
    ASSERT_TRUE(pumpUntil([&] { return m_closed; }));
    EXPECT_EQ(count(nowLine), 1);
}

TEST_F(MainWindowTest, BeforeTheRunIsSetUpTheConsolesMessagesAreIgnored)
{
    m_folder.setMavo(QStringLiteral("Nuv Integration"), QStringLiteral("NotIntegrated"), QStringLiteral("1"));
    m_folder.write();
    int passes = 0;
    open([&](TEmpHandlerMainForm&) {
        ++passes;
        return false;
    });
    ASSERT_TRUE(
        pumpUntil([&] { return m_window->statusText().startsWith(QStringLiteral("You are running MAVO with")); }));
    post(VYNEndEmpHandlerNow);
    post(VYNEndConnectionWait);
    delayMilSecs(300);
    EXPECT_FALSE(m_closed);
    EXPECT_EQ(count(QStringLiteral(">>> User Cancelled")), 0);
    EXPECT_EQ(passes, 0);
    EXPECT_TRUE(m_window->startEnabled());
    EXPECT_FALSE(m_window->cancelEnabled());
}

TEST_F(MainWindowTest, StartAfterCancelRunsAgainWithoutOpeningTheDatabasesAgain)
{
    int passes = 0;
    bool secondRunning = false;
    open([&](TEmpHandlerMainForm& form) {
        ++passes;
        if (passes == 1) {
            // Opening the local call-in file again would now fail.
            QFile::remove(m_folder.dataDir() + QStringLiteral("VynMstL.dat"));
            form.run().CancelActivities();
            return form.run().IdleForSecs(600);
        }
        secondRunning = form.run().runInProgress() && form.cancelEnabled();
        return false;
    });
    ASSERT_TRUE(pumpUntil([&] { return passes == 1 && m_window->startEnabled(); }));
    m_window->run().StartProcess();
    ASSERT_TRUE(pumpUntil([&] { return passes == 2; }));
    EXPECT_TRUE(secondRunning);
    EXPECT_TRUE(m_window->failText().isEmpty()) << m_window->statusText().toStdString();
}

TEST_F(MainWindowTest, AStartClickedWhileAStoppedRunUnwindsWaitsForIt)
{
    int depth = 0;
    int deepest = 0;
    int passes = 0;
    int endsBeforeSecondRun = -1;
    open([&](TEmpHandlerMainForm& form) {
        ++passes;
        ++depth;
        deepest = std::max(deepest, depth);
        bool more = false;
        if (passes == 1) {
            // Cancel, then Start, both handled while this pass still waits.
            form.run().CancelActivities();
            form.run().StartProcess();
            delayMilSecs(200);
            more = !form.run().StopRequested();
        } else {
            endsBeforeSecondRun = count(QStringLiteral("End of Process"));
        }
        --depth;
        return more;
    });
    ASSERT_TRUE(pumpUntil([&] { return passes == 2 && !m_window->run().runInProgress(); }));
    EXPECT_EQ(deepest, 1) << "never a run inside a run";
    EXPECT_EQ(endsBeforeSecondRun, 1) << "the first run ended before the second began";
}

// A Start taken while a stopped run unwinds waits for it; a stop that follows before the run
// has returned (the user's Cancel, the console's end message) drops that start: no run begins.
TEST_F(MainWindowTest, AStopAfterAWaitingStartDropsIt)
{
    struct Case {
        const char* what;
        std::function<void(TEmpHandlerMainForm&)> stop;
    };
    const Case cases[] = {
        {"Cancel clicked again", [](TEmpHandlerMainForm& form) { form.run().CancelActivities(); }},
        {"the console's end message", [this](TEmpHandlerMainForm&) { post(VYNEndEmpHandlerWait); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int passes = 0;
        open([&](TEmpHandlerMainForm& form) {
            ++passes;
            if (passes == 1) {
                form.run().CancelActivities();
                form.run().StartProcess(); // waits for this run to end
                c.stop(form);
                delayMilSecs(200);
                return !form.run().StopRequested();
            }
            return false;
        });
        ASSERT_TRUE(
            pumpUntil([&] { return passes >= 1 && !m_window->run().runInProgress() && m_window->startEnabled(); }));
        delayMilSecs(300);
        EXPECT_EQ(passes, 1) << "a run began after the stop";
        EXPECT_FALSE(m_window->run().runInProgress());
        EXPECT_TRUE(m_window->startEnabled());
        EXPECT_TRUE(m_window->exitEnabled());
        EXPECT_LE(count(waitLine), 1);
        m_window.reset();
        m_dm.reset();
        m_closed = false;
    }
}

// The log files removed from outside while a run is under way: the line that finds them gone
// fails, but the run still ends cleanly, and Start runs again.
TEST_F(MainWindowTest, ARunWhoseEndLineFailsStillEnds)
{
    // With a size limit, a line checks its file first and fails when it is gone.
    m_folder.setMavo(QStringLiteral("Setup"), QStringLiteral("AutoChangeLogWhenOverLoad"), QStringLiteral("1"));
    m_folder.setMavo(QStringLiteral("Setup"), QStringLiteral("MaximumLogKiloBytes"), QStringLiteral("1000"));
    m_folder.write();
    int passes = 0;
    open([&](TEmpHandlerMainForm&) {
        ++passes;
        if (passes == 1)
            for (const QString& file : m_folder.logFiles().keys())
                QFile::remove(m_folder.logDir() + file);
        return false;
    });
    // The failure goes on to the program's error report (here: out of the test's wait).
    int reported = 0;
    auto pumpReporting = [&](const std::function<bool()>& done) {
        for (;;) {
            try {
                return pumpUntil(done, 3000);
            } catch (const std::exception&) {
                ++reported;
            }
        }
    };
    ASSERT_TRUE(pumpReporting([&] { return passes == 1 && !m_window->run().runInProgress(); }));
    EXPECT_EQ(reported, 1);
    EXPECT_TRUE(m_window->startEnabled());
    EXPECT_TRUE(m_window->exitEnabled());
    m_window->run().StartProcess();
    ASSERT_TRUE(pumpReporting([&] { return passes == 2 && !m_window->run().runInProgress(); }));
    EXPECT_TRUE(log().contains(QStringLiteral("End of Process")));
}

TEST_F(MainWindowTest, ACriticalErrorEndsTheRunShowsItsTextAndStartRunsAgain)
{
    int passes = 0;
    open([&](TEmpHandlerMainForm& form) {
        ++passes;
        if (passes == 1) {
            VynDb_Dm->DoCriticalError(QStringLiteral("Host table locked"));
            return form.run().IdleForSecs(600);
        }
        return false;
    });
    ASSERT_TRUE(pumpUntil([&] { return passes == 1 && m_window->startEnabled(); }));
    EXPECT_EQ(m_window->statusText(), QStringLiteral("End of Process"));
    EXPECT_EQ(m_window->failText(), QStringLiteral("Critical Error - See Log"));
    const QString errors = m_folder.logText(QStringLiteral("_Error"));
    EXPECT_TRUE(errors.contains(QStringLiteral("Critical Error detected :")));
    EXPECT_TRUE(errors.contains(QStringLiteral("Host table locked")));

    m_window->run().StartProcess();
    ASSERT_TRUE(pumpUntil([&] { return passes == 2; }));
}

TEST_F(MainWindowTest, TheSessionManagersQueryDuringARunIsLoggedOnceAndRefused)
{
    bool first = true;
    bool second = true;
    bool closedDuringRun = true;
    bool ran = false;
    open([&](TEmpHandlerMainForm& form) {
        ran = true;
        first = form.WMQueryEndSession();
        second = form.WMQueryEndSession();
        closedDuringRun = m_closed;
        form.run().CancelActivities();
        return form.run().IdleForSecs(600);
    });
    ASSERT_TRUE(pumpUntil([&] { return ran && m_window->exitEnabled() && !m_window->run().runInProgress(); }));
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    EXPECT_FALSE(closedDuringRun);
    EXPECT_EQ(count(QStringLiteral("***** Windows System Ended the program")), 1);

    EXPECT_TRUE(m_window->WMQueryEndSession());
    EXPECT_TRUE(m_closed);
    EXPECT_FALSE(m_window->run().pgmWillEndAsExpected());
    m_window.reset();
    EXPECT_TRUE(log().trimmed().endsWith(QStringLiteral("Crewlink Ended **** UnExpectedly ****")));
}

TEST_F(MainWindowTest, TheEndLinesTellAnOrderedEndFromAnyOther)
{
    open([&](TEmpHandlerMainForm& form) {
        post(VYNEndEmpHandlerNow);
        return form.run().IdleForSecs(600);
    });
    ASSERT_TRUE(pumpUntil([&] { return count(nowLine) == 1 && !m_window->run().runInProgress(); }));
    m_window.reset();
    const QString text = log().trimmed();
    EXPECT_TRUE(text.endsWith(QStringLiteral("Crewlink Ended as Expected"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Line Types Logged : Error Lines: ")));
}

// The texts that change with every record (the record's name, the status line) repaint their
// labels only: the window is not laid out again, and keeps its size, however long they are.
TEST_F(MainWindowTest, TextsThatChangeWithEveryRecordDoNotLayTheWindowOutAgain)
{
    class LayoutRequests : public QObject {
    public:
        int count = 0;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::LayoutRequest && watched->isWidgetType())
                ++count;
            return false;
        }
    };
    LayoutRequests requests;
    QSize sizeBefore;
    QString lastStatus;
    QString shownStatus;
    bool ran = false;
    open([&](TEmpHandlerMainForm& form) {
        ran = true;
        form.showNormal();
        pumpUntil([] { return false; }, 100);
        sizeBefore = form.size();
        QCoreApplication::instance()->installEventFilter(&requests);
        for (int i = 1; i <= 100; ++i) {
            form.run().ShowRecordName(QStringLiteral("Last%1, First%1").arg(QString(i, QLatin1Char('x'))));
            lastStatus = QStringLiteral("Get NUV Employee Data to Update ULEX: Emp ID [%1] ").arg(i)
                         + QString(i * 3, QLatin1Char('y'));
            form.run().DisplayStatus(lastStatus);
            QCoreApplication::processEvents();
        }
        QCoreApplication::instance()->removeEventFilter(&requests);
        shownStatus = form.statusText();
        return false;
    });
    ASSERT_TRUE(pumpUntil([&] { return ran && !m_window->run().runInProgress() && m_window->startEnabled(); }));
    EXPECT_EQ(requests.count, 0);
    EXPECT_EQ(m_window->size(), sizeBefore);
    EXPECT_EQ(shownStatus, lastStatus);
}

} // namespace
