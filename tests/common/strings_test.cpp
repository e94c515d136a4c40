/*
 * Checks the shared string helpers through tables of inputs and expected results. ParseTest and
 * FitTest are value-parameterized suites whose rows are named through testing_support::caseName,
 * so a failing row is reported by its name field. The other tests loop over local case arrays and
 * mark each row with SCOPED_TRACE. Most rows pin edge cases: empty or null text, empty separators,
 * zero or negative widths, values past the 32-bit range, and non-ASCII characters that the helpers
 * treat as plain characters.
 */
#include "common/strings.h"
#include "tests/support/case_names.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

// Rows of the case tables show by their names in failure messages.
using testing_support::PrintTo;

QString s(const char16_t* text)
{
    return QString::fromUtf16(text);
}

struct ParseCase {
    const char* name;
    QString text;
    QString separator;
    // Number of separator occurrences plus one, so text without the separator, even empty text,
    // counts 1.
    quint16 count;
    QList<QString> fields; // fields 0, 1, 2, ... as ParseString gives them
};

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, CountsAndSplitsAtWholeSeparators)
{
    const ParseCase& c = GetParam();
    // Each listed index is checked, including indexes past the count, which give an empty field;
    // index 0 gives the same field as index 1, as the first two entries of every row show.
    EXPECT_EQ(ParseCount(c.text, c.separator), c.count);
    for (qsizetype num = 0; num < c.fields.size(); ++num) {
        SCOPED_TRACE(num);
        EXPECT_EQ(ParseString(c.text, c.separator, static_cast<quint16>(num)), c.fields.at(num));
    }
}

// Example from OccurrencesDoNotOverlap: in aaaaa the separator aa is found at 0 and 2, so the
// fields are empty, empty and a, the count is 3 and field 3 is a.
INSTANTIATE_TEST_SUITE_P(
    Strings, ParseTest,
    ::testing::Values(
        ParseCase{"TrailingSeparator",
                  QStringLiteral("a~|~b~|~"),
                  QStringLiteral("~|~"),
                  3,
                  {QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("b"), QString(), QString()}},
        ParseCase{"EmptyText", QString(), QStringLiteral("~|~"), 1, {QString(), QString(), QString()}},
        ParseCase{"EmptySeparatorIsNeverFound",
                  QStringLiteral("a,b"),
                  QString(),
                  1,
                  {QStringLiteral("a,b"), QStringLiteral("a,b"), QString()}},
        ParseCase{"AdjacentSeparatorsGiveEmptyFields",
                  QStringLiteral(" x ~|~~|~ y"),
                  QStringLiteral("~|~"),
                  3,
                  {QStringLiteral(" x "), QStringLiteral(" x "), QString(), QStringLiteral(" y"), QString()}},
        ParseCase{"Backslash",
                  QStringLiteral("C:\\a\\b"),
                  QStringLiteral("\\"),
                  3,
                  {QStringLiteral("C:"), QStringLiteral("C:"), QStringLiteral("a"), QStringLiteral("b"), QString()}},
        ParseCase{"OccurrencesDoNotOverlap",
                  QStringLiteral("aaaaa"),
                  QStringLiteral("aa"),
                  3,
                  {QString(), QString(), QString(), QStringLiteral("a"), QString()}},
        ParseCase{"SeparatorNotPresent",
                  QStringLiteral("abc"),
                  QStringLiteral(";"),
                  1,
                  {QStringLiteral("abc"), QStringLiteral("abc"), QString()}}),
    testing_support::caseName);

struct FitCase {
    const char* name;
    QString text;
    quint16 width;
    QString left;  // LeftFit
    QString right; // RightFit
    QString start; // LeftStr
};

class FitTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitTest, PadsAndCutsToWidth)
{
    const FitCase& c = GetParam();
    EXPECT_EQ(LeftFit(c.text, c.width), c.left);
    EXPECT_EQ(RightFit(c.text, c.width), c.right);
    EXPECT_EQ(LeftStr(c.text, c.width), c.start);
}

// From Shorter: at width 5, LeftFit pads AB on the right, RightFit pads it on the left, and
// LeftStr leaves it as it is because it only cuts; so empty text at width 2 gives two blanks for
// the fits but an empty LeftStr.
INSTANTIATE_TEST_SUITE_P(
    Strings, FitTest,
    ::testing::Values(FitCase{"Shorter", QStringLiteral("AB"), 5, QStringLiteral("AB   "), QStringLiteral("   AB"),
                              QStringLiteral("AB")},
                      // RightFit cuts the first characters, exactly as LeftFit does.
                      FitCase{"Longer", QStringLiteral("ABCDEF"), 3, QStringLiteral("ABC"), QStringLiteral("ABC"),
                              QStringLiteral("ABC")},
                      FitCase{"Exact", QStringLiteral("ABC"), 3, QStringLiteral("ABC"), QStringLiteral("ABC"),
                              QStringLiteral("ABC")},
                      FitCase{"WidthZero", QStringLiteral("ABC"), 0, QString(), QString(), QString()},
                      FitCase{"EmptyText", QString(), 2, QStringLiteral("  "), QStringLiteral("  "), QString()}),
    testing_support::caseName);

// Counts of zero or below give an empty string rather than an error, for both helpers.
TEST(Strings, RepeatedCharacters)
{
    EXPECT_EQ(Spaces(3), QStringLiteral("   "));
    EXPECT_EQ(GenStr(4, QLatin1Char('*')), QStringLiteral("****"));
    for (qint32 n : {0, -1, -100}) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(Spaces(n).isEmpty());
        EXPECT_TRUE(GenStr(n, QLatin1Char('x')).isEmpty());
    }
}

TEST(Strings, TrimmedComparisonIgnoresOnlyAsciiCaseAndLowCharacters)
{
    struct Case {
        QString a;
        QString b;
        bool equal;
    };
    const Case cases[] = {
        {QStringLiteral(" abc\t"), QStringLiteral("ABC"), true},
        {QStringLiteral("\r\nabc\x01"), QStringLiteral("abc"), true},
        {QStringLiteral("abc"), QStringLiteral("ab c"), false},
        {QString(), QStringLiteral("   "), true},
        // Only a..z are folded: no locale rules for other letters.
        {s(u"\u00e9t\u00e9"), s(u"\u00c9T\u00c9"), false},
        {s(u"\u00e9t\u00e9"), s(u"\u00e9T\u00e9"), true},
        // A no-break space is not a low character, so it is not trimmed.
        {s(u"\u00a0abc"), QStringLiteral("abc"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a.toStdString() + " vs " + c.b.toStdString());
        EXPECT_EQ(UTrimEq(c.a, c.b), c.equal);
        EXPECT_EQ(UTrimEq(c.b, c.a), c.equal);
    }
    // UTrim upper-cases a..z only: the é keeps its case while the tab and blanks around it are
    // dropped.
    EXPECT_EQ(UTrim(s(u"\t ab\u00e9c ")), s(u"AB\u00e9C"));
}

// ASTrim drops blanks only, so a leading tab stays while UTrim drops it too; blanks inside the
// text are kept, and an all-blank text gives an empty result.
TEST(Strings, BlankTrimKeepsControlCharacters)
{
    EXPECT_EQ(ASTrim(QStringLiteral("\tab  ")), QStringLiteral("\tab"));
    EXPECT_EQ(UTrim(QStringLiteral("\tab  ")), QStringLiteral("AB"));
    EXPECT_EQ(ASTrim(QStringLiteral("    ")), QString());
    EXPECT_EQ(ASTrim(QStringLiteral("  a b  ")), QStringLiteral("a b"));
}

// Each character that is not 0..9 becomes 1, one for one, so 12:30 turns into 12130 with its
// length of 5 kept.
TEST(Strings, ForceToNumStrKeepsLengthAndOnlyAsciiDigits)
{
    EXPECT_EQ(ForceToNumStr(QStringLiteral("9a8")), QStringLiteral("918"));
    EXPECT_EQ(ForceToNumStr(QStringLiteral("12:30")), QStringLiteral("12130"));
    EXPECT_EQ(ForceToNumStr(QString()), QString());
    // Arabic-Indic digits are digits to Unicode, not to this routine.
    EXPECT_EQ(ForceToNumStr(s(u"4\u0663 ")), QStringLiteral("411"));
}

// IsUnSignedLongInt accepts blank or empty text and digits with blanks around them, but not a sign
// or other characters; ExtractLeadingUnSignedLongInt reads the digits after leading blanks, stops
// at the first other character, and gives 0 when there are none.
TEST(Strings, UnsignedNumbers)
{
    struct Case {
        QString text;
        bool isNumber;
        qint32 leading;
    };
    // 2147483647 is the largest qint32: one more, or eleven digits, still counts as a number but
    // extracts as 0, while fourteen digits with leading zeros still give 42.
    const Case cases[] = {
        {QStringLiteral("   "), true, 0},
        {QString(), true, 0},
        {QStringLiteral(" 007 "), true, 7},
        {QStringLiteral("12a"), false, 12},
        {QStringLiteral("-1"), false, 0},
        {QStringLiteral(" 12ab"), false, 12},
        {QStringLiteral("ab"), false, 0},
        {QStringLiteral("2147483647"), true, 2147483647},
        {QStringLiteral("2147483648"), true, 0},
        {QStringLiteral("12345678901"), true, 0},
        {QStringLiteral("\t0000000000042x"), false, 42},
        {s(u"\u0661\u0662"), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(IsUnSignedLongInt(c.text), c.isNumber);
        EXPECT_EQ(ExtractLeadingUnSignedLongInt(c.text), c.leading);
    }
}

TEST(Strings, StrBeginByIsExact)
{
    // StrBeginBy is case-sensitive and trims nothing, so AB does not start abc, and a leading
    // blank stops a match.
    EXPECT_TRUE(StrBeginBy(QStringLiteral("abc"), QStringLiteral("ab")));
    EXPECT_FALSE(StrBeginBy(QStringLiteral("abc"), QStringLiteral("AB")));
    EXPECT_FALSE(StrBeginBy(QStringLiteral(" abc"), QStringLiteral("ab")));
    // An empty start is found in every text, the empty one included however either is made
    // (a null text from a missing setting or field, or an empty literal).
    for (const QString& source : {QStringLiteral("abc"), QString(), QStringLiteral("")}) {
        for (const QString& start : {QString(), QStringLiteral("")}) {
            SCOPED_TRACE((source.isNull() ? std::string("null") : "'" + source.toStdString() + "'") + " by "
                         + (start.isNull() ? "null" : "empty"));
            EXPECT_TRUE(StrBeginBy(source, start));
        }
    }
    // A non-empty start never begins a null text, and a start longer than the text never matches.
    EXPECT_FALSE(StrBeginBy(QString(), QStringLiteral("a")));
    EXPECT_FALSE(StrBeginBy(QStringLiteral("ab"), QStringLiteral("abc")));
}

// RegStr gives a non-zero id that stays the same on repeated calls and ignores case, so the test
// holds whether or not these names were registered earlier in the process.
TEST(Strings, RegStrGivesOneIdPerNameWhateverItsCase)
{
    const quint16 restore = RegStr(QStringLiteral("KAJ_MAVO_Test_Restore"));
    const quint16 other = RegStr(QStringLiteral("KAJ_MAVO_Test_Other"));
    EXPECT_NE(restore, 0);
    EXPECT_NE(other, 0);
    EXPECT_NE(restore, other);
    EXPECT_EQ(RegStr(QStringLiteral("KAJ_MAVO_Test_Restore")), restore);
    EXPECT_EQ(RegStr(QStringLiteral("kaj_mavo_test_restore")), restore);
}

} // namespace
