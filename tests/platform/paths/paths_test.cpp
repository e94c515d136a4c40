/*
 * Tests the paths helpers, which map a path to the spelling found on disk, matching each component
 * without regard to case and taking backslashes as separators. Existing components take the disk's
 * spelling, missing ones keep the spelling given, an exact match wins, and names that differ only
 * by case are not guessed between.
 */
#include "platform/paths/paths.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>

using testing_support::makeTempDir;
using testing_support::writeFile;

TEST(Paths, ResolvesExistingComponentsWhateverTheirCase)
{
    const QString root = makeTempDir();
    writeFile(root + QStringLiteral("/Host/NuvSys.ini"), "x");
    EXPECT_EQ(paths::resolve(root + QStringLiteral("/HOST/nuvsys.INI")), root + QStringLiteral("/Host/NuvSys.ini"));
    // Backslashes act as separators, so this mixed-case Windows-style path finds the same file.
    EXPECT_TRUE(paths::fileExists(root + QStringLiteral("\\host\\NUVSYS.ini")));
    EXPECT_TRUE(paths::dirExists(root + QStringLiteral("/host/")));
    // The name resolves to an existing file, and dirExists is expected false for it.
    EXPECT_FALSE(paths::dirExists(root + QStringLiteral("/host/nuvsys.ini")));
}

TEST(Paths, MissingComponentsKeepTheSpellingGiven)
{
    const QString root = makeTempDir();
    QDir().mkpath(root + QStringLiteral("/Data"));
    EXPECT_EQ(paths::resolve(root + QStringLiteral("/data/New/MAVO.INI")), root + QStringLiteral("/Data/New/MAVO.INI"));
    EXPECT_EQ(paths::resolve(root + QStringLiteral("/data/")), root + QStringLiteral("/Data/"));
    EXPECT_FALSE(paths::fileExists(root + QStringLiteral("/data/New/MAVO.INI")));
    // An empty path is not taken as an existing file.
    EXPECT_FALSE(paths::fileExists(QString()));
}

TEST(Paths, ExactMatchWinsAndAmbiguousNamesAreNotGuessed)
{
    const QString root = makeTempDir();
    writeFile(root + QStringLiteral("/Version.INI"), "a");
    writeFile(root + QStringLiteral("/version.ini"), "b");
    EXPECT_EQ(paths::resolve(root + QStringLiteral("/version.ini")), root + QStringLiteral("/version.ini"));
    // Neither file matches VERSION.Ini exactly and two match it by case, so it keeps its own
    // spelling and fileExists is false.
    EXPECT_EQ(paths::resolve(root + QStringLiteral("/VERSION.Ini")), root + QStringLiteral("/VERSION.Ini"));
    EXPECT_FALSE(paths::fileExists(root + QStringLiteral("/VERSION.Ini")));
}

TEST(Paths, TrailingSlashAndSeparators)
{
    EXPECT_EQ(paths::withTrailingSlash(QStringLiteral("C:\\Host")), QStringLiteral("C:/Host/"));
    EXPECT_EQ(paths::withTrailingSlash(QStringLiteral("/a/b//")), QStringLiteral("/a/b/"));
    EXPECT_EQ(paths::withTrailingSlash(QString()), QString());
    EXPECT_EQ(paths::fromWindows(QStringLiteral("a\\b\\")), QStringLiteral("a/b/"));
    EXPECT_TRUE(paths::programDir().endsWith(QLatin1Char('/')));
}
