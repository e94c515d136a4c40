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
// at every pass; then it gives up the instance lock and starts the restarter with this
// program's own command line: the new instance can take the lock however long this one takes
// to close. A restarter that cannot be started gets the lock taken back. Stopping the run and
// closing the window is the run's part.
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
    // Takes it back (a restarter that could not be started); false when another program has
    // taken it meanwhile.
    bool TakeBackInstance();

private:
    InstanceLock& m_lock;
};

} // namespace teamlink
