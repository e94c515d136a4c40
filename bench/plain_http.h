#pragma once

#include <QByteArray>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

// The plain HTTP client the benchmarks measure the suite's clients against: one JSON POST,
// waited on in a QEventLoop, with a bearer token when one is given; the reply's body.
namespace benchsupport {

inline QByteArray plainPost(QNetworkAccessManager& manager, const QString& url, const QByteArray& body,
                            const QByteArray& token)
{
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "bearer " + token);
    QNetworkReply* reply = manager.post(request, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray answer = reply->readAll();
    reply->deleteLater();
    return answer;
}

} // namespace benchsupport
