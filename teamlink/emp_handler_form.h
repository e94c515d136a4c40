#pragma once

#include "platform/bus/bus.h"
#include "teamlink/run.h"
#include "teamlink/run_view.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QPlainTextEdit;
class QTabWidget;
class QToolButton;

namespace logging {
class LogView;
class FileNameLabel;
} // namespace logging

namespace teamlink {
class StatusLabel;
}

// Teamlink's main window: it shows its run (teamlink/run.h) and hands it the user's commands
// and the console's messages. On its first showing the run reads the host's company settings,
// opens the databases once, minimises the program and posts the window the message that runs
// the passes. The window keeps the captions and the class name the console looks for on the
// bus, and the log views.
class TEmpHandlerMainForm : public QMainWindow, private teamlink::RunView {
    Q_OBJECT
public:
    // Builds the window, takes the instance lock (a second instance hands over to the running
    // one and sets QuitSystem) and announces itself on the bus.
    explicit TEmpHandlerMainForm(QWidget* parent = nullptr);
    // Writes the end lines and tells the console that Teamlink has gone.
    ~TEmpHandlerMainForm() override;

    teamlink::Run& run() { return *m_run; }

    // Tests may put a pass of their own in place of the real one.
    using PassRoutine = std::function<bool(TEmpHandlerMainForm&)>;
    void setPassRoutine(PassRoutine routine);

    // The caption a window carries while it is not (or no longer) the running instance.
    static QString designTimeCaption();

    // The session manager asks whether the program may end (its commit request, as
    // WM_QUERYENDSESSION asked): the shutdown line once, then the close query, which refuses
    // while a run goes on. True when the window may close (it is then closing).
    bool WMQueryEndSession();
    // The session ends now (SIGTERM, as WM_ENDSESSION told): the shutdown line once, the run
    // stopped wherever it is, the tables let go and the program ended, without the close
    // query (teamlink::Run::SessionEnds).
    void WMEndSession();

    // ---- what the window shows, for the program and its tests --------------------------------
    bus::WindowHandle handle() const;
    QString statusText() const;
    QString failText() const;
    QString waitText() const;
    QString recordName() const;
    bool startEnabled() const;
    bool cancelEnabled() const;
    bool exitEnabled() const;

signals:
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // What the run shows through its window.
    void showStatus(const QString& text) override;
    void showWaitText(const QString& text) override;
    void showRecordName(const QString& name) override;
    void showFailText(const QString& text) override;
    void showStatistics(qint32 total, qint32 succeeded, qint32 failed) override;
    void showCommands(bool start, bool cancel, bool exit) override;
    void showMinimised() override;
    void post(quint16 message) override;
    void closeWindow() override;
    QString programTitle() const override;
    void giveUpRunningCaption() override;
    void takeBackRunningCaption() override;

    void buildControls();
    void FormActivate();
    void SetStartVars();
    void HandleAppMessage(bus::Window* window, const bus::Message& message);
    void OnWindowMessage(const bus::Message& message);
    void LogNameLabelClick();
    void ErrorLogNameLabelClick();
    void TraceViewBtnClick();
    void btnRestartClick();
    void About1Click();
    bool FormCloseQuery();

    std::unique_ptr<bus::Window> m_bus;
    std::unique_ptr<teamlink::Run> m_run;
    std::unique_ptr<logging::LogView> m_normalView;
    std::unique_ptr<logging::LogView> m_errorView;
    std::unique_ptr<logging::FileNameLabel> m_normalLabel;
    std::unique_ptr<logging::FileNameLabel> m_errorLabel;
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

extern TEmpHandlerMainForm* EmpHandlerMainForm;
