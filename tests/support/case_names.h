#pragma once

// Names and printing for the rows of a parameterised test's case table. Every case table
// names its rows, and the tests take their names from there, never from gtest's dump of the
// row's bytes (which holds pointers, so it differs from build to build and cannot be typed
// into `ctest -R`):
//
//     struct LineCase {
//         const char* name;
//         ...
//     };
//     INSTANTIATE_TEST_SUITE_P(Reader, LineTest, ::testing::ValuesIn(kLines), testing_support::caseName);
//
// and, in the namespace that holds LineCase, `using testing_support::PrintTo;` so that a
// failing row is shown by its name too. tests/support/test_main.cpp refuses to run a test
// binary with a parameterised test that gtest names by number or prints as bytes.

#include <gtest/gtest.h>

#include <QString>

#include <ostream>
#include <string>

namespace testing_support {

template <typename Case>
concept NamedCase = requires(const Case& c)
{
    c.name;
};

// A row's name as written in its table.
inline std::string nameText(const char* name)
{
    return name;
}
inline std::string nameText(const std::string& name)
{
    return name;
}
inline std::string nameText(const QString& name)
{
    return name.toStdString();
}
template <NamedCase Case> std::string nameOf(const Case& c)
{
    return nameText(c.name);
}

// A name as a gtest test name: letters and digits kept, everything else '_'.
std::string testName(std::string name);

// The name generator of a case table whose rows have a `name`.
struct CaseName {
    template <NamedCase Case> std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        return testName(nameOf(info.param));
    }
};
inline constexpr CaseName caseName{};

// Shows a row by its name in gtest's messages (found through `using testing_support::PrintTo;`
// in the row type's namespace).
template <NamedCase Case> void PrintTo(const Case& c, std::ostream* os)
{
    *os << nameOf(c);
}

} // namespace testing_support
