// One program on its own: its windows, its records in the bus folder, and messages it posts
// to itself.
#include "tests/support/bus_test_support.h"

#include "platform/bus/bus.h"
#include "platform/bus/window_records.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <memory>

using bus_testing::MessageLog;
using bus_testing::pumpUntil;

namespace {

// Builds the path of a window's record file inside the bus folder.
QString recordPath(bus::WindowHandle handle)
{
    return bus::busFolder() + QLatin1Char('/') + bus::detail::recordFileName(handle);
}

} // namespace

TEST(BusWindows, ApplicationWindowStandsForTheProgram)
{
    // An empty busError is taken as proof that the bus folder was set up; the later tests rely on
    // it.
    ASSERT_EQ(bus::busError(), QString());
    // The name is set before the first call, so the application window's caption comes from it.
    QCoreApplication::setApplicationName(QStringLiteral("Bus Test Program"));
    bus::Window* app = bus::applicationWindow();
    ASSERT_NE(app, nullptr);
    // Repeated calls return the same object: the program has one application window, of class
    // TApplication.
    EXPECT_EQ(app, bus::applicationWindow());
    EXPECT_EQ(app->className(), QStringLiteral("TApplication"));
    EXPECT_EQ(app->caption(), QStringLiteral("Bus Test Program"));
    EXPECT_EQ(bus::findWindow(QStringLiteral("TApplication"), QStringLiteral("Bus Test Program")), app->handle());

    // It follows the application name until the program gives it a caption of its own.
    QCoreApplication::setApplicationName(QStringLiteral("Renamed"));
    // Until a caption is set, the application window's record follows applicationName.
    EXPECT_EQ(bus::findWindow(QStringLiteral("TApplication"), QStringLiteral("Renamed")), app->handle());
    app->setCaption(QStringLiteral("MAVO - Crewlink"));
    QCoreApplication::setApplicationName(QStringLiteral("Renamed Again"));
    EXPECT_EQ(app->caption(), QStringLiteral("MAVO - Crewlink"));
    EXPECT_EQ(bus::findWindow(QStringLiteral("TApplication"), QStringLiteral("MAVO - Crewlink")), app->handle());
    // An empty class matches any class, so a 0 here means no window anywhere took the newer
    // application name.
    EXPECT_EQ(bus::findWindow(QString(), QStringLiteral("Renamed Again")), 0u);
}

TEST(BusWindows, RecordLivesExactlyAsLongAsTheWindow)
{
    auto window =
        std::make_unique<bus::Window>(QStringLiteral("TEmpHandlerMainForm"), QStringLiteral("MAVO - Crewlink"));
    const bus::WindowHandle handle = window->handle();
    ASSERT_NE(handle, 0u);
    // Each window gets a non-zero handle of its own, apart from the application window's.
    EXPECT_NE(handle, bus::applicationWindow()->handle());

    // readRecord parses the record file directly, without going through findWindow.
    const auto read = bus::detail::readRecord(recordPath(handle));
    ASSERT_EQ(read.state, bus::detail::RecordState::Read);
    EXPECT_EQ(read.record.className, QStringLiteral("TEmpHandlerMainForm"));
    EXPECT_EQ(read.record.caption, QStringLiteral("MAVO - Crewlink"));
    EXPECT_EQ(read.record.pid, QCoreApplication::applicationPid());
    // Record files must not be readable by group or others.
    EXPECT_EQ(QFileInfo(recordPath(handle)).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    window->setCaption(QStringLiteral("Remote Vynline System "));
    // setCaption rewrites the record at once, and the trailing space is kept exactly.
    EXPECT_EQ(bus::detail::readRecord(recordPath(handle)).record.caption, QStringLiteral("Remote Vynline System "));

    // The id is registered while the window still exists, so the later postMessage can fail only
    // because the handle is gone.
    const quint16 id = bus::registerMessage(QStringLiteral("KAJ_MAVO_Launch_Pgm_Restore"));
    window.reset();
    // Destroying the window removes its record file; after that, lookup gives 0 and posting
    // returns false.
    EXPECT_FALSE(QFileInfo::exists(recordPath(handle)));
    EXPECT_EQ(bus::findWindow(QStringLiteral("TEmpHandlerMainForm"), QString()), 0u);
    EXPECT_FALSE(bus::postMessage(handle, id));
}

TEST(BusWindows, FindMatchesClassAndCaptionExactlyAndEmptyMatchesAny)
{
    bus::Window first(QStringLiteral("TVYNCallHandlerMainForm"), QStringLiteral("MAVO - ULEX WEB Handler"));
    bus::Window second(QStringLiteral("TVYNActyHandlerMainForm"), QStringLiteral("MAVO - NUV Activity Handler"));
    bus::Window third(QStringLiteral("TVYNActyHandlerMainForm"), QStringLiteral("Other"));
    struct Case {
        QString className;
        QString caption;
        bus::WindowHandle expected;
    };
    // Class and caption must match exactly, with case and trailing spaces counted, while an empty
    // field matches anything. When two windows match, the one created first is returned.
    const Case cases[] = {
        {QStringLiteral("TVYNCallHandlerMainForm"), QStringLiteral("MAVO - ULEX WEB Handler"), first.handle()},
        {QStringLiteral("TVYNActyHandlerMainForm"), QString(), second.handle()}, // the older one
        {QString(), QStringLiteral("Other"), third.handle()},
        {QStringLiteral("tvyncallhandlermainform"), QStringLiteral("MAVO - ULEX WEB Handler"), 0},
        {QStringLiteral("TVYNCallHandlerMainForm"), QStringLiteral("MAVO - ULEX WEB Handler "), 0},
        {QStringLiteral("TNoSuchForm"), QString(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.className + QLatin1Char('|') + c.caption).toStdString());
        EXPECT_EQ(bus::findWindow(c.className, c.caption), c.expected);
    }
    const QList<bus::WindowInfo> all = bus::windows();
    // At least the application window and the three windows made here are listed.
    ASSERT_GE(all.size(), 4);
    // windows() comes back sorted by strictly increasing handle.
    for (qsizetype i = 1; i < all.size(); ++i)
        EXPECT_LT(all.at(i - 1).handle, all.at(i).handle);
}

TEST(BusMessages, OwnPostsAndBroadcastsKeepTheirOrder)
{
    // The log records each delivered message in order, with its target window.
    MessageLog log;
    bus::Window form(QStringLiteral("TEmpHandlerMainForm"), QStringLiteral("MAVO - Crewlink"));
    const quint16 restore = bus::registerMessage(QStringLiteral("KAJ_MAVO_Launch_Pgm_Restore"));
    const quint16 open = bus::registerMessage(QStringLiteral("KAJ_MAVO_Open_Connection"));
    // postMessage accepts 1129 even though it was never registered.
    const quint16 performActivities = 1129; // a private number, not registered

    ASSERT_TRUE(bus::postMessage(form.handle(), performActivities));
    // A broadcast goes to every window of the program; in the expected order the application
    // window gets it first, then the form.
    bus::broadcast(open, 0, qint64(form.handle()));
    ASSERT_TRUE(bus::postMessage(form.handle(), restore, 1, 2));
    ASSERT_TRUE(bus::postMessage(form.handle(), performActivities, 3, 4));
    // Posts are only queued: nothing is delivered until the event loop runs.
    EXPECT_TRUE(log.all().isEmpty()); // nothing runs before events are handled

    ASSERT_TRUE(pumpUntil([&] { return log.all().size() == 5; }));
    const bus::WindowHandle app = bus::applicationWindow()->handle();
    const QList<bus_testing::Received> all = log.all();
    const std::pair<bus::WindowHandle, quint16> expected[] = {{form.handle(), performActivities},
                                                              {app, open},
                                                              {form.handle(), open},
                                                              {form.handle(), restore},
                                                              {form.handle(), performActivities}};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(all.at(i).window, expected[i].first);
        EXPECT_EQ(all.at(i).message.id, expected[i].second);
        // A message posted by the program itself carries the application window's handle as its
        // sender.
        EXPECT_EQ(all.at(i).message.from, app);
    }
    // wParam and lParam arrive exactly as they were posted.
    EXPECT_EQ(all.at(2).message.lParam, qint64(form.handle()));
    EXPECT_EQ(all.at(3).message.wParam, 1);
    EXPECT_EQ(all.at(3).message.lParam, 2);
}

TEST(BusMessages, HookThenHandlerThenSignalForEachMessage)
{
    QStringList seen;
    // The hook is global and sees each message before the window's handler and its messageReceived
    // signal.
    bus::setMessageHook([&](bus::Window*, const bus::Message&) { seen << QStringLiteral("hook"); });
    bus::Window form(QStringLiteral("TForm"), QStringLiteral("Form"));
    form.setHandler([&](const bus::Message&) { seen << QStringLiteral("handler"); });
    QObject::connect(&form, &bus::Window::messageReceived, &form,
                     [&](const bus::Message& message) { seen << QStringLiteral("signal %1").arg(message.wParam); });
    ASSERT_TRUE(bus::postMessage(form.handle(), bus::registerMessage(QStringLiteral("Ping")), 42));
    ASSERT_TRUE(pumpUntil([&] { return seen.size() >= 3; }));
    // The hook captures the local list by reference, so it is cleared before the test leaves.
    bus::setMessageHook({});
    EXPECT_EQ(seen, (QStringList{QStringLiteral("hook"), QStringLiteral("handler"), QStringLiteral("signal 42")}));
}

TEST(BusMessages, HandlerRunsNestedInsideAnotherHandlersWait)
{
    const quint16 outer = bus::registerMessage(QStringLiteral("KAJ_MAVO_End_EmployeeHandler_Wait"));
    const quint16 inner = bus::registerMessage(QStringLiteral("KAJ_MAVO_End_EmployeeHandler_Now"));
    bus::Window form(QStringLiteral("TEmpHandlerMainForm"), QStringLiteral("MAVO - Crewlink"));
    QStringList steps;
    // The outer message's handler pumps events until the inner message has been handled. The inner
    // handler therefore runs nested inside it, and the outer one finishes last.
    form.setHandler([&](const bus::Message& message) {
        if (message.id == outer) {
            steps << QStringLiteral("outer begins");
            // A pumping wait inside a handler, as the programs' long work does.
            pumpUntil([&] { return steps.contains(QStringLiteral("inner")); });
            steps << QStringLiteral("outer ends");
        } else if (message.id == inner) {
            steps << QStringLiteral("inner");
        }
    });
    ASSERT_TRUE(bus::postMessage(form.handle(), outer));
    ASSERT_TRUE(bus::postMessage(form.handle(), inner));
    ASSERT_TRUE(pumpUntil([&] { return steps.contains(QStringLiteral("outer ends")); }));
    EXPECT_EQ(steps,
              (QStringList{QStringLiteral("outer begins"), QStringLiteral("inner"), QStringLiteral("outer ends")}));
}

TEST(BusMessages, WaitInsideAnyEventHandlerGetsMessagesPostedBeforeItBegan)
{
    // A queued call runs a pumping wait; the message it waits for was posted after the call
    // was queued but before the wait began (so it is no fresh event to the event loop then).
    bus::Window form(QStringLiteral("TEmpHandlerMainForm"), QStringLiteral("MAVO - Crewlink"));
    bool handled = false;
    form.setHandler([&](const bus::Message&) { handled = true; });
    bool waitEnded = false;
    bool handledInsideWait = false;
    // The queued lambda runs on the next pass of the event loop. It waits up to 20000
    // milliseconds, and pumpUntil reports whether the condition came true in time.
    QMetaObject::invokeMethod(
        &form,
        [&] {
            handledInsideWait = pumpUntil([&] { return handled; }, 20000);
            waitEnded = true;
        },
        Qt::QueuedConnection);
    // This post comes after the lambda is queued but before its wait starts; the wait must still
    // deliver it.
    ASSERT_TRUE(bus::postMessage(form.handle(), 1129));
    ASSERT_TRUE(pumpUntil([&] { return waitEnded; }));
    EXPECT_TRUE(handledInsideWait);
}

TEST(BusMessages, MessagesForAClosedWindowAreDroppedSafely)
{
    MessageLog log;
    const quint16 id = bus::registerMessage(QStringLiteral("KAJ_MAVO_End_Connection_Now"));
    auto form = std::make_unique<bus::Window>(QStringLiteral("TForm"), QStringLiteral("Closing"));
    const bus::WindowHandle handle = form->handle();
    // The message is queued and the window destroyed before delivery, so it must be dropped.
    ASSERT_TRUE(bus::postMessage(handle, id)); // queued, then the window goes
    form.reset();

    // A window that closes itself from its handler (the usual deleteLater).
    auto* selfClosing = new bus::Window(QStringLiteral("TForm"), QStringLiteral("Self closing"));
    // The handler deletes its own window later, so the second queued message finds the window on
    // its way out or already gone.
    selfClosing->setHandler([selfClosing](const bus::Message&) { selfClosing->deleteLater(); });
    ASSERT_TRUE(bus::postMessage(selfClosing->handle(), id));
    ASSERT_TRUE(bus::postMessage(selfClosing->handle(), id));
    // This marker goes to the application window after the others, so once it arrives every
    // earlier post has been dealt with.
    ASSERT_TRUE(bus::postMessage(bus::applicationWindow()->handle(), id)); // a marker after them

    ASSERT_TRUE(pumpUntil([&] {
        return !log.named(QStringLiteral("KAJ_MAVO_End_Connection_Now")).isEmpty()
               && log.all().last().window == bus::applicationWindow()->handle();
    }));
    // Nothing was delivered to the handle of the destroyed window.
    for (const bus_testing::Received& received : log.all())
        EXPECT_NE(received.window, handle);
    // The deferred delete also removes the window's record, which shows once the event loop has
    // run it.
    EXPECT_TRUE(pumpUntil([] { return bus::findWindow(QString(), QStringLiteral("Self closing")) == 0; }));
}

TEST(BusMessages, UnknownIdsAndHandlesAreRefused)
{
    bus::Window form(QStringLiteral("TForm"), QStringLiteral("Form"));
    // Id 0 is refused.
    EXPECT_FALSE(bus::postMessage(form.handle(), 0));
    // An id never registered in this program is refused, while 1129 is accepted below.
    EXPECT_FALSE(bus::postMessage(form.handle(), 0xFFFE)); // never registered here
    // Handle 0 and a handle that no window has are both refused.
    EXPECT_FALSE(bus::postMessage(0, 1129));
    EXPECT_FALSE(bus::postMessage(0x7FFFFFFFFFFFull, 1129)); // no such window anywhere
    EXPECT_TRUE(bus::postMessage(form.handle(), 1129));
}
