// The console's login test: one token login with the values typed into its login dialog.
#include "teamlink/ulex_client.h"

#include "common/http_exchange.h"
#include "common/strings.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// "error.details" of a reply body, as text; empty when the body is no JSON object or has none.
QString replyDetails(const QByteArray& body, bool orMessage)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    const QJsonValue failure = document.object().value(QStringLiteral("error"));
    if (!failure.isObject())
        return {};
    for (const QString& key : {QStringLiteral("details"), QStringLiteral("message")}) {
        const QJsonValue value = failure.toObject().value(key);
        if (!value.isUndefined() && !value.isNull())
            return ulex::valueText(value);
        if (!orMessage)
            break;
    }
    return {};
}

// The reply's token ("result.ticket"), empty when it has none.
QString replyTicket(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return {};
    const QJsonValue result = document.object().value(QStringLiteral("result"));
    if (!result.isObject())
        return {};
    const QJsonValue ticket = result.toObject().value(QStringLiteral("ticket"));
    return ticket.isString() ? ticket.toString() : QString();
}

// A text from outside (the network layer, the service) with every copy of the password taken out.
QString withoutSecret(QString text, const QString& password)
{
    if (!password.isEmpty())
        text.replace(password, QStringLiteral("***"));
    return text;
}

} // namespace

QString MakeLoginBody(const QString& tenancy, const QString& userName, const QString& password)
{
    return MakeJosn(userName, password, tenancy);
}

bool TuUpdateVynWeb::PostToken(const QString& url, const QString& tenancy, const QString& userName,
                               const QString& password, QString& message)
{
    message.clear();
    const QByteArray body = MakeLoginBody(tenancy, userName, password).toUtf8();
    ulex::HttpResult reply;
    // An empty or broken URL is named as such, not as a broken endpoint.
    reply.errorText = net::urlProblem(QUrl(url));
    if (reply.errorText.isEmpty())
        reply = ulex::postJson(QUrl(url + QLatin1String(ulex::loginPath)), body, {}, ulex::timeouts().loginMs,
                               ulex::maxLoginReplyBytes);
    const QString httpPrefix = QStringLiteral("Exception Error in PostToken (Http) : ");
    // A redirect not followed, a reply too large or one whose header floods: the service
    // answered, but not so.
    if (reply.refused) {
        message = httpPrefix + withoutSecret(reply.errorText, password);
        return false;
    }
    // No answer: the system's text, then the cause and what to do.
    if (!reply.received) {
        message = QStringLiteral("Please enter the correct URL: Exception Error in PostToken (General) : ")
                  + withoutSecret(reply.errorText, password);
        return false;
    }
    if (reply.status < 200 || reply.status >= 300) {
        QString reason = replyDetails(reply.body, false);
        if (ulex::refusesCredentials(reply.status))
            reason =
                (strings::trimControls(reason).isEmpty()
                     ? QStringLiteral("the service refused the user name or password")
                     : reason)
                + QStringLiteral(" (HTTP %1): check the user name and password, then test again").arg(reply.status);
        else if (strings::trimControls(reason).isEmpty())
            reason = QStringLiteral("the service answered HTTP %1 without details; check that the URL is the ULEX "
                                    "service's, or test again later")
                         .arg(reply.status);
        message = httpPrefix + withoutSecret(reason, password);
        return false;
    }
    // A login counts as good only with a token: a 2xx reply that reports a refusal is one.
    if (strings::trimControls(replyTicket(reply.body)).isEmpty()) {
        QString reason = replyDetails(reply.body, true);
        if (strings::trimControls(reason).isEmpty())
            reason = QStringLiteral("Token Not Found");
        message = httpPrefix + withoutSecret(reason, password);
        return false;
    }
    return true;
}
