/*
 * Checks TUpdateFileList, the list of files an update is to replace, and the three routines over
 * it: DeleteOldBackups, BackupFilesToBeUpdated and RestoreUpdatedFiles. Backup renames each listed
 * file that exists to its name plus BakExtension and sets Exists, Renamed and Mode on its record;
 * restore relies on those records to put each renamed file back, so the same list must pass
 * through both, in that order. Both report to a RecordingSink, and their closing lines and results
 * depend on the sink's error and cancel flags. The file tests work on real files in a fresh
 * temporary folder.
 */
#include "tests/support/case_names.h"
#include "tests/support/test_support.h"
#include "tests/updater/recording_sink.h"
#include "updater/update_file_list.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

using testing_support::makeTempDir;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

// Rows of the case tables show by their names in failure messages.
using testing_support::PrintTo;

// ---- The list ------------------------------------------------------------------------------

TEST(UpdateFileList, AddsTrimmedNamesAndFindsThemWhateverTheCaseAndBlanks)
{
    TUpdateFileList list;
    EXPECT_EQ(list.BakExtension, QStringLiteral(".upd_bak"));
    // Leading and trailing blanks and tabs are trimmed and the new record's index is returned,
    // counting from 0.
    EXPECT_EQ(list.AddFile(QStringLiteral("  /prog/Mavo.exe \t")), 0);
    EXPECT_EQ(list.AddFile(QStringLiteral("/prog/sub/Lib.dll")), 1);
    // AddRec adds a record with no name, which reads back as an empty string.
    EXPECT_EQ(list.AddRec(), 2);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.UpdFullFileName(0), QStringLiteral("/prog/Mavo.exe"));
    EXPECT_EQ(list.UpdFullFileName(2), QString());
    EXPECT_FALSE(list.Rec(0).Renamed);
    EXPECT_FALSE(list.Rec(0).Exists);

    // Lookups ignore letter case and surrounding blanks, and give -1 when no record matches.
    EXPECT_EQ(list.IndexByUpdFullFileName(QStringLiteral(" /PROG/mavo.EXE ")), 0);
    EXPECT_EQ(list.IndexByFileName(QStringLiteral("/Prog/Sub/LIB.DLL  ")), 1);
    EXPECT_EQ(list.IndexByUpdFullFileName(QStringLiteral("/prog/other")), -1);
    EXPECT_EQ(list.IndexByFileName(QStringLiteral("/prog/other")), -1);

    list.SetUpdFullFileName(2, QStringLiteral("/prog/New.txt"));
    EXPECT_EQ(list.IndexByUpdFullFileName(QStringLiteral("/PROG/NEW.TXT")), 2);
    // Deleting record 0 moves the others down by one.
    list.DeleteRec(0);
    QStringList names{QStringLiteral("stale")};
    // The names replace what the list held, so stale is gone.
    list.GetUpdFullFileNameStrings(names);
    EXPECT_EQ(names, (QStringList{QStringLiteral("/prog/sub/Lib.dll"), QStringLiteral("/prog/New.txt")}));
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(UpdateFileList, AnIndexOutsideTheListRaisesTheOutOfBoundsTextNamingTheRoutine)
{
    TUpdateFileList list;
    list.AddFile(QStringLiteral("/prog/a"));
    // Each routine's name as the error text gives it; Rec reports itself as Get and
    // UpdFullFileName as GetUpdFullFileName.
    const std::pair<const char*, std::function<void(int)>> routines[] = {
        {"Get", [&](int i) { list.Rec(i); }},
        {"GetUpdFullFileName", [&](int i) { list.UpdFullFileName(i); }},
        {"SetUpdFullFileName", [&](int i) { list.SetUpdFullFileName(i, QStringLiteral("x")); }},
        {"DeleteRec", [&](int i) { list.DeleteRec(i); }},
    };
    for (const auto& [routine, call] : routines) {
        // With one record, -1 and 1 lie just outside either end of the valid range 0..0.
        for (int index : {-1, 1}) {
            SCOPED_TRACE(std::string(routine) + " " + std::to_string(index));
            try {
                call(index);
                ADD_FAILURE() << "no error raised";
            } catch (const TUpdateFileListError& error) {
                // The parts are joined by carriage returns; for DeleteRec at -1 they read
                // (TUpdateFileList) Error:, then Index out of bounds :-1, then in rtn: DeleteRec.
                EXPECT_EQ(error.message(),
                          QStringLiteral("(TUpdateFileList) Error:\rIndex out of bounds :%1\rin rtn: %2")
                              .arg(index)
                              .arg(QLatin1String(routine)));
            }
        }
    }
    // No failing call changed the list.
    EXPECT_EQ(list.Count(), 1);
}

// ---- Backup and restore --------------------------------------------------------------------

class BackupRestore : public ::testing::Test {
protected:
    // A new temporary folder per test; the trailing slash lets path just append a relative name.
    void SetUp() override { dir = makeTempDir() + QLatin1Char('/'); }
    QString path(const QString& name) const { return dir + name; }
    int add(const QString& name) { return list.AddFile(path(name)); }

    QString dir;
    TUpdateFileList list;
    RecordingSink sink;
};

TEST_F(BackupRestore, RenamesExistingFilesAndPutsTheOriginalsBackByteForByte)
{
    // The explicit length 9 keeps the NUL and the byte after it in the content, so the restore is
    // checked byte for byte.
    writeFile(path(QStringLiteral("A.bin")), QByteArray("old A\r\n\0\x01", 9));
    writeFile(path(QStringLiteral("sub/C.dll")), "old C");
    // A stale backup of D already exists; the backup must remove it before renaming D onto its
    // name.
    writeFile(path(QStringLiteral("D.txt.upd_bak")), "stale backup of D");
    writeFile(path(QStringLiteral("D.txt")), "old D");
    // D gets mode 0700, which must come back with the restored file.
    QFile::setPermissions(path(QStringLiteral("D.txt")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath(path(QStringLiteral("folder")));
    add(QStringLiteral("A.bin"));
    add(QStringLiteral("New.txt")); // not in the folder yet
    add(QStringLiteral("sub/C.dll"));
    add(QStringLiteral("D.txt"));
    // A name ending in a slash is a folder entry; the folder exists, yet it is neither marked
    // existing nor renamed.
    add(QStringLiteral("folder/")); // a folder entry of the archive

    ASSERT_TRUE(BackupFilesToBeUpdated(list, sink));
    EXPECT_EQ(sink.lines.first(), QStringLiteral("     ---------------------------"));
    EXPECT_EQ(sink.lines.at(1), QStringLiteral("     Backing Up Files to be Updated"));
    EXPECT_EQ(sink.lines.last(), QStringLiteral("Backing Up Files to be Updated<B> Completed successfully</B>"));
    // Indexed as the files were added: New.txt and folder/ are not renamed and keep Mode -1, the
    // other three are renamed.
    const bool exists[] = {true, false, true, true, false};
    const int modes[] = {0644, -1, 0644, 0700, -1}; // kept for the replacements
    for (int i = 0; i < list.Count(); ++i) {
        SCOPED_TRACE(list.UpdFullFileName(i).toStdString());
        EXPECT_EQ(list.Rec(i).Exists, exists[i]);
        EXPECT_EQ(list.Rec(i).Renamed, exists[i]);
        EXPECT_EQ(list.Rec(i).Mode, modes[i]);
    }
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("A.bin"))));
    EXPECT_EQ(readFile(path(QStringLiteral("A.bin.upd_bak"))), QByteArray("old A\r\n\0\x01", 9));
    EXPECT_EQ(readFile(path(QStringLiteral("D.txt.upd_bak"))), "old D"); // the stale backup went first
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("folder"))).isDir());

    // The unpacking writes new files, then fails: the originals come back, and the restore's
    // closing line says so although the run failed.
    for (const char* name : {"A.bin", "New.txt", "sub/C.dll"})
        writeFile(path(QLatin1String(name)), "new");
    // The run is marked as failed, as a failed unpacking would leave it.
    sink.errors = true;
    // true because every renamed file came back, even though the run itself failed.
    EXPECT_TRUE(RestoreUpdatedFiles(list, sink));
    EXPECT_EQ(sink.lines.last(),
              QStringLiteral("Restoring Files due Error/Cancellation<B> Completed successfully</B>"));
    EXPECT_TRUE(sink.failureLines.isEmpty());
    // D's 0700 mode is back; the User bits show too because the file belongs to the running user.
    EXPECT_EQ(QFile::permissions(path(QStringLiteral("D.txt"))), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                                     | QFile::ReadUser | QFile::WriteUser
                                                                     | QFile::ExeUser);
    EXPECT_EQ(readFile(path(QStringLiteral("A.bin"))), QByteArray("old A\r\n\0\x01", 9));
    EXPECT_EQ(readFile(path(QStringLiteral("sub/C.dll"))), "old C");
    EXPECT_EQ(readFile(path(QStringLiteral("D.txt"))), "old D");
    EXPECT_EQ(readFile(path(QStringLiteral("New.txt"))), "new"); // added files stay
    // No backup file is left behind.
    for (const char* name : {"A.bin", "sub/C.dll", "D.txt"})
        EXPECT_FALSE(QFileInfo::exists(path(QLatin1String(name)) + QStringLiteral(".upd_bak"))) << name;
    // Renamed is cleared for each file put back.
    for (int i = 0; i < list.Count(); ++i)
        EXPECT_FALSE(list.Rec(i).Renamed);
    EXPECT_TRUE(sink.errorTexts.isEmpty());
}

TEST_F(BackupRestore, ABackupThatCannotBeMadeStopsTheLoopAndTheRestoreUndoesTheFilesBefore)
{
    writeFile(path(QStringLiteral("A.bin")), "old A");
    writeFile(path(QStringLiteral("B.bin")), "old B");
    // A non-empty folder stands where B's backup goes, so the stale backup of B cannot be deleted.
    writeFile(path(QStringLiteral("B.bin.upd_bak/keep")), "a folder where the backup goes");
    writeFile(path(QStringLiteral("C.bin")), "old C");
    for (const char* name : {"A.bin", "B.bin", "C.bin"})
        add(QLatin1String(name));

    // Backup stops at B: A is already renamed, B and C stay in place.
    EXPECT_FALSE(BackupFilesToBeUpdated(list, sink));
    EXPECT_TRUE(sink.errors);
    EXPECT_EQ(sink.errorTexts,
              QStringList{QStringLiteral("Unable to delete Backup file : ") + path(QStringLiteral("B.bin.upd_bak"))});
    EXPECT_EQ(sink.lines.last(), QStringLiteral("Backing Up Files to be Updated ended with <B>Error</B>"));
    EXPECT_TRUE(list.Rec(0).Renamed);
    EXPECT_FALSE(list.Rec(1).Renamed);
    EXPECT_FALSE(list.Rec(2).Renamed); // the loop stopped
    EXPECT_EQ(readFile(path(QStringLiteral("C.bin"))), "old C");

    // Restore moves A back; B was never renamed, so it still holds its old content.
    EXPECT_TRUE(RestoreUpdatedFiles(list, sink)); // every file renamed came back
    EXPECT_EQ(readFile(path(QStringLiteral("A.bin"))), "old A");
    EXPECT_EQ(readFile(path(QStringLiteral("B.bin"))), "old B");
    // The restore added no error of its own.
    EXPECT_EQ(sink.errorTexts.size(), 1);
}

TEST_F(BackupRestore, OldBackupsGoBeforeAnythingIsRenamedAndOnlyThoseOfFilesToBackUp)
{
    writeFile(path(QStringLiteral("A.bin")), "old A");
    writeFile(path(QStringLiteral("A.bin.upd_bak")), "older A");
    // A backup whose file does not exist; DeleteOldBackups leaves it alone.
    writeFile(path(QStringLiteral("New.txt.upd_bak")), "a backup of a file that is not there");
    writeFile(path(QStringLiteral("B.bin")), "old B");
    writeFile(path(QStringLiteral("B.bin.upd_bak/keep")), "a folder where the backup goes");
    writeFile(path(QStringLiteral("C.bin")), "old C");
    writeFile(path(QStringLiteral("C.bin.upd_bak")), "older C");
    for (const char* name : {"A.bin", "New.txt", "B.bin", "C.bin"})
        add(QLatin1String(name));

    // Deletes A's older backup, fails on B's folder and stops, so C's older backup survives.
    EXPECT_FALSE(DeleteOldBackups(list, sink));
    EXPECT_TRUE(sink.errors);
    EXPECT_EQ(sink.errorTexts,
              QStringList{QStringLiteral("Unable to delete Backup file : ") + path(QStringLiteral("B.bin.upd_bak"))});
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("A.bin.upd_bak"))));
    EXPECT_EQ(readFile(path(QStringLiteral("New.txt.upd_bak"))), "a backup of a file that is not there");
    EXPECT_EQ(readFile(path(QStringLiteral("C.bin.upd_bak"))), "older C"); // the loop stopped at B
    for (const char* name : {"A.bin", "B.bin", "C.bin"})
        EXPECT_TRUE(QFileInfo::exists(path(QLatin1String(name)))) << name; // nothing renamed
}

TEST_F(BackupRestore, ARenameThatFailsIsReportedWithBothNames)
{
    // The backup name is 250 characters plus .upd_bak, 258 in all.
    const QString longName = QString(250, QLatin1Char('n')); // its backup name is too long for the file system
    writeFile(path(longName), "old");
    add(longName);
    EXPECT_FALSE(BackupFilesToBeUpdated(list, sink));
    // The failed rename names both the file and its backup, and the file stays where it was.
    EXPECT_EQ(sink.errorTexts,
              QStringList{QStringLiteral("Unable to rename file : ") + path(longName)
                          + QStringLiteral(" to Backup file : ") + path(longName) + QStringLiteral(".upd_bak")});
    EXPECT_FALSE(list.Rec(0).Renamed);
    EXPECT_EQ(readFile(path(longName)), "old");
}

TEST_F(BackupRestore, ARestoreThatFailsForOneFileGoesOnWithTheOthersAndReportsEach)
{
    for (const char* name : {"A.bin", "B.bin", "C.bin", "D.bin"})
        writeFile(path(QLatin1String(name)), QByteArray("old ") + name);
    for (const char* name : {"A.bin", "B.bin", "C.bin", "D.bin"})
        add(QLatin1String(name));
    ASSERT_TRUE(BackupFilesToBeUpdated(list, sink));

    // A: the new file is a folder that cannot be deleted; B: its backup has vanished.
    writeFile(path(QStringLiteral("A.bin/inner")), "x");
    QFile::remove(path(QStringLiteral("B.bin.upd_bak")));
    writeFile(path(QStringLiteral("C.bin")), "new C");
    // The cancel flag makes the restore run as after a cancelled update.
    sink.cancelled = true;
    // false because A and B could not come back; the loop still goes on and restores C and D.
    EXPECT_FALSE(RestoreUpdatedFiles(list, sink));
    EXPECT_EQ(sink.errorTexts,
              (QStringList{QStringLiteral("Unable to delete file to restore backup : ") + path(QStringLiteral("A.bin")),
                           QStringLiteral("Unable to rename Backup file : ") + path(QStringLiteral("B.bin.upd_bak"))
                               + QStringLiteral(" to restore file : ") + path(QStringLiteral("B.bin"))}));
    EXPECT_EQ(sink.lines.last(), QStringLiteral("Restoring Files due Error/Cancellation ended with <B>Error</B>"));
    // Only the closing line goes through AddFailureLine; the per-file errors arrive as progress
    // lines with a non-zero code.
    EXPECT_EQ(sink.failureLines, QStringList{sink.lines.last()});
    EXPECT_EQ(readFile(path(QStringLiteral("A.bin.upd_bak"))), "old A.bin"); // the backup stays
    EXPECT_EQ(readFile(path(QStringLiteral("C.bin"))), "old C.bin");
    EXPECT_EQ(readFile(path(QStringLiteral("D.bin"))), "old D.bin");
    // The records that failed keep Renamed set; the restored ones have it cleared.
    EXPECT_TRUE(list.Rec(0).Renamed);
    EXPECT_TRUE(list.Rec(1).Renamed);
    EXPECT_FALSE(list.Rec(2).Renamed);
    EXPECT_FALSE(list.Rec(3).Renamed);
}

struct ClosingCase {
    const char* name;
    bool errors;
    bool cancelled;
    // Expected result of BackupFilesToBeUpdated.
    bool result;
    // Expected closing line of the backup.
    const char* backupLine;
    // Whether that line came through AddFailureLine.
    bool backupFailureMark;
};

class ClosingLines : public ::testing::TestWithParam<ClosingCase> {};

// The list is empty, so only the sink's flags decide the backup's result and closing line.
TEST_P(ClosingLines, FollowTheFlags)
{
    const ClosingCase& c = GetParam();
    TUpdateFileList list;
    RecordingSink sink;
    sink.errors = c.errors;
    sink.cancelled = c.cancelled;
    // true only when neither flag is set.
    EXPECT_EQ(BackupFilesToBeUpdated(list, sink), c.result);
    EXPECT_EQ(sink.lines.last(), QLatin1String(c.backupLine));
    EXPECT_EQ(sink.failureLines.contains(sink.lines.last()), c.backupFailureMark);
    // The restore tells only whether every file came back (here: none was to come back).
    EXPECT_TRUE(RestoreUpdatedFiles(list, sink));
    // The restore's separator, heading and closing line are the last three lines, in that order.
    EXPECT_EQ(sink.lines.at(sink.lines.size() - 3), QStringLiteral("     ---------------------------"));
    EXPECT_EQ(sink.lines.at(sink.lines.size() - 2), QStringLiteral("     Restoring Files due Error/Cancellation"));
    EXPECT_EQ(sink.lines.last(),
              QStringLiteral("Restoring Files due Error/Cancellation<B> Completed successfully</B>"));
    EXPECT_FALSE(sink.failureLines.contains(sink.lines.last()));
}

// With both flags set the error line is chosen over the cancel line.
INSTANTIATE_TEST_SUITE_P(
    Updater, ClosingLines,
    ::testing::Values(ClosingCase{"Success", false, false, true,
                                  "Backing Up Files to be Updated<B> Completed successfully</B>", false},
                      ClosingCase{"Error", true, false, false, "Backing Up Files to be Updated ended with <B>Error</B>",
                                  true},
                      ClosingCase{"Cancelled", false, true, false,
                                  "Backing Up Files to be Updated was <B>Cancelled</B> by user", true},
                      ClosingCase{"ErrorWinsOverCancel", true, true, false,
                                  "Backing Up Files to be Updated ended with <B>Error</B>", true}),
    testing_support::caseName);

} // namespace
