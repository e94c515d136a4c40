#include "console/auto_run.h"
#include "console/settings_writer.h"
#include "common/datetime.h"
#include "platform/ini/ini.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "settings/global_settings.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using testing_support::makeTempDir;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

class SettingsWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = makeTempDir();
        GlbExePath = root + QStringLiteral("/prog/");
        QDir().mkpath(GlbExePath);
        MainIniName = GlbExePath + QStringLiteral("MAVO.INI");
        VersionIniName = GlbExePath + QStringLiteral("Version.INI");
        host = root + QStringLiteral("/host");
        logs = root + QStringLiteral("/logs/");
        QDir().mkpath(host);
        QDir().mkpath(logs);
        // Every global back to what an almost empty file gives.
        writeFile(MainIniName, "[Global]\r\nLogFilePath=" + logs.toUtf8() + "\r\n");
        ReadIniToGlb();
        QFile::remove(MainIniName);
    }

    QString root;
    QString host;
    QString logs;
    ui::Script dialogs;
};

// A MAVO.INI as people keep it: comments, blank lines, odd spacing and case, sections the
// console does not know, and keys it does not own.
QByteArray keptFile(const QString& logs, const QString& host)
{
    return "; MAVO settings\r\n"
           "[global]\r\n"
           "IniFileName=vyn.ini\r\n"
           "IDHandle = AB12\r\n"
           "LogFilePath=" + logs.toUtf8() + "\r\n"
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
           "FirstCompanyDBPath=" + host.toUtf8() + "/\r\n"
           "SecondCompanyDBPath=\r\n"
           "[URL]\r\nIP=http://ulex.example:8080\r\n"
           "[User]\r\nUserName=guard\r\npwd=98.97.100.\r\nRember=1\r\nTencyName=default\r\n"
           "[DATA]\r\npath=/srv/data/\r\n";
}

QFile::Permissions ownerOnly()
{
    return QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
}

} // namespace

TEST_F(SettingsWriter, ReadingAndWritingBackKeepsTheFileButForTheNormalisedTimes)
{
    const QByteArray before = keptFile(logs, host);
    writeFile(MainIniName, before);
    QFile::setPermissions(MainIniName, ownerOnly() | QFile::ReadGroup | QFile::ReadOther);

    ReadIniToGlb();
    WriteGlbToIni();

    QByteArray expected = before;
    expected.replace("NuvActyHandlerReStartTime=3:05", "NuvActyHandlerReStartTime=03:05");
    expected.replace("EmpSyncReStartTime=23:59:30", "EmpSyncReStartTime=23:59");
    EXPECT_EQ(readFile(MainIniName), expected);
    EXPECT_EQ(QFile::permissions(MainIniName), ownerOnly());
    EXPECT_TRUE(dialogs.requests().isEmpty());
}

TEST_F(SettingsWriter, AFileWithoutTheKeysGetsThemInTheirOrder)
{
    GlbIDHandle = QStringLiteral("Z9");
    GlbLogFilePath = root + QStringLiteral("/new/log folder/");
    GlbNuvActyHandlerIdlTime = 120;
    GlbEmpSyncReStartTime = EncodeTime(7, 5, 59, 999);
    GlbEnableSendSMS = true;
    GlbNotIntegratedWithNUVMode = true;
    GlbRemember = true;
    GlbPassword = QStringLiteral("abc");
    FirstCompanyDBPath = host + QLatin1Char('/');

    WriteGlbToIni();

    const QString text = QString::fromUtf8(readFile(MainIniName));
    const QStringList sections = [&] {
        QStringList found;
        for (const QString& line : text.split(QStringLiteral("\r\n")))
            if (line.startsWith(QLatin1Char('[')))
                found << line;
        return found;
    }();
    EXPECT_EQ(sections, (QStringList{QStringLiteral("[Global]"), QStringLiteral("[Setup]"),
                                     QStringLiteral("[Call Processing]"), QStringLiteral("[Nuv Integration]"),
                                     QStringLiteral("[Database Setup]"), QStringLiteral("[URL]"),
                                     QStringLiteral("[User]")}));
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Global]\r\nIDHandle=Z9\r\nLogFilePath=") + GlbLogFilePath
                                + QStringLiteral("\r\nIdlTime=120\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("EmpSyncReStartTime=07:05\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("[Call Processing]\r\nEnableSendSMS=1\r\nAutoCheckinEarlyBeforeStartTime=")));
    EXPECT_TRUE(text.contains(QStringLiteral("[Nuv Integration]\r\nNotIntegrated=1\r\n[Database Setup]")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("[User]\r\nUserName=\r\npwd=98.97.100.\r\nRember=1\r\nTencyName=\r\n")));
    EXPECT_EQ(text.count(QLatin1Char('=')), 94);   // every key the console edits
    EXPECT_TRUE(QFileInfo(GlbLogFilePath).isDir());   // the missing log folder is made
    EXPECT_EQ(QFile::permissions(MainIniName), ownerOnly());
}

TEST_F(SettingsWriter, ThePasswordIsStoredScrambledAndOnlyWhenRemembered)
{
    struct Case {
        const char* name;
        bool remember;
        QString password;
        QByteArray storedAfter;   // the [User] pwd line after the save
    };
    const Case cases[] = {
        {"RememberedIsScrambled", true, QStringLiteral("S3cret pw"), "pwd=84.50.100.113.102.115.33.111.120."},
        {"EmptyIsStoredEmpty", true, QString(), "pwd="},
        {"DeclinedKeepsTheStoredOne", false, QStringLiteral("S3cret pw"), "pwd=98.97.100."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(MainIniName, "[User]\r\nUserName=guard\r\npwd=98.97.100.\r\nRember=1\r\n");
        GlbRemember = c.remember;
        GlbPassword = c.password;
        for (const auto& write : {WriteGlbToIni, WriteLoginToIni}) {
            write();
            const QByteArray file = readFile(MainIniName);
            EXPECT_TRUE(file.contains(c.storedAfter + "\r\n")) << file.constData();
            if (!c.password.isEmpty()) {
                EXPECT_FALSE(file.contains(c.password.toUtf8()));
            }
            EXPECT_TRUE(file.contains(c.remember ? "Rember=1\r\n" : "Rember=0\r\n"));
        }
        ReadIniToGlb();
        EXPECT_EQ(GlbPassword, c.remember ? c.password : QStringLiteral("abc"));
    }
    EXPECT_EQ(Encrypt(QStringLiteral("abc")), QStringLiteral("98.97.100."));
    EXPECT_EQ(Decrypt(Encrypt(QStringLiteral("\u00e9t\u00e9 \u20ac!"))), QStringLiteral("\u00e9t\u00e9 \u20ac!"));
}

TEST_F(SettingsWriter, LoginWriterWritesOnlyItsKeys)
{
    writeFile(MainIniName, "[Global]\r\nIdlTime=7\r\n[URL]\r\nIP=old\r\n");
    GLbUrlWeb = QStringLiteral("https://ulex.example");
    GlbUserName = QStringLiteral("guard");
    GlbPassword = QStringLiteral("abc");
    GlbRemember = true;
    GlbTencyName = QStringLiteral("default");
    GlbNuvActyHandlerIdlTime = 99;
    WriteLoginToIni();
    EXPECT_EQ(readFile(MainIniName),
              QByteArray("[Global]\r\nIdlTime=7\r\n[URL]\r\nIP=https://ulex.example\r\n"
                         "[User]\r\nUserName=guard\r\npwd=98.97.100.\r\nRember=1\r\nTencyName=default\r\n"));
    EXPECT_EQ(QFile::permissions(MainIniName), ownerOnly());
}

TEST_F(SettingsWriter, AWriteErrorStopsAtTheKeyAndNamesNoSecret)
{
    // MAVO.INI cannot be replaced while a folder stands in its place.
    QDir().mkpath(MainIniName);
    GlbRemember = true;
    GlbPassword = QStringLiteral("S3cret pw");
    for (const auto& write : {WriteGlbToIni, WriteLoginToIni}) {
        try {
            write();
            ADD_FAILURE() << "no error";
        } catch (const ini::Error& error) {
            EXPECT_TRUE(error.message().contains(QStringLiteral("MAVO.INI"))) << error.what();
            EXPECT_FALSE(error.message().contains(GlbPassword));
            EXPECT_FALSE(error.message().contains(Encrypt(GlbPassword)));
        }
    }
}

TEST_F(SettingsWriter, TestSiteIsWrittenOnlyIntoAnExistingTestFile)
{
    FirstCompanyDBPath = host;   // no trailing separator: one is added
    GlbTestSiteId = 42;
    const QString testFile = host + QStringLiteral("/MavoTestSetup.ini");
    WriteTestSetupToIni();
    EXPECT_FALSE(QFileInfo::exists(testFile));

    writeFile(testFile, "[TestData]\r\nTestSiteId=7\r\nNote=x\r\n");
    WriteGlbToIni();
    EXPECT_EQ(readFile(testFile), QByteArray("[TestData]\r\nTestSiteId=42\r\nNote=x\r\n"));
}

TEST_F(SettingsWriter, MainIniIsCreatedOnlyWhenTheDevelopmentFolderExists)
{
    const QString devFolder = root + QStringLiteral("/dev");
    CreateMainIniInDevelopment(QString());
    CreateMainIniInDevelopment(devFolder);
    EXPECT_FALSE(QFileInfo::exists(MainIniName));
    EXPECT_TRUE(dialogs.requests().isEmpty());

    QDir().mkpath(devFolder);
    CreateMainIniInDevelopment(devFolder);
    ASSERT_EQ(dialogs.requests().size(), 1);
    EXPECT_EQ(dialogs.requests().first().icon, ui::Icon::Warning);
    EXPECT_EQ(dialogs.texts().first(),
              QStringLiteral("File ") + MainIniName + QStringLiteral(" is not found. Creating ") + MainIniName);
    EXPECT_TRUE(QFileInfo::exists(MainIniName));
    EXPECT_EQ(QFileInfo(MainIniName).size(), 0);

    writeFile(MainIniName, "[Global]\r\n");
    CreateMainIniInDevelopment(devFolder);
    EXPECT_EQ(dialogs.requests().size(), 1);
    EXPECT_EQ(readFile(MainIniName), QByteArray("[Global]\r\n"));
}

TEST_F(SettingsWriter, MissingDatabaseFoldersAreWarnedAbout)
{
    struct Case {
        const char* name;
        QString first;
        bool altEnabled;
        QString second;
        int warnings;
    };
    const QString missing = root + QStringLiteral("/missing");
    const Case cases[] = {
        {"BothPresent", host, true, host, 0},
        {"FirstMissing", missing, false, missing, 1},
        {"FirstEmpty", QString(), false, QString(), 1},
        {"SecondMissingButNotEnabled", host, false, missing, 0},
        {"SecondMissingAndEnabled", host, true, missing, 1},
        {"BothMissingAndEnabled", missing, true, QString(), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::Script script;
        FirstCompanyDBPath = c.first;
        SecondCompanyDBPath = c.second;
        GlbIsAltDatabaseEnabled = c.altEnabled;
        CheckEmployeeDatabaseFolders();
        EXPECT_EQ(script.texts(),
                  QStringList(c.warnings, QStringLiteral("Employee database not found, check settings in MAVO setup")));
    }
}

TEST_F(SettingsWriter, StartUpEntryHoldsTheQuotedProgramPath)
{
    const QString program = root + QStringLiteral("/Program Files/MAVO console/MAVO");
    const QString entry = registry::autostartFolder() + QStringLiteral("/RemoteVynlineSystem.desktop");
    EXPECT_FALSE(console::autoRunEnabled());

    console::setAutoRun(true, program);
    EXPECT_TRUE(console::autoRunEnabled());
    EXPECT_TRUE(readFile(entry).contains("\nExec=\"" + program.toUtf8() + "\"\n")) << readFile(entry).constData();
    registry::Registry reg;
    ASSERT_TRUE(reg.openKey(registry::startupKey(), false));
    EXPECT_EQ(reg.readString(QStringLiteral("RemoteVynlineSystem")), program);

    console::setAutoRun(false, program);
    EXPECT_FALSE(console::autoRunEnabled());
    EXPECT_FALSE(QFileInfo::exists(entry));
    console::setAutoRun(false, program);   // nothing to delete: nothing happens
    EXPECT_FALSE(QFileInfo::exists(entry));
}

TEST_F(SettingsWriter, AnUnwritableStartUpListChangesNothingAndRaisesNothing)
{
    // A file where the autostart folder should be.
    QDir(registry::autostartFolder()).removeRecursively();
    writeFile(registry::autostartFolder(), "not a folder");
    EXPECT_NO_THROW(console::setAutoRun(true, QStringLiteral("/opt/MAVO")));
    EXPECT_FALSE(console::autoRunEnabled());
    EXPECT_EQ(readFile(registry::autostartFolder()), QByteArray("not a folder"));
    QFile::remove(registry::autostartFolder());
}
