/*
 * Runs ReadIniToGlb and the ini writers against files in a new temporary folder for each test,
 * then checks the globals they fill. The fixture points GlbExePath, MainIniName and VersionIniName
 * into that folder and creates a host folder. writeMavoIni names the host folder as
 * FirstCompanyDBPath, so per-host files such as NuvSys.ini and mavotestsetup.INI are looked for
 * there. Most tests write a file, call ReadIniToGlb, then compare globals. The upload-time writers
 * use the section named by the IP that the last ReadIniToGlb read.
 */
#include "common/datetime.h"
#include "platform/ui/ui.h"
#include "settings/glb/call_processing.h"
#include "settings/glb/database_setup.h"
#include "settings/glb/files.h"
#include "settings/glb/global.h"
#include "settings/glb/host_files.h"
#include "settings/glb/setup.h"
#include "settings/glb/ulex_login.h"
#include "settings/glb/version.h"
#include "settings/global_settings.h"
#include "settings/settings_table.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using testing_support::makeTempDir;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

class GlobalSettings : public ::testing::Test {
protected:
    // Paths end in a slash because the code joins names straight onto GlbExePath, as in GlbExePath
    // + "Logs/". The logs folder is created so that writeMavoIni's log path exists.
    void SetUp() override
    {
        root = makeTempDir();
        GlbExePath = root + QStringLiteral("/prog/");
        QDir().mkpath(GlbExePath);
        MainIniName = GlbExePath + QStringLiteral("MAVO.INI");
        VersionIniName = GlbExePath + QStringLiteral("Version.INI");
        host = root + QStringLiteral("/host");
        QDir().mkpath(host);
        QDir().mkpath(root + QStringLiteral("/logs"));
    }

    // The log path points at an existing folder, so no dialog is raised. extra comes after and may
    // reopen a section already written, as [Global] does in the first test, and its keys are still
    // read.
    void writeMavoIni(const QByteArray& extra)
    {
        writeFile(MainIniName, "[Global]\r\nLogFilePath=" + (root + QStringLiteral("/logs")).toUtf8()
                                   + "\r\n[Database Setup]\r\nFirstCompanyDBPath=" + host.toUtf8() + "\r\n" + extra);
    }

    QString root;
    QString host;
    // Collects the texts of dialogs raised during a test; tests inspect it through texts() and
    // requests().
    ui::Script dialogs;
};

} // namespace

TEST_F(GlobalSettings, OutOfRangeAndNonNumericValuesReadAsDefaultsAndLimits)
{
    writeMavoIni("[Global]\r\n"
                 "IdlTime=0\r\nUlexWebIdlTime=-5\r\nEmpSyncIdlTime=9\r\n"
                 "[Setup]\r\nMaximumLogKiloBytes=5\r\nMaxLogFilesToKeep=abc\r\n"
                 "CwHnMemLogRestartLimit=0\r\nUlHnMemLogRestartLimit=x\r\nAvHnMemLogRestartLimit=4\r\n"
                 "EmpSyncReStartTime=noon\r\nEmpSyncReStartLastDate=2026.13.01\r\n"
                 "CwHnMemLogging=Y\r\nAutoUpdateClientData=1\r\n"
                 "[Call Processing]\r\nEnableSendSMS=0\r\nSendNotInsUpToTime=0\r\nSendNotOutsUpToTime=-1\r\n"
                 "AutoCheckinEarlyBeforeStartTime=7\r\n");
    // Out of range: IdlTime 0 and UlexWebIdlTime -5 read 2, EmpSyncIdlTime 9 reads 15, and
    // MaximumLogKiloBytes 5 reads 10. Non-numeric MaxLogFilesToKeep reads 100. Restart limits 0
    // and x read 3, while 4 is kept. An unreadable time reads 0, and the date with month 13 is not
    // taken.
    ReadIniToGlb();

    EXPECT_EQ(GlbNuvActyHandlerIdlTime, 2);
    EXPECT_EQ(GlbUlexWebHandlerIdlTime, 2);
    EXPECT_EQ(GlbEmpSyncIdlTime, 15);
    EXPECT_EQ(GlbMaximumLogKiloBytes, 10);
    EXPECT_EQ(GlbMaxLogFilesToKeep, 100);
    EXPECT_EQ(GlbCwHnMemLogRestartLimit, 3);
    EXPECT_EQ(GlbUlHnMemLogRestartLimit, 3);
    EXPECT_EQ(GlbAvHnMemLogRestartLimit, 4);
    EXPECT_EQ(GlbEmpSyncReStartTime, 0.0);
    EXPECT_EQ(GlbEmpSyncReStartLastDate, -693594.0);
    // "Y" does not read as true, while "1" for AutoUpdateClientData does.
    EXPECT_FALSE(GlbCwHnMemLogging);
    EXPECT_TRUE(GlbAutoUpdateClientData);
    EXPECT_TRUE(GlbEnableSendSMS);
    EXPECT_EQ(GlbSendNotInsUpToTime, 120);
    EXPECT_EQ(GlbSendNotOutsUpToTime, 120);
    EXPECT_EQ(GlbInsEarlyBeforeStartTime, 7);
    EXPECT_TRUE(dialogs.requests().isEmpty());
}

TEST_F(GlobalSettings, BoundaryValuesAreKept)
{
    writeMavoIni("[Global]\r\nEmpSyncIdlTime=10\r\nIdlTime=1\r\n"
                 "[Setup]\r\nMaximumLogKiloBytes=10\r\nMaxLogFilesToKeep=1\r\n"
                 "EmpSyncReStartTime=13:45\r\nEmpSyncReStartLastDate=2026.12.14\r\n");
    // Each value sits on a lower edge that the previous test rejects just below, and here it is
    // kept. Times read as hh:nn and dates as yyyy.mm.dd.
    ReadIniToGlb();
    EXPECT_EQ(GlbEmpSyncIdlTime, 10);
    EXPECT_EQ(GlbNuvActyHandlerIdlTime, 1);
    EXPECT_EQ(GlbMaximumLogKiloBytes, 10);
    EXPECT_EQ(GlbMaxLogFilesToKeep, 1);
    EXPECT_EQ(DateTimeToMins(GlbEmpSyncReStartTime), 13 * 60 + 45);
    EXPECT_EQ(GlbEmpSyncReStartLastDate, EncodeDate(2026, 12, 14));
}

// A row's limit holds whether the row fills a global or names a key a program reads itself:
// within(1, 60) keeps 1 to 60 and reads anything else as the row's default.
TEST_F(GlobalSettings, AWithinLimitBoundsTheGlobalItFills)
{
    // bounded is filled from the first row by readIntoGlobal. The second row names a KeyId instead
    // of a global and is read with readInteger from the file passed in.
    int bounded = -1;
    const settings::Key rows[] = {
        {settings::File::MainIni, "Monitor", "Bounded", settings::integer(&bounded, 5), settings::Read,
         settings::within(1, 60)},
        {settings::File::MainIni, "Monitor", "Bounded", settings::integer(settings::KeyId::SplashGaugeStep, 5),
         settings::NotRead, settings::within(1, 60)},
    };
    struct Case {
        QByteArray stored; // the [Monitor] section's line, if any
        int read;
    };
    // Missing, empty, out-of-range and non-numeric values give the default 5. The edges 1 and 60
    // are kept, and "0x10" reads as hexadecimal 16.
    const Case cases[] = {{"", 5},          {"Bounded=1", 1},    {"Bounded=60", 60}, {"Bounded=30", 30},
                          {"Bounded=0", 5}, {"Bounded=61", 5},   {"Bounded=-7", 5},  {"Bounded=x", 5},
                          {"Bounded=", 5},  {"Bounded=0x10", 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        writeMavoIni("[Monitor]\r\n" + c.stored + "\r\n");
        // Reset each time so that a case where readIntoGlobal left the value alone would show -1.
        bounded = -1;
        settings::readIntoGlobal(rows[0]);
        EXPECT_EQ(bounded, c.read);
        EXPECT_EQ(settings::readInteger(rows[1], MainIniName), c.read);
    }
}

TEST_F(GlobalSettings, MissingLogFolderFallsBackToTheProgramLogsFolder)
{
    // Written directly, so LogFilePath names a folder that does not exist. Exactly one dialog is
    // expected, and the path falls back to Logs/ under the program folder, which exists
    // afterwards.
    writeFile(MainIniName, "[Global]\r\nLogFilePath=/no/such/folder\r\n");
    ReadIniToGlb();
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_EQ(dialogs.texts().first(),
              QStringLiteral(
                  "Log File directory (/no/such/folder) does not exist, will use the default log file directory."));
    EXPECT_EQ(GlbLogFilePath, GlbExePath + QStringLiteral("Logs/"));
    EXPECT_TRUE(QFileInfo(GlbLogFilePath).isDir());
}

TEST_F(GlobalSettings, MissingMavoIniReadsEmptyWithTheClamps)
{
    // No MAVO.INI is written. Reading neither creates one nor skips the clamps.
    ReadIniToGlb();
    EXPECT_EQ(GlbEmpSyncIdlTime, 15);
    EXPECT_EQ(GlbMaxLogFilesToKeep, 100);
    EXPECT_TRUE(FirstCompanyDBPath.isEmpty());
    EXPECT_FALSE(GlbTestMode);
    EXPECT_FALSE(QFileInfo::exists(MainIniName));
}

TEST_F(GlobalSettings, PasswordIsUnscrambled)
{
    struct Case {
        const char* stored;
        const char* plain;
    };
    // Only numbers closed by a dot count: "98.97.100" drops its last number and reads "ab". Text
    // with no dots, blank included, reads empty.
    const Case cases[] = {
        {"98.97.100.", "abc"}, {"98.97.100", "ab"}, {"", ""}, {"   ", ""}, {"no dots", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        writeMavoIni(QByteArray("[User]\r\npwd=") + c.stored + "\r\n");
        ReadIniToGlb();
        EXPECT_EQ(GlbPassword, QString::fromLatin1(c.plain));
    }
}

TEST_F(GlobalSettings, WatermarksComeFromTheSectionOfTheServiceInUse)
{
    // Each section is named by a service address, and the IP key in [URL] picks one. An address
    // with no section leaves both values empty instead of keeping the previous read.
    writeFile(host + QStringLiteral("/NuvSys.ini"),
              "[ULEX=https://a.example]\r\nUpdateTime=2026-12-01 10:00:00\r\nLastGpsPatrolId=77\r\n"
              "[ULEX=https://b.example]\r\nUpdateTime=2026-11-01 09:00:00\r\n");
    writeMavoIni("[URL]\r\nIP=https://a.example\r\n");
    ReadIniToGlb();
    EXPECT_EQ(GlbLastUpdateTime, QStringLiteral("2026-12-01 10:00:00"));
    EXPECT_EQ(GlbGpsPatrolId, QStringLiteral("77"));

    writeMavoIni("[URL]\r\nIP=https://c.example\r\n");
    ReadIniToGlb();
    EXPECT_TRUE(GlbLastUpdateTime.isEmpty());
    EXPECT_TRUE(GlbGpsPatrolId.isEmpty());
}

TEST_F(GlobalSettings, UploadTimeWritersTouchOnlyAnExistingNuvsysIni)
{
    // With no nuvsys.ini in the host folder, the writer creates nothing.
    writeMavoIni("[URL]\r\nIP=https://a.example\r\n");
    ReadIniToGlb();
    GlbLastUpdateTime = QStringLiteral("2026-12-14 08:00:00");
    WriteUpdateTimeToIni();
    EXPECT_FALSE(QFileInfo::exists(host + QStringLiteral("/nuvsys.ini")));

    // Once the file exists, both writers keep its content at the start and add their keys under
    // the section named by the current IP.
    const QByteArray original = "; host settings\r\n[Schedule]\r\nWeekStart=2\r\n";
    writeFile(host + QStringLiteral("/nuvsys.ini"), original);
    GlbClnUpdateTime = QStringLiteral("2026-12-14 08:01:00");
    WriteUpdateTimeToIni();
    WriteClnUpdateTimeToIni();
    const QByteArray written = readFile(host + QStringLiteral("/nuvsys.ini"));
    EXPECT_TRUE(written.startsWith(original));
    EXPECT_TRUE(written.contains("[ULEX=https://a.example]"));
    EXPECT_TRUE(written.contains("UpdateTime=2026-12-14 08:00:00"));
    EXPECT_TRUE(written.contains("ClnUpdateTime=2026-12-14 08:01:00"));

    ReadIniToGlb();
    EXPECT_EQ(GlbLastUpdateTime, QStringLiteral("2026-12-14 08:00:00"));
}

TEST_F(GlobalSettings, RestartDateIsWrittenInTheSettingsFormOwnerOnly)
{
    writeMavoIni("[Setup]\r\nEmpSyncReStart=1\r\n");
    GlbEmpSyncReStartLastDate = EncodeDate(2026, 12, 14);
    // The date is written as yyyy.mm.dd, and the write leaves group and others without read
    // permission.
    WriteEmpSyncReStartLastDateToIni();
    EXPECT_TRUE(readFile(MainIniName).contains("EmpSyncReStartLastDate=2026.12.14"));
    EXPECT_EQ(QFileInfo(MainIniName).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    // Cleared first, so the value read back can only come from the file.
    GlbEmpSyncReStartLastDate = 0.0;
    ReadIniToGlb();
    EXPECT_EQ(GlbEmpSyncReStartLastDate, EncodeDate(2026, 12, 14));
}

TEST_F(GlobalSettings, TestModeFollowsTheTestSetupFile)
{
    writeMavoIni({});
    ReadIniToGlb();
    EXPECT_FALSE(GlbTestMode);
    // The file's presence alone sets test mode; a non-numeric TestSiteId reads 0.
    writeFile(host + QStringLiteral("/mavotestsetup.INI"), "[TestData]\r\nTestSiteId=abc\r\n");
    ReadIniToGlb();
    EXPECT_TRUE(GlbTestMode);
    EXPECT_EQ(GlbTestSiteId, 0);
    writeFile(host + QStringLiteral("/mavotestsetup.INI"), "[TestData]\r\nTestSiteId=42\r\n");
    ReadIniToGlb();
    EXPECT_EQ(GlbTestSiteId, 42);
}

TEST_F(GlobalSettings, VersionTextsAreReadWhateverTheCaseOfTheFileName)
{
    writeMavoIni({});
    // Written in lower case while VersionIniName ends in Version.INI, yet both texts are read.
    writeFile(GlbExePath + QStringLiteral("version.ini"), "[VERSION]\r\nVersionNo=2016.3\r\nUpdateNo=17\r\n");
    ReadIniToGlb();
    EXPECT_EQ(VersionNo, QStringLiteral("2016.3"));
    EXPECT_EQ(UpdVersionNo, QStringLiteral("17"));
}
