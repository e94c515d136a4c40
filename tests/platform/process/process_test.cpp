/*
 * Checks process::startDetached, the splitCommand/joinCommand pair and the isRunning/startTime
 * pair. Most start tests launch the argv_writer helper, which writes a JSON report of its
 * arguments, pid, working folder and open descriptors to the path given as its first argument. The
 * test then waits for that file and compares the report with what it asked for. Failing starts are
 * checked for both the Windows-style error number and the system error that StartResult carries.
 * The command-line cases require that splitting a joined list gives the same list back.
 */
#include "platform/process/process.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <csignal>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using testing_support::helperProgram;
using testing_support::makeTempDir;
using testing_support::reportedArguments;
using testing_support::writeFile;

namespace {

// Arguments a shell would act on; none of them may do anything here.
QStringList awkwardArguments(const QString& folder)
{
    // Each entry uses one thing a shell would act on: blanks, quotes, both forms of command
    // substitution, a separator, pipes and redirection, a glob, an empty argument and non-ASCII
    // text. The touch commands name files inside folder, so a shell run would leave files there
    // for the tests to find.
    return {QStringLiteral("two words"),
            QStringLiteral("say \"hi\""),
            QStringLiteral("$(touch %1/dollar)").arg(folder),
            QStringLiteral("; touch %1/semicolon").arg(folder),
            QStringLiteral("`touch %1/backtick`").arg(folder),
            QStringLiteral("it's | & > %1/redirect").arg(folder),
            QStringLiteral("*"),
            QString(),
            QStringLiteral("é ü")};
}

} // namespace

TEST(StartDetached, PassesArgumentsExactlyAndRunsNoShell)
{
    const QString folder = makeTempDir();
    const QString out = folder + QStringLiteral("/report.json");
    const QStringList arguments = awkwardArguments(folder);

    // The report path goes first because argv_writer treats its first argument as the output file
    // and reports only the arguments after it.
    const process::StartResult result =
        process::startDetached(helperProgram(QStringLiteral("argv_writer")), QStringList{out} + arguments);
    ASSERT_TRUE(result.started()) << result.systemError;
    EXPECT_EQ(result.windowsError, 0);
    // The program is detached and cannot be waited for, so the test waits for the report file to
    // appear instead.
    const QJsonObject report = testing_support::waitForJsonFile(out);
    EXPECT_EQ(reportedArguments(report), arguments);
    // The pid returned must be that of the started program itself, which is what argv_writer
    // reports from getpid.
    EXPECT_EQ(report.value(QStringLiteral("pid")).toInteger(), result.pid);
    // With no working folder given, the program must run in the caller's current folder.
    EXPECT_EQ(report.value(QStringLiteral("cwd")).toString(), QDir::currentPath());
    // A lone report file shows that none of the touch commands in the awkward arguments ran.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("report.json")})
        << "nothing else was created";
}

TEST(StartDetached, ProgramInAFolderWithBlanksAndAWorkingFolder)
{
    // The folder name holds blanks, a semicolon and $( ), so any quoting mistake in the program
    // path or in the working folder would split the path or run something.
    const QString folder = makeTempDir() + QStringLiteral("/a folder; with $(blanks)");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + QStringLiteral("/argv writer");
    ASSERT_TRUE(QFile::copy(helperProgram(QStringLiteral("argv_writer")), program));
    const QString out = folder + QStringLiteral("/report.json");

    // The third argument is the working folder, which the report's cwd must match.
    const process::StartResult result = process::startDetached(program, {out, QStringLiteral("x")}, folder);
    ASSERT_TRUE(result.started()) << result.systemError;
    const QJsonObject report = testing_support::waitForJsonFile(out);
    EXPECT_EQ(reportedArguments(report), QStringList{QStringLiteral("x")});
    EXPECT_EQ(report.value(QStringLiteral("cwd")).toString(), folder);
}

// A relative program path names a file from the caller's folder: changing to the working
// folder first would start nothing, or whatever lies at that path there.
TEST(StartDetached, RelativeProgramPathIsTakenFromTheCallersFolder)
{
    const QString folder = makeTempDir();
    const QString out = folder + QStringLiteral("/report.json");
    QString relative = QDir::current().relativeFilePath(helperProgram(QStringLiteral("argv_writer")));
    // relativeFilePath returns a bare name when the helper sits in the current folder, and a bare
    // name would be looked up on the search path, so ./ keeps it a path.
    if (!relative.contains(QLatin1Char('/')))
        relative.prepend(QStringLiteral("./"));
    ASSERT_FALSE(QDir::isAbsolutePath(relative));

    // The working folder differs from the caller's folder, so the relative path only names the
    // helper when it is resolved before changing folders.
    const process::StartResult result = process::startDetached(relative, {out, QStringLiteral("relative")}, folder);
    ASSERT_TRUE(result.started()) << result.systemError;
    const QJsonObject report = testing_support::waitForJsonFile(out);
    EXPECT_EQ(reportedArguments(report), QStringList{QStringLiteral("relative")});
    EXPECT_EQ(report.value(QStringLiteral("cwd")).toString(), folder);
}

TEST(StartDetached, LeavesNoChildAndNoInheritedDescriptor)
{
    const QString folder = makeTempDir();
    // A descriptor deliberately left inheritable, as a careless library might.
    const int leaky = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 0);
    // Descriptor 100 is one the started program would not open by itself, so finding it in the
    // report can only mean it was inherited.
    ASSERT_EQ(::dup2(leaky, 100), 100);
    const QString out = folder + QStringLiteral("/report.json");

    const process::StartResult result = process::startDetached(helperProgram(QStringLiteral("argv_writer")), {out});
    ::close(100);
    ::close(leaky);
    // Both descriptors were closed only after startDetached returned, so they were open in this
    // process while the program was started.
    ASSERT_TRUE(result.started());
    const QJsonObject report = testing_support::waitForJsonFile(out);
    QList<int> descriptors;
    for (const QJsonValue& value : report.value(QStringLiteral("descriptors")).toArray())
        descriptors << value.toInt();
    EXPECT_FALSE(descriptors.contains(100));
    EXPECT_FALSE(descriptors.contains(leaky));

    int status = 0;
    errno = 0;
    // waitpid(-1, WNOHANG) fails with ECHILD only when this process has no child processes at all.
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1) << "the program is not our child, so it never becomes our zombie";
    EXPECT_EQ(errno, ECHILD);
}

TEST(StartDetached, FailuresCarryWindowsErrorNumbers)
{
    const QString folder = makeTempDir();
    writeFile(folder + QStringLiteral("/plain.txt"), "not a program\n");
    // Runnable bits on content in no executable format make the start fail with a bad-format
    // error.
    writeFile(folder + QStringLiteral("/garbage"), QByteArray("\x01\x02\x03 no format known", 20));
    QFile::setPermissions(folder + QStringLiteral("/garbage"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The script has no interpreter line; if it were handed to a shell it would create the ran
    // file, which the last check rules out.
    writeFile(folder + QStringLiteral("/script"), "echo started > " + QFile::encodeName(folder) + "/ran\n");
    QFile::setPermissions(folder + QStringLiteral("/script"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    struct Case {
        const char* name;
        QString program;
        int windowsError;
    };
    // A missing last component gives file-not-found; a missing folder, or a file used as a folder,
    // gives path-not-found; something present but not runnable gives access-denied.
    const Case cases[] = {
        {"missing file", folder + QStringLiteral("/missing"), process::ErrorFileNotFound},
        {"missing folder", folder + QStringLiteral("/no such folder/program"), process::ErrorPathNotFound},
        {"file used as a folder", folder + QStringLiteral("/plain.txt/program"), process::ErrorPathNotFound},
        {"not executable", folder + QStringLiteral("/plain.txt"), process::ErrorAccessDenied},
        {"a folder", folder, process::ErrorAccessDenied},
        {"unknown format", folder + QStringLiteral("/garbage"), process::ErrorBadFormat},
        {"script without interpreter line is not handed to a shell", folder + QStringLiteral("/script"),
         process::ErrorBadFormat},
        {"name not on the search path", QStringLiteral("no-such-program-anywhere"), process::ErrorFileNotFound},
        {"empty", QString(), process::ErrorFileNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const process::StartResult result = process::startDetached(c.program, {});
        EXPECT_FALSE(result.started());
        EXPECT_EQ(result.windowsError, c.windowsError);
        // Every failure must also carry a nonzero system error next to the Windows-style number.
        EXPECT_NE(result.systemError, 0);
    }
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/ran")));
}

TEST(StartDetached, FindsAProgramOnTheSearchPath)
{
    // A name without a slash is searched for on the search path.
    const process::StartResult result = process::startDetached(QStringLiteral("true"), {});
    EXPECT_TRUE(result.started());
}

TEST(CommandLine, SplitAndJoinAreInverse)
{
    struct Case {
        const char* name;
        QString line;
        QStringList arguments;
    };
    // The cases fix the splitting rules: runs of blanks and tabs separate arguments, quotes keep
    // blanks together and join with neighbouring text, quotes inside a quoted argument are written
    // doubled, and shell characters are plain text.
    const Case cases[] = {
        {"plain", QStringLiteral("prog a b"), {QStringLiteral("prog"), QStringLiteral("a"), QStringLiteral("b")}},
        {"runs of blanks", QStringLiteral("  prog \t a  "), {QStringLiteral("prog"), QStringLiteral("a")}},
        {"quoted path",
         QStringLiteral("\"/opt/My Programs/Teamlink\" http://h/x"),
         {QStringLiteral("/opt/My Programs/Teamlink"), QStringLiteral("http://h/x")}},
        {"quote inside",
         QStringLiteral("p \"say \"\"\"hi\"\"\"\""),
         {QStringLiteral("p"), QStringLiteral("say \"hi\"")}},
        {"quotes join parts", QStringLiteral("p a\"b c\"d"), {QStringLiteral("p"), QStringLiteral("ab cd")}},
        {"shell characters are plain",
         QStringLiteral("p $(id) ; `x` |&"),
         {QStringLiteral("p"), QStringLiteral("$(id)"), QStringLiteral(";"), QStringLiteral("`x`"),
          QStringLiteral("|&")}},
        {"empty", QString(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(process::splitCommand(c.line), c.arguments);
        // Joining and then splitting again must give back exactly the arguments of each case.
        EXPECT_EQ(process::splitCommand(process::joinCommand(c.arguments)), c.arguments);
    }
    const QStringList awkward = awkwardArguments(QStringLiteral("/tmp/x y"));
    // An empty argument does not survive the join and split, so the awkward list is compared
    // without its empty entry.
    QStringList withoutEmpty = awkward;
    withoutEmpty.removeAll(QString());
    EXPECT_EQ(process::splitCommand(process::joinCommand(awkward)), withoutEmpty);
    // Only arguments that need quoting get it: the plain path stays bare and the one with a blank
    // is wrapped in quotes.
    EXPECT_EQ(process::joinCommand({QStringLiteral("/bin/prog"), QStringLiteral("a b")}),
              QStringLiteral("/bin/prog \"a b\""));
}

TEST(ProcessState, RunningMeansAliveAndTheSameProcess)
{
    EXPECT_TRUE(process::isRunning(::getpid()));
    // The start time tells a live process apart from a later one that reuses its pid, so a start
    // time that is off by one must not match.
    EXPECT_TRUE(process::isRunning(::getpid(), process::startTime(::getpid())));
    EXPECT_FALSE(process::isRunning(::getpid(), process::startTime(::getpid()) + 1))
        << "a reused pid is another process";
    // Zero, negative and unused pids never count as running, and the start time of a pid with no
    // process is 0.
    EXPECT_FALSE(process::isRunning(0));
    EXPECT_FALSE(process::isRunning(-1));
    EXPECT_FALSE(process::isRunning(std::numeric_limits<int>::max()));
    EXPECT_EQ(process::startTime(std::numeric_limits<int>::max()), 0u);

    // sleep 60 gives a process that outlives every check unless it is killed.
    const process::StartResult sleeper = process::startDetached(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(sleeper.started());
    EXPECT_NE(sleeper.startTime, 0u);
    EXPECT_TRUE(process::isRunning(sleeper.pid, sleeper.startTime));
    ::kill(pid_t(sleeper.pid), SIGKILL);
    // The sleeper is not this process's child and cannot be waited for, so the loop checks every
    // 10 ms for up to 30 seconds until the kill takes effect.
    QDeadlineTimer deadline(30000);
    while (process::isRunning(sleeper.pid, sleeper.startTime) && !deadline.hasExpired())
        QThread::msleep(10);
    EXPECT_FALSE(process::isRunning(sleeper.pid, sleeper.startTime))
        << "an ended process (even an unreaped one) is not running";
}
