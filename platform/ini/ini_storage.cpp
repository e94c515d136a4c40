#include "platform/ini/ini_storage.h"

#include "platform/ini/ini.h"
#include "platform/paths/paths.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ini::detail {

namespace {

[[noreturn]] void fail(const QString& path, const QString& reason)
{
    throw Error(QStringLiteral("Cannot write the file \"%1\": %2.").arg(path, reason));
}

[[noreturn]] void failErrno(const QString& path, int error)
{
    fail(path, qt_error_string(error));
}

bool readAll(int fd, QByteArray* out)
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
        out->append(buffer, n);
    }
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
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

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// The lock lives in a file of its own beside the INI file: the INI file itself is replaced on
// every write, so a lock on it would not be seen by the next writer. The lock file's name is
// folded to lower case so that writers spelling the file name differently still meet.
void lockExclusive(FileDescriptor& lock, const QString& folder, const QString& fileName, const QString& shown)
{
    const QByteArray lockPath = QFile::encodeName(folder + QStringLiteral("/.") + fileName.toLower()
                                                  + QStringLiteral(".lock"));
    lock.reset(::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (lock.get() < 0) {
        const int error = errno;
        // A lock file that another user created can still be locked through a read-only open.
        lock.reset(::open(lockPath.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (lock.get() < 0)
            failErrno(shown, error);
    }
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            failErrno(shown, errno);
    }
}

// Writing through a symbolic link keeps the link and changes the file it points to.
QString writeTarget(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.symLinkTarget() : canonical;
}

void syncFolder(const QString& folder)
{
    FileDescriptor dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
}

} // namespace

std::optional<QByteArray> readFile(const QString& fileName)
{
    if (fileName.isEmpty())
        return std::nullopt;
    const QByteArray path = QFile::encodeName(paths::resolve(fileName));
    FileDescriptor fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0)
        return std::nullopt;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    QByteArray bytes;
    if (!readAll(fd.get(), &bytes))
        return std::nullopt;
    return bytes;
}

void rewriteFile(const QString& fileName, bool ownerOnly, const Edit& edit)
{
    if (fileName.isEmpty())
        throw Error(QStringLiteral("Cannot write an INI file without a file name."));

    QString path = paths::resolve(fileName);
    const QFileInfo given(path);
    const QString folder = given.absolutePath();
    if (!QFileInfo(folder).isDir())
        fail(path, QStringLiteral("the folder \"%1\" does not exist").arg(folder));

    FileDescriptor lock;
    lockExclusive(lock, folder, given.fileName(), path);

    // Another writer may have created the file meanwhile, under a different spelling.
    path = paths::resolve(fileName);
    const QString target = writeTarget(path);
    const QByteArray targetBytes = QFile::encodeName(target);

    struct stat st;
    const bool exists = ::stat(targetBytes.constData(), &st) == 0;
    if (!exists && errno != ENOENT)
        failErrno(path, errno);

    std::optional<QByteArray> current;
    if (exists) {
        if (!S_ISREG(st.st_mode))
            fail(path, QStringLiteral("it is not a regular file"));
        // Opened for reading and writing: the rename below would succeed on a read-only file
        // in a writable folder, so the file's own permission is checked here.
        FileDescriptor fd(::open(targetBytes.constData(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (fd.get() < 0)
            failErrno(path, errno);
        QByteArray bytes;
        if (!readAll(fd.get(), &bytes))
            failErrno(path, errno);
        current = bytes;
    }

    const std::optional<QByteArray> next = edit(current);
    const mode_t oldMode = exists ? (st.st_mode & 07777) : 0;
    const mode_t newMode = ownerOnly ? (oldMode & 0700) : oldMode;

    if (!next) {
        if (exists && newMode != oldMode && ::chmod(targetBytes.constData(), newMode) != 0)
            failErrno(path, errno);
        return;
    }

    const QString targetFolder = QFileInfo(target).absolutePath();
    const QString baseName = QFileInfo(target).fileName();
    FileDescriptor out;
    QByteArray tempBytes;
    for (int attempt = 0; attempt < 100 && out.get() < 0; ++attempt) {
        const QString temp = QStringLiteral("%1/.%2.%3.tmp")
                                 .arg(targetFolder, baseName)
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        tempBytes = QFile::encodeName(temp);
        // A new file gets the usual permissions (the umask applies); an existing file's are
        // copied onto the temporary file before it takes the file's place.
        const mode_t createMode = (exists || ownerOnly) ? 0600 : 0666;
        out.reset(::open(tempBytes.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, createMode));
        if (out.get() < 0 && errno != EEXIST)
            failErrno(path, errno);
    }
    if (out.get() < 0)
        failErrno(path, EEXIST);

    auto abandon = [&](int error) {
        out.reset();
        ::unlink(tempBytes.constData());
        failErrno(path, error);
    };
    if (!writeAll(out.get(), *next) || ::fsync(out.get()) != 0)
        abandon(errno);
    if (exists) {
        if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
            (void)::fchown(out.get(), st.st_uid, st.st_gid);  // only a privileged writer can
        if (::fchmod(out.get(), newMode) != 0)
            abandon(errno);
    }
    if (::close(out.release()) != 0)
        abandon(errno);
    if (::rename(tempBytes.constData(), targetBytes.constData()) != 0)
        abandon(errno);
    syncFolder(targetFolder);
}

} // namespace ini::detail
