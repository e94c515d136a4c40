// How the updater finds the program folder's files from the names archives and records give.
#include "tests/support/case_names.h"
#include "tests/support/test_support.h"
#include "updater/folder_names.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using testing_support::writeFile;

namespace {

using testing_support::PrintTo;

// A program folder with files in both accent forms, two names that differ only in case, a
// sub-folder and links (to the folder itself, out of it, and to nothing).
struct NamesFolder {
    // The outside folder is a separate temporary folder, so the "out" link points to a place
    // beyond the program folder; "dir" ends in a slash, so each name below is simply appended to
    // it.
    NamesFolder()
        : outside(testing_support::makeTempDir())
        , dir(testing_support::makeTempDir() + QStringLiteral("/program/"))
    {
        writeFile(dir + QStringLiteral("A.bin"), "a");
        // The composed é here and the decomposed a with a combining diaeresis in the next line
        // give the cases below one file of each Unicode form to be matched from the other form.
        writeFile(dir + QStringLiteral("Caf\u00e9.dll"), "composed");
        writeFile(dir + QStringLiteral("Na\u0308he.dll"), "decomposed");
        // These two names differ only in letter case, so a case-blind lookup of "DUP.txt" finds
        // two candidates and must not pick either.
        writeFile(dir + QStringLiteral("Dup.txt"), "1");
        writeFile(dir + QStringLiteral("dup.TXT"), "2");
        writeFile(dir + QStringLiteral("sub/C.dll"), "c");
        // The relative "." link names the program folder itself, so here/here/... can repeat
        // without end; the limit test depends on this.
        EXPECT_TRUE(QFile::link(QStringLiteral("."), dir + QStringLiteral("here")));
        EXPECT_TRUE(QFile::link(outside, dir + QStringLiteral("out")));
        // The link target does not exist, so "gone" is a dangling link.
        EXPECT_TRUE(QFile::link(QStringLiteral("nowhere"), dir + QStringLiteral("gone")));
    }
    QString outside;
    QString dir;
};

struct TargetCase {
    const char* name;
    const char* entry;
    // The empty string is tested through its first character, which is how an empty target is
    // turned into an empty expected path.
    const char* target; // relative to the folder; empty when refused
    // True when the name resolves to an existing entry; false for a name that would be new or that
    // is ambiguous.
    bool taken;
    const char* reason = "";
};

class FolderNameTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(FolderNameTarget, IsTheFileTheNameStandsFor)
{
    // Each case checks the folder object and the one-name function archiveEntryTarget against the
    // same expected path and reason, so the two lookups must agree.
    const TargetCase& c = GetParam();
    NamesFolder folder;
    ProgramFolderNames names(folder.dir);
    const ProgramFolderNames::Target target = names.target(QString::fromUtf8(c.entry));
    // A refused entry expects an empty path. Any other entry expects the folder plus the stored
    // spelling, e.g. "A.bin" for the entry "a.BIN".
    const QString expected = *c.target ? folder.dir + QString::fromUtf8(c.target) : QString();
    EXPECT_EQ(target.path, expected);
    EXPECT_EQ(target.taken, c.taken);
    EXPECT_EQ(target.reason, QString::fromUtf8(c.reason));
    // One name at a time finds the same.
    QString reason;
    EXPECT_EQ(archiveEntryTarget(folder.dir, QString::fromUtf8(c.entry), &reason), expected);
    EXPECT_EQ(reason, QString::fromUtf8(c.reason));
}

INSTANTIATE_TEST_SUITE_P(
    Updater, FolderNameTarget,
    ::testing::Values(TargetCase{"Exactly", "A.bin", "A.bin", true},
                      TargetCase{"InOtherLetters", "a.BIN", "A.bin", true},
                      TargetCase{"DecomposedOfAComposedFile", "Cafe\u0301.dll", "Caf\u00e9.dll", true},
                      TargetCase{"ComposedOfADecomposedFile", "N\u00e4he.dll", "Na\u0308he.dll", true},
                      TargetCase{"DecomposedInOtherLetters", "CAFE\u0301.DLL", "Caf\u00e9.dll", true},
                      TargetCase{"InASubFolderOfOtherLetters", "SUB/c.dll", "sub/C.dll", true},
                      TargetCase{"WithBackslashes", "sub\\C.dll", "sub/C.dll", true},
                      TargetCase{"WithDotParts", "./sub/./C.dll", "sub/C.dll", true},
                      TargetCase{"AFolder", "SUB/", "sub/", true}, TargetCase{"NotThere", "New.txt", "New.txt", false},
                      TargetCase{"InAFolderNotThere", "lib/x.dll", "lib/x.dll", false},
                      TargetCase{"InAFileAsIfAFolder", "A.bin/x", "A.bin/x", false},
                      TargetCase{"OfTwoFilesThatDifferInLetters", "DUP.txt", "DUP.txt", false},
                      TargetCase{"ExactlyOneOfTwoThatDifferInLetters", "dup.TXT", "dup.TXT", true},
                      TargetCase{"ThroughALinkInTheFolder", "here/a.bin", "here/A.bin", true},
                      TargetCase{"ADanglingLink", "gone", "gone", true},
                      TargetCase{"ThroughALinkOut", "out/x", "", false,
                                 "a path through a link that leaves the program folder"},
                      TargetCase{"Absolute", "/etc/passwd", "", false, "an absolute path"},
                      TargetCase{"WithADrive", "C:\\x.dll", "", false, "a path with a drive"},
                      TargetCase{"UpAndOut", "sub/../../x", "", false, "a path that leaves the program folder"},
                      TargetCase{"Empty", "", "", false, "the entry has no name"},
                      TargetCase{"OnlyDots", "./.", "", false, "the entry has no name"}),
    testing_support::caseName);

// taken() accepts only the exact spelling in the target's folder, while existing() also matches
// other letter cases and accent forms and returns the stored spelling.
TEST(FolderNames, TheOtherNamesOfAFileAreFoundInItsFolder)
{
    NamesFolder folder;
    writeFile(folder.dir + QStringLiteral("Caf\u00e9.dll.upd_bak"), "old");
    ProgramFolderNames names(folder.dir);
    const ProgramFolderNames::Target target = names.target(QStringLiteral("CAFE\u0301.dll"));
    EXPECT_EQ(target.folderPath, folder.dir);
    EXPECT_TRUE(names.taken(target, QStringLiteral("Caf\u00e9.dll.upd_bak")));
    EXPECT_FALSE(names.taken(target, QStringLiteral("cafe\u0301.DLL.upd_bak")));
    EXPECT_EQ(names.existing(target, QStringLiteral("cafe\u0301.DLL.upd_bak")),
              folder.dir + QStringLiteral("Caf\u00e9.dll.upd_bak"));
    EXPECT_EQ(names.existing(target, QStringLiteral("other")), QString());

    // The folder "lib" does not exist, so neither lookup finds anything in it.
    const ProgramFolderNames::Target nowhere = names.target(QStringLiteral("lib/x.dll"));
    EXPECT_FALSE(names.taken(nowhere, QStringLiteral("x.dll.upd_bak")));
    EXPECT_EQ(names.existing(nowhere, QStringLiteral("x.dll.upd_bak")), QString());
}

// With a limit, names that lead through more folders than it allows (links make any number of
// paths) find nothing, and the object says so.
TEST(FolderNames, ALimitOnFolderReadsHoldsWhateverTheNames)
{
    // Every "here" part reads the same folder again, so the number of reads grows with the parts.
    // Four of them go past the limit of 3, while one stays within it; overLimit() stays set after
    // the refusal.
    NamesFolder folder;
    ProgramFolderNames names(folder.dir, 3);
    EXPECT_EQ(names.target(QStringLiteral("here/A.bin")).path, folder.dir + QStringLiteral("here/A.bin"));
    EXPECT_FALSE(names.overLimit());
    const ProgramFolderNames::Target deep = names.target(QStringLiteral("here/here/here/here/A.bin"));
    EXPECT_TRUE(deep.path.isEmpty());
    EXPECT_EQ(deep.reason, QStringLiteral("its path leads through more than the 3 folders read for one list of names"));
    EXPECT_TRUE(names.overLimit());
}

TEST(FolderNames, OneKeyForLettersAndAccentFormsAlike)
{
    // The key ignores letter case, accent form and a trailing slash, but an accented letter still
    // differs from a plain one.
    EXPECT_EQ(sameFileKey(QStringLiteral("/p/Caf\u00e9.DLL")), sameFileKey(QStringLiteral("/p/cafe\u0301.dll")));
    EXPECT_EQ(sameFileKey(QStringLiteral("/p/sub/")), sameFileKey(QStringLiteral("/p/SUB")));
    EXPECT_NE(sameFileKey(QStringLiteral("/p/Cafe.dll")), sameFileKey(QStringLiteral("/p/Caf\u00e9.dll")));
}

} // namespace
