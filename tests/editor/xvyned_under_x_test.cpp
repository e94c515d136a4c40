// XVynEd as a real process in a real X server (Xvfb), driven by real input events (xdotool):
// the upload button pressed, a file typed into the file dialog, the rejected lines' boxes
// answered, Alt+X to leave. The rows it stored are then picked up by the call-in engine's pass
// in a process of its own.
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

#include <memory>

namespace {

constexpr int kWaitMs = 20000;

class XVynEdUnderX : public ::testing::Test {
protected:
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
    const QString program = m_folder.installProgram(QStringLiteral(XVYNED_PATH), QStringLiteral("XVynEd"));
    const QString importFile = m_folder.dataDir() + QStringLiteral("calls.txt");
    testing_support::writeFile(importFile, "\xEF\xBB\xBF"
                                           "12,1,05mar2018,08:30\r\n"
                                           "\"12\",1,05mar2018,08:30\r\n"
                                           "\r\n"
                                           "13,2\r\n"
                                           "13,2,05MAR2018,17:05,extra\r\n"
                                           "13,2,1mar2018,17:05\r\n");

    m_editor.setProcessEnvironment(m_env);
    m_editor.setProcessChannelMode(QProcess::ForwardedChannels);
    m_editor.start(program, {});
    ASSERT_TRUE(m_editor.waitForStarted(kWaitMs));
    const QString window = waitForWindow(QStringLiteral("^Local VynMast  Editor$"));
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(tablesOpen()) << "the first showing opens both tables";

    // The tool bar's first button, "File Upload to VYN Database ".
    xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("60"), QStringLiteral("18"),
         QStringLiteral("click"), QStringLiteral("1")});
    const QString dialog = waitForWindow(QStringLiteral("^Select File for upload into local VYN Master file$"));
    ASSERT_FALSE(dialog.isEmpty());
    focus(dialog);
    xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), importFile});
    // Return accepts the name (a second one when the first only took the completer's choice).
    bool accepted = false;
    for (int attempt = 0; attempt < 3 && !accepted; ++attempt) {
        focus(dialog);
        xdo({QStringLiteral("key"), QStringLiteral("Return")});
        accepted = windowGone(dialog, 3000);
    }
    ASSERT_TRUE(accepted);

    // One box for each rejected line, each answered with Return.
    for (int box = 0; box < 2; ++box) {
        const QString id = waitForWindow(QStringLiteral("^XVynEd$"));
        ASSERT_FALSE(id.isEmpty()) << "box " << box;
        focus(id);
        xdo({QStringLiteral("key"), QStringLiteral("Return")});
        ASSERT_TRUE(windowGone(id)) << "box " << box;
    }
    QDeadlineTimer stored(kWaitMs);
    while (localCallIns() < 2 && !stored.hasExpired())
        QThread::msleep(100);
    EXPECT_EQ(localCallIns(), 2);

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

} // namespace
