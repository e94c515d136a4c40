#pragma once

#include "teamlink/memory_monitor.h"
#include "teamlink/restarts.h"
#include "teamlink/single_instance.h"
#include "teamlink/upload_loops.h"

#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <memory>

class TzLogger;

// The window's own messages (not registered): the run and the cancel request.
inline constexpr quint16 WM_UserPerformActivities = 1129;
inline constexpr quint16 WM_UserDoCancelActivities = 1130;

// Teamlink's run: the passes of uploads, their stop and abort, the start of a run, the console's
// end messages, critical errors, the program's logs, the daily and the memory restart. It decides
// and reports; its window (teamlink::RunView) shows what it reports and hands it the user's
// commands and the console's messages.
//
// A start reads the host's company settings, opens the databases once in the program's life,
// minimises the window and posts it the run message (WM_UserPerformActivities); the window
// hands that message to PerformActivities, which runs passes until one ends the run.
//
// Everything runs on the one thread. Waits and stop tests handle pending events, so the
// console's messages, clicks and the window's own posted messages run nested inside a pass;
// the flags below are the only means of stopping it.
namespace teamlink {

class RunView;

class Run final : public UploadHost {
public:
    // The logs take the program's version line; their folder, prefix and size limits are the
    // settings as read at this moment. The window attaches its log views to logger().
    Run(RunView& view, const QString& programVersion);
    ~Run() override;
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    TzLogger& logger() { return *FLogger; }
    MemoryMonitor& memory() { return m_memory; }

    // ---- the program's start and end ----------------------------------------------------------
    // Takes the instance lock. False when another Teamlink is the running instance: that one is
    // brought to the front, the lock given back and QuitSystem set. A lock that cannot be taken
    // at all is logged, and the search for a running window alone keeps a second one out.
    bool TakeInstance();
    void LogProgramStart();
    // The memory capture report, the line counts and the end line, which tells an ordered end
    // (FPgmWillEndAsExpected) from any other.
    void LogProgramEnd();
    // The window's first showing, once in the program's life: the data module's messages come
    // here, the counters and figures are shown, the memory log starts and a run starts.
    void FirstActivation();

    // ---- a run ----------------------------------------------------------------------------------
    // Start (the command, the first showing): a run still unwinding finishes first, then this
    // start runs. A start stops at a failed company-settings read, in the non-integrated mode,
    // at databases that do not open and at any critical error raised meanwhile.
    void StartProcess();
    // The run message: passes until one returns false. Never a run inside a run. A failure that
    // escapes a pass ends the run cleanly (idle commands, a close asked meanwhile, a waiting
    // start) and then goes on to the caller.
    void PerformActivities();
    // One pass of the run; false ends the run. A pass resets the flags and counters, uploads
    // the changed employees (and clients, sites and posts when the settings say so), checks
    // the daily and the memory restart and idles. An error inside a step is logged and the
    // pass still idles, so a lasting fault never makes the run spin.
    //
    // A pass in trouble says so where the user looks first, for as long as it waits: an error
    // that stopped it, or records it could not send, go to the status line and the failure
    // notice, and the wait tells when the next pass tries again (see RecordsNotSent).
    bool PerformActivitiesOnePass();
    // Tests may put a pass of their own in place of the real one.
    using PassRoutine = std::function<bool(Run&)>;
    void setPassRoutine(PassRoutine routine) { m_pass = std::move(routine); }
    bool WebUrl_InzProcessing();
    // Waits NSecs seconds, showing the countdown and waking at least once a second; false when
    // a stop ended it. After a pass in trouble the countdown is the time of the next try.
    bool IdleForSecs(qint64 NSecs);

    // The upload walks (teamlink/upload_loops.h) over the data module.
    void UrlLine_ProcessCallMainLine();
    void UrlLine_UpdateClientMainLine();
    void UrlLine_UpdateSiteMainLine();
    void UrlLine_UpdatePostMainLine();

    // ---- restarts (teamlink/restarts.h) ---------------------------------------------------------
    void CheckandDoRestartIfNeeded();
    // With the memory log on: the restart when memory has grown past its limit, else the
    // periodic capture report.
    void CheckandDoMemoryActions();
    // The restart line, today stored as the last restart date, the restarter started, then the
    // run stopped and the window closed. A restarter that cannot be started raises EChainError
    // before anything is stopped: the window stays open and a run in hand goes on (its pass
    // logs the error).
    void DoRestart(const QString& ARestartReason);

    // ---- stopping -------------------------------------------------------------------------------
    void ClearAbortedFlag();
    void SetToAbort();
    // Handles pending events, then tells whether the run (or the data module) was aborted.
    bool AbortOperation();
    // The stop test of passes and walks: CancelRequested first, then AbortOperation.
    bool StopRequested() override;
    // A walk's stop test at each record: the flags every time, StopRequested (which handles
    // pending events) once kWalkEventTurnMs have passed since events were last handled.
    bool StopRequestedDuringWalk() override;
    // Well within a frame (40 ms): one record's own work comes on top before the next test.
    static constexpr int kWalkEventTurnMs = 20;
    // A stop at once (abort) or at the end of the step in hand, with the cancel message posted.
    void StopActivities(bool Immediately, bool PromptUser);
    // Cancel: the data module aborts, a start waiting for the run is dropped, Start and Exit
    // come back.
    void CancelActivities();
    // The user's Cancel (the window's button or menu item): the program's end from now on counts
    // as ordered, the line goes to every log, and the run is cancelled (CancelActivities); it
    // ends at its next stop test.
    void CancelByUser();
    bool EndActivites();
    // The console's end message, wait or now: the run stops, the line is written once and the
    // window is asked to close.
    void EndRequestedByConsole(bool now);
    // The shutdown line, once, however often the session's end is announced.
    void LogSystemShutdown();
    // The session ends now (SIGTERM, as a log-off or shutdown sends it once the session really
    // ends): the shutdown line once, the run aborted at once wherever it is (a request under way
    // is abandoned; a record whose post did not finish goes again at the next start, as after
    // any stop), the tables let go and the program ended as soon as a run in hand has unwound.
    // The window's close query is not asked: nobody is left to answer it.
    void SessionEnds();
    // A critical error: shown and logged, the run aborted, a start in hand stopped and the
    // window brought back.
    void DoCriticalError(const QString& s);

    // ---- status, statistics and logs ------------------------------------------------------------
    void DisplayStatus(const QString& s);
    void DisplayStatusAndLog(const QString& s) override;
    void DisplayStatusAndLogFail(const QString& s) override;
    void DisplayStatistics() override;
    void ShowRecordName(const QString& name) override;
    void RecordsNotSent(const QString& notice, const QString& reason) override;
    void DisplayCurrentCaller();
    void LogMsg(const QString& s);
    void LogFailMsg(const QString& s);
    // Teamlink handles no call-ins: these are LogMsg and LogFailMsg, without the data module's
    // call-in description (it would only describe an empty one).
    void LogMsgWithDesc(const QString& s);
    void LogFailMsgWithDesc(const QString& s);
    // A line in every log (and the memory log).
    void LogAllMsg(const QString& s);

    // ---- the window's part ----------------------------------------------------------------------
    bool runInProgress() const { return m_runDepth > 0; }
    bool startEnabled() const { return m_startEnabled; }
    bool cancelEnabled() const { return m_cancelEnabled; }
    bool exitEnabled() const { return m_exitEnabled; }
    // The window's close went ahead: the program ends now, or once the run in hand has unwound.
    void WindowClosing();
    bool closing() const { return m_closing; }
    // The window is closing: the data module's tables are closed and its messages no longer
    // come here.
    void LetGoOfDataModule();

    // The run's flags, as the window and tests read them; only the run sets them.
    bool aborted() const { return Aborted; }
    bool cancelRequested() const { return CancelRequested; }
    bool activityInProgress() const { return ActivityInProgress; }
    bool pgmWillEndAsExpected() const { return FPgmWillEndAsExpected; }
    // Whether the console's messages are handled yet (from the first showing on).
    bool startAppMessageHandling() const { return StartAppMessageHandeling; }
    // A pass routine put in place of the real one (setPassRoutine) says whether a step is under
    // way, as the real pass does around its steps.
    void setActivityInProgress(bool value) { ActivityInProgress = value; }

private:
    void setCommands(bool start, bool cancel, bool exit);
    void OnGeneralMsgEvent(int kind, const QString& text);
    // Runs one step of a pass; `what` names it for the user ("the employee upload").
    void runStep(const QString& name, const QString& what, const std::function<void()>& step);
    // A pass stopped by an error: logged, and kept for the screen.
    void PassFailed(const QString& error);
    // What went wrong in the pass in hand goes on the screen before its wait.
    void ShowPassTrouble();

    // The stop and end flags (the three counters are UploadHost's).
    bool Aborted = false;
    bool CancelRequested = false;
    bool ActivityInProgress = false;
    bool FPgmWillEndAsExpected = false;
    bool FAlreadyLoggedShutDownMsg = false;
    bool StartAppMessageHandeling = false;

    RunView& m_view;
    std::unique_ptr<TzLogger> FLogger;
    MemoryMonitor m_memory;
    InstanceLock m_instanceLock;
    Restarts m_restarts;
    PassRoutine m_pass;
    int m_runDepth = 0;
    bool m_startAfterRun = false;
    bool m_closing = false;
    QElapsedTimer m_sinceEvents; // since the stop test last handled pending events
    int m_criticalErrors = 0; // critical errors so far: a start that raised one posts no run
    // What went wrong in the pass in hand, for the screen: the failure notice and the status
    // line's text (both empty when nothing did). An error that stopped the pass wins over
    // records not sent; of several, the first is kept.
    QString m_stepInHand;
    QString m_troubleNotice;
    QString m_troubleText;
    bool m_passStoppedByError = false;
    // What the window shows of Start, Cancel and Exit (all usable until the first showing).
    bool m_startEnabled = true;
    bool m_cancelEnabled = true;
    bool m_exitEnabled = true;
};

// For tests that run several windows in one process: the program-wide state as at its start
// (first showing not yet handled, databases not yet opened).
void resetUnitState();

} // namespace teamlink
