#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/bus/bus.h"
#include "platform/error/error.h"

// Starting the suite's programs from one another, and the list of programs
// this program started (which can tell whether one still runs and bring its window to the
// front instead of starting it twice).
//
// Programs start from a program path and an argument list, never through a shell. A command
// line given as one text is split by process::splitCommand (blanks separate, double quotes
// group, three double quotes stand for one): a program path with blanks must be quoted.

// A program could not be started. The text is the one the user sees:
// "Program Chaining Error :\r<what>\r<reason>\rError no: <code>".
class EChainError : public errors::Error {
public:
    EChainError(const QString& message, quint32 errorNumber);
    quint32 errorNumber() const { return m_errorNumber; }

private:
    quint32 m_errorNumber;
};

// A list operation on a chained list without its entry list.
class EChainedListError : public errors::Error {
public:
    using errors::Error::Error;
};

// A started program. On Linux a program's main thread has the process's id, which is what
// ThreadID holds. StartTime tells the process apart from a later one that reuses its id.
class TProcessRec {
public:
    quint32 ProcessID = 0;
    quint32 ThreadID = 0;
    quint64 StartTime = 0;
};

// The search state of a window search.
class tEnumPassedVars {
public:
    quint32 ProcessID = 0;
    bus::WindowHandle WinHandle = 0;
    QString FormClassName;
    quint32 ThreadID = 0;
};

// Starts the command line `ACmdLine`. `AVisibility` is not applied: the started program shows
// its windows as it chooses. With `AWaitToLoad`, waits (without handling events) until the
// program has a window on the bus, at most `ASecToWait` milliseconds (0: ten minutes), and
// shows "Time out waiting for <command line> to load" when it does not get there. True when
// started; throws EChainError otherwise.
bool ProgramExecutorRtn(const QString& ACmdLine, quint16 AVisibility, TProcessRec& AProcRec, qint32 ASecToWait,
                        bool AWaitToLoad);
bool ProgramExecutor(const QString& ACmdLine, quint16 AVisibility, TProcessRec& AProcRec);

// Starts a command line without waiting; throws EChainError when it cannot be started.
bool LaunchPgm1(const QString& CmdLine);
// The same for a program path and its arguments, which need no quoting (the error text shows
// them joined as a command line).
bool LaunchPgm1(const QString& program, const QStringList& arguments);

// Reason by code: 0 "Out of memory or system resources", 2 "File not found", 3 "Path not
// found", 11 "Corrupt or invalid exe file", others "Unknown error".
[[noreturn]] void RaiseChainError(quint32 ErrNo, const QString& s);
QString ChainErrorText(quint32 ErrNo, const QString& s);

// True while the process runs (and, with a start time, is still the same process).
bool IsProcessIDExecuting(quint32 ProcessID);
bool IsProcessIDExecuting(quint32 ProcessID, quint64 StartTime);

// The first bus window of the running process of `AProcRec` whose class equals
// `AFormClassName` (as by UTrimEq); 0 when there is none or the process has ended.
bus::WindowHandle GetProcessTopWindowHandle(const TProcessRec& AProcRec, const QString& AFormClassName);
bool GotoExecutingProcess(const TProcessRec& AProcRec, const QString& AFormClassName);

// Asks the window's program to restore the window when it is minimised or hidden, else to
// raise it, and to make it the active window (a program cannot raise another's windows);
// then handles pending events.
void GotoWindow(bus::WindowHandle WinHandle);

// The request GotoWindow posts ("KAJ Restore And Bring To Front"); wParam counts the
// requests this program has made. A window follows it through acceptGotoWindowRequests
// (common/launching_ui.h).
quint16 msgGotoWindow();

class TzChainedList {
public:
    TzChainedList();
    virtual ~TzChainedList();

    TzChainedList(const TzChainedList&) = delete;
    TzChainedList& operator=(const TzChainedList&) = delete;

    void Clear();
    bool Execute2(const QString& FullFileName, const QString& PgmParms);
    bool Execute1(const QString& Path, const QString& PgmName, const QString& PgmParms);
    bool ExecuteWait1(const QString& Path, const QString& PgmName, qint32 SecToWait, const QString& PgmParms);
    bool GetExecutingProcess(const QString& AFullExeName, TProcessRec& AProcRec);
    bool GetProcessWinHandle(const TProcessRec& AProcRec, bus::WindowHandle& AWinHandle, const QString& AFormClassName);
    bool GetPgmWinHandle(const QString& PgmFullExeName, bus::WindowHandle& WinHandle, const QString& AFormClassName);
    bool Delete(int i);
    qint16 Count();
    void Refresh();
    void BringChainedToTop();

    // The key of entry `i` (for inspection).
    QString key(int i) const;

private:
    struct Entry {
        QString key;
        std::unique_ptr<TProcessRec> process;
    };

    bool ExecuteRtn(const QString& Path, const QString& PgmName, qint32 SecToWait, bool WaitToLoad,
                    const QString& PgmParms);
    void checkAllocated(const char* routine) const;
    int indexOf(const QString& fullExeName) const;

    std::unique_ptr<std::vector<Entry>> FChainedPrograms;
};
