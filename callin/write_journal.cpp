/*
 * Keeps the call-in entries not yet settled in one file of checksummed JSON lines, so that an
 * entry missed on reading cannot let its call-in be written twice. Each line is a 16-digit hex
 * FNV-1a check, a space and a compact record: add, remove, damaged or claim. reload reads the file
 * in chunks through LineReader, which replays the records in order and leaves out lines whose
 * check fails; an older whole-array file is read in one piece and marked for rewriting. Changes
 * append lines while the file stays under compactBytes and nothing was left out, and otherwise
 * save the whole list from memory atomically. While a read error stands, add, markDamage and
 * clearDamage throw through checkReadable and tidy does nothing.
 */
#include "callin/write_journal.h"

#include "platform/posix/posix_file.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace callin {

namespace {

const QString opKey = QStringLiteral("op");
const QString addOp = QStringLiteral("add");
const QString removeOp = QStringLiteral("remove");
const QString damagedOp = QStringLiteral("damaged");
const QString claimOp = QStringLiteral("claim");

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
    // Values that fromJson reads back with toLongLong are written as quoted strings, so they
    // survive a JSON parser that would round numbers past 2^53; the 32-bit ones are plain numbers.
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
    // An unset localActivityMs writes no key at all, and fromJson then leaves the optional unset,
    // since it takes the field only when it is a string.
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
    // Missing or mistyped fields read as 0 or empty rather than failing; a localVynId of 0 is how
    // readers here recognise an unusable record.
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
QByteArray checkOf(QByteArrayView payload)
{
    quint64 hash = 14695981039346656037ULL;
    for (const char c : payload) {
        hash ^= quint8(c);
        hash *= 1099511628211ULL;
    }
    // The check covers the payload bytes exactly as written; a line cut short almost never hashes
    // to the same value, and rightJustified keeps leading zeros so the check is always 16
    // characters.
    return QByteArray::number(hash, 16).rightJustified(16, '0');
}

QByteArray lineOfPayload(const QByteArray& payload)
{
    // Line layout: check, one space, payload, newline; LineReader::take splits at the first space
    // and recomputes the check over what follows it.
    return checkOf(payload) + ' ' + payload + '\n';
}

QByteArray lineOf(const QJsonObject& record)
{
    // Qt's compact output, used for damaged, claim and remove records; add records are built by
    // payloadOf instead.
    return lineOfPayload(QJsonDocument(record).toJson(QJsonDocument::Compact));
}

QByteArray lineOf(const JournalEntry& e)
{
    return lineOfPayload(payloadOf(e));
}

QByteArray linesOf(const QList<JournalEntry>& entries)
{
    QByteArray bytes;
    for (const JournalEntry& e : entries)
        bytes += lineOf(e);
    return bytes;
}

// Numbers that may pass 2^53 are strings, as in an entry.
QString numberText(qint64 n)
{
    return QString::number(n);
}

qint64 numberOf(const QJsonObject& o, const QString& key)
{
    return o.value(key).toString().toLongLong();
}

QByteArray damageLine(const JournalDamage& d)
{
    return lineOf(QJsonObject{{opKey, damagedOp},
                              {QStringLiteral("localCeiling"), numberText(d.localCeiling)},
                              {QStringLiteral("seenMs"), numberText(d.seenMs)},
                              {QStringLiteral("hostCeiling"), numberText(d.hostCeiling)}});
}

JournalDamage damageOf(const QJsonObject& o)
{
    JournalDamage d;
    d.localCeiling = numberOf(o, QStringLiteral("localCeiling"));
    d.seenMs = numberOf(o, QStringLiteral("seenMs"));
    d.hostCeiling = numberOf(o, QStringLiteral("hostCeiling"));
    return d;
}

// Both records in one: every call-in either covers, and every host row either allows.
JournalDamage joined(const std::optional<JournalDamage>& held, const JournalDamage& d)
{
    // With no earlier record the new one stands alone; otherwise each field takes the larger, e.g.
    // local ceilings 10 and 7 with seen times 5 and 9 join to ceiling 10 and seen 9.
    if (!held)
        return d;
    JournalDamage j;
    j.localCeiling = std::max(held->localCeiling, d.localCeiling);
    j.seenMs = std::max(held->seenMs, d.seenMs);
    j.hostCeiling = std::max(held->hostCeiling, d.hostCeiling);
    return j;
}

QByteArray claimLine(qint64 hostVynId, qint32 localVynId)
{
    return lineOf(QJsonObject{{opKey, claimOp},
                              {QStringLiteral("hostVynId"), numberText(hostVynId)},
                              {QStringLiteral("localVynId"), localVynId}});
}

QByteArray removeLine(qint32 localVynId)
{
    return lineOf(QJsonObject{{opKey, removeOp}, {QStringLiteral("localVynId"), localVynId}});
}

// What stands at a journal's name instead of a plain file.
QString notPlain(mode_t mode)
{
    // Called with what lstat found in save, where a link can show, and with what fstat found in
    // openPlain.
    if (S_ISLNK(mode))
        return QStringLiteral("it is a symbolic link");
    if (S_ISDIR(mode))
        return QStringLiteral("it is a folder");
    return QStringLiteral("it is not a plain file");
}

[[noreturn]] void fail(const QString& what, const QString& path, int error)
{
    throw WriteJournalError(what + QLatin1Char(' ') + path + QStringLiteral(": ") + posix::errorText(error));
}

void removeEntry(QList<JournalEntry>& entries, qint32 localVynId)
{
    // Drops every entry with that key, duplicates included.
    entries.removeIf([localVynId](const JournalEntry& e) { return e.localVynId == localVynId; });
}

} // namespace

void WriteJournal::setFile(const QString& path)
{
    // Only a new path reloads; setting the same path again keeps what is in memory even if the
    // file changed on disk.
    if (path != m_path) {
        m_path = path;
        reload();
    }
}

namespace {

constexpr qsizetype chunkBytes = 64 * 1024;

// The line form, read as it comes: the entries by local key with the order of their last
// addition, and what was left out.
class LineReader {
public:
    explicit LineReader(const QString& path) : m_path(path) {}

    void feed(const char* data, qsizetype size)
    {
        // Chunks split lines anywhere, so m_line carries a partial line from one feed to the next
        // until its newline arrives.
        const char* const stop = data + size;
        while (data < stop) {
            const char* newline = static_cast<const char*>(std::memchr(data, '\n', size_t(stop - data)));
            const char* end = newline ? newline : stop;
            if (!m_overlong) {
                // The size is checked before appending, so m_line never grows past maxLineBytes;
                // with a limit of 100, 60 bytes held and 50 more before the newline mark the line
                // overlong, and its remaining bytes are skipped up to the newline.
                if (m_line.size() + (end - data) > WriteJournal::maxLineBytes) {
                    m_overlong = true;
                    m_line.clear();
                } else {
                    m_line.append(data, end - data);
                }
            }
            if (!newline)
                return;
            ++m_lineNumber;
            if (m_overlong)
                leaveOut(QStringLiteral("longer than %1 bytes").arg(WriteJournal::maxLineBytes));
            else
                take(QByteArrayView(m_line));
            m_line.clear();
            m_overlong = false;
            data = newline + 1;
        }
    }

    // The end of the file: a last line without its line end is a write cut short.
    void finish()
    {
        // Nothing pending means the file ended on a newline or was empty; anything else is a torn
        // last line and counts as left out.
        if (m_line.isEmpty() && !m_overlong)
            return;
        ++m_lineNumber;
        m_tornTail = true;
        leaveOut(m_overlong ? QStringLiteral("longer than %1 bytes").arg(WriteJournal::maxLineBytes)
                            : QStringLiteral("cut short at the end of the file"));
    }

    // Claims count toward the limit together with entries; removed entries have already left the
    // hash.
    bool tooManyEntries() const { return m_entries.size() + m_claims.size() > WriteJournal::maxEntries; }
    bool leftOutAny() const { return m_leftOut > 0 || m_tornTail; }
    std::optional<JournalDamage> damageRecord() const { return m_damageRecord; }
    QHash<qint64, qint32> claims() const { return m_claims; }

    QList<JournalEntry> entries() const
    {
        QList<const Slot*> ranked;
        ranked.reserve(m_entries.size());
        for (const Slot& slot : m_entries)
            ranked.append(&slot);
        // A re-added key got a fresh Slot with a higher order in take, so it sorts by its last
        // addition, not its first.
        std::sort(ranked.begin(), ranked.end(), [](const Slot* a, const Slot* b) { return a->order < b->order; });
        QList<JournalEntry> result;
        result.reserve(ranked.size());
        for (const Slot* slot : std::as_const(ranked))
            result.append(slot->entry);
        return result;
    }

    QStringList damage() const
    {
        QStringList notes = m_notes;
        // Only the first maxReportedLines left-out lines got their own note in leaveOut; the rest
        // are summed in this one line.
        if (m_leftOut > WriteJournal::maxReportedLines)
            notes << QStringLiteral("Write journal %1: %2 more lines left out")
                         .arg(m_path)
                         .arg(m_leftOut - WriteJournal::maxReportedLines);
        return notes;
    }

private:
    struct Slot {
        qint64 order = 0;
        JournalEntry entry;
    };

    void take(QByteArrayView line)
    {
        // A text-mode copy (or an editor) ends each line in CR LF: the CR is not the record's.
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype blank = line.indexOf(' ');
        // A line with no space, an empty line included, or whose check differs from the hash of
        // what follows the first space, is left out before any JSON is parsed.
        if (blank < 0 || line.first(blank) != checkOf(line.sliced(blank + 1))) {
            leaveOut(QStringLiteral("its check does not match"));
            return;
        }
        // A payload that passes its check but is not a JSON object yields an empty object and ends
        // as "not a journal record".
        const QJsonObject record = QJsonDocument::fromJson(line.sliced(blank + 1).toByteArray()).object();
        const qint32 localVynId = record.value(QStringLiteral("localVynId")).toInt();
        const QString op = record.value(opKey).toString();
        // An add with localVynId 0 fails this test and the claim test, so it is left out; a remove
        // of a key not held changes nothing.
        if (localVynId != 0 && op == addOp) {
            m_entries.insert(localVynId, Slot{++m_order, fromJson(record)});
        } else if (op == removeOp) {
            m_entries.remove(localVynId);
        } else if (op == damagedOp) {
            m_damageRecord = joined(m_damageRecord, damageOf(record));
        } else if (const qint64 host = numberOf(record, QStringLiteral("hostVynId")); op == claimOp && host > 0) {
            m_claims.insert(host, localVynId);
        } else {
            leaveOut(QStringLiteral("not a journal record"));
        }
    }

    void leaveOut(const QString& why)
    {
        // m_leftOut counts every line left out; only the first maxReportedLines of them get a note
        // with the line number.
        if (++m_leftOut <= WriteJournal::maxReportedLines)
            m_notes << QStringLiteral("Write journal %1, line %2: left out, %3").arg(m_path).arg(m_lineNumber).arg(why);
    }

    QString m_path;
    QHash<qint32, Slot> m_entries;
    std::optional<JournalDamage> m_damageRecord;
    QHash<qint64, qint32> m_claims;
    qint64 m_order = 0;
    QByteArray m_line; // the line read so far, while it is not too long
    // Set while the rest of an overlong line is skipped; cleared at its newline.
    bool m_overlong = false;
    bool m_tornTail = false;
    qint64 m_lineNumber = 0;
    qint64 m_leftOut = 0;
    QStringList m_notes;
};

} // namespace

void WriteJournal::reload()
{
    // Everything is reset first, so a missing file leaves an empty journal with no read error.
    m_entries.clear();
    m_damageRecord.reset();
    m_claims.clear();
    m_needsRewrite = false;
    m_leftOut = false;
    m_fileBytes = 0;
    m_readError.clear();
    m_damage.clear();
    if (m_path.isEmpty())
        return;
    QString why;
    const posix::FileDescriptor fd(openPlain(O_RDONLY, &why));
    if (!fd.isValid()) {
        // No file (or no folder): no call-in is being written.
        if (errno != ENOENT && errno != ENOTDIR)
            unreadable(why);
        return;
    }
    QByteArray first(chunkBytes, Qt::Uninitialized);
    const qsizetype size = posix::readSome(fd.get(), first.data(), first.size());
    if (size < 0) {
        unreadable(posix::errorText(errno));
        return;
    }
    first.truncate(size);
    // The form is chosen from the first chunk alone: leading white space aside, '[' means the
    // whole-array form, and anything else, an empty file included, is read as lines.
    if (first.trimmed().startsWith('['))
        readArray(fd.get(), first);
    else
        readLines(fd.get(), first);
}

void WriteJournal::readLines(int fd, const QByteArray& start)
{
    LineReader reader(m_path);
    reader.feed(start.constData(), start.size());
    qint64 bytes = start.size();
    QByteArray chunk(chunkBytes, Qt::Uninitialized);
    // A read of 0 bytes is the end of the file and stops the loop; an empty first chunk stops it
    // before any further read.
    for (qsizetype size = start.size(); size > 0;) {
        size = posix::readSome(fd, chunk.data(), chunk.size());
        if (size < 0) {
            unreadable(posix::errorText(errno));
            return;
        }
        reader.feed(chunk.constData(), size);
        bytes += size;
        // Checked as it grows: a file of entries without end must not fill the memory.
        if (reader.tooManyEntries()) {
            // unreadable clears everything read so far, so a file over the limit yields no entries
            // and a read error.
            unreadable(QStringLiteral("it holds more than %1 entries").arg(maxEntries));
            return;
        }
    }
    reader.finish();
    m_entries = reader.entries();
    m_damageRecord = reader.damageRecord();
    m_claims = reader.claims();
    m_damage = reader.damage();
    m_fileBytes = bytes;
    // What was left out must not stay in front of what is appended next.
    m_leftOut = reader.leftOutAny();
    m_needsRewrite = m_leftOut;
    // A huge file is worth a word even when every line of it is whole.
    if (bytes > hugeFileBytes && m_damage.isEmpty())
        m_damage << QStringLiteral("Write journal %1: %2 bytes read; entries in it: %3")
                        .arg(m_path)
                        .arg(bytes)
                        .arg(m_entries.size());
}

void WriteJournal::readArray(int fd, QByteArray bytes)
{
    // The whole-array form of earlier versions.
    if (!posix::readAll(fd, &bytes, maxArrayBytes)) {
        unreadable(
            errno == EFBIG
                ? QStringLiteral("the whole-array form of earlier versions, larger than %1 bytes").arg(maxArrayBytes)
                : posix::errorText(errno));
        return;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        unreadable(QStringLiteral("the whole-array form of earlier versions, damaged at byte %1").arg(error.offset));
        return;
    }
    // Elements that are not objects, or carry no localVynId, are dropped; the rest keep the
    // array's order.
    for (const QJsonValue& v : document.array()) {
        const JournalEntry e = fromJson(v.toObject());
        if (e.localVynId != 0)
            m_entries.append(e);
    }
    m_fileBytes = bytes.size();
    // The next change or tidy saves the list in the line form, so the array form does not outlive
    // one write.
    m_needsRewrite = true;
}

void WriteJournal::unreadable(const QString& why)
{
    // Nothing read counts: an entry missed could let its call-in be written twice.
    m_entries.clear();
    m_damageRecord.reset();
    m_claims.clear();
    m_damage.clear();
    m_leftOut = false;
    // m_readError makes checkReadable throw and tidy return early until a later reload clears it.
    m_readError = why;
}

int WriteJournal::openPlain(int flags, QString* why, mode_t mode) const
{
    // Never through a link (it could make this file any other of the user's), and without
    // blocking on a FIFO put in its place.
    posix::FileDescriptor fd(posix::openFile(m_path, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, mode));
    if (!fd.isValid()) {
        // errno is kept across building the message, since reload, append and truncate branch on
        // it after a -1.
        const int error = errno;
        *why = posix::openErrorText(m_path, error);
        errno = error;
        return -1;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        const int error = errno;
        *why = posix::errorText(error);
        errno = error;
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        *why = notPlain(info.st_mode);
        // A folder gives EISDIR and any other non-plain file EINVAL, so callers that test for
        // ENOENT do not take it for a missing file.
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    // On success the caller takes over the descriptor.
    return fd.release();
}

void WriteJournal::checkReadable() const
{
    if (!m_readError.isEmpty())
        throw WriteJournalError(QStringLiteral("Cannot read ") + m_path + QStringLiteral(": ") + m_readError);
}

void WriteJournal::tidy()
{
    // Nothing is done after a failed read, without a path, or when no rewrite is pending and the
    // file is no larger than compactBytes.
    if (!m_readError.isEmpty() || m_path.isEmpty() || !(m_needsRewrite || m_fileBytes > compactBytes))
        return;
    if (m_entries.isEmpty() && !m_damageRecord && m_claims.isEmpty()) {
        // With nothing left to keep, the file is emptied in place rather than replaced.
        truncate();
        return;
    }
    const QByteArray bytes = contents(m_entries);
    // Entries alone that fill a large file are rewritten by the next change, not by each pass.
    if (m_needsRewrite || bytes.size() < m_fileBytes)
        save(bytes);
}

QByteArray WriteJournal::entryLine(const JournalEntry& entry)
{
    return lineOf(entry);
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
    checkReadable();
    // Checked here because the reader leaves out any line longer than maxLineBytes, so a longer
    // entry would be lost on the next reload.
    const QByteArray line = lineOf(entry);
    if (line.size() > maxLineBytes)
        throw WriteJournalError(QStringLiteral("Entry too long for ") + m_path
                                + QStringLiteral(": %1 bytes").arg(line.size()));
    // The new list is built aside and stored only once the write succeeds, so a throw leaves
    // memory as it was; a re-added key moves to the end.
    QList<JournalEntry> after = m_entries;
    removeEntry(after, entry.localVynId);
    after.append(entry);
    // A line that would push the file past compactBytes triggers a whole rewrite instead of an
    // append: with the file at compactBytes − 100 and a 300-byte line, the file is saved whole.
    if (m_needsRewrite || m_fileBytes + line.size() > compactBytes)
        rewrite(after);
    else
        append(line, true);
    m_entries = after;
}

void WriteJournal::remove(qint32 localVynId)
{
    remove(QList<qint32>{localVynId});
}

void WriteJournal::remove(const QList<qint32>& localVynIds)
{
    const QSet<qint32> ids(localVynIds.begin(), localVynIds.end());
    QList<qint32> removed;
    // Only keys actually held get a remove line; if none is held, nothing is written.
    for (const JournalEntry& e : std::as_const(m_entries))
        if (ids.contains(e.localVynId))
            removed.append(e.localVynId);
    if (removed.isEmpty())
        return;
    m_entries.removeIf([&ids](const JournalEntry& e) { return ids.contains(e.localVynId); });
    // When nothing at all remains the file is emptied rather than given remove lines.
    if (m_entries.isEmpty() && !m_damageRecord && m_claims.isEmpty()) {
        truncate();
        return;
    }
    QByteArray lines;
    for (const qint32 id : std::as_const(removed))
        lines += removeLine(id);
    if (m_needsRewrite || m_fileBytes + lines.size() > compactBytes)
        rewrite(m_entries);
    else
        append(lines, false);
}

void WriteJournal::remove(qint32 localVynId, qint64 hostVynId)
{
    // A claim is kept only while a damage record stands and the host row is known; otherwise this
    // is a plain remove.
    if (!m_damageRecord || hostVynId <= 0) {
        remove(localVynId);
        return;
    }
    checkReadable();
    removeEntry(m_entries, localVynId);
    m_claims.insert(hostVynId, localVynId);
    // The claim first: cut short after it, the change leaves the entry, which names the row too.
    const QByteArray lines = claimLine(hostVynId, localVynId) + removeLine(localVynId);
    if (m_needsRewrite || m_fileBytes + lines.size() > compactBytes)
        rewrite(m_entries);
    else
        append(lines, false);
}

void WriteJournal::markDamage(const JournalDamage& damage)
{
    checkReadable();
    // The record is joined with any earlier one and the whole file saved, so it is on disk when
    // this returns.
    m_damageRecord = joined(m_damageRecord, damage);
    save(contents(m_entries));
}

void WriteJournal::clearDamage()
{
    if (!m_damageRecord && m_claims.isEmpty())
        return;
    checkReadable();
    // Memory is cleared first so that contents leaves out the damage and claim lines, and is
    // restored if the write throws, keeping memory in step with the file.
    const std::optional<JournalDamage> record = m_damageRecord;
    const QHash<qint64, qint32> claims = m_claims;
    m_damageRecord.reset();
    m_claims.clear();
    try {
        if (m_entries.isEmpty())
            truncate();
        else
            save(contents(m_entries));
    } catch (const WriteJournalError&) {
        m_damageRecord = record;
        m_claims = claims;
        throw;
    }
}

QByteArray WriteJournal::contents(const QList<JournalEntry>& entries) const
{
    QByteArray bytes = linesOf(entries);
    // The file holds the entries first, then at most one damage line, then one claim line per host
    // row.
    if (m_damageRecord)
        bytes += damageLine(*m_damageRecord);
    for (auto it = m_claims.cbegin(); it != m_claims.cend(); ++it)
        bytes += claimLine(it.key(), it.value());
    return bytes;
}

void WriteJournal::append(const QByteArray& line, bool sync)
{
    if (m_path.isEmpty())
        throw WriteJournalError(QStringLiteral("No journal file"));
    bool created = false;
    QString why;
    posix::FileDescriptor fd(openPlain(O_WRONLY | O_APPEND, &why));
    // A missing file is created with O_EXCL, so if one appears in between, the open fails and the
    // change throws rather than take it over.
    if (!fd.isValid() && errno == ENOENT) {
        fd.reset(openPlain(O_WRONLY | O_APPEND | O_CREAT | O_EXCL, &why, 0666));
        created = fd.isValid();
    }
    if (!fd.isValid())
        throw WriteJournalError(QStringLiteral("Cannot write ") + m_path + QStringLiteral(": ") + why);
    // Where the change begins: one that fails part way (a full disk) is cut back to it, so that
    // the next one does not join a line cut short; failing that, the next change rewrites the
    // file whole.
    const off_t start = ::lseek(fd.get(), 0, SEEK_END);
    if (start < 0)
        fail(QStringLiteral("Cannot write"), m_path, errno);
    // fail throws, so cutBack never returns and m_fileBytes below is set only after every step has
    // succeeded.
    const auto cutBack = [&](int error) {
        if (::ftruncate(fd.get(), start) != 0)
            m_needsRewrite = true;
        fail(QStringLiteral("Cannot write"), m_path, error);
    };
    if (!posix::writeAll(fd.get(), line))
        cutBack(errno);
    // The one sync: the line is on disk before the host row it announces is posted.
    if (sync && ::fdatasync(fd.get()) != 0)
        cutBack(errno);
    // Counted from the real end of the file found by lseek, not from the size held before.
    m_fileBytes = qint64(start) + line.size();
    // A new file's name is on disk only once its folder is synced (once per installation: the
    // file stays, emptied, from then on).
    if (created && sync)
        posix::syncFolder(QFileInfo(m_path).absolutePath());
}

void WriteJournal::rewrite(const QList<JournalEntry>& entries)
{
    save(contents(entries));
}

void WriteJournal::save(const QByteArray& bytes)
{
    if (m_path.isEmpty())
        throw WriteJournalError(QStringLiteral("No journal file"));
    // The new file would take a link's place, and whatever was put there stays as it is.
    struct stat info {};
    if (::lstat(QFile::encodeName(m_path).constData(), &info) == 0 && !S_ISREG(info.st_mode))
        throw WriteJournalError(QStringLiteral("Cannot write ") + m_path + QStringLiteral(": ")
                                + notPlain(info.st_mode));
    posix::SaveOptions options;
    options.mode.reset();
    if (!posix::saveAtomically(m_path, bytes, options))
        fail(QStringLiteral("Cannot write"), m_path, errno);
    // A successful save leaves no rewrite pending.
    m_fileBytes = bytes.size();
    m_needsRewrite = false;
}

void WriteJournal::truncate()
{
    QString why;
    // Opened without O_CREAT: a missing file already counts as emptied.
    const posix::FileDescriptor fd(openPlain(O_WRONLY, &why));
    if (!fd.isValid()) {
        if (errno == ENOENT) {
            m_fileBytes = 0;
            m_needsRewrite = false;
            return;
        }
        throw WriteJournalError(QStringLiteral("Cannot empty ") + m_path + QStringLiteral(": ") + why);
    }
    if (::ftruncate(fd.get(), 0) != 0)
        fail(QStringLiteral("Cannot empty"), m_path, errno);
    m_fileBytes = 0;
    m_needsRewrite = false;
}

} // namespace callin
