#include "platform/bus/window_records.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace bus::detail {

namespace {

constexpr qint64 maxRecordSize = 64 * 1024;

const QRegularExpression& recordNamePattern()
{
    static const QRegularExpression pattern(QStringLiteral("^([0-9a-f]{16})\\.win$"));
    return pattern;
}

const QRegularExpression& socketNamePattern()
{
    static const QRegularExpression pattern(QStringLiteral("^p([0-9]{1,10})-([0-9]{1,20})\\.sock$"));
    return pattern;
}

} // namespace

QString recordFileName(WindowHandle handle)
{
    return QStringLiteral("%1.win").arg(handle, 16, 16, QLatin1Char('0'));
}

std::optional<WindowHandle> handleFromRecordFileName(const QString& fileName)
{
    const auto match = recordNamePattern().match(fileName);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const WindowHandle handle = match.captured(1).toULongLong(&ok, 16);
    return ok && handle != 0 ? std::optional<WindowHandle>(handle) : std::nullopt;
}

QString socketFileName(const ProgramId& program)
{
    return QStringLiteral("p%1-%2.sock").arg(program.pid).arg(program.startTime);
}

std::optional<ProgramId> programFromSocketFileName(const QString& fileName)
{
    const auto match = socketNamePattern().match(fileName);
    if (!match.hasMatch())
        return std::nullopt;
    bool pidOk = false;
    bool startOk = false;
    ProgramId program{match.captured(1).toLongLong(&pidOk), match.captured(2).toULongLong(&startOk)};
    if (!pidOk || !startOk || program.pid <= 0)
        return std::nullopt;
    return program;
}

bool writeRecord(const QString& folder, const Record& record)
{
    const QJsonObject object{
        {QStringLiteral("handle"), QString::number(record.handle)},
        {QStringLiteral("class"), record.className},
        {QStringLiteral("caption"), record.caption},
        {QStringLiteral("pid"), QString::number(record.pid)},
        {QStringLiteral("start"), QString::number(record.startTime)},
    };
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    const QString target = folder + QLatin1Char('/') + recordFileName(record.handle);
    const QString temporary = folder + QStringLiteral("/.%1.%2.tmp").arg(recordFileName(record.handle)).arg(::getpid());

    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    if (!written || ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(temporary);
        return false;
    }
    return true;
}

std::optional<Record> readRecord(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxRecordSize)
        return std::nullopt;
    const QJsonObject object = QJsonDocument::fromJson(file.read(maxRecordSize)).object();
    Record record;
    bool handleOk = false;
    bool pidOk = false;
    bool startOk = false;
    record.handle = object.value(QStringLiteral("handle")).toString().toULongLong(&handleOk);
    record.className = object.value(QStringLiteral("class")).toString();
    record.caption = object.value(QStringLiteral("caption")).toString();
    record.pid = object.value(QStringLiteral("pid")).toString().toLongLong(&pidOk);
    record.startTime = object.value(QStringLiteral("start")).toString().toULongLong(&startOk);
    if (!handleOk || !pidOk || !startOk || record.handle == 0 || record.pid <= 0)
        return std::nullopt;
    return record;
}

void removeRecord(const QString& folder, WindowHandle handle)
{
    QFile::remove(folder + QLatin1Char('/') + recordFileName(handle));
}

WindowHandle nextHandle(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/handles"));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return 0;
    WindowHandle handle = 0;
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0) {
        quint64 last = 0;
        if (::pread(fd, &last, sizeof last, 0) != ssize_t(sizeof last))
            last = 0;   // a new counter; callers skip handles that are still in use
        const quint64 next = last + 1;
        if (::pwrite(fd, &next, sizeof next, 0) == ssize_t(sizeof next))
            handle = next;
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return handle;
}

} // namespace bus::detail
