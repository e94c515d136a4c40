/*
 * Drives the updater window, TfrmProgramUpdater, through its buttons, keys and auto-run mode, then
 * checks captions, which buttons are enabled, the progress list, the information panel and the
 * files on disk. Each test gets a fresh window over the fixture's setup(); the fixture publishes
 * control files and archives to a fake server, and boxes scripts the answers to the window's
 * questions and records their texts. A DisplaySpy hooked to the updater's download progress lets a
 * test act in the middle of a download, while the action is still running. The last suite checks
 * parseProgressLine, which splits one line's markup into a picture index and styled runs.
 */
#include "common/waits.h"
#include "platform/ui/ui.h"
#include "tests/support/case_names.h"
#include "tests/support/test_support.h"
#include "tests/updater/display_spy.h"
#include "tests/updater/updater_fixture.h"
#include "updater/program_updater_window.h"
#include "updater/progress_list.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QProgressDialog>
#include <QPushButton>

using testing_support::readFile;

namespace {

// Rows of the case tables show by their names in failure messages.
using testing_support::PrintTo;

class UpdaterWindow : public ::testing::Test, public UpdaterFixture {
protected:
    void SetUp() override
    {
        // A new window per test, with no parent; button looks a push button up by its object name
        // and gives nullptr when none has it, which the caption test asserts before using the
        // result.
        window = std::make_unique<TfrmProgramUpdater>(nullptr, setup());
        button = [this](const char* name) { return window->findChild<QPushButton*>(QLatin1String(name)); };
    }
    QListView* list() const { return window->findChild<QListView*>(QStringLiteral("lbxProgress")); }
    // The lines the window's list shows; tests compare them with updater().progressLines() to
    // prove the list holds every reported line in order.
    QStringList shownLines() const { return window->shownLines(); }
    // Do Update, Check for Updates, Cancel, Exit: enabled or not.
    std::vector<bool> buttonStates() const
    {
        std::vector<bool> states;
        // This order is the order of every expected vector below: {true, true, false, true} is the
        // idle window, where only Cancel is disabled, and {false, false, true, false} is a running
        // action, where only Cancel is enabled.
        for (const char* name : {"BtnDoUpdate", "btnCheckforUpdates", "btnCancel", "btnExit"})
            states.push_back(button(name)->isEnabled());
        return states;
    }

    std::unique_ptr<TfrmProgramUpdater> window;
    std::function<QPushButton*(const char*)> button;
    ui::Script boxes;
};

TEST_F(UpdaterWindow, ShowsItsCaptionHeadingPanelAndButtons)
{
    window->show();
    // The predicate never holds, so this only runs the event loop for the full timeout of 50 and
    // lets the shown window settle before its widgets are read.
    waits::pumpUntil([] { return false; }, 50);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("MAVO Auto Update From Web"));
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("lblHeading"))->text(),
              QStringLiteral("Web update download progress"));
    EXPECT_TRUE(window->findChild<QLabel*>(QStringLiteral("lblHeading"))->font().bold());
    EXPECT_NE(window->findChild<QFrame*>(QStringLiteral("apnlUserInfo")), nullptr);
    const std::pair<const char*, const char*> captions[] = {{"BtnDoUpdate", "Do Update"},
                                                            {"btnCheckforUpdates", "Check for Updates"},
                                                            {"btnCancel", "Cancel"},
                                                            {"btnExit", "Exit"}};
    for (const auto& [name, caption] : captions) {
        ASSERT_NE(button(name), nullptr) << name;
        EXPECT_EQ(button(name)->text(), QLatin1String(caption));
        EXPECT_FALSE(button(name)->isHidden()) << name;
    }
    EXPECT_EQ(buttonStates(), (std::vector<bool>{true, true, false, true}));
    EXPECT_EQ(window->minimumSize(), window->maximumSize()); // a fixed border
}

TEST_F(UpdaterWindow, WhileAnActionRunsOnlyCancelWorksAndTheWindowStaysOpen)
{
    publishControl(QStringLiteral("06MAR2018A"));
    const QString archive =
        publishArchive(QStringLiteral("06MAR2018A"), {{QStringLiteral("A.bin"), QByteArray(32 * 1024, 'n')}});
    // The archive is served slowly, so download progress arrives while the update is still running
    // and the spy below can act in between.
    server.setFault(archive, fakes::parseUpdateFault(QStringLiteral("slow:1024:10")));
    boxes.answer(ui::Yes);
    window->show();
    std::vector<bool> during;
    bool closedWhileRunning = true;
    bool dialogShown = false;
    DisplaySpy spy(window->updater());
    // Acts once only: the first report with at least 4096 bytes received fills during, and every
    // later report returns early because during is no longer empty.
    spy.onDownloadProgress = [&](qint64 received, qint64) {
        if (received < 4096 || !during.empty())
            return;
        during = buttonStates();
        // QWidget::close returns false when the close is refused, so false here means the window
        // would not close during the download.
        closedWhileRunning = window->close();
        auto* dialog = window->findChild<QProgressDialog*>(QStringLiteral("dlgDownload"));
        dialogShown = dialog && dialog->isVisible();
    };
    // The expectations below read the finished result right after the click, so the click returns
    // only once the whole update has run, with the spy called from inside it.
    button("BtnDoUpdate")->click();

    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Begin Update?")});
    EXPECT_EQ(during, (std::vector<bool>{false, false, true, false}));
    EXPECT_FALSE(closedWhileRunning);
    EXPECT_TRUE(dialogShown);
    EXPECT_TRUE(window->isVisible());
    // Once the action ends the buttons are back in their idle state.
    EXPECT_EQ(buttonStates(), (std::vector<bool>{true, true, false, true}));
    EXPECT_EQ(readFile(path(QStringLiteral("A.bin"))), QByteArray(32 * 1024, 'n'));
    EXPECT_EQ(shownLines(), window->updater().progressLines());
    EXPECT_EQ(list()->currentIndex().row(), list()->model()->rowCount() - 1); // the list follows the newest line
    EXPECT_FALSE(window->findChild<QProgressDialog*>(QStringLiteral("dlgDownload"))->isVisible());
    // Idle again, the window now accepts a close.
    EXPECT_TRUE(window->close());
}

TEST_F(UpdaterWindow, EscapeWhileAnActionRunsLeavesTheWindowOpen)
{
    publishControl(QStringLiteral("06MAR2018A"));
    const QString archive =
        publishArchive(QStringLiteral("06MAR2018A"), {{QStringLiteral("A.bin"), QByteArray(32 * 1024, 'n')}});
    server.setFault(archive, fakes::parseUpdateFault(QStringLiteral("slow:1024:10")));
    boxes.answer(ui::Yes);
    window->show();
    bool visibleAfterEscape = false;
    DisplaySpy spy(window->updater());
    spy.onDownloadProgress = [&](qint64 received, qint64) {
        // The flag turns true only if the window stayed visible after Escape, so Escape is sent
        // once, at the first report past 4096 bytes, unless the window closed.
        if (received < 4096 || visibleAfterEscape)
            return;
        // The key goes to the updater window itself (the download dialog's Escape cancels).
        window->activateWindow();
        // Lets the activation take effect before the key is sent.
        QCoreApplication::processEvents();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // sendEvent delivers the key at once, inside the progress callback, while the download is
        // still running.
        QCoreApplication::sendEvent(window.get(), &press);
        visibleAfterEscape = window->isVisible();
    };
    button("BtnDoUpdate")->click();
    EXPECT_TRUE(visibleAfterEscape);
    EXPECT_TRUE(window->isVisible());
    // EXPECT_TRUE on the comparison makes a failure print the progress log instead of two 32 KiB
    // byte arrays.
    EXPECT_TRUE(readFile(path(QStringLiteral("A.bin"))) == QByteArray(32 * 1024, 'n'))
        << window->updater().progressLines().join(QLatin1Char('\n')).toStdString();

    // Idle, Escape closes it as any dialog.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The same key, sent once the action has ended, hides the window.
    QCoreApplication::sendEvent(window.get(), &press);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(UpdaterWindow, CancelInTheDownloadDialogEndsTheDownloadAndTouchesNothing)
{
    publishControl(QStringLiteral("06MAR2018A"));
    const QString archive =
        publishArchive(QStringLiteral("06MAR2018A"), {{QStringLiteral("A.bin"), QByteArray(64 * 1024, 'n')}});
    server.setFault(archive, fakes::parseUpdateFault(QStringLiteral("slow:1024:20")));
    const auto before = installedFiles();
    boxes.answer(ui::Yes);
    window->show();
    DisplaySpy spy(window->updater());
    spy.onDownloadProgress = [&](qint64 received, qint64) {
        auto* dialog = window->findChild<QProgressDialog*>(QStringLiteral("dlgDownload"));
        // Past 2048 bytes and with the dialog up, the dialog's first push button found is clicked
        // as its cancel button.
        if (received > 2048 && dialog && dialog->isVisible())
            dialog->findChild<QPushButton*>()->click();
    };
    button("BtnDoUpdate")->click();
    EXPECT_TRUE(window->updater().WasCancelled());
    EXPECT_TRUE(shownLines().last().endsWith(QLatin1String("Zip File downloading was <B>Cancelled</B> by user")));
    EXPECT_TRUE(installedFiles() == before);
}

TEST_F(UpdaterWindow, DoUpdateAnsweredNoDoesNothing)
{
    publishControl(QStringLiteral("06MAR2018A"));
    boxes.answer(ui::No);
    window->show();
    button("BtnDoUpdate")->click();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Begin Update?")});
    // Answering No stops the action before any request reaches the server and before any line is
    // listed.
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(list()->model()->rowCount(), 0);
}

TEST_F(UpdaterWindow, AFailedCheckShowsItsErrorInTheInformationPanel)
{
    window->show();
    // Nothing is published yet, so the check cannot fetch the control file and the window shows
    // the error in its panel on a yellow background.
    button("btnCheckforUpdates")->click();
    auto* panel = window->findChild<QFrame*>(QStringLiteral("apnlUserInfo"));
    auto* info = window->findChild<QLabel*>(QStringLiteral("lblUserInfo"));
    EXPECT_TRUE(info->text().contains(QLatin1String("Url (file) not found")));
    EXPECT_TRUE(panel->styleSheet().contains(QLatin1String("#FFFF80")));
    EXPECT_TRUE(shownLines().last().endsWith(QLatin1String("Control file downloading ended with <B>Error</B>")));

    // The next run starts with an empty list and a plain panel.
    publishControl(QStringLiteral("05MAR2018A"));
    button("btnCheckforUpdates")->click();
    EXPECT_TRUE(info->text().isEmpty());
    EXPECT_TRUE(panel->styleSheet().contains(QLatin1String("#FFFFFF")));
    // The new run opens with its separator, so the previous run's error lines are gone from the
    // list.
    EXPECT_EQ(shownLines().first(), QStringLiteral("<IMG src=\"idx:1\" > ---------------------------"));
    EXPECT_EQ(window->updater().updatesTypeAvailable(), uaNone);
}

TEST_F(UpdaterWindow, AutoRunModeRunsOnFirstShowingAndClosesWhenDone)
{
    // The control file and the archive name the same update, and the test key set below is the one
    // the control file lists.
    publishControl(QStringLiteral("05MAR2018A"), QStringLiteral("10MAR2018C"), true, QStringLiteral("MV01\r\n"));
    publishStandardArchive(QStringLiteral("10MAR2018C"));
    window->updater().setTestUserKeys(QString(), QStringLiteral("MV01"));
    window->setAutoRunMode(utDoTestUpdate, true);
    window->show();
    // Waits up to 20000 for the window to close itself; no button is clicked in this test.
    EXPECT_TRUE(waits::pumpUntil([&] { return !window->isVisible(); }, 20000));
    // In auto-run mode Do Update and Check for Updates are hidden while Exit stays.
    EXPECT_TRUE(button("BtnDoUpdate")->isHidden());
    EXPECT_TRUE(button("btnCheckforUpdates")->isHidden());
    EXPECT_FALSE(button("btnExit")->isHidden());
    EXPECT_EQ(installedNumber(), QStringLiteral("20180310C"));
    EXPECT_EQ(readFile(path(QStringLiteral("A.bin"))), "new A 10MAR2018C");
    EXPECT_TRUE(boxes.requests().isEmpty());
}

TEST_F(UpdaterWindow, OpeningPutsBackTheFilesOfAnInterruptedUpdateAndSaysSo)
{
    const auto before = installedStates();
    // Leaves an update that stopped mid-way; opening the window must bring the files back to the
    // states kept in before.
    leaveInterruptedUpdate();
    window->show();
    const QString closing =
        QStringLiteral("<IMG src=\"idx:1\" > Restoring Files of an Interrupted Update<B> Completed successfully</B>");
    // The restore finishes after show returns, so the test waits up to 10000 for its closing line
    // and prints every shown line if it never comes.
    EXPECT_TRUE(waits::pumpUntil([&] { return shownLines().contains(closing); }, 10000))
        << shownLines().join('\n').toStdString();
    EXPECT_EQ(installedStates(), before);
    EXPECT_FALSE(window->updater().hasInterruptedUpdate());
    EXPECT_TRUE(server.paths().isEmpty()); // nothing else ran
    // After the restore the window is idle.
    EXPECT_EQ(buttonStates(), (std::vector<bool>{true, true, false, true}));
    EXPECT_TRUE(boxes.requests().isEmpty());
}

TEST_F(UpdaterWindow, LinesReportedWithoutAPauseJoinTheListInOneInsertionAndTheListFollowsTheLast)
{
    constexpr int kLines = 1000;
    window->show();
    waits::pumpUntil([] { return false; }, 50);
    int insertions = 0;
    // Counts rowsInserted signals; with the window as context the connection ends with the window.
    QObject::connect(list()->model(), &QAbstractItemModel::rowsInserted, window.get(), [&] { ++insertions; });
    for (int i = 0; i < kLines; ++i)
        window->updater().AddProgressLine(QStringLiteral("UnZipping Downloaded File : file%1.dll").arg(i), 0);
    EXPECT_EQ(list()->model()->rowCount(), 0); // the batch waits for the event loop
    EXPECT_TRUE(waits::pumpUntil([&] { return list()->model()->rowCount() == kLines; }, 10000));
    // One insertion for all 1000 rows: lines added without returning to the event loop are batched
    // into a single insert.
    EXPECT_EQ(insertions, 1);
    // The current row is the last line, index 999.
    EXPECT_EQ(list()->currentIndex().row(), kLines - 1);
    EXPECT_EQ(shownLines(), window->updater().progressLines());
}

// ---- The lines' parts --------------------------------------------------------------------------

struct LineCase {
    const char* name;
    const char* html;
    // Expected picture index, -1 when the line has no picture tag at its start.
    int picture;
    const char* runs; // each run as [text], bold ones with *, coloured ones with their colour first
};

// Writes the runs in the notation of LineCase::runs: a * for bold, then the colour as
// QColor::name() gives it, lowercase #rrggbb, with a colon, then the text in brackets; a bold red
// run with text Error: becomes *#ff0000:[Error: ].
QString describe(const ProgressLineParts& parts)
{
    QString text;
    for (const ProgressLineRun& run : parts.runs)
        text += (run.bold ? QStringLiteral("*") : QString())
                + (run.color.isValid() ? run.color.name() + QLatin1Char(':') : QString()) + QLatin1Char('[') + run.text
                + QLatin1Char(']');
    return text;
}

class ProgressLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(ProgressLines, AreTakenApartOnce)
{
    const LineCase& c = GetParam();
    const ProgressLineParts parts = parseProgressLine(QString::fromUtf8(c.html));
    EXPECT_EQ(parts.picture, c.picture);
    EXPECT_EQ(describe(parts), QString::fromUtf8(c.runs));
}

// Traced cases: after a leading <IMG src="idx:N" > the picture is N and one blank is dropped, so
// six blanks before Backing become five; an IMG tag elsewhere is removed with both blanks kept and
// the picture stays -1; &lt; &gt; &amp; &quot; and &#65; are decoded, an unknown entity stays, and
// an unknown tag such as <I> is dropped with its text kept.
INSTANTIATE_TEST_SUITE_P(
    Updater, ProgressLines,
    ::testing::Values(
        LineCase{"DoneLine", "<IMG src=\"idx:1\" > Getting Update No", 1, "[Getting Update No]"},
        LineCase{"IndentedLineKeepsItsBlanks", "<IMG src=\"idx:1\" >      Backing Up Files", 1,
                 "[     Backing Up Files]"},
        LineCase{"BoldPart", "<IMG src=\"idx:1\" > Done<B> Completed successfully</B>", 1,
                 "[Done]*[ Completed successfully]"},
        LineCase{"ErrorLine",
                 "<IMG src=\"idx:0\" ><FONT color=\"#FF0000\"><B>Error: </B></FONT><FONT color=\"#000000\">Bad "
                 "&lt;name&gt; &amp; &quot;co&quot; (Error Code : 7)</FONT>",
                 0, "*#ff0000:[Error: ]#000000:[Bad <name> & \"co\" (Error Code : 7)]"},
        LineCase{"FailureLine", "<IMG src=\"idx:0\" > Zip File downloading ended with <B>Error</B>", 0,
                 "[Zip File downloading ended with ]*[Error]"},
        LineCase{"UnknownEntityAndTagsLeftAsTheyAre", "a &bogus; b <I>c</I> &#65;", -1, "[a &bogus; b c A]"},
        LineCase{"PictureOnlyAtTheStart", "x <IMG src=\"idx:1\" > y", -1, "[x  y]"}),
    testing_support::caseName);

} // namespace
