#pragma once

#include "platform/bus/bus.h"

class QWidget;

// Makes `widget` follow the bring-to-front requests of GotoWindow (common/launching.h) that
// reach `busWindow` (by default the program's application window, the one chained programs
// are found by): a minimised or hidden window is restored, another raised, and either made
// the active window.
void acceptGotoWindowRequests(QWidget* widget, bus::Window* busWindow = nullptr);
