// The log viewer on large logs: how soon its first screen of text shows, how long until the
// whole file is read, how long a scroll to the end (down and right, each painted) and back to
// the start takes, and the memory it holds (resident now and at its peak), beside a plain read
// of the same file into memory (QFile::readAll) measured in the same run, each with its target.
//
//   bench_log_viewer [megabytes] [rounds] [cases]
//
// The cases (default all but huge, comma-separated):
//   lines    a log of lines as Teamlink writes them (default 50 MB, the first argument)
//   line20   one line of 20 MB
//   empty20  20 MB of empty lines (LF alone): 20 million lines
//   line500  one line of 500 MB (its file is made in a temporary folder and removed after)
//   tabs     one line of 100 KB of tabs
//   huge     40 GB of NUL bytes without a line end (a sparse file: it takes no room on the disk;
//            reading it to its end takes a while)
// Runs offscreen unless a platform is chosen (QT_QPA_PLATFORM). Each round opens the viewer as
// Teamlink does (maximised), in a fresh process of its own so that memory figures do not carry
// over; the figures of every round are printed.
#include "logging/text_file_view.h"
#include "logging/view_log_form.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr double firstPaintTarget = 0.3; // seconds
constexpr double scrollTarget = 0.3;     // seconds, for the four paints of the scroll
constexpr double memoryTarget = 2.0;     // times the file's size ...
constexpr double memoryAllowanceMb = 64; // ... plus this
// The plain read holds the whole file: larger files are not read so.
constexpr qint64 plainReadLimit = qint64(2) << 30;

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

QByteArray logLine(qint64 id)
{
    return "[Fri 15Mar2024 14:25:30] Get NUV Employee Data to Update ULEX: Emp ID [" + QByteArray::number(id) + "] Last"
           + QByteArray::number(id) + ", First" + QByteArray::number(id);
}

// `bytes` of log lines, or of log text with a single line end at the end, or of tabs, or of
// empty lines, or of nothing but a size (a sparse file).
enum class Content { Lines, OneLine, Tabs, EmptyLines, Sparse };

bool makeLog(const QString& path, qint64 bytes, Content content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (content == Content::Sparse)
        return file.resize(bytes);
    if (content == Content::EmptyLines) {
        const QByteArray chunk(1 << 20, '\n');
        for (qint64 written = 0; written < bytes; written += chunk.size())
            if (file.write(chunk.first(std::min<qint64>(chunk.size(), bytes - written))) < 0)
                return false;
        return file.flush();
    }
    QByteArray chunk;
    qint64 written = 0;
    for (qint64 id = 1; written + chunk.size() < bytes; ++id) {
        if (content == Content::Tabs)
            chunk += QByteArray(qMin<qint64>(1 << 16, bytes - written - chunk.size()), '\t');
        else
            chunk += logLine(id) + (content == Content::Lines ? "\r\n" : " ");
        if (chunk.size() > (1 << 20)) {
            written += chunk.size();
            if (file.write(chunk) != chunk.size())
                return false;
            chunk.clear();
        }
    }
    if (content != Content::Lines)
        chunk += "\r\n";
    return file.write(chunk) == chunk.size() && file.flush();
}

// Paint events reaching the view's viewport once it holds text.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(const logging::TextFileView* view) : m_view(view) {}
    bool painted = false;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && m_view->lineCount() > 0)
            painted = true;
        return false;
    }

private:
    const logging::TextFileView* m_view;
};

// One round in this process: prints "firstPaint loaded scroll rssGrowthKb peakGrowthKb
// plainReadSeconds plainBytes".
int oneRound(const QString& path)
{
    const qint64 rss0 = statusKb("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    TZViewLogForm form;
    form.ViewerFileName = path;
    form.ViewerHdg1 = QStringLiteral("Normal Log");
    form.setWindowState(form.windowState() | Qt::WindowMaximized);
    logging::TextFileView* view = form.Viewer1;
    PaintWatch watch(view);
    view->viewport()->installEventFilter(&watch);
    form.show();
    while (!watch.painted)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    const double firstPaint = clock.nsecsElapsed() / 1e9;
    while (form.isLoading())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();
    const double loaded = clock.nsecsElapsed() / 1e9;

    // To the end, down and then right, and back to the start, each step painted.
    QElapsedTimer scrollClock;
    scrollClock.start();
    QScrollBar* vertical = view->verticalScrollBar();
    QScrollBar* horizontal = view->horizontalScrollBar();
    vertical->setValue(vertical->maximum());
    view->viewport()->repaint();
    horizontal->setValue(horizontal->maximum());
    view->viewport()->repaint();
    horizontal->setValue(0);
    view->viewport()->repaint();
    vertical->setValue(0);
    view->viewport()->repaint();
    const double scroll = scrollClock.nsecsElapsed() / 1e9;

    const qint64 rss = statusKb("VmRSS:") - rss0;
    const qint64 peak = statusKb("VmHWM:") - rss0;
    QElapsedTimer plainClock;
    plainClock.start();
    qint64 plainBytes = 0;
    double plainSeconds = -1; // a file larger than plainReadLimit is not read whole
    if (QFile(path).size() <= plainReadLimit) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        plainBytes = file.readAll().size();
        plainSeconds = plainClock.nsecsElapsed() / 1e9;
    }

    std::printf("%.4f %.4f %.4f %lld %lld %.4f %lld\n", firstPaint, loaded, scroll, qlonglong(rss), qlonglong(peak),
                plainSeconds, qlonglong(plainBytes));
    return 0;
}

struct Case {
    const char* name;
    const char* title;
    Content content;
    qint64 bytes;
};

bool runCase(const Case& item, int rounds)
{
    QTemporaryDir folder;
    const qint64 free = QStorageInfo(folder.path()).bytesAvailable();
    if (item.content != Content::Sparse && free < item.bytes + (qint64(1) << 30)) {
        std::printf("%s: skipped, %lld MB free in %s\n", item.name, qlonglong(free >> 20), qPrintable(folder.path()));
        return true;
    }
    const QString path = folder.path() + QStringLiteral("/CwHn_Current_240315142530_Fri_15Mar2024_Normal.Log");
    if (!makeLog(path, item.bytes, item.content)) {
        std::fprintf(stderr, "%s: the log could not be written\n", item.name);
        return false;
    }
    const double fileKb = QFile(path).size() / 1024.0;
    const double memoryLimitKb = memoryTarget * fileKb + memoryAllowanceMb * 1024;
    std::printf("%s: %s, %.1f MB, beside a plain read of the file into memory\n", item.name, item.title, fileKb / 1024);
    std::printf("  %-6s %12s %11s %14s %19s %19s %11s\n", "round", "first paint", "all read", "scroll", "RSS held",
                "RSS peak", "plain read");
    for (int round = 1; round <= rounds; ++round) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--round"), path});
        if (!child.waitForFinished(600000) || child.exitCode() != 0) {
            std::fprintf(stderr, "%s round %d failed: %s\n", item.name, round,
                         child.readAllStandardError().constData());
            return false;
        }
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
        if (figures.size() < 7) {
            std::fprintf(stderr, "%s round %d gave no figures\n", item.name, round);
            return false;
        }
        const double firstPaint = figures.at(0).toDouble();
        const double loaded = figures.at(1).toDouble();
        const double scroll = figures.at(2).toDouble();
        const double held = figures.at(3).toDouble();
        const double peak = figures.at(4).toDouble();
        const double plain = figures.at(5).toDouble();
        const QByteArray plainText = plain < 0 ? QByteArray("(not held)") : QByteArray::number(plain, 'f', 3) + " s";
        std::printf("  %-6d %8.3f s %s %7.3f s %7.3f s %s %7.0f MB %5.2fx %s %7.0f MB %5.2fx %s %11s\n", round,
                    firstPaint, firstPaint < firstPaintTarget ? "ok" : "--", loaded, scroll,
                    scroll < scrollTarget ? "ok" : "--", held / 1024, held / memoryLimitKb,
                    held < memoryLimitKb ? "ok" : "--", peak / 1024, peak / memoryLimitKb,
                    peak < memoryLimitKb ? "ok" : "--", plainText.constData());
    }
    std::printf("  targets: first paint < %.1f s; scroll to the end and back < %.1f s; memory held and peak < %.0fx "
                "the file + %.0f MB (%.0f MB here, the ratios are to it)\n",
                firstPaintTarget, scrollTarget, memoryTarget, memoryAllowanceMb, memoryLimitKb / 1024);
    return true;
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
    const QStringList chosen =
        args.size() > 3 ? args.at(3).split(QLatin1Char(','))
                        : QStringList{QStringLiteral("lines"), QStringLiteral("line20"), QStringLiteral("empty20"),
                                      QStringLiteral("line500"), QStringLiteral("tabs")};
    const Case cases[] = {
        {"lines", "lines as Teamlink writes them", Content::Lines, megabytes << 20},
        {"line20", "one line", Content::OneLine, qint64(20) << 20},
        {"empty20", "empty lines", Content::EmptyLines, qint64(20) << 20},
        {"line500", "one line", Content::OneLine, qint64(500) << 20},
        {"tabs", "one line of tabs", Content::Tabs, qint64(100) << 10},
        {"huge", "NUL bytes without a line end (sparse)", Content::Sparse, qint64(40) << 30},
    };
    for (const Case& item : cases)
        if (chosen.contains(QLatin1String(item.name)) && !runCase(item, rounds))
            return 1;
    return 0;
}
