#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <functional>

// The message bus between the suite's programs: named messages posted to windows that other
// programs find by class and caption, and broadcasts to every live program. Same user only.
//
// Every program has one bus connection (opened on first use) and an application window,
// a hidden participant that stands for the program itself. Messages are delivered through
// the Qt event loop, so handlers run inside every processEvents() - also inside the pumping
// waits - in the order they were posted.
//
// Use it from the main (GUI) thread only, with a QCoreApplication in place.
namespace bus {

// Unique across processes; 0 is "no window".
using WindowHandle = quint64;

struct Message {
    quint16 id = 0; // the receiver's own id for the message name
    qint64 wParam = 0;
    qint64 lParam = 0;
    WindowHandle from = 0; // sending program's application window (0 when unknown)
};

// Interns a message name (case-insensitive, surrounding blanks kept as given) to this
// process's id in 0xC000..0xFFFF. The same name always gives the same id; 0 only when the
// name is empty, longer than maxMessageNameLength, or the id range is exhausted.
quint16 registerMessage(const QString& name);
// The name a registered id stands for (as first registered); empty for an unknown id.
QString messageName(quint16 id);

constexpr qsizetype maxMessageNameLength = 8192;

// Ids below 0xC000 (such as a program's private 1129) are plain numbers: they need no
// registration and travel as they are.
constexpr quint16 firstRegisteredId = 0xC000;

using Handler = std::function<void(const Message&)>;

// A top-level window that takes part in the bus. Publishes its record (handle, class name,
// caption, pid) while it lives; the record goes before the object does.
class Window : public QObject {
    Q_OBJECT
public:
    Window(const QString& className, const QString& caption, QObject* parent = nullptr);
    ~Window() override;

    WindowHandle handle() const;
    QString className() const;
    QString caption() const;
    void setCaption(const QString& caption);

    // Called for every message that reaches this window (posted to it or broadcast), before
    // messageReceived is emitted. The handler may run nested inside a processEvents() of
    // another handler of the same program.
    void setHandler(Handler handler);

signals:
    void messageReceived(const bus::Message& message);

private:
    Q_DISABLE_COPY_MOVE(Window)
    struct Private;
    Private* d;
    friend struct Connection;
};

// The program's application window (created on first use, class "TApplication",
// caption the application name; it follows QCoreApplication::applicationName until
// setCaption is called on it). It is never deleted by its users; it goes with the
// application object (null afterwards).
Window* applicationWindow();

// A program-wide hook that sees every message reaching any window of this program, before
// that window's own handler (the place for the application's message hook). Empty: none.
using Hook = std::function<void(Window* window, const Message& message)>;
void setMessageHook(Hook hook);

struct WindowInfo {
    WindowHandle handle = 0;
    QString className;
    QString caption;
    qint64 pid = 0;
};

// Every window of every live program of this user, this program's included, oldest first.
// Records of dead programs are ignored (and removed).
QList<WindowInfo> windows();

// First window whose class and caption both match exactly (an empty text matches any);
// 0 when none. Records of dead programs are ignored.
WindowHandle findWindow(const QString& className, const QString& caption);

// Non-blocking post. False when the window is gone, the message id is unknown here, or the
// receiving program cannot take more (dead, or its queue is full).
bool postMessage(WindowHandle window, quint16 messageId, qint64 wParam = 0, qint64 lParam = 0);

// Posts to every window of every live program of this user, this program's included.
void broadcast(quint16 messageId, qint64 wParam = 0, qint64 lParam = 0);

// Folder of the bus records and sockets ($XDG_RUNTIME_DIR/mavo-bus, or ~/.mavo-runtime/mavo-bus
// without an absolute XDG_RUNTIME_DIR); empty when there is no private folder for it.
QString busFolder();

// Why this program is not on the bus (for example a bus folder that other users could
// reach); empty while it is. Without the bus, messages still reach this program's own
// windows, but no other program is seen or reached.
QString busError();

} // namespace bus

Q_DECLARE_METATYPE(bus::Message)
