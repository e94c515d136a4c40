#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QNetworkRequest>
#include <QPair>
#include <QString>
#include <QUrl>

namespace net {
class Session;
}

// The ULEX service client: the token login and the posts of employee, client, site and post
// records (their JSON objects come from teamlink/parcels.h).
//
// Every post logs in anew first. Requests go through common/http_exchange.h and are waited on
// in the pumping wait, so the program's events (bus messages, clicks, its own posted messages)
// are handled while a request is under way; nothing spins. The base URL's scheme is honoured:
// https keeps the certificate and host-name checks. No request leaves the base URL's origin
// and no reply is read beyond its caps (see postJson): a redirect elsewhere, an oversized reply
// or a reply whose header floods is a failed request whose text says so, at once.
//
// A request carries only what it sets itself: no cookie, no credential of an earlier request
// or of the URL's user part, no connection of another post (a post's login and its data share
// one, kept for them alone). Two logins in a row know nothing of each other.
//
// Secrets: the password and the token travel only in requests. No text this client returns
// (failure texts, reply texts) holds either of them.

// The bearer token of the last login; after a failed login, that login's failure text.
extern QString GlbToken;

// The login object {"tenancyName","usernameOrEmailAddress","password"} as compact JSON text.
QString MakeJosn(const QString& sUserName, const QString& sPasswd, const QString& sTencyName);

// The same login object, with the console's order of arguments.
QString MakeLoginBody(const QString& tenancy, const QString& userName, const QString& password);

// Logs in to GLbUrlWeb with GlbUserName, GlbPassword and GlbTencyName. True with the token in
// GlbToken; false with the failure text in ExMsg.
bool GetToken(QString& ExMsg);

class TuUpdateVynWeb {
public:
    // `sRec` is one JSON object or several joined by ","; Responestr receives the reply or the
    // failure text. Employees go to the batch endpoint as an array when IsBatch, else as one
    // object to the single endpoint; clients, sites and posts always go as an array.
    bool PostEmployeeRtn(const QString& APIUrl, const QString& sEmpLRec, QString& Responestr, bool IsBatch);
    bool PostClientRtn(const QString& APIUrl, const QString& sClientRec, QString& Responestr, bool IsBatch);
    bool PostSiteRtn(const QString& APIUrl, const QString& sSitetRec, QString& Responestr, bool IsBatch);
    bool PostPostRtn(const QString& APIUrl, const QString& sPostRec, QString& Responestr, bool IsBatch);

    // The console's login test: one token login at `url` with the values given (nothing is
    // taken from or stored in the settings, nothing is kept for a later test). True only when
    // the service answers with a token; false with the failure text in `message`, one sentence
    // that names the cause and what to do, never holding the password:
    //  - an HTTP error status: "Exception Error in PostToken (Http) : " and the reply's
    //    "error.details" when it has them; a refused user name or password (401, 403) adds the
    //    status and "check the user name and password, then test again"; without details, the
    //    status;
    //  - a reply without a token: the same prefix and the reply's details, else
    //    "Token Not Found";
    //  - a redirect not followed (another server, or one that drops the posted data), a reply
    //    too large or one whose header floods: the same prefix and what happened;
    //  - no reply (an empty or broken URL, no connection, the login time-out): "Please enter
    //    the correct URL: Exception Error in PostToken (General) : " and the cause.
    bool PostToken(const QString& url, const QString& tenancy, const QString& userName, const QString& password,
                   QString& message);

    // The header lines every data post carries besides its content type and user agent:
    // "charset: UTF-8" and the bearer token of GlbToken.
    static void ConstructHeader(QNetworkRequest& request);

private:
    enum class PlaceKind { Client, Site, Post };
    bool postPlaces(PlaceKind kind, const QString& sRec, QString& Responestr);
};

bool postEmployee(const QString& APIUrl, const QString& sEmpLRec, QString& Responestr, bool IsBatch);
bool postClient(const QString& APIUrl, const QString& sClientRec, QString& Responestr, bool IsBatch);
bool postSite(const QString& APIUrl, const QString& sSitetRec, QString& Responestr, bool IsBatch);
bool postPost(const QString& APIUrl, const QString& sPostRec, QString& Responestr, bool IsBatch);

namespace ulex {

// Endpoint paths below the base URL.
inline constexpr char loginPath[] = "/api/Login";
inline constexpr char employeePath[] = "/api/services/ulex/nuvEmployee/CreateOrUpdateEmployee";
inline constexpr char employeeBatchPath[] = "/api/services/ulex/nuvEmployee/BatchOperation";
inline constexpr char clientsPath[] = "/api/services/ulex/nuvPlace/BulkCreateOrUpdateClients";
inline constexpr char sitesPath[] = "/api/services/ulex/nuvPlace/BulkCreateOrUpdateSites";
inline constexpr char postsPath[] = "/api/services/ulex/nuvPlace/BulkCreateOrUpdatePosts";

// How long a login and a data post may take in all (30,000 ms each). Tests shorten them.
struct Timeouts {
    int loginMs = 30000;
    int postMs = 30000;
};
Timeouts timeouts();
void setTimeouts(const Timeouts& timeouts);

// The largest reply taken: a login's and a data post's. A longer reply is abandoned as a
// failed request, however the service sends it (with a length or in chunks).
inline constexpr qint64 maxLoginReplyBytes = 64 * 1024;
inline constexpr qint64 maxDataReplyBytes = 16 * 1024 * 1024;

// One HTTP POST with the user agent "Mozilla/5.0", the content type "application/json" and
// `extraHeaders`, waited on in the pumping wait.
//
// The post and its headers (a password in its body, a bearer token) go only to the origin
// (scheme, host and port) of `url`. A redirect is followed only when it is a 307 or 308 to the
// same origin (the post again, with its body); any other redirect ends the request unanswered:
// one to another origin, or one (301, 302, 303) that would turn the post into a request without
// its body. The reply is read as it arrives and abandoned once it exceeds `maxReplyBytes` or its
// header the caps of net::Bounds, so the memory a reply takes stays bounded.
struct HttpResult {
    bool received = false; // a reply with an HTTP status came back (any status but a redirect)
    int status = 0;
    QByteArray body;
    bool timedOut = false; // the time-out ended it (the request was aborted)
    bool refused = false;  // a redirect not followed, a reply too large or one whose header is;
                           // errorText says which
    QString errorText;     // why nothing was received: one clause naming the cause and what to do
};
using HeaderList = QList<QPair<QByteArray, QByteArray>>;
// Over `session`'s connection when given (a post's login and its data share one), else over a
// connection of its own.
HttpResult postJson(const QUrl& url, const QByteArray& body, const HeaderList& extraHeaders, int timeoutMs,
                    qint64 maxReplyBytes, net::Session* session = nullptr);

// True when both URLs name the same origin: scheme, host and port (a missing port is the
// scheme's own).
bool sameOrigin(const QUrl& a, const QUrl& b);

// A reply value read as text: a string gives its content, any other value its JSON text, and
// a missing value or JSON null gives "null". `path` names nested keys joined by ".".
QString valueText(const QJsonValue& value);
QString pathText(const QJsonValue& root, const QString& path);

// True for the statuses a login is refused with for its user name or password (401, 403).
bool refusesCredentials(int status);

// True when the base URL sends credentials unencrypted (anything but https).
bool isPlainHttp(const QString& baseUrl);

} // namespace ulex
