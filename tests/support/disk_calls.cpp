#include "tests/support/disk_calls.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include <dlfcn.h>
#include <limits.h>
#include <sys/types.h>
#include <unistd.h>

namespace disk_calls {

namespace {

struct State {
    std::mutex mutex;
    QList<Call> calls;
    QString failingPath;
    int failingError = 0;
};

std::atomic<unsigned long> syncs{0};
std::atomic<bool> recording{false};
std::atomic<bool> failing{false};

State& state()
{
    static State s;
    return s;
}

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

// The error a sync of `fd` is to fail with; 0: made as usual.
int syncFailure(int fd)
{
    if (!failing.load())
        return 0;
    const QString path = pathOf(fd);
    std::lock_guard lock(state().mutex);
    return path == state().failingPath ? state().failingError : 0;
}

template <typename F> F real(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

int syncCall(bool dataOnly, int fd)
{
    using SyncCall = int (*)(int);
    static const SyncCall realFsync = real<SyncCall>("fsync");
    static const SyncCall realFdatasync = real<SyncCall>("fdatasync");
    ++syncs;
    record(Call::Kind::Sync, fd);
    if (const int error = syncFailure(fd)) {
        errno = error;
        return -1;
    }
    return dataOnly ? realFdatasync(fd) : realFsync(fd);
}

} // namespace

Recording::Recording()
{
    clear();
    recording = true;
}

Recording::~Recording()
{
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
    {
        std::lock_guard lock(state().mutex);
        state().failingPath = path;
        state().failingError = error;
    }
    failing = true;
}

FailingSyncs::~FailingSyncs()
{
    failing = false;
}

unsigned long syncCount()
{
    return syncs.load();
}

QString canonical(const QString& path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QFileInfo(path).absoluteFilePath() : resolved;
}

} // namespace disk_calls

extern "C" int fsync(int fd)
{
    return disk_calls::syncCall(false, fd);
}

extern "C" int fdatasync(int fd)
{
    return disk_calls::syncCall(true, fd);
}

extern "C" ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset)
{
    using WriteCall = ssize_t (*)(int, const void*, size_t, off64_t);
    static const WriteCall realWrite = disk_calls::real<WriteCall>("pwrite64");
    disk_calls::record(disk_calls::Call::Kind::Write, fd);
    return realWrite(fd, buffer, count, offset);
}
