// The record of an update in progress and what the updater does with the record of one that
// was interrupted: every installed file's hash and mode compared before and after. (Updates
// killed by a signal at chosen moments: updater_process_test.cpp.)
#include "tests/support/case_names.h"
#include "tests/support/test_support.h"
#include "tests/updater/updater_fixture.h"
#include "updater/update_record.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

using testing_support::readFile;
using testing_support::writeFile;

namespace {

// Rows of the case tables show by their names in failure messages.
using testing_support::PrintTo;

std::string listed(const QMap<QString, QString>& states)
{
    std::string text;
    for (auto it = states.begin(); it != states.end(); ++it)
        text += it.key().toStdString() + ": " + it.value().toStdString() + "\n";
    return text;
}

struct InterruptedUpdate : ::testing::Test, UpdaterFixture {
    bool run(TAutoUpdateAction action)
    {
        updater = std::make_unique<TProgramUpdater>(setup());
        updater->setShowScreen(false);
        updater->setAction(action);
        return updater->RunUpdateAction();
    }
    QStringList lines() const { return updater->progressLines(); }
    QString recordFile() const { return path(kUpdateRecordName); }

    std::unique_ptr<TProgramUpdater> updater;
};

TEST_F(InterruptedUpdate, TheRecordIsOnDiskBeforeTheFirstBackupAndGoesWhenTheUpdateIsComplete)
{
    writeFile(path(QStringLiteral("A.bin.upd_bak")), "left by an earlier update");
    publishControl(kRelease);
    publishStandardArchive(kRelease);
    updater = std::make_unique<TProgramUpdater>(setup());
    updater->setShowScreen(false);
    updater->setAction(utDoReleaseUpdate);
    QJsonObject recorded;
    bool oldBackupGone = false;
    QStringList recordAtEachBackup;
    updater->setStepObserver([&](UpdateStep step, const QString& file) {
        if (step == UpdateStep::Recorded) {
            recorded = QJsonDocument::fromJson(readFile(recordFile())).object();
            oldBackupGone = !QFileInfo::exists(path(QStringLiteral("A.bin.upd_bak")));
        }
        if (step == UpdateStep::BackedUp && QFileInfo::exists(recordFile()))
            recordAtEachBackup.append(QFileInfo(file).fileName());
    });

    EXPECT_TRUE(updater->RunUpdateAction());
    EXPECT_EQ(QJsonDocument(recorded).toJson(QJsonDocument::Compact),
              R"({"added":["New.txt"],"archive":"MAVOv7_Updates_06MAR2018A.zip","backedUp":["A.bin","sub/C.dll"]})");
    EXPECT_TRUE(oldBackupGone);
    EXPECT_EQ(recordAtEachBackup, (QStringList{QStringLiteral("A.bin"), QStringLiteral("C.dll")}));
    EXPECT_FALSE(QFileInfo::exists(recordFile()));
    EXPECT_FALSE(QFileInfo::exists(path(kUpdateLockName)));
    EXPECT_EQ(readFile(path(QStringLiteral("A.bin.upd_bak"))), "old A"); // the old backup was replaced
}

TEST_F(InterruptedUpdate, ACheckPutsTheFilesBackFirstAndGoesOn)
{
    const auto before = installedStates();
    leaveInterruptedUpdate();
    publishControl(kRelease);

    EXPECT_TRUE(run(utCheckForUpdates));
    EXPECT_EQ(listed(installedStates()), listed(before));
    EXPECT_EQ(
        lines().mid(0, 6),
        (QStringList{kDoneMark + QStringLiteral("---------------------------"),
                     kDoneMark + QStringLiteral("An earlier update did not finish: MAVOv7_Updates_06MAR2018A.zip"),
                     kDoneMark + QStringLiteral("     ---------------------------"),
                     kDoneMark + QStringLiteral("     Restoring Files of an Interrupted Update"),
                     kDoneMark
                         + QStringLiteral("Restoring Files of an Interrupted Update<B> Completed "
                                          "successfully</B>"),
                     kDoneMark + QStringLiteral("---------------------------")}));
    EXPECT_EQ(lines().at(6), kDoneMark + QStringLiteral("Getting Update No from Version Ini File"));
    EXPECT_EQ(updater->updatesTypeAvailable(), uaReleaseUpdate);
}

TEST_F(InterruptedUpdate, AFileThatCannotBePutBackIsNamedAndNoUpdateRunsUntilItIs)
{
    const auto before = installedStates();
    leaveInterruptedUpdate();
    // The new A.bin is a folder with a file in it: the restore cannot delete it.
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("A.bin"))));
    writeFile(path(QStringLiteral("A.bin/inner")), "in the way");
    publishControl(kRelease);
    publishStandardArchive(kRelease);

    EXPECT_FALSE(run(utDoReleaseUpdate));
    EXPECT_TRUE(updater->ErrorsFound());
    EXPECT_EQ(updater->errorStr(), QStringLiteral("\r  -Unable to delete file to restore backup : ") + path("A.bin"));
    EXPECT_EQ(lines().mid(lines().size() - 2),
              (QStringList{kFailedMark
                               + QStringLiteral("Restoring Files of an Interrupted Update ended with "
                                                "<B>Error</B>"),
                           kFailedMark
                               + QStringLiteral("No update runs until every file of the interrupted update "
                                                "is back (its record is kept: %1)")
                                     .arg(recordFile())}));
    EXPECT_TRUE(server.paths().isEmpty()); // nothing was fetched
    EXPECT_TRUE(QFileInfo::exists(recordFile()));
    EXPECT_EQ(readFile(path(QStringLiteral("A.bin.upd_bak"))), "old A"); // the only good copy stays
    EXPECT_EQ(readFile(path(QStringLiteral("sub/C.dll"))), "old C");     // the others came back

    // A second try while the file is still in the way: the same, and the backup still there.
    EXPECT_FALSE(run(utDoReleaseUpdate));
    EXPECT_EQ(readFile(path(QStringLiteral("A.bin.upd_bak"))), "old A");

    // Once it is out of the way, the files come back and the update runs.
    ASSERT_TRUE(QDir(path(QStringLiteral("A.bin"))).removeRecursively());
    EXPECT_TRUE(run(utCheckForUpdates));
    EXPECT_EQ(listed(installedStates()), listed(before));
    EXPECT_TRUE(run(utDoReleaseUpdate));
    EXPECT_EQ(readFile(path(QStringLiteral("A.bin"))), "new A 06MAR2018A");
    EXPECT_EQ(readFile(path(QStringLiteral("A.bin.upd_bak"))), "old A");
}

// A record that cannot be trusted stops every check and update, and nothing is touched.
struct BadRecordCase {
    const char* name;
    QByteArray record;
    const char* reason;
};

class BadRecord : public ::testing::WithParamInterface<BadRecordCase>, public InterruptedUpdate {};

TEST_P(BadRecord, StopsTheRunAndTouchesNothing)
{
    const BadRecordCase& c = GetParam();
    ASSERT_TRUE(QFile::link(QDir::tempPath(), path(QStringLiteral("outside"))));
    writeFile(path(QStringLiteral("A.bin.upd_bak")), "an old backup");
    writeFile(recordFile(), c.record);
    publishControl(kRelease);
    publishStandardArchive(kRelease);
    const auto before = installedStates();

    EXPECT_FALSE(run(utDoReleaseUpdate));
    EXPECT_EQ(listed(installedStates()), listed(before));
    EXPECT_EQ(updater->errorStr(), QStringLiteral("\r  -The record of an interrupted update cannot be read : %1 (%2)")
                                       .arg(recordFile(), QLatin1String(c.reason)));
    EXPECT_TRUE(server.paths().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Updater, BadRecord,
    ::testing::Values(
        BadRecordCase{"NotJson", "garbage", "it is not a record of files (illegal value)"},
        BadRecordCase{"NoLists", R"({"archive":"x.zip"})", "it is not a record of files"},
        BadRecordCase{"ANameThatIsNoText", R"({"archive":"x.zip","backedUp":[1],"added":[]})",
                      "it is not a record of files"},
        BadRecordCase{"ANameThatLeavesTheFolder", R"({"archive":"x.zip","backedUp":["../A.bin"],"added":[]})",
                      "it names the file \"../A.bin\", which is not a file of the program folder"},
        BadRecordCase{"AnAbsoluteName", R"({"archive":"x.zip","backedUp":["/etc/passwd"],"added":[]})",
                      "it names the file \"/etc/passwd\", which is not a file of the program folder"},
        BadRecordCase{"ANameThroughALinkOut", R"({"archive":"x.zip","backedUp":[],"added":["outside/x"]})",
                      "it names the file \"outside/x\", which is not a file of the program folder"},
        BadRecordCase{"TooLarge", QByteArray(kMaxUpdateRecordBytes + 1, ' '), "it is larger than 33554432 bytes"}),
    testing_support::caseName);

// A record that names one file twice puts it back once: a second restore of the file would
// delete the old file the first put back, and leave neither the old program nor the new one.
struct TwiceNamedCase {
    const char* name;
    const char* file;  // the file named twice (made before the update when not there)
    QStringList names; // how the record names it
    bool newFileThere; // the update had begun to write the new file
    const char* line;  // the warning, %1 the program folder
};

class TwiceNamedFile : public ::testing::WithParamInterface<TwiceNamedCase>, public InterruptedUpdate {};

TEST_P(TwiceNamedFile, IsPutBackOnceAllKeepTheirOldBytes)
{
    const TwiceNamedCase& c = GetParam();
    const QString file = QString::fromUtf8(c.file);
    if (!QFileInfo::exists(path(file)))
        writeFile(path(file), "old " + QByteArray(c.file));
    // A link in the program folder to the folder itself: a second name of each of its files.
    ASSERT_TRUE(QFile::link(QStringLiteral("."), path(QStringLiteral("here"))));
    const auto before = installedStates();
    ASSERT_TRUE(QFile::rename(path(file), path(file + QStringLiteral(".upd_bak"))));
    if (c.newFileThere)
        writeFile(path(file), "new, half of it");
    ASSERT_TRUE(QFile::rename(path(QStringLiteral("sub/C.dll")), path(QStringLiteral("sub/C.dll.upd_bak"))));
    QString error;
    ASSERT_TRUE(writeUpdateRecord(dir,
                                  UpdateRecord{QStringLiteral("MAVOv7_Updates_06MAR2018A.zip"),
                                               c.names + QStringList{QStringLiteral("sub/C.dll")},
                                               {QStringLiteral("New.txt")}},
                                  &error))
        << error.toStdString();
    publishControl(kRelease);

    EXPECT_TRUE(run(utCheckForUpdates)) << updater->errorStr().toStdString();
    EXPECT_EQ(listed(installedStates()), listed(before));
    EXPECT_FALSE(QFileInfo::exists(recordFile()));
    EXPECT_EQ(lines().filter(QStringLiteral("twice")) + lines().filter(QStringLiteral("put back already")),
              QStringList{kFailedMark + QString::fromUtf8(c.line).arg(dir)});
    EXPECT_TRUE(run(utCheckForUpdates)); // and the next start finds nothing to put back
    EXPECT_TRUE(lines().filter(QStringLiteral("An earlier update")).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Updater, TwiceNamedFile,
    ::testing::Values(
        TwiceNamedCase{"Exactly",
                       "A.bin",
                       {QStringLiteral("A.bin"), QStringLiteral("A.bin")},
                       true,
                       "The record names the file %1A.bin twice (\"A.bin\" and \"A.bin\"): it is put back once"},
        TwiceNamedCase{"InOtherLetters",
                       "A.bin",
                       {QStringLiteral("a.BIN"), QStringLiteral("A.bin")},
                       true,
                       "The record names the file %1A.bin twice (\"a.BIN\" and \"A.bin\"): it is put back once"},
        TwiceNamedCase{"InOtherLettersBeforeTheNewFileWasWritten",
                       "A.bin",
                       {QStringLiteral("a.BIN"), QStringLiteral("A.bin")},
                       false,
                       "The record names the file %1A.bin twice (\"a.BIN\" and \"A.bin\"): it is put back once"},
        TwiceNamedCase{"InOtherLettersSecondBeforeTheNewFileWasWritten",
                       "A.bin",
                       {QStringLiteral("A.bin"), QStringLiteral("a.bin")},
                       false,
                       "The record names the file %1A.bin twice (\"A.bin\" and \"a.bin\"): it is put back once"},
        TwiceNamedCase{
            "WithAccentsComposedAndNot",
            "Caf\u00e9.dll",
            {QStringLiteral("Caf\u00e9.dll"), QStringLiteral("Cafe\u0301.dll")},
            true,
            "The record names the file %1Caf\u00e9.dll twice (\"Caf\u00e9.dll\" and \"Cafe\u0301.dll\"): it is "
            "put back once"},
        TwiceNamedCase{"ThroughALinkToTheFolder",
                       "A.bin",
                       {QStringLiteral("A.bin"), QStringLiteral("here/A.bin")},
                       true,
                       "%1here/A.bin is a file put back already"}),
    testing_support::caseName);

// Another updater at work on the folder keeps this one's update, and its restore, out.
TEST_F(InterruptedUpdate, AnotherUpdaterAtWorkKeepsTheUpdateAndTheRestoreOut)
{
    publishControl(kRelease);
    publishStandardArchive(kRelease);
    UpdateLock other;
    QString error;
    ASSERT_TRUE(other.acquire(dir, &error)) << error.toStdString();
    const QString refusal = QStringLiteral("\r  -Unable to lock the program folder for the update : another program is "
                                           "updating the program folder (lock file %1)")
                                .arg(path(kUpdateLockName));
    auto before = installedStates();

    EXPECT_FALSE(run(utDoReleaseUpdate));
    EXPECT_EQ(updater->errorStr(), refusal);
    EXPECT_EQ(listed(installedStates()), listed(before));
    EXPECT_TRUE(run(utCheckForUpdates)); // a check changes no file: it needs no lock

    leaveInterruptedUpdate(); // the other updater's work, as far as this one can tell
    before = installedStates();
    EXPECT_FALSE(run(utCheckForUpdates));
    EXPECT_EQ(updater->errorStr(), refusal);
    EXPECT_EQ(listed(installedStates()), listed(before));

    other.release();
    EXPECT_FALSE(QFileInfo::exists(path(kUpdateLockName)));
    EXPECT_TRUE(run(utDoReleaseUpdate));
    EXPECT_EQ(readFile(path(QStringLiteral("A.bin.upd_bak"))), "old A");
}

} // namespace
