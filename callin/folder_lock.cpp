#include "callin/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>

namespace callin {

FolderLock::Result FolderLock::tryLock(const QString& lockFile)
{
    release();
    m_error.clear();
    // A lock file another user made is locked read-only; a link in its place is refused, so that
    // no link can make each pass create or lock a file elsewhere.
    posix::FileDescriptor fd(posix::openLockFile(lockFile, 0666));
    if (!fd.isValid()) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return Result::NoFolder;
        m_error = QStringLiteral("Cannot open the lock file ") + lockFile + QStringLiteral(": ")
                  + posix::openErrorText(lockFile, error);
        return Result::Failed;
    }
    if (!posix::lockFile(fd.get(), LOCK_EX | LOCK_NB)) {
        const int error = errno;
        if (error == EWOULDBLOCK)
            return Result::Held;
        m_error = QStringLiteral("Cannot lock ") + lockFile + QStringLiteral(": ") + posix::errorText(error);
        return Result::Failed;
    }
    m_fd = std::move(fd);
    return Result::Taken;
}

} // namespace callin
