#include "settings/global_settings.h"

#include "common/files.h"
#include "common/ini_access.h"
#include "common/strings.h"
#include "platform/ini/ini.h"
#include "platform/paths/paths.h"
#include "platform/ui/ui.h"

QString GlbExePath;
QString MainIniName;
QString VersionIniName;

QString GlbIniFileName;
QString GlbTraceViewFileName;
QString GlbIDHandle;
int GlbNuvActyHandlerIdlTime = 0;
int GlbUlexWebHandlerIdlTime = 0;
int GlbEmpSyncIdlTime = 0;
QString GlbLogFilePath;

int GlbMaximumLogKiloBytes = 0;
bool GlbAutoChangeLogWhenOverLoad = false;
int GlbMaxLogFilesToKeep = 0;
bool GlbUlexWebHandlerReStart = false;
TDateTime GlbUlexWebHandlerReStartTime = 0.0;
bool GlbNuvActyHandlerReStart = false;
TDateTime GlbNuvActyHandlerReStartTime = 0.0;
bool GlbEmpSyncReStart = false;
TDateTime GlbEmpSyncReStartTime = 0.0;
bool GlbAutoUpdatesEnabled = false;
TDateTime GlbCanAutoUpdateStartTime = 0.0;
TDateTime GlbCanAutoUpdateEndTime = 0.0;
TDateTime GlbfCheckForUpdatesPeriod = 0.0;
bool GlbUlHnMemLogging = false;
bool GlbAvHnMemLogging = false;
bool GlbCwHnMemLogging = false;
int GlbUlHnMemLogRestartLimit = 0;
int GlbAvHnMemLogRestartLimit = 0;
int GlbCwHnMemLogRestartLimit = 0;
TDateTime GlbUlexWebHandlerReStartLastDate = 0.0;
TDateTime GlbNuvActyHandlerReStartLastDate = 0.0;
TDateTime GlbEmpSyncReStartLastDate = 0.0;
bool GlbAutoRunHandlersEnabled = false;
bool GlbAutoUpdateClientData = false;

bool GlbNotIntegratedWithNUVMode = false;

bool GlbEnableSendSMS = false;
int GlbInsEarlyBeforeStartTime = 0;
int GlbInsLateAfterstartTime = 0;
int GlbInsEarlyBeforeGraceTime = 0;
int GlbInsLateAfterGraceTime = 0;
bool GlbInsSchOnTimeEnabled = false;
bool GlbInsSchEarlyEnabled = false;
bool GlbInsSchLateEnabled = false;
bool GlbInsSchEarlyUpdPayEnabled = false;
bool GlbInsSchEarlyUpdOnlyEnabled = false;
bool GlbInsSchEarlyRoundedEnabled = false;
bool GlbInsSchEarlyUpdTimeEnabled = false;
bool GlbInsSchEarlyUpdBillEnabled = false;
int GlbInsSchEarlyRoundedToTime = 0;
bool GlbInsSchLateUpdPayEnabled = false;
bool GlbInsSchLateUpdOnlyEnabled = false;
bool GlbInsSchLateRoundedEnabled = false;
bool GlbInsSchLateUpdTimeEnabled = false;
bool GlbInsSchLateUpdBillEnabled = false;
int GlbInsSchLateRoundedToTime = 0;
bool GlbInsSndTxtEarlyEnabled = false;
bool GlbInsSndTxtLateEnabled = false;
bool GlbSendNotCalledinAdmin = false;
bool GlbSendNotCalledinEmp = false;
int GlbSendNotInsGraceTime = 0;
int GlbSendNotInsUpToTime = 0;
int GlbOutsEarlyBeforeEndTime = 0;
int GlbOutsLateAfterEndTime = 0;
int GlbOutsEarlyBeforeGraceTime = 0;
int GlbOutsLateAfterGraceTime = 0;
bool GlbOutsSchOnTimeEnabled = false;
bool GlbOutsSchEarlyEnabled = false;
bool GlbOutsSchLateEnabled = false;
bool GlbOutsSchEarlyUpdPayEnabled = false;
bool GlbOutsSchEarlyUpdOnlyEnabled = false;
bool GlbOutsSchEarlyRoundedEnabled = false;
bool GlbOutsSchEarlyUpdTimeEnabled = false;
bool GlbOutsSchEarlyUpdBillEnabled = false;
int GlbOutsSchEarlyRoundedToTime = 0;
bool GlbOutsSchLateUpdPayEnabled = false;
bool GlbOutsSchLateUpdOnlyEnabled = false;
bool GlbOutsSchLateRoundedEnabled = false;
bool GlbOutsSchLateUpdTimeEnabled = false;
bool GlbOutsSchLateUpdBillEnabled = false;
int GlbOutsSchLateRoundedToTime = 0;
bool GlbOutssndTxtEarlyEnabled = false;
bool GlbOutsSndTxtLateEnabled = false;
bool GlbSendNotCalledOutAdmin = false;
bool GlbSendNotCalledOutEmp = false;
int GlbSendNotOutsGraceTime = 0;
int GlbSendNotOutsUpToTime = 0;
bool GlbNotUpdSchNonAutNum = false;
bool GlbSndMsgNonAutNum = false;
bool GlbCheckinAutoDispatchReview = false;
bool GlbCheckinManualDispatchReview = false;
bool GlbCheckOutAutoDispatchReview = false;
bool GlbCheckOutManualDispatchReview = false;
bool GlbPatrolManualDispatchReview = false;
bool GlbOtherDispatchReview = false;

bool GlbIsAltDatabaseEnabled = false;
QString FirstCompanyDBPath;
QString SecondCompanyDBPath;

QString VersionNo;
QString UpdVersionNo;

QString GLbUrlWeb;
QString GlbUserName;
QString GlbPassword;
bool GlbRemember = false;
QString GlbTencyName;

QString GlbLastUpdateTime;
QString GlbClnUpdateTime;
QString GlbSitUpdateTime;
QString GlbPostUpdateTime;
QString GlbLandLineCallId;
QString GlbGpsPatrolId;

bool GlbTestMode = false;
int GlbTestSiteId = 0;

namespace {

const QString kGlobal = QStringLiteral("Global");
const QString kSetup = QStringLiteral("Setup");
const QString kCallProcessing = QStringLiteral("Call Processing");

QString readText(const QString& section, const QString& key)
{
    return GetIniStr(MainIniName, section, key);
}

int readInt(const QString& section, const QString& key)
{
    return GetIniInt(MainIniName, section, key);
}

bool readBool(const QString& section, const QString& key)
{
    return GetIniBoolean(MainIniName, section, key);
}

// A time of day in the program's formats; midnight when empty or not a time.
TDateTime readTime(const QString& section, const QString& key)
{
    TDateTime value = 0.0;
    if (!TryStrToTime(readText(section, key), value))
        value = 0.0;
    return value;
}

// A date stored as "yyyy.mm.dd"; the empty date when empty or invalid.
TDateTime readDate(const QString& section, const QString& key)
{
    return GetDateTimeFromStdDateStr(readText(section, key));
}

void raiseBelow(int& value, int lowest, int replacement)
{
    if (value < lowest)
        value = replacement;
}

void readGlobalSection()
{
    GlbIniFileName = readText(kGlobal, QStringLiteral("IniFileName"));
    GlbTraceViewFileName = readText(kGlobal, QStringLiteral("TraceViewFileName"));
    GlbIDHandle = readText(kGlobal, QStringLiteral("IDHandle"));
    GlbNuvActyHandlerIdlTime = readInt(kGlobal, QStringLiteral("IdlTime"));
    GlbUlexWebHandlerIdlTime = readInt(kGlobal, QStringLiteral("UlexWebIdlTime"));
    GlbEmpSyncIdlTime = readInt(kGlobal, QStringLiteral("EmpSyncIdlTime"));
    GlbLogFilePath = readText(kGlobal, QStringLiteral("LogFilePath"));
    raiseBelow(GlbNuvActyHandlerIdlTime, 1, 2);
    raiseBelow(GlbUlexWebHandlerIdlTime, 1, 2);
    raiseBelow(GlbEmpSyncIdlTime, 10, 15);

    if (!paths::dirExists(GlbLogFilePath)) {
        ui::showMessage(QStringLiteral("Log File directory (") + GlbLogFilePath
                        + QStringLiteral(") does not exist, will use the default log file directory."));
        GlbLogFilePath = GlbExePath + QStringLiteral("Logs/");
        MkMultiDir(GlbLogFilePath);
    }
}

void readSetupSection()
{
    GlbMaximumLogKiloBytes = readInt(kSetup, QStringLiteral("MaximumLogKiloBytes"));
    GlbAutoChangeLogWhenOverLoad = readBool(kSetup, QStringLiteral("AutoChangeLogWhenOverLoad"));
    GlbMaxLogFilesToKeep = readInt(kSetup, QStringLiteral("MaxLogFilesToKeep"));
    GlbUlexWebHandlerReStart = readBool(kSetup, QStringLiteral("UlexWebHandlerReStart"));
    GlbUlexWebHandlerReStartTime = readTime(kSetup, QStringLiteral("UlexWebHandlerReStartTime"));
    GlbNuvActyHandlerReStart = readBool(kSetup, QStringLiteral("NuvActyHandlerReStart"));
    GlbNuvActyHandlerReStartTime = readTime(kSetup, QStringLiteral("NuvActyHandlerReStartTime"));
    GlbEmpSyncReStart = readBool(kSetup, QStringLiteral("EmpSyncReStart"));
    GlbEmpSyncReStartTime = readTime(kSetup, QStringLiteral("EmpSyncReStartTime"));
    GlbAutoUpdatesEnabled = readBool(kSetup, QStringLiteral("AutoUpdatesEnabled"));
    GlbCanAutoUpdateStartTime = readTime(kSetup, QStringLiteral("CanAutoUpdateStartTime"));
    GlbCanAutoUpdateEndTime = readTime(kSetup, QStringLiteral("CanAutoUpdateEndTime"));
    GlbfCheckForUpdatesPeriod = readTime(kSetup, QStringLiteral("CheckForUpdatesPeriod"));
    GlbUlHnMemLogging = readBool(kSetup, QStringLiteral("UlHnMemLogging"));
    GlbAvHnMemLogging = readBool(kSetup, QStringLiteral("AvHnMemLogging"));
    GlbCwHnMemLogging = readBool(kSetup, QStringLiteral("CwHnMemLogging"));
    GlbUlHnMemLogRestartLimit = readInt(kSetup, QStringLiteral("UlHnMemLogRestartLimit"));
    GlbAvHnMemLogRestartLimit = readInt(kSetup, QStringLiteral("AvHnMemLogRestartLimit"));
    GlbCwHnMemLogRestartLimit = readInt(kSetup, QStringLiteral("CwHnMemLogRestartLimit"));
    raiseBelow(GlbUlHnMemLogRestartLimit, 1, 3);
    raiseBelow(GlbAvHnMemLogRestartLimit, 1, 3);
    raiseBelow(GlbCwHnMemLogRestartLimit, 1, 3);
    GlbUlexWebHandlerReStartLastDate = readDate(kSetup, QStringLiteral("UlexWebHandlerReStartLastDate"));
    GlbNuvActyHandlerReStartLastDate = readDate(kSetup, QStringLiteral("NuvActyHandlerReStartLastDate"));
    GlbEmpSyncReStartLastDate = readDate(kSetup, QStringLiteral("EmpSyncReStartLastDate"));
    GlbAutoRunHandlersEnabled = readBool(kSetup, QStringLiteral("AutoRunHandlersEnabled"));
    GlbAutoUpdateClientData = readBool(kSetup, QStringLiteral("AutoUpdateClientData"));
    raiseBelow(GlbMaximumLogKiloBytes, 10, 10);
    raiseBelow(GlbMaxLogFilesToKeep, 1, 100);
}

void readCallProcessingSection()
{
    const QString& s = kCallProcessing;
    GlbInsEarlyBeforeStartTime = readInt(s, QStringLiteral("AutoCheckinEarlyBeforeStartTime"));
    GlbInsLateAfterstartTime = readInt(s, QStringLiteral("AutoCheckinLateAfterstartTime"));
    GlbInsEarlyBeforeGraceTime = readInt(s, QStringLiteral("AutoCheckinEarlyBeforeGraceTime"));
    GlbInsLateAfterGraceTime = readInt(s, QStringLiteral("AutoCheckinLateAfterGraceTime"));
    GlbInsSchOnTimeEnabled = readBool(s, QStringLiteral("AutoCheckInOnTimeEnable"));
    GlbInsSchEarlyEnabled = readBool(s, QStringLiteral("AutoCheckInEarlyEnable"));
    GlbInsSchLateEnabled = readBool(s, QStringLiteral("AutoCheckInLateEnable"));
    GlbInsSchEarlyUpdPayEnabled = readBool(s, QStringLiteral("GlbInsSchEarlyUpdPayEnabled"));
    GlbInsSchEarlyUpdOnlyEnabled = readBool(s, QStringLiteral("GlbInsSchEarlyUpdOnlyEnabled"));
    GlbInsSchEarlyRoundedEnabled = readBool(s, QStringLiteral("GlbInsSchEarlyRoundedEnabled"));
    GlbInsSchEarlyUpdTimeEnabled = readBool(s, QStringLiteral("GlbInsSchEarlyUpdTimeEnabled"));
    GlbInsSchEarlyUpdBillEnabled = readBool(s, QStringLiteral("GlbInsSchEarlyUpdBillEnabled"));
    GlbInsSchEarlyRoundedToTime = readInt(s, QStringLiteral("GlbInsSchEarlyRoundedToTime"));
    GlbInsSchLateUpdPayEnabled = readBool(s, QStringLiteral("GlbInsSchLateUpdPayEnabled"));
    GlbInsSchLateUpdOnlyEnabled = readBool(s, QStringLiteral("GlbInsSchLateUpdOnlyEnabled"));
    GlbInsSchLateRoundedEnabled = readBool(s, QStringLiteral("GlbInsSchLateRoundedEnabled"));
    GlbInsSchLateUpdTimeEnabled = readBool(s, QStringLiteral("GlbInsSchLateUpdTimeEnabled"));
    GlbInsSchLateUpdBillEnabled = readBool(s, QStringLiteral("GlbInsSchLateUpdBillEnabled"));
    GlbInsSchLateRoundedToTime = readInt(s, QStringLiteral("GlbInsSchLateRoundedToTime"));
    GlbInsSndTxtEarlyEnabled = readBool(s, QStringLiteral("CheckinSendMessageSchduleEarlyEnabled"));
    GlbInsSndTxtLateEnabled = readBool(s, QStringLiteral("CheckinSendMessageSchduleLateEnabled"));
    GlbSendNotCalledinAdmin = readBool(s, QStringLiteral("SendNotCalledinAdmin"));
    GlbSendNotCalledinEmp = readBool(s, QStringLiteral("SendNotCalledinEmp"));
    GlbSendNotInsGraceTime = readInt(s, QStringLiteral("SendNotInsGraceTime"));
    GlbSendNotInsUpToTime = readInt(s, QStringLiteral("SendNotInsUpToTime"));
    raiseBelow(GlbSendNotInsUpToTime, 1, 120);

    GlbOutsEarlyBeforeEndTime = readInt(s, QStringLiteral("AutoCheckOutEarlyBeforeStartTime"));
    GlbOutsLateAfterEndTime = readInt(s, QStringLiteral("AutoCheckOutLateAfterstartTime"));
    GlbOutsEarlyBeforeGraceTime = readInt(s, QStringLiteral("AutoCheckOutEarlyBeforeGraceTime"));
    GlbOutsLateAfterGraceTime = readInt(s, QStringLiteral("AutoCheckOutLateAfterGraceTime"));
    GlbOutsSchOnTimeEnabled = readBool(s, QStringLiteral("AutoCheckOutOnTimeEnable"));
    GlbOutsSchEarlyEnabled = readBool(s, QStringLiteral("AutoCheckOutEarlyEnable"));
    GlbOutsSchLateEnabled = readBool(s, QStringLiteral("AutoCheckOutLateEnable"));
    GlbOutsSchEarlyUpdPayEnabled = readBool(s, QStringLiteral("GlbOutsSchEarlyUpdPayEnabled"));
    GlbOutsSchEarlyUpdOnlyEnabled = readBool(s, QStringLiteral("GlbOutsSchEarlyUpdOnlyEnabled"));
    GlbOutsSchEarlyRoundedEnabled = readBool(s, QStringLiteral("GlbOutsSchEarlyRoundedEnabled"));
    GlbOutsSchEarlyUpdTimeEnabled = readBool(s, QStringLiteral("GlbOutsSchEarlyUpdTimeEnabled"));
    GlbOutsSchEarlyUpdBillEnabled = readBool(s, QStringLiteral("GlbOutsSchEarlyUpdBillEnabled"));
    GlbOutsSchEarlyRoundedToTime = readInt(s, QStringLiteral("GlbOutsSchEarlyRoundedToTime"));
    GlbOutsSchLateUpdPayEnabled = readBool(s, QStringLiteral("GlbOutsSchLateUpdPayEnabled"));
    GlbOutsSchLateUpdOnlyEnabled = readBool(s, QStringLiteral("GlbOutsSchLateUpdOnlyEnabled"));
    GlbOutsSchLateRoundedEnabled = readBool(s, QStringLiteral("GlbOutsSchLateRoundedEnabled"));
    GlbOutsSchLateUpdTimeEnabled = readBool(s, QStringLiteral("GlbOutsSchLateUpdTimeEnabled"));
    GlbOutsSchLateUpdBillEnabled = readBool(s, QStringLiteral("GlbOutsSchLateUpdBillEnabled"));
    GlbOutsSchLateRoundedToTime = readInt(s, QStringLiteral("GlbOutsSchLateRoundedToTime"));
    GlbOutssndTxtEarlyEnabled = readBool(s, QStringLiteral("CheckOutSendMessageSchduleEarlyEnabled"));
    GlbOutsSndTxtLateEnabled = readBool(s, QStringLiteral("CheckOutSendMessageSchduleLateEnabled"));
    GlbSendNotCalledOutAdmin = readBool(s, QStringLiteral("SendNotCalledOutAdmin"));
    GlbSendNotCalledOutEmp = readBool(s, QStringLiteral("SendNotCalledOutEmp"));
    GlbSendNotOutsGraceTime = readInt(s, QStringLiteral("SendNotOutsGraceTime"));
    GlbSendNotOutsUpToTime = readInt(s, QStringLiteral("SendNotOutsUpToTime"));
    raiseBelow(GlbSendNotOutsUpToTime, 1, 120);

    GlbNotUpdSchNonAutNum = readBool(s, QStringLiteral("NotUpdSchNonAutNum"));
    GlbSndMsgNonAutNum = readBool(s, QStringLiteral("SndMsgNonAutNum"));
    GlbCheckinAutoDispatchReview = readBool(s, QStringLiteral("CheckInAutoDispatchReview"));
    GlbCheckinManualDispatchReview = readBool(s, QStringLiteral("CheckInManualDispatchReview"));
    GlbCheckOutAutoDispatchReview = readBool(s, QStringLiteral("CheckOutAutoDispatchReview"));
    GlbCheckOutManualDispatchReview = readBool(s, QStringLiteral("CheckOutManualDispatchReview"));
    GlbPatrolManualDispatchReview = readBool(s, QStringLiteral("PatrolManualDispatchReview"));
    GlbOtherDispatchReview = readBool(s, QStringLiteral("OtherDispatchReview"));
}

void readHostFiles()
{
    GlbLastUpdateTime.clear();
    GlbLandLineCallId.clear();
    GlbGpsPatrolId.clear();
    const QString nuvsys = settings::hostFile(QStringLiteral("nuvsys.ini"));
    if (paths::fileExists(nuvsys)) {
        const QString section = settings::ulexSection();
        GlbLastUpdateTime = GetIniStr(nuvsys, section, QStringLiteral("UpdateTime"));
        GlbLandLineCallId = GetIniStr(nuvsys, section, QStringLiteral("LastLandLineCallId"));
        GlbGpsPatrolId = GetIniStr(nuvsys, section, QStringLiteral("LastGpsPatrolId"));
    }

    GlbTestMode = false;
    GlbTestSiteId = 0;
    const QString testSetup = settings::hostFile(QStringLiteral("MavoTestSetup.ini"));
    if (paths::fileExists(testSetup)) {
        GlbTestMode = true;
        GlbTestSiteId = GetIniInt(testSetup, QStringLiteral("TestData"), QStringLiteral("TestSiteId"));
    }
}

void writeUploadTime(const QString& key, const QString& value)
{
    const QString nuvsys = settings::hostFile(QStringLiteral("nuvsys.ini"));
    if (paths::fileExists(nuvsys))
        SetIniStr(nuvsys, settings::ulexSection(), key, value);
}

} // namespace

namespace settings {

QString hostFile(const QString& fileName)
{
    return paths::withTrailingSlash(FirstCompanyDBPath) + fileName;
}

QString ulexSection()
{
    return QStringLiteral("ULEX=") + GLbUrlWeb;
}

} // namespace settings

void ReadIniToGlb()
{
    readGlobalSection();
    readSetupSection();

    GlbNotIntegratedWithNUVMode = readBool(QStringLiteral("Nuv Integration"), QStringLiteral("NotIntegrated"));
    // The switch is no longer read: text messages are always on; the console still writes the key.
    GlbEnableSendSMS = true;
    readCallProcessingSection();

    const QString database = QStringLiteral("Database Setup");
    GlbIsAltDatabaseEnabled = readBool(database, QStringLiteral("IsAltDatabaseEnabled"));
    FirstCompanyDBPath = readText(database, QStringLiteral("FirstCompanyDBPath"));
    SecondCompanyDBPath = readText(database, QStringLiteral("SecondCompanyDBPath"));

    VersionNo = GetIniStr(VersionIniName, QStringLiteral("Version"), QStringLiteral("VersionNo"));
    UpdVersionNo = GetIniStr(VersionIniName, QStringLiteral("Version"), QStringLiteral("UpdateNo"));

    GLbUrlWeb = readText(QStringLiteral("URL"), QStringLiteral("IP"));
    const QString user = QStringLiteral("User");
    GlbUserName = readText(user, QStringLiteral("UserName"));
    GlbPassword = readText(user, QStringLiteral("pwd"));
    GlbRemember = readBool(user, QStringLiteral("Rember"));
    GlbTencyName = readText(user, QStringLiteral("TencyName"));
    if (!UTrimEq(GlbPassword, QString()))
        GlbPassword = Decrypt(GlbPassword);

    readHostFiles();
}

void WriteEmpSyncReStartLastDateToIni()
{
    // MAVO.INI carries the scrambled ULEX password: its writers keep it readable by its owner only.
    ini::IniFile(MainIniName, ini::IniFile::Access::OwnerOnly)
        .writeString(kSetup, QStringLiteral("EmpSyncReStartLastDate"), DateTimeToStdDateStr(GlbEmpSyncReStartLastDate));
}

void WriteUpdateTimeToIni()
{
    writeUploadTime(QStringLiteral("UpdateTime"), GlbLastUpdateTime);
}

void WriteClnUpdateTimeToIni()
{
    writeUploadTime(QStringLiteral("ClnUpdateTime"), GlbClnUpdateTime);
}

void WriteSiteUpdateTimeToIni()
{
    writeUploadTime(QStringLiteral("SitUpdateTime"), GlbSitUpdateTime);
}

void WritePostUpdateTimeToIni()
{
    writeUploadTime(QStringLiteral("PstUpdateTime"), GlbPostUpdateTime);
}

QString Decrypt(const QString& AString)
{
    QString result;
    QString number;
    int index = 0;
    for (const QChar c : AString) {
        if (c != QLatin1Char('.')) {
            number += c;
            continue;
        }
        ++index;
        bool ok = false;
        const int code = number.trimmed().toInt(&ok);
        number.clear();
        if (!ok)
            continue; // never produced by the writer; skip the token
        const int shifted = (index % 2 == 1) ? code - 1 : code + 1;
        if (shifted > 0 && shifted <= 0xFFFF)
            result += QChar(static_cast<char16_t>(shifted));
    }
    return result;
}
