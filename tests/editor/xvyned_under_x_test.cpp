// XVynEd as a real process in a real X server (Xvfb), driven by real input events (xdotool):
// the upload button pressed, a file typed into the file dialog, the one box that lists the lines
// not imported answered, Alt+X to leave. The rows it stored are then picked up by the call-in engine's pass
// in a process of its own. Then an import into an empty table, followed by the navigator's
// buttons clicked to move, edit and delete, and an insert cancelled. And on a screen of
// 1024x768, the box of a line whose first value is a megabyte long stays within the screen.
#include "editor/editor_window.h"
#include "editor/navigator.h"
#include "settings/startup.h"
#include "tests/fixtures/program_folder.h"
#include "tests/fixtures/table_fixtures.h"
#include "tests/support/test_support.h"
#include "tests/support/x_session.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QToolButton>

#include <functional>

#include <memory>

namespace {

constexpr int kWaitMs = 20000;

class XVynEdUnderX : public ::testing::Test {
protected:
    explicit XVynEdUnderX(const QSize& screen = QSize(1280, 1024)) : m_x(screen) {}

    void SetUp() override
    {
        ASSERT_FALSE(m_x.display().isEmpty()) << "Xvfb did not start";
        m_env = m_x.environment();
    }

    void TearDown() override
    {
        if (m_editor.state() != QProcess::NotRunning) {
            m_editor.kill();
            m_editor.waitForFinished(5000);
        }
    }

    QString xdo(const QStringList& arguments) { return m_x.xdo(arguments); }
    QString waitForWindow(const QString& pattern) { return m_x.waitForWindow(pattern); }
    bool windowGone(const QString& id, int timeoutMs = kWaitMs) { return m_x.windowGone(id, timeoutMs); }
    void focus(const QString& id) { m_x.focus(id); }

    // Whether the editor holds both local table files open, as it does once its first
    // showing has opened them.
    bool tablesOpen() const
    {
        QDeadlineTimer deadline(kWaitMs);
        const QString fds = QStringLiteral("/proc/%1/fd").arg(m_editor.processId());
        while (!deadline.hasExpired()) {
            QStringList open;
            for (const QFileInfo& fd : QDir(fds).entryInfoList(QDir::Files | QDir::System))
                open << QFileInfo(fd.symLinkTarget()).fileName();
            if (open.contains(QStringLiteral("VynEmpL.dat")) && open.contains(QStringLiteral("VynMstL.dat")))
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    // Waits until `condition` holds; false on time-out.
    static bool eventually(const std::function<bool()>& condition)
    {
        QDeadlineTimer deadline(kWaitMs);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(50);
        }
        return true;
    }

    // Starts the editor on the folder and waits for its window with both tables open.
    QString startEditor()
    {
        const QString program = m_folder.installProgram(QStringLiteral(XVYNED_PATH), QStringLiteral("XVynEd"));
        m_editor.setProcessEnvironment(m_env);
        m_editor.setProcessChannelMode(QProcess::ForwardedChannels);
        m_editor.start(program, {});
        if (!m_editor.waitForStarted(kWaitMs))
            return {};
        const QString window = waitForWindow(QStringLiteral("^Local VynMast  Editor$"));
        if (window.isEmpty() || !tablesOpen())
            return {};
        return window;
    }

    // Chooses the file through the upload button and the file dialog.
    bool importByHand(const QString& window, const QString& file)
    {
        // The tool bar's first button, "File Upload to VYN Database ".
        xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("60"),
             QStringLiteral("18"), QStringLiteral("click"), QStringLiteral("1")});
        const QString dialog = waitForWindow(QStringLiteral("^Select File for upload into local VYN Master file$"));
        if (dialog.isEmpty())
            return false;
        focus(dialog);
        xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), file});
        // Return accepts the name (a second one when the first only took the completer's choice).
        for (int attempt = 0; attempt < 3; ++attempt) {
            focus(dialog);
            xdo({QStringLiteral("key"), QStringLiteral("Return")});
            if (windowGone(dialog, 3000))
                return true;
        }
        return false;
    }

    // Answers the editor's next box with a key; false when no box came or it stayed.
    bool answerBox(const QString& key)
    {
        const QString box = waitForWindow(QStringLiteral("^XVynEd$"));
        if (box.isEmpty())
            return false;
        focus(box);
        xdo({QStringLiteral("key"), key});
        return windowGone(box);
    }

    // Whether another box of the editor shows within a short while.
    bool anotherBoxShows() { return !m_x.waitForWindow(QStringLiteral("^XVynEd$"), 1500).isEmpty(); }

    QList<QVariantList> callIns(const QString& columns) const
    {
        return fixtures::Peer(m_folder.dataDir() + QStringLiteral("VynMstL.dat"))
            .exec(QStringLiteral("SELECT %1 FROM data ORDER BY VynId").arg(columns));
    }

    qint64 localCallIns() const
    {
        return fixtures::Peer(m_folder.dataDir() + QStringLiteral("VynMstL.dat"))
            .scalar(QStringLiteral("SELECT COUNT(*) FROM data"))
            .toLongLong();
    }

    testing_support::XSession m_x;
    QProcessEnvironment m_env;
    fixtures::ProgramFolder m_folder;
    QProcess m_editor;
};

TEST_F(XVynEdUnderX, ImportedByRealInputAndPickedUpByTheCallInPass)
{
    const QList<QVariantMap> employees = {fixtures::row({{"EmpID", 12}, {"FirstName", "Ann"}, {"LastName", "Smith"}}),
                                          fixtures::row({{"EmpID", 13}, {"FirstName", "Bob"}, {"LastName", "Jones"}})};
    m_folder.setLocalTable(QStringLiteral("LocalEmployeeMaster"), employees);
    QList<QVariantMap> hostEmployees = employees;
    for (QVariantMap& e : hostEmployees)
        e.insert(QStringLiteral("Status"), QStringLiteral("A"));
    m_folder.setHostTable(QStringLiteral("EmployeeMaster"), hostEmployees);
    m_folder.setMavo(QStringLiteral("Global"), QStringLiteral("IDHandle"), QStringLiteral("XV01"));
    m_folder.write();
    const QString importFile = m_folder.dataDir() + QStringLiteral("calls.txt");
    testing_support::writeFile(importFile, "\xEF\xBB\xBF"
                                           "12,1,05mar2018,08:30\r\n"
                                           "\"12\",1,05mar2018,08:30\r\n"
                                           "\r\n"
                                           "13,2\r\n"
                                           "13,2,05MAR2018,17:05,extra\r\n"
                                           "13,2,1mar2018,17:05\r\n");

    const QString window = startEditor();
    ASSERT_FALSE(window.isEmpty()) << "the first showing opens both tables";
    ASSERT_TRUE(importByHand(window, importFile));

    // One box at the end for the three lines not imported (a short one and two refused),
    // answered with Return; no other follows.
    EXPECT_TRUE(eventually([this] { return localCallIns() == 2; }));
    ASSERT_TRUE(answerBox(QStringLiteral("Return")));
    EXPECT_FALSE(anotherBoxShows());

    focus(window);
    xdo({QStringLiteral("key"), QStringLiteral("alt+x")});
    ASSERT_TRUE(m_editor.waitForFinished(kWaitMs));
    EXPECT_EQ(m_editor.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_editor.exitCode(), 0);

    const QList<QVariantList> rows = fixtures::Peer(m_folder.dataDir() + QStringLiteral("VynMstL.dat"))
                                         .exec(QStringLiteral("SELECT EmpId, CallType, ActivityState, VYNCallHandlerID"
                                                              " FROM data ORDER BY VynId"));
    EXPECT_EQ(rows, (QList<QVariantList>{{12, 1, "C", "XV01"}, {13, 2, "C", "XV01"}}));

    // The call-in engine's pass, in a process of its own, takes both to the host.
    {
        testing_support::LinePeer engine(QStringLiteral("callin_peer"), {m_folder.hostDir(), m_folder.dataDir()});
        EXPECT_EQ(engine.send(QStringLiteral("pass")), QStringLiteral("done"));
        engine.quit();
    }
    EXPECT_EQ(localCallIns(), 0);
    const QList<QVariantList> host =
        fixtures::Peer(m_folder.hostDir() + QStringLiteral("VynMast.dat"))
            .exec(QStringLiteral("SELECT EmpId, CallType, LocalCalledInDate, LocalCalledInTime"
                                 " FROM data ORDER BY EmpId"));
    ASSERT_EQ(host.size(), 2);
    EXPECT_EQ(host.at(0).at(0).toInt(), 12);
    EXPECT_EQ(host.at(1).at(0).toInt(), 13);
    EXPECT_EQ(host.at(1).at(3).toLongLong(), (17 * 60 + 5) * 60000LL);
}

// Where the call-in navigator's buttons stand in the window: the same window laid out here,
// off screen, over an empty folder (the navigator's place does not depend on the rows shown).
QList<QPoint> navigatorButtonCentres()
{
    const QString saved = GlbLocalDataDir;
    GlbLocalDataDir = testing_support::makeTempDir() + QLatin1Char('/');
    QList<QPoint> centres;
    {
        TVyMsLEdForm mirror;
        mirror.show();
        for (int b = editor::Navigator::First; b <= editor::Navigator::Refresh; ++b) {
            QToolButton* button = mirror.DBNavigator1->button(editor::Navigator::Button(b));
            centres << button->mapTo(&mirror, button->rect().center());
        }
    }
    GlbLocalDataDir = saved;
    return centres;
}

TEST_F(XVynEdUnderX, ImportIntoAnEmptyTableThenMoveEditDeleteAndCancelAnInsertByClicks)
{
    m_folder.setLocalTable(QStringLiteral("LocalEmployeeMaster"),
                           {fixtures::row({{"EmpID", 12}, {"FirstName", "Ann"}, {"LastName", "Smith"}}),
                            fixtures::row({{"EmpID", 13}, {"FirstName", "Bob"}, {"LastName", "Jones"}})});
    m_folder.setLocalTable(QStringLiteral("LocalVYNMaster"));
    m_folder.write();
    const QString importFile = m_folder.dataDir() + QStringLiteral("calls.txt");
    testing_support::writeFile(importFile, "12,1,05mar2018,08:30\r\n"
                                           "13,2,05mar2018,17:05\r\n"
                                           "12,3,06mar2018,09:15\r\n");
    const QList<QPoint> buttons = navigatorButtonCentres();
    const QString window = startEditor();
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(importByHand(window, importFile));
    ASSERT_TRUE(eventually([this] { return localCallIns() == 3; }));

    const auto click = [&](editor::Navigator::Button which) {
        focus(window);
        m_x.click(window, buttons.at(which).x(), buttons.at(which).y());
    };
    // First, Next, Edit: the second row's first editable cell (Status) becomes "X" on Post.
    click(editor::Navigator::First);
    click(editor::Navigator::Next);
    click(editor::Navigator::Edit);
    xdo({QStringLiteral("key"), QStringLiteral("ctrl+a")});
    xdo({QStringLiteral("type"), QStringLiteral("X")});
    // Nothing is stored before Post.
    QThread::msleep(300);
    EXPECT_EQ(callIns(QStringLiteral("Status")), (QList<QVariantList>{{"O"}, {"O"}, {"O"}}));
    click(editor::Navigator::Post);
    EXPECT_TRUE(eventually([this] {
        return callIns(QStringLiteral("VynId, Status")) == QList<QVariantList>{{1, "O"}, {2, "X"}, {3, "O"}};
    })) << "the second row edited";

    // Last, Delete, answered Yes: the third row goes.
    click(editor::Navigator::Last);
    click(editor::Navigator::Delete);
    ASSERT_TRUE(answerBox(QStringLiteral("Return")));
    EXPECT_TRUE(eventually([this] {
        return callIns(QStringLiteral("VynId")) == QList<QVariantList>{{1}, {2}};
    })) << "the last row deleted";

    // Insert, something typed, Cancel: the table stays as it was.
    click(editor::Navigator::Insert);
    xdo({QStringLiteral("type"), QStringLiteral("Z")});
    click(editor::Navigator::Cancel);
    // Prior, then Delete closed unanswered (No): a later click that reaches the window shows the
    // cancelled insert and the refused deletion stored nothing.
    click(editor::Navigator::Prior);
    click(editor::Navigator::Delete);
    ASSERT_TRUE(answerBox(QStringLiteral("Escape")));
    EXPECT_EQ(callIns(QStringLiteral("VynId, Status")), (QList<QVariantList>{{1, "O"}, {2, "X"}}));

    focus(window);
    xdo({QStringLiteral("key"), QStringLiteral("alt+x")});
    ASSERT_TRUE(m_editor.waitForFinished(kWaitMs));
    EXPECT_EQ(m_editor.exitCode(), 0);
    EXPECT_EQ(localCallIns(), 2);
}

// The same program on a screen of 1024x768, the size an administrator's office machine had.
class XVynEdOnASmallScreen : public XVynEdUnderX {
protected:
    XVynEdOnASmallScreen() : XVynEdUnderX(QSize(1024, 768)) {}
};

// A first value of a megabyte: the box names the line and the value's length, and fits the
// screen with room to spare (a box sized to its text would fill the screen's whole width, its
// text running off it).
TEST_F(XVynEdOnASmallScreen, BoxOfAMegabyteValueFitsTheScreen)
{
    m_folder.setLocalTable(QStringLiteral("LocalEmployeeMaster"),
                           {fixtures::row({{"EmpID", 12}, {"FirstName", "Ann"}, {"LastName", "Smith"}})});
    m_folder.write();
    const QString importFile = m_folder.dataDir() + QStringLiteral("calls.txt");
    testing_support::writeFile(importFile, QByteArray(1024 * 1024, '1')
                                               + ",1,05mar2018,08:30\r\n"
                                                 "12,1,05mar2018,08:30\r\n");
    const QString window = startEditor();
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(importByHand(window, importFile));
    const QString box = waitForWindow(QStringLiteral("^XVynEd$"));
    ASSERT_FALSE(box.isEmpty());
    // "WIDTH=..." lines of the box's geometry on the screen.
    const QStringList geometry =
        xdo({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), box}).split(QLatin1Char('\n'));
    int x = -1;
    int width = -1;
    for (const QString& line : geometry) {
        if (line.startsWith(QStringLiteral("X=")))
            x = line.mid(2).toInt();
        if (line.startsWith(QStringLiteral("WIDTH=")))
            width = line.mid(6).toInt();
    }
    EXPECT_GT(width, 0) << geometry.join(QLatin1Char(' ')).toStdString();
    EXPECT_GE(x, 0);
    EXPECT_LE(x + width, 1024);
    EXPECT_LE(width, 1024 * 3 / 4);
    focus(box);
    xdo({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(windowGone(box));
    EXPECT_EQ(localCallIns(), 1);
    focus(window);
    xdo({QStringLiteral("key"), QStringLiteral("alt+x")});
    ASSERT_TRUE(m_editor.waitForFinished(kWaitMs));
    EXPECT_EQ(m_editor.exitCode(), 0);
}

} // namespace
