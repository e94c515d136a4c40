#include "teamlink/emp_handler_form.h"

#include "common/checked_math.h"
#include "common/datetime.h"
#include "common/launching.h"
#include "common/layout.h"
#include "common/translation.h"
#include "common/translation_ui.h"
#include "common/waits.h"
#include "database/data_module.h"
#include "logging/log_views_ui.h"
#include "logging/memory_info.h"
#include "logging/single_file_logger.h"
#include "logging/tz_logger.h"
#include "logging/view_log_form.h"
#include "platform/ui/ui.h"
#include "settings/glb/global.h"
#include "settings/glb/nuv_integration.h"
#include "settings/glb/setup.h"
#include "settings/glb/ulex_login.h"
#include "settings/glb/version.h"
#include "settings/startup.h"
#include "teamlink/single_instance.h"
#include "teamlink/status_label.h"
#include "teamlink/ulex_client.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

TEmpHandlerMainForm* EmpHandlerMainForm = nullptr;
TAboutBox* AboutBox = nullptr;

namespace {

// The unit's two flags: first activation done, databases opened once in the program's life.
bool Initialised = false;
bool ConnectDB = false;

const QString designCaption = QStringLiteral("Crewlink  (do not change - will be replaced after startup)");

// How long a second instance looks for the window of the instance that holds the lock.
constexpr int kFindRunningInstanceMs = 5000;

// A label that opens a log file when clicked.
class LinkLabel final : public QLabel {
public:
    LinkLabel(const QString& text, std::function<void()> onClick, QWidget* parent = nullptr)
        : QLabel(text, parent)
        , m_onClick(std::move(onClick))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onClick();
        QLabel::mouseReleaseEvent(event);
    }

private:
    std::function<void()> m_onClick;
};

QLabel* valueLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

namespace teamlink {

// For tests that create several windows in one process: the unit's state as at program start.
void resetUnitState()
{
    Initialised = false;
    ConnectDB = false;
}

} // namespace teamlink

// ---- creation -------------------------------------------------------------------------------

TEmpHandlerMainForm::TEmpHandlerMainForm(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("EmpHandlerMainForm"));
    EmpHandlerMainForm = this;
    m_bus = std::make_unique<bus::Window>(QString::fromLatin1(VynEmpHandlerFormClassName), designCaption);
    setWindowTitle(designCaption);
    buildControls();

    SetSysDateFormat();

    MsgLogList->clear();
    ErrorLogList->clear();

    const QString version = VersionNo + QStringLiteral(" Update No: ") + UpdVersionNo;
    FLogger = std::make_unique<TzLogger>();
    FMemInfoLogger = std::make_unique<TzSingleFileLogger>();
    FMemInfo = std::make_unique<TMemoryInfo>();
    m_normalView = std::make_unique<logging::PlainTextEditLogView>(MsgLogList);
    m_errorView = std::make_unique<logging::PlainTextEditLogView>(ErrorLogList);
    m_normalLabel = std::make_unique<logging::LabelFileName>(LogNameLabel);
    m_errorLabel = std::make_unique<logging::LabelFileName>(ErrorLogNameLabel);
    FLogger->SetFileNamePrefix(CwHnLogNamePrefix);
    FLogger->SetFilePath(GlbLogFilePath);
    FLogger->SetNormalLogView(m_normalView.get());
    FLogger->SetErrorLogView(m_errorView.get());
    FLogger->SetNormalFileNameLabel(m_normalLabel.get());
    FLogger->SetErrorFileNameLabel(m_errorLabel.get());
    FLogger->SetProgramVersion(version);
    FLogger->SetMaxAllowableFileSize(GlbAutoChangeLogWhenOverLoad ? GlbMaximumLogKiloBytes : 0);
    FLogger->SetMaxFilesToKeep(GlbAutoChangeLogWhenOverLoad ? GlbMaxLogFilesToKeep : 0);
    if (CanLogMemInfo()) {
        FMemInfoLogger->SetFileNamePrefix(CwHnLogNamePrefix);
        FMemInfoLogger->SetFileNameSuffix(QStringLiteral("MemoryInfo"));
        FMemInfoLogger->SetFilePath(GlbLogFilePath);
        FMemInfoLogger->SetProgramVersion(version);
        FMemInfoLogger->SetMaxAllowableFileSize(GlbAutoChangeLogWhenOverLoad ? GlbMaximumLogKiloBytes : 0);
        FMemInfoLogger->SetMaxFilesToKeep(GlbAutoChangeLogWhenOverLoad ? GlbMaxLogFilesToKeep : 0);
    }

    SetStartVars();

    m_tabs->setCurrentIndex(0);
    TotalCounter = 0;
    TotalSuccededCounter = 0;
    TotalFailedCounter = 0;

    LogAllMsg(QString());
    LogAllMsg(QStringLiteral("Crewlink Started"));

    StartAppMessageHandeling = false;
    bus::broadcast(VYNOpenConnection, 0, qint64(handle()));
    // Only the copies that reach this window count: a broadcast also reaches the program's
    // application window, and each copy must be acted on once.
    bus::setMessageHook([this](bus::Window* window, const bus::Message& message) {
        if (window == m_bus.get())
            HandleAppMessage(window, message);
    });
    m_bus->setHandler([this](const bus::Message& message) { OnWindowMessage(message); });
}

void TEmpHandlerMainForm::SetStartVars()
{
    // The running instance is the holder of the instance lock: taking it decides at once among
    // any number of programs started together. A window of the running caption found on the
    // bus (an instance that could not lock) counts as running too.
    m_instanceLock = std::make_unique<teamlink::InstanceLock>();
    const teamlink::InstanceLock::Result lock = m_instanceLock->acquire();
    if (lock == teamlink::InstanceLock::Result::HeldElsewhere || IsEmpHandlerActive()) {
        // An instance started at the same moment may not show its window yet: it is given a
        // little time, so that it still hears that it is wanted in front.
        if (lock == teamlink::InstanceLock::Result::HeldElsewhere)
            waits::pumpUntil([] { return IsEmpHandlerActive(); }, kFindRunningInstanceMs, 50);
        BringEmpHandlerWindowToTop();
        m_instanceLock->release();
        QuitSystem = true;
        return;
    }
    if (lock == teamlink::InstanceLock::Result::Unavailable)
        FLogger->LogWarningMsg(QStringLiteral("The single-instance lock could not be taken (")
                                   + m_instanceLock->problem()
                                   + QStringLiteral("); only the search for a running window keeps a second "
                                                    "Teamlink out"),
                               ilRoot);
    setWindowTitle(VynEmpHandlerFormCaption);
    m_bus->setCaption(VynEmpHandlerFormCaption);
    bus::broadcast(VYNOpenConnection, 0, qint64(handle()));
    CallTimeLb->clear();
    WaitToEndMsgPanel->clear();
    InStatusMsgLb->clear();
    CancelRequested = false;
    FPgmWillEndAsExpected = false;
    FAlreadyLoggedShutDownMsg = false;
    ActivityInProgress = false;
}

TEmpHandlerMainForm::~TEmpHandlerMainForm()
{
    bus::setMessageHook({});
    try {
        LogMemInfoCaptureStr();
        if (FLogger) {
            FLogger->LogMsgAllErrWrnCounts();
            LogAllMsg(
                QStringLiteral("Crewlink Ended")
                + (FPgmWillEndAsExpected ? QStringLiteral(" as Expected") : QStringLiteral(" **** UnExpectedly ****")));
        }
    } catch (const std::exception& error) {
        qWarning("Teamlink: the last log lines could not be written: %s", error.what());
    }
    FLogger.reset();
    FMemInfoLogger.reset();
    FMemInfo.reset();
    if (m_bus) {
        const bus::WindowHandle own = handle();
        m_bus.reset();
        bus::broadcast(VYNCloseEmpHandler, 0, qint64(own));
    }
    if (EmpHandlerMainForm == this)
        EmpHandlerMainForm = nullptr;
}

void TEmpHandlerMainForm::buildControls()
{
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    setCentralWidget(central);

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    StartItem = file->addAction(QStringLiteral("&Start"), this, [this] { StartProcess(); });
    CancelItem = file->addAction(QStringLiteral("&Cancel"), this, [this] {
        FPgmWillEndAsExpected = true;
        LogAllMsg(QStringLiteral(
            ">>> User Cancelled the program (pressed local Cancel Button)... program will stop running"));
        CancelActivities();
    });
    file->addSeparator();
    ExitItem = file->addAction(QStringLiteral("E&xit"), this, [this] { close(); });
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(QStringLiteral("About"), this, [this] { About1Click(); });

    pnlTitle = new QLabel(QStringLiteral("MAVO - Crewlink"), central);
    pnlTitle->setAlignment(Qt::AlignCenter);
    pnlTitle->setStyleSheet(QStringLiteral(
        "QLabel { background: #1f3b63; color: white; font-size: 16pt; font-weight: bold; padding: 6px; }"));
    layout->addWidget(pnlTitle);

    auto* buttons = new QHBoxLayout;
    auto makeButton = [&](const QString& text, const QString& hint, QAction* item) {
        auto* button = new QToolButton(central);
        button->setText(text);
        button->setToolTip(hint);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setMinimumWidth(80);
        if (item)
            connect(button, &QToolButton::clicked, item, &QAction::trigger);
        buttons->addWidget(button);
        return button;
    };
    StartBtn = makeButton(QStringLiteral("&Start"), QString(), StartItem);
    CancelBtn = makeButton(QStringLiteral("&Cancel"), QStringLiteral("Cancel Read Process"), CancelItem);
    TraceViewBtn = makeButton(QStringLiteral("&Trace"), QString(), nullptr);
    TraceViewBtn->setVisible(false);
    connect(TraceViewBtn, &QToolButton::clicked, this, [this] { TraceViewBtnClick(); });
    btnRestart = makeButton(QStringLiteral("&ReStart"), QStringLiteral("Restart Program "), nullptr);
    connect(btnRestart, &QToolButton::clicked, this, [this] { btnRestartClick(); });
    buttons->addStretch();
    ExitBtn = makeButton(QStringLiteral("E&xit"), QStringLiteral("Exit Reader"), ExitItem);
    layout->addLayout(buttons);

    auto* server = new QGroupBox(QStringLiteral("ULEX Server Address"), central);
    auto* serverForm = new QFormLayout(server);
    LineNoLb = valueLabel(server);
    serverForm->addRow(QStringLiteral("ULEX Url:"), LineNoLb);
    layout->addWidget(server);

    m_tabs = new QTabWidget(central);
    layout->addWidget(m_tabs, 1);

    auto* progress = new QWidget(m_tabs);
    auto* progressLayout = new QVBoxLayout(progress);
    auto* progressForm = new QFormLayout;
    EmployeeNameLb = new teamlink::StatusLabel(1, progress);
    InStatusMsgLb = new teamlink::StatusLabel(2, progress);
    progressForm->addRow(QStringLiteral("Employee:"), EmployeeNameLb);
    progressForm->addRow(QStringLiteral("Status:"), InStatusMsgLb);
    progressLayout->addLayout(progressForm);
    FailMsgPanel = new QLabel(progress);
    FailMsgPanel->setAlignment(Qt::AlignCenter);
    FailMsgPanel->setStyleSheet(QStringLiteral("QLabel { color: #c00000; font-weight: bold; }"));
    progressLayout->addWidget(FailMsgPanel);
    progressLayout->addStretch();
    auto* sync = new QGroupBox(QStringLiteral("Synchronization Status"), progress);
    auto* syncLayout = new QVBoxLayout(sync);
    WaitToEndMsgPanel = new teamlink::StatusLabel(1, sync);
    WaitToEndMsgPanel->setAlignment(Qt::AlignCenter);
    WaitToEndMsgPanel->setMinimumHeight(28);
    syncLayout->addWidget(WaitToEndMsgPanel);
    progressLayout->addWidget(sync);
    m_tabs->addTab(progress, QStringLiteral("Progress"));

    auto* statistics = new QWidget(m_tabs);
    auto* statisticsLayout = new QVBoxLayout(statistics);
    auto* counts = new QGroupBox(QStringLiteral("Record Count"), statistics);
    auto* countsForm = new QFormLayout(counts);
    ReadTimesLb = valueLabel(counts);
    SuccTimesLb = valueLabel(counts);
    FailTimesLb = valueLabel(counts);
    countsForm->addRow(QStringLiteral("Total"), ReadTimesLb);
    countsForm->addRow(QStringLiteral("Successful"), SuccTimesLb);
    countsForm->addRow(QStringLiteral("Failed"), FailTimesLb);
    statisticsLayout->addWidget(counts);
    auto* lastCall = new QGroupBox(QStringLiteral("Time of last successful call"), statistics);
    auto* lastCallLayout = new QVBoxLayout(lastCall);
    CallTimeLb = valueLabel(lastCall);
    lastCallLayout->addWidget(CallTimeLb);
    statisticsLayout->addWidget(lastCall);
    statisticsLayout->addStretch();
    m_tabs->addTab(statistics, QStringLiteral("Statistics"));

    auto logTab = [&](const QString& title, QLabel*& caption, QLabel*& nameLabel, QPlainTextEdit*& list,
                      std::function<void()> captionClick, std::function<void()> nameClick) {
        auto* tab = new QWidget(m_tabs);
        auto* tabLayout = new QVBoxLayout(tab);
        auto* row = new QHBoxLayout;
        caption = new LinkLabel(QStringLiteral("Log File Name:"), std::move(captionClick), tab);
        nameLabel = new LinkLabel(QString(), std::move(nameClick), tab);
        nameLabel->setStyleSheet(QStringLiteral("QLabel { color: blue; text-decoration: underline; }"));
        // A long file name must not widen the window.
        nameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(caption);
        row->addWidget(nameLabel, 1);
        tabLayout->addLayout(row);
        list = new QPlainTextEdit(tab);
        list->setReadOnly(true);
        list->setLineWrapMode(QPlainTextEdit::NoWrap);
        tabLayout->addWidget(list, 1);
        m_tabs->addTab(tab, title);
    };
    // Both "Log File Name:" captions open the normal log, as they always have.
    logTab(
        QStringLiteral("Log"), Label6, LogNameLabel, MsgLogList, [this] { LogNameLabelClick(); },
        [this] { LogNameLabelClick(); });
    logTab(
        QStringLiteral("Error List"), Label1, ErrorLogNameLabel, ErrorLogList, [this] { LogNameLabelClick(); },
        [this] { ErrorLogNameLabelClick(); });

    resize(760, 520);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

QString TEmpHandlerMainForm::designTimeCaption()
{
    return designCaption;
}

bus::WindowHandle TEmpHandlerMainForm::handle() const
{
    return m_bus ? m_bus->handle() : 0;
}

// ---- first activation and the start of a run ----------------------------------------------

void TEmpHandlerMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_activated) {
        m_activated = true;
        QMetaObject::invokeMethod(
            this, [this] { FormActivate(); }, Qt::QueuedConnection);
    }
}

void TEmpHandlerMainForm::FormActivate()
{
    if (Initialised)
        return;
    Initialised = true;
    if (VynDb_Dm)
        VynDb_Dm->setOnGeneralMsg(
            [this](TGeneralMsgTypes kind, const QString& text) { OnGeneralMsgEvent(kind, text); });
    CallTimeLb->clear();
    setButtons(StartBtn->isEnabled(), false, ExitBtn->isEnabled());
    ClearAbortedFlag();
    LineNoLb->setText(GLbUrlWeb);
    DisplayStatistics();
    DisplayCurrentCaller();
    QCoreApplication::setApplicationName(windowTitle());
    LogMemInfoStart();
    if (ulex::isPlainHttp(GLbUrlWeb))
        FLogger->LogWarningMsg(QStringLiteral("ULEX URL is not https; the login and the records are sent unencrypted"),
                               ilRoot);
    StartProcess();
}

void TEmpHandlerMainForm::StartProcess()
{
    // A run still unwinding (stopped, not yet returned) finishes first; then this start runs.
    if (m_runDepth > 0) {
        m_startAfterRun = true;
        setButtons(false, true, false);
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
    setButtons(false, true, false);
    showMinimized();
    postToSelf(WM_UserPerformActivities);
}

void TEmpHandlerMainForm::setButtons(bool start, bool cancel, bool exit)
{
    StartBtn->setEnabled(start);
    StartItem->setEnabled(start);
    CancelBtn->setEnabled(cancel);
    CancelItem->setEnabled(cancel);
    ExitBtn->setEnabled(exit);
    ExitItem->setEnabled(exit);
}

void TEmpHandlerMainForm::postToSelf(quint16 message)
{
    bus::postMessage(handle(), message, 0, 0);
}

// ---- the run ---------------------------------------------------------------------------------

void TEmpHandlerMainForm::OnWindowMessage(const bus::Message& message)
{
    if (message.id == WM_UserPerformActivities)
        PerformActivities();
    else if (message.id == WM_UserDoCancelActivities)
        CancelActivities();
}

void TEmpHandlerMainForm::PerformActivities()
{
    // Never a run inside a run: a start taken while one unwinds waits for it.
    if (m_runDepth > 0)
        return;
    ++m_runDepth;
    // A failure that reaches here (a log line that cannot be written, say) still ends the run:
    // the idle buttons, a close asked meanwhile and a waiting start are taken care of first,
    // then the failure goes on to the program's error report.
    std::exception_ptr failure;
    try {
        try {
            while (PerformActivitiesOnePass()) {}
        } catch (const std::exception& error) {
            LogFailMsgWithDesc(QStringLiteral("Exception Error in PerformActivitiesOnePass : ")
                               + QString::fromUtf8(error.what()));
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
        QCoreApplication::exit(0);
    } else if (m_startAfterRun) {
        m_startAfterRun = false;
        StartProcess();
    }
    if (failure)
        std::rethrow_exception(failure);
}

bool TEmpHandlerMainForm::IdleForSecs(qint64 NSecs)
{
    QElapsedTimer clock;
    clock.start();
    qint64 shown = -1;
    const QString total = QString::number(NSecs);
    const qint64 limitMs = NSecs * 1000;
    while (clock.elapsed() < limitMs) {
        // The stop test first: a stop's waiting text must stay on show.
        if (StopRequested())
            return false;
        const qint64 seconds = clock.elapsed() / 1000;
        if (seconds != shown) {
            shown = seconds;
            WaitToEndMsgPanel->setText(
                QStringLiteral("%1 of %2 seconds elapsed so far waiting for next scheduled activity")
                    .arg(seconds)
                    .arg(total));
        }
        // Asleep until the next whole second (the next text to show) or the end, handling
        // events as they come: one wake-up a second when nothing else happens.
        const qint64 next = std::min((seconds + 1) * 1000, limitMs);
        waits::pumpUntil([] { return false; }, std::max<qint64>(1, next - clock.elapsed()), 1000);
    }
    WaitToEndMsgPanel->clear();
    return !StopRequested();
}

bool TEmpHandlerMainForm::StopRequested()
{
    return CancelRequested || AbortOperation();
}

// ---- stopping ----------------------------------------------------------------------------------

void TEmpHandlerMainForm::ClearAbortedFlag()
{
    Aborted = false;
    if (VynDb_Dm)
        VynDb_Dm->Aborted = false;
}

void TEmpHandlerMainForm::SetToAbort()
{
    Aborted = true;
    if (VynDb_Dm)
        VynDb_Dm->Aborted = true;
}

bool TEmpHandlerMainForm::AbortOperation()
{
    QCoreApplication::processEvents();
    if (VynDb_Dm && VynDb_Dm->Aborted)
        Aborted = true;
    const bool result = Aborted;
    QCoreApplication::processEvents();
    return result;
}

void TEmpHandlerMainForm::StopActivities(bool Immediately, bool)
{
    if (CancelRequested || AbortOperation())
        return;
    if (Immediately)
        SetToAbort();
    else if (ActivityInProgress)
        WaitToEndMsgPanel->setText(_zS(QStringLiteral("Waiting For Process To End Before Stopping")));
    CancelRequested = true;
    ActivityInProgress = false;
    QCoreApplication::processEvents();
    if (VynDb_Dm)
        VynDb_Dm->CloseAllOpenDBTable();
    postToSelf(WM_UserDoCancelActivities);
}

void TEmpHandlerMainForm::CancelActivities()
{
    // A start still waiting for a stopped run to unwind is dropped: the stop came after it.
    m_startAfterRun = false;
    if (VynDb_Dm)
        VynDb_Dm->Aborted = true;
    ActivityInProgress = false;
    setButtons(true, false, true);
    WaitToEndMsgPanel->clear();
}

bool TEmpHandlerMainForm::EndActivites()
{
    InStatusMsgLb->clear();
    WaitToEndMsgPanel->clear();
    setButtons(true, false, true);
    DisplayStatusAndLog(QStringLiteral("End of Process"));
    return true;
}

// ---- the console's messages ---------------------------------------------------------------------

void TEmpHandlerMainForm::HandleAppMessage(bus::Window*, const bus::Message& message)
{
    if (!StartAppMessageHandeling)
        return;
    const quint16 id = message.id;
    if (id == VYNRestore) {
        showNormal();
        raise();
        activateWindow();
        return;
    }
    const bool now = id == VYNEndEmpHandlerNow || id == VYNEndConnectionNow;
    const bool wait = id == VYNEndEmpHandlerWait || id == VYNEndConnectionWait;
    if (!now && !wait)
        return;
    m_startAfterRun = false;
    StopActivities(now, false);
    if (!FPgmWillEndAsExpected)
        LogAllMsg(
            now ? QStringLiteral(
                ">>> User Cancelled the program (From Console (Immediate Cancel Action))... program will stop running")
                : QStringLiteral(
                    ">>> User Cancelled the program (From Console (Wait Cancel Action))... program will stop running"));
    FPgmWillEndAsExpected = true;
    close();
}

// ---- closing and the session's end -------------------------------------------------------------

bool TEmpHandlerMainForm::FormCloseQuery()
{
    if (!ExitBtn->isEnabled())
        return false;
    RegSaveCompStatus(this, RegPath, objectName());
    if (VynDb_Dm) {
        VynDb_Dm->CloseAllOpenDBTable();
        VynDb_Dm->setOnGeneralMsg({});
    }
    return true;
}

void TEmpHandlerMainForm::closeEvent(QCloseEvent* event)
{
    if (m_closing) {
        event->accept();
        return;
    }
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    m_closing = true;
    event->accept();
    emit closed();
    // A pass still on the stack unwinds first (it has been told to stop); the program ends then.
    if (m_runDepth == 0)
        QCoreApplication::exit(0);
}

void TEmpHandlerMainForm::LogSystemShutdown()
{
    if (FAlreadyLoggedShutDownMsg)
        return;
    FAlreadyLoggedShutDownMsg = true;
    LogAllMsg(QStringLiteral("***** Windows System Ended the program (Shutdow,Reboot, TAsk Manager + other non MAVO "
                             "proram ... program will stop running"));
}

bool TEmpHandlerMainForm::EndSession()
{
    LogSystemShutdown();
    return close();
}

// ---- status, statistics and logs ---------------------------------------------------------------

void TEmpHandlerMainForm::DisplayStatus(const QString& s)
{
    InStatusMsgLb->setText(s);
    InStatusMsgLb->repaint();
    QCoreApplication::processEvents();
}

void TEmpHandlerMainForm::DisplayStatusAndLog(const QString& s)
{
    DisplayStatus(s);
    LogMsg(s);
}

void TEmpHandlerMainForm::DisplayStatusAndLogFail(const QString& s)
{
    DisplayStatus(s);
    LogFailMsg(s);
}

void TEmpHandlerMainForm::LogMsg(const QString& s)
{
    FLogger->LogMsg(s, ilRoot);
}

void TEmpHandlerMainForm::LogFailMsg(const QString& s)
{
    FLogger->LogErrorMsg(s, ilRoot);
}

void TEmpHandlerMainForm::LogMsgWithDesc(const QString& s)
{
    LogMsg(s + (VynDb_Dm ? VynDb_Dm->GetCurrVynRecDesc() : QString()));
}

void TEmpHandlerMainForm::LogFailMsgWithDesc(const QString& s)
{
    LogFailMsg(s + (VynDb_Dm ? VynDb_Dm->GetCurrVynRecDesc() : QString()));
}

void TEmpHandlerMainForm::LogAllMsg(const QString& s)
{
    FLogger->LogAllPlainMsg(s, ilRoot, true);
    LogMemInfo(s);
}

void TEmpHandlerMainForm::DisplayStatistics()
{
    TotalFailedCounter = checkedSub(TotalCounter, TotalSuccededCounter);
    ReadTimesLb->setText(QString::number(TotalCounter));
    FailTimesLb->setText(QString::number(TotalFailedCounter));
    SuccTimesLb->setText(QString::number(TotalSuccededCounter));
}

void TEmpHandlerMainForm::DisplayCurrentCaller()
{
    EmployeeNameLb->clear();
    QCoreApplication::processEvents();
}

void TEmpHandlerMainForm::DoCriticalError(const QString& s)
{
    ++m_criticalErrors;
    DisplayStatus(s);
    LogFailMsg(_zS(QStringLiteral("Critical Error detected :")));
    LogFailMsg(s);
    FailMsgPanel->setText(_zS(QStringLiteral("Critical Error - See Log")));
    SetToAbort();
    CancelRequested = true;
    postToSelf(VYNRestore);
}

void TEmpHandlerMainForm::OnGeneralMsgEvent(int kind, const QString& text)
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

// ---- other commands ------------------------------------------------------------------------------

void TEmpHandlerMainForm::LogNameLabelClick()
{
    if (CancelBtn->isEnabled()) {
        ui::showMessage(
            QStringLiteral("You must stop/cancel the program from running if you wish to view the log file"));
        return;
    }
    ZViewFil_Execute(FLogger->GetNormalFullFileName(), QStringLiteral("Normal Log"));
}

void TEmpHandlerMainForm::ErrorLogNameLabelClick()
{
    if (CancelBtn->isEnabled()) {
        ui::showMessage(
            QStringLiteral("You must stop/cancel the program from running if you wish to view the log file"));
        return;
    }
    ZViewFil_Execute(FLogger->GetErrorFullFileName(), QStringLiteral("Error Log"));
}

void TEmpHandlerMainForm::TraceViewBtnClick()
{
    if (!AbortOperation())
        LaunchPgm1(GlbTraceViewFileName);
}

void TEmpHandlerMainForm::About1Click()
{
    if (AboutBox)
        AboutBox->exec();
}

// ---- state for the program and its tests -------------------------------------------------------

QString TEmpHandlerMainForm::statusText() const
{
    return InStatusMsgLb->text();
}
QString TEmpHandlerMainForm::failText() const
{
    return FailMsgPanel->text();
}
QString TEmpHandlerMainForm::waitText() const
{
    return WaitToEndMsgPanel->text();
}
bool TEmpHandlerMainForm::startEnabled() const
{
    return StartBtn->isEnabled();
}
bool TEmpHandlerMainForm::cancelEnabled() const
{
    return CancelBtn->isEnabled();
}
bool TEmpHandlerMainForm::exitEnabled() const
{
    return ExitBtn->isEnabled();
}
bool TEmpHandlerMainForm::quitSystem() const
{
    return QuitSystem;
}

// ---- About box -----------------------------------------------------------------------------------

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    AboutBox = this;
    setWindowTitle(QStringLiteral("About"));
    setMinimumWidth(380);
    auto* layout = new QVBoxLayout(this);
    auto* picture = new QLabel(QStringLiteral("MAVO"), this);
    picture->setAlignment(Qt::AlignCenter);
    picture->setStyleSheet(QStringLiteral(
        "QLabel { background: #1f3b63; color: white; font-size: 22pt; font-weight: bold; padding: 12px; }"));
    layout->addWidget(picture);
    auto* product = new QLabel(QStringLiteral("Remote Vynline System (MAVO)"), this);
    product->setAlignment(Qt::AlignCenter);
    product->setStyleSheet(QStringLiteral("QLabel { font-weight: bold; font-size: 12pt; }"));
    layout->addWidget(product);
    VersionLb = new QLabel(this);
    UpdVerLb = new QLabel(this);
    layout->addWidget(VersionLb);
    layout->addWidget(UpdVerLb);
    auto* notice1 =
        new QLabel(QStringLiteral("Uploads the host's employees, clients, sites and posts to the ULEX service."), this);
    auto* notice2 = new QLabel(QStringLiteral("Part of the Remote Vynline System. All rights reserved."), this);
    notice1->setWordWrap(true);
    notice2->setWordWrap(true);
    layout->addWidget(notice1);
    layout->addWidget(notice2);
    auto* ok = new QPushButton(QStringLiteral("&OK"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addStretch();
    layout->addLayout(row);
    GetCompRecStrs(this);
}

void TAboutBox::showEvent(QShowEvent* event)
{
    VersionLb->setText(_zS(QStringLiteral("Version: ")) + VersionNo);
    UpdVerLb->setText(_zS(QStringLiteral("Update: ")) + UpdVersionNo);
    QDialog::showEvent(event);
    if (parentWidget())
        move(parentWidget()->geometry().center() - rect().center());
}
