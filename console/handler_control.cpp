/*
 * Finds the handler programs' windows on the bus, brings them forward, posts them messages and
 * builds the commands that start them. Each Get…WinHD looks the window up afresh by class and
 * caption, and the Is…Active and Bring…ToTop helpers go through it, so nothing is cached between
 * calls. Messages go out twice, half a second apart, with events handled in between. Program paths
 * are built from GlbExePath, the console's folder.
 */
#include "console/handler_control.h"

#include "common/launching.h"
#include "common/strings.h"
#include "common/waits.h"
#include "settings/glb/files.h"
#include "settings/glb/ulex_login.h"
#include "settings/startup.h"

namespace {

constexpr qint32 secondCopyDelayMs = 500;

QString className(const char* name)
{
    return QString::fromLatin1(name);
}

} // namespace

bus::WindowHandle GetActyHandlerWinHD()
{
    return bus::findWindow(className(VynActyHandlerFormClassName), VynActyHandlerFormCaption);
}

bool IsActyHandlerActive()
{
    return GetActyHandlerWinHD() != 0;
}

bool BringActyHandlerWindowToTop()
{
    return console::bringToTop(GetActyHandlerWinHD());
}

bus::WindowHandle GetCallHandlerWinHD()
{
    return bus::findWindow(className(VynCallHandlerFormClassName), VynCallHandlerFormCaption);
}

bool IsCallHandlerActive()
{
    return GetCallHandlerWinHD() != 0;
}

bool BringCallHandlerWindowToTop()
{
    return console::bringToTop(GetCallHandlerWinHD());
}

namespace console {

bool bringToTop(bus::WindowHandle window)
{
    if (window == 0)
        return false;
    bus::postMessage(window, VYNRestore, 0, 0);
    delayMilSecs(secondCopyDelayMs);
    bus::postMessage(window, VYNRestore, 0, 0);
    return true;
}

void PostMsgTwice(bus::WindowHandle target, quint16 message, bus::WindowHandle sender)
{
    const auto post = [&] {
        if (target == allWindows)
            bus::broadcast(message, 0, qint64(sender));
        else
            bus::postMessage(target, message, 0, qint64(sender));
    };
    post();
    delayMilSecs(secondCopyDelayMs);
    post();
}

ProgramCommand callHandlerCommand()
{
    // GlbExePath is joined as it is, so it must already end with the separator for the path to
    // point into the folder.
    return {GlbExePath + QStringLiteral("VynCaHn"), {}};
}

ProgramCommand actyHandlerCommand(const QString& argument)
{
    ProgramCommand command{GlbExePath + QStringLiteral("NuvAvHn"), {}};
    // An empty argument adds nothing, so the handler starts with no arguments at all rather than
    // with one empty argument.
    if (!argument.isEmpty())
        command.arguments << argument;
    return command;
}

ProgramCommand empHandlerCommand()
{
    ProgramCommand command{GlbExePath + QStringLiteral("Teamlink"), {}};
    // Teamlink takes the URL as its one argument; an empty one is no argument at all.
    if (!strings::trimControls(GLbUrlWeb).isEmpty())
        command.arguments << GLbUrlWeb;
    return command;
}

ProgramCommand dbUtilityCommand()
{
    return {GlbExePath + QStringLiteral("Dbmender"), {}};
}

bool RunProgram(const ProgramCommand& command)
{
    return LaunchPgm1(command.program, command.arguments);
}

} // namespace console
