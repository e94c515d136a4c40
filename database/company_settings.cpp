/*
 * Reads the company's system settings from nuvsys.ini in the NUV data folder, refuses settings the
 * module cannot run with, and prepares the time-zone calculator and the schedule routines from
 * them. Every refusal goes through DoCriticalError and returns false. ReadInCompanyIniVars also
 * sets NUVDataDir, from which the data module builds file paths. InzVars copies the global
 * check-in and check-out limits into the shift object and zeroes the read counters, then
 * InzActivityVars restamps the activity times to now.
 */
#include "database/data_module.h"

#include "common/checked_math.h"
#include "common/datetime.h"
#include "common/ini_access.h"
#include "common/translation.h"
#include "platform/paths/paths.h"
#include "scheduling/employee_shifts.h"
#include "scheduling/schedule_routines.h"
#include "scheduling/time_zone_calc.h"
#include "settings/glb/call_processing.h"
#include "settings/glb/database_setup.h"

namespace {

// The refusal text naming a folder or file that is not there: <what>: "<name>" does not exist.
QString doesNotExist(const QString& what, const QString& name)
{
    // The fixed parts go through _zS and the name is added as it is, e.g. what "Folder" and name
    // "D:\data\" give Folder: "D:\data\" does not exist.
    return _zS(what) + QStringLiteral(": \"") + name + _zS(QStringLiteral("\" does not exist."));
}

} // namespace

bool TVynDb_Dm::ReadInCompanyIniVars()
{
    // File names are glued onto the folder here and in the data module, so it always ends in
    // its separator, also when the setting was written without one.
    NUVDataDir = paths::withTrailingSlash(paths::fromWindows(FirstCompanyDBPath));
    // The folder is checked before the file inside it, so a missing folder is reported as itself
    // rather than as a missing settings file.
    if (!paths::dirExists(NUVDataDir)) {
        DoCriticalError(doesNotExist(QStringLiteral("NUV Database Data Directory"), NUVDataDir));
        return false;
    }

    const QString iniFile = NUVDataDir + QStringLiteral("nuvsys.ini");
    if (!paths::fileExists(iniFile)) {
        DoCriticalError(doesNotExist(QStringLiteral("NUV System Variables file"), iniFile));
        return false;
    }

    // Section names shared by several reads below.
    const QString schedule = QStringLiteral("SCHEDULE");
    const QString timeZones = QStringLiteral("TimeZones");
    const QString vyn = QStringLiteral("VYN");
    Pvar_SchStartDow1 = checkedNarrow<quint16>(GetIniInt(iniFile, schedule, QStringLiteral("StartDayOfWeek")));
    PVar_TimeInclusiveHrsCalc1 = GetIniBoolean(iniFile, schedule, QStringLiteral("TimeInclusiveHrsCalc"));
    Pvar_VYNEnabled1 = GetIniBoolean(iniFile, QStringLiteral("VynlineSystem"), QStringLiteral("Enabled"));
    Pvar_TimeZonesEnabled1 = GetIniBoolean(iniFile, timeZones, QStringLiteral("Enabled"));
    Pvar_DispatchTimeZone1 = GetIniInt(iniFile, timeZones, QStringLiteral("DispatchTimeZone"));
    Pvar_BranchesEnabled1 = GetIniBoolean(iniFile, QStringLiteral("Branches"), QStringLiteral("Enabled"));
    Pvar_DaylightSavingRegion1 = GetIniInt(iniFile, timeZones, QStringLiteral("DaylightSavingRegion"));
    Pvar_SID = GetIniStr(iniFile, vyn, QStringLiteral("SID"));
    Pvar_Token = GetIniStr(iniFile, vyn, QStringLiteral("Token"));
    Pvar_AuthTelNo = GetIniStr(iniFile, vyn, QStringLiteral("AuthTelNo"));

    const QString inSettingsFile =
        _zS(QStringLiteral("in NUV System Variables file")) + QStringLiteral(" : ") + iniFile;
    // The checks run in this order and only the first failure is reported: VYN enabled, start day
    // not zero, start day at most 7, a dispatch zone set when zones are on, and no alternate
    // company.
    if (!Pvar_VYNEnabled1) {
        DoCriticalError(_zS(QStringLiteral("VYN Not enabled")) + inSettingsFile);
        return false;
    }
    if (Pvar_SchStartDow1 == 0) {
        DoCriticalError(_zS(QStringLiteral("Schedule Start Day is Zero")) + inSettingsFile);
        return false;
    }
    // The schedule routines count the week from this day: only a day of the week (1 Sunday ..
    // 7 Saturday) gives them a week.
    if (Pvar_SchStartDow1 > 7) {
        DoCriticalError(_zS(QStringLiteral("Schedule Start Day is not a day of the week (1 to 7)")) + inSettingsFile);
        return false;
    }
    // A dispatch zone of 0 is refused only when time zones are enabled; with them off, the value
    // is passed on as read.
    if (Pvar_TimeZonesEnabled1 && Pvar_DispatchTimeZone1 == 0) {
        DoCriticalError(_zS(QStringLiteral("Time Zones Enabled and Dispatch Time Zone is Zero")) + inSettingsFile);
        return false;
    }
    if (GlbIsAltDatabaseEnabled) {
        DoCriticalError(_zS(QStringLiteral("Alternate Company not supported .. for now")));
        return false;
    }

    // The old calculator is destroyed before the new one is built, so the two never exist
    // together.
    TimeZoneCalc1.reset();
    TimeZoneCalc1 = std::make_unique<TzTimeZoneCalc>(Pvar_TimeZonesEnabled1, Pvar_DaylightSavingRegion1, NUVDataDir);
    // A refused dispatch zone stops the run through the critical error itself.
    if (!TimeZoneCalc1->IsDispatchTznIdOk(Pvar_DispatchTimeZone1))
        DoCriticalError(TimeZoneCalc1->ErrorMsg());

    // The schedule routines are set up only after every check has passed, so the start day they
    // receive is always 1 to 7.
    InzSchRtns(PVar_TimeInclusiveHrsCalc1, checkedNarrow<qint16>(Pvar_SchStartDow1));
    return true;
}

void TVynDb_Dm::InzVars()
{
    // The last millisecond of the day.
    EndOfDayTime = EncodeTime(23, 59, 59, 999);
    // The shift object created in the constructor takes the eight global check-in and check-out
    // limits.
    EmpoyeeShifts->SetCheckInEarlyBeforeStart(GlbInsEarlyBeforeStartTime);
    EmpoyeeShifts->SetCheckInEarlyBeforeGrace(GlbInsEarlyBeforeGraceTime);
    EmpoyeeShifts->SetCheckInLateAfterStart(GlbInsLateAfterstartTime);
    EmpoyeeShifts->SetCheckInLateAfterGrace(GlbInsLateAfterGraceTime);
    EmpoyeeShifts->SetCheckOutEarlyBeforeEnd(GlbOutsEarlyBeforeEndTime);
    EmpoyeeShifts->SetCheckOutEarlyBeforeGrace(GlbOutsEarlyBeforeGraceTime);
    EmpoyeeShifts->SetCheckOutLateAfterEnd(GlbOutsLateAfterEndTime);
    EmpoyeeShifts->SetCheckOutLateAfterGrace(GlbOutsLateAfterGraceTime);
    ReadTimesCounter = 0;
    ReadFailTimesCounter = 0;
    ReadSuccTimesCounter = 0;
    InzActivityVars();
}

// Both stamps are set to now, so activities that measure from them, such as closing idle tables
// every 1500 minutes, wait a full interval from this point.
void TVynDb_Dm::InzActivityVars()
{
    LastTimeClosedTables = Now();
    LastTimeSyncEmpFiles = Now();
    CheckOnceIfVynEmpLEmpty = false;
}
