/*
 * Lays out the bus folder's files: one JSON record per window, named by its handle, and a socket
 * file per program named by its pid and start time. Records are written atomically with owner-only
 * permissions, and reading checks the file is a regular one under the size cap, reached without
 * following a symlink, with every numeric field parsing and its handle matching the file name.
 * Window handles come from a shared counter file updated under an exclusive lock, so separate
 * programs never get the same next value from it.
 */
#include "platform/bus/window_records.h"

#include "platform/posix/posix_file.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bus::detail {

namespace {

constexpr qint64 maxRecordSize = 64 * 1024;
// The counter is held for a read and a write; a program that keeps it longer is stuck.
constexpr int handleLockTimeoutMs = 2000;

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
    // The handle is padded to 16 lowercase hex digits: handle 26 gives "000000000000001a.win",
    // which the record pattern accepts back.
    return QStringLiteral("%1.win").arg(handle, 16, 16, QLatin1Char('0'));
}

std::optional<WindowHandle> handleFromRecordFileName(const QString& fileName)
{
    const auto match = recordNamePattern().match(fileName);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const WindowHandle handle = match.captured(1).toULongLong(&ok, 16);
    // Handle 0 is rejected, since 0 means no window elsewhere in the bus.
    return ok && handle != 0 ? std::optional<WindowHandle>(handle) : std::nullopt;
}

QString socketFileName(const ProgramId& program)
{
    // Pid 1234 with start time 5678 gives "p1234-5678.sock".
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
    // Digits that overflow the target type fail to convert and reject the name, as does a pid of
    // 0.
    if (!pidOk || !startOk || program.pid <= 0)
        return std::nullopt;
    return program;
}

bool writeRecord(const QString& folder, const Record& record)
{
    // 64-bit values are stored as strings because JSON numbers are doubles and would lose
    // precision above 2^53.
    const QJsonObject object{
        {QStringLiteral("handle"), QString::number(record.handle)},
        {QStringLiteral("class"), record.className},
        {QStringLiteral("caption"), record.caption},
        {QStringLiteral("pid"), QString::number(record.pid)},
        {QStringLiteral("start"), QString::number(record.startTime)},
    };
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (bytes.size() > maxRecordSize)
        return false;
    posix::SaveOptions options;
    options.mode = 0600;
    return posix::saveAtomically(folder + QLatin1Char('/') + recordFileName(record.handle), bytes, options);
}

RecordRead readRecord(const QString& path)
{
    RecordRead result;
    // Non-blocking: a FIFO put in place of a record must not stop the reader.
    const posix::FileDescriptor fd(posix::openFile(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY));
    if (!fd.isValid()) {
        // Only a missing file counts as Missing; any other open failure, such as a symlink refused
        // by O_NOFOLLOW, is Broken.
        result.state = errno == ENOENT ? RecordState::Missing : RecordState::Broken;
        return result;
    }
    // Set before the checks so each early return below reports Broken.
    result.state = RecordState::Broken;
    struct stat info {};
    QByteArray bytes;
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxRecordSize
        || !posix::readAll(fd.get(), &bytes, maxRecordSize))
        return result;
    // Bytes that are not a JSON object give an empty object, whose fields then fail to parse.
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    Record& record = result.record;
    bool handleOk = false;
    bool pidOk = false;
    bool startOk = false;
    record.handle = object.value(QStringLiteral("handle")).toString().toULongLong(&handleOk);
    record.className = object.value(QStringLiteral("class")).toString();
    record.caption = object.value(QStringLiteral("caption")).toString();
    record.pid = object.value(QStringLiteral("pid")).toString().toLongLong(&pidOk);
    record.startTime = object.value(QStringLiteral("start")).toString().toULongLong(&startOk);
    // The file name must match the handle inside, so a record copied under another handle's name
    // is not believed.
    if (!handleOk || !pidOk || !startOk || record.handle == 0 || record.pid <= 0
        || path.section(QLatin1Char('/'), -1) != recordFileName(record.handle))
        return result;
    result.state = RecordState::Read;
    return result;
}

void removeRecord(const QString& folder, WindowHandle handle)
{
    QFile::remove(folder + QLatin1Char('/') + recordFileName(handle));
}

WindowHandle nextHandle(const QString& folder)
{
    const posix::FileDescriptor fd(
        posix::openFile(folder + QStringLiteral("/handles"), O_RDWR | O_CREAT | O_NOFOLLOW, 0600));
    if (!fd.isValid())
        return 0;
    WindowHandle handle = 0;
    if (posix::lockFile(fd.get(), LOCK_EX, handleLockTimeoutMs)) {
        quint64 last = 0;
        // The counter is eight raw bytes at offset 0; a new, empty file reads short, so the first
        // handle handed out is 1.
        if (::pread(fd.get(), &last, sizeof last, 0) != ssize_t(sizeof last))
            last = 0; // a new counter; callers skip handles that are still in use
        const quint64 next = last + 1;
        if (::pwrite(fd.get(), &next, sizeof next, 0) == ssize_t(sizeof next))
            handle = next;
        ::flock(fd.get(), LOCK_UN);
    }
    // 0 when the file cannot be opened, the lock is not taken in time, or the write fails.
    return handle;
}

} // namespace bus::detail
