#pragma once

// Reading a network reply with a bound on its size and its time: what comes from another
// server is taken as it arrives, never more than a limit, and never held up beyond a deadline.
// The network layer holds at most a chunk of it; the rest waits in the socket until taken.

#include <QByteArray>
#include <QtGlobal>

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

// Keeps the network layer from reading more than `bytes` of `reply` ahead of its reader (the
// rest waits in the socket until taken), also for a reply that arrives faster than it is read.
// Call it right after the request is started.
void limitReadAhead(QNetworkReply& reply, qint64 bytes);

// Takes `reply`'s body as it arrives until the reply finishes, `maxBytes` are exceeded or
// `timeoutMs` pass, handling events meanwhile. Call it right after the request is started.
BoundedRead readBounded(QNetworkReply& reply, qint64 timeoutMs, qint64 maxBytes);

} // namespace net
