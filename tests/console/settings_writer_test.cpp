/*
 * Tests the console's settings save: ReadIniToGlb loads MAVO.INI into global variables, and
 * WriteGlbToIni or WriteLoginToIni writes them back, optionally limited by a SettingsBaseline
 * captured after the read. The key list of settings::keys drives the round trip and the key count,
 * so a new row in that table is tested without changes here. Further tests cover password
 * scrambling, the test-setup file, creating MAVO.INI during development, database folder warnings,
 * the start-up entry and log folder checks. Shown dialogs are recorded and checked.
 */
#include "common/datetime.h"
#include "console/auto_run.h"
#include "console/settings_writer.h"
#include "platform/ini/ini.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "settings/glb/call_processing.h"
#include "settings/glb/database_setup.h"
#include "settings/glb/files.h"
#include "settings/glb/global.h"
#include "settings/glb/host_files.h"
#include "settings/glb/nuv_integration.h"
#include "settings/glb/setup.h"
#include "settings/glb/ulex_login.h"
#include "settings/global_settings.h"
#include "settings/scrambled_password.h"
#include "settings/settings_table.h"
#include "tests/console/console_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>

#include <algorithm>
#include <functional>

using testing_support::makeTempDir;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

using SettingsWriter = ConsoleFixture;

// The save leaves the file with these bits only, so tests compare against them even when the file
// started wider.
QFile::Permissions ownerOnly()
{
    return QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
}

// A MAVO.INI key that the console saves and ReadIniToGlb reads back.
bool savedAndRead(const settings::Key& key)
{
    // Keys of another file, or ones not both written and read, could not make the round trip.
    return key.file == settings::File::MainIni && key.consoleWrites() && key.reads();
}

// The n-th integer of the round trip: a value of its own that the row's limit keeps as it is.
int integerWithin(const settings::Key& key, int n)
{
    // Example: limits 0..59 and n = 3 give 20 + 3 = 23; limits 1..10 and n = 5 give 25, above 10,
    // so 1 + 25 % 10 = 6. The 64-bit span keeps the full int range from overflowing.
    const settings::Accepted range = settings::accepted(key);
    const qint64 span = qint64(range.highest) - range.lowest + 1;
    const qint64 value = std::max<qint64>(range.lowest, 20) + n;
    return int(value > range.highest ? range.lowest + (20 + n) % span : value);
}

// The MAVO.INI sections the console writes, in the order of their first rows in the table.
QStringList sectionsTheConsoleWrites()
{
    // Each section is kept once, in the order it is first seen; keys with no section are skipped.
    QStringList sections;
    for (const settings::Key& key : settings::keys()) {
        const QString section = QLatin1Char('[') + QString::fromLatin1(key.section) + QLatin1Char(']');
        if (key.file == settings::File::MainIni && key.section && key.consoleWrites() && !sections.contains(section))
            sections << section;
    }
    return sections;
}

// Writes a value into the global the key points at, converted to that target's type; an empty
// QVariant gives empty text, 0, false or 0.0, which clears a key before reading back.
void assign(const settings::Key& key, const QVariant& value)
{
    std::visit(
        [&](auto target) {
            using T = decltype(target);
            if constexpr (std::is_same_v<T, QString*>)
                *target = value.toString();
            else if constexpr (std::is_same_v<T, int*>)
                *target = value.toInt();
            else if constexpr (std::is_same_v<T, bool*>)
                *target = value.toBool();
            else if constexpr (std::is_same_v<T, TDateTime*>)
                *target = value.toDouble();
        },
        key.value.target);
}

} // namespace

TEST_F(SettingsWriter, ReadingAndWritingBackKeepsTheFileButForTheNormalisedTimes)
{
    const QByteArray before = keptMavoIni(logs, host);
    writeFile(MainIniName, before);
    // The file starts readable by group and others; the check below shows that the save narrows it
    // to the owner.
    QFile::setPermissions(MainIniName, ownerOnly() | QFile::ReadGroup | QFile::ReadOther);

    ReadIniToGlb();
    WriteGlbToIni();

    // Only two lines change: the hour gains its leading zero and the seconds are dropped.
    QByteArray expected = before;
    expected.replace("NuvActyHandlerReStartTime=3:05", "NuvActyHandlerReStartTime=03:05");
    expected.replace("EmpSyncReStartTime=23:59:30", "EmpSyncReStartTime=23:59");
    EXPECT_EQ(readFile(MainIniName), expected);
    EXPECT_EQ(QFile::permissions(MainIniName), ownerOnly());
    EXPECT_TRUE(dialogs.requests().isEmpty());
}

// A MAVO.INI kept in UTF-16 without its byte-order mark (a Windows editor's "Unicode") is read
// as UTF-16 and written back in it, without a mark: no line of 8-bit text is added to it.
TEST_F(SettingsWriter, AUtf16FileWithoutItsMarkIsReadAndWrittenInUtf16)
{
    // Encodes to UTF-16 little-endian with no byte-order mark, as the stored file and the expected
    // result need.
    const auto utf16 = [](const QByteArray& text) {
        QStringEncoder encoder(QStringEncoder::Utf16LE);
        return QByteArray(encoder.encode(QString::fromUtf8(text)));
    };
    writeFile(MainIniName, utf16(keptMavoIni(logs, host)));

    ReadIniToGlb();
    // Both values prove that the mark-less file was read as UTF-16.
    EXPECT_EQ(GlbUserName, QStringLiteral("guard"));
    EXPECT_EQ(GlbUlexWebHandlerIdlTime, 4);
    // Omega and the euro sign are outside Latin-1, so only a UTF-16 write can store this name.
    GlbUserName = QStringLiteral("\u03a9mega \u20ac");
    WriteGlbToIni();

    // The expected text is built in UTF-8, with the new name's UTF-8 bytes, and then encoded like
    // the file.
    QByteArray expected = keptMavoIniInWrittenForm(logs, host);
    expected.replace("UserName=guard", "UserName=\xce\xa9mega \xe2\x82\xac");
    EXPECT_EQ(readFile(MainIniName), utf16(expected));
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

    // No MAVO.INI exists yet, so every key the console writes is added.
    WriteGlbToIni();

    const QString text = QString::fromUtf8(readFile(MainIniName));
    const QStringList sections = [&] {
        QStringList found;
        for (const QString& line : text.split(QStringLiteral("\r\n")))
            if (line.startsWith(QLatin1Char('[')))
                found << line;
        return found;
    }();
    // The sections come in the order of their first rows in the settings table.
    EXPECT_EQ(sections, sectionsTheConsoleWrites());
    EXPECT_EQ(sections.mid(0, 3), (QStringList{QStringLiteral("[Global]"), QStringLiteral("[Setup]"),
                                               QStringLiteral("[Call Processing]")}));
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Global]\r\nIDHandle=Z9\r\nLogFilePath=") + GlbLogFilePath
                                + QStringLiteral("\r\nIdlTime=120\r\n")));
    // 7:05:59.999 is written as 07:05: seconds and milliseconds are dropped, not rounded.
    EXPECT_TRUE(text.contains(QStringLiteral("EmpSyncReStartTime=07:05\r\n")));
    EXPECT_TRUE(
        text.contains(QStringLiteral("[Call Processing]\r\nEnableSendSMS=1\r\nAutoCheckinEarlyBeforeStartTime=")));
    EXPECT_TRUE(text.contains(QStringLiteral("[Nuv Integration]\r\nNotIntegrated=1\r\n["))); // its only key
    // The user name was never set, so it is written empty; the password is written scrambled
    // because Rember is on.
    EXPECT_TRUE(text.endsWith(QStringLiteral("[User]\r\nUserName=\r\npwd=98.97.100.\r\nRember=1\r\nTencyName=\r\n")));
    // Every key the console edits: each row of the table that the console's save writes now
    // (94 today), so that a new row needs no change here.
    const auto keys = settings::keys();
    // A row with a writtenNow check counts only when the check returns true; the count of '='
    // holds only while no written value contains '='.
    const auto consoleKeys = std::count_if(keys.begin(), keys.end(), [](const settings::Key& key) {
        return key.file == settings::File::MainIni && key.consoleWrites() && (!key.writtenNow || key.writtenNow());
    });
    // Each written key gives exactly one '=' in the file.
    EXPECT_EQ(text.count(QLatin1Char('=')), consoleKeys);
    EXPECT_TRUE(QFileInfo(GlbLogFilePath).isDir()); // the missing log folder is made
    EXPECT_EQ(QFile::permissions(MainIniName), ownerOnly());
}

// Whatever the console saves, the next start reads back: every key gets a value of its own
// (each Boolean once on and once off), is saved, overwritten in memory and read again.
TEST_F(SettingsWriter, EveryKeyTheConsoleSavesReadsBackAsSaved)
{
    // Two passes, so every Boolean is saved once true and once false.
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "Booleans on" : "Booleans off");
        // Each pass starts with no file, so nothing from the previous pass can be read back.
        QFile::remove(MainIniName);
        QList<QVariant> saved;
        int n = 0;
        for (const settings::Key& key : settings::keys()) {
            if (!savedAndRead(key))
                continue;
            ++n;
            const QString name = QString::fromLatin1(key.name);
            QVariant value;
            switch (key.value.kind) {
            case settings::Kind::Text:
                // LogFilePath gets a real folder under root, because the save makes the log
                // folder.
                value = name == QLatin1String("LogFilePath") ? root + QStringLiteral("/logs %1/").arg(n)
                                                             : QStringLiteral("%1 %2").arg(name).arg(n);
                break;
            case settings::Kind::Password:
                value = QStringLiteral("pw %1 \u00e9").arg(n);
                break;
            case settings::Kind::Integer:
                value = integerWithin(key, n);
                break;
            case settings::Kind::Boolean:
                // Rember stays on in both passes; other Booleans alternate by n, flipped between
                // the passes.
                value = name == QLatin1String("Rember") || (n % 2 == 0) == on; // the password needs Rember
                break;
            case settings::Kind::Time:
            case settings::Kind::Date:
                // A whole-minute time from n: n = 30 gives 6:30 (30 % 24 and 210 % 60), since
                // seconds would not survive the write.
                value = EncodeTime(n % 24, (n * 7) % 60, 0, 0);
                break;
            }
            assign(key, value);
            // The value kept is the one the global holds after assignment, so comparison uses the
            // same form the read produces.
            saved.append(settings::currentValue(key));
        }
        ASSERT_GT(n, 0);

        WriteGlbToIni();
        // Cleared first, so a key the read skipped shows as a mismatch rather than passing on its
        // old value.
        for (const settings::Key& key : settings::keys())
            if (savedAndRead(key))
                assign(key, QVariant());
        ReadIniToGlb();

        // i walks the saved list with the same filter as the first loop, so entries line up by
        // key.
        qsizetype i = 0;
        for (const settings::Key& key : settings::keys()) {
            if (!savedAndRead(key))
                continue;
            const QVariant read = settings::currentValue(key);
            EXPECT_EQ(read, saved.at(i)) << key.name << ": read " << read.toString().toStdString() << ", saved "
                                         << saved.at(i).toString().toStdString();
            ++i;
        }
        EXPECT_TRUE(dialogs.requests().isEmpty()); // the saved log folder was made
    }
}

TEST_F(SettingsWriter, ThePasswordIsStoredScrambledAndOnlyWhenRemembered)
{
    struct Case {
        const char* name;
        bool remember;
        QString password;
        QByteArray storedAfter; // the [User] pwd line after the save
    };
    // A remembered password is stored scrambled, an empty one as empty, and a declined one leaves
    // the stored line as it was.
    const Case cases[] = {
        {"RememberedIsScrambled", true, QStringLiteral("S3cret pw"), "pwd=84.50.100.113.102.115.33.111.120."},
        {"EmptyIsStoredEmpty", true, QString(), "pwd="},
        {"DeclinedKeepsTheStoredOne", false, QStringLiteral("S3cret pw"), "pwd=98.97.100."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file starts with a stored password, so the declined row can show it kept.
        writeFile(MainIniName, "[User]\r\nUserName=guard\r\npwd=98.97.100.\r\nRember=1\r\n");
        GlbRemember = c.remember;
        GlbPassword = c.password;
        // Both writers must treat the password the same way.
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
        // When declined, reading gives the stored password, which decodes to "abc".
        EXPECT_EQ(GlbPassword, c.remember ? c.password : QStringLiteral("abc"));
    }
    EXPECT_EQ(Encrypt(QStringLiteral("abc")), QStringLiteral("98.97.100."));
    // Non-ASCII text must survive scrambling and unscrambling unchanged.
    EXPECT_EQ(Decrypt(Encrypt(QStringLiteral("\u00e9t\u00e9 \u20ac!"))), QStringLiteral("\u00e9t\u00e9 \u20ac!"));
}

// With a baseline, only the settings changed since it are written; a key the file lacks is
// written as always, and so is every time.
TEST_F(SettingsWriter, ABaselineKeepsTheStoredTextOfWhatDidNotChange)
{
    struct Case {
        const char* label;
        std::function<void()> change; // done to the settings after the baseline
        QByteArray from;              // in the file as stored
        QByteArray to;                // in the file after the save
    };
    // An unchanged setting keeps its stored text, even the odd password line and the 0; only a
    // setting set anew after the baseline is written. The time is always rewritten in its short
    // form.
    const Case cases[] = {
        {"nothing changed", [] {}, "pwd=not.a.password", "pwd=not.a.password"},
        {"the password typed anew", [] { GlbPassword = QStringLiteral("abc"); }, "pwd=not.a.password",
         "pwd=98.97.100."},
        {"a corrected number", [] {}, "UlexWebIdlTime=0", "UlexWebIdlTime=0"},
        {"a corrected number set anew", [] { GlbUlexWebHandlerIdlTime = 9; }, "UlexWebIdlTime=0", "UlexWebIdlTime=9"},
        {"a time", [] {}, "EmpSyncReStartTime=23:59:30", "EmpSyncReStartTime=23:59"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The stored file differs from the written form in three places, so each row can show
        // which of them the save rewrites.
        QByteArray stored = keptMavoIniInWrittenForm(logs, host);
        stored.replace("pwd=98.97.100.", "pwd=not.a.password");
        stored.replace("UlexWebIdlTime=4", "UlexWebIdlTime=0");
        stored.replace("EmpSyncReStartTime=23:59", "EmpSyncReStartTime=23:59:30");
        writeFile(MainIniName, stored);
        ReadIniToGlb();
        // The baseline is taken after the read and before the change, so only the change counts as
        // new.
        const SettingsBaseline baseline = SettingsBaseline::capture();
        c.change();

        WriteGlbToIni(baseline);

        QByteArray expected = stored;
        expected.replace("EmpSyncReStartTime=23:59:30", "EmpSyncReStartTime=23:59");
        expected.replace(c.from, c.to);
        EXPECT_EQ(readFile(MainIniName), expected);
    }
}

TEST_F(SettingsWriter, ABaselineStillWritesAKeyTheFileLacks)
{
    QByteArray stored = keptMavoIniInWrittenForm(logs, host);
    // The file lacks UserName, so the read leaves the user name empty.
    stored.replace("UserName=guard\r\n", "");
    writeFile(MainIniName, stored);
    ReadIniToGlb();

    WriteGlbToIni(SettingsBaseline::capture());

    // The missing key is added empty at the end of its section, after TencyName.
    EXPECT_EQ(readFile(MainIniName), stored.replace("TencyName=default\r\n", "TencyName=default\r\nUserName=\r\n"));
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
    // Only [URL] IP and the [User] keys are written: IdlTime keeps 7 although the global holds 99.
    WriteLoginToIni();
    EXPECT_EQ(readFile(MainIniName),
              QByteArray("[Global]\r\nIdlTime=7\r\n[URL]\r\nIP=https://ulex.example\r\n"
                         "[User]\r\nUserName=guard\r\npwd=98.97.100.\r\nRember=1\r\nTencyName=default\r\n"));
    // The login writer narrows the permissions just like the full save.
    EXPECT_EQ(QFile::permissions(MainIniName), ownerOnly());
}

TEST_F(SettingsWriter, AWriteErrorStopsAtTheKeyAndNamesNoSecret)
{
    // MAVO.INI cannot be replaced while a folder stands in its place.
    QDir().mkpath(MainIniName);
    // A remembered password would be written, so the message could contain it in either form.
    GlbRemember = true;
    GlbPassword = QStringLiteral("S3cret pw");
    // Both writers must fail on the folder, each with an ini::Error.
    for (const auto& write : {WriteGlbToIni, WriteLoginToIni}) {
        try {
            write();
            ADD_FAILURE() << "no error";
        } catch (const ini::Error& error) {
            // The message names the file but holds neither the plain nor the scrambled password.
            EXPECT_TRUE(error.message().contains(QStringLiteral("MAVO.INI"))) << error.what();
            EXPECT_FALSE(error.message().contains(GlbPassword));
            EXPECT_FALSE(error.message().contains(Encrypt(GlbPassword)));
        }
    }
}

// Other programs read a Latin-1 MAVO.INI in their 8-bit code page: a text Latin-1 cannot hold
// stops a save before its first key, naming the file, the key and the characters, and the file
// stays byte for byte, whatever else the save changed.
TEST_F(SettingsWriter, ATextTheFileCannotHoldStopsTheSaveBeforeAnyKey)
{
    QByteArray stored = keptMavoIniInWrittenForm(logs, host);
    // The byte 0xE9 is a Latin-1 "é", so the file is read as Latin-1.
    stored.replace("TencyName=default", "TencyName=Caf\xe9");
    writeFile(MainIniName, stored);
    ReadIniToGlb();
    ASSERT_EQ(GlbTencyName, QStringLiteral("Caf\u00e9"));
    const SettingsBaseline baseline = SettingsBaseline::capture();
    // Two changes: a number that fits and a name that Latin-1 cannot hold.
    GlbUlexWebHandlerIdlTime = 9;
    GlbUserName = QStringLiteral("\u03a9mega \u20ac");
    // The save with a baseline, the full save and the login save must all stop.
    const std::function<void()> saves[] = {
        [&] { WriteGlbToIni(baseline); },
        [] { WriteGlbToIni(); },
        [] { WriteLoginToIni(); },
    };
    for (const auto& save : saves) {
        try {
            save();
            ADD_FAILURE() << "saved";
        } catch (const ini::Error& error) {
            EXPECT_TRUE(error.message().contains(QStringLiteral("MAVO.INI"))) << error.what();
            // The message lists each character that does not fit, quoted and separated by commas.
            EXPECT_TRUE(error.message().contains(
                QStringLiteral("\"UserName\" in section \"User\" holds \"\u03a9\", \"\u20ac\"")))
                << error.what();
        }
        // Not even the number changed before the bad key is written.
        EXPECT_EQ(readFile(MainIniName), stored);
    }
}

TEST_F(SettingsWriter, TestSiteIsWrittenOnlyIntoAnExistingTestFile)
{
    FirstCompanyDBPath = host; // no trailing separator: one is added
    GlbTestSiteId = 42;
    const QString testFile = host + QStringLiteral("/MavoTestSetup.ini");
    // With no test file, WriteTestSetupToIni creates none.
    WriteTestSetupToIni();
    EXPECT_FALSE(QFileInfo::exists(testFile));

    writeFile(testFile, "[TestData]\r\nTestSiteId=7\r\nNote=x\r\n");
    // The full save changes TestSiteId in the existing file and keeps its other keys.
    WriteGlbToIni();
    EXPECT_EQ(readFile(testFile), QByteArray("[TestData]\r\nTestSiteId=42\r\nNote=x\r\n"));
}

TEST_F(SettingsWriter, MainIniIsCreatedOnlyWhenTheDevelopmentFolderExists)
{
    const QString devFolder = root + QStringLiteral("/dev");
    // An empty folder name or a missing folder does nothing and shows nothing.
    CreateMainIniInDevelopment(QString());
    CreateMainIniInDevelopment(devFolder);
    EXPECT_FALSE(QFileInfo::exists(MainIniName));
    EXPECT_TRUE(dialogs.requests().isEmpty());

    QDir().mkpath(devFolder);
    // With the folder present, a missing MAVO.INI causes one warning and is created empty.
    CreateMainIniInDevelopment(devFolder);
    ASSERT_EQ(dialogs.requests().size(), 1);
    EXPECT_EQ(dialogs.requests().first().icon, ui::Icon::Warning);
    EXPECT_EQ(dialogs.texts().first(),
              QStringLiteral("File ") + MainIniName + QStringLiteral(" is not found. Creating ") + MainIniName);
    EXPECT_TRUE(QFileInfo::exists(MainIniName));
    EXPECT_EQ(QFileInfo(MainIniName).size(), 0);

    writeFile(MainIniName, "[Global]\r\n");
    // An existing file is left as it is, with no further dialog.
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
    // The first folder is always checked and empty counts as missing; the second is checked only
    // when the alternate database is enabled, so both missing gives two warnings.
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
        // A fresh script for each row, so the count covers only this row's messages.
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
    // The program path contains blanks, so the Exec line quotes it.
    EXPECT_TRUE(readFile(entry).contains("\nExec=\"" + program.toUtf8() + "\"\n")) << readFile(entry).constData();
    registry::Registry reg;
    ASSERT_TRUE(reg.openKey(registry::startupKey(), false));
    // Enabling also stores the bare program path under the same name in the start-up registry key.
    EXPECT_EQ(reg.readString(QStringLiteral("RemoteVynlineSystem")), program);

    console::setAutoRun(false, program);
    EXPECT_FALSE(console::autoRunEnabled());
    EXPECT_FALSE(QFileInfo::exists(entry));
    // Disabling again with no entry neither fails nor creates anything.
    console::setAutoRun(false, program); // nothing to delete: nothing happens
    EXPECT_FALSE(QFileInfo::exists(entry));
}

TEST_F(SettingsWriter, AnUnwritableStartUpListChangesNothingAndRaisesNothing)
{
    // A file where the autostart folder should be.
    QDir(registry::autostartFolder()).removeRecursively();
    writeFile(registry::autostartFolder(), "not a folder");
    // The write fails without throwing, auto-run stays off and the file in the folder's place is
    // untouched.
    EXPECT_NO_THROW(console::setAutoRun(true, QStringLiteral("/opt/MAVO")));
    EXPECT_FALSE(console::autoRunEnabled());
    EXPECT_EQ(readFile(registry::autostartFolder()), QByteArray("not a folder"));
    // The file is removed so that the next test sees no autostart folder replaced by a file.
    QFile::remove(registry::autostartFolder());
}

// A log folder is judged as the programs would use it: made when missing, then written into,
// leaving nothing behind; what stops it is named.
TEST_F(SettingsWriter, ALogFolderThatCannotBeMadeOrWrittenIsNamedWithTheReason)
{
    // A file used by the rows that place the log folder at it or under it.
    writeFile(root + QStringLiteral("/a-file"), "not a folder");
    struct Case {
        const char* name;
        QString folder;
        QString problem;
        QString madeFolder; // a folder made on the way, if any
    };
    // Blanks around are trimmed, backslashes become slashes and missing parents are made; a file
    // at or above the folder is named in the problem; empty or blank text gives "no folder is
    // given".
    const Case cases[] = {
        {"existing", logs, QString(), logs},
        {"new, with its parents", root + QStringLiteral("/new/logs/"), QString(), root + QStringLiteral("/new/logs")},
        {"blanks around it", QStringLiteral("  ") + root + QStringLiteral("/blank/  "), QString(),
         root + QStringLiteral("/blank")},
        {"Windows separators", root + QStringLiteral("\\win\\logs\\"), QString(), root + QStringLiteral("/win/logs")},
        {"a file", root + QStringLiteral("/a-file"), QStringLiteral("\"%1/a-file\" is a file, not a folder").arg(root),
         QString()},
        {"under a file", root + QStringLiteral("/a-file/logs/"),
         QStringLiteral("\"%1/a-file\" is a file, not a folder").arg(root), QString()},
        {"empty", QString(), QStringLiteral("no folder is given"), QString()},
        {"blanks", QStringLiteral(" \t "), QStringLiteral("no folder is given"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(logFolderProblem(c.folder), c.problem);
        if (!c.madeFolder.isEmpty()) {
            EXPECT_TRUE(QFileInfo(c.madeFolder).isDir());
            // The folder is empty afterwards: the test write left nothing behind.
            EXPECT_EQ(QDir(c.madeFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                      QStringList()); // the written file is gone
        }
    }
    // Nothing was made under the file on the way.
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/a-file/logs")));
}
