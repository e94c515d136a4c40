#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace callin {

// The host row written for one local call-in: the host's highest VynId before the write, what
// identifies the call-in locally, and what tells its host row from any other (the stamp and
// handler id written into ActivityDate/ActivityTime and VYNActyHandlerID).
struct JournalEntry {
    qint32 localVynId = 0; // the local row
    qint64 hostFloor = 0;  // the host table's highest VynId before the write
    qint32 empId = 0;
    qint64 localCallMs = 0; // LocalCalledInDate + LocalCalledInTime, on the millisecond line
    qint32 callType = 0;
    QString callerId; // as the local row stores it
    // The local row's ActivityDate + ActivityTime (when it arrived); entries written by
    // earlier versions have none.
    std::optional<qint64> localActivityMs;
    qint64 stampMs = 0; // ActivityDate + ActivityTime written to the host row, whole milliseconds
    QString handlerId;  // VYNActyHandlerID written to the host row
};

// The call-ins whose host row is being written, or was written while their local row is not
// yet known to be gone. An entry is on disk before its host row is posted (one data sync, the
// only one the journal makes), so that after a crash, a power cut or a failed local deletion the
// next pass can tell whether the host already has the row and must not write it again. Removing
// an entry is not synced: an entry left over is harmless, since the pass trusts an entry only
// for the local row and the host row it names.
//
// The file ("VynMstL.written" beside the local call-in table) is the suite's own: one line per
// change, "<check> <JSON>", appended; a line whose check does not match (the tail of a write
// cut short) ends the reading. It is emptied in place when no entry is left, and rewritten
// whole (atomically) when it grows large or holds the whole-array form of earlier versions.
// A file that cannot be read counts as empty. Everything runs under the pass's folder lock:
// one writer at a time.
class WriteJournal {
public:
    void setFile(const QString& path);
    QString file() const { return m_path; }

    QList<JournalEntry> entries() const { return m_entries; }
    const JournalEntry* find(qint32 localVynId) const;
    // On disk when it returns. Throws std::runtime_error when the file cannot be written; the
    // journal is then as before.
    void add(const JournalEntry& entry);
    // Throws std::runtime_error when the file cannot be changed; the entry is forgotten here all
    // the same (the file's copy is checked like any other when it is read again).
    void remove(qint32 localVynId);
    // Reads the file again.
    void reload();

    // The largest file read; a larger one counts as unreadable.
    static constexpr qsizetype maxFileBytes = 1024 * 1024;
    // Above this the next change rewrites the file with the entries alone.
    static constexpr qsizetype compactBytes = 64 * 1024;

private:
    void append(const QByteArray& line, bool sync);
    void rewrite(const QList<JournalEntry>& entries);
    void truncate();

    QString m_path;
    QList<JournalEntry> m_entries;
    qsizetype m_fileBytes = 0;
    bool m_needsRewrite = false; // the file holds what an append must not follow
};

} // namespace callin
