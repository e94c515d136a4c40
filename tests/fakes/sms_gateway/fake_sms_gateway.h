#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <memory>
#include <vector>

class QHttpServerResponder;

namespace fakes {

// A stand-in for the text-message service on loopback: it takes the form POST to
// /2010-04-01/Accounts/<sid>/Messages.json with Basic authentication, answers 201 with a
// queued message, and records every request. Faults are scripted per destination number or
// for the next requests. Runs in the thread that made it (its answers need that thread's
// event loop, which the client's waiting pumps).
class FakeSmsGateway : public QAbstractHttpServer {
public:
    enum class Fault {
        None,
        InvalidNumber, // 400 with the service's JSON error (code 21211)
        ServerError,   // 500 with a plain body
        Hang,          // never answers (the connection stays open)
        HugeReply,     // 201 with a body of 1 MB (the message is not taken)
    };

    struct Request {
        QByteArray method;
        QString path;
        QByteArray authorization; // the header as received
        QString user;             // from Basic authentication
        QString password;
        QByteArray contentType;
        QByteArray body;             // as received
        QMap<QString, QString> form; // the decoded form fields
        quint16 peerPort = 0;        // the client's end of the connection it came over
    };

    struct Message {
        QString to;
        QString from;
        QString body;
    };

    FakeSmsGateway(const QString& sid, const QString& token);
    ~FakeSmsGateway() override;

    // Listens on 127.0.0.1 at a free port; false when it cannot.
    bool start();
    quint16 port() const { return m_port; }
    QUrl baseUrl() const; // http://127.0.0.1:<port>

    void failFor(const QString& to, Fault fault);
    void failNext(Fault fault, int count = 1);

    const QList<Request>& requests() const { return m_requests; }
    const QList<Message>& messages() const { return m_messages; } // the ones accepted

    // x-www-form-urlencoded: '+' is a blank, %XX a byte, UTF-8.
    static QMap<QString, QString> parseForm(const QByteArray& body);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    QString m_sid;
    QString m_token;
    quint16 m_port = 0;
    QMap<QString, Fault> m_faultsByNumber;
    QList<Fault> m_nextFaults;
    QList<Request> m_requests;
    QList<Message> m_messages;
    std::vector<std::unique_ptr<QHttpServerResponder>> m_hanging;
    int m_sequence = 0;
};

} // namespace fakes
