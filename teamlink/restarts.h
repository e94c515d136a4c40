#pragma once

#include "common/datetime.h"

#include <QString>
#include <QStringList>

// Teamlink's restarts: the program ends and the restarter (Bootwarden, in the program folder)
// starts it again. A restart comes once a day after the configured time, when memory has grown
// past its limit (the memory monitor says so) or at the user's ReStart.
//
// A restart stores today as the last restart date first (MAVO.INI [Setup]
// EmpSyncReStartLastDate), so that a restarter that cannot be started is tried once a day, not
// at every pass; then it starts the restarter with this program's own command line, and only
// once that has started gives up the instance lock, so that the new instance can take it while
// this one is still closing. Stopping the run and closing the window is the run's part.
namespace teamlink {

class InstanceLock;

class Restarts {
public:
    explicit Restarts(InstanceLock& lock);

    // The action the restarter shows and the restart's log line names.
    static QString restartAction();

    // The daily restart is due when the day of `now` is later than the day of
    // `lastRestartDate` (0: none stored) and its time of day later than that of `restartTime`.
    // Days compare as whole days and times as whole milliseconds: two texts of the same time of
    // day may differ in their last binary digits.
    static bool dailyRestartDue(TDateTime now, TDateTime lastRestartDate, TDateTime restartTime);
    // The same for the clock and the settings (GlbEmpSyncReStartLastDate, GlbEmpSyncReStartTime).
    static bool dailyRestartDue();

    // The log line of a restart for `reason` ("at scheduled time", "due to memory usage", ...).
    static QString announcement(const QString& reason);
    // The restarter's three arguments: the command that starts this program again (its path and
    // the arguments it was started with, each once, so that it never grows), the program's
    // title and the action.
    static QStringList restartArguments(const QString& programTitle);

    // Stores today as the last restart date.
    void StoreRestartDate();
    // Starts the restarter; raises EChainError when it cannot be started (nothing else changes).
    void StartRestarter(const QString& programTitle);
    // Gives the instance lock up: from here on this program is no longer the running instance.
    void GiveUpInstance();

private:
    InstanceLock& m_lock;
};

} // namespace teamlink
