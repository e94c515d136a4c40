#pragma once

#include "platform/posix/posix_file.h"

#include <QString>

namespace callin {

// One piece of call-in work at a time over a local folder, across processes: an exclusive
// lock (flock) on a lock file beside the local call-in table, held while a processing pass or a
// missed call-in scan runs. Whoever finds it held does not wait: its turn comes with its next
// pass. The kernel frees the lock of a program that dies, so a crash never leaves it held; the
// file itself stays (removing it could let two programs hold locks on two different files).
// Two locks of one process exclude each other as well.
class FolderLock {
public:
    enum class Result {
        Taken,    // held until release() or the object goes
        Held,     // another program (or another lock of this one) holds it
        NoFolder, // the folder is missing: there is nothing there to work on
        Failed,   // the lock file cannot be made or opened, or is a symbolic link: errorText() says why
    };

    Result tryLock(const QString& lockFile);
    void release() { m_fd.reset(); }
    bool held() const { return m_fd.isValid(); }
    QString errorText() const { return m_error; }

private:
    posix::FileDescriptor m_fd;
    QString m_error;
};

} // namespace callin
