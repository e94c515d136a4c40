/*
 * Decides whether this program is the user's running instance by taking an exclusive, non-blocking
 * lock on a file in a folder that must be private to the user. path finds and checks the folder,
 * acquire opens and locks the file and keeps the descriptor in m_fd only when the lock is won, and
 * release closes it so a successor can take it.
 */
#include "teamlink/single_instance.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace teamlink {

QString InstanceLock::path(QString* error)
{
    QString problem;
    const QString runtime = posix::privateRuntimeFolder(&problem);
    QString folder;
    if (!runtime.isEmpty()) {
        // A folder of its own, private to the user: a lock file others could make or hold first
        // would keep the user's Teamlink from running.
        folder = runtime + QStringLiteral("/mavo-teamlink");
        if (const QString refused = posix::privateFolderProblem(folder, ::geteuid()); !refused.isEmpty()) {
            problem = QStringLiteral("The folder %1 is not private to this user: %2").arg(folder, refused);
            folder.clear();
        }
    }
    if (error)
        *error = problem;
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/instance.lock");
}

InstanceLock::Result InstanceLock::acquire()
{
    // A second acquire while holding returns at once, without opening the file again.
    if (m_fd.isValid())
        return Result::Acquired;
    m_problem.clear();
    QString noFolder;
    const QString file = path(&noFolder);
    if (file.isEmpty()) {
        m_problem = noFolder;
        return Result::Unavailable;
    }
    posix::FileDescriptor fd(posix::openLockFile(file, 0600));
    if (!fd.isValid()) {
        m_problem = QStringLiteral("Cannot open %1: %2").arg(file, posix::openErrorText(file, errno));
        return Result::Unavailable;
    }
    if (!posix::lockFile(fd.get(), LOCK_EX | LOCK_NB, 0)) {
        // Losing to another holder is not a problem, so m_problem stays empty.
        if (errno == EWOULDBLOCK)
            return Result::HeldElsewhere;
        m_problem = QStringLiteral("Cannot lock %1: %2").arg(file, posix::errorText(errno));
        return Result::Unavailable;
    }
    // On every earlier return the local descriptor closes, so a failed attempt leaves no file
    // open.
    m_fd = std::move(fd);
    return Result::Acquired;
}

void InstanceLock::release()
{
    m_fd.reset();
}

} // namespace teamlink
