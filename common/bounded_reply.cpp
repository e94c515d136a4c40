#include "common/bounded_reply.h"

#include "common/waits.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QThread>
#include <QVariant>

namespace net {

namespace {

// How much of a reply the network layer may hold before it is taken.
constexpr qint64 readChunkBytes = 64 * 1024;

QNetworkAccessManager* applicationClient()
{
    static QPointer<QNetworkAccessManager> shared;
    const QCoreApplication* const application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread())
        return nullptr;
    if (!shared) {
        shared = new QNetworkAccessManager;
        // Gone with the application object, before the rest of it is taken down.
        qAddPostRoutine([] { delete shared.data(); });
    }
    return shared.data();
}

} // namespace

Client::Client() : m_manager(applicationClient())
{
    if (!m_manager) {
        m_own = std::make_unique<QNetworkAccessManager>();
        m_manager = m_own.get();
    }
}

Client::~Client() = default;

void limitReadAhead(QNetworkReply& reply, qint64 bytes)
{
    // The network thread takes the limit at the request's start; the part of it that stops the
    // socket being read ahead reaches that thread only once the request exists there, so it is
    // given again right after the start (queued behind it) and when the reply's headers come.
    // Given later (once the request has gone out), a fast reply can fill memory first. The
    // price: when it reaches a kept-alive connection just as the request goes out, Qt 6.4 now
    // and then closes that connection, and the next request opens a new one.
    reply.setReadBufferSize(bytes);
    QNetworkReply* const target = &reply;
    QMetaObject::invokeMethod(
        target, [target, bytes] { target->setReadBufferSize(bytes); }, Qt::QueuedConnection);
    QObject::connect(target, &QNetworkReply::metaDataChanged, target,
                     [target, bytes] { target->setReadBufferSize(bytes); });
}

BoundedRead readBounded(QNetworkReply& reply, qint64 timeoutMs, qint64 maxBytes)
{
    BoundedRead result;
    limitReadAhead(reply, readChunkBytes);
    bool tooLarge = false;
    auto giveUp = [&tooLarge, &reply] {
        tooLarge = true;
        reply.abort();
    };
    auto take = [&] {
        while (!tooLarge && reply.bytesAvailable() > 0) {
            result.body += reply.read(qMin(reply.bytesAvailable(), maxBytes + 1 - result.body.size()));
            if (result.body.size() > maxBytes)
                giveUp();
        }
    };
    const QMetaObject::Connection headers = QObject::connect(&reply, &QNetworkReply::metaDataChanged, &reply, [&] {
        const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes)
            giveUp();
    });
    const QMetaObject::Connection data = QObject::connect(&reply, &QNetworkReply::readyRead, &reply, take);
    // The reply's signals wake the wait; the poll is only a safety net.
    const bool finished =
        waits::pumpUntil([&] { return tooLarge || reply.isFinished(); }, qMax<qint64>(timeoutMs, 0), 1000);
    if (tooLarge) {
        result.end = BoundedRead::End::TooLarge;
    } else if (!finished) {
        result.end = BoundedRead::End::TimedOut;
    } else {
        take();
        if (tooLarge)
            result.end = BoundedRead::End::TooLarge;
    }
    // No more of it is wanted; nothing may call back into this frame once it has gone.
    QObject::disconnect(headers);
    QObject::disconnect(data);
    if (result.end != BoundedRead::End::Finished)
        reply.abort();
    return result;
}

} // namespace net
