// The program updater's two bounds, each beside a plain baseline measured in the same run:
//
//  - the window: an update of an archive of 10,000 entries (10,000 progress lines and some)
//    in the shown updater window, beside the same update run silently (no window), as a
//    ratio of wall times with its target (1.5);
//  - memory: the peak resident memory (VmHWM) of a process that installs a 300 MB archive,
//    beside that of the same process running a check only (no archive), with its target
//    (64 MB);
//  - the record of an interrupted update (--record): the wall time and peak memory of the
//    restore the updater runs when it starts (what its window does when it opens) for a record
//    that names far more files than the program folder holds, beside the same restore of a
//    record naming the folder's own files, with its targets.
//
//   bench_updater [entries] [archive MB] [folder]
//   bench_updater --record [names] [folder]
//
// The program folders go to the folder given, by default /dev/shm when there is one: every
// unpacked file is flushed to its disk before it takes its name, and on a shared machine's
// disk those waits swamp what the window costs; in memory the figure is the window's own.
//
// The update server is the loopback stand-in, in this process; the memory figures come from a
// child process (this program again) so that the server's own memory is not counted. Each
// round of the window figure times both runs one after the other, on fresh program folders,
// so that both see the same machine load; the times are the medians over the rounds (after one
// that warms up), the ratio the median of the rounds' own ratios. The window is drawn by the
// offscreen platform unless a display is given.
#include "tests/fakes/update_server/fake_update_server.h"
#include "updater/program_updater.h"
#include "updater/program_updater_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr double windowTarget = 1.5;     // wall time, shown window / silent run
constexpr qint64 memoryTargetKb = 65536; // peak of an update, whatever the archive's size
constexpr int rounds = 5;
constexpr double recordTargetSeconds = 5; // the restore of a record, whatever it names
constexpr qint64 recordTargetKb = 65536;  // its peak memory
const QString kNumber = QStringLiteral("06MAR2018A");
const QString kArchive = QStringLiteral("MAVOv7_Updates_06MAR2018A.zip");

QByteArray controlFile()
{
    return "[Release]\r\nUpdateNo=06MAR2018A\r\n[Test]\r\nUpdateNo=\r\nTestingEnabled=0\r\n";
}

// A program folder as installed: Version.ini and MAVO.INI naming the server.
QString makeProgramFolder(const QString& parent, const QString& name, const QString& server)
{
    const QString dir = parent + QLatin1Char('/') + name + QLatin1Char('/');
    QDir().mkpath(dir);
    QFile version(dir + QStringLiteral("Version.ini"));
    if (version.open(QIODevice::WriteOnly))
        version.write("[VERSION]\r\nUpdateNo=20180305A\r\n");
    QFile settings(dir + QStringLiteral("MAVO.INI"));
    if (settings.open(QIODevice::WriteOnly))
        settings.write("[Setup]\r\nAutoUpdatesServer=" + server.toUtf8() + "\r\n");
    return dir;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2)
                                          : QStringLiteral("?");
}

// ---- The window ------------------------------------------------------------------------------

// One update of the published archive into a fresh folder; its wall time in ms, -1 on failure.
double timedUpdate(const QString& parent, const QString& name, const QString& server, bool window, int* lines)
{
    const UpdaterSetup setup = UpdaterSetup::fromFolder(makeProgramFolder(parent, name, server));
    QElapsedTimer clock;
    bool ok = false;
    if (window) {
        TfrmProgramUpdater form(nullptr, setup);
        form.show();
        QApplication::processEvents();
        form.updater().setAction(utDoReleaseUpdate);
        clock.start();
        ok = form.updater().RunUpdateAction();
        QApplication::processEvents(); // the last lines drawn
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        *lines = int(form.shownLines().size());
        return ok ? ms : -1;
    }
    TProgramUpdater updater(setup);
    updater.setShowScreen(false);
    updater.setAction(utDoReleaseUpdate);
    clock.start();
    ok = updater.RunUpdateAction();
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    *lines = int(updater.progressLines().size());
    return ok ? ms : -1;
}

QString workRoot;

void dropPlatformNoise(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // The offscreen platform says so for each window it cannot raise or size.
    if (message.startsWith(QLatin1String("This plugin does not support")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

bool windowBench(int entries)
{
    QTemporaryDir work(workRoot + QStringLiteral("/bench-updater-XXXXXX"));
    fakes::UpdateServer server;
    server.start();
    server.setFile(QStringLiteral("AutoUpdates.ini"), controlFile());
    QList<fakes::ZipEntry> zipEntries;
    for (int i = 0; i < entries; ++i)
        zipEntries.append({QStringLiteral("lib%1/file%2.dll").arg(i / 100).arg(i), QByteArray::number(i)});
    server.setFile(kArchive, fakes::buildZip(zipEntries));

    std::vector<double> silent, shown, ratios;
    int silentLines = 0, shownLines = 0;
    for (int round = 0; round <= rounds; ++round) { // round 0 warms up
        const double a =
            timedUpdate(work.path(), QStringLiteral("s%1").arg(round), server.baseUrl(), false, &silentLines);
        const double b =
            timedUpdate(work.path(), QStringLiteral("w%1").arg(round), server.baseUrl(), true, &shownLines);
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "an update failed\n");
            return false;
        }
        if (round > 0) {
            silent.push_back(a);
            shown.push_back(b);
            ratios.push_back(b / a);
            std::printf("  round %d: silent %.0f ms, window %.0f ms (%.2fx)\n", round, a, b, b / a);
        }
        QDir(work.path() + QStringLiteral("/s%1").arg(round)).removeRecursively();
        QDir(work.path() + QStringLiteral("/w%1").arg(round)).removeRecursively();
    }
    const double ratio = median(ratios);
    std::printf("window: %d entries, %d lines shown (%d silent)\n", entries, shownLines, silentLines);
    std::printf("  silent run (baseline) %.0f ms, shown window %.0f ms: %.2fx (rounds %.2f-%.2fx; target at most "
                "%.1fx) %s\n",
                median(silent), median(shown), ratio, *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()), windowTarget,
                ratio <= windowTarget ? "met" : "MISSED");
    return true;
}

// ---- Memory ----------------------------------------------------------------------------------

qint64 peakKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// In the child: puts back the files of the interrupted update whose record is in the folder, as
// the updater window does when it opens, and prints the result, its peak memory (KB), its wall
// time (ms) and the number of its progress lines.
int restoreChild(const QString& folder)
{
    TProgramUpdater updater(UpdaterSetup::fromFolder(folder));
    updater.setShowScreen(false);
    QElapsedTimer clock;
    clock.start();
    const bool ok = updater.RestoreInterruptedUpdate();
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    std::printf("%s %lld %.0f %lld\n", ok ? "ok" : "failed", static_cast<long long>(peakKb()), ms,
                static_cast<long long>(updater.progressLines().size()));
    return 0;
}

// In the child: runs the action on the folder and prints its peak memory.
int child(const QString& action, const QString& folder)
{
    if (action == QLatin1String("restore"))
        return restoreChild(folder);
    TProgramUpdater updater(UpdaterSetup::fromFolder(folder));
    updater.setShowScreen(false);
    updater.setAction(action == QLatin1String("update") ? utDoReleaseUpdate : utCheckForUpdates);
    const bool ok = updater.RunUpdateAction();
    const qint64 peak = peakKb();
    std::printf("%s %lld\n", ok ? "ok" : "failed", static_cast<long long>(peak));
    if (!ok)
        std::fprintf(stderr, "%s\n", qPrintable(updater.errorStr()));
    return ok ? 0 : 1;
}

// The child's peak memory in KB for the action, serving its requests meanwhile; -1 on failure.
qint64 childPeak(const QString& action, const QString& folder)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), action, folder});
    if (!process.waitForStarted(10000))
        return -1;
    while (process.state() != QProcess::NotRunning)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const QList<QByteArray> words = process.readAllStandardOutput().trimmed().split(' ');
    return words.value(0) == "ok" ? words.value(1).toLongLong() : -1;
}

bool memoryBench(qint64 archiveMB)
{
    QTemporaryDir work(workRoot + QStringLiteral("/bench-updater-XXXXXX"));
    fakes::UpdateServer server;
    server.start();
    server.setFile(QStringLiteral("AutoUpdates.ini"), controlFile());
    // One large program file, stored: the archive is as large as the file.
    const QString large = work.path() + QStringLiteral("/Large.bin");
    {
        QFile file(large);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        for (qint64 i = 0; i < block.size(); ++i)
            block[i] = char(i * 7919 % 251);
        for (qint64 mb = 0; mb < archiveMB; ++mb)
            file.write(block);
    }
    const QString archive = work.path() + QLatin1Char('/') + kArchive;
    if (!fakes::writeZipFile(archive, {{QStringLiteral("Large.bin"), {}, fakes::ZipEntry::File, -1, false, large}}))
        return false;
    QFile::remove(large);
    server.setFileFromDisk(kArchive, archive);

    const qint64 check =
        childPeak(QStringLiteral("check"), makeProgramFolder(work.path(), QStringLiteral("c"), server.baseUrl()));
    const QString folder = makeProgramFolder(work.path(), QStringLiteral("u"), server.baseUrl());
    const qint64 update = childPeak(QStringLiteral("update"), folder);
    if (check < 0 || update < 0) {
        std::fprintf(stderr, "a child run failed\n");
        return false;
    }
    std::printf("memory: an archive of %.0f MB (installed file %lld MB)\n",
                double(QFileInfo(archive).size()) / (1024 * 1024),
                static_cast<long long>(QFileInfo(folder + QStringLiteral("Large.bin")).size() / (1024 * 1024)));
    std::printf("  peak of a check (baseline) %.1f MB, peak of the update %.1f MB: %.2fx; target below %lld MB %s\n",
                check / 1024.0, update / 1024.0, double(update) / double(check),
                static_cast<long long>(memoryTargetKb / 1024), update < memoryTargetKb ? "met" : "MISSED");
    return true;
}

// ---- The record of an interrupted update -------------------------------------------------------

struct RestoreRun {
    bool ok = false;
    qint64 peakKb = -1;
    double ms = -1;
    qint64 lines = -1;
};

RestoreRun childRestore(const QString& folder)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--child"), QStringLiteral("restore"), folder});
    RestoreRun run;
    if (!process.waitForStarted(10000) || !process.waitForFinished(-1))
        return run;
    const QList<QByteArray> words = process.readAllStandardOutput().trimmed().split(' ');
    if (words.size() != 4)
        return run;
    run.ok = words.at(0) == "ok";
    run.peakKb = words.at(1).toLongLong();
    run.ms = words.at(2).toDouble();
    run.lines = words.at(3).toLongLong();
    return run;
}

// A program folder left by an update killed half-way: A.bin replaced and its backup there, and
// a record naming A.bin and `names` - 1 files the folder does not hold.
QString makeInterruptedFolder(const QString& parent, const QString& name, int names)
{
    const QString dir = makeProgramFolder(parent, name, QStringLiteral("http://127.0.0.1:9"));
    auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    // Compact, as a damaged or hand-made record may be: 1,000,000 names take about 12 MB.
    QByteArray record = "{\"added\":[],\"archive\":\"" + kArchive.toUtf8() + "\",\"backedUp\":[\"A.bin\"";
    for (int i = 1; i < names; ++i)
        record += ",\"n" + QByteArray::number(i).rightJustified(7, '0') + '"';
    record += "]}";
    if (!write(dir + QStringLiteral("A.bin"), "new A") || !write(dir + QStringLiteral("A.bin.upd_bak"), "old A")
        || !write(dir + QStringLiteral("MAVOv7_Updates_InProgress.json"), record))
        return QString();
    return dir;
}

bool recordBench(int names)
{
    QTemporaryDir work(workRoot + QStringLiteral("/bench-updater-XXXXXX"));
    const QString small = makeInterruptedFolder(work.path(), QStringLiteral("small"), 2);
    const QString huge = makeInterruptedFolder(work.path(), QStringLiteral("huge"), names);
    if (small.isEmpty() || huge.isEmpty())
        return false;
    const qint64 recordBytes = QFileInfo(huge + QStringLiteral("MAVOv7_Updates_InProgress.json")).size();
    const RestoreRun baseline = childRestore(small);
    const RestoreRun run = childRestore(huge);
    if (baseline.peakKb < 0 || run.peakKb < 0) {
        std::fprintf(stderr, "a child run failed\n");
        return false;
    }
    const bool back = QFile(huge + QStringLiteral("A.bin")).open(QIODevice::ReadOnly)
                      && QFile(huge + QStringLiteral("A.bin")).size() == 5
                      && !QFileInfo::exists(huge + QStringLiteral("A.bin.upd_bak"));
    std::printf("record: %d names in %.1f MB, of which the folder holds 1\n", names,
                double(recordBytes) / (1024 * 1024));
    std::printf("  a record of the folder's own files (baseline): %.0f ms, peak %.1f MB, %lld lines, %s\n", baseline.ms,
                baseline.peakKb / 1024.0, static_cast<long long>(baseline.lines),
                baseline.ok ? "settled" : "not settled");
    std::printf("  the large record: %.0f ms, peak %.1f MB, %lld lines, %s, A.bin %s\n", run.ms, run.peakKb / 1024.0,
                static_cast<long long>(run.lines), run.ok ? "settled" : "not settled",
                back ? "put back" : "NOT put back");
    std::printf("  targets: within %.0f s %s, below %lld MB %s\n", recordTargetSeconds,
                run.ms <= recordTargetSeconds * 1000 ? "met" : "MISSED", static_cast<long long>(recordTargetKb / 1024),
                run.peakKb < recordTargetKb ? "met" : "MISSED");
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && QByteArray(argv[1]) == "--child") {
        QCoreApplication app(argc, argv);
        return child(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(dropPlatformNoise);
    if (argc > 1 && QByteArray(argv[1]) == "--record") {
        const int names = argc > 2 ? QByteArray(argv[2]).toInt() : 1000000;
        workRoot = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QDir::tempPath();
        std::printf("program folders in %s; load average before: %s\n", qPrintable(workRoot),
                    qPrintable(loadAverage()));
        const bool ok = recordBench(names);
        std::printf("load average after: %s\n", qPrintable(loadAverage()));
        return ok ? 0 : 1;
    }
    const int entries = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    const qint64 archiveMB = argc > 2 ? QByteArray(argv[2]).toLongLong() : 300;
    workRoot = argc > 3                                             ? QString::fromLocal8Bit(argv[3])
               : QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm")
                                                                    : QDir::tempPath();
    std::printf("program folders in %s; load average before: %s\n", qPrintable(workRoot), qPrintable(loadAverage()));
    const bool ok = windowBench(entries) && memoryBench(archiveMB);
    std::printf("load average after: %s\n", qPrintable(loadAverage()));
    return ok ? 0 : 1;
}
