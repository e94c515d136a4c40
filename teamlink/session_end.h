#pragma once

#include <functional>

class QObject;

namespace teamlink {

// Runs `handler` from the event loop (never inside the signal) each time the program gets
// SIGTERM, as a log-off or shutdown sends it. The handler lives as long as `context`.
void onTerminationSignal(QObject* context, std::function<void()> handler);

} // namespace teamlink
