/*
 * Connects a widget to the messages reaching a bus window. Each GotoWindow request then restores
 * or raises the widget and activates it; other messages are ignored.
 */
#include "common/launching_ui.h"

#include "common/launching.h"

#include <QWidget>

void acceptGotoWindowRequests(QWidget* widget, bus::Window* busWindow)
{
    // Without a bus window given, the application's window is used.
    if (!busWindow)
        busWindow = bus::applicationWindow();
    const quint16 request = msgGotoWindow();
    // The widget is the connection's context, so Qt ends the connection when the widget is
    // destroyed.
    QObject::connect(busWindow, &bus::Window::messageReceived, widget, [widget, request](const bus::Message& message) {
        if (message.id != request)
            return;
        if (widget->isMinimized() || !widget->isVisible())
            widget->showNormal();
        else
            widget->raise();
        widget->activateWindow();
    });
}
