/*
 * Runs a program as a traced child and counts, by name, the system calls it enters between its
 * first two getppid marks. countSystemCalls forks; the child asks to be traced and execs with leak
 * detection off. The parent then steps the child from one system-call stop to the next and tallies
 * call numbers in a map. callName turns those numbers into names at the end, and Counts sums the
 * result, either whole or over the names given.
 */
#include "tests/support/system_calls.h"

#include <QFile>

#include <csignal>
#include <cstdio>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace system_calls {

namespace {

QString callName(long nr)
{
    // Only the calls listed here get a name; any other number comes out as "#<number>". The older
    // calls exist on some architectures only, hence the guards.
    static const std::map<long, const char*> names = {
        {SYS_read, "read"},
        {SYS_write, "write"},
        {SYS_close, "close"},
        {SYS_openat, "openat"},
        {SYS_newfstatat, "newfstatat"},
        {SYS_fstat, "fstat"},
        {SYS_lseek, "lseek"},
        {SYS_getdents64, "getdents64"},
        {SYS_ppoll, "ppoll"},
        {SYS_futex, "futex"},
        {SYS_renameat2, "renameat2"},
        {SYS_unlinkat, "unlinkat"},
        {SYS_mkdirat, "mkdirat"},
        {SYS_statx, "statx"},
        {SYS_faccessat, "faccessat"},
        {SYS_ftruncate, "ftruncate"},
        {SYS_uname, "uname"},
        {SYS_mmap, "mmap"},
        {SYS_munmap, "munmap"},
        {SYS_brk, "brk"},
#ifdef SYS_faccessat2
        {SYS_faccessat2, "faccessat2"},
#endif
#ifdef SYS_open
        {SYS_open, "open"},
#endif
#ifdef SYS_stat
        {SYS_stat, "stat"},
#endif
#ifdef SYS_lstat
        {SYS_lstat, "lstat"},
#endif
#ifdef SYS_access
        {SYS_access, "access"},
#endif
#ifdef SYS_poll
        {SYS_poll, "poll"},
#endif
#ifdef SYS_rename
        {SYS_rename, "rename"},
#endif
#ifdef SYS_unlink
        {SYS_unlink, "unlink"},
#endif
    };
    const auto found = names.find(nr);
    return found == names.end() ? QStringLiteral("#%1").arg(nr) : QString::fromLatin1(found->second);
}

} // namespace

// The counter takes every getppid entry as a mark, so a getppid the program makes for its own
// reasons shifts the part that is counted.
void markSystemCalls()
{
    ::syscall(SYS_getppid);
}

long Counts::total() const
{
    long sum = 0;
    for (const auto& [name, n] : byName)
        sum += n;
    return sum;
}

long Counts::of(const QStringList& names) const
{
    // A name absent from byName adds nothing, and a name given twice is added twice.
    long sum = 0;
    for (const QString& name : names) {
        const auto found = byName.find(name);
        if (found != byName.end())
            sum += found->second;
    }
    return sum;
}

Counts countSystemCalls(const QString& program, const QStringList& arguments)
{
    // argv[0] is the path as given, and execve does not search PATH, so a bare name makes the
    // child exit with 127.
    std::vector<QByteArray> encoded{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        encoded.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : encoded)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // LeakSanitizer cannot work in a traced process (it stops the program with a fatal error at
    // its end): a sanitized child runs without it. Options given later win.
    std::vector<QByteArray> environment;
    bool sanitizerOptions = false;
    for (char** entry = environ; *entry; ++entry) {
        environment.emplace_back(*entry);
        if (environment.back().startsWith("ASAN_OPTIONS=")) {
            environment.back() += ":detect_leaks=0";
            sanitizerOptions = true;
        }
    }
    if (!sanitizerOptions)
        environment.emplace_back("ASAN_OPTIONS=detect_leaks=0");
    std::vector<char*> envp;
    for (QByteArray& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    // Pending output of this process is written before the child starts, so it does not appear
    // after the child's.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return {};
    // PTRACE_TRACEME makes the exec stop the child with a trap before its first instruction, which
    // the next waitpid waits for. _exit skips the copied atexit handlers and stdio buffers when
    // execve fails.
    if (child == 0) {
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    Counts counts;
    int status = 0;
    // A failed exec shows up here as an exit rather than a stop, and the result then has traced
    // false.
    if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) {
        ::waitpid(child, &status, 0);
        return counts;
    }
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    std::map<long, long> calls;
    int marks = 0;
    int signal = 0;
    // Each resume runs the child to its next call entry or exit, and delivers `signal` when the
    // last stop was a signal of the program's own.
    while (::ptrace(PTRACE_SYSCALL, child, nullptr, signal) == 0) {
        if (::waitpid(child, &status, 0) != child || WIFEXITED(status) || WIFSIGNALED(status))
            break;
        signal = 0;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            signal = WSTOPSIG(status); // a signal of the program's own: passed on
            continue;
        }
        __ptrace_syscall_info info{};
        // Exit stops and failed reads are skipped, so each call counts once, on entry.
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) <= 0 || info.op != PTRACE_SYSCALL_INFO_ENTRY)
            continue;
        const long nr = long(info.entry.nr);
        // Calls before the first mark and after the second are dropped. A program that marks three
        // times is counted only between its first two marks, and one that never marks counts
        // nothing.
        if (nr == SYS_getppid)
            ++marks;
        else if (marks == 1)
            ++calls[nr];
    }
    // The loop can also end because ptrace or waitpid failed while the child still lives; it is
    // then killed and reaped.
    if (!WIFEXITED(status) && !WIFSIGNALED(status)) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    counts.traced = marks >= 2;
    for (const auto& [nr, n] : calls)
        counts.byName[callName(nr)] += n;
    return counts;
}

} // namespace system_calls
