/*
 * Plays a JSON web service on loopback for tests. handleRequest numbers each request from 1, picks
 * its fault (the one set for that number, else the default), builds a log entry and hands it to
 * log(). It answers either through answerFor()/login() and writeAnswer(), or through raw socket
 * writers for the streaming, flooding, redirecting and dropping faults. Tickets issued by
 * /api/Login are kept with their issue time on m_clock and judged by ticketState(); records taken
 * by the data endpoints are stored per kind in m_records by their id. Faults can also be written
 * as text, "name:argument", which parseUlexFault reads and ulexFaultName names.
 */
#include "tests/fakes/ulex/fake_ulex.h"

#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

namespace fakes {

namespace {

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Every answer uses the same envelope of success, result, error and unAuthorizedRequest; errors
// always carry code 0 here.
QJsonObject envelopeError(const QString& message, const QJsonValue& details,
                          const QJsonValue& validation = QJsonValue::Null)
{
    QJsonObject error{{QStringLiteral("code"), 0},
                      {QStringLiteral("message"), message},
                      {QStringLiteral("details"), details},
                      {QStringLiteral("validationErrors"), validation}};
    return QJsonObject{{QStringLiteral("success"), false},
                       {QStringLiteral("result"), QJsonValue::Null},
                       {QStringLiteral("error"), error},
                       {QStringLiteral("unAuthorizedRequest"), false}};
}

QJsonObject envelopeResult(const QJsonValue& result)
{
    return QJsonObject{{QStringLiteral("success"), true},
                       {QStringLiteral("result"), result},
                       {QStringLiteral("error"), QJsonValue::Null},
                       {QStringLiteral("unAuthorizedRequest"), false}};
}

// Gives the phrase for the status line; any status not listed gets the word "Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// Writes a whole HTTP/1.1 answer straight to the socket, bypassing the server's responder. Extra
// header lines go first, then Content-Type, Content-Length and keep-alive. Nothing is written once
// the socket is null or no longer connected, which covers answers delayed by the Slow fault.
void writeAnswer(QTcpSocket* socket, int status, const QByteArray& contentType, const QByteArray& body,
                 const QList<QByteArray>& headerLines = {})
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const QByteArray& line : headerLines)
        head += line + "\r\n";
    head += "Content-Type: " + contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "Connection: keep-alive\r\n\r\n";
    socket->write(head + body);
}

// The id key of each kind's records and where the kinds are posted.
struct Endpoint {
    const char* path;
    const char* kind;
    const char* idKey;
    bool array;
    bool batchResult;
};
// Each path sets the record kind it stores, the field that identifies a record, whether the body
// must be an array, and whether the per-record results are returned. For example, BatchOperation
// takes an array of employees and answers with one result per record.
const Endpoint endpoints[] = {
    {"/api/services/ulex/nuvEmployee/BatchOperation", "employees", "landLineCallInId", true, true},
    {"/api/services/ulex/nuvEmployee/CreateOrUpdateEmployee", "employees", "landLineCallInId", false, false},
    {"/api/services/ulex/nuvPlace/BulkCreateOrUpdateClients", "clients", "nuvClientId", true, false},
    {"/api/services/ulex/nuvPlace/BulkCreateOrUpdateSites", "sites", "nuvSiteId", true, false},
    {"/api/services/ulex/nuvPlace/BulkCreateOrUpdatePosts", "posts", "nuvPostId", true, false},
};

} // namespace

UlexFault parseUlexFault(const QString& text)
{
    UlexFault fault;
    // The text before the first colon names the fault, case-insensitively; the rest is its
    // argument. For example, "redirect:307:same" gives status 307 to this service, and
    // "badrecords:a,b" gives the ids a and b. An unknown name leaves the fault at its default.
    const QString name = text.section(QLatin1Char(':'), 0, 0).trimmed().toLower();
    const QString argument = text.section(QLatin1Char(':'), 1);
    if (name == QLatin1String("html500"))
        fault.kind = UlexFault::Html500;
    else if (name == QLatin1String("refuse"))
        fault.kind = UlexFault::Refuse;
    else if (name == QLatin1String("unauthorized"))
        fault.kind = UlexFault::Unauthorized;
    else if (name == QLatin1String("hang"))
        fault.kind = UlexFault::Hang;
    else if (name == QLatin1String("drop"))
        fault.kind = UlexFault::Drop;
    else if (name == QLatin1String("slow")) {
        fault.kind = UlexFault::Slow;
        fault.delayMs = argument.toInt();
    } else if (name == QLatin1String("noticket"))
        fault.kind = UlexFault::NoTicket;
    else if (name == QLatin1String("notjson"))
        fault.kind = UlexFault::NotJson;
    else if (name == QLatin1String("badrecords")) {
        fault.kind = UlexFault::BadRecords;
        fault.ids = argument.split(QLatin1Char(','), Qt::SkipEmptyParts);
    } else if (name == QLatin1String("redirect")) {
        fault.kind = UlexFault::Redirect;
        fault.status = argument.section(QLatin1Char(':'), 0, 0).toInt();
        fault.sameOrigin = argument.section(QLatin1Char(':'), 1) == QLatin1String("same");
    } else if (name == QLatin1String("huge") || name == QLatin1String("hugechunked")) {
        fault.kind = UlexFault::Huge;
        fault.bytes = argument.toLongLong();
        fault.chunked = name == QLatin1String("hugechunked");
    } else if (name == QLatin1String("headerflood")) {
        fault.kind = UlexFault::HeaderFlood;
        fault.lines = argument.toInt();
    } else if (name == QLatin1String("challenge")) {
        fault.kind = UlexFault::Challenge;
    } else if (name == QLatin1String("headerlines")) {
        fault.kind = UlexFault::HeaderLines;
        fault.lines = argument.section(QLatin1Char(':'), 0, 0).toInt();
        // Each added header line carries at least 16 value bytes, whatever the argument says.
        fault.bytes = qMax(16, argument.section(QLatin1Char(':'), 1).toInt());
    }
    return fault;
}

QString ulexFaultName(UlexFault::Kind kind)
{
    // Indexed by the kind's value, so the order has to follow the enumerators of UlexFault::Kind;
    // the first entry is empty.
    static const char* const names[] = {"",         "html500", "refuse",      "unauthorized", "hang",
                                        "drop",     "slow",    "noticket",    "notjson",      "badrecords",
                                        "redirect", "huge",    "headerflood", "challenge",    "headerlines"};
    return QString::fromLatin1(names[kind]);
}

UlexService::UlexService(QObject* parent) : LoopbackService(parent)
{
    // Ticket ages are measured on this clock from construction, not by wall time.
    m_clock.start();
}

UlexService::~UlexService() = default;

void UlexService::setAccount(const QString& tenancy, const QString& user, const QString& password)
{
    m_tenancy = tenancy;
    m_user = user;
    m_password = password;
}

void UlexService::setTicketLifetimeMs(qint64 lifetimeMs)
{
    m_ticketLifetimeMs = lifetimeMs;
}

void UlexService::setCookiesPerAnswer(int count)
{
    m_cookiesPerAnswer = count;
}

// The first cookie is "sid", holding the percent-encoded user name from a login or the request
// number. Each further cookie gets a random hex value and a name unique to this request, such as
// "s3c1" on request 3. A count of 0 or less adds none.
void UlexService::addCookies(Answer& answer, const QString& sid) const
{
    for (int i = 0; i < m_cookiesPerAnswer; ++i) {
        const QByteArray value =
            i == 0 ? QUrl::toPercentEncoding(sid) : QByteArray::number(QRandomGenerator::global()->generate64(), 16);
        const QByteArray name =
            i == 0 ? QByteArray("sid") : "s" + QByteArray::number(m_requestCount) + "c" + QByteArray::number(i);
        answer.headerLines << "Set-Cookie: " + name + '=' + value + "; Path=/; Max-Age=86400";
    }
}

// Request numbers start at 1, matching the counter in handleRequest.
void UlexService::setFault(int requestNumber, const UlexFault& fault)
{
    m_faults.insert(requestNumber, fault);
}

void UlexService::setDefaultFault(const UlexFault& fault)
{
    m_defaultFault = fault;
}

void UlexService::setOtherOrigin(const QString& baseUrl)
{
    m_otherOrigin = baseUrl;
}

// Sends a 200 answer of head, then fill blanks, then tail, either with a Content-Length of their
// sum or as chunks, each framed as a hex size, CRLF, the data and CRLF. The blanks are written
// only as the socket drains, so at most about four 64 KiB parts wait in this process.
// m_streamedBytes counts body bytes, without the framing.
void UlexService::stream(QTcpSocket* socket, const QByteArray& head, const QByteArray& tail, qint64 fill, bool chunked)
{
    QByteArray start = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    if (chunked)
        start += "Transfer-Encoding: chunked\r\n\r\n";
    else
        start += "Content-Length: " + QByteArray::number(head.size() + fill + tail.size()) + "\r\n\r\n";
    auto frame = [chunked](const QByteArray& part) {
        return chunked ? QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n" : part;
    };
    socket->write(start + frame(head));
    m_streamedBytes += head.size();
    // The rest goes as the client takes it: never more than a few chunks waiting in this process.
    const QPointer<QTcpSocket> target(socket);
    auto left = std::make_shared<qint64>(fill);
    auto more = std::make_shared<std::function<void()>>();
    *more = [this, target, left, tail, chunked, frame] {
        if (!target || target->state() != QAbstractSocket::ConnectedState)
            return;
        const QByteArray blanks(64 * 1024, ' ');
        while (*left > 0 && target->bytesToWrite() < 4 * blanks.size()) {
            const QByteArray part = blanks.left(int(qMin<qint64>(*left, blanks.size())));
            target->write(frame(part));
            *left -= part.size();
            m_streamedBytes += part.size();
        }
        if (*left == 0) {
            *left = -1;
            // The chunked form ends with a zero-size chunk; the plain form ends once
            // Content-Length bytes are sent.
            target->write(frame(tail) + (chunked ? QByteArray("0\r\n\r\n") : QByteArray()));
            m_streamedBytes += tail.size();
        }
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, [more] { (*more)(); });
    (*more)();
}

// Sends a status line and then 1024-byte filler header lines, each made of 10 bytes of name, 1012
// 'f' and CRLF. The lines are never followed by the empty line that ends a header block. With
// lines of 0 or less it goes on while the socket stays connected, keeping no more than 256 lines
// waiting at a time.
void UlexService::floodHeader(QTcpSocket* socket, int lines)
{
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n");
    const QPointer<QTcpSocket> target(socket);
    auto left = std::make_shared<int>(lines);
    const bool endless = lines <= 0;
    auto more = [target, left, endless] {
        if (!target || target->state() != QAbstractSocket::ConnectedState)
            return;
        const QByteArray line = "X-Filler: " + QByteArray(1024 - 12, 'f') + "\r\n";
        while ((endless || *left > 0) && target->bytesToWrite() < 256 * line.size()) {
            target->write(line);
            if (!endless)
                --*left;
        }
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, more);
    more();
}

// Gives "<scheme> <state>", where the state is unknown, expired or valid, and an empty string when
// there is no header. For example, with a lifetime of 1000 ms, a ticket issued at 200 ms and
// checked at 1300 ms is 1100 ms old and so "expired". The scheme is passed on exactly as sent.
QString UlexService::ticketState(const QByteArray& authorization) const
{
    const QByteArray value = authorization.trimmed();
    if (value.isEmpty())
        return QString();
    const qsizetype blank = value.indexOf(' ');
    const QByteArray scheme = blank < 0 ? value : value.left(blank);
    const QString ticket = QString::fromUtf8(blank < 0 ? QByteArray() : value.mid(blank + 1).trimmed());
    QString state = QStringLiteral("unknown");
    const auto it = m_tickets.constFind(ticket);
    if (it != m_tickets.constEnd())
        state =
            m_clock.elapsed() - it.value() > m_ticketLifetimeMs ? QStringLiteral("expired") : QStringLiteral("valid");
    return QString::fromLatin1(scheme) + QLatin1Char(' ') + state;
}

bool UlexService::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const int number = ++m_requestCount;
    UlexFault fault = m_faults.value(number, m_defaultFault);
    const QString path = request.url().path();
    const QByteArray body = request.body();
    // The network layer sends a request again once when its connection drops before any
    // answer: a dropped request stays dropped.
    const QByteArray signature = path.toUtf8() + '\n' + body;
    if (fault.kind == UlexFault::None && !m_dropped.isEmpty() && m_dropped == signature)
        fault.kind = UlexFault::Drop;
    m_dropped = fault.kind == UlexFault::Drop && m_dropped != signature ? signature : QByteArray();

    QJsonObject entry{{QStringLiteral("n"), number},
                      {QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
                      {QStringLiteral("method"), request.method() == QHttpServerRequest::Method::Post
                                                     ? QStringLiteral("POST")
                                                     : QStringLiteral("OTHER")},
                      {QStringLiteral("path"), path},
                      {QStringLiteral("fault"), ulexFaultName(fault.kind)}};
    QJsonObject headers;
    QByteArray authorization;
    qint64 headerBytes = 0;
    for (const auto& [name, value] : request.headers()) {
        // Approximates the header size as "name: value" plus CRLF for each header.
        headerBytes += name.size() + 2 + value.size() + 2;
        const QString key = QString::fromLatin1(name).toLower();
        if (key == QLatin1String("authorization")) {
            authorization = value;
            continue;
        }
        headers.insert(key, QString::fromUtf8(value));
    }
    // The ticket itself never reaches the log, only its scheme and state.
    if (!authorization.isEmpty())
        headers.insert(QStringLiteral("authorization"), ticketState(authorization));
    entry.insert(QStringLiteral("headers"), headers);
    entry.insert(QStringLiteral("headerBytes"), headerBytes);

    Answer answer = answerFor(path, body, authorization, fault, entry);
    // The sid cookie takes the login's user name from the logged body, and falls back to the
    // request number when there is none.
    addCookies(answer, entry.value(QStringLiteral("body"))
                           .toObject()
                           .value(QStringLiteral("usernameOrEmailAddress"))
                           .toString(QString::number(number)));
    if (fault.kind == UlexFault::HeaderLines)
        for (int i = 0; i < fault.lines; ++i)
            answer.headerLines << "X-Line-" + QByteArray::number(i) + ": " + QByteArray(int(fault.bytes), 'v');
    const QPointer<QTcpSocket> target(socket);
    switch (fault.kind) {
    case UlexFault::Hang:
        entry.insert(QStringLiteral("status"), 0);
        log(entry);
        return true;
    case UlexFault::Drop:
        entry.insert(QStringLiteral("status"), 0);
        log(entry);
        // The abort waits for the next turn of the event loop, so the request has been fully taken
        // in before the connection is cut without an answer.
        QTimer::singleShot(0, socket, [target] {
            if (target)
                target->abort();
        });
        return true;
    case UlexFault::Redirect: {
        entry.insert(QStringLiteral("status"), fault.status);
        log(entry);
        // The same request once more: to this service (a query keeps the path), or elsewhere.
        const QString location =
            fault.sameOrigin ? baseUrl() + path + QStringLiteral("?moved=1") : m_otherOrigin + path;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(fault.status) + ' ' + reasonPhrase(fault.status) + "\r\n";
        head += "Location: " + location.toUtf8() + "\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n";
        socket->write(head);
        return true;
    }
    case UlexFault::Huge: {
        entry.insert(QStringLiteral("status"), 200);
        log(entry);
        // A success once read whole: a login's ticket, or a data post's empty result.
        const bool login = path == QLatin1String("/api/Login");
        // The blanks streamed between head and tail keep the body valid JSON. For example,
        // huge:1000000 on a login gives a 43-byte head, a 2-byte tail and 999,955 blanks.
        const QByteArray head = login ? QByteArray(R"({"success":true,"result":{"ticket":"T-huge")")
                                      : QByteArray(R"({"success":true,"result":[)");
        const QByteArray tail = login ? QByteArray("}}") : QByteArray("],\"error\":null}");
        stream(socket, head, tail, qMax<qint64>(0, fault.bytes - head.size() - tail.size()), fault.chunked);
        return true;
    }
    case UlexFault::HeaderFlood:
        entry.insert(QStringLiteral("status"), 200);
        log(entry);
        floodHeader(socket, fault.lines);
        return true;
    case UlexFault::Slow:
        entry.insert(QStringLiteral("status"), answer.status);
        log(entry);
        // The status is logged at once, but the answer is only written after delayMs. It is
        // dropped if the socket has gone by then.
        QTimer::singleShot(fault.delayMs, this, [target, answer] {
            writeAnswer(target, answer.status, answer.contentType, answer.body, answer.headerLines);
        });
        return true;
    default:
        entry.insert(QStringLiteral("status"), answer.status);
        log(entry);
        writeAnswer(socket, answer.status, answer.contentType, answer.body, answer.headerLines);
        return true;
    }
}

void UlexService::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    writeAnswer(socket, 404, "application/json",
                json(envelopeError(QStringLiteral("Not found"), request.url().path())));
}

// Checks the JSON body against the account set by setAccount(). The logged body has its password
// replaced by "***". On a match, a new ticket is issued, such as "T<16 hex digits>-1" for the
// first one, and stored with its issue time.
UlexService::Answer UlexService::login(const QByteArray& body, const UlexFault& fault, QJsonObject& entry)
{
    Answer answer;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    QJsonObject logged = document.object();
    const bool matches = document.isObject() && logged.value(QStringLiteral("tenancyName")).toString() == m_tenancy
                         && logged.value(QStringLiteral("usernameOrEmailAddress")).toString() == m_user
                         && logged.value(QStringLiteral("password")).toString() == m_password;
    if (logged.contains(QStringLiteral("password")))
        logged.insert(QStringLiteral("password"), QStringLiteral("***"));
    entry.insert(QStringLiteral("body"), logged);
    entry.insert(QStringLiteral("bodyIsJson"), document.isObject());
    entry.insert(QStringLiteral("passwordMatches"), matches);

    // NoTicket answers success without a ticket, even when the credentials do not match.
    if (fault.kind == UlexFault::NoTicket) {
        answer.body = json(envelopeResult(QJsonObject{{QStringLiteral("user"), m_user}}));
        return answer;
    }
    if (!matches) {
        answer.status = 401;
        QJsonObject refusal =
            envelopeError(QStringLiteral("Login failed!"), QStringLiteral("Invalid user name or password"));
        refusal.insert(QStringLiteral("unAuthorizedRequest"), true);
        answer.body = json(refusal);
        return answer;
    }
    const QString ticket = QStringLiteral("T%1-%2")
                               .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'))
                               .arg(m_ticketOrder.size() + 1);
    m_tickets.insert(ticket, m_clock.elapsed());
    m_ticketOrder.append(ticket);
    answer.body = json(envelopeResult(QJsonObject{{QStringLiteral("ticket"), ticket}}));
    return answer;
}

UlexService::Answer UlexService::answerFor(const QString& path, const QByteArray& body, const QByteArray& authorization,
                                           const UlexFault& fault, QJsonObject& entry)
{
    Answer answer;
    if (fault.kind == UlexFault::Html500) {
        answer.status = 500;
        answer.contentType = "text/html";
        answer.body = "<html><head><title>500 Internal Server Error</title></head>"
                      "<body><h1>Internal Server Error</h1></body></html>";
    } else if (fault.kind == UlexFault::NotJson) {
        answer.contentType = "text/plain";
        answer.body = "OK - request accepted";
    } else if (fault.kind == UlexFault::Redirect) {
        // Nothing is taken: the request is sent elsewhere.
        answer.status = fault.status;
        answer.body = "moved";
    } else if (fault.kind == UlexFault::Challenge) {
        answer.status = 401;
        answer.headerLines << "WWW-Authenticate: Basic realm=\"ULEX\"";
        QJsonObject refusal = envelopeError(QStringLiteral("Login failed!"), QStringLiteral("Authentication required"));
        refusal.insert(QStringLiteral("unAuthorizedRequest"), true);
        answer.body = json(refusal);
    } else if (fault.kind == UlexFault::Unauthorized) {
        answer.status = 401;
        QJsonObject refusal =
            envelopeError(QStringLiteral("Current user did not login to the application!"), QJsonValue::Null);
        refusal.insert(QStringLiteral("unAuthorizedRequest"), true);
        answer.body = json(refusal);
    }

    if (path == QLatin1String("/api/Login")) {
        // login() runs even when a fault's answer wins, so the body is still logged and matching
        // credentials still record a ticket.
        const Answer normal = login(body, fault, entry);
        return answer.body.isEmpty() ? normal : answer;
    }

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error == QJsonParseError::NoError)
        entry.insert(QStringLiteral("body"),
                     document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object()));
    else
        entry.insert(QStringLiteral("bodyText"), QString::fromUtf8(body));
    entry.insert(QStringLiteral("bodyIsJson"), parseError.error == QJsonParseError::NoError);
    // Fault answers are returned only after the body has been logged, so the log shows what was
    // sent in every case.
    if (!answer.body.isEmpty())
        return answer;

    const Endpoint* endpoint = nullptr;
    for (const Endpoint& e : endpoints)
        if (path == QLatin1String(e.path))
            endpoint = &e;
    // The checks run in a fixed order: an unknown path gets 404, then a missing or invalid ticket
    // gets 401, and then a body of the wrong shape gets 400.
    if (!endpoint) {
        answer.status = 404;
        answer.body = json(envelopeError(QStringLiteral("Not found"), path));
        return answer;
    }
    // The comparison is exact, so only a scheme sent as "bearer" with a known, unexpired ticket
    // passes.
    if (ticketState(authorization) != QLatin1String("bearer valid")) {
        answer.status = 401;
        QJsonObject refusal =
            envelopeError(QStringLiteral("Current user did not login to the application!"), QJsonValue::Null);
        refusal.insert(QStringLiteral("unAuthorizedRequest"), true);
        answer.body = json(refusal);
        return answer;
    }
    if (parseError.error != QJsonParseError::NoError || document.isArray() != endpoint->array) {
        answer.status = 400;
        answer.body = json(envelopeError(QStringLiteral("Your request is not valid!"),
                                         endpoint->array ? QStringLiteral("The body must be a JSON array")
                                                         : QStringLiteral("The body must be a JSON object")));
        return answer;
    }
    const QJsonArray items = endpoint->array ? document.array() : QJsonArray{document.object()};
    const QString kind = QString::fromLatin1(endpoint->kind);
    const QString idKey = QString::fromLatin1(endpoint->idKey);

    // Refuse answers with a validation error naming the first record's id, and stores no record.
    if (fault.kind == UlexFault::Refuse) {
        const QString id = items.isEmpty() ? QString() : items.first().toObject().value(idKey).toString();
        const QJsonArray validation{QJsonObject{
            {QStringLiteral("message"), QStringLiteral("The LandLineCallInId %1 is already in use").arg(id)},
            {QStringLiteral("members"), QJsonArray{QStringLiteral("landLineCallInId")}}}};
        answer.body =
            json(envelopeError(QStringLiteral("Your request is not valid!"),
                               QStringLiteral("The following errors were detected during validation."), validation));
        return answer;
    }

    QJsonArray results;
    for (const QJsonValue& item : items) {
        const QJsonObject record = item.toObject();
        const QString id = record.value(idKey).toString();
        QString message;
        // Records named by BadRecords are answered as invalid and not stored; every other record
        // is created, or updated when its id is already known. An id that repeats within one body
        // is reported as updated the second time. Each result carries its id under
        // "landLineCallInId", whatever the kind.
        if (fault.kind == UlexFault::BadRecords && fault.ids.contains(id)) {
            message = QStringLiteral("Phone number is invalid");
        } else {
            message = m_records[kind].contains(id) ? QStringLiteral("Updated successfully")
                                                   : QStringLiteral("Created successfully");
            m_records[kind].insert(id, record);
        }
        results.append(QJsonObject{{QStringLiteral("message"), message}, {QStringLiteral("landLineCallInId"), id}});
    }
    // Batch endpoints answer with every result, the single-record endpoint with its one result,
    // and the bulk endpoints with a null result.
    if (endpoint->batchResult)
        answer.body = json(envelopeResult(results));
    else if (!endpoint->array)
        answer.body = json(envelopeResult(results.first()));
    else
        answer.body = json(envelopeResult(QJsonValue::Null));
    return answer;
}

// Reads a log written one JSON object per line, skipping empty lines. A line that does not parse
// becomes an empty object, and a file that cannot be opened gives an empty list.
QList<QJsonObject> readUlexRequestLog(const QString& path)
{
    QList<QJsonObject> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            entries.append(QJsonDocument::fromJson(line).object());
    return entries;
}

} // namespace fakes
