#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// Starting other programs and asking whether a process still runs.
//
// Programs are started from a path and an argument list, never through a shell: nothing in
// an argument is interpreted. A started program is detached (it outlives us, leaves no zombie
// behind and inherits no descriptor beyond standard input, output and error). Failures are
// reported with the Windows error numbers that the suite's messages show.
namespace process {

// Windows error numbers used in launch messages.
enum WindowsError : int {
    ErrorNone = 0,
    ErrorFileNotFound = 2,
    ErrorPathNotFound = 3,
    ErrorAccessDenied = 5,
    ErrorNotEnoughMemory = 8,
    ErrorBadFormat = 11,
    ErrorGeneralFailure = 31,
};

struct StartResult {
    qint64 pid = 0;        // the started process (0 when it did not start)
    quint64 startTime = 0; // its start time in clock ticks since boot (see startTime())
    int windowsError = 0;  // 0 when started
    int systemError = 0;   // errno of the failure, 0 when started
    bool started() const { return pid > 0; }
};

// Starts `program` with `arguments`, detached, and returns once the program image is running
// (or has failed to load). A program name without '/' is looked up in the running program's
// folder first, then in PATH; a name with '/' is taken as it stands (relative to the caller's
// current folder, also when `workingDirectory` is another). `workingDirectory` empty: the
// caller's current folder.
StartResult startDetached(const QString& program, const QStringList& arguments, const QString& workingDirectory = {});

// The Windows error number for an errno from starting `program` (a missing folder on the
// way to the program is "path not found", a missing file "file not found").
int windowsErrorFor(int systemError, const QString& program);

// A command line split into program and arguments by the suite's quoting rule (blanks
// separate; double quotes group and are dropped; three double quotes in a row stand for one
// literal double quote). No other character is special.
QStringList splitCommand(QStringView commandLine);
// The inverse: a command line that splitCommand() turns back into `arguments` (an empty
// argument cannot be represented and is dropped).
QString joinCommand(const QStringList& arguments);
QString quoteArgument(const QString& argument);

// Start time of process `pid` (clock ticks since boot, from /proc/<pid>/stat); 0 when there is
// no such process.
quint64 startTime(qint64 pid);

// True while process `pid` exists and has not ended (a zombie has ended). With a start time,
// a different process that reuses the pid does not count.
bool isRunning(qint64 pid, quint64 expectedStartTime = 0);

} // namespace process
