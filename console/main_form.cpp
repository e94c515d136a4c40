/*
 * Builds and runs the console's main window: a fixed-size form with a command row, one group per
 * handler and File, View and Help menus, with almost every command wrapped in guarded so errors
 * show as message boxes. The constructor gives way to a console that already runs; otherwise it
 * registers a bus window whose messages come back through AppMessage. Handler state is never
 * stored: RefreshHandlerStatus asks the bus for each handler's window, and SetBtnsAndMenus derives
 * every button's and menu item's enabled state from the same checks. The first showing queues
 * FormActivate, which runs once per program run.
 */
#include "console/main_form.h"

#include "common/launching.h"
#include "common/layout.h"
#include "common/layout_keys.h"
#include "common/translation.h"
#include "console/config_dialog.h"
#include "console/floating_notice.h"
#include "console/handler_control.h"
#include "console/login_dialog.h"
#include "console/main_form_layout.h"
#include "console/settings_writer.h"
#include "platform/ui/ui.h"
#include "settings/about_box.h"
#include "settings/glb/setup.h"
#include "settings/glb/ulex_login.h"
#include "settings/startup.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>

#include <exception>

// Set by the constructor, and cleared by the destructor only while it still points at that form.
TMAVOMainForm* MAVOMainForm = nullptr;

namespace {

namespace geometry = console::mainFormLayout;

// The program-wide once-flag: the first activation runs once per program run.
bool Initialised = false;

// When set, runDialog hands each dialog to it instead of calling exec().
TMAVOMainForm::DialogRunner g_dialogRunner;

const QString mainCaption = QStringLiteral("Remote Vynline System");
// The bus window's class name. The caption with a trailing blank is what a second console searches
// for.
const QString windowClass = QStringLiteral("TMAVOMainForm");

// The texts and object names of each handler's panel, in the order of `TMAVOMainForm::Handler`.
struct PanelText {
    const char* title;
    const char* colour;
    const char* name;
    const char* objectPrefix;
    const char* imageName;
    const char* statusName;
};
// buildHandlerPanel indexes this array with the Handler value directly.
constexpr PanelText kPanelTexts[] = {
    {"ULEX WEB Handlers", "navy", "ULEX Web Handler", "CallHandler", "CallImage", "CallHandlerStatusPanel"},
    {"NUV Activity Handlers", "green", "NUV Activity Handler", "ActyHandler", "ActvImage", "ActyHandlerStatusPanel"},
    {"Crewlinks", "olive", "Crewlink", "EmpHandler", "EmpupImg", "EmpUpStatus"},
};

int runDialog(QDialog& dialog)
{
    // An empty runner means the plain modal exec(). The result is whatever either of them returns.
    return g_dialogRunner ? g_dialogRunner(dialog) : dialog.exec();
}

// A panel that launches its handler on a double-click.
class DoubleClickLabel final : public QLabel {
public:
    DoubleClickLabel(const QString& text, std::function<void()> onDoubleClick, QWidget* parent)
        : QLabel(text, parent)
        , m_onDoubleClick(std::move(onDoubleClick))
    {
        setTextFormat(Qt::PlainText);
    }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        // Only a left double-click launches the handler, and the event still reaches QLabel.
        if (event->button() == Qt::LeftButton)
            m_onDoubleClick();
        QLabel::mouseDoubleClickEvent(event);
    }

private:
    std::function<void()> m_onDoubleClick;
};

// The banner: a picture and the outlined title.
class Banner final : public QWidget {
public:
    explicit Banner(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("pnlBanner")); }

protected:
    // Everything is drawn from the widget's height on each paint. The shield is 38 px wide at x 14
    // and spans the height less 6 px at the top and bottom. The three arcs have radii 5, 10 and 15
    // and sweep 120 degrees starting at 30 (Qt angles are in sixteenths of a degree).
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient sky(0, 0, 0, height());
        sky.setColorAt(0, QColor(31, 59, 99));
        sky.setColorAt(1, QColor(45, 93, 159));
        painter.fillRect(rect(), sky);
        // The picture: a shield with a telephone wave, the guards' call-in.
        const QRectF shield(14, 6, 38, height() - 12);
        QPainterPath outline;
        outline.moveTo(shield.center().x(), shield.top());
        outline.lineTo(shield.right(), shield.top() + 8);
        outline.quadTo(shield.right(), shield.bottom() - 10, shield.center().x(), shield.bottom());
        outline.quadTo(shield.left(), shield.bottom() - 10, shield.left(), shield.top() + 8);
        outline.closeSubpath();
        painter.fillPath(outline, QColor(157, 197, 255));
        painter.setPen(QPen(Qt::white, 2));
        painter.drawPath(outline);
        painter.setPen(QPen(QColor(31, 59, 99), 3, Qt::SolidLine, Qt::RoundCap));
        for (int ring = 0; ring < 3; ++ring) {
            const qreal r = 5 + ring * 5;
            painter.drawArc(QRectF(shield.center().x() - r, shield.center().y() - r, 2 * r, 2 * r), 30 * 16, 120 * 16);
        }
        // The title, outlined; its leading blanks keep it clear of the picture.
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(30);
        font.setBold(true);
        QPainterPath text;
        const QString title = QStringLiteral("               MAVO Console");
        const QFontMetrics metrics(font);
        // The baseline sits at half of the height plus the cap height, which centres capital
        // letters vertically. For example, a 40 px banner with 21 px caps puts the baseline at
        // 30.5.
        text.addText(0, (height() + metrics.capHeight()) / 2.0, font, title);
        painter.setPen(QPen(QColor(0, 45, 150), 3));
        painter.setBrush(Qt::white);
        painter.drawPath(text);
    }
};

// Gives a red circle with a bar for inactive and a green circle with an arrow for active.
// ImageList1 stores them at index 0 and 1 in that order.
QPixmap statePicture(bool active)
{
    QPixmap picture(48, 48);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = active ? QColor(0, 170, 0) : QColor(200, 0, 0);
    painter.setPen(QPen(fill.darker(160), 2));
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(3, 3, 42, 42));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    if (active) {
        // a "running" arrow
        QPolygonF arrow{{19, 14}, {35, 24}, {19, 34}};
        painter.drawPolygon(arrow);
    } else {
        painter.drawRect(QRectF(15, 21, 18, 6));
    }
    return picture;
}

} // namespace

namespace console {

// Clears the once-flag, so FormActivate runs again for a later form in the same run.
void resetMainFormUnit()
{
    Initialised = false;
}

} // namespace console

void TMAVOMainForm::setDialogRunner(DialogRunner runner)
{
    g_dialogRunner = std::move(runner);
}

// ---- creation ---------------------------------------------------------------------------------

TMAVOMainForm::TMAVOMainForm(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MAVOMainForm"));
    // Set before the early return below, so it points at this form even in a console that is about
    // to quit.
    MAVOMainForm = this;
    setWindowTitle(mainCaption);
    QFont font = this->font();
    font.setFamily(QStringLiteral("Arial"));
    setFont(font);
    ImageList1 = {statePicture(false), statePicture(true)};
    buildControls();
    // The size is fixed to the layout's size, so the window cannot be resized.
    setFixedSize(geometry::width, geometry::height);
    // Centred on the primary screen's free area. With no screen, the default position stays.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // Another console runs: ask it to the front; this one ends without a window.
    const bus::WindowHandle running = bus::findWindow(QString(), mainCaption + QLatin1Char(' '));
    if (running != 0) {
        // In this case no bus window is made and no hook is set, so handle() gives 0.
        QuitSystem = true;
        bus::postMessage(running, VYNRestore, 0, 0);
        return;
    }
    setWindowTitle(mainCaption + QLatin1Char(' '));
    m_bus = std::make_unique<bus::Window>(windowClass, windowTitle());
    // The destructor clears this hook before it releases m_bus.
    bus::setMessageHook([this](bus::Window* window, const bus::Message& message) { AppMessage(window, message); });
}

TMAVOMainForm::~TMAVOMainForm()
{
    // Only a form that made a bus window clears the hook, so a form that gave way to a running
    // console leaves the hook as it found it.
    if (m_bus)
        bus::setMessageHook({});
    m_bus.reset();
    if (MAVOMainForm == this)
        MAVOMainForm = nullptr;
}

void TMAVOMainForm::buildControls()
{
    // The menu bar is placed by hand like every other control; the form sets no layout.
    auto* bar = new QMenuBar(this);
    bar->setObjectName(QStringLiteral("MainMenu1"));
    bar->setGeometry(geometry::menuBar);

    auto* banner = new Banner(this);
    banner->setGeometry(geometry::banner);

    buildCommandButtons();
    // The loop order only fixes the order in which the panels are created; their positions come
    // from geometry::panel.
    for (const Handler handler : {WebHandler, ActyHandler, EmpHandler})
        buildHandlerPanel(handler);

    auto* bottom = new QLabel(QStringLiteral(" Enter/DoubleClick: Launch/View Handler         "), this);
    bottom->setObjectName(QStringLiteral("StatusLine"));
    bottom->setTextFormat(Qt::PlainText);
    bottom->setGeometry(geometry::bottomLine);
    bottom->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    // Created after the panels, so it stacks above them; showMessage also raises it.
    asmFloatmessage = new console::FloatingNotice(this);
    asmFloatmessage->setObjectName(QStringLiteral("asmFloatmessage"));

    buildMenus(bar);
}

// The row of commands under the banner.
void TMAVOMainForm::buildCommandButtons()
{
    // Each button's click runs its member through guarded, so a thrown EChainError or
    // std::exception becomes an error box instead of leaving the slot.
    auto commandButton = [this](const QString& text, const QString& name, int place, void (TMAVOMainForm::*command)()) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(name);
        button->setGeometry(geometry::commandButton(place));
        connect(button, &QPushButton::clicked, this,
                [this, command] { guarded([this, command] { (this->*command)(); }); });
        return button;
    };
    LaunchAllBtn = commandButton(QStringLiteral("La&unch All"), QStringLiteral("LaunchAllBtn"), geometry::LaunchAll,
                                 &TMAVOMainForm::LaunchAllBtnClick);
    StopAllBtn = commandButton(QStringLiteral("Stop &All"), QStringLiteral("StopAllBtn"), geometry::StopAll,
                               &TMAVOMainForm::StopAllBtnClick);
    AbortAllBtn = commandButton(QStringLiteral("A&bort All"), QStringLiteral("AbortAllBtn"), geometry::AbortAll,
                                &TMAVOMainForm::AbortAllBtnClick);
    RefreshBtn = commandButton(QStringLiteral("&Refresh"), QStringLiteral("RefreshBtn"), geometry::Refresh,
                               &TMAVOMainForm::RefreshBtnClick);
    SetupBtn = commandButton(QStringLiteral("&Setup"), QStringLiteral("SetupBtn"), geometry::Setup,
                             &TMAVOMainForm::SetupBtnClick);
    LoginBtn = commandButton(QStringLiteral("&Login"), QStringLiteral("LoginBtn"), geometry::Login,
                             &TMAVOMainForm::LoginBtnClick);
    DatabaseUtilityBtn = commandButton(QStringLiteral("&Db Util"), QStringLiteral("DatabaseUtilityBtn"),
                                       geometry::DbUtil, &TMAVOMainForm::DatabaseUtilityBtnClick);
    // Shares the Db Util position and is hidden, so only Db Util shows there.
    btnCheckForUpdates = commandButton(QStringLiteral("Update"), QStringLiteral("btnCheckForUpdates"), geometry::DbUtil,
                                       &TMAVOMainForm::btnCheckForUpdatesClick);
    btnCheckForUpdates->setVisible(false);
    ExitBtn = new QPushButton(QStringLiteral("E&xit"), this);
    ExitBtn->setObjectName(QStringLiteral("ExitBtn"));
    ExitBtn->setGeometry(geometry::commandButton(geometry::Exit));
    // Exit only asks the window to close; closeEvent decides through FormCloseQuery.
    connect(ExitBtn, &QPushButton::clicked, this, [this] { close(); });
}

// A handler's group: its buttons, its name and status panels and its state picture.
void TMAVOMainForm::buildHandlerPanel(Handler handler)
{
    // handler indexes kPanelTexts and panels directly, so it must be 0, 1 or 2.
    const PanelText& t = kPanelTexts[handler];
    auto* box = new QGroupBox(QString::fromLatin1(t.title), this);
    box->setObjectName(QStringLiteral("gb") + QString::fromLatin1(t.objectPrefix));
    box->setGeometry(geometry::panel(handler));
    box->setStyleSheet(
        QStringLiteral("QGroupBox { font-weight: bold; color: %1; border: 1px solid %1; border-radius: 4px;"
                       " margin-top: 8px; } QGroupBox::title { subcontrol-origin: margin; left: 10px;"
                       " padding: 0 4px; }")
            .arg(QLatin1String(t.colour)));
    HandlerPanel& p = panels[handler];
    auto panelButton = [&](const QString& text, const QString& verb, int place,
                           void (TMAVOMainForm::*command)(Handler)) {
        auto* button = new QPushButton(text, box);
        button->setObjectName(verb + QString::fromLatin1(t.objectPrefix) + QStringLiteral("Btn"));
        button->setGeometry(geometry::panelButton(place));
        button->setStyleSheet(
            QStringLiteral("QPushButton { font-weight: normal; color: black; } QPushButton:disabled { color: gray; }"));
        connect(button, &QPushButton::clicked, this,
                [this, command, handler] { guarded([=, this] { (this->*command)(handler); }); });
        return button;
    };
    p.launch =
        panelButton(QStringLiteral("&Launch"), QStringLiteral("Launch"), geometry::Launch, &TMAVOMainForm::launchClick);
    p.show = panelButton(QStringLiteral("&Show"), QStringLiteral("Show"), geometry::Show, &TMAVOMainForm::showClick);
    p.stop = panelButton(QStringLiteral("S&top"), QStringLiteral("Stop"), geometry::Stop, &TMAVOMainForm::stopClick);
    p.abort =
        panelButton(QStringLiteral("&Abort"), QStringLiteral("Abort"), geometry::Abort, &TMAVOMainForm::abortClick);
    // Both the name panel and the status panel launch the handler on a double-click, through
    // guarded like the buttons.
    const auto launch = [this, handler] { guarded([=, this] { launchClick(handler); }); };
    p.name = new DoubleClickLabel(QString::fromLatin1(t.name), launch, box);
    p.name->setObjectName(QString::fromLatin1(t.objectPrefix) + QStringLiteral("NamePanel"));
    p.name->setGeometry(geometry::namePanel);
    p.name->setAlignment(Qt::AlignCenter);
    p.name->setFrameStyle(QFrame::Panel | QFrame::Raised);
    p.name->setStyleSheet(QStringLiteral("QLabel { color: %1; font-weight: bold; }").arg(QLatin1String(t.colour)));
    p.status = new DoubleClickLabel(QString(), launch, box);
    p.status->setObjectName(QString::fromLatin1(t.statusName));
    p.status->setGeometry(geometry::statusPanel);
    p.status->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    p.status->setStyleSheet(QStringLiteral("QLabel { color: black; font-weight: normal; padding-left: 6px; }"));
    p.image = new QLabel(box);
    p.image->setObjectName(QString::fromLatin1(t.imageName));
    p.image->setGeometry(geometry::stateImage);
    p.image->setAlignment(Qt::AlignCenter);
}

void TMAVOMainForm::buildMenus(QMenuBar* bar)
{
    auto item = [this](QMenu* menu, const QString& text, std::function<void()> command) {
        // Menu items go through guarded too, except Exit and Print Form below.
        return menu->addAction(text, this, [this, command] { guarded(command); });
    };
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    item(file, QStringLiteral("&Setup"), [this] { SetupBtnClick(); });
    item(file, QStringLiteral("Local Database Utility"), [this] { DatabaseUtilityBtnClick(); });
    file->addAction(QStringLiteral("Print F&orm")); // no action
    file->addSeparator();
    LaunchAllItem = item(file, QStringLiteral("Launch All"), [this] { LaunchAllBtnClick(); });
    StopAllItem = item(file, QStringLiteral("Stop All"), [this] { StopAllBtnClick(); });
    AbortAllItem = item(file, QStringLiteral("Abort All"), [this] { AbortAllBtnClick(); });
    file->addSeparator();
    const QString names[] = {QStringLiteral("ULEX Web Handler"), QStringLiteral("NUV Activity Handler"),
                             QStringLiteral("Crewlink")};
    // Each handler's four items are kept in its HandlerPanel, so SetBtnsAndMenus can copy the
    // buttons' states onto them.
    for (int which = 0; which < 3; ++which) {
        const auto handler = Handler(which);
        HandlerPanel& p = panels[which];
        // Only the web handler's Launch carries a mnemonic.
        p.launchItem =
            item(file, (which == WebHandler ? QStringLiteral("&Launch ") : QStringLiteral("Launch ")) + names[which],
                 [this, handler] { launchClick(handler); });
        p.showItem = item(file, QStringLiteral("Show ") + names[which], [this, handler] { showClick(handler); });
        p.stopItem = item(file, QStringLiteral("Stop ") + names[which], [this, handler] { stopClick(handler); });
        p.abortItem = item(file, QStringLiteral("Abort ") + names[which], [this, handler] { abortClick(handler); });
        file->addSeparator();
    }
    ExitItem = file->addAction(QStringLiteral("E&xit"), this, [this] { close(); });
    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    RefreshItem = item(view, QStringLiteral("&Refresh"), [this] { RefreshBtnClick(); });
    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    item(help, QStringLiteral("&About"), [this] { AboutClick(); });
}

bus::WindowHandle TMAVOMainForm::handle() const
{
    // Gives 0 in a console that gave way to a running one, because no bus window was made.
    return m_bus ? m_bus->handle() : 0;
}

void TMAVOMainForm::guarded(const std::function<void()>& command)
{
    // Exception types other than these two are not caught here and pass on to the caller.
    try {
        command();
    } catch (const EChainError& error) {
        ui::showError(error.message());
    } catch (const std::exception& error) {
        ui::showError(QString::fromUtf8(error.what()));
    }
}

// ---- first activation -------------------------------------------------------------------------

void TMAVOMainForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // m_shown limits this to the first showing. The call is queued, so FormActivate runs later
    // from the event loop, after the window is on screen.
    if (!m_shown) {
        m_shown = true;
        QMetaObject::invokeMethod(
            this, [this] { guarded([this] { FormActivate(); }); }, Qt::QueuedConnection);
    }
}

void TMAVOMainForm::FormActivate()
{
    // Initialised is program-wide, so a second form in the same run skips this unless
    // resetMainFormUnit has cleared it.
    if (Initialised)
        return;
    Initialised = true;
    SetBtnsAndMenus();
    CreateMainIniInDevelopment();
    CheckEmployeeDatabaseFolders();
    RefreshHandlerStatus();
    // Each launch checks isActive first, so handlers that already run are left alone. The order is
    // Crewlink, then activity, then web.
    if (GlbAutoRunHandlersEnabled) {
        launchClick(EmpHandler);
        launchClick(ActyHandler);
        launchClick(WebHandler);
    }
}

// ---- the handlers' messages -------------------------------------------------------------------

void TMAVOMainForm::AppMessage(bus::Window* window, const bus::Message& message)
{
    // A broadcast reaches every window of the program; the main window's copy counts.
    if (window != m_bus.get())
        return;
    const quint16 id = message.id;
    if (id == VYNRestore) {
        restoreApplication();
        return;
    }
    // The language-change message is taken and ignored.
    if (id == msgChangeLanguage())
        return;
    // Any handler's open or close notice brings the console forward and re-reads every handler's
    // state. Events are handled on both sides of the restore before the state is read.
    if (id == VYNCloseConnection || id == VYNOpenConnection || id == VYNCloseActyHandler || id == VYNOpenActyHandler
        || id == VYNOpenEmpHandler || id == VYNCloseEmpHandler) {
        QCoreApplication::processEvents();
        restoreApplication();
        QCoreApplication::processEvents();
        RefreshHandlerStatus();
    }
}

void TMAVOMainForm::restoreApplication()
{
    // showNormal runs only when the window is minimized or hidden, so a window already on screen
    // keeps its place; raise and activate always run.
    if (isMinimized() || !isVisible())
        showNormal();
    raise();
    activateWindow();
}

// ---- the handlers -----------------------------------------------------------------------------

bool TMAVOMainForm::isActive(Handler handler) const
{
    switch (handler) {
    case WebHandler:
        return IsCallHandlerActive();
    case ActyHandler:
        return IsActyHandlerActive();
    case EmpHandler:
        return IsEmpHandlerActive();
    }
    // Reached only for a value outside the three handlers.
    return false;
}

QString TMAVOMainForm::caption(Handler handler) const
{
    switch (handler) {
    case WebHandler:
        return VynCallHandlerFormCaption;
    case ActyHandler:
        return VynActyHandlerFormCaption;
    case EmpHandler:
        return VynEmpHandlerFormCaption;
    }
    return {};
}

void TMAVOMainForm::LaunchCallHandler()
{
    // The check is repeated here because LaunchAllBtnClick calls these launch methods directly,
    // not through launchClick.
    if (!IsCallHandlerActive()) {
        console::RunProgram(console::callHandlerCommand());
        // ShowFloatMessage turns each '\r' in a notice into a line break.
        ShowFloatMessage(VynCallHandlerFormCaption + QLatin1Char('\r') + QStringLiteral("Launched"));
    }
    // The program starts without waiting, so its window may not exist yet at this refresh. The
    // panel can read InActive until the handler's open message or a later refresh.
    QCoreApplication::processEvents();
    RefreshHandlerStatus();
}

void TMAVOMainForm::LaunchActyHandler(const QString& argument)
{
    if (!IsActyHandlerActive()) {
        console::RunProgram(console::actyHandlerCommand(argument));
        ShowFloatMessage(VynActyHandlerFormCaption + QLatin1Char('\r')
                         + QStringLiteral("Launched and minimized to the task bar"));
    }
    QCoreApplication::processEvents();
    RefreshHandlerStatus();
}

void TMAVOMainForm::LaunchEmpHandler()
{
    if (!IsEmpHandlerActive()) {
        console::RunProgram(console::empHandlerCommand());
        ShowFloatMessage(VynEmpHandlerFormCaption + QLatin1Char('\r') + QStringLiteral("Launched"));
    }
    QCoreApplication::processEvents();
    RefreshHandlerStatus();
}

void TMAVOMainForm::launchClick(Handler handler)
{
    if (isActive(handler))
        return;
    switch (handler) {
    case WebHandler:
        LaunchCallHandler();
        break;
    case ActyHandler:
        // Launched from the panel or the menu, the activity handler gets no argument.
        LaunchActyHandler(QString());
        break;
    case EmpHandler:
        LaunchEmpHandler();
        break;
    }
}

void TMAVOMainForm::showClick(Handler handler)
{
    switch (handler) {
    case WebHandler:
        BringCallHandlerWindowToTop();
        break;
    case ActyHandler:
        BringActyHandlerWindowToTop();
        break;
    case EmpHandler:
        BringEmpHandlerWindowToTop();
        break;
    }
}

void TMAVOMainForm::stopOrAbort(Handler handler, bool now)
{
    // Stays 0 when the handler's window is not found. Then nothing is posted, but the notice and
    // the refresh still happen.
    bus::WindowHandle window = 0;
    quint16 message = 0;
    switch (handler) {
    case WebHandler:
        window = GetCallHandlerWinHD();
        message = now ? VYNEndCallHandlerNow : VYNEndCallHandlerWait;
        break;
    case ActyHandler:
        window = GetActyHandlerWinHD();
        message = now ? VYNEndActyHandlerNow : VYNEndActyHandlerWait;
        break;
    case EmpHandler:
        window = GetEmpHandlerWinHD();
        message = now ? VYNEndEmpHandlerNow : VYNEndEmpHandlerWait;
        break;
    }
    if (window != 0)
        console::PostMsgTwice(window, message, handle());
    ShowFloatMessage(caption(handler) + QLatin1Char('\r')
                     + (now ? QStringLiteral("Abort processing") : QStringLiteral("Stop processing")));
    RefreshHandlerStatus();
}

void TMAVOMainForm::stopClick(Handler handler)
{
    stopOrAbort(handler, false);
}

void TMAVOMainForm::abortClick(Handler handler)
{
    // Any answer but Yes posts nothing.
    if (ConfirmAbort())
        return;
    stopOrAbort(handler, true);
}

bool TMAVOMainForm::ConfirmAbort()
{
    ui::Request request;
    request.icon = ui::Icon::Question;
    request.text = QStringLiteral("When you Abort a Handler\rAny task in progress might be terminated\rwithout being "
                                  "completed\rDo you still want to Abort?");
    request.buttons = ui::Yes | ui::No;
    request.parent = this;
    // True for every answer but Yes, and callers return when it is true.
    return ui::ask(request) != ui::Yes;
}

void TMAVOMainForm::ShowFloatMessage(const QString& text)
{
    // The plain text is kept in m_lastNotice. The shown copy is HTML-escaped first, so text such
    // as "A<B" appears as typed, and each '\r' becomes <br>; it stays centred for 1.5 seconds.
    m_lastNotice = text;
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1Char('\r'), QStringLiteral("<br>"));
    asmFloatmessage->showMessage(QStringLiteral("<P align=\"center\">") + html + QStringLiteral("</P>"), 1500);
}

bool TMAVOMainForm::noticeShowing() const
{
    return asmFloatmessage->isVisible();
}

bool TMAVOMainForm::AnyHandlerActive()
{
    // One active handler is enough; Setup, Db Util and closing all refuse while this is true.
    QCoreApplication::processEvents();
    return IsActyHandlerActive() || IsEmpHandlerActive() || IsCallHandlerActive();
}

void TMAVOMainForm::setPicture(Handler handler, bool active)
{
    QLabel* image = panels[handler].image;
    image->clear();
    image->setPixmap(ImageList1.at(active ? 1 : 0));
    // The index is stored as a property because a pixmap cannot be read back as 0 or 1.
    // stateImageIndex reads it and gives -1 before the first refresh.
    image->setProperty("pictureIndex", active ? 1 : 0);
}

void TMAVOMainForm::RefreshHandlerStatus()
{
    QCoreApplication::processEvents();
    const bool acty = IsActyHandlerActive();
    // The activity handler's status is translated through _zS and shows no URL. The other two
    // panels show GLbUrlWeb untranslated.
    panels[ActyHandler].status->setText(acty ? _zS(QStringLiteral("Active")) : _zS(QStringLiteral("InActive")));
    setPicture(ActyHandler, acty);

    const auto urlText = [](bool active) {
        // Active gets 20 blanks and InActive gets 18, so both texts are 26 characters long before
        // "Url: ", and the URL lines up in a fixed-width font.
        return (active ? QStringLiteral("Active") + QString(20, QLatin1Char(' '))
                       : QStringLiteral("InActive") + QString(18, QLatin1Char(' ')))
               + QStringLiteral("Url: ") + GLbUrlWeb;
    };
    const bool emp = IsEmpHandlerActive();
    panels[EmpHandler].status->setText(urlText(emp));
    setPicture(EmpHandler, emp);
    const bool web = IsCallHandlerActive();
    panels[WebHandler].status->setText(urlText(web));
    setPicture(WebHandler, web);
    // SetBtnsAndMenus asks the bus again rather than reusing these results.
    SetBtnsAndMenus();
}

void TMAVOMainForm::SetBtnsAndMenus()
{
    RefreshBtn->setEnabled(true);
    for (int which = 0; which < 3; ++which) {
        HandlerPanel& p = panels[which];
        // Launch is enabled exactly when the handler is inactive, and Show, Stop and Abort exactly
        // when it is active. Each menu item copies its button.
        const bool active = isActive(Handler(which));
        p.launch->setEnabled(!active);
        p.show->setEnabled(active);
        p.stop->setEnabled(active);
        p.abort->setEnabled(active);
        p.launchItem->setEnabled(p.launch->isEnabled());
        p.showItem->setEnabled(p.show->isEnabled());
        p.stopItem->setEnabled(p.stop->isEnabled());
        p.abortItem->setEnabled(p.abort->isEnabled());
    }
    // Exit is enabled only when no handler runs, and Stop All and Abort All exactly when Exit is
    // not. Launch All is not touched here.
    ExitBtn->setEnabled(!AnyHandlerActive());
    StopAllBtn->setEnabled(!ExitBtn->isEnabled());
    AbortAllBtn->setEnabled(!ExitBtn->isEnabled());
    StopAllItem->setEnabled(StopAllBtn->isEnabled());
    AbortAllItem->setEnabled(AbortAllBtn->isEnabled());
    ExitItem->setEnabled(ExitBtn->isEnabled());
    RefreshItem->setEnabled(RefreshBtn->isEnabled());
}

QString TMAVOMainForm::statusText(Handler handler) const
{
    // Reads the panel's current text, as RefreshHandlerStatus last set it.
    return panels[handler].status->text();
}

int TMAVOMainForm::stateImageIndex(Handler handler) const
{
    const QVariant index = panels[handler].image->property("pictureIndex");
    return index.isValid() ? index.toInt() : -1;
}

// ---- the commands of the command bar ----------------------------------------------------------

void TMAVOMainForm::LaunchAllBtnClick()
{
    // All three run without the outer isActive check, since each Launch… checks its own handler. A
    // throw from the web handler's start stops the other two.
    LaunchCallHandler();
    LaunchActyHandler(QString());
    LaunchEmpHandler();
}

void TMAVOMainForm::StopAllBtnClick()
{
    // A single message for all handlers is broadcast to every top-level window, instead of the
    // per-handler messages.
    console::PostMsgTwice(console::allWindows, VYNEndConnectionWait, handle());
    ShowFloatMessage(QStringLiteral("All Handlers Stop processing"));
    RefreshHandlerStatus();
}

void TMAVOMainForm::AbortAllBtnClick()
{
    if (ConfirmAbort())
        return;
    console::PostMsgTwice(console::allWindows, VYNEndConnectionNow, handle());
    ShowFloatMessage(QStringLiteral("All Handlers Abort processing"));
    RefreshHandlerStatus();
}

void TMAVOMainForm::RefreshBtnClick()
{
    ShowFloatMessage(QStringLiteral("All Handlers Refreshing"));
    RefreshHandlerStatus();
}

void TMAVOMainForm::SetupBtnClick()
{
    if (AnyHandlerActive()) {
        ui::showMessage(QStringLiteral("You must stop all Handeler\rbefore proceeding with this operation"));
        return;
    }
    // The status is refreshed whether the dialog ends normally or throws, and the exception still
    // reaches guarded.
    try {
        TfrmMvynCfg dialog(this);
        runDialog(dialog);
    } catch (...) {
        RefreshHandlerStatus();
        throw;
    }
    RefreshHandlerStatus();
}

void TMAVOMainForm::LoginBtnClick()
{
    TfrmPostLogin dialog(this);
    if (runDialog(dialog) == QDialog::Accepted) {
        // The dialog has already written the login when it accepted. This writes it again, and the
        // refresh shows the new URL in the panels.
        WriteLoginToIni();
        RefreshHandlerStatus();
    }
}

void TMAVOMainForm::DatabaseUtilityBtnClick()
{
    if (AnyHandlerActive()) {
        ui::showMessage(QStringLiteral(
            "You must stop all Call handlers and Activity Handeler\rbefore proceeding with this operation"));
        return;
    }
    // Started without waiting; the check above is made only once, at the click.
    console::RunProgram(console::dbUtilityCommand());
}

void TMAVOMainForm::btnCheckForUpdatesClick()
{
    ui::showMessage(QStringLiteral("Function Not Completed as yet"));
}

void TMAVOMainForm::AboutClick()
{
    TAboutBox box(this);
    runDialog(box);
}

// ---- closing ----------------------------------------------------------------------------------

bool TMAVOMainForm::FormCloseQuery()
{
    if (AnyHandlerActive()) {
        ui::showMessage(_zS(QStringLiteral("Please stop all Handlers before exiting.")));
        return false;
    }
    // Reached only when no handler is active.
    RegSaveCompStatus(this, RegPath, objectName());
    // The answer is the Exit button's state from the last SetBtnsAndMenus, not the check just
    // made.
    return ExitBtn->isEnabled();
}

void TMAVOMainForm::closeEvent(QCloseEvent* event)
{
    bool allowed = false;
    // An exception from FormCloseQuery shows an error and leaves allowed false, so the window
    // stays open.
    guarded([&] { allowed = FormCloseQuery(); });
    if (allowed)
        event->accept();
    else
        event->ignore();
}
