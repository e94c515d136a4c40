// Teamlink as a real process on a fixture folder, against the fake ULEX service and the bus.
#include "common/datetime.h"
#include "common/ini_access.h"
#include "common/waits.h"
#include "platform/bus/bus.h"
#include "tests/fakes/ulex/fake_ulex.h"
#include "tests/fixtures/program_folder.h"
#include "tests/fixtures/table_fixtures.h"
#include "tests/fixtures/ulex_service_process.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString password = QStringLiteral("Night\"Shift 7ü");
const QString caption = QStringLiteral("MAVO - Crewlink");
const QString windowClass = QStringLiteral("TEmpHandlerMainForm");

quint16 message(const char* name)
{
    return bus::registerMessage(QString::fromLatin1(name));
}

int count(const QString& text, const QString& part)
{
    return int(text.count(part));
}

// An installed Teamlink, the fake service as a process of its own, and the running program.
class TeamlinkProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_serviceLog = m_folder.root() + QStringLiteral("/ulex-requests.jsonl");
        m_service =
            std::make_unique<fixtures::UlexServiceProcess>(m_serviceLog, QStringLiteral("night.desk"), password);
        ASSERT_FALSE(m_service->url().isEmpty());
        m_service->configure(m_folder);
        m_program = m_folder.installProgram(QStringLiteral(TEAMLINK_PATH), QStringLiteral("Teamlink"));
        m_folder.setOneEmployee(); // for each run's first pass to send
    }

    void TearDown() override
    {
        for (auto& process : m_processes)
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(10000);
            }
        // No password and no ticket in any log: the program's, or the service's request log.
        EXPECT_EQ(m_service->filesHoldingSecrets(m_folder), QStringList());
    }

    QProcess& start()
    {
        m_folder.write();
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(m_program, {QStringLiteral("http://ignored.example")});
        EXPECT_TRUE(process->waitForStarted(20000));
        m_processes.push_back(std::move(process));
        return *m_processes.back();
    }

    // Waits (handling events, so the bus works) until the normal log holds `text`.
    bool waitForLog(const QString& text, const QString& kind = QStringLiteral("_Normal"), int timeoutMs = 20000)
    {
        return waits::pumpUntil([&] { return m_folder.logText(kind).contains(text); }, timeoutMs, 50);
    }

    bool waitForEnd(QProcess& process, int timeoutMs = 20000)
    {
        return waits::pumpUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs, 50);
    }

    bus::WindowHandle teamlinkWindow()
    {
        bus::WindowHandle handle = 0;
        waits::pumpUntil([&] { return (handle = bus::findWindow(windowClass, caption)) != 0; }, 20000, 50);
        return handle;
    }

    // The console's Abort: the message twice, 500 ms apart. A copy that reaches a running pass
    // stops it, but the window may close only once the stop has been handled; the second copy
    // closes it.
    static void consoleEnd(bus::WindowHandle window)
    {
        const quint16 id = message("KAJ_MAVO_End_EmployeeHandler_Now");
        bus::postMessage(window, id);
        delayMilSecs(500);
        bus::postMessage(window, id);
    }

    QList<QJsonObject> serviceRequests() const { return fakes::readUlexRequestLog(m_serviceLog); }

    fixtures::ProgramFolder m_folder;
    QString m_program;
    QString m_serviceLog;
    std::unique_ptr<fixtures::UlexServiceProcess> m_service;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

TEST_F(TeamlinkProcess, LogsInAndEndsOnTheConsolesEndMessagesSentTwice)
{
    struct Case {
        const char* message;
        bool broadcast;
        QString line;
    };
    const QString waitLine = QStringLiteral(
        ">>> User Cancelled the program (From Console (Wait Cancel Action))... program will stop running");
    const QString nowLine = QStringLiteral(
        ">>> User Cancelled the program (From Console (Immediate Cancel Action))... program will stop running");
    const Case cases[] = {
        {"KAJ_MAVO_End_EmployeeHandler_Wait", false, waitLine},
        {"KAJ_MAVO_End_EmployeeHandler_Now", false, nowLine},
        {"KAJ_MAVO_End_Connection_Wait", true, waitLine},
        {"KAJ_MAVO_End_Connection_Now", true, nowLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        for (const QString& file : m_folder.logFiles().keys())
            QFile::remove(m_folder.logDir() + file);
        QProcess& teamlink = start();
        ASSERT_TRUE(waitForLog(QStringLiteral("1 Employee records Employee Data uploaded successfully!")));
        const bus::WindowHandle window = teamlinkWindow();
        ASSERT_NE(window, 0u);

        // As the console sends them: twice, 500 ms apart.
        const quint16 id = message(c.message);
        for (int copy = 0; copy < 2; ++copy) {
            if (c.broadcast)
                bus::broadcast(id, 0, 77);
            else
                bus::postMessage(window, id, 0, 77);
            if (copy == 0)
                delayMilSecs(500);
        }
        ASSERT_TRUE(waitForEnd(teamlink));
        EXPECT_EQ(teamlink.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(teamlink.exitCode(), 0);

        const QString log = m_folder.logText();
        EXPECT_EQ(count(log, QStringLiteral("Crewlink Started")), 1);
        EXPECT_EQ(count(log, c.line), 1) << log.toStdString();
        EXPECT_EQ(count(log, QStringLiteral(">>> User Cancelled")), 1);
        EXPECT_TRUE(log.trimmed().endsWith(QStringLiteral("Crewlink Ended as Expected"))) << log.toStdString();
        EXPECT_EQ(bus::findWindow(windowClass, caption), 0u);
    }
    // Each run logged in with the settings' account and sent its employee.
    const QList<QJsonObject> requests = serviceRequests();
    ASSERT_EQ(requests.size(), 8);
    for (qsizetype i = 0; i < requests.size(); i += 2) {
        EXPECT_EQ(requests.at(i).value("path").toString(), QStringLiteral("/api/Login"));
        EXPECT_TRUE(requests.at(i).value("passwordMatches").toBool());
        EXPECT_EQ(requests.at(i + 1).value("path").toString(),
                  QStringLiteral("/api/services/ulex/nuvEmployee/BatchOperation"));
    }
}

TEST_F(TeamlinkProcess, TellsEveryProgramWhenItStartsAndWhenItsWindowGoes)
{
    testing_support::LinePeer listener(QStringLiteral("startup_handler_peer"),
                                       {QStringLiteral("TListener"), QStringLiteral("listener")});
    listener.process().setReadChannel(QProcess::StandardOutput);
    ASSERT_TRUE(listener.process().waitForReadyRead(20000));
    ASSERT_TRUE(listener.process().readLine().startsWith("READY"));

    QProcess& teamlink = start();
    ASSERT_TRUE(waitForLog(QStringLiteral("Employee Data uploaded successfully!")));
    const bus::WindowHandle window = teamlinkWindow();
    consoleEnd(window);
    ASSERT_TRUE(waitForEnd(teamlink)) << m_folder.logText().toStdString();

    QStringList received;
    waits::pumpUntil(
        [&] {
            while (listener.process().canReadLine())
                received << QString::fromUtf8(listener.process().readLine()).trimmed();
            return received.filter(QStringLiteral("KAJ_MAVO_Close_EmployeeHandler")).size() >= 1;
        },
        10000, 50);
    const QString handle = QString::number(window);
    EXPECT_EQ(received.filter(QStringLiteral("MSG KAJ_MAVO_Open_Connection 0 ") + handle).size(), 2)
        << received.join('|').toStdString();
    EXPECT_EQ(received.filter(QStringLiteral("MSG KAJ_MAVO_Close_EmployeeHandler 0 ") + handle).size(), 1);
    listener.kill();
}

TEST_F(TeamlinkProcess, EachFirstActivationFailureShowsItsTextAndStartsNoRun)
{
    struct Case {
        const char* what;
        std::function<void(fixtures::ProgramFolder&)> arrange;
        QString text;
        bool critical;
    };
    const Case cases[] = {
        {"host folder missing", [](fixtures::ProgramFolder& f) { QDir(f.hostDir()).removeRecursively(); },
         QStringLiteral("NUV Database Data Directory: \"%1\" does not exist."), true},
        {"company settings missing", [](fixtures::ProgramFolder& f) { QFile::remove(f.hostIni()); },
         QStringLiteral("NUV System Variables file: \"%1nuvsys.ini\" does not exist."), true},
        {"call-in system not enabled",
         [](fixtures::ProgramFolder& f) {
             testing_support::writeFile(f.hostIni(), "[SCHEDULE]\r\nStartDayOfWeek=1\r\n");
         },
         // The two translated parts meet without a blank, as the host product writes them.
         QStringLiteral("VYN Not enabledin NUV System Variables file : %1nuvsys.ini"), true},
        {"local call-in file missing",
         [](fixtures::ProgramFolder& f) { QFile::remove(f.dataDir() + QStringLiteral("VynMstL.dat")); },
         QStringLiteral("Unable to open Local Vyn Master file at location"), true},
        // The settings read goes on after this one; the run must not.
        {"dispatch time zone missing from the time zones",
         [](fixtures::ProgramFolder& f) {
             f.setHost(QStringLiteral("TimeZones"), QStringLiteral("Enabled"), QStringLiteral("1"));
             f.setHost(QStringLiteral("TimeZones"), QStringLiteral("DispatchTimeZone"), QStringLiteral("7"));
             f.write();
         },
         QStringLiteral("DispatchTimeZone variable in NuvSys.inifile : 7 is not a valid TimeZone Id"), true},
        {"integration switched off",
         [](fixtures::ProgramFolder& f) {
             f.setMavo(QStringLiteral("Nuv Integration"), QStringLiteral("NotIntegrated"), QStringLiteral("1"));
             f.write();
         },
         // (the log breaks the long line; its start is enough)
         QStringLiteral("You are running MAVO with \"NUV Integrated Mode\" disabled. When you have set all the "
                        "options, please enable NUV Integrated "),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_folder.write();
        c.arrange(m_folder);
        const QString text = c.text.contains(QLatin1String("%1")) ? c.text.arg(m_folder.hostDir()) : c.text;

        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(m_program, QStringList{});
        ASSERT_TRUE(process->waitForStarted(20000));
        ASSERT_TRUE(waitForLog(text, c.critical ? QStringLiteral("_Error") : QStringLiteral("_Normal")))
            << m_folder.logText().toStdString();
        if (c.critical) {
            EXPECT_TRUE(
                m_folder.logText(QStringLiteral("_Error")).contains(QStringLiteral("Critical Error detected :")));
        }
        ASSERT_NE(teamlinkWindow(), 0u);

        // A log-off ends the idle program: the shutdown line once, and an unexpected end.
        ::kill(pid_t(process->processId()), SIGTERM);
        ASSERT_TRUE(waitForEnd(*process));
        const QString log = m_folder.logText();
        EXPECT_EQ(count(log, QStringLiteral("***** Windows System Ended the program")), 1);
        EXPECT_TRUE(log.trimmed().endsWith(QStringLiteral("Crewlink Ended **** UnExpectedly ****")))
            << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("Process started... connecting to: ")));
        for (const QString& file : m_folder.logFiles().keys())
            QFile::remove(m_folder.logDir() + file);
        // Put back what the case took away.
        m_folder.setMavo(QStringLiteral("Nuv Integration"), QStringLiteral("NotIntegrated"), QStringLiteral("0"));
        m_folder.setHost(QStringLiteral("TimeZones"), QStringLiteral("Enabled"), QStringLiteral("0"));
        m_folder.setHost(QStringLiteral("TimeZones"), QStringLiteral("DispatchTimeZone"), QString());
    }
    EXPECT_TRUE(serviceRequests().isEmpty()) << "no run, no login";
}

// SIGTERM, as a log-off or shutdown sends it once the session really ends: Teamlink logs its
// shutdown line once, lets go of its tables and ends, wherever its run is. Each state would
// otherwise last far longer than the test waits for the end (a ten-minute wait between passes;
// a walk followed by one; a post whose answer comes after a minute, beyond the post's own
// time-out), so an end at all is an end on the signal. How soon it came is printed.
TEST_F(TeamlinkProcess, SigtermEndsItWhetherItWaitsWalksOrPosts)
{
    constexpr int walkedEmployees = 20000;
    const QString uploaded = QStringLiteral("1 Employee records Employee Data uploaded successfully!");
    const QString section = QStringLiteral("ULEX=") + m_service->url();
    auto storedTime = [&] { return GetIniStr(m_folder.hostIni(), section, QStringLiteral("UpdateTime")); };
    int postsBefore = 0;
    auto batchPosts = [&] {
        int posts = 0;
        for (const QJsonObject& request : serviceRequests())
            posts += request.value("path").toString().endsWith(QLatin1String("/BatchOperation"));
        return posts;
    };

    struct Case {
        const char* state;
        std::function<void()> arrange;      // before the start
        std::function<bool()> reached;      // the run is in the state
        std::function<void()> afterTheEnd;  // what the end left
    };
    const Case cases[] = {
        {"waiting between passes", [] {},
         [&] { return m_folder.logText().contains(QStringLiteral("Process ended... waiting for the next Process")); },
         [&] {
             EXPECT_TRUE(m_folder.logText().contains(uploaded));
             EXPECT_FALSE(storedTime().isEmpty()) << "the pass went through";
         }},
        {"walking a large table",
         [&] {
             // A first upload of many employees: the walk takes each, builds its record and
             // posts every 30 (to a service that answers at once).
             m_folder.setOneEmployee();
             QList<QVariantMap> rows;
             rows.reserve(walkedEmployees);
             const TDateTime changed = EncodeDateTime(2024, 1, 2, 3, 4, 5, 0);
             for (int id = 1; id <= walkedEmployees; ++id)
                 rows << fixtures::row({{"EmpID", id},
                                        {"FirstName", QStringLiteral("First%1").arg(id)},
                                        {"LastName", QStringLiteral("Last%1").arg(id)},
                                        {"CtyId", 1},
                                        {"Status", QStringLiteral("A")},
                                        {"ChangedDt", DateOf(changed)},
                                        {"ChangedTime", TimeOf(changed)}});
             m_folder.setHostTable(QStringLiteral("EmployeeMaster"), rows);
             m_folder.setHost(section, QStringLiteral("UpdateTime"), QStringLiteral("2021-01-01 00:00:00"));
         },
         // Ten batches in.
         [&] { return m_folder.logText().contains(QStringLiteral("Emp ID [300] ")); },
         [&] {
             EXPECT_FALSE(m_folder.logText().contains(QStringLiteral("Emp ID [%1] ").arg(walkedEmployees)))
                 << "the walk was still under way";
             EXPECT_EQ(storedTime(), QStringLiteral("2021-01-01 00:00:00")) << "a stopped walk stores no time";
         }},
        {"posting to a slow service",
         [&] {
             m_folder.setOneEmployee();
             m_folder.setHost(section, QStringLiteral("UpdateTime"), QString());
             // The login is the service's next request, the employee's post the one after it.
             const int next = m_service->peer().send(QStringLiteral("count")).section(QLatin1Char(' '), 1).toInt() + 1;
             EXPECT_EQ(m_service->peer().send(QStringLiteral("fault %1 slow:60000").arg(next + 1)),
                       QStringLiteral("OK"));
         },
         [&] { return batchPosts() == postsBefore + 1; },
         // The record goes again at the next start (below).
         [&] { EXPECT_FALSE(m_folder.logText().contains(uploaded)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        for (const QString& file : m_folder.logFiles().keys())
            QFile::remove(m_folder.logDir() + file);
        c.arrange();
        postsBefore = batchPosts();
        QProcess& teamlink = start();
        ASSERT_TRUE(waits::pumpUntil(c.reached, 60000, 5)) << m_folder.logText().toStdString();

        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(teamlink.processId()), SIGTERM);
        ASSERT_TRUE(waits::pumpUntil([&] { return teamlink.state() == QProcess::NotRunning; }, 20000, 5))
            << m_folder.logText().toStdString();
        const qint64 endedMs = clock.elapsed();
        std::cout << "[ FIGURE   ] " << c.state << ": ended " << endedMs << " ms after SIGTERM" << std::endl;
        RecordProperty(c.state, int(endedMs));

        EXPECT_EQ(teamlink.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(teamlink.exitCode(), 0);
        const QString log = m_folder.logText();
        EXPECT_EQ(count(log, QStringLiteral("***** Windows System Ended the program")), 1) << log.toStdString();
        EXPECT_TRUE(log.trimmed().endsWith(QStringLiteral("Crewlink Ended **** UnExpectedly ****")))
            << log.toStdString();
        // Its tables let go: nothing of an open local table (its write-ahead log) is left.
        EXPECT_EQ(QDir(m_folder.dataDir()).entryList({QStringLiteral("*-wal"), QStringLiteral("*-shm")}, QDir::Files),
                  QStringList());
        EXPECT_EQ(bus::findWindow(windowClass, caption), 0u);
        c.afterTheEnd();
    }

    // The record whose post did not finish goes again at the next start.
    postsBefore = batchPosts();
    QProcess& again = start();
    ASSERT_TRUE(waitForLog(uploaded)) << m_folder.logText().toStdString();
    EXPECT_EQ(batchPosts(), postsBefore + 1);
    const QJsonObject last = serviceRequests().constLast();
    EXPECT_TRUE(last.value("path").toString().endsWith(QLatin1String("/BatchOperation")));
    EXPECT_FALSE(storedTime().isEmpty());
    consoleEnd(teamlinkWindow());
    ASSERT_TRUE(waitForEnd(again));
}

// Thirty Teamlinks started at the same moment: exactly one stays and runs (one login, one post
// of the employee, one pass); every other one ends without a run.
TEST_F(TeamlinkProcess, OfThirtyStartedTogetherExactlyOneRuns)
{
    constexpr int kStarts = 30;
    m_folder.write();
    // A gate: each start first reads a line from a pipe the test holds open, and all go at once
    // when the test writes their lines.
    const QString gatePath = m_folder.root() + QStringLiteral("/start-gate");
    ASSERT_EQ(::mkfifo(QFile::encodeName(gatePath).constData(), 0600), 0);
    const int gate = ::open(QFile::encodeName(gatePath).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(gate, 0);
    std::vector<QProcess*> started;
    for (int i = 0; i < kStarts; ++i) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(QStringLiteral("/bin/sh"),
                       {QStringLiteral("-c"), QStringLiteral("read line < \"$1\"; exec \"$2\""), QStringLiteral("sh"),
                        gatePath, m_program});
        started.push_back(process.get());
        m_processes.push_back(std::move(process));
    }
    for (QProcess* process : started)
        ASSERT_TRUE(process->waitForStarted(20000));
    // Every start is waiting at the gate once it sleeps reading the pipe.
    waits::pumpUntil(
        [&] {
            return std::all_of(started.begin(), started.end(), [](QProcess* p) {
                return testing_support::readFile(QStringLiteral("/proc/%1/wchan").arg(p->processId())).contains("pipe");
            });
        },
        20000, 20);
    const QByteArray lines(kStarts, '\n');
    ASSERT_EQ(::write(gate, lines.constData(), size_t(lines.size())), lines.size());
    ::close(gate);
    auto running = [&] {
        return int(std::count_if(started.begin(), started.end(),
                                 [](QProcess* p) { return p->state() != QProcess::NotRunning; }));
    };
    ASSERT_TRUE(waits::pumpUntil([&] { return running() <= 1; }, 120000, 100)) << running() << " still running";
    ASSERT_TRUE(waitForLog(QStringLiteral("1 Employee records Employee Data uploaded successfully!"),
                           QStringLiteral("_Normal"), 60000))
        << m_folder.logText().toStdString();
    EXPECT_EQ(running(), 1);
    for (QProcess* process : started)
        if (process->state() == QProcess::NotRunning) {
            EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(process->exitCode(), 0);
        }
    const QString log = m_folder.logText();
    EXPECT_EQ(count(log, QStringLiteral("Crewlink Started")), kStarts);
    EXPECT_EQ(count(log, QStringLiteral("Process started... connecting to: ")), 1) << "one run";
    const QList<QJsonObject> requests = serviceRequests();
    ASSERT_EQ(requests.size(), 2) << "one login and one post";
    EXPECT_EQ(requests.at(1).value("path").toString(), QStringLiteral("/api/services/ulex/nuvEmployee/BatchOperation"));

    // The one left is the one on the bus, and the console's end message ends it.
    consoleEnd(teamlinkWindow());
    ASSERT_TRUE(waits::pumpUntil([&] { return running() == 0; }, 20000, 50));
}

TEST_F(TeamlinkProcess, ASecondTeamlinkRestoresTheFirstAndEnds)
{
    // A stand-in first Teamlink that reports what reaches its window.
    testing_support::LinePeer first(QStringLiteral("startup_handler_peer"), {windowClass, caption});
    first.process().setReadChannel(QProcess::StandardOutput);
    ASSERT_TRUE(first.process().waitForReadyRead(20000));
    ASSERT_TRUE(first.process().readLine().startsWith("READY"));

    QProcess& second = start();
    ASSERT_TRUE(waitForEnd(second));
    EXPECT_EQ(second.exitCode(), 0);
    QStringList received;
    waits::pumpUntil(
        [&] {
            while (first.process().canReadLine())
                received << QString::fromUtf8(first.process().readLine()).trimmed();
            return received.size() >= 2;
        },
        10000, 50);
    EXPECT_EQ(received.filter(QStringLiteral("MSG KAJ_MAVO_Launch_Pgm_Restore 0 0")).size(), 2)
        << received.join('|').toStdString();
    EXPECT_TRUE(serviceRequests().isEmpty()) << "the second instance starts no run";
    first.kill();

    // Two real ones: the second ends, the first runs on.
    QProcess& running = start();
    ASSERT_TRUE(waitForLog(QStringLiteral("Employee Data uploaded successfully!")));
    QProcess& another = start();
    ASSERT_TRUE(waitForEnd(another));
    EXPECT_EQ(running.state(), QProcess::Running);
    EXPECT_EQ(serviceRequests().size(), 2);
    consoleEnd(teamlinkWindow());
    ASSERT_TRUE(waitForEnd(running));
}

} // namespace
