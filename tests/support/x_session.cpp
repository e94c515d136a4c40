/*
 * Starts a private Xvfb server and drives it through separate tool processes. Xvfb chooses its own
 * display number and writes it to its standard output, and the constructor reads that number.
 * environment() passes the display to every child: xdotool for searching windows, focusing and
 * clicking, and import for screen grabs. The waiting helpers poll in 100 ms steps until a deadline
 * passes. The destructor asks the server to end and kills it if it does not.
 */
#include "tests/support/x_session.h"

#include <QDeadlineTimer>
#include <QThread>

namespace testing_support {

namespace {
// Upper bound in milliseconds for the server to start, for its display number to appear, and for
// each tool run.
constexpr int kStartMs = 20000;
}

XSession::XSession(const QSize& screen)
{
    // -noreset: by default the server resets whenever its last client goes, and a program
    // that connects during the reset (xdotool's short calls end one after another) is refused.
    m_server.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp"), QStringLiteral("-noreset")});
    // When Xvfb cannot start, m_display stays empty, so display() returns empty and children get
    // an empty DISPLAY.
    if (!m_server.waitForStarted(kStartMs))
        return;
    QDeadlineTimer deadline(kStartMs);
    // "-displayfd 1" makes Xvfb write its display number as a line on stdout once it is ready.
    // Waiting for a whole line keeps a half-written number from being read.
    while (!m_server.canReadLine() && !deadline.hasExpired())
        m_server.waitForReadyRead(200);
    // For example, an output of "99\n" gives ":99". If no line arrived before the deadline, the
    // text is empty and the display stays unset.
    const QString number = QString::fromLatin1(m_server.readLine()).trimmed();
    if (!number.isEmpty())
        m_display = QLatin1Char(':') + number;
}

XSession::~XSession()
{
    m_server.terminate();
    // Polite end first, then a kill if the server is still running after 5 s.
    if (!m_server.waitForFinished(5000)) {
        m_server.kill();
        m_server.waitForFinished(5000);
    }
}

QProcessEnvironment XSession::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    // Makes Qt programs started with this environment use X on this server, whatever platform the
    // calling process uses.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

QString XSession::xdo(const QStringList& arguments) const
{
    QProcess tool;
    tool.setProcessEnvironment(environment());
    tool.start(QStringLiteral("xdotool"), arguments);
    // The result of the wait is not checked: whatever the tool printed before it ended or timed
    // out is returned, usually empty on failure.
    tool.waitForFinished(kStartMs);
    return QString::fromLatin1(tool.readAllStandardOutput()).trimmed();
}

QString XSession::waitForWindow(const QString& pattern, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const QString found =
            xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern});
        if (!found.isEmpty())
            return found.section(QLatin1Char('\n'), 0, 0);
        QThread::msleep(100);
    }
    return {};
}

bool XSession::windowGone(const QString& id, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QProcess tool;
        tool.setProcessEnvironment(environment());
        tool.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), id});
        tool.waitForFinished(kStartMs);
        const QString visible = xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                     QStringLiteral("--name"), QStringLiteral(".*")});
        // The window counts as gone when getwindowname fails for the id, or when the id is missing
        // from the list of visible windows (for example, once it is unmapped).
        if (tool.exitCode() != 0 || !visible.split(QLatin1Char('\n')).contains(id))
            return true;
        QThread::msleep(100);
    }
    return false;
}

void XSession::focus(const QString& id) const
{
    // --sync makes xdotool wait until the focus has actually moved, so input sent next goes to
    // this window.
    xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id});
}

void XSession::click(const QString& id, int x, int y) const
{
    xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), id, QString::number(x), QString::number(y),
         QStringLiteral("click"), QStringLiteral("1")});
}

QImage XSession::grab(const QString& id) const
{
    QProcess tool;
    tool.setProcessEnvironment(environment());
    // "png:-" writes the grab as PNG to stdout, which is then decoded below.
    tool.start(QStringLiteral("import"), {QStringLiteral("-window"), id, QStringLiteral("png:-")});
    if (!tool.waitForFinished(kStartMs) || tool.exitCode() != 0)
        return {};
    return QImage::fromData(tool.readAllStandardOutput(), "PNG");
}

} // namespace testing_support
