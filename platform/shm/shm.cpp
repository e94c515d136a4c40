#include "platform/shm/shm.h"

#include "platform/posix/posix_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

namespace shm {

namespace {

// Opening and closing a block are serialised per name by this long a hold of the guard lock;
// only a holder stopped in the middle of either could keep it longer.
constexpr int guardTimeoutMs = 10000;

Error systemFailure(const QString& what, int error)
{
    return Error(what + QStringLiteral(": ") + posix::errorText(error), error);
}

QByteArray shortHash(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(16);
}

// Takes a flock, polling up to `timeoutMs` (0: one try). False on time-out.
bool pollLock(int fd, int operation, int timeoutMs)
{
    return posix::lockFile(fd, operation, std::max(timeoutMs, 0));
}

int openLockFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw systemFailure(QStringLiteral("Cannot open the lock file %1").arg(path), errno);
    return fd;
}

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

constexpr qsizetype keySize = 32; // hex digits

bool isKey(const QByteArray& bytes)
{
    return bytes.size() == keySize && std::all_of(bytes.begin(), bytes.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// A random key kept in the private folder. Block names in /dev/shm, where every user may
// make names, carry it: nobody else can work out a name and take it first, which would keep
// this user's programs from their blocks. Made once; every program of the user reads it.
QByteArray folderKey(const QString& folder)
{
    const QString path = folder + QStringLiteral("/shm.key");
    const QByteArray native = QFile::encodeName(path);
    for (int attempt = 0; attempt < 4; ++attempt) {
        posix::FileDescriptor fd(posix::openFile(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
        if (fd.isValid()) {
            struct stat info {};
            QByteArray bytes;
            if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()
                && posix::readAll(fd.get(), &bytes, keySize, keySize) && isKey(bytes))
                return bytes;
            ::unlink(native.constData()); // not a key: only this user can have put it there
            continue;
        }
        if (errno != ENOENT && errno != ELOOP)
            throw systemFailure(QStringLiteral("Cannot read the key file %1").arg(path), errno);
        if (errno == ELOOP) {
            ::unlink(native.constData());
            continue;
        }
        // Written whole under a name of its own, then linked into place: a program that reads
        // the key sees all of it, and of two programs making one at once, the first wins.
        QByteArray key(keySize / 2, Qt::Uninitialized);
        QRandomGenerator::system()->generate(key.begin(), key.end());
        key = key.toHex();
        const QString temporary = QStringLiteral("%1/.shm.key.%2.tmp").arg(folder).arg(::getpid());
        const QByteArray temporaryName = QFile::encodeName(temporary);
        ::unlink(temporaryName.constData());
        posix::FileDescriptor out(posix::openFile(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
        if (!out.isValid() || !posix::writeAll(out.get(), key) || ::fsync(out.get()) != 0) {
            const int error = errno;
            ::unlink(temporaryName.constData());
            throw systemFailure(QStringLiteral("Cannot write the key file %1").arg(path), error);
        }
        out.reset();
        const bool linked = ::link(temporaryName.constData(), native.constData()) == 0;
        const int error = errno;
        ::unlink(temporaryName.constData());
        if (linked)
            return key;
        if (error != EEXIST)
            throw systemFailure(QStringLiteral("Cannot write the key file %1").arg(path), error);
    }
    throw Error(QStringLiteral("The key file %1 keeps changing").arg(path), EAGAIN);
}

} // namespace

Error::Error(const QString& message, int systemError, Kind kind)
    : errors::Error(message)
    , m_systemError(systemError)
    , m_kind(kind)
{
}

QString stateFolder()
{
    QString noFolder;
    const QString runtime = posix::privateRuntimeFolder(&noFolder);
    if (runtime.isEmpty())
        throw Error(noFolder, ENOENT, Error::Kind::PrivateFolder);
    const QString folder = runtime + QStringLiteral("/mavo-shm");
    // Somebody else's folder (or one others may write into) could be used to hijack our blocks.
    if (const QString problem = posix::privateFolderProblem(folder, ::geteuid()); !problem.isEmpty())
        throw Error(QStringLiteral("The folder %1 is not private to this user: %2").arg(folder, problem), EACCES,
                    Error::Kind::PrivateFolder);
    return folder;
}

QString fileStem(const QString& name)
{
    const QByteArray utf8 = name.toUtf8();
    QString readable;
    for (const QChar c : name.left(80)) {
        const bool safe = (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                          || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                          || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_')
                          || c == QLatin1Char('-') || c == QLatin1Char('.');
        readable += safe ? c : QLatin1Char('_');
    }
    // The hash keeps names apart that the readable part would merge ("a/b" and "a_b").
    return readable + QLatin1Char('-') + QString::fromLatin1(shortHash(utf8));
}

// The start of the system names of the blocks of state folder `folder` with key `key`.
QByteArray namePrefix(const QString& folder, const QByteArray& key)
{
    return "/mavo-" + QByteArray::number(::geteuid()) + '-' + shortHash(QFile::encodeName(folder) + '\n' + key).left(8)
           + '-';
}

QByteArray systemName(const QString& name)
{
    const QString folder = stateFolder();
    return namePrefix(folder, folderKey(folder)) + fileStem(name).toLatin1();
}

bool exists(const QString& name)
{
    QByteArray system;
    try {
        system = systemName(name);
    } catch (const Error&) {
        return false;
    }
    const int fd = ::shm_open(system.constData(), O_RDONLY, 0);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

QStringList removeUnheldBlocks(const QString& folder)
{
    // The key as it is: a folder without one has no blocks, and none is made here.
    QByteArray key;
    {
        posix::FileDescriptor fd(
            posix::openFile(folder + QStringLiteral("/shm.key"), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
        if (!fd.isValid() || !posix::readAll(fd.get(), &key, keySize, keySize) || !isKey(key))
            return {};
    }
    // shm_open's names are the files of /dev/shm.
    const QByteArray prefix = namePrefix(folder, key).mid(1);
    QStringList left;
    const QStringList names = QDir(QStringLiteral("/dev/shm"))
                                  .entryList({QString::fromLatin1(prefix) + QLatin1Char('*')}, QDir::Files | QDir::System);
    for (const QString& entry : names) {
        const QByteArray system = '/' + QFile::encodeName(entry);
        const QString stem = folder + QLatin1Char('/') + entry.mid(prefix.size());
        // As a holder closing it would: under the guard, gone when nobody has the lifetime lock.
        // A lock file that is missing has no holder (every holder keeps it open).
        const posix::FileDescriptor guard(
            posix::openFile(stem + QStringLiteral(".guard"), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
        const posix::FileDescriptor lifetime(
            posix::openFile(stem + QStringLiteral(".life"), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
        bool unheld = !lifetime.isValid();
        const bool guarded = guard.isValid() && ::flock(guard.get(), LOCK_EX | LOCK_NB) == 0;
        if (!unheld && (guarded || !guard.isValid()))
            unheld = ::flock(lifetime.get(), LOCK_EX | LOCK_NB) == 0;
        if (!unheld || ::shm_unlink(system.constData()) != 0)
            left << QString::fromLatin1(system);
        if (guarded)
            ::flock(guard.get(), LOCK_UN);
    }
    return left;
}

SharedBlock::SharedBlock(const QString& name, qsizetype size, const Initialiser& initialise) : m_name(name)
{
    if (size < 0)
        throw Error(QStringLiteral("Invalid size %1 for the shared block %2").arg(size).arg(name), EINVAL);
    const QString stem = stateFolder() + QLatin1Char('/') + fileStem(name);
    m_systemName = systemName(name);
    int fd = -1;
    try {
        m_guardFd = openLockFile(stem + QStringLiteral(".guard"));
        m_lifetimeFd = openLockFile(stem + QStringLiteral(".life"));
        if (!pollLock(m_guardFd, LOCK_EX, guardTimeoutMs))
            throw Error(QStringLiteral("Timed out waiting for the shared block %1").arg(name), ETIMEDOUT);

        fd = ::shm_open(m_systemName.constData(), O_RDWR, 0);
        if (fd < 0 && errno != ENOENT)
            throw systemFailure(QStringLiteral("Cannot open the shared block %1").arg(name), errno);
        if (fd >= 0) {
            struct stat info;
            if (::fstat(fd, &info) != 0)
                throw systemFailure(QStringLiteral("Cannot examine the shared block %1").arg(name), errno);
            if (info.st_uid != ::geteuid())
                throw Error(QStringLiteral("The shared block %1 belongs to another user").arg(name), EACCES);
            if (::flock(m_lifetimeFd, LOCK_EX | LOCK_NB) == 0) {
                // Nobody holds it: its last holder died without removing it. Start afresh.
                closeFd(fd);
                ::shm_unlink(m_systemName.constData());
            } else if (qsizetype(info.st_size) < size) {
                // Made by a program that asked for less, or cut short since: the caller's
                // reads and writes would fall outside it.
                throw Error(QStringLiteral("The shared block %1 holds %2 bytes, fewer than the %3 asked for")
                                .arg(name)
                                .arg(qint64(info.st_size))
                                .arg(size),
                            EINVAL);
            } else {
                m_size = qsizetype(info.st_size);
            }
        }
        if (fd < 0) {
            fd = ::shm_open(m_systemName.constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
            if (fd < 0)
                throw systemFailure(QStringLiteral("Cannot create the shared block %1").arg(name), errno);
            m_created = true;
            if (::ftruncate(fd, off_t(size)) != 0)
                throw systemFailure(QStringLiteral("Cannot size the shared block %1").arg(name), errno);
            m_size = size;
        }
        if (m_size > 0) {
            void* mapped = ::mmap(nullptr, size_t(m_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (mapped == MAP_FAILED)
                throw systemFailure(QStringLiteral("Cannot map the shared block %1").arg(name), errno);
            m_data = static_cast<char*>(mapped);
        }
        closeFd(fd);
        if (m_created && initialise)
            initialise(m_data, m_size);
        // Never blocks: only a holder that has the guard ever takes this lock exclusively.
        while (::flock(m_lifetimeFd, LOCK_SH) != 0 && errno == EINTR) {}
        ::flock(m_guardFd, LOCK_UN);
    } catch (...) {
        closeFd(fd);
        if (m_data)
            ::munmap(m_data, size_t(m_size));
        m_data = nullptr;
        if (m_created)
            ::shm_unlink(m_systemName.constData());
        closeFd(m_lifetimeFd);
        closeFd(m_guardFd);
        throw;
    }
}

SharedBlock::~SharedBlock()
{
    if (m_data)
        ::munmap(m_data, size_t(m_size));
    // Whoever gets the lifetime lock exclusively is the last holder. When the guard cannot
    // be had, the block stays; the next program to open it finds it unheld and renews it.
    if (pollLock(m_guardFd, LOCK_EX, guardTimeoutMs)) {
        if (::flock(m_lifetimeFd, LOCK_EX | LOCK_NB) == 0)
            ::shm_unlink(m_systemName.constData());
        ::flock(m_guardFd, LOCK_UN);
    }
    closeFd(m_lifetimeFd);
    closeFd(m_guardFd);
}

qsizetype SharedBlock::write(qsizetype offset, QByteArrayView bytes)
{
    if (offset < 0 || offset >= m_size || bytes.isEmpty())
        return 0;
    const qsizetype count = std::min(bytes.size(), m_size - offset);
    std::memcpy(m_data + offset, bytes.data(), size_t(count));
    return count;
}

QByteArray SharedBlock::read(qsizetype offset, qsizetype length) const
{
    if (offset < 0 || offset >= m_size || length <= 0)
        return {};
    return QByteArray(m_data + offset, std::min(length, m_size - offset));
}

NamedMutex::NamedMutex(const QString& name)
{
    m_fd = openLockFile(stateFolder() + QLatin1Char('/') + fileStem(name) + QStringLiteral(".mutex"));
}

NamedMutex::~NamedMutex()
{
    closeFd(m_fd);
}

bool NamedMutex::lock(int timeoutMs)
{
    if (m_locked)
        return true;
    m_locked = pollLock(m_fd, LOCK_EX, timeoutMs);
    return m_locked;
}

void NamedMutex::unlock()
{
    if (m_locked)
        ::flock(m_fd, LOCK_UN);
    m_locked = false;
}

} // namespace shm
