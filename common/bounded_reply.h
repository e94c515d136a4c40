#pragma once

// Keeping Qt's network layer from reading a reply far ahead of its reader: what comes from
// another server is held at most a chunk at a time; the rest waits in the socket until taken.
// (The suite's own requests go through common/http_exchange.h, which reads within its bounds
// without Qt's network layer; this is for the downloads that still use it.)

#include <QtGlobal>

class QNetworkReply;

namespace net {

// Keeps the network layer from reading more than `bytes` of `reply` ahead of its reader (the
// rest waits in the socket until taken), also for a reply that arrives faster than it is read.
// Call it right after the request is started.
void limitReadAhead(QNetworkReply& reply, qint64 bytes);

} // namespace net
