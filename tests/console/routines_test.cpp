/*
 * Checks the console's small text, path, comparison and INI helpers against fixed inputs. Three
 * parameterised suites each hold a table of named rows whose results are computed while the table
 * is built, so each test body only compares. The plain tests cover blank and ending checks, the
 * position VarPos both returns and stores, and INI writers whose output the readers must read
 * back, including a failing write.
 */
#include "common/ini_access.h"
#include "console/console_routines.h"
#include "platform/ini/ini.h"
#include "tests/support/case_names.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using testing_support::makeTempDir;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

// Rows of the case tables show by their names in failure messages.
using testing_support::PrintTo;

// One row: the name shown in failure messages, the routine's result already computed, and the text
// expected.
struct TextCase {
    const char* name;
    QString result;
    QString expected;
};

class TextRoutines : public ::testing::TestWithParam<TextCase> {};

// The routine ran when the row was built, before any test starts, so this body only compares the
// two texts.
TEST_P(TextRoutines, GiveTheExpectedText)
{
    EXPECT_EQ(GetParam().result, GetParam().expected);
}

// Five characters, so the counts 0, 2, 5 and 9 below cover nothing, a part, the whole and past the
// end.
const QString kAbcde = QStringLiteral("ABCDE");

// Worked cases: padding "0" + "7" and keeping the right two gives "07"; a scheme, colon or slashes
// are stripped, then the text is cut at its first dot; without a dot, port and path stay; text
// with nothing to strip comes back untrimmed; month names match any case of ASCII letters only;
// "05MAR2018" becomes "20180305", while an unknown month drops its part.
INSTANTIATE_TEST_SUITE_P(
    Console, TextRoutines,
    ::testing::Values(
        TextCase{"RightPartTwo", RightPart(kAbcde, 2), QStringLiteral("DE")},
        TextCase{"RightPartWhole", RightPart(kAbcde, 5), kAbcde},
        TextCase{"RightPartLonger", RightPart(kAbcde, 9), kAbcde},
        TextCase{"RightPartZero", RightPart(kAbcde, 0), QString()},
        TextCase{"RightPartHourItem", RightPart(QStringLiteral("0") + QString::number(7), 2), QStringLiteral("07")},
        TextCase{"TrueText", BoolToTrueFalse(true), QStringLiteral("True")},
        TextCase{"FalseText", BoolToTrueFalse(false), QStringLiteral("False")},
        TextCase{"UrlSchemeThreePartHostAndPath", GetFirstUrlSeg(QStringLiteral("https://alpha.beta.gamma/api/x")),
                 QStringLiteral("alpha")},
        TextCase{"UrlLeadingSlashes", GetFirstUrlSeg(QStringLiteral("//alpha.beta")), QStringLiteral("alpha")},
        TextCase{"UrlLeadingColon", GetFirstUrlSeg(QStringLiteral(":alpha.beta")), QStringLiteral("alpha")},
        TextCase{"UrlColonThenSlashes", GetFirstUrlSeg(QStringLiteral(": // alpha .beta")), QStringLiteral("alpha")},
        TextCase{"UrlHostWithoutDotKeepsPortAndPath", GetFirstUrlSeg(QStringLiteral("http://alpha:8080/a/b")),
                 QStringLiteral("alpha:8080/a/b")},
        TextCase{"UrlNothingAppliesComesBackUntrimmed", GetFirstUrlSeg(QStringLiteral(" alpha ")),
                 QStringLiteral(" alpha ")},
        TextCase{"UrlBlankComesBackUnchanged", GetFirstUrlSeg(QStringLiteral("  ")), QStringLiteral("  ")},
        TextCase{"MonthLowerCase", ShortMonthToMM(QStringLiteral("mar")), QStringLiteral("03")},
        TextCase{"MonthFirst", ShortMonthToMM(QStringLiteral("JAN")), QStringLiteral("01")},
        TextCase{"MonthLast", ShortMonthToMM(QStringLiteral("Dec")), QStringLiteral("12")},
        TextCase{"MonthWithBlankIsUnknown", ShortMonthToMM(QStringLiteral("Mar ")), QString()},
        TextCase{"MonthNonAsciiIsUnknown", ShortMonthToMM(QStringLiteral("m\u00e4r")), QString()},
        TextCase{"DateKnownMonth", DDMMMYYYYToYYYYMMDD(QStringLiteral("05MAR2018")), QStringLiteral("20180305")},
        TextCase{"DateUnknownMonthHasNoMonthPart", DDMMMYYYYToYYYYMMDD(QStringLiteral("05XYZ2018")),
                 QStringLiteral("201805")},
        TextCase{"DateShortTextIsForcedToDigits", DDMMMYYYYToYYYYMMDD(QStringLiteral("5MAR2018")),
                 QStringLiteral("101851")},
        TextCase{"DateEmpty", DDMMMYYYYToYYYYMMDD(QString()), QStringLiteral("111111")}),
    testing_support::caseName);

// One folder and its two expected forms: with no trailing separator and with exactly one.
struct PathCase {
    const char* name;
    QString folder;
    QString excluded; // ExclTrailingBackslash
    QString included; // InclTrailingBackslash
};

class PathRoutines : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathRoutines, TrimAndSetTheTrailingSeparator)
{
    const PathCase& c = GetParam();
    EXPECT_EQ(ExclTrailingBackslash(c.folder), c.excluded);
    EXPECT_EQ(InclTrailingBackslash(c.folder), c.included);
    // The join must equal the included form plus the name, so the name's leading blank is kept and
    // never trimmed.
    EXPECT_EQ(JoinDirFileName(c.folder, QStringLiteral(" a.txt")), c.included + QStringLiteral(" a.txt"));
}

// The root keeps its separator; a doubled separator loses only one; blanks and control characters
// around are trimmed first; empty stays empty but gains "/" when included.
INSTANTIATE_TEST_SUITE_P(
    Console, PathRoutines,
    ::testing::Values(
        PathCase{"WithSeparator", QStringLiteral("/data/"), QStringLiteral("/data"), QStringLiteral("/data/")},
        PathCase{"WithoutSeparator", QStringLiteral("/data"), QStringLiteral("/data"), QStringLiteral("/data/")},
        PathCase{"RootKeepsItsSeparator", QStringLiteral("/"), QStringLiteral("/"), QStringLiteral("/")},
        PathCase{"DoubledLosesOnlyOne", QStringLiteral("/data//"), QStringLiteral("/data/"), QStringLiteral("/data//")},
        PathCase{"Trimmed", QStringLiteral(" \t/my data/ \r\n"), QStringLiteral("/my data"),
                 QStringLiteral("/my data/")},
        PathCase{"Empty", QString(), QString(), QStringLiteral("/")}),
    testing_support::caseName);

// The expected results of greater, less and greater-or-equal for left against right.
struct CompareCase {
    const char* name;
    QString left;
    QString right;
    bool gt;
    bool lt;
    bool ge;
};

class CompareRoutines : public ::testing::TestWithParam<CompareCase> {};

TEST_P(CompareRoutines, CompareTrimmedUpperCasedTexts)
{
    // Both sides are trimmed and a..z upper-cased first, so " b" against "A" compares "B" with "A"
    // and is greater.
    const CompareCase& c = GetParam();
    EXPECT_EQ(UTrimGT(c.left, c.right), c.gt);
    EXPECT_EQ(UTrimLT(c.left, c.right), c.lt);
    EXPECT_EQ(UTrimGE(c.left, c.right), c.ge);
}

// Digit strings of equal length compare as numbers do: "20180105" is below "20180301".
INSTANTIATE_TEST_SUITE_P(
    Console, CompareRoutines,
    ::testing::Values(
        CompareCase{"BlankThenLowerAgainstUpper", QStringLiteral(" b"), QStringLiteral("A"), true, false, true},
        CompareCase{"UpdateNumbers", QStringLiteral("20180105"), QStringLiteral("20180301"), false, true, false},
        CompareCase{"EqualIgnoringCaseAndBlanks", QStringLiteral(" abc "), QStringLiteral("ABC"), false, false, true},
        CompareCase{"ControlCharactersTrimmed", QStringLiteral("\tabc\r\n"), QStringLiteral("abd"), false, true, false},
        // Only a..z are upper-cased: a small e-acute stays above the capital one.
        CompareCase{"NonAsciiIsNotUpperCased", QStringLiteral("\u00e9"), QStringLiteral("\u00c9"), true, false, true},
        CompareCase{"EmptyAgainstText", QString(), QStringLiteral("A"), false, true, false}),
    testing_support::caseName);

} // namespace

// Blank means empty or only blanks and control characters; StrEndBy is case-sensitive, an empty
// ending always matches, and an ending longer than the text never does.
TEST(ConsoleRoutines, BlankAndEndingTests)
{
    EXPECT_TRUE(IsUTrimBlank(QStringLiteral("   ")));
    EXPECT_TRUE(IsUTrimBlank(QString()));
    EXPECT_TRUE(IsUTrimBlank(QStringLiteral("\t\r\n")));
    EXPECT_FALSE(IsUTrimBlank(QStringLiteral(" . ")));

    EXPECT_TRUE(StrEndBy(QStringLiteral("C:\\"), QStringLiteral(":\\")));
    EXPECT_FALSE(StrEndBy(QStringLiteral("Abc"), QStringLiteral("BC")));
    EXPECT_TRUE(StrEndBy(QStringLiteral("Abc"), QString()));
    EXPECT_TRUE(StrEndBy(QString(), QString()));
    EXPECT_FALSE(StrEndBy(QStringLiteral("bc"), QStringLiteral("abc")));
    EXPECT_FALSE(StrEndBy(QStringLiteral("abc "), QStringLiteral("abc")));
}

// VarPos gives the one-based position of the first match ("b" in "abcb" is 2), and 0 when absent,
// empty or differing in case.
TEST(ConsoleRoutines, VarPosReturnsAndStoresThePosition)
{
    struct Case {
        QString sub;
        QString text;
        qint32 position;
    };
    const Case cases[] = {
        {QStringLiteral("b"), QStringLiteral("abcb"), 2}, {QStringLiteral("a"), QStringLiteral("abc"), 1},
        {QStringLiteral("x"), QStringLiteral("abc"), 0},  {QString(), QStringLiteral("abc"), 0},
        {QStringLiteral("B"), QStringLiteral("abc"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sub.toStdString() + " in " + c.text.toStdString());
        // Starting from -7 shows whether the routine really stored its result, 0 included.
        qint32 stored = -7;
        EXPECT_EQ(VarPos(c.sub, c.text, stored), c.position);
        EXPECT_EQ(stored, c.position);
    }
}

// The writers keep the comment and existing lines, add a key at the end of its existing section
// and a new section at the file's end, trim section and key names, and write "key=value" with 1
// and 0 for Booleans.
TEST(ConsoleRoutines, IniWritersStoreFormsTheReadersReadBack)
{
    const QString file = makeTempDir() + QStringLiteral("/Mixed.ini");
    writeFile(file, "; keep me\r\n[Counts]\r\nOther = x\r\n");
    // The smallest int is written as an expression because the literal 2147483648 does not fit an
    // int.
    SetIniInt(file, QStringLiteral(" Counts "), QStringLiteral("\tMinimum "), -2147483647 - 1);
    SetIniBool(file, QStringLiteral("Flags"), QStringLiteral("On"), true);
    SetIniBool(file, QStringLiteral("Flags"), QStringLiteral("Off"), false);

    EXPECT_EQ(readFile(file), QByteArray("; keep me\r\n[Counts]\r\nOther = x\r\nMinimum=-2147483648\r\n"
                                         "[Flags]\r\nOn=1\r\nOff=0\r\n"));
    EXPECT_EQ(GetIniInt(file, QStringLiteral("Counts"), QStringLiteral("Minimum")), -2147483647 - 1);
    EXPECT_TRUE(GetIniBoolean(file, QStringLiteral("Flags"), QStringLiteral("On")));
    EXPECT_FALSE(GetIniBoolean(file, QStringLiteral("Flags"), QStringLiteral("Off")));
}

TEST(ConsoleRoutines, IniWriteErrorIsPassedOn)
{
    // A folder where the file should be cannot be replaced by a file. (One inside the temporary
    // folder: the writer's lock file goes beside the file, and is removed with that folder.)
    const QString folder = makeTempDir() + QStringLiteral("/Settings.ini");
    // Without the folder the checks below would test nothing, so the test stops here.
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_THROW(SetIniInt(folder, QStringLiteral("S"), QStringLiteral("K"), 1), ini::Error);
    // A path whose parent folders are missing is not made: the write fails with the same error.
    EXPECT_THROW(
        SetIniBool(folder + QStringLiteral("/no/such/folder/x.ini"), QStringLiteral("S"), QStringLiteral("K"), true),
        ini::Error);
}
