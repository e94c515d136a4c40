// Teamlink's uploads end to end: the real program on an installed suite, the fake ULEX service
// as a process of its own, the console's stop messages on the bus, a kill in the middle of a
// pass, and the daily restart through the real Bootwarden.
#include "common/datetime.h"
#include "common/ini_access.h"
#include "common/waits.h"
#include "platform/bus/bus.h"
#include "platform/process/process.h"
#include "tests/fakes/ulex/fake_ulex.h"
#include "tests/fixtures/program_folder.h"
#include "tests/fixtures/table_fixtures.h"
#include "tests/fixtures/ulex_service_process.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSet>

#include <csignal>
#include <memory>

namespace {

const QString caption = QStringLiteral("MAVO - Crewlink");
const QString windowClass = QStringLiteral("TEmpHandlerMainForm");
const QString passEnded = QStringLiteral("Process ended... waiting for the next Process");
const QString batchPath = QStringLiteral("/api/services/ulex/nuvEmployee/BatchOperation");
const QString singlePath = QStringLiteral("/api/services/ulex/nuvEmployee/CreateOrUpdateEmployee");
constexpr int kEmployees = 70; // every tenth inactive: 63 active
constexpr int kWaitMs = 30000;

bool waitUntil(const std::function<bool()>& done, int timeoutMs = kWaitMs)
{
    return waits::pumpUntil(done, timeoutMs, 20);
}

class UploadProcesses : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_service =
            std::make_unique<fixtures::UlexServiceProcess>(m_folder.root() + QStringLiteral("/ulex-requests.jsonl"),
                                                           QStringLiteral("night.desk"), QStringLiteral("Pa ss\"wörd"));
        ASSERT_FALSE(m_service->url().isEmpty());
        m_service->configure(m_folder);
        m_folder.setHostTable(QStringLiteral("TimeZoneMaster"),
                              {fixtures::row({{"TznID", 2},
                                              {"TznCode", QStringLiteral("CST")},
                                              {"Description", QStringLiteral("Central")},
                                              {"GmtOffsetSign", QStringLiteral("-")},
                                              {"GmtOffset", EncodeTime(6, 0, 0, 0)}})});
        m_folder.setHostTable(QStringLiteral("CityMaster"),
                              {fixtures::row({{"CtyID", 1}, {"City", QStringLiteral("Springfield")}, {"TznId", 2}})});
        QList<QVariantMap> rows;
        for (int id = 1; id <= kEmployees; ++id) {
            const TDateTime stamp = EncodeDateTime(2024, 5, 2, 8, 0, 0, 0) + id / 86400.0;
            rows << fixtures::row({{"EmpID", id},
                                   {"FirstName", QStringLiteral("First%1").arg(id)},
                                   {"LastName", QStringLiteral("Last%1").arg(id)},
                                   {"CtyId", 1},
                                   {"Status", id % 10 == 0 ? QStringLiteral("I") : QStringLiteral("A")},
                                   {"ChangedDt", DateOf(stamp)},
                                   {"ChangedTime", TimeOf(stamp)}});
            if (id % 10 != 0)
                m_active << QString::number(id);
        }
        m_folder.setHostTable(QStringLiteral("EmployeeMaster"), rows);
        m_folder.write();
        m_program = m_folder.installProgram(QStringLiteral(TEAMLINK_PATH), QStringLiteral("Teamlink"));
    }

    void TearDown() override
    {
        for (auto& process : m_processes)
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(10000);
            }
        // Instances that the restarter started are no children of ours: end them by the bus.
        for (const bus::WindowInfo& window : bus::windows())
            if (window.className == windowClass)
                ::kill(pid_t(window.pid), SIGKILL);
        EXPECT_TRUE(m_service->filesHoldingSecrets(m_folder).isEmpty());
    }

    QProcess& start(const QStringList& arguments = {})
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(m_program, arguments);
        EXPECT_TRUE(process->waitForStarted(kWaitMs));
        m_processes.push_back(std::move(process));
        return *m_processes.back();
    }

    int passesEnded() const { return int(m_folder.logText().count(passEnded)); }

    // The console's stop: the message twice, 500 ms apart, to Teamlink's window.
    void consoleStop(const char* name = "KAJ_MAVO_End_EmployeeHandler_Wait")
    {
        const bus::WindowHandle window = bus::findWindow(windowClass, caption);
        ASSERT_NE(window, 0u);
        const quint16 id = bus::registerMessage(QString::fromLatin1(name));
        bus::postMessage(window, id, 0, 77);
        delayMilSecs(500);
        bus::postMessage(window, id, 0, 77);
    }

    // One run: started, its first pass waited for, stopped by the console, ended.
    void runOnePass()
    {
        const int before = passesEnded();
        QProcess& teamlink = start();
        ASSERT_TRUE(waitUntil([&] { return passesEnded() > before; })) << m_folder.logText().toStdString();
        consoleStop();
        ASSERT_TRUE(waitUntil([&] { return teamlink.state() == QProcess::NotRunning; }));
        EXPECT_EQ(teamlink.exitCode(), 0);
    }

    QList<QJsonObject> requests() const { return fakes::readUlexRequestLog(m_service->logPath()); }

    // The employee ids in data posts from request number `from` on (0: all); `accepted`
    // leaves out the posts the service refused or answered with an error.
    QStringList postedIds(int from = 0, bool accepted = true) const
    {
        QStringList ids;
        for (const QJsonObject& r : requests()) {
            const QString path = r.value("path").toString();
            if (r.value("n").toInt() <= from || (path != batchPath && path != singlePath))
                continue;
            if (accepted && (r.value("status").toInt() != 200 || !r.value("fault").toString().isEmpty()))
                continue;
            const QJsonValue body = r.value("body");
            const QJsonArray items = body.isArray() ? body.toArray() : QJsonArray{body.toObject()};
            for (const QJsonValue& item : items)
                ids << item.toObject().value("landLineCallInId").toString();
        }
        return ids;
    }
    int lastRequest() const { return requests().isEmpty() ? 0 : requests().last().value("n").toInt(); }
    QStringList dataPaths(int from = 0) const
    {
        QStringList paths;
        for (const QJsonObject& r : requests())
            if (r.value("n").toInt() > from && r.value("path").toString() != QLatin1String("/api/Login"))
                paths << r.value("path").toString();
        return paths;
    }

    static QStringList sorted(QStringList ids)
    {
        ids.removeDuplicates();
        std::sort(ids.begin(), ids.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
        return ids;
    }

    QString storedTime() const
    {
        return GetIniStr(m_folder.hostIni(), QStringLiteral("ULEX=") + m_service->url(), QStringLiteral("UpdateTime"));
    }

    void touchEmployee(int id, TDateTime stamp)
    {
        fixtures::Peer peer(m_folder.hostDir() + QStringLiteral("EmpMast.dat"));
        peer.exec(QStringLiteral("UPDATE data SET ChangedDt = ?1, ChangedTime = ?2 WHERE EmpID = ?3"),
                  {qint64(DateOf(stamp)), datetime::toMilliseconds(TimeOf(stamp)), id});
    }

    fixtures::ProgramFolder m_folder;
    std::unique_ptr<fixtures::UlexServiceProcess> m_service;
    QString m_program;
    QStringList m_active;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

// A first run sends every active employee in batches; a second run with nothing changed sends
// nothing; one record changed since goes out alone.
TEST_F(UploadProcesses, EveryActiveRecordOnceThenOnlyWhatChanged)
{
    runOnePass();
    EXPECT_EQ(dataPaths(), (QStringList{batchPath, batchPath, batchPath}));
    EXPECT_EQ(postedIds(), m_active);
    // The latest stamp seen while a batch was pending (employee 70, inactive).
    EXPECT_EQ(storedTime(), QStringLiteral("2024-05-02 08:01:10"));

    int mark = lastRequest();
    runOnePass();
    EXPECT_TRUE(dataPaths(mark).isEmpty());
    EXPECT_EQ(m_folder.logText().count(QStringLiteral("No Employee data found to be uploaded...")), 1);

    touchEmployee(12, IncSecond(Now(), -30));
    mark = lastRequest();
    runOnePass();
    EXPECT_EQ(postedIds(mark), QStringList{QStringLiteral("12")});
}

// The first batch fails: its records go one by one, then batching resumes.
TEST_F(UploadProcesses, AFailedBatchIsReplayedOneByOneAndBatchingResumes)
{
    m_service->peer().send(QStringLiteral("fault 2 html500"));
    runOnePass();
    const QStringList paths = dataPaths();
    ASSERT_EQ(paths.size(), 1 + 30 + 2);
    EXPECT_EQ(paths.count(singlePath), 30);
    EXPECT_EQ(paths.first(), batchPath);
    EXPECT_EQ(paths.last(), batchPath);
    EXPECT_EQ(sorted(postedIds()), m_active);
    EXPECT_TRUE(
        m_folder.logText(QStringLiteral("_Error"))
            .contains(QStringLiteral("Employee Data upload failed! Posting above batch of 30 Employee records")));
    EXPECT_TRUE(m_folder.logText().contains(QStringLiteral("Info: Reupload the last batch of Employee one by one")));
}

// A pass while the service is down loses nothing: the next run sends every change, and the
// one after it nothing.
TEST_F(UploadProcesses, APassWithTheServiceDownLosesNothing)
{
    m_service->peer().send(QStringLiteral("fault * html500"));
    runOnePass();
    EXPECT_TRUE(postedIds().isEmpty());
    // Below the earliest record that did not go in (employee 1, stamped 08:00:01).
    EXPECT_EQ(storedTime(), QStringLiteral("2024-05-02 08:00:00"));

    m_service->peer().send(QStringLiteral("fault * none"));
    int mark = lastRequest();
    runOnePass();
    EXPECT_EQ(sorted(postedIds(mark)), m_active);
    mark = lastRequest();
    runOnePass();
    EXPECT_TRUE(dataPaths(mark).isEmpty());
}

// The peak memory of a running process, in kB (VmHWM); 0 when unknown.
qint64 peakMemoryKb(qint64 pid)
{
    const QByteArray status = testing_support::readFile(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QByteArray& line : status.split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// A reply of 500 MB that would read as a success, sent in chunks as fast as the program takes
// it: the batch fails with what happened and is replayed record by record, and the program's
// memory stays far below the reply's size.
TEST_F(UploadProcesses, AnOversizedReplyIsAFailedPostAndTheProgramsMemoryStaysBounded)
{
    m_service->peer().send(QStringLiteral("fault 2 hugechunked:500000000"));
    QProcess& teamlink = start();
    ASSERT_TRUE(waitUntil([&] { return passesEnded() > 0; })) << m_folder.logText().toStdString();
    const qint64 peakKb = peakMemoryKb(teamlink.processId());
    consoleStop();
    ASSERT_TRUE(waitUntil([&] { return teamlink.state() == QProcess::NotRunning; }));

    EXPECT_GT(peakKb, 0);
    RecordProperty("peakMemoryKb", std::to_string(peakKb));
    EXPECT_LT(peakKb, 200 * 1024) << "peak memory " << peakKb << " kB";
    const QString errors = m_folder.logText(QStringLiteral("_Error"));
    EXPECT_TRUE(
        errors.contains(QStringLiteral("Employee Data upload failed! Posting above batch of 30 Employee records")))
        << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("was over 16 MB and was abandoned"))) << errors.toStdString();
    const QStringList paths = dataPaths();
    ASSERT_EQ(paths.size(), 1 + 30 + 2);
    EXPECT_EQ(paths.count(singlePath), 30);
    EXPECT_EQ(sorted(postedIds()), m_active);
}

// Killed in the middle of a pass (a post in hand): the next run sends everything that was not
// stored as sent, and the run after it nothing.
TEST_F(UploadProcesses, AKillInTheMiddleOfAPassLosesNothing)
{
    // Request 4 is the second batch's post (login, batch, login, batch).
    m_service->peer().send(QStringLiteral("fault 4 slow:20000"));
    QProcess& teamlink = start();
    ASSERT_TRUE(waitUntil([this] { return lastRequest() >= 4; }));
    ::kill(pid_t(teamlink.processId()), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return teamlink.state() == QProcess::NotRunning; }));
    EXPECT_TRUE(storedTime().isEmpty());

    const int mark = lastRequest();
    runOnePass();
    const QStringList posted = postedIds(0, false);
    const QSet<QString> everything(posted.begin(), posted.end());
    for (const QString& id : std::as_const(m_active))
        EXPECT_TRUE(everything.contains(id)) << id.toStdString();
    EXPECT_EQ(sorted(postedIds(mark)), m_active) << "nothing was stored as sent before the kill";
    const int steady = lastRequest();
    runOnePass();
    EXPECT_TRUE(dataPaths(steady).isEmpty());
}

// The console's stop during an upload ends the run after the post in hand: nothing more is
// posted, the time is not stored, and the next run sends what was not stored as sent.
TEST_F(UploadProcesses, TheConsolesStopDuringAnUploadEndsTheRunAfterThePostInHand)
{
    m_service->peer().send(QStringLiteral("fault 2 slow:2000"));
    QProcess& teamlink = start();
    ASSERT_TRUE(waitUntil([this] { return lastRequest() >= 2; }));
    consoleStop();
    ASSERT_TRUE(waitUntil([&] { return teamlink.state() == QProcess::NotRunning; }));
    EXPECT_EQ(teamlink.exitCode(), 0);
    EXPECT_EQ(lastRequest(), 2) << "a post after the stop";
    const QString log = m_folder.logText();
    EXPECT_EQ(log.count(QStringLiteral(">>> User Cancelled the program (From Console (Wait Cancel Action))")), 1);
    EXPECT_TRUE(log.trimmed().endsWith(QStringLiteral("Crewlink Ended as Expected"))) << log.toStdString();
    EXPECT_TRUE(storedTime().isEmpty());

    const int mark = lastRequest();
    runOnePass();
    EXPECT_EQ(sorted(postedIds(mark)), m_active);
}

// The console's stop during the idle wait ends the run (and the program) without another post.
TEST_F(UploadProcesses, TheConsolesStopDuringTheIdleWaitEndsTheRun)
{
    for (const char* message : {"KAJ_MAVO_End_EmployeeHandler_Wait", "KAJ_MAVO_End_EmployeeHandler_Now"}) {
        SCOPED_TRACE(message);
        const int before = passesEnded();
        QProcess& teamlink = start();
        ASSERT_TRUE(waitUntil([&] { return passesEnded() > before; }));
        const int mark = lastRequest();
        consoleStop(message);
        ASSERT_TRUE(waitUntil([&] { return teamlink.state() == QProcess::NotRunning; }));
        EXPECT_EQ(teamlink.exitCode(), 0);
        EXPECT_EQ(lastRequest(), mark);
        EXPECT_TRUE(m_folder.logText().trimmed().endsWith(QStringLiteral("Crewlink Ended as Expected")));
    }
}

// The daily restart through the real Bootwarden, ten times in a row: the eleventh instance
// runs with the first one's command line, blanks and quotes intact.
TEST_F(UploadProcesses, TheScheduledRestartKeepsTheCommandLineThroughTenRestarts)
{
    m_folder.installProgram(QStringLiteral(BOOTWARDEN_PATH), QStringLiteral("Bootwarden"));
    const QString yesterday = QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyy.MM.dd"));
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy.MM.dd"));
    const QString mavoIni = m_folder.mavoIni();
    SetIniStr(mavoIni, QStringLiteral("Setup"), QStringLiteral("EmpSyncReStartTime"), QStringLiteral("00:00"));
    SetIniStr(mavoIni, QStringLiteral("Setup"), QStringLiteral("EmpSyncReStartLastDate"), yesterday);
    const QStringList arguments{QStringLiteral("http://ulex example/api"), QStringLiteral("say \"hi\" to 'them'")};

    const QString restartLine =
        QStringLiteral(">>> Restarting program at scheduled time to Clean up and renew process");
    start(arguments);
    for (int restart = 1; restart <= 10; ++restart) {
        SCOPED_TRACE(restart);
        // Each instance stores today as its last restart date; the test puts yesterday back
        // while Bootwarden waits, so that the next instance restarts too (not after the tenth).
        ASSERT_TRUE(waitUntil([&] {
            return int(m_folder.logText().count(restartLine)) >= restart
                   && GetIniStr(mavoIni, QStringLiteral("Setup"), QStringLiteral("EmpSyncReStartLastDate")) == today;
        })) << m_folder.logText().toStdString();
        if (restart < 10)
            SetIniStr(mavoIni, QStringLiteral("Setup"), QStringLiteral("EmpSyncReStartLastDate"), yesterday);
    }
    // The eleventh instance: it runs its pass and stays.
    ASSERT_TRUE(waitUntil([&] {
        return int(m_folder.logText().count(QStringLiteral("Crewlink Started"))) == 11 && passesEnded() == 11;
    })) << m_folder.logText().toStdString();
    bus::WindowInfo running;
    ASSERT_TRUE(waitUntil([&] {
        for (const bus::WindowInfo& window : bus::windows())
            if (window.className == windowClass && window.caption == caption)
                running = window;
        return running.pid != 0;
    }));
    QStringList argv =
        QString::fromLocal8Bit(testing_support::readFile(QStringLiteral("/proc/%1/cmdline").arg(running.pid)))
            .split(QLatin1Char('\0'));
    if (!argv.isEmpty() && argv.last().isEmpty())
        argv.removeLast();
    EXPECT_EQ(argv, QStringList{m_program} + arguments);
    EXPECT_EQ(m_folder.logText().count(restartLine), 10);
    EXPECT_EQ(m_folder.logText().count(QStringLiteral("Crewlink Ended as Expected")), 10);
    // Only the first instance had anything to send.
    EXPECT_EQ(postedIds(), m_active);

    consoleStop();
    EXPECT_TRUE(waitUntil([&] { return bus::findWindow(windowClass, caption) == 0; }));
}

} // namespace
