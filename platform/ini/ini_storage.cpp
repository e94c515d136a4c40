#include "platform/ini/ini_storage.h"

#include "platform/ini/ini.h"
#include "platform/paths/paths.h"
#include "platform/posix/posix_file.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcIni, "mavo.ini")

namespace ini::detail {

namespace {

using posix::FileDescriptor;

std::atomic<int> lockWaitMs{10000};

[[noreturn]] void fail(const QString& path, const QString& reason)
{
    throw Error(QStringLiteral("Cannot write the file \"%1\": %2.").arg(path, reason));
}

[[noreturn]] void failErrno(const QString& path, int error)
{
    fail(path, posix::errorText(error));
}

QString tooLarge(qint64 size)
{
    return QStringLiteral("it would hold %1 bytes, more than the %2 MB an INI file may hold")
        .arg(size)
        .arg(maxFileSize / (1024 * 1024));
}

void warnTooLarge(const QString& path)
{
    static QMutex mutex;
    static QSet<QString> warned;
    const QMutexLocker locker(&mutex);
    if (warned.size() < 64 && !warned.contains(path)) {
        warned.insert(path);
        qCWarning(lcIni).noquote() << QStringLiteral("The INI file \"%1\" is larger than %2 MB and is not read.")
                                          .arg(path)
                                          .arg(maxFileSize / (1024 * 1024));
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

// Permission bits of the lock file: those of the file it guards, less any for other users
// (whoever holds a lock can stop every writer), and owner-only for owner-only files.
mode_t lockMode(const QString& target, bool ownerOnly)
{
    struct stat st {};
    const mode_t fileMode = ::stat(QFile::encodeName(target).constData(), &st) == 0 ? st.st_mode : mode_t(0660);
    return (fileMode & (ownerOnly ? 0600 : 0660)) | 0600;
}

// The lock lives in a file of its own beside the file written: that file is replaced on
// every write, so a lock on it would not be seen by the next writer. It lies beside the
// target of a symbolic link, so writers through the link and writers of the target meet.
// Its name is folded to lower case so that writers spelling the file name differently meet.
void lockExclusive(FileDescriptor& lock, const QString& target, bool ownerOnly, const QString& shown)
{
    const QFileInfo info(target);
    const QString lockPath =
        info.absolutePath() + QStringLiteral("/.") + info.fileName().toLower() + QStringLiteral(".lock");
    const mode_t mode = lockMode(target, ownerOnly);
    // A lock file that another user of the group created can still be locked read-only.
    lock.reset(posix::openLockFile(lockPath, mode));
    if (!lock.isValid())
        failErrno(shown, errno);
    // The umask does not decide who may lock; a lock file from before it was kept from other
    // users is closed now.
    struct stat st {};
    if (::fstat(lock.get(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777) != mode)
        (void)::fchmod(lock.get(), mode);

    if (!posix::lockFile(lock.get(), LOCK_EX, lockWaitMs.load())) {
        if (errno == EWOULDBLOCK)
            fail(shown, QStringLiteral("another program has kept it locked for more than %1 seconds (lock file \"%2\")")
                            .arg(lockWaitMs.load() / 1000.0)
                            .arg(lockPath));
        failErrno(shown, errno);
    }
}

// ".<file name>.<digits>.<8 hex digits>.tmp": the temporary files posix::saveAtomically makes
// for `fileName` with a process id as tag, which is how every writer of an INI file saves it.
bool isTemporaryOf(const char* entry, const QByteArray& fileName)
{
    const QByteArrayView name(entry, qsizetype(std::strlen(entry)));
    const QByteArray prefix = '.' + fileName + '.';
    if (!name.startsWith(prefix) || !name.endsWith(".tmp"))
        return false;
    const QByteArrayView middle = name.sliced(prefix.size(), name.size() - prefix.size() - 4);
    const qsizetype dot = middle.indexOf('.');
    if (dot <= 0 || middle.size() - dot - 1 != 8)
        return false;
    const auto all = [](QByteArrayView part, auto test) { return std::all_of(part.begin(), part.end(), test); };
    return all(middle.first(dot), [](char c) { return c >= '0' && c <= '9'; })
           && all(middle.sliced(dot + 1), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Removes what writers of `target` that died before their rename left beside it. Runs under
// the writers' lock, so no writer of this machine is using one; the age spares a file that a
// writer elsewhere (a machine sharing the folder) may still be writing.
void removeStaleTemporaries(const QString& target)
{
    const QFileInfo info(target);
    const QByteArray fileName = QFile::encodeName(info.fileName());
    DIR* folder = ::opendir(QFile::encodeName(info.absolutePath()).constData());
    if (!folder)
        return;
    const time_t staleBefore = ::time(nullptr) - staleTemporaryAgeS;
    while (const dirent* entry = ::readdir(folder)) {
        if (!isTemporaryOf(entry->d_name, fileName))
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(folder), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
            || st.st_mtime >= staleBefore)
            continue;
        if (::unlinkat(::dirfd(folder), entry->d_name, 0) == 0)
            qCInfo(lcIni).noquote() << QStringLiteral("Removed \"%1\", left by a writer of \"%2\" that did not finish.")
                                           .arg(QFile::decodeName(entry->d_name), target);
    }
    ::closedir(folder);
}

} // namespace

int lockTimeoutMs()
{
    return lockWaitMs.load();
}

void setLockTimeoutMs(int timeoutMs)
{
    lockWaitMs.store(std::max(timeoutMs, 0));
}

std::optional<QByteArray> readFile(const QString& fileName)
{
    if (fileName.isEmpty())
        return std::nullopt;
    const QString path = paths::resolve(fileName);
    const FileDescriptor fd(posix::openFile(path, O_RDONLY | O_NOCTTY | O_NONBLOCK));
    if (!fd.isValid())
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    QByteArray bytes;
    if (st.st_size > maxFileSize || !posix::readAll(fd.get(), &bytes, maxFileSize, qsizetype(st.st_size))) {
        if (st.st_size > maxFileSize || errno == EFBIG)
            warnTooLarge(path);
        return std::nullopt;
    }
    return bytes;
}

QString readProblem(const QString& fileName)
{
    if (fileName.isEmpty())
        return {};
    const QString path = paths::resolve(fileName);
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR
                   ? QString()
                   : QStringLiteral("The file cannot be read: %1.").arg(posix::errorText(errno));
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("It is not a file.");
    if (st.st_size > maxFileSize)
        return QStringLiteral("The file is larger than %1 MB and is not read.").arg(maxFileSize / (1024 * 1024));
    const FileDescriptor fd(posix::openFile(path, O_RDONLY | O_NOCTTY | O_NONBLOCK));
    if (!fd.isValid())
        return QStringLiteral("The file cannot be read: %1.").arg(posix::openErrorText(path, errno));
    return {};
}

void rewriteFile(const QString& fileName, bool ownerOnly, const Edit& edit)
{
    if (fileName.isEmpty())
        throw Error(QStringLiteral("Cannot write an INI file without a file name."));

    QString path = paths::resolve(fileName);
    if (const QString folder = QFileInfo(path).absolutePath(); !QFileInfo(folder).isDir())
        fail(path, QStringLiteral("the folder \"%1\" does not exist").arg(folder));

    // The target is settled under the lock: another writer may have created the file
    // meanwhile (under a different spelling), or a link may have been pointed elsewhere.
    FileDescriptor lock;
    QString target;
    for (int attempt = 0;; ++attempt) {
        const QString wanted = writeTarget(path);
        lockExclusive(lock, wanted, ownerOnly, path);
        path = paths::resolve(fileName);
        target = writeTarget(path);
        if (target == wanted)
            break;
        if (attempt == 3)
            fail(path, QStringLiteral("the file it links to keeps changing"));
        lock.reset();
    }
    const QByteArray targetBytes = QFile::encodeName(target);
    removeStaleTemporaries(target);

    struct stat st {};
    const bool exists = ::stat(targetBytes.constData(), &st) == 0;
    if (!exists && errno != ENOENT)
        failErrno(path, errno);

    std::optional<QByteArray> current;
    if (exists) {
        if (!S_ISREG(st.st_mode))
            fail(path, QStringLiteral("it is not a regular file"));
        if (st.st_size > maxFileSize)
            fail(path, tooLarge(st.st_size));
        // Opened for reading and writing: the rename below would succeed on a read-only file
        // in a writable folder, so the file's own permission is checked here.
        const FileDescriptor fd(posix::openFile(target, O_RDWR | O_NOCTTY | O_NONBLOCK));
        if (!fd.isValid())
            failErrno(path, errno);
        QByteArray bytes;
        if (!posix::readAll(fd.get(), &bytes, maxFileSize, qsizetype(st.st_size)))
            errno == EFBIG ? fail(path, tooLarge(qint64(maxFileSize) + 1)) : failErrno(path, errno);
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
    if (next->size() > maxFileSize)
        fail(path, tooLarge(next->size()));

    posix::SaveOptions options;
    // A new file gets the usual permissions (the umask applies) unless it is owner-only; an
    // existing file keeps its own, and its owner when the writer may give it.
    if (exists) {
        options.mode = newMode;
        if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
            options.owner = st.st_uid;
            options.group = st.st_gid;
        }
    } else {
        options.mode = ownerOnly ? std::optional<mode_t>(0600) : std::nullopt;
    }
    if (!posix::saveAtomically(target, *next, options))
        failErrno(path, errno);
}

} // namespace ini::detail
