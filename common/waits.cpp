#include "common/waits.h"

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
    if (msecs < 5)
        msecs = 5;
    const qint64 limitNs = static_cast<qint64>(msecs) * 1000000;
    QElapsedTimer clock;
    clock.start();
    if (!haveEventLoop()) {
        QThread::usleep(static_cast<unsigned long>(msecs) * 1000 + 1000);
        return;
    }
    // Wake up at least every 5 ms, like the original wait; the remaining time shortens the
    // last sleep so the wait does not overshoot by a whole interval. Each round handles what
    // is pending first, so events already queued are handled even by a wait that is late.
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    do {
        const qint64 remainingNs = limitNs - clock.nsecsElapsed();
        wake.start(static_cast<int>(std::clamp<qint64>(remainingNs / 1000000 + 1, 1, 5)));
        handleOrSleep();
    } while (clock.nsecsElapsed() <= limitNs);
}

namespace waits {

bool pumpUntil(const std::function<bool()>& done, qint64 timeoutMs, int pollMs)
{
    const QDeadlineTimer deadline =
        timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs, Qt::PreciseTimer);
    const int poll = qMax(1, pollMs);
    if (!haveEventLoop()) {
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(static_cast<unsigned long>(std::clamp<qint64>(deadline.remainingTime(), 1, poll)));
        }
        return true;
    }
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    for (bool handledOnce = false;; handledOnce = true) {
        if (done())
            return true;
        // Even a wait that is already over gets one round, so queued events are not skipped.
        if (handledOnce && deadline.hasExpired())
            return false;
        const qint64 remaining = deadline.isForever() ? poll : deadline.remainingTime();
        wake.start(static_cast<int>(std::clamp<qint64>(remaining, 1, poll)));
        handleOrSleep();
    }
}

} // namespace waits
