/*
 * Helpers for bus tests that run the Qt event loop while waiting. pumpUntil spins the loop until a
 * predicate holds or time runs out, and the other helpers wait through it. MessageLog records
 * every message the bus hook sees while the log exists. Peer runs the bus_peer helper and talks to
 * it in tab-separated lines over stdin and stdout. RawConnection is a bare Unix stream socket for
 * sending arbitrary bytes. ready() must succeed before the window list, app and socket values read
 * from the peer's output are filled in.
 */
#include "tests/support/bus_test_support.h"

#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace bus_testing {

bool pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // This repeating timer keeps WaitForMoreEvents from blocking indefinitely, so the timeout is
    // rechecked even when nothing else happens.
    QTimer wake; // WaitForMoreEvents returns at least this often
    wake.start(20);
    while (!done()) {
        // done() is tested before the timeout, so a predicate that already holds returns true at
        // once. The wait may run past timeoutMs by the length of one processEvents call.
        if (elapsed.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

MessageLog::MessageLog()
{
    // The hook captures `this`. The destructor therefore replaces it with an empty hook, and only
    // one log should be active at a time.
    bus::setMessageHook([this](bus::Window* window, const bus::Message& message) {
        m_all.append(Received{window->handle(), message});
    });
}

MessageLog::~MessageLog()
{
    bus::setMessageHook({});
}

QList<Received> MessageLog::named(const QString& name) const
{
    // Messages are matched by the numeric id that registerMessage returns for the name, not by the
    // name text.
    const quint16 id = bus::registerMessage(name);
    QList<Received> result;
    for (const Received& received : m_all) {
        if (received.message.id == id)
            result.append(received);
    }
    return result;
}

bool MessageLog::waitFor(const QString& name, qsizetype count)
{
    // `count` is a minimum, so messages logged before this call count too.
    return pumpUntil([&] { return named(name).size() >= count; });
}

Peer::Peer(const QStringList& arguments, const QProcessEnvironment& environment)
    : m_process(std::make_unique<QProcess>())
{
    m_process->setProcessEnvironment(environment);
    // The peer's stderr goes straight to the test's stderr, and only stdout is parsed.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Output can arrive in pieces. m_partial holds any unfinished tail until its newline arrives,
    // and each complete line gets a matching false entry in m_taken, keeping the two lists the
    // same length.
    QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, m_process.get(), [this] {
        m_partial += m_process->readAllStandardOutput();
        qsizetype end;
        while ((end = m_partial.indexOf('\n')) >= 0) {
            m_lines.append(QString::fromUtf8(m_partial.left(end)));
            m_taken.append(false);
            m_partial.remove(0, end + 1);
        }
    });
    m_process->start(testing_support::helperProgram(QStringLiteral("bus_peer")), arguments);
}

Peer::~Peer()
{
    if (m_process->state() != QProcess::NotRunning) {
        // Closing stdin lets the peer exit by itself. It is killed only if it has not finished
        // within 30 s.
        m_process->closeWriteChannel(); // end of input ends the peer
        if (!m_process->waitForFinished(30000))
            kill();
    }
}

qint64 Peer::pid() const
{
    return m_process->processId();
}

bool Peer::ready()
{
    if (m_ready)
        return true;
    if (!m_process->waitForStarted(30000))
        return false;
    // An empty result means the peer exited, or the wait ran out, before it printed READY.
    if (take(QStringLiteral("READY")).isEmpty())
        return false;
    // Every line read so far is scanned, whether taken or not. WINDOW lines accumulate, while APP
    // and SOCKET keep the last value seen.
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const QStringList fields = m_lines.at(i).split(QLatin1Char('\t'));
        if (fields.value(0) == QLatin1String("WINDOW"))
            m_windows.append(fields.value(1).toULongLong());
        else if (fields.value(0) == QLatin1String("APP"))
            m_app = fields.value(1).toULongLong();
        else if (fields.value(0) == QLatin1String("SOCKET"))
            m_socket = fields.value(1);
    }
    m_ready = true;
    return true;
}

QStringList Peer::take(const QString& prefix)
{
    QStringList found;
    // The first untaken line whose first field equals `prefix` is marked taken, so no line is
    // returned twice. Its remaining fields are returned: "WINDOW\t5" gives {"5"}. An empty list
    // means not found, either because of a timeout or because the process ended.
    pumpUntil([&] {
        for (qsizetype i = 0; i < m_lines.size(); ++i) {
            if (m_taken.at(i))
                continue;
            const QStringList fields = m_lines.at(i).split(QLatin1Char('\t'));
            if (fields.value(0) == prefix) {
                m_taken[i] = true;
                found = fields.mid(1);
                if (found.isEmpty())
                    found.append(QString()); // a bare line such as READY
                return true;
            }
        }
        return m_process->state() == QProcess::NotRunning;
    });
    return found;
}

QStringList Peer::command(const QStringList& fields, const QString& answer)
{
    // One tab-joined, newline-ended request, then a wait for the reply line that starts with
    // `answer`.
    m_process->write(fields.join(QLatin1Char('\t')).toUtf8() + '\n');
    return take(answer);
}

void Peer::kill()
{
    m_process->kill();
    m_process->waitForFinished(30000);
}

RawConnection::RawConnection(const QString& path)
{
    // SOCK_CLOEXEC keeps this descriptor out of processes started later, such as peers.
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    // The copy leaves at least the last byte of the zeroed sun_path untouched, so the path is
    // always terminated, even when it has to be cut short.
    std::memcpy(address.sun_path, native.constData(),
                size_t(std::min<qsizetype>(native.size(), sizeof address.sun_path - 1)));
    // A failed connect is only recorded in m_connected. The descriptor is kept and closed by the
    // destructor.
    m_connected = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

RawConnection::~RawConnection()
{
    ::close(m_fd);
}

bool RawConnection::send(const QByteArray& bytes)
{
    // A single blocking send, so a partial send counts as failure.
    return ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

// Sends without blocking and runs the event loop between attempts, so a server in this same
// process can drain the socket. It gives up after 60 s.
bool RawConnection::sendPumping(const QByteArray& bytes)
{
    qsizetype done = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    while (done < bytes.size() && elapsed.elapsed() < 60000) {
        const ssize_t sent =
            ::send(m_fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            done += sent;
            continue;
        }
        // EAGAIN, EWOULDBLOCK and EINTR only mean retry later. Any other error ends the send with
        // false.
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        pollfd entry{m_fd, POLLOUT, 0};
        ::poll(&entry, 1, 10);
    }
    return done == bytes.size();
}

bool RawConnection::closedByPeer(int timeoutMs)
{
    pollfd entry{m_fd, POLLIN, 0};
    // A timeout (0) or a poll error (-1) both count as not closed.
    if (::poll(&entry, 1, timeoutMs) != 1)
        return false;
    char byte;
    // recv returning 0 means an orderly shutdown, and POLLHUP or POLLERR count as closed too. If a
    // data byte is waiting instead, it is consumed.
    return ::recv(m_fd, &byte, 1, MSG_DONTWAIT) == 0 || (entry.revents & (POLLHUP | POLLERR)) != 0;
}

} // namespace bus_testing
