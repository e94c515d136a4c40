#pragma once

// One HTTP/1.1 request and its reply, made in the calling thread and waited on in the pumping
// wait (common/waits.h), so the program's events are handled meanwhile and nothing spins.
//
// A request carries what its caller gives it and nothing else: no cookie is ever kept or sent,
// no credential is cached, a URL's user part is never used, and no connection is shared with
// another origin. A connection is kept for a later request only through a Session its caller
// holds, and only to the same origin after a reply that was read whole.
//
// A reply is read as it arrives, within bounds: one deadline for the whole exchange (name look-
// up, connection, handshake, status line, header and body), a cap on the body, and caps on the
// header's lines and bytes. What breaks a bound ends the request at once and closes its
// connection: no thread, buffer or socket goes on reading it, so a server that floods or stalls
// holds up only the request made to it. Once the application is asked to quit (its Quit event,
// or app::terminate), a request under way ends at once and no new one is made: a waiting
// request never holds up the program's end.
//
// https keeps the certificate and host-name checks of the system's trusted authorities; no
// check is ever turned off. A failure's text (Reply::errorText) is one clause that names the
// cause and says what to do; it names the server by its origin (scheme, host and port), never
// by a user part, password or path.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>

class QTcpSocket;

namespace net {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct Bounds {
    qint64 timeoutMs = 30000;          // the whole exchange
    qint64 spentMs = 0;                // of it, already spent by the caller (on a redirect before)
    qint64 maxBodyBytes = 64 * 1024;   // the body, as announced or as it comes (decoded chunks)
    int maxHeaderLines = 100;          // header lines of the reply (the status line not counted)
    qint64 maxHeaderBytes = 64 * 1024; // status line and header lines together
};

struct Reply {
    enum class End {
        Answered,     // a whole reply with its status, whatever the status
        BadUrl,       // no http or https address with a host; nothing was sent
        BadRequest,   // a header that cannot be sent as given (a line break in it); nothing was sent
        HostNotFound, // the host name has no address
        Refused,      // nothing listens at the host's port
        NoConnection, // the host could not be reached otherwise (no route, network down)
        TlsFailed,    // the secure connection failed (a certificate refused, a failed handshake)
        Closed,       // the server closed the connection before its reply was whole
        TimedOut,     // the deadline passed first
        Abandoned,    // the program is ending (the application was asked to quit): nothing waits
        TooLarge,     // the body is over its cap
        BadHeader,    // the header is over its caps, or what came is no HTTP reply
    };
    End end = End::Answered;
    int status = 0;
    QByteArray reason;
    HeaderList headers;
    QByteArray body; // the body read (for a failure, what came before it; at most the cap)
    QString errorText;

    bool answered() const { return end == End::Answered; }
    // The first value of the header named `name` (letter case ignored); empty when none.
    QByteArray header(const QByteArray& name) const;
};

// At most one open connection, kept between the requests made through it to one origin. A
// request to another origin closes it first; a reply not read whole (a failure, a time-out)
// closes it. Keep one only where several requests go to one place in a row.
class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Closes the kept connection, if any.
    void close();

private:
    friend Reply post(const QUrl&, const HeaderList&, const QByteArray&, const Bounds&, Session*);
    std::unique_ptr<QTcpSocket> m_socket;
    QString m_origin;
};

// POSTs `body` to `url` with the headers given (Host, Content-Length and Connection are added;
// nothing else is). Through `session`'s connection when it holds one to the same origin.
Reply post(const QUrl& url, const HeaderList& headers, const QByteArray& body, const Bounds& bounds,
           Session* session = nullptr);

// Scheme, host and port of `url` ("http://host:8080"; the scheme's own port is left out), for
// a text: no user part, password, path or query.
QString originText(const QUrl& url);

// True when both URLs name the same origin: scheme, host and port (a missing port is the
// scheme's own).
bool sameOrigin(const QUrl& a, const QUrl& b);

// Empty when `url` is an address a request can go to (http or https, with a host); otherwise
// the failure text a request to it gives.
QString urlProblem(const QUrl& url);

// A duration for a text: "30 seconds", "1 second", "1.5 seconds".
QString secondsText(qint64 ms);

// A size for a text: "64 KB", "16 MB".
QString sizeText(qint64 bytes);

} // namespace net
