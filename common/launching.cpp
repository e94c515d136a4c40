/*
 * Starts the suite's programs detached, from a program path and an argument list, and can wait
 * until the new process shows a window on the bus; a failed start becomes an EChainError with a
 * fixed reason table. Windows of running programs are found by listing the bus windows and
 * matching the process id and the class name, and GotoWindow posts a registered bring-to-front
 * message to one of them. TzChainedList keeps, per trimmed program path, the record of each
 * program it started, and drops entries whose process has ended. Before starting a program it
 * tries to bring a running copy's application window to the front instead.
 */
#include "common/launching.h"

#include "common/strings.h"
#include "platform/process/process.h"
#include "platform/ui/ui.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

// The wait used when the caller passes 0: ten minutes, in milliseconds.
constexpr qint32 defaultLoadWaitMs = 600000;
// The window class looked for when a chained program is reused or brought to the front.
const QString applicationClass = QStringLiteral("TApplication");

// The program has shown itself on the bus: the nearest thing to "idle and waiting for input".
bool hasBusWindow(quint32 pid)
{
    // Any bus window of the process counts, whatever its class; the list is fetched again on each
    // poll.
    const QList<bus::WindowInfo> windows = bus::windows();
    for (const bus::WindowInfo& window : windows) {
        if (window.pid == qint64(pid))
            return true;
    }
    return false;
}

void waitToLoad(const QString& commandLine, const TProcessRec& started, qint32 waitMs)
{
    // Blocks without handling this program's events, like the wait it stands for; it ends
    // early when the program is gone, since it can no longer become ready.
    QDeadlineTimer deadline(waitMs == 0 ? defaultLoadWaitMs : waitMs);
    bool ready = false;
    // Polls until a window appears, the deadline passes or the process (matched with its start
    // time) has ended; only a window found in time avoids the timeout message.
    for (;;) {
        ready = hasBusWindow(started.ProcessID);
        if (ready || deadline.hasExpired() || !IsProcessIDExecuting(started.ProcessID, started.StartTime))
            break;
        // Sleeps 50 ms between polls, or less near the deadline, but at least 1 ms; with 20 ms
        // left it sleeps 20.
        QThread::msleep(std::min<qint64>(50, std::max<qint64>(1, deadline.remainingTime())));
    }
    if (!ready)
        ui::showMessage(QStringLiteral("Time out waiting for ") + commandLine + QStringLiteral(" to load"));
}

// Starts `program` with `arguments`; `commandLine` is what the user is told on failure.
bool startProgram(const QString& program, const QStringList& arguments, const QString& commandLine,
                  TProcessRec& AProcRec, qint32 ASecToWait, bool AWaitToLoad)
{
    // The caller's record is zeroed first, so it stays zero when the start fails and the error is
    // thrown.
    AProcRec.ProcessID = 0;
    AProcRec.ThreadID = 0;
    AProcRec.StartTime = 0;
    const process::StartResult result = process::startDetached(program, arguments);
    if (!result.started())
        RaiseChainError(quint32(result.windowsError), QStringLiteral("Command Line: ") + commandLine);
    QCoreApplication::processEvents();
    TProcessRec started;
    started.ProcessID = quint32(result.pid);
    // The thread id is set to the process id, following the record's rule for a main thread.
    started.ThreadID = quint32(result.pid);
    started.StartTime = result.startTime;
    if (AWaitToLoad)
        waitToLoad(commandLine, started, ASecToWait);
    // The record is filled only after any wait, so a timeout still returns true with the started
    // process in it.
    AProcRec = started;
    return true;
}

// Counts the GotoWindow requests; each post sends the incremented value, so the first request
// carries 1.
quint64 gotoRequests = 0;

} // namespace

EChainError::EChainError(const QString& message, quint32 errorNumber)
    : errors::Error(message)
    , m_errorNumber(errorNumber)
{
}

// The parts are joined with carriage returns; code 2 with "x.exe" gives "Program Chaining Error
// :\rx.exe\rFile not found\rError no: 2".
QString ChainErrorText(quint32 ErrNo, const QString& s)
{
    QString reason;
    switch (ErrNo) {
    case 0:
        reason = QStringLiteral("Out of memory or system resources");
        break;
    case 2:
        reason = QStringLiteral("File not found");
        break;
    case 3:
        reason = QStringLiteral("Path not found");
        break;
    case 11:
        reason = QStringLiteral("Corrupt or invalid exe file");
        break;
    default:
        reason = QStringLiteral("Unknown error");
        break;
    }
    return QStringLiteral("Program Chaining Error :\r") + s + QLatin1Char('\r') + reason
           + QStringLiteral("\rError no: ") + QString::number(ErrNo);
}

void RaiseChainError(quint32 ErrNo, const QString& s)
{
    throw EChainError(ChainErrorText(ErrNo, s), ErrNo);
}

bool ProgramExecutorRtn(const QString& ACmdLine, quint16 AVisibility, TProcessRec& AProcRec, qint32 ASecToWait,
                        bool AWaitToLoad)
{
    Q_UNUSED(AVisibility)
    const QStringList parts = process::splitCommand(ACmdLine);
    return startProgram(parts.value(0), parts.mid(1), ACmdLine, AProcRec, ASecToWait, AWaitToLoad);
}

bool ProgramExecutor(const QString& ACmdLine, quint16 AVisibility, TProcessRec& AProcRec)
{
    // No wait; the visibility is passed on but never applied.
    return ProgramExecutorRtn(ACmdLine, AVisibility, AProcRec, 0, false);
}

bool LaunchPgm1(const QString& CmdLine)
{
    TProcessRec record;
    // The record of the started process is thrown away.
    return ProgramExecutor(CmdLine, 1, record);
}

bool LaunchPgm1(const QString& program, const QStringList& arguments)
{
    TProcessRec record;
    // The joined text is used only in the error message; the start uses the list as given.
    return startProgram(program, arguments, process::joinCommand(QStringList{program} + arguments), record, 0, false);
}

bool IsProcessIDExecuting(quint32 ProcessID)
{
    return process::isRunning(qint64(ProcessID));
}

bool IsProcessIDExecuting(quint32 ProcessID, quint64 StartTime)
{
    return process::isRunning(qint64(ProcessID), StartTime);
}

bus::WindowHandle GetProcessTopWindowHandle(const TProcessRec& AProcRec, const QString& AFormClassName)
{
    // A process id of 0 means nothing was started; a process that has ended or been replaced also
    // gives 0.
    if (AProcRec.ProcessID == 0 || !IsProcessIDExecuting(AProcRec.ProcessID, AProcRec.StartTime))
        return 0;
    tEnumPassedVars search;
    search.ProcessID = AProcRec.ProcessID;
    search.ThreadID = AProcRec.ThreadID;
    search.FormClassName = AFormClassName;
    const QList<bus::WindowInfo> windows = bus::windows();
    for (const bus::WindowInfo& window : windows) {
        // Every bus window is owned by its program's main thread, whose id is the process id.
        if (window.pid == qint64(search.ProcessID) && UTrimEq(window.className, search.FormClassName)) {
            // The first matching window wins; later windows of the same class are not looked at.
            search.WinHandle = window.handle;
            break;
        }
    }
    return search.WinHandle;
}

bool GotoExecutingProcess(const TProcessRec& AProcRec, const QString& AFormClassName)
{
    const bus::WindowHandle window = GetProcessTopWindowHandle(AProcRec, AFormClassName);
    if (window == 0)
        return false;
    GotoWindow(window);
    return true;
}

quint16 msgGotoWindow()
{
    // Registered once, on the first call, and reused by every later request.
    static const quint16 id = bus::registerMessage(QStringLiteral("KAJ Restore And Bring To Front"));
    return id;
}

void GotoWindow(bus::WindowHandle WinHandle)
{
    bus::postMessage(WinHandle, msgGotoWindow(), qint64(++gotoRequests), 0);
    QCoreApplication::processEvents();
}

TzChainedList::TzChainedList() : FChainedPrograms(std::make_unique<std::vector<Entry>>())
{
}

TzChainedList::~TzChainedList()
{
    // The list pointer becomes null only through this reset, which is the case checkAllocated
    // guards against.
    Clear();
    FChainedPrograms.reset();
}

void TzChainedList::checkAllocated(const char* routine) const
{
    // Throws EChainedListError naming the routine when the entry list is gone.
    if (!FChainedPrograms) {
        throw EChainedListError(
            QStringLiteral("(ChainedList) Error  :\rAttempt to use a Chained List when not allocated\rin rtn: ")
            + QLatin1String(routine));
    }
}

void TzChainedList::Clear()
{
    if (FChainedPrograms)
        FChainedPrograms->clear();
}

int TzChainedList::indexOf(const QString& fullExeName) const
{
    // Linear search comparing trimmed keys with UTrimEq; the first match is returned. Callers
    // check the allocation first.
    for (size_t i = 0; i < FChainedPrograms->size(); ++i) {
        if (UTrimEq((*FChainedPrograms)[i].key, fullExeName))
            return int(i);
    }
    return -1;
}

QString TzChainedList::key(int i) const
{
    // An index out of range, or no list, gives an empty text rather than an error.
    if (!FChainedPrograms || i < 0 || size_t(i) >= FChainedPrograms->size())
        return {};
    return (*FChainedPrograms)[size_t(i)].key;
}

bool TzChainedList::Execute2(const QString& FullFileName, const QString& PgmParms)
{
    // Splits at the last separator of either kind. With none, cut is -1, so the path is empty and
    // the whole text is the name; "C:\a\b.exe" gives "C:\a\" and "b.exe".
    const qsizetype cut =
        std::max(FullFileName.lastIndexOf(QLatin1Char('/')), FullFileName.lastIndexOf(QLatin1Char('\\')));
    return Execute1(FullFileName.left(cut + 1), FullFileName.mid(cut + 1), PgmParms);
}

bool TzChainedList::Execute1(const QString& Path, const QString& PgmName, const QString& PgmParms)
{
    return ExecuteRtn(Path, PgmName, 0, false, PgmParms);
}

bool TzChainedList::ExecuteWait1(const QString& Path, const QString& PgmName, qint32 SecToWait, const QString& PgmParms)
{
    return ExecuteRtn(Path, PgmName, SecToWait, true, PgmParms);
}

bool TzChainedList::ExecuteRtn(const QString& Path, const QString& PgmName, qint32 SecToWait, bool WaitToLoad,
                               const QString& PgmParms)
{
    checkAllocated("ExecuteRtn");
    auto record = std::make_unique<TProcessRec>();
    // A listed program that still runs and has an application window is brought to the front
    // instead. If it runs but no such window is found, a second copy starts and a second entry
    // with the same key is added.
    if (GetExecutingProcess(Path + PgmName, *record) && GotoExecutingProcess(*record, applicationClass))
        return true;
    // The program path is known apart from its parameters, so it needs no quoting, blanks or not.
    const QString commandLine = Path + PgmName + QLatin1Char(' ') + PgmParms;
    // startProgram throws on failure, so an entry is added only for a program that started; the
    // path is passed whole while the parameters are split.
    startProgram(Path + PgmName, process::splitCommand(PgmParms), commandLine, *record, SecToWait, WaitToLoad);
    // The key is trimmed, matching the trimmed comparison in indexOf.
    FChainedPrograms->push_back(Entry{UTrim(Path + PgmName), std::move(record)});
    return true;
}

bool TzChainedList::GetExecutingProcess(const QString& AFullExeName, TProcessRec& AProcRec)
{
    checkAllocated("GetExecutingProcess");
    const int i = indexOf(AFullExeName);
    // Not listed: the record is zeroed and the result is false.
    if (i < 0) {
        AProcRec.ProcessID = 0;
        AProcRec.ThreadID = 0;
        AProcRec.StartTime = 0;
        return false;
    }
    AProcRec = *(*FChainedPrograms)[size_t(i)].process;
    if (IsProcessIDExecuting(AProcRec.ProcessID, AProcRec.StartTime))
        return true;
    // The process has ended or its id was reused: the stale entry is removed and only ProcessID is
    // zeroed, while ThreadID and StartTime keep the old values.
    Delete(i);
    AProcRec.ProcessID = 0;
    return false;
}

bool TzChainedList::GetProcessWinHandle(const TProcessRec& AProcRec, bus::WindowHandle& AWinHandle,
                                        const QString& AFormClassName)
{
    checkAllocated("GetProcessWinHandle");
    AWinHandle = GetProcessTopWindowHandle(AProcRec, AFormClassName);
    return AWinHandle != 0;
}

bool TzChainedList::GetPgmWinHandle(const QString& PgmFullExeName, bus::WindowHandle& WinHandle,
                                    const QString& AFormClassName)
{
    TProcessRec record;
    // The handle is zeroed first, so it stays 0 when the program is not found; GetExecutingProcess
    // may drop an ended entry on the way.
    WinHandle = 0;
    return GetExecutingProcess(PgmFullExeName, record) && GetProcessWinHandle(record, WinHandle, AFormClassName);
}

bool TzChainedList::Delete(int i)
{
    checkAllocated("Delete");
    // A bad index throws std::out_of_range, not EChainedListError.
    if (i < 0 || size_t(i) >= FChainedPrograms->size())
        throw std::out_of_range("List index out of bounds (" + std::to_string(i) + ")");
    FChainedPrograms->erase(FChainedPrograms->begin() + i);
    return true;
}

qint16 TzChainedList::Count()
{
    checkAllocated("Count");
    return qint16(FChainedPrograms->size());
}

void TzChainedList::Refresh()
{
    checkAllocated("Refresh");
    // Removes every entry whose process has ended or been replaced and keeps the others in order.
    std::erase_if(*FChainedPrograms, [](const Entry& entry) {
        return !IsProcessIDExecuting(entry.process->ProcessID, entry.process->StartTime);
    });
}

void TzChainedList::BringChainedToTop()
{
    checkAllocated("BringChainedToTop");
    Refresh();
    // Handlers run inside each request (it handles pending events) and may change the list,
    // so the requests go to the programs as they are now.
    std::vector<TProcessRec> programs;
    for (const Entry& entry : *FChainedPrograms)
        programs.push_back(*entry.process);
    // From the last to the first, so the earliest-started program ends up in front.
    for (auto program = programs.rbegin(); program != programs.rend(); ++program)
        GotoExecutingProcess(*program, applicationClass);
}
