#pragma once

#include "platform/bus/bus.h"
#include "platform/bus/window_records.h"
#include "platform/bus/wire_frame.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace bus {

struct Window::Private {
    WindowHandle handle = 0;
    QString className;
    QString caption;
    Handler handler;
};

// The program's one bus connection: its listening socket in the bus folder, the links to
// and from other programs, and the registry of its own windows.
struct Connection : QObject {
    static Connection& instance();

    // Open until the application object goes; Failed when the folder (or the socket) was
    // refused, and then only this program's own windows are reached.
    enum class State { NotOpened, Open, Failed, ShutDown };

    State state() const { return m_state; }
    QString error() const { return m_error; }
    QString socketPath() const;

    // Window registry.
    WindowHandle allocateHandle();
    void addWindow(Window* window);
    void removeWindow(Window* window);
    void publish(Window* window);
    Window* applicationWindow();
    bool isApplicationWindow(const Window* window) const { return window && window == m_appWindow; }
    void setApplicationCaption(const QString& caption, bool byUser);

    QList<WindowInfo> windows();
    bool post(WindowHandle target, quint16 messageId, qint64 wParam, qint64 lParam);
    void broadcast(quint16 messageId, qint64 wParam, qint64 lParam);

    Hook m_hook;

private:
    struct Link;
    enum class SendResult { Sent, Full, Broken };

    Connection();
    ~Connection() override;
    void open();
    void fail(const QString& error);
    void shutDown();
    static void shutDownOnExit();

    bool frameFor(quint16 messageId, detail::Frame& frame);
    void deliverLocal(Window* window, const Message& message);
    bool ensureWakeNotifier();
    void setQueueSignalled(bool signalled);
    void deliverPending();
    void deliverTo(Window* window, const Message& message);
    void dispatch(const detail::Frame& frame);

    void acceptIncoming();
    void readLink(Link* link);
    void frameTimeOut(Link* link);
    bool parseIncoming(Link* link);
    Link* outgoingLink(const detail::ProgramId& program, bool& fresh);
    Link* connectTo(const detail::ProgramId& program);
    bool sendTo(const detail::ProgramId& program, const QByteArray& bytes);
    SendResult queue(Link* link, const QByteArray& bytes);
    SendResult flush(Link* link);
    void dropLink(Link* link);
    void forgetProgram(const detail::ProgramId& program);

    struct Scan {
        QList<detail::Record> records;
        QList<detail::ProgramId> programs;
    };
    Scan scan();

    State m_state = State::NotOpened;
    QString m_error;
    QString m_folder;
    detail::ProgramId m_self;
    int m_listenFd = -1;
    QSocketNotifier* m_listenNotifier = nullptr;
    std::vector<std::unique_ptr<Link>> m_links; // incoming and outgoing

    QMap<WindowHandle, Window*> m_windows; // by handle, so oldest first
    Window* m_appWindow = nullptr;
    bool m_creatingAppWindow = false;
    bool m_appCaptionByUser = false;
    quint64 m_localHandles = 0;

    // The program's one message queue: posts to itself and messages from others alike.
    struct Pending {
        QPointer<Window> window;
        Message message;
    };
    std::deque<Pending> m_pending;
    int m_wakeFd = -1;
    QSocketNotifier* m_wakeNotifier = nullptr;
};

} // namespace bus
