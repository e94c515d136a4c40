// Test entry point: a private runtime and config folder, offscreen windows, then GoogleTest;
// at the end, what the program left behind (tests/support/leftovers.h) fails it.
#include "tests/support/leftovers.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#ifdef SUITE_TEST_GUI
#include "platform/ui/widget_presenter.h"

#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

namespace {

// ctest shows each test by its full name on a line padded to the longest name; with this
// limit the lines of a whole run fit a terminal of 160 columns.
constexpr std::size_t kLongestTestName = 110;

// Faults of the names this binary gives ctest: a parameterised test gtest numbers (its case
// table has no name generator) or whose row it prints as bytes (pointers included, so the name
// ctest makes of it changes from build to build), and names too long for a result line.
std::string testNameFaults()
{
    std::string faults;
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const ::testing::TestInfo& test = *suite.GetTestInfo(j);
            const std::string name = std::string(suite.name()) + '.' + test.name();
            if (name.size() > kLongestTestName)
                faults += name + ": longer than " + std::to_string(kLongestTestName) + " characters\n";
            if (!test.value_param())
                continue;
            const std::string row = name.substr(name.rfind('/') + 1);
            if (row.find_first_not_of("0123456789") == std::string::npos)
                faults += name + ": numbered; name the rows of its case table (testing_support::caseName)\n";
            if (std::strstr(test.value_param(), "-byte object <"))
                faults += name + ": its row prints as bytes (" + std::string(test.value_param()).substr(0, 40)
                          + "...); give the row type a PrintTo\n";
        }
    }
    return faults;
}

// A global test environment that skips in its SetUp keeps every case from running, and
// GoogleTest then reports them as passed (ctest too): such an environment calls
// testing_support::skipEveryTest instead, so that each case reports its own skip.
std::string globalSkipFault()
{
    const ::testing::TestResult& global = ::testing::UnitTest::GetInstance()->ad_hoc_test_result();
    if (!global.Skipped())
        return {};
    return "a global test environment skipped in its set-up, so no case ran and each would count as passed; "
           "let the environment call testing_support::skipEveryTest instead\n";
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (const std::string faults = testNameFaults(); !faults.empty()) {
        std::fputs(faults.c_str(), stderr);
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Every program a test starts carries this, so that one left running is found.
    qputenv(testing_support::leftovers::ownerVariable, QByteArray::number(qint64(::getpid())));

    // Tests never touch the user's real bus, registry or settings. A test that starts
    // other processes hands this environment on, so they all meet on the same bus.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/mavo-env-XXXXXX"));
    const bool privateFolders = qEnvironmentVariableIsEmpty("MAVO_TEST_KEEP_ENV");
    if (privateFolders)
        testing_support::usePrivateFolders(home.path());
    const testing_support::leftovers::Record record(home.path());

    int status = 0;
    {
        TestApplication app(argc, argv);
#ifdef SUITE_TEST_GUI
        ui::installWidgetPresenter();
#endif
        status = RUN_ALL_TESTS();
    }
    if (const std::string fault = globalSkipFault(); !fault.empty()) {
        std::fputs(fault.c_str(), stderr);
        status = 1;
    }
    // What the tests left: processes they started, shared-memory blocks of the runtime folders
    // (a program killed by a test cannot remove its own), files beside the temporary folders.
    const QStringList left = testing_support::leftovers::endOfProgram(privateFolders ? home.path() : QString(),
                                                                      testing_support::madeTempDirs());
    if (!left.isEmpty()) {
        std::string text = "[  FAILED  ] the tests of this program left behind:\n";
        for (const QString& line : left)
            text += "  " + line.toStdString() + '\n';
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
        status = 1;
    }
    home.remove();
    return status;
}
