// Each request of the ULEX client carries only what it sets itself, and a broken service holds
// up only the request made to it: logins and posts against services on loopback that set
// cookies, challenge for credentials and flood their replies' headers.
#include "settings/glb/ulex_login.h"
#include "teamlink/ulex_client.h"
#include "tests/fakes/ulex/fake_ulex.h"
#include "tests/fixtures/ulex_service_process.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>

#include <functional>
#include <memory>

namespace {

const QString user = QStringLiteral("guard.admin");
const QString password = QStringLiteral("pa ss-wörd 7");
const QString tenancy = QStringLiteral("default");
// Cookies a service sets with every answer: enough that a client keeping them would send a
// header that grows with every request.
constexpr int cookiesPerAnswer = 20;

const QString emp7 = QStringLiteral("{\"landLineCallInId\":\"7\",\"firstName\":\"Zoë\"}");

// A service on loopback that hands out cookies, in this process.
struct CookieService {
    explicit CookieService(const QString& logFile)
    {
        service.setAccount(tenancy, user, password);
        service.setLogFile(logFile);
        service.setCookiesPerAnswer(cookiesPerAnswer);
        EXPECT_NE(service.start(), 0);
    }
    // The requests it saw, as logged.
    QList<QJsonObject> requests() const { return service.requests(); }
    fakes::UlexService service;
};

// The console's login test, as the login dialog makes it.
bool loginTest(const QString& url, const QString& userName, const QString& typedPassword, QString& message)
{
    return TuUpdateVynWeb().PostToken(url, tenancy, userName, typedPassword, message);
}

class RequestIsolation : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_saved = {GLbUrlWeb, GlbUserName, GlbPassword, GlbTencyName};
        m_savedTimeouts = ulex::timeouts();
        m_folder = testing_support::makeTempDir();
        GlbUserName = user;
        GlbPassword = password;
        GlbTencyName = tenancy;
        GlbToken.clear();
        ulex::setTimeouts({10000, 10000});
    }

    void TearDown() override
    {
        for (const QString& text : std::as_const(m_texts)) {
            EXPECT_FALSE(text.contains(password)) << text.toStdString();
            EXPECT_FALSE(text.contains(QLatin1String("s3cret"))) << text.toStdString();
        }
        GLbUrlWeb = m_saved[0];
        GlbUserName = m_saved[1];
        GlbPassword = m_saved[2];
        GlbTencyName = m_saved[3];
        GlbToken.clear();
        ulex::setTimeouts(m_savedTimeouts);
    }

    QString logFile(const QString& name) const { return m_folder + QLatin1Char('/') + name; }

    // Each request logged, with what it must never carry.
    static void expectNothingCarriedOver(const QList<QJsonObject>& requests)
    {
        for (const QJsonObject& request : requests) {
            const QJsonObject headers = request.value("headers").toObject();
            EXPECT_FALSE(headers.contains("cookie")) << "request " << request.value("n").toInt() << " sent "
                                                     << headers.value("cookie").toString().left(200).toStdString();
            if (request.value("path").toString() == QLatin1String(ulex::loginPath)) {
                EXPECT_FALSE(headers.contains("authorization")) << "login " << request.value("n").toInt();
            }
        }
    }

    QString m_folder;
    QStringList m_texts;

private:
    QStringList m_saved;
    ulex::Timeouts m_savedTimeouts;
};

// Two login tests in a row, the second with another user's name and a wrong password: the
// second carries nothing the service handed out to the first (its session cookie above all),
// and fails for its own credentials.
TEST_F(RequestIsolation, TwoLoginTestsWithDifferentUsersAreIndependent)
{
    CookieService ulexService(logFile(QStringLiteral("requests.jsonl")));
    const QString url = ulexService.service.baseUrl();
    QString first;
    EXPECT_TRUE(loginTest(url, user, password, first)) << first.toStdString();
    QString second;
    EXPECT_FALSE(loginTest(url, QStringLiteral("night.desk"), QStringLiteral("guess"), second));
    m_texts << first << second;
    EXPECT_EQ(second, QStringLiteral("Exception Error in PostToken (Http) : Invalid user name or password (HTTP 401): "
                                     "check the user name and password, then test again"));

    const QList<QJsonObject> requests = ulexService.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.at(1).value("body").toObject().value("usernameOrEmailAddress").toString(),
              QStringLiteral("night.desk"));
    EXPECT_FALSE(requests.at(1).value("passwordMatches").toBool());
    expectNothingCarriedOver(requests);
}

// Cookies set by a service on one port never go to a service on another, whichever request
// goes there: the console's login test, the program's login, a data post.
TEST_F(RequestIsolation, CookiesSetOnOnePortAreNeverSentToAnother)
{
    CookieService one(logFile(QStringLiteral("one.jsonl")));
    CookieService other(logFile(QStringLiteral("other.jsonl")));
    ASSERT_NE(one.service.port(), other.service.port());
    struct Step {
        const char* what;
        const CookieService& service;
        std::function<bool(const QString& url, QString&)> call;
    };
    const Step steps[] = {
        {"login test, first port", one,
         [](const QString& url, QString& r) { return loginTest(url, user, password, r); }},
        {"data post, other port", other,
         [](const QString& url, QString& r) {
             GLbUrlWeb = url;
             return postEmployee(url, emp7, r, true);
         }},
        {"login test, other port", other,
         [](const QString& url, QString& r) { return loginTest(url, user, password, r); }},
        {"program's login, first port", one,
         [](const QString& url, QString& r) {
             GLbUrlWeb = url;
             return GetToken(r);
         }},
        {"data post, first port", one,
         [](const QString& url, QString& r) {
             GLbUrlWeb = url;
             return postClient(url, QStringLiteral("{\"nuvClientId\":\"1\"}"), r, false);
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        QString reply;
        EXPECT_TRUE(step.call(step.service.service.baseUrl(), reply)) << reply.toStdString();
        m_texts << reply << GlbToken;
    }
    EXPECT_EQ(one.requests().size(), 1 + 1 + 2);
    EXPECT_EQ(other.requests().size(), 2 + 1);
    expectNothingCarriedOver(one.requests());
    expectNothingCarriedOver(other.requests());
}

// Teamlink logs in before every batch for months: 300 logins to a service that sets 20 new
// cookies each time leave every login's header the same size, and every one goes through.
TEST_F(RequestIsolation, ThreeHundredLoginsLeaveEveryRequestsHeaderTheSameSize)
{
    constexpr int logins = 300;
    CookieService ulexService(logFile(QStringLiteral("requests.jsonl")));
    GLbUrlWeb = ulexService.service.baseUrl();
    int good = 0;
    for (int i = 0; i < logins; ++i) {
        QString text;
        good += GetToken(text) ? 1 : 0;
        if (i % 50 == 0)
            m_texts << text;
    }
    EXPECT_EQ(good, logins);
    const QList<QJsonObject> requests = ulexService.requests();
    ASSERT_EQ(requests.size(), logins);
    const int firstSize = requests.first().value("headerBytes").toInt();
    EXPECT_GT(firstSize, 0);
    for (const QJsonObject& request : requests)
        EXPECT_EQ(request.value("headerBytes").toInt(), firstSize) << "login " << request.value("n").toInt();
    expectNothingCarriedOver(requests);
}

// A URL's user part is no credential: a login test to http://admin:s3cret@host/ that the service
// answers with a challenge (401, "WWW-Authenticate: Basic") sends no Authorization, and neither
// does a later test to the same host without a user part.
TEST_F(RequestIsolation, AUrlsUserPartIsNeverSent)
{
    CookieService ulexService(logFile(QStringLiteral("requests.jsonl")));
    ulexService.service.setFault(1, fakes::parseUlexFault(QStringLiteral("challenge")));
    const QString plain = ulexService.service.baseUrl();
    const QString withUser = QString(plain).replace(QStringLiteral("http://"), QStringLiteral("http://admin:s3cret@"));
    QString first;
    EXPECT_FALSE(loginTest(withUser, user, password, first));
    EXPECT_EQ(first, QStringLiteral("Exception Error in PostToken (Http) : Authentication required (HTTP 401): check "
                                    "the user name and password, then test again"));
    QString second;
    EXPECT_TRUE(loginTest(plain, user, password, second)) << second.toStdString();
    // The program's login, its URL with a user part, likewise.
    GLbUrlWeb = withUser;
    QString third;
    EXPECT_TRUE(GetToken(third)) << third.toStdString();
    m_texts << first << second << third << GlbToken;

    const QList<QJsonObject> requests = ulexService.requests();
    ASSERT_EQ(requests.size(), 3);
    for (const QJsonObject& request : requests)
        EXPECT_FALSE(request.value("headers").toObject().contains("authorization"))
            << "request " << request.value("n").toInt();
    expectNothingCarriedOver(requests);
}

// A service whose every reply floods its header without end (a process of its own, so the
// flood goes on whatever this process does) holds up only the request made to it: that
// request fails at once with a text that says why, a login to another port right after goes
// through within a second of its start, as do the console's test and a data post there, and a
// post to the flooding port goes through as soon as that service answers properly again.
TEST_F(RequestIsolation, AHeaderFloodHoldsUpOnlyTheRequestMadeToIt)
{
    fixtures::UlexServiceProcess flooding(logFile(QStringLiteral("flooding.jsonl")), user, password);
    ASSERT_FALSE(flooding.url().isEmpty());
    ASSERT_EQ(flooding.peer().send(QStringLiteral("fault * headerflood:0")), QStringLiteral("OK"));
    CookieService healthy(logFile(QStringLiteral("healthy.jsonl")));
    const QString flooded = QStringLiteral("the reply from %1 had a header of more than 64 KB and was abandoned; "
                                           "check that the address is the service's own")
                                .arg(flooding.url());
    // Long enough that a request held up by the flood would show: it would end at its time-out.
    ulex::setTimeouts({30000, 30000});

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        GLbUrlWeb = flooding.url();
        QString floodText;
        EXPECT_FALSE(GetToken(floodText));
        EXPECT_EQ(floodText, QStringLiteral("      Error message in Getoken (Http): ") + flooded);
        QString testText;
        EXPECT_FALSE(loginTest(flooding.url(), user, password, testText));
        EXPECT_EQ(testText, QStringLiteral("Exception Error in PostToken (Http) : ") + flooded);

        GLbUrlWeb = healthy.service.baseUrl();
        QElapsedTimer clock;
        clock.start();
        QString loginText;
        EXPECT_TRUE(GetToken(loginText)) << loginText.toStdString();
        EXPECT_LT(clock.elapsed(), 1000) << "the login to another port took " << clock.elapsed() << " ms";
        QString consoleText;
        EXPECT_TRUE(loginTest(healthy.service.baseUrl(), user, password, consoleText)) << consoleText.toStdString();
        QString postText;
        EXPECT_TRUE(postEmployee(GLbUrlWeb, emp7, postText, true)) << postText.toStdString();
        m_texts << floodText << testText << loginText << consoleText << postText << GlbToken;
    }

    ASSERT_EQ(flooding.peer().send(QStringLiteral("fault * none")), QStringLiteral("OK"));
    GLbUrlWeb = flooding.url();
    QString postText;
    EXPECT_TRUE(postEmployee(GLbUrlWeb, emp7, postText, true)) << postText.toStdString();
    QString testText;
    EXPECT_TRUE(loginTest(flooding.url(), user, password, testText)) << testText.toStdString();
    m_texts << postText << testText << GlbToken;
    EXPECT_FALSE(testing_support::readFile(flooding.logPath()).contains(password.toUtf8()));
}

} // namespace
