// Sending one text through the gateway client, against the fake service on loopback.
#include "tests/callin/callin_test_support.h"

#include <QSet>

using callintest::CallInEngineTest;
using fakes::FakeSmsGateway;

TEST_F(CallInEngineTest, AcceptedTextIsAFormPostWithBasicAuthentication)
{
    // The result starts non-empty, so the test can tell that a successful send clears it rather
    // than leaving it as it was.
    QString result = QStringLiteral("stale");
    // The text holds '+', '&', '=', '/' and a non-ASCII letter, each of which the form encoding
    // has to carry unchanged; the local number 555-123-4567 is expected to reach the service as
    // +15551234567.
    ASSERT_TRUE(m_engine->SendSMS(QStringLiteral("555-123-4567"), QStringLiteral("NUV a+b & c=d/é"), result));
    EXPECT_EQ(result, QString());

    ASSERT_EQ(m_gateway->requests().size(), 1);
    const FakeSmsGateway::Request& r = m_gateway->requests().first();
    EXPECT_EQ(r.method, "POST");
    // The fixture's account id appears both as this path segment and as the Basic user name.
    EXPECT_EQ(r.path, QStringLiteral("/2010-04-01/Accounts/ACtest/Messages.json"));
    EXPECT_EQ(r.user, QStringLiteral("ACtest"));
    EXPECT_EQ(r.password, QStringLiteral("test-token"));
    EXPECT_EQ(r.contentType, "application/x-www-form-urlencoded");
    // The "+" of the number is escaped: sent literally it would arrive as a blank.
    EXPECT_TRUE(r.body.contains("To=%2B15551234567")) << r.body.constData();
    // Comparing the message body the fake service received with the text that was sent checks that
    // the text survives the encoding unchanged.
    ASSERT_EQ(m_gateway->messages().size(), 1);
    EXPECT_EQ(m_gateway->messages().first().to, QStringLiteral("+15551234567"));
    EXPECT_EQ(m_gateway->messages().first().from, QStringLiteral("+15550000000"));
    EXPECT_EQ(m_gateway->messages().first().body, QStringLiteral("NUV a+b & c=d/é"));
}

// The texts of one engine share their connection to the service: one handshake for a pass's
// or a scan's texts, not one per text (and nothing else of one text reaches the next).
TEST_F(CallInEngineTest, TextsShareTheirConnectionToTheGateway)
{
    constexpr int texts = 10;
    for (int i = 0; i < texts; ++i) {
        QString result;
        // Each number differs in its last four digits, because arg pads i with zeros to width 4 (i
        // = 3 gives +15551230003).
        ASSERT_TRUE(m_engine->SendSMS(QStringLiteral("+1555123%1").arg(i, 4, 10, QLatin1Char('0')),
                                      QStringLiteral("NUV x"), result))
            << result.toStdString();
    }
    ASSERT_EQ(m_gateway->requests().size(), texts);
    QSet<quint16> connections;
    for (const FakeSmsGateway::Request& r : m_gateway->requests()) {
        // A zero port would mean the client side went unrecorded, and every request would look
        // like the same connection.
        EXPECT_NE(r.peerPort, 0);
        connections.insert(r.peerPort);
    }
    // One distinct client port across all ten requests means they all went over one connection.
    EXPECT_EQ(connections.size(), 1) << "texts went over several connections";
}

TEST_F(CallInEngineTest, GatewayFailuresGiveTheirReason)
{
    // The Hang and HugeReply texts name the fake service's own address, so they are built from it.
    const QString gateway = m_gateway->baseUrl().toString();
    struct Case {
        FakeSmsGateway::Fault fault;
        QString result;
    };
    const Case cases[] = {
        {FakeSmsGateway::Fault::InvalidNumber,
         QStringLiteral("21211: The 'To' number +15551234567 is not a valid phone number.")},
        {FakeSmsGateway::Fault::ServerError, QStringLiteral("HTTP 500 Internal Server Error")},
        // What went wrong, and what to do.
        {FakeSmsGateway::Fault::Hang,
         QStringLiteral("no complete answer from %1 within 1.5 seconds; try again later, and check the service if it "
                        "keeps happening")
             .arg(gateway)},
        // A reply is read only up to its cap, and one beyond it is no success.
        {FakeSmsGateway::Fault::HugeReply,
         QStringLiteral(
             "the reply from %1 was over 64 KB and was abandoned; check that the address is the service's own")
             .arg(gateway)},
    };
    // 1500 ms is the timeout the Hang case reports as 1.5 seconds; changing it changes that
    // expected text.
    m_engine->setGatewayTimeoutMs(1500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result.toStdString());
        // Each case arms a fault for the next request only, so the four cases account for the four
        // requests counted at the end.
        m_gateway->failNext(c.fault);
        QString result;
        EXPECT_FALSE(m_engine->SendSMS(QStringLiteral("+15551234567"), QStringLiteral("NUV x"), result));
        EXPECT_EQ(result, c.result);
    }
    // None of the faults leaves a delivered message on the fake service.
    EXPECT_TRUE(m_gateway->messages().isEmpty());
    EXPECT_EQ(m_gateway->requests().size(), 4);
}

TEST_F(CallInEngineTest, TokenNeverReachesAResultText)
{
    // With a wrong token, the fake's authentication refusal comes back as its code and message.
    m_dm->Pvar_Token = QStringLiteral("wrong-secret");
    QString result;
    EXPECT_FALSE(m_engine->SendSMS(QStringLiteral("+15551234567"), QStringLiteral("NUV x"), result));
    EXPECT_EQ(result, QStringLiteral("20003: Authenticate"));

    // An error text that would carry the token is blanked.
    m_dm->Pvar_Token = QStringLiteral("tok/en");
    // Nothing is expected to listen on port 1, so the send fails with a connection error; the
    // result must be non-empty yet must not contain the token.
    m_engine->setGatewayBaseUrl(QUrl(QStringLiteral("http://127.0.0.1:1")));
    EXPECT_FALSE(m_engine->SendSMS(QStringLiteral("+15551234567"), QStringLiteral("NUV x"), result));
    EXPECT_FALSE(result.isEmpty());
    EXPECT_FALSE(result.contains(QStringLiteral("tok/en")));
}

TEST_F(CallInEngineTest, NoInternetSendsNothing)
{
    // Offline, the engine fails before building any request, so the fake records none.
    m_online = false;
    QString result;
    EXPECT_FALSE(m_engine->SendSMS(QStringLiteral("+15551234567"), QStringLiteral("NUV x"), result));
    EXPECT_EQ(result, QStringLiteral("Internet connection is not available, please check the internet connection."));
    EXPECT_TRUE(m_gateway->requests().isEmpty());
}

TEST_F(CallInEngineTest, NumbersTheServiceCannotDialAreNeverSent)
{
    // Every entry must be rejected before any request: empty, punctuation only, a bare '+', '+'
    // with zero digits, blanks, spaced or bracketed local forms, letters, an embedded line break,
    // and nineteen digits.
    const QString numbers[] = {
        QString(),
        QStringLiteral("---"),
        QStringLiteral("+"),
        QStringLiteral("+000"),
        QStringLiteral("   "),
        QStringLiteral("555 123 4567"),
        QStringLiteral("(555) 123.4567"),
        QStringLiteral("CALL-ME"),
        QStringLiteral("+1555\r\n1234"),
        QStringLiteral("+1234567890123456789"),
    };
    for (const QString& number : numbers) {
        SCOPED_TRACE(number.toStdString());
        QString result;
        EXPECT_FALSE(m_engine->SendSMS(number, QStringLiteral("NUV x"), result));
        EXPECT_TRUE(result.startsWith(QStringLiteral("Invalid telephone number: "))) << result.toStdString();
        // The rejected number follows the prefix, so a line break inside it must not reach the
        // result, which stays one line.
        EXPECT_FALSE(result.contains(QLatin1Char('\n')));
    }
    EXPECT_TRUE(m_gateway->requests().isEmpty());
}

TEST(HttpSmsGateway, AccountIdStaysOnePathSegment)
{
    // The account id holds '/', '..' and '?', which must not become extra path segments or a
    // query.
    callin::HttpSmsGateway gateway({QStringLiteral("AC/../x?y"), QStringLiteral("t"), QStringLiteral("+1")},
                                   QUrl(QStringLiteral("https://example.invalid/")));
    // FullyEncoded shows the escaping inside the single segment: '/' becomes %2F and '?' becomes
    // %3F.
    EXPECT_EQ(gateway.messagesUrl().toString(QUrl::FullyEncoded),
              QStringLiteral("https://example.invalid/2010-04-01/Accounts/AC%2F..%2Fx%3Fy/Messages.json"));
    // formBody escapes '+', blank, '&' and '=' as %2B, %20, %26 and %3D, so "+1 2" arrives as
    // To=%2B1%202 and the body's '&' cannot start a new field.
    EXPECT_EQ(callin::HttpSmsGateway::formBody(QStringLiteral("+1 2"), QStringLiteral("+3"), QStringLiteral("a&b=c")),
              QByteArray("To=%2B1%202&From=%2B3&Body=a%26b%3Dc"));
}
