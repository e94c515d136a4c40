/*
 * Splits a restart into separate calls around a borrowed InstanceLock, which has to outlive the
 * object. The due-time test and the restarter's arguments are static, so they can be checked
 * without the clock or settings.
 */
#include "teamlink/restarts.h"

#include "common/launching.h"
#include "settings/glb/files.h"
#include "settings/glb/setup.h"
#include "settings/global_settings.h"
#include "settings/startup.h"
#include "teamlink/single_instance.h"

namespace teamlink {

Restarts::Restarts(InstanceLock& lock) : m_lock(lock)
{
}

QString Restarts::restartAction()
{
    return QStringLiteral("Clean up and renew process");
}

bool Restarts::dailyRestartDue(TDateTime now, TDateTime lastRestartDate, TDateTime restartTime)
{
    // Both dates are cut to whole days: now on day 45001 at 09:30, last restart on day 45000 and
    // restart time 09:00 make a restart due; on day 45000 itself it is not.
    const qint64 today = qint64(DateOf(now));
    const qint64 lastDay = qint64(DateOf(lastRestartDate));
    return today > lastDay && datetime::toMilliseconds(TimeOf(now)) > datetime::toMilliseconds(TimeOf(restartTime));
}

bool Restarts::dailyRestartDue()
{
    return dailyRestartDue(Now(), GlbEmpSyncReStartLastDate, GlbEmpSyncReStartTime);
}

QString Restarts::announcement(const QString& reason)
{
    return QStringLiteral(">>> Restarting program ") + reason + QStringLiteral(" to ") + restartAction();
}

QStringList Restarts::restartArguments(const QString& programTitle)
{
    return {GetThisProgramExeWithParms(), programTitle, restartAction()};
}

void Restarts::StoreRestartDate()
{
    GlbEmpSyncReStartLastDate = Date();
    WriteEmpSyncReStartLastDateToIni();
}

void Restarts::StartRestarter(const QString& programTitle)
{
    LaunchPgm1(GlbExePath + QStringLiteral("Bootwarden"), restartArguments(programTitle));
}

void Restarts::GiveUpInstance()
{
    m_lock.release();
}

bool Restarts::TakeBackInstance()
{
    // Any result other than HeldElsewhere counts as taken back.
    return m_lock.acquire() != InstanceLock::Result::HeldElsewhere;
}

} // namespace teamlink
