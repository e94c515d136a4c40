/*
 * Runs the built Bootwarden binary as a child process, with a command line as its first parameter.
 * The tests check that the command starts with every argument unchanged and that no shell
 * interprets any part of it. They also check that Bootwarden ends while the started program keeps
 * running. A command that cannot start must be reported once on standard error, and Bootwarden
 * must exit with code 1. The argv_writer helper writes the arguments and process id it received
 * into a JSON report, which the tests poll for and compare.
 */
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <csignal>

#include "platform/process/process.h"

using testing_support::helperProgram;
using testing_support::makeTempDir;
using testing_support::readFile;

namespace {

// Bootwarden copied into a program folder of its own (it writes its Language.INI there).
class Restarter : public ::testing::Test {
protected:
    // Bootwarden is copied rather than run where it was built, so the Language.INI it writes lands
    // in a temporary folder whose name contains a blank.
    void SetUp() override
    {
        m_folder = makeTempDir() + QStringLiteral("/Program Folder");
        ASSERT_TRUE(QDir().mkpath(m_folder));
        m_bootwarden = m_folder + QStringLiteral("/Bootwarden");
        ASSERT_TRUE(QFile::copy(QStringLiteral(BOOTWARDEN_PATH), m_bootwarden));
    }

    // Runs Bootwarden to its end; false when it did not end.
    bool run(const QStringList& arguments)
    {
        m_process.setProgram(m_bootwarden);
        m_process.setArguments(arguments);
        m_process.start();
        // Allows 30 s for the start and another 60 s for the finish. A timeout in either step
        // gives false.
        return m_process.waitForStarted(30000) && m_process.waitForFinished(60000);
    }

    QString m_folder;
    QString m_bootwarden;
    QProcess m_process;
};

QJsonObject waitForReport(const QString& path)
{
    // The report is written by the started program, possibly after Bootwarden has ended. So this
    // polls every 10 ms for up to 30 s. If the file is missing or is not a JSON object, an empty
    // object is returned.
    QDeadlineTimer deadline(30000);
    while (!QFileInfo::exists(path) && !deadline.hasExpired())
        QThread::msleep(10);
    return QJsonDocument::fromJson(readFile(path)).object();
}

} // namespace

TEST_F(Restarter, StartsTheCommandWithItsArgumentsIntactAndEnds)
{
    // The program to restart lives in a folder whose name needs quoting, and it keeps running
    // after Bootwarden has ended.
    const QString programFolder = makeTempDir() + QStringLiteral("/Crew link's \"bin\"");
    ASSERT_TRUE(QDir().mkpath(programFolder));
    const QString program = programFolder + QStringLiteral("/Teamlink");
    ASSERT_TRUE(QFile::copy(helperProgram(QStringLiteral("argv_writer")), program));
    const QString out = programFolder + QStringLiteral("/report.json");
    // Each argument tests a different way a shell would split or run text: an ampersand, a double
    // blank, quotes, command substitution, a semicolon and backquotes. Each touch command would
    // leave a file if any shell ran it.
    const QStringList arguments{QStringLiteral("http://ulex.example/api?a=1&b=2"),
                                QStringLiteral("two  words"),
                                QStringLiteral("say \"hi\""),
                                QStringLiteral("$(touch %1/dollar)").arg(programFolder),
                                QStringLiteral("; touch %1/semicolon").arg(programFolder),
                                QStringLiteral("`touch %1/backtick`").arg(programFolder)};
    const QString commandLine = process::joinCommand(QStringList{program, out} + arguments);

    // The variable is set only around this run and removed right after, so later tests do not
    // inherit it.
    qputenv("MAVO_TEST_LINGER_MS", "20000");
    ASSERT_TRUE(run({commandLine, QStringLiteral("MAVO - Crewlink"), QStringLiteral("Clean up and renew process")}));
    qunsetenv("MAVO_TEST_LINGER_MS");
    EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_process.exitCode(), 0) << m_process.readAllStandardError().toStdString();

    const QJsonObject report = waitForReport(out);
    QStringList received;
    for (const QJsonValue& value : report.value(QStringLiteral("arguments")).toArray())
        received << value.toString();
    EXPECT_EQ(received, arguments);
    const qint64 started = report.value(QStringLiteral("pid")).toInteger();
    // The started program must still be alive after Bootwarden has ended. It is then killed so it
    // does not outlive the test.
    EXPECT_TRUE(process::isRunning(started)) << "Bootwarden did not wait for the program it started";
    ::kill(pid_t(started), SIGKILL);

    // Only the helper copy and its report may be in the folder. A file named dollar, semicolon or
    // backtick would mean a shell ran part of an argument.
    QStringList files = QDir(programFolder).entryList(QDir::Files);
    files.sort();
    EXPECT_EQ(files, (QStringList{QStringLiteral("Teamlink"), QStringLiteral("report.json")}))
        << "no shell ran any part of an argument";
    EXPECT_TRUE(QFileInfo::exists(m_folder + QStringLiteral("/Language.INI"))) << "the common start-up ran";
}

TEST_F(Restarter, ACommandThatCannotStartIsReportedAndTheProgramEnds)
{
    const QString missing = makeTempDir() + QStringLiteral("/gone/Teamlink");
    const QString commandLine = process::joinCommand({missing, QStringLiteral("x")});
    ASSERT_TRUE(run({commandLine, QStringLiteral("MAVO - Crewlink"), QStringLiteral("Clean up and renew process")}));
    EXPECT_EQ(m_process.exitCode(), 1);
    const QString errors = QString::fromLocal8Bit(m_process.readAllStandardError());
    // The report joins its parts with \r: the command line exactly as given, then the error text
    // and its number.
    EXPECT_TRUE(errors.contains(QStringLiteral("Program Chaining Error :\rCommand Line: ") + commandLine
                                + QStringLiteral("\rPath not found\rError no: 3")))
        << errors.toStdString();
    EXPECT_EQ(errors.count(QStringLiteral("Program Chaining Error")), 1) << "one attempt only";
}

// The parameters are the restarted program's: one that looks like a Qt option is neither
// taken by Bootwarden's own Qt nor lost.
TEST_F(Restarter, ParametersThatLookLikeQtOptionsReachTheProgram)
{
    const QString programFolder = makeTempDir();
    const QString out = programFolder + QStringLiteral("/report.json");
    const QStringList arguments{QStringLiteral("-platform"), QStringLiteral("x"), QStringLiteral("-style"),
                                QStringLiteral("y"), QStringLiteral("-reverse")};
    const QString commandLine =
        process::joinCommand(QStringList{helperProgram(QStringLiteral("argv_writer")), out} + arguments);

    // Bootwarden's own second and third parameters are also -platform and x, so its own Qt sees
    // them too. It must still exit normally.
    ASSERT_TRUE(run({commandLine, QStringLiteral("-platform"), QStringLiteral("x")}));
    EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_process.exitCode(), 0) << m_process.readAllStandardError().toStdString();
    const QJsonObject report = waitForReport(out);
    QStringList received;
    for (const QJsonValue& value : report.value(QStringLiteral("arguments")).toArray())
        received << value.toString();
    EXPECT_EQ(received, arguments);
}
