#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

#include <sys/types.h>

// The few POSIX file operations the platform layers share: a descriptor that closes itself,
// calls that retry after a signal, locks with a deadline, bounded reads, and the atomic save
// (temporary file, fsync, rename, fsync of the folder) that files other programs read use.
// Functions report failure with errno set, as the system calls do.
namespace posix {

// Owns one descriptor and closes it when it goes.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;

    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }
    void reset(int fd = -1);
    int release();

private:
    int m_fd;
};

// The system's text for an errno value.
QString errorText(int error);

// open(2) with O_CLOEXEC added, retried after a signal. -1 with errno on failure.
int openFile(const QString& path, int flags, mode_t mode = 0);

// Opens a file that is only ever locked (flock), making it with `mode` (less the umask) when
// missing: read-write, else read-only, which is all a lock needs, so that a lock file another
// user made stays usable. Never through a symbolic link: a link at the name, dangling or not,
// would have the lock made or taken on a file elsewhere, so it fails with ELOOP. Never blocks
// on a FIFO put there. -1 with the first attempt's errno when both attempts fail.
int openLockFile(const QString& path, mode_t mode);

// errorText of an open of `path` that failed, naming a symbolic link there as such.
QString openErrorText(const QString& path, int error);

// read(2), retried after a signal: the bytes read (0 at the end), or -1 with errno.
qsizetype readSome(int fd, char* buffer, qsizetype size);

// flock(2), retried after a signal. With a deadline (timeoutMs >= 0) the lock is polled
// without blocking, so a lock somebody keeps for ever cannot hang the caller; false with
// errno EWOULDBLOCK when the time ran out. timeoutMs < 0 waits as long as it takes.
bool lockFile(int fd, int operation, int timeoutMs = -1);

// Reads to the end, appending to `out`. Fails with EFBIG when there is more than `limit`
// bytes. `sizeHint`: the size expected (such as fstat's), so that one allocation does.
bool readAll(int fd, QByteArray* out, qsizetype limit, qsizetype sizeHint = 4096);
bool writeAll(int fd, QByteArrayView bytes);

// Flushes a folder's entries (after a rename into it). Failures are ignored: not every file
// system can sync a folder.
void syncFolder(const QString& folder);

struct SaveOptions {
    // The saved file's permission bits, whatever the umask; none: the usual permissions of a
    // new file (0666 less the umask).
    std::optional<mode_t> mode = mode_t(0600);
    std::optional<uid_t> owner; // set on the new file when given (only root can give away)
    std::optional<gid_t> group;
    // Marks the temporary file's name, ".<file name>.<tag>.<random>.tmp", so that a tidy-up can
    // tell whose leftover it is; empty: this process's id.
    QString tag;
};

// Replaces `path` by `bytes` as a whole: readers see the old file or the new one, never a
// part, and a crash leaves the old one. The temporary file goes in the same folder and is
// removed on failure. False with errno on failure; the file is then unchanged.
bool saveAtomically(const QString& path, QByteArrayView bytes, const SaveOptions& options);

// Makes `path` (mode 0700) when it is missing and checks that it is safe to keep private
// things in: a real folder (not a link), owned by `owner`, closed to group and others. Empty
// when it is, else why not ("it is a symbolic link", ...). A wrong folder is never repaired.
QString privateFolderProblem(const QString& path, uid_t owner);

// The folder for this user's sockets, locks and shared-memory names: $XDG_RUNTIME_DIR when it
// holds an absolute path, else "<home>/.mavo-runtime", made 0700 when missing and used only
// while it is a real folder of this user closed to everybody else - never a name in a shared
// folder such as /tmp, which another user could make first. Empty, with the reason in
// `error`, when there is none.
QString privateRuntimeFolder(QString* error);

} // namespace posix
