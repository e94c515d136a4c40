/*
 * Keeps the program-wide quit request in three flags shared by terminate and runEventLoop, so a
 * quit asked before the loop runs is not lost.
 */
#include "platform/app/termination.h"

#include <QCoreApplication>

namespace app {

namespace {

bool g_terminated = false;
bool g_running = false;
int g_exitCode = 0;

} // namespace

void terminate(int exitCode)
{
    g_terminated = true;
    g_exitCode = exitCode;
    if (g_running)
        QCoreApplication::exit(exitCode);
}

bool terminated()
{
    return g_terminated;
}

int terminationExitCode()
{
    return g_exitCode;
}

int runEventLoop()
{
    if (g_terminated)
        return g_exitCode;
    g_running = true;
    const int result = QCoreApplication::exec();
    // Cleared once exec returns, so a later terminate only records its code instead of asking a
    // loop that no longer runs to exit.
    g_running = false;
    return result;
}

} // namespace app
