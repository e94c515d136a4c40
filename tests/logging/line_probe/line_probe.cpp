// Logs lines for a test that counts their system calls:
//   logging_line_probe <mode> <lines> <folder>
// Modes: "limits" (immediate, 1024 KB / 100 files), "no-limits", "count-only" (100 files),
// "batches" (of 10, with limits), "errors" (LogErrorMsg, with limits). The logger makes its
// files with a first line; the counted lines follow between two marks. The clock is fixed, so
// the wall clock's zone is never looked at.
#include "common/datetime.h"
#include "logging/tz_logger.h"
#include "tests/support/system_calls.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 4)
        return 2;
    const QString mode = arguments.at(1);
    const int lines = arguments.at(2).toInt();
    datetime::setNowFunction([] { return EncodeDateTime(2024, 3, 15, 14, 25, 30, 0); });

    TzLogger logger;
    logger.SetFileNamePrefix(QStringLiteral("CwHn"));
    logger.SetFilePath(arguments.at(3));
    const bool noSize = mode == QLatin1String("no-limits") || mode == QLatin1String("count-only");
    logger.SetMaxAllowableFileSize(noSize ? 0 : 1024);
    logger.SetMaxFilesToKeep(mode == QLatin1String("no-limits") ? 0 : 100);
    logger.SetFileUpdateInBatches(mode == QLatin1String("batches"));
    logger.SetFileUpdateBatchSize(10);
    const QString text = QStringLiteral("Employee 000123 uploaded: batch 7 of 12, 30 records");
    logger.LogMsg(text, ilRoot);

    system_calls::markSystemCalls();
    for (int i = 0; i < lines; ++i) {
        if (mode == QLatin1String("errors"))
            logger.LogErrorMsg(text, ilRoot);
        else
            logger.LogMsg(text, ilRoot);
    }
    system_calls::markSystemCalls();
    return 0;
}
