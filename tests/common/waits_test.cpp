#include "common/waits.h"
#include "platform/bus/bus.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QTimer>

namespace {

// Counts the custom events it receives.
class Receiver : public QObject {
public:
    static QEvent::Type type()
    {
        static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
        return registered;
    }
    bool event(QEvent* e) override
    {
        if (e->type() != type())
            return QObject::event(e);
        ++handled;
        if (onEvent)
            onEvent();
        return true;
    }
    void post() { QCoreApplication::postEvent(this, new QEvent(type())); }

    int handled = 0;
    std::function<void()> onEvent;
};

// CPU time of the calling thread only: the program's other threads (the bus, Qt's own) and a
// busy machine must not count against the wait.
qint64 threadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<qint64>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// How often the thread's event loop woke up while `wait` ran.
int wakeUpsDuring(const std::function<void()>& wait)
{
    int wakeUps = 0;
    QObject context;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, &context,
                     [&wakeUps] { ++wakeUps; });
    wait();
    return wakeUps;
}

// With nothing to do, a wait sleeps until its next deadline: it wakes a few times in all, not
// every few milliseconds.
TEST(Waits, WakeOnlyWhenSomethingIsDue)
{
    struct Case {
        const char* name;
        std::function<void()> wait;
        int mostWakeUps;
    };
    const Case cases[] = {
        {"delayMilSecs(300)", [] { delayMilSecs(300); }, 4},
        {"pumpUntil, 300 ms, a look every second", [] { waits::pumpUntil([] { return false; }, 300, 1000); }, 4},
        {"pumpUntil, 300 ms, a look every 100 ms", [] { waits::pumpUntil([] { return false; }, 300, 100); }, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QCoreApplication::processEvents(); // what was queued before
        EXPECT_LE(wakeUpsDuring(c.wait), c.mostWakeUps);
    }
}

TEST(DelayMilSecs, WaitsMoreThanTheTimeAndAtLeastFiveMilliseconds)
{
    struct Case {
        qint32 msecs;
        qint64 atLeastNs;
    };
    for (const Case& c :
         {Case{0, 5000000}, Case{-10, 5000000}, Case{4, 5000000}, Case{5, 5000000}, Case{40, 40000000}}) {
        SCOPED_TRACE(c.msecs);
        QElapsedTimer clock;
        clock.start();
        delayMilSecs(c.msecs);
        EXPECT_GT(clock.nsecsElapsed(), c.atLeastNs);
    }
}

TEST(DelayMilSecs, HandlesPostedEventsWhileWaiting)
{
    Receiver receiver;
    receiver.post();                                                     // waiting before the wait starts
    QTimer::singleShot(10, &receiver, [&receiver] { receiver.post(); }); // arrives during it
    delayMilSecs(150);
    EXPECT_EQ(receiver.handled, 2);
}

TEST(DelayMilSecs, HandlesBusMessagesWhileWaiting)
{
    // Messages posted to the program's window arrive through the bus, not as Qt events.
    const quint16 ping = bus::registerMessage(QStringLiteral("Waits test ping"));
    bus::Window* window = bus::applicationWindow();
    QList<qint64> received;
    QObject context;
    QObject::connect(window, &bus::Window::messageReceived, &context, [&](const bus::Message& m) {
        if (m.id == ping)
            received.append(m.wParam);
    });
    ASSERT_TRUE(bus::postMessage(window->handle(), ping, 1, 0));                              // before the wait
    QTimer::singleShot(0, &context, [&] { bus::postMessage(window->handle(), ping, 2, 0); }); // during it
    delayMilSecs(150);
    EXPECT_EQ(received, (QList<qint64>{1, 2}));
}

TEST(DelayMilSecs, HandlersMayWaitInsideTheWait)
{
    Receiver receiver;
    bool innerDone = false;
    QElapsedTimer clock;
    clock.start();
    qint64 innerEnded = 0;
    receiver.onEvent = [&] {
        delayMilSecs(30); // nested inside the outer wait
        innerDone = true;
        innerEnded = clock.elapsed();
    };
    receiver.post();
    delayMilSecs(10);
    EXPECT_TRUE(innerDone);
    // The outer wait cannot end while the nested one runs; it ends after its own time.
    EXPECT_GE(clock.elapsed(), innerEnded);
    EXPECT_GE(clock.elapsed(), 30);
}

TEST(DelayMilSecs, SleepsInsteadOfSpinning)
{
    const qint64 cpuBefore = threadCpuNanoseconds();
    QElapsedTimer clock;
    clock.start();
    delayMilSecs(200);
    const qint64 wall = clock.nsecsElapsed();
    const qint64 cpu = threadCpuNanoseconds() - cpuBefore;
    // A sleeping wait uses a few milliseconds of its thread's time; a spinning one nearly all
    // of the wall time it is given. The wide margin keeps a loaded machine from failing it.
    EXPECT_LT(cpu, wall / 4) << "cpu " << cpu << " ns over " << wall << " ns";
}

TEST(DelayMilSecs, KeepsWaitingAfterTheProgramWasAskedToQuit)
{
    // A quit ends every running event loop; the wait must still last its time (no hot loop).
    Receiver receiver;
    QCoreApplication::exit(0);
    QElapsedTimer clock;
    clock.start();
    receiver.post();
    delayMilSecs(30);
    EXPECT_GE(clock.elapsed(), 30);
    EXPECT_EQ(receiver.handled, 1);
}

TEST(PumpUntil, EndsWhenTheConditionHolds)
{
    Receiver receiver;
    bool flag = false;
    receiver.onEvent = [&flag] { flag = true; };
    QTimer::singleShot(15, &receiver, [&receiver] { receiver.post(); });
    EXPECT_TRUE(waits::pumpUntil([&flag] { return flag; }, 10000));
    EXPECT_EQ(receiver.handled, 1);

    // No time-out at all.
    flag = false;
    QTimer::singleShot(5, &receiver, [&receiver] { receiver.post(); });
    EXPECT_TRUE(waits::pumpUntil([&flag] { return flag; }, -1));

    // A condition that holds already is not waited for.
    int checks = 0;
    EXPECT_TRUE(waits::pumpUntil([&checks] { return ++checks > 0; }, 0));
    EXPECT_EQ(checks, 1);
}

TEST(PumpUntil, TimesOutAndReportsIt)
{
    Receiver receiver;
    receiver.post();
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(waits::pumpUntil([] { return false; }, 40));
    EXPECT_GE(clock.elapsed(), 40);
    EXPECT_EQ(receiver.handled, 1);
}

TEST(PumpUntil, NoticesConditionsThatChangeWithoutAnEvent)
{
    // The condition becomes true by the clock alone; the periodic wake-up sees it.
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(waits::pumpUntil([&clock] { return clock.elapsed() >= 25; }, 10000, 5));
}

} // namespace
