// Cost per logged line of the loggers in each mode, beside a plain append of the same bytes
// to the same file (open, write, close per line) measured in the same run, as a ratio with
// its target; and the system calls each line makes, counted, beside those its rules need.
//
//   bench_logging [lines] [folder]
//
// The folder defaults to a temporary folder (give one on the disk of interest: tmpfs and a
// real disk differ a lot). Each round times the logger and the plain append one after the
// other, so that both see the same machine load; the figures are the medians over the rounds
// (after one that warms up), the ratio the median of the rounds' own ratios.
// System calls are counted in a child process that this program traces (ptrace), between two
// marker calls around the logged lines; the timed runs are not traced.
#include "logging/line_format.h"
#include "logging/single_file_logger.h"
#include "logging/tz_logger.h"
#include "tests/support/system_calls.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

const QString message =
    QStringLiteral("Employee 000123 uploaded: batch 7 of 12, 30 records, response 200 OK from the service");
constexpr int rounds = 15;
constexpr double target = 3.0; // at most this many times a plain append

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
    double neededCalls; // what the rules of the mode need per line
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
    logger->LogMsg(message, ilRoot); // makes the files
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
        {"TzLogger.LogMsg", "immediate, no limits", 3,
         [](const QString& f) { return tzLogger(f, 0, 0, false, 10, false); }},
        {"TzLogger.LogMsg", "batches of 10, limits", 1 + 1 + 2.0 / 10,
         [](const QString& f) { return tzLogger(f, 10240, 100, true, 10, false); }},
        {"TzLogger.LogMsg", "batches of 100, limits", 1 + 1 + 2.0 / 100,
         [](const QString& f) { return tzLogger(f, 10240, 100, true, 100, false); }},
        {"TzLogger.LogErrorMsg", "immediate, limits (2 files)", 8,
         [](const QString& f) { return tzLogger(f, 10240, 100, false, 10, true); }},
        {"TzSingleFileLogger", "immediate, limits 10240 KB / 100", 4,
         [](const QString& f) { return singleFileLogger(f); }},
    };
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Timing {
    double logged; // microseconds per line, median of the rounds
    double appended;
    double ratio; // median of the rounds' own ratios
};

Timing timeMode(const Session& session, int lines)
{
    const QByteArray bytes = lineBytes();
    std::vector<QByteArray> paths;
    for (const QString& file : session.files)
        paths.push_back(QFile::encodeName(file));
    const int perRound = qMax(1, lines / rounds);
    std::vector<double> logged;
    std::vector<double> appended;
    std::vector<double> ratios;
    // Round 0 warms caches and the processor's clock up and is not counted.
    for (int round = 0; round <= rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < perRound; ++i)
            session.logOne();
        logged.push_back(double(timer.nsecsElapsed()) / 1000.0 / perRound);
        timer.restart();
        for (int i = 0; i < perRound; ++i) {
            for (const QByteArray& path : paths) {
                if (!plainAppend(path, bytes))
                    return {-1, -1, 0};
            }
        }
        appended.push_back(double(timer.nsecsElapsed()) / 1000.0 / perRound);
        ratios.push_back(logged.back() / appended.back());
        if (round == 0) {
            logged.clear();
            appended.clear();
            ratios.clear();
        }
    }
    return {median(logged), median(appended), median(ratios)};
}

// ---- Counting system calls ------------------------------------------------------------------

// In the traced child: sets the mode up, then logs `lines` lines between two markers.
int countedChild(int modeIndex, int lines, const QString& folder)
{
    QDir().mkpath(folder);
    if (modeIndex < 0) {
        const QByteArray path = QFile::encodeName(folder + QStringLiteral("/plain.Log"));
        const QByteArray bytes = lineBytes();
        plainAppend(path, bytes);
        system_calls::markSystemCalls();
        for (int i = 0; i < lines; ++i)
            plainAppend(path, bytes);
        system_calls::markSystemCalls();
        return 0;
    }
    const Session session = modes().at(size_t(modeIndex)).open(folder);
    system_calls::markSystemCalls();
    for (int i = 0; i < lines; ++i)
        session.logOne();
    system_calls::markSystemCalls();
    return 0;
}

// System calls per line of a mode (-1: the plain append), by name; empty when tracing fails.
std::map<QString, double> countCalls(int modeIndex, int lines, const QString& folder)
{
    const system_calls::Counts counts = system_calls::countSystemCalls(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--count"), QString::number(modeIndex), QString::number(lines), folder});
    std::map<QString, double> perLine;
    if (counts.traced) {
        for (const auto& [name, n] : counts.byName)
            perLine[name] = double(n) / lines;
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
    std::printf("plain append: %.2f system calls per line (%s)\n\n", total(appendCalls),
                qPrintable(describe(appendCalls)));
    std::printf("%-20s %-34s %8s %8s %6s %6s  %s\n", "logger", "mode", "us/line", "append", "ratio", "target",
                "system calls per line (needed): counted");

    const std::vector<Mode> all = modes();
    int run = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        const Mode& mode = all[i];
        const QString folder = base + QStringLiteral("/run%1").arg(++run);
        QDir().mkpath(folder);
        Timing timing{};
        {
            const Session session = mode.open(folder);
            timing = timeMode(session, lines);
        }
        const auto calls = countCalls(int(i), countedLines, base + QStringLiteral("/counted%1").arg(run));
        std::printf("%-20s %-34s %8.2f %8.2f %6.2f %6.2f  %.2f (%.2f): %s\n", mode.logger, mode.name, timing.logged,
                    timing.appended, timing.ratio, target, total(calls), mode.neededCalls, qPrintable(describe(calls)));
    }
    return 0;
}
