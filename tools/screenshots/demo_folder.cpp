/*
 * Builds the screenshot demo folder from nothing and loads its settings into the globals. makeDemo
 * deletes root, makes the program, host and config folders, and writes the program, version and
 * host INI files through writeFile. It then points the global executable and INI paths at them and
 * calls ReadIniToGlb. The globals are assigned before ReadIniToGlb runs, so the scenes that follow
 * see the demo's settings.
 */
#include "tools/screenshots/shots.h"

#include "settings/glb/files.h"
#include "settings/global_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace shots {

// Makes the parent folder first, then truncates the file. Nothing is written when the open fails.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

Demo makeDemo(const QString& root)
{
    // Everything under root is removed first, so each run starts empty. root is used as given, and
    // paths join to it with '/'.
    QDir(root).removeRecursively();
    Demo demo;
    demo.root = root;
    demo.programDir = root + QStringLiteral("/MAVO/");
    demo.hostDir = root + QStringLiteral("/NUV Data/");
    QDir().mkpath(demo.programDir + QStringLiteral("Logs"));
    QDir().mkpath(demo.hostDir);
    QDir().mkpath(root + QStringLiteral("/config"));

    // The host folder becomes the first company database path and the second is left empty. The
    // user entry carries no stored password.
    writeFile(
        demo.programDir + QStringLiteral("MAVO.INI"),
        "[Global]\r\nIDHandle=MV01\r\nLogFilePath=" + (demo.programDir + QStringLiteral("Logs/")).toUtf8()
            + "\r\n"
              "IdlTime=2\r\nUlexWebIdlTime=3\r\nEmpSyncIdlTime=15\r\n"
              "[Setup]\r\nMaximumLogKiloBytes=2048\r\nMaxLogFilesToKeep=30\r\nAutoChangeLogWhenOverLoad=1\r\n"
              "AutoRunHandlersEnabled=1\r\nUlexWebHandlerReStart=1\r\nUlexWebHandlerReStartTime=02:30\r\n"
              "NuvActyHandlerReStart=0\r\nNuvActyHandlerReStartTime=03:00\r\n"
              "EmpSyncReStart=1\r\nEmpSyncReStartTime=23:45\r\n"
              "UlHnMemLogging=1\r\nAvHnMemLogging=0\r\nCwHnMemLogging=1\r\n"
              "UlHnMemLogRestartLimit=3\r\nAvHnMemLogRestartLimit=3\r\nCwHnMemLogRestartLimit=4\r\n"
              "AutoUpdatesEnabled=1\r\nCanAutoUpdateStartTime=01:00\r\nCanAutoUpdateEndTime=05:00\r\n"
              "CheckForUpdatesPeriod=06:00\r\nAutoUpdateClientData=1\r\n"
              "[Nuv Integration]\r\nNotIntegrated=0\r\n"
              "[Call Processing]\r\n"
              "AutoCheckinEarlyBeforeStartTime=15\r\nAutoCheckinLateAfterstartTime=5\r\n"
              "AutoCheckinEarlyBeforeGraceTime=60\r\nAutoCheckinLateAfterGraceTime=120\r\n"
              "AutoCheckInOnTimeEnable=1\r\nAutoCheckInEarlyEnable=1\r\nAutoCheckInLateEnable=0\r\n"
              "GlbInsSchEarlyUpdPayEnabled=1\r\nGlbInsSchEarlyRoundedEnabled=1\r\nGlbInsSchEarlyRoundedToTime=15\r\n"
              "GlbInsSchLateRoundedToTime=15\r\n"
              "CheckinSendMessageSchduleLateEnabled=1\r\nSendNotCalledinAdmin=1\r\nSendNotInsGraceTime=5\r\n"
              "SendNotInsUpToTime=120\r\n"
              "AutoCheckOutEarlyBeforeStartTime=10\r\nAutoCheckOutLateAfterstartTime=10\r\n"
              "AutoCheckOutEarlyBeforeGraceTime=30\r\nAutoCheckOutLateAfterGraceTime=60\r\n"
              "AutoCheckOutOnTimeEnable=1\r\nAutoCheckOutLateEnable=1\r\nGlbOutsSchLateUpdPayEnabled=1\r\n"
              "GlbOutsSchLateUpdBillEnabled=1\r\nGlbOutsSchEarlyRoundedToTime=15\r\nGlbOutsSchLateRoundedToTime=30\r\n"
              "SendNotOutsGraceTime=5\r\nSendNotOutsUpToTime=90\r\n"
              "NotUpdSchNonAutNum=1\r\nCheckInAutoDispatchReview=1\r\nCheckOutManualDispatchReview=1\r\n"
              "PatrolManualDispatchReview=1\r\n"
              "[Database Setup]\r\nIsAltDatabaseEnabled=0\r\nFirstCompanyDBPath="
            + demo.hostDir.toUtf8()
            + "\r\n"
              "SecondCompanyDBPath=\r\n"
              "[URL]\r\nIP=https://ulex.example.com\r\n"
              "[User]\r\nUserName=dispatch\r\nRember=0\r\nTencyName=default\r\n");
    writeFile(demo.programDir + QStringLiteral("Version.INI"), "[Version]\r\nVersionNo=2016.3\r\nUpdateNo=20180301\r\n");
    writeFile(demo.hostDir + QStringLiteral("nuvsys.ini"),
              "[ULEX=https://ulex.example.com]\r\nUpdateTime=2026-12-14 08:15:02\r\nLastLandLineCallId=48213\r\n");
    writeFile(demo.hostDir + QStringLiteral("MavoTestSetup.ini"), "[TestData]\r\nTestSiteId=0\r\n");

    // The program folder becomes the executable path, and both INI names point into it before
    // ReadIniToGlb loads them.
    GlbExePath = demo.programDir;
    MainIniName = demo.programDir + QStringLiteral("MAVO.INI");
    VersionIniName = demo.programDir + QStringLiteral("Version.INI");
    ReadIniToGlb();
    return demo;
}

} // namespace shots
