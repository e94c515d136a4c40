/*
 * Tests for the program-launching layer: the chain-error texts, LaunchPgm1 starting a command line
 * without a shell, ProgramExecutor and ProgramExecutorRtn filling a TProcessRec, and TzChainedList
 * keeping started programs keyed by their upper-cased path. The tests start copies of argv_writer,
 * which writes its arguments and pid to a JSON file, or chained_window_peer, which appends "ready"
 * and "goto" lines to an events file. They poll those files for results and finally kill each
 * started process by pid. While a Lingering object lives, started argv_writer copies stay alive
 * long enough to be checked.
 */
#include "common/launching.h"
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

#include "common/waits.h"
#include "platform/process/process.h"
#include "platform/ui/ui.h"

using testing_support::helperProgram;
using testing_support::makeTempDir;
using testing_support::readFile;
using testing_support::reportedArguments;
using testing_support::writeFile;

namespace {

// A copy of a helper program under another name, in a folder whose name needs quoting.
QString copyProgram(const QString& helper, const QString& name)
{
    // The folder name holds a blank, a semicolon and "$(x)", so any command line built from this
    // path has to quote it, and a shell reading it unquoted would split or expand it.
    const QString folder = makeTempDir() + QStringLiteral("/program files; $(x)");
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void; on failure the path is still returned.
    EXPECT_TRUE(QFile::copy(helperProgram(helper), path));
    return path;
}

// Keeps started argv_writer programs alive for a while, so they can be looked at.
class Lingering {
public:
    // Only programs started while the object lives inherit the variable; the destructor removes it
    // so that later tests do not inherit it.
    Lingering() { qputenv("MAVO_TEST_LINGER_MS", "60000"); }
    ~Lingering() { qunsetenv("MAVO_TEST_LINGER_MS"); }
};

void killProcess(quint32 pid)
{
    // A pid of 0 is skipped because kill(0, ...) would signal the whole process group, including
    // the test runner itself.
    if (pid != 0)
        ::kill(pid_t(pid), SIGKILL);
}

// Polls every 10 ms for up to 30 s; passing StartTime makes a newer process under a reused pid
// count as ended.
bool waitUntilEnded(const TProcessRec& record)
{
    QDeadlineTimer deadline(30000);
    while (IsProcessIDExecuting(record.ProcessID, record.StartTime) && !deadline.hasExpired())
        QThread::msleep(10);
    // The state is checked once more after the loop, so a process that ends right at the deadline
    // still counts as ended.
    return !IsProcessIDExecuting(record.ProcessID, record.StartTime);
}

// The lines a chained_window_peer has written so far.
QStringList events(const QString& file)
{
    // SkipEmptyParts drops the empty piece after the trailing newline, so "ready 42\n" gives one
    // line.
    return QString::fromUtf8(readFile(file)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool waitForEvent(const QString& file, const QString& prefix)
{
    // The file is re-read on every check, so lines that the peer appends later are seen; returns
    // false after 30 s.
    return waits::pumpUntil(
        [&] {
            for (const QString& line : events(file)) {
                if (line.startsWith(prefix))
                    return true;
            }
            return false;
        },
        30000);
}

} // namespace

TEST(ChainError, TextsByErrorNumber)
{
    struct Case {
        quint32 number;
        const char* reason;
    };
    // Both 5 and 8 give "Unknown error", so numbers without a text of their own share that one.
    const Case cases[] = {
        {0, "Out of memory or system resources"}, {2, "File not found"}, {3, "Path not found"},
        {11, "Corrupt or invalid exe file"},      {5, "Unknown error"},  {8, "Unknown error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        try {
            RaiseChainError(c.number, QStringLiteral("Command Line: x y"));
        } catch (const EChainError& error) {
            // For number 2 the expected text is "Program Chaining Error :\rCommand Line: x y\rFile
            // not found\rError no: 2".
            EXPECT_EQ(error.message(), QStringLiteral("Program Chaining Error :\rCommand Line: x y\r")
                                           + QLatin1String(c.reason) + QStringLiteral("\rError no: ")
                                           + QString::number(c.number));
            EXPECT_EQ(error.errorNumber(), c.number);
        }
    }
}

TEST(LaunchPgm1, FailuresRaiseChainErrorsWithTheirTexts)
{
    const QString folder = makeTempDir() + QStringLiteral("/with blank");
    writeFile(folder + QStringLiteral("/plain.txt"), "text\n");
    // Ten bytes with the execute bit set that do not form a valid program, so starting it fails
    // with number 11.
    writeFile(folder + QStringLiteral("/corrupt"), QByteArray("MZ\x90\x00 broken", 10));
    // The execute bit separates this case from plain.txt, which has none and so gives 5 rather
    // than 11.
    QFile::setPermissions(folder + QStringLiteral("/corrupt"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    struct Case {
        const char* name;
        QString commandLine;
        const char* reason;
        int number;
    };
    // In the unquoted case the command line splits at the blank, so the program sought is
    // ".../with", which does not exist: number 2. An empty command line also gives 2.
    const Case cases[] = {
        {"missing file", QStringLiteral("\"%1/missing\" a b").arg(folder), "File not found", 2},
        {"missing folder", QStringLiteral("\"%1/nowhere/prog\"").arg(folder), "Path not found", 3},
        {"not executable", QStringLiteral("\"%1/plain.txt\"").arg(folder), "Unknown error", 5},
        {"bad format", QStringLiteral("\"%1/corrupt\" x").arg(folder), "Corrupt or invalid exe file", 11},
        {"unquoted path with a blank", QStringLiteral("%1/corrupt").arg(folder), "File not found", 2},
        {"empty", QString(), "File not found", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            LaunchPgm1(c.commandLine);
            ADD_FAILURE() << "started";
        } catch (const EChainError& error) {
            // The message repeats the command line exactly as it was passed, quotes included.
            EXPECT_EQ(error.message(), QStringLiteral("Program Chaining Error :\rCommand Line: ") + c.commandLine
                                           + QLatin1Char('\r') + QLatin1String(c.reason)
                                           + QStringLiteral("\rError no: ") + QString::number(c.number));
        }
    }

    try {
        // The two-argument form quotes the program and each argument, as the expected message
        // shows: the argument "a b" appears in quotes.
        LaunchPgm1(folder + QStringLiteral("/missing"), {QStringLiteral("a b")});
        ADD_FAILURE() << "started";
    } catch (const EChainError& error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral(
                      "Program Chaining Error :\rCommand Line: \"%1/missing\" \"a b\"\rFile not found\rError no: 2")
                      .arg(folder));
    }
}

TEST(LaunchPgm1, StartsACommandLineExactlyAndThroughNoShell)
{
    const QString program = copyProgram(QStringLiteral("argv_writer"), QStringLiteral("argv writer"));
    const QString folder = QFileInfo(program).path();
    const QString out = folder + QStringLiteral("/report.json");
    const QString markers = makeTempDir(); // where a shell would leave its traces
    const QStringList arguments{
        QStringLiteral("two  words"), QStringLiteral("say \"hi\""), QStringLiteral("$(touch %1/dollar)").arg(markers),
        QStringLiteral(";"),          QStringLiteral("touch"),      QStringLiteral("%1/semicolon").arg(markers)};
    // "$(touch ...)" is quoted and reaches the program as it is, while the unquoted ";", "touch"
    // and path become three ordinary arguments rather than a second command.
    const QString commandLine =
        QStringLiteral(
            "\"%1\" \"%2\" \"two  words\" \"say \"\"\"hi\"\"\"\" \"$(touch %3/dollar)\" ; touch %3/semicolon")
            .arg(program, out, markers);

    EXPECT_TRUE(LaunchPgm1(commandLine));
    EXPECT_EQ(reportedArguments(testing_support::waitForJsonFile(out)), arguments);

    const QString out2 = folder + QStringLiteral("/report2.json");
    // The program-plus-list form must produce the same argv as the hand-written command line.
    EXPECT_TRUE(LaunchPgm1(program, QStringList{out2} + arguments));
    EXPECT_EQ(reportedArguments(testing_support::waitForJsonFile(out2)), arguments);
    // Both the "$(...)" and the "; touch" would leave a file in markers if any shell had run them.
    EXPECT_TRUE(QDir(markers).isEmpty()) << "no shell ran any part of the command";
}

TEST(ProgramExecutor, FillsTheProcessRecord)
{
    Lingering lingering;
    const QString out = makeTempDir() + QStringLiteral("/report.json");
    TProcessRec record;
    // The preset 77 shows that the call overwrites the field with the real pid.
    record.ProcessID = 77;
    ASSERT_TRUE(ProgramExecutor(process::joinCommand({helperProgram(QStringLiteral("argv_writer")), out}), 1, record));
    const qint64 pid = testing_support::waitForJsonFile(out).value(QStringLiteral("pid")).toInteger();
    EXPECT_EQ(record.ProcessID, quint32(pid));
    EXPECT_EQ(record.ThreadID, quint32(pid));
    EXPECT_TRUE(IsProcessIDExecuting(record.ProcessID));
    EXPECT_TRUE(IsProcessIDExecuting(record.ProcessID, record.StartTime));
    // A start time that differs by one must not match, since that is how a reused pid is told
    // apart from the recorded process.
    EXPECT_FALSE(IsProcessIDExecuting(record.ProcessID, record.StartTime + 1)) << "another process under a reused id";
    killProcess(record.ProcessID);
    // kill only sends the signal, so the test waits for the process to end before checking that it
    // is gone.
    EXPECT_TRUE(waitUntilEnded(record));
    EXPECT_FALSE(IsProcessIDExecuting(record.ProcessID));
}

TEST(ProgramExecutorRtn, WaitingForAProgramThatNeverShowsAWindowTimesOut)
{
    Lingering lingering;
    ui::Script script;
    const QString out = makeTempDir() + QStringLiteral("/report.json");
    const QString commandLine = process::joinCommand({helperProgram(QStringLiteral("argv_writer")), out});
    TProcessRec record;
    // argv_writer never shows a window, so the 300 wait runs out; the call still returns true, and
    // the script collects the single time-out text.
    EXPECT_TRUE(ProgramExecutorRtn(commandLine, 1, record, 300, true)) << "a time-out still counts as started";
    EXPECT_EQ(script.texts(),
              QStringList{QStringLiteral("Time out waiting for ") + commandLine + QStringLiteral(" to load")});
    EXPECT_NE(record.ProcessID, 0u);
    killProcess(record.ProcessID);
}

TEST(TzChainedList, EntriesAreKeyedByTrimmedNameIgnoringCase)
{
    Lingering lingering;
    const QString program = copyProgram(QStringLiteral("argv_writer"), QStringLiteral("Writer"));
    const QString folder = QFileInfo(program).path() + QLatin1Char('/');
    const QString out = folder + QStringLiteral("report.json");
    TzChainedList list;
    ASSERT_TRUE(list.Execute2(program, process::quoteArgument(out)));
    ASSERT_EQ(list.Count(), 1);
    // The key is the full program path in upper case.
    EXPECT_EQ(list.key(0), program.toUpper());
    const qint64 pid = testing_support::waitForJsonFile(out).value(QStringLiteral("pid")).toInteger();

    TProcessRec running;
    // The lookup trims surrounding white space and ignores case, so a lower-cased path padded with
    // blanks and a tab still finds the entry.
    EXPECT_TRUE(list.GetExecutingProcess(QStringLiteral("  ") + program.toLower() + QStringLiteral("\t"), running));
    EXPECT_EQ(running.ProcessID, quint32(pid));
    TProcessRec missing;
    // Preset ThreadID 9 shows that a miss clears both ProcessID and ThreadID.
    missing.ThreadID = 9;
    EXPECT_FALSE(list.GetExecutingProcess(program + QStringLiteral("x"), missing));
    EXPECT_EQ(missing.ProcessID, 0u);
    EXPECT_EQ(missing.ThreadID, 0u);

    // An ended program's entry goes at the first look; its thread id is left as it was.
    killProcess(running.ProcessID);
    ASSERT_TRUE(waitUntilEnded(running));
    TProcessRec ended;
    EXPECT_FALSE(list.GetExecutingProcess(program, ended));
    EXPECT_EQ(ended.ProcessID, 0u);
    EXPECT_EQ(ended.ThreadID, quint32(pid));
    EXPECT_EQ(list.Count(), 0);
}

TEST(TzChainedList, RefreshDropsEndedProgramsAndKeepsTheOrder)
{
    Lingering lingering;
    TzChainedList list;
    QList<qint64> pids;
    const QString folder = makeTempDir();
    for (const QString& name : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
        const QString program = folder + QLatin1Char('/') + name;
        ASSERT_TRUE(QFile::copy(helperProgram(QStringLiteral("argv_writer")), program));
        // Execute1 joins the folder (with its trailing slash) and the name into the program path;
        // the third argument is that copy's JSON report file.
        ASSERT_TRUE(list.Execute1(folder + QLatin1Char('/'), name, program + QStringLiteral(".json")));
        pids << testing_support::waitForJsonFile(program + QStringLiteral(".json"))
                    .value(QStringLiteral("pid"))
                    .toInteger();
    }
    ASSERT_EQ(list.Count(), 3);
    killProcess(quint32(pids[1]));
    TProcessRec middle;
    middle.ProcessID = quint32(pids[1]);
    ASSERT_TRUE(waitUntilEnded(middle));
    list.Refresh();
    ASSERT_EQ(list.Count(), 2);
    // Refresh removed only the ended "b", and "a" and "c" keep their start order.
    EXPECT_EQ(list.key(0), (folder + QStringLiteral("/a")).toUpper());
    EXPECT_EQ(list.key(1), (folder + QStringLiteral("/c")).toUpper());
    EXPECT_TRUE(list.Delete(0));
    EXPECT_EQ(list.Count(), 1);
    // An index past the end throws std::out_of_range instead of returning false.
    EXPECT_THROW(list.Delete(5), std::out_of_range);
    killProcess(quint32(pids[0]));
    killProcess(quint32(pids[2]));
}

TEST(TzChainedList, FindsProgramWindowsAndBringsThemToTheFront)
{
    const QString folder = makeTempDir() + QLatin1Char('/');
    QStringList eventFiles;
    TzChainedList list;
    for (const QString& name : {QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}) {
        ASSERT_TRUE(QFile::copy(helperProgram(QStringLiteral("chained_window_peer")), folder + name));
        eventFiles << folder + name + QStringLiteral(".events");
        ASSERT_TRUE(list.Execute1(folder, name,
                                  process::quoteArgument(eventFiles.last())
                                      + (name == QStringLiteral("second") ? QStringLiteral(" minimized") : QString())));
        // Waiting for "ready" before the next start fixes the start order that BringChainedToTop
        // is checked against.
        ASSERT_TRUE(waitForEvent(eventFiles.last(), QStringLiteral("ready ")));
    }
    ASSERT_EQ(list.Count(), 3);

    bus::WindowHandle window = 0;
    // The class name is matched after trimming and without regard to case.
    EXPECT_TRUE(list.GetPgmWinHandle(folder + QStringLiteral("second"), window, QStringLiteral(" tapplication ")));
    EXPECT_NE(window, 0u);
    bus::WindowHandle other = 0;
    EXPECT_TRUE(list.GetPgmWinHandle(folder + QStringLiteral("third"), other, QStringLiteral("TApplication")));
    EXPECT_NE(other, window);
    // A class name that matches no window makes the call return false and reset the handle to 0.
    EXPECT_FALSE(list.GetPgmWinHandle(folder + QStringLiteral("second"), window, QStringLiteral("TfrmNoSuchForm")));
    EXPECT_EQ(window, 0u);
    EXPECT_FALSE(list.GetPgmWinHandle(folder + QStringLiteral("fourth"), window, QStringLiteral("TApplication")));

    // The last started is asked first, so the first started ends up in front.
    list.BringChainedToTop();
    ASSERT_TRUE(waitForEvent(eventFiles[0], QStringLiteral("goto ")));
    ASSERT_TRUE(waitForEvent(eventFiles[1], QStringLiteral("goto ")));
    ASSERT_TRUE(waitForEvent(eventFiles[2], QStringLiteral("goto ")));
    // Reads the request number, the second word of the first "goto" line.
    auto requestNumber = [&](int i) {
        return events(eventFiles[i])
            .filter(QStringLiteral("goto "))
            .first()
            .section(QLatin1Char(' '), 1, 1)
            .toLongLong();
    };
    // A lower number means an earlier request: third before second before first.
    EXPECT_LT(requestNumber(2), requestNumber(1));
    EXPECT_LT(requestNumber(1), requestNumber(0));
    // The peer looks at its window before the request is carried out, so the minimised "second"
    // reports "restored" and the visible "first" reports "raised".
    EXPECT_TRUE(events(eventFiles[1]).filter(QStringLiteral("goto ")).first().endsWith(QStringLiteral(" restored")))
        << "it was minimised";
    EXPECT_TRUE(events(eventFiles[0]).filter(QStringLiteral("goto ")).first().endsWith(QStringLiteral(" raised")));

    // Starting a running program again only brings it to the front.
    EXPECT_TRUE(list.Execute1(folder, QStringLiteral("first"), process::quoteArgument(eventFiles[0])));
    EXPECT_EQ(list.Count(), 3);
    // A second "goto" line from "first" shows that the repeated Execute1 was turned into a
    // bring-to-front request.
    EXPECT_TRUE(
        waits::pumpUntil([&] { return events(eventFiles[0]).filter(QStringLiteral("goto ")).size() == 2; }, 30000));
    EXPECT_EQ(events(eventFiles[0]).filter(QStringLiteral("ready ")).size(), 1) << "not started a second time";

    // The first line of each events file is "ready <pid>", so its second word is the pid to kill.
    for (int i = 0; i < 3; ++i)
        killProcess(events(eventFiles[i]).first().section(QLatin1Char(' '), 1).toUInt());
}

TEST(TzChainedList, ExecuteWait1ReturnsOnceTheProgramIsOnTheBus)
{
    ui::Script script;
    const QString folder = makeTempDir() + QLatin1Char('/');
    ASSERT_TRUE(QFile::copy(helperProgram(QStringLiteral("chained_window_peer")), folder + QStringLiteral("peer")));
    const QString eventFile = folder + QStringLiteral("peer.events");
    TzChainedList list;
    // The last argument becomes the peer's events file; 60000 is the wait given to ExecuteWait1.
    ASSERT_TRUE(list.ExecuteWait1(folder, QStringLiteral("peer"), 60000, process::quoteArgument(eventFile)));
    bus::WindowHandle window = 0;
    EXPECT_TRUE(list.GetPgmWinHandle(folder + QStringLiteral("peer"), window, QStringLiteral("TApplication")))
        << "ready means its window can be found at once";
    // No text was shown, so the wait did not time out.
    EXPECT_TRUE(script.texts().isEmpty());
    ASSERT_TRUE(waitForEvent(eventFile, QStringLiteral("ready ")));
    killProcess(events(eventFile).first().section(QLatin1Char(' '), 1).toUInt());
}
