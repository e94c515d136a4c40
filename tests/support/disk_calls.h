#pragma once

#include <QList>
#include <QString>

// Records which files the process writes and syncs, in order, and makes syncs fail on demand:
// for tests that pin the order in which changes reach the disk. Linking this library puts its
// own fsync, fdatasync and pwrite64 (the call SQLite writes its files with) in place of the C
// library's wherever the process calls them, SQLite's calls included; they call the C
// library's. Each call is only recorded (or failed) while a Recording (a FailingSyncs) lives.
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

// How many syncs the process has made since it started, counted whether or not a Recording
// lives (for benchmarks: an atomic increment per sync).
unsigned long syncCount();

// The path of `path` as the recorded calls name it (links resolved).
QString canonical(const QString& path);

} // namespace disk_calls
