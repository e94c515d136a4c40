/*
 * Checks ascii::isDigit and ascii::hexValue on single characters, and ascii::allDigits on whole
 * texts. Each table row runs as its own parameterized case and is named after the row. The rows
 * pin the edges: the characters just outside '0'..'9', 'A'..'F' and 'a'..'f' give no digit and a
 * hex value of -1. Digits of other scripts, such as Arabic-Indic or fullwidth ones, are rejected,
 * so only ASCII counts.
 */
#include "platform/text/ascii.h"

#include "tests/support/case_names.h"

#include <gtest/gtest.h>

namespace {

// Rows of the case tables show by their names in failure messages.
using testing_support::PrintTo;

struct CharCase {
    const char* name;
    char16_t c;
    bool digit;
    int hex;
};

// A hex value of -1 means the character is not a hex digit. Letters a..f and A..F give 10..15 but
// never count as decimal digits.
const CharCase kCases[] = {
    {"zero", u'0', true, 0},
    {"nine", u'9', true, 9},
    {"lower a", u'a', false, 10},
    {"lower f", u'f', false, 15},
    {"upper A", u'A', false, 10},
    {"upper F", u'F', false, 15},
    {"lower g", u'g', false, -1},
    {"upper G", u'G', false, -1},
    {"slash before zero", u'/', false, -1},
    {"colon after nine", u':', false, -1},
    {"at before A", u'@', false, -1},
    {"backquote before a", u'`', false, -1},
    {"blank", u' ', false, -1},
    {"Arabic-Indic three", u'\u0663', false, -1},
    {"fullwidth five", u'\uFF15', false, -1},
};

class AsciiTest : public ::testing::TestWithParam<CharCase> {};

TEST_P(AsciiTest, DigitAndHexValue)
{
    const CharCase& c = GetParam();
    EXPECT_EQ(ascii::isDigit(QChar(c.c)), c.digit);
    EXPECT_EQ(ascii::hexValue(QChar(c.c)), c.hex);
}

INSTANTIATE_TEST_SUITE_P(Chars, AsciiTest, ::testing::ValuesIn(kCases), testing_support::caseName);

struct TextCase {
    const char* name;
    const char16_t* text;
    bool allDigits;
};

// The empty text counts as all digits, because it has no character that could fail the check.
const TextCase kTexts[] = {
    {"empty", u"", true},
    {"one digit", u"7", true},
    {"every digit", u"0123456789", true},
    {"leading blank", u" 12", false},
    {"sign", u"-12", false},
    {"letter inside", u"1a2", false},
    {"digit of another script", u"1\u0663", false},
};

class AsciiTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(AsciiTextTest, AllDigits)
{
    const TextCase& c = GetParam();
    EXPECT_EQ(ascii::allDigits(QStringView(c.text)), c.allDigits);
}

INSTANTIATE_TEST_SUITE_P(Texts, AsciiTextTest, ::testing::ValuesIn(kTexts), testing_support::caseName);

} // namespace
