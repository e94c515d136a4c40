#pragma once

#include "platform/bus/bus.h"
#include "teamlink/upload_loops.h"

#include <QDialog>
#include <QMainWindow>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QPlainTextEdit;
class QTabWidget;
class QToolButton;
class TMemoryInfo;
class TzLogger;
class TzSingleFileLogger;

namespace logging {
class LogView;
class FileNameLabel;
} // namespace logging

namespace teamlink {
class InstanceLock;
class StatusLabel;
}

// The window's own messages (not registered): the run and the cancel request.
inline constexpr quint16 WM_UserPerformActivities = 1129;
inline constexpr quint16 WM_UserDoCancelActivities = 1130;

// Teamlink's main window: it owns the run. On its first showing it reads the host's company
// settings, opens the databases once, minimises the program and posts itself the message that
// runs the passes. It shows the run's progress, keeps the log files, obeys the console's
// messages and reports the data module's messages.
//
// Everything runs on the one thread. Waits and stop tests handle pending events, so the
// console's messages, clicks and the window's own posted messages run nested inside a pass;
// the flags below are the only means of stopping it.
class TEmpHandlerMainForm : public QMainWindow, public teamlink::UploadHost {
    Q_OBJECT
public:
    explicit TEmpHandlerMainForm(QWidget* parent = nullptr); // FormCreate
    ~TEmpHandlerMainForm() override;                         // FormDestroy

    // ---- used by the pass and the upload loops ------------------------------------------
    void DisplayStatus(const QString& s);
    void DisplayStatusAndLog(const QString& s) override;
    void DisplayStatusAndLogFail(const QString& s) override;
    void LogMsg(const QString& s);
    void LogFailMsg(const QString& s);
    void LogMsgWithDesc(const QString& s);
    void LogFailMsgWithDesc(const QString& s);
    void LogAllMsg(const QString& s);
    void DisplayStatistics() override;
    void DisplayCurrentCaller();
    void ShowRecordName(const QString& name) override;
    void DoCriticalError(const QString& s);
    void ClearAbortedFlag();
    void SetToAbort();
    bool AbortOperation();
    // The stop test of passes and loops: CancelRequested first, then AbortOperation.
    bool StopRequested() override;
    void StopActivities(bool Immediately, bool PromptUser);
    void CancelActivities();
    bool EndActivites();
    void StartProcess();

    // ---- the run (message 1129) ---------------------------------------------------------
    // One pass of the run; false ends the run. A pass resets the flags and counters, uploads
    // the changed employees (and clients, sites and posts when the settings say so), checks
    // the daily and the memory restart and idles. An error inside a step is logged and the
    // pass still idles, so a lasting fault never makes the run spin.
    bool PerformActivitiesOnePass();
    // Tests may put a pass of their own in place of the real one.
    using PassRoutine = std::function<bool(TEmpHandlerMainForm&)>;
    void setPassRoutine(PassRoutine routine) { m_pass = std::move(routine); }
    bool WebUrl_InzProcessing();
    // Waits NSecs seconds, waking at least once a second; false when a stop ended it.
    bool IdleForSecs(qint64 NSecs);

    // ---- the upload walks (teamlink/upload_loops.h) ---------------------------------------
    void UrlLine_ProcessCallMainLine();
    void UrlLine_UpdateClientMainLine();
    void UrlLine_UpdateSiteMainLine();
    void UrlLine_UpdatePostMainLine();

    // ---- restarts through the restarter ---------------------------------------------------
    // The daily restart: once today is later than the last restart date and the time of day
    // later than the configured restart time.
    void CheckandDoRestartIfNeeded();
    // With the memory log on: the restart when memory has grown past its limit, else the
    // periodic capture report.
    void CheckandDoMemoryActions();
    // Stores today as the last restart date, starts the restarter with this program's own
    // command line (built once from its path and arguments, so it never grows), then stops the
    // run and closes. A restarter that cannot be started raises EChainError before anything is
    // stopped: the window stays open and a run in hand goes on (its pass logs the error).
    void DoRestart(const QString& ARestartReason);
    // The restarter's three arguments: the command that starts this program again, the
    // program's title and the action text.
    QStringList restartArguments() const;

    // The caption a window carries while it is not (or no longer) the running instance.
    static QString designTimeCaption();

    // ---- session end --------------------------------------------------------------------
    void LogSystemShutdown();
    // What a session end or SIGTERM does: the shutdown line once, then the close query.
    // True when the window may close (it is then closing).
    bool EndSession();

    // ---- state, for the program and its tests -------------------------------------------
    bus::WindowHandle handle() const;
    QString statusText() const;
    QString failText() const;
    QString waitText() const;
    bool startEnabled() const;
    bool cancelEnabled() const;
    bool exitEnabled() const;
    bool runInProgress() const { return m_runDepth > 0; }
    bool quitSystem() const;
    TzLogger* logger() const { return FLogger.get(); }

    // The fields the other routines of the program read and set (the three counters are
    // teamlink::UploadHost's).
    bool Aborted = false;
    bool CancelRequested = false;
    bool ActivityInProgress = false;
    bool FPgmWillEndAsExpected = false;
    bool FAlreadyLoggedShutDownMsg = false;
    bool StartAppMessageHandeling = false;

signals:
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void FormActivate();
    void SetStartVars();
    void HandleAppMessage(bus::Window* window, const bus::Message& message);
    void OnWindowMessage(const bus::Message& message);
    void PerformActivities();
    void OnGeneralMsgEvent(int kind, const QString& text);
    void LogNameLabelClick();
    void ErrorLogNameLabelClick();
    void TraceViewBtnClick();
    void btnRestartClick();
    void About1Click();
    bool FormCloseQuery();
    void postToSelf(quint16 message);
    void setButtons(bool start, bool cancel, bool exit);

    // memory log and monitor
public:
    bool CanLogMemInfo() const;
    void LogMemInfoStart();
    void LogMemInfo(const QString& s);
    void LogMemInfoCaptureStr();
    void LogMemInfoBeginCapture(const QString& AName);
    void LogMemInfoEndCapture(const QString& AName);
    bool LogMemInfoShouldRestart();
    bool LogMemInfoShouldLogCapture();
    QString LogMemInfoCaptureLoggingIntervalhrsStr() const;
    // Tests give the window a monitor over figures of their own.
    void setMemoryInfo(std::unique_ptr<TMemoryInfo> info);

private:
    void runStep(const QString& name, const std::function<void()>& step);

    std::unique_ptr<bus::Window> m_bus;
    std::unique_ptr<teamlink::InstanceLock> m_instanceLock;
    std::unique_ptr<TzLogger> FLogger;
    std::unique_ptr<TzSingleFileLogger> FMemInfoLogger;
    std::unique_ptr<TMemoryInfo> FMemInfo;
    std::unique_ptr<logging::LogView> m_normalView;
    std::unique_ptr<logging::LogView> m_errorView;
    std::unique_ptr<logging::FileNameLabel> m_normalLabel;
    std::unique_ptr<logging::FileNameLabel> m_errorLabel;
    PassRoutine m_pass;
    int m_runDepth = 0;
    bool m_startAfterRun = false;
    bool m_closing = false;
    bool m_activated = false;
    int m_criticalErrors = 0; // critical errors so far: a start that raised one posts no run

    QTabWidget* m_tabs = nullptr;
    QLabel* pnlTitle = nullptr;
    QToolButton* StartBtn = nullptr;
    QToolButton* CancelBtn = nullptr;
    QToolButton* TraceViewBtn = nullptr;
    QToolButton* btnRestart = nullptr;
    QToolButton* ExitBtn = nullptr;
    QAction* StartItem = nullptr;
    QAction* CancelItem = nullptr;
    QAction* ExitItem = nullptr;
    QLabel* LineNoLb = nullptr;
    // Texts that change with every record or second: labels whose size never follows their
    // text, so that a new text does not lay the window out again.
    teamlink::StatusLabel* EmployeeNameLb = nullptr;
    teamlink::StatusLabel* InStatusMsgLb = nullptr;
    teamlink::StatusLabel* WaitToEndMsgPanel = nullptr;
    QLabel* FailMsgPanel = nullptr;
    QLabel* ReadTimesLb = nullptr;
    QLabel* SuccTimesLb = nullptr;
    QLabel* FailTimesLb = nullptr;
    QLabel* CallTimeLb = nullptr;
    QPlainTextEdit* MsgLogList = nullptr;
    QPlainTextEdit* ErrorLogList = nullptr;
    QLabel* LogNameLabel = nullptr;
    QLabel* ErrorLogNameLabel = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label1 = nullptr;
};

// The About box.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* VersionLb = nullptr;
    QLabel* UpdVerLb = nullptr;
};

extern TEmpHandlerMainForm* EmpHandlerMainForm;
extern TAboutBox* AboutBox;
