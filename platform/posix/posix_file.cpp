/*
 * Implements the shared POSIX helpers: a descriptor owner, open, read, write and flock wrappers
 * that retry after EINTR, a bounded read into a growing array, an atomic save, and the private
 * runtime folder lookup. Every helper reports failure through errno, as the system calls do, and
 * FileDescriptor::reset keeps errno across its close so that cleanup does not hide the error.
 * saveAtomically chains openFile, writeAll and syncFolder: it writes a temporary file in the
 * target's folder, syncs it, renames it over the target and then syncs the folder.
 * privateRuntimeFolder prefers XDG_RUNTIME_DIR and otherwise falls back to a folder under home,
 * which privateFolderProblem creates and checks.
 */
#include "platform/posix/posix_file.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace posix {

// Takes over other's descriptor and closes the one held before, if any; other is left invalid.
FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

// The old descriptor is closed before fd is adopted; the result of close is not looked at.
void FileDescriptor::reset(int fd)
{
    if (m_fd >= 0) {
        const int saved = errno; // callers report the errno of the failure that led here
        ::close(m_fd);
        errno = saved;
    }
    m_fd = fd;
}

// Gives up ownership without closing: the caller must close the returned descriptor, which
// saveAtomically does so that it can check close's result.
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
        // O_CLOEXEC is always added, so no descriptor opened here reaches a program started with
        // exec.
        const int fd = ::open(native.constData(), flags | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

int openLockFile(const QString& path, mode_t mode)
{
    // O_NOFOLLOW makes a link at the final name fail with ELOOP. O_NONBLOCK keeps open from
    // waiting for a writer on a FIFO. O_NOCTTY stops a terminal device from becoming the
    // controlling terminal.
    constexpr int common = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    const int fd = openFile(path, O_RDWR | O_CREAT | common, mode);
    // ELOOP is returned at once: a read-only retry would meet the same link.
    if (fd >= 0 || errno == ELOOP)
        return fd;
    const int error = errno;
    // Without O_CREAT this only succeeds on a file that exists, for example one another user made
    // that this user may read but not write.
    const int readOnly = openFile(path, O_RDONLY | common);
    if (readOnly < 0)
        errno = error;
    return readOnly;
}

QString openErrorText(const QString& path, int error)
{
    struct stat info {};
    // ELOOP can also mean too many links along the path. lstat confirms that the final name itself
    // is a link before the message says so.
    if (error == ELOOP && ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode))
        return QStringLiteral("it is a symbolic link");
    return errorText(error);
}

qsizetype readSome(int fd, char* buffer, qsizetype size)
{
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size_t(size));
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

bool lockFile(int fd, int operation, int timeoutMs)
{
    // A blocking request is passed through unchanged. A request that already has LOCK_NB is also
    // passed through, so a busy lock fails at once with EWOULDBLOCK.
    if (timeoutMs < 0 || (operation & LOCK_NB)) {
        while (::flock(fd, operation) != 0) {
            if (errno != EINTR)
                return false;
        }
        return true;
    }
    QDeadlineTimer deadline{std::chrono::milliseconds(timeoutMs)};
    // Polls with pauses of 1, 2, 4, 8 and 16 ms, then 20 ms each. Each pause is cut to the time
    // left. With 50 ms: the sleeps are 1, 2, 4, 8, 16 and 19, then one last poll, and then the
    // call fails.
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

bool readAll(int fd, QByteArray* out, qsizetype limit, qsizetype sizeHint)
{
    // Read straight into the array, which grows as needed; one byte more than the hint shows
    // the end without a second buffer.
    // (Sums saturate: "no limit" may be given as the largest size there is.)
    constexpr qsizetype largest = std::numeric_limits<qsizetype>::max();
    // Sums saturate, so plus(limit, 1) with the largest size does not overflow.
    const auto plus = [](qsizetype a, qsizetype b) { return a > largest - b ? largest : a + b; };
    qsizetype used = out->size();
    // The first size is the hint plus one, clamped to [1, limit + 1]. Example: empty out, hint
    // 4096, a 4096-byte file. The array becomes 4097 bytes, and the second read returns 0 into the
    // spare byte, so no growth is needed.
    out->resize(plus(used, std::clamp<qsizetype>(plus(sizeHint, 1), 1, plus(limit, 1))));
    for (;;) {
        if (used == out->size())
            out->resize(std::min(plus(out->size(), out->size()), plus(limit, 1)));
        const ssize_t n = ::read(fd, out->data() + used, size_t(out->size() - used));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // The bytes read before the error stay appended; only the unused room is trimmed.
            out->resize(used);
            return false;
        }
        if (n == 0) {
            out->resize(used);
            return true;
        }
        used += n;
        // used includes what out held before the call, so the limit bounds the whole array. out
        // keeps its first limit bytes.
        if (used > limit) {
            out->resize(limit);
            errno = EFBIG;
            return false;
        }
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
        // A write may take fewer bytes than asked; the loop resumes after the part that was
        // written.
        data += n;
        left -= n;
    }
    return true;
}

void syncFolder(const QString& folder)
{
    // A folder opened read-only is enough for fsync.
    const FileDescriptor dir(openFile(folder, O_RDONLY | O_DIRECTORY));
    if (dir.isValid())
        ::fsync(dir.get());
}

bool saveAtomically(const QString& path, QByteArrayView bytes, const SaveOptions& options)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    // Example: path /x/cfg.ini with tag 1234 and random 1a2b gives
    // "/x/.cfg.ini.1234.00001a2b.tmp".
    const QString tag = options.tag.isEmpty() ? QString::number(::getpid()) : options.tag;

    FileDescriptor out;
    QString temporary;
    // O_EXCL fails with EEXIST when the name is already taken, and O_NOFOLLOW refuses a link put
    // there. Only EEXIST leads to another name; after 100 taken names the save fails with EEXIST.
    for (int attempt = 0; attempt < 100 && !out.isValid(); ++attempt) {
        temporary = QStringLiteral("%1/.%2.%3.%4.tmp")
                        .arg(folder, info.fileName(), tag)
                        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        // The umask applies at creation; the later fchmod sets the exact bits.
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
    // Closes and removes the temporary file but keeps the errno of the step that failed.
    const auto abandon = [&] {
        const int error = errno;
        out.reset();
        ::unlink(temporaryName.constData());
        errno = error;
        return false;
    };
    // The data is synced before the rename, so a crash cannot leave the new name on a file whose
    // data never reached the disk.
    if (!writeAll(out.get(), bytes) || ::fsync(out.get()) != 0)
        return abandon();
    if (options.owner || options.group) {
        // Only a privileged writer can give a file away; anybody else keeps it as its own.
        (void)::fchown(out.get(), options.owner.value_or(uid_t(-1)), options.group.value_or(gid_t(-1)));
    }
    // Applied after the ownership change; the umask does not apply to fchmod.
    if (options.mode && ::fchmod(out.get(), *options.mode) != 0)
        return abandon();
    // close can report a deferred write error, so its result decides the save.
    if (::close(out.release()) != 0) {
        const int error = errno;
        ::unlink(temporaryName.constData());
        errno = error;
        return false;
    }
    // The temporary file is in the same folder, so rename stays on one file system and replaces
    // the target in one step.
    if (::rename(temporaryName.constData(), QFile::encodeName(path).constData()) != 0) {
        const int error = errno;
        ::unlink(temporaryName.constData());
        errno = error;
        return false;
    }
    // Makes the rename itself survive a crash.
    syncFolder(folder);
    return true;
}

namespace {

QString homeFolder()
{
    const QString home = qEnvironmentVariable("HOME");
    // HOME is used only when it holds an absolute path; otherwise the password entry of the
    // effective user is used.
    if (!home.isEmpty() && QDir::isAbsolutePath(home))
        return QDir::cleanPath(home);
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may return -1 when it has no bound, hence the 16384-byte fallback.
    std::vector<char> buffer(size_t(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir
        && found->pw_dir[0] == '/')
        return QDir::cleanPath(QFile::decodeName(found->pw_dir));
    return {};
}

} // namespace

QString privateFolderProblem(const QString& path, uid_t owner)
{
    const QByteArray native = QFile::encodeName(path);
    // EEXIST is accepted because an existing folder is checked below, exactly as a new one is.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("it cannot be created (%1)").arg(errorText(errno));

    // Checked on the opened folder, so what is checked is what was opened.
    const FileDescriptor dir(openFile(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
    if (!dir.isValid()) {
        const int error = errno;
        // O_NOFOLLOW on a link and O_DIRECTORY on a file both make the open fail; lstat and
        // ENOTDIR tell these cases apart.
        struct stat info {};
        if (::lstat(native.constData(), &info) == 0 && S_ISLNK(info.st_mode))
            return QStringLiteral("it is a symbolic link");
        if (error == ENOTDIR)
            return QStringLiteral("it is not a folder");
        return QStringLiteral("it cannot be opened (%1)").arg(errorText(error));
    }
    struct stat info {};
    if (::fstat(dir.get(), &info) != 0)
        return QStringLiteral("it cannot be examined (%1)").arg(errorText(errno));
    if (info.st_uid != owner)
        return QStringLiteral("it belongs to user id %1, not to this user (id %2)").arg(info.st_uid).arg(owner);
    // Any group or other bit refuses the folder. For example, mode 0755 is reported as "mode 755".
    if ((info.st_mode & 077) != 0)
        return QStringLiteral("group or others have access to it (mode %1; it must be 700)")
            .arg(info.st_mode & 07777, 3, 8, QLatin1Char('0'));
    return {};
}

QString privateRuntimeFolder(QString* error)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Taken as given when absolute; unlike the fallback, it is not checked by
    // privateFolderProblem.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
        return QDir::cleanPath(runtime);

    const QString home = homeFolder();
    if (home.isEmpty()) {
        if (error)
            *error = QStringLiteral("There is no private folder for this program's sockets and locks: neither "
                                    "XDG_RUNTIME_DIR nor a home folder is set.");
        return {};
    }
    const QString folder = home + QStringLiteral("/.mavo-runtime");
    // Checked against the effective user, the same user homeFolder falls back to.
    if (const QString problem = privateFolderProblem(folder, ::geteuid()); !problem.isEmpty()) {
        if (error)
            *error = QStringLiteral("The private folder %1 is refused: %2.").arg(folder, problem);
        return {};
    }
    return folder;
}

} // namespace posix
