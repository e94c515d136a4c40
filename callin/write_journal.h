#pragma once

#include "platform/error/error.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include <sys/types.h>

namespace callin {

// The journal's file could not be written or changed (or was not read): the message names the
// file and says why.
class WriteJournalError : public errors::Error {
public:
    using errors::Error::Error;
};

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

// What a reading that left lines out could have lost: the entries of call-ins that were waiting
// then. The file keeps it (and the host rows found or written for call-ins since, in claims())
// until the engine has settled those call-ins and clears it, so that a program stopped in
// between leaves it to the next one.
struct JournalDamage {
    qint64 localCeiling = 0; // the local call-ins up to this key...
    qint64 seenMs = 0;       // ...that had arrived by then (ActivityDate + ActivityTime)
    qint64 hostCeiling = 0;  // the host's highest VynId then: a lost entry's row is at most this
    bool operator==(const JournalDamage&) const = default;
};

// The call-ins whose host row is being written, or was written while their local row is not
// yet known to be gone. An entry is on disk before its host row is posted (one data sync, the
// only one the journal makes), so that after a crash, a power cut or a failed local deletion the
// next pass can tell whether the host already has the row and must not write it again. Removing
// an entry is not synced: an entry left over is harmless, since the pass trusts an entry only
// for the local row and the host row it names.
//
// The file ("VynMstL.written" beside the local call-in table) is the suite's own: one line per
// change, "<check> <JSON>", appended. It is emptied in place when no entry is left, and
// rewritten whole (atomically) when it grows large, holds lines left out in reading or holds
// the whole-array form of earlier versions. An append that fails part way (a full disk) is cut
// back to where it began, or else the file is rewritten whole by the next change, so that what
// is appended next never joins a line cut short. Everything runs under the pass's folder lock:
// one writer at a time.
//
// The file is only ever opened as the plain file at its name, never through a symbolic link
// and never as a FIFO, a device or a folder put in its place: those are refused as unreadable
// (readError()) and every change as unwritable, and whatever a link points to is never touched.
//
// Damage never makes the file read as empty, since an entry lost lets its call-in reach the
// host twice. It is read line by line, whatever its size, holding at most one line of
// maxLineBytes (a carriage return before a line's end, as a text-mode copy leaves it, is no
// damage): a line whose check does not match (the tail of a write cut short, or damage from
// outside) or that is longer is left out and noted in damage() and leftOut(), and reading goes
// on after it. The engine then records what the lost lines could concern (markDamage), and the
// record stays in the file until it clears it. A file that cannot be read at all (a read error,
// a folder or a link in its place) leaves readError() set and refuses every change until it is
// read again; the pass does nothing then.
class WriteJournal {
public:
    void setFile(const QString& path);
    QString file() const { return m_path; }

    QList<JournalEntry> entries() const { return m_entries; }
    const JournalEntry* find(qint32 localVynId) const;
    // On disk when it returns. Throws WriteJournalError when the file cannot be written (or
    // was not read); the journal is then as before.
    void add(const JournalEntry& entry);
    // Throws WriteJournalError when the file cannot be changed; the entries are forgotten here
    // all the same (the file's copy is checked like any other when it is read again).
    void remove(qint32 localVynId);
    void remove(const QList<qint32>& localVynIds); // one change to the file for them all
    // The entry of a call-in settled by the host row `hostVynId` (found there or written): while
    // a damage record is held, the row is claimed for the call-in in the same change.
    void remove(qint32 localVynId, qint64 hostVynId);
    // Reads the file again.
    void reload();

    // Empty when the last reading read the whole file (or found none); else why it could not.
    QString readError() const { return m_readError; }
    // What the last reading left out, ready for the log: a line each for the first
    // maxReportedLines lines left out and one for the rest; else one when the file was huge.
    QStringList damage() const { return m_damage; }
    // Rewrites the file with its entries alone when it holds what was left out or has grown
    // large, so that each damage is reported once and a huge file is read once. Throws
    // WriteJournalError when the file cannot be written.
    void tidy();

    // Whether the last reading left lines out (damage() says which).
    bool leftOut() const { return m_leftOut; }
    // The damage record the file holds, if any.
    std::optional<JournalDamage> damageRecord() const { return m_damageRecord; }
    // The host rows settled for a call-in while a damage record was held, by host VynId: the
    // local VynId of the call-in each was found or written for.
    QHash<qint64, qint32> claims() const { return m_claims; }
    // Records damage (joined to the record held: the larger of each bound) and rewrites the file
    // with the entries, the record and the claims, on disk when it returns; throws
    // WriteJournalError when the file cannot be written, the record being held here all the same
    // (the lines left out stay in the file, and the next reading finds them again).
    void markDamage(const JournalDamage& damage);
    // Drops the damage record and the claims; throws WriteJournalError when the file cannot be
    // changed (they stay held then).
    void clearDamage();

    // The line an entry is written as.
    static QByteArray entryLine(const JournalEntry& entry);

    // The longest line read; an entry's line is far shorter, and a longer one is refused.
    static constexpr qsizetype maxLineBytes = 16 * 1024;
    // Above this the next change rewrites the file with the entries alone.
    static constexpr qsizetype compactBytes = 64 * 1024;
    // A file larger than this is noted in damage() when it is read.
    static constexpr qint64 hugeFileBytes = 1024 * 1024;
    // The largest whole-array file of earlier versions read; a larger one cannot be read.
    static constexpr qsizetype maxArrayBytes = 1024 * 1024;
    // More entries than this at once cannot be read (the pass never keeps that many).
    static constexpr qsizetype maxEntries = 100'000;
    static constexpr int maxReportedLines = 10;

private:
    void readLines(int fd, const QByteArray& start);
    void readArray(int fd, QByteArray bytes);
    void unreadable(const QString& why);
    // The file opened at its name as a plain file, never through a link: -1 with errno, and
    // `why` saying what stands there instead when it is not a plain file.
    int openPlain(int flags, QString* why, mode_t mode = 0) const;
    void append(const QByteArray& line, bool sync);
    void rewrite(const QList<JournalEntry>& entries);
    void save(const QByteArray& bytes);
    void truncate();
    void checkReadable() const;
    // What the file holds when rewritten whole: the entries, then the damage record and claims.
    QByteArray contents(const QList<JournalEntry>& entries) const;

    QString m_path;
    QList<JournalEntry> m_entries;
    std::optional<JournalDamage> m_damageRecord;
    QHash<qint64, qint32> m_claims;
    qint64 m_fileBytes = 0;
    bool m_needsRewrite = false; // the file holds what an append must not follow
    bool m_leftOut = false;
    QString m_readError;
    QStringList m_damage;
};

} // namespace callin
