/*
 * Finds and cleans up what test programs leave behind: processes still running, shared-memory
 * blocks still held, and files written beside temporary folders. Processes are found by scanning
 * /proc for an owner variable and a run variable in their environment. endOfProgram handles the
 * current program's own processes at its end, and endOfRun, after a whole run, handles programs
 * that never reached that point. For this, Record writes a file named after the program's pid
 * under the run folder, holding its start time and home; recordFolder appends temporary folders to
 * it, and the destructor removes it, so a file that remains marks a program that did not finish.
 * Start times from /proc stat tell a program that still runs apart from a reused pid.
 */
#include "tests/support/leftovers.h"

#include "platform/shm/shm.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QThread>

#include <csignal>

#include <unistd.h>

namespace testing_support::leftovers {

namespace {

// The most of a process's environment that is read; variables past it are not seen.
constexpr qsizetype environmentLimit = 1024 * 1024;
constexpr int pollMs = 50;

// Reads at most limit bytes; returns empty when the process is gone or the file cannot be opened.
QByteArray readProcFile(qint64 pid, const char* name, qsizetype limit)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    return file.read(limit);
}

// Turns the NUL-separated arguments into one line that starts with the pid and is cut to 200
// characters plus "..."; pid 42 running "peer\0-x\0" gives "42 peer -x".
QString commandLine(qint64 pid)
{
    QByteArray line = readProcFile(pid, "cmdline", 4096);
    while (line.endsWith('\0'))
        line.chop(1);
    line.replace('\0', ' ');
    QString text = QString::fromLocal8Bit(line);
    if (text.size() > 200)
        text = text.left(200) + QStringLiteral("...");
    return QStringLiteral("%1 %2").arg(pid).arg(text);
}

// The owner is compared as bytes; endOfProgram passes its own pid in decimal.
QList<Process> ownedBy(const QByteArray& owner)
{
    QList<Process> owned;
    for (const Process& process : markedProcesses())
        if (process.owner == owner)
            owned << process;
    return owned;
}

// Walks down at most depth levels of real folders (links are skipped) and hands each folder named
// mavo-shm to shm, which removes the blocks nothing holds and returns those still held. It does
// not descend below a mavo-shm folder.
void collectBlocks(const QString& folder, int depth, QStringList* held)
{
    if (QFileInfo(folder).fileName() == QLatin1String("mavo-shm")) {
        *held += shm::removeUnheldBlocks(folder);
        return;
    }
    if (depth <= 0)
        return;
    const QStringList children = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& child : children)
        collectBlocks(folder + QLatin1Char('/') + child, depth - 1, held);
}

// Files named after one of `folders`, beside it: written at the folder's own path or next to
// it, where the folder's removal does not take them. Removed, one line each.
QStringList removeFilesBeside(const QStringList& folders)
{
    QStringList left;
    QMap<QString, QStringList> byParent; // parent folder: names of the folders in it
    for (const QString& folder : folders) {
        const QFileInfo info(folder);
        // A folder given with a trailing slash has no file name, so nothing is looked for beside
        // it.
        if (!info.fileName().isEmpty())
            byParent[info.absolutePath()] << info.fileName();
    }
    for (auto parent = byParent.cbegin(); parent != byParent.cend(); ++parent) {
        const QDir dir(parent.key());
        const QStringList entries = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QString& entry : entries) {
            for (const QString& name : parent.value()) {
                // The folder itself is left alone; any other entry whose name contains the
                // folder's name, ignoring case, counts as written beside it, for example
                // tmp-abc.lock next to tmp-abc.
                if (entry == name || !entry.contains(name, Qt::CaseInsensitive))
                    continue;
                const QString path = dir.filePath(entry);
                // A link to a folder is removed as a file, so its target stays.
                if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
                    QDir(path).removeRecursively();
                else
                    QFile::remove(path);
                left << QStringLiteral("a file beside the temporary folder %1: %2").arg(dir.filePath(name), path);
                // Each entry is removed and reported once, even when it contains several of the
                // names.
                break;
            }
        }
    }
    return left;
}

} // namespace

// Skips this process and every non-numeric entry. A process is kept only if it has a non-empty
// owner variable and is still running; a process whose environ cannot be read yields no owner and
// is left out.
QList<Process> markedProcesses()
{
    QList<Process> found;
    const qint64 self = ::getpid();
    const QByteArray ownerKey = QByteArray(ownerVariable) + '=';
    const QByteArray runKey = QByteArray(runVariable) + '=';
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid == self)
            continue;
        Process process;
        for (const QByteArray& variable : readProcFile(pid, "environ", environmentLimit).split('\0')) {
            if (variable.startsWith(ownerKey))
                process.owner = variable.mid(ownerKey.size());
            else if (variable.startsWith(runKey))
                process.run = variable.mid(runKey.size());
        }
        if (process.owner.isEmpty() || !running(pid))
            continue;
        process.pid = pid;
        process.text = commandLine(pid);
        found << process;
    }
    return found;
}

// A process that is gone reads empty and counts as not running; Z and X also count as ended, so a
// child that has not been reaped does not hold up the waits.
bool running(qint64 pid)
{
    const QByteArray stat = readProcFile(pid, "stat", 4096);
    // "<pid> (<name>) <state> ...": the name may hold anything, so the state follows the last ')'.
    const qsizetype end = stat.lastIndexOf(')');
    // end + 2 skips ") " to reach the state letter.
    if (end < 0 || end + 2 >= stat.size())
        return false;
    const char state = stat.at(end + 2);
    return state != 'Z' && state != 'X';
}

// Sends SIGKILL to every process first, then waits for each in turn under one shared deadline, so
// the whole wait stays within timeoutMs; processes still running at the deadline are left as they
// are.
void kill(const QList<qint64>& pids, int timeoutMs)
{
    for (const qint64 pid : pids)
        ::kill(pid_t(pid), SIGKILL);
    const QDeadlineTimer deadline(timeoutMs);
    for (const qint64 pid : pids)
        while (running(pid) && !deadline.hasExpired())
            QThread::msleep(pollMs);
}

QStringList removeUnheldBlocksBelow(const QString& root, int depth)
{
    QStringList held;
    collectBlocks(root, depth, &held);
    return held;
}

// Processes are handled before the shared-memory sweep, so blocks they held can be removed. Each
// line of the result describes one leftover, and an empty result means nothing was left.
QStringList endOfProgram(const QString& home, const QStringList& temporaryFolders, int graceMs)
{
    QStringList left;
    const QByteArray self = QByteArray::number(qint64(::getpid()));

    // Processes it started that are on their way out (killed, or told to end) get their time.
    const QDeadlineTimer deadline(graceMs);
    QList<Process> still = ownedBy(self);
    // Polls every 50 ms until no process marked with this pid remains or graceMs passes; those
    // still running then are reported and killed.
    while (!still.isEmpty() && !deadline.hasExpired()) {
        QThread::msleep(pollMs);
        still = ownedBy(self);
    }
    QList<qint64> pids;
    for (const Process& process : std::as_const(still)) {
        left << QStringLiteral("a process still running (now killed): ") + process.text;
        pids << process.pid;
    }
    leftovers::kill(pids);

    QStringList folders = temporaryFolders;
    // home is swept for blocks and checked for files beside it, just like the temporary folders.
    if (!home.isEmpty())
        folders.prepend(home);
    for (const QString& folder : std::as_const(folders))
        for (const QString& block : removeUnheldBlocksBelow(folder))
            left << QStringLiteral("a shared-memory block still held: /dev/shm") + block;

    left += removeFilesBeside(folders);
    return left;
}

namespace {

QString recordPath()
{
    // Empty unless the run variable names an absolute folder, so Record and recordFolder write
    // nothing outside a run.
    const QString run = qEnvironmentVariable(runVariable);
    if (run.isEmpty() || !QFileInfo(run).isAbsolute())
        return {};
    return QStringLiteral("%1/%2").arg(run).arg(qint64(::getpid()));
}

} // namespace

qint64 startTime(qint64 pid)
{
    // Example: for "42 (a b) S 1 ...", the split starts at "S", which is index 0 and field 3, so
    // index 19 is field 22, the start time. Returns -1 when the file cannot be read or is too
    // short.
    const QByteArray stat = readProcFile(pid, "stat", 4096);
    const qsizetype end = stat.lastIndexOf(')');
    if (end < 0)
        return -1;
    // After the name: state (field 3) ... start time (field 22).
    const QList<QByteArray> fields = stat.mid(end + 2).split(' ');
    return fields.size() > 19 ? fields.at(19).toLongLong() : -1;
}

namespace {

// Whether the test program `pid`, which started at `started` (or, when that is not known, no
// later than `startedBy`), still runs, and not another program that was given its number since.
bool testProgramRuns(qint64 pid, qint64 started, qint64 startedBy = -1)
{
    if (!running(pid))
        return false;
    // With a known start time the pid must show exactly that time. Otherwise it counts as the
    // program only if it started no later than startedBy, since a program given the pid later
    // would have started later.
    const qint64 now = startTime(pid);
    if (started >= 0)
        return now == started;
    return startedBy >= 0 && now >= 0 && now <= startedBy;
}

} // namespace

Record::Record(const QString& home)
{
    // Writes "started <time>" and then the home folder, one per line; endOfRun treats every line
    // other than the started one as a folder to clean, home included.
    const QString path = recordPath();
    if (path.isEmpty())
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write("started " + QByteArray::number(startTime(::getpid())) + '\n' + QFile::encodeName(home) + '\n');
}

Record::~Record()
{
    // Removing the file is what marks a normal end; a program that crashes or is killed leaves the
    // file for endOfRun.
    if (const QString path = recordPath(); !path.isEmpty())
        QFile::remove(path);
}

void recordFolder(const QString& folder)
{
    const QString path = recordPath();
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(QFile::encodeName(folder) + '\n');
}

QStringList endOfRun(const QString& run)
{
    QStringList left;
    // First what still runs, so that the blocks it held can go.
    QList<qint64> pids;
    for (const Process& process : markedProcesses()) {
        // Skips processes of other runs, and processes whose owner program still runs and started
        // no later than they did; a pid reused after the owner ended does not keep its processes
        // alive.
        if (process.run != QFile::encodeName(run)
            || testProgramRuns(process.owner.toLongLong(), -1, startTime(process.pid)))
            continue;
        left << QStringLiteral("a process of test program %1 still running (now killed): %2")
                    .arg(QString::fromLatin1(process.owner), process.text);
        pids << process.pid;
    }
    leftovers::kill(pids);

    QDir folder(run);
    const QStringList records = folder.entryList(QDir::Files);
    for (const QString& record : records) {
        bool number = false;
        const qint64 pid = record.toLongLong(&number);
        if (!number)
            continue;
        QStringList folders;
        qint64 started = -1;
        QFile file(folder.filePath(record));
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray& line : file.read(16 * 1024 * 1024).split('\n')) {
                if (line.startsWith("started "))
                    started = line.mid(8).toLongLong();
                else if (!line.isEmpty())
                    folders << QFile::decodeName(line);
            }
        file.close();
        // A record whose program still runs, judged by its recorded start time, is left to that
        // program; a record with no started line is always taken as ended.
        if (started >= 0 && testProgramRuns(pid, started))
            continue;
        left << QStringLiteral("test program %1 ended without its own check (killed or crashed)").arg(pid);
        for (const QString& line : removeFilesBeside(folders))
            left << QStringLiteral("  ") + line;
        for (const QString& made : std::as_const(folders)) {
            // Relative or vanished folders are skipped.
            if (!QFileInfo(made).isAbsolute() || !QFileInfo::exists(made))
                continue;
            // Blocks are swept before the folder is removed, since the sweep looks for mavo-shm
            // folders inside it.
            for (const QString& block : removeUnheldBlocksBelow(made))
                left << QStringLiteral("  a shared-memory block still held: /dev/shm") + block;
            left << QStringLiteral("  its temporary folder (now removed): ") + made;
            QDir(made).removeRecursively();
        }
        // The record goes last, once its folders have been handled.
        QFile::remove(folder.filePath(record));
    }
    return left;
}

} // namespace testing_support::leftovers
