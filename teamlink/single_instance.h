#pragma once

#include "platform/posix/posix_file.h"

#include <QString>

// What makes one Teamlink the running one of this user: an exclusive lock (flock) on the file
// "mavo-teamlink/instance.lock" in the user's private runtime folder (the folder made 0700 and
// used only while it is the user's own and closed to others), taken without waiting and held
// for the life of the instance. Of any number of programs started together exactly one gets it;
// the kernel frees it when its holder ends, however it ends, so no stale lock survives.
namespace teamlink {

class InstanceLock {
public:
    enum class Result {
        Acquired,      // this program is the running instance
        HeldElsewhere, // another instance holds it
        Unavailable,   // no private folder or the file cannot be locked: problem() says why
    };

    // Takes the lock (again, after release()); never waits.
    Result acquire();
    // Gives the lock up, for an instance about to hand over to its successor.
    void release();
    bool held() const { return m_fd.isValid(); }
    QString problem() const { return m_problem; }

    // The lock file's path; empty when there is no private runtime folder.
    static QString path(QString* error = nullptr);

private:
    posix::FileDescriptor m_fd;
    QString m_problem;
};

} // namespace teamlink
