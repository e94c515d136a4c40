#pragma once

#include "platform/bus/bus.h"

#include <QString>
#include <QStringList>

// How the console controls the handler programs: it finds a handler's window on the bus by
// class and caption (a handler runs exactly while that window exists; the console holds no
// process of its own), starts the programs from its own folder, and posts them the
// "KAJ_MAVO_" messages. Teamlink's trio (GetEmpHandlerWinHD, IsEmpHandlerActive,
// BringEmpHandlerWindowToTop) is in settings/startup.h; the other two handlers' are here.

// The activity handler NuvAvHn (class "TVYNActyHandlerMainForm").
bus::WindowHandle GetActyHandlerWinHD();
bool IsActyHandlerActive();
bool BringActyHandlerWindowToTop();

// The web handler VynCaHn (class "TVYNCallHandlerMainForm").
bus::WindowHandle GetCallHandlerWinHD();
bool IsCallHandlerActive();
bool BringCallHandlerWindowToTop();

namespace console {

// Posts VYNRestore (parameters 0) to the window, waits 500 ms handling events and posts it
// again. False, posting nothing, when `window` is 0.
bool bringToTop(bus::WindowHandle window);

// Stands for every top-level window of every program: PostMsgTwice broadcasts.
inline constexpr bus::WindowHandle allWindows = ~bus::WindowHandle(0);

// Posts `message` to `target` with wParam 0 and lParam `sender` (the console's window), waits
// 500 ms handling events, and posts it once more.
void PostMsgTwice(bus::WindowHandle target, quint16 message, bus::WindowHandle sender);

// A program the console starts: a path in the console's folder and its arguments (no shell,
// no quoting: a URL with blanks stays one argument).
struct ProgramCommand {
    QString program;
    QStringList arguments;
};
ProgramCommand callHandlerCommand();                        // VynCaHn
ProgramCommand actyHandlerCommand(const QString& argument); // NuvAvHn [argument when not empty]
ProgramCommand empHandlerCommand();                         // Teamlink [ULEX base URL when set]
ProgramCommand dbUtilityCommand();                          // Dbmender

// Starts the program without waiting; throws EChainError ("Program Chaining Error :...") when
// it cannot be started.
bool RunProgram(const ProgramCommand& command);

} // namespace console
