/*
 * Tests the common error base errors::Error and errorText. The base keeps a QString message and
 * gives it as UTF-8 through what(). The ini, registry, shared memory and table errors can all be
 * caught as that base. errorText gives the text of any std::exception: its own message for the
 * platform errors, and for other exceptions their what() read as UTF-8.
 */
#include "platform/error/error.h"

#include "platform/ini/ini.h"
#include "platform/registry/registry.h"
#include "platform/shm/shm.h"
#include "platform/tables/error.h"
#include "tests/support/case_names.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

namespace {

// Rows of the case tables show by their names in failure messages.
using testing_support::PrintTo;

// Text outside Latin-1, with a carriage return as several of the suite's messages carry.
const QString kText = QStringLiteral("Zähler \u2013 \u260E\rsecond line");

TEST(ErrorBase, KeepsItsTextAndGivesItAsUtf8ThroughWhat)
{
    // kText holds characters outside Latin-1 and a carriage return, so a lossy conversion or a cut
    // at the line end would fail the comparison.
    const errors::Error error(kText);
    EXPECT_EQ(error.message(), kText);
    EXPECT_EQ(std::string(error.what()), kText.toStdString());
}

// What a caller that only knows std::exception gets from errorText.
struct TextCase {
    // The case's label, shown in test names through caseName.
    const char* name;
    std::function<void()> raise;
    QString expected;
};

class ErrorTextOf : public ::testing::TestWithParam<TextCase> {};

TEST_P(ErrorTextOf, GivesTheTextTheExceptionWasMadeWith)
{
    try {
        // raise must throw; returning normally fails the case.
        GetParam().raise();
        FAIL() << "nothing was thrown";
    } catch (const std::exception& error) {
        EXPECT_EQ(errors::errorText(error), GetParam().expected);
    }
}

// The table error case expects the composed text built from code, message and third argument, not
// just the message. The runtime_error case holds the UTF-8 bytes of one character, which must come
// back as that single character.
INSTANTIATE_TEST_SUITE_P(
    Exceptions, ErrorTextOf,
    ::testing::Values(TextCase{"OwnBase", [] { throw errors::Error(kText); }, kText},
                      TextCase{"TableErrorComposedText",
                               [] { throw tb::Error(84, QStringLiteral("locked"), QStringLiteral("T")); },
                               QStringLiteral("Table error 84: locked (T)")},
                      TextCase{"IniError", [] { throw ini::Error(kText); }, kText},
                      TextCase{"RegistryError", [] { throw registry::Error(kText); }, kText},
                      TextCase{"SharedMemoryError", [] { throw shm::Error(kText, EACCES); }, kText},
                      TextCase{"ForeignRuntimeErrorReadAsUtf8", [] { throw std::runtime_error("na\xC3\xAFve"); },
                               QStringLiteral("na\u00EFve")},
                      TextCase{"ForeignStandardException", [] { throw std::bad_alloc(); },
                               QString::fromUtf8(std::bad_alloc().what())}),
    testing_support::caseName);

TEST(ErrorBase, EveryPlatformErrorIsCaughtAsTheBase)
{
    // Returns the message when the catch for the base matches, and a marker text for anything
    // else.
    const auto caughtAsBase = [](const std::function<void()>& raise) {
        try {
            raise();
        } catch (const errors::Error& error) {
            return error.message();
        } catch (...) {
        }
        return QStringLiteral("not caught as the base");
    };
    EXPECT_EQ(caughtAsBase([] { throw ini::Error(kText); }), kText);
    EXPECT_EQ(caughtAsBase([] { throw registry::Error(kText); }), kText);
    EXPECT_EQ(caughtAsBase([] { throw shm::Error(kText, EACCES); }), kText);
    // The table error's message already carries the "Table error 2: " prefix, even without a third
    // argument.
    EXPECT_EQ(caughtAsBase([] { throw tb::Error(2, kText); }), QStringLiteral("Table error 2: ") + kText);
}

} // namespace
