#pragma once

#include <QString>
#include <QUrl>

namespace net {
class Session;
}

namespace callin {

// The gateway account of the host folder's nuvsys.ini [VYN]. The token is a secret: it goes
// into the request's Authorization header and nowhere else.
struct SmsAccount {
    QString sid;
    QString token;
    QString fromTelNo;
};

// Sends one text message. A new gateway is made for each text.
class SmsGateway {
public:
    virtual ~SmsGateway();
    // True when the gateway accepted the text; otherwise resultText says why (never holding
    // the account's token).
    virtual bool sendMessage(const QString& toTelNo, const QString& body, QString& resultText) = 0;
};

// The text-message service's REST interface: a form POST of To, From and Body to
// <base>/2010-04-01/Accounts/<sid>/Messages.json with Basic authentication, waited for with
// the event-handling wait and a time-out for the whole exchange (common/http_exchange.h). https
// keeps certificate checks on; redirects are not followed. A request carries only what this
// client sets: no cookie and no credential of an earlier text, none of the base URL's user part.
class HttpSmsGateway : public SmsGateway {
public:
    static constexpr const char* defaultBaseUrl = "https://api.twilio.com";

    // `session`: a connection its owner keeps for all its texts to the gateway, so that they go
    // over one connection (one TLS handshake, not one per text); none: a connection per text.
    HttpSmsGateway(const SmsAccount& account, const QUrl& baseUrl, int timeoutMs = 30000,
                   net::Session* session = nullptr);
    bool sendMessage(const QString& toTelNo, const QString& body, QString& resultText) override;

    // The request's address and body, as sent.
    QUrl messagesUrl() const;
    static QByteArray formBody(const QString& to, const QString& from, const QString& body);

private:
    // The text with the token (and its encodings) blanked out.
    QString redacted(const QString& text) const;

    SmsAccount m_account;
    QUrl m_baseUrl;
    int m_timeoutMs;
    net::Session* m_session;
};

} // namespace callin
