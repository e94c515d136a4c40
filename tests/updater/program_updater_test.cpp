/*
 * Drives TProgramUpdater against the fake update server and program folder of UpdaterFixture, and
 * judges each run by its progress lines, the files left in the folder, the number recorded in
 * Version.ini and the requests the server saw. Each run builds an updater from setup(), turns its
 * screen off, sets one action and only then calls RunUpdateAction; the fixture's publish helpers
 * must put the control file and archive on the server before that call. The cases go from checks
 * (which update type the installed and published numbers give) through full updates, through
 * failures and cancels that must leave everything as it was, and through archives refused as a
 * whole, to the number, line and archive-error helpers.
 */
#include "common/ini_access.h"
#include "tests/support/case_names.h"
#include "tests/support/test_support.h"
#include "tests/updater/display_spy.h"
#include "tests/updater/updater_fixture.h"
#include "updater/html_routines.h"
#include "updater/update_archive.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using testing_support::modeOf;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

// Rows of the case tables show by their names in failure messages.
using testing_support::PrintTo;

// Expected lines are built with the updater's own bold marking, so they match without spelling out
// its tags.
QString bold(const char* text)
{
    return ToggleBold(QLatin1String(text));
}

// The progress lines without their picture prefix, as the updater's own texts (the marks are
// looked at in hostile_update_test.cpp).
QStringList texts(const TProgramUpdater& updater)
{
    // Removes the picture prefixes and the red "Error:" head, leaving the body of each line; an
    // error line keeps its HTML escapes.
    QStringList list;
    for (QString line : updater.progressLines()) {
        line.remove(QStringLiteral("<IMG src=\"idx:1\" > "));
        line.remove(QStringLiteral("<IMG src=\"idx:0\" > "));
        // This form has no blank after the picture, so the removal of "idx:0" with a blank just
        // before it leaves error lines for this one.
        line.remove(QStringLiteral(
            "<IMG src=\"idx:0\" ><FONT color=\"#FF0000\"><B>Error: </B></FONT><FONT color=\"#000000\">"));
        // Drops the closing tag of the error's font, e.g. the error line for "Coded" with code 7
        // becomes "Coded (Error Code : 7)".
        if (line.endsWith(QLatin1String("</FONT>")))
            line.chop(7);
        list << line;
    }
    return list;
}

// Keeps the updater in a member so that later calls and spy callbacks capturing this reach the
// object the last run used.
class UpdaterRun : public ::testing::Test, public UpdaterFixture {
protected:
    // Each call replaces the updater, dropping what the previous one collected; tests that rerun
    // call updater->RunUpdateAction() on the same object instead.
    bool run(TAutoUpdateAction action)
    {
        updater = std::make_unique<TProgramUpdater>(setup());
        updater->setShowScreen(false);
        updater->setAction(action);
        return updater->RunUpdateAction();
    }
    // Needs an updater made by run() or set by the test.
    QStringList lines() const { return texts(*updater); }

    std::unique_ptr<TProgramUpdater> updater;
};

// ---- Checks --------------------------------------------------------------------------------

struct TypeCase {
    const char* name;
    // Written into Version.ini as it stands, in the recorded form such as "20180305A"; release and
    // test are in the published form such as "05MAR2018B".
    const char* installed;
    const char* release;
    const char* test;
    // Becomes the control file's testing switch; without it the test number plays no part.
    bool testing;
    const char* testUsers; // nullptr: no [TestUsers] section
    TUpdatesTypeAvailable expected;
};

class UpdateType : public ::testing::TestWithParam<TypeCase>, public UpdaterFixture {};

TEST_P(UpdateType, ComesFromTheInstalledAndPublishedNumbers)
{
    const TypeCase& c = GetParam();
    // The installed number is set directly in Version.ini, so each case starts from its own
    // number.
    SetIniStr(path(QStringLiteral("Version.ini")), QStringLiteral("VERSION"), QStringLiteral("UpdateNo"),
              QLatin1String(c.installed));
    publishControl(QLatin1String(c.release), QLatin1String(c.test), c.testing,
                   c.testUsers ? QString::fromLatin1(c.testUsers) : QString());
    // Every output starts from the value a successful check must not leave, so the expectations
    // below prove each one is written.
    bool errors = true, cancelled = true;
    TUpdatesTypeAvailable type = uaTestUpdate;
    QString errorText = QStringLiteral("stale");
    EXPECT_TRUE(
        CheckForUpdates(errors, cancelled, type, QStringLiteral("acme"), QStringLiteral("MV01"), errorText, setup()));
    EXPECT_EQ(type, c.expected);
    EXPECT_FALSE(errors);
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(errorText, QString());
    // A check fetches the control file only.
    EXPECT_EQ(server.paths(), QStringList{QStringLiteral("/AutoUpdates/Mavo/Updates/AutoUpdates.ini")});
}

// Installed "20180305A" against release "05MAR2018B" is uaNone, so the letter after the date does
// not make a release newer. Test users are matched on "acme" either as the value after '=' (case
// aside, "a=ACME" matches) or as a line holding "MV01"; "a = acme" keeps its blanks and so does
// not match. A newer release beats an older test.
INSTANTIATE_TEST_SUITE_P(
    Updater, UpdateType,
    ::testing::Values(
        TypeCase{"SameDaySecondReleaseIsNotOffered", "20180305A", "05MAR2018B", "", false, nullptr, uaNone},
        TypeCase{"NewerRelease", "20180305A", "06MAR2018A", "", false, nullptr, uaReleaseUpdate},
        TypeCase{"OlderRelease", "20180305A", "01MAR2018A", "", false, nullptr, uaNone},
        TypeCase{"NothingInstalledTakesAnyRelease", "", "01JAN2000A", "", false, nullptr, uaReleaseUpdate},
        TypeCase{"TestUserByUrlSegmentGetsANewerTest", "20180305A", "05MAR2018A", "10MAR2018A", true, "a=ACME\r\n",
                 uaTestUpdate},
        TypeCase{"TestUserByHandlerIdGetsANewerTest", "20180305A", "05MAR2018A", "10MAR2018A", true, "MV01\r\n",
                 uaTestUpdate},
        TypeCase{"TestUserOlderTestIsNone", "20180305A", "05MAR2018A", "01MAR2018A", true, "a=acme\r\n", uaNone},
        TypeCase{"TestUserNewerReleaseWinsOverOlderTest", "20180305A", "09MAR2018A", "07MAR2018A", true, "a=acme\r\n",
                 uaReleaseUpdate},
        TypeCase{"TestingDisabledOnlyTheReleaseCounts", "20180305A", "05MAR2018A", "10MAR2018A", false, "a=acme\r\n",
                 uaNone},
        TypeCase{"NotATestUserOnlyTheReleaseCounts", "20180305A", "05MAR2018A", "10MAR2018A", true, "a=other\r\n",
                 uaNone},
        TypeCase{"TestUserNamesAreNotTrimmed", "20180305A", "05MAR2018A", "10MAR2018A", true, "a = acme\r\n", uaNone}),
    testing_support::caseName);

TEST_F(UpdaterRun, ACheckReportsEachStepAndTheTestUsers)
{
    // The section mixes a "name=value" line, a bare name, a remark, a value holding '=', a blank
    // line and a later section; the expected list below shows what each becomes.
    publishControl(QStringLiteral("06MAR2018A"), QStringLiteral("07MAR2018A"), true,
                   QStringLiteral("a=alice\r\nbob\r\n; a remark\r\nx=y=z\r\n\r\n[Other]\r\nc=carol\r\n"));
    ASSERT_TRUE(run(utCheckForUpdates));
    const QString url = server.updatesUrl();
    // Installed 20180305A against release 06MAR2018A gives a release update; the test number
    // 07MAR2018A plays no part because run() sets no test user keys.
    EXPECT_EQ(lines(), (QStringList{
                           QStringLiteral("---------------------------"),
                           QStringLiteral("Getting Update No from Version Ini File"),
                           QStringLiteral("Retrieved Update No : 20180305A"),
                           QStringLiteral("Getting Update No from Version Ini File") + bold(" Completed successfully"),
                           QStringLiteral("---------------------------"),
                           QStringLiteral("Downloading Control ini file from Server..."),
                           path(QStringLiteral("AutoUpdates.ini")) + QStringLiteral(" file Web copying Started"),
                           path(QStringLiteral("AutoUpdates.ini")) + QStringLiteral(" file Web copying Done"),
                           QStringLiteral("Web copying Done"),
                           QStringLiteral("Success!! AutoUpdates.ini Control file downloaded"),
                           QStringLiteral("             from server : ") + url + QStringLiteral("."),
                           QStringLiteral("                      to : ") + dir,
                           QStringLiteral("Control file downloading") + bold(" Completed successfully"),
                           QStringLiteral("---------------------------"),
                           QStringLiteral("Getting variables from Control Ini File"),
                           QStringLiteral("Release Update No: 06MAR2018A"),
                           QStringLiteral("Test Update No: 07MAR2018A"),
                           QStringLiteral("Testing Enabled: True"),
                           QStringLiteral("Test Users: alice,bob,y=z"),
                           QStringLiteral("Getting variables from Control Ini File") + bold(" Completed successfully"),
                           bold(" All Done!! "),
                       }));
    // "x=y=z" gives "y=z": only the text after the first '=' is kept; the remark and the [Other]
    // section give nothing.
    EXPECT_EQ(updater->testUsers(),
              (QStringList{QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("y=z")}));
    EXPECT_EQ(updater->updatesTypeAvailable(), uaReleaseUpdate);
    // The control file request is the first the server saw, and it carries the updater's own user
    // agent.
    EXPECT_EQ(server.requests().first().value(QStringLiteral("userAgent")).toString(), QStringLiteral("WebCopy"));

    // A second run on the same updater with testing off and no users must clear the users of the
    // first run, not keep them.
    publishControl(QStringLiteral("06MAR2018A"), QString(), false, QString());
    ASSERT_TRUE(updater->RunUpdateAction());
    EXPECT_TRUE(lines().contains(QStringLiteral("Testing Enabled: False")));
    EXPECT_TRUE(lines().contains(QStringLiteral("Test Users: None")));
    EXPECT_TRUE(updater->testUsers().isEmpty());
}

TEST_F(UpdaterRun, AControlFileWithoutTestUsersSaysNone)
{
    // Raw control text with a release number and no [TestUsers] section at all.
    server.setFile(QStringLiteral("AutoUpdates.ini"), "[Release]\r\nUpdateNo=06MAR2018A\r\n");
    ASSERT_TRUE(run(utCheckForUpdates));
    EXPECT_TRUE(lines().contains(QStringLiteral("Test Users: None")));
    EXPECT_TRUE(updater->testUsers().isEmpty());
}

// ---- Updates --------------------------------------------------------------------------------

TEST_F(UpdaterRun, AReleaseUpdateReplacesTheFilesKeepsTheirModesAndRecordsTheNumberLast)
{
    publishControl(QStringLiteral("06MAR2018B"));
    const QString archive = publishStandardArchive(QStringLiteral("06MAR2018B"));
    ASSERT_TRUE(run(utDoReleaseUpdate)) << lines().join(QLatin1Char('\n')).toStdString();

    // Each replaced file keeps its old content beside it as ".upd_bak", and A.bin keeps its mode
    // 0755.
    EXPECT_EQ(readFile(path(QStringLiteral("A.bin"))), "new A 06MAR2018B");
    EXPECT_EQ(readFile(path(QStringLiteral("A.bin.upd_bak"))), "old A");
    EXPECT_EQ(modeOf(path(QStringLiteral("A.bin"))), 0755);
    EXPECT_EQ(readFile(path(QStringLiteral("sub/C.dll"))), "new C 06MAR2018B");
    EXPECT_EQ(readFile(path(QStringLiteral("sub/C.dll.upd_bak"))), "old C");
    EXPECT_EQ(readFile(path(QStringLiteral("New.txt"))), "added");
    EXPECT_EQ(modeOf(path(QStringLiteral("New.txt"))), 0640);
    // Files the archive does not hold are left alone.
    EXPECT_EQ(readFile(path(QStringLiteral("Keep.txt"))), "not in any archive");
    // The published 06MAR2018B is recorded in its sortable form 20180306B.
    EXPECT_EQ(installedNumber(), QStringLiteral("20180306B"));
    EXPECT_EQ(server.paths(), (QStringList{QStringLiteral("/AutoUpdates/Mavo/Updates/AutoUpdates.ini"),
                                           QStringLiteral("/AutoUpdates/Mavo/Updates/") + archive}));
    // The archive is downloaded into the program folder and left there.
    EXPECT_TRUE(QFileInfo::exists(path(archive))); // the archive stays

    // The number must be saved only after all unpacking succeeded, so a run stopped while
    // unpacking never records a release it did not install.
    const QStringList all = lines();
    const qsizetype saved = all.indexOf(QStringLiteral("Saving Update No to Version Ini File"));
    const qsizetype unpacked =
        all.indexOf(QStringLiteral("UnZipping Downloaded Files") + bold(" Completed successfully"));
    ASSERT_GE(unpacked, 0);
    EXPECT_GT(saved, unpacked);
    // The folder entry "sub/" is reported as an entry of its own, and entries come in archive
    // order.
    EXPECT_EQ(all.filter(QStringLiteral("UnZipping Downloaded File : ")),
              (QStringList{QStringLiteral("UnZipping Downloaded File : A.bin"),
                           QStringLiteral("UnZipping Downloaded File : sub/"),
                           QStringLiteral("UnZipping Downloaded File : sub/C.dll"),
                           QStringLiteral("UnZipping Downloaded File : New.txt")}));
    const qsizetype downloaded =
        all.indexOf(QStringLiteral("Success!! ") + archive + QStringLiteral(" Zip File downloaded"));
    ASSERT_GE(downloaded, 0);
    // The three lines after the download report give the server folder, the local folder and the
    // step's end.
    EXPECT_EQ(all.mid(downloaded + 1, 3),
              (QStringList{QStringLiteral("             from server : ") + server.updatesUrl() + QStringLiteral("."),
                           QStringLiteral("                      to : ") + dir,
                           QStringLiteral("Zip File downloading") + bold(" Completed successfully")}));
    EXPECT_EQ(all.last(), bold(" All Done!! "));
    EXPECT_FALSE(updater->ErrorsFound());
    EXPECT_FALSE(updater->isRunning());

    // Doing the update again installs the same release once more.
    ASSERT_TRUE(updater->RunUpdateAction());
    EXPECT_EQ(readFile(path(QStringLiteral("A.bin.upd_bak"))), "new A 06MAR2018B");
    EXPECT_EQ(installedNumber(), QStringLiteral("20180306B"));
}

TEST_F(UpdaterRun, EntriesMadeOnWindowsReplaceTheInstalledFilesWhateverTheirCaseAndSeparators)
{
    publishControl(QStringLiteral("06MAR2018A"));
    // Names with other letter case and backslashes must land on the files already installed.
    publishArchive(QStringLiteral("06MAR2018A"),
                   {{QStringLiteral("a.BIN"), "new A"}, {QStringLiteral("SUB\\c.DLL"), "new C"}});
    ASSERT_TRUE(run(utDoReleaseUpdate)) << lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(readFile(path(QStringLiteral("A.bin"))), "new A");
    EXPECT_EQ(readFile(path(QStringLiteral("A.bin.upd_bak"))), "old A");
    EXPECT_EQ(modeOf(path(QStringLiteral("A.bin"))), 0755);
    EXPECT_EQ(readFile(path(QStringLiteral("sub/C.dll"))), "new C");
    // No second file or folder in the archive's spelling may be created beside the installed ones.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("a.BIN"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("SUB"))));
}

TEST_F(UpdaterRun, ATestUserInstallsTheTestUpdate)
{
    // The user line is "site=acme": the part before '=' differs from the other cases, only the
    // value is matched.
    publishControl(QStringLiteral("05MAR2018A"), QStringLiteral("10MAR2018C"), true, QStringLiteral("site=acme\r\n"));
    publishStandardArchive(QStringLiteral("10MAR2018C"));
    updater = std::make_unique<TProgramUpdater>(setup());
    updater->setShowScreen(false);
    // Sets "acme" as the url segment and no program id, the keys a run has no other way to get.
    updater->setTestUserKeys(QStringLiteral("acme"), QString());
    updater->setAction(utDoTestUpdate);
    ASSERT_TRUE(updater->RunUpdateAction()) << lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(updater->updatesTypeAvailable(), uaTestUpdate);
    EXPECT_EQ(readFile(path(QStringLiteral("A.bin"))), "new A 10MAR2018C");
    EXPECT_EQ(installedNumber(), QStringLiteral("20180310C"));
}

// ---- Failures: nothing installed, the number unchanged -------------------------------------

TEST_F(UpdaterRun, AMissingControlFileStopsTheRunBeforeAnyArchive)
{
    // Nothing is published, so the control file request fails and nothing else may follow it.
    const auto before = installedFiles();
    EXPECT_FALSE(run(utDoReleaseUpdate));
    const QString url = server.updatesUrl() + QStringLiteral("AutoUpdates.ini");
    const QStringList all = lines();
    EXPECT_TRUE(all.contains(QStringLiteral("Url (file) : ") + url + QStringLiteral(" Url (file) not found")));
    EXPECT_EQ(all.last(), QStringLiteral("Control file downloading ended with <B>Error</B>"));
    EXPECT_TRUE(updater->ErrorsFound());
    // Each collected error is kept in plain text after "\r  -".
    EXPECT_EQ(updater->errorStr(),
              QStringLiteral("\r  -Url (file) : ") + url + QStringLiteral(" Url (file) not found"));
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(installedFiles(), before);
    EXPECT_FALSE(updater->isRunning());
}

TEST_F(UpdaterRun, ASilentCheckThatFailsHandsBackTheErrors)
{
    // Preset wrong values again; with no control file the check must fail and report errors.
    bool errors = false, cancelled = true;
    TUpdatesTypeAvailable type = uaTestUpdate;
    QString errorText;
    EXPECT_FALSE(CheckForUpdates(errors, cancelled, type, QString(), QString(), errorText, setup()));
    EXPECT_TRUE(errors);
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(type, uaNone);
    EXPECT_TRUE(errorText.startsWith(QStringLiteral("\r  -Url (file) : "))) << errorText.toStdString();
}

struct FailureCase {
    const char* name;
    // Each fault text goes through parseUpdateFault; the cases use "" on the side that should be
    // served normally.
    const char* controlFault; // fault on AutoUpdates.ini
    const char* archiveFault; // fault on the archive
    const char* release;
    const char* lastLine;
    const char* errorLine; // a line that must be among the error texts (prefix)
    // Requests the server must see: 1 when the run stops at the control file or its numbers, 2
    // when the archive was asked for too.
    int requests;
};

class FailedRun : public ::testing::TestWithParam<FailureCase>, public UpdaterFixture {};

TEST_P(FailedRun, ReportsTheErrorAndTouchesNothing)
{
    const FailureCase& c = GetParam();
    // A timeout of 400 ms is what gives "0.4 seconds" in the hanging cases' message.
    timeoutMs = 400;
    publishControl(QLatin1String(c.release));
    const QString archive = publishStandardArchive(QStringLiteral("06MAR2018A"));
    server.setFault(QStringLiteral("AutoUpdates.ini"), fakes::parseUpdateFault(QLatin1String(c.controlFault)));
    server.setFault(archive, fakes::parseUpdateFault(QLatin1String(c.archiveFault)));
    const auto before = installedFiles();

    TProgramUpdater updater(setup());
    updater.setShowScreen(false);
    updater.setAction(utDoReleaseUpdate);
    EXPECT_FALSE(updater.RunUpdateAction());
    const QStringList all = texts(updater);
    EXPECT_EQ(all.last(), QLatin1String(c.lastLine)) << all.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(updater.ErrorsFound());
    EXPECT_TRUE(updater.errorStr().contains(QLatin1String(c.errorLine))) << updater.errorStr().toStdString();
    EXPECT_EQ(server.requestCount(), c.requests);
    EXPECT_EQ(installedFiles(), before);
    EXPECT_EQ(installedNumber(), QStringLiteral("20180305A"));
    // When the run never asked for the archive, no file may stand under its name; after an archive
    // request one may.
    EXPECT_FALSE(QFileInfo::exists(path(archive)) && c.requests < 2);
}

// A web page served as the control file yields an empty release number, and a number holding path
// steps or an unknown month is refused before the archive is requested, so both stop after one
// request.
INSTANTIATE_TEST_SUITE_P(
    Updater, FailedRun,
    ::testing::Values(
        FailureCase{"ArchiveNotFound", "", "404", "06MAR2018A", "Zip File downloading ended with <B>Error</B>",
                    "Url (file) : ", 2},
        FailureCase{"ControlFileServerHangs", "hang", "", "06MAR2018A",
                    "Control file downloading ended with <B>Error</B>", "No answer from the server for 0.4 seconds", 1},
        FailureCase{"ArchiveServerHangs", "", "hang", "06MAR2018A", "Zip File downloading ended with <B>Error</B>",
                    "No answer from the server for 0.4 seconds", 2},
        FailureCase{"WebPageInsteadOfTheArchive", "", "html", "06MAR2018A",
                    "UnZipping Downloaded Files ended with <B>Error</B>",
                    "UnZipping Downloaded Files error (Unzipping : MAVOv7_Updates_06MAR2018A.zip) : Not a zip archive",
                    2},
        FailureCase{"WebPageInsteadOfTheControlFile", "html", "", "06MAR2018A",
                    "Getting variables from Control Ini File ended with <B>Error</B>",
                    "Release Update No in the Control Ini File is not valid: \"\"", 1},
        FailureCase{"NumberThatWouldChangeTheAddress", "", "", "../../x/06MAR2018A",
                    "Getting variables from Control Ini File ended with <B>Error</B>",
                    "Release Update No in the Control Ini File is not valid: \"../../x/06MAR2018A\"", 1},
        FailureCase{"NumberWithAnUnknownMonth", "", "", "06XYZ2018A",
                    "Getting variables from Control Ini File ended with <B>Error</B>", "is not valid", 1}),
    testing_support::caseName);

TEST_F(UpdaterRun, AServerThatIsNotThereIsAConnectionError)
{
    UpdaterSetup s = setup();
    {
        fakes::UpdateServer gone;
        s.serverAddress = QStringLiteral("http://127.0.0.1:%1").arg(gone.start());
    }
    TProgramUpdater updater(s);
    updater.setShowScreen(false);
    updater.setAction(utDoReleaseUpdate);
    EXPECT_FALSE(updater.RunUpdateAction());
    EXPECT_EQ(updater.errorStr(), QStringLiteral("\r  -Connection error encountered during Web copying"));
    EXPECT_EQ(texts(updater).last(), QStringLiteral("Control file downloading ended with <B>Error</B>"));
}

TEST_F(UpdaterRun, APlainHttpServerElsewhereIsRefusedBeforeAnyRequest)
{
    UpdaterSetup s = setup();
    // A plain http address on another host; the updater must refuse it before sending anything.
    s.serverAddress = QStringLiteral("http://updates.example.com");
    TProgramUpdater plain(s);
    plain.setShowScreen(false);
    plain.setAction(utCheckForUpdates);
    EXPECT_FALSE(plain.RunUpdateAction());
    EXPECT_EQ(plain.errorStr(),
              QStringLiteral("\r  -The update server address must begin with https:// : http://updates.example.com"));
    // The updates folder is still formed from the refused address.
    EXPECT_EQ(plain.htmlUpdatesDirectory(), QStringLiteral("http://updates.example.com/AutoUpdates/Mavo/Updates/"));
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(UpdaterRun, ACorruptArchiveIsUndoneByteForByteAndOnlyItsFirstFailureReported)
{
    publishControl(QStringLiteral("06MAR2018A"));
    const QByteArray secret = "new C data that gets damaged in transit";
    // "secret" is the content of both sub/C.dll and Keep.txt.
    const QString archive = publishArchive(QStringLiteral("06MAR2018A"), {{QStringLiteral("A.bin"), "new A"},
                                                                          {QStringLiteral("New.txt"), "added"},
                                                                          {QStringLiteral("sub/C.dll"), secret},
                                                                          {QStringLiteral("Keep.txt"), secret}});
    // The same entries are built again to find where the secret lies in the served bytes; indexOf
    // gives its first place, inside sub/C.dll, so the damage hits that entry and Keep.txt is never
    // reached.
    const QByteArray bytes = fakes::buildZip({{QStringLiteral("A.bin"), "new A"},
                                              {QStringLiteral("New.txt"), "added"},
                                              {QStringLiteral("sub/C.dll"), secret},
                                              {QStringLiteral("Keep.txt"), secret}});
    server.setFault(archive, fakes::UpdateFault{fakes::UpdateFault::Corrupt, bytes.indexOf(secret) + 5});
    auto expected = installedFiles();
    // New.txt did not exist before, so undoing leaves it in place while replaced files get their
    // old bytes back.
    expected.insert(QStringLiteral("program/New.txt"), "added"); // files the archive adds stay

    EXPECT_FALSE(run(utDoReleaseUpdate));
    EXPECT_EQ(installedFiles(), expected);
    EXPECT_EQ(modeOf(path(QStringLiteral("A.bin"))), 0755);
    EXPECT_EQ(installedNumber(), QStringLiteral("20180305A"));
    const QStringList all = lines();
    // Only the first failing entry is reported as an unzip error.
    EXPECT_EQ(all.filter(QStringLiteral("UnZipping Downloaded Files error")),
              QStringList{QStringLiteral("UnZipping Downloaded Files error (Unzipping : sub/C.dll) : CRC error")});
    EXPECT_TRUE(all.contains(QStringLiteral("     Restoring Files due Error/Cancellation")));
    EXPECT_EQ(all.last(), QStringLiteral("UnZipping Downloaded Files ended with <B>Error</B>"));
    EXPECT_FALSE(all.contains(QStringLiteral("UnZipping Downloaded File : Keep.txt")));
}

struct EntryCase {
    const char* name;
    fakes::ZipEntry entry;
};

class RefusedEntry : public ::testing::TestWithParam<EntryCase>, public UpdaterFixture {};

TEST_P(RefusedEntry, RefusesTheWholeArchiveBeforeAnythingIsTouched)
{
    publishControl(QStringLiteral("06MAR2018A"));
    // "escape" is a link in the program folder that leads outside it, for the entry that writes
    // through it.
    QDir().mkpath(path(QStringLiteral("../outside")));
    QFile::link(path(QStringLiteral("../outside")), path(QStringLiteral("escape")));
    publishArchive(QStringLiteral("06MAR2018A"),
                   {{QStringLiteral("A.bin"), "new A"}, GetParam().entry, {QStringLiteral("sub/C.dll"), "new C"}});
    // The whole folder, not just the installed files, is compared so that nothing written outside
    // the expected places goes unseen.
    const auto before = snapshot();

    TProgramUpdater updater(setup());
    updater.setShowScreen(false);
    updater.setAction(utDoReleaseUpdate);
    EXPECT_FALSE(updater.RunUpdateAction());
    auto after = snapshot();
    // The downloaded control file and archive are the only files the run may add.
    after.remove(QStringLiteral("program/AutoUpdates.ini"));
    after.remove(QStringLiteral("program/MAVOv7_Updates_06MAR2018A.zip"));
    EXPECT_EQ(after, before);
    const QStringList all = texts(updater);
    EXPECT_EQ(all.filter(QStringLiteral("Entry refused")).size(), 1) << all.join(QLatin1Char('\n')).toStdString();
    // No backing up may start: every entry is checked before any file is touched.
    EXPECT_FALSE(all.contains(QStringLiteral("     Backing Up Files to be Updated")));
    EXPECT_EQ(all.last(), QStringLiteral("UnZipping Downloaded Files ended with <B>Error</B>"));
    EXPECT_EQ(GetIniStr(path(QStringLiteral("Version.ini")), QStringLiteral("VERSION"), QStringLiteral("UpdateNo")),
              QStringLiteral("20180305A"));
}

// Each case puts one bad entry between two good ones, so refusing only that entry would not be
// enough to pass.
INSTANTIATE_TEST_SUITE_P(
    Updater, RefusedEntry,
    ::testing::Values(EntryCase{"ParentFolder", {QStringLiteral("../evil.txt"), "x"}},
                      EntryCase{"ParentFolderInside", {QStringLiteral("sub/../../evil.txt"), "x"}},
                      EntryCase{"ParentFolderWindowsSeparators", {QStringLiteral("sub\\..\\..\\evil.txt"), "x"}},
                      EntryCase{"AbsolutePath", {QStringLiteral("/tmp/evil.txt"), "x"}},
                      EntryCase{"DriveLetter", {QStringLiteral("C:\\evil.txt"), "x"}},
                      EntryCase{"Link", {QStringLiteral("Link.bin"), "/etc/passwd", fakes::ZipEntry::Link}},
                      EntryCase{"ThroughALinkInTheFolder", {QStringLiteral("escape/evil.txt"), "x"}}),
    testing_support::caseName);

TEST_F(UpdaterRun, ACancelDuringTheArchiveDownloadTouchesNothing)
{
    publishControl(QStringLiteral("06MAR2018A"));
    // A 64 KiB file served slowly so that a cancel lands in the middle of the download.
    const QString archive =
        publishArchive(QStringLiteral("06MAR2018A"), {{QStringLiteral("A.bin"), QByteArray(64 * 1024, 'n')}});
    server.setFault(archive, fakes::parseUpdateFault(QStringLiteral("slow:1024:20")));
    const auto before = installedFiles();
    updater = std::make_unique<TProgramUpdater>(setup());
    updater->setShowScreen(false);
    updater->setAction(utDoReleaseUpdate);
    DisplaySpy spy(*updater);
    // Cancels once more than 2048 bytes arrived, well before the end of the 64 KiB.
    spy.onDownloadProgress = [this](qint64 received, qint64) {
        if (received > 2048)
            updater->cancelDownload();
    };
    EXPECT_FALSE(updater->RunUpdateAction());
    const QStringList all = lines();
    EXPECT_EQ(all.mid(all.size() - 2),
              (QStringList{QStringLiteral("Web copying cancelled"),
                           QStringLiteral("Zip File downloading was <B>Cancelled</B> by user")}));
    EXPECT_TRUE(updater->WasCancelled());
    EXPECT_FALSE(updater->ErrorsFound());
    EXPECT_EQ(installedFiles(), before);
    // A cancelled download leaves no partial file under the archive's name.
    EXPECT_FALSE(QFileInfo::exists(path(archive))); // no part of it is left under its name
    EXPECT_EQ(installedNumber(), QStringLiteral("20180305A"));
}

TEST_F(UpdaterRun, ACancelWhileUnpackingPutsTheBackupsBack)
{
    publishControl(QStringLiteral("06MAR2018A"));
    publishStandardArchive(QStringLiteral("06MAR2018A"));
    const auto before = installedFiles();
    updater = std::make_unique<TProgramUpdater>(setup());
    updater->setShowScreen(false);
    updater->setAction(utDoReleaseUpdate);
    DisplaySpy spy(*updater);
    // Cancels as soon as the second file entry is announced, after A.bin was already replaced.
    spy.onLine = [this](const QString& line, int, const QString&) {
        if (line.endsWith(QLatin1String("UnZipping Downloaded File : sub/C.dll")))
            updater->cancel();
    };
    EXPECT_FALSE(updater->RunUpdateAction());
    const QStringList all = lines();
    EXPECT_EQ(all.last(), QStringLiteral("UnZipping Downloaded Files was <B>Cancelled</B> by user"));
    EXPECT_TRUE(
        all.contains(QStringLiteral("Restoring Files due Error/Cancellation") + bold(" Completed successfully")));
    // The backups put the replaced files back exactly as they were.
    EXPECT_EQ(installedFiles(), before);
    EXPECT_EQ(installedNumber(), QStringLiteral("20180305A"));
}

TEST_F(UpdaterRun, ARequestWhileRunningIsRefusedAndLeavesTheRunningFlagsAlone)
{
    publishControl(QStringLiteral("06MAR2018A"));
    const QString archive = publishStandardArchive(QStringLiteral("06MAR2018A"));
    server.setFault(archive, fakes::parseUpdateFault(QStringLiteral("404")));
    updater = std::make_unique<TProgramUpdater>(setup());
    updater->setShowScreen(false);
    updater->setAction(utDoReleaseUpdate);
    // Counts nested attempts so that only the first matching line tries a second run.
    int nested = 0;
    DisplaySpy spy(*updater);
    // The callback runs while the first run is still inside RunUpdateAction, so the nested call
    // must be refused.
    spy.onLine = [&](const QString& line, int, const QString&) {
        // Arrives while the archive's download handles events, after its 404 was reported.
        if (line.contains(QLatin1String("Url (file) not found")) && nested++ == 0) {
            EXPECT_FALSE(updater->RunUpdateAction());
        }
    };
    EXPECT_FALSE(updater->RunUpdateAction());
    // One nested attempt took place, and the outer run still ends with its own download error.
    EXPECT_EQ(nested, 1);
    EXPECT_TRUE(updater->ErrorsFound());
    EXPECT_EQ(lines().last(), QStringLiteral("Zip File downloading ended with <B>Error</B>"));
}

TEST_F(UpdaterRun, AnUpdateNumberThatCannotBeSavedFailsTheRun)
{
    publishControl(QStringLiteral("06MAR2018A"));
    publishStandardArchive(QStringLiteral("06MAR2018A"));
    QFile::remove(path(QStringLiteral("Version.ini")));
    // A folder in place of Version.ini makes saving the number fail after everything else
    // succeeded.
    QDir().mkpath(path(QStringLiteral("Version.ini"))); // a folder where the file should be
    EXPECT_FALSE(run(utDoReleaseUpdate));
    EXPECT_TRUE(updater->ErrorsFound());
    EXPECT_TRUE(updater->errorStr().contains(QLatin1String("Unable to save Update No to Version Ini File : ")));
    EXPECT_EQ(lines().last(), QStringLiteral("Saving Update No to Version Ini File ended with <B>Error</B>"));
}

// ---- Pieces --------------------------------------------------------------------------------

TEST(UpdaterSettings, TheServerComesFromTheProgramFoldersSettingsOrTheDefault)
{
    const QString folder = testing_support::makeTempDir();
    UpdaterSetup setup = UpdaterSetup::fromFolder(folder);
    // A folder given without a trailing slash gets one.
    EXPECT_EQ(setup.programFilesDir, folder + QStringLiteral("/"));
    EXPECT_EQ(setup.serverAddress, defaultUpdateServer());
    EXPECT_TRUE(setup.serverAddress.startsWith(QLatin1String("https://")));
    // The value is written with blanks around it, and the next check expects them gone.
    testing_support::writeFile(folder + QStringLiteral("/mavo.ini"),
                               "[Setup]\r\nAutoUpdatesServer= https://updates.acme.test:8443 \r\n");
    // The same folder given with its slash reads the same settings file.
    setup = UpdaterSetup::fromFolder(folder + QStringLiteral("/"));
    EXPECT_EQ(setup.serverAddress, QStringLiteral("https://updates.acme.test:8443"));
    EXPECT_EQ(TProgramUpdater(setup).htmlUpdatesDirectory(),
              QStringLiteral("https://updates.acme.test:8443/AutoUpdates/Mavo/Updates/"));
}

TEST(UpdateNumbers, FormsAndChecks)
{
    TProgramUpdater updater(UpdaterSetup{QStringLiteral("/prog/"), QStringLiteral("https://h"), 1000});
    // Blanks around the number are dropped before it is turned into the recorded form.
    EXPECT_EQ(updater.FullUpdateNo(QStringLiteral(" 05MAR2018A ")), QStringLiteral("20180305A"));
    // The sortable form is the date alone, which is why a later letter on the same day is not
    // offered as newer.
    EXPECT_EQ(updater.SortableUpdateNo(QStringLiteral("05MAR2018A")), QStringLiteral("20180305"));
    EXPECT_EQ(updater.ZipFileName(QStringLiteral("05MAR2018A")), QStringLiteral("MAVOv7_Updates_05MAR2018A.zip"));
    EXPECT_EQ(updater.FullUpdateNo(QString()), QString());
    // A blank number gives no archive name rather than a name with nothing in it.
    EXPECT_EQ(updater.ZipFileName(QStringLiteral("  ")), QString());
    for (const char* good : {"05MAR2018A", "31dec19999", "01Jan2000z"}) {
        EXPECT_TRUE(TProgramUpdater::isValidUpdateNo(QLatin1String(good))) << good;
    }
    for (const char* bad :
         {"", "05MAR2018", "05MAR2018AB", "5MAR2018AA", "05XYZ2018A", "05MAR2018/", " 05MAR2018A", "05MAR2018."}) {
        EXPECT_FALSE(TProgramUpdater::isValidUpdateNo(QLatin1String(bad))) << bad;
    }
}

TEST(ProgressLines, NormalAndErrorLinesAndTheCollectedErrors)
{
    TProgramUpdater updater(UpdaterSetup{QStringLiteral("/prog/"), QStringLiteral("https://h"), 1000});
    QStringList panels;
    DisplaySpy spy(updater);
    spy.onLine = [&](const QString&, int, const QString& panel) { panels << panel; };
    // Code 0 is a normal line with HTML kept, -1 an error line with its text escaped, any other
    // code an error line with the code appended.
    updater.AddProgressLine(QStringLiteral("Done <B>x</B>"), 0);
    updater.AddProgressLine(QStringLiteral("Bad <name> & co"), -1);
    updater.AddProgressLine(QStringLiteral("Coded"), 7);
    const QString head = QStringLiteral("<FONT color=\"#FF0000\"><B>Error: </B></FONT><FONT color=\"#000000\">");
    EXPECT_EQ(
        updater.progressLines(),
        (QStringList{QStringLiteral("<IMG src=\"idx:1\" > Done <B>x</B>"),
                     QStringLiteral("<IMG src=\"idx:0\" >") + head + QStringLiteral("Bad &lt;name&gt; &amp; co</FONT>"),
                     QStringLiteral("<IMG src=\"idx:0\" >") + head + QStringLiteral("Coded (Error Code : 7)</FONT>")}));
    // The panel gets nothing for a normal line and the error's body for an error line.
    EXPECT_EQ(panels, (QStringList{QString(), head + QStringLiteral("Bad &lt;name&gt; &amp; co</FONT>"),
                                   head + QStringLiteral("Coded (Error Code : 7)</FONT>")}));
    // Collected errors keep the unescaped text and the appended code.
    EXPECT_EQ(updater.errorStr(), QStringLiteral("\r  -Bad <name> & co\r  -Coded (Error Code : 7)"));
}

TEST(ArchiveFailures, ClassesHaveTheirTexts)
{
    EXPECT_EQ(AbbreviaErrorText(ecInOutError, 0), QStringLiteral("I/O error"));
    EXPECT_EQ(AbbreviaErrorText(ecFilerError, 0), QStringLiteral("Filer Error"));
    EXPECT_EQ(AbbreviaErrorText(ecFileCreateError, 0), QStringLiteral("File Create Error (possibly file in use)"));
    EXPECT_EQ(AbbreviaErrorText(ecFileOpenError, 0), QStringLiteral("File Open Error"));
    EXPECT_EQ(AbbreviaErrorText(ecCabError, 0), QStringLiteral("Cab Error"));
    EXPECT_EQ(AbbreviaErrorText(ecOther, 0), QStringLiteral("Other Error"));
    // A class with no text of its own gives the unknown text whatever the second value is.
    EXPECT_EQ(AbbreviaErrorText(9, 0), QStringLiteral("Unknown Abbrevia error"));
    // This is the text the web page case expects when the archive is no zip.
    EXPECT_EQ(AbbreviaErrorText(ecAbbrevia, 19), QStringLiteral("Not a zip archive"));
}

} // namespace
