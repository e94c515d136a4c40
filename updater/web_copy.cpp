/*
 * Runs one download for WebCopy while its caller waits: copy() opens a QSaveFile for the target,
 * starts a GET and runs a local event loop until the reply finishes, writing each chunk as it
 * arrives. The handlers each set one flag (cancelled, idle timeout, deadline, too large, write
 * failure) and abort the reply. finish() then reads those flags in a fixed order to choose the one
 * signal that reports the end, and to commit or drop the file. m_reply is non-null only while a
 * copy runs, and a scope guard clears it on every return.
 */
#include "updater/web_copy.h"

#include "common/bounded_reply.h"
#include "updater/saved_files.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTimer>

namespace {

// Failures that mean the server could not be reached or the connection broke.
bool isConnectionFailure(QNetworkReply::NetworkError code)
{
    // These codes make finish() emit connectError; every other reply error goes to errorInfo.
    switch (code) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
        return true;
    default:
        return false;
    }
}

// What the network layer may hold of a body before it is written: it stops reading from the
// connection meanwhile.
constexpr qint64 kReadBufferBytes = 256 * 1024;

} // namespace

WebCopy::WebCopy(QObject* parent) : QObject(parent)
{
}

WebCopy::~WebCopy()
{
    // Aborting makes the reply finish, which ends the loop of a copy still running.
    if (m_reply)
        m_reply->abort();
}

void WebCopy::cancel()
{
    if (!m_reply)
        return;
    // The flag is set before the abort so that finish() reports copyCancel rather than the reply's
    // cancellation error.
    m_cancelled = true;
    m_reply->abort();
}

bool WebCopy::copy(const QUrl& source, const QString& targetFolder, const WebCopyLimits& limits)
{
    // Only one copy runs at a time: a call made while one runs, for instance from one of its
    // signals, returns false and emits nothing.
    if (m_reply)
        return false;
    // The object may be reused, so every end flag from an earlier copy is cleared.
    m_cancelled = false;
    m_timedOut = false;
    m_pastDeadline = false;
    m_tooLarge = false;
    m_writeFailure.clear();

    const QString name = source.fileName();
    const QString target =
        (targetFolder.endsWith(QLatin1Char('/')) ? targetFolder : targetFolder + QLatin1Char('/')) + name;
    if (name.isEmpty() || !source.isValid()) {
        emit errorInfo(1, QStringLiteral("The address does not name a file: ") + source.toString());
        return false;
    }
    QSaveFile file(target);
    // The target is opened before any request, so an unwritable folder fails without touching the
    // network.
    if (!file.open(kSavedFileMode)) {
        emit errorInfo(int(file.error()),
                       QStringLiteral("Unable to write ") + target + QStringLiteral(" : ") + file.errorString());
        return false;
    }

    QNetworkRequest request(source);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("WebCopy"));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    emit fileStart(target);
    QNetworkReply* reply = m_manager.get(request);
    net::limitReadAhead(*reply, kReadBufferBytes);
    m_reply = reply;
    // The handlers below refer to this call's locals: none may run once it has returned.
    const auto forget = qScopeGuard([this, reply] {
        m_reply = nullptr;
        // Disconnecting stops the handlers, which capture this call's locals, from running after
        // it returns. deleteLater is used because the reply may still be emitting a signal.
        reply->disconnect();
        reply->deleteLater();
    });

    QEventLoop loop;
    QTimer idle;
    idle.setSingleShot(true);
    // The idle timer is restarted on each readyRead and downloadProgress, so it fires only after
    // m_timeoutMs with no data.
    connect(&idle, &QTimer::timeout, this, [this, reply] {
        m_timedOut = true;
        reply->abort();
    });
    auto stillAlive = [this, &idle] {
        // With m_timeoutMs at 0 or below, the idle timer never starts.
        if (m_timeoutMs > 0)
            idle.start(m_timeoutMs);
    };
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, this, [this, reply] {
        m_pastDeadline = true;
        reply->abort();
    });
    // The deadline is started once and never restarted by incoming data.
    if (limits.deadlineMs > 0)
        deadline.start(limits.deadlineMs);
    auto tooLarge = [this, reply, &limits](qint64 bytes) {
        // Returns false when there is no cap (-1), when the size is within the cap, or when the
        // copy is already flagged, so the abort happens once. With maxBytes 1000, a count of 1001
        // aborts.
        if (limits.maxBytes < 0 || bytes <= limits.maxBytes || m_tooLarge)
            return false;
        m_tooLarge = true;
        reply->abort();
        return true;
    };
    // An announced Content-Length over the cap aborts the copy before any of the body is read.
    connect(reply, &QNetworkReply::metaDataChanged, this, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            tooLarge(length.toLongLong());
    });
    // Every byte counts, whatever the status: an error page may be endless too. A write that
    // fails (a full disk) ends the copy: the rest of the body would go nowhere.
    qint64 received = 0;
    auto take = [&] {
        const QByteArray bytes = reply->read(kReadBufferBytes);
        received += bytes.size();
        if (tooLarge(received))
            return false;
        // Only a 200 body is written. The bytes of other answers are read and counted against the
        // cap, and nothing is written after a failed write.
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200 && m_writeFailure.isEmpty()
            && !writeWhole(file, bytes)) {
            m_writeFailure = file.errorString();
            reply->abort();
            return false;
        }
        // An empty read ends the drain loops.
        return !bytes.isEmpty();
    };
    connect(reply, &QNetworkReply::readyRead, this, [&] {
        stillAlive();
        while (!m_tooLarge && m_writeFailure.isEmpty() && reply->bytesAvailable() > 0 && take()) {}
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [&](qint64 bytes, qint64 total) {
        stillAlive();
        emit copyProgress(bytes, total);
    });
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    stillAlive();
    // A reply that is already finished will not emit finished again, so exec would never be quit.
    if (!reply->isFinished())
        loop.exec();
    idle.stop();
    deadline.stop();
    // Drains the bytes still buffered after finished.
    while (!m_tooLarge && m_writeFailure.isEmpty() && reply->bytesAvailable() > 0 && take()) {}
    return finish(*reply, file, target, source, limits);
}

bool WebCopy::finish(QNetworkReply& reply, QSaveFile& file, const QString& target, const QUrl& source,
                     const WebCopyLimits& limits)
{
    // The status is 0 when no HTTP answer arrived.
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    auto unableToWrite = [&](const QString& reason) {
        emit errorInfo(int(file.error()), QStringLiteral("Unable to write ") + target + QStringLiteral(" : ") + reason);
        return false;
    };
    // The flags are checked before reply.error(), because each abort also leaves a cancellation
    // error on the reply.
    if (m_cancelled) {
        file.cancelWriting();
        emit copyCancel();
        return false;
    }
    if (!m_writeFailure.isEmpty()) {
        file.cancelWriting();
        return unableToWrite(m_writeFailure);
    }
    if (m_tooLarge) {
        file.cancelWriting();
        emit errorInfo(0, QStringLiteral("The file is larger than %1 bytes, the most taken: %2")
                              .arg(limits.maxBytes)
                              .arg(source.toString()));
        return false;
    }
    if (m_pastDeadline) {
        file.cancelWriting();
        emit errorInfo(int(QNetworkReply::TimeoutError), QStringLiteral("The file did not arrive within %1 seconds: %2")
                                                             .arg(limits.deadlineMs / 1000.0)
                                                             .arg(source.toString()));
        return false;
    }
    if (m_timedOut) {
        file.cancelWriting();
        emit errorInfo(int(QNetworkReply::TimeoutError), QStringLiteral("No answer from the server for %1 seconds: %2")
                                                             .arg(m_timeoutMs / 1000.0)
                                                             .arg(source.toString()));
        return false;
    }
    // A 404 also sets an error on the reply, so it is checked before reply.error() to reach
    // urlNotFound.
    if (status == 404) {
        file.cancelWriting();
        emit urlNotFound(source.toString());
        return false;
    }
    if (reply.error() != QNetworkReply::NoError) {
        file.cancelWriting();
        if (isConnectionFailure(reply.error()))
            emit connectError();
        else
            emit errorInfo(status > 0 ? status : int(reply.error()), reply.errorString());
        return false;
    }
    if (status != 200) {
        file.cancelWriting();
        emit errorInfo(status, QStringLiteral("The server answered %1 for %2").arg(status).arg(source.toString()));
        return false;
    }
    // An empty reason means the temporary file has taken the target's name.
    if (const QString reason = commitToDisk(file); !reason.isEmpty())
        return unableToWrite(reason);
    emit fileDone(target);
    emit copyDone();
    return true;
}
