/*
 * Sends one text as a form POST to the service's Messages resource and turns the exchange into a
 * yes or no with a reason. sendMessage checks the configured base and the built address, sets
 * Basic authentication from the account, posts a percent-encoded form through net::post with a
 * time-out and a reply cap, then reads the JSON answer. A 2xx passes unless its status field names
 * a state outside the accepted list; any other status yields the service's code and message, or
 * else the HTTP status line. Every reason goes through redacted before it reaches resultText.
 */
#include "callin/sms_gateway.h"

#include "common/http_exchange.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace callin {

namespace {

// The most of a gateway's answer that is read: it is a short JSON object.
constexpr qint64 maxReplyBytes = 64 * 1024;

// The message states the service gives a text it has taken on.
bool isAcceptedState(const QString& state)
{
    // States are compared after trimming and lower-casing, so " Sent " or "QUEUED" count as
    // accepted, while a state missing from this list, such as "undelivered", makes sendMessage
    // fail.
    static const QStringList accepted = {QStringLiteral("queued"),    QStringLiteral("accepted"),
                                         QStringLiteral("sending"),   QStringLiteral("sent"),
                                         QStringLiteral("scheduled"), QStringLiteral("delivered")};
    return accepted.contains(state.trimmed().toLower());
}

QByteArray formValue(const QString& value)
{
    // Every reserved character is escaped, "+" included: a literal "+" would reach the
    // service as a blank.
    return QUrl::toPercentEncoding(value);
}

} // namespace

SmsGateway::~SmsGateway() = default;

// A time-out of zero or below falls back to 30000 ms; the session pointer is stored as given and
// may be null.
HttpSmsGateway::HttpSmsGateway(const SmsAccount& account, const QUrl& baseUrl, int timeoutMs, net::Session* session)
    : m_account(account)
    , m_baseUrl(baseUrl)
    , m_timeoutMs(timeoutMs > 0 ? timeoutMs : 30000)
    , m_session(session)
{
}

QUrl HttpSmsGateway::messagesUrl() const
{
    QString base = m_baseUrl.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // The account id comes from a settings file: escaped, it stays one path segment.
    const QString sid = QString::fromLatin1(QUrl::toPercentEncoding(m_account.sid));
    // StrictMode makes a malformed result come out invalid rather than silently corrected, so it
    // can be reported by the check in sendMessage.
    return QUrl(base + QStringLiteral("/2010-04-01/Accounts/") + sid + QStringLiteral("/Messages.json"),
                QUrl::StrictMode);
}

QByteArray HttpSmsGateway::formBody(const QString& to, const QString& from, const QString& body)
{
    // Each value is encoded on its own, so an "&" or "=" inside the body cannot start a new field;
    // From is the account's number.
    return "To=" + formValue(to) + "&From=" + formValue(from) + "&Body=" + formValue(body);
}

QString HttpSmsGateway::redacted(const QString& text) const
{
    if (m_account.token.isEmpty())
        return text;
    // Three forms are hidden: the token as it is, percent-encoded, and inside the base64 of
    // sid:token that the Authorization header carries, since an error text could echo any of them.
    QString result = text;
    const QString hidden = QStringLiteral("***");
    result.replace(m_account.token, hidden);
    result.replace(QString::fromLatin1(QUrl::toPercentEncoding(m_account.token)), hidden);
    const QByteArray credentials = (m_account.sid + QLatin1Char(':') + m_account.token).toUtf8().toBase64();
    result.replace(QString::fromLatin1(credentials), hidden);
    return result;
}

bool HttpSmsGateway::sendMessage(const QString& toTelNo, const QString& body, QString& resultText)
{
    resultText.clear();
    const QUrl url = messagesUrl();
    // The base is checked as configured and the built URL after it; only the first problem found
    // is reported.
    QString problem = net::urlProblem(m_baseUrl);
    if (problem.isEmpty())
        problem = net::urlProblem(url);
    if (!problem.isEmpty()) {
        resultText = redacted(QStringLiteral("Invalid gateway address: ") + problem);
        return false;
    }

    const net::HeaderList headers{
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded")},
        {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")},
        {QByteArrayLiteral("Authorization"),
         "Basic " + (m_account.sid + QLatin1Char(':') + m_account.token).toUtf8().toBase64()}};
    net::Bounds bounds;
    bounds.timeoutMs = m_timeoutMs;
    bounds.maxBodyBytes = maxReplyBytes;
    // The answer is a short JSON object; one read beyond its cap, or whose header floods, ends
    // the request at once.
    const net::Reply reply = net::post(url, headers, formBody(toTelNo, m_account.fromTelNo, body), bounds, m_session);
    // No HTTP status came back at all; the transport's error text is redacted like every other
    // reason.
    if (!reply.answered()) {
        resultText = redacted(reply.errorText);
        return false;
    }
    const QByteArray& answer = reply.body;
    const int status = reply.status;
    // A body that is not a JSON object gives an empty object, so the lookups below find nothing
    // rather than fail.
    const QJsonObject json = QJsonDocument::fromJson(answer).object();
    if (status >= 200 && status < 300) {
        const QString state = json.value(QStringLiteral("status")).toString();
        // A 2xx with no status field, or an empty one, counts as accepted; only a named state
        // outside the list fails.
        if (!state.isEmpty() && !isAcceptedState(state)) {
            resultText = redacted(QStringLiteral("Message status: ") + state);
            return false;
        }
        return true;
    }

    const QJsonValue code = json.value(QStringLiteral("code"));
    const QString message = json.value(QStringLiteral("message")).toString();
    if (!code.isUndefined() && !message.isEmpty()) {
        // The service's code may come as a JSON number or a string; a number such as 12 prints as
        // "12", not as a floating value.
        const QString codeText = code.isDouble() ? QString::number(code.toInteger()) : code.toString();
        resultText = redacted(codeText + QStringLiteral(": ") + message);
    } else {
        // Without both a code and a message the reason falls back to the status line, e.g. "HTTP
        // 503 Service Unavailable", or "HTTP 503" when the reason phrase is empty.
        const QString reason = QString::fromLatin1(reply.reason);
        resultText = redacted(QStringLiteral("HTTP ") + QString::number(status)
                              + (reason.isEmpty() ? QString() : QStringLiteral(" ") + reason));
    }
    return false;
}

} // namespace callin
