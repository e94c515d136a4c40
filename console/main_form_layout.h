#pragma once

#include <QRect>

// Where the console's main window puts its controls: a fixed layout, in pixels of the
// window's client area (the window cannot be resized). People who drive the window by
// pointer - and the tests that do it under a real X server - find each control here.
namespace console::mainFormLayout {

inline constexpr int width = 664;
inline constexpr int height = 560;
inline constexpr QRect menuBar{0, 0, width, 24};
inline constexpr QRect banner{0, 24, width, 56};
inline constexpr QRect bottomLine{0, height - 22, width, 22};

// The command bar, left to right: Launch All, Stop All, Abort All, Refresh, Setup, Login,
// Db Util; Exit at the right end. (Update is hidden.)
enum CommandButton { LaunchAll, StopAll, AbortAll, Refresh, Setup, Login, DbUtil, Exit, CommandButtonCount };
constexpr QRect commandButton(int button)
{
    return button == Exit ? QRect(width - 8 - 72, 86, 72, 32) : QRect(8 + button * 80, 86, 72, 32);
}

// The handler panels, top to bottom.
enum Panel { WebPanel, ActyPanel, EmpPanel, PanelCount };
constexpr QRect panel(int which)
{
    return QRect(8, 126 + which * 138, width - 16, 132);
}

// Inside a panel (relative to the panel's top left corner).
enum PanelButton { Launch, Show, Stop, Abort, PanelButtonCount };
constexpr QRect panelButton(int button)
{
    return QRect(12 + button * 90, 28, 84, 32);
}
inline constexpr QRect namePanel{12, 76, 200, 40};
inline constexpr QRect statusPanel{218, 76, 346, 40};
inline constexpr QRect stateImage{576, 36, 56, 56};

// A panel's control in window coordinates.
constexpr QRect inPanel(int which, const QRect& rect)
{
    return rect.translated(panel(which).topLeft());
}

} // namespace console::mainFormLayout
