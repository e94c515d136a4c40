// The console end to end: its main window driving real handler processes (the stand-ins for
// the outside handlers and the real Teamlink against the fake ULEX service), MAVO itself as a
// process, and MAVO in a real X window driven by real pointer clicks.
#include "common/waits.h"
#include "console/main_form.h"
#include "console/main_form_layout.h"
#include "console/settings_writer.h"
#include "platform/bus/bus.h"
#include "platform/ui/ui.h"
#include "settings/glb/files.h"
#include "settings/glb/ulex_login.h"
#include "settings/global_settings.h"
#include "settings/startup.h"
#include "tests/fixtures/program_folder.h"
#include "tests/fixtures/ulex_service_process.h"
#include "tests/support/test_support.h"
#include "tests/support/x_session.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>

#include <csignal>
#include <memory>

#include <sys/types.h>
#include <unistd.h>

namespace {

using Handler = TMAVOMainForm::Handler;

// Contains a double quote, a space and a non-ASCII letter. TearDown checks through the service
// that no log file ends up holding it.
const QString password = QStringLiteral("Gate\"7 ü");
// The exact line Teamlink logs when told to stop after its run; tests count how often it occurs in
// the folder's log text.
const QString waitLine =
    QStringLiteral(">>> User Cancelled the program (From Console (Wait Cancel Action))... program will stop running");
// Same as waitLine, but for the immediate stop; the two differ only in the "Wait"/"Immediate"
// word.
const QString nowLine = QStringLiteral(
    ">>> User Cancelled the program (From Console (Immediate Cancel Action))... program will stop running");
// The end of the first pass of a Teamlink run.
const QString firstPassEnded = QStringLiteral("Process ended... waiting for the next Process");
// Default limit for every waitUntil below; the X server start-up passes its own 20 s.
constexpr int processTimeoutMs = 30000;

// Wraps waits::pumpUntil with 50 as its last argument and returns its result, so callers can put
// the wait inside ASSERT_TRUE.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = processTimeoutMs)
{
    return waits::pumpUntil(done, timeoutMs, 50);
}

// An installed suite with MAVO, Teamlink and the stand-ins, the fake service as a process.
class ConsoleProcesses : public ::testing::Test {
protected:
    // The order matters. The service process must exist and be configured into the folder before
    // m_folder.write puts the settings on disk. The programs are installed only after that. The
    // console's globals are read last, from that same MAVO.INI.
    void SetUp() override
    {
        m_service = std::make_unique<fixtures::UlexServiceProcess>(
            m_folder.root() + QStringLiteral("/ulex-requests.jsonl"), QStringLiteral("night.desk"), password);
        // An empty URL means the service did not come up; the ASSERT ends SetUp here and the test
        // does not run.
        ASSERT_FALSE(m_service->url().isEmpty());
        m_service->configure(m_folder);
        m_folder.write();
        m_folder.installProgram(QStringLiteral(TEAMLINK_PATH), QStringLiteral("Teamlink"));
        m_mavo = m_folder.installProgram(QStringLiteral(MAVO_PATH), QStringLiteral("MAVO"));
        const QString standIn = testing_support::helperProgram(QStringLiteral("standin_handler"));
        // One helper binary, installed under three handler names. Each copy keeps a journal named
        // "<name>.messages.log" in the program folder, and standInLogBytes reads it from there.
        for (const char* name : {"VynCaHn", "NuvAvHn", "Dbmender"})
            m_folder.installProgram(standIn, QString::fromLatin1(name));

        // The console in this process reads the same settings as the programs.
        GlbExePath = m_folder.programDir();
        MainIniName = GlbExePath + QStringLiteral("MAVO.INI");
        VersionIniName = GlbExePath + QStringLiteral("Version.INI");
        ReadIniToGlb();
        settings::setHandlerIdentities();
        settings::registerHandlerMessages();
        // Runs after the settings and handler registrations, so the first form made in the test
        // sees them.
        console::resetMainFormUnit();
    }

    // Kills any process that owns a bus window, except this test process and pids of 0 or less.
    // That covers programs started by the ones started here. Then it kills any QProcess still
    // running, and only after all that checks the logs.
    void TearDown() override
    {
        // Whatever still runs of what was started here.
        for (const bus::WindowInfo& window : bus::windows())
            if (window.pid != qint64(::getpid()) && window.pid > 0)
                ::kill(pid_t(window.pid), SIGKILL);
        for (auto& process : m_processes)
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                // Waits up to 10 s so the process is gone before the secrets check reads the logs.
                process->waitForFinished(10000);
            }
        // No password and no ticket in any log.
        QMap<QString, QByteArray> standIns;
        for (const char* name : {"VynCaHn", "NuvAvHn", "Dbmender"})
            standIns.insert(QString::fromLatin1(name), standInLogBytes(QString::fromLatin1(name)));
        // An empty list means no file in the folder, and no journal of the three helpers, holds
        // the password or a ticket.
        EXPECT_EQ(m_service->filesHoldingSecrets(m_folder, standIns), QStringList());
    }

    // A journal that is missing or cannot be opened gives empty bytes, so standInLog returns an
    // empty list rather than failing.
    QByteArray standInLogBytes(const QString& name) const
    {
        QFile file(m_folder.programDir() + name + QStringLiteral(".messages.log"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The stand-in's journal without the times: "started ...", "<message> <wParam> <lParam>", "ended".
    QStringList standInLog(const QString& name) const
    {
        // Each non-empty line loses its first space-separated field, the time, and keeps
        // everything after it. For example, "<time> started " becomes "started ", trailing space
        // included, and "<time> ended" becomes "ended".
        QStringList lines;
        for (const QByteArray& line : standInLogBytes(name).split('\n'))
            if (!line.isEmpty())
                lines << QString::fromUtf8(line).section(QLatin1Char(' '), 1);
        return lines;
    }

    std::unique_ptr<TMAVOMainForm> makeForm()
    {
        // Shows the form and pumps events for 50 ms, with a predicate that is never true, so the
        // window is up before any button is clicked.
        auto form = std::make_unique<TMAVOMainForm>();
        form->show();
        waits::pumpUntil([] { return false; }, 50);
        return form;
    }

    bool showsActive(TMAVOMainForm& form, Handler handler, bool active)
    {
        // Waits for the state picture index (1 running, 0 stopped) and the status prefix to agree.
        // "InActive" does not start with "Active", so the prefix check tells the two apart.
        return waitUntil([&] {
            return form.stateImageIndex(handler) == (active ? 1 : 0)
                   && form.statusText(handler).startsWith(active ? QStringLiteral("Active")
                                                                 : QStringLiteral("InActive"));
        });
    }

    // Counts occurrences in the whole Teamlink log, which keeps growing across runs within one
    // test.
    int teamlinkLogCount(const QString& text) const { return int(m_folder.logText().count(text)); }

    // Channels are forwarded to the test's own output. EXPECT rather than ASSERT is used because
    // the function returns a reference. Keeping the process in m_processes lets TearDown kill it.
    QProcess& startMavo(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(m_mavo, QStringList{});
        EXPECT_TRUE(process->waitForStarted(20000));
        m_processes.push_back(std::move(process));
        return *m_processes.back();
    }

    // The installed program folder; its MAVO.INI and logs are what every check reads.
    fixtures::ProgramFolder m_folder;
    // Path of the installed MAVO program, as returned by installProgram.
    QString m_mavo;
    std::unique_ptr<fixtures::UlexServiceProcess> m_service;
    // Every MAVO started by startMavo, so TearDown can kill whatever is still running.
    std::vector<std::unique_ptr<QProcess>> m_processes;
    // Scripted answers for the console's message boxes; each question asked takes the next queued
    // answer.
    ui::Script m_dialogs;
};

// The Crewlink panel runs Teamlink through launch, stop, launch and abort. Exit is enabled only
// while nothing runs, and only the abort asks a question.
TEST_F(ConsoleProcesses, TheConsoleStartsStopsStartsAndAbortsTeamlink)
{
    auto form = makeForm();
    TMAVOMainForm::HandlerPanel& crewlink = form->panels[Handler::EmpHandler];

    crewlink.launch->click();
    // The notice is the caption and the message joined by "\r".
    EXPECT_EQ(form->lastNotice(), QStringLiteral("MAVO - Crewlink\rLaunched"));
    ASSERT_TRUE(showsActive(*form, Handler::EmpHandler, true));
    EXPECT_EQ(form->statusText(Handler::EmpHandler), QStringLiteral("Active                    Url: ") + GLbUrlWeb);
    // Teamlink obeys the console once its run is set up.
    ASSERT_TRUE(waitUntil([&] { return teamlinkLogCount(firstPassEnded) == 1; })) << m_folder.logText().toStdString();
    EXPECT_TRUE(crewlink.stop->isEnabled());
    EXPECT_FALSE(form->ExitBtn->isEnabled());

    crewlink.stop->click();
    ASSERT_TRUE(showsActive(*form, Handler::EmpHandler, false)) << m_folder.logText().toStdString();
    EXPECT_EQ(teamlinkLogCount(waitLine), 1);
    EXPECT_TRUE(crewlink.launch->isEnabled());
    EXPECT_TRUE(form->ExitBtn->isEnabled());

    crewlink.launch->click();
    ASSERT_TRUE(showsActive(*form, Handler::EmpHandler, true));
    // The count is 2 because the log still holds the first run's line.
    ASSERT_TRUE(waitUntil([&] { return teamlinkLogCount(firstPassEnded) == 2; }));
    // The answer is queued before the click, because Abort asks its question inside the click.
    m_dialogs.answer(ui::Yes);
    crewlink.abort->click();
    ASSERT_TRUE(showsActive(*form, Handler::EmpHandler, false)) << m_folder.logText().toStdString();
    EXPECT_EQ(teamlinkLogCount(nowLine), 1);
    // Both runs, the stopped one and the aborted one, end with this line.
    EXPECT_EQ(teamlinkLogCount(QStringLiteral("Crewlink Ended as Expected")), 2);
    EXPECT_EQ(m_dialogs.requests().size(), 1); // the Abort question, nothing else
}

TEST_F(ConsoleProcesses, TheConsoleDrivesTheOutsideHandlers)
{
    auto form = makeForm();
    // The form's handle in decimal. The helper journals end each message line with the lParam, so
    // the end messages are matched against this.
    const QString sender = QString::number(form->handle());
    form->panels[Handler::WebHandler].launch->click();
    EXPECT_EQ(form->lastNotice(), QStringLiteral("MAVO - ULEX WEB Handler\rLaunched"));
    form->panels[Handler::ActyHandler].launch->click();
    // The activity handler is launched minimized, so its notice says so, unlike the web handler's.
    EXPECT_EQ(form->lastNotice(),
              QStringLiteral("MAVO - NUV Activity Handler\rLaunched and minimized to the task bar"));
    ASSERT_TRUE(showsActive(*form, Handler::WebHandler, true));
    ASSERT_TRUE(showsActive(*form, Handler::ActyHandler, true));
    EXPECT_EQ(form->statusText(Handler::ActyHandler), QStringLiteral("Active"));

    form->panels[Handler::ActyHandler].show->click();
    form->panels[Handler::WebHandler].stop->click();
    ASSERT_TRUE(showsActive(*form, Handler::WebHandler, false));
    m_dialogs.answer(ui::Yes);
    form->panels[Handler::ActyHandler].abort->click();
    ASSERT_TRUE(showsActive(*form, Handler::ActyHandler, false));
    // Waits for the journal's "ended" so all messages are written before it is read.
    ASSERT_TRUE(waitUntil([&] { return standInLog(QStringLiteral("NuvAvHn")).contains(QStringLiteral("ended")); }));

    // Each end message came twice with the console's handle; the restore twice without.
    const QStringList web = standInLog(QStringLiteral("VynCaHn"));
    // value(0) gives an empty string on an empty journal, so a handler that never started fails
    // this EXPECT instead of crashing.
    EXPECT_EQ(web.value(0), QStringLiteral("started "));
    EXPECT_EQ(web.count(QStringLiteral("KAJ_MAVO_End_CallHandler_Wait 0 ") + sender), 2)
        << web.join(QLatin1Char('|')).toStdString();
    const QStringList activity = standInLog(QStringLiteral("NuvAvHn"));
    EXPECT_EQ(activity.count(QStringLiteral("KAJ_MAVO_Launch_Pgm_Restore 0 0")), 2)
        << activity.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(activity.count(QStringLiteral("KAJ_MAVO_End_ActyHandler_Now 0 ") + sender), 2);

    // With no handler left, Db Util starts the database utility without arguments.
    form->DatabaseUtilityBtn->click();
    ASSERT_TRUE(waitUntil([&] { return standInLog(QStringLiteral("Dbmender")).contains(QStringLiteral("ended")); }));
    // Only two lines means the utility got no console messages between its start and end.
    EXPECT_EQ(standInLog(QStringLiteral("Dbmender")), (QStringList{"started ", "ended"}));
}

TEST_F(ConsoleProcesses, LaunchAllStopAllAndAbortAllReachEveryHandler)
{
    auto form = makeForm();
    const auto allShow = [&](bool active) {
        return showsActive(*form, Handler::WebHandler, active) && showsActive(*form, Handler::ActyHandler, active)
               && showsActive(*form, Handler::EmpHandler, active);
    };
    struct Case {
        const char* what;
        // A pointer to member lets one loop click StopAllBtn in one case and AbortAllBtn in the
        // other.
        QPushButton* TMAVOMainForm::*button;
        QString teamlinkLine;
        QString standInMessage;
    };
    const Case cases[] = {
        {"stop all", &TMAVOMainForm::StopAllBtn, waitLine, "KAJ_MAVO_End_Connection_Wait 0 "},
        {"abort all", &TMAVOMainForm::AbortAllBtn, nowLine, "KAJ_MAVO_End_Connection_Now 0 "},
    };
    // Counts Teamlink runs so far. The log is not cleared between cases, so the first case waits
    // for 1 end-of-pass line and the second for 2.
    int logins = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        form->LaunchAllBtn->click();
        ASSERT_TRUE(allShow(true));
        ASSERT_TRUE(waitUntil([&] { return teamlinkLogCount(firstPassEnded) == logins + 1; }));
        ++logins;
        EXPECT_TRUE((form.get()->*c.button)->isEnabled());
        // Queued for whichever question the all-button asks.
        m_dialogs.answer(ui::Yes);
        (form.get()->*c.button)->click();
        ASSERT_TRUE(allShow(false)) << m_folder.logText().toStdString();
        // Each case's line is different and appears once, so 1 holds in both cases even though the
        // log accumulates.
        EXPECT_EQ(teamlinkLogCount(c.teamlinkLine), 1);
        ASSERT_TRUE(waitUntil([&] { return standInLog(QStringLiteral("VynCaHn")).contains(QStringLiteral("ended")); }));
        EXPECT_TRUE(standInLog(QStringLiteral("VynCaHn")).contains(c.standInMessage + QString::number(form->handle())));
        EXPECT_TRUE(standInLog(QStringLiteral("NuvAvHn")).contains(c.standInMessage + QString::number(form->handle())));
        // The helper journals are removed so the next case's wait for "ended" cannot be satisfied
        // by this case's line.
        QFile::remove(m_folder.programDir() + QStringLiteral("VynCaHn.messages.log"));
        QFile::remove(m_folder.programDir() + QStringLiteral("NuvAvHn.messages.log"));
    }
}

TEST_F(ConsoleProcesses, ASecondMavoHandsOverToTheRunningOneAndEnds)
{
    // The running console, played by this test: its window and caption on the bus.
    bus::Window running(QStringLiteral("TMAVOMainForm"), QStringLiteral("Remote Vynline System "));
    QList<bus::Message> received;
    running.setHandler([&](const bus::Message& message) { received.append(message); });

    QProcess& second = startMavo();
    ASSERT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning; }));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // Pumps 200 ms after the exit so any message still on its way reaches the handler before the
    // count.
    waits::pumpUntil([] { return false; }, 200);
    // (Its start-up also broadcasts its shared settings; the hand-over is the one restore.)
    QList<bus::Message> restores;
    // std::as_const keeps the range loop from detaching the QList.
    for (const bus::Message& message : std::as_const(received))
        if (message.id == VYNRestore)
            restores << message;
    // Exactly one restore; other messages from its start-up are ignored.
    ASSERT_EQ(restores.size(), 1);
    EXPECT_EQ(restores.first().lParam, 0);
    // It never took part as a console, and started nothing.
    for (const bus::WindowInfo& window : bus::windows())
        EXPECT_NE(window.pid, qint64(second.processId()));
    EXPECT_TRUE(standInLog(QStringLiteral("VynCaHn")).isEmpty());
}

TEST_F(ConsoleProcesses, MavoWithAutoRunStartsTheThreeHandlers)
{
    // Set before m_folder.write, so the started MAVO reads it from disk.
    m_folder.setMavo(QStringLiteral("Setup"), QStringLiteral("AutoRunHandlersEnabled"), QStringLiteral("1"));
    m_folder.write();
    QProcess& mavo = startMavo();
    ASSERT_TRUE(waitUntil([] {
        return bus::findWindow(QStringLiteral("TMAVOMainForm"), QStringLiteral("Remote Vynline System ")) != 0;
    }));
    ASSERT_TRUE(waitUntil([] { return IsEmpHandlerActive(); }));
    // Both outside handlers are found by their own window class and caption.
    ASSERT_TRUE(waitUntil([] {
        return bus::findWindow(QString::fromLatin1(VynActyHandlerFormClassName), VynActyHandlerFormCaption) != 0
               && bus::findWindow(QString::fromLatin1(VynCallHandlerFormClassName), VynCallHandlerFormCaption) != 0;
    }));
    // Teamlink got the service's URL as its one argument.
    ASSERT_TRUE(waitUntil([&] { return teamlinkLogCount(firstPassEnded) == 1; }));
    // The activity handler's journal must begin with its start.
    EXPECT_EQ(standInLog(QStringLiteral("NuvAvHn")).value(0), QStringLiteral("started "));

    // A second MAVO finds it and ends at once.
    QProcess& second = startMavo();
    ASSERT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning; }));
    EXPECT_EQ(second.exitCode(), 0);
    // The first MAVO keeps running after the second one ends.
    EXPECT_EQ(mavo.state(), QProcess::Running);
}

// ---- MAVO in a real X window, driven by real pointer clicks -------------------------------------

// A private X server for one test.
class XServer {
public:
    XServer()
    {
        // Output and error are kept apart so only the display number is read from standard output.
        m_server.setProcessChannelMode(QProcess::SeparateChannels);
        // -noreset: a server that resets as its last client goes refuses programs meanwhile.
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-noreset")});
        // If Xvfb cannot start, m_display stays empty; the tests check display() and stop.
        if (!m_server.waitForStarted(10000))
            return;
        QByteArray number;
        // "-displayfd 1" makes Xvfb write its display number to standard output. Reading stops at
        // the first newline, or when the server exits, or after 20 s.
        waitUntil(
            [&] {
                number += m_server.readAllStandardOutput();
                return number.contains('\n') || m_server.state() == QProcess::NotRunning;
            },
            20000);
        if (number.trimmed().isEmpty())
            return;
        // For example, output "5\n" gives display ":5".
        m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    }
    ~XServer()
    {
        // Asks politely first, kills after 5 s, then waits again so the server is gone before the
        // object is.
        m_server.terminate();
        if (!m_server.waitForFinished(5000))
            m_server.kill();
        m_server.waitForFinished(5000);
    }
    QString display() const { return m_display; }

    // Runs an X tool on this display; its standard output.
    QString tool(const QString& program, const QStringList& arguments) const
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        process.waitForFinished(20000);
        return QString::fromUtf8(process.readAllStandardOutput());
    }

private:
    QProcess m_server;
    QString m_display;
};

TEST_F(ConsoleProcesses, APersonLaunchesAndStopsTeamlinkWithThePointer)
{
    XServer x;
    ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), x.display());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    startMavo(environment);

    // The console's window, and where it stands on the screen.
    const QString caption = QStringLiteral("^Remote Vynline System $");
    QString window;
    ASSERT_TRUE(waitUntil([&] {
        // Takes the first id from xdotool's search output, one id per line.
        window = x.tool(QStringLiteral("xdotool"),
                        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), caption})
                     .section(QLatin1Char('\n'), 0, 0)
                     .trimmed();
        return !window.isEmpty();
    }));
    QPoint origin;
    ASSERT_TRUE(waitUntil([&] {
        const QString shell =
            x.tool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
        // Reads X= and Y= from the --shell output; "-?" allows a window placed partly off screen.
        const QRegularExpressionMatch xm = QRegularExpression(QStringLiteral("X=(-?\\d+)")).match(shell);
        const QRegularExpressionMatch ym = QRegularExpression(QStringLiteral("Y=(-?\\d+)")).match(shell);
        if (!xm.hasMatch() || !ym.hasMatch())
            return false;
        origin = QPoint(xm.captured(1).toInt(), ym.captured(1).toInt());
        return true;
    }));

    namespace geometry = console::mainFormLayout;
    const auto click = [&](const QRect& control) {
        // Layout rectangles are relative to the window, so adding the window's origin gives the
        // screen point to click.
        const QPoint at = origin + control.center();
        // Other programs' windows may cover the console: bring it up first, as a person would.
        x.tool(QStringLiteral("xdotool"), {QStringLiteral("windowraise"), window});
        x.tool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()),
                                           QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
    };
    // The colour of the Crewlink panel's state picture, left of its centre (clear of its sign).
    const QRect image = geometry::inPanel(geometry::EmpPanel, geometry::stateImage);
    // Samples 16 px left of the picture's centre, keeping clear of its sign, in screen
    // coordinates.
    const QPoint sample = origin + QPoint(image.center().x() - 16, image.center().y());
    const auto pictureIs = [&](const QString& colour) {
        return waitUntil([&] {
            x.tool(QStringLiteral("xdotool"), {QStringLiteral("windowraise"), window});
            // ImageMagick's import grabs one pixel of the root window at the sample point. Its
            // text output includes the colour as a hex value, which is compared without regard to
            // case.
            const QString pixel = x.tool(QStringLiteral("import"),
                                         {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
                                          QStringLiteral("1x1+%1+%2").arg(sample.x()).arg(sample.y()),
                                          QStringLiteral("-depth"), QStringLiteral("8"), QStringLiteral("txt:-")});
            return pixel.contains(colour, Qt::CaseInsensitive);
        });
    };
    const QString green = QStringLiteral("#00AA00");
    const QString red = QStringLiteral("#C80000");
    ASSERT_TRUE(pictureIs(red)) << "the Crewlink panel does not show Teamlink stopped";

    // Launch on the Crewlink panel: Teamlink starts and the panel shows it running.
    click(geometry::inPanel(geometry::EmpPanel, geometry::panelButton(geometry::Launch)));
    ASSERT_TRUE(waitUntil([] { return IsEmpHandlerActive(); })) << "no Teamlink window after the click on Launch";
    ASSERT_TRUE(pictureIs(green)) << "the Crewlink panel does not show Teamlink running";
    ASSERT_TRUE(waitUntil([&] { return teamlinkLogCount(firstPassEnded) == 1; }));

    // Stop: Teamlink ends after its run, and the panel shows it stopped.
    click(geometry::inPanel(geometry::EmpPanel, geometry::panelButton(geometry::Stop)));
    ASSERT_TRUE(waitUntil([] { return !IsEmpHandlerActive(); })) << m_folder.logText().toStdString();
    EXPECT_EQ(teamlinkLogCount(waitLine), 1);
    EXPECT_TRUE(pictureIs(red)) << "the Crewlink panel still shows Teamlink running";
    // The console goes before its X server does.
    m_processes.back()->kill();
    m_processes.back()->waitForFinished(10000);
}

// A person with a keyboard on a screen of 1024x768: Setup opens whole on the screen, Enter in
// any field (Tab from the first to the command bar) opens no folder picker and saves nothing,
// and Save without an edit leaves MAVO.INI as it was, a number outside its field's range too.
TEST_F(ConsoleProcesses, APersonUsesSetupWithTheKeyboardOnASmallScreen)
{
    // A value outside the field's range, to check that a Save without edits still writes it back
    // unchanged.
    m_folder.setMavo(QStringLiteral("Setup"), QStringLiteral("MaxLogFilesToKeep"), QStringLiteral("99999"));
    m_folder.write();
    // Every key Setup writes is in the file, as a Save of the console's own left it.
    ReadIniToGlb();
    // Reads and writes the file once through the console's own writer, so "before" is already in
    // written form and a no-edit Save should match it byte for byte.
    WriteGlbToIni();
    const QByteArray before = testing_support::readFile(m_folder.mavoIni());
    ASSERT_TRUE(before.contains("MaxLogFilesToKeep=99999"));

    const testing_support::XSession x(QSize(1024, 768));
    ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";
    QProcess& mavo = startMavo(x.environment());
    const QString main = x.waitForWindow(QStringLiteral("^Remote Vynline System $"));
    ASSERT_FALSE(main.isEmpty());

    // Sorted names of every visible window on the display, so a stray folder picker or a closed
    // Setup shows up in the comparison.
    const auto visibleNames = [&x] {
        QStringList names;
        const QString ids = x.xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                   QStringLiteral(".+")});
        for (const QString& id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            names << x.xdo({QStringLiteral("getwindowname"), id});
        names.sort();
        return names;
    };
    // (xdotool's names come trimmed.)
    const QStringList both = {QStringLiteral("Remote Vynline System"), QStringLiteral("Remote Vynline System Setup")};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "Enter in every field" : "Save without an edit");
        namespace geometry = console::mainFormLayout;
        // The Setup button's centre in window coordinates; x.click takes the main window, so no
        // screen origin is added here.
        const QPoint setup = geometry::commandButton(geometry::Setup).center();
        x.focus(main);
        x.click(main, setup.x(), setup.y());
        const QString dialog = x.waitForWindow(QStringLiteral("^Remote Vynline System Setup$"));
        ASSERT_FALSE(dialog.isEmpty()) << "Setup did not open";
        const QString shell = x.xdo({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), dialog});
        const auto value = [&shell](const char* name) {
            return QRegularExpression(QStringLiteral("%1=(-?\\d+)").arg(QLatin1String(name)))
                .match(shell)
                .captured(1)
                .toInt();
        };
        // Setup's placement on screen; the whole rectangle must fit inside 1024x768.
        const QRect placed(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
        EXPECT_TRUE(QRect(0, 0, 1024, 768).contains(placed)) << shell.toStdString();

        x.focus(dialog);
        if (round == 0) {
            // Every stop of the first page and the command bar up to Close, and Enter at each.
            for (int stop = 0; stop < 32; ++stop)
                x.xdo({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("Tab"),
                       QStringLiteral("Return"), QStringLiteral("KP_Enter")});
            EXPECT_EQ(visibleNames(), both) << "Enter opened a window (or closed Setup)";
        } else {
            // Second round: alt+s for Save without any edit.
            x.xdo({QStringLiteral("key"), QStringLiteral("alt+s")});
        }
        // In both rounds alt+c closes Setup; the file must then match "before" in either case.
        x.xdo({QStringLiteral("key"), QStringLiteral("alt+c")});
        ASSERT_TRUE(x.windowGone(dialog)) << "Setup did not close";
        EXPECT_TRUE(testing_support::readFile(m_folder.mavoIni()) == before) << "MAVO.INI changed";
    }
    // Killed here, while the XSession made above still exists.
    mavo.kill();
    mavo.waitForFinished(10000);
}

} // namespace
