/*
 * Implements the public bus API as thin calls onto the single Connection. A Window owns its
 * Private data and registers itself with the connection on construction and removes itself on
 * destruction. Caption changes are pushed to the connection so other programs see them, and
 * lookups, posting and broadcasting are all forwarded to it.
 */
#include "platform/bus/bus.h"

#include "platform/bus/bus_folder.h"
#include "platform/bus/connection.h"

namespace bus {

Window::Window(const QString& className, const QString& caption, QObject* parent) : QObject(parent), d(new Private)
{
    d->className = className;
    d->caption = caption;
    Connection& connection = Connection::instance();
    // Every program on the bus has its application window, created before any other.
    connection.applicationWindow();
    d->handle = connection.allocateHandle();
    connection.addWindow(this);
}

Window::~Window()
{
    // Removal comes before d is freed, so the window is still whole while the connection drops it.
    Connection::instance().removeWindow(this);
    delete d;
}

WindowHandle Window::handle() const
{
    return d->handle;
}

QString Window::className() const
{
    return d->className;
}

QString Window::caption() const
{
    return d->caption;
}

void Window::setCaption(const QString& caption)
{
    Connection& connection = Connection::instance();
    // The application window's caption goes through the connection, marked as set by the user;
    // other windows keep it in d.
    if (connection.isApplicationWindow(this)) {
        connection.setApplicationCaption(caption, true);
        return;
    }
    // An unchanged caption is not published again.
    if (d->caption == caption)
        return;
    d->caption = caption;
    connection.publish(this);
}

void Window::setHandler(Handler handler)
{
    d->handler = std::move(handler);
}

Window* applicationWindow()
{
    return Connection::instance().applicationWindow();
}

void setMessageHook(Hook hook)
{
    Connection::instance().m_hook = std::move(hook);
}

QList<WindowInfo> windows()
{
    return Connection::instance().windows();
}

WindowHandle findWindow(const QString& className, const QString& caption)
{
    for (const WindowInfo& window : windows()) {
        // An empty class name or caption matches any window; the first match in windows()' order
        // is returned, and 0 when none matches.
        if ((className.isEmpty() || window.className == className) && (caption.isEmpty() || window.caption == caption))
            return window.handle;
    }
    return 0;
}

bool postMessage(WindowHandle window, quint16 messageId, qint64 wParam, qint64 lParam)
{
    return Connection::instance().post(window, messageId, wParam, lParam);
}

void broadcast(quint16 messageId, qint64 wParam, qint64 lParam)
{
    Connection::instance().broadcast(messageId, wParam, lParam);
}

QString busFolder()
{
    return detail::folderPath();
}

QString busError()
{
    return Connection::instance().error();
}

} // namespace bus
