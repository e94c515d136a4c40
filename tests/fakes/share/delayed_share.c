// A stand-in network share for timing and for tests of several programs on one share: a FUSE
// file system that passes every operation on to a local folder, POSIX locks included, and
// holds each one for a set time first (the round trip to a file server).
//
//   delayed_share [--delay-us N] [--cached] <backing folder> <mount point>
//
// N is the delay of each operation in microseconds (default 250, at most 1,000,000). Reads and
// writes go to the backing folder every time (no page cache: every read is a round trip, as on
// a share that other workstations write) unless --cached is given; attributes and names are
// never cached either. Runs in the foreground until the mount is unmounted or it gets SIGTERM,
// SIGINT or SIGHUP, and also ends (unmounting) when the process that started it ends.
//
// POSIX locks: the kernel gives each lock request the owner that made it (a process, as the
// owner of classic POSIX locks). Each owner's locks on a file are held on a descriptor of the
// backing file opened for that owner alone, as open file description locks, so owners exclude
// each other as processes do on a share; an owner's unlock of the whole file (also sent when it
// closes the file) closes that descriptor.
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <fuse.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

static char g_backing[PATH_MAX];
static long g_delayUs = 250;
static int g_cached = 0;

static void roundTrip(void)
{
    if (g_delayUs <= 0)
        return;
    struct timespec wait = {g_delayUs / 1000000, (g_delayUs % 1000000) * 1000};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {}
}

// The backing path of `path` (which starts with '/'); -ENAMETOOLONG when it does not fit.
static int backingPath(const char* path, char* out)
{
    const int n = snprintf(out, PATH_MAX, "%s%s", g_backing, path);
    return (n < 0 || n >= PATH_MAX) ? -ENAMETOOLONG : 0;
}

#define BACKING(path, out)                                                                                             \
    char out[PATH_MAX];                                                                                                \
    do {                                                                                                               \
        const int bad = backingPath(path, out);                                                                        \
        if (bad)                                                                                                       \
            return bad;                                                                                                \
    } while (0)

static int result(int r)
{
    return r < 0 ? -errno : r;
}

// ---- locks ----------------------------------------------------------------------------------

// A descriptor of a backing file that holds one owner's locks on it.
struct OwnerLocks {
    dev_t dev;
    ino_t ino;
    uint64_t owner;
    int fd;
    struct OwnerLocks* next;
};

static struct OwnerLocks* g_locks = NULL;
static pthread_mutex_t g_locksMutex = PTHREAD_MUTEX_INITIALIZER;

// The owner's descriptor for the file behind `fh`, opened when `create`; -1 when there is none.
static int ownerFd(int fh, uint64_t owner, int create)
{
    struct stat st;
    if (fstat(fh, &st) != 0)
        return -1;
    pthread_mutex_lock(&g_locksMutex);
    for (struct OwnerLocks* l = g_locks; l; l = l->next) {
        if (l->dev == st.st_dev && l->ino == st.st_ino && l->owner == owner) {
            const int fd = l->fd;
            pthread_mutex_unlock(&g_locksMutex);
            return fd;
        }
    }
    int fd = -1;
    if (create) {
        char self[64];
        snprintf(self, sizeof self, "/proc/self/fd/%d", fh);
        fd = open(self, O_RDWR | O_CLOEXEC);
        if (fd < 0)
            fd = open(self, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            struct OwnerLocks* l = calloc(1, sizeof *l);
            if (!l) {
                close(fd);
                fd = -1;
            } else {
                l->dev = st.st_dev;
                l->ino = st.st_ino;
                l->owner = owner;
                l->fd = fd;
                l->next = g_locks;
                g_locks = l;
            }
        }
    }
    pthread_mutex_unlock(&g_locksMutex);
    return fd;
}

// The owner has given up every lock on the file: its descriptor goes.
static void dropOwner(int fh, uint64_t owner)
{
    struct stat st;
    if (fstat(fh, &st) != 0)
        return;
    pthread_mutex_lock(&g_locksMutex);
    for (struct OwnerLocks** at = &g_locks; *at; at = &(*at)->next) {
        struct OwnerLocks* l = *at;
        if (l->dev == st.st_dev && l->ino == st.st_ino && l->owner == owner) {
            *at = l->next;
            close(l->fd);
            free(l);
            break;
        }
    }
    pthread_mutex_unlock(&g_locksMutex);
}

static int shareLock(const char* path, struct fuse_file_info* fi, int cmd, struct flock* lock)
{
    (void)path;
    roundTrip();
    const int fh = (int)fi->fh;
    const int wholeUnlock = cmd != F_GETLK && lock->l_type == F_UNLCK && lock->l_whence == SEEK_SET
                            && lock->l_start == 0 && lock->l_len == 0;
    const int fd = ownerFd(fh, fi->lock_owner, cmd != F_GETLK && lock->l_type != F_UNLCK);
    if (fd < 0) {
        if (cmd == F_GETLK) {
            // The owner holds nothing here: test on a descriptor of no owner.
            char self[64];
            snprintf(self, sizeof self, "/proc/self/fd/%d", fh);
            const int probe = open(self, O_RDONLY | O_CLOEXEC);
            if (probe < 0)
                return -errno;
            lock->l_pid = 0;
            const int r = fcntl(probe, F_OFD_GETLK, lock);
            const int err = errno;
            close(probe);
            return r < 0 ? -err : 0;
        }
        return lock->l_type == F_UNLCK ? 0 : -ENOLCK;
    }
    lock->l_pid = 0; // open file description locks take no process
    const int ofdCmd = cmd == F_GETLK ? F_OFD_GETLK : cmd == F_SETLKW ? F_OFD_SETLKW : F_OFD_SETLK;
    if (fcntl(fd, ofdCmd, lock) < 0)
        return -errno;
    if (wholeUnlock)
        dropOwner(fh, fi->lock_owner);
    return 0;
}

static int shareFlock(const char* path, struct fuse_file_info* fi, int op)
{
    (void)path;
    roundTrip();
    return result(flock((int)fi->fh, op));
}

// ---- files and folders ----------------------------------------------------------------------

static void* shareInit(struct fuse_conn_info* conn, struct fuse_config* cfg)
{
    (void)conn;
    cfg->use_ino = 1;
    cfg->nullpath_ok = 1;
    cfg->hard_remove = 1; // an unlinked open file stays reachable through its descriptor
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    cfg->direct_io = !g_cached;
    cfg->kernel_cache = 0;
    return NULL;
}

static int shareGetattr(const char* path, struct stat* st, struct fuse_file_info* fi)
{
    roundTrip();
    if (fi)
        return result(fstat((int)fi->fh, st));
    BACKING(path, real);
    return result(lstat(real, st));
}

static int shareAccess(const char* path, int mask)
{
    roundTrip();
    BACKING(path, real);
    return result(access(real, mask));
}

static int shareReadlink(const char* path, char* buf, size_t size)
{
    roundTrip();
    BACKING(path, real);
    if (size == 0)
        return -EINVAL;
    const ssize_t n = readlink(real, buf, size - 1);
    if (n < 0)
        return -errno;
    buf[n] = '\0';
    return 0;
}

static int shareReaddir(const char* path, void* buf, fuse_fill_dir_t filler, off_t offset, struct fuse_file_info* fi,
                        enum fuse_readdir_flags flags)
{
    (void)offset;
    (void)fi;
    (void)flags;
    roundTrip();
    BACKING(path, real);
    DIR* dir = opendir(real);
    if (!dir)
        return -errno;
    for (struct dirent* e = readdir(dir); e; e = readdir(dir)) {
        struct stat st;
        memset(&st, 0, sizeof st);
        st.st_ino = e->d_ino;
        st.st_mode = (mode_t)(DTTOIF(e->d_type));
        if (filler(buf, e->d_name, &st, 0, 0))
            break;
    }
    closedir(dir);
    return 0;
}

static int shareMknod(const char* path, mode_t mode, dev_t rdev)
{
    roundTrip();
    BACKING(path, real);
    if (S_ISFIFO(mode))
        return result(mkfifo(real, mode));
    return result(mknod(real, mode, rdev));
}

static int shareMkdir(const char* path, mode_t mode)
{
    roundTrip();
    BACKING(path, real);
    return result(mkdir(real, mode));
}

static int shareUnlink(const char* path)
{
    roundTrip();
    BACKING(path, real);
    return result(unlink(real));
}

static int shareRmdir(const char* path)
{
    roundTrip();
    BACKING(path, real);
    return result(rmdir(real));
}

static int shareSymlink(const char* target, const char* path)
{
    roundTrip();
    BACKING(path, real);
    return result(symlink(target, real));
}

static int shareRename(const char* from, const char* to, unsigned int flags)
{
    roundTrip();
    BACKING(from, realFrom);
    BACKING(to, realTo);
    return result(renameat2(AT_FDCWD, realFrom, AT_FDCWD, realTo, flags));
}

static int shareLink(const char* from, const char* to)
{
    roundTrip();
    BACKING(from, realFrom);
    BACKING(to, realTo);
    return result(link(realFrom, realTo));
}

static int shareChmod(const char* path, mode_t mode, struct fuse_file_info* fi)
{
    roundTrip();
    if (fi)
        return result(fchmod((int)fi->fh, mode));
    BACKING(path, real);
    return result(chmod(real, mode));
}

static int shareChown(const char* path, uid_t uid, gid_t gid, struct fuse_file_info* fi)
{
    roundTrip();
    if (fi)
        return result(fchown((int)fi->fh, uid, gid));
    BACKING(path, real);
    return result(lchown(real, uid, gid));
}

static int shareTruncate(const char* path, off_t size, struct fuse_file_info* fi)
{
    roundTrip();
    if (fi)
        return result(ftruncate((int)fi->fh, size));
    BACKING(path, real);
    return result(truncate(real, size));
}

static int shareUtimens(const char* path, const struct timespec ts[2], struct fuse_file_info* fi)
{
    roundTrip();
    if (fi)
        return result(futimens((int)fi->fh, ts));
    BACKING(path, real);
    return result(utimensat(AT_FDCWD, real, ts, AT_SYMLINK_NOFOLLOW));
}

static int shareCreate(const char* path, mode_t mode, struct fuse_file_info* fi)
{
    roundTrip();
    BACKING(path, real);
    const int fd = open(real, fi->flags | O_CLOEXEC, mode);
    if (fd < 0)
        return -errno;
    fi->fh = (uint64_t)fd;
    fi->direct_io = !g_cached;
    return 0;
}

static int shareOpen(const char* path, struct fuse_file_info* fi)
{
    roundTrip();
    BACKING(path, real);
    const int fd = open(real, fi->flags | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    fi->fh = (uint64_t)fd;
    fi->direct_io = !g_cached;
    return 0;
}

static int shareRead(const char* path, char* buf, size_t size, off_t offset, struct fuse_file_info* fi)
{
    (void)path;
    roundTrip();
    const ssize_t n = pread((int)fi->fh, buf, size, offset);
    return n < 0 ? -errno : (int)n;
}

static int shareWrite(const char* path, const char* buf, size_t size, off_t offset, struct fuse_file_info* fi)
{
    (void)path;
    roundTrip();
    const ssize_t n = pwrite((int)fi->fh, buf, size, offset);
    return n < 0 ? -errno : (int)n;
}

static int shareStatfs(const char* path, struct statvfs* st)
{
    roundTrip();
    BACKING(path, real);
    return result(statvfs(real, st));
}

static int shareFlush(const char* path, struct fuse_file_info* fi)
{
    (void)path;
    roundTrip();
    // As close() does on the backing file: a descriptor of our own is closed, the file stays
    // open through fi->fh.
    const int copy = dup((int)fi->fh);
    if (copy < 0)
        return -errno;
    return result(close(copy));
}

static int shareRelease(const char* path, struct fuse_file_info* fi)
{
    (void)path;
    roundTrip();
    close((int)fi->fh);
    return 0;
}

static int shareFsync(const char* path, int dataOnly, struct fuse_file_info* fi)
{
    (void)path;
    roundTrip();
    return result(dataOnly ? fdatasync((int)fi->fh) : fsync((int)fi->fh));
}

static int shareOpendir(const char* path, struct fuse_file_info* fi)
{
    (void)fi;
    roundTrip();
    BACKING(path, real);
    DIR* dir = opendir(real);
    if (!dir)
        return -errno;
    closedir(dir);
    return 0;
}

static int shareFallocate(const char* path, int mode, off_t offset, off_t length, struct fuse_file_info* fi)
{
    (void)path;
    roundTrip();
    return result(fallocate((int)fi->fh, mode, offset, length));
}

static const struct fuse_operations g_operations = {
    .getattr = shareGetattr,
    .readlink = shareReadlink,
    .mknod = shareMknod,
    .mkdir = shareMkdir,
    .unlink = shareUnlink,
    .rmdir = shareRmdir,
    .symlink = shareSymlink,
    .rename = shareRename,
    .link = shareLink,
    .chmod = shareChmod,
    .chown = shareChown,
    .truncate = shareTruncate,
    .open = shareOpen,
    .read = shareRead,
    .write = shareWrite,
    .statfs = shareStatfs,
    .flush = shareFlush,
    .release = shareRelease,
    .fsync = shareFsync,
    .opendir = shareOpendir,
    .readdir = shareReaddir,
    .init = shareInit,
    .access = shareAccess,
    .create = shareCreate,
    .lock = shareLock,
    .utimens = shareUtimens,
    .flock = shareFlock,
    .fallocate = shareFallocate,
};

static int usage(const char* self)
{
    fprintf(stderr, "usage: %s [--delay-us N] [--cached] <backing folder> <mount point>\n", self);
    return 2;
}

int main(int argc, char* argv[])
{
    // Whatever ends the starter ends the share (and so its mount) too.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() == 1)
        return 1; // the starter is gone already

    const char* backing = NULL;
    const char* mountPoint = NULL;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--delay-us") == 0 && i + 1 < argc) {
            char* end = NULL;
            errno = 0;
            const long delay = strtol(argv[++i], &end, 10);
            if (errno != 0 || *end != '\0' || delay < 0 || delay > 1000000)
                return usage(argv[0]);
            g_delayUs = delay;
        } else if (strcmp(argv[i], "--cached") == 0) {
            g_cached = 1;
        } else if (!backing) {
            backing = argv[i];
        } else if (!mountPoint) {
            mountPoint = argv[i];
        } else {
            return usage(argv[0]);
        }
    }
    if (!backing || !mountPoint)
        return usage(argv[0]);
    if (!realpath(backing, g_backing)) {
        fprintf(stderr, "%s: %s: %s\n", argv[0], backing, strerror(errno));
        return 1;
    }

    // Foreground, threads (a blocking lock holds up one request only), the share's own name in
    // the mount table.
    char* fuseArgs[] = {argv[0], "-f", "-o", "fsname=delayed_share,subtype=delayed_share", (char*)mountPoint, NULL};
    return fuse_main(5, fuseArgs, &g_operations, NULL);
}
