// The console's main window in-process, offscreen, with handler windows played on the bus by
// the test itself: states, commands, messages and refusals.
#include "common/layout_keys.h"
#include "common/waits.h"
#include "console/handler_control.h"
#include "console/main_form.h"
#include "console/main_form_layout.h"
#include "platform/registry/registry.h"
#include "settings/glb/database_setup.h"
#include "settings/glb/files.h"
#include "settings/glb/setup.h"
#include "settings/glb/ulex_login.h"
#include "settings/startup.h"
#include "tests/console/console_fixture.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include <algorithm>
#include <memory>

namespace {

using Handler = TMAVOMainForm::Handler;

// A handler's window, played by the test: it keeps every message it receives.
class FakeHandlerWindow {
public:
    // Creates a bus window with the class name and caption that the console looks for. Every
    // message it receives is kept in arrival order, for names() and for the waits.
    FakeHandlerWindow(const char* className, const QString& caption)
        : m_window(std::make_unique<bus::Window>(QString::fromLatin1(className), caption))
    {
        m_window->setHandler([this](const bus::Message& message) { received.append(message); });
    }
    bus::WindowHandle handle() const { return m_window->handle(); }
    // Maps each message id to its registered name. A message posted twice therefore shows as two
    // equal entries.
    QStringList names() const
    {
        QStringList list;
        for (const bus::Message& message : received)
            list << bus::messageName(message.id);
        return list;
    }
    QList<bus::Message> received;

private:
    // Destroying this object destroys the bus window, so clearing or erasing m_handlers is how a
    // test makes a handler end.
    std::unique_ptr<bus::Window> m_window;
};

class MainFormTest : public ConsoleFixture {
protected:
    void SetUp() override
    {
        ConsoleFixture::SetUp();
        // Handler identities and message registration are set up before any form exists, because
        // the form and the fake windows both use them.
        settings::setHandlerIdentities();
        settings::registerHandlerMessages();
        // Resets state that lives beyond a single form, such as the once-per-run first activation,
        // so that each test starts as a fresh run.
        console::resetMainFormUnit();
        // This is the URL that activeUrl and inactiveUrl expect in the status texts.
        GLbUrlWeb = QStringLiteral("http://ulex.test:8080");
        // Auto-run stays off so that makeForm launches nothing; the auto-run test turns it on.
        GlbAutoRunHandlersEnabled = false;
        // Points at an existing folder so that first activation finds the database and shows no
        // warning; the first-activation test points it elsewhere.
        FirstCompanyDBPath = host + QLatin1Char('/');
        GlbIsAltDatabaseEnabled = false;
        QuitSystem = false; // a second window of an earlier case sets it
    }

    void TearDown() override
    {
        // An empty runner restores the default, so a counting runner from one test does not reach
        // the next.
        TMAVOMainForm::setDialogRunner({});
        m_handlers.clear();
    }

    std::unique_ptr<TMAVOMainForm> makeForm()
    {
        auto form = std::make_unique<TMAVOMainForm>();
        form->show();
        // The predicate is never true, so this simply runs the event loop for the full 50 ms and
        // lets the window finish showing and activating.
        waits::pumpUntil([] { return false; }, 50);
        return form;
    }

    // The returned reference stays valid until its element is cleared or erased, because the
    // vector holds unique_ptrs and the windows do not move when the vector grows.
    FakeHandlerWindow& run(Handler handler)
    {
        switch (handler) {
        case TMAVOMainForm::WebHandler:
            m_handlers.push_back(
                std::make_unique<FakeHandlerWindow>(VynCallHandlerFormClassName, VynCallHandlerFormCaption));
            break;
        case TMAVOMainForm::ActyHandler:
            m_handlers.push_back(
                std::make_unique<FakeHandlerWindow>(VynActyHandlerFormClassName, VynActyHandlerFormCaption));
            break;
        case TMAVOMainForm::EmpHandler:
            m_handlers.push_back(
                std::make_unique<FakeHandlerWindow>(VynEmpHandlerFormClassName, VynEmpHandlerFormCaption));
            break;
        }
        return *m_handlers.back();
    }

    std::vector<std::unique_ptr<FakeHandlerWindow>> m_handlers;
};

// Double-clicks the middle of the widget. sendEvent delivers the click at once, so its effect has
// happened when this returns.
void doubleClick(QWidget* widget)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QMouseEvent event(QEvent::MouseButtonDblClick, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

const QString abortQuestion = QStringLiteral("When you Abort a Handler\rAny task in progress might be "
                                             "terminated\rwithout being completed\rDo you still want to Abort?");
// The spaces between the state and "Url:" are part of the expected text, so they must match the
// form's formatting exactly.
const QString activeUrl = QStringLiteral("Active                    Url: http://ulex.test:8080");
const QString inactiveUrl = QStringLiteral("InActive                  Url: http://ulex.test:8080");

TEST_F(MainFormTest, TheWindowAsItOpens)
{
    auto form = makeForm();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Remote Vynline System "));
    // The handle is nonzero and findWindow finds it by class name and caption, trailing space
    // included. That is how another console or a handler reaches this one.
    EXPECT_NE(form->handle(), 0u);
    EXPECT_EQ(bus::findWindow(QStringLiteral("TMAVOMainForm"), QStringLiteral("Remote Vynline System ")),
              form->handle());
    EXPECT_FALSE(QuitSystem);
    EXPECT_FALSE(form->btnCheckForUpdates->isVisible());
    EXPECT_EQ(form->size(), QSize(console::mainFormLayout::width, console::mainFormLayout::height));
    // The controls stand where the layout says (people and tests click there).
    namespace geometry = console::mainFormLayout;
    EXPECT_EQ(form->ExitBtn->geometry(), geometry::commandButton(geometry::Exit));
    EXPECT_EQ(form->panels[Handler::EmpHandler].launch->mapTo(form.get(), QPoint(0, 0)),
              geometry::inPanel(geometry::EmpPanel, geometry::panelButton(geometry::Launch)).topLeft());
    EXPECT_EQ(form->panels[Handler::WebHandler].image->mapTo(form.get(), QPoint(0, 0)),
              geometry::inPanel(geometry::WebPanel, geometry::stateImage).topLeft());
    EXPECT_EQ(form->panels[Handler::ActyHandler].status->text(), QStringLiteral("InActive"));

    // The button is hidden but still works: clicking it shows the placeholder message.
    form->btnCheckForUpdates->click();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Function Not Completed as yet")});
}

TEST_F(MainFormTest, ButtonsMenusAndTextsFollowWhichHandlerWindowsExist)
{
    struct Case {
        const char* what;
        std::vector<Handler> running;
        QString web, acty, emp;
    };
    const Case cases[] = {
        {"none", {}, inactiveUrl, QStringLiteral("InActive"), inactiveUrl},
        {"web handler", {Handler::WebHandler}, activeUrl, QStringLiteral("InActive"), inactiveUrl},
        {"activity handler", {Handler::ActyHandler}, inactiveUrl, QStringLiteral("Active"), inactiveUrl},
        {"Teamlink", {Handler::EmpHandler}, inactiveUrl, QStringLiteral("InActive"), activeUrl},
        {"all three",
         {Handler::WebHandler, Handler::ActyHandler, Handler::EmpHandler},
         activeUrl,
         QStringLiteral("Active"),
         activeUrl},
    };
    auto form = makeForm();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_handlers.clear();
        for (Handler handler : c.running)
            run(handler);
        form->RefreshHandlerStatus();

        EXPECT_EQ(form->statusText(Handler::WebHandler), c.web);
        EXPECT_EQ(form->statusText(Handler::ActyHandler), c.acty);
        EXPECT_EQ(form->statusText(Handler::EmpHandler), c.emp);
        // which runs from 0 to 2 and is cast to Handler, and panels is indexed the same way, so
        // the three handlers must take the values 0, 1 and 2.
        for (int which = 0; which < 3; ++which) {
            const bool active = std::find(c.running.begin(), c.running.end(), Handler(which)) != c.running.end();
            const TMAVOMainForm::HandlerPanel& p = form->panels[which];
            // Index 1 means active and 0 inactive. Launch is enabled exactly when the others are
            // not, on the buttons and the menu items alike.
            EXPECT_EQ(form->stateImageIndex(Handler(which)), active ? 1 : 0) << which;
            EXPECT_EQ(p.launch->isEnabled(), !active) << which;
            EXPECT_EQ(p.show->isEnabled(), active) << which;
            EXPECT_EQ(p.stop->isEnabled(), active) << which;
            EXPECT_EQ(p.abort->isEnabled(), active) << which;
            EXPECT_EQ(p.launchItem->isEnabled(), !active) << which;
            EXPECT_EQ(p.showItem->isEnabled(), active) << which;
            EXPECT_EQ(p.stopItem->isEnabled(), active) << which;
            EXPECT_EQ(p.abortItem->isEnabled(), active) << which;
        }
        const bool any = !c.running.empty();
        // Exit is offered only when no handler runs, and Stop All and Abort All only when at least
        // one runs.
        EXPECT_EQ(form->ExitBtn->isEnabled(), !any);
        EXPECT_EQ(form->ExitItem->isEnabled(), !any);
        EXPECT_EQ(form->StopAllBtn->isEnabled(), any);
        EXPECT_EQ(form->AbortAllBtn->isEnabled(), any);
        EXPECT_EQ(form->StopAllItem->isEnabled(), any);
        EXPECT_EQ(form->AbortAllItem->isEnabled(), any);
        for (QPushButton* always :
             {form->LaunchAllBtn, form->RefreshBtn, form->SetupBtn, form->LoginBtn, form->DatabaseUtilityBtn})
            EXPECT_TRUE(always->isEnabled()) << always->objectName().toStdString();
        EXPECT_TRUE(form->RefreshItem->isEnabled());
    }
}

TEST_F(MainFormTest, StopAndAbortPostTheEndMessageTwiceWithTheConsolesHandle)
{
    struct Case {
        const char* what;
        Handler handler;
        bool abort;
        QString message;
        QString notice;
        QStringList questions;
    };
    const Case cases[] = {
        {"stop web",
         Handler::WebHandler,
         false,
         "KAJ_MAVO_End_CallHandler_Wait",
         "MAVO - ULEX WEB Handler\rStop processing",
         {}},
        {"abort web",
         Handler::WebHandler,
         true,
         "KAJ_MAVO_End_CallHandler_Now",
         "MAVO - ULEX WEB Handler\rAbort processing",
         {abortQuestion}},
        {"stop activity",
         Handler::ActyHandler,
         false,
         "KAJ_MAVO_End_ActyHandler_Wait",
         "MAVO - NUV Activity Handler\rStop processing",
         {}},
        {"abort activity",
         Handler::ActyHandler,
         true,
         "KAJ_MAVO_End_ActyHandler_Now",
         "MAVO - NUV Activity Handler\rAbort processing",
         {abortQuestion}},
        {"stop Teamlink",
         Handler::EmpHandler,
         false,
         "KAJ_MAVO_End_EmployeeHandler_Wait",
         "MAVO - Crewlink\rStop processing",
         {}},
        {"abort Teamlink",
         Handler::EmpHandler,
         true,
         "KAJ_MAVO_End_EmployeeHandler_Now",
         "MAVO - Crewlink\rAbort processing",
         {abortQuestion}},
    };
    auto form = makeForm();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_handlers.clear();
        FakeHandlerWindow& handler = run(c.handler);
        form->RefreshHandlerStatus();
        ui::Script script;
        // The Yes answer is used only by the abort cases, which ask abortQuestion first. Stop asks
        // nothing, so script.texts() stays empty there.
        script.answer(ui::Yes);
        QPushButton* button = c.abort ? form->panels[c.handler].abort : form->panels[c.handler].stop;
        button->click();
        // Waits up to 5 s for both messages to arrive. Each stop or abort posts its end message
        // twice.
        waits::pumpUntil([&] { return handler.received.size() >= 2; }, 5000);

        EXPECT_EQ(handler.names(), (QStringList{c.message, c.message}));
        for (const bus::Message& message : handler.received) {
            // wParam is always 0 and lParam carries the console's handle, so a handler can tell
            // which window asked.
            EXPECT_EQ(message.wParam, 0);
            EXPECT_EQ(message.lParam, qint64(form->handle()));
        }
        EXPECT_EQ(form->lastNotice(), c.notice);
        EXPECT_TRUE(form->noticeShowing());
        EXPECT_EQ(script.texts(), c.questions);
    }
}

TEST_F(MainFormTest, StopAndAbortOfAHandlerGoneSinceTheLastRefreshStillNotifyAndRefresh)
{
    auto form = makeForm();
    for (const bool abort : {false, true}) {
        SCOPED_TRACE(abort ? "abort" : "stop");
        run(Handler::EmpHandler);
        form->RefreshHandlerStatus();
        ASSERT_TRUE(form->panels[Handler::EmpHandler].stop->isEnabled());
        // Refreshing is deliberately left out here: the click itself must still show the notice,
        // and then refresh, disabling Stop and enabling Exit.
        m_handlers.clear(); // Teamlink ended; the panel still offers Stop and Abort
        ui::Script script;
        script.answer(ui::Yes);
        (abort ? form->panels[Handler::EmpHandler].abort : form->panels[Handler::EmpHandler].stop)->click();
        EXPECT_EQ(form->lastNotice(), abort ? QStringLiteral("MAVO - Crewlink\rAbort processing")
                                            : QStringLiteral("MAVO - Crewlink\rStop processing"));
        EXPECT_EQ(form->statusText(Handler::EmpHandler), inactiveUrl);
        EXPECT_FALSE(form->panels[Handler::EmpHandler].stop->isEnabled());
        EXPECT_TRUE(form->ExitBtn->isEnabled());
    }
}

TEST_F(MainFormTest, WithoutAUrlTheStatusTextsEndInUrl)
{
    GLbUrlWeb.clear();
    auto form = makeForm();
    run(Handler::WebHandler);
    form->RefreshHandlerStatus();
    // With an empty URL nothing follows "Url: ".
    EXPECT_EQ(form->statusText(Handler::WebHandler), QStringLiteral("Active                    Url: "));
    EXPECT_EQ(form->statusText(Handler::EmpHandler), QStringLiteral("InActive                  Url: "));
}

TEST_F(MainFormTest, AbortAnsweredNoPostsNothingShowsNothingAndRefreshesNothing)
{
    auto form = makeForm();
    FakeHandlerWindow& teamlink = run(Handler::EmpHandler);
    FakeHandlerWindow& other = run(Handler::ActyHandler);
    form->RefreshHandlerStatus();
    // pop_back destroys the activity handler's window. Its status still reads "Active" afterward,
    // which shows that answering No left the form unrefreshed.
    m_handlers.pop_back(); // the activity handler goes; only a refresh would show it
    ui::Script script;
    // One No for the panel's Abort and one for Abort All. Both questions must be asked and both
    // refusals honoured.
    script.answer(ui::No);
    script.answer(ui::No);
    form->panels[Handler::EmpHandler].abort->click();
    form->AbortAllBtn->click();
    // Runs the event loop for the full 700 ms, so that a message posted late would still be
    // counted.
    waits::pumpUntil([] { return false; }, 700);
    EXPECT_EQ(script.texts(), (QStringList{abortQuestion, abortQuestion}));
    EXPECT_TRUE(teamlink.received.isEmpty());
    EXPECT_TRUE(form->lastNotice().isEmpty());
    EXPECT_EQ(form->statusText(Handler::ActyHandler), QStringLiteral("Active"));
    (void)other;
}

TEST_F(MainFormTest, StopAllAndAbortAllBroadcastTwiceEvenWhenNoHandlerIsLeft)
{
    struct Case {
        const char* what;
        // A pointer to a member, so one table can drive both the Stop All and the Abort All
        // button.
        QPushButton* TMAVOMainForm::*button;
        QString message;
        QString notice;
    };
    const Case cases[] = {
        {"stop all", &TMAVOMainForm::StopAllBtn, "KAJ_MAVO_End_Connection_Wait", "All Handlers Stop processing"},
        {"abort all", &TMAVOMainForm::AbortAllBtn, "KAJ_MAVO_End_Connection_Now", "All Handlers Abort processing"},
    };
    auto form = makeForm();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_handlers.clear();
        run(Handler::EmpHandler);
        form->RefreshHandlerStatus();
        ASSERT_TRUE((form.get()->*c.button)->isEnabled());
        // Only the bystander window remains. The broadcast must still go out twice, and the
        // refresh that follows disables Stop All and Abort All.
        m_handlers.clear(); // the handler ended since the last refresh
        // Any program's window hears a broadcast.
        FakeHandlerWindow bystander("TSomeOtherWindow", QStringLiteral("Bystander"));
        ui::Script script;
        script.answer(ui::Yes);
        (form.get()->*c.button)->click();
        waits::pumpUntil([&] { return bystander.received.size() >= 2; }, 5000);
        EXPECT_EQ(bystander.names(), (QStringList{c.message, c.message}));
        EXPECT_EQ(bystander.received.value(0).lParam, qint64(form->handle()));
        EXPECT_EQ(form->lastNotice(), c.notice);
        EXPECT_FALSE(form->StopAllBtn->isEnabled());
        EXPECT_FALSE(form->AbortAllBtn->isEnabled());
        EXPECT_TRUE(form->ExitBtn->isEnabled());
    }
}

TEST_F(MainFormTest, ShowBringsTheHandlerToTheFrontTwice)
{
    auto form = makeForm();
    FakeHandlerWindow& web = run(Handler::WebHandler);
    form->RefreshHandlerStatus();
    form->panels[Handler::WebHandler].show->click();
    waits::pumpUntil([&] { return web.received.size() >= 2; }, 5000);
    // Show posts the restore message twice with lParam 0 and shows no notice.
    EXPECT_EQ(web.names(), (QStringList{"KAJ_MAVO_Launch_Pgm_Restore", "KAJ_MAVO_Launch_Pgm_Restore"}));
    EXPECT_EQ(web.received.value(0).lParam, 0);
    EXPECT_TRUE(form->lastNotice().isEmpty());
}

TEST_F(MainFormTest, WhileAHandlerRunsSetupDbUtilAndExitAreRefused)
{
    // The layout key is deleted first, so that finding it at the end proves closing saved the
    // layout.
    RegPath = QStringLiteral(R"(Software\KAJ\MAVO\ControlPanel\FormInfo\V2016.003)");
    const QString layoutKey = RegPath + QStringLiteral(R"(\MAVOMainForm)");
    registry::Registry().deleteKey(layoutKey);
    auto form = makeForm();
    run(Handler::ActyHandler);
    form->RefreshHandlerStatus();
    int dialogsRun = 0;
    // Counts the modal dialogs the form would run and rejects each one, so no dialog blocks the
    // test.
    TMAVOMainForm::setDialogRunner([&](QDialog&) {
        ++dialogsRun;
        return int(QDialog::Rejected);
    });

    form->SetupBtn->click();
    form->DatabaseUtilityBtn->click();
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    // The three refusals come in click order: Setup, the database utility, then close. None opened
    // a dialog or saved the layout.
    EXPECT_EQ(
        dialogs.texts(),
        (QStringList{"You must stop all Handeler\rbefore proceeding with this operation",
                     "You must stop all Call handlers and Activity Handeler\rbefore proceeding with this operation",
                     "Please stop all Handlers before exiting."}));
    EXPECT_EQ(dialogsRun, 0);
    // The test takes the absence of this log file as the sign that Dbmender was not started.
    EXPECT_FALSE(QFile::exists(GlbExePath + QStringLiteral("Dbmender.messages.log")));
    EXPECT_FALSE(registry::Registry().keyExists(layoutKey));

    // Login is never refused.
    form->LoginBtn->click();
    EXPECT_EQ(dialogsRun, 1);

    // Once the handler has gone: Setup opens, and the window closes.
    m_handlers.clear();
    // Setup is clicked before any refresh, so its check looks at the handler windows that exist
    // now, not at the panels' last state.
    form->SetupBtn->click();
    EXPECT_EQ(dialogsRun, 2);
    // A refresh comes first, so that close sees no handler running.
    form->RefreshHandlerStatus();
    EXPECT_TRUE(form->close());
    // Closing saved the window's layout.
    EXPECT_TRUE(registry::Registry().keyExists(layoutKey));
}

TEST_F(MainFormTest, OpenAndCloseNoticesRefreshTheStatesButTheWebHandlersOwnDoNot)
{
    auto form = makeForm();
    form->RefreshHandlerStatus();
    struct Case {
        const char* what;
        Handler handler;
        const char* notice;
        bool refreshes;
    };
    const Case cases[] = {
        {"open connection", Handler::EmpHandler, "KAJ_MAVO_Open_Connection", true},
        {"Teamlink's open notice", Handler::EmpHandler, "KAJ_MAVO_Open_EmployeeHandler", true},
        {"activity handler's open notice", Handler::ActyHandler, "KAJ_MAVO_Open_ActyHandler", true},
        {"web handler's open notice", Handler::WebHandler, "KAJ_MAVO_Open_CallHandler", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_handlers.clear();
        form->RefreshHandlerStatus();
        // The form is hidden first, so that isVisible() afterward shows whether the notice brought
        // it back.
        form->hide();
        FakeHandlerWindow& handler = run(c.handler);
        // Broadcast to every window, with the handler's handle as lParam. A refresh then finds the
        // new window and sets its image to 1.
        bus::broadcast(bus::registerMessage(QString::fromLatin1(c.notice)), 0, qint64(handler.handle()));
        waits::pumpUntil([] { return false; }, 200);
        EXPECT_EQ(form->stateImageIndex(c.handler), c.refreshes ? 1 : 0);
        // A notice it watches brings the console back.
        EXPECT_EQ(form->isVisible(), c.refreshes);
        form->show();
    }
    // The web handler's close notice leaves its state as the last refresh found it.
    m_handlers.clear();
    run(Handler::WebHandler);
    run(Handler::EmpHandler);
    form->RefreshHandlerStatus();
    // The first element is the web handler's window, because it was run first. Its close notice
    // must leave the image at 1 even though the window is gone.
    m_handlers.erase(m_handlers.begin());
    bus::broadcast(VYNCloseCallHandler, 0, 0);
    waits::pumpUntil([] { return false; }, 200);
    EXPECT_EQ(form->stateImageIndex(Handler::WebHandler), 1);
    // Teamlink's close notice, after its window has gone, refreshes all three.
    m_handlers.clear();
    // Both windows are now gone. The Emp handler's close notice refreshes everything, so the web
    // handler's image finally drops to 0.
    bus::broadcast(VYNCloseEmpHandler, 0, 0);
    waits::pumpUntil([] { return false; }, 200);
    EXPECT_EQ(form->statusText(Handler::EmpHandler), inactiveUrl);
    EXPECT_EQ(form->stateImageIndex(Handler::WebHandler), 0);
}

TEST_F(MainFormTest, ARestoreBringsTheConsoleBack)
{
    auto form = makeForm();
    form->hide();
    ASSERT_TRUE(bus::postMessage(form->handle(), VYNRestore, 0, 0));
    waits::pumpUntil([&] { return form->isVisible(); }, 2000);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(MainFormTest, ASecondConsoleHandsOverToTheFirst)
{
    // Plays a console already running, with the same class name and caption the real one uses.
    FakeHandlerWindow first("TMAVOMainForm", QStringLiteral("Remote Vynline System "));
    const bool saved = QuitSystem;
    // The second form finds the first window, posts it the restore message once and sets
    // QuitSystem. It gets no handle, and its caption lacks the trailing space, so findWindow does
    // not find it in place of the first.
    TMAVOMainForm second;
    waits::pumpUntil([&] { return !first.received.isEmpty(); }, 2000);
    EXPECT_TRUE(QuitSystem);
    EXPECT_EQ(second.handle(), 0u);
    EXPECT_EQ(second.windowTitle(), QStringLiteral("Remote Vynline System"));
    EXPECT_EQ(first.names(), QStringList{"KAJ_MAVO_Launch_Pgm_Restore"});
    // QuitSystem is restored so later tests start with it cleared; SetUp clears it as well.
    QuitSystem = saved;
}

TEST_F(MainFormTest, LaunchStartsTheProgramsFromTheConsolesFolder)
{
    struct Case {
        const char* what;
        QString url;
        // Each command is built from GLbUrlWeb when it is called, so the URL is set just before
        // calling it.
        std::function<console::ProgramCommand()> command;
        QString program;
        QStringList arguments;
    };
    const Case cases[] = {
        {"web handler", "http://u", console::callHandlerCommand, "VynCaHn", {}},
        {"activity handler", "http://u", [] { return console::actyHandlerCommand(QString()); }, "NuvAvHn", {}},
        {"Teamlink with the URL as one argument",
         "http://ulex host/x",
         console::empHandlerCommand,
         "Teamlink",
         {"http://ulex host/x"}},
        {"Teamlink without a URL", "", console::empHandlerCommand, "Teamlink", {}},
        {"Dbmender", "http://u", console::dbUtilityCommand, "Dbmender", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GLbUrlWeb = c.url;
        const console::ProgramCommand command = c.command();
        EXPECT_EQ(command.program, GlbExePath + c.program);
        EXPECT_EQ(command.arguments, c.arguments);
    }
}

TEST_F(MainFormTest, AMissingHandlerProgramShowsTheLaunchErrorAndLaunchAllStopsThere)
{
    // Only the activity handler is installed; the web handler, first in Launch All, is not.
    const QString standIn = testing_support::helperProgram(QStringLiteral("standin_handler"));
    // Only NuvAvHn is present, copied from a helper program. Launch All starts with VynCaHn, fails
    // there and stops, so NuvAvHn is never started and writes no log.
    ASSERT_TRUE(QFile::copy(standIn, GlbExePath + QStringLiteral("NuvAvHn")));
    auto form = makeForm();
    form->LaunchAllBtn->click();
    // Exactly one error is shown, and it names the missing program's full path. No notice is
    // shown.
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts().value(0).startsWith(QStringLiteral("Program Chaining Error :")))
        << dialogs.texts().value(0).toStdString();
    EXPECT_TRUE(dialogs.texts().value(0).contains(GlbExePath + QStringLiteral("VynCaHn")));
    EXPECT_TRUE(form->lastNotice().isEmpty());
    waits::pumpUntil([] { return false; }, 300);
    EXPECT_FALSE(QFile::exists(GlbExePath + QStringLiteral("NuvAvHn.messages.log")));
    EXPECT_TRUE(form->isVisible());
}

TEST_F(MainFormTest, MenuItemsAndDoubleClicksRunTheSameCommands)
{
    auto form = makeForm();
    FakeHandlerWindow& teamlink = run(Handler::EmpHandler);
    // The Refresh menu item refreshes and shows its notice, and the Stop item posts the same pair
    // of messages as the Stop button.
    form->RefreshItem->trigger();
    EXPECT_EQ(form->lastNotice(), QStringLiteral("All Handlers Refreshing"));
    EXPECT_EQ(form->statusText(Handler::EmpHandler), activeUrl);

    form->panels[Handler::EmpHandler].stopItem->trigger();
    waits::pumpUntil([&] { return teamlink.received.size() >= 2; }, 5000);
    EXPECT_EQ(teamlink.names(),
              (QStringList{"KAJ_MAVO_End_EmployeeHandler_Wait", "KAJ_MAVO_End_EmployeeHandler_Wait"}));
    EXPECT_EQ(form->lastNotice(), QStringLiteral("MAVO - Crewlink\rStop processing"));

    // A double-click on a name or status panel launches that handler (here: a program that is
    // not installed, so the launch error shows).
    m_handlers.clear();
    form->RefreshHandlerStatus();
    doubleClick(form->panels[Handler::EmpHandler].status);
    doubleClick(form->panels[Handler::WebHandler].name);
    ASSERT_EQ(dialogs.texts().size(), 2);
    // For the Emp handler the error quotes the program path and the URL joined by a space. The web
    // handler's launch has no argument.
    EXPECT_TRUE(dialogs.texts().value(0).contains(GlbExePath + QStringLiteral("Teamlink http://ulex.test:8080")))
        << dialogs.texts().value(0).toStdString();
    EXPECT_TRUE(dialogs.texts().value(1).contains(GlbExePath + QStringLiteral("VynCaHn")))
        << dialogs.texts().value(1).toStdString();
}

TEST_F(MainFormTest, FirstActivationRunsOnceAndWarnsAboutAMissingDatabaseFolder)
{
    FirstCompanyDBPath = root + QStringLiteral("/no-such-host/");
    auto form = makeForm();
    // The database folder does not exist, so first activation warns once, and it does so without
    // marking any handler as running.
    waits::pumpUntil([&] { return !dialogs.texts().isEmpty(); }, 2000);
    EXPECT_EQ(dialogs.texts(), QStringList{"Employee database not found, check settings in MAVO setup"});
    EXPECT_TRUE(form->ExitBtn->isEnabled());
    EXPECT_FALSE(form->StopAllBtn->isEnabled());
    EXPECT_EQ(form->stateImageIndex(Handler::ActyHandler), 0);

    // Shown again (after a modal dialog, or a second window in the same run): nothing more.
    form->hide();
    form->show();
    // Showing the form again and opening another form add no message, because first activation
    // runs once per run.
    auto another = makeForm();
    waits::pumpUntil([] { return false; }, 200);
    EXPECT_EQ(dialogs.texts().size(), 1);
}

TEST_F(MainFormTest, AutoRunBeginsWithTeamlinkAndStopsAtTheFirstLaunchError)
{
    // No handler program is installed. Auto-run begins with the Emp handler, and its launch error
    // ends the run.
    GlbAutoRunHandlersEnabled = true;
    // None is installed: the first launch error (Teamlink's) ends the auto-run.
    auto form = makeForm();
    waits::pumpUntil([&] { return !dialogs.texts().isEmpty(); }, 2000);
    // The extra 200 ms gives any later launch time to add a second message; none may appear.
    waits::pumpUntil([] { return false; }, 200);
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts().value(0).contains(GlbExePath + QStringLiteral("Teamlink")))
        << dialogs.texts().value(0).toStdString();
}

} // namespace

// On a screen of 1024x768 the whole window, with a title bar and borders, has room; Tab goes
// through its buttons as they are read: row by row, each row from the left.
TEST_F(MainFormTest, TheWindowFitsASmallScreenAndTabFollowsItsRows)
{
    namespace geometry = console::mainFormLayout;
    const QSize frame(16, 40); // a window manager's title bar and borders
    // 1024 - 16 leaves 1008 for the width and 768 - 40 leaves 728 for the height, so the layout
    // must fit within those numbers.
    EXPECT_LE(geometry::width + frame.width(), 1024);
    EXPECT_LE(geometry::height + frame.height(), 768);

    auto form = makeForm();
    std::vector<Handler> all = {Handler::WebHandler, Handler::ActyHandler, Handler::EmpHandler};
    for (const Handler handler : all)
        run(handler);
    form->RefreshHandlerStatus(); // every button enabled but Launch and Exit

    // A tab stop here is a visible, enabled widget that takes Tab focus and passes focus to no
    // proxy.
    QList<QWidget*> stops;
    for (QWidget* widget : form->findChildren<QWidget*>()) {
        if ((widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy() && widget->isVisible()
            && widget->isEnabled())
            stops << widget;
    }
    // The lower bound makes sure the filter found the buttons, so the order check below compares a
    // real list.
    ASSERT_GE(stops.size(), 15);
    for (const QWidget* widget : std::as_const(stops))
        EXPECT_TRUE(form->rect().contains(QRect(widget->mapTo(form.get(), QPoint()), widget->size())))
            << widget->objectName().toStdString();
    // Returns (y, x), so the sort goes row by row and, within a row, from the left. For example,
    // two buttons at y 10 with x 120 and x 5 sort as x 5 first. stable_sort keeps findChildren's
    // order for widgets at the same spot.
    const auto place = [&form](const QWidget* widget) {
        const QPoint at = widget->mapTo(form.get(), QPoint());
        return std::pair(at.y(), at.x());
    };
    std::stable_sort(stops.begin(), stops.end(), [&](QWidget* a, QWidget* b) { return place(a) < place(b); });

    // Starts at the first stop and sends Tab to whichever widget has focus, once for each
    // remaining stop. The order met must equal the reading order.
    stops.first()->setFocus(Qt::TabFocusReason);
    QStringList met{form->focusWidget()->objectName()};
    for (qsizetype step = 1; step < stops.size(); ++step) {
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QCoreApplication::sendEvent(form->focusWidget(), &tab);
        met << form->focusWidget()->objectName();
    }
    QStringList read;
    for (const QWidget* widget : std::as_const(stops))
        read << widget->objectName();
    EXPECT_EQ(met, read);
}
