/*
 * Builds the program's main window and serves as the view of its teamlink::Run. The run drives the
 * work and calls back through the private RunView overrides to show texts and counts and to enable
 * commands. The window passes menu, button and label clicks and bus messages on to the run. The
 * constructor's order matters: the bus window comes before handle() is used, the controls before
 * the log views wrap them, and the run before the logger is wired and the instance is taken. The
 * first showing queues FormActivate, which hands over to Run::FirstActivation. A close is checked
 * against the run unless the run is already closing.
 */
#include "teamlink/emp_handler_form.h"

#include "common/launching.h"
#include "common/layout.h"
#include "common/translation.h"
#include "common/translation_ui.h"
#include "logging/log_views_ui.h"
#include "logging/tz_logger.h"
#include "logging/view_log_form.h"
#include "platform/ui/ui.h"
#include "settings/about_box.h"
#include "settings/glb/global.h"
#include "settings/glb/ulex_login.h"
#include "settings/glb/version.h"
#include "settings/startup.h"
#include "teamlink/status_label.h"

#include <QApplication>
#include <QCloseEvent>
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

#include <exception>

// Set by the constructor; the destructor clears it only while it still points to that window.
TEmpHandlerMainForm* EmpHandlerMainForm = nullptr;

namespace {

// The caption the window carries before it takes the instance and after it gives it up;
// designTimeCaption returns it.
const QString designCaption = QStringLiteral("Crewlink  (do not change - will be replaced after startup)");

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
        // Fires only when the left button is released over the label, so dragging off the label
        // before release does nothing. The base handler still runs in every case.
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
    // Values can be selected with the mouse so they can be copied.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// ---- creation -------------------------------------------------------------------------------

TEmpHandlerMainForm::TEmpHandlerMainForm(QWidget* parent) : QMainWindow(parent)
{
    // RegSaveCompStatus saves the window state under this name.
    setObjectName(QStringLiteral("EmpHandlerMainForm"));
    EmpHandlerMainForm = this;
    // Created before any call to handle(), which returns 0 while m_bus is empty; the broadcasts
    // below send that handle.
    m_bus = std::make_unique<bus::Window>(QString::fromLatin1(VynEmpHandlerFormClassName), designCaption);
    setWindowTitle(designCaption);
    buildControls();

    SetSysDateFormat();

    MsgLogList->clear();
    ErrorLogList->clear();

    // The run reaches the window only through its private RunView base; the reference can be
    // formed here because this is inside the class.
    teamlink::RunView& view = *this;
    m_run = std::make_unique<teamlink::Run>(view, VersionNo + QStringLiteral(" Update No: ") + UpdVersionNo);
    m_normalView = std::make_unique<logging::PlainTextEditLogView>(MsgLogList);
    m_errorView = std::make_unique<logging::PlainTextEditLogView>(ErrorLogList);
    m_normalLabel = std::make_unique<logging::LabelFileName>(LogNameLabel);
    m_errorLabel = std::make_unique<logging::LabelFileName>(ErrorLogNameLabel);
    // The logger gets raw pointers to views and labels that this window owns. The destructor
    // resets m_run in its body, before these members are destroyed.
    TzLogger& logger = m_run->logger();
    logger.SetNormalLogView(m_normalView.get());
    logger.SetErrorLogView(m_errorView.get());
    logger.SetNormalFileNameLabel(m_normalLabel.get());
    logger.SetErrorFileNameLabel(m_errorLabel.get());

    // Needs both m_run and m_bus. If TakeInstance fails, the window keeps the design caption and
    // the status texts stay as they are.
    SetStartVars();

    m_tabs->setCurrentIndex(0);
    m_run->LogProgramStart();

    bus::broadcast(VYNOpenConnection, 0, qint64(handle()));
    // Only the copies that reach this window count: a broadcast also reaches the program's
    // application window, and each copy must be acted on once.
    bus::setMessageHook([this](bus::Window* window, const bus::Message& message) {
        if (window == m_bus.get())
            HandleAppMessage(window, message);
    });
    // Messages addressed to this bus window itself go to OnWindowMessage; broadcasts come through
    // the hook above.
    m_bus->setHandler([this](const bus::Message& message) { OnWindowMessage(message); });
}

void TEmpHandlerMainForm::SetStartVars()
{
    if (!m_run->TakeInstance())
        return;
    setWindowTitle(VynEmpHandlerFormCaption);
    m_bus->setCaption(VynEmpHandlerFormCaption);
    // Broadcast again after the caption has changed to the running one.
    bus::broadcast(VYNOpenConnection, 0, qint64(handle()));
    CallTimeLb->clear();
    WaitToEndMsgPanel->clear();
    InStatusMsgLb->clear();
}

TEmpHandlerMainForm::~TEmpHandlerMainForm()
{
    // The hook is removed first, so no further message reaches a window that is being torn down.
    bus::setMessageHook({});
    // A destructor must not let an exception out, since that would end the program; a failure is
    // only reported as a warning.
    try {
        if (m_run)
            m_run->LogProgramEnd();
    } catch (const std::exception& error) {
        qWarning("Teamlink: the last log lines could not be written: %s", error.what());
    }
    m_run.reset();
    if (m_bus) {
        // The handle is read before m_bus is reset, because handle() returns 0 once the bus window
        // is gone.
        const bus::WindowHandle own = handle();
        m_bus.reset();
        bus::broadcast(VYNCloseEmpHandler, 0, qint64(own));
    }
    if (EmpHandlerMainForm == this)
        EmpHandlerMainForm = nullptr;
}

void TEmpHandlerMainForm::setPassRoutine(PassRoutine routine)
{
    // An empty routine restores the run's own pass.
    if (!routine) {
        m_run->setPassRoutine({});
        return;
    }
    // Wrapped so the test routine receives this window rather than the run that invokes it.
    m_run->setPassRoutine([this, routine = std::move(routine)](teamlink::Run&) { return routine(*this); });
}

void TEmpHandlerMainForm::buildControls()
{
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    setCentralWidget(central);

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    // The menu actions carry the commands. The toolbar buttons trigger these actions, and
    // showCommands enables each button with its action.
    StartItem = file->addAction(QStringLiteral("&Start"), this, [this] { m_run->StartProcess(); });
    CancelItem = file->addAction(QStringLiteral("&Cancel"), this, [this] { m_run->CancelByUser(); });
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
    // An item of nullptr means the caller connects the button itself, as for Trace and ReStart.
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
    // A stretch factor of 1 gives the tabs all the spare height.
    layout->addWidget(m_tabs, 1);

    auto* progress = new QWidget(m_tabs);
    auto* progressLayout = new QVBoxLayout(progress);
    auto* progressForm = new QFormLayout;
    EmployeeNameLb = new teamlink::StatusLabel(1, progress);
    InStatusMsgLb = new teamlink::StatusLabel(3, progress);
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

    // caption, nameLabel and list are reference parameters, so each call fills the members passed
    // in.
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

    // rect() is read after the resize, so the new size is centred on the primary screen's
    // available area.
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

// ---- first activation ---------------------------------------------------------------------------

void TEmpHandlerMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // m_activated limits this to the first showing. The queued call runs FormActivate from the
    // event loop, after showEvent has returned.
    if (!m_activated) {
        m_activated = true;
        QMetaObject::invokeMethod(
            this, [this] { FormActivate(); }, Qt::QueuedConnection);
    }
}

void TEmpHandlerMainForm::FormActivate()
{
    CallTimeLb->clear();
    LineNoLb->setText(GLbUrlWeb);
    // The application name takes whatever caption SetStartVars left: the running caption or the
    // design one.
    QCoreApplication::setApplicationName(windowTitle());
    m_run->FirstActivation();
}

// ---- the window's messages and the console's ------------------------------------------------------

void TEmpHandlerMainForm::OnWindowMessage(const bus::Message& message)
{
    // Other message ids are ignored.
    if (message.id == WM_UserPerformActivities)
        m_run->PerformActivities();
    else if (message.id == WM_UserDoCancelActivities)
        m_run->CancelActivities();
}

void TEmpHandlerMainForm::HandleAppMessage(bus::Window*, const bus::Message& message)
{
    // While the run refuses message handling, every console message is dropped, VYNRestore
    // included.
    if (!m_run->startAppMessageHandling())
        return;
    const quint16 id = message.id;
    if (id == VYNRestore) {
        showNormal();
        raise();
        activateWindow();
        return;
    }
    // The Now messages pass true and the Wait messages pass false; any other id does nothing.
    const bool now = id == VYNEndEmpHandlerNow || id == VYNEndConnectionNow;
    const bool wait = id == VYNEndEmpHandlerWait || id == VYNEndConnectionWait;
    if (now || wait)
        m_run->EndRequestedByConsole(now);
}

void TEmpHandlerMainForm::post(quint16 message)
{
    // Posted to this window's own bus handle, so the message returns later through OnWindowMessage
    // instead of running now.
    bus::postMessage(handle(), message, 0, 0);
}

// ---- closing and the session's end -------------------------------------------------------------

bool TEmpHandlerMainForm::FormCloseQuery()
{
    // The run refuses the close while it may not exit; nothing is saved or released then.
    if (!m_run->exitEnabled())
        return false;
    // The window state is saved before the data module is let go.
    RegSaveCompStatus(this, RegPath, objectName());
    m_run->LetGoOfDataModule();
    return true;
}

void TEmpHandlerMainForm::closeEvent(QCloseEvent* event)
{
    // Once the run is closing, for instance after WMEndSession, the window goes without the close
    // query and without emitting closed.
    if (m_run->closing()) {
        event->accept();
        return;
    }
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    // Called only after the close has been accepted.
    m_run->WindowClosing();
    emit closed();
}

void TEmpHandlerMainForm::closeWindow()
{
    close();
}

bool TEmpHandlerMainForm::WMQueryEndSession()
{
    m_run->LogSystemShutdown();
    // close() returns whether the window really closed, so the answer follows closeEvent's
    // decision.
    return close();
}

void TEmpHandlerMainForm::WMEndSession()
{
    // When the run is already closing, only the shutdown line is written.
    if (m_run->closing()) {
        m_run->LogSystemShutdown();
        return;
    }
    RegSaveCompStatus(this, RegPath, objectName());
    m_run->SessionEnds();
    // The run is closing: the close event lets the window go without asking.
    close();
    // closeEvent's early path for a closing run does not emit closed, so it is emitted here.
    emit closed();
}

void TEmpHandlerMainForm::giveUpRunningCaption()
{
    // Guarded because the bus window may already be gone.
    if (m_bus)
        m_bus->setCaption(designTimeCaption());
}

void TEmpHandlerMainForm::takeBackRunningCaption()
{
    if (m_bus)
        m_bus->setCaption(VynEmpHandlerFormCaption);
}

// ---- what the run shows ------------------------------------------------------------------------

void TEmpHandlerMainForm::showStatus(const QString& text)
{
    // On the screen at once after a quiet spell; a status set for every record is drawn once a
    // frame with the newest text, since a drawing per record would cost more than the upload.
    InStatusMsgLb->setTextAndDraw(text);
}

void TEmpHandlerMainForm::showWaitText(const QString& text)
{
    WaitToEndMsgPanel->setText(text);
}

void TEmpHandlerMainForm::showRecordName(const QString& name)
{
    EmployeeNameLb->setText(name);
}

void TEmpHandlerMainForm::showFailText(const QString& text)
{
    FailMsgPanel->setText(text);
}

void TEmpHandlerMainForm::showStatistics(qint32 total, qint32 succeeded, qint32 failed)
{
    ReadTimesLb->setText(QString::number(total));
    FailTimesLb->setText(QString::number(failed));
    SuccTimesLb->setText(QString::number(succeeded));
}

void TEmpHandlerMainForm::showCommands(bool start, bool cancel, bool exit)
{
    // Each command's button and menu item are always enabled together.
    StartBtn->setEnabled(start);
    StartItem->setEnabled(start);
    CancelBtn->setEnabled(cancel);
    CancelItem->setEnabled(cancel);
    ExitBtn->setEnabled(exit);
    ExitItem->setEnabled(exit);
}

void TEmpHandlerMainForm::showMinimised()
{
    showMinimized();
}

QString TEmpHandlerMainForm::programTitle() const
{
    // The title label's text, which restartArguments also passes on.
    return pnlTitle->text();
}

// ---- other commands ------------------------------------------------------------------------------

void TEmpHandlerMainForm::LogNameLabelClick()
{
    // An enabled Cancel button is taken as a run in progress, and while it lasts the log file is
    // not opened.
    if (CancelBtn->isEnabled()) {
        ui::showMessage(
            QStringLiteral("You must stop/cancel the program from running if you wish to view the log file"));
        return;
    }
    ZViewFil_Execute(m_run->logger().GetNormalFullFileName(), QStringLiteral("Normal Log"));
}

void TEmpHandlerMainForm::ErrorLogNameLabelClick()
{
    if (CancelBtn->isEnabled()) {
        ui::showMessage(
            QStringLiteral("You must stop/cancel the program from running if you wish to view the log file"));
        return;
    }
    ZViewFil_Execute(m_run->logger().GetErrorFullFileName(), QStringLiteral("Error Log"));
}

void TEmpHandlerMainForm::TraceViewBtnClick()
{
    // The trace viewer starts only when AbortOperation returns false.
    if (!m_run->AbortOperation())
        LaunchPgm1(GlbTraceViewFileName);
}

void TEmpHandlerMainForm::btnRestartClick()
{
    m_run->DoRestart(QStringLiteral("by User request"));
}

void TEmpHandlerMainForm::About1Click()
{
    // With no AboutBox, the About command does nothing.
    if (AboutBox)
        AboutBox->exec();
}

// ---- what the window shows, for the program and its tests ----------------------------------------

QString TEmpHandlerMainForm::statusText() const
{
    // The test getters read the widgets themselves, so they report exactly what the window shows.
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
QString TEmpHandlerMainForm::recordName() const
{
    return EmployeeNameLb->text();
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
