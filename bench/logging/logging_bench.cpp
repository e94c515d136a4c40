// Cost per logged line of the loggers in each mode, beside a plain append of the same bytes
// to the same file (open, write, close per line) measured in the same run, as a ratio with
// its target; and the system calls each line makes, counted, beside those its rules need.
//
//   bench_logging [lines] [folder]
//
// The folder defaults to a temporary folder (give one on the disk of interest: tmpfs and a
// real disk differ a lot). Times are the median of several rounds, each round timing the
// logger and the plain append one after the other, so that both see the same machine load.
// System calls are counted in a child process that this program traces (ptrace), between two
// marker calls around the logged lines; the timed runs are not traced.
#include "logging/line_format.h"
#include "logging/single_file_logger.h"
#include "logging/tz_logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const QString message = QStringLiteral("Employee 000123 uploaded: batch 7 of 12, 30 records, response 200 OK from the service");
constexpr int rounds = 7;
constexpr double target = 3.0;   // at most this many times a plain append

// The bytes a logger writes for one line (default stamp, level 0).
QByteArray lineBytes()
{
    return (logging::LineIndentedMsg(logging::StampLinesWithDataAndTimeMsg(message, true, false), liFour, ilRoot)
            + QStringLiteral("\r\n"))
        .toUtf8();
}

bool plainAppend(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return written;
}

// One way of logging a line, set up over its own folder. `files` are the files a line goes
// to: the plain append writes the same bytes to each of them.
struct Session {
    std::function<void()> logOne;
    QStringList files;
    std::shared_ptr<void> owner;
};

struct Mode {
    const char* logger;
    const char* name;
    double neededCalls;   // what the rules of the mode need per line
    std::function<Session(const QString& folder)> open;
};

Session tzLogger(const QString& folder, qint32 sizeKb, qint32 count, bool batches, int batchSize, bool errors)
{
    auto logger = std::make_shared<TzLogger>();
    logger->SetFileNamePrefix(QStringLiteral("CwHn"));
    logger->SetFilePath(folder);
    logger->SetMaxAllowableFileSize(sizeKb);
    logger->SetMaxFilesToKeep(count);
    logger->SetFileUpdateInBatches(batches);
    logger->SetFileUpdateBatchSize(batchSize);
    logger->LogMsg(message, ilRoot);   // makes the files
    Session session;
    session.files = {logger->NormalFullFileName()};
    if (errors) {
        session.files.append(logger->ErrorFullFileName());
        session.logOne = [raw = logger.get()] { raw->LogErrorMsg(message, ilRoot); };
    } else {
        session.logOne = [raw = logger.get()] { raw->LogMsg(message, ilRoot); };
    }
    session.owner = logger;
    return session;
}

Session singleFileLogger(const QString& folder)
{
    auto logger = std::make_shared<TzSingleFileLogger>();
    logger->SetFileNamePrefix(QStringLiteral("CwHn"));
    logger->SetFileNameSuffix(QStringLiteral("MemoryInfo"));
    logger->SetFilePath(folder);
    logger->SetMaxAllowableFileSize(10240);
    logger->LogMsg(message, ilRoot);
    Session session;
    session.files = {logger->FullFileName()};
    session.logOne = [raw = logger.get()] { raw->LogMsg(message, ilRoot); };
    session.owner = logger;
    return session;
}

// Per line: open, write and close of each file; a size limit adds one look at the file; a
// batch opens and closes once per batch.
std::vector<Mode> modes()
{
    return {
        {"TzLogger.LogMsg", "immediate, limits 10240 KB / 100", 4,
         [](const QString& f) { return tzLogger(f, 10240, 100, false, 10, false); }},
        {"TzLogger.LogMsg", "immediate, no limits", 3, [](const QString& f) { return tzLogger(f, 0, 0, false, 10, false); }},
        {"TzLogger.LogMsg", "batches of 10, limits", 1 + 1 + 2.0 / 10,
         [](const QString& f) { return tzLogger(f, 10240, 100, true, 10, false); }},
        {"TzLogger.LogMsg", "batches of 100, limits", 1 + 1 + 2.0 / 100,
         [](const QString& f) { return tzLogger(f, 10240, 100, true, 100, false); }},
        {"TzLogger.LogErrorMsg", "immediate, limits (2 files)", 8,
         [](const QString& f) { return tzLogger(f, 10240, 100, false, 10, true); }},
        {"TzSingleFileLogger", "immediate, limits 10240 KB / 100", 4, [](const QString& f) { return singleFileLogger(f); }},
    };
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Microseconds per line of the logger and of the plain append, the median of the rounds.
std::pair<double, double> timeMode(const Session& session, int lines)
{
    const QByteArray bytes = lineBytes();
    std::vector<QByteArray> paths;
    for (const QString& file : session.files)
        paths.push_back(QFile::encodeName(file));
    const int perRound = qMax(1, lines / rounds);
    std::vector<double> logged;
    std::vector<double> appended;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < perRound; ++i)
            session.logOne();
        logged.push_back(double(timer.nsecsElapsed()) / 1000.0 / perRound);
        timer.restart();
        for (int i = 0; i < perRound; ++i) {
            for (const QByteArray& path : paths) {
                if (!plainAppend(path, bytes))
                    return {-1, -1};
            }
        }
        appended.push_back(double(timer.nsecsElapsed()) / 1000.0 / perRound);
    }
    return {median(logged), median(appended)};
}

// ---- Counting system calls ------------------------------------------------------------------

const char* callName(long nr)
{
    static const std::map<long, const char*> names = {
        {SYS_read, "read"}, {SYS_write, "write"}, {SYS_close, "close"}, {SYS_openat, "openat"},
        {SYS_newfstatat, "newfstatat"}, {SYS_fstat, "fstat"}, {SYS_lseek, "lseek"}, {SYS_getdents64, "getdents64"},
        {SYS_ppoll, "ppoll"}, {SYS_futex, "futex"}, {SYS_renameat2, "renameat2"}, {SYS_unlinkat, "unlinkat"},
        {SYS_mkdirat, "mkdirat"}, {SYS_statx, "statx"}, {SYS_faccessat, "faccessat"}, {SYS_ftruncate, "ftruncate"},
        {SYS_uname, "uname"}, {SYS_mmap, "mmap"}, {SYS_munmap, "munmap"}, {SYS_brk, "brk"},
#ifdef SYS_faccessat2
        {SYS_faccessat2, "faccessat2"},
#endif
#ifdef SYS_open
        {SYS_open, "open"},
#endif
#ifdef SYS_stat
        {SYS_stat, "stat"},
#endif
#ifdef SYS_lstat
        {SYS_lstat, "lstat"},
#endif
#ifdef SYS_access
        {SYS_access, "access"},
#endif
#ifdef SYS_poll
        {SYS_poll, "poll"},
#endif
#ifdef SYS_rename
        {SYS_rename, "rename"},
#endif
#ifdef SYS_unlink
        {SYS_unlink, "unlink"},
#endif
    };
    const auto found = names.find(nr);
    return found == names.end() ? nullptr : found->second;
}

// The marker around the counted lines: a call nothing else in the logging makes.
void marker()
{
    ::syscall(SYS_getppid);
}

// In the traced child: sets the mode up, then logs `lines` lines between two markers.
int countedChild(int modeIndex, int lines, const QString& folder)
{
    QDir().mkpath(folder);
    if (modeIndex < 0) {
        const QByteArray path = QFile::encodeName(folder + QStringLiteral("/plain.Log"));
        const QByteArray bytes = lineBytes();
        plainAppend(path, bytes);
        marker();
        for (int i = 0; i < lines; ++i)
            plainAppend(path, bytes);
        marker();
        return 0;
    }
    const Session session = modes().at(size_t(modeIndex)).open(folder);
    marker();
    for (int i = 0; i < lines; ++i)
        session.logOne();
    marker();
    return 0;
}

// System calls per line of a mode (-1: the plain append), by name; empty when tracing fails.
std::map<QString, double> countCalls(int modeIndex, int lines, const QString& folder)
{
    const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
    const QByteArray mode = QByteArray::number(modeIndex);
    const QByteArray count = QByteArray::number(lines);
    const QByteArray where = QFile::encodeName(folder);
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0)
        return {};
    if (child == 0) {
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        const char* arguments[] = {self.constData(), "--count", mode.constData(), count.constData(), where.constData(), nullptr};
        ::execv(self.constData(), const_cast<char* const*>(arguments));
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status))
        return {};
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    std::map<long, long> calls;
    int markers = 0;
    int signal = 0;
    while (true) {
        if (::ptrace(PTRACE_SYSCALL, child, nullptr, signal) != 0)
            break;
        if (::waitpid(child, &status, 0) != child || WIFEXITED(status) || WIFSIGNALED(status))
            break;
        signal = 0;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            signal = WSTOPSIG(status);   // a signal of the child's own: pass it on
            continue;
        }
        __ptrace_syscall_info info {};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) <= 0 || info.op != PTRACE_SYSCALL_INFO_ENTRY)
            continue;
        const long nr = long(info.entry.nr);
        if (nr == SYS_getppid)
            ++markers;
        else if (markers == 1)
            ++calls[nr];
    }
    ::waitpid(child, &status, WNOHANG);
    if (markers < 2)
        return {};
    std::map<QString, double> perLine;
    for (const auto& [nr, n] : calls) {
        const char* name = callName(nr);
        perLine[name ? QString::fromLatin1(name) : QStringLiteral("#%1").arg(nr)] = double(n) / lines;
    }
    return perLine;
}

double total(const std::map<QString, double>& calls)
{
    double sum = 0;
    for (const auto& [name, n] : calls)
        sum += n;
    return sum;
}

QString describe(const std::map<QString, double>& calls)
{
    if (calls.empty())
        return QStringLiteral("(not counted: tracing refused)");
    QStringList parts;
    for (const auto& [name, n] : calls)
        parts << QStringLiteral("%1 %2").arg(name).arg(n, 0, 'g', 3);
    return parts.join(QStringLiteral(", "));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 5 && QByteArray(argv[1]) == "--count")
        return countedChild(QByteArray(argv[2]).toInt(), QByteArray(argv[3]).toInt(), QString::fromLocal8Bit(argv[4]));

    const int lines = argc > 1 ? qMax(100, QString::fromLocal8Bit(argv[1]).toInt()) : 20000;
    QTemporaryDir temporary;
    const QString base = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temporary.path();
    const int countedLines = qMin(lines, 2000);

    std::printf("%d lines of %lld bytes, folder %s\n", lines, qlonglong(lineBytes().size()), qPrintable(base));
    const auto appendCalls = countCalls(-1, countedLines, base + QStringLiteral("/counted-append"));
    std::printf("plain append: %.2f system calls per line (%s)\n\n", total(appendCalls), qPrintable(describe(appendCalls)));
    std::printf("%-20s %-34s %8s %8s %6s %6s  %s\n", "logger", "mode", "us/line", "append", "ratio", "target",
                "system calls per line (needed): counted");

    const std::vector<Mode> all = modes();
    int run = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        const Mode& mode = all[i];
        const QString folder = base + QStringLiteral("/run%1").arg(++run);
        QDir().mkpath(folder);
        std::pair<double, double> micros;
        {
            const Session session = mode.open(folder);
            micros = timeMode(session, lines);
        }
        const auto calls = countCalls(int(i), countedLines, base + QStringLiteral("/counted%1").arg(run));
        const double ratio = micros.second > 0 ? micros.first / micros.second : 0.0;
        std::printf("%-20s %-34s %8.2f %8.2f %6.2f %6.2f  %.2f (%.2f): %s\n", mode.logger, mode.name, micros.first,
                    micros.second, ratio, target, total(calls), mode.neededCalls, qPrintable(describe(calls)));
    }
    return 0;
}
