// The log viewer on a large log: how soon its first screen shows, how long until the whole
// file is read, and the memory it holds, beside a plain read of the same file into memory
// (QFile::readAll) measured in the same run, each with its target.
//
//   bench_log_viewer [megabytes] [rounds]
//
// Runs offscreen unless a platform is chosen (QT_QPA_PLATFORM). The log (default 50 MB) is made
// of lines as Teamlink writes them. Each round opens the viewer as Teamlink does (maximised),
// in a fresh process of its own so that memory figures do not carry over; the figures of every
// round are printed.
#include "logging/view_log_form.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr double firstPaintTarget = 0.3; // seconds
constexpr double memoryTarget = 2.0;     // times the file's size

qint64 statusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

void makeLog(const QString& path, qint64 bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QByteArray chunk;
    for (qint64 id = 1; file.size() + chunk.size() < bytes; ++id) {
        chunk += "[Fri 15Mar2024 14:25:30] Get NUV Employee Data to Update ULEX: Emp ID [" + QByteArray::number(id)
                 + "] Last" + QByteArray::number(id) + ", First" + QByteArray::number(id) + "\r\n";
        if (chunk.size() > (1 << 20)) {
            file.write(chunk);
            chunk.clear();
        }
    }
    file.write(chunk);
}

// Paint events reaching the view's viewport.
class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// One round in this process: prints "firstPaint loaded rssGrowthKb peakGrowthKb plainReadSeconds".
int oneRound(const QString& path)
{
    const qint64 rss0 = statusKb("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    TZViewLogForm form;
    form.ViewerFileName = path;
    form.ViewerHdg1 = QStringLiteral("Normal Log");
    form.setWindowState(form.windowState() | Qt::WindowMaximized);
    PaintWatch watch;
    auto* view = form.findChild<QAbstractScrollArea*>(QStringLiteral("Viewer1"));
    view->viewport()->installEventFilter(&watch);
    form.show();
    while (!watch.painted)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    const double firstPaint = clock.nsecsElapsed() / 1e9;
    while (form.isLoading())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const double loaded = clock.nsecsElapsed() / 1e9;
    const qint64 rss = statusKb("VmRSS:") - rss0;
    const qint64 peak = statusKb("VmHWM:") - rss0;
    QElapsedTimer plainClock;
    plainClock.start();
    qint64 plainBytes = 0;
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        plainBytes = file.readAll().size();
    }
    const double plainSeconds = plainClock.nsecsElapsed() / 1e9;

    std::printf("%.4f %.4f %lld %lld %.4f %lld\n", firstPaint, loaded, qlonglong(rss), qlonglong(peak), plainSeconds,
                qlonglong(plainBytes));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == QLatin1String("--round"))
        return oneRound(args.at(2));

    const qint64 megabytes = args.size() > 1 ? qMax(1, args.at(1).toInt()) : 50;
    const int rounds = args.size() > 2 ? qMax(1, args.at(2).toInt()) : 3;
    QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/CwHn_Current_240315142530_Fri_15Mar2024_Normal.Log");
    makeLog(path, megabytes * 1024 * 1024);
    const double fileKb = QFile(path).size() / 1024.0;
    std::printf("Log viewer on a %.1f MB log, beside a plain read of the file into memory\n", fileKb / 1024);
    std::printf("  %-8s %12s %12s %14s %14s %12s\n", "round", "first paint", "all read", "RSS held", "RSS peak",
                "plain read");
    for (int round = 1; round <= rounds; ++round) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--round"), path});
        if (!child.waitForFinished(300000) || child.exitCode() != 0) {
            std::fprintf(stderr, "round %d failed: %s\n", round, child.readAllStandardError().constData());
            return 1;
        }
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
        if (figures.size() < 6) {
            std::fprintf(stderr, "round %d gave no figures\n", round);
            return 1;
        }
        const double firstPaint = figures.at(0).toDouble();
        const double loaded = figures.at(1).toDouble();
        const double held = figures.at(2).toDouble();
        const double peak = figures.at(3).toDouble();
        const double plain = figures.at(4).toDouble();
        std::printf("  %-8d %10.3f s %10.3f s %7.0f MB %4.2fx %7.0f MB %4.2fx %10.3f s\n", round, firstPaint, loaded,
                    held / 1024, held / fileKb, peak / 1024, peak / fileKb, plain);
    }
    std::printf("  targets: first paint < %.1f s; memory held and peak < %.1fx the file\n", firstPaintTarget,
                memoryTarget);
    return 0;
}
