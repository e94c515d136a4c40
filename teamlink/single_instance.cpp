#include "teamlink/single_instance.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>

namespace teamlink {

QString InstanceLock::path(QString* error)
{
    QString noFolder;
    const QString runtime = posix::privateRuntimeFolder(&noFolder);
    if (error)
        *error = noFolder;
    return runtime.isEmpty() ? QString() : runtime + QStringLiteral("/mavo-teamlink.lock");
}

InstanceLock::Result InstanceLock::acquire()
{
    if (m_fd.isValid())
        return Result::Acquired;
    m_problem.clear();
    QString noFolder;
    const QString file = path(&noFolder);
    if (file.isEmpty()) {
        m_problem = noFolder;
        return Result::Unavailable;
    }
    posix::FileDescriptor fd(posix::openFile(file, O_RDWR | O_CREAT | O_NOFOLLOW, 0600));
    if (!fd.isValid()) {
        m_problem = QStringLiteral("Cannot open %1: %2").arg(file, posix::errorText(errno));
        return Result::Unavailable;
    }
    if (!posix::lockFile(fd.get(), LOCK_EX | LOCK_NB, 0)) {
        if (errno == EWOULDBLOCK)
            return Result::HeldElsewhere;
        m_problem = QStringLiteral("Cannot lock %1: %2").arg(file, posix::errorText(errno));
        return Result::Unavailable;
    }
    m_fd = std::move(fd);
    return Result::Acquired;
}

void InstanceLock::release()
{
    m_fd.reset();
}

} // namespace teamlink
