#include "common/bounded_reply.h"

#include <QMetaObject>
#include <QNetworkReply>

namespace net {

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

} // namespace net
