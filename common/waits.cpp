#include "common/waits.h"

#include "platform/tables/session.h"

#include <algorithm>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

namespace {

// One round: handles what is pending, or sleeps until an event arrives. The timer that the
// caller keeps running is such an event, so no round sleeps longer than its interval.
void handleOrSleep()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

bool haveEventLoop()
{
    return QCoreApplication::instance() != nullptr && QAbstractEventDispatcher::instance() != nullptr;
}

} // namespace

void delayMilSecs(qint32 msecs)
{
    // Nothing this program reads stays held while it waits (another program may want to write).
    tb::endReadScopes();
    if (msecs < 5)
        msecs = 5;
    const qint64 limitNs = static_cast<qint64>(msecs) * 1000000;
    QElapsedTimer clock;
    clock.start();
    if (!haveEventLoop()) {
        QThread::usleep(static_cast<unsigned long>(msecs) * 1000 + 1000);
        return;
    }
    // Sleeps until the time is up or an event arrives; after an event the timer runs on. Each
    // round handles what is pending first, so events already queued are handled even by a wait
    // that is late.
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.setSingleShot(true);
    do {
        if (!wake.isActive())
            wake.start(static_cast<int>(std::max<qint64>(1, (limitNs - clock.nsecsElapsed()) / 1000000 + 1)));
        handleOrSleep();
    } while (clock.nsecsElapsed() <= limitNs);
}

namespace waits {

bool pumpUntil(const std::function<bool()>& done, qint64 timeoutMs, int pollMs)
{
    const QDeadlineTimer deadline =
        timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs, Qt::PreciseTimer);
    const int poll = qMax(1, pollMs);
    // Nothing this program reads stays held while it waits (another program may want to write).
    tb::endReadScopes();
    if (!haveEventLoop()) {
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(static_cast<unsigned long>(std::clamp<qint64>(deadline.remainingTime(), 1, poll)));
        }
        return true;
    }
    // One timer for the next look at `done` (or the deadline): an event that wakes the wait
    // earlier leaves it running, so the wait wakes no more often than it must.
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.setSingleShot(true);
    for (bool handledOnce = false;; handledOnce = true) {
        if (done())
            return true;
        // Even a wait that is already over gets one round, so queued events are not skipped.
        if (handledOnce && deadline.hasExpired())
            return false;
        const qint64 wanted = deadline.isForever() ? poll : std::clamp<qint64>(deadline.remainingTime(), 1, poll);
        if (!wake.isActive() || wake.remainingTime() > wanted)
            wake.start(static_cast<int>(wanted));
        handleOrSleep();
    }
}

} // namespace waits
