/*
 * Sends HTTP/1.1 POST requests over plain Qt sockets, writing the request bytes by hand and
 * feeding what comes back to a ReplyReader. post checks the address and headers and builds the
 * request. It then runs exchange, which pumps events until the reader finishes, the socket fails
 * or closes, the deadline passes or the program is seen ending. The outcome becomes a Reply with
 * an End code and a message from failureText. A Session lets one kept-alive connection carry the
 * next request to the same origin, and a reused connection found closed before any reply gets the
 * request once more over a new connection.
 */
#include "common/http_exchange.h"

#include "common/http_reply_reader.h"
#include "common/waits.h"
#include "platform/app/termination.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QHostAddress>
#include <QSslError>
#include <QSslSocket>
#include <QStringList>
#include <QTcpSocket>
#include <QThread>

namespace net {

namespace {

// Notes the application's quit: from then on a request under way ends at once and none is
// made, so that a waiting request never holds up the program's end.
class QuitWatch final : public QObject {
public:
    using QObject::QObject;
    // Only notes the Quit event and lets it pass on to the application untouched.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Quit)
            seen = true;
        return QObject::eventFilter(watched, event);
    }
    // Shared by all requests; once set, it stays set.
    static inline bool seen = false;
};

// Watches for the quit from the first request on (in the application's thread).
void watchForQuit()
{
    static bool watching = false;
    QCoreApplication* const application = QCoreApplication::instance();
    // The watch is installed once, and only from the application's thread while an application
    // exists. Until then, a post from another thread depends on app::terminated alone.
    if (watching || !application || QThread::currentThread() != application->thread())
        return;
    watching = true;
    // The watch is parented to the application, so it lives as long as the application does.
    application->installEventFilter(new QuitWatch(application));
}

bool programEnding()
{
    return QuitWatch::seen || app::terminated();
}

// What a socket takes in from the system ahead of the reader, and what one read hands over.
constexpr qint64 socketBufferBytes = 64 * 1024;

bool isHttps(const QUrl& url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

int portOf(const QUrl& url)
{
    // An explicit port wins; otherwise the port is 443 for https and 80 for anything else.
    return url.port(isHttps(url) ? 443 : 80);
}

QString originKey(const QUrl& url)
{
    return url.scheme().toLower() + QStringLiteral("://") + url.host(QUrl::FullyEncoded).toLower() + QLatin1Char(':')
           + QString::number(portOf(url));
}

bool sendable(const QByteArray& value)
{
    // CR or LF would end the header line and start another one, and NUL cannot be sent in a
    // header.
    for (const char c : value)
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    return true;
}

QByteArray hostHeader(const QUrl& url)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // A host containing ':' is an IPv6 address and goes in brackets.
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() != -1 && url.port() != (isHttps(url) ? 443 : 80))
        host += ':' + QByteArray::number(url.port());
    return host;
}

QByteArray requestBytes(const QUrl& url, const HeaderList& headers, const QByteArray& body, bool keepAlive)
{
    // The target is the encoded path, or "/" when the path is empty, with the query after '?'. The
    // fragment is never sent.
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray request = "POST " + target + " HTTP/1.1\r\nHost: " + hostHeader(url) + "\r\n";
    // Headers go out as given, after Host and before Content-Length and Connection, which are
    // always written.
    for (const auto& [name, value] : headers)
        request += name + ": " + value + "\r\n";
    request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    // Keep-alive is asked for only when a session can hold the connection afterwards.
    request += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    return request + body;
}

std::unique_ptr<QTcpSocket> connectTo(const QUrl& url)
{
    const QString host = url.host(QUrl::FullyEncoded);
    const quint16 port = quint16(portOf(url));
    if (isHttps(url)) {
        auto socket = std::make_unique<QSslSocket>();
        socket->setReadBufferSize(socketBufferBytes);
        // The server's certificate must check out; otherwise sslErrors is raised and the handshake
        // fails.
        socket->setPeerVerifyMode(QSslSocket::VerifyPeer);
        // The connection is only started here. exchange writes the request at once, and the socket
        // holds it until the connection is made.
        socket->connectToHostEncrypted(host, port);
        return socket;
    }
    auto socket = std::make_unique<QTcpSocket>();
    socket->setReadBufferSize(socketBufferBytes);
    socket->connectToHost(host, port);
    return socket;
}

// How one request over one connection ended.
struct Attempt {
    Reply::End end = Reply::End::Answered;
    bool connected = false; // the connection (and its handshake) was made
    bool keep = false;      // the connection may carry another request
    QString detail;         // the system's text of a connection failure
};

// Writes the request, then pumps events until the reader leaves its Reading state, the socket
// reports an error or a disconnect, the deadline passes or the program ends, and sums up how it
// went. alreadyConnected marks a reused socket, whose connected or encrypted signal will not come
// again.
Attempt exchange(QTcpSocket& socket, bool alreadyConnected, const QByteArray& request, ReplyReader& reader,
                 const QDeadlineTimer& deadline)
{
    Attempt attempt;
    attempt.connected = alreadyConnected;
    bool done = false;
    bool closed = false;
    bool extraBytes = false;
    QAbstractSocket::SocketError error = QAbstractSocket::UnknownSocketError;
    bool failed = false;
    QStringList certificateErrors;

    // The handlers refer to this frame: they go with `context` when it returns, whatever
    // becomes of the socket.
    QObject context;
    // Moves whatever the socket holds into the reader, one buffer at a time, until the reader is
    // done. Bytes left in a chunk, or still in the socket after the reply, mean the connection
    // carries more than this reply, so it is not kept.
    auto take = [&] {
        while (!done && socket.bytesAvailable() > 0) {
            const QByteArray chunk = socket.read(socketBufferBytes);
            if (chunk.isEmpty())
                break;
            qint64 taken = 0;
            if (reader.feed(chunk.constData(), chunk.size(), &taken) != ReplyReader::State::Reading) {
                done = true;
                extraBytes = taken < chunk.size() || socket.bytesAvailable() > 0;
            }
        }
    };
    QObject::connect(&socket, &QIODevice::readyRead, &context, take);
    auto* secure = qobject_cast<QSslSocket*>(&socket);
    if (secure) {
        // For TLS the connection counts as made only once the handshake is done, not at the TCP
        // connect.
        QObject::connect(secure, &QSslSocket::encrypted, &context, [&] { attempt.connected = true; });
        QObject::connect(secure, &QSslSocket::sslErrors, &context, [&](const QList<QSslError>& errors) {
            for (const QSslError& e : errors)
                certificateErrors << e.errorString();
        });
    } else {
        QObject::connect(&socket, &QAbstractSocket::connected, &context, [&] { attempt.connected = true; });
    }
    // Bytes that arrived with the error go to the reader first; if they finish the reply, the
    // error is ignored. A close by the server is noted as closed, not as a failure.
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &context, [&](QAbstractSocket::SocketError e) {
        take();
        if (done)
            return;
        done = true;
        if (e == QAbstractSocket::RemoteHostClosedError) {
            closed = true;
            return;
        }
        failed = true;
        error = e;
        attempt.detail = socket.errorString();
    });
    // A disconnect before the reader has finished counts as closed.
    QObject::connect(&socket, &QAbstractSocket::disconnected, &context, [&] {
        take();
        if (!done) {
            done = true;
            closed = true;
        }
    });

    socket.write(request);
    take();
    // Waits no longer than the time left of the whole post's deadline, and never a negative time.
    const bool finished =
        waits::pumpUntil([&] { return done || programEnding(); }, qMax<qint64>(0, deadline.remainingTime()), 1000);

    // This is tested before the timeout, because the end of the program also satisfies the wait's
    // condition.
    if (!done && programEnding()) {
        attempt.end = Reply::End::Abandoned;
        return attempt;
    }
    if (!finished) {
        attempt.end = Reply::End::TimedOut;
        return attempt;
    }
    // The reader learns of the close before its state is read.
    if (closed)
        reader.closed();
    switch (reader.state()) {
    case ReplyReader::State::Complete:
        // The connection is kept only if the reply allows it, nothing beyond the reply arrived,
        // the socket neither closed nor failed, and it is still connected.
        attempt.keep = reader.keepsConnection() && !extraBytes && !closed && !failed
                       && socket.state() == QAbstractSocket::ConnectedState;
        return attempt;
    case ReplyReader::State::TooLarge:
        attempt.end = Reply::End::TooLarge;
        return attempt;
    case ReplyReader::State::BadHeader:
        attempt.end = Reply::End::BadHeader;
        return attempt;
    case ReplyReader::State::Reading:
        break;
    }
    // The reader was still reading when the server closed, so the reply was cut short or never
    // started.
    if (closed) {
        attempt.end = Reply::End::Closed;
        return attempt;
    }
    switch (error) {
    case QAbstractSocket::HostNotFoundError:
        attempt.end = Reply::End::HostNotFound;
        break;
    case QAbstractSocket::ConnectionRefusedError:
        attempt.end = Reply::End::Refused;
        break;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        attempt.end = Reply::End::TlsFailed;
        if (!certificateErrors.isEmpty())
            attempt.detail = certificateErrors.join(QStringLiteral(", "));
        break;
    default:
        // Any other error after a connection is a cut-off exchange; before a connection, it means
        // no connection.
        attempt.end = attempt.connected ? Reply::End::Closed : Reply::End::NoConnection;
        break;
    }
    return attempt;
}

// Builds the user message for an End; Answered gives an empty text. A detail, when present, goes
// in parentheses after the origin.
QString failureText(Reply::End end, const QUrl& url, const Bounds& bounds, const Attempt& attempt,
                    const ReplyReader& reader)
{
    const QString origin = originText(url);
    const QString detail =
        attempt.detail.isEmpty() ? QString() : QStringLiteral(" (") + attempt.detail + QLatin1Char(')');
    const QString notTheService = QStringLiteral("; check that the address is the service's own");
    switch (end) {
    case Reply::End::Answered:
        return {};
    case Reply::End::BadUrl:
        return urlProblem(url);
    case Reply::End::BadRequest:
        return QStringLiteral("nothing was sent to %1 because a header value holds a line break; check what the "
                              "service handed out at the login")
            .arg(origin);
    case Reply::End::HostNotFound:
        return QStringLiteral("the host name \"%1\" was not found; check the host name in the address and the "
                              "network connection")
            .arg(url.host());
    case Reply::End::Refused:
        return QStringLiteral("%1 refused the connection; check the address and port, and that the service is "
                              "running there")
            .arg(origin);
    case Reply::End::NoConnection:
        return QStringLiteral("%1 cannot be reached%2; check the network connection and the address")
            .arg(origin, detail);
    case Reply::End::TlsFailed:
        return QStringLiteral("the secure connection to %1 failed%2; check the address, and that the server's "
                              "certificate is valid for it")
            .arg(origin, detail);
    case Reply::End::Closed:
        return (reader.started() ? QStringLiteral("%1 closed the connection before its reply was complete")
                                 : QStringLiteral("%1 closed the connection without answering"))
                   .arg(origin)
               + QStringLiteral("; try again, and check the service if it keeps happening");
    case Reply::End::Abandoned:
        return QStringLiteral("the request to %1 was abandoned because the program is ending; it goes again when "
                              "the program runs")
            .arg(origin);
    case Reply::End::TimedOut:
        // A timeout before the connection was made points at the address or the network; a timeout
        // after it points at the service.
        if (!attempt.connected)
            return QStringLiteral("no connection to %1 within %2; check the address and the network connection")
                .arg(origin, secondsText(bounds.timeoutMs));
        return QStringLiteral("no complete answer from %1 within %2; try again later, and check the service if it "
                              "keeps happening")
            .arg(origin, secondsText(bounds.timeoutMs));
    case Reply::End::TooLarge:
        return QStringLiteral("the reply from %1 was over %2 and was abandoned")
                   .arg(origin, sizeText(bounds.maxBodyBytes))
               + notTheService;
    case Reply::End::BadHeader:
        // The header fault picks the message. A reply that is not HTTP, or one with no fault
        // noted, falls through to the general text.
        switch (reader.headerFault()) {
        case ReplyReader::HeaderFault::TooManyLines:
            return QStringLiteral("the reply from %1 had more than %2 header lines and was abandoned")
                       .arg(origin)
                       .arg(bounds.maxHeaderLines)
                   + notTheService;
        case ReplyReader::HeaderFault::TooLong:
            return QStringLiteral("the reply from %1 had a header of more than %2 and was abandoned")
                       .arg(origin, sizeText(bounds.maxHeaderBytes))
                   + notTheService;
        case ReplyReader::HeaderFault::NotHttp:
        case ReplyReader::HeaderFault::None:
            break;
        }
        return QStringLiteral("what came from %1 is no HTTP reply; check that the address and port are the "
                              "service's")
            .arg(origin);
    }
    return {};
}

} // namespace

QByteArray Reply::header(const QByteArray& name) const
{
    // Returns the first header whose name matches without regard to case. When none matches it
    // returns an empty array, which cannot be told apart from an empty value.
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

Session::Session() = default;

Session::~Session()
{
    close();
}

void Session::close()
{
    // abort drops the connection at once, without sending what is still buffered.
    if (m_socket)
        m_socket->abort();
    m_socket.reset();
    m_origin.clear();
}

Reply post(const QUrl& url, const HeaderList& headers, const QByteArray& body, const Bounds& bounds, Session* session)
{
    Reply reply;
    // The deadline covers all rounds and counts the time the caller already spent, and it never
    // goes below 0. With timeoutMs 30000 and spentMs 12000, it is 18000 ms.
    const QDeadlineTimer deadline(qMax<qint64>(0, bounds.timeoutMs - bounds.spentMs), Qt::PreciseTimer);
    const QString problem = urlProblem(url);
    if (!problem.isEmpty()) {
        reply.end = Reply::End::BadUrl;
        reply.errorText = problem;
        return reply;
    }
    // A name containing ':' or an empty name would break the header line as surely as a line break
    // in either part.
    for (const auto& [name, value] : headers)
        if (!sendable(name) || !sendable(value) || name.contains(':') || name.isEmpty()) {
            reply.end = Reply::End::BadRequest;
            // No attempt was made, so failureText gets an empty Attempt and a reader that has read
            // nothing.
            reply.errorText = failureText(reply.end, url, bounds, {}, ReplyReader(0, 0, 0));
            return reply;
        }
    // The quit watch starts with the first request, and an end already under way stops the request
    // before any connection is made.
    watchForQuit();
    if (programEnding()) {
        reply.end = Reply::End::Abandoned;
        reply.errorText = failureText(reply.end, url, bounds, {}, ReplyReader(0, 0, 0));
        return reply;
    }
    const QString origin = originKey(url);
    // Built once and sent unchanged in each round.
    const QByteArray request = requestBytes(url, headers, body, session != nullptr);

    // A kept connection that the server has closed meanwhile is found out only as the request
    // goes over it: then, when nothing of a reply came, the request goes once more over a new one.
    for (int round = 0;; ++round) {
        std::unique_ptr<QTcpSocket> socket;
        if (session && session->m_socket) {
            // A kept socket is taken only for the same origin, while it is still connected and has
            // no unread bytes waiting; otherwise close aborts it. Either way the session does not
            // hold a socket during the request.
            const bool usable = session->m_origin == origin
                                && session->m_socket->state() == QAbstractSocket::ConnectedState
                                && session->m_socket->bytesAvailable() == 0;
            if (usable)
                socket = std::move(session->m_socket);
            session->close();
        }
        const bool reused = socket != nullptr;
        if (!socket)
            socket = connectTo(url);
        ReplyReader reader(bounds.maxHeaderLines, bounds.maxHeaderBytes, bounds.maxBodyBytes);
        const Attempt attempt = exchange(*socket, reused, request, reader, deadline);
        // Only the first round retries: a reused socket that closed before any reply byte arrived,
        // with time still left. The second round finds the session empty and connects anew.
        if (attempt.end == Reply::End::Closed && reused && !reader.started() && round == 0 && !deadline.hasExpired())
            continue;

        reply.end = attempt.end;
        // Status, headers and body are copied whatever the End, so the caller can still see a
        // partial reply.
        reply.status = reader.status();
        reply.reason = reader.reason();
        reply.headers = reader.headers();
        reply.body = reader.body();
        reply.errorText = failureText(attempt.end, url, bounds, attempt, reader);
        // The socket goes back to the session only when the exchange allows keeping it and the
        // caller passed a session.
        if (attempt.keep && session) {
            session->m_socket = std::move(socket);
            session->m_origin = origin;
        } else {
            // Closed at once: nothing goes on reading what the server still sends.
            socket->abort();
        }
        return reply;
    }
}

QString originText(const QUrl& url)
{
    // Only scheme, host and port are kept, so no path, query or user info gets into messages. A
    // port of -1 is left out.
    QUrl origin;
    origin.setScheme(url.scheme());
    origin.setHost(url.host());
    origin.setPort(url.port());
    return origin.toString();
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
           && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && portOf(a) == portOf(b);
}

QString urlProblem(const QUrl& url)
{
    const QString what = QStringLiteral("; enter the service's address, such as https://ulex.example.com");
    if (url.isEmpty())
        return QStringLiteral("the address is empty") + what;
    if (!url.isValid())
        return QStringLiteral("the address is no valid URL") + what;
    const QString scheme = url.scheme().toLower();
    // Only http and https with a host pass. The address shown leaves out user info, query and
    // fragment.
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return QStringLiteral("\"%1\" is no http or https address with a host name")
                   .arg(url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment))
               + what;
    return {};
}

QString secondsText(qint64 ms)
{
    // 1000 gives "1 second", 30000 gives "30 seconds", 1500 gives "1.5 seconds", 250 gives "0.25
    // seconds", and 0 gives "0 seconds".
    if (ms == 1000)
        return QStringLiteral("1 second");
    if (ms % 1000 == 0)
        return QStringLiteral("%1 seconds").arg(ms / 1000);
    return QStringLiteral("%1 seconds").arg(QString::number(double(ms) / 1000.0, 'g', 4));
}

QString sizeText(qint64 bytes)
{
    // Gives whole units rounded down, using MB from 1 MiB up: 1572864 gives "1 MB", 512000 gives
    // "500 KB", and anything under 1024 bytes gives "0 KB".
    return bytes >= 1024 * 1024 ? QStringLiteral("%1 MB").arg(bytes / (1024 * 1024))
                                : QStringLiteral("%1 KB").arg(bytes / 1024);
}

} // namespace net
