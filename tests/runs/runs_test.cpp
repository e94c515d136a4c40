// What a test program reports at its end, and what the end of a ctest run finds: a global
// environment's skip shows as a skip of every case; processes, shared-memory blocks and files
// left behind fail the program that left them, naming them, and are gone afterwards; what a
// killed test program left is found by the run's end. The program under test is sample_tests.
#include "tests/support/leftovers.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace {

using testing_support::helperProgram;
using testing_support::makeTempDir;

// What one run of a child program gave. exitCode stays -1 and crashed stays false unless run()
// fills them in. output holds stdout and stderr merged into one text, so said() and the contains()
// checks search a single string.
struct Ran {
    int exitCode = -1;
    bool crashed = false;
    QString output;
};

// Starts the program with exactly the given environment, which replaces rather than adds to the
// inherited one. It waits up to two minutes, then reads the exit code, whether it crashed, and
// everything printed, even when the wait timed out.
Ran run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // A time-out is recorded as a failure, and the caller still gets whatever output was read.
    EXPECT_TRUE(process.waitForFinished(120000)) << program.toStdString();
    return {process.exitCode(), process.exitStatus() == QProcess::CrashExit, QString::fromLocal8Bit(process.readAll())};
}

// Runs the sample_tests helper limited to the cases matching the gtest filter pattern. By default
// it inherits this process's environment.
Ran sample(const QString& filter, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    return run(helperProgram(QStringLiteral("sample_tests")), {QStringLiteral("--gtest_filter=") + filter}, environment);
}

// The value the sample printed after `what` (e.g. "process 1234").
QString said(const Ran& ran, const QString& what)
{
    // With MultilineOption, ^ and $ match at each line, so this returns the rest of the first line
    // that starts with what and a space. For example, output holding "process 1234" with what
    // "process" gives "1234". An empty result means the sample never printed that line.
    return QRegularExpression(QStringLiteral("^%1 (.+)$").arg(what), QRegularExpression::MultilineOption)
        .match(ran.output)
        .captured(1);
}

bool blockExists(const QString& systemName)
{
    // The name is appended with no separator, so this forms a path under /dev/shm only when
    // systemName begins with a slash: "/x" gives "/dev/shm/x".
    return QFileInfo::exists(QStringLiteral("/dev/shm") + systemName);
}

// Uses the lines the sample printed to check that both processes it started are no longer running,
// that both blocks are absent from /dev/shm, and that its file no longer exists. A missing line
// stops the check and shows the output.
void expectGone(const Ran& ran)
{
    for (const char* process : {"process", "holder"}) {
        const QString pid = said(ran, QLatin1String(process));
        ASSERT_FALSE(pid.isEmpty()) << ran.output.toStdString();
        EXPECT_FALSE(testing_support::leftovers::running(pid.toLongLong())) << process << ' ' << pid.toStdString();
    }
    for (const char* block : {"block", "killed-block"}) {
        const QString name = said(ran, QLatin1String(block));
        ASSERT_FALSE(name.isEmpty()) << block;
        EXPECT_FALSE(blockExists(name)) << name.toStdString();
    }
    const QString file = said(ran, QStringLiteral("file"));
    ASSERT_FALSE(file.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
}

} // namespace

TEST(TestProgramEnd, AProgramThatLeavesNothingPasses)
{
    const Ran ran = sample(QStringLiteral("Sample.LeavesNothing"));
    EXPECT_EQ(ran.exitCode, 0) << ran.output.toStdString();
    EXPECT_FALSE(ran.output.contains(QStringLiteral("left behind"))) << ran.output.toStdString();
}

TEST(TestProgramEnd, WhatACaseLeftFailsItsProgramByNameAndIsGoneAfterwards)
{
    const Ran ran = sample(QStringLiteral("Sample.LeavesAProcessABlockAndAFile"));
    EXPECT_EQ(ran.exitCode, 1) << ran.output.toStdString();
    // The case itself passes, yet the program exits 1, because its end-of-program check lists what
    // the case left behind.
    EXPECT_TRUE(ran.output.contains(QStringLiteral("[       OK ] Sample.LeavesAProcessABlockAndAFile")))
        << ran.output.toStdString();
    EXPECT_TRUE(ran.output.contains(QStringLiteral("[  FAILED  ] the tests of this program left behind:")))
        << ran.output.toStdString();
    // The space after the pid stops pid 12 from matching a line about pid 123.
    EXPECT_TRUE(ran.output.contains(QStringLiteral("a process still running (now killed): %1 ")
                                        .arg(said(ran, QStringLiteral("process")))))
        << ran.output.toStdString();
    EXPECT_TRUE(ran.output.contains(QStringLiteral("a process still running (now killed): %1 ")
                                        .arg(said(ran, QStringLiteral("holder")))))
        << ran.output.toStdString();
    EXPECT_TRUE(ran.output.contains(QStringLiteral(": ") + said(ran, QStringLiteral("file"))))
        << ran.output.toStdString();
    // The blocks went with the program's end: their holders were killed, and nobody would ever
    // open their names again.
    EXPECT_FALSE(ran.output.contains(QStringLiteral("shared-memory block"))) << ran.output.toStdString();
    expectGone(ran);
}

// With the run variable pointing at folder, the sample leaves a record there. SIGKILL then stops
// it before its own end check, so the record and everything the case left stay behind for
// run_leftovers end to find.
TEST(TestRunEnd, WhatAKilledTestProgramLeftIsFoundAndRemoved)
{
    const QString folder = makeTempDir() + QStringLiteral("/run");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(testing_support::leftovers::runVariable), folder);
    const Ran ran = sample(QStringLiteral("Sample.LeavesThemAndIsKilled"), environment);
    // A SIGKILL ends the process abnormally, which QProcess reports as CrashExit.
    ASSERT_TRUE(ran.crashed) << ran.output.toStdString();
    const QStringList records = QDir(folder).entryList(QDir::Files);
    // Exactly one file must be in the folder. Its name is what the end report uses to identify the
    // program that ended without its own check.
    ASSERT_EQ(records.size(), 1) << "the killed program's record";
    const QString home = QDir(folder).filePath(records.first());
    const QString pid = said(ran, QStringLiteral("process"));
    // The sleeping process must still be alive here. Otherwise the later check that it is gone
    // would prove nothing about run_leftovers.
    ASSERT_TRUE(testing_support::leftovers::running(pid.toLongLong()));

    const Ran end = run(helperProgram(QStringLiteral("run_leftovers")), {QStringLiteral("end"), folder},
                        QProcessEnvironment::systemEnvironment());
    // Exit status 1 from the end step means it found and removed something.
    EXPECT_EQ(end.exitCode, 1) << end.output.toStdString();
    EXPECT_TRUE(end.output.contains(QStringLiteral("test program %1 ended without its own check").arg(records.first())))
        << end.output.toStdString();
    EXPECT_TRUE(end.output.contains(QStringLiteral("still running (now killed): %1 ").arg(pid)))
        << end.output.toStdString();
    EXPECT_TRUE(end.output.contains(QStringLiteral("its temporary folder (now removed): ")))
        << end.output.toStdString();
    expectGone(ran);
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty()) << "the record went too";

    // A second end pass on the same folder finds nothing and exits 0, which shows the first pass
    // also removed the record itself.
    const Ran again = run(helperProgram(QStringLiteral("run_leftovers")), {QStringLiteral("end"), folder},
                          QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(again.exitCode, 0) << again.output.toStdString();
    EXPECT_TRUE(again.output.contains(QStringLiteral("nothing left behind"))) << again.output.toStdString();
}

// A record whose program is still alive, here this very test process, must survive an end pass:
// the record file stays and its home folder is not removed.
TEST(TestRunEnd, TheRecordOfAProgramThatStillRunsIsLeftAlone)
{
    const QString folder = makeTempDir() + QStringLiteral("/run");
    const QString home = makeTempDir();
    // The saved value is restored after the block. isNull() tells an unset variable apart from one
    // set to an empty value, so each state is put back as it was.
    const QByteArray savedRun = qgetenv(testing_support::leftovers::runVariable);
    qputenv(testing_support::leftovers::runVariable, QFile::encodeName(folder));
    Ran end;
    QStringList records;
    {
        // A record of this program, which runs.
        const testing_support::leftovers::Record record(home);
        records = QDir(folder).entryList(QDir::Files);
        end = run(helperProgram(QStringLiteral("run_leftovers")), {QStringLiteral("end"), folder},
                  QProcessEnvironment::systemEnvironment());
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), records);
    }
    if (savedRun.isNull())
        qunsetenv(testing_support::leftovers::runVariable);
    else
        qputenv(testing_support::leftovers::runVariable, savedRun);
    // The record's file name is the pid of the process it describes, here this test process.
    EXPECT_EQ(records, QStringList{QString::number(QCoreApplication::applicationPid())});
    EXPECT_EQ(end.exitCode, 0) << end.output.toStdString();
    EXPECT_TRUE(QFileInfo::exists(home));
}

TEST(TestProgramEnd, AGlobalEnvironmentThatSkipsEveryTestShowsEachCaseSkipped)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SAMPLE_ENVIRONMENT"), QStringLiteral("skip-every-test"));
    const Ran ran = sample(QStringLiteral("Sample.*"), environment);
    EXPECT_EQ(ran.exitCode, 0) << ran.output.toStdString();
    for (const char* name : {"LeavesNothing", "LeavesAProcessABlockAndAFile", "LeavesThemAndIsKilled"})
        EXPECT_TRUE(ran.output.contains(QStringLiteral("[  SKIPPED ] Sample.") + QLatin1String(name)))
            << ran.output.toStdString();
    // The reason passed to skipEveryTest is shown in the sample's output.
    EXPECT_TRUE(ran.output.contains(QStringLiteral("nothing to sample here"))) << ran.output.toStdString();
    EXPECT_TRUE(ran.output.contains(QStringLiteral("[  SKIPPED ] 3 tests"))) << ran.output.toStdString();
    // Skipped cases must not also be counted as passed.
    EXPECT_FALSE(ran.output.contains(QStringLiteral("[  PASSED  ] 3"))) << ran.output.toStdString();
}

// When the global environment skips with GTEST_SKIP, test_main fails the program with status 1,
// and the output names testing_support::skipEveryTest.
TEST(TestProgramEnd, AGlobalEnvironmentThatSkipsWithGtestSkipFailsTheProgram)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SAMPLE_ENVIRONMENT"), QStringLiteral("gtest-skip"));
    const Ran ran = sample(QStringLiteral("Sample.LeavesNothing"), environment);
    EXPECT_EQ(ran.exitCode, 1) << ran.output.toStdString();
    EXPECT_TRUE(ran.output.contains(QStringLiteral("testing_support::skipEveryTest"))) << ran.output.toStdString();
}
