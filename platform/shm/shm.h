#pragma once

#include "platform/error/error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

// Named shared memory with the lifetime of a Windows file mapping, and named mutexes.
//
// A block lives while at least one holder (a SharedBlock object in any of this user's
// programs) has it open; when the last holder closes it - or dies - it is gone, and the next
// program that asks for the name creates it afresh. Blocks and lock files are this user's
// only (mode 0600, in a private folder). Names are free texts: they are mapped to safe system
// names, so no name can reach outside the suite's own namespace.
namespace shm {

class Error : public errors::Error {
public:
    enum class Kind {
        Other,
        PrivateFolder, // the user's private folder for the blocks' locks and key was refused
    };
    Error(const QString& message, int systemError, Kind kind = Kind::Other);
    // message() names the block, file or folder and says what went wrong.
    int systemError() const { return m_systemError; } // errno
    // The private folder was refused (missing, not this user's, open to others): no block can
    // be had until somebody mends it, and message() names it.
    bool privateFolderRefused() const { return m_kind == Kind::PrivateFolder; }

private:
    int m_systemError;
    Kind m_kind;
};

class SharedBlock final {
public:
    // Runs while the creating program still holds the block exclusively, so no other program
    // sees the block before its first content is in place.
    using Initialiser = std::function<void(char* data, qsizetype size)>;

    // Opens the block `name`, creating it with `size` bytes (zero-filled, then `initialise`)
    // when no live holder has it. An existing block keeps the size it was created with; one
    // smaller than `size` is an Error (EINVAL). Throws Error.
    SharedBlock(const QString& name, qsizetype size, const Initialiser& initialise = {});
    ~SharedBlock(); // the last holder removes the block

    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;

    QString name() const { return m_name; }
    bool created() const { return m_created; } // this holder created the block
    qsizetype size() const { return m_size; }

    // Bounded copies: only the part that lies inside the block is read or written.
    qsizetype write(qsizetype offset, QByteArrayView bytes); // bytes written
    QByteArray read(qsizetype offset, qsizetype length) const;

    char* data() { return m_data; }
    const char* data() const { return m_data; }

private:
    QString m_name;
    QByteArray m_systemName;
    char* m_data = nullptr;
    qsizetype m_size = 0;
    bool m_created = false;
    int m_lifetimeFd = -1;
    int m_guardFd = -1;
};

// An exclusive lock shared by name between the user's programs. A holder that dies
// releases it. Not recursive: a second NamedMutex of the same name, even in the same
// program, waits for the first.
class NamedMutex final {
public:
    explicit NamedMutex(const QString& name); // throws Error
    ~NamedMutex();                            // releases the lock when held

    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Waits at most `timeoutMs` (polling); true when the lock was obtained.
    bool lock(int timeoutMs);
    void unlock();
    bool isLocked() const { return m_locked; }

private:
    int m_fd = -1;
    bool m_locked = false;
};

// Private folder of the lock files ($XDG_RUNTIME_DIR/mavo-shm, or ~/.mavo-runtime/mavo-shm
// without an absolute XDG_RUNTIME_DIR); created 0700 when missing. Throws Error when there is
// none, or when it is not ours or others may enter it.
QString stateFolder();

// The system name of block `name` (as for shm_open) and its lock-file stem. The system name
// depends on the state folder, so separate runtime folders (tests) never meet, and on a random
// key kept in it (made on first use), so no other user can work it out; it throws Error as
// stateFolder() does, or when the key cannot be read or made.
QByteArray systemName(const QString& name);
QString fileStem(const QString& name);

// True while the block `name` exists in the system.
bool exists(const QString& name);

// Removes every block of the state folder `folder` (a "mavo-shm" folder as stateFolder() gives
// it, of this or another runtime folder) whose holders have all gone: a holder that was killed
// leaves its block, which the next program to open the name renews, but when the runtime folder
// itself goes (a test's private one, or a session's at log-off), no program ever opens those
// names again. Whoever removes such a folder calls this first. A block that a live holder still
// has, or that is being opened or closed at this moment, stays. Returns the system names (as
// for shm_open) of the blocks of the folder still there afterwards; none when the folder has no
// key (no block was ever made for it).
QStringList removeUnheldBlocks(const QString& folder);

} // namespace shm
