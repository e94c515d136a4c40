#include "platform/text/ascii.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

struct CharCase {
    const char* name;
    char16_t c;
    bool digit;
    int hex;
};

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

INSTANTIATE_TEST_SUITE_P(Chars, AsciiTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CharCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             }
                             return name;
                         });

} // namespace
