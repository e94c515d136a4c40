#include "console/settings_writer.h"

#include "common/datetime.h"
#include "common/files.h"
#include "common/strings.h"
#include "platform/ini/ini.h"
#include "platform/paths/paths.h"
#include "platform/ui/ui.h"
#include "settings/global_settings.h"

#include <QFile>
#include <QVariant>

#include <iterator>
#include <variant>

namespace {

struct Time {
    const TDateTime* value;
};
struct Password {};

using Source = std::variant<const QString*, const int*, const bool*, Time, Password>;

struct Key {
    const char* section;
    const char* name;
    Source source;
};

// The order in which a file that lacks them receives its sections and keys.
const Key kKeys[] = {
    {"Global", "IDHandle", &GlbIDHandle},
    {"Global", "LogFilePath", &GlbLogFilePath},
    {"Global", "IdlTime", &GlbNuvActyHandlerIdlTime},
    {"Global", "UlexWebIdlTime", &GlbUlexWebHandlerIdlTime},
    {"Global", "EmpSyncIdlTime", &GlbEmpSyncIdlTime},

    {"Setup", "MaximumLogKiloBytes", &GlbMaximumLogKiloBytes},
    {"Setup", "MaxLogFilesToKeep", &GlbMaxLogFilesToKeep},
    {"Setup", "AutoChangeLogWhenOverLoad", &GlbAutoChangeLogWhenOverLoad},
    {"Setup", "AutoRunHandlersEnabled", &GlbAutoRunHandlersEnabled},
    {"Setup", "UlexWebHandlerReStart", &GlbUlexWebHandlerReStart},
    {"Setup", "UlexWebHandlerReStartTime", Time{&GlbUlexWebHandlerReStartTime}},
    {"Setup", "NuvActyHandlerReStart", &GlbNuvActyHandlerReStart},
    {"Setup", "NuvActyHandlerReStartTime", Time{&GlbNuvActyHandlerReStartTime}},
    {"Setup", "EmpSyncReStart", &GlbEmpSyncReStart},
    {"Setup", "EmpSyncReStartTime", Time{&GlbEmpSyncReStartTime}},
    {"Setup", "UlHnMemLogging", &GlbUlHnMemLogging},
    {"Setup", "AvHnMemLogging", &GlbAvHnMemLogging},
    {"Setup", "CwHnMemLogging", &GlbCwHnMemLogging},
    {"Setup", "UlHnMemLogRestartLimit", &GlbUlHnMemLogRestartLimit},
    {"Setup", "AvHnMemLogRestartLimit", &GlbAvHnMemLogRestartLimit},
    {"Setup", "CwHnMemLogRestartLimit", &GlbCwHnMemLogRestartLimit},
    {"Setup", "AutoUpdatesEnabled", &GlbAutoUpdatesEnabled},
    {"Setup", "CanAutoUpdateStartTime", Time{&GlbCanAutoUpdateStartTime}},
    {"Setup", "CanAutoUpdateEndTime", Time{&GlbCanAutoUpdateEndTime}},
    {"Setup", "CheckForUpdatesPeriod", Time{&GlbfCheckForUpdatesPeriod}},
    {"Setup", "AutoUpdateClientData", &GlbAutoUpdateClientData},

    // Still written for the handlers that read it; the suite itself no longer reads it back.
    {"Call Processing", "EnableSendSMS", &GlbEnableSendSMS},
    {"Nuv Integration", "NotIntegrated", &GlbNotIntegratedWithNUVMode},

    {"Call Processing", "AutoCheckinEarlyBeforeStartTime", &GlbInsEarlyBeforeStartTime},
    {"Call Processing", "AutoCheckinLateAfterstartTime", &GlbInsLateAfterstartTime},
    {"Call Processing", "AutoCheckinEarlyBeforeGraceTime", &GlbInsEarlyBeforeGraceTime},
    {"Call Processing", "AutoCheckinLateAfterGraceTime", &GlbInsLateAfterGraceTime},
    {"Call Processing", "AutoCheckInOnTimeEnable", &GlbInsSchOnTimeEnabled},
    {"Call Processing", "AutoCheckInEarlyEnable", &GlbInsSchEarlyEnabled},
    {"Call Processing", "AutoCheckInLateEnable", &GlbInsSchLateEnabled},
    {"Call Processing", "GlbInsSchEarlyUpdPayEnabled", &GlbInsSchEarlyUpdPayEnabled},
    {"Call Processing", "GlbInsSchEarlyUpdOnlyEnabled", &GlbInsSchEarlyUpdOnlyEnabled},
    {"Call Processing", "GlbInsSchEarlyRoundedEnabled", &GlbInsSchEarlyRoundedEnabled},
    {"Call Processing", "GlbInsSchEarlyUpdTimeEnabled", &GlbInsSchEarlyUpdTimeEnabled},
    {"Call Processing", "GlbInsSchEarlyUpdBillEnabled", &GlbInsSchEarlyUpdBillEnabled},
    {"Call Processing", "GlbInsSchEarlyRoundedToTime", &GlbInsSchEarlyRoundedToTime},
    {"Call Processing", "GlbInsSchLateUpdPayEnabled", &GlbInsSchLateUpdPayEnabled},
    {"Call Processing", "GlbInsSchLateUpdOnlyEnabled", &GlbInsSchLateUpdOnlyEnabled},
    {"Call Processing", "GlbInsSchLateRoundedEnabled", &GlbInsSchLateRoundedEnabled},
    {"Call Processing", "GlbInsSchLateUpdTimeEnabled", &GlbInsSchLateUpdTimeEnabled},
    {"Call Processing", "GlbInsSchLateUpdBillEnabled", &GlbInsSchLateUpdBillEnabled},
    {"Call Processing", "GlbInsSchLateRoundedToTime", &GlbInsSchLateRoundedToTime},
    {"Call Processing", "CheckinSendMessageSchduleEarlyEnabled", &GlbInsSndTxtEarlyEnabled},
    {"Call Processing", "CheckinSendMessageSchduleLateEnabled", &GlbInsSndTxtLateEnabled},
    {"Call Processing", "SendNotCalledinAdmin", &GlbSendNotCalledinAdmin},
    {"Call Processing", "SendNotCalledinEmp", &GlbSendNotCalledinEmp},
    {"Call Processing", "SendNotInsGraceTime", &GlbSendNotInsGraceTime},
    {"Call Processing", "SendNotInsUpToTime", &GlbSendNotInsUpToTime},
    {"Call Processing", "AutoCheckOutEarlyBeforeStartTime", &GlbOutsEarlyBeforeEndTime},
    {"Call Processing", "AutoCheckOutLateAfterstartTime", &GlbOutsLateAfterEndTime},
    {"Call Processing", "AutoCheckOutEarlyBeforeGraceTime", &GlbOutsEarlyBeforeGraceTime},
    {"Call Processing", "AutoCheckOutLateAfterGraceTime", &GlbOutsLateAfterGraceTime},
    {"Call Processing", "AutoCheckOutOnTimeEnable", &GlbOutsSchOnTimeEnabled},
    {"Call Processing", "AutoCheckOutEarlyEnable", &GlbOutsSchEarlyEnabled},
    {"Call Processing", "AutoCheckOutLateEnable", &GlbOutsSchLateEnabled},
    {"Call Processing", "GlbOutsSchEarlyUpdPayEnabled", &GlbOutsSchEarlyUpdPayEnabled},
    {"Call Processing", "GlbOutsSchEarlyUpdOnlyEnabled", &GlbOutsSchEarlyUpdOnlyEnabled},
    {"Call Processing", "GlbOutsSchEarlyRoundedEnabled", &GlbOutsSchEarlyRoundedEnabled},
    {"Call Processing", "GlbOutsSchEarlyUpdTimeEnabled", &GlbOutsSchEarlyUpdTimeEnabled},
    {"Call Processing", "GlbOutsSchEarlyUpdBillEnabled", &GlbOutsSchEarlyUpdBillEnabled},
    {"Call Processing", "GlbOutsSchEarlyRoundedToTime", &GlbOutsSchEarlyRoundedToTime},
    {"Call Processing", "GlbOutsSchLateUpdPayEnabled", &GlbOutsSchLateUpdPayEnabled},
    {"Call Processing", "GlbOutsSchLateUpdOnlyEnabled", &GlbOutsSchLateUpdOnlyEnabled},
    {"Call Processing", "GlbOutsSchLateRoundedEnabled", &GlbOutsSchLateRoundedEnabled},
    {"Call Processing", "GlbOutsSchLateUpdTimeEnabled", &GlbOutsSchLateUpdTimeEnabled},
    {"Call Processing", "GlbOutsSchLateUpdBillEnabled", &GlbOutsSchLateUpdBillEnabled},
    {"Call Processing", "GlbOutsSchLateRoundedToTime", &GlbOutsSchLateRoundedToTime},
    {"Call Processing", "CheckOutSendMessageSchduleEarlyEnabled", &GlbOutssndTxtEarlyEnabled},
    {"Call Processing", "CheckOutSendMessageSchduleLateEnabled", &GlbOutsSndTxtLateEnabled},
    {"Call Processing", "SendNotCalledOutAdmin", &GlbSendNotCalledOutAdmin},
    {"Call Processing", "SendNotCalledOutEmp", &GlbSendNotCalledOutEmp},
    {"Call Processing", "SendNotOutsGraceTime", &GlbSendNotOutsGraceTime},
    {"Call Processing", "SendNotOutsUpToTime", &GlbSendNotOutsUpToTime},
    {"Call Processing", "NotUpdSchNonAutNum", &GlbNotUpdSchNonAutNum},
    {"Call Processing", "SndMsgNonAutNum", &GlbSndMsgNonAutNum},
    {"Call Processing", "CheckInAutoDispatchReview", &GlbCheckinAutoDispatchReview},
    {"Call Processing", "CheckInManualDispatchReview", &GlbCheckinManualDispatchReview},
    {"Call Processing", "CheckOutAutoDispatchReview", &GlbCheckOutAutoDispatchReview},
    {"Call Processing", "CheckOutManualDispatchReview", &GlbCheckOutManualDispatchReview},
    {"Call Processing", "PatrolManualDispatchReview", &GlbPatrolManualDispatchReview},
    {"Call Processing", "OtherDispatchReview", &GlbOtherDispatchReview},

    {"Database Setup", "IsAltDatabaseEnabled", &GlbIsAltDatabaseEnabled},
    {"Database Setup", "FirstCompanyDBPath", &FirstCompanyDBPath},
    {"Database Setup", "SecondCompanyDBPath", &SecondCompanyDBPath},

    {"URL", "IP", &GLbUrlWeb},

    {"User", "UserName", &GlbUserName},
    {"User", "pwd", Password{}},
    {"User", "Rember", &GlbRemember},
    {"User", "TencyName", &GlbTencyName},
};

ini::IniFile mainIni()
{
    return ini::IniFile(MainIniName, ini::IniFile::Access::OwnerOnly);
}

void writeKey(ini::IniFile& file, const Key& key)
{
    const QString section = QString::fromLatin1(key.section);
    const QString name = QString::fromLatin1(key.name);
    std::visit(
        [&](const auto& source) {
            using T = std::decay_t<decltype(source)>;
            if constexpr (std::is_same_v<T, const QString*>)
                file.writeString(section, name, *source);
            else if constexpr (std::is_same_v<T, const int*>)
                file.writeInteger(section, name, *source);
            else if constexpr (std::is_same_v<T, const bool*>)
                file.writeBool(section, name, *source);
            else if constexpr (std::is_same_v<T, Time>)
                file.writeString(section, name, FormatDateTime(QStringLiteral("hh:nn"), *source.value));
            else if (GlbRemember)
                file.writeString(section, name, Encrypt(GlbPassword));
        },
        key.source);
}

// The value a key is written from, to tell whether it changed (a time as its day fraction, the
// password unscrambled).
QVariant currentValue(const Key& key)
{
    return std::visit(
        [](const auto& source) -> QVariant {
            using T = std::decay_t<decltype(source)>;
            if constexpr (std::is_same_v<T, Time>)
                return *source.value;
            else if constexpr (std::is_same_v<T, Password>)
                return GlbPassword;
            else
                return *source;
        },
        key.source);
}

const QString kDatabaseMissing = QStringLiteral("Employee database not found, check settings in MAVO setup");

} // namespace

SettingsBaseline SettingsBaseline::capture()
{
    SettingsBaseline baseline;
    for (const Key& key : kKeys)
        baseline.m_values.append(currentValue(key));
    return baseline;
}

QString Encrypt(const QString& AString)
{
    QString result;
    for (qsizetype i = 0; i < AString.size(); ++i) {
        const int code = AString.at(i).unicode();
        // Positions count from 1: the first character goes up, the second down, ...
        result += QString::number(i % 2 == 0 ? code + 1 : code - 1) + QLatin1Char('.');
    }
    return result;
}

namespace {

void writeGlobals(const SettingsBaseline* unchangedSince, const QList<QVariant>& baseline)
{
    ini::IniFile file = mainIni();
    for (qsizetype i = 0; i < qsizetype(std::size(kKeys)); ++i) {
        const Key& key = kKeys[i];
        // Times are always written, in the one form every reader takes ("hh:nn").
        const bool keep = unchangedSince && !std::holds_alternative<Time>(key.source) && i < baseline.size()
                          && currentValue(key) == baseline.at(i)
                          && file.valueExists(QString::fromLatin1(key.section), QString::fromLatin1(key.name));
        if (!keep)
            writeKey(file, key);
        if (qstrcmp(key.name, "LogFilePath") == 0 && !DirExists(GlbLogFilePath))
            MkMultiDir(GlbLogFilePath); // a failure shows at the next start, which falls back
    }
    WriteTestSetupToIni();
}

} // namespace

void WriteGlbToIni()
{
    writeGlobals(nullptr, {});
}

void WriteGlbToIni(const SettingsBaseline& unchangedSince)
{
    writeGlobals(&unchangedSince, unchangedSince.m_values);
}

void WriteTestSetupToIni()
{
    const QString testSetup = settings::hostFile(QStringLiteral("MavoTestSetup.ini"));
    if (paths::fileExists(testSetup))
        ini::IniFile(testSetup).writeInteger(QStringLiteral("TestData"), QStringLiteral("TestSiteId"), GlbTestSiteId);
}

void WriteLoginToIni()
{
    ini::IniFile file = mainIni();
    file.writeString(QStringLiteral("URL"), QStringLiteral("IP"), GLbUrlWeb);
    file.writeString(QStringLiteral("User"), QStringLiteral("UserName"), GlbUserName);
    if (GlbRemember)
        file.writeString(QStringLiteral("User"), QStringLiteral("pwd"), Encrypt(GlbPassword));
    file.writeBool(QStringLiteral("User"), QStringLiteral("Rember"), GlbRemember);
    file.writeString(QStringLiteral("User"), QStringLiteral("TencyName"), GlbTencyName);
}

void CreateMainIniInDevelopment()
{
    CreateMainIniInDevelopment(QStringLiteral(MAVO_DEVELOPMENT_FOLDER));
}

void CreateMainIniInDevelopment(const QString& developmentFolder)
{
    if (strings::trimControls(developmentFolder).isEmpty() || !paths::dirExists(developmentFolder))
        return;
    if (paths::fileExists(MainIniName))
        return;
    ui::showWarning(QStringLiteral("File ") + MainIniName + QStringLiteral(" is not found. Creating ") + MainIniName);
    QFile file(paths::resolve(MainIniName));
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

void CheckEmployeeDatabaseFolders()
{
    if (!paths::dirExists(FirstCompanyDBPath) || strings::trimControls(FirstCompanyDBPath).isEmpty())
        ui::showWarning(kDatabaseMissing);
    if (GlbIsAltDatabaseEnabled
        && (!paths::dirExists(SecondCompanyDBPath) || strings::trimControls(SecondCompanyDBPath).isEmpty()))
        ui::showWarning(kDatabaseMissing);
}
