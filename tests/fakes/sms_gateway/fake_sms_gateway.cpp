/*
 * Serves the message endpoint on loopback. handleRequest records every request first and then
 * decides the answer in a fixed order: a wrong method or path gets 404, wrong Basic credentials
 * get 401, then any scripted fault applies, and otherwise the message is accepted with 201. Faults
 * set for a destination number persist. Faults queued by failNext are used up one per request, but
 * only by requests that reach fault selection and have no per-number fault.
 */
#include "tests/fakes/sms_gateway/fake_sms_gateway.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

namespace fakes {

namespace {

// Header names are compared without regard to case, and the first match wins. A missing header
// gives an empty array.
QByteArray header(const QHttpServerRequest& request, const QByteArray& name)
{
    for (const auto& [key, value] : request.headers())
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// m_sid forms part of the only accepted path and is also the expected Basic user name; m_token is
// the expected password.
FakeSmsGateway::FakeSmsGateway(const QString& sid, const QString& token) : m_sid(sid), m_token(token)
{
}

FakeSmsGateway::~FakeSmsGateway() = default;

bool FakeSmsGateway::start()
{
    // Port 0 lets the system pick a free port; listen() gives 0 when it fails, which start() turns
    // into false.
    m_port = listen(QHostAddress::LocalHost, 0);
    return m_port != 0;
}

QUrl FakeSmsGateway::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

void FakeSmsGateway::failFor(const QString& to, Fault fault)
{
    m_faultsByNumber.insert(to, fault);
}

// Appends count copies of the fault, so a count of 0 or less queues nothing.
void FakeSmsGateway::failNext(Fault fault, int count)
{
    for (int i = 0; i < count; ++i)
        m_nextFaults.append(fault);
}

// Each '+' becomes a blank before percent-decoding, so an encoded "%2B" still ends up as '+'. For
// example, "a=%2B1&b=x+y" gives a = "+1" and b = "x y". A pair with no '=' gets an empty value,
// and a repeated key keeps its last value.
QMap<QString, QString> FakeSmsGateway::parseForm(const QByteArray& body)
{
    QMap<QString, QString> form;
    for (const QByteArray& pair : body.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        QByteArray key = eq < 0 ? pair : pair.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        key.replace('+', ' ');
        value.replace('+', ' ');
        form.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(key)),
                    QString::fromUtf8(QByteArray::fromPercentEncoding(value)));
    }
    return form;
}

bool FakeSmsGateway::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    Request seen;
    // Only POST is told apart; every other method is logged as "OTHER" and so meets the 404
    // branch.
    seen.method =
        request.method() == QHttpServerRequest::Method::Post ? QByteArrayLiteral("POST") : QByteArrayLiteral("OTHER");
    seen.path = request.url().path();
    seen.authorization = header(request, "Authorization");
    seen.contentType = header(request, "Content-Type");
    seen.body = request.body();
    seen.form = parseForm(seen.body);
    seen.peerPort = socket ? socket->peerPort() : 0;
    // "Basic " is six characters; the rest is base64 of "user:password", split at the first colon.
    if (seen.authorization.startsWith("Basic ")) {
        const QByteArray decoded = QByteArray::fromBase64(seen.authorization.mid(6));
        const qsizetype colon = decoded.indexOf(':');
        seen.user = QString::fromUtf8(decoded.left(colon));
        seen.password = QString::fromUtf8(decoded.mid(colon + 1));
    }
    // The request is recorded before any check, so rejected requests appear in requests() too.
    m_requests.append(seen);

    auto responder = std::make_unique<QHttpServerResponder>(makeResponder(request, socket));
    const QString expectedPath = QStringLiteral("/2010-04-01/Accounts/") + m_sid + QStringLiteral("/Messages.json");
    if (seen.method != "POST" || seen.path != expectedPath) {
        responder->write(
            json({{QStringLiteral("code"), 20404}, {QStringLiteral("message"), QStringLiteral("Not Found")}}),
            "application/json", QHttpServerResponder::StatusCode::NotFound);
        return true;
    }
    if (seen.user != m_sid || seen.password != m_token) {
        responder->write(
            json({{QStringLiteral("code"), 20003}, {QStringLiteral("message"), QStringLiteral("Authenticate")}}),
            "application/json", QHttpServerResponder::StatusCode::Unauthorized);
        return true;
    }

    const QString to = seen.form.value(QStringLiteral("To"));
    // A fault set for this number takes precedence, and the queue is only consumed when there is
    // none.
    Fault fault = m_faultsByNumber.value(to, Fault::None);
    if (fault == Fault::None && !m_nextFaults.isEmpty())
        fault = m_nextFaults.takeFirst();
    switch (fault) {
    case Fault::InvalidNumber:
        responder->write(json({{QStringLiteral("code"), 21211},
                               {QStringLiteral("message"), QStringLiteral("The 'To' number ") + to
                                                               + QStringLiteral(" is not a valid phone number.")},
                               {QStringLiteral("status"), 400}}),
                         "application/json", QHttpServerResponder::StatusCode::BadRequest);
        return true;
    case Fault::ServerError:
        responder->write(QByteArrayLiteral("internal error"), "text/plain",
                         QHttpServerResponder::StatusCode::InternalServerError);
        return true;
    case Fault::Hang:
        // The responder is kept alive in m_hanging and never written, so the client waits until
        // this object is destroyed.
        m_hanging.push_back(std::move(responder));
        return true;
    case Fault::HugeReply:
        // The 1 MiB of blanks before the JSON keeps the body valid JSON. The message is not added
        // to messages().
        responder->write(QByteArray(1024 * 1024, ' ') + QByteArrayLiteral("{\"status\":\"queued\"}"),
                         "application/json", QHttpServerResponder::StatusCode::Created);
        return true;
    case Fault::None:
        break;
    }

    m_messages.append({to, seen.form.value(QStringLiteral("From")), seen.form.value(QStringLiteral("Body"))});
    // The sid is "SM" followed by the sequence number zero-padded to 32 digits, so the first
    // accepted message gets "SM" plus 31 zeros and a 1.
    responder->write(json({{QStringLiteral("sid"), QStringLiteral("SM%1").arg(++m_sequence, 32, 10, QLatin1Char('0'))},
                           {QStringLiteral("status"), QStringLiteral("queued")},
                           {QStringLiteral("to"), to},
                           {QStringLiteral("body"), seen.form.value(QStringLiteral("Body"))}}),
                     "application/json", QHttpServerResponder::StatusCode::Created);
    return true;
}

void FakeSmsGateway::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    // A 404 with no body, for requests that handleRequest does not take.
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

} // namespace fakes
