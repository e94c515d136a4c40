/*
 * Posts records to the ULEX service and reads its replies. Each data post opens its own
 * net::Session and logs in through getToken with the global user name, password and tenancy. It
 * keeps the ticket in GlbToken, then posts the data over the same session with a bearer header
 * that ConstructHeader builds from that ticket. postJson carries every request, follows only
 * same-origin 307 and 308 redirects, and sorts the outcome into refused, timed out, unanswered or
 * received. Replies are read with valueAt and valueText; a reply that cannot be read ends in fail,
 * and the posting routines catch std::exception and turn it into their reply text.
 */
#include "teamlink/ulex_client.h"

#include "common/http_exchange.h"
#include "common/strings.h"
#include "platform/error/error.h"
#include "settings/glb/ulex_login.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <exception>

// The ticket of the latest login, read by ConstructHeader for every data post; login clears it
// first, and after a failed login it holds the login's error text instead.
QString GlbToken;

namespace {

// Time limits for logins (loginMs) and data posts (postMs); setTimeouts replaces them all at once
// and timeouts() hands out a copy.
ulex::Timeouts g_timeouts;

// The two element messages that count as success in a batch reply, compared through UTrimEq.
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

// Leaves the current reply's handling by throwing errors::Error with text; it never returns.
[[noreturn]] void fail(const QString& text)
{
    throw errors::Error(text);
}

// A parse error throws with Qt's reason and byte offset; an array comes back as an array, and
// anything else as the document's object.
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

// Like parseJson, but a top-level array is refused too, for replies that must be objects.
QJsonObject parseObject(const QByteArray& bytes)
{
    const QJsonValue value = parseJson(bytes);
    if (!value.isObject())
        fail(QStringLiteral("the reply is not a JSON object"));
    return value.toObject();
}

// Follows a dotted path through nested objects: on {"error":{"message":"x"}} the path
// error.message gives "x". Meeting a non-object before the path ends gives Undefined, e.g.
// error.message on {"error":null}.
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
    // Takes the password out only when the URL parses and carries one; otherwise the base URL is
    // shown exactly as set.
    const QUrl url(GLbUrlWeb);
    if (url.isValid() && !url.password().isEmpty())
        return url.toDisplayString(QUrl::RemovePassword);
    return GLbUrlWeb;
}

// Plain concatenation of base URL and path, with no slash added or removed between them.
QUrl endpoint(const char* path)
{
    return QUrl(GLbUrlWeb + QLatin1String(path));
}

bool getToken(QString& ExMsg, net::Session* session);

// Every data post logs in anew; on failure the login's text is the post's reply text.
bool login(QString& Responestr, net::Session& session)
{
    // GlbToken itself is getToken's message buffer: on success it ends holding the ticket, on
    // failure the error text, which is then copied to Responestr.
    GlbToken.clear();
    if (!getToken(GlbToken, &session)) {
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

} // namespace

namespace ulex {

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return net::sameOrigin(a, b);
}

// Each call ends in one state: received with status and body; timedOut; refused (a redirect not
// followed, a reply too large or a bad header); or, for any other end of net::post, only errorText
// set. A refused result still has received unset.
HttpResult postJson(const QUrl& url, const QByteArray& body, const HeaderList& extraHeaders, int timeoutMs,
                    qint64 maxReplyBytes, net::Session* session)
{
    HttpResult result;
    auto refuse = [&result](const QString& text) {
        result.refused = true;
        result.errorText = text;
        return result;
    };
    // Caller headers are appended after these two defaults, not merged with them.
    net::HeaderList headers{{QByteArrayLiteral("User-Agent"), QByteArrayLiteral("Mozilla/5.0")},
                            {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
    headers += extraHeaders;
    QElapsedTimer clock;
    clock.start();
    QUrl target = url;
    for (int redirects = 0;; ++redirects) {
        net::Bounds bounds;
        bounds.timeoutMs = timeoutMs;
        // Each request, first or redirected, is told the whole timeoutMs and how much of it the
        // earlier requests already spent.
        bounds.spentMs = clock.elapsed();
        bounds.maxBodyBytes = maxReplyBytes;
        const net::Reply reply = net::post(target, headers, body, bounds, session);
        switch (reply.end) {
        case net::Reply::End::Answered:
            break;
        case net::Reply::End::TimedOut:
            result.timedOut = true;
            result.errorText = reply.errorText;
            return result;
        case net::Reply::End::TooLarge:
        case net::Reply::End::BadHeader:
            return refuse(reply.errorText);
        default:
            result.errorText = reply.errorText;
            return result;
        }
        const int code = reply.status;
        if (code >= 300 && code < 400) {
            const QUrl location = QUrl::fromEncoded(reply.header(QByteArrayLiteral("Location")));
            const QUrl next = location.isEmpty() ? QUrl() : target.resolved(location);
            // The origin is compared with the first url, not the latest target, so a chain of
            // redirects cannot move to another server one step at a time. Invalid or relative
            // targets skip this test and are refused below.
            if (next.isValid() && !next.isRelative() && !sameOrigin(next, url))
                return refuse(QStringLiteral("redirected to another server (%1); nothing was sent there")
                                  .arg(net::originText(next)));
            // Only 307 and 308 repeat the POST with its body; a same-origin 301, 302 or 303 is
            // refused rather than followed.
            if (code != 307 && code != 308)
                return refuse(QStringLiteral("redirected (HTTP %1) in a way that would drop the posted data; "
                                             "not followed")
                                  .arg(code));
            if (!next.isValid() || next.isRelative())
                return refuse(QStringLiteral("redirected (HTTP %1) without a place to go; not followed").arg(code));
            // redirects counts those already followed: the first request runs with 0, so five
            // redirects are followed and a sixth 3xx answer is refused.
            if (redirects >= maxRedirects)
                return refuse(QStringLiteral("redirected too many times; not followed"));
            target = next;
            continue;
        }
        // Any non-3xx status counts as received, 4xx and 5xx included; callers judge the status.
        result.received = true;
        result.status = code;
        result.body = reply.body;
        return result;
    }
}

// Strings come back as they are, booleans as true or false, and arrays and objects as compact
// JSON. Undefined and Null both give null, so a missing key and a null value read the same.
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
        // Wrapped in an array because a QJsonDocument holds only an array or an object; the outer
        // brackets are then cut, so [1.5] gives 1.5.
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

// 401 and 403 are the statuses read as a refused user name or password.
bool refusesCredentials(int status)
{
    return status == 401 || status == 403;
}

// Anything but https, compared without case, counts as plain: http, another scheme, or a URL with
// no scheme at all.
bool isPlainHttp(const QString& baseUrl)
{
    return QUrl(baseUrl).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0;
}

} // namespace ulex

// Builds the login body as compact JSON with tenancyName, usernameOrEmailAddress and password; the
// arguments come in the order user name, password, tenancy.
QString MakeJosn(const QString& sUserName, const QString& sPasswd, const QString& sTencyName)
{
    QJsonObject login;
    login.insert(QStringLiteral("tenancyName"), sTencyName);
    login.insert(QStringLiteral("usernameOrEmailAddress"), sUserName);
    login.insert(QStringLiteral("password"), sPasswd);
    return QString::fromUtf8(QJsonDocument(login).toJson(QJsonDocument::Compact));
}

namespace {

bool getToken(QString& ExMsg, net::Session* session);

} // namespace

// The login with a null session passed to postJson; on success ExMsg stays empty and the ticket
// goes to GlbToken.
bool GetToken(QString& ExMsg)
{
    return getToken(ExMsg, nullptr);
}

namespace {

bool getToken(QString& ExMsg, net::Session* session)
{
    ExMsg.clear();
    try {
        // Credentials and base URL are read from the globals on each call, so a changed login
        // applies from the next post on.
        const QByteArray body = MakeJosn(GlbUserName, GlbPassword, GlbTencyName).toUtf8();
        ulex::HttpResult reply;
        // An empty or broken base URL is named as such, not as a broken endpoint.
        reply.errorText = net::urlProblem(QUrl(GLbUrlWeb));
        if (reply.errorText.isEmpty())
            reply = ulex::postJson(endpoint(ulex::loginPath), body, {}, g_timeouts.loginMs, ulex::maxLoginReplyBytes,
                                   session);
        // A redirect not followed, a reply too large or one whose header floods: the service
        // answered, but not so.
        if (reply.refused) {
            ExMsg = QStringLiteral("      Error message in Getoken (Http): ") + reply.errorText;
            return false;
        }
        // No answer: the system's text, then the cause and what to do.
        if (!reply.received) {
            ExMsg = QStringLiteral("      Error in Getoken (ID) : ULEX server is not responding. (User name: ")
                    + GlbUserName + QStringLiteral(", URL: ") + shownUrl() + QStringLiteral("): ") + reply.errorText;
            return false;
        }
        // 3xx answers never reach this point, because postJson follows or refuses them, so any
        // status under 400 goes on to the ticket checks.
        if (reply.status >= 400) {
            QString text;
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(reply.body, &error);
            // A body that is not a JSON object leaves text empty, and only the status is reported
            // below.
            if (error.error == QJsonParseError::NoError && document.isObject()) {
                const QJsonObject root = document.object();
                const QJsonValue message = valueAt(root, QStringLiteral("error.message"));
                const QJsonValue details = valueAt(root, QStringLiteral("error.details"));
                if (!message.isUndefined() && !message.isNull())
                    text = ulex::valueText(message);
                if (!details.isUndefined() && !details.isNull()) {
                    // The details are joined after "; " when UTrimEq finds message text already
                    // there: message Login failed with details Invalid user gives Login failed;
                    // Invalid user.
                    if (!UTrimEq(text, QString()))
                        text += QStringLiteral("; ");
                    text += ulex::valueText(details);
                }
            }
            // A refused user name or password says what to do; a refusal without a readable
            // reason still says what came back.
            if (ulex::refusesCredentials(reply.status))
                text =
                    (UTrimEq(text, QString()) ? QStringLiteral("the service refused the user name or password") : text)
                    + QStringLiteral(" (HTTP %1): check the user name and password in MAVO's Login").arg(reply.status);
            else if (UTrimEq(text, QString()))
                text = QStringLiteral("HTTP status %1").arg(reply.status);
            ExMsg = QStringLiteral("      Error message in Getoken (Http): ") + text;
            return false;
        }
        // A case-insensitive search for ticket anywhere in the body: a reply without the word is
        // reported as Token Not Found, not as a parse or path error.
        if (!QString::fromUtf8(reply.body).toLower().contains(QLatin1String("ticket"))) {
            GlbToken.clear();
            ExMsg = QStringLiteral("      Error: Token Not Found");
            return false;
        }
        const QJsonObject root = parseObject(reply.body);
        const QJsonValue ticket = valueAt(root, QStringLiteral("result.ticket"));
        // A body that mentions ticket but has no result.ticket throws, and is reported as a
        // general exception.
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

// Sets the headers of every data post; with GlbToken empty, the Authorization value is just bearer
// followed by a space.
void TuUpdateVynWeb::ConstructHeader(QNetworkRequest& request)
{
    request.setRawHeader(QByteArrayLiteral("charset"), QByteArrayLiteral("UTF-8"));
    request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("bearer ") + GlbToken.toUtf8());
}

namespace {

// Collects whatever ConstructHeader puts on a QNetworkRequest as raw headers, so a header added
// there reaches every data post. It then posts with postMs and the data-reply size limit over the
// caller's session.
ulex::HttpResult sendWithHeaders(const char* path, const QString& body, net::Session& session)
{
    QNetworkRequest probe;
    TuUpdateVynWeb::ConstructHeader(probe);
    ulex::HeaderList headers;
    for (const QByteArray& name : probe.rawHeaderList())
        headers.append({name, probe.rawHeader(name)});
    return ulex::postJson(endpoint(path), body.toUtf8(), headers, g_timeouts.postMs, ulex::maxDataReplyBytes, &session);
}

// A data post's time-out: the system's text, then how long was waited for whom.
QString timeOutText(const ulex::HttpResult& reply)
{
    return QStringLiteral("NetWork TimeOut: ") + reply.errorText;
}

} // namespace

bool TuUpdateVynWeb::PostEmployeeRtn(const QString& APIUrl, const QString& sEmpLRec, QString& Responestr, bool IsBatch)
{
    // The post's login and its data go over one connection, kept for them alone.
    net::Session session;
    // Login runs before the try: a failed login already has its text in Responestr and returns
    // without posting.
    if (!login(Responestr, session))
        return false;
    try {
        // A batch goes as one JSON array, wrapped in brackets, so for valid JSON sEmpLRec holds
        // the records separated by commas.
        const QString body = IsBatch ? QLatin1Char('[') + sEmpLRec + QLatin1Char(']') : sEmpLRec;
        const ulex::HttpResult reply =
            sendWithHeaders(IsBatch ? ulex::employeeBatchPath : ulex::employeePath, body, session);
        if (reply.timedOut) {
            Responestr = timeOutText(reply);
            return false;
        }
        // Refused replies also have received unset, so redirects not followed and oversized
        // replies end here with the Http prefix.
        if (!reply.received) {
            Responestr = QStringLiteral("Exception Error in PostEmployeeRtn (Http) : ") + reply.errorText;
            return false;
        }
        const QJsonObject root = parseObject(reply.body);
        // pathText gives true for both a boolean true and the string true, so either one counts as
        // success.
        if (UTrimEq(ulex::pathText(root, QStringLiteral("success")), QStringLiteral("true"))) {
            if (!IsBatch)
                return true;
            // result is turned back into text and parsed again: an array comes back as itself, and
            // a string holding a JSON array is parsed from that string.
            const QJsonValue results = parseJson(ulex::pathText(root, QStringLiteral("result")).toUtf8());
            if (!results.isArray())
                fail(QStringLiteral("the reply's result is not a JSON array"));
            for (const QJsonValue& element : results.toArray()) {
                // Lets the event loop run between elements, so a long result list does not hold up
                // the window.
                QCoreApplication::processEvents();
                const QString message = trimmed(ulex::pathText(element, QStringLiteral("message")));
                // Responestr starts empty after login, so each element whose message is neither
                // success text adds one entry, e.g. "  Already exists NUV Emp ID: 42" ending in a
                // carriage return.
                if (!isSuccessMessage(message))
                    Responestr += QStringLiteral("  ") + message + QStringLiteral(" NUV Emp ID: ")
                                  + ulex::pathText(element, QStringLiteral("landLineCallInId")) + QLatin1Char('\r');
            }
            // The batch succeeds only when no element added an entry.
            return Responestr.isEmpty();
        }
        const QJsonValue error = root.value(QStringLiteral("error"));
        if (!error.isObject())
            fail(QStringLiteral("the reply's error is not a JSON object"));
        Responestr = QStringLiteral("        Error message: ") + ulex::pathText(error, QStringLiteral("message"));
        // A missing validationErrors prints as null just like a null one, and both end with the
        // message alone.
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
            // E.g. The LandLineCallInId 42 is taken becomes NUV Emp ID 42 is taken, ending in CR
            // LF; a message without that word is added unchanged, with no line end.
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
    // The post's login and its data go over one connection, kept for them alone.
    net::Session session;
    if (!login(Responestr, session))
        return false;
    // Any kind other than Client and Site takes the posts path and routine name.
    const char* path = kind == PlaceKind::Client ? ulex::clientsPath
                       : kind == PlaceKind::Site ? ulex::sitesPath
                                                 : ulex::postsPath;
    const char* routine = kind == PlaceKind::Client ? "PostClientRtn"
                          : kind == PlaceKind::Site ? "PostSiteRtn"
                                                    : "PostPostRtn";
    try {
        // Places always go as a batch: sRec is wrapped into a JSON array, whatever batch flag the
        // caller passed.
        const ulex::HttpResult reply = sendWithHeaders(path, QLatin1Char('[') + sRec + QLatin1Char(']'), session);
        // Refused replies count as not received and report their bare errorText.
        if (reply.timedOut || !reply.received) {
            Responestr = reply.timedOut ? timeOutText(reply) : reply.errorText;
            return false;
        }
        const QJsonObject root = parseObject(reply.body);
        if (UTrimEq(ulex::pathText(root, QStringLiteral("success")), QStringLiteral("true"))) {
            // On success the whole reply body is handed back as Responestr.
            Responestr = QString::fromUtf8(reply.body);
            return true;
        }
        // Missing parts read as null, e.g. null,Details:null for an error with neither message nor
        // details.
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

// Each call builds a fresh TuUpdateVynWeb; what calls share lives in the globals, GlbToken above
// all.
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
