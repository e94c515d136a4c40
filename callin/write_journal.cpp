#include "callin/write_journal.h"

#include "platform/posix/posix_file.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace callin {

namespace {

const QString opKey = QStringLiteral("op");
const QString addOp = QStringLiteral("add");
const QString removeOp = QStringLiteral("remove");

// A JSON string: quotes, backslashes and control characters escaped, the rest as UTF-8.
void appendJsonString(QByteArray& out, const QString& text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 0xf];
        } else {
            out += c;
        }
    }
    out += '"';
}

// An entry's record, written out directly (it is written once per call-in): the compact JSON
// object the reader parses, keys as named in fromJson.
QByteArray payloadOf(const JournalEntry& e)
{
    QByteArray out;
    out.reserve(320);
    out += R"({"op":"add","localVynId":)";
    out += QByteArray::number(e.localVynId);
    out += R"(,"hostFloor":")";
    out += QByteArray::number(e.hostFloor);
    out += R"(","empId":)";
    out += QByteArray::number(e.empId);
    out += R"(,"localCallMs":")";
    out += QByteArray::number(e.localCallMs);
    out += R"(","callType":)";
    out += QByteArray::number(e.callType);
    out += R"(,"callerId":)";
    appendJsonString(out, e.callerId);
    out += R"(,"stampMs":")";
    out += QByteArray::number(e.stampMs);
    out += R"(","handlerId":)";
    appendJsonString(out, e.handlerId);
    if (e.localActivityMs) {
        out += R"(,"localActivityMs":")";
        out += QByteArray::number(*e.localActivityMs);
        out += '"';
    }
    out += '}';
    return out;
}

JournalEntry fromJson(const QJsonObject& o)
{
    JournalEntry e;
    e.localVynId = o.value(QStringLiteral("localVynId")).toInt();
    e.hostFloor = o.value(QStringLiteral("hostFloor")).toString().toLongLong();
    e.empId = o.value(QStringLiteral("empId")).toInt();
    e.localCallMs = o.value(QStringLiteral("localCallMs")).toString().toLongLong();
    e.callType = o.value(QStringLiteral("callType")).toInt();
    e.callerId = o.value(QStringLiteral("callerId")).toString();
    const QJsonValue activity = o.value(QStringLiteral("localActivityMs"));
    if (activity.isString())
        e.localActivityMs = activity.toString().toLongLong();
    e.stampMs = o.value(QStringLiteral("stampMs")).toString().toLongLong();
    e.handlerId = o.value(QStringLiteral("handlerId")).toString();
    return e;
}

// FNV-1a, 64 bits: enough to tell a whole line from the torn tail of one.
QByteArray checkOf(const QByteArray& payload)
{
    quint64 hash = 14695981039346656037ULL;
    for (const char c : payload) {
        hash ^= quint8(c);
        hash *= 1099511628211ULL;
    }
    return QByteArray::number(hash, 16).rightJustified(16, '0');
}

QByteArray lineOfPayload(const QByteArray& payload)
{
    return checkOf(payload) + ' ' + payload + '\n';
}

QByteArray lineOf(const QJsonObject& record)
{
    return lineOfPayload(QJsonDocument(record).toJson(QJsonDocument::Compact));
}

QByteArray lineOf(const JournalEntry& e)
{
    return lineOfPayload(payloadOf(e));
}

[[noreturn]] void fail(const QString& what, const QString& path, int error)
{
    throw std::runtime_error(
        (what + QLatin1Char(' ') + path + QStringLiteral(": ") + posix::errorText(error)).toStdString());
}

void removeEntry(QList<JournalEntry>& entries, qint32 localVynId)
{
    entries.removeIf([localVynId](const JournalEntry& e) { return e.localVynId == localVynId; });
}

} // namespace

void WriteJournal::setFile(const QString& path)
{
    if (path != m_path) {
        m_path = path;
        reload();
    }
}

void WriteJournal::reload()
{
    m_entries.clear();
    m_needsRewrite = false;
    m_fileBytes = 0;
    if (m_path.isEmpty())
        return;
    const posix::FileDescriptor fd(posix::openFile(m_path, O_RDONLY));
    if (!fd.isValid())
        return;
    QByteArray bytes;
    if (!posix::readAll(fd.get(), &bytes, maxFileBytes)) {
        m_needsRewrite = true;
        return;
    }
    m_fileBytes = bytes.size();
    if (bytes.trimmed().startsWith('[')) {
        // The whole-array form of earlier versions.
        m_needsRewrite = true;
        for (const QJsonValue& v : QJsonDocument::fromJson(bytes).array()) {
            const JournalEntry e = fromJson(v.toObject());
            if (e.localVynId != 0)
                m_entries.append(e);
        }
        return;
    }
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', at);
        const qsizetype blank = bytes.indexOf(' ', at);
        if (end < 0 || blank < 0 || blank > end) {
            m_needsRewrite = true; // a line cut short: what is appended next must not follow it
            return;
        }
        const QByteArray payload = bytes.mid(blank + 1, end - blank - 1);
        if (bytes.mid(at, blank - at) != checkOf(payload)) {
            m_needsRewrite = true;
            return;
        }
        const QJsonObject record = QJsonDocument::fromJson(payload).object();
        const qint32 localVynId = record.value(QStringLiteral("localVynId")).toInt();
        const QString op = record.value(opKey).toString();
        if (localVynId != 0 && op == addOp) {
            removeEntry(m_entries, localVynId);
            m_entries.append(fromJson(record));
        } else if (op == removeOp) {
            removeEntry(m_entries, localVynId);
        }
        at = end + 1;
    }
}

const JournalEntry* WriteJournal::find(qint32 localVynId) const
{
    for (const JournalEntry& e : m_entries)
        if (e.localVynId == localVynId)
            return &e;
    return nullptr;
}

void WriteJournal::add(const JournalEntry& entry)
{
    QList<JournalEntry> after = m_entries;
    removeEntry(after, entry.localVynId);
    after.append(entry);
    const QByteArray line = lineOf(entry);
    if (m_needsRewrite || m_fileBytes + line.size() > compactBytes)
        rewrite(after);
    else
        append(line, true);
    m_entries = after;
}

void WriteJournal::remove(qint32 localVynId)
{
    if (!find(localVynId))
        return;
    removeEntry(m_entries, localVynId);
    if (m_entries.isEmpty())
        truncate();
    else if (m_needsRewrite || m_fileBytes > compactBytes)
        rewrite(m_entries);
    else
        append(lineOf(QJsonObject{{opKey, removeOp}, {QStringLiteral("localVynId"), localVynId}}), false);
}

void WriteJournal::append(const QByteArray& line, bool sync)
{
    if (m_path.isEmpty())
        throw std::runtime_error("No journal file");
    bool created = false;
    posix::FileDescriptor fd(posix::openFile(m_path, O_WRONLY | O_APPEND));
    if (!fd.isValid() && errno == ENOENT) {
        fd.reset(posix::openFile(m_path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL, 0666));
        created = fd.isValid();
    }
    if (!fd.isValid())
        fail(QStringLiteral("Cannot write"), m_path, errno);
    if (!posix::writeAll(fd.get(), line))
        fail(QStringLiteral("Cannot write"), m_path, errno);
    m_fileBytes += line.size();
    // The one sync: the line is on disk before the host row it announces is posted.
    if (sync && ::fdatasync(fd.get()) != 0)
        fail(QStringLiteral("Cannot write"), m_path, errno);
    // A new file's name is on disk only once its folder is synced (once per installation: the
    // file stays, emptied, from then on).
    if (created && sync)
        posix::syncFolder(QFileInfo(m_path).absolutePath());
}

void WriteJournal::rewrite(const QList<JournalEntry>& entries)
{
    if (m_path.isEmpty())
        throw std::runtime_error("No journal file");
    QByteArray bytes;
    for (const JournalEntry& e : entries)
        bytes += lineOf(e);
    posix::SaveOptions options;
    options.mode.reset();
    if (!posix::saveAtomically(m_path, bytes, options))
        fail(QStringLiteral("Cannot write"), m_path, errno);
    m_fileBytes = bytes.size();
    m_needsRewrite = false;
}

void WriteJournal::truncate()
{
    const posix::FileDescriptor fd(posix::openFile(m_path, O_WRONLY));
    if (!fd.isValid()) {
        if (errno == ENOENT) {
            m_fileBytes = 0;
            m_needsRewrite = false;
            return;
        }
        fail(QStringLiteral("Cannot empty"), m_path, errno);
    }
    if (::ftruncate(fd.get(), 0) != 0)
        fail(QStringLiteral("Cannot empty"), m_path, errno);
    m_fileBytes = 0;
    m_needsRewrite = false;
}

} // namespace callin
