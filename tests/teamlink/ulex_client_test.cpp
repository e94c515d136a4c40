/*
 * Drives the ULEX client's login and data posts against a fake service on loopback and checks both
 * the requests the service logged and the reply text the client gave. The fixture points the
 * client's global URL, user, password and tenancy at the fake, shortens the time-outs, and
 * restores all of them afterwards. Tests that need fault numbers counted from a fresh start build
 * a CaseService for each case, which points GLbUrlWeb at its own service. Faults are set by
 * request number counting from 1: request 1 is the login that each post makes first, and request 2
 * is its data post. Every reply text goes through post() into m_texts so that TearDown can check
 * that neither the password nor any issued ticket appears there or in the request log.
 */
#include "teamlink/ulex_client.h"

#include "settings/glb/ulex_login.h"
#include "tests/fakes/ulex/fake_ulex.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTimer>

#include <functional>

namespace {

// A password with a double quote, a space and a non-ASCII letter exercises the JSON escaping and
// the UTF-8 encoding of the login. It is also the secret that TearDown searches for.
const QString password = QStringLiteral("pa\"ss wörd-81");

// The fake service on loopback and the client's settings pointing at it, with short time-outs.
class UlexClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saves the four globals the client reads. TearDown restores them by the same index order.
        m_saved = {GLbUrlWeb, GlbUserName, GlbPassword, GlbTencyName};
        m_savedTimeouts = ulex::timeouts();
        m_folder = testing_support::makeTempDir();
        m_service.setAccount(QStringLiteral("default"), QStringLiteral("guard.admin"), password);
        m_service.setLogFile(m_folder + QStringLiteral("/requests.jsonl"));
        // A zero result from start() fails the setup before any global is pointed at the fake.
        ASSERT_NE(m_service.start(), 0);
        GLbUrlWeb = m_service.baseUrl();
        GlbUserName = QStringLiteral("guard.admin");
        GlbPassword = password;
        GlbTencyName = QStringLiteral("default");
        GlbToken.clear();
        // Short time-outs keep the cases where the service hangs or drops the connection to a
        // second or two each.
        ulex::setTimeouts({1500, 1500});
    }

    void TearDown() override
    {
        // Whatever the client returned or the fake logged: no password, no ticket.
        QStringList secrets{password};
        // Every ticket the fake handed out counts as a secret alongside the password. This
        // includes the GlbToken values that tests push into m_texts.
        secrets << m_service.issuedTickets();
        for (const QString& text : std::as_const(m_texts))
            for (const QString& secret : secrets)
                EXPECT_FALSE(text.contains(secret)) << text.toStdString();
        // The fake's own request log must hold no secret either; it records the login password as
        // "***".
        const QByteArray log = testing_support::readFile(m_folder + QStringLiteral("/requests.jsonl"));
        for (const QString& secret : secrets)
            EXPECT_FALSE(log.contains(secret.toUtf8()));

        // The restore follows the index order of m_saved from SetUp. GlbToken is cleared rather
        // than restored.
        GLbUrlWeb = m_saved[0];
        GlbUserName = m_saved[1];
        GlbPassword = m_saved[2];
        GlbTencyName = m_saved[3];
        GlbToken.clear();
        ulex::setTimeouts(m_savedTimeouts);
    }

    // Runs a post and keeps its reply text for the secret check.
    bool post(const std::function<bool(QString&)>& call, QString& reply)
    {
        // The reply is preset to "stale" so that a call which returns without writing its reply is
        // caught by the checks against "stale".
        reply = QStringLiteral("stale");
        const bool ok = call(reply);
        m_texts << reply;
        return ok;
    }

    // QList::value gives an empty object for an index past the end, so a missing request fails the
    // field checks instead of crashing.
    QJsonObject request(int index) const { return m_service.requests().value(index); }

    fakes::UlexService m_service;
    QString m_folder;
    QStringList m_texts;

private:
    QStringList m_saved;
    ulex::Timeouts m_savedTimeouts;
};

// emp7 carries a non-ASCII first name and emp12 an escaped quote. The body checks below prove that
// both arrive as the same JSON values.
const QString emp7 = QStringLiteral("{\"landLineCallInId\":\"7\",\"firstName\":\"Zoë\"}");
const QString emp12 = QStringLiteral("{\"landLineCallInId\":\"12\",\"firstName\":\"O\\\"Brien\"}");

TEST_F(UlexClientTest, EachPostLogsInFirstAndCarriesTheBearerTicket)
{
    QString reply;
    // With the flag true, the two records joined by a comma go out as one batch to
    // employeeBatchPath. With it false, the single record goes to employeePath, as the path list
    // below shows.
    ASSERT_TRUE(
        post([](QString& r) { return postEmployee(GLbUrlWeb, emp7 + QLatin1Char(',') + emp12, r, true); }, reply))
        << reply.toStdString();
    ASSERT_TRUE(post([](QString& r) { return postEmployee(GLbUrlWeb, emp7, r, false); }, reply)) << reply.toStdString();

    // Each post makes its own login first, so two posts give four requests in this order.
    ASSERT_EQ(m_service.paths(), QStringList({QStringLiteral("/api/Login"), QLatin1String(ulex::employeeBatchPath),
                                              QStringLiteral("/api/Login"), QLatin1String(ulex::employeePath)}));
    const QJsonObject login = request(0);
    EXPECT_EQ(login.value("method").toString(), QStringLiteral("POST"));
    const QJsonObject loginHeaders = login.value("headers").toObject();
    EXPECT_EQ(loginHeaders.value("content-type").toString(), QStringLiteral("application/json"));
    EXPECT_EQ(loginHeaders.value("user-agent").toString(), QStringLiteral("Mozilla/5.0"));
    // The login must carry no authorization header; only data posts carry the bearer ticket.
    EXPECT_FALSE(loginHeaders.contains("authorization"));
    EXPECT_EQ(
        login.value("body").toObject(),
        QJsonObject({{"tenancyName", "default"}, {"usernameOrEmailAddress", "guard.admin"}, {"password", "***"}}));
    EXPECT_TRUE(login.value("passwordMatches").toBool());

    const QJsonObject batch = request(1);
    const QJsonObject headers = batch.value("headers").toObject();
    EXPECT_EQ(headers.value("authorization").toString(), QStringLiteral("bearer valid"));
    EXPECT_EQ(headers.value("charset").toString(), QStringLiteral("UTF-8"));
    EXPECT_EQ(headers.value("content-type").toString(), QStringLiteral("application/json"));
    EXPECT_EQ(batch.value("body").toArray(),
              QJsonArray({QJsonObject{{"landLineCallInId", "7"}, {"firstName", "Zoë"}},
                          QJsonObject{{"landLineCallInId", "12"}, {"firstName", "O\"Brien"}}}));
    // The single post is the object itself, and a record sent again counts as updated.
    EXPECT_EQ(request(3).value("body").toObject().value("firstName").toString(), QStringLiteral("Zoë"));
    // Three employee records were sent (7 and 12, then 7 again), but the second 7 replaces the
    // first, so two are stored.
    EXPECT_EQ(m_service.records("employees").size(), 2);
}

TEST_F(UlexClientTest, PlacesGoAsArraysEvenForOneRecordAndSucceedWithTheReplyText)
{
    using Post = bool (*)(const QString&, const QString&, QString&, bool);
    struct Case {
        Post call;
        const char* path;
        QString record;
        const char* kind;
    };
    // Each place kind with its data path, a one-record body and the name of the fake's collection
    // that should receive it.
    const Case cases[] = {
        {postClient, ulex::clientsPath, QStringLiteral("{\"nuvClientId\":\"21\"}"), "clients"},
        {postSite, ulex::sitesPath, QStringLiteral("{\"nuvSiteId\":\"31\"}"), "sites"},
        {postPost, ulex::postsPath, QStringLiteral("{\"nuvPostId\":\"41\"}"), "posts"},
    };
    for (const Case& c : cases) {
        QString reply;
        ASSERT_TRUE(post([&](QString& r) { return c.call(GLbUrlWeb, c.record, r, false); }, reply)) << c.path;
        const QJsonObject last = m_service.requests().constLast();
        EXPECT_EQ(last.value("path").toString(), QLatin1String(c.path));
        EXPECT_EQ(last.value("body").toArray().size(), 1);
        // Success also means that the reply text is the service's JSON answer with success set to
        // true.
        EXPECT_EQ(QJsonDocument::fromJson(reply.toUtf8()).object().value("success").toBool(), true)
            << reply.toStdString();
        EXPECT_EQ(m_service.records(QLatin1String(c.kind)).size(), 1);
    }
    // Three kinds, each a login plus one post, make six requests.
    EXPECT_EQ(m_service.requestCount(), 6) << "one login before every post";
}

// A service of its own for each case of a table, so that fault numbers count from its start.
struct CaseService {
    // Each case service takes over GLbUrlWeb, so a case's posts go to it rather than to the
    // fixture's m_service. The next CaseService resets the URL that a case's arrangement changed.
    explicit CaseService(const QString& logFile)
    {
        service.setAccount(QStringLiteral("default"), QStringLiteral("guard.admin"), password);
        service.setLogFile(logFile);
        EXPECT_NE(service.start(), 0);
        GLbUrlWeb = service.baseUrl();
    }
    // Copies the tickets this service issued before the service is destroyed.
    ~CaseService() { issued = service.issuedTickets(); }
    fakes::UlexService service;
    QStringList issued;
};

TEST_F(UlexClientTest, AFailedLoginMakesNoDataPostAndGivesItsText)
{
    struct Case {
        const char* what;
        std::function<void(fakes::UlexService&)> arrange;
        QString text; // exact, or the start when `prefix`
        bool prefix;
        int requests; // requests the service saw (a dropped one may come twice)
    };
    // Only the start of the text is fixed; what follows the URL varies with the address and the
    // failure.
    const QString notResponding =
        QStringLiteral("      Error in Getoken (ID) : ULEX server is not responding. (User name: guard.admin, URL: ");
    // Builds an arrangement that puts the named fault on request 1, the login.
    auto fault = [](const char* kind) {
        return [kind](fakes::UlexService& s) { s.setFault(1, fakes::parseUlexFault(QLatin1String(kind))); };
    };
    const Case cases[] = {
        {"no ticket in the reply", fault("noticket"), QStringLiteral("      Error: Token Not Found"), false, 1},
        {"a reply that is not JSON", fault("notjson"), QStringLiteral("      Error: Token Not Found"), false, 1},
        {"wrong password", [](fakes::UlexService&) { GlbPassword = QStringLiteral("wrong"); },
         QStringLiteral("      Error message in Getoken (Http): Login failed!; Invalid user name or password (HTTP "
                        "401): check the user name and password in MAVO's Login"),
         false, 1},
        {"500 with HTML", fault("html500"), QStringLiteral("      Error message in Getoken (Http): HTTP status 500"),
         false, 1},
        {"401", fault("unauthorized"),
         QStringLiteral("      Error message in Getoken (Http): Current user did not login to the application! (HTTP "
                        "401): check the user name and password in MAVO's Login"),
         false, 1},
        {"dropped connection", fault("drop"), notResponding, true, 1},
        {"no answer", fault("hang"), notResponding, true, 1},
        {"refused connection",
         [](fakes::UlexService&) {
             // The listener exists only to obtain a free port. It closes when the lambda returns,
             // leaving GLbUrlWeb pointing at a port where nothing listens.
             QTcpServer closed;
             closed.listen(QHostAddress::LocalHost, 0);
             GLbUrlWeb = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
         },
         notResponding, true, 0},
        {"no URL", [](fakes::UlexService&) { GLbUrlWeb.clear(); },
         QStringLiteral("      Error in Getoken (ID) : ULEX server is not responding. (User name: guard.admin, URL: "
                        "): the address is empty; enter the service's address, such as https://ulex.example.com"),
         false, 0},
        // The scheme is kept: https to a plain service fails its handshake; nothing goes in clear.
        {"https to a plain service",
         [](fakes::UlexService& s) {
             // The same host and port with the https scheme, talking to a service that only speaks
             // plain HTTP.
             GLbUrlWeb = s.baseUrl().replace(QStringLiteral("http:"), QStringLiteral("https:"));
         },
         notResponding, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaseService fresh(m_folder + QStringLiteral("/requests.jsonl"));
        c.arrange(fresh.service);
        QString reply;
        // Every case uses a batch post of one employee, so the only difference between cases is
        // the login failure.
        EXPECT_FALSE(post([](QString& r) { return postEmployee(GLbUrlWeb, emp7, r, true); }, reply));
        if (c.prefix) {
            EXPECT_TRUE(reply.startsWith(c.text)) << reply.toStdString();
        } else {
            EXPECT_EQ(reply, c.text);
        }
        // No path under /api/services may appear: a failed login must stop the post before any
        // data goes out.
        EXPECT_EQ(fresh.service.paths().filter(QStringLiteral("/api/services")).size(), 0)
            << "no data post after a failed login";
        // The request count is checked only where the failure comes before any request is sent,
        // since a dropped login may be retried.
        if (c.requests == 0) {
            EXPECT_EQ(fresh.service.requestCount(), 0);
        }
        // Undoes the wrong-password case. The URL changes are undone by the next CaseService.
        GlbPassword = password;
        m_texts << GlbToken;
    }
}

TEST_F(UlexClientTest, ARefusedOrBrokenDataPostGivesItsText)
{
    using Post = bool (*)(const QString&, const QString&, QString&, bool);
    struct Case {
        const char* what;
        Post call;
        bool batch;
        const char* fault; // for the data post (request 2)
        QString text;      // exact, or the start when `prefix`
        bool prefix;
    };
    // Shared start of the time-out text; the service's port and the rest follow.
    const QString timedOut = QStringLiteral("NetWork TimeOut: no complete answer from http://127.0.0.1:");
    const Case cases[] = {
        {"batch with two records refused", postEmployee, true, "badrecords:7,12",
         QStringLiteral("  Phone number is invalid NUV Emp ID: 7\r  Phone number is invalid NUV Emp ID: 12\r"), false},
        {"single refused with validation errors", postEmployee, false, "refuse",
         QStringLiteral("        Error message: Your request is not valid!  NUV Emp ID 7 is already in use\r\n"),
         false},
        {"single refused without validation errors", postEmployee, false, "unauthorized",
         QStringLiteral("        Error message: Current user did not login to the application!"), false},
        {"batch answered by 500 with HTML", postEmployee, true, "html500",
         QStringLiteral("Exception Error in PostEmployeeRtn (General) : "), true},
        {"batch answered with a text", postEmployee, true, "notjson",
         QStringLiteral("Exception Error in PostEmployeeRtn (General) : "), true},
        {"batch connection dropped", postEmployee, true, "drop",
         QStringLiteral("Exception Error in PostEmployeeRtn (Http) : "), true},
        {"single never answered", postEmployee, false, "hang", timedOut, true},
        {"clients refused", postClient, false, "refuse",
         QStringLiteral("Your request is not valid!,Details:The following errors were detected during validation."),
         false},
        {"clients answered with a text", postClient, false, "notjson",
         QStringLiteral("Exception Error in PostClientRtn (General) : "), true},
        {"sites answered by 500 with HTML", postSite, false, "html500",
         QStringLiteral("Exception Error in PostSiteRtn (General) : "), true},
        {"posts never answered", postPost, false, "hang", timedOut, true},
        // The network layer's own text, whatever its wording.
        {"posts connection dropped", postPost, false, "drop", QString(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaseService fresh(m_folder + QStringLiteral("/requests.jsonl"));
        // The fault goes on request 2, so the login succeeds and only the data post fails.
        fresh.service.setFault(2, fakes::parseUlexFault(QLatin1String(c.fault)));
        // Employee cases send one or two employee records. The place cases share one record that
        // holds a client, a site and a post id.
        const QString record = c.call == postEmployee
                                   ? (c.batch ? emp7 + QLatin1Char(',') + emp12 : emp7)
                                   : QStringLiteral("{\"nuvClientId\":\"7\",\"nuvSiteId\":\"7\",\"nuvPostId\":\"7\"}");
        QString reply;
        EXPECT_FALSE(post([&](QString& r) { return c.call(GLbUrlWeb, record, r, c.batch); }, reply));
        if (c.prefix) {
            EXPECT_TRUE(reply.startsWith(c.text)) << reply.toStdString();
        } else {
            EXPECT_EQ(reply, c.text);
        }
        // Whatever the expected text, the reply must be non-empty and no longer "stale". This is
        // the only text check for the dropped-connection post case, whose expected prefix is
        // empty.
        EXPECT_FALSE(reply.trimmed().isEmpty());
        EXPECT_NE(reply, QStringLiteral("stale"));
        // Exactly one login per post, even when the data post fails.
        EXPECT_EQ(fresh.service.paths().filter(QStringLiteral("/api/Login")).size(), 1);
        m_texts << GlbToken;
    }
}

// A redirect of the login or of a data post: followed only as a 307 or 308 to the same
// server (the post again, with its body); to another server or as a 301, 302 or 303 (which
// would make the post a GET without its data) it is a failed request that says so. Nothing,
// not the password nor the bearer token, reaches the other server.
TEST_F(UlexClientTest, ARedirectIsFollowedOnlyToTheSameServerWithThePostKept)
{
    struct Case {
        const char* what;
        int faulted; // the request answered with the redirect: 1 the login, 2 the data post
        const char* fault;
        bool ok;
        QString text; // the reply text of a failed post; %1 is the other server's address
    };
    const QString elsewhere = QStringLiteral("redirected to another server (%1); nothing was sent there");
    const QString loginHead = QStringLiteral("      Error message in Getoken (Http): ");
    const QString postHead = QStringLiteral("Exception Error in PostEmployeeRtn (Http) : ");
    // Builds the text for a redirect to the same server whose status would turn the POST into a
    // GET without its body.
    auto dropped = [](int status) {
        return QStringLiteral("redirected (HTTP %1) in a way that would drop the posted data; not followed")
            .arg(status);
    };
    const Case cases[] = {
        {"login 301 elsewhere", 1, "redirect:301", false, loginHead + elsewhere},
        {"login 302 elsewhere", 1, "redirect:302", false, loginHead + elsewhere},
        {"login 303 elsewhere", 1, "redirect:303", false, loginHead + elsewhere},
        {"login 307 elsewhere", 1, "redirect:307", false, loginHead + elsewhere},
        {"login 308 elsewhere", 1, "redirect:308", false, loginHead + elsewhere},
        {"login 302 to itself", 1, "redirect:302:same", false, loginHead + dropped(302)},
        {"login 307 to itself", 1, "redirect:307:same", true, QString()},
        {"login 308 to itself", 1, "redirect:308:same", true, QString()},
        {"post 301 elsewhere", 2, "redirect:301", false, postHead + elsewhere},
        {"post 302 elsewhere", 2, "redirect:302", false, postHead + elsewhere},
        {"post 303 elsewhere", 2, "redirect:303", false, postHead + elsewhere},
        {"post 307 elsewhere", 2, "redirect:307", false, postHead + elsewhere},
        {"post 308 elsewhere", 2, "redirect:308", false, postHead + elsewhere},
        {"post 301 to itself", 2, "redirect:301:same", false, postHead + dropped(301)},
        {"post 302 to itself", 2, "redirect:302:same", false, postHead + dropped(302)},
        {"post 303 to itself", 2, "redirect:303:same", false, postHead + dropped(303)},
        {"post 307 to itself", 2, "redirect:307:same", true, QString()},
        {"post 308 to itself", 2, "redirect:308:same", true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The other server would take anything: a login, records, with any token.
        fakes::UlexService other;
        ASSERT_NE(other.start(), 0);
        other.setAccount(QStringLiteral("default"), QStringLiteral("guard.admin"), password);
        CaseService fresh(m_folder + QStringLiteral("/requests.jsonl"));
        // Redirects without ":same" point at the other service's address.
        fresh.service.setOtherOrigin(other.baseUrl());
        fresh.service.setFault(c.faulted, fakes::parseUlexFault(QLatin1String(c.fault)));

        QString reply;
        EXPECT_EQ(
            post([](QString& r) { return postEmployee(GLbUrlWeb, emp7 + QLatin1Char(',') + emp12, r, true); }, reply),
            c.ok)
            << reply.toStdString();
        // In every case, followed or not, the other server must see no request at all.
        EXPECT_EQ(other.requestCount(), 0) << "a request reached the other server";
        if (c.ok) {
            // The same post once more, with its body and its headers, to the same server.
            const QJsonObject again = fresh.service.requests().value(c.faulted);
            EXPECT_EQ(again.value("method").toString(), QStringLiteral("POST"));
            EXPECT_EQ(again.value("path").toString(), fresh.service.requests().value(c.faulted - 1).value("path"));
            EXPECT_EQ(fresh.service.records(QStringLiteral("employees")).size(), 2);
            EXPECT_EQ(fresh.service.requests().constLast().value("headers").toObject().value("authorization"),
                      QStringLiteral("bearer valid"));
        } else {
            // Only the texts for a redirect elsewhere hold %1, which is filled with the other
            // server's address.
            EXPECT_EQ(reply, c.text.contains(QLatin1String("%1")) ? c.text.arg(other.baseUrl()) : c.text);
            // Fault numbers count from 1, so a count equal to faulted means nothing was sent after
            // the redirected request.
            EXPECT_EQ(fresh.service.requestCount(), c.faulted) << "nothing after a redirect not followed";
            EXPECT_TRUE(fresh.service.records(QStringLiteral("employees")).isEmpty());
        }
        m_texts << GlbToken;
    }
}

// Clients, sites and posts fail on a redirect elsewhere with the same text; a service that
// redirects to itself for ever ends the post after a few rounds.
TEST_F(UlexClientTest, APlacePostRedirectedElsewhereOrRoundAndRoundFails)
{
    fakes::UlexService other;
    ASSERT_NE(other.start(), 0);
    {
        CaseService fresh(m_folder + QStringLiteral("/requests.jsonl"));
        fresh.service.setOtherOrigin(other.baseUrl());
        // Request 2, the client data post, is redirected to the other server with a 307.
        fresh.service.setFault(2, fakes::parseUlexFault(QStringLiteral("redirect:307")));
        QString reply;
        EXPECT_FALSE(
            post([](QString& r) { return postClient(GLbUrlWeb, QStringLiteral("{\"nuvClientId\":\"1\"}"), r, false); },
                 reply));
        EXPECT_EQ(reply,
                  QStringLiteral("redirected to another server (%1); nothing was sent there").arg(other.baseUrl()));
    }
    {
        CaseService fresh(m_folder + QStringLiteral("/requests.jsonl"));
        // The login goes in; every post after it is sent round again.
        fresh.service.setFault(1, {});
        fresh.service.setDefaultFault(fakes::parseUlexFault(QStringLiteral("redirect:308:same")));
        QString reply;
        EXPECT_FALSE(post(
            [](QString& r) { return postSite(GLbUrlWeb, QStringLiteral("{\"nuvSiteId\":\"1\"}"), r, false); }, reply));
        EXPECT_EQ(reply, QStringLiteral("redirected too many times; not followed"));
        // One login plus at most six rounds of the site post before the client gives up.
        EXPECT_LE(fresh.service.requestCount(), 1 + 6);
    }
    EXPECT_EQ(other.requestCount(), 0);
}

// A reply larger than its cap (64 KB for a login, 16 MB for a data post), sent with its length
// or in chunks, is abandoned as a failed request, although read whole it would be a success.
TEST_F(UlexClientTest, AReplyOverItsCapIsAFailedRequest)
{
    struct Case {
        const char* what;
        int faulted;
        const char* fault;
        QString text;
    };
    // %1: the service's address.
    const QString loginText = QStringLiteral("      Error message in Getoken (Http): the reply from %1 was over 64 KB "
                                             "and was abandoned; check that the address is the service's own");
    const QString postText = QStringLiteral("Exception Error in PostEmployeeRtn (Http) : the reply from %1 was over 16 "
                                            "MB and was abandoned; check that the address is the service's own");
    // 40 × 1024 × 1024 = 41943040 bytes, the size used in the post cases below.
    const qint64 hugePost = 40 * 1024 * 1024;
    const Case cases[] = {
        {"login with its length", 1, "huge:10000000", loginText},
        {"login in chunks", 1, "hugechunked:10000000", loginText},
        {"post with its length", 2, "huge:41943040", postText},
        {"post in chunks", 2, "hugechunked:41943040", postText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaseService fresh(m_folder + QStringLiteral("/requests.jsonl"));
        fresh.service.setFault(c.faulted, fakes::parseUlexFault(QLatin1String(c.fault)));
        // Longer time-outs make sure the large reply is cut off by its size cap and not by a
        // time-out.
        ulex::setTimeouts({10000, 10000});
        QString reply;
        EXPECT_FALSE(post([](QString& r) { return postEmployee(GLbUrlWeb, emp7, r, true); }, reply));
        EXPECT_EQ(reply, c.text.arg(fresh.service.baseUrl()));
        EXPECT_EQ(fresh.service.requestCount(), c.faulted);
        // Abandoned: the service could not hand over the whole reply.
        EXPECT_LT(fresh.service.streamedBytes(), c.faulted == 1 ? 10000000 : hugePost);
        m_texts << GlbToken;
    }
    // Just under the cap is a reply like any other.
    CaseService fresh(m_folder + QStringLiteral("/requests.jsonl"));
    // A chunked reply sized at ulex::maxDataReplyBytes must still be read as a success.
    fresh.service.setFault(2, fakes::parseUlexFault(QStringLiteral("hugechunked:%1").arg(ulex::maxDataReplyBytes)));
    QString reply;
    EXPECT_TRUE(post([](QString& r) { return postEmployee(GLbUrlWeb, emp7, r, true); }, reply)) << reply.toStdString();
}

// A reply whose header keeps coming (20,000 lines of 1 KB), or comes with too many lines, fails
// at once, whichever request it answers, with a text that says so: the header is read only up
// to its caps (64 KB, 100 lines) and the connection closed. The same service answers the next
// request as usual. A header just within the caps is a reply like any other.
TEST_F(UlexClientTest, AHeaderOverItsCapsFailsAtOnce)
{
    // Far beyond what a failure at once may take, even on a loaded machine: the flood fails
    // without waiting for it.
    constexpr int timeoutMs = 60000;
    struct Case {
        const char* what;
        const char* fault;
        int flooded; // the request whose reply floods
        std::function<bool(QString&)> call;
        QString text; // %1: the service's address
    };
    const QString tooLong = QStringLiteral("the reply from %1 had a header of more than 64 KB and was abandoned; "
                                           "check that the address is the service's own");
    const QString tooMany = QStringLiteral("the reply from %1 had more than 100 header lines and was abandoned; "
                                           "check that the address is the service's own");
    const QString loginHead = QStringLiteral("      Error message in Getoken (Http): ");
    // The four callers under test: the program's own login, an employee batch post, a client post
    // and the console's login test through PostToken.
    auto token = [](QString& r) { return GetToken(r); };
    auto employee = [](QString& r) { return postEmployee(GLbUrlWeb, emp7, r, true); };
    auto client = [](QString& r) { return postClient(GLbUrlWeb, QStringLiteral("{\"nuvClientId\":\"1\"}"), r, false); };
    auto console = [](QString& r) {
        return TuUpdateVynWeb().PostToken(GLbUrlWeb, QStringLiteral("default"), QStringLiteral("guard.admin"), password,
                                          r);
    };
    const QString consoleHead = QStringLiteral("Exception Error in PostToken (Http) : ");
    const Case cases[] = {
        {"the program's login, flooded", "headerflood:20000", 1, token, loginHead + tooLong},
        {"a data post's login, flooded", "headerflood:20000", 1, employee, loginHead + tooLong},
        {"a data post, flooded", "headerflood:20000", 2, client, tooLong},
        {"the console's login test, flooded", "headerflood:20000", 1, console, consoleHead + tooLong},
        {"the console's login test, endless", "headerflood:0", 1, console, consoleHead + tooLong},
        {"the program's login, 110 lines", "headerlines:110", 1, token, loginHead + tooMany},
        {"a data post, 110 lines", "headerlines:110", 2, employee,
         QStringLiteral("Exception Error in PostEmployeeRtn (Http) : ") + tooMany},
        {"the console's login test, 99 lines of 60 KB", "headerlines:99:61440", 1, console, consoleHead + tooLong},
    };
    ulex::setTimeouts({timeoutMs, timeoutMs});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CaseService fresh(m_folder + QStringLiteral("/requests.jsonl"));
        fresh.service.setFault(c.flooded, fakes::parseUlexFault(QLatin1String(c.fault)));
        QElapsedTimer clock;
        clock.start();
        QString reply;
        EXPECT_FALSE(post(c.call, reply));
        EXPECT_LT(clock.elapsed(), timeoutMs / 2) << "the request waited for its time-out";
        EXPECT_EQ(reply, c.text.arg(fresh.service.baseUrl()));
        // No request follows the flooded one within the failing call.
        EXPECT_EQ(fresh.service.requestCount(), c.flooded);
        m_texts << GlbToken;
        // The next request to the same service goes through.
        QString text;
        // The next request on the same service is numbered after the faulted one, carries no
        // fault, and must log in normally.
        EXPECT_TRUE(GetToken(text)) << text.toStdString();
        m_texts << text << GlbToken;
    }
    // Within the caps: 100 lines (97 and the service's own three), and a header just under 64 KB.
    for (const char* fault : {"headerlines:97", "headerlines:60:1000"}) {
        SCOPED_TRACE(fault);
        CaseService fresh(m_folder + QStringLiteral("/requests.jsonl"));
        fresh.service.setFault(1, fakes::parseUlexFault(QLatin1String(fault)));
        QString text;
        EXPECT_TRUE(GetToken(text)) << text.toStdString();
        m_texts << text << GlbToken;
    }
}

TEST_F(UlexClientTest, AnExpiredTicketIsRefusedByTheService)
{
    // A negative lifetime makes each issued ticket expire at once. The fake then calls it
    // "expired" and refuses the data post that carries it.
    m_service.setTicketLifetimeMs(-1);
    QString reply;
    EXPECT_FALSE(post([](QString& r) { return postEmployee(GLbUrlWeb, emp7, r, false); }, reply));
    EXPECT_EQ(reply, QStringLiteral("        Error message: Current user did not login to the application!"));
    EXPECT_EQ(request(1).value("headers").toObject().value("authorization").toString(),
              QStringLiteral("bearer expired"));
}

TEST_F(UlexClientTest, TheProgramsEventsAreHandledWhileAPostWaits)
{
    // The data post is answered after 400 ms. The 50 ms timer can only fire if the client's wait
    // keeps the event loop running.
    m_service.setFault(2, fakes::parseUlexFault(QStringLiteral("slow:400")));
    bool handled = false;
    QTimer::singleShot(50, [&handled] { handled = true; });
    QString reply;
    EXPECT_TRUE(post(
        [](QString& r) { return postClient(GLbUrlWeb, QStringLiteral("{\"nuvClientId\":\"1\"}"), r, false); }, reply))
        << reply.toStdString();
    EXPECT_TRUE(handled) << "the wait handles the program's events";
}

TEST(UlexReplyText, ReadsValuesAsTheServiceSentThem)
{
    const QJsonObject reply =
        QJsonDocument::fromJson(R"({"success":true,"n":7,"f":1.5,"s":"text","o":{"a":[1,"x"]},"z":null})").object();
    // pathText gives scalars as text, an object as compact JSON, and a null value as "null".
    EXPECT_EQ(ulex::pathText(reply, QStringLiteral("success")), QStringLiteral("true"));
    EXPECT_EQ(ulex::pathText(reply, QStringLiteral("n")), QStringLiteral("7"));
    EXPECT_EQ(ulex::pathText(reply, QStringLiteral("f")), QStringLiteral("1.5"));
    EXPECT_EQ(ulex::pathText(reply, QStringLiteral("s")), QStringLiteral("text"));
    EXPECT_EQ(ulex::pathText(reply, QStringLiteral("o")), QStringLiteral("{\"a\":[1,\"x\"]}"));
    EXPECT_EQ(ulex::pathText(reply, QStringLiteral("z")), QStringLiteral("null"));
    // A dotted path that does not exist gives "null", the same as a stored null.
    EXPECT_EQ(ulex::pathText(reply, QStringLiteral("missing.deeper")), QStringLiteral("null"));
    // MakeJosn escapes the quote and the backslash and writes the keys in alphabetical order.
    EXPECT_EQ(MakeJosn(QStringLiteral("u\"1"), QStringLiteral("p\\w"), QStringLiteral("t")),
              QStringLiteral(R"({"password":"p\\w","tenancyName":"t","usernameOrEmailAddress":"u\"1"})"));
    // Only the plain http scheme counts; an https URL in upper case does not.
    EXPECT_TRUE(ulex::isPlainHttp(QStringLiteral("http://host")));
    EXPECT_FALSE(ulex::isPlainHttp(QStringLiteral("HTTPS://host")));
}

} // namespace

