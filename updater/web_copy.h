#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkReply;
class QSaveFile;

// Copies one file from a web address into a folder, under the name that ends the address
// (overwriting a file of that name). The copy blocks its caller but handles events while it
// runs, so its signals, the caller's buttons and cancel() arrive during it. The file is written
// through a temporary file and takes its name only when the whole body has arrived: a failed or
// cancelled copy leaves any earlier file of that name as it was.
//
// The address's scheme is honoured; https keeps the network layer's certificate checks.
//
// The body goes to the disk as it arrives, through a small read buffer, so that memory stays
// the same whatever the file's size; a write that fails (a full disk) ends the copy with the
// system's reason. A copy has a size cap (a larger body, announced or
// received, ends it), a time without data that ends it and an overall deadline (a server that
// trickles bytes cannot keep it going for ever).
struct WebCopyLimits {
    qint64 maxBytes = -1; // the largest body taken; -1: any
    int deadlineMs = 0;   // the whole copy ends within this; 0: no deadline
};

class WebCopy final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebCopy)
public:
    explicit WebCopy(QObject* parent = nullptr);
    ~WebCopy() override;

    // A copy that receives nothing for this long ends with an error; 0 waits for ever.
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    int timeoutMs() const { return m_timeoutMs; }

    // True when the file is in place. Exactly one of copyDone, copyCancel, urlNotFound,
    // connectError, error or errorInfo reports how it ended.
    bool copy(const QUrl& source, const QString& targetFolder, const WebCopyLimits& limits = WebCopyLimits());
    bool isRunning() const { return m_reply != nullptr; }

public slots:
    // Ends a running copy as cancelled (the copy dialog's Cancel).
    void cancel();

signals:
    void fileStart(const QString& targetFileName);
    void fileDone(const QString& targetFileName);
    void urlNotFound(const QString& url);
    void connectError();
    void error(int code);
    void errorInfo(int code, const QString& text);
    void copyCancel();
    void copyDone();
    void copyProgress(qint64 received, qint64 total);

private:
    // How a copy whose reply has ended ends: the one signal that tells it, and the file put in
    // place or dropped.
    bool finish(QNetworkReply& reply, QSaveFile& file, const QString& target, const QUrl& source,
                const WebCopyLimits& limits);

    QNetworkAccessManager m_manager;
    QNetworkReply* m_reply = nullptr;
    int m_timeoutMs = 60000;
    bool m_cancelled = false;
    bool m_timedOut = false;
    bool m_pastDeadline = false;
    bool m_tooLarge = false;
    QString m_writeFailure; // why the body could not be written; empty while it could
};
