#pragma once

#include <QList>
#include <QString>

namespace callin {

// The host row written for one local call-in: the host's highest VynId before the write, and
// what identifies the row among those added after it.
struct JournalEntry {
    qint32 localVynId = 0; // the local row
    qint64 hostFloor = 0;  // the host table's highest VynId before the write
    qint32 empId = 0;
    qint64 localCallMs = 0; // LocalCalledInDate + LocalCalledInTime, on the millisecond line
    qint32 callType = 0;
    QString callerId;   // as the host row stores it
    qint64 stampMs = 0; // ActivityDate + ActivityTime written to the host row
    QString handlerId;  // VYNActyHandlerID
};

// The call-ins whose host row is being written or was written while their local row is not
// yet deleted. Each entry is written (and flushed to disk) before the host row is posted and
// removed once the local row is gone, so that after a crash or a failed deletion the next pass
// can tell whether the host already has the row and must not write it again.
//
// A small JSON file of the suite's own beside the local call-in table. Writes replace the
// file atomically; a file that cannot be read counts as empty.
class WriteJournal {
public:
    void setFile(const QString& path);
    QString file() const { return m_path; }

    QList<JournalEntry> entries() const;
    const JournalEntry* find(qint32 localVynId) const;
    // Throws std::runtime_error when the file cannot be written.
    void add(const JournalEntry& entry);
    void remove(qint32 localVynId);
    void reload();

private:
    void save() const;

    QString m_path;
    QList<JournalEntry> m_entries;
};

} // namespace callin
