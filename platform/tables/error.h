#pragma once

#include "platform/error/error.h"

#include <QString>

#include <exception>
#include <stdexcept>

struct sqlite3;

// Failures of the table layer carry the status numbers the suite's callers test for (they
// are the old engine's numbers, so a locked record is still 84).
namespace tb {

enum Status : int {
    StatusMisuse = 0,       // closed table, unknown field or index, not in edit, bad value
    StatusIoError = 2,      // any other input/output failure
    StatusDuplicateKey = 5, // the auto-increment key is taken
    StatusFileMissing = 12,
    StatusNotTableFile = 30, // not SQLite, no tb_meta, catalogued columns missing, corrupt
    StatusFolderMissing = 35,
    StatusReadOnly = 46,
    StatusRowChanged = 80, // changed or deleted by another program since it was read
    StatusLocked = 84,     // another program held the file's write lock past the busy time-out
};

class Error : public errors::Error {
public:
    // `text` says what failed; `tableName` and `fileName` name where, when known.
    Error(int status, const QString& text, const QString& tableName = {}, const QString& fileName = {});

    int status() const { return m_status; }
    QString text() const { return m_text; }
    QString tableName() const { return m_tableName; }
    QString fileName() const { return m_fileName; }
    // message(): "Table error <status>: <text> (<table>, <file>)", the form callers log and show.

private:
    int m_status;
    QString m_text;
    QString m_tableName;
    QString m_fileName;
};

// The tb::Error for a failed SQLite call on `db` (rc, or the connection's extended result
// code and message). A file that cannot be read because its folder cannot be written (a file
// in WAL mode needs its -shm and -wal files beside it) is status 46 and says so.
Error sqliteError(sqlite3* db, int rc, const QString& tableName, const QString& fileName);

// The status a failure carries: a tb::Error's status, 0 for anything else.
int statusOf(const std::exception& e);
// The same for a captured exception; 0 when there is none or it is not a tb::Error.
int statusOf(const std::exception_ptr& e);
// True for a failure that only means "locked by another program, try later" (status 84).
bool isLockedError(const std::exception& e);

} // namespace tb
