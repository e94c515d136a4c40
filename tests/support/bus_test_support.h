#pragma once

#include "platform/bus/bus.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <functional>
#include <memory>

namespace bus_testing {

// Handles events (bus messages, process output) until `done` holds; false after the timeout.
// The timeout only keeps a broken test from hanging: nothing depends on it being short.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 60000);

// Every message that reached a window of this program, in order.
struct Received {
    bus::WindowHandle window = 0;
    bus::Message message;
};

class MessageLog {
public:
    MessageLog();  // installs itself as the program's message hook
    ~MessageLog(); // and removes itself
    const QList<Received>& all() const { return m_all; }
    QList<Received> named(const QString& name) const;
    bool waitFor(const QString& name, qsizetype count = 1);

private:
    QList<Received> m_all;
};

// The test program "bus_peer" as a real process (see tests/platform/bus/peer/bus_peer.cpp).
class Peer {
public:
    explicit Peer(const QStringList& arguments,
                  const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    ~Peer();

    // Started and ready (false when it failed to start or did not say READY in time).
    bool ready();

    // The first line not yet taken that starts with `prefix` + tab; its fields after the
    // prefix. Empty list when none came in time.
    QStringList take(const QString& prefix);
    // Lines seen so far, taken or not.
    QStringList lines() const { return m_lines; }
    // Sends one command line and returns the fields of its answer.
    QStringList command(const QStringList& fields, const QString& answer);

    bus::WindowHandle window(int index = 0) const { return m_windows.value(index); }
    bus::WindowHandle app() const { return m_app; }
    QString socketPath() const { return m_socket; }
    qint64 pid() const;

    void kill(); // SIGKILL, then reaps it

private:
    std::unique_ptr<QProcess> m_process;
    QStringList m_lines;
    QList<bool> m_taken;
    QByteArray m_partial;
    QList<bus::WindowHandle> m_windows;
    bus::WindowHandle m_app = 0;
    QString m_socket;
    bool m_ready = false;
};

// A raw connection to a program's bus socket, to send it bytes no bus would send.
class RawConnection {
public:
    explicit RawConnection(const QString& path);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    bool connected() const { return m_connected; }
    bool send(const QByteArray& bytes);
    // Sends without blocking, handling this program's events while the other side is behind
    // (so a peer whose output this program reads cannot stall both).
    bool sendPumping(const QByteArray& bytes);
    // True once the other side has closed the connection (waits up to `timeoutMs`).
    bool closedByPeer(int timeoutMs = 60000);

private:
    int m_fd = -1;
    bool m_connected = false;
};

} // namespace bus_testing
