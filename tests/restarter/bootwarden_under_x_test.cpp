// Bootwarden as a real process in a real X server (Xvfb): its window found by its title, what
// the window draws read back from the server, its box answered and its Exit button pressed by
// real input events (xdotool).
#include "tests/support/test_support.h"
#include "tests/support/x_session.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QThread>

#include <csignal>

#include "platform/process/process.h"

using testing_support::helperProgram;
using testing_support::makeTempDir;

namespace {

constexpr int kWaitMs = 20000;
const QString kWindowTitle = QStringLiteral("^KAJ Program Restarter $"); // one trailing blank
const QString kBoxTitle = QStringLiteral("^KAJ Program Restarter$");     // the application's name

// Reading the window's picture: text is dark on the window's light background. The captions
// stand in the left sixth, the values right of the first fifth.
bool isInk(QRgb pixel)
{
    return qGray(pixel) < 110;
}

bool inkIn(const QImage& image, const QRect& area)
{
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (isInk(image.pixel(x, y)))
                return true;
    return false;
}

// The rows of the caption column that hold text, as bands of pixel rows, top first.
QList<QRect> captionRows(const QImage& image)
{
    QList<QRect> rows;
    const int captionWidth = image.width() / 6;
    int start = -1;
    for (int y = 0; y <= image.height(); ++y) {
        const bool ink = y < image.height() && inkIn(image, QRect(0, y, captionWidth, 1));
        if (ink && start < 0)
            start = y;
        if (!ink && start >= 0) {
            rows << QRect(0, start, image.width(), y - start);
            start = -1;
        }
    }
    return rows;
}

// For each of the first three caption rows: whether a value is drawn beside it.
QList<bool> valuesShown(const QImage& image)
{
    QList<bool> shown;
    for (const QRect& row : captionRows(image).mid(0, 3))
        shown << inkIn(image, QRect(image.width() / 5, row.top(), image.width(), row.height()));
    return shown;
}

// The box around whatever differs from the background in the window's lower right quarter.
QRect drawnInLowerRight(const QImage& image)
{
    const QRgb background = image.pixel(image.width() - 2, 2);
    QRect drawn;
    for (int y = image.height() / 2; y < image.height(); ++y)
        for (int x = image.width() / 2; x < image.width(); ++x)
            if (image.pixel(x, y) != background)
                drawn |= QRect(x, y, 1, 1);
    return drawn;
}

// Bootwarden copied into a program folder of its own (it writes its Language.INI there),
// started in a private X server.
class RestarterUnderX : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_x.display().isEmpty()) << "Xvfb did not start";
        const QString folder = makeTempDir() + QStringLiteral("/MAVO Program");
        ASSERT_TRUE(QDir().mkpath(folder));
        m_bootwarden = folder + QStringLiteral("/Bootwarden");
        ASSERT_TRUE(QFile::copy(QStringLiteral(BOOTWARDEN_PATH), m_bootwarden));
    }

    void TearDown() override
    {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_process.processId()), SIGCONT);
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    void start(const QStringList& arguments)
    {
        m_process.setProcessEnvironment(m_x.environment());
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(m_bootwarden, arguments);
        ASSERT_TRUE(m_process.waitForStarted(kWaitMs));
    }

    // The window's picture once its captions are drawn. The program is held still (SIGSTOP)
    // while the picture is read, so that the picture shows the window as it waits, and
    // `whileHeld` runs while it is still held.
    QImage pictureOfWindow(const QString& window, const std::function<void()>& whileHeld = {})
    {
        const pid_t pid = pid_t(m_process.processId());
        QDeadlineTimer deadline(kWaitMs);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
            ::kill(pid, SIGSTOP);
            const QImage picture = m_x.grab(window);
            const bool drawn = !picture.isNull() && captionRows(picture).size() >= 3;
            if (drawn && whileHeld)
                whileHeld();
            ::kill(pid, SIGCONT);
            if (drawn)
                return picture;
            QThread::msleep(20);
        }
        return {};
    }

    // The window's picture once it has stopped changing (the box that covered it gone, its
    // Exit button shown); a null image when it does not settle.
    QImage settledPicture(const QString& window)
    {
        QDeadlineTimer deadline(kWaitMs);
        QImage previous;
        while (!deadline.hasExpired()) {
            QThread::msleep(100);
            const QImage picture = m_x.grab(window);
            if (!picture.isNull() && picture == previous)
                return picture;
            previous = picture;
        }
        return {};
    }

    testing_support::XSession m_x;
    QString m_bootwarden;
    QProcess m_process;
};

// The three rows show program name, command line and restart action, from parameters 2, 1, 3.
TEST_F(RestarterUnderX, ShowsItsParametersThenStartsTheCommandAndEnds)
{
    struct Case {
        const char* name;
        int parameterCount;
        QList<bool> rowsWithValue;
    };
    const Case cases[] = {
        {"three parameters", 3, {true, true, true}},
        {"the command line only", 1, {false, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = makeTempDir() + QStringLiteral("/report.json");
        const QString command =
            process::joinCommand({helperProgram(QStringLiteral("argv_writer")), out, QStringLiteral("two words")});
        start(QStringList{command, QStringLiteral("MAVO - Crewlink"), QStringLiteral("Clean up and renew process")}.mid(
            0, c.parameterCount));

        const QString window = m_x.waitForWindow(kWindowTitle);
        ASSERT_FALSE(window.isEmpty()) << "no window titled \"KAJ Program Restarter \"";
        bool startedBeforeShown = true;
        const QImage picture = pictureOfWindow(window, [&] { startedBeforeShown = QFileInfo::exists(out); });
        ASSERT_FALSE(picture.isNull()) << "the window never showed its captions";
        EXPECT_EQ(valuesShown(picture), c.rowsWithValue);
        EXPECT_FALSE(startedBeforeShown) << "the command was started before the window showed what it starts";

        ASSERT_TRUE(m_process.waitForFinished(kWaitMs)) << "Bootwarden did not end after the start";
        EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_process.exitCode(), 0);
        EXPECT_EQ(testing_support::reportedArguments(testing_support::waitForJsonFile(out)),
                  QStringList{QStringLiteral("two words")});
        EXPECT_TRUE(m_x.windowGone(window));
    }
}

TEST_F(RestarterUnderX, WithoutParametersTheBoxIsAnsweredAndExitEndsIt)
{
    start({});
    const QString box = m_x.waitForWindow(kBoxTitle);
    ASSERT_FALSE(box.isEmpty()) << "no box about the missing parameters";
    m_x.focus(box);
    m_x.xdo({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(m_x.windowGone(box));

    const QString window = m_x.waitForWindow(kWindowTitle);
    ASSERT_FALSE(window.isEmpty());
    // The window stays, its values empty and its Exit button in the lower right corner.
    const QImage picture = settledPicture(window);
    ASSERT_FALSE(picture.isNull()) << "the window did not settle";
    EXPECT_EQ(valuesShown(picture), (QList<bool>{false, false, false}));
    const QRect exitButton = drawnInLowerRight(picture);
    ASSERT_FALSE(exitButton.isEmpty()) << "no Exit button drawn";
    EXPECT_EQ(m_process.state(), QProcess::Running) << "the program did not wait for Exit";

    m_x.click(window, exitButton.center().x(), exitButton.center().y());
    ASSERT_TRUE(m_process.waitForFinished(kWaitMs)) << "Exit did not end the program";
    EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_process.exitCode(), 0);
}

// A command that cannot start: the failure's box shows, and the program ends by itself while
// the box is still up.
TEST_F(RestarterUnderX, ACommandThatCannotStartIsShownAndTheProgramEndsByItself)
{
    const QString missing = makeTempDir() + QStringLiteral("/gone/Teamlink");
    start({process::joinCommand({missing}), QStringLiteral("MAVO - Crewlink"),
           QStringLiteral("Clean up and renew process")});
    const QString window = m_x.waitForWindow(kWindowTitle);
    ASSERT_FALSE(window.isEmpty());
    const QString box = m_x.waitForWindow(kBoxTitle);
    ASSERT_FALSE(box.isEmpty()) << "the failure was not shown";
    ASSERT_TRUE(m_process.waitForFinished(kWaitMs)) << "the program did not end by itself";
    EXPECT_EQ(m_process.exitCode(), 1);
    EXPECT_TRUE(m_x.windowGone(box));
    EXPECT_TRUE(m_x.windowGone(window));
}

} // namespace
