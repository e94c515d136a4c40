// The suite's programs at rest, beside a plain Qt window measured in the same run (minimised,
// its label counting the seconds as Teamlink's idle wait does):
// Teamlink in its idle wait after a pass, MAVO and XVynEd with nothing to do. Each runs as a
// process of its own on an installed suite (offscreen, a private runtime folder and bus, the fake
// ULEX service for Teamlink's pass); once it is at rest and its threads have settled (Qt's
// pooled threads end after 30 s without work), its CPU time and its wake-ups (voluntary and
// involuntary context switches) are counted over a span of seconds, summed over its threads
// (/proc/<pid>/task/*/schedstat and status).
//
//   bench_idle [seconds] [folder of the built programs] [program names...]
//
// Default span 20 s; the programs default to the ones built with this bench (give another build
// folder, or "-", to measure another build: <folder>/teamlink/Teamlink, console/MAVO,
// editor/XVynEd); names (Teamlink, MAVO, XVynEd) choose some of them.
#include "tests/fixtures/program_folder.h"
#include "tests/fixtures/ulex_service_process.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMap>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <functional>

#include <unistd.h>

namespace {

constexpr double cpuTargetPercent = 0.1;
constexpr double wakeupTarget = 5.0; // "a few" a second
constexpr int settleMs = 35000;      // Qt's pooled threads end after 30 s without work
constexpr int settleTimeoutMs = 60000;

// What every thread of a process has used so far, by thread id: CPU time in nanoseconds
// (/proc/<pid>/task/<tid>/schedstat) and context switches (voluntary and involuntary).
struct ThreadUse {
    qint64 cpuNs = 0;
    qint64 switches = 0;
};
using Sample = QMap<QString, ThreadUse>;

Sample sample(qint64 pid)
{
    Sample s;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        ThreadUse use;
        QFile schedstat(tasks.filePath(task) + QStringLiteral("/schedstat"));
        if (schedstat.open(QIODevice::ReadOnly))
            use.cpuNs = schedstat.readAll().split(' ').value(0).toLongLong();
        QFile status(tasks.filePath(task) + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                use.switches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        s.insert(task, use);
    }
    return s;
}

struct Figures {
    double cpuPercent = -1;
    double wakeups = -1;
    int threads = 0;
};

// A thread that ends during the span takes its figures along: the span starts once the
// program's threads have settled (Qt's pooled threads end after 30 s without work).
Figures measure(qint64 pid, int seconds)
{
    const Sample before = sample(pid);
    QElapsedTimer clock;
    clock.start();
    QThread::sleep(unsigned(seconds));
    const Sample after = sample(pid);
    const double elapsed = clock.nsecsElapsed() / 1e9;
    if (before.isEmpty() || after.isEmpty())
        return {};
    qint64 cpuNs = 0;
    qint64 switches = 0;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const ThreadUse start = before.value(it.key());
        cpuNs += it->cpuNs - start.cpuNs;
        switches += it->switches - start.switches;
    }
    return {double(cpuNs) / 1e9 / elapsed * 100, double(switches) / elapsed, int(after.size())};
}

// Waits until the process has kept the same threads for `quietMs`.
void waitForSettledThreads(qint64 pid, int quietMs, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer quiet;
    quiet.start();
    QStringList threads = sample(pid).keys();
    while (quiet.elapsed() < quietMs && clock.elapsed() < timeoutMs) {
        QThread::msleep(250);
        const QStringList now = sample(pid).keys();
        if (now != threads) {
            threads = now;
            quiet.restart();
        }
    }
}

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(100);
    }
    return true;
}

void line(const char* what, const Figures& program, const Figures& plain)
{
    std::printf("  %-24s %8.3f %% %8.3f %%  ratio %6.2f   %8.2f/s %8.2f/s  ratio %6.2f   %3d %3d\n", what,
                program.cpuPercent, plain.cpuPercent, plain.cpuPercent > 0 ? program.cpuPercent / plain.cpuPercent : 0,
                program.wakeups, plain.wakeups, plain.wakeups > 0 ? program.wakeups / plain.wakeups : 0,
                program.threads, plain.threads);
}

// The baseline: a plain Qt main window, minimised, whose label counts the seconds as
// Teamlink's idle wait does (once a second, the same text).
int plainWindow()
{
    QMainWindow window;
    auto* label = new QLabel;
    window.setCentralWidget(label);
    window.resize(760, 520);
    window.showMinimized();
    int seconds = 0;
    QTimer countdown;
    QObject::connect(&countdown, &QTimer::timeout, [&] {
        label->setText(
            QStringLiteral("%1 of 600 seconds elapsed so far waiting for next scheduled activity").arg(++seconds));
    });
    countdown.start(1000);
    return QApplication::exec();
}

class Program {
public:
    Program(const QString& path, const QString& folder, const QProcessEnvironment& environment)
    {
        m_process.setProcessEnvironment(environment);
        m_process.setWorkingDirectory(folder);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(path, {});
        m_process.waitForStarted(30000);
    }
    ~Program()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--plain-window") == 0) {
        QApplication app(argc, argv);
        return plainWindow();
    }
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int seconds = args.size() > 1 ? qMax(1, args.at(1).toInt()) : 20;
    const QString built = args.size() > 2 && args.at(2) != QLatin1String("-")
                              ? QDir(args.at(2)).absolutePath() + QLatin1Char('/')
                              : QString();
    const QStringList chosen = args.mid(3);
    auto measured = [&chosen](const char* name) { return chosen.isEmpty() || chosen.contains(QLatin1String(name)); };
    const QString teamlink =
        built.isEmpty() ? QStringLiteral(TEAMLINK_PATH) : built + QStringLiteral("teamlink/Teamlink");
    const QString mavo = built.isEmpty() ? QStringLiteral(MAVO_PATH) : built + QStringLiteral("console/MAVO");
    const QString xvyned = built.isEmpty() ? QStringLiteral(XVYNED_PATH) : built + QStringLiteral("editor/XVynEd");

    fixtures::ProgramFolder folder;
    fixtures::UlexServiceProcess service(folder.root() + QStringLiteral("/ulex-requests.jsonl"),
                                         QStringLiteral("idle.desk"), QStringLiteral("idle-pw"));
    if (service.url().isEmpty()) {
        std::fprintf(stderr, "the fake service did not start\n");
        return 1;
    }
    service.configure(folder);
    folder.setOneEmployee();
    folder.write();
    const QString teamlinkPath = folder.installProgram(teamlink, QStringLiteral("Teamlink"));
    const QString mavoPath = folder.installProgram(mavo, QStringLiteral("MAVO"));
    const QString xvynedPath = folder.installProgram(xvyned, QStringLiteral("XVynEd"));
    QProcessEnvironment environment = testing_support::environmentWithRuntime(folder.root() + QStringLiteral("/home"),
                                                                              folder.root() + QStringLiteral("/run"));
    QDir().mkpath(folder.root() + QStringLiteral("/home"));
    QDir().mkpath(folder.root() + QStringLiteral("/run"));
    QFile::setPermissions(folder.root() + QStringLiteral("/run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    std::printf("The programs at rest for %d s, beside a plain Qt window counting seconds (platform %s)\n", seconds,
                qPrintable(environment.value(QStringLiteral("QT_QPA_PLATFORM"))));
    std::printf("  %-24s %10s %10s  %12s %10s %10s  %12s %3s\n", "", "CPU", "plain", "", "wake-ups", "plain", "threads",
                "");

    Figures plain;
    {
        QProcess baseline;
        baseline.setProcessEnvironment(environment);
        baseline.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--plain-window")});
        baseline.waitForStarted(30000);
        QThread::sleep(3);
        waitForSettledThreads(baseline.processId(), settleMs, settleTimeoutMs);
        plain = measure(baseline.processId(), seconds);
        baseline.kill();
        baseline.waitForFinished(10000);
    }

    if (measured("Teamlink")) {
        Program program(teamlinkPath, folder.programDir(), environment);
        // At rest once the first pass has ended and its idle wait has begun.
        const bool rest = waitFor(
            [&] {
                return folder.logText().contains(QStringLiteral("Process ended... waiting for the next Process"))
                       || !program.running();
            },
            60000);
        waitForSettledThreads(program.pid(), settleMs, settleTimeoutMs);
        if (!rest || !program.running())
            std::printf("  Teamlink did not come to rest\n");
        else
            line("Teamlink, idle wait", measure(program.pid(), seconds), plain);
    }
    for (const auto& [name, path] : {std::pair{"MAVO", mavoPath}, std::pair{"XVynEd", xvynedPath}}) {
        if (!measured(name))
            continue;
        Program program(path, folder.programDir(), environment);
        QThread::sleep(5);
        waitForSettledThreads(program.pid(), settleMs, settleTimeoutMs);
        if (!program.running())
            std::printf("  %s: the program ended\n", name);
        else
            line(qPrintable(QString::fromLatin1(name) + QStringLiteral(", nothing to do")),
                 measure(program.pid(), seconds), plain);
    }
    std::printf("  targets: CPU < %.1f %% of a core, at most a few (%.0f) wake-ups a second\n", cpuTargetPercent,
                wakeupTarget);
    return 0;
}
