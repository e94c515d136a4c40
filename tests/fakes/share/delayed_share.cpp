/*
 * Runs the delayed_share program as a child process and tracks the mount it makes. mount() checks
 * what mounting needs, clears dead mounts of this kind, starts the program and polls statfs on the
 * mount point until it reports the FUSE type. unmount() detaches the mount lazily and then stops
 * the process, first politely and then by force. Only one mount is held per object, because
 * mount() always calls unmount() first.
 */
#include "tests/fakes/share/delayed_share.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QThread>

#include <cerrno>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace fakes {

namespace {

// The program's path comes from the DELAYED_SHARE_PROGRAM macro given at build time; unavailable()
// checks that it is executable.
const QString program = QStringLiteral(DELAYED_SHARE_PROGRAM);
// The type column of /proc/self/mountinfo joins "fuse." with the subtype that the program passes
// in its mount options.
const QByteArray fileSystemName = "fuse.delayed_share";

// Any FUSE mount gives the same statfs type, so a true result only shows that some FUSE file
// system now answers at the path.
bool isShareMount(const QString& path)
{
    struct statfs info {};
    return statfs(QFile::encodeName(path).constData(), &info) == 0
           && qint64(info.f_type) == DelayedShare::fileSystemType;
}

// Mount points of this kind in the mount table, as written there (octal escapes undone).
QStringList shareMountPoints()
{
    // Each mountinfo line holds the mount point as its fifth field before the " - " separator, and
    // the file system type as the first field after it.
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    QStringList points;
    if (!table.open(QIODevice::ReadOnly))
        return points;
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const qsizetype dash = line.indexOf(" - ");
        if (dash < 0)
            continue;
        const QList<QByteArray> after = line.mid(dash + 3).split(' ');
        const QList<QByteArray> before = line.left(dash).split(' ');
        if (after.isEmpty() || after.first() != fileSystemName || before.size() < 5)
            continue;
        QByteArray point = before.at(4);
        QByteArray plain;
        // Blanks and other bytes are written as a backslash and three octal digits, so
        // "/mnt/a\040b" becomes "/mnt/a b".
        for (qsizetype i = 0; i < point.size(); ++i) {
            if (point.at(i) == '\\' && i + 3 < point.size()) {
                plain += char(point.mid(i + 1, 3).toInt(nullptr, 8));
                i += 3;
            } else {
                plain += point.at(i);
            }
        }
        points << QFile::decodeName(plain);
    }
    return points;
}

} // namespace

DelayedShare::~DelayedShare()
{
    unmount();
}

QString DelayedShare::unavailable()
{
    if (!QFileInfo::exists(QStringLiteral("/dev/fuse")))
        return QStringLiteral("no /dev/fuse on this machine: FUSE is not there");
    if (geteuid() != 0)
        return QStringLiteral("mounting the stand-in share needs root");
    if (!QFileInfo(program).isExecutable())
        return QStringLiteral("the share program %1 is not built").arg(program);
    return QString();
}

void DelayedShare::removeDeadMounts()
{
    for (const QString& point : shareMountPoints()) {
        struct stat st {};
        // Only a mount whose program has died fails stat with ENOTCONN; live shares, including
        // those of other processes, pass stat and are kept.
        if (stat(QFile::encodeName(point).constData(), &st) != 0 && errno == ENOTCONN)
            umount2(QFile::encodeName(point).constData(), MNT_DETACH);
    }
}

bool DelayedShare::mount(const QString& backing, const QString& mountPoint, int delayUs, bool cached)
{
    unmount();
    m_error.clear();
    if (const QString reason = unavailable(); !reason.isEmpty()) {
        m_error = reason;
        return false;
    }
    removeDeadMounts();
    m_program.setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments{QStringLiteral("--delay-us"), QString::number(delayUs)};
    if (cached)
        arguments << QStringLiteral("--cached");
    m_program.start(program, arguments << backing << mountPoint);
    // If the program has not started within 10 seconds, no mount has begun and nothing needs
    // cleaning up.
    if (!m_program.waitForStarted(10000)) {
        m_error = QStringLiteral("the share program did not start: %1").arg(m_program.errorString());
        return false;
    }
    // The program mounts in its own time, so the mount point is polled every 5 ms for up to 10
    // seconds. If the program exits or time runs out, its merged output becomes the error.
    const QDeadlineTimer deadline(10000);
    while (!isShareMount(mountPoint)) {
        if (m_program.state() == QProcess::NotRunning || deadline.hasExpired()) {
            m_program.kill();
            m_program.waitForFinished(5000);
            m_error = QStringLiteral("the share was not mounted: %1")
                          .arg(QString::fromLocal8Bit(m_program.readAll()).trimmed());
            return false;
        }
        QThread::msleep(5);
    }
    m_mountPoint = mountPoint;
    return true;
}

void DelayedShare::unmount()
{
    if (!m_mountPoint.isEmpty()) {
        // Lazy: a file still open there does not keep the mount; the program then ends by itself.
        umount2(QFile::encodeName(m_mountPoint).constData(), MNT_DETACH);
        m_mountPoint.clear();
    }
    // terminate() sends SIGTERM, which the program handles by unmounting. kill() is used only if
    // it is still running after 5 seconds.
    if (m_program.state() != QProcess::NotRunning) {
        m_program.terminate();
        if (!m_program.waitForFinished(5000)) {
            m_program.kill();
            m_program.waitForFinished(5000);
        }
    }
}

} // namespace fakes
