#pragma once

#include <QAbstractHttpServer>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// What every HTTP stand-in shares: it listens on 127.0.0.1 on a free port (so parallel test
// runs never meet) and keeps each request it saw, writing it as one JSON line to a log file
// when one is set.
namespace fakes {

class LoopbackService : public QAbstractHttpServer {
    Q_OBJECT
public:
    ~LoopbackService() override;

    // Listens on 127.0.0.1 on a free port; 0 on failure.
    quint16 start();
    quint16 port() const { return m_port; }
    QString baseUrl() const; // "http://127.0.0.1:<port>"

    void setLogFile(const QString& path);
    // Every request as logged, oldest first, and the path of each.
    const QList<QJsonObject>& requests() const { return m_requests; }
    QStringList paths() const;

signals:
    void requestLogged(const QJsonObject& entry);

protected:
    explicit LoopbackService(QObject* parent = nullptr);
    void log(const QJsonObject& entry);

private:
    quint16 m_port = 0;
    QString m_logFile;
    QList<QJsonObject> m_requests;
};

} // namespace fakes
