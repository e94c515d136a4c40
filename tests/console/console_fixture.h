/*
 * Supplies the MAVO.INI text and the gtest fixture that console tests build on. keptMavoIni
 * returns a full INI as bytes, with the given log folder and host folder spliced in.
 * keptMavoIniInWrittenForm takes that same text and rewrites two time values into hh:nn form.
 * ConsoleFixture::SetUp builds a temporary tree of folders and points the global path settings
 * into it. It then loads the globals from a MAVO.INI that holds only LogFilePath and deletes that
 * file, so each test starts with defaulted globals and no INI on disk. The dialogs member holds
 * the scripted message-box answers.
 */
#pragma once

#include "platform/ui/ui.h"
#include "settings/glb/files.h"
#include "settings/global_settings.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

// A MAVO.INI as people keep it: comments, blank lines, odd spacing and case, sections the
// console does not know, and keys it does not own.
inline QByteArray keptMavoIni(const QString& logs, const QString& host)
{
    // CRLF line ends throughout; the log folder goes into LogFilePath as given, and the host
    // folder gets a "/" appended in FirstCompanyDBPath. "[global]" is lower case, "IDHandle =
    // AB12" has spaces around "=", "[Call Processing]" runs straight into "[Nuv Integration]" with
    // no blank line, and "Shift=night ; not ours" carries a semicolon inside its value.
    return "; MAVO settings\r\n"
           "[global]\r\n"
           "IniFileName=vyn.ini\r\n"
           "IDHandle = AB12\r\n"
           "LogFilePath="
           + logs.toUtf8()
           + "\r\n"
             "IdlTime=3\r\n"
             "UlexWebIdlTime=4\r\n"
             "EmpSyncIdlTime=20\r\n"
             "TraceViewFileName=trace.txt\r\n"
             "\r\n"
             "[Setup]\r\n"
             "MaximumLogKiloBytes=2048\r\nMaxLogFilesToKeep=12\r\nAutoChangeLogWhenOverLoad=1\r\n"
             "AutoRunHandlersEnabled=0\r\nUlexWebHandlerReStart=1\r\nUlexWebHandlerReStartTime=02:30\r\n"
             "NuvActyHandlerReStart=0\r\nNuvActyHandlerReStartTime=3:05\r\n"
             "EmpSyncReStart=1\r\nEmpSyncReStartTime=23:59:30\r\nEmpSyncReStartLastDate=2026.12.01\r\n"
             "UlHnMemLogging=1\r\nAvHnMemLogging=0\r\nCwHnMemLogging=1\r\n"
             "UlHnMemLogRestartLimit=3\r\nAvHnMemLogRestartLimit=4\r\nCwHnMemLogRestartLimit=5\r\n"
             "AutoUpdatesEnabled=1\r\nCanAutoUpdateStartTime=01:00\r\nCanAutoUpdateEndTime=05:00\r\n"
             "CheckForUpdatesPeriod=06:00\r\nAutoUpdateClientData=1\r\n"
             "\r\n"
             "[Operator Notes]\r\n"
             "Shift=night ; not ours\r\n"
             "\r\n"
             "[Call Processing]\r\n"
             "EnableSendSMS=1\r\n"
             "AutoCheckinEarlyBeforeStartTime=15\r\nAutoCheckinLateAfterstartTime=10\r\n"
             "AutoCheckinEarlyBeforeGraceTime=30\r\nAutoCheckinLateAfterGraceTime=20\r\n"
             "AutoCheckInOnTimeEnable=1\r\nAutoCheckInEarlyEnable=1\r\nAutoCheckInLateEnable=0\r\n"
             "GlbInsSchEarlyUpdPayEnabled=1\r\nGlbInsSchEarlyUpdOnlyEnabled=0\r\nGlbInsSchEarlyRoundedEnabled=1\r\n"
             "GlbInsSchEarlyUpdTimeEnabled=0\r\nGlbInsSchEarlyUpdBillEnabled=1\r\nGlbInsSchEarlyRoundedToTime=15\r\n"
             "GlbInsSchLateUpdPayEnabled=0\r\nGlbInsSchLateUpdOnlyEnabled=1\r\nGlbInsSchLateRoundedEnabled=0\r\n"
             "GlbInsSchLateUpdTimeEnabled=1\r\nGlbInsSchLateUpdBillEnabled=0\r\nGlbInsSchLateRoundedToTime=30\r\n"
             "CheckinSendMessageSchduleEarlyEnabled=1\r\nCheckinSendMessageSchduleLateEnabled=0\r\n"
             "SendNotCalledinAdmin=1\r\nSendNotCalledinEmp=0\r\nSendNotInsGraceTime=5\r\nSendNotInsUpToTime=120\r\n"
             "AutoCheckOutEarlyBeforeStartTime=16\r\nAutoCheckOutLateAfterstartTime=11\r\n"
             "AutoCheckOutEarlyBeforeGraceTime=31\r\nAutoCheckOutLateAfterGraceTime=21\r\n"
             "AutoCheckOutOnTimeEnable=0\r\nAutoCheckOutEarlyEnable=1\r\nAutoCheckOutLateEnable=1\r\n"
             "GlbOutsSchEarlyUpdPayEnabled=0\r\nGlbOutsSchEarlyUpdOnlyEnabled=1\r\nGlbOutsSchEarlyRoundedEnabled=0\r\n"
             "GlbOutsSchEarlyUpdTimeEnabled=1\r\nGlbOutsSchEarlyUpdBillEnabled=0\r\nGlbOutsSchEarlyRoundedToTime=45\r\n"
             "GlbOutsSchLateUpdPayEnabled=1\r\nGlbOutsSchLateUpdOnlyEnabled=0\r\nGlbOutsSchLateRoundedEnabled=1\r\n"
             "GlbOutsSchLateUpdTimeEnabled=0\r\nGlbOutsSchLateUpdBillEnabled=1\r\nGlbOutsSchLateRoundedToTime=60\r\n"
             "CheckOutSendMessageSchduleEarlyEnabled=0\r\nCheckOutSendMessageSchduleLateEnabled=1\r\n"
             "SendNotCalledOutAdmin=0\r\nSendNotCalledOutEmp=1\r\nSendNotOutsGraceTime=6\r\nSendNotOutsUpToTime=90\r\n"
             "NotUpdSchNonAutNum=1\r\nSndMsgNonAutNum=0\r\n"
             "CheckInAutoDispatchReview=1\r\nCheckInManualDispatchReview=0\r\n"
             "CheckOutAutoDispatchReview=0\r\nCheckOutManualDispatchReview=1\r\n"
             "PatrolManualDispatchReview=1\r\nOtherDispatchReview=0\r\n"
             "[Nuv Integration]\r\n"
             "NotIntegrated=0\r\n"
             "[Database Setup]\r\n"
             "IsAltDatabaseEnabled=0\r\n"
             "FirstCompanyDBPath="
           + host.toUtf8()
           + "/\r\n"
             "SecondCompanyDBPath=\r\n"
             "[URL]\r\nIP=http://ulex.example:8080\r\n"
             "[User]\r\nUserName=guard\r\npwd=98.97.100.\r\nRember=1\r\nTencyName=default\r\n"
             "[DATA]\r\npath=/srv/data/\r\n";
}

// The same with its times already in the form the console writes them ("hh:nn"), so that a
// save that changes nothing leaves it byte for byte.
inline QByteArray keptMavoIniInWrittenForm(const QString& logs, const QString& host)
{
    // The text is built by keptMavoIni, so the two replacements below are the only differences
    // between the two forms.
    QByteArray ini = keptMavoIni(logs, host);
    // The one-digit hour gets padded: "3:05" becomes "03:05". The other times, such as 02:30 and
    // 01:00, already have two digits and stay as they are.
    ini.replace("NuvActyHandlerReStartTime=3:05", "NuvActyHandlerReStartTime=03:05");
    // The seconds are dropped: "23:59:30" becomes "23:59".
    ini.replace("EmpSyncReStartTime=23:59:30", "EmpSyncReStartTime=23:59");
    return ini;
}

// A program folder, a host folder and a log folder in a fresh temporary folder, with every
// global setting back to what an almost empty MAVO.INI gives; message boxes are scripted.
class ConsoleFixture : public ::testing::Test {
protected:
    // The order matters. The paths are set first, then a MAVO.INI holding only LogFilePath is
    // written at MainIniName. ReadIniToGlb is called while that file exists, and the file is
    // deleted after.
    void SetUp() override
    {
        root = testing_support::makeTempDir();
        // Ends in "/", because the two INI names below are made by appending file names to it
        // directly.
        GlbExePath = root + QStringLiteral("/prog/");
        QDir().mkpath(GlbExePath);
        MainIniName = GlbExePath + QStringLiteral("MAVO.INI");
        VersionIniName = GlbExePath + QStringLiteral("Version.INI");
        // host has no trailing slash while logs has one; keptMavoIni adds the "/" after host
        // itself.
        host = root + QStringLiteral("/host");
        logs = root + QStringLiteral("/logs/");
        QDir().mkpath(host);
        QDir().mkpath(logs);
        // The section here is spelled "[Global]" and holds only the log folder, so every other
        // global takes whatever ReadIniToGlb gives for a missing key.
        testing_support::writeFile(MainIniName, "[Global]\r\nLogFilePath=" + logs.toUtf8() + "\r\n");
        ReadIniToGlb();
        // Tests that need a MAVO.INI write their own, for example from keptMavoIni.
        QFile::remove(MainIniName);
    }

    // The fresh temporary folder that holds prog/, host and logs/.
    QString root;
    QString host;
    QString logs;
    // Scripted answers for message boxes shown during a test.
    ui::Script dialogs;
};
