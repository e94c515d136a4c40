// The ThreadSanitizer build's clone() (MAVO_TSAN; its object file is part of every program of that
// build, see the top CMakeLists.txt). Qt starts a program with clone(CLONE_VM | CLONE_VFORK): the child runs in
// the parent's memory until it execs. GCC 12's ThreadSanitizer treats clone() as a fork and, in
// the child, resets the state of the thread that called it; with CLONE_VM that state is the
// parent's own (same memory, same thread-local block). After one program start the parent's
// thread has its counters of ignored sections off by one: its locks no longer count, so that
// every later report in the process is false, and after a start from a process with threads its
// own accesses count no more, so that real races go unseen. The runtime turns vfork() into fork()
// because a child in the parent's memory misleads it; this does the same for clone(): without
// CLONE_VM the child works on a copy of the parent's memory, and CLONE_VFORK still holds the
// parent until the child has started its program.
#if defined(__SANITIZE_THREAD__)

#include <cerrno>
#include <cstdarg>

#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

extern "C" int clone(int (*function)(void*), void* stack, int flags, void* argument, ...) noexcept
{
    using Clone = int (*)(int (*)(void*), void*, int, void*, pid_t*, void*, pid_t*);
    // The next clone() after the program's: ThreadSanitizer's, which calls the C library's.
    static const auto next = reinterpret_cast<Clone>(::dlsym(RTLD_NEXT, "clone"));
    // The optional arguments, read whether given or not (as the C library's clone() does):
    // which of them count depends on the flags, and they are handed on as they came.
    va_list list;
    va_start(list, argument);
    auto* const parentTid = va_arg(list, pid_t*);
    void* const tls = va_arg(list, void*);
    auto* const childTid = va_arg(list, pid_t*);
    va_end(list);
    if (!next) {
        errno = ENOSYS;
        return -1;
    }
    if ((flags & CLONE_VM) && !(flags & CLONE_THREAD))
        flags &= ~CLONE_VM;
    return next(function, stack, flags, argument, parentTid, tls, childTid);
}

#endif
