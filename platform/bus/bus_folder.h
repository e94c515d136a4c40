#pragma once

#include <QString>

#include <optional>

#include <sys/types.h>

// Where the bus lives, who may use it, and which programs are alive.
namespace bus::detail {

// "mavo-bus" in the user's private runtime folder ($XDG_RUNTIME_DIR when it holds an absolute
// path, else ~/.mavo-runtime). Empty, with the reason in `error`, when there is none.
QString folderPath(QString* error = nullptr);

// Creates the folder (mode 0700) when it is missing and checks that it is safe: a real
// folder (not a link), owned by `owner`, closed to group and others. Empty when it is fine,
// else the reason it is refused. The folder is never repaired: a wrong one is reported.
QString prepareFolder(const QString& path, uid_t owner);

// Start time of a running process (clock ticks after boot, /proc/<pid>/stat field 22);
// none when there is no such process or it has ended (a zombie). Together with the pid it
// names one process: a reused pid has another start time.
std::optional<quint64> processStartTime(qint64 pid);

bool isRunning(qint64 pid, quint64 startTime);

} // namespace bus::detail
