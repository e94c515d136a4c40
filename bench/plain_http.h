#pragma once

#include <QByteArray>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

// The plain HTTP client the benchmarks measure the suite's clients against: one POST (JSON,
// with a bearer token when one is given, or any request the caller made), waited on in a
// QEventLoop; the reply's body.
namespace benchsupport {

// Any POST the caller has made the request of; `status` gets the HTTP status (0: none).
inline QByteArray plainPost(QNetworkAccessManager& manager, const QNetworkRequest& request, const QByteArray& body,
                            int* status = nullptr)
{
    QNetworkReply* reply = manager.post(request, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray answer = reply->readAll();
    if (status)
        *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return answer;
}

inline QByteArray plainPost(QNetworkAccessManager& manager, const QString& url, const QByteArray& body,
                            const QByteArray& token)
{
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "bearer " + token);
    return plainPost(manager, request, body);
}

} // namespace benchsupport
