#pragma once

// Internal to the table layer: one SQLite connection per table file, shared by every table
// and lookup of the process on that file, and statements that are always reset when they go
// out of scope, so no write transaction outlives the call that ran it.
//
// Read scopes. On a network share every lock, stat and uncached read is a round trip to the
// file server, and each read transaction of a file in rollback-journal mode costs several (a
// lock taken and given back, the journal and log looked for, the change counter read). While
// a connection holds a read transaction on such a file, no other program can commit to it, so
// whatever is read inside it is as current as the file. The layer therefore keeps the read
// transaction of its reads open across calls, for a bounded scope:
//  - at most readScopeReads() reads (rows read or served from what a table holds, checks of
//    the file's stamp: 2,000 unless set) and readScopeMs() milliseconds (200 unless set), the
//    time also kept by a watch thread that ends a scope its program left open;
//  - ended before this process writes to the file, before any lock wait of this process (the
//    busy handler ends every other scope first, so a program that waits holds no file), when
//    a table closes, on any error, whenever the thread's event loop is about to sleep, and at
//    tb::endReadScopes(), which the programs call before anything that waits (network posts,
//    the pumping waits).
// A scope only ever holds reads: it never begins while the connection has a transaction of its
// own or a statement that writes and has not finished. Another program's write to the file thus
// waits at most one scope, well inside the busy time-out. A file in WAL mode gets no scope: a
// read transaction there is a snapshot that does not stop commits, and the layer's checks (the
// WAL index header, the stamp) apply as before.
//
// Threads. The layer runs on one thread, its owner's. The watch thread touches a connection
// only to end a scope whose time is up, and only while it holds the connection's lock (UseLock,
// taken without waiting) and no lock of the layer's; connections that can never hold a scope
// (WAL) take no lock and the watch thread never looks at them. Connections are opened without
// SQLite's own lock, which would cost a lock per call. A scope's state is one atomic per
// connection, so a walk's reads take no lock besides their statement's.

#include "platform/tables/session.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

struct sqlite3;
struct sqlite3_stmt;

namespace tb::detail {

class Connection;

class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    ~Statement(); // resets, clears the bindings and gives the statement back

    // Binds by 1-based position: null, integers and Booleans, doubles, text; anything else
    // as text. Positions beyond the statement's parameters are ignored.
    void bind(int position, const QVariant& value);
    bool step(); // true while a row is there; throws tb::Error
    int columnCount() const;
    int columnType(int index) const;  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB, SQLITE_NULL
    QVariant column(int index) const; // null, qint64, double, QString or QByteArray
    // The same for a column whose type the caller has just asked (columnType).
    QVariant column(int index, int type) const;
    qint64 columnInt64(int index) const;
    void finish(); // resets at once (also done by the destructor)

private:
    friend class Connection;
    friend class Prepared;
    Statement(Connection* connection, sqlite3_stmt* statement, const QString& cacheKey, bool borrowed = false);
    Connection* m_connection;
    sqlite3_stmt* m_statement;
    QString m_cacheKey; // empty for a statement made for one use
    bool m_borrowed;    // belongs to a Prepared: only reset when done
    bool m_locked;      // holds the connection's lock (UseLock) while it lives
};

// A statement its owner keeps prepared for as long as it uses the connection (a table's
// navigation statements), so running it again costs no look-up by text. Destroy it before
// the connection.
class Prepared {
public:
    Prepared(Connection& connection, const QString& sql);
    ~Prepared();
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;
    // The statement for one run; it is reset when the returned Statement goes.
    Statement use();

private:
    Connection* m_connection;
    sqlite3_stmt* m_statement = nullptr;
};

// What a connection has seen of the file's changes. Equal stamps taken by two calls mean that
// nobody (this connection included) committed a change in between.
struct DataStamp {
    qint64 others = -1; // PRAGMA data_version: commits of other connections
    qint64 all = -1;    // the pager's counter: every commit, this connection's as well
    quint64 scope = 0;  // the read scope it was taken in (0: none); not compared
    bool operator==(const DataStamp& other) const { return others == other.others && all == other.all; }
};

// The header of a WAL file's shared index, which every commit changes (its change counter and
// last frame at least). Two equal copies read by two calls mean that nobody committed in
// between, which costs no read transaction to find out.
using WalHeader = std::array<unsigned char, 48>;

class Connection {
public:
    // The shared connection to an existing file (path already resolved). Opens read-write, or
    // read-only when the file cannot be written; never creates a file. Checks that the file is
    // a table file ("tb_meta" with format "tb1" and a "data" table), reading only. A file of a
    // shared folder found in WAL mode is first brought back to rollback-journal mode (see
    // FolderUse in session.h). The first open of a file decides its use for as long as the
    // process keeps it open. Throws tb::Error (30 not a table file, 84 busy or a WAL file that
    // another program holds, 2 I/O).
    static std::shared_ptr<Connection> open(const QString& path, const QString& tableName, FolderUse use);
    // Puts a checked table file of a private folder that this connection may write into the
    // journal mode of its file system (once): WAL on a local one, a rollback journal on a
    // network share. Changes the mode only while no other connection has the file open, and
    // logs the mode once per folder. A file of a shared folder keeps its rollback journal, and
    // a file opened for reading only is never touched.
    void settleJournalMode();
    QString journalMode(); // "wal", "delete", ...
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    QString path() const { return m_path; }
    bool readOnlyFile() const { return m_readOnlyFile; }
    QString metaTableName() const { return m_metaTable; }    // tb_meta's "table"
    const QStringList& columns() const { return m_columns; } // of "data", in file order

    Statement prepare(const QString& sql);
    qint64 changes() const;
    // The stamp of the file as it is now (one short read transaction, or the read scope's).
    DataStamp dataStamp();
    // True when nothing can have changed the file since `stamp` was taken: the read scope it
    // was taken in is still open (no other program commits to the file while it is, and this
    // program's own writes end it first). Counts as a read of the scope, and asks the file
    // nothing.
    bool unchangedInScope(const DataStamp& stamp);
    // The pager's counter of the transaction a statement of this connection holds open.
    qint64 pagerVersion() const;
    // The WAL index header as it is now, read without a transaction; none when the connection
    // does not use WAL or a commit is writing the header at this moment. Once this connection
    // uses WAL the file keeps it until the connection closes: no other connection can take a
    // file out of WAL while this one has it open.
    std::optional<WalHeader> walHeader() const;
    qint64 lastInsertRowid() const;
    // Puts every change committed to the file so far, by any connection, on disk: one sync of
    // the write-ahead log in WAL mode (synchronous=NORMAL leaves a commit in the log
    // unsynced). A rollback journal's commit syncs the file itself, but its last step, removing
    // the journal, is an entry of the folder: the folder is synced. Throws tb::Error(2).
    void makeDurable();

    // Throws the tb::Error for SQLite result `rc` on this connection.
    [[noreturn]] void fail(int rc, const QString& doing) const;

    static void applyBusyTimeout(int ms); // to every open connection

    // Before each read of the layer on this connection: keeps (or begins) the read scope on a
    // file in rollback-journal mode, ending a scope that has reached its bounds first. Does
    // nothing in WAL mode. A scope that cannot begin (the file locked beyond the busy time-out)
    // leaves the read to run, and fail, on its own.
    void readScope();
    // Ends this connection's read scope, if one is open (the watch thread may be ending it at
    // this moment: the connection's next call then waits for it).
    void endReadScope();
    bool inReadScope() const;
    // Ends every connection's read scope but `except`'s.
    static void endReadScopes(const Connection* except = nullptr);
    // How many read scopes (read transactions held across calls) the process has begun.
    static qint64 readScopesBegun();
    static void setReadScopeLimits(int reads, int ms);
    static int readScopeReads();
    static int readScopeMs();

    // A read scope's state (m_scope).
    enum ScopeState : int {
        NoScope,
        ScopeOpen,
        ScopeEnding, // the watch thread is ending it
    };

private:
    Connection(sqlite3* db, const QString& path, bool readOnlyFile, FolderUse use);
    static int busyWait(void* connection, int count);
    void beginReadScope();
    // Ends the transaction of a scope this thread has taken over (m_scope no longer ScopeOpen).
    void finishScope();
    // Checks that a file read as it stands (immutable) has not changed since it was opened;
    // throws tb::Error(2) when it has.
    void checkUnchanged();
    friend class ScopeWatch;
    void readMeta(const QString& tableName);
    void releaseStatement(sqlite3_stmt* statement, const QString& cacheKey);
    void trimCache();
    friend class Statement;
    friend class Prepared;
    friend class UseLock;

    struct CacheEntry {
        sqlite3_stmt* statement = nullptr;
        bool inUse = false;
    };

    sqlite3* m_db;
    QString m_path;
    QString m_poolKey;
    bool m_readOnlyFile;
    FolderUse m_use;
    bool m_journalSettled = false;
    // A WAL file of a shared folder this program cannot write, read as it stands: its header
    // (modes and change counter) when it was opened, checked with every stamp.
    bool m_immutable = false;
    QByteArray m_immutableHeader;
    bool m_usesWal = false;
    bool m_utf8 = false; // the file keeps its text in UTF-8, as Qt reads it
    int m_busyTimeoutMs = 0;
    // Read scopes. m_scope and m_scopeEndsNs are read by the watch thread as well;
    // m_scopeReads only by the owner; m_watchBusy is guarded by the scopes' mutex
    // (connection.cpp).
    bool m_scopesAllowed = false; // rollback-journal mode and SQLite's lock, checked when it opened
    std::atomic<int> m_scope{NoScope};
    int m_scopeReads = 0;
    quint64 m_scopeSerial = 0; // of the scope open, counted on from the first
    std::atomic<qint64> m_scopeEndsNs{0}; // steady clock
    bool m_watchBusy = false;             // the watch thread is ending this connection's scope
    std::recursive_mutex m_useLock;       // see UseLock
    std::thread::id m_owner;              // the thread that opened it, the layer's
    // A scope's transaction that held a write (which no scope should) and could not be
    // committed: the next statement on the connection fails with this text.
    QString m_lostWrite;
    QString m_metaTable;
    QStringList m_columns;
    QHash<QString, CacheEntry> m_cache;
    std::unique_ptr<Prepared> m_dataVersion;
    std::unique_ptr<Prepared> m_journalModeQuery;
    sqlite3_stmt* m_begin = nullptr; // a scope's BEGIN and COMMIT, on this connection's thread
    sqlite3_stmt* m_commit = nullptr;
};

// The connection's lock, taken by the layer's thread around whatever it does on a connection
// that may hold a read scope: the watch thread ends a scope only while it holds the lock, so
// the two never use the connection at once. A statement holds it for its whole life (one lock
// for a page of rows, not one per call into SQLite); a connection that can never hold a scope
// (WAL, a file read as it stands) takes nothing. Recursive.
class UseLock {
public:
    explicit UseLock(Connection& connection);
    ~UseLock();
    UseLock(const UseLock&) = delete;
    UseLock& operator=(const UseLock&) = delete;

private:
    Connection* m_connection;
    bool m_locked;
};

// Status for an SQLite (extended) result code.
int statusForSqlite(int rc, const char* message);

} // namespace tb::detail
