#pragma once

#include "common/datetime.h"

#include <QString>

// The settings of MAVO.INI (and of Version.INI, the host's nuvsys.ini and MavoTestSetup.ini)
// as program-wide values, read at start-up by ReadIniToGlb and again by the console's
// configuration dialog. They keep their last values between reads.

// File names, set by the start-up before the first read.
extern QString GlbExePath;     // program folder, trailing '/'
extern QString MainIniName;    // GlbExePath + "MAVO.INI"
extern QString VersionIniName; // GlbExePath + "Version.INI"

// [Global]
extern QString GlbIniFileName;
extern QString GlbTraceViewFileName;
extern QString GlbIDHandle;
extern int GlbNuvActyHandlerIdlTime;
extern int GlbUlexWebHandlerIdlTime;
extern int GlbEmpSyncIdlTime;
extern QString GlbLogFilePath;

// [Setup]
extern int GlbMaximumLogKiloBytes;
extern bool GlbAutoChangeLogWhenOverLoad;
extern int GlbMaxLogFilesToKeep;
extern bool GlbUlexWebHandlerReStart;
extern TDateTime GlbUlexWebHandlerReStartTime;
extern bool GlbNuvActyHandlerReStart;
extern TDateTime GlbNuvActyHandlerReStartTime;
extern bool GlbEmpSyncReStart;
extern TDateTime GlbEmpSyncReStartTime;
extern bool GlbAutoUpdatesEnabled;
extern TDateTime GlbCanAutoUpdateStartTime;
extern TDateTime GlbCanAutoUpdateEndTime;
extern TDateTime GlbfCheckForUpdatesPeriod;
extern bool GlbUlHnMemLogging;
extern bool GlbAvHnMemLogging;
extern bool GlbCwHnMemLogging;
extern int GlbUlHnMemLogRestartLimit;
extern int GlbAvHnMemLogRestartLimit;
extern int GlbCwHnMemLogRestartLimit;
extern TDateTime GlbUlexWebHandlerReStartLastDate;
extern TDateTime GlbNuvActyHandlerReStartLastDate;
extern TDateTime GlbEmpSyncReStartLastDate;
extern bool GlbAutoRunHandlersEnabled;
extern bool GlbAutoUpdateClientData;

// [Nuv Integration]
extern bool GlbNotIntegratedWithNUVMode;

// [Call Processing]
extern bool GlbEnableSendSMS;
extern int GlbInsEarlyBeforeStartTime;
extern int GlbInsLateAfterstartTime;
extern int GlbInsEarlyBeforeGraceTime;
extern int GlbInsLateAfterGraceTime;
extern bool GlbInsSchOnTimeEnabled;
extern bool GlbInsSchEarlyEnabled;
extern bool GlbInsSchLateEnabled;
extern bool GlbInsSchEarlyUpdPayEnabled;
extern bool GlbInsSchEarlyUpdOnlyEnabled;
extern bool GlbInsSchEarlyRoundedEnabled;
extern bool GlbInsSchEarlyUpdTimeEnabled;
extern bool GlbInsSchEarlyUpdBillEnabled;
extern int GlbInsSchEarlyRoundedToTime;
extern bool GlbInsSchLateUpdPayEnabled;
extern bool GlbInsSchLateUpdOnlyEnabled;
extern bool GlbInsSchLateRoundedEnabled;
extern bool GlbInsSchLateUpdTimeEnabled;
extern bool GlbInsSchLateUpdBillEnabled;
extern int GlbInsSchLateRoundedToTime;
extern bool GlbInsSndTxtEarlyEnabled;
extern bool GlbInsSndTxtLateEnabled;
extern bool GlbSendNotCalledinAdmin;
extern bool GlbSendNotCalledinEmp;
extern int GlbSendNotInsGraceTime;
extern int GlbSendNotInsUpToTime;
extern int GlbOutsEarlyBeforeEndTime;
extern int GlbOutsLateAfterEndTime;
extern int GlbOutsEarlyBeforeGraceTime;
extern int GlbOutsLateAfterGraceTime;
extern bool GlbOutsSchOnTimeEnabled;
extern bool GlbOutsSchEarlyEnabled;
extern bool GlbOutsSchLateEnabled;
extern bool GlbOutsSchEarlyUpdPayEnabled;
extern bool GlbOutsSchEarlyUpdOnlyEnabled;
extern bool GlbOutsSchEarlyRoundedEnabled;
extern bool GlbOutsSchEarlyUpdTimeEnabled;
extern bool GlbOutsSchEarlyUpdBillEnabled;
extern int GlbOutsSchEarlyRoundedToTime;
extern bool GlbOutsSchLateUpdPayEnabled;
extern bool GlbOutsSchLateUpdOnlyEnabled;
extern bool GlbOutsSchLateRoundedEnabled;
extern bool GlbOutsSchLateUpdTimeEnabled;
extern bool GlbOutsSchLateUpdBillEnabled;
extern int GlbOutsSchLateRoundedToTime;
extern bool GlbOutssndTxtEarlyEnabled;
extern bool GlbOutsSndTxtLateEnabled;
extern bool GlbSendNotCalledOutAdmin;
extern bool GlbSendNotCalledOutEmp;
extern int GlbSendNotOutsGraceTime;
extern int GlbSendNotOutsUpToTime;
extern bool GlbNotUpdSchNonAutNum;
extern bool GlbSndMsgNonAutNum;
extern bool GlbCheckinAutoDispatchReview;
extern bool GlbCheckinManualDispatchReview;
extern bool GlbCheckOutAutoDispatchReview;
extern bool GlbCheckOutManualDispatchReview;
extern bool GlbPatrolManualDispatchReview;
extern bool GlbOtherDispatchReview;

// [Database Setup]
extern bool GlbIsAltDatabaseEnabled;
extern QString FirstCompanyDBPath;
extern QString SecondCompanyDBPath;

// Version.INI [Version]
extern QString VersionNo;
extern QString UpdVersionNo;

// [URL], [User]
extern QString GLbUrlWeb;
extern QString GlbUserName;
extern QString GlbPassword; // unscrambled; never logged or shown
extern bool GlbRemember;
extern QString GlbTencyName;

// The host's nuvsys.ini, section "ULEX=" + GLbUrlWeb: upload watermarks and last ids.
extern QString GlbLastUpdateTime;
extern QString GlbClnUpdateTime;
extern QString GlbSitUpdateTime;
extern QString GlbPostUpdateTime;
extern QString GlbLandLineCallId;
extern QString GlbGpsPatrolId;

// MavoTestSetup.ini in the host folder.
extern bool GlbTestMode;
extern int GlbTestSiteId;

void ReadIniToGlb();

// Writers. An INI write error (ini::Error) is passed on to the caller.
void WriteEmpSyncReStartLastDateToIni(); // MAVO.INI [Setup] EmpSyncReStartLastDate
// The upload times go to the host's nuvsys.ini, and only when that file exists.
void WriteUpdateTimeToIni();
void WriteClnUpdateTimeToIni();
void WriteSiteUpdateTimeToIni();
void WritePostUpdateTimeToIni();

// Unscrambles the stored ULEX password ("98.97.100." gives "abc").
QString Decrypt(const QString& AString);

namespace settings {
// A file of the host folder: FirstCompanyDBPath with a trailing '/' and the name.
QString hostFile(const QString& fileName);
// The nuvsys.ini section that holds this ULEX service's watermarks.
QString ulexSection();
} // namespace settings
