#include "teamlink/ulex_client.h"

#include "common/bounded_reply.h"
#include "common/strings.h"
#include "platform/error/error.h"
#include "settings/glb/ulex_login.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

QString GlbToken;

namespace {

ulex::Timeouts g_timeouts;

const QString successCreated = QStringLiteral("created successfully");
const QString successUpdated = QStringLiteral("updated successfully");

QString trimmed(const QString& s)
{
    return strings::trimControls(s);
}

bool isSuccessMessage(const QString& message)
{
    return UTrimEq(message, successCreated) || UTrimEq(message, successUpdated);
}

[[noreturn]] void fail(const QString& text)
{
    throw errors::Error(text);
}

QJsonValue parseJson(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        fail(QStringLiteral("%1 at offset %2 of the reply").arg(error.errorString()).arg(error.offset));
    if (document.isArray())
        return document.array();
    return document.object();
}

QJsonObject parseObject(const QByteArray& bytes)
{
    const QJsonValue value = parseJson(bytes);
    if (!value.isObject())
        fail(QStringLiteral("the reply is not a JSON object"));
    return value.toObject();
}

QJsonValue valueAt(const QJsonValue& root, const QString& path)
{
    QJsonValue value = root;
    for (const QString& key : path.split(QLatin1Char('.'))) {
        if (!value.isObject())
            return QJsonValue(QJsonValue::Undefined);
        value = value.toObject().value(key);
    }
    return value;
}

// The base URL as it may appear in a text: without a password it might carry.
QString shownUrl()
{
    const QUrl url(GLbUrlWeb);
    if (url.isValid() && !url.password().isEmpty())
        return url.toDisplayString(QUrl::RemovePassword);
    return GLbUrlWeb;
}

QUrl endpoint(const char* path)
{
    return QUrl(GLbUrlWeb + QLatin1String(path));
}

bool getToken(QString& ExMsg, QNetworkAccessManager* manager);

// Every data post logs in anew; on failure the login's text is the post's reply text.
bool login(QString& Responestr, QNetworkAccessManager& manager)
{
    GlbToken.clear();
    if (!getToken(GlbToken, &manager)) {
        Responestr = GlbToken;
        return false;
    }
    Responestr.clear();
    return true;
}

} // namespace

namespace ulex {

Timeouts timeouts()
{
    return g_timeouts;
}

void setTimeouts(const Timeouts& timeouts)
{
    g_timeouts = timeouts;
}

} // namespace ulex

namespace {

// How many same-origin redirects a post follows.
constexpr int maxRedirects = 5;

QString sizeText(qint64 bytes)
{
    return bytes >= 1024 * 1024 ? QStringLiteral("%1 MB").arg(bytes / (1024 * 1024))
                                : QStringLiteral("%1 KB").arg(bytes / 1024);
}

// Scheme, host and port of a URL, for a text: nothing else of it (no user, password or path).
QString originText(const QUrl& url)
{
    QUrl origin;
    origin.setScheme(url.scheme());
    origin.setHost(url.host());
    origin.setPort(url.port());
    return origin.toString();
}

int portOf(const QUrl& url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

// One request and its reply, read as it arrives up to `maxReplyBytes`.
struct Exchange {
    using End = net::BoundedRead::End;
    End end = End::Finished;
    std::unique_ptr<QNetworkReply> reply;
    QByteArray body;
};

Exchange exchange(QNetworkAccessManager& manager, const QUrl& url, const QByteArray& body,
                  const ulex::HeaderList& extraHeaders, qint64 timeoutMs, qint64 maxReplyBytes)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Mozilla/5.0"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Redirects are judged here, never followed by the network layer.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto& [name, value] : extraHeaders)
        request.setRawHeader(name, value);

    Exchange result;
    result.reply.reset(manager.post(request, body));
    net::BoundedRead read = net::readBounded(*result.reply, timeoutMs, maxReplyBytes);
    result.end = read.end;
    result.body = std::move(read.body);
    return result;
}

} // namespace

namespace ulex {

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
           && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && portOf(a) == portOf(b);
}

HttpResult postJson(const QUrl& url, const QByteArray& body, const HeaderList& extraHeaders, int timeoutMs,
                    qint64 maxReplyBytes, QNetworkAccessManager* manager)
{
    HttpResult result;
    std::optional<net::Client> client;
    if (!manager)
        manager = &client.emplace().manager();
    auto refuse = [&result](const QString& text) {
        result.refused = true;
        result.errorText = text;
        return result;
    };
    QElapsedTimer clock;
    clock.start();
    QUrl target = url;
    for (int redirects = 0;; ++redirects) {
        const Exchange answer =
            exchange(*manager, target, body, extraHeaders, qint64(timeoutMs) - clock.elapsed(), maxReplyBytes);
        if (answer.end == Exchange::End::TimedOut) {
            result.timedOut = true;
            result.errorText = QStringLiteral("NetWork TimeOut");
            return result;
        }
        if (answer.end == Exchange::End::TooLarge)
            return refuse(QStringLiteral("reply too large (more than %1)").arg(sizeText(maxReplyBytes)));
        QNetworkReply& reply = *answer.reply;
        const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            result.errorText = reply.errorString();
            return result;
        }
        const int code = status.toInt();
        if (code >= 300 && code < 400) {
            QUrl location = reply.attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
            if (location.isEmpty())
                location = QUrl::fromEncoded(reply.rawHeader(QByteArrayLiteral("Location")));
            const QUrl next = location.isEmpty() ? QUrl() : target.resolved(location);
            if (next.isValid() && !next.isRelative() && !sameOrigin(next, url))
                return refuse(
                    QStringLiteral("redirected to another server (%1); nothing was sent there").arg(originText(next)));
            if (code != 307 && code != 308)
                return refuse(QStringLiteral("redirected (HTTP %1) in a way that would drop the posted data; "
                                             "not followed")
                                  .arg(code));
            if (!next.isValid() || next.isRelative())
                return refuse(QStringLiteral("redirected (HTTP %1) without a place to go; not followed").arg(code));
            if (redirects >= maxRedirects)
                return refuse(QStringLiteral("redirected too many times; not followed"));
            target = next;
            continue;
        }
        result.received = true;
        result.status = code;
        result.body = answer.body;
        return result;
    }
}

QString valueText(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        // The number as JSON writes it.
        QJsonArray holder{value};
        const QByteArray text = QJsonDocument(holder).toJson(QJsonDocument::Compact);
        return QString::fromUtf8(text.mid(1, text.size() - 2));
    }
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    return QStringLiteral("null");
}

QString pathText(const QJsonValue& root, const QString& path)
{
    return valueText(valueAt(root, path));
}

bool isPlainHttp(const QString& baseUrl)
{
    return QUrl(baseUrl).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0;
}

} // namespace ulex

QString MakeJosn(const QString& sUserName, const QString& sPasswd, const QString& sTencyName)
{
    QJsonObject login;
    login.insert(QStringLiteral("tenancyName"), sTencyName);
    login.insert(QStringLiteral("usernameOrEmailAddress"), sUserName);
    login.insert(QStringLiteral("password"), sPasswd);
    return QString::fromUtf8(QJsonDocument(login).toJson(QJsonDocument::Compact));
}

namespace {

bool getToken(QString& ExMsg, QNetworkAccessManager* manager);

} // namespace

bool GetToken(QString& ExMsg)
{
    return getToken(ExMsg, nullptr);
}

namespace {

bool getToken(QString& ExMsg, QNetworkAccessManager* manager)
{
    ExMsg.clear();
    try {
        const QByteArray body = MakeJosn(GlbUserName, GlbPassword, GlbTencyName).toUtf8();
        const ulex::HttpResult reply =
            ulex::postJson(endpoint(ulex::loginPath), body, {}, g_timeouts.loginMs, ulex::maxLoginReplyBytes, manager);
        // A redirect not followed or a reply too large: the service answered, but not so.
        if (reply.refused) {
            ExMsg = QStringLiteral("      Error message in Getoken (Http): ") + reply.errorText;
            return false;
        }
        if (!reply.received) {
            ExMsg = QStringLiteral("      Error in Getoken (ID) : ULEX server is not responding. (User name: ")
                    + GlbUserName + QStringLiteral(", URL: ") + shownUrl() + QStringLiteral(")");
            return false;
        }
        if (reply.status >= 400) {
            QString text;
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(reply.body, &error);
            if (error.error == QJsonParseError::NoError && document.isObject()) {
                const QJsonObject root = document.object();
                const QJsonValue message = valueAt(root, QStringLiteral("error.message"));
                const QJsonValue details = valueAt(root, QStringLiteral("error.details"));
                if (!message.isUndefined() && !message.isNull())
                    text = ulex::valueText(message);
                if (!details.isUndefined() && !details.isNull()) {
                    if (!UTrimEq(text, QString()))
                        text += QStringLiteral("; ");
                    text += ulex::valueText(details);
                }
            }
            // A refusal without a readable reason still says what came back.
            if (UTrimEq(text, QString()))
                text = QStringLiteral("HTTP status %1").arg(reply.status);
            ExMsg = QStringLiteral("      Error message in Getoken (Http): ") + text;
            return false;
        }
        if (!QString::fromUtf8(reply.body).toLower().contains(QLatin1String("ticket"))) {
            GlbToken.clear();
            ExMsg = QStringLiteral("      Error: Token Not Found");
            return false;
        }
        const QJsonObject root = parseObject(reply.body);
        const QJsonValue ticket = valueAt(root, QStringLiteral("result.ticket"));
        if (ticket.isUndefined())
            fail(QStringLiteral("the reply has no result.ticket"));
        const QString token = ulex::valueText(ticket);
        // A login counts as good only with a token.
        if (ticket.isNull() || UTrimEq(token, QString())) {
            GlbToken.clear();
            ExMsg = QStringLiteral("      Error: Token Not Found");
            return false;
        }
        GlbToken = token;
        return true;
    } catch (const std::exception& error) {
        ExMsg = QStringLiteral("Exception Error in GetToken (general) : ") + errors::errorText(error);
        return false;
    }
}

} // namespace

void TuUpdateVynWeb::ConstructHeader(QNetworkRequest& request)
{
    request.setRawHeader(QByteArrayLiteral("charset"), QByteArrayLiteral("UTF-8"));
    request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("bearer ") + GlbToken.toUtf8());
}

namespace {

ulex::HttpResult sendWithHeaders(const char* path, const QString& body, QNetworkAccessManager& manager)
{
    QNetworkRequest probe;
    TuUpdateVynWeb::ConstructHeader(probe);
    ulex::HeaderList headers;
    for (const QByteArray& name : probe.rawHeaderList())
        headers.append({name, probe.rawHeader(name)});
    return ulex::postJson(endpoint(path), body.toUtf8(), headers, g_timeouts.postMs, ulex::maxDataReplyBytes, &manager);
}

} // namespace

bool TuUpdateVynWeb::PostEmployeeRtn(const QString& APIUrl, const QString& sEmpLRec, QString& Responestr, bool IsBatch)
{
    net::Client client;
    QNetworkAccessManager& manager = client.manager();
    if (!login(Responestr, manager))
        return false;
    try {
        const QString body = IsBatch ? QLatin1Char('[') + sEmpLRec + QLatin1Char(']') : sEmpLRec;
        const ulex::HttpResult reply =
            sendWithHeaders(IsBatch ? ulex::employeeBatchPath : ulex::employeePath, body, manager);
        if (reply.timedOut) {
            Responestr = reply.errorText;
            return false;
        }
        if (!reply.received) {
            Responestr = QStringLiteral("Exception Error in PostEmployeeRtn (Http) : ") + reply.errorText;
            return false;
        }
        const QJsonObject root = parseObject(reply.body);
        if (UTrimEq(ulex::pathText(root, QStringLiteral("success")), QStringLiteral("true"))) {
            if (!IsBatch)
                return true;
            const QJsonValue results = parseJson(ulex::pathText(root, QStringLiteral("result")).toUtf8());
            if (!results.isArray())
                fail(QStringLiteral("the reply's result is not a JSON array"));
            for (const QJsonValue& element : results.toArray()) {
                QCoreApplication::processEvents();
                const QString message = trimmed(ulex::pathText(element, QStringLiteral("message")));
                if (!isSuccessMessage(message))
                    Responestr += QStringLiteral("  ") + message + QStringLiteral(" NUV Emp ID: ")
                                  + ulex::pathText(element, QStringLiteral("landLineCallInId")) + QLatin1Char('\r');
            }
            return Responestr.isEmpty();
        }
        const QJsonValue error = root.value(QStringLiteral("error"));
        if (!error.isObject())
            fail(QStringLiteral("the reply's error is not a JSON object"));
        Responestr = QStringLiteral("        Error message: ") + ulex::pathText(error, QStringLiteral("message"));
        if (ulex::pathText(error, QStringLiteral("validationErrors")) == QLatin1String("null"))
            return false;
        const QJsonValue validation = error.toObject().value(QStringLiteral("validationErrors"));
        if (!validation.isArray())
            fail(QStringLiteral("the reply's validationErrors is not a JSON array"));
        const QString idWord = QStringLiteral("LandLineCallInId");
        for (const QJsonValue& element : validation.toArray()) {
            QString message = trimmed(ulex::pathText(element, QStringLiteral("message")));
            if (isSuccessMessage(message))
                continue;
            const qsizetype at = message.indexOf(idWord);
            if (at >= 0)
                message = QStringLiteral("NUV Emp ID") + message.mid(at + idWord.size()) + QStringLiteral("\r\n");
            Responestr += QStringLiteral("  ") + message;
        }
        return false;
    } catch (const std::exception& error) {
        Responestr = QStringLiteral("Exception Error in PostEmployeeRtn (General) : ") + errors::errorText(error);
        return false;
    }
}

bool TuUpdateVynWeb::postPlaces(PlaceKind kind, const QString& sRec, QString& Responestr)
{
    net::Client client;
    QNetworkAccessManager& manager = client.manager();
    if (!login(Responestr, manager))
        return false;
    const char* path = kind == PlaceKind::Client ? ulex::clientsPath
                       : kind == PlaceKind::Site ? ulex::sitesPath
                                                 : ulex::postsPath;
    const char* routine = kind == PlaceKind::Client ? "PostClientRtn"
                          : kind == PlaceKind::Site ? "PostSiteRtn"
                                                    : "PostPostRtn";
    try {
        const ulex::HttpResult reply = sendWithHeaders(path, QLatin1Char('[') + sRec + QLatin1Char(']'), manager);
        if (reply.timedOut || !reply.received) {
            Responestr = reply.errorText;
            return false;
        }
        const QJsonObject root = parseObject(reply.body);
        if (UTrimEq(ulex::pathText(root, QStringLiteral("success")), QStringLiteral("true"))) {
            Responestr = QString::fromUtf8(reply.body);
            return true;
        }
        Responestr = ulex::pathText(root, QStringLiteral("error.message")) + QStringLiteral(",Details:")
                     + ulex::pathText(root, QStringLiteral("error.details"));
        return false;
    } catch (const std::exception& error) {
        // A reply that cannot be read still says why the post failed.
        Responestr =
            QStringLiteral("Exception Error in %1 (General) : ").arg(QLatin1String(routine)) + errors::errorText(error);
        return false;
    }
}

bool TuUpdateVynWeb::PostClientRtn(const QString&, const QString& sClientRec, QString& Responestr, bool)
{
    return postPlaces(PlaceKind::Client, sClientRec, Responestr);
}

bool TuUpdateVynWeb::PostSiteRtn(const QString&, const QString& sSitetRec, QString& Responestr, bool)
{
    return postPlaces(PlaceKind::Site, sSitetRec, Responestr);
}

bool TuUpdateVynWeb::PostPostRtn(const QString&, const QString& sPostRec, QString& Responestr, bool)
{
    return postPlaces(PlaceKind::Post, sPostRec, Responestr);
}

bool postEmployee(const QString& APIUrl, const QString& sEmpLRec, QString& Responestr, bool IsBatch)
{
    return TuUpdateVynWeb().PostEmployeeRtn(APIUrl, sEmpLRec, Responestr, IsBatch);
}

bool postClient(const QString& APIUrl, const QString& sClientRec, QString& Responestr, bool IsBatch)
{
    return TuUpdateVynWeb().PostClientRtn(APIUrl, sClientRec, Responestr, IsBatch);
}

bool postSite(const QString& APIUrl, const QString& sSitetRec, QString& Responestr, bool IsBatch)
{
    return TuUpdateVynWeb().PostSiteRtn(APIUrl, sSitetRec, Responestr, IsBatch);
}

bool postPost(const QString& APIUrl, const QString& sPostRec, QString& Responestr, bool IsBatch)
{
    return TuUpdateVynWeb().PostPostRtn(APIUrl, sPostRec, Responestr, IsBatch);
}
