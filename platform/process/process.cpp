#include "platform/process/process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

extern char** environ;

namespace process {

namespace {

// What the intermediate child and the program's own child report through the status pipe.
struct Report {
    char tag; // 'P': pid of the program, 'E': errno of a failed step
    int value;
};

void writeReport(int fd, char tag, int value)
{
    Report report{tag, value};
    // Only async-signal-safe calls between fork and exec.
    while (::write(fd, &report, sizeof report) < 0 && errno == EINTR) {}
}

// The file to execute for `program`, or an empty text with `error` set.
QString locateProgram(const QString& program, int& error)
{
    error = 0;
    if (program.isEmpty()) {
        error = ENOENT;
        return {};
    }
    // Made absolute here: the child changes to its working folder before it starts the program.
    if (program.contains(QLatin1Char('/')))
        return QFileInfo(program).absoluteFilePath();
    if (QCoreApplication::instance()) {
        const QString inProgramFolder = QCoreApplication::applicationDirPath() + QLatin1Char('/') + program;
        if (QFileInfo(inProgramFolder).isFile())
            return inProgramFolder;
    }
    const QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty())
        error = ENOENT;
    return found;
}

// Marks every descriptor from 3 up close-on-exec (the status pipe already is). Runs in the
// child after fork: async-signal-safe calls only.
void closeInheritedDescriptors(int highestFd)
{
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    for (int fd = 3; fd <= highestFd; ++fd) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0)
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

void resetSignals()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &action, nullptr); // fails harmlessly for SIGKILL, SIGSTOP
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

bool readFully(int fd, void* buffer, size_t size)
{
    auto* bytes = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

} // namespace

int windowsErrorFor(int systemError, const QString& program)
{
    switch (systemError) {
    case 0:
        return ErrorNone;
    case ENOENT: {
        const QString folder = QFileInfo(program).path();
        if (program.contains(QLatin1Char('/')) && !QFileInfo(folder).isDir())
            return ErrorPathNotFound;
        return ErrorFileNotFound;
    }
    case ENOTDIR:
    case ELOOP:
        return ErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ErrorAccessDenied;
    case ENOEXEC:
    case ELIBBAD:
        return ErrorBadFormat;
    case ENOMEM:
    case EAGAIN:
        return ErrorNotEnoughMemory;
    default:
        return ErrorGeneralFailure;
    }
}

StartResult startDetached(const QString& program, const QStringList& arguments, const QString& workingDirectory)
{
    StartResult result;
    auto fail = [&](int error, const QString& path) {
        result.pid = 0;
        result.systemError = error;
        result.windowsError = windowsErrorFor(error, path);
        return result;
    };

    int lookupError = 0;
    const QString path = locateProgram(program, lookupError);
    if (lookupError)
        return fail(lookupError, program);

    // Everything the children need is prepared here: after fork only async-signal-safe calls.
    const std::string file = QFile::encodeName(path).toStdString();
    std::vector<std::string> argStrings;
    argStrings.push_back(QFile::encodeName(program).toStdString());
    for (const QString& argument : arguments)
        argStrings.push_back(argument.toLocal8Bit().toStdString());
    std::vector<char*> argv;
    for (std::string& s : argStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    const std::string folder = QFile::encodeName(workingDirectory).toStdString();
    const int highestFd = int(::sysconf(_SC_OPEN_MAX));

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return fail(errno, path);

    const pid_t intermediate = ::fork();
    if (intermediate < 0) {
        const int error = errno;
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return fail(error, path);
    }
    if (intermediate == 0) {
        // A new session, and a grandchild that init adopts: we never have to reap it.
        ::close(pipeFds[0]);
        ::setsid();
        const pid_t child = ::fork();
        if (child < 0) {
            writeReport(pipeFds[1], 'E', errno);
            ::_exit(1);
        }
        if (child > 0) {
            writeReport(pipeFds[1], 'P', int(child));
            ::_exit(0);
        }
        resetSignals();
        closeInheritedDescriptors(highestFd);
        if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
            writeReport(pipeFds[1], 'E', errno);
            ::_exit(127);
        }
        ::execve(file.c_str(), argv.data(), environ);
        writeReport(pipeFds[1], 'E', errno);
        ::_exit(127);
    }

    ::close(pipeFds[1]);
    int status = 0;
    while (::waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {}
    // The pipe reaches end-of-file when the program image is loaded (close-on-exec) or the
    // grandchild has reported its failure and exited.
    qint64 pid = 0;
    int error = 0;
    Report report;
    while (readFully(pipeFds[0], &report, sizeof report)) {
        if (report.tag == 'P')
            pid = report.value;
        else if (report.tag == 'E')
            error = report.value;
    }
    ::close(pipeFds[0]);

    if (error == 0 && pid <= 0)
        error = ECHILD; // the intermediate child died before it could report
    if (error)
        return fail(error, path);
    result.pid = pid;
    result.startTime = startTime(pid);
    return result;
}

QStringList splitCommand(QStringView commandLine)
{
    return QProcess::splitCommand(commandLine);
}

QString quoteArgument(const QString& argument)
{
    bool needsQuotes = argument.isEmpty();
    for (const QChar c : argument) {
        if (c.isSpace() || c == QLatin1Char('"')) {
            needsQuotes = true;
            break;
        }
    }
    if (!needsQuotes)
        return argument;
    QString quoted = argument;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString joinCommand(const QStringList& arguments)
{
    QStringList parts;
    for (const QString& argument : arguments) {
        if (!argument.isEmpty())
            parts << quoteArgument(argument);
    }
    return parts.join(QLatin1Char(' '));
}

namespace {

// The fields of /proc/<pid>/stat after the command name (which may hold blanks and parentheses).
QList<QByteArray> statFields(qint64 pid)
{
    if (pid <= 0)
        return {};
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray stat = file.readAll();
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    return stat.mid(close + 1).simplified().split(' ');
}

} // namespace

quint64 startTime(qint64 pid)
{
    // After the command name: state is field 3, start time field 22 of the whole line.
    const QList<QByteArray> fields = statFields(pid);
    if (fields.size() < 20)
        return 0;
    return fields.at(19).toULongLong();
}

bool isRunning(qint64 pid, quint64 expectedStartTime)
{
    const QList<QByteArray> fields = statFields(pid);
    if (fields.size() < 20)
        return false;
    const QByteArray state = fields.at(0);
    if (state == "Z" || state == "X" || state == "x")
        return false;
    return expectedStartTime == 0 || fields.at(19).toULongLong() == expectedStartTime;
}

} // namespace process
