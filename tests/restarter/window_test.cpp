/*
 * Tests the TfrmPgmRestarter window inside the test process, without the Bootwarden binary. The
 * tests cover its captions and object names and what it does once shown. With no parameters, it
 * reports the missing command through ui and waits for Exit. With a command, it starts parameter 1
 * no sooner than 1500 ms after showing, puts parameters 2 and 3 beside their captions, and arms
 * Timer1 for 3000 ms. A ui::Script catches every box, so nothing blocks and the tests can check
 * that none was asked.
 */
#include "restarter/pgm_restarter.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "common/waits.h"
#include "platform/process/process.h"
#include "platform/ui/ui.h"

using testing_support::helperProgram;
using testing_support::makeTempDir;
using testing_support::readFile;
using testing_support::reportedArguments;

TEST(RestarterWindow, LayoutAndTexts)
{
    TfrmPgmRestarter window({});
    EXPECT_EQ(window.windowTitle(), QStringLiteral("KAJ Program Restarter "));
    EXPECT_EQ(window.lbl1->text(), QStringLiteral("Program Name : "));
    EXPECT_EQ(window.lbl2->text(), QStringLiteral("Restart Command Line : "));
    EXPECT_EQ(window.lbl3->text(), QStringLiteral("Restart Action: "));
    EXPECT_EQ(window.lblProcessing->text(), QStringLiteral("Processing  .. please wait"));
    EXPECT_EQ(window.ExitBtn->text(), QStringLiteral("Exit"));
    EXPECT_FALSE(window.Timer1->isActive()) << "the close timer waits until it is armed";
    // These widgets are found by object name, so the window must give them exactly these names.
    for (const char* name : {"lblProgramName", "lblCommandLine", "lblRestartAction", "acpProgress", "ExitBtn"})
        EXPECT_NE(window.findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
}

TEST(RestarterWindow, WithoutParametersItSaysSoAndWaitsForExit)
{
    ui::Script script;
    TfrmPgmRestarter window({});
    int closed = 0;
    QObject::connect(&window, &TfrmPgmRestarter::closed, &window, [&closed] { ++closed; });
    window.show();
    // The box is asked only after show, from the window's own work, so the event loop is pumped
    // for up to 30 s until the script has recorded it.
    ASSERT_TRUE(waits::pumpUntil([&] { return !script.texts().isEmpty(); }, 30000));
    EXPECT_EQ(script.texts(),
              QStringList{QStringLiteral("Error: Missing Command line parameters .. no program requested to restart")});
    EXPECT_FALSE(window.acpProgress->isVisible());
    EXPECT_FALSE(window.lblProcessing->isVisible());
    EXPECT_TRUE(window.ExitBtn->isVisible());
    EXPECT_FALSE(window.Timer1->isActive());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(closed, 0);

    // Exit both hides the window and emits closed exactly once.
    window.ExitBtn->click();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(window.isVisible());
}

TEST(RestarterWindow, StartsParameterOneAndShowsTheOthers)
{
    struct Case {
        const char* name;
        int parameterCount;
    };
    // With one parameter, value(1) and value(2) are empty, so those labels must be empty. With
    // five, the fourth and fifth change nothing that is shown.
    for (const Case& c : {Case{"one parameter", 1}, Case{"three parameters", 3}, Case{"five parameters", 5}}) {
        SCOPED_TRACE(c.name);
        ui::Script script;
        // The report path has a blank and the argument has quotes, so the command line must be
        // split by its quoting, not at blanks.
        const QString out = makeTempDir() + QStringLiteral("/report with blank.json");
        const QString command =
            process::joinCommand({helperProgram(QStringLiteral("argv_writer")), out, QStringLiteral("a \"b\"")});
        const QStringList parameters =
            QStringList{command, QStringLiteral("MAVO - Crewlink"), QStringLiteral("Clean up and renew process"),
                        QStringLiteral("4th"), QStringLiteral("5th")}
                .mid(0, c.parameterCount);
        TfrmPgmRestarter window(parameters);
        QElapsedTimer sinceShown;
        sinceShown.start();
        window.show();
        ASSERT_TRUE(waits::pumpUntil([&] { return QFileInfo::exists(out); }, 30000));
        // The program being restarted is given its 1500 ms to end before the new one starts.
        EXPECT_GE(sinceShown.elapsed(), 1500);
        EXPECT_EQ(reportedArguments(out), QStringList{QStringLiteral("a \"b\"")});
        EXPECT_EQ(window.lblCommandLine->text(), command);
        EXPECT_EQ(window.lblProgramName->text(), parameters.value(1));
        EXPECT_EQ(window.lblRestartAction->text(), parameters.value(2));
        EXPECT_TRUE(window.Timer1->isActive()) << "the fallback close is armed";
        EXPECT_EQ(window.Timer1->interval(), 3000);
        EXPECT_FALSE(window.launchFailed());
        // A successful start asks no box at all.
        EXPECT_TRUE(script.texts().isEmpty());
    }
}

TEST(RestarterWindow, ClosingTheWindowDuringTheWaitDoesNotStopTheStart)
{
    ui::Script script;
    const QString out = makeTempDir() + QStringLiteral("/report.json");
    TfrmPgmRestarter window(
        {process::joinCommand({helperProgram(QStringLiteral("argv_writer")), out, QStringLiteral("x")})});
    int closed = 0;
    QObject::connect(&window, &TfrmPgmRestarter::closed, &window, [&closed] { ++closed; });
    // Queued behind the activation work, so it arrives while the restarter waits (the close
    // timer is armed only when the start comes).
    bool closedBeforeTheStart = false;
    QTimer::singleShot(0, &window, [&] {
        QTimer::singleShot(0, &window, [&] {
            // Timer1 is armed only when the start comes, so if it is still stopped here, the close
            // came before the start.
            closedBeforeTheStart = !window.Timer1->isActive();
            window.close();
        });
    });
    window.show();
    ASSERT_TRUE(waits::pumpUntil([&] { return QFileInfo::exists(out); }, 30000));
    // The window closed before the start, and the report still shows the command ran with its
    // argument.
    EXPECT_GE(closed, 1);
    EXPECT_TRUE(closedBeforeTheStart);
    EXPECT_EQ(reportedArguments(out), QStringList{QStringLiteral("x")});
    EXPECT_TRUE(script.texts().isEmpty());
}
