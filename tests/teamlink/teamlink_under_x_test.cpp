// Teamlink as a real process in a real X server, driven by real input events: logged in to
// the fake service, stopped with its Cancel button (Alt+C) and closed with Exit (Alt+X).
#include "tests/fixtures/program_folder.h"
#include "tests/support/test_support.h"
#include "tests/support/x_session.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

namespace {

// The one limit, in milliseconds, for the process start, the window search, each log poll and the
// process exit.
constexpr int kWaitMs = 20000;

// Runs the condition before each deadline check and sleeps 100 ms between tries. It returns true
// as soon as the condition holds, or false once kWaitMs has passed with it still false.
bool waitFor(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(kWaitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
    return true;
}

TEST(TeamlinkUnderX, CancelledAndClosedByRealInput)
{
    testing_support::XSession x;
    // An empty display name is taken as a sign that the X server did not come up, so nothing after
    // it could run.
    ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";
    testing_support::LinePeer service(
        QStringLiteral("fake_ulex_service"),
        {QStringLiteral("--user"), QStringLiteral("desk"), QStringLiteral("--password"), QStringLiteral("pw")});
    // Takes the second space-separated field of the service's answer to "port" as the port number.
    // An answer of "port 43210" would give "43210".
    const QString port = service.send(QStringLiteral("port")).section(QLatin1Char(' '), 1);
    fixtures::ProgramFolder folder;
    folder.setUlex(QStringLiteral("http://127.0.0.1:") + port, QStringLiteral("desk"), QStringLiteral("pw"));
    folder.write();
    const QString program = folder.installProgram(QStringLiteral(TEAMLINK_PATH), QStringLiteral("Teamlink"));

    QProcess teamlink;
    // The Teamlink process runs with the X session's environment, so its window opens inside that
    // session.
    teamlink.setProcessEnvironment(x.environment());
    teamlink.setProcessChannelMode(QProcess::ForwardedChannels);
    teamlink.start(program, {});
    ASSERT_TRUE(teamlink.waitForStarted(kWaitMs));
    const QString window = x.waitForWindow(QStringLiteral("^MAVO - Crewlink$"));
    ASSERT_FALSE(window.isEmpty());
    // No key is sent until the log shows that the first pass has ended, so the Cancel key does not
    // land during start-up.
    ASSERT_TRUE(waitFor(
        [&] { return folder.logText().contains(QStringLiteral("Process ended... waiting for the next Process")); }));

    // Focus is set again before each key so that the keystroke goes to the Teamlink window.
    x.focus(window);
    x.xdo({QStringLiteral("key"), QStringLiteral("alt+c")});
    ASSERT_TRUE(waitFor([&] { return folder.logText().contains(QStringLiteral("End of Process")); }))
        << folder.logText().toStdString();
    // Exactly one cancel line is expected, so a key press acted on twice fails too.
    EXPECT_EQ(folder.logText().count(QStringLiteral(
                  ">>> User Cancelled the program (pressed local Cancel Button)... program will stop running")),
              1);

    x.focus(window);
    x.xdo({QStringLiteral("key"), QStringLiteral("alt+x")});
    // Alt+X must end the process within the limit, with a normal exit, exit code 0 and the
    // expected closing line last in the log.
    ASSERT_TRUE(teamlink.waitForFinished(kWaitMs));
    EXPECT_EQ(teamlink.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(teamlink.exitCode(), 0);
    EXPECT_TRUE(folder.logText().trimmed().endsWith(QStringLiteral("Crewlink Ended as Expected")))
        << folder.logText().toStdString();
}

} // namespace
