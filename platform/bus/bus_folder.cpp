/*
 * Places the bus folder in the private runtime folder, checks it through the posix helpers, and
 * tells live processes from ended or reused pids by their /proc start time.
 */
#include "platform/bus/bus_folder.h"

#include "platform/posix/posix_file.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bus::detail {

QString folderPath(QString* error)
{
    const QString runtime = posix::privateRuntimeFolder(error);
    return runtime.isEmpty() ? QString() : runtime + QStringLiteral("/mavo-bus");
}

namespace {

QString refused(const QString& path, const QString& why)
{
    return QStringLiteral("The message bus folder %1 is refused: %2.").arg(path, why);
}

} // namespace

QString prepareFolder(const QString& path, uid_t owner)
{
    const QString problem = posix::privateFolderProblem(path, owner);
    return problem.isEmpty() ? QString() : refused(path, problem);
}

std::optional<quint64> processStartTime(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = stat.read(4096);
    // The command name in parentheses may itself hold blanks and parentheses: the fields
    // that follow start after the last ')'.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // simplified() folds the trailing newline and repeated blanks into single spaces, so splitting
    // on one space gives one entry per field.
    const QList<QByteArray> fields = text.mid(close + 1).simplified().split(' ');
    // fields[0] is field 3 (state), so field 22 (start time) is fields[19].
    if (fields.size() < 20)
        return std::nullopt;
    const QByteArray& state = fields.at(0);
    // A zombie (Z) or dead (X, x) process still has a /proc entry but counts as ended, so it gets
    // no start time.
    if (state == "Z" || state == "X" || state == "x")
        return std::nullopt;
    bool ok = false;
    const quint64 start = fields.at(19).toULongLong(&ok);
    return ok ? std::optional<quint64>(start) : std::nullopt;
}

// Equal start times mean the same process; a pid now reused by another process reads a different
// time and counts as not running.
bool isRunning(qint64 pid, quint64 startTime)
{
    const auto start = processStartTime(pid);
    return start && *start == startTime;
}

} // namespace bus::detail
