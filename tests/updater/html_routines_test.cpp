/*
 * Tests the updater's HTML text helpers. ToggleBold wraps text in one pair of <B> tags.
 * IsInsideTags reports whether a position lies after an opening tag that has not been closed,
 * reading only the text before that position and ignoring case. WrapWithTags and ToggleTags add or
 * remove a tag pair around a range and move the caller's start index so that it still points at
 * the range text. htmlText escapes markup characters.
 */
#include "tests/support/case_names.h"
#include "tests/support/test_support.h"
#include "updater/html_routines.h"

#include <gtest/gtest.h>

namespace {

// Rows of the case tables show by their names in failure messages.
using testing_support::PrintTo;

// One row of the bold table: the case name used in test names, the input text and the expected
// result.
struct BoldCase {
    const char* name;
    QString text;
    QString bold;
};

class BoldText : public ::testing::TestWithParam<BoldCase> {};

// ToggleBold does not look for existing tags: already bold text gets a second, nested pair, and
// empty text becomes an empty pair.
TEST_P(BoldText, IsWrappedInOnePairOfTags)
{
    EXPECT_EQ(ToggleBold(GetParam().text), GetParam().bold);
}

INSTANTIATE_TEST_SUITE_P(Updater, BoldText,
                         ::testing::Values(BoldCase{"PlainText", QStringLiteral("Done"), QStringLiteral("<B>Done</B>")},
                                           BoldCase{"LeadingBlanksKept", QStringLiteral(" Completed successfully"),
                                                    QStringLiteral("<B> Completed successfully</B>")},
                                           BoldCase{"AlreadyBoldGetsASecondPair", QStringLiteral("<B>Done</B>"),
                                                    QStringLiteral("<B><B>Done</B></B>")},
                                           BoldCase{"Empty", QString(), QStringLiteral("<B></B>")}),
                         testing_support::caseName);

TEST(TagRanges, InsideTestLooksOnlyBeforeThePositionAndIgnoresCase)
{
    const QString text = QStringLiteral("ab<b>cd</B>ef");
    EXPECT_FALSE(IsInsideTags(text, 0, QStringLiteral("<B>"), QStringLiteral("</B>")));
    EXPECT_FALSE(IsInsideTags(text, 4, QStringLiteral("<B>"), QStringLiteral("</B>"))); // inside the tag itself
    // Position 5 is the 'c' just after the lowercase "<b>". It counts as inside even though the
    // tag passed is "<B>".
    EXPECT_TRUE(IsInsideTags(text, 5, QStringLiteral("<B>"), QStringLiteral("</B>")));
    // Position 7 is the '<' of "</B>". It still counts as inside because the closing tag begins at
    // the position itself, not before it.
    EXPECT_TRUE(IsInsideTags(text, 7, QStringLiteral("<B>"), QStringLiteral("</B>")));
    EXPECT_FALSE(IsInsideTags(text, 11, QStringLiteral("<B>"), QStringLiteral("</B>")));
}

TEST(TagRanges, WrapKeepsTheStartOnTheRangeAndToggleRemovesAPair)
{
    QString text = QStringLiteral("one two three");
    qsizetype start = 4;
    // Wrapping moves start from 4 to 7, past the inserted "<B>", so mid(start, 3) still reads
    // "two".
    WrapWithTags(text, start, 3, QStringLiteral("<B>"), QStringLiteral("</B>"));
    EXPECT_EQ(text, QStringLiteral("one <B>two</B> three"));
    EXPECT_EQ(text.mid(start, 3), QStringLiteral("two"));

    // The tags are given in lowercase here, yet the uppercase pair is removed and start goes back
    // to 4.
    ToggleTags(text, start, 3, QStringLiteral("<b>"), QStringLiteral("</b>"));
    EXPECT_EQ(text, QStringLiteral("one two three"));
    EXPECT_EQ(text.mid(start, 3), QStringLiteral("two"));

    // A range that runs past the end is cut at the end.
    start = 8;
    // Only the five characters of "three" remain after position 8, so the closing tag goes at the
    // very end.
    WrapWithTags(text, start, 99, QStringLiteral("<I>"), QStringLiteral("</I>"));
    EXPECT_EQ(text, QStringLiteral("one two <I>three</I>"));
}

TEST(TagRanges, OutsideTextIsEscaped)
{
    // <, >, the double quote and & each become their entity.
    EXPECT_EQ(htmlText(QStringLiteral("<a href=\"x\">&")), QStringLiteral("&lt;a href=&quot;x&quot;&gt;&amp;"));
}

} // namespace
