// One HTTP request and its reply (common/http_exchange.h) against scripted servers on loopback:
// what a request carries, how each shape of reply is read, and how a reply that breaks a bound
// ends the request at once.
#include "common/http_exchange.h"
#include "common/http_reply_reader.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace {

// A certificate for 127.0.0.1 that no system trusts (valid from 2000 to 2125), and its key.
const char certificatePem[] = R"(-----BEGIN CERTIFICATE-----
MIIBjDCCATKgAwIBAgIBATAKBggqhkjOPQQDAjAUMRIwEAYDVQQDDAkxMjcuMC4w
LjEwIBcNMDAwMTAxMDAwMDAwWhgPMjEyNTAxMDEwMDAwMDBaMBQxEjAQBgNVBAMM
CTEyNy4wLjAuMTBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABNcvRJ4zTSR3cxBK
DyHc/vApQZSHpGUZUj/coO+Vc6M7ev6+1s/TTXE1WH1ZXldJCeDMyDkDDIh2xC4u
xrsniqajczBxMBoGA1UdEQQTMBGHBH8AAAGCCWxvY2FsaG9zdDAPBgNVHRMBAf8E
BTADAQH/MA4GA1UdDwEB/wQEAwIChDATBgNVHSUEDDAKBggrBgEFBQcDATAdBgNV
HQ4EFgQUjZAYEQZgQd2ittjzXho8IMH3duAwCgYIKoZIzj0EAwIDSAAwRQIgR1aL
p/766u3Yss3SAjA1U6bRUs3x8hINT+ZLB8Eh3AICIQD8pw+pLXk1C3+abX1i+Q+c
DM5E5W9DOAN+DB/KFSwOhA==
-----END CERTIFICATE-----
)";
const char keyPem[] = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg/TIw526urs3APri7
Ud69egCLTkJvH/j6MKJH1x2GKIehRANCAATXL0SeM00kd3MQSg8h3P7wKUGUh6Rl
GVI/3KDvlXOjO3r+vtbP001xNVh9WV5XSQngzMg5AwyIdsQuLsa7J4qm
-----END PRIVATE KEY-----
)";

// What a scripted server does with each request, in turn (the last one for every request after).
struct Script {
    QByteArray reply;     // written once the request is in
    bool close = false;   // the connection closed after the reply
    QByteArray floodLine; // then written for ever, as fast as the client takes it
    bool silent = false;  // nothing written; the connection stays open
};

Script answer(const QByteArray& reply, bool close = false)
{
    return {reply, close, {}, false};
}

Script flood(const QByteArray& start, const QByteArray& line)
{
    return {start, false, line, false};
}

Script silence()
{
    return {{}, false, {}, true};
}

// A server on 127.0.0.1 (plain or TLS) that records each request as it came and answers it as
// its script says.
class ScriptedServer {
public:
    explicit ScriptedServer(QList<Script> scripts, bool tls = false) : m_scripts(std::move(scripts))
    {
        if (tls) {
            auto server = std::make_unique<QSslServer>();
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.setLocalCertificate(QSslCertificate(QByteArray(certificatePem)));
            configuration.setPrivateKey(QSslKey(QByteArray(keyPem), QSsl::Ec));
            configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
            server->setSslConfiguration(configuration);
            m_server = std::move(server);
        } else {
            m_server = std::make_unique<QTcpServer>();
        }
        QObject::connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, m_server.get(), [this] {
            while (QTcpSocket* socket = m_server->nextPendingConnection())
                serve(socket);
        });
        EXPECT_TRUE(m_server->listen(QHostAddress::LocalHost, 0));
    }

    QString url(const QString& path = QStringLiteral("/api/x")) const
    {
        return QStringLiteral("%1://127.0.0.1:%2%3")
            .arg(qobject_cast<QSslServer*>(m_server.get()) ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(m_server->serverPort())
            .arg(path);
    }
    QString origin() const { return url(QString()); }
    const QList<QByteArray>& requests() const { return m_requests; }
    int connections() const { return m_connections; }
    // Header lines the server had written to a flooded client when it was gone.
    qint64 floodLines() const { return m_floodLines; }
    void close() { m_server->close(); }

private:
    void serve(QTcpSocket* socket)
    {
        ++m_connections;
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            for (;;) {
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                qsizetype length = 0;
                for (const QByteArray& line : buffer->left(end).split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                if (buffer->size() < end + 4 + length)
                    return;
                m_requests << buffer->left(end + 4 + length);
                buffer->remove(0, end + 4 + length);
                answer(socket, m_scripts.value(qMin(m_requests.size(), m_scripts.size()) - 1));
            }
        });
    }

    void answer(QTcpSocket* socket, const Script& script)
    {
        if (script.silent)
            return;
        socket->write(script.reply);
        if (!script.floodLine.isEmpty()) {
            const QPointer<QTcpSocket> target(socket);
            auto more = [this, target, line = script.floodLine] {
                while (target && target->state() == QAbstractSocket::ConnectedState
                       && target->bytesToWrite() < 64 * 1024) {
                    target->write(line);
                    ++m_floodLines;
                }
            };
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
            more();
        }
        if (script.close)
            socket->disconnectFromHost();
    }

    QList<Script> m_scripts;
    std::unique_ptr<QTcpServer> m_server;
    QList<QByteArray> m_requests;
    int m_connections = 0;
    qint64 m_floodLines = 0;
};

net::Bounds bounds(qint64 timeoutMs = 10000)
{
    net::Bounds b;
    b.timeoutMs = timeoutMs;
    b.maxBodyBytes = 1024;
    return b;
}

const net::HeaderList jsonHeaders{{"Content-Type", "application/json"}};

QByteArray ok(const QByteArray& body, const QByteArray& more = {})
{
    return "HTTP/1.1 200 OK\r\n" + more + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QByteArray headerLines(int count)
{
    QByteArray lines;
    for (int i = 0; i < count; ++i)
        lines += "X-Line-" + QByteArray::number(i) + ": v\r\n";
    return lines;
}

// The replies that are read whole, whatever their shape.
TEST(HttpExchange, ReadsEveryShapeOfReply)
{
    struct Case {
        const char* what;
        QByteArray reply;
        bool close;
        int status;
        QByteArray body;
    };
    const Case cases[] = {
        {"with its length", ok("{\"a\":1}"), false, 200, "{\"a\":1}"},
        {"in chunks, with an extension and a trailer",
         "HTTP/1.1 201 Created\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n2\r\nde\r\n0\r\nX-T: 1\r\n\r\n",
         false, 201, "abcde"},
        {"until the connection closes", "HTTP/1.1 200 OK\r\n\r\nall of it", true, 200, "all of it"},
        {"after an interim 100 Continue", "HTTP/1.1 100 Continue\r\n\r\n" + ok("x"), false, 200, "x"},
        {"without a body", "HTTP/1.1 204 No Content\r\n\r\n", false, 204, ""},
        {"an error status", "HTTP/1.1 500 Oops\r\nContent-Length: 2\r\n\r\nno", false, 500, "no"},
        {"lines ending in LF only", "HTTP/1.1 200 OK\nContent-Length: 1\n\nz", false, 200, "z"},
        {"a header continued on the next line", "HTTP/1.1 200 OK\r\nX-A: 1\r\n 2\r\nContent-Length: 1\r\n\r\nq", false,
         200, "q"},
        {"100 header lines", "HTTP/1.1 200 OK\r\n" + headerLines(99) + "Content-Length: 1\r\n\r\nk", false, 200, "k"},
        {"a body just at its cap", ok(QByteArray(1024, 'b')), false, 200, QByteArray(1024, 'b')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server({answer(c.reply, c.close)});
        const net::Reply reply = net::post(QUrl(server.url()), jsonHeaders, "{}", bounds());
        EXPECT_EQ(reply.end, net::Reply::End::Answered) << reply.errorText.toStdString();
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.body);
        EXPECT_TRUE(reply.errorText.isEmpty());
    }
}

// A reply that breaks a bound or is no HTTP ends the request at once (never at its time-out),
// with one clause that says what happened and what to do. %1 is the server's origin.
TEST(HttpExchange, AReplyThatBreaksABoundFailsAtOnceAndSaysWhy)
{
    constexpr qint64 timeoutMs = 60000;
    const QString notTheService = QStringLiteral("; check that the address is the service's own");
    const QString tooManyLines = QStringLiteral("the reply from %1 had more than 100 header lines and was abandoned");
    const QString tooLong = QStringLiteral("the reply from %1 had a header of more than 64 KB and was abandoned");
    const QString tooLarge = QStringLiteral("the reply from %1 was over 1 KB and was abandoned");
    const QString notHttp =
        QStringLiteral("what came from %1 is no HTTP reply; check that the address and port are the service's");
    struct Case {
        const char* what;
        Script script;
        net::Reply::End end;
        QString text;
    };
    const QByteArray kilobyteLine = "X-Filler: " + QByteArray(1012, 'f') + "\r\n";
    const Case cases[] = {
        {"101 header lines", answer("HTTP/1.1 200 OK\r\n" + headerLines(101) + "\r\n"), net::Reply::End::BadHeader,
         tooManyLines + notTheService},
        {"a header that floods for ever", flood("HTTP/1.1 200 OK\r\n", kilobyteLine), net::Reply::End::BadHeader,
         tooLong + notTheService},
        {"short lines that flood for ever", flood("HTTP/1.1 200 OK\r\n", "X: y\r\n"), net::Reply::End::BadHeader,
         tooManyLines + notTheService},
        {"one header line that never ends", flood("HTTP/1.1 200 OK\r\nX-Long: ", QByteArray(1024, 'l')),
         net::Reply::End::BadHeader, tooLong + notTheService},
        {"a status line that never ends", flood("HTTP/1.1 200 ", QByteArray(1024, 's')), net::Reply::End::BadHeader,
         tooLong + notTheService},
        {"a length over the cap, the body never sent", answer("HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\n\r\n"),
         net::Reply::End::TooLarge, tooLarge + notTheService},
        {"a body over the cap without a length", flood("HTTP/1.1 200 OK\r\n\r\n", QByteArray(1024, 'b')),
         net::Reply::End::TooLarge, tooLarge + notTheService},
        {"chunks over the cap",
         flood("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "100\r\n" + QByteArray(256, 'c') + "\r\n"),
         net::Reply::End::TooLarge, tooLarge + notTheService},
        {"one chunk over the cap", answer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFF\r\n"),
         net::Reply::End::TooLarge, tooLarge + notTheService},
        {"no HTTP at all", answer("SSH-2.0-OpenSSH_9.2\r\n"), net::Reply::End::BadHeader, notHttp},
        {"a length that is no number", answer("HTTP/1.1 200 OK\r\nContent-Length: 12a\r\n\r\n"),
         net::Reply::End::BadHeader, notHttp},
        {"two lengths", answer("HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab"),
         net::Reply::End::BadHeader, notHttp},
        {"a coding never asked for", answer("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"),
         net::Reply::End::BadHeader, notHttp},
        {"a chunk size that is no number", answer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"),
         net::Reply::End::BadHeader, notHttp},
        {"a switch of protocols", answer("HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n"),
         net::Reply::End::BadHeader, notHttp},
        {"a header line without a name", answer("HTTP/1.1 200 OK\r\n: v\r\n\r\n"), net::Reply::End::BadHeader, notHttp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server({c.script});
        QElapsedTimer clock;
        clock.start();
        const net::Reply reply = net::post(QUrl(server.url()), jsonHeaders, "{}", bounds(timeoutMs));
        EXPECT_LT(clock.elapsed(), timeoutMs / 2) << "the request waited for its time-out";
        EXPECT_EQ(reply.end, c.end);
        EXPECT_EQ(reply.errorText, c.text.arg(server.origin()));
        EXPECT_LE(reply.body.size(), 1024);
    }
}

// A server that stalls (never answers, or trickles a header that never ends) holds up only
// its own request, until its time-out; one that closes the connection ends it at once.
TEST(HttpExchange, StallsEndAtTheTimeOutAndClosesAtOnce)
{
    struct Case {
        const char* what;
        Script script;
        qint64 timeoutMs;
        net::Reply::End end;
        QString text; // %1: the origin
    };
    const QString noAnswer = QStringLiteral(
        "no complete answer from %1 within 1.5 seconds; try again later, and check the service if it keeps happening");
    const Case cases[] = {
        {"no answer", silence(), 1500, net::Reply::End::TimedOut, noAnswer},
        {"half a header, then nothing", answer("HTTP/1.1 200 OK\r\nX-A: 1\r\n"), 1500, net::Reply::End::TimedOut,
         noAnswer},
        {"half a body, then nothing", answer("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"), 1500,
         net::Reply::End::TimedOut, noAnswer},
        {"closed without an answer", answer({}, true), 60000, net::Reply::End::Closed,
         QStringLiteral("%1 closed the connection without answering; try again, and check the service if it keeps "
                        "happening")},
        {"closed within the body", answer("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true), 60000,
         net::Reply::End::Closed,
         QStringLiteral("%1 closed the connection before its reply was complete; try again, and check the service if "
                        "it keeps happening")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server({c.script});
        const net::Reply reply = net::post(QUrl(server.url()), jsonHeaders, "{}", bounds(c.timeoutMs));
        EXPECT_EQ(reply.end, c.end);
        EXPECT_EQ(reply.errorText, c.text.arg(server.origin()));
        EXPECT_EQ(server.requests().size(), 1) << "sent again";
    }
}

// The request holds its caller's headers and the three the exchange adds, nothing else: no
// cookie the server set, no credential of the URL's user part, no coding asked for.
TEST(HttpExchange, ARequestCarriesOnlyWhatItsCallerSets)
{
    ScriptedServer server(
        {answer(ok("{}", "Set-Cookie: sid=first; Path=/\r\nWWW-Authenticate: Basic realm=\"x\"\r\n"))});
    const QUrl withUser(server.url(QStringLiteral("/api/Login?tenant=a%20b"))
                            .replace(QStringLiteral("http://"), QStringLiteral("http://admin:s3cret@")));
    ASSERT_TRUE(withUser.isValid());
    ASSERT_EQ(withUser.userName(), QStringLiteral("admin"));
    const net::HeaderList headers{{"User-Agent", "Mozilla/5.0"}, {"Content-Type", "application/json"}};
    for (const QUrl& url : {withUser, QUrl(server.url(QStringLiteral("/api/Login?tenant=a%20b")))}) {
        const net::Reply reply = net::post(url, headers, "{\"k\":1}", bounds());
        EXPECT_EQ(reply.end, net::Reply::End::Answered) << reply.errorText.toStdString();
    }
    const QByteArray expected = "POST /api/Login?tenant=a%20b HTTP/1.1\r\n"
                                "Host: 127.0.0.1:"
                                + QByteArray::number(QUrl(server.url()).port())
                                + "\r\n"
                                  "User-Agent: Mozilla/5.0\r\n"
                                  "Content-Type: application/json\r\n"
                                  "Content-Length: 7\r\n"
                                  "Connection: close\r\n"
                                  "\r\n"
                                  "{\"k\":1}";
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests().at(0), expected);
    EXPECT_EQ(server.requests().at(1), expected);
    EXPECT_EQ(server.connections(), 2) << "a connection of its own for each request";
}

// An address that names no http or https server, or a header that would break the request's
// lines, sends nothing.
TEST(HttpExchange, ABadAddressOrHeaderSendsNothing)
{
    ScriptedServer server({answer(ok("{}"))});
    const QString what = QStringLiteral("; enter the service's address, such as https://ulex.example.com");
    struct Case {
        const char* what;
        QUrl url;
        net::HeaderList headers;
        net::Reply::End end;
        QString text;
    };
    const Case cases[] = {
        {"an empty address", QUrl(), jsonHeaders, net::Reply::End::BadUrl,
         QStringLiteral("the address is empty") + what},
        {"another scheme", QUrl(QStringLiteral("ftp://admin:pw@127.0.0.1/x")), jsonHeaders, net::Reply::End::BadUrl,
         QStringLiteral("\"ftp://127.0.0.1/x\" is no http or https address with a host name") + what},
        {"no host", QUrl(QStringLiteral("http:///api/Login")), jsonHeaders, net::Reply::End::BadUrl,
         QStringLiteral("\"http:///api/Login\" is no http or https address with a host name") + what},
        {"a path alone", QUrl(QStringLiteral("/api/Login")), jsonHeaders, net::Reply::End::BadUrl,
         QStringLiteral("\"/api/Login\" is no http or https address with a host name") + what},
        {"not a URL", QUrl(QStringLiteral("http://a b/")), jsonHeaders, net::Reply::End::BadUrl,
         QStringLiteral("the address is no valid URL") + what},
        {"a line break in a header",
         QUrl(server.url()),
         {{"Authorization", "bearer x\r\nCookie: sid=1"}},
         net::Reply::End::BadRequest,
         QStringLiteral("nothing was sent to %1 because a header value holds a line break; check what the service "
                        "handed out at the login")
             .arg(server.origin())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const net::Reply reply = net::post(c.url, c.headers, "{}", bounds());
        EXPECT_EQ(reply.end, c.end);
        EXPECT_EQ(reply.errorText, c.text);
    }
    EXPECT_EQ(server.connections(), 0);
}

TEST(HttpExchange, ARefusedConnectionSaysSo)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    const net::Reply reply = net::post(QUrl(origin + QStringLiteral("/api/Login")), jsonHeaders, "{}", bounds());
    EXPECT_EQ(reply.end, net::Reply::End::Refused);
    EXPECT_EQ(reply.errorText, origin
                                   + QStringLiteral(" refused the connection; check the address and port, and that the "
                                                    "service is running there"));
}

// A session keeps one connection for the requests to one origin after replies read whole, and
// never carries it to another origin or past a reply that was not.
TEST(HttpExchange, ASessionKeepsItsConnectionToOneOriginOnly)
{
    ScriptedServer first(
        {answer(ok("1")), answer(ok("2")), answer("HTTP/1.1 200 OK\r\n" + headerLines(120) + "\r\n"), answer(ok("4"))});
    ScriptedServer second({answer(ok("b"))});
    net::Session session;
    auto post = [&](const ScriptedServer& server) {
        return net::post(QUrl(server.url()), jsonHeaders, "{}", bounds(), &session);
    };
    EXPECT_EQ(post(first).body, "1");
    EXPECT_EQ(post(first).body, "2");
    EXPECT_EQ(first.connections(), 1);
    EXPECT_TRUE(first.requests().at(0).contains("Connection: keep-alive\r\n"));
    // Another origin: a connection of its own; the kept one is closed.
    EXPECT_EQ(post(second).body, "b");
    EXPECT_EQ(second.connections(), 1);
    EXPECT_EQ(post(first).end, net::Reply::End::BadHeader);
    EXPECT_EQ(first.connections(), 2);
    // After a failed reply the next request goes over a new connection.
    EXPECT_EQ(post(first).body, "4");
    EXPECT_EQ(first.connections(), 3);
}

// A kept connection the server drops as the next request comes (as it may when it closed an
// idle one): that request goes once more over a new connection. Over a new connection, a drop
// is a failure (see StallsEndAtTheTimeOutAndClosesAtOnce): nothing is sent twice there.
TEST(HttpExchange, AKeptConnectionDroppedByTheServerIsReplaced)
{
    ScriptedServer server({answer(ok("1")), answer({}, true), answer(ok("2"))});
    net::Session session;
    EXPECT_EQ(net::post(QUrl(server.url()), jsonHeaders, "{}", bounds(), &session).body, "1");
    const net::Reply again = net::post(QUrl(server.url()), jsonHeaders, "{}", bounds(), &session);
    EXPECT_EQ(again.end, net::Reply::End::Answered) << again.errorText.toStdString();
    EXPECT_EQ(again.body, "2");
    EXPECT_EQ(server.requests().size(), 3);
    EXPECT_EQ(server.connections(), 2);
}

// https keeps the certificate check: a server whose certificate no authority of the system
// vouches for gets nothing; once trusted, the same server is reached.
TEST(HttpExchange, HttpsChecksTheServersCertificate)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS support in this Qt";
    ScriptedServer server({answer(ok("secure"))}, true);
    const net::Reply refused = net::post(QUrl(server.url()), jsonHeaders, "{\"password\":\"p\"}", bounds());
    EXPECT_EQ(refused.end, net::Reply::End::TlsFailed);
    EXPECT_TRUE(
        refused.errorText.startsWith(QStringLiteral("the secure connection to %1 failed (").arg(server.origin())))
        << refused.errorText.toStdString();
    EXPECT_TRUE(refused.errorText.endsWith(
        QStringLiteral("); check the address, and that the server's certificate is valid for it")));
    EXPECT_TRUE(server.requests().isEmpty());

    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = saved;
    trusting.addCaCertificate(QSslCertificate(QByteArray(certificatePem)));
    QSslConfiguration::setDefaultConfiguration(trusting);
    const net::Reply reached = net::post(QUrl(server.url()), jsonHeaders, "{}", bounds());
    QSslConfiguration::setDefaultConfiguration(saved);
    EXPECT_EQ(reached.end, net::Reply::End::Answered) << reached.errorText.toStdString();
    EXPECT_EQ(reached.body, "secure");
    EXPECT_EQ(server.requests().size(), 1);
}

// The reader alone, fed a byte at a time: the same bounds hold however the bytes come.
TEST(HttpReplyReader, BoundsHoldByteByByte)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        net::ReplyReader::State state;
        net::ReplyReader::HeaderFault fault;
    };
    const Case cases[] = {
        {"a whole reply", ok("abc"), net::ReplyReader::State::Complete, net::ReplyReader::HeaderFault::None},
        {"101 lines", "HTTP/1.1 200 OK\r\n" + headerLines(101), net::ReplyReader::State::BadHeader,
         net::ReplyReader::HeaderFault::TooManyLines},
        {"a line over 64 KB", "HTTP/1.1 200 OK\r\nX: " + QByteArray(70000, 'x'), net::ReplyReader::State::BadHeader,
         net::ReplyReader::HeaderFault::TooLong},
        {"a body over its cap", "HTTP/1.1 200 OK\r\n\r\n" + QByteArray(1025, 'b'), net::ReplyReader::State::TooLarge,
         net::ReplyReader::HeaderFault::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        net::ReplyReader reader(100, 64 * 1024, 1024);
        for (const char byte : c.bytes)
            if (reader.feed(&byte, 1) != net::ReplyReader::State::Reading)
                break;
        EXPECT_EQ(reader.state(), c.state);
        EXPECT_EQ(reader.headerFault(), c.fault);
        EXPECT_LE(reader.body().size(), 1024);
    }
}

} // namespace
