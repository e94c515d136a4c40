// What no archive or update server can do to an installation: each case runs the updater
// against the loopback update server and compares every installed file's hash and mode (and
// every folder's) before and after.
#include "tests/support/case_names.h"
#include "tests/support/disk_calls.h"
#include "tests/support/test_support.h"
#include "tests/updater/display_spy.h"
#include "tests/updater/updater_fixture.h"
#include "updater/html_routines.h"
#include "updater/update_record.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <optional>

#include <sys/stat.h>

using testing_support::modeOf;
using testing_support::readFile;

namespace {

// Rows of the case tables show by their names in failure messages.
using testing_support::PrintTo;

QString joined(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n'));
}

// A program folder and a server, and the updater's last run.
struct HostileUpdate : UpdaterFixture {
    bool runUpdate()
    {
        updater = std::make_unique<TProgramUpdater>(setup());
        updater->setShowScreen(false);
        updater->setAction(utDoReleaseUpdate);
        return updater->RunUpdateAction();
    }
    QStringList lines() const { return updater->progressLines(); }
    // The lines that hold `text`.
    QStringList linesWith(const QString& text) const { return lines().filter(text); }

    std::unique_ptr<TProgramUpdater> updater;
};

// ---- Archives refused as a whole before anything is backed up --------------------------------

struct RefusedCase {
    const char* name;
    QList<fakes::ZipEntry> entries;
    bool damageLast; // the last entry's data damaged on the way
    const char* refusedEntry;
    const char* reason;
};

class RefusedArchive : public ::testing::TestWithParam<RefusedCase>, public HostileUpdate {};

TEST_P(RefusedArchive, TouchesNoFileAndNamesTheEntry)
{
    const RefusedCase& c = GetParam();
    publishControl(kRelease);
    const QString archive = publishArchive(kRelease, c.entries);
    if (c.damageLast) {
        const QByteArray bytes = fakes::buildZip(c.entries);
        server.setFault(archive,
                        fakes::UpdateFault{fakes::UpdateFault::Corrupt, bytes.indexOf(c.entries.last().data) + 3});
    }
    const auto before = installedStates();

    EXPECT_FALSE(runUpdate());
    EXPECT_EQ(installedStates(), before);
    EXPECT_TRUE(updater->ErrorsFound());
    const QString refusal = QStringLiteral("UnZipping Downloaded Files error (Unzipping : %1) : Entry refused, %2")
                                .arg(QString::fromUtf8(c.refusedEntry), QString::fromUtf8(c.reason));
    EXPECT_EQ(updater->errorStr(), QStringLiteral("\r  -") + refusal);
    EXPECT_TRUE(linesWith(QStringLiteral("Backing Up Files")).isEmpty()) << joined(lines()).toStdString();
    EXPECT_EQ(lines().last(), kFailedMark + QStringLiteral("UnZipping Downloaded Files ended with <B>Error</B>"));
    EXPECT_EQ(installedNumber(), QStringLiteral("20180305A"));
}

INSTANTIATE_TEST_SUITE_P(
    Updater, RefusedArchive,
    ::testing::Values(
        RefusedCase{"BackupNameOfAnotherEntryWithADamagedEntry",
                    {{QStringLiteral("A.bin"), "new A"},
                     {QStringLiteral("A.bin.upd_bak"), "not a backup"},
                     {QStringLiteral("sub/C.dll"), "new C, damaged on the way"}},
                    true,
                    "A.bin.upd_bak",
                    "the backup name of the entry A.bin"},
        RefusedCase{"BackupNameOfAnotherEntry",
                    {{QStringLiteral("A.bin"), "new A"}, {QStringLiteral("A.bin.upd_bak"), "not a backup"}},
                    false,
                    "A.bin.upd_bak",
                    "the backup name of the entry A.bin"},
        RefusedCase{"BackupNameBeforeItsEntryInOtherLetters",
                    {{QStringLiteral("a.BIN.UPD_BAK"), "not a backup"}, {QStringLiteral("A.bin"), "new A"}},
                    false,
                    "a.BIN.UPD_BAK",
                    "the backup name of the entry A.bin"},
        RefusedCase{"SameFileInOtherLetters",
                    {{QStringLiteral("A.bin"), "new A"}, {QStringLiteral("a.BIN"), "other A"}},
                    false,
                    "a.BIN",
                    "the same file as the entry A.bin"},
        RefusedCase{"SameNewFileInOtherLetters",
                    {{QStringLiteral("Fresh.txt"), "one"}, {QStringLiteral("FRESH.TXT"), "two"}},
                    false,
                    "FRESH.TXT",
                    "the same file as the entry Fresh.txt"},
        RefusedCase{"SameFileWithAccentsComposedAndNot",
                    {{QStringLiteral("Caf\u00e9.dll"), "composed"}, {QStringLiteral("Cafe\u0301.dll"), "not"}},
                    false,
                    "Cafe\u0301.dll",
                    "the same file as the entry Caf\u00e9.dll"},
        RefusedCase{"SameFileWithOtherSeparators",
                    {{QStringLiteral("sub/C.dll"), "new C"}, {QStringLiteral("sub\\C.dll"), "other C"}},
                    false,
                    "sub\\C.dll",
                    "the same file as the entry sub/C.dll"},
        RefusedCase{"SameFileTwice",
                    {{QStringLiteral("Keep.txt"), "one"}, {QStringLiteral("./Keep.txt"), "two"}},
                    false,
                    "./Keep.txt",
                    "the same file as the entry Keep.txt"},
        RefusedCase{"FolderWhereAnotherEntryIsAFile",
                    {{QStringLiteral("A.bin"), "new A"}, {QStringLiteral("A.bin/inner.txt"), "x"}},
                    false,
                    "A.bin/inner.txt",
                    "a path through the entry A.bin, which is a file"},
        RefusedCase{"TheRecordOfTheUpdateInProgress",
                    {{QStringLiteral("A.bin"), "new A"}, {QStringLiteral("mavov7_updates_INPROGRESS.json"), "{}"}},
                    false,
                    "mavov7_updates_INPROGRESS.json",
                    "a name the updater keeps for a file of its own"},
        RefusedCase{"TheLockOfTheUpdateInProgress",
                    {{QStringLiteral("MAVOv7_Updates_InProgress.lock"), "x"}, {QStringLiteral("A.bin"), "new A"}},
                    false,
                    "MAVOv7_Updates_InProgress.lock",
                    "a name the updater keeps for a file of its own"},
        RefusedCase{"InsideTheBackupNameOfAnotherEntry",
                    {{QStringLiteral("A.bin"), "new A"}, {QStringLiteral("A.BIN.upd_bak/inner.txt"), "x"}},
                    false,
                    "A.BIN.upd_bak/inner.txt",
                    "a path through the backup name of the entry A.bin"}),
    testing_support::caseName);

// ---- Marks and the restore's own outcome -----------------------------------------------------

TEST(UpdaterMarks, ADamagedArchiveMarksEachFailureAndTheRestoreSaysEveryFileCameBack)
{
    HostileUpdate run;
    run.publishControl(kRelease);
    const QByteArray damaged = "new C data that gets damaged in transit";
    const QList<fakes::ZipEntry> entries{{QStringLiteral("A.bin"), "new A"}, {QStringLiteral("sub/C.dll"), damaged}};
    const QString archive = run.publishArchive(kRelease, entries);
    run.server.setFault(archive,
                        fakes::UpdateFault{fakes::UpdateFault::Corrupt, fakes::buildZip(entries).indexOf(damaged) + 5});
    const auto before = run.installedStates();

    EXPECT_FALSE(run.runUpdate());
    EXPECT_EQ(run.installedStates(), before);
    const QStringList lines = run.lines();
    // Every line that tells of a failure carries the failure mark, every other the done mark.
    for (const QString& line : lines) {
        const bool failure = line.contains(QLatin1String("<B>Error</B>")) || line.contains(QLatin1String("Error: "));
        // (a failure's error panel follows its mark without the blank)
        EXPECT_TRUE(line.startsWith(failure ? kFailedMark.trimmed() : kDoneMark)) << line.toStdString();
    }
    EXPECT_TRUE(lines.contains(kDoneMark + QStringLiteral("Restoring Files due Error/Cancellation")
                               + ToggleBold(QStringLiteral(" Completed successfully"))))
        << joined(lines).toStdString();
    EXPECT_EQ(lines.last(), kFailedMark + QStringLiteral("UnZipping Downloaded Files ended with <B>Error</B>"));
    EXPECT_EQ(run.updater->errorStr(),
              QStringLiteral("\r  -UnZipping Downloaded Files error (Unzipping : sub/C.dll) : CRC error"));
}

TEST(UpdaterMarks, ACancelledDownloadCarriesTheFailureMark)
{
    HostileUpdate run;
    run.publishControl(kRelease);
    const QString archive = run.publishArchive(kRelease, {{QStringLiteral("A.bin"), QByteArray(64 * 1024, 'n')}});
    run.server.setFault(archive, fakes::parseUpdateFault(QStringLiteral("slow:1024:20")));
    run.updater = std::make_unique<TProgramUpdater>(run.setup());
    run.updater->setShowScreen(false);
    run.updater->setAction(utDoReleaseUpdate);
    TProgramUpdater* updater = run.updater.get();
    DisplaySpy spy(*updater);
    spy.onDownloadProgress = [updater](qint64 received, qint64) {
        if (received > 2048)
            updater->cancelDownload();
    };
    EXPECT_FALSE(updater->RunUpdateAction());
    const QStringList lines = run.lines();
    EXPECT_EQ(lines.mid(lines.size() - 2),
              (QStringList{kFailedMark + QStringLiteral("Web copying cancelled"),
                           kFailedMark + QStringLiteral("Zip File downloading was <B>Cancelled</B> by user")}));
}

// ---- The control file ------------------------------------------------------------------------

TEST(UpdaterControlFile, AnUnparseableTestNumberClosesOnlyTheTestChannelWithOneLine)
{
    HostileUpdate run;
    run.publishControl(kRelease, QStringLiteral("garbage"), true, QStringLiteral("site=acme\r\n"));
    run.publishStandardArchive(kRelease);
    bool errors = true, cancelled = true;
    TUpdatesTypeAvailable type = uaNone;
    QString errorText;
    EXPECT_TRUE(CheckForUpdates(errors, cancelled, type, QStringLiteral("acme"), QString(), errorText, run.setup()));
    EXPECT_FALSE(errors);
    EXPECT_EQ(errorText, QString());
    EXPECT_EQ(type, uaReleaseUpdate);

    // The release installs as ever, with the one line about the test number.
    run.updater = std::make_unique<TProgramUpdater>(run.setup());
    run.updater->setShowScreen(false);
    run.updater->setTestUserKeys(QStringLiteral("acme"), QString());
    run.updater->setAction(utDoReleaseUpdate);
    ASSERT_TRUE(run.updater->RunUpdateAction()) << joined(run.lines()).toStdString();
    EXPECT_EQ(run.linesWith(QStringLiteral("garbage")),
              (QStringList{kDoneMark + QStringLiteral("Test Update No: garbage"),
                           kFailedMark
                               + QStringLiteral("Test Update No in the Control Ini File is not valid: "
                                                "\"garbage\"; no test update is offered")}));
    EXPECT_EQ(run.installedNumber(), QStringLiteral("20180306A"));

    // The test update itself cannot be installed.
    run.updater->setAction(utDoTestUpdate);
    EXPECT_FALSE(run.updater->RunUpdateAction());
    EXPECT_EQ(run.updater->errorStr(), QStringLiteral("\r  -No test update is published"));
    EXPECT_EQ(run.server.requestCount(), 4);
}

TEST(UpdaterControlFile, AControlFileAbove64KbIsRefusedAndNotSaved)
{
    HostileUpdate run;
    QByteArray control = "[Release]\r\nUpdateNo=06MAR2018A\r\n";
    while (control.size() <= 64 * 1024)
        control += "; padding that makes the file too large to be a control file\r\n";
    run.server.setFile(QStringLiteral("AutoUpdates.ini"), control);
    run.publishStandardArchive(kRelease);
    const auto before = run.installedStates();

    EXPECT_FALSE(run.runUpdate());
    EXPECT_EQ(run.installedStates(), before);
    EXPECT_FALSE(QFileInfo::exists(run.path(QStringLiteral("AutoUpdates.ini"))));
    EXPECT_EQ(run.updater->errorStr(), QStringLiteral("\r  -The file is larger than 65536 bytes, the most taken: ")
                                           + run.server.updatesUrl() + QStringLiteral("AutoUpdates.ini"));
    EXPECT_EQ(run.server.requestCount(), 1);
}

// ---- Entries whose headers lie --------------------------------------------------------------

TEST(UpdaterArchive, AnEntryHoldingMoreThanItsHeadersSayIsNotWrittenAndEverythingComesBack)
{
    HostileUpdate run;
    run.publishControl(kRelease);
    const QByteArray big(4 * 1024 * 1024, 'z');
    const QByteArray zip =
        fakes::withDeclaredSize(fakes::buildZip({{QStringLiteral("A.bin"), "new A"},
                                                 {QStringLiteral("sub/C.dll"), big, fakes::ZipEntry::File, -1, true}}),
                                QStringLiteral("sub/C.dll"), 1000);
    run.server.setFile(QStringLiteral("MAVOv7_Updates_06MAR2018A.zip"), zip);
    const auto before = run.installedStates();

    EXPECT_FALSE(run.runUpdate());
    EXPECT_EQ(run.installedStates(), before);
    EXPECT_EQ(modeOf(run.path(QStringLiteral("A.bin"))), 0755);
    EXPECT_EQ(run.updater->errorStr(),
              QStringLiteral("\r  -UnZipping Downloaded Files error (Unzipping : sub/C.dll) : the entry holds more "
                             "than the 1000 bytes the archive gives as its size"));
}

// ---- Sizes: checked before anything is unpacked --------------------------------------------

constexpr qint64 kUnpackedLimit = 256 * 1024;

struct SizeCase {
    const char* name;
    QList<fakes::ZipEntry> entries;
    const char* error;
};

class OversizedArchive : public ::testing::TestWithParam<SizeCase>, public HostileUpdate {};

TEST_P(OversizedArchive, IsRefusedBeforeAnythingIsWritten)
{
    const SizeCase& c = GetParam();
    limits.maxUnpackedBytes = kUnpackedLimit;
    publishControl(kRelease);
    publishArchive(kRelease, c.entries);
    const auto before = installedStates();

    EXPECT_FALSE(runUpdate());
    EXPECT_EQ(installedStates(), before);
    EXPECT_EQ(updater->errorStr(), QStringLiteral("\r  -UnZipping Downloaded Files error ") + QLatin1String(c.error));
    EXPECT_TRUE(linesWith(QStringLiteral("Backing Up Files")).isEmpty()) << joined(lines()).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Updater, OversizedArchive,
    ::testing::Values(
        SizeCase{"ASmallArchiveThatUnpacksFarBeyondTheLimit",
                 {{QStringLiteral("A.bin"), QByteArray(8 * 1024 * 1024, '\0'), fakes::ZipEntry::File, -1, true}},
                 "(Unzipping : A.bin) : Entry refused, it unpacks to 8388608 bytes, more than the limit of 262144 "
                 "bytes"},
        SizeCase{"FilesThatTogetherExceedTheLimit",
                 {{QStringLiteral("A.bin"), QByteArray(200 * 1024, 'a'), fakes::ZipEntry::File, -1, true},
                  {QStringLiteral("sub/C.dll"), QByteArray(100 * 1024, 'c'), fakes::ZipEntry::File, -1, true}},
                 "(Unzipping : MAVOv7_Updates_06MAR2018A.zip) : Archive refused, its files unpack to 307200 bytes, "
                 "more than the limit of 262144 bytes"}),
    testing_support::caseName);

// ---- Downloads: capped, bounded in time, never left half-way under their names ----------------

struct DownloadCase {
    const char* name;
    const char* file;  // the file the fault is on
    const char* fault; // as parseUpdateFault reads it
    qint64 archiveBytes;
    const char* error; // the error text: this, the file's address and the code's text
    const char* code;
    int requests;
};

class BoundedDownload : public ::testing::TestWithParam<DownloadCase>, public HostileUpdate {};

TEST_P(BoundedDownload, FailsAndLeavesNothingBehind)
{
    const DownloadCase& c = GetParam();
    limits.maxArchiveBytes = 1024 * 1024;
    limits.controlDeadlineMs = 700;
    limits.archiveDeadlineMs = 700;
    publishControl(kRelease);
    publishArchive(kRelease, {{QStringLiteral("A.bin"), QByteArray(c.archiveBytes, 'a')}});
    server.setFault(QLatin1String(c.file), fakes::parseUpdateFault(QLatin1String(c.fault)));
    const auto before = installedStates();
    const auto files = snapshot().keys();

    EXPECT_FALSE(runUpdate());
    EXPECT_EQ(installedStates(), before);
    // No part of a download under its name or beside it; the control file only when it came whole.
    auto after = snapshot().keys();
    if (QLatin1String(c.file) != QLatin1String("AutoUpdates.ini"))
        after.removeOne(QStringLiteral("program/AutoUpdates.ini"));
    EXPECT_EQ(after, files);
    EXPECT_EQ(updater->errorStr(), QStringLiteral("\r  -") + QLatin1String(c.error) + server.updatesUrl()
                                       + QLatin1String(c.file) + QLatin1String(c.code));
    EXPECT_EQ(server.requestCount(), c.requests);
    EXPECT_EQ(installedNumber(), QStringLiteral("20180305A"));
}

INSTANTIATE_TEST_SUITE_P(
    Updater, BoundedDownload,
    ::testing::Values(DownloadCase{"AnEndlessArchive", "MAVOv7_Updates_06MAR2018A.zip", "endless", 1000,
                                   "The file is larger than 1048576 bytes, the most taken: ", "", 2},
                      DownloadCase{"AnArchiveAboveItsLimit", "MAVOv7_Updates_06MAR2018A.zip", "", 2 * 1024 * 1024,
                                   "The file is larger than 1048576 bytes, the most taken: ", "", 2},
                      DownloadCase{"AnEndlessControlFile", "AutoUpdates.ini", "endless", 1000,
                                   "The file is larger than 65536 bytes, the most taken: ", "", 1},
                      DownloadCase{"AControlFileTrickledByteByByte", "AutoUpdates.ini", "slow:1:20", 1000,
                                   "The file did not arrive within 0.7 seconds: ", " (Error Code : 4)", 1},
                      DownloadCase{"AnArchiveTrickledByteByByte", "MAVOv7_Updates_06MAR2018A.zip", "slow:1:20", 1000,
                                   "The file did not arrive within 0.7 seconds: ", " (Error Code : 4)", 2}),
    testing_support::caseName);

// ---- A full disk: named as the system names it, and nothing installed changes ---------------

struct FullDiskCase {
    const char* name;
    bool onceRecorded; // the disk fills once the update is recorded (after the downloads), else from the start
    qint64 bytesLeft;  // what the disk takes then
    const char* error; // the error line, %1 the program folder
};

class FullDisk : public ::testing::TestWithParam<FullDiskCase>, public HostileUpdate {};

TEST_P(FullDisk, IsNamedAndEveryFileKeepsItsOldBytes)
{
    const FullDiskCase& c = GetParam();
    publishControl(kRelease);
    // Larger than the room left, and not the first block a write of it takes.
    publishArchive(kRelease, {{QStringLiteral("A.bin"), QByteArray(600 * 1024, 'a')},
                              {QStringLiteral("sub/C.dll"), "new C"},
                              {QStringLiteral("New.txt"), "added"}});
    const auto before = installedStates();
    std::optional<disk_calls::FullDisk> full;
    if (!c.onceRecorded)
        full.emplace(disk_calls::canonical(dir), c.bytesLeft);
    updater = std::make_unique<TProgramUpdater>(setup());
    updater->setShowScreen(false);
    updater->setAction(utDoReleaseUpdate);
    updater->setStepObserver([&](UpdateStep step, const QString&) {
        if (step == UpdateStep::Recorded && c.onceRecorded)
            full.emplace(disk_calls::canonical(dir), c.bytesLeft);
    });

    EXPECT_FALSE(updater->RunUpdateAction());
    full.reset();
    EXPECT_EQ(installedStates(), before);
    EXPECT_EQ(updater->errorStr(),
              QStringLiteral("\r  -") + QString::fromUtf8(c.error).replace(QStringLiteral("%1"), dir));
    EXPECT_FALSE(QFileInfo::exists(path(kUpdateRecordName)));
    EXPECT_EQ(installedNumber(), QStringLiteral("20180305A"));
}

INSTANTIATE_TEST_SUITE_P(
    Updater, FullDisk,
    ::testing::Values(
        FullDiskCase{"WhileTheArchiveDownloads", false, 4096,
                     "Unable to write %1MAVOv7_Updates_06MAR2018A.zip : No space left on device (Error Code : 2)"},
        FullDiskCase{"WhileAFileIsUnpacked", true, 100 * 1024,
                     "UnZipping Downloaded Files error (Unzipping : A.bin) : I/O error (No space left on device)"}),
    testing_support::caseName);

// ---- The archive of a failed update ---------------------------------------------------------
//
// An update that fails deletes the archive it downloaded: kept, it would take the room the next
// download needs (on a full disk every later try failed at the download).

const QString kArchiveName = QStringLiteral("MAVOv7_Updates_06MAR2018A.zip");

// The bytes the files below `folder` take (what a disk of a fixed size does not have free).
qint64 bytesBelow(const QString& folder)
{
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        struct stat info;
        if (::lstat(QFile::encodeName(it.next()).constData(), &info) == 0 && S_ISREG(info.st_mode))
            bytes += qint64(info.st_size);
    }
    return bytes;
}

// A file of `size` bytes that does not compress: the archive that holds it is as large.
QByteArray incompressible(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x);
    }
    return bytes;
}

struct FailedUpdateCase {
    const char* name;
    void (*prepare)(struct FailedUpdate& test); // makes the update fail
    const char* error;                          // the first error line (its start)
};

struct FailedUpdate : ::testing::TestWithParam<FailedUpdateCase>, HostileUpdate {
    std::optional<disk_calls::FullDisk> full;
};

TEST_P(FailedUpdate, DeletesTheArchiveAndPutsTheOldFilesBack)
{
    const FailedUpdateCase& c = GetParam();
    publishControl(kRelease);
    publishStandardArchive(kRelease);
    const auto before = installedStates();
    updater = std::make_unique<TProgramUpdater>(setup());
    updater->setShowScreen(false);
    updater->setAction(utDoReleaseUpdate);
    c.prepare(*this);

    EXPECT_FALSE(updater->RunUpdateAction());
    full.reset();
    EXPECT_TRUE(updater->errorStr().startsWith(QStringLiteral("\r  -") + QString::fromUtf8(c.error)))
        << updater->errorStr().toStdString();
    EXPECT_TRUE(server.paths().contains(QStringLiteral("/AutoUpdates/Mavo/Updates/") + kArchiveName));
    EXPECT_FALSE(QFileInfo::exists(path(kArchiveName)));
    EXPECT_EQ(installedStates(), before);
    EXPECT_FALSE(QFileInfo::exists(path(kUpdateRecordName)));
}

INSTANTIATE_TEST_SUITE_P(
    Updater, FailedUpdate,
    ::testing::Values(
        FailedUpdateCase{"WhenTheArchiveIsRefused",
                         [](FailedUpdate& test) {
                             test.publishArchive(kRelease, {{QStringLiteral("../evil.txt"), "x"}});
                         },
                         "UnZipping Downloaded Files error (Unzipping : ../evil.txt) : Entry refused"},
        FailedUpdateCase{"WhenAnEntryIsDamaged",
                         [](FailedUpdate& test) {
                             const QByteArray bytes = fakes::buildZip(
                                 {{QStringLiteral("A.bin"), "new A"}, {QStringLiteral("New.txt"), "added data"}});
                             test.publishArchive(kRelease, {{QStringLiteral("A.bin"), "new A"},
                                                            {QStringLiteral("New.txt"), "added data"}});
                             test.server.setFault(kArchiveName, fakes::UpdateFault{fakes::UpdateFault::Corrupt,
                                                                                   bytes.indexOf("added data") + 2});
                         },
                         "UnZipping Downloaded Files error (Unzipping : New.txt) : "},
        FailedUpdateCase{"WhenTheDiskFillsWhileUnpacking",
                         [](FailedUpdate& test) {
                             test.publishArchive(kRelease, {{QStringLiteral("A.bin"), QByteArray(600 * 1024, 'a')}});
                             test.updater->setStepObserver([&test](UpdateStep step, const QString&) {
                                 if (step == UpdateStep::Recorded)
                                     test.full.emplace(disk_calls::canonical(test.dir), 100 * 1024);
                             });
                         },
                         "UnZipping Downloaded Files error (Unzipping : A.bin) : I/O error (No space left on device)"}),
    testing_support::caseName);

// A cancelled update is a failed one too.
TEST(UpdaterArchive, IsDeletedWhenTheUpdateIsCancelled)
{
    HostileUpdate run;
    run.publishControl(kRelease);
    run.publishStandardArchive(kRelease);
    const auto before = run.installedStates();
    run.updater = std::make_unique<TProgramUpdater>(run.setup());
    run.updater->setShowScreen(false);
    run.updater->setAction(utDoReleaseUpdate);
    run.updater->setStepObserver([&run](UpdateStep step, const QString&) {
        if (step == UpdateStep::Extracted)
            run.updater->cancel();
    });
    EXPECT_FALSE(run.updater->RunUpdateAction());
    EXPECT_TRUE(run.updater->WasCancelled());
    EXPECT_FALSE(QFileInfo::exists(run.path(kArchiveName)));
    EXPECT_EQ(run.installedStates(), before);
}

// The files in place but the number not saved: the run failed, and its archive goes too.
TEST(UpdaterArchive, IsDeletedWhenTheUpdateNumberCannotBeSaved)
{
    HostileUpdate run;
    run.publishControl(kRelease);
    run.publishStandardArchive(kRelease);
    QFile::remove(run.path(QStringLiteral("Version.ini")));
    QDir().mkpath(run.path(QStringLiteral("Version.ini"))); // a folder where the file should be
    EXPECT_FALSE(run.runUpdate());
    EXPECT_TRUE(run.updater->errorStr().contains(QLatin1String("Unable to save Update No to Version Ini File : ")));
    EXPECT_FALSE(QFileInfo::exists(run.path(kArchiveName)));
}

// A completed update keeps its archive, as it always has.
TEST(UpdaterArchive, IsKeptAfterACompletedUpdate)
{
    HostileUpdate run;
    run.publishControl(kRelease);
    run.publishStandardArchive(kRelease);
    EXPECT_TRUE(run.runUpdate());
    EXPECT_TRUE(QFileInfo::exists(run.path(kArchiveName)));
}

// An archive of that name left by an earlier run (an older updater kept the archive of a failed
// update) is gone before the new one downloads: it would take the room the download needs.
TEST(UpdaterArchive, LeftByAnEarlierRunIsGoneBeforeTheDownload)
{
    HostileUpdate run;
    run.publishControl(kRelease);
    run.publishStandardArchive(kRelease);
    testing_support::writeFile(run.path(kArchiveName), QByteArray(4096, 'z'));
    run.updater = std::make_unique<TProgramUpdater>(run.setup());
    run.updater->setShowScreen(false);
    run.updater->setAction(utDoReleaseUpdate);
    DisplaySpy spy(*run.updater);
    QStringList seenAtDownload;
    spy.onDownloadStarted = [&](const QString& fileName, const QString&) {
        if (fileName == kArchiveName && QFileInfo::exists(run.path(kArchiveName)))
            seenAtDownload.append(fileName);
    };
    EXPECT_TRUE(run.updater->RunUpdateAction()) << run.updater->errorStr().toStdString();
    EXPECT_TRUE(seenAtDownload.isEmpty());
    EXPECT_EQ(readFile(run.path(QStringLiteral("A.bin"))), "new A " + kRelease.toUtf8());
}

// The case seen: a disk with room for the archive but not for its files. The update fails, the
// old files come back, and once there is room for the files again the next update succeeds: no
// archive of the failed one takes that room.
TEST(UpdaterArchive, AFailedUpdateOnAFullDiskLeavesTheRoomForTheNextOne)
{
    HostileUpdate run;
    constexpr qsizetype kFileBytes = 600 * 1024;
    constexpr qint64 kSlack = 64 * 1024; // for the control file, the record and Version.ini
    run.publishControl(kRelease);
    run.publishArchive(kRelease,
                       {{QStringLiteral("A.bin"), incompressible(kFileBytes)}, {QStringLiteral("New.txt"), "added"}});
    const qint64 archiveBytes =
        fakes::buildZip({{QStringLiteral("A.bin"), incompressible(kFileBytes)}, {QStringLiteral("New.txt"), "added"}})
            .size();
    const QString folder = disk_calls::canonical(run.dir);
    const auto before = run.installedStates();
    // A disk of a fixed size: room for the download and half of A.bin.
    const qint64 firstSize = bytesBelow(folder) + archiveBytes + kFileBytes / 2;
    {
        disk_calls::FullDisk full(folder, firstSize - bytesBelow(folder));
        EXPECT_FALSE(run.runUpdate());
    }
    EXPECT_TRUE(run.updater->errorStr().contains(QLatin1String("No space left on device")))
        << run.updater->errorStr().toStdString();
    EXPECT_EQ(run.installedStates(), before);
    EXPECT_FALSE(QFileInfo::exists(run.path(kArchiveName)));

    // Room is made for the files (a larger disk); what the folder holds now is not free.
    const qint64 secondSize = firstSize + kFileBytes / 2 + kSlack;
    {
        disk_calls::FullDisk full(folder, secondSize - bytesBelow(folder));
        EXPECT_TRUE(run.runUpdate()) << run.updater->errorStr().toStdString();
    }
    EXPECT_EQ(readFile(run.path(QStringLiteral("A.bin"))), incompressible(kFileBytes));
    EXPECT_EQ(run.installedNumber(), QStringLiteral("20180306A"));
}

// ---- Names ---------------------------------------------------------------------------------

// An archive entry in the other form of its accents than the installed file replaces that file
// (backed up and put back like any other), instead of adding a second file that looks the same.
TEST(UpdaterArchive, AnEntryInTheOtherAccentFormReplacesTheInstalledFile)
{
    HostileUpdate run;
    testing_support::writeFile(run.path(QStringLiteral("Caf\u00e9.dll")), "old caf\xc3\xa9");
    run.publishControl(kRelease);
    run.publishArchive(kRelease, {{QStringLiteral("Cafe\u0301.dll"), "new cafe"}});
    EXPECT_TRUE(run.runUpdate()) << run.updater->errorStr().toStdString();
    EXPECT_EQ(readFile(run.path(QStringLiteral("Caf\u00e9.dll"))), "new cafe");
    EXPECT_EQ(readFile(run.path(QStringLiteral("Caf\u00e9.dll.upd_bak"))), "old caf\xc3\xa9");
    EXPECT_FALSE(QFileInfo::exists(run.path(QStringLiteral("Cafe\u0301.dll"))));
}

// ---- Modes ----------------------------------------------------------------------------------

struct ModeCase {
    const char* name;
    int installedMode; // of A.bin before the update, -1: not installed
    int archiveMode;   // stored with the entry, -1: none (made on Windows)
    int expectedMode;
};

class ModeAfterUpdate : public ::testing::TestWithParam<ModeCase>, public HostileUpdate {};

TEST_P(ModeAfterUpdate, IsTheReplacedFilesOrTheArchives)
{
    const ModeCase& c = GetParam();
    if (c.installedMode < 0)
        QFile::remove(path(QStringLiteral("A.bin")));
    else
        ASSERT_EQ(::chmod(QFile::encodeName(path(QStringLiteral("A.bin"))).constData(), mode_t(c.installedMode)), 0);
    publishControl(kRelease);
    publishArchive(kRelease, {{QStringLiteral("A.bin"), "new A", fakes::ZipEntry::File, c.archiveMode}});

    ASSERT_TRUE(runUpdate()) << joined(lines()).toStdString();
    EXPECT_EQ(readFile(path(QStringLiteral("A.bin"))), "new A");
    EXPECT_EQ(modeOf(path(QStringLiteral("A.bin"))), c.expectedMode);
}

INSTANTIATE_TEST_SUITE_P(Updater, ModeAfterUpdate,
                         ::testing::Values(ModeCase{"ProgramKeepsItsExecuteBits", 0755, -1, 0755},
                                           ModeCase{"ProgramKeepsItsModeWhateverTheArchiveSays", 0750, 0644, 0750},
                                           ModeCase{"PrivateFileStaysPrivate", 0600, 0666, 0600},
                                           ModeCase{"NewFileTakesTheArchivesMode", -1, 0700, 0700}),
                         testing_support::caseName);

// ---- Settings -------------------------------------------------------------------------------

struct LimitSettingCase {
    const char* name;
    const char* archiveValue;
    const char* unpackedValue;
    qint64 archiveBytes;
    qint64 unpackedBytes;
    int problems;
};

class LimitSettings : public ::testing::TestWithParam<LimitSettingCase> {};

TEST_P(LimitSettings, ComeFromTheProgramFoldersSettings)
{
    const LimitSettingCase& c = GetParam();
    const QString folder = testing_support::makeTempDir() + QLatin1Char('/');
    testing_support::writeFile(folder + QStringLiteral("MAVO.INI"),
                               QByteArray("[Setup]\r\nAutoUpdatesMaxArchiveMB=") + c.archiveValue
                                   + "\r\nAutoUpdatesMaxUnpackedMB=" + c.unpackedValue + "\r\n");
    const UpdaterSetup setup = UpdaterSetup::fromFolder(folder);
    EXPECT_EQ(setup.maxArchiveBytes, c.archiveBytes);
    EXPECT_EQ(setup.maxUnpackedBytes, c.unpackedBytes);
    EXPECT_EQ(setup.maxControlBytes, 64 * 1024);
    EXPECT_EQ(setup.settingProblems.size(), c.problems) << setup.settingProblems.join(QLatin1Char('\n')).toStdString();
}

constexpr qint64 kMB = 1024 * 1024;

INSTANTIATE_TEST_SUITE_P(Updater, LimitSettings,
                         ::testing::Values(LimitSettingCase{"Missing", "", "", 512 * kMB, 512 * kMB, 0},
                                           LimitSettingCase{"Given", "100", " 2048 ", 100 * kMB, 2048 * kMB, 0},
                                           LimitSettingCase{"LargestTaken", "65536", "1", 65536 * kMB, 1 * kMB, 0},
                                           LimitSettingCase{"NotNumbers", "lots", "1e3", 512 * kMB, 512 * kMB, 2},
                                           LimitSettingCase{"OutOfRange", "0", "65537", 512 * kMB, 512 * kMB, 2},
                                           LimitSettingCase{"Negative", "-5", "99999999999999999999", 512 * kMB,
                                                            512 * kMB, 2}),
                         testing_support::caseName);

TEST(UpdaterSettingsProblems, AreReportedOnceARunWithTheFailureMark)
{
    HostileUpdate run;
    testing_support::writeFile(run.path(QStringLiteral("MAVO.INI")), "[Setup]\r\nAutoUpdatesMaxArchiveMB=lots\r\n");
    run.limits = UpdaterSetup::fromFolder(run.dir);
    run.publishControl(QStringLiteral("05MAR2018A"));
    run.updater = std::make_unique<TProgramUpdater>(run.setup());
    run.updater->setShowScreen(false);
    run.updater->setAction(utCheckForUpdates);
    EXPECT_TRUE(run.updater->RunUpdateAction());
    EXPECT_EQ(run.linesWith(QStringLiteral("AutoUpdatesMaxArchiveMB")),
              QStringList{kFailedMark
                          + QStringLiteral("MAVO.INI [Setup] AutoUpdatesMaxArchiveMB is not a whole number "
                                           "of megabytes from 1 to 65536: &quot;lots&quot;; 512 is used")});
    EXPECT_FALSE(run.updater->ErrorsFound());
}

} // namespace
