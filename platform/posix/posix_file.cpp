#include "platform/posix/posix_file.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace posix {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

void FileDescriptor::reset(int fd)
{
    if (m_fd >= 0) {
        const int saved = errno;   // callers report the errno of the failure that led here
        ::close(m_fd);
        errno = saved;
    }
    m_fd = fd;
}

int FileDescriptor::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

int openFile(const QString& path, int flags, mode_t mode)
{
    const QByteArray native = QFile::encodeName(path);
    for (;;) {
        const int fd = ::open(native.constData(), flags | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

bool lockFile(int fd, int operation, int timeoutMs)
{
    if (timeoutMs < 0 || (operation & LOCK_NB)) {
        while (::flock(fd, operation) != 0) {
            if (errno != EINTR)
                return false;
        }
        return true;
    }
    QDeadlineTimer deadline{std::chrono::milliseconds(timeoutMs)};
    int pauseMs = 1;
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return false;
        const qint64 left = deadline.remainingTime();
        if (left <= 0) {
            errno = EWOULDBLOCK;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<qint64>(pauseMs, left)));
        pauseMs = std::min(pauseMs * 2, 20);
    }
}

bool readAll(int fd, QByteArray* out, qsizetype limit)
{
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        if (out->size() + n > limit) {
            errno = EFBIG;
            return false;
        }
        out->append(buffer, n);
    }
}

bool writeAll(int fd, QByteArrayView bytes)
{
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

void syncFolder(const QString& folder)
{
    const FileDescriptor dir(openFile(folder, O_RDONLY | O_DIRECTORY));
    if (dir.isValid())
        ::fsync(dir.get());
}

bool saveAtomically(const QString& path, QByteArrayView bytes, const SaveOptions& options)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QString tag = options.tag.isEmpty() ? QString::number(::getpid()) : options.tag;

    FileDescriptor out;
    QString temporary;
    for (int attempt = 0; attempt < 100 && !out.isValid(); ++attempt) {
        temporary = QStringLiteral("%1/.%2.%3.%4.tmp")
                        .arg(folder, info.fileName(), tag)
                        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        out.reset(openFile(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                             options.mode ? (*options.mode & 0777) : 0666));
        if (!out.isValid() && errno != EEXIST)
            return false;
    }
    if (!out.isValid()) {
        errno = EEXIST;
        return false;
    }

    const QByteArray temporaryName = QFile::encodeName(temporary);
    const auto abandon = [&] {
        const int error = errno;
        out.reset();
        ::unlink(temporaryName.constData());
        errno = error;
        return false;
    };
    if (!writeAll(out.get(), bytes) || ::fsync(out.get()) != 0)
        return abandon();
    if (options.owner || options.group) {
        // Only a privileged writer can give a file away; anybody else keeps it as its own.
        (void)::fchown(out.get(), options.owner.value_or(uid_t(-1)), options.group.value_or(gid_t(-1)));
    }
    if (options.mode && ::fchmod(out.get(), *options.mode) != 0)
        return abandon();
    if (::close(out.release()) != 0) {
        const int error = errno;
        ::unlink(temporaryName.constData());
        errno = error;
        return false;
    }
    if (::rename(temporaryName.constData(), QFile::encodeName(path).constData()) != 0) {
        const int error = errno;
        ::unlink(temporaryName.constData());
        errno = error;
        return false;
    }
    syncFolder(folder);
    return true;
}

} // namespace posix
