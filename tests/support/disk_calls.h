#pragma once

#include <QList>
#include <QString>

// Records which files the process writes and syncs, in order, and makes syncs and reads fail
// on demand: for tests that pin the order in which changes reach the disk. Linking this library
// puts its own fsync, fdatasync and pwrite64 (the call SQLite writes its files with) in place of
// the C library's wherever the process calls them, SQLite's calls included, and its write (the
// call Qt writes files with) and read; they call the C library's. Each call is only recorded (or failed)
// while a Recording (a FailingSyncs, a FullDisk) lives.
// Single-threaded use; calls of other threads are recorded as well.
namespace disk_calls {

struct Call {
    enum class Kind { Write, Sync };
    Kind kind;
    QString path; // the file or folder the descriptor is open on, as /proc gives it
};

// Records every write and sync while it lives; only one at a time.
class Recording {
public:
    Recording();
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    QList<Call> calls() const;
    void clear();
};

// While it lives, every sync of a descriptor open on `path` fails with `error` (errno) and
// syncs nothing. `path` as /proc gives it: canonical.
class FailingSyncs {
public:
    FailingSyncs(const QString& path, int error);
    ~FailingSyncs();
    FailingSyncs(const FailingSyncs&) = delete;
    FailingSyncs& operator=(const FailingSyncs&) = delete;
};

// While it lives, every read of a descriptor open on `path` fails with `error` (errno) and
// reads nothing. `path` as /proc gives it: canonical.
class FailingReads {
public:
    FailingReads(const QString& path, int error);
    ~FailingReads();
    FailingReads(const FailingReads&) = delete;
    FailingReads& operator=(const FailingReads&) = delete;
};

// While it lives, the files below `folder` (as /proc gives it: canonical) are on a disk with
// `bytesLeft` bytes free: writes to them take that much in all, a write that does not fit
// writes what fits, and the writes after it fail with ENOSPC and write nothing, as on a full
// disk. Only one at a time.
class FullDisk {
public:
    FullDisk(const QString& folder, qint64 bytesLeft);
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
};

// How many syncs the process has made since it started, counted whether or not a Recording
// lives (for benchmarks: an atomic increment per sync).
unsigned long syncCount();

// The path of `path` as the recorded calls name it (links resolved).
QString canonical(const QString& path);

// The calls on files that a network share makes a round trip of, counted by kind. `locks`:
// every fcntl lock call (taking, giving back, testing); `transactions`: the transactions SQLite
// began on a database file (read or write: each takes the file's shared lock first);
// `stats`: stat, lstat, fstat, statx and access; `reads`: read and pread; `writes`: pwrite;
// `syncs`: fsync and fdatasync; `total`: all of these and any other fcntl.
struct FileCallCounts {
    long locks = 0;
    long transactions = 0;
    long stats = 0;
    long reads = 0;
    long writes = 0;
    long syncs = 0;
    long total = 0;
    FileCallCounts operator-(const FileCallCounts& other) const;
};

// While it lives, counts the calls the process makes on files in `folder` (and on the folder
// itself): linking this library also puts its own fcntl, stat, lstat, fstat, statx, access,
// read and pread (each under its 64-bit name too) in place of the C library's. Counting costs
// a look-up of the descriptor's path per call; nothing is counted without a CountingFileCalls.
// Only one at a time.
class CountingFileCalls {
public:
    explicit CountingFileCalls(const QString& folder);
    ~CountingFileCalls();
    CountingFileCalls(const CountingFileCalls&) = delete;
    CountingFileCalls& operator=(const CountingFileCalls&) = delete;

    FileCallCounts counts() const;
};

} // namespace disk_calls
