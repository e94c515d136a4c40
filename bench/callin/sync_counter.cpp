/*
 * Counts the process's fsync and fdatasync calls: each of the two definitions bumps one shared
 * atomic counter, then forwards to the next definition the dynamic linker finds.
 */
#include "bench/callin/sync_counter.h"

#include <atomic>

#include <dlfcn.h>

namespace {

std::atomic<unsigned long> syncs{0};

using SyncCall = int (*)(int);

SyncCall next(const char* name)
{
    return reinterpret_cast<SyncCall>(dlsym(RTLD_NEXT, name));
}

} // namespace

unsigned long benchsync::syncCount()
{
    return syncs.load();
}

extern "C" int fsync(int fd)
{
    // Looked up once on first use; RTLD_NEXT skips this definition, so the call goes on to the
    // next one instead of back into itself.
    static const SyncCall real = next("fsync");
    ++syncs;
    return real(fd);
}

extern "C" int fdatasync(int fd)
{
    static const SyncCall real = next("fdatasync");
    ++syncs;
    return real(fd);
}
