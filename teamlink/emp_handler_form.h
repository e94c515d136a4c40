#pragma once

#include "platform/bus/bus.h"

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
class TEmpHandlerMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TEmpHandlerMainForm(QWidget* parent = nullptr);   // FormCreate
    ~TEmpHandlerMainForm() override;                          // FormDestroy

    // ---- used by the pass and the upload loops ------------------------------------------
    void DisplayStatus(const QString& s);
    void DisplayStatusAndLog(const QString& s);
    void DisplayStatusAndLogFail(const QString& s);
    void LogMsg(const QString& s);
    void LogFailMsg(const QString& s);
    void LogMsgWithDesc(const QString& s);
    void LogFailMsgWithDesc(const QString& s);
    void LogAllMsg(const QString& s);
    void DisplayStatistics();
    void DisplayCurrentCaller();
    void DoCriticalError(const QString& s);
    void ClearAbortedFlag();
    void SetToAbort();
    bool AbortOperation();
    // The stop test of passes and loops: CancelRequested first, then AbortOperation.
    bool StopRequested();
    void StopActivities(bool Immediately, bool PromptUser);
    void CancelActivities();
    bool EndActivites();
    void StartProcess();

    // ---- the run (message 1129) ---------------------------------------------------------
    // One pass of the run; false ends the run. The default logs in to the service, shows
    // the outcome and idles; the upload loops plug in here.
    using PassRoutine = std::function<bool(TEmpHandlerMainForm&)>;
    void setPassRoutine(PassRoutine routine) { m_pass = std::move(routine); }
    bool PerformActivitiesOnePass();
    // Waits NSecs seconds, waking at least once a second; false when a stop ended it.
    bool IdleForSecs(qint64 NSecs);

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

    // The fields the other routines of the program read and set.
    bool Aborted = false;
    bool CancelRequested = false;
    qint32 TotalCounter = 0;
    qint32 TotalFailedCounter = 0;
    qint32 TotalSuccededCounter = 0;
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

    // memory log (the restart work completes these)
    bool CanLogMemInfo() const;
    void LogMemInfoStart();
    void LogMemInfo(const QString& s);
    void LogMemInfoCaptureStr();

    std::unique_ptr<bus::Window> m_bus;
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
    QLabel* EmployeeNameLb = nullptr;
    QLabel* InStatusMsgLb = nullptr;
    QLabel* WaitToEndMsgPanel = nullptr;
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
