/*
 * Serves scripted update files over loopback HTTP and builds zip archives for the update tests.
 * handleRequest turns a path under the updates prefix into a file name and logs one JSON entry per
 * request. It then picks the answer: a file streamed from disk, a scripted fault for that name, or
 * the in-memory bytes sent whole as 200 or 404. Three writers share the hand-built response head:
 * writeAnswer for a whole body, writeSlowly on a timer, and stream driven by bytesWritten.
 * buildZip and writeZipFile both fill their archive through addEntries, and withDeclaredSize
 * patches sizes in finished archive bytes.
 */
#include "tests/fakes/update_server/fake_update_server.h"

#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <cstring>
#include <functional>
#include <memory>

#include <sys/stat.h>
#include <zip.h>

namespace fakes {

namespace {

const QString kUpdatesPath = QStringLiteral("/AutoUpdates/Mavo/Updates/");

// Builds the status line and headers with an exact Content-Length and keep-alive. Any status other
// than 200 or 404 gets the reason "Status".
QByteArray head(int status, const QByteArray& contentType, qint64 length)
{
    const QByteArray reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Status";
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\nContent-Type: " + contentType
           + "\r\nContent-Length: " + QByteArray::number(length) + "\r\nConnection: keep-alive\r\n\r\n";
}

void writeAnswer(QTcpSocket* socket, int status, const QByteArray& contentType, const QByteArray& body)
{
    // Nothing is written once the client has gone, so an answer to a dropped connection is lost
    // without error.
    if (socket && socket->state() == QAbstractSocket::ConnectedState)
        socket->write(head(status, contentType, body.size()) + body);
}

// Writes the body a block at a time until it is all sent or the client goes away.
void writeSlowly(QTcpSocket* socket, const QByteArray& body, int blockBytes, int delayMs)
{
    // The head declares the full length at once, so the client knows the size while the blocks
    // trickle in.
    socket->write(head(200, "application/octet-stream", body.size()));
    // The timer is parented to the socket, and the socket is the slot's context, so both go with
    // the socket if it is destroyed first.
    auto* timer = new QTimer(socket);
    // The lambda is not mutable, so the count of bytes sent lives in a shared counter that every
    // call sees.
    auto sent = std::make_shared<qint64>(0);
    QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, body, blockBytes, sent] {
        if (socket->state() != QAbstractSocket::ConnectedState || *sent >= body.size()) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        // A block size of 0 or less still sends one byte per tick. For example, 10 bytes with
        // blockBytes 4 go out as 4, 4 and 2, and the next tick stops the timer.
        const QByteArray block = body.mid(*sent, qMax(1, blockBytes));
        *sent += block.size();
        socket->write(block);
    });
    timer->start(delayMs);
}

// Writes `head`, then what `produce` gives (a block at a time, as the connection takes it) until
// it gives nothing or the client goes away; the connection is closed when `closeAtEnd`.
void stream(QTcpSocket* socket, const QByteArray& head, std::function<qint64(char*, qint64)> produce, bool closeAtEnd)
{
    // The pump refills only while less than 512 KB waits to be written, so a slow reader never
    // makes the whole body sit in the socket's buffer.
    constexpr qint64 kQueued = 512 * 1024;
    socket->write(head);
    // The handle is shared with the lambda and filled after it is connected, so the pump can cut
    // its own connection later.
    auto connection = std::make_shared<QMetaObject::Connection>();
    auto pump = [socket, produce, closeAtEnd, connection] {
        QByteArray block(64 * 1024, Qt::Uninitialized);
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < kQueued) {
            const qint64 n = produce(block.data(), block.size());
            // A producer that returns 0 or less marks the end. With closeAtEnd the socket is
            // closed; otherwise it stays open for the next request.
            if (n <= 0) {
                QObject::disconnect(*connection);
                if (closeAtEnd)
                    socket->disconnectFromHost();
                return;
            }
            socket->write(block.constData(), n);
        }
        if (socket->state() != QAbstractSocket::ConnectedState)
            QObject::disconnect(*connection);
    };
    *connection = QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
    // The first call starts the flow, and later calls come from bytesWritten as the queue drains.
    pump();
}

// Sent for the Html fault with status 200, whether or not the requested file exists.
const QByteArray kHtmlPage = "<html><head><title>Welcome</title></head><body><h1>Please sign in</h1></body></html>";

} // namespace

UpdateFault parseUpdateFault(const QString& text)
{
    UpdateFault fault;
    // The text is trimmed and lower-cased before it is split, so " Slow:4:10 " gives 4-byte blocks
    // every 10 ms. Missing parameters become 0 through value() and toInt().
    const QStringList parts = text.trimmed().toLower().split(QLatin1Char(':'));
    const QString& name = parts.first();
    if (name == QLatin1String("404"))
        fault.kind = UpdateFault::NotFound;
    else if (name == QLatin1String("hang"))
        fault.kind = UpdateFault::Hang;
    else if (name == QLatin1String("html"))
        fault.kind = UpdateFault::Html;
    else if (name == QLatin1String("endless"))
        fault.kind = UpdateFault::Endless;
    else if (name == QLatin1String("corrupt")) {
        fault.kind = UpdateFault::Corrupt;
        fault.offset = parts.value(1).toLongLong();
    } else if (name == QLatin1String("slow")) {
        fault.kind = UpdateFault::Slow;
        fault.blockBytes = parts.value(1).toInt();
        fault.delayMs = parts.value(2).toInt();
    }
    return fault;
}

QString updateFaultName(UpdateFault::Kind kind)
{
    // The table is ordered as the Kind enumerators, with None first as an empty name, so the kind
    // indexes it directly.
    static const char* const names[] = {"", "404", "hang", "corrupt", "slow", "html", "endless"};
    return QString::fromLatin1(names[kind]);
}

UpdateServer::UpdateServer(QObject* parent) : LoopbackService(parent)
{
}

UpdateServer::~UpdateServer() = default;

QString UpdateServer::updatesUrl() const
{
    return baseUrl() + kUpdatesPath;
}

void UpdateServer::setFile(const QString& name, const QByteArray& bytes)
{
    // A disk entry of the same name is not dropped here, and handleRequest checks disk entries
    // first.
    m_files.insert(name, bytes);
}

void UpdateServer::setFileFromDisk(const QString& name, const QString& path)
{
    // Dropping the in-memory bytes of the same name leaves the disk file as that name's source.
    m_files.remove(name);
    m_diskFiles.insert(name, path);
}

void UpdateServer::removeFile(const QString& name)
{
    m_files.remove(name);
    m_diskFiles.remove(name);
}

void UpdateServer::setFault(const QString& name, const UpdateFault& fault)
{
    m_faults.insert(name, fault);
}

bool UpdateServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const QString path = request.url().path();
    // A path outside the updates prefix leaves the name empty, which no file lookup accepts, so it
    // ends as 404.
    const QString name = path.startsWith(kUpdatesPath) ? path.mid(kUpdatesPath.size()) : QString();
    const UpdateFault fault = m_faults.value(name);
    // Each entry is numbered one past the requests already kept. Its status is added once the
    // answer is chosen.
    QJsonObject entry{{QStringLiteral("n"), requestCount() + 1},
                      {QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
                      {QStringLiteral("method"), request.method() == QHttpServerRequest::Method::Get
                                                     ? QStringLiteral("GET")
                                                     : QStringLiteral("OTHER")},
                      {QStringLiteral("path"), path},
                      {QStringLiteral("fault"), updateFaultName(fault.kind)},
                      {QStringLiteral("userAgent"), QString::fromUtf8(request.value("User-Agent"))}};

    const bool onDisk = !name.isEmpty() && m_diskFiles.contains(name);
    const bool known = !name.isEmpty() && (m_files.contains(name) || onDisk);
    // This is a copy. Through Qt's implicit sharing, the Corrupt case below changes only this
    // copy, so the stored file stays intact for later requests.
    QByteArray body = m_files.value(name);
    int status = known ? 200 : 404;
    // Disk files skip every fault except NotFound and Hang: Corrupt or Slow on a disk file still
    // streams it unchanged. If the file cannot be opened, the answer falls to 404 below.
    if (onDisk && fault.kind != UpdateFault::NotFound && fault.kind != UpdateFault::Hang) {
        // The file is shared because the reader lambda must keep it open for as long as the stream
        // runs.
        auto file = std::make_shared<QFile>(m_diskFiles.value(name));
        if (file->open(QIODevice::ReadOnly)) {
            entry.insert(QStringLiteral("status"), 200);
            log(entry);
            // closeAtEnd is false because the length is declared, so the connection can stay open
            // for keep-alive.
            stream(
                socket, head(200, "application/octet-stream", file->size()),
                [file](char* data, qint64 size) { return file->read(data, size); }, false);
            return true;
        }
        status = 404;
    }
    switch (fault.kind) {
    case UpdateFault::NotFound:
        status = 404;
        break;
    case UpdateFault::Hang:
        // Hang is logged with status 0 and nothing is written, so the client waits.
        entry.insert(QStringLiteral("status"), 0);
        log(entry);
        return true;
    case UpdateFault::Corrupt:
        // An offset outside the body leaves it unchanged. Inverting every bit means the byte
        // always differs; for example, 0x00 becomes 0xFF.
        if (fault.offset >= 0 && fault.offset < body.size())
            body[fault.offset] = char(~body.at(fault.offset));
        break;
    case UpdateFault::Html:
        status = 200;
        body = kHtmlPage;
        break;
    // The head has no Content-Length and says Connection: close. The producer always fills the
    // whole block with 'x', so the stream ends only when the client disconnects.
    case UpdateFault::Endless:
        entry.insert(QStringLiteral("status"), 200);
        log(entry);
        stream(
            socket, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n",
            [](char* data, qint64 size) {
                std::memset(data, 'x', size_t(size));
                return size;
            },
            true);
        return true;
    case UpdateFault::Slow:
        // Slow applies only to known files. An unknown name falls through to the 404 below.
        if (known) {
            entry.insert(QStringLiteral("status"), 200);
            log(entry);
            writeSlowly(socket, body, fault.blockBytes, fault.delayMs);
            return true;
        }
        break;
    case UpdateFault::None:
        break;
    }
    entry.insert(QStringLiteral("status"), status);
    log(entry);
    if (status == 200)
        writeAnswer(socket, 200, fault.kind == UpdateFault::Html ? "text/html" : "application/octet-stream", body);
    else
        writeAnswer(socket, 404, "text/html", "<html><body><h1>404 Not Found</h1></body></html>");
    return true;
}

void UpdateServer::missingHandler(const QHttpServerRequest&, QTcpSocket* socket)
{
    // Requests that no handler takes get the same 404 page as unknown files.
    writeAnswer(socket, 404, "text/html", "<html><body><h1>404 Not Found</h1></body></html>");
}

namespace {

// Adds the entries to the archive, in order; the data they refer to must live until it is closed.
void addEntries(zip_t* archive, const QList<ZipEntry>& entries)
{
    for (const ZipEntry& entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        zip_int64_t index = -1;
        if (entry.type == ZipEntry::Folder) {
            index = zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            // A buffer source does not take ownership of the entry's bytes, and libzip reads them
            // only at zip_close, so the data must outlive the close.
            zip_source_t* source =
                entry.sourceFile.isEmpty()
                    ? zip_source_buffer(archive, entry.data.constData(), zip_uint64_t(entry.data.size()), 0)
                    : zip_source_file(archive, QFile::encodeName(entry.sourceFile).constData(), 0, -1);
            // ZIP_FL_OVERWRITE lets a later entry of the same name replace an earlier one.
            index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            // On a failed add the archive has not taken the source, so it is freed here, and the
            // entry is skipped below.
            if (index < 0)
                zip_source_free(source);
            else
                zip_set_file_compression(archive, zip_uint64_t(index), entry.deflated ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                         0);
        }
        if (index < 0)
            continue;
        if (entry.type == ZipEntry::Link) {
            // The Unix mode goes in the high 16 bits of the external attributes. A link gets the
            // symlink type with all permission bits, and its data is the target path.
            const zip_uint32_t mode = S_IFLNK | 0777;
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, mode << 16);
        } else if (entry.unixMode >= 0) {
            const zip_uint32_t mode =
                (entry.type == ZipEntry::Folder ? S_IFDIR : S_IFREG) | zip_uint32_t(entry.unixMode);
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, mode << 16);
        } else {
            // Without a Unix mode, the entry is marked as made on DOS, with different attribute
            // values for folders and files.
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_DOS,
                                             entry.type == ZipEntry::Folder ? 0x10 : 0x20);
        }
    }
}

quint16 little16(const QByteArray& bytes, qsizetype at)
{
    // Zip header fields are little-endian: the low byte comes first.
    return quint16(quint8(bytes.at(at)) | (quint8(bytes.at(at + 1)) << 8));
}

void putLittle32(QByteArray& bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xFF);
}

} // namespace

QByteArray buildZip(const QList<ZipEntry>& entries)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!target)
        return {};
    // zip_close frees the source on success. This extra reference keeps the buffer alive so its
    // bytes can be read back afterwards.
    zip_source_keep(target);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(target);
        return {};
    }
    addEntries(archive, entries);
    if (zip_close(archive) < 0) {
        // After a failed close the archive is still open, so it must be discarded before the
        // buffer is released.
        zip_discard(archive);
        zip_source_free(target);
        return {};
    }
    QByteArray bytes;
    zip_stat_t stat;
    // Any failure here leaves the result empty, just as the earlier failures do.
    if (zip_source_stat(target, &stat) == 0 && zip_source_open(target) == 0) {
        bytes.resize(qsizetype(stat.size));
        const zip_int64_t n = zip_source_read(target, bytes.data(), stat.size);
        // The array is trimmed to what was actually read, and a read error gives an empty array.
        bytes.resize(n < 0 ? 0 : qsizetype(n));
        zip_source_close(target);
    }
    zip_source_free(target);
    return bytes;
}

bool writeZipFile(const QString& path, const QList<ZipEntry>& entries)
{
    int code = 0;
    // An existing file at the path is replaced, not added to.
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        return false;
    addEntries(archive, entries);
    if (zip_close(archive) < 0) {
        zip_discard(archive);
        return false;
    }
    return true;
}

QByteArray withDeclaredSize(const QByteArray& zip, const QString& name, quint32 size)
{
    QByteArray bytes = zip;
    const QByteArray wanted = name.toUtf8();
    // Local headers: signature, 22 bytes to the unpacked size, the name's length at 26, the
    // name at 30. Central headers: the unpacked size at 24, the name's length at 28, the name at 46.
    struct Kind {
        QByteArray signature;
        qsizetype sizeAt, nameLengthAt, nameAt;
    };
    for (const Kind& kind :
         {Kind{QByteArray("PK\x03\x04", 4), 22, 26, 30}, Kind{QByteArray("PK\x01\x02", 4), 24, 28, 46}}) {
        // Each match is checked wherever it occurs, and the search resumes four bytes on, past the
        // signature.
        for (qsizetype at = bytes.indexOf(kind.signature); at >= 0; at = bytes.indexOf(kind.signature, at + 4)) {
            // A header cut short by the end of the data stops the scan for that kind.
            if (at + kind.nameAt > bytes.size())
                break;
            const quint16 length = little16(bytes, at + kind.nameLengthAt);
            // Only an exact name match is patched. For example, a local header at 0 with a name
            // length of 7 compares bytes 30 to 36 and, on a match, overwrites bytes 22 to 25.
            if (bytes.mid(at + kind.nameAt, length) == wanted)
                putLittle32(bytes, at + kind.sizeAt, size);
        }
    }
    return bytes;
}

} // namespace fakes
