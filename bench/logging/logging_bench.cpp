// Cost per logged line of the loggers in each mode, beside a plain append of the same bytes
// to the same file (open, write, close per line), as a ratio.
//
//   bench_logging [lines] [folder]
//
// The folder defaults to a temporary folder (give one on the disk of interest: tmpfs and a
// real disk differ a lot).
#include "logging/line_format.h"
#include "logging/single_file_logger.h"
#include "logging/tz_logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace {

struct Mode {
    const char* name;
    bool batches;
    int batchSize;
    qint32 sizeKb;
    qint32 count;
};

const QString message = QStringLiteral("Employee 000123 uploaded: batch 7 of 12, 30 records, response 200 OK from the service");

// The bytes a logger writes for one line (default stamp, level 0).
QByteArray lineBytes()
{
    return (logging::LineIndentedMsg(logging::StampLinesWithDataAndTimeMsg(message, true, false), liFour, ilRoot)
            + QStringLiteral("\r\n"))
        .toUtf8();
}

double plainAppendMicros(const QString& fileName, int lines)
{
    const QByteArray path = QFile::encodeName(fileName);
    const QByteArray bytes = lineBytes();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < lines; ++i) {
        const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            return -1;
        if (::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size()) {
            ::close(fd);
            return -1;
        }
        ::close(fd);
    }
    return double(timer.nsecsElapsed()) / 1000.0 / lines;
}

double timeMicros(int lines, const std::function<void()>& logOne)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < lines; ++i)
        logOne();
    return double(timer.nsecsElapsed()) / 1000.0 / lines;
}

void report(const char* logger, const char* mode, double micros, double plain)
{
    std::printf("%-20s %-34s %10.2f %10.2f %8.2f\n", logger, mode, micros, plain, plain > 0 ? micros / plain : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int lines = argc > 1 ? qMax(100, QString::fromLocal8Bit(argv[1]).toInt()) : 20000;
    QTemporaryDir temporary;
    const QString base = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temporary.path();

    const Mode modes[] = {
        {"immediate, limits 10240 KB / 100", false, 10, 10240, 100},
        {"immediate, no limits", false, 10, 0, 0},
        {"batches of 10, limits", true, 10, 10240, 100},
        {"batches of 100, limits", true, 100, 10240, 100},
    };

    std::printf("%d lines of %lld bytes, folder %s\n", lines, qlonglong(lineBytes().size()), qPrintable(base));
    std::printf("%-20s %-34s %10s %10s %8s\n", "logger", "mode", "us/line", "append", "ratio");
    int run = 0;
    for (const Mode& mode : modes) {
        const QString folder = base + QStringLiteral("/run%1").arg(++run);
        QDir().mkpath(folder);
        QString fileName;
        double micros = 0;
        {
            TzLogger logger;
            logger.SetFileNamePrefix(QStringLiteral("CwHn"));
            logger.SetFilePath(folder);
            logger.SetMaxAllowableFileSize(mode.sizeKb);
            logger.SetMaxFilesToKeep(mode.count);
            logger.SetFileUpdateInBatches(mode.batches);
            logger.SetFileUpdateBatchSize(mode.batchSize);
            logger.LogMsg(message, ilRoot);   // makes the files
            micros = timeMicros(lines, [&] { logger.LogMsg(message, ilRoot); });
            fileName = logger.NormalFullFileName();
        }
        report("TzLogger.LogMsg", mode.name, micros, plainAppendMicros(fileName, lines));
    }

    {
        const QString folder = base + QStringLiteral("/run%1").arg(++run);
        QDir().mkpath(folder);
        TzLogger logger;
        logger.SetFileNamePrefix(QStringLiteral("CwHn"));
        logger.SetFilePath(folder);
        logger.LogMsg(message, ilRoot);
        const double micros = timeMicros(lines, [&] { logger.LogErrorMsg(message, ilRoot); });
        // Two files per line: compare with two plain appends.
        report("TzLogger.LogErrorMsg", "immediate, limits (2 files)", micros,
               2 * plainAppendMicros(logger.NormalFullFileName(), lines));
    }

    {
        const QString folder = base + QStringLiteral("/run%1").arg(++run);
        QDir().mkpath(folder);
        TzSingleFileLogger logger;
        logger.SetFileNamePrefix(QStringLiteral("CwHn"));
        logger.SetFileNameSuffix(QStringLiteral("MemoryInfo"));
        logger.SetFilePath(folder);
        logger.SetMaxAllowableFileSize(10240);
        logger.LogMsg(message, ilRoot);
        const double micros = timeMicros(lines, [&] { logger.LogMsg(message, ilRoot); });
        report("TzSingleFileLogger", "immediate, limits 10240 KB / 100", micros,
               plainAppendMicros(logger.FullFileName(), lines));
    }
    return 0;
}
