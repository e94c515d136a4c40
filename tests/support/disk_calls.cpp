/*
 * Replaces the C library's fsync, fdatasync, pwrite64, write, read, pread, fcntl and stat-family
 * functions with versions that record, count, limit or fail a call and then forward it to the real
 * function, which is found with dlsym(RTLD_NEXT). The scoped objects (Recording, FailingSyncs,
 * FailingReads, FullDisk, CountingFileCalls) write their settings into a shared State or Counting
 * under its mutex, then raise an atomic flag; their destructors lower it. While a flag is down,
 * the matching bookkeeping costs one atomic load. While it is up, the descriptor is mapped to a
 * path through /proc/self/fd and compared with the configured path, and errno is saved and
 * restored around that work.
 */
#include "tests/support/disk_calls.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace disk_calls {

namespace {

// Calls on the file at `path` fail with `error`.
struct Failure {
    // Compared for exact equality with the descriptor's /proc path, so it must be canonical.
    QString path;
    // The errno value to fail with; failureOf returns it as is, and callers treat 0 as no failure,
    // so an error of 0 lets the calls through.
    int error = 0;
};

// Everything the scoped objects configure, guarded by mutex; the atomic flags below only say which
// parts are in force.
struct State {
    std::mutex mutex;
    QList<Call> calls;
    Failure syncs;
    Failure reads;
    // With the slash, the prefix test in roomFor matches only files below the folder: /tmp/a/
    // matches /tmp/a/db but not /tmp/ab.
    QString fullFolder; // ending with '/'
    // Reduced by each write that roomFor lets through; once it reaches 0, every later write to the
    // folder fails.
    qint64 bytesLeft = 0;
};

// Bumped by every sync whatever the flags say; read by syncCount.
std::atomic<unsigned long> syncs{0};
std::atomic<bool> recording{false};
std::atomic<bool> failing{false};
std::atomic<bool> failingReads{false};
std::atomic<bool> full{false};
// Goes with the Counting state below, which has its own mutex, not with State.
std::atomic<bool> counting{false};

// What CountingFileCalls counts, and where.
struct Counting {
    std::mutex mutex;
    // The prefix test for files inside; folderSelf matches the folder itself exactly, so /tmp/x
    // counts /tmp/x and /tmp/x/db but not /tmp/xy.
    QByteArray folder;     // with its slash
    QByteArray folderSelf; // without
    FileCallCounts counts;
};

// A function-local static, built on first use, so a replaced call made before other statics are
// initialised still finds it.
Counting& countingState()
{
    static Counting c;
    return c;
}

// Set while counting, so any replaced call made during the bookkeeping is neither counted nor
// re-enters it.
thread_local bool insideCount = false;

// Lock and Transaction both count as locks; Other counts only toward total.
enum class FileCall { Lock, Transaction, Stat, Read, Write, Sync, Other };

// A null path is never counted.
bool inCountedFolder(const char* path)
{
    if (!path)
        return false;
    const Counting& c = countingState();
    return std::strncmp(path, c.folder.constData(), size_t(c.folder.size())) == 0 || c.folderSelf == path;
}

// Every call adds to total; a Transaction falls through so that it also adds to locks, since it is
// a lock call as well.
void countCall(FileCall kind)
{
    Counting& c = countingState();
    std::lock_guard lock(c.mutex);
    ++c.counts.total;
    switch (kind) {
    case FileCall::Transaction:
        ++c.counts.transactions;
        [[fallthrough]];
    case FileCall::Lock:
        ++c.counts.locks;
        break;
    case FileCall::Stat:
        ++c.counts.stats;
        break;
    case FileCall::Read:
        ++c.counts.reads;
        break;
    case FileCall::Write:
        ++c.counts.writes;
        break;
    case FileCall::Sync:
        ++c.counts.syncs;
        break;
    case FileCall::Other:
        break;
    }
}

// A relative path is joined to the current directory before the folder test, and is not counted
// when getcwd fails. Path text is compared as given, without resolving links.
void countPath(FileCall kind, const char* path)
{
    if (!counting.load(std::memory_order_relaxed) || insideCount)
        return;
    insideCount = true;
    // Saved so that getcwd leaves no trace in the errno the caller sees.
    const int saved = errno;
    if (path && path[0] != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd)) {
            const QByteArray full = QByteArray(cwd) + '/' + path;
            if (inCountedFolder(full.constData()))
                countCall(kind);
        }
    } else if (inCountedFolder(path)) {
        countCall(kind);
    }
    errno = saved;
    insideCount = false;
}

// Finds the descriptor's file by reading its /proc/self/fd link; a descriptor whose link cannot be
// read (for example a closed one) is not counted.
void countDescriptor(FileCall kind, int fd)
{
    if (!counting.load(std::memory_order_relaxed) || insideCount)
        return;
    insideCount = true;
    const int saved = errno;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    // One byte is kept back for the terminator, which readlink does not write.
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n > 0) {
        target[n] = 0;
        if (inCountedFolder(target))
            countCall(kind);
    }
    errno = saved;
    insideCount = false;
}

State& state()
{
    // Built on first use, like countingState.
    static State s;
    return s;
}

// When the link cannot be read, returns a placeholder such as "<fd 7>", which matches no
// configured path.
QString pathOf(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return QStringLiteral("<fd %1>").arg(fd);
    return QFile::decodeName(QByteArray(target, int(n)));
}

// Nothing is recorded unless a Recording lives; the path is looked up before the mutex is taken,
// so the lock covers only the append.
void record(Call::Kind kind, int fd)
{
    if (!recording.load())
        return;
    const int saved = errno;
    const QString path = pathOf(fd);
    {
        std::lock_guard lock(state().mutex);
        state().calls.append({kind, path});
    }
    errno = saved;
}

// The error a call on `fd` is to fail with while `on` (the failure in `which`); 0: made as usual.
int failureOf(const std::atomic<bool>& on, Failure State::*which, int fd)
{
    if (!on.load())
        return 0;
    // pathOf runs outside the lock; errno is restored after the lock is taken, since pathOf's
    // readlink may have changed it.
    const int saved = errno;
    const QString path = pathOf(fd);
    std::lock_guard lock(state().mutex);
    errno = saved;
    const Failure& failure = state().*which;
    // Exact string equality: a path that names the file through a link, or a relative path, never
    // matches.
    return path == failure.path ? failure.error : 0;
}

void startFailing(std::atomic<bool>& on, Failure State::*which, const QString& path, int error)
{
    {
        std::lock_guard lock(state().mutex);
        // The settings are complete before the flag goes up, so a call that sees the flag reads a
        // whole Failure.
        state().*which = {path, error};
    }
    on = true;
}

// Looks the name up in the libraries loaded after this one, which reaches the C library's function
// rather than this file's replacement; callers keep the result in a function-local static.
template <typename F> F real(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// How many of `count` bytes a write to `fd` may write: all of them unless the descriptor is
// open on a file of the full disk; -1 (errno ENOSPC) when that has no room left.
ssize_t roomFor(int fd, size_t count)
{
    if (!full.load())
        return ssize_t(count);
    const int saved = errno;
    const QString path = pathOf(fd);
    std::lock_guard lock(state().mutex);
    errno = saved;
    // Writes to other files, and zero-byte writes, pass through whole and use no room.
    if (!path.startsWith(state().fullFolder) || count == 0)
        return ssize_t(count);
    if (state().bytesLeft <= 0) {
        errno = ENOSPC;
        return -1;
    }
    // Example: with 100 bytes left, a 150-byte write is cut to 100 and bytesLeft becomes 0, so the
    // next write to the folder fails with ENOSPC.
    const qint64 room = qMin(qint64(count), state().bytesLeft);
    state().bytesLeft -= room;
    return ssize_t(room);
}

// The shared body of fsync and fdatasync: it counts the sync, records and counts the descriptor,
// then either fails without reaching the disk or forwards to the real call that dataOnly selects.
int syncCall(bool dataOnly, int fd)
{
    using SyncCall = int (*)(int);
    static const SyncCall realFsync = real<SyncCall>("fsync");
    static const SyncCall realFdatasync = real<SyncCall>("fdatasync");
    ++syncs;
    record(Call::Kind::Sync, fd);
    countDescriptor(FileCall::Sync, fd);
    if (const int error = failureOf(failing, &State::syncs, fd)) {
        errno = error;
        return -1;
    }
    return dataOnly ? realFdatasync(fd) : realFsync(fd);
}

} // namespace

Recording::Recording()
{
    // The list is cleared before the flag goes up, so it starts empty.
    clear();
    recording = true;
}

Recording::~Recording()
{
    // The calls stay in State after this; the next Recording clears them.
    recording = false;
}

QList<Call> Recording::calls() const
{
    std::lock_guard lock(state().mutex);
    return state().calls;
}

void Recording::clear()
{
    std::lock_guard lock(state().mutex);
    state().calls.clear();
}

FailingSyncs::FailingSyncs(const QString& path, int error)
{
    startFailing(failing, &State::syncs, path, error);
}

FailingSyncs::~FailingSyncs()
{
    // Only the flag is lowered; the Failure stays in State until the next startFailing overwrites
    // it.
    failing = false;
}

FailingReads::FailingReads(const QString& path, int error)
{
    startFailing(failingReads, &State::reads, path, error);
}

FailingReads::~FailingReads()
{
    failingReads = false;
}

FullDisk::FullDisk(const QString& folder, qint64 bytesLeft)
{
    {
        std::lock_guard lock(state().mutex);
        // The slash is added only when it is missing, so the prefix test in roomFor matches paths
        // below the folder and not siblings that share its name as a prefix.
        state().fullFolder = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
        state().bytesLeft = bytesLeft;
    }
    full = true;
}

FullDisk::~FullDisk()
{
    full = false;
}

unsigned long syncCount()
{
    return syncs.load();
}

// Field-by-field difference, for the calls of a single step: take counts() before and after the
// step, then subtract.
FileCallCounts FileCallCounts::operator-(const FileCallCounts& other) const
{
    FileCallCounts d;
    d.locks = locks - other.locks;
    d.transactions = transactions - other.transactions;
    d.stats = stats - other.stats;
    d.reads = reads - other.reads;
    d.writes = writes - other.writes;
    d.syncs = syncs - other.syncs;
    d.total = total - other.total;
    return d;
}

// The folder is canonicalised to match /proc paths, and its trailing slashes are dropped; /tmp/db/
// gives folderSelf /tmp/db and folder /tmp/db/. The counts start again from zero for each
// CountingFileCalls.
CountingFileCalls::CountingFileCalls(const QString& folder)
{
    Counting& c = countingState();
    {
        std::lock_guard lock(c.mutex);
        QByteArray self = QFile::encodeName(canonical(folder));
        while (self.size() > 1 && self.endsWith('/'))
            self.chop(1);
        c.folderSelf = self;
        c.folder = self + '/';
        c.counts = {};
    }
    counting = true;
}

CountingFileCalls::~CountingFileCalls()
{
    counting = false;
}

// Returns a copy taken under the mutex, so it can be compared with a later one.
FileCallCounts CountingFileCalls::counts() const
{
    Counting& c = countingState();
    std::lock_guard lock(c.mutex);
    return c.counts;
}

// Resolves links; for a path that does not exist yet, canonicalFilePath is empty, so the absolute
// path is returned unresolved.
QString canonical(const QString& path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QFileInfo(path).absoluteFilePath() : resolved;
}

} // namespace disk_calls

// The process links to these in place of the C library's functions; each one forwards through
// real().
extern "C" int fsync(int fd)
{
    return disk_calls::syncCall(false, fd);
}

extern "C" int fdatasync(int fd)
{
    return disk_calls::syncCall(true, fd);
}

// Recorded, counted and limited by roomFor; when only part of the data fits, the real call gets
// the smaller count, so the caller sees a short write.
extern "C" ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset)
{
    using WriteCall = ssize_t (*)(int, const void*, size_t, off64_t);
    static const WriteCall realWrite = disk_calls::real<WriteCall>("pwrite64");
    disk_calls::record(disk_calls::Call::Kind::Write, fd);
    disk_calls::countDescriptor(disk_calls::FileCall::Write, fd);
    const ssize_t room = disk_calls::roomFor(fd, count);
    return room < 0 ? room : realWrite(fd, buffer, size_t(room), offset);
}

// Only FullDisk affects write: it is neither recorded nor counted.
extern "C" ssize_t write(int fd, const void* buffer, size_t count)
{
    using WriteCall = ssize_t (*)(int, const void*, size_t);
    static const WriteCall realWrite = disk_calls::real<WriteCall>("write");
    const ssize_t room = disk_calls::roomFor(fd, count);
    return room < 0 ? room : realWrite(fd, buffer, size_t(room));
}

// The calls CountingFileCalls counts. SQLite takes its locks with fcntl, looks for its journal
// and log files with stat or access, and reads its pages with pread.
namespace {

using disk_calls::FileCall;

// SQLite takes a read lock on its pending byte on the way to the shared lock that each
// transaction begins with (and only then: a write lock there leads to the exclusive lock).
constexpr off_t pendingByte = 0x40000000;

// Lock commands count as Lock, except that setting a read lock on the pending byte counts as a
// Transaction; the GETLK tests never count as transactions. Other commands count as Other. Every
// call then goes to the real fcntl64.
int lockCall(int fd, int cmd, void* arg)
{
    using FcntlCall = int (*)(int, int, ...);
    static const FcntlCall realFcntl = disk_calls::real<FcntlCall>("fcntl64");
    switch (cmd) {
    case F_SETLK:
    case F_SETLKW:
    case F_GETLK:
    case F_OFD_SETLK:
    case F_OFD_SETLKW:
    case F_OFD_GETLK: {
        const auto* lock = static_cast<const struct flock*>(arg);
        const bool shared =
            cmd != F_GETLK && cmd != F_OFD_GETLK && lock && lock->l_type == F_RDLCK && lock->l_start == pendingByte;
        disk_calls::countDescriptor(shared ? FileCall::Transaction : FileCall::Lock, fd);
        break;
    }
    default:
        disk_calls::countDescriptor(FileCall::Other, fd);
        break;
    }
    return realFcntl(fd, cmd, arg);
}

} // namespace

extern "C" int disk_calls_fcntl64(int fd, int cmd, ...) __asm__("fcntl64");
// __asm__ gives this function the symbol fcntl64 under a different C++ name, so it does not clash
// with the header's own declaration of fcntl64.
extern "C" int disk_calls_fcntl64(int fd, int cmd, ...)
{
    va_list list;
    va_start(list, cmd);
    // The optional third argument is taken as a pointer and passed on; lockCall looks into it only
    // for lock commands.
    void* arg = va_arg(list, void*);
    va_end(list);
    return lockCall(fd, cmd, arg);
}

extern "C" int disk_calls_fcntl(int fd, int cmd, ...) __asm__("fcntl");
// Built the same way under the symbol fcntl, and also forwarded to the real fcntl64.
extern "C" int disk_calls_fcntl(int fd, int cmd, ...)
{
    va_list list;
    va_start(list, cmd);
    void* arg = va_arg(list, void*);
    va_end(list);
    return lockCall(fd, cmd, arg);
}

// Each under the name given, whatever the C library's headers make of that name (with 64-bit
// file offsets they turn stat into stat64, pread into pread64 ...).
#define DISK_CALLS_PATH_CALL(Name, Kind, Return, Parameters, Arguments, Path)                                          \
    extern "C" Return disk_calls_##Name Parameters __asm__(#Name);                                                     \
    extern "C" Return disk_calls_##Name Parameters                                                                     \
    {                                                                                                                  \
        using Call = Return(*) Parameters;                                                                             \
        static const Call realCall = disk_calls::real<Call>(#Name);                                                    \
        disk_calls::countPath(FileCall::Kind, Path);                                                                   \
        return realCall Arguments;                                                                                     \
    }
// Like the path variant, but the call is counted through the descriptor's /proc link.
#define DISK_CALLS_FD_CALL(Name, Kind, Return, Parameters, Arguments, Fd)                                              \
    extern "C" Return disk_calls_##Name Parameters __asm__(#Name);                                                     \
    extern "C" Return disk_calls_##Name Parameters                                                                     \
    {                                                                                                                  \
        using Call = Return(*) Parameters;                                                                             \
        static const Call realCall = disk_calls::real<Call>(#Name);                                                    \
        disk_calls::countDescriptor(FileCall::Kind, Fd);                                                               \
        return realCall Arguments;                                                                                     \
    }

// Each of these counts as a Stat call, matched by the path text it is given.
DISK_CALLS_PATH_CALL(stat, Stat, int, (const char* path, struct stat* buffer), (path, buffer), path)
DISK_CALLS_PATH_CALL(stat64, Stat, int, (const char* path, struct stat64* buffer), (path, buffer), path)
DISK_CALLS_PATH_CALL(lstat, Stat, int, (const char* path, struct stat* buffer), (path, buffer), path)
DISK_CALLS_PATH_CALL(lstat64, Stat, int, (const char* path, struct stat64* buffer), (path, buffer), path)
DISK_CALLS_PATH_CALL(access, Stat, int, (const char* path, int mode), (path, mode), path)
DISK_CALLS_PATH_CALL(statx, Stat, int, (int dir, const char* path, int flags, unsigned int mask, struct statx* buffer),
                     (dir, path, flags, mask, buffer), path)
DISK_CALLS_FD_CALL(fstat, Stat, int, (int fd, struct stat* buffer), (fd, buffer), fd)
DISK_CALLS_FD_CALL(fstat64, Stat, int, (int fd, struct stat64* buffer), (fd, buffer), fd)

extern "C" ssize_t disk_calls_read(int fd, void* buffer, size_t count) __asm__("read");
// Counted like pread, and able to fail on demand through FailingReads in the same way syncCall
// fails syncs, but never recorded.
extern "C" ssize_t disk_calls_read(int fd, void* buffer, size_t count)
{
    using Call = ssize_t (*)(int, void*, size_t);
    static const Call realCall = disk_calls::real<Call>("read");
    disk_calls::countDescriptor(FileCall::Read, fd);
    if (const int error = disk_calls::failureOf(disk_calls::failingReads, &disk_calls::State::reads, fd)) {
        errno = error;
        return -1;
    }
    return realCall(fd, buffer, count);
}

// pread and pread64 are only counted; FailingReads does not affect them.
DISK_CALLS_FD_CALL(pread, Read, ssize_t, (int fd, void* buffer, size_t count, off_t offset),
                   (fd, buffer, count, offset), fd)
DISK_CALLS_FD_CALL(pread64, Read, ssize_t, (int fd, void* buffer, size_t count, off64_t offset),
                   (fd, buffer, count, offset), fd)
