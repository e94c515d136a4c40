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

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QString prepareFolder(const QString& path, uid_t owner)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return refused(path, QStringLiteral("it cannot be created (%1)").arg(systemError(errno)));

    // Checked on the opened folder, so what is checked is what was opened.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat info {};
        if (::lstat(native.constData(), &info) == 0 && S_ISLNK(info.st_mode))
            return refused(path, QStringLiteral("it is a symbolic link"));
        if (error == ENOTDIR)
            return refused(path, QStringLiteral("it is not a folder"));
        return refused(path, QStringLiteral("it cannot be opened (%1)").arg(systemError(error)));
    }
    struct stat info {};
    const bool statted = ::fstat(fd, &info) == 0;
    const int error = errno;
    ::close(fd);
    if (!statted)
        return refused(path, QStringLiteral("it cannot be examined (%1)").arg(systemError(error)));
    if (info.st_uid != owner)
        return refused(path, QStringLiteral("it belongs to user id %1, not to this user (id %2)")
                                 .arg(info.st_uid)
                                 .arg(owner));
    if ((info.st_mode & 077) != 0)
        return refused(path, QStringLiteral("group or others have access to it (mode %1; it must be 700)")
                                 .arg(info.st_mode & 07777, 3, 8, QLatin1Char('0')));
    return {};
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
    const QList<QByteArray> fields = text.mid(close + 1).simplified().split(' ');
    // fields[0] is field 3 (state), so field 22 (start time) is fields[19].
    if (fields.size() < 20)
        return std::nullopt;
    const QByteArray& state = fields.at(0);
    if (state == "Z" || state == "X" || state == "x")
        return std::nullopt;
    bool ok = false;
    const quint64 start = fields.at(19).toULongLong(&ok);
    return ok ? std::optional<quint64>(start) : std::nullopt;
}

bool isRunning(qint64 pid, quint64 startTime)
{
    const auto start = processStartTime(pid);
    return start && *start == startTime;
}

} // namespace bus::detail
