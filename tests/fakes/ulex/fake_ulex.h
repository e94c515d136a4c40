#pragma once

#include "tests/fakes/loopback_service.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// A stand-in for the ULEX service on loopback, for tests, the demo and the benchmarks.
//
// It answers the token login (a new ticket per login, each valid for a set time) and the
// employee, client, site and post endpoints, keeps the records it was sent, and writes every
// request as one JSON line to a request log. Faults are scripted per request number (1 is the
// first request it sees, whatever its endpoint).
//
// Neither the log nor anything else it writes holds a password or a ticket: the login body's
// password is logged as "***" with whether it matched, and the Authorization header as
// "bearer valid", "bearer expired", "bearer unknown" or as missing.
namespace fakes {

struct UlexFault {
    enum Kind {
        None,
        Html500,      // 500 with an HTML page
        Refuse,       // 200 {"success":false} with an error message and validation errors
        Unauthorized, // 401 with the service's JSON envelope
        Hang,         // never answers
        Drop,         // drops the connection without an answer (and the client's one retry of it)
        Slow,         // the normal answer after delayMs
        NoTicket,     // login: 200 whose body has no ticket
        NotJson,      // 200 with a body that is not JSON
        BadRecords,   // batch: the records whose ids are listed are refused one by one
        Redirect,     // a redirect (status) of the request, to the other origin or to itself
        Huge,         // 200 with a body of `bytes` that would read as a success (a login's with
                      // a ticket), sent as fast as the client takes it, with its length or in chunks
        HeaderFlood,  // 200 whose header has `lines` lines of 1 KB (none or less: for ever), sent
                      // as fast as the client takes them; the header never ends
        Challenge,    // 401 with the service's JSON envelope and "WWW-Authenticate: Basic"
        HeaderLines,  // the normal answer with `lines` more header lines of `bytes` each
    };
    Kind kind = None;
    int delayMs = 0;         // Slow
    QStringList ids;         // BadRecords
    int status = 0;          // Redirect: 301, 302, 303, 307, 308
    bool sameOrigin = false; // Redirect: to this service (the same path), not the other origin
    qint64 bytes = 0;        // Huge; HeaderLines: the size of each line
    bool chunked = false;    // Huge: without a length, in chunks
    int lines = 0;           // HeaderFlood, HeaderLines
};

// "html500", "refuse", "unauthorized", "hang", "drop", "slow:<ms>", "noticket", "notjson",
// "badrecords:<id>,<id>...", "redirect:<status>" (to the other origin), "redirect:<status>:same",
// "huge:<bytes>", "hugechunked:<bytes>", "headerflood:<lines>" ("headerflood:0" for ever),
// "challenge", "headerlines:<lines>[:<bytes each>]"; an unknown text gives None.
UlexFault parseUlexFault(const QString& text);
QString ulexFaultName(UlexFault::Kind kind);

class UlexService final : public LoopbackService {
    Q_OBJECT
public:
    explicit UlexService(QObject* parent = nullptr);
    ~UlexService() override;

    void setAccount(const QString& tenancy, const QString& user, const QString& password);
    void setTicketLifetimeMs(qint64 lifetimeMs);
    // Every answer sets this many cookies: "sid" (the login's user name, or the request's
    // number) and others whose names are new with each answer, as a service that hands out a
    // session per request would. Whatever a client sends back is in the request log (its
    // "cookie" header), with the size of each request's header ("headerBytes").
    void setCookiesPerAnswer(int count);
    void setFault(int requestNumber, const UlexFault& fault);
    // The fault of every request without a fault of its own (None: the service is healthy);
    // a service that is down answers every request with Html500 or drops it.
    void setDefaultFault(const UlexFault& fault);
    // Where a Redirect fault sends requests that leave this service: the base URL of another
    // listener (a second service, whose request count shows whether anything reached it).
    void setOtherOrigin(const QString& baseUrl);

    // Body bytes of Huge replies handed to the network so far: far below the reply's size
    // when the client gave up on it.
    qint64 streamedBytes() const { return m_streamedBytes; }

    // Requests received (a request the service never answers counts too).
    int requestCount() const { return m_requestCount; }
    // Every ticket issued so far (for tests that look for it where it must not be).
    const QStringList& issuedTickets() const { return m_ticketOrder; }
    // The records received, by kind ("employees", "clients", "sites", "posts") and id.
    QMap<QString, QJsonObject> records(const QString& kind) const { return m_records.value(kind); }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Answer {
        int status = 200;
        QByteArray contentType = "application/json";
        QByteArray body;
        QList<QByteArray> headerLines; // more lines of the header, each without its line end
    };
    void addCookies(Answer& answer, const QString& sid) const;
    Answer answerFor(const QString& path, const QByteArray& body, const QByteArray& authorization,
                     const UlexFault& fault, QJsonObject& entry);
    Answer login(const QByteArray& body, const UlexFault& fault, QJsonObject& entry);
    QString ticketState(const QByteArray& authorization) const;
    QString m_tenancy = QStringLiteral("default");
    QString m_user = QStringLiteral("admin");
    QString m_password = QStringLiteral("secret");
    qint64 m_ticketLifetimeMs = 3600 * 1000;
    int m_cookiesPerAnswer = 0;
    QHash<int, UlexFault> m_faults;
    UlexFault m_defaultFault;
    int m_requestCount = 0;
    QHash<QString, qint64> m_tickets; // ticket -> issue time (ms on m_clock)
    QStringList m_ticketOrder;
    QElapsedTimer m_clock;
    QMap<QString, QMap<QString, QJsonObject>> m_records;
    QByteArray m_dropped; // path and body of the last dropped request, for its retry
    QString m_otherOrigin = QStringLiteral("http://127.0.0.1:1");
    qint64 m_streamedBytes = 0;
    void floodHeader(QTcpSocket* socket, int lines);
    void stream(QTcpSocket* socket, const QByteArray& head, const QByteArray& tail, qint64 fill, bool chunked);
};

// The JSON lines of a request log file.
QList<QJsonObject> readUlexRequestLog(const QString& path);

} // namespace fakes
