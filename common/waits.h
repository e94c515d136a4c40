#pragma once

#include <functional>

#include <QtGlobal>

// Waits that keep the program alive: they sleep in the event loop and handle the program's
// events (posted events, timers, bus messages, clicks) while they wait, so handlers run nested
// inside them. They never spin: between events they sleep until their next deadline.

// Waits until more than `msecs` milliseconds have passed (values under 5 count as 5), handling
// events all the while; events already queued are handled even when the wait starts late. A
// quit of the program does not shorten it.
void delayMilSecs(qint32 msecs);

namespace waits {

// Handles events, sleeping in the event loop, until `done()` gives true or `timeoutMs` has
// passed (a negative time-out never ends the wait). `done` is checked before the first round and
// after every round; events wake the wait at once, and it also wakes every `pollMs` (no more
// often) to look at `done` for conditions that change without an event. Events already queued
// get one round even when the time-out is 0. True when `done()` gave true.
bool pumpUntil(const std::function<bool()>& done, qint64 timeoutMs, int pollMs = 20);

} // namespace waits
