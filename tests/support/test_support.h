#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <iosfwd>
#include <string>

// Readable GoogleTest output for Qt values.
void PrintTo(const QString& value, std::ostream* os);
void PrintTo(const QByteArray& value, std::ostream* os);
void PrintTo(const QStringList& value, std::ostream* os);

namespace testing_support {

// Skips every case of this program that has not run yet, each with `reason` (it shows as
// skipped, in GoogleTest's output and in ctest's). For a global test environment that finds
// what all its cases need missing: it calls this in its SetUp and returns, where GTEST_SKIP
// would keep the cases from running and let them count as passed (test_main refuses that).
void skipEveryTest(const std::string& reason);

// A fresh folder for the running test, removed when the test process ends.
// Each call gives a new, empty folder (no trailing slash).
QString makeTempDir();

// The folders makeTempDir and makeSharedTempDir gave so far.
QStringList madeTempDirs();

// A fresh folder like makeTempDir's that every user may enter (mode 0755, below folders every
// user may pass; when the temporary folder is closed to others, below /tmp): for the files a
// test hands to a program it runs as another user.
QString makeSharedTempDir();

// A copy of the built program at `path` in a folder every user may enter: what a test runs as
// another user, who may not be able to reach the build tree (a checkout in a private folder).
QString programForOtherUsers(const QString& path);

// The permission bits of the file at `path` (with the set-id and sticky bits; a link is
// followed), or -1 when it cannot be examined.
int modeOf(const QString& path);

// Sets or clears the immutable flag of a file or folder (chattr +i / -i): while set, nobody,
// root included, may change, delete or create anything there. False where it cannot be set (not
// root, or a file system without the flag).
bool setImmutable(const QString& path, bool on);

// Absolute path of a built helper program from the build tree (tests/... targets), by name.
QString helperProgram(const QString& name);

// Writes bytes to a file, creating its folder; fails the test on error.
void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

// This process's environment with HOME at `home` and XDG_RUNTIME_DIR set to `runtime`, or
// without XDG_RUNTIME_DIR when `runtime` is empty: how a program starts without a runtime folder.
QProcessEnvironment environmentWithRuntime(const QString& home, const QString& runtime);

// Points this process's XDG_RUNTIME_DIR and XDG_CONFIG_HOME (and so those of the programs it
// starts) at new folders below `home`, the runtime folder private to the user, so that nothing
// meets the user's real bus, registry or settings.
void usePrivateFolders(const QString& home);

// A helper program driven by command lines on its standard input, answering each with one
// line. Ending the object closes its input and waits for it to end (killing it if it hangs).
class LinePeer {
public:
    explicit LinePeer(const QString& program, const QStringList& arguments = {},
                      const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    ~LinePeer();
    QString send(const QString& command); // the answer, or "no answer to <command>"
    void quit();                          // ends it normally, releasing what it holds
    void kill();                          // SIGKILL, as a crash would
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
};

// The JSON object a helper program writes to `path`, once the file is there; empty on time-out.
QJsonObject waitForJsonFile(const QString& path, int timeoutMs = 30000);
// The strings of the array `key` of a report, in order.
QStringList jsonStrings(const QJsonObject& report, const QString& key);
// The arguments a started program reported (the array "arguments" of the report that
// tests/platform/process/argv_writer writes), from the report or from its file as it is now.
QStringList reportedArguments(const QJsonObject& report);
QStringList reportedArguments(const QString& reportPath);

} // namespace testing_support
