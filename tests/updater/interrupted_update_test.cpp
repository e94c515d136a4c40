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

// Turns a map of file names to states into one "name: state" line per file, in the map's key
// order. A comparison of two such texts then shows in its failure message which file changed.
std::string listed(const QMap<QString, QString>& states)
{
    std::string text;
    for (auto it = states.begin(); it != states.end(); ++it)
        text += it.key().toStdString() + ": " + it.value().toStdString() + "\n";
    return text;
}

// Each call to run builds a new updater from setup(), as a new program start would. The updater is
// kept afterwards so that its progress lines and error can be inspected.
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

// Checks the order of steps in a release update. The record is written before any file is backed
// up, and it is removed, along with the lock, once the update is complete.
TEST_F(InterruptedUpdate, TheRecordIsOnDiskBeforeTheFirstBackupAndGoesWhenTheUpdateIsComplete)
{
    // A backup left by an earlier update. The observer checks below that it is gone by the time
    // the record is written.
    writeFile(path(QStringLiteral("A.bin.upd_bak")), "left by an earlier update");
    publishControl(kRelease);
    publishStandardArchive(kRelease);
    updater = std::make_unique<TProgramUpdater>(setup());
    updater->setShowScreen(false);
    updater->setAction(utDoReleaseUpdate);
    QJsonObject recorded;
    bool oldBackupGone = false;
    QStringList recordAtEachBackup;
    // The lambda captures these locals by reference. They live until the end of the test, so they
    // outlive RunUpdateAction, which calls the observer.
    updater->setStepObserver([&](UpdateStep step, const QString& file) {
        if (step == UpdateStep::Recorded) {
            // Reads the record at the moment it is written, before any file is replaced.
            recorded = QJsonDocument::fromJson(readFile(recordFile())).object();
            oldBackupGone = !QFileInfo::exists(path(QStringLiteral("A.bin.upd_bak")));
        }
        // A backup is listed only if the record already exists when it is made. The comparison
        // below then shows that every backup came after the record.
        if (step == UpdateStep::BackedUp && QFileInfo::exists(recordFile()))
            recordAtEachBackup.append(QFileInfo(file).fileName());
    });

    EXPECT_TRUE(updater->RunUpdateAction());
    // Compact output of a QJsonObject puts its keys in sorted order. The record names the archive,
    // the files backed up (with their relative paths) and the files the update adds.
    EXPECT_EQ(QJsonDocument(recorded).toJson(QJsonDocument::Compact),
              R"({"added":["New.txt"],"archive":"MAVOv7_Updates_06MAR2018A.zip","backedUp":["A.bin","sub/C.dll"]})");
    EXPECT_TRUE(oldBackupGone);
    // fileName() drops the folder, so "sub/C.dll" shows up as "C.dll".
    EXPECT_EQ(recordAtEachBackup, (QStringList{QStringLiteral("A.bin"), QStringLiteral("C.dll")}));
    EXPECT_FALSE(QFileInfo::exists(recordFile()));
    EXPECT_FALSE(QFileInfo::exists(path(kUpdateLockName)));
    // The backup now holds the old A.bin from this update, not the leftover text written at the
    // start.
    EXPECT_EQ(readFile(path(QStringLiteral("A.bin.upd_bak"))), "old A"); // the old backup was replaced
}

TEST_F(InterruptedUpdate, ACheckPutsTheFilesBackFirstAndGoesOn)
{
    // Taken before leaveInterruptedUpdate, so this is the folder as it stood before the
    // interrupted update.
    const auto before = installedStates();
    leaveInterruptedUpdate();
    publishControl(kRelease);

    EXPECT_TRUE(run(utCheckForUpdates));
    EXPECT_EQ(listed(installedStates()), listed(before));
    // The restore runs first, as its own section of six lines with an indented heading, all marked
    // done.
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
    // The error names the file that could not be deleted.
    EXPECT_EQ(updater->errorStr(), QStringLiteral("\r  -Unable to delete file to restore backup : ") + path("A.bin"));
    // The last two lines report the failed restore and the refusal to update, naming the record
    // that was kept.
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
    // A.bin's backup is the only old copy, so it must survive the failed restore. The other
    // backed-up file is still put back.
    EXPECT_EQ(readFile(path(QStringLiteral("A.bin.upd_bak"))), "old A"); // the only good copy stays
    EXPECT_EQ(readFile(path(QStringLiteral("sub/C.dll"))), "old C");     // the others came back

    // A second try while the file is still in the way: the same, and the backup still there.
    EXPECT_FALSE(run(utDoReleaseUpdate));
    EXPECT_EQ(readFile(path(QStringLiteral("A.bin.upd_bak"))), "old A");

    // Once it is out of the way, the files come back and the update runs.
    ASSERT_TRUE(QDir(path(QStringLiteral("A.bin"))).removeRecursively());
    // A check alone finishes the restore. The release update that follows then replaces A.bin and
    // backs it up again.
    EXPECT_TRUE(run(utCheckForUpdates));
    EXPECT_EQ(listed(installedStates()), listed(before));
    EXPECT_TRUE(run(utDoReleaseUpdate));
    EXPECT_EQ(readFile(path(QStringLiteral("A.bin"))), "new A 06MAR2018A");
    EXPECT_EQ(readFile(path(QStringLiteral("A.bin.upd_bak"))), "old A");
}

// A record that cannot be trusted stops every check and update, and nothing is touched.
struct BadRecordCase {
    // The case name, the raw bytes written as the record file, and the reason expected in the
    // error's parentheses.
    const char* name;
    QByteArray record;
    const char* reason;
};

class BadRecord : public ::testing::WithParamInterface<BadRecordCase>, public InterruptedUpdate {};

TEST_P(BadRecord, StopsTheRunAndTouchesNothing)
{
    const BadRecordCase& c = GetParam();
    // The "outside" link points out of the program folder to the temporary folder. Only the
    // ANameThroughALinkOut case uses it, but every case creates it.
    ASSERT_TRUE(QFile::link(QDir::tempPath(), path(QStringLiteral("outside"))));
    // A backup that a restore would act on. The snapshot taken below includes it, so the test also
    // checks that it stays.
    writeFile(path(QStringLiteral("A.bin.upd_bak")), "an old backup");
    writeFile(recordFile(), c.record);
    publishControl(kRelease);
    publishStandardArchive(kRelease);
    const auto before = installedStates();

    EXPECT_FALSE(run(utDoReleaseUpdate));
    EXPECT_EQ(listed(installedStates()), listed(before));
    // The error quotes the record path and, in parentheses, the reason the record was refused.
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
    // A.bin already exists from the fixture. Files such as Café.dll and MAVO are created here so
    // that each case has an old copy to back up.
    const QString file = QString::fromUtf8(c.file);
    if (!QFileInfo::exists(path(file)))
        writeFile(path(file), "old " + QByteArray(c.file));
    // A link in the program folder to the folder itself: a second name of each of its files.
    ASSERT_TRUE(QFile::link(QStringLiteral("."), path(QStringLiteral("here"))));
    const auto before = installedStates();
    // This rename and the optional half-written new file imitate an update that stopped after
    // backing up the file.
    ASSERT_TRUE(QFile::rename(path(file), path(file + QStringLiteral(".upd_bak"))));
    if (c.newFileThere)
        writeFile(path(file), "new, half of it");
    // A second file backed up and named only once, so the record also has a plain entry to
    // restore.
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
    // Exactly one warning line is expected. It is the "twice" form when the names differ only in
    // spelling, and the "put back already" form when the second name reaches the file through the
    // link.
    EXPECT_EQ(lines().filter(QStringLiteral("twice")) + lines().filter(QStringLiteral("put back already")),
              QStringList{kFailedMark + QString::fromUtf8(c.line).arg(dir)});
    // The first run removed the record, so the next start reports no earlier update.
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
                       "%1here/A.bin is a file put back already"},
        TwiceNamedCase{"DecomposedFirstOfAFileStoredComposed",
                       "Caf\u00e9.dll",
                       {QStringLiteral("Cafe\u0301.dll"), QStringLiteral("Caf\u00e9.dll")},
                       true,
                       "The record names the file %1Caf\u00e9.dll twice (\"Cafe\u0301.dll\" and \"Caf\u00e9.dll\"): it "
                       "is put back once"},
        TwiceNamedCase{"DecomposedFirstBeforeTheNewFileWasWritten",
                       "Caf\u00e9.dll",
                       {QStringLiteral("Cafe\u0301.dll"), QStringLiteral("Caf\u00e9.dll")},
                       false,
                       "The record names the file %1Caf\u00e9.dll twice (\"Cafe\u0301.dll\" and \"Caf\u00e9.dll\"): it "
                       "is put back once"},
        TwiceNamedCase{"WithATrailingSlash",
                       "A.bin",
                       {QStringLiteral("A.bin"), QStringLiteral("A.bin/")},
                       true,
                       "The record names the file %1A.bin twice (\"A.bin\" and \"A.bin/\"): it is put back once"},
        TwiceNamedCase{"WithATrailingSlashFirst",
                       "MAVO",
                       {QStringLiteral("MAVO/"), QStringLiteral("MAVO")},
                       true,
                       "The record names the file %1MAVO twice (\"MAVO/\" and \"MAVO\"): it is put back once"}),
    testing_support::caseName);

// A name recorded in other letters or in the other form of its accents than the folder stores
// the file in finds that file, whether the update had begun to write the new file or not.
struct OtherSpellingCase {
    const char* name;
    const char* file;   // as the folder stores it
    const char* record; // as the record names it
    bool newFileThere;
};

// Each case stores the file under one spelling and records it under another.
class RecordedInAnotherSpelling : public ::testing::WithParamInterface<OtherSpellingCase>, public InterruptedUpdate {};

TEST_P(RecordedInAnotherSpelling, FindsTheFileAndPutsItBack)
{
    const OtherSpellingCase& c = GetParam();
    const QString file = QString::fromUtf8(c.file);
    writeFile(path(file), "old " + QByteArray(c.file));
    const auto before = installedStates();
    ASSERT_TRUE(QFile::rename(path(file), path(file + QStringLiteral(".upd_bak"))));
    if (c.newFileThere)
        writeFile(path(file), "new, half of it");
    QString error;
    // The record names only the other spelling as backed up and adds nothing.
    ASSERT_TRUE(writeUpdateRecord(
        dir, UpdateRecord{QStringLiteral("MAVOv7_Updates_06MAR2018A.zip"), {QString::fromUtf8(c.record)}, {}}, &error))
        << error.toStdString();
    publishControl(kRelease);

    EXPECT_TRUE(run(utCheckForUpdates)) << updater->errorStr().toStdString();
    EXPECT_EQ(listed(installedStates()), listed(before));
    EXPECT_FALSE(QFileInfo::exists(recordFile()));
    // No line may carry the failure mark. If one does, every progress line is printed.
    EXPECT_TRUE(lines().filter(kFailedMark).isEmpty()) << lines().join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Updater, RecordedInAnotherSpelling,
    ::testing::Values(
        OtherSpellingCase{"DecomposedOfComposed", "Caf\u00e9.dll", "Cafe\u0301.dll", true},
        OtherSpellingCase{"DecomposedOfComposedBeforeTheNewFile", "Caf\u00e9.dll", "Cafe\u0301.dll", false},
        OtherSpellingCase{"ComposedOfDecomposed", "Cafe\u0301.dll", "Caf\u00e9.dll", true},
        OtherSpellingCase{"ComposedOfDecomposedBeforeTheNewFile", "Cafe\u0301.dll", "Caf\u00e9.dll", false},
        OtherSpellingCase{"DecomposedInOtherLetters", "Caf\u00e9.dll", "CAFE\u0301.DLL", true},
        OtherSpellingCase{"InASubFolderOfOtherLetters", "sub/Caf\u00e9.dll", "SUB/Cafe\u0301.dll", false},
        OtherSpellingCase{"WithATrailingSlash", "A.bin", "A.bin/", true}),
    testing_support::caseName);

// A record that names far more files than the folder holds is settled at once: the files whose
// backups are there come back, and what else it names is counted, not listed line by line.
struct LargeRecordCase {
    // The case name, a function that builds the extra names and the expected failure-marked lines
    // in order.
    const char* name;
    QStringList (*names)(); // what the record names besides "A.bin" and "sub/C.dll"
    QStringList warnings;   // the lines with the failure mark, %1 the program folder
};

constexpr int kManyNames = 100000;

// Spreads the names over lib0 to lib99 by i % 100. For example, i = 101 gives "lib1/n101.dll".
// None of these files or their backups exist.
QStringList absentNames()
{
    QStringList names;
    for (int i = 0; i < kManyNames; ++i)
        names.append(QStringLiteral("lib%1/n%2.dll").arg(i % 100).arg(i));
    return names;
}

// Together with the "A.bin" the record names first, this gives 100001 names of one file, or 100000
// repeats. Ten are listed, and the remaining 99990 are counted in one line.
QStringList repeatedNames()
{
    return QStringList(kManyNames, QStringLiteral("A.bin"));
}

// Names A.bin through the "here" link 1 to 20 times over. Ten of these are listed, and the other
// ten are counted in the summary line, which comes first.
QStringList namesThroughLinks()
{
    QStringList names;
    for (int depth = 1; depth <= 20; ++depth)
        names.append(QStringLiteral("here/").repeated(depth) + QStringLiteral("A.bin"));
    return names;
}

// The first name is 5000 characters long. The second is 3000 copies of "y/" plus "z", 6001
// characters. The warning quotes the first 200 characters of each.
QStringList overlongNames()
{
    return {QStringLiteral("x").repeated(5000), QStringLiteral("y/").repeated(3000) + QStringLiteral("z")};
}

QStringList repeatedLines(const QString& line, int times)
{
    return QStringList(times, line);
}

class LargeRecord : public ::testing::WithParamInterface<LargeRecordCase>, public InterruptedUpdate {};

TEST_P(LargeRecord, IsSettledWithOneLineForWhatItNamesBeyondTheFolder)
{
    const LargeRecordCase& c = GetParam();
    // Needed by the names that go through links, and made in every case.
    ASSERT_TRUE(QFile::link(QStringLiteral("."), path(QStringLiteral("here"))));
    const auto before = installedStates();
    leaveInterruptedUpdate();
    QString error;
    // Replaces the record that leaveInterruptedUpdate left with one that adds the case's extra
    // names after the two real backups.
    ASSERT_TRUE(
        writeUpdateRecord(dir,
                          UpdateRecord{QStringLiteral("MAVOv7_Updates_06MAR2018A.zip"),
                                       QStringList{QStringLiteral("A.bin"), QStringLiteral("sub/C.dll")} + c.names(),
                                       {QStringLiteral("New.txt")}},
                          &error))
        << error.toStdString();
    publishControl(kRelease);

    // The error could quote very many names, so only its first 1000 characters go into the failure
    // message.
    EXPECT_TRUE(run(utCheckForUpdates)) << updater->errorStr().left(1000).toStdString();
    EXPECT_EQ(listed(installedStates()), listed(before));
    EXPECT_FALSE(QFileInfo::exists(recordFile()));
    QStringList expected;
    for (const QString& line : c.warnings)
        expected.append(kFailedMark + QString(line).replace(QStringLiteral("%1"), dir));
    EXPECT_EQ(lines().filter(kFailedMark), expected);
    // Fewer than 40 lines in all shows that the extra names were counted, not listed one per line.
    EXPECT_LT(lines().size(), 40);
}

INSTANTIATE_TEST_SUITE_P(
    Updater, LargeRecord,
    ::testing::Values(
        LargeRecordCase{"OfFilesNeitherThereNorBackedUp",
                        absentNames,
                        {QStringLiteral("100000 files the record names are neither in the program folder nor under "
                                        "their backup names (\"lib0/n0.dll\", \"lib1/n1.dll\", \"lib2/n2.dll\", ...): "
                                        "there is nothing to put back for them")}},
        LargeRecordCase{"OfOneFileOverAndOverAgain", repeatedNames,
                        repeatedLines(QStringLiteral("The record names the file %1A.bin twice (\"A.bin\" and "
                                                     "\"A.bin\"): it is put back once"),
                                      10)
                            + QStringList{QStringLiteral("The record names 99990 more files twice: each is put back "
                                                         "once")}},
        LargeRecordCase{"OfOneFileThroughLinksOverAndOverAgain", namesThroughLinks,
                        QStringList{QStringLiteral("The record names 10 more files through links to files it names "
                                                   "already: each is put back once")}
                            +
                            [] {
                                QStringList lines;
                                for (int depth = 1; depth <= 10; ++depth)
                                    lines.append(QStringLiteral("%1") + QStringLiteral("here/").repeated(depth)
                                                 + QStringLiteral("A.bin is a file put back already"));
                                return lines;
                            }()},
        LargeRecordCase{"OfNamesTooLongForAPath",
                        overlongNames,
                        {QStringLiteral("2 files the record names are neither in the program folder nor under their "
                                        "backup names (\"%1... (5000 characters)\", \"%2... (6001 characters)\"): "
                                        "there is nothing to put back for them")
                             .arg(QStringLiteral("x").repeated(200), QStringLiteral("y/").repeated(100))}}),
    testing_support::caseName);

// A record whose names lead through more folders than the restore reads (by links in the
// folder) is refused before anything changes; the backups stay.
TEST_F(InterruptedUpdate, ARecordLeadingThroughTooManyFoldersIsRefusedAndTouchesNothing)
{
    // Two links to the folder itself. Each can be followed again inside the other, so any chain of
    // them still reaches the program folder.
    ASSERT_TRUE(QFile::link(QStringLiteral("."), path(QStringLiteral("l0"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("."), path(QStringLiteral("l1"))));
    leaveInterruptedUpdate();
    QStringList names{QStringLiteral("A.bin"), QStringLiteral("sub/C.dll")};
    // Every path of 13 links is a folder of its own to the restore: 8192 of them.
    for (int bits = 0; bits < 8192; ++bits) {
        QString name;
        for (int i = 0; i < 13; ++i)
            name += (bits >> i & 1) ? QStringLiteral("l1/") : QStringLiteral("l0/");
        names.append(name + QStringLiteral("x"));
    }
    QString error;
    ASSERT_TRUE(
        writeUpdateRecord(dir, UpdateRecord{QStringLiteral("MAVOv7_Updates_06MAR2018A.zip"), names, {}}, &error))
        << error.toStdString();
    publishControl(kRelease);
    // Taken after the interrupted update is left in place, so the check below must change nothing
    // at all.
    const auto before = installedStates();

    EXPECT_FALSE(run(utCheckForUpdates));
    EXPECT_EQ(listed(installedStates()), listed(before));
    EXPECT_EQ(updater->errorStr(),
              QStringLiteral("\r  -The record of an interrupted update cannot be read : %1 (its names "
                             "lead through more than 4096 folders)")
                  .arg(recordFile()));
    EXPECT_TRUE(QFileInfo::exists(recordFile()));
    EXPECT_TRUE(server.paths().isEmpty());
}

// Another updater at work on the folder keeps this one's update, and its restore, out.
TEST_F(InterruptedUpdate, AnotherUpdaterAtWorkKeepsTheUpdateAndTheRestoreOut)
{
    publishControl(kRelease);
    publishStandardArchive(kRelease);
    // Holds the folder's lock as another updater would, until release is called.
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
    // With no interrupted update to restore, a check touches no file, so the lock does not stop
    // it.
    EXPECT_TRUE(run(utCheckForUpdates)); // a check changes no file: it needs no lock

    leaveInterruptedUpdate(); // the other updater's work, as far as this one can tell
    before = installedStates();
    // With a record present, the check would have to restore files, which needs the lock, so it is
    // refused.
    EXPECT_FALSE(run(utCheckForUpdates));
    EXPECT_EQ(updater->errorStr(), refusal);
    EXPECT_EQ(listed(installedStates()), listed(before));

    other.release();
    EXPECT_FALSE(QFileInfo::exists(path(kUpdateLockName)));
    // Once the lock is released, the release update runs, restoring first and then replacing
    // A.bin.
    EXPECT_TRUE(run(utDoReleaseUpdate));
    EXPECT_EQ(readFile(path(QStringLiteral("A.bin.upd_bak"))), "old A");
}

} // namespace
