/*
 * Holds the table of every setting kept in the ini files and the code that moves values between
 * those files and the program's globals. Each row names a file, a section, a key, the global or
 * KeyId it maps to, an access mode, an optional limit and optional hooks. readIntoGlobal reads a
 * row's stored text into its global, applying defaults, limits and password decryption, and then
 * runs the row's onRead hook. writeFromGlobal turns the global back into file text, skips the row
 * when writtenNow says no, and never creates a missing host file. Rows that carry a KeyId instead
 * of a global are reached through key(), readText, readInteger, readWithin and writeInteger.
 */
#include "settings/settings_table.h"

#include "common/files.h"
#include "common/strings.h"
#include "platform/ini/ini.h"
#include "platform/paths/paths.h"
#include "platform/ui/ui.h"
#include "settings/glb/call_processing.h"
#include "settings/glb/database_setup.h"
#include "settings/glb/files.h"
#include "settings/glb/global.h"
#include "settings/glb/host_files.h"
#include "settings/glb/nuv_integration.h"
#include "settings/glb/setup.h"
#include "settings/glb/ulex_login.h"
#include "settings/glb/version.h"
#include "settings/global_settings.h"
#include "settings/scrambled_password.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace settings {
namespace {

// ---- The keys' special handling ----------------------------------------------------------------

// A log folder that does not exist (an empty value included) is replaced by the program folder's
// Logs folder, made with its parents, and the user is told.
void logFolderOrDefault()
{
    // An empty GlbLogFilePath fails this test too, so a blank key also falls back to the default
    // folder.
    if (paths::dirExists(GlbLogFilePath))
        return;
    ui::showMessage(QStringLiteral("Log File directory (") + GlbLogFilePath
                    + QStringLiteral(") does not exist, will use the default log file directory."));
    // The global itself is replaced, so a later writeFromGlobal of this row would store the
    // default folder rather than the missing one.
    GlbLogFilePath = GlbExePath + QStringLiteral("Logs/");
    MkMultiDir(GlbLogFilePath);
}

// A saved log folder is made when it is missing. The console's Setup has made it already, or
// refused a folder that cannot be made or written, before it saved anything; a failure here
// (another writer) shows at the next start, which falls back to the default folder.
void makeLogFolder()
{
    // MkMultiDir makes any missing parents as well, so a nested saved folder needs no earlier
    // step.
    if (!DirExists(GlbLogFilePath))
        MkMultiDir(GlbLogFilePath);
}

// The switch is no longer read: text messages are always on. The console still writes the key,
// for the handlers that read it.
void textMessagesAlwaysOn()
{
    // This runs as the row's onRead hook. readIntoGlobal calls it even when the row is not read,
    // so whatever the file holds, the global ends up true.
    GlbEnableSendSMS = true;
}

// The password goes to the file only while "Remember Password" is on; otherwise the stored one
// stays.
bool passwordRemembered()
{
    // Used as the pwd row's writtenNow hook. writeFromGlobal and checkWritable both return early
    // when it gives false, which leaves the stored scramble untouched.
    return GlbRemember;
}

// The presence of MavoTestSetup.ini is the test mode.
void noteTestMode()
{
    // This is the onRead hook of the TestSiteId row, and it also runs after readDefault. A missing
    // MavoTestSetup.ini therefore gives GlbTestMode false together with the default site id.
    GlbTestMode = paths::fileExists(hostFile(QStringLiteral("MavoTestSetup.ini")));
}

using enum File;
// Short aliases keep the rows on one line each. Rows whose target is a KeyId hold no address:
// global<T>() on them would throw std::bad_variant_access.
constexpr unsigned R = Read;
constexpr unsigned W = ConsoleWrites;
constexpr unsigned RW = ReadAndConsoleWrites;
constexpr unsigned Own = NotRead; // read by its own program, through its KeyId

// The console writes MAVO.INI in this order, so a file that lacks the keys gets its sections
// and keys in this order ([Call Processing] begins with EnableSendSMS, before [Nuv Integration]).
const Key kKeys[] = {
    {MainIni, "Global", "IniFileName", text(&GlbIniFileName), R},
    {MainIni, "Global", "TraceViewFileName", text(&GlbTraceViewFileName), R},
    {MainIni, "Global", "IDHandle", text(&GlbIDHandle), RW},
    {MainIni, "Global", "LogFilePath", text(&GlbLogFilePath), RW, {}, logFolderOrDefault, makeLogFolder},
    {MainIni, "Global", "IdlTime", integer(&GlbNuvActyHandlerIdlTime), RW, raiseBelow(1, 2)},
    {MainIni, "Global", "UlexWebIdlTime", integer(&GlbUlexWebHandlerIdlTime), RW, raiseBelow(1, 2)},
    {MainIni, "Global", "EmpSyncIdlTime", integer(&GlbEmpSyncIdlTime), RW, raiseBelow(10, 15)},

    {MainIni, "Setup", "MaximumLogKiloBytes", integer(&GlbMaximumLogKiloBytes), RW, raiseBelow(10, 10)},
    {MainIni, "Setup", "MaxLogFilesToKeep", integer(&GlbMaxLogFilesToKeep), RW, raiseBelow(1, 100)},
    {MainIni, "Setup", "AutoChangeLogWhenOverLoad", boolean(&GlbAutoChangeLogWhenOverLoad), RW},
    {MainIni, "Setup", "AutoRunHandlersEnabled", boolean(&GlbAutoRunHandlersEnabled), RW},
    {MainIni, "Setup", "UlexWebHandlerReStart", boolean(&GlbUlexWebHandlerReStart), RW},
    {MainIni, "Setup", "UlexWebHandlerReStartTime", timeOfDay(&GlbUlexWebHandlerReStartTime), RW},
    {MainIni, "Setup", "NuvActyHandlerReStart", boolean(&GlbNuvActyHandlerReStart), RW},
    {MainIni, "Setup", "NuvActyHandlerReStartTime", timeOfDay(&GlbNuvActyHandlerReStartTime), RW},
    {MainIni, "Setup", "EmpSyncReStart", boolean(&GlbEmpSyncReStart), RW},
    {MainIni, "Setup", "EmpSyncReStartTime", timeOfDay(&GlbEmpSyncReStartTime), RW},
    // The handlers' last restarts, each written by its handler (Teamlink's: WriteEmpSyncReStartLastDateToIni).
    {MainIni, "Setup", "UlexWebHandlerReStartLastDate", date(&GlbUlexWebHandlerReStartLastDate), R},
    {MainIni, "Setup", "NuvActyHandlerReStartLastDate", date(&GlbNuvActyHandlerReStartLastDate), R},
    {MainIni, "Setup", "EmpSyncReStartLastDate", date(&GlbEmpSyncReStartLastDate), R},
    {MainIni, "Setup", "UlHnMemLogging", boolean(&GlbUlHnMemLogging), RW},
    {MainIni, "Setup", "AvHnMemLogging", boolean(&GlbAvHnMemLogging), RW},
    {MainIni, "Setup", "CwHnMemLogging", boolean(&GlbCwHnMemLogging), RW},
    {MainIni, "Setup", "UlHnMemLogRestartLimit", integer(&GlbUlHnMemLogRestartLimit), RW, raiseBelow(1, 3)},
    {MainIni, "Setup", "AvHnMemLogRestartLimit", integer(&GlbAvHnMemLogRestartLimit), RW, raiseBelow(1, 3)},
    {MainIni, "Setup", "CwHnMemLogRestartLimit", integer(&GlbCwHnMemLogRestartLimit), RW, raiseBelow(1, 3)},
    {MainIni, "Setup", "AutoUpdatesEnabled", boolean(&GlbAutoUpdatesEnabled), RW},
    {MainIni, "Setup", "CanAutoUpdateStartTime", timeOfDay(&GlbCanAutoUpdateStartTime), RW},
    {MainIni, "Setup", "CanAutoUpdateEndTime", timeOfDay(&GlbCanAutoUpdateEndTime), RW},
    {MainIni, "Setup", "CheckForUpdatesPeriod", timeOfDay(&GlbfCheckForUpdatesPeriod), RW},
    // The updater's, read from the MAVO.INI of the folder it updates; a blank server is the default.
    {MainIni, "Setup", "AutoUpdatesServer", text(KeyId::AutoUpdatesServer, "https://updates.example.com"), Own},
    {MainIni, "Setup", "AutoUpdatesMaxArchiveMB", integer(KeyId::AutoUpdatesMaxArchiveMB, 512), Own, within(1, 65536)},
    {MainIni, "Setup", "AutoUpdatesMaxUnpackedMB", integer(KeyId::AutoUpdatesMaxUnpackedMB, 512), Own,
     within(1, 65536)},
    {MainIni, "Setup", "AutoUpdateClientData", boolean(&GlbAutoUpdateClientData), RW},

    {MainIni, "Call Processing", "EnableSendSMS", boolean(&GlbEnableSendSMS), W, {}, textMessagesAlwaysOn},
    {MainIni, "Nuv Integration", "NotIntegrated", boolean(&GlbNotIntegratedWithNUVMode), RW},

    {MainIni, "Call Processing", "AutoCheckinEarlyBeforeStartTime", integer(&GlbInsEarlyBeforeStartTime), RW},
    {MainIni, "Call Processing", "AutoCheckinLateAfterstartTime", integer(&GlbInsLateAfterstartTime), RW},
    {MainIni, "Call Processing", "AutoCheckinEarlyBeforeGraceTime", integer(&GlbInsEarlyBeforeGraceTime), RW},
    {MainIni, "Call Processing", "AutoCheckinLateAfterGraceTime", integer(&GlbInsLateAfterGraceTime), RW},
    {MainIni, "Call Processing", "AutoCheckInOnTimeEnable", boolean(&GlbInsSchOnTimeEnabled), RW},
    {MainIni, "Call Processing", "AutoCheckInEarlyEnable", boolean(&GlbInsSchEarlyEnabled), RW},
    {MainIni, "Call Processing", "AutoCheckInLateEnable", boolean(&GlbInsSchLateEnabled), RW},
    {MainIni, "Call Processing", "GlbInsSchEarlyUpdPayEnabled", boolean(&GlbInsSchEarlyUpdPayEnabled), RW},
    {MainIni, "Call Processing", "GlbInsSchEarlyUpdOnlyEnabled", boolean(&GlbInsSchEarlyUpdOnlyEnabled), RW},
    {MainIni, "Call Processing", "GlbInsSchEarlyRoundedEnabled", boolean(&GlbInsSchEarlyRoundedEnabled), RW},
    {MainIni, "Call Processing", "GlbInsSchEarlyUpdTimeEnabled", boolean(&GlbInsSchEarlyUpdTimeEnabled), RW},
    {MainIni, "Call Processing", "GlbInsSchEarlyUpdBillEnabled", boolean(&GlbInsSchEarlyUpdBillEnabled), RW},
    {MainIni, "Call Processing", "GlbInsSchEarlyRoundedToTime", integer(&GlbInsSchEarlyRoundedToTime), RW},
    {MainIni, "Call Processing", "GlbInsSchLateUpdPayEnabled", boolean(&GlbInsSchLateUpdPayEnabled), RW},
    {MainIni, "Call Processing", "GlbInsSchLateUpdOnlyEnabled", boolean(&GlbInsSchLateUpdOnlyEnabled), RW},
    {MainIni, "Call Processing", "GlbInsSchLateRoundedEnabled", boolean(&GlbInsSchLateRoundedEnabled), RW},
    {MainIni, "Call Processing", "GlbInsSchLateUpdTimeEnabled", boolean(&GlbInsSchLateUpdTimeEnabled), RW},
    {MainIni, "Call Processing", "GlbInsSchLateUpdBillEnabled", boolean(&GlbInsSchLateUpdBillEnabled), RW},
    {MainIni, "Call Processing", "GlbInsSchLateRoundedToTime", integer(&GlbInsSchLateRoundedToTime), RW},
    {MainIni, "Call Processing", "CheckinSendMessageSchduleEarlyEnabled", boolean(&GlbInsSndTxtEarlyEnabled), RW},
    {MainIni, "Call Processing", "CheckinSendMessageSchduleLateEnabled", boolean(&GlbInsSndTxtLateEnabled), RW},
    {MainIni, "Call Processing", "SendNotCalledinAdmin", boolean(&GlbSendNotCalledinAdmin), RW},
    {MainIni, "Call Processing", "SendNotCalledinEmp", boolean(&GlbSendNotCalledinEmp), RW},
    {MainIni, "Call Processing", "SendNotInsGraceTime", integer(&GlbSendNotInsGraceTime), RW},
    {MainIni, "Call Processing", "SendNotInsUpToTime", integer(&GlbSendNotInsUpToTime), RW, raiseBelow(1, 120)},
    {MainIni, "Call Processing", "AutoCheckOutEarlyBeforeStartTime", integer(&GlbOutsEarlyBeforeEndTime), RW},
    {MainIni, "Call Processing", "AutoCheckOutLateAfterstartTime", integer(&GlbOutsLateAfterEndTime), RW},
    {MainIni, "Call Processing", "AutoCheckOutEarlyBeforeGraceTime", integer(&GlbOutsEarlyBeforeGraceTime), RW},
    {MainIni, "Call Processing", "AutoCheckOutLateAfterGraceTime", integer(&GlbOutsLateAfterGraceTime), RW},
    {MainIni, "Call Processing", "AutoCheckOutOnTimeEnable", boolean(&GlbOutsSchOnTimeEnabled), RW},
    {MainIni, "Call Processing", "AutoCheckOutEarlyEnable", boolean(&GlbOutsSchEarlyEnabled), RW},
    {MainIni, "Call Processing", "AutoCheckOutLateEnable", boolean(&GlbOutsSchLateEnabled), RW},
    {MainIni, "Call Processing", "GlbOutsSchEarlyUpdPayEnabled", boolean(&GlbOutsSchEarlyUpdPayEnabled), RW},
    {MainIni, "Call Processing", "GlbOutsSchEarlyUpdOnlyEnabled", boolean(&GlbOutsSchEarlyUpdOnlyEnabled), RW},
    {MainIni, "Call Processing", "GlbOutsSchEarlyRoundedEnabled", boolean(&GlbOutsSchEarlyRoundedEnabled), RW},
    {MainIni, "Call Processing", "GlbOutsSchEarlyUpdTimeEnabled", boolean(&GlbOutsSchEarlyUpdTimeEnabled), RW},
    {MainIni, "Call Processing", "GlbOutsSchEarlyUpdBillEnabled", boolean(&GlbOutsSchEarlyUpdBillEnabled), RW},
    {MainIni, "Call Processing", "GlbOutsSchEarlyRoundedToTime", integer(&GlbOutsSchEarlyRoundedToTime), RW},
    {MainIni, "Call Processing", "GlbOutsSchLateUpdPayEnabled", boolean(&GlbOutsSchLateUpdPayEnabled), RW},
    {MainIni, "Call Processing", "GlbOutsSchLateUpdOnlyEnabled", boolean(&GlbOutsSchLateUpdOnlyEnabled), RW},
    {MainIni, "Call Processing", "GlbOutsSchLateRoundedEnabled", boolean(&GlbOutsSchLateRoundedEnabled), RW},
    {MainIni, "Call Processing", "GlbOutsSchLateUpdTimeEnabled", boolean(&GlbOutsSchLateUpdTimeEnabled), RW},
    {MainIni, "Call Processing", "GlbOutsSchLateUpdBillEnabled", boolean(&GlbOutsSchLateUpdBillEnabled), RW},
    {MainIni, "Call Processing", "GlbOutsSchLateRoundedToTime", integer(&GlbOutsSchLateRoundedToTime), RW},
    {MainIni, "Call Processing", "CheckOutSendMessageSchduleEarlyEnabled", boolean(&GlbOutssndTxtEarlyEnabled), RW},
    {MainIni, "Call Processing", "CheckOutSendMessageSchduleLateEnabled", boolean(&GlbOutsSndTxtLateEnabled), RW},
    {MainIni, "Call Processing", "SendNotCalledOutAdmin", boolean(&GlbSendNotCalledOutAdmin), RW},
    {MainIni, "Call Processing", "SendNotCalledOutEmp", boolean(&GlbSendNotCalledOutEmp), RW},
    {MainIni, "Call Processing", "SendNotOutsGraceTime", integer(&GlbSendNotOutsGraceTime), RW},
    {MainIni, "Call Processing", "SendNotOutsUpToTime", integer(&GlbSendNotOutsUpToTime), RW, raiseBelow(1, 120)},
    {MainIni, "Call Processing", "NotUpdSchNonAutNum", boolean(&GlbNotUpdSchNonAutNum), RW},
    {MainIni, "Call Processing", "SndMsgNonAutNum", boolean(&GlbSndMsgNonAutNum), RW},
    {MainIni, "Call Processing", "CheckInAutoDispatchReview", boolean(&GlbCheckinAutoDispatchReview), RW},
    {MainIni, "Call Processing", "CheckInManualDispatchReview", boolean(&GlbCheckinManualDispatchReview), RW},
    {MainIni, "Call Processing", "CheckOutAutoDispatchReview", boolean(&GlbCheckOutAutoDispatchReview), RW},
    {MainIni, "Call Processing", "CheckOutManualDispatchReview", boolean(&GlbCheckOutManualDispatchReview), RW},
    {MainIni, "Call Processing", "PatrolManualDispatchReview", boolean(&GlbPatrolManualDispatchReview), RW},
    {MainIni, "Call Processing", "OtherDispatchReview", boolean(&GlbOtherDispatchReview), RW},
    // The call-in engine's, read when it sends its first text.
    {MainIni, "Call Processing", "SMSGatewayURL", text(KeyId::SmsGatewayUrl), Own},

    {MainIni, "Database Setup", "IsAltDatabaseEnabled", boolean(&GlbIsAltDatabaseEnabled), RW},
    {MainIni, "Database Setup", "FirstCompanyDBPath", text(&FirstCompanyDBPath), RW},
    {MainIni, "Database Setup", "SecondCompanyDBPath", text(&SecondCompanyDBPath), RW},

    {MainIni, "URL", "IP", text(&GLbUrlWeb), RW},

    {MainIni, "User", "UserName", text(&GlbUserName), RW},
    {MainIni, "User", "pwd", password(&GlbPassword), RW, {}, nullptr, nullptr, passwordRemembered},
    {MainIni, "User", "Rember", boolean(&GlbRemember), RW},
    {MainIni, "User", "TencyName", text(&GlbTencyName), RW},

    // The start-up's data folder of an unchained start; "ERROR" when missing is refused there.
    {MainIni, "DATA", "path", text(KeyId::DataPath, "ERROR"), Own},
    // The splash's, in the section named after the program's file; written in development mode.
    {MainIni, nullptr, "LoadResource_GaugeStep", integer(KeyId::SplashGaugeStep, 100), Own, raiseBelow(1, 100)},

    {VersionIni, "Version", "VersionNo", text(&VersionNo), R},
    {VersionIni, "Version", "UpdateNo", text(&UpdVersionNo), R},

    // The section of the ULEX service in use; the upload times are written by Teamlink's walks.
    {HostNuvsys, nullptr, "UpdateTime", text(&GlbLastUpdateTime), R},
    {HostNuvsys, nullptr, "ClnUpdateTime", text(&GlbClnUpdateTime), NotRead},
    {HostNuvsys, nullptr, "SitUpdateTime", text(&GlbSitUpdateTime), NotRead},
    {HostNuvsys, nullptr, "PstUpdateTime", text(&GlbPostUpdateTime), NotRead},
    {HostNuvsys, nullptr, "LastLandLineCallId", text(&GlbLandLineCallId), R},
    {HostNuvsys, nullptr, "LastGpsPatrolId", text(&GlbGpsPatrolId), R},

    {HostTestSetup, "TestData", "TestSiteId", integer(&GlbTestSiteId), RW, {}, noteTestMode},
};

// ---- Reading and writing by kind ----------------------------------------------------------------

void* address(const Target& target)
{
    // A KeyId target has no global, so it yields nullptr and keyOf can never match it.
    return std::visit(
        [](auto value) -> void* {
            if constexpr (std::is_same_v<decltype(value), KeyId>)
                return nullptr;
            else
                return value;
        },
        target);
}

// std::get throws std::bad_variant_access when the row's target is not a T*. The kind switches
// below keep each Kind paired with its C++ type: QString for Text and Password, int, bool, and
// TDateTime for Time and Date.
template <typename T> T& global(const Key& key)
{
    return *std::get<T*>(key.value.target);
}

// A row without a default reads as the empty text. Defaults are decoded as Latin-1.
QString defaultText(const Key& key)
{
    return key.value.defaultText ? QString::fromLatin1(key.value.defaultText) : QString();
}

// Only these two files are never created here. When one is missing, its keys read as defaults and
// writes to it are dropped.
bool isHostFile(File file)
{
    return file == HostNuvsys || file == HostTestSetup;
}

// A worked example with the IdlTime row, raiseBelow(1, 2): a stored 0 becomes 2 and a stored 1
// stays 1. With within(1, 65536) on AutoUpdatesMaxArchiveMB, 70000 becomes the row's default of
// 512 rather than being clamped. RaiseBelow substitutes the replacement, while Within substitutes
// the default.
int limited(const Key& key, int value)
{
    switch (key.limit.rule) {
    case Limit::Rule::None:
        break;
    case Limit::Rule::RaiseBelow:
        if (value < key.limit.lowest)
            return key.limit.replacement;
        break;
    case Limit::Rule::Within:
        if (value < key.limit.lowest || value > key.limit.highest)
            return key.value.defaultNumber;
        break;
    }
    return value;
}

// Section and name are trimmed of control characters, the same way section() and name() trim them
// for writes, so reads and writes address the same key.
QString storedText(const Key& key, const QString& fileName)
{
    return ini::IniFile(fileName).readString(strings::trimControls(sectionOf(key)),
                                             strings::trimControls(QString::fromLatin1(key.name)), defaultText(key));
}

// A missing or unparsable key gives the row's defaultNumber, which readStored then limits or
// compares with 1.
int storedInteger(const Key& key, const QString& fileName)
{
    return ini::IniFile(fileName).readInteger(strings::trimControls(sectionOf(key)),
                                              strings::trimControls(QString::fromLatin1(key.name)),
                                              key.value.defaultNumber);
}

// The value a key of a missing host file reads as.
void readDefault(const Key& key)
{
    // Booleans read false and times and dates read 0.0 here, whatever the row's default. Integer
    // defaults still pass through limited, so a default below a RaiseBelow bound would be
    // replaced.
    switch (key.value.kind) {
    case Kind::Text:
    case Kind::Password:
        global<QString>(key) = defaultText(key);
        break;
    case Kind::Integer:
        global<int>(key) = limited(key, key.value.defaultNumber);
        break;
    case Kind::Boolean:
        global<bool>(key) = false;
        break;
    case Kind::Time:
    case Kind::Date:
        global<TDateTime>(key) = 0.0;
        break;
    }
}

void readStored(const Key& key, const QString& fileName)
{
    // Each Kind stores its value in the global type that global<T>() expects, so the switch must
    // stay in step with the row makers.
    switch (key.value.kind) {
    case Kind::Text:
        global<QString>(key) = storedText(key, fileName);
        break;
    case Kind::Password: {
        QString& value = global<QString>(key);
        value = storedText(key, fileName);
        // A value that UTrimEq finds equal to the empty text is left as read rather than
        // decrypted, so a blank pwd stays blank.
        if (!UTrimEq(value, QString()))
            value = Decrypt(value);
        break;
    }
    case Kind::Integer:
        global<int>(key) = limited(key, storedInteger(key, fileName));
        break;
    case Kind::Boolean:
        // Only an integer value of exactly 1 reads true; 0, 2 and -1 all read false. A missing key
        // yields defaultNumber, so it reads true only if that default is 1.
        global<bool>(key) = storedInteger(key, fileName) == 1;
        break;
    case Kind::Time: {
        TDateTime value = 0.0;
        // An unparsable time is forced to 0.0, whatever TryStrToTime may have left in value.
        if (!TryStrToTime(storedText(key, fileName), value))
            value = 0.0;
        global<TDateTime>(key) = value;
        break;
    }
    case Kind::Date:
        global<TDateTime>(key) = GetDateTimeFromStdDateStr(storedText(key, fileName));
        break;
    }
}

// Trimmed the same way as in storedText, so a write lands on the key that a read found.
QString section(const Key& key)
{
    return strings::trimControls(sectionOf(key));
}

QString name(const Key& key)
{
    return strings::trimControls(QString::fromLatin1(key.name));
}

} // namespace

// The rows come out in table order, which is also the order of sections and keys in a file that
// lacks them.
std::span<const Key> keys()
{
    return kKeys;
}

// This is a linear search that takes the first row whose target is that KeyId. Rows with a global
// address never match here.
const Key& key(KeyId id)
{
    const auto found = std::find_if(std::begin(kKeys), std::end(kKeys), [id](const Key& k) {
        const KeyId* own = std::get_if<KeyId>(&k.value.target);
        return own && *own == id;
    });
    Q_ASSERT(found != std::end(kKeys)); // every KeyId has its row (tested)
    return *found;
}

// A null global never matches, because rows with a KeyId target give nullptr from address(). The
// first row with that address wins.
const Key* keyOf(const void* global)
{
    for (const Key& k : kKeys)
        if (global && address(k.value.target) == global)
            return &k;
    return nullptr;
}

// A row with no section uses the ULEX section when it is in nuvsys.ini. Otherwise it uses the
// program's own file name with its extension, which is where the splash's LoadResource_GaugeStep
// lives.
QString sectionOf(const Key& key)
{
    if (key.section)
        return QString::fromLatin1(key.section);
    if (key.file == HostNuvsys)
        return ulexSection();
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

QString fileOf(const Key& key)
{
    // Every File value has a case. The empty return after the switch only covers a value outside
    // the enum.
    switch (key.file) {
    case MainIni:
        return MainIniName;
    case VersionIni:
        return VersionIniName;
    case HostNuvsys:
        return hostFile(QStringLiteral("nuvsys.ini"));
    case HostTestSetup:
        return hostFile(QStringLiteral("MavoTestSetup.ini"));
    }
    return {};
}

// The onRead hook runs whether or not the row is read, and also after readDefault. This is what
// lets EnableSendSMS and TestSiteId fix their globals when the file or key is absent.
void readIntoGlobal(const Key& key)
{
    if (key.reads()) {
        const QString fileName = fileOf(key);
        if (isHostFile(key.file) && !paths::fileExists(fileName))
            readDefault(key);
        else
            readStored(key, fileName);
    }
    if (key.onRead)
        key.onRead();
}

// This takes the value straight from the global without touching any file, so it shows what the
// last read or the user set.
QVariant currentValue(const Key& key)
{
    switch (key.value.kind) {
    case Kind::Text:
    case Kind::Password:
        return global<QString>(key);
    case Kind::Integer:
        return global<int>(key);
    case Kind::Boolean:
        return global<bool>(key);
    case Kind::Time:
    case Kind::Date:
        return global<TDateTime>(key);
    }
    return {};
}

namespace {

// The global's value as the file holds it (a Boolean as 1 or 0, a time as "hh:nn").
QString textInFile(const Key& key)
{
    // This is the inverse of readStored: a password goes through Encrypt, which readStored undoes
    // with Decrypt, and a boolean goes out as "1" or "0", which reads back true or false.
    switch (key.value.kind) {
    case Kind::Text:
        return global<QString>(key);
    case Kind::Password:
        return Encrypt(global<QString>(key));
    case Kind::Integer:
        return QString::number(global<int>(key));
    case Kind::Boolean:
        return global<bool>(key) ? QStringLiteral("1") : QStringLiteral("0");
    case Kind::Time:
        return FormatDateTime(QStringLiteral("hh:nn"), global<TDateTime>(key));
    case Kind::Date:
        return DateTimeToStdDateStr(global<TDateTime>(key));
    }
    return {};
}

} // namespace

// When writtenNow returns false the row is skipped entirely. For pwd, that keeps the old stored
// password while Remember is off.
void writeFromGlobal(ini::IniFile& file, const Key& key)
{
    if (key.writtenNow && !key.writtenNow())
        return;
    file.writeString(section(key), name(key), textInFile(key));
}

// Uses the same skip and the same text as writeFromGlobal, so the check tests exactly the write
// that would follow.
void checkWritable(const ini::IniFile& file, const Key& key)
{
    if (key.writtenNow && !key.writtenNow())
        return;
    file.checkWritable(section(key), name(key), textInFile(key));
}

// This opens its own IniFile for the one row. MAVO.INI is opened owner-only, because it holds the
// scrambled password, and the other files are opened shared.
void writeFromGlobal(const Key& key)
{
    const QString fileName = fileOf(key);
    // Returning here keeps a missing MavoTestSetup.ini absent, so saving cannot switch test mode
    // on.
    if (isHostFile(key.file) && !paths::fileExists(fileName))
        return; // never created: the host owns its files, and MavoTestSetup.ini's presence is the test mode
    ini::IniFile file(fileName, key.file == MainIni ? ini::IniFile::Access::OwnerOnly : ini::IniFile::Access::Shared);
    writeFromGlobal(file, key);
}

// These are the bounds a row accepts. raiseBelow(1, 2) gives 1 up to INT_MAX, within(1, 65536)
// gives exactly that range, and a row without a limit accepts any int.
Accepted accepted(const Key& key)
{
    switch (key.limit.rule) {
    case Limit::Rule::None:
        break;
    case Limit::Rule::RaiseBelow:
        return {key.limit.lowest, std::numeric_limits<int>::max()};
    case Limit::Rule::Within:
        return {key.limit.lowest, key.limit.highest};
    }
    return {std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};
}

// Applies the row's limit to a value that was read elsewhere, giving the same result readStored
// would.
int valueRead(const Key& key, int value)
{
    return limited(key, value);
}

QString readText(const Key& key, const QString& fileName)
{
    return storedText(key, fileName);
}

// This is the integer read for rows without a global. It uses the same default and limit as
// readStored but returns the value instead of storing it.
int readInteger(const Key& key, const QString& fileName)
{
    return limited(key, storedInteger(key, fileName));
}

// A blank value gives the default and leaves refused empty. Text that is not a number, or lies out
// of range, gives the default and puts the text into refused. Parsing as qint64 catches values too
// large for int: "99999999999" is refused instead of wrapping. For example, "70000" on
// AutoUpdatesMaxArchiveMB returns 512 with refused set to "70000".
int readWithin(const Key& key, const QString& fileName, QString& refused)
{
    refused.clear();
    const QString text = strings::trimControls(storedText(key, fileName));
    if (text.isEmpty())
        return key.value.defaultNumber;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < key.limit.lowest || value > key.limit.highest) {
        refused = text;
        return key.value.defaultNumber;
    }
    return int(value);
}

// Writes the value as given, with no limit applied. It uses the same owner-only or shared access
// as writeFromGlobal.
void writeInteger(const Key& key, const QString& fileName, int value)
{
    ini::IniFile(fileName, key.file == MainIni ? ini::IniFile::Access::OwnerOnly : ini::IniFile::Access::Shared)
        .writeInteger(section(key), name(key), value);
}

} // namespace settings
