// Memory and processor time while a ULEX service floods the header of every reply, and how
// soon Teamlink ends when the console asks it to meanwhile.
//
//   bench_flood [seconds]     (default 60)
//
// The flooding service is the fake ULEX service as a process of its own ("fault *
// headerflood:0": every reply's header goes on for ever, as fast as the client takes it), so the
// flood goes on whatever the client does; a healthy one, also a process of its own, takes the
// requests in between. Figures of a process are read from /proc: resident memory (VmRSS) and
// processor time (user and system).
//
// 1. The ULEX client in this process, busy: every 100 ms a login to the flooding service (it
//    fails at once), then a login and an employee post to the healthy one.
// 2. The ULEX client in this process, idle after one flooded login: whatever goes on reading
//    the flood shows here.
// 3. Teamlink, the real program, in an installed folder whose ULEX URL is the flooding service:
//    its figures over the same time, then the console's Abort (the end-now message, twice 500 ms
//    apart, as the console sends it) and the time from the first message until the process has
//    ended.
// 4. The same Abort while Teamlink's login waits on a service that never answers (a request
//    under way, its time-out 30 s away).
#include "common/waits.h"
#include "platform/bus/bus.h"
#include "settings/glb/ulex_login.h"
#include "teamlink/ulex_client.h"
#include "tests/fixtures/program_folder.h"
#include "tests/fixtures/ulex_service_process.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

const QString user = QStringLiteral("bench");
const QString password = QStringLiteral("bench-pw");
const QString emp7 = QStringLiteral("{\"landLineCallInId\":\"7\",\"firstName\":\"Ann\"}");

struct Sample {
    double rssMb = 0;
    double cpuS = 0;
};

// Resident memory and processor time of process `pid` ("self" for this one).
Sample sampleOf(const QString& pid)
{
    Sample s;
    const QByteArray status = testing_support::readFile(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QByteArray& line : status.split('\n'))
        if (line.startsWith("VmRSS:"))
            s.rssMb = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    // The fields after the command's name (which may hold blanks): utime and stime are the
    // 12th and 13th of them.
    const QByteArray stat = testing_support::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    s.cpuS = (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
    return s;
}

// Samples `pid` once a second for `seconds` while `work` runs between samples (or idles).
struct Series {
    Sample first;
    Sample tenth; // after the first 10 s (or the last sample, when shorter)
    Sample last;
    double peakRssMb = 0;
};

Series watch(const QString& pid, int seconds, const std::function<void()>& work)
{
    Series series;
    series.first = sampleOf(pid);
    series.peakRssMb = series.first.rssMb;
    QElapsedTimer clock;
    clock.start();
    for (int second = 1; second <= seconds; ++second) {
        while (clock.elapsed() < second * 1000LL) {
            if (work)
                work();
            else
                waits::pumpUntil([] { return false; }, second * 1000LL - clock.elapsed(), 1000);
        }
        const Sample now = sampleOf(pid);
        series.peakRssMb = std::max(series.peakRssMb, now.rssMb);
        series.last = now;
        if (second <= 10)
            series.tenth = now;
    }
    return series;
}

void print(const char* what, const Series& s, int seconds)
{
    std::printf("%s\n  resident memory: %.1f MB at the start, %.1f MB after 10 s, %.1f MB at the end, %.1f MB at "
                "most\n  processor time: %.2f s in %d s (%.1f%% of one core)\n",
                what, s.first.rssMb, s.tenth.rssMb, s.last.rssMb, s.peakRssMb, s.last.cpuS - s.first.cpuS, seconds,
                100.0 * (s.last.cpuS - s.first.cpuS) / seconds);
}

// Teamlink in an installed folder whose service is `service`; the process once its first login
// went out.
class TeamlinkRun {
public:
    explicit TeamlinkRun(fixtures::UlexServiceProcess& service) : m_service(service)
    {
        m_folder.setUlex(service.url(), user, password);
        m_folder.setOneEmployee();
        m_folder.write();
        const QString program = m_folder.installProgram(QStringLiteral(TEAMLINK_PATH), QStringLiteral("Teamlink"));
        m_requestsBefore = requests();
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(program, {});
        m_process.waitForStarted(30000);
    }
    ~TeamlinkRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    int requests() { return m_service.peer().send(QStringLiteral("count")).section(QLatin1Char(' '), 1).toInt(); }
    bool waitForLogin()
    {
        return waits::pumpUntil([&] { return requests() > m_requestsBefore; }, 30000, 50)
               && waits::pumpUntil([&] { return bus::findWindow(windowClass, caption) != 0; }, 30000, 50);
    }
    QString pid() const { return QString::number(m_process.processId()); }
    int madeRequests() { return requests() - m_requestsBefore; }

    // Milliseconds from the first message until the process has ended; -1 when it has not
    // within 60 s.
    qint64 endByConsole()
    {
        const bus::WindowHandle window = bus::findWindow(windowClass, caption);
        const quint16 id = bus::registerMessage(QStringLiteral("KAJ_MAVO_End_EmployeeHandler_Now"));
        QElapsedTimer clock;
        clock.start();
        bus::postMessage(window, id, 0, 77);
        waits::pumpUntil([&] { return m_process.state() == QProcess::NotRunning; }, 500, 10);
        if (m_process.state() != QProcess::NotRunning)
            bus::postMessage(window, id, 0, 77);
        return waitForEnd(clock);
    }

private:
    qint64 waitForEnd(const QElapsedTimer& clock)
    {
        return waits::pumpUntil([&] { return m_process.state() == QProcess::NotRunning; }, 60000, 5) ? clock.elapsed()
                                                                                                     : -1;
    }

    const QString windowClass = QStringLiteral("TEmpHandlerMainForm");
    const QString caption = QStringLiteral("MAVO - Crewlink");
    fixtures::UlexServiceProcess& m_service;
    fixtures::ProgramFolder m_folder;
    QProcess m_process;
    int m_requestsBefore = 0;
};

QString endText(qint64 ms)
{
    return ms < 0 ? QStringLiteral("not within 60 s") : QStringLiteral("%1 ms").arg(ms);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/mavo-bench-XXXXXX"));
    testing_support::usePrivateFolders(home.path());
    QCoreApplication application(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 60;

    fixtures::UlexServiceProcess flooding(home.path() + QStringLiteral("/flooding.jsonl"), user, password);
    fixtures::UlexServiceProcess healthy(home.path() + QStringLiteral("/healthy.jsonl"), user, password);
    if (flooding.url().isEmpty() || healthy.url().isEmpty()) {
        std::fprintf(stderr, "the fake ULEX service did not start\n");
        return 1;
    }
    flooding.peer().send(QStringLiteral("fault * headerflood:0"));
    GlbUserName = user;
    GlbPassword = password;
    GlbTencyName = QStringLiteral("default");
    std::printf("A ULEX service floods the header of every reply for ever (%d s per figure).\n\n", seconds);

    // 1. Busy.
    int flooded = 0;
    int floodedFailedAtOnce = 0;
    int healthyGood = 0;
    qint64 longestFloodedMs = 0;
    qint64 longestHealthyMs = 0;
    QElapsedTimer pace;
    pace.start();
    const Series busy = watch(QStringLiteral("self"), seconds, [&] {
        QString text;
        QElapsedTimer one;
        GLbUrlWeb = flooding.url();
        one.start();
        const bool floodedGood = GetToken(text);
        longestFloodedMs = std::max(longestFloodedMs, one.elapsed());
        ++flooded;
        floodedFailedAtOnce += !floodedGood && text.contains(QLatin1String("had a header of more than 64 KB")) ? 1 : 0;
        GLbUrlWeb = healthy.url();
        one.restart();
        const bool loginGood = GetToken(text);
        longestHealthyMs = std::max(longestHealthyMs, one.elapsed());
        healthyGood += loginGood && postEmployee(GLbUrlWeb, emp7, text, true) ? 1 : 0;
        const qint64 next = (pace.elapsed() / 100 + 1) * 100;
        waits::pumpUntil([] { return false; }, std::max<qint64>(1, next - pace.elapsed()), 100);
    });
    print("1. The ULEX client, a flooded login every 100 ms, a login and a post to a healthy service between:", busy,
          seconds);
    std::printf("  flooded logins: %d, failed at once with the header text: %d, longest %lld ms\n"
                "  healthy logins and posts that went through: %d, longest healthy login %lld ms\n\n",
                flooded, floodedFailedAtOnce, static_cast<long long>(longestFloodedMs), healthyGood,
                static_cast<long long>(longestHealthyMs));

    // 2. Idle after one flooded login.
    GLbUrlWeb = flooding.url();
    QString text;
    GetToken(text);
    const Series idle = watch(QStringLiteral("self"), seconds, {});
    print("2. The ULEX client idle after a flooded login:", idle, seconds);
    std::printf("\n");

    // 3. Teamlink.
    {
        TeamlinkRun teamlink(flooding);
        if (!teamlink.waitForLogin()) {
            std::fprintf(stderr, "Teamlink did not log in\n");
            return 1;
        }
        const Series program = watch(teamlink.pid(), seconds, {});
        print("3. Teamlink, its service flooding:", program, seconds);
        std::printf("  logins it made: %d\n", teamlink.madeRequests());
        std::printf("  the console's Abort: ended %s after the first message\n",
                    qPrintable(endText(teamlink.endByConsole())));
    }
    flooding.peer().send(QStringLiteral("fault * hang"));
    {
        TeamlinkRun teamlink(flooding);
        teamlink.waitForLogin();
        waits::pumpUntil([] { return false; }, 1000, 100);
        std::printf("\n4. Teamlink, its login waiting on a service that never answers (30 s time-out):\n"
                    "  the console's Abort: ended %s after the first message\n",
                    qPrintable(endText(teamlink.endByConsole())));
    }
    return 0;
}
