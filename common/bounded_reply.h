#pragma once

// Reading a network reply with a bound on its size and its time: what comes from another
// server is taken as it arrives, never more than a limit, and never held up beyond a deadline.
// The network layer holds at most a chunk of it; the rest waits in the socket until taken.

#include <QByteArray>
#include <QtGlobal>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace net {

struct BoundedRead {
    enum class End {
        Finished, // the reply is complete (whatever its status or network error)
        TimedOut, // the deadline passed first; the reply is aborted
        TooLarge, // it announced or brought more than the limit; the reply is aborted
    };
    End end = End::Finished;
    QByteArray body; // what was read, at most the limit
};

// The HTTP client a request goes through when its caller keeps none: in the application's
// thread the application's own, made on first use and taken down with the application object;
// elsewhere (no application object, another thread) one of the Client's own.
//
// A client is not taken down as a request ends because Qt then waits up to 5 s for the client's
// network thread, and a reply whose header keeps coming (thousands of header lines) keeps that
// thread busy until it stops: every request through a client of its own would end that much
// after its time-out. The shared client's thread may stay busy with such a reply for a while
// after it is abandoned; requests meanwhile wait in it and end at their own time-outs.
class Client {
public:
    Client();
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    QNetworkAccessManager& manager() { return *m_manager; }

private:
    std::unique_ptr<QNetworkAccessManager> m_own;
    QNetworkAccessManager* m_manager = nullptr;
};

// Keeps the network layer from reading more than `bytes` of `reply` ahead of its reader (the
// rest waits in the socket until taken), also for a reply that arrives faster than it is read.
// Call it right after the request is started.
void limitReadAhead(QNetworkReply& reply, qint64 bytes);

// Takes `reply`'s body as it arrives until the reply finishes, `maxBytes` are exceeded or
// `timeoutMs` pass, handling events meanwhile: one deadline for the whole reply, its status
// line and header included. Call it right after the request is started.
BoundedRead readBounded(QNetworkReply& reply, qint64 timeoutMs, qint64 maxBytes);

} // namespace net
