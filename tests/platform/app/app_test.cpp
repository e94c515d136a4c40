#include "tests/support/case_names.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QProcess>

// The application object is the process's one QApplication, so each scenario runs in a probe
// program of its own (app_probe.cpp) and reports its steps on standard output.
namespace {

// Rows of the case tables show by their names in failure messages.
using testing_support::PrintTo;

struct Scenario {
    const char* name;
    QStringList expected;
};

class ApplicationObject : public ::testing::TestWithParam<Scenario> {};

TEST_P(ApplicationObject, Scenario)
{
    const Scenario& s = GetParam();
    QProcess probe;
    probe.start(testing_support::helperProgram(QStringLiteral("app_probe")), {QString::fromLatin1(s.name)});
    ASSERT_TRUE(probe.waitForFinished(120000)) << "the probe did not end";
    const QString errors = QString::fromUtf8(probe.readAllStandardError());
    ASSERT_EQ(probe.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(probe.exitCode(), 0) << errors.toStdString();
    const QStringList lines =
        QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines, s.expected) << errors.toStdString();
}

// Icon 3 is ui::Icon::Error; the title is the program's name.
const Scenario kScenarios[] = {
    {"posted",
     {QStringLiteral("after"), QStringLiteral("run returned 5"), QStringLiteral("window shown 0"),
      QStringLiteral("box|3|Probe|Boom in a handler")}},
    {"timer",
     {QStringLiteral("tick 2"), QStringLiteral("run returned 6"), QStringLiteral("window shown 0"),
      QStringLiteral("box|3|Probe|Timer failed")}},
    {"unknown",
     {QStringLiteral("run returned 0"), QStringLiteral("window shown 0"),
      QStringLiteral("box|3|Probe|An unknown error occurred.")}},
    {"nested",
     {QStringLiteral("outer continued"), QStringLiteral("run returned 7"), QStringLiteral("window shown 0"),
      QStringLiteral("box|3|Probe|Inner failed: d\u00e9j\u00e0 vu")}},
    {"before-run",
     {QStringLiteral("terminated 1"), QStringLiteral("run returned 3"), QStringLiteral("window shown 0")}},
    {"in-loop", {QStringLiteral("terminated 0"), QStringLiteral("run returned 4"), QStringLiteral("window shown 1")}},
};

INSTANTIATE_TEST_SUITE_P(Probe, ApplicationObject, ::testing::ValuesIn(kScenarios), testing_support::caseName);

} // namespace
