#include "callin/sms_gateway.h"

#include "common/bounded_reply.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>
#include <optional>

namespace callin {

namespace {

// The most of a gateway's answer that is read: it is a short JSON object.
constexpr qint64 maxReplyBytes = 64 * 1024;

// The message states the service gives a text it has taken on.
bool isAcceptedState(const QString& state)
{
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

HttpSmsGateway::HttpSmsGateway(const SmsAccount& account, const QUrl& baseUrl, int timeoutMs,
                               QNetworkAccessManager* network)
    : m_account(account)
    , m_baseUrl(baseUrl)
    , m_timeoutMs(timeoutMs > 0 ? timeoutMs : 30000)
    , m_network(network)
{
}

QUrl HttpSmsGateway::messagesUrl() const
{
    QString base = m_baseUrl.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // The account id comes from a settings file: escaped, it stays one path segment.
    const QString sid = QString::fromLatin1(QUrl::toPercentEncoding(m_account.sid));
    return QUrl(base + QStringLiteral("/2010-04-01/Accounts/") + sid + QStringLiteral("/Messages.json"),
                QUrl::StrictMode);
}

QByteArray HttpSmsGateway::formBody(const QString& to, const QString& from, const QString& body)
{
    return "To=" + formValue(to) + "&From=" + formValue(from) + "&Body=" + formValue(body);
}

QString HttpSmsGateway::redacted(const QString& text) const
{
    if (m_account.token.isEmpty())
        return text;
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
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        resultText = QStringLiteral("Invalid gateway address");
        return false;
    }

    std::optional<net::Client> client;
    QNetworkAccessManager& manager = m_network ? *m_network : client.emplace().manager();
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Authorization",
                         "Basic " + (m_account.sid + QLatin1Char(':') + m_account.token).toUtf8().toBase64());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(m_timeoutMs);

    std::unique_ptr<QNetworkReply> reply(manager.post(request, formBody(toTelNo, m_account.fromTelNo, body)));
    // The transfer time-out ends a silent connection; this bounds the whole exchange, and the
    // answer (a short JSON object) is read only up to a cap.
    const net::BoundedRead read = net::readBounded(*reply, qint64(m_timeoutMs) + 5000, maxReplyBytes);
    if (read.end == net::BoundedRead::End::TooLarge) {
        resultText = QStringLiteral("reply too large (more than %1 KB)").arg(maxReplyBytes / 1024);
        return false;
    }
    if (read.end == net::BoundedRead::End::TimedOut || reply->error() == QNetworkReply::OperationCanceledError
        || reply->error() == QNetworkReply::TimeoutError) {
        reply->abort();
        resultText = QStringLiteral("timeout");
        return false;
    }

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QByteArray& answer = read.body;
    if (!statusAttribute.isValid()) {
        resultText = redacted(reply->errorString());
        return false;
    }

    const int status = statusAttribute.toInt();
    const QJsonObject json = QJsonDocument::fromJson(answer).object();
    if (status >= 200 && status < 300) {
        const QString state = json.value(QStringLiteral("status")).toString();
        if (!state.isEmpty() && !isAcceptedState(state)) {
            resultText = redacted(QStringLiteral("Message status: ") + state);
            return false;
        }
        return true;
    }

    const QJsonValue code = json.value(QStringLiteral("code"));
    const QString message = json.value(QStringLiteral("message")).toString();
    if (!code.isUndefined() && !message.isEmpty()) {
        const QString codeText = code.isDouble() ? QString::number(code.toInteger()) : code.toString();
        resultText = redacted(codeText + QStringLiteral(": ") + message);
    } else {
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        resultText = redacted(QStringLiteral("HTTP ") + QString::number(status)
                              + (reason.isEmpty() ? QString() : QStringLiteral(" ") + reason));
    }
    return false;
}

} // namespace callin
