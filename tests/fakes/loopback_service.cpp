/*
 * A local HTTP fake that listens on the loopback address at a port the system picks, keeping each
 * request entry passed to log in memory, appending it as one compact JSON line to the log file
 * when one is set, and announcing it through requestLogged; baseUrl is only meaningful after start
 * has stored the port.
 */
#include "tests/fakes/loopback_service.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>

namespace fakes {

LoopbackService::LoopbackService(QObject* parent) : QAbstractHttpServer(parent)
{
}

LoopbackService::~LoopbackService() = default;

quint16 LoopbackService::start()
{
    m_port = listen(QHostAddress::LocalHost, 0);
    return m_port;
}

QString LoopbackService::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void LoopbackService::setLogFile(const QString& path)
{
    m_logFile = path;
}

QStringList LoopbackService::paths() const
{
    QStringList list;
    for (const QJsonObject& entry : m_requests)
        list << entry.value(QStringLiteral("path")).toString();
    return list;
}

void LoopbackService::log(const QJsonObject& entry)
{
    m_requests.append(entry);
    if (!m_logFile.isEmpty()) {
        QFile file(m_logFile);
        if (file.open(QIODevice::Append))
            file.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
    }
    emit requestLogged(entry);
}

} // namespace fakes
