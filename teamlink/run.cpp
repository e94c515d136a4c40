#include "teamlink/run.h"

#include "common/checked_math.h"
#include "common/launching.h"
#include "common/translation.h"
#include "common/waits.h"
#include "database/data_module.h"
#include "logging/tz_logger.h"
#include "platform/app/termination.h"
#include "platform/error/error.h"
#include "settings/glb/global.h"
#include "settings/glb/nuv_integration.h"
#include "settings/glb/setup.h"
#include "settings/glb/ulex_login.h"
#include "settings/startup.h"
#include "teamlink/run_view.h"
#include "teamlink/ulex_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <exception>

namespace teamlink {

RunView::~RunView() = default;

namespace {

// The program-wide flags: first showing handled, databases opened once in the program's life.
bool Initialised = false;
bool ConnectDB = false;

// How long a second instance looks for the window of the instance that holds the lock.
constexpr int kFindRunningInstanceMs = 5000;

const QString exceptionHead = QStringLiteral("Exception Error in PerformActivitiesOnePass : ");

TVynDb_Dm& dataModule()
{
    if (!VynDb_Dm)
        throw errors::Error(QStringLiteral("The data module does not exist"));
    return *VynDb_Dm;
}

} // namespace

void resetUnitState()
{
    Initialised = false;
    ConnectDB = false;
}

// ---- the program's start and end ----------------------------------------------------------------

Run::Run(RunView& view, const QString& programVersion)
    : m_view(view)
    , FLogger(std::make_unique<TzLogger>())
    , m_memory(programVersion)
    , m_restarts(m_instanceLock)
{
    FLogger->SetFileNamePrefix(CwHnLogNamePrefix);
    FLogger->SetFilePath(GlbLogFilePath);
    FLogger->SetProgramVersion(programVersion);
    FLogger->SetMaxAllowableFileSize(GlbAutoChangeLogWhenOverLoad ? GlbMaximumLogKiloBytes : 0);
    FLogger->SetMaxFilesToKeep(GlbAutoChangeLogWhenOverLoad ? GlbMaxLogFilesToKeep : 0);
}

Run::~Run() = default;

bool Run::TakeInstance()
{
    // The running instance is the holder of the instance lock: taking it decides at once among
    // any number of programs started together. A window of the running caption found on the
    // bus (an instance that could not lock) counts as running too.
    const InstanceLock::Result lock = m_instanceLock.acquire();
    if (lock == InstanceLock::Result::HeldElsewhere || IsEmpHandlerActive()) {
        // An instance started at the same moment may not show its window yet: it is given a
        // little time, so that it still hears that it is wanted in front.
        if (lock == InstanceLock::Result::HeldElsewhere)
            waits::pumpUntil([] { return IsEmpHandlerActive(); }, kFindRunningInstanceMs, 50);
        BringEmpHandlerWindowToTop();
        m_instanceLock.release();
        QuitSystem = true;
        return false;
    }
    if (lock == InstanceLock::Result::Unavailable)
        FLogger->LogWarningMsg(QStringLiteral("The single-instance lock could not be taken (")
                                   + m_instanceLock.problem()
                                   + QStringLiteral("); only the search for a running window keeps a second "
                                                    "Teamlink out"),
                               ilRoot);
    CancelRequested = false;
    FPgmWillEndAsExpected = false;
    FAlreadyLoggedShutDownMsg = false;
    ActivityInProgress = false;
    return true;
}

void Run::LogProgramStart()
{
    TotalCounter = 0;
    TotalSuccededCounter = 0;
    TotalFailedCounter = 0;
    LogAllMsg(QString());
    LogAllMsg(QStringLiteral("Crewlink Started"));
    StartAppMessageHandeling = false;
}

void Run::LogProgramEnd()
{
    m_memory.LogMemInfoCaptureStr();
    FLogger->LogMsgAllErrWrnCounts();
    LogAllMsg(QStringLiteral("Crewlink Ended")
              + (FPgmWillEndAsExpected ? QStringLiteral(" as Expected") : QStringLiteral(" **** UnExpectedly ****")));
}

void Run::FirstActivation()
{
    if (Initialised)
        return;
    Initialised = true;
    if (VynDb_Dm)
        VynDb_Dm->setOnGeneralMsg(
            [this](TGeneralMsgTypes kind, const QString& text) { OnGeneralMsgEvent(kind, text); });
    setCommands(m_startEnabled, false, m_exitEnabled);
    ClearAbortedFlag();
    DisplayStatistics();
    DisplayCurrentCaller();
    m_memory.LogMemInfoStart();
    if (ulex::isPlainHttp(GLbUrlWeb))
        FLogger->LogWarningMsg(QStringLiteral("ULEX URL is not https; the login and the records are sent unencrypted"),
                               ilRoot);
    StartProcess();
}

// ---- a run ----------------------------------------------------------------------------------------

void Run::StartProcess()
{
    // A run still unwinding (stopped, not yet returned) finishes first; then this start runs.
    if (m_runDepth > 0) {
        m_startAfterRun = true;
        setCommands(false, true, false);
        return;
    }
    // A critical error raised by any step below stops the start, whether or not that step
    // reports a failure itself (the company-settings read goes on after a refused dispatch zone).
    const int criticalBefore = m_criticalErrors;
    QuitSystem = false;
    if (!VynDb_Dm || !VynDb_Dm->ReadInCompanyIniVars())
        QuitSystem = true;
    if (QuitSystem)
        return;
    if (GlbNotIntegratedWithNUVMode) {
        DisplayStatusAndLog(
            QStringLiteral("You are running MAVO with \"NUV Integrated Mode\" disabled. When you have set all the "
                           "options, please enable NUV Integrated Mode to connects with NUV."));
        return;
    }
    VynDb_Dm->InzVars();
    StartAppMessageHandeling = true;
    if (!ConnectDB) {
        if (!VynDb_Dm->OpenDatabases() || !VynDb_Dm->OpenLocalDBTables())
            return;
        ConnectDB = true;
    }
    if (m_criticalErrors != criticalBefore)
        return;
    VynDb_Dm->Aborted = false;
    FPgmWillEndAsExpected = false;
    // A new run starts clean, whatever stopped the last one.
    CancelRequested = false;
    ClearAbortedFlag();
    setCommands(false, true, false);
    m_view.showMinimised();
    m_view.post(WM_UserPerformActivities);
}

void Run::PerformActivities()
{
    // Never a run inside a run: a start taken while one unwinds waits for it.
    if (m_runDepth > 0)
        return;
    ++m_runDepth;
    // A failure that reaches here (a log line that cannot be written, say) still ends the run:
    // the idle commands, a close asked meanwhile and a waiting start are taken care of first,
    // then the failure goes on to the program's error report.
    std::exception_ptr failure;
    try {
        try {
            while (PerformActivitiesOnePass()) {}
        } catch (const std::exception& error) {
            LogFailMsg(exceptionHead + errors::errorText(error));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        ActivityInProgress = false;
        DisplayStatistics();
        EndActivites();
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    --m_runDepth;
    if (m_closing) {
        LetGoOfDataModule();
        QCoreApplication::exit(0);
    } else if (m_startAfterRun) {
        m_startAfterRun = false;
        StartProcess();
    }
    if (failure)
        std::rethrow_exception(failure);
}

bool Run::PerformActivitiesOnePass()
{
    if (StopRequested())
        return false;
    if (m_pass)
        return m_pass(*this);

    // A new pass: what went wrong in the last one is no longer what is going on.
    m_troubleNotice.clear();
    m_troubleText.clear();
    m_passStoppedByError = false;
    m_view.showFailText(QString());
    try {
        runStep(QStringLiteral("WebUrl_InzProcessing"), QStringLiteral("the start of the pass"),
                [this] { WebUrl_InzProcessing(); });
        if (StopRequested())
            return false;
        runStep(QStringLiteral("UrlLine_ProcessCallMainLine"), QStringLiteral("the employee upload"),
                [this] { UrlLine_ProcessCallMainLine(); });
        if (StopRequested())
            return false;
        if (GlbAutoUpdateClientData) {
            struct Walk {
                const char* name;
                const char* what;
                void (Run::*routine)();
            };
            static const Walk walks[] = {
                {"UrlLine_UpdateClientMainLine", "the client upload", &Run::UrlLine_UpdateClientMainLine},
                {"UrlLine_UpdateSiteMainLine", "the site upload", &Run::UrlLine_UpdateSiteMainLine},
                {"UrlLine_UpdatePostMainLine", "the post upload", &Run::UrlLine_UpdatePostMainLine},
            };
            for (const Walk& walk : walks) {
                TotalCounter = 0;
                TotalSuccededCounter = 0;
                TotalFailedCounter = 0;
                runStep(QString::fromLatin1(walk.name), QString::fromLatin1(walk.what),
                        [this, &walk] { (this->*walk.routine)(); });
                if (StopRequested())
                    return false;
            }
        }
        m_stepInHand = QStringLiteral("the daily restart");
        CheckandDoRestartIfNeeded();
        if (StopRequested())
            return false;
        m_stepInHand = QStringLiteral("the memory check");
        CheckandDoMemoryActions();
        if (StopRequested())
            return false;
    } catch (const std::exception& error) {
        PassFailed(errors::errorText(error));
    } catch (...) {
        PassFailed(QStringLiteral("unknown error"));
    }
    // A stop that came with the error (the tables closed under a walk, say) ends the run, and
    // the error is no news then.
    if (StopRequested())
        return false;
    ShowPassTrouble();

    // The wait follows an error too: a fault that lasts is retried once per idle period, never
    // in a tight loop. A stop ends the wait within a second.
    bool waited = false;
    const qint64 seconds = checkedMul(qint64(GlbEmpSyncIdlTime), qint64(60));
    try {
        runStep(QStringLiteral("IdleForSecs"), QString(), [&] { waited = IdleForSecs(seconds); });
    } catch (const std::exception& error) {
        LogFailMsg(exceptionHead + errors::errorText(error));
        waited = IdleForSecs(seconds);
    }
    if (!waited || StopRequested())
        return false;
    return true;
}

void Run::PassFailed(const QString& error)
{
    LogFailMsg(exceptionHead + error);
    if (m_passStoppedByError)
        return;
    m_passStoppedByError = true;
    m_troubleNotice = QStringLiteral("Stopped by an error in %1 - see the Error List").arg(m_stepInHand);
    m_troubleText = error;
}

void Run::RecordsNotSent(const QString& notice, const QString& reason)
{
    if (!m_troubleNotice.isEmpty())
        return;
    m_troubleNotice = notice;
    m_troubleText = reason;
}

void Run::ShowPassTrouble()
{
    if (m_troubleNotice.isEmpty())
        return;
    // No record is in hand, and the last status line may tell of work going on: the trouble
    // takes their place until the next pass.
    m_view.showRecordName(QString());
    m_view.showFailText(m_troubleNotice);
    DisplayStatus(m_troubleText);
}

bool Run::WebUrl_InzProcessing()
{
    ClearAbortedFlag();
    TotalCounter = 0;
    TotalSuccededCounter = 0;
    TotalFailedCounter = 0;
    ActivityInProgress = true;
    m_view.showWaitText(QString());
    CancelRequested = false;
    DisplayStatistics();
    return true;
}

void Run::runStep(const QString& name, const QString& what, const std::function<void()>& step)
{
    if (!what.isEmpty())
        m_stepInHand = what;
    // A step that raises leaves its capture begun; the next begin of that name starts afresh.
    m_memory.LogMemInfoBeginCapture(name);
    step();
    m_memory.LogMemInfoEndCapture(name);
}

bool Run::IdleForSecs(qint64 NSecs)
{
    QElapsedTimer clock;
    clock.start();
    qint64 shown = -1;
    const QString total = QString::number(NSecs);
    const qint64 limitMs = NSecs * 1000;
    // After a pass in trouble the wait says when the next pass tries again, not that all is
    // going to plan.
    const bool trouble = !m_troubleNotice.isEmpty();
    const QString nextTry = trouble ? FormatDateTime(QStringLiteral("hh:nn:ss"), IncSecond(Now(), NSecs)) : QString();
    while (clock.elapsed() < limitMs) {
        // The stop test first: a stop's waiting text must stay on show.
        if (StopRequested())
            return false;
        const qint64 seconds = clock.elapsed() / 1000;
        if (seconds != shown) {
            shown = seconds;
            const qint64 left = NSecs - seconds;
            m_view.showWaitText(
                trouble ? QStringLiteral("Next try at %1 (in %2 %3)")
                              .arg(nextTry)
                              .arg(left)
                              .arg(left == 1 ? QStringLiteral("second") : QStringLiteral("seconds"))
                        : QStringLiteral("%1 of %2 seconds elapsed so far waiting for next scheduled activity")
                              .arg(seconds)
                              .arg(total));
        }
        // Asleep until the next whole second (the next text to show) or the end, handling
        // events as they come: one wake-up a second when nothing else happens. A stop handed
        // out meanwhile ends the sleep at once, so the program ends as soon as it is asked.
        const qint64 next = std::min((seconds + 1) * 1000, limitMs);
        waits::pumpUntil([this] { return CancelRequested || Aborted || (VynDb_Dm && VynDb_Dm->Aborted); },
                         std::max<qint64>(1, next - clock.elapsed()), 1000);
    }
    m_view.showWaitText(QString());
    return !StopRequested();
}

void Run::UrlLine_ProcessCallMainLine()
{
    UploadWalk(UploadKind::Employees, *this, dataModule());
}

void Run::UrlLine_UpdateClientMainLine()
{
    UploadWalk(UploadKind::Clients, *this, dataModule());
}

void Run::UrlLine_UpdateSiteMainLine()
{
    UploadWalk(UploadKind::Sites, *this, dataModule());
}

void Run::UrlLine_UpdatePostMainLine()
{
    UploadWalk(UploadKind::Posts, *this, dataModule());
}

// ---- restarts ---------------------------------------------------------------------------------------

void Run::CheckandDoRestartIfNeeded()
{
    if (Restarts::dailyRestartDue())
        DoRestart(QStringLiteral("at scheduled time"));
}

void Run::CheckandDoMemoryActions()
{
    if (m_memory.LogMemInfoShouldRestart()) {
        m_memory.LogMemInfoCaptureStr();
        DoRestart(QStringLiteral("due to memory usage"));
    } else if (m_memory.LogMemInfoShouldLogCapture()) {
        m_memory.LogMemInfo(QStringLiteral("Scheduled Logging Memory after ")
                            + m_memory.LogMemInfoCaptureLoggingIntervalhrsStr() + QStringLiteral("\r\n"));
        m_memory.LogMemInfoCaptureStr();
    }
}

void Run::DoRestart(const QString& ARestartReason)
{
    LogAllMsg(Restarts::announcement(ARestartReason));
    // Exit must be usable for the window to close at the end.
    const bool exitWasEnabled = m_exitEnabled;
    setCommands(m_startEnabled, m_cancelEnabled, true);
    m_restarts.StoreRestartDate();
    // The new instance looks for a running one (the lock, then the class and caption): this
    // window stops being the running one before the restarter starts, since on a busy machine
    // the new instance can come before this one gets any further.
    m_restarts.GiveUpInstance();
    m_view.giveUpRunningCaption();
    // The restarter is started before anything is stopped: when it cannot be started, nothing
    // has changed but the stored date (one try a day), and the failure goes to the caller: a
    // pass logs it and goes on to its next pass, the ReStart button shows it.
    try {
        m_restarts.StartRestarter(m_view.programTitle());
    } catch (...) {
        if (!m_restarts.TakeBackInstance())
            FLogger->LogWarningMsg(QStringLiteral("Another Teamlink took the running instance while the restart "
                                                  "failed; this one goes on as well"),
                                   ilRoot);
        m_view.takeBackRunningCaption();
        setCommands(m_startEnabled, m_cancelEnabled, exitWasEnabled);
        throw;
    }
    FPgmWillEndAsExpected = true;
    StopActivities(true, false);
    QCoreApplication::processEvents();
    m_view.closeWindow();
}

// ---- stopping -----------------------------------------------------------------------------------------

void Run::ClearAbortedFlag()
{
    Aborted = false;
    if (VynDb_Dm)
        VynDb_Dm->Aborted = false;
}

void Run::SetToAbort()
{
    Aborted = true;
    if (VynDb_Dm)
        VynDb_Dm->Aborted = true;
}

bool Run::AbortOperation()
{
    // A turn of the event loop that only looks for a stop keeps the walk's read scope: it
    // neither waits nor writes. What a message handled here may do ends the scope where it
    // must: a write ends its file's scope, a lock wait every scope, a post or a wait that
    // handles events ends them, and so does the event loop before it sleeps; the scope's
    // time still bounds it.
    QCoreApplication::processEvents();
    if (VynDb_Dm && VynDb_Dm->Aborted)
        Aborted = true;
    QCoreApplication::processEvents();
    // A cancel handed out by the second round counts too: the start of a pass clears the
    // flags right after its stop test, and would wipe it out.
    if (VynDb_Dm && VynDb_Dm->Aborted)
        Aborted = true;
    m_sinceEvents.start();
    return Aborted;
}

bool Run::StopRequested()
{
    if (CancelRequested)
        return true;
    const bool aborted = AbortOperation();
    // The messages handed out meanwhile may hold the console's stop.
    return aborted || CancelRequested;
}

bool Run::StopRequestedDuringWalk()
{
    const bool flagged = CancelRequested || Aborted || (VynDb_Dm && VynDb_Dm->Aborted);
    if (flagged || !m_sinceEvents.isValid() || m_sinceEvents.hasExpired(kWalkEventTurnMs))
        return StopRequested();
    return false;
}

void Run::StopActivities(bool Immediately, bool)
{
    if (CancelRequested || AbortOperation())
        return;
    if (Immediately)
        SetToAbort();
    else if (ActivityInProgress)
        m_view.showWaitText(_zS(QStringLiteral("Waiting For Process To End Before Stopping")));
    CancelRequested = true;
    ActivityInProgress = false;
    QCoreApplication::processEvents();
    if (VynDb_Dm)
        VynDb_Dm->CloseAllOpenDBTable();
    m_view.post(WM_UserDoCancelActivities);
}

void Run::CancelActivities()
{
    // A start still waiting for a stopped run to unwind is dropped: the stop came after it.
    m_startAfterRun = false;
    if (VynDb_Dm)
        VynDb_Dm->Aborted = true;
    ActivityInProgress = false;
    setCommands(true, false, true);
    m_view.showWaitText(QString());
}

void Run::CancelByUser()
{
    FPgmWillEndAsExpected = true;
    LogAllMsg(
        QStringLiteral(">>> User Cancelled the program (pressed local Cancel Button)... program will stop running"));
    CancelActivities();
}

bool Run::EndActivites()
{
    m_view.showStatus(QString());
    m_view.showWaitText(QString());
    setCommands(true, false, true);
    DisplayStatusAndLog(QStringLiteral("End of Process"));
    return true;
}

void Run::EndRequestedByConsole(bool now)
{
    m_startAfterRun = false;
    StopActivities(now, false);
    if (!FPgmWillEndAsExpected)
        LogAllMsg(
            now ? QStringLiteral(
                ">>> User Cancelled the program (From Console (Immediate Cancel Action))... program will stop running")
                : QStringLiteral(
                    ">>> User Cancelled the program (From Console (Wait Cancel Action))... program will stop running"));
    FPgmWillEndAsExpected = true;
    m_view.closeWindow();
}

void Run::LogSystemShutdown()
{
    if (FAlreadyLoggedShutDownMsg)
        return;
    FAlreadyLoggedShutDownMsg = true;
    LogAllMsg(QStringLiteral("***** Windows System Ended the program (Shutdow,Reboot, TAsk Manager + other non MAVO "
                             "proram ... program will stop running"));
}

void Run::SessionEnds()
{
    LogSystemShutdown();
    if (m_closing)
        return;
    m_startAfterRun = false;
    // From now on a request under way is abandoned and no new one is made; the event loop ends
    // once the run in hand has unwound (it sees the abort at its next stop test: a walk within
    // a frame, a wait or a post at once).
    app::terminate(0);
    SetToAbort();
    CancelRequested = true;
    ActivityInProgress = false;
    // A run in hand lets go of its tables once it has unwound: closed under a walk, they would
    // only add an error line on the way out.
    if (m_runDepth == 0)
        LetGoOfDataModule();
    WindowClosing();
}

void Run::DoCriticalError(const QString& s)
{
    ++m_criticalErrors;
    DisplayStatus(s);
    LogFailMsg(_zS(QStringLiteral("Critical Error detected :")));
    LogFailMsg(s);
    m_view.showFailText(_zS(QStringLiteral("Critical Error - See Log")));
    SetToAbort();
    CancelRequested = true;
    m_view.post(VYNRestore);
}

void Run::OnGeneralMsgEvent(int kind, const QString& text)
{
    switch (kind) {
    case tgmsgDisplayCurrentActivity:
    case tgmsgDisplayStatus:
        DisplayStatus(text);
        break;
    case tgmsgDisplayStatusAndLog:
        DisplayStatusAndLog(text);
        break;
    case tgmsgDoCriticalError:
        DoCriticalError(text);
        break;
    case tgmsgLogMsg:
        LogMsg(text);
        break;
    case tgmsgLogMsgWithDesc:
        LogMsgWithDesc(text);
        break;
    case tgmsgLogFailMsgWithDesc:
        LogFailMsgWithDesc(text);
        break;
    case tgmsgLogFailMsg:
        LogFailMsg(text);
        break;
    default:
        break;
    }
}

// ---- status, statistics and logs ------------------------------------------------------------------------

void Run::DisplayStatus(const QString& s)
{
    m_view.showStatus(s);
    QCoreApplication::processEvents();
}

void Run::DisplayStatusAndLog(const QString& s)
{
    DisplayStatus(s);
    LogMsg(s);
}

void Run::DisplayStatusAndLogFail(const QString& s)
{
    DisplayStatus(s);
    LogFailMsg(s);
}

void Run::DisplayStatistics()
{
    TotalFailedCounter = checkedSub(TotalCounter, TotalSuccededCounter);
    m_view.showStatistics(TotalCounter, TotalSuccededCounter, TotalFailedCounter);
}

void Run::ShowRecordName(const QString& name)
{
    m_view.showRecordName(name);
}

void Run::DisplayCurrentCaller()
{
    m_view.showRecordName(QString());
    QCoreApplication::processEvents();
}

void Run::LogMsg(const QString& s)
{
    FLogger->LogMsg(s, ilRoot);
}

void Run::LogFailMsg(const QString& s)
{
    FLogger->LogErrorMsg(s, ilRoot);
}

void Run::LogMsgWithDesc(const QString& s)
{
    LogMsg(s);
}

void Run::LogFailMsgWithDesc(const QString& s)
{
    LogFailMsg(s);
}

void Run::LogAllMsg(const QString& s)
{
    FLogger->LogAllPlainMsg(s, ilRoot, true);
    m_memory.LogMemInfo(s);
}

// ---- the window's part ------------------------------------------------------------------------------------

void Run::setCommands(bool start, bool cancel, bool exit)
{
    m_startEnabled = start;
    m_cancelEnabled = cancel;
    m_exitEnabled = exit;
    m_view.showCommands(start, cancel, exit);
}

void Run::WindowClosing()
{
    m_closing = true;
    // A pass still on the stack unwinds first (it has been told to stop); the program ends then.
    if (m_runDepth == 0)
        QCoreApplication::exit(0);
}

void Run::LetGoOfDataModule()
{
    if (!VynDb_Dm)
        return;
    VynDb_Dm->CloseAllOpenDBTable();
    VynDb_Dm->setOnGeneralMsg({});
}

} // namespace teamlink
