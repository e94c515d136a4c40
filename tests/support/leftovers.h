#pragma once

// What a test program leaves behind when it ends, found, named and removed: processes it
// started that still run, shared-memory blocks of the private runtime folders it made, files it
// left beside its temporary folders. A killed program cannot clean up after itself, and a
// block's system name is kept only in the runtime folder that a test removes as it ends, so the
// test's own end has to.
//
// Every test program checks itself as it ends (tests/support/test_main.cpp: a program that left
// something fails, naming it); a ctest run checks, at its end, the test programs that ended
// without that check (killed on a time-out, crashed) and what they started
// (tests/leftovers/run_leftovers.cpp).
//
// Processes are told by their environment, which they inherit from the test program that
// started them (directly or through other programs): `ownerVariable` holds that test program's
// process id, `runVariable` (set by ctest on every test, see cmake/Suite.cmake) the run's folder.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace testing_support::leftovers {

inline constexpr char ownerVariable[] = "MAVO_TEST_OWNER";
inline constexpr char runVariable[] = "MAVO_TEST_RUN";

struct Process {
    qint64 pid = 0;
    QByteArray owner; // the value of ownerVariable
    QByteArray run;   // the value of runVariable
    QString text;     // "<pid> <command line>", shortened
};

// The processes of this user, this one left out, whose environment holds ownerVariable.
// (Another user's processes, and a process whose environment cannot be read, are not seen.)
QList<Process> markedProcesses();

// True while process `pid` runs (a zombie does not).
bool running(qint64 pid);
// When process `pid` started (in clock ticks since the machine started), or -1.
qint64 startTime(qint64 pid);

// Kills `pids` (SIGKILL) and waits up to `timeoutMs` for them to go.
void kill(const QList<qint64>& pids, int timeoutMs = 10000);

// Removes the blocks that no holder has of every shared-memory state folder (a "mavo-shm"
// folder) at `root` or below it, at most `depth` folders down, links not followed. The names of
// the blocks still held afterwards.
QStringList removeUnheldBlocksBelow(const QString& root, int depth = 4);

// The end of a test program whose private folder is `home` and whose temporary folders are
// `temporaryFolders`: waits up to `graceMs` for the processes it started to end, then kills
// the rest; removes the blocks of the state folders below those folders that no holder has;
// removes files left beside those folders (a name made of one of theirs, such as the lock file
// of an INI file written at a folder's own path). One line per thing that was left (and has
// now gone, or, for a block a live process holds, still there); empty when nothing was.
QStringList endOfProgram(const QString& home, const QStringList& temporaryFolders, int graceMs = 10000);

// A test program's record in the run's folder (the value of runVariable), "<folder>/<pid>": the
// folders it made, one a line (its home first), kept while it runs, so that the end of the run
// can clean up after a test program that did not end normally. Nothing when runVariable is
// not set (the program was started by hand, or by ctest's discovery).
class Record {
public:
    explicit Record(const QString& home);
    ~Record(); // removes the record: the program has done its own end
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
};
// Adds a folder the running test program made to its record.
void recordFolder(const QString& folder);

// The end of a ctest run whose folder is `run`: what endOfProgram would have found for each test
// program with a record that no longer runs (its processes killed, its blocks removed, its
// folders removed), then every process of the run whose test program has gone. A record of a
// test program that still runs (another ctest in the same build tree) is left alone. One line
// per thing that was left; empty when nothing was.
QStringList endOfRun(const QString& run);

} // namespace testing_support::leftovers
