#include "platform/tables/connection.h"

#include "platform/tables/error.h"
#include "platform/tables/session.h"

#include <QAbstractEventDispatcher>
#include <QFileInfo>
#include <QList>
#include <QLoggingCategory>
#include <QPointer>
#include <QScopeGuard>
#include <QSet>
#include <QThread>
#include <QUrl>

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcTables, "mavo.tables")

namespace tb {

Error sqliteError(sqlite3* db, int rc, const QString& tableName, const QString& fileName)
{
    const int extended = db ? sqlite3_extended_errcode(db) : rc;
    const int code = extended ? extended : rc;
    if (code == SQLITE_READONLY_DIRECTORY || code == SQLITE_READONLY_CANTINIT)
        return Error(StatusReadOnly,
                     QStringLiteral("Folder not writable: a table file in WAL mode needs its -shm and -wal "
                                    "files beside it"),
                     tableName, fileName);
    const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const int status = detail::statusForSqlite(code, message);
    QString text = QString::fromUtf8(message);
    // SQLite's own words for a failed system call ("disk I/O error") do not say what failed;
    // the system's text for the call's error does ("No space left on device").
    // (SQLite keeps that error for these two codes only.)
    const bool systemCall = (code & 0xff) == SQLITE_IOERR || (code & 0xff) == SQLITE_CANTOPEN;
    const int systemError = db && systemCall && status == StatusIoError ? sqlite3_system_errno(db) : 0;
    if (systemError != 0)
        text += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(systemError)));
    return Error(status, text, tableName, fileName);
}

} // namespace tb

namespace tb::detail {

namespace {

constexpr qsizetype maxCachedStatements = 96;

QHash<QString, std::weak_ptr<Connection>>& pool()
{
    static QHash<QString, std::weak_ptr<Connection>> connections;
    return connections;
}

// Guards the list of open connections, which the watch thread walks, and each connection's
// m_watchBusy; the list is only changed on the layer's thread, under the lock. Nobody holds it
// across a call into SQLite.
std::mutex& scopesMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Signalled (with the scopes' mutex) when the watch thread has let go of the connections it
// was ending scopes of.
std::condition_variable& watchIdle()
{
    static std::condition_variable idle;
    return idle;
}

QList<Connection*>& openConnections()
{
    static QList<Connection*> list;
    return list;
}

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Whether a statement of the connection that writes has begun and not finished (an INSERT ...
// RETURNING that handed out its row, say): its implicit transaction is a write transaction.
bool writerUnfinished(sqlite3* db)
{
    for (sqlite3_stmt* statement = sqlite3_next_stmt(db, nullptr); statement;
         statement = sqlite3_next_stmt(db, statement))
        if (sqlite3_stmt_busy(statement) && !sqlite3_stmt_readonly(statement))
            return true;
    return false;
}

bool statementUnfinished(sqlite3* db)
{
    for (sqlite3_stmt* statement = sqlite3_next_stmt(db, nullptr); statement;
         statement = sqlite3_next_stmt(db, statement))
        if (sqlite3_stmt_busy(statement))
            return true;
    return false;
}

// The first bytes of a database file, read without a lock (the modes and the change counter
// are only written under the file's exclusive lock). Empty when they cannot be read.
QByteArray fileHeader(sqlite3* db)
{
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
        return {};
    QByteArray header(28, '\0');
    if (file->pMethods->xRead(file, header.data(), int(header.size()), 0) != SQLITE_OK)
        return {}; // a short read too: an empty or cut file, which the open itself reports
    return header;
}

// Whether a file header says WAL mode: its write or read version is 2.
bool headerSaysWal(const QByteArray& header)
{
    constexpr int writeVersion = 18;
    constexpr int readVersion = 19;
    return header.size() > readVersion && header.startsWith(QByteArrayLiteral("SQLite format 3"))
           && (header.at(writeVersion) == 2 || header.at(readVersion) == 2);
}

// The file's -wal file holds frames (changes not yet in the file itself).
bool walHoldsFrames(const QString& path)
{
    return QFileInfo(path + QStringLiteral("-wal")).size() > 0;
}

enum class BringBack { Done, Held, Failed };

// Brings a file in WAL mode back to rollback-journal mode on a connection of its own in exclusive
// locking mode, which needs no shared-memory index (so it works on a share too) and takes the
// file's exclusive lock at once: it succeeds only while no other connection has the file open,
// and then puts whatever the -wal file holds into the file first. Never waits for a lock.
BringBack bringBackToRollbackJournal(const QString& path, QString* why)
{
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    const auto failed = [&](int code) {
        const bool held = (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED;
        if (!held)
            *why = sqliteError(db, code, {}, {}).text(); // with the system's reason
        sqlite3_close_v2(db);
        return held ? BringBack::Held : BringBack::Failed;
    };
    if (rc != SQLITE_OK)
        return failed(rc);
    sqlite3_extended_result_codes(db, 1);
    rc = sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return failed(rc);
    sqlite3_stmt* change = nullptr;
    rc = sqlite3_prepare_v2(db, "PRAGMA journal_mode=DELETE", -1, &change, nullptr);
    if (rc != SQLITE_OK)
        return failed(rc);
    rc = sqlite3_step(change);
    const QByteArray mode = rc == SQLITE_ROW ? QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(change, 0)))
                                             : QByteArray();
    sqlite3_finalize(change);
    if (rc != SQLITE_ROW)
        return failed(sqlite3_extended_errcode(db));
    if (mode.compare("delete", Qt::CaseInsensitive) != 0) {
        *why = QStringLiteral("the file stays in %1 mode").arg(QString::fromUtf8(mode));
        sqlite3_close_v2(db);
        return BringBack::Failed;
    }
    sqlite3_close_v2(db); // gives up the exclusive lock
    return BringBack::Done;
}

std::atomic<int> g_scopeReads{2000};
std::atomic<int> g_scopeMs{200};
std::atomic<qint64> g_scopesBegun{0};

// Ends the read transaction of a scope: it commits without writing anything. A read
// transaction that cannot commit (an I/O error giving back the lock) is rolled back, which
// loses nothing. `commit`: the connection's prepared COMMIT, when the caller may use it.
void finishReadTransaction(sqlite3* db, sqlite3_stmt* commit = nullptr)
{
    if (sqlite3_get_autocommit(db))
        return; // already ended (an error rolled it back)
    int rc = SQLITE_OK;
    if (commit) {
        rc = sqlite3_step(commit);
        sqlite3_reset(commit);
        rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
    } else {
        rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK && !sqlite3_get_autocommit(db))
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

sqlite3_stmt* preparedOnce(sqlite3* db, sqlite3_stmt*& statement, const char* sql)
{
    if (!statement)
        sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    return statement;
}

// Ends every scope whenever the layer's thread's event loop is about to sleep: a program that
// goes back to its event loop holds no file.
void watchEventLoop()
{
    static QPointer<QAbstractEventDispatcher> watched;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread());
    if (!dispatcher || watched == dispatcher)
        return;
    watched = dispatcher;
    QObject::connect(
        dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [] { Connection::endReadScopes(); },
        Qt::DirectConnection);
}

QString poolKey(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QFileInfo(path).absoluteFilePath() : canonical;
}

} // namespace

// The watch thread: ends the scopes whose time is up when their program has not come back
// to end them (it computes, sleeps, waits for something other than a table). It never waits
// for a connection: one in use (its lock taken, a statement unfinished) is looked at again a
// little later. It holds the scopes' mutex only to walk the list and mark what it takes over,
// never across a call that does I/O; the COMMIT runs under that connection's lock alone. It wakes at the earliest end of a scope, and at least once per scope time:
// a scope begun meanwhile ends no earlier than that, so beginning one needs no word to it.
class ScopeWatch {
public:
    static ScopeWatch& instance()
    {
        static ScopeWatch watch;
        return watch;
    }
    ~ScopeWatch()
    {
        {
            std::lock_guard lock(scopesMutex());
            m_stopping = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }
    // A scope began: the thread runs from the first one on.
    void scopeBegun()
    {
        std::call_once(m_started, [this] {
            std::lock_guard lock(scopesMutex());
            m_thread = std::thread([this] { run(); });
        });
    }
    // The scope time changed (the scopes' mutex held): the thread may sleep beyond the end of
    // the next scope.
    void limitsChanged() { m_wake.notify_one(); }

private:
    void run()
    {
        constexpr qint64 retryNs = 5'000'000; // a connection in use is looked at again after 5 ms
        std::unique_lock lock(scopesMutex());
        while (!m_stopping) {
            qint64 next = nowNs() + qint64(g_scopeMs.load()) * 1'000'000;
            for (const Connection* c : std::as_const(openConnections()))
                if (c->m_scope.load() == Connection::ScopeOpen)
                    next = std::min(next, c->m_scopeEndsNs.load());
            m_wake.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(next)));
            if (m_stopping)
                break;
            const qint64 now = nowNs();
            QList<Connection*> taken;
            for (Connection* c : std::as_const(openConnections())) {
                if (c->m_scope.load() != Connection::ScopeOpen || c->m_scopeEndsNs.load() > now)
                    continue;
                if (!c->m_useLock.try_lock()) {
                    c->m_scopeEndsNs = now + retryNs;
                    continue;
                }
                // With the connection's lock held its owner has no statement running: one of its
                // own left between two steps, or a write, is left to it all the same.
                int open = Connection::ScopeOpen;
                if (statementUnfinished(c->m_db) || sqlite3_txn_state(c->m_db, nullptr) == SQLITE_TXN_WRITE
                    || !c->m_scope.compare_exchange_strong(open, Connection::ScopeEnding)) {
                    c->m_useLock.unlock();
                    if (open == Connection::ScopeOpen)
                        c->m_scopeEndsNs = now + retryNs;
                    continue;
                }
                c->m_watchBusy = true;
                taken << c;
            }
            if (taken.isEmpty())
                continue;
            lock.unlock();
            for (Connection* c : std::as_const(taken)) {
                finishReadTransaction(c->m_db);
                // Before the lock goes: the owner's next call, which waits for the lock,
                // finds the scope ended.
                c->m_scope = Connection::NoScope;
                c->m_useLock.unlock();
            }
            lock.lock();
            for (Connection* c : std::as_const(taken))
                c->m_watchBusy = false;
            watchIdle().notify_all();
        }
    }

    std::once_flag m_started;
    std::thread m_thread;
    std::condition_variable m_wake;
    bool m_stopping = false;
};

int statusForSqlite(int rc, const char* message)
{
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return StatusLocked;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_FORMAT:
        return StatusNotTableFile;
    case SQLITE_CONSTRAINT:
        if (rc == SQLITE_CONSTRAINT_PRIMARYKEY || rc == SQLITE_CONSTRAINT_UNIQUE)
            return StatusDuplicateKey;
        return StatusIoError;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return StatusReadOnly;
    case SQLITE_ERROR:
    case SQLITE_SCHEMA:
        // Our statements name only catalogued columns; "no such ..." means the file lacks them.
        if (message && std::strncmp(message, "no such", 7) == 0)
            return StatusNotTableFile;
        return StatusIoError;
    default:
        return StatusIoError;
    }
}

// --- Statement ---------------------------------------------------------------------------

UseLock::UseLock(Connection& connection) : m_connection(&connection), m_locked(connection.m_scopesAllowed)
{
    if (m_locked)
        connection.m_useLock.lock();
}

UseLock::~UseLock()
{
    if (m_locked)
        m_connection->m_useLock.unlock();
}

Statement::Statement(Connection* connection, sqlite3_stmt* statement, const QString& cacheKey, bool borrowed)
    : m_connection(connection)
    , m_statement(statement)
    , m_cacheKey(cacheKey)
    , m_borrowed(borrowed)
    , m_locked(connection->m_scopesAllowed)
{
    if (m_locked)
        connection->m_useLock.lock();
}

Statement::Statement(Statement&& other) noexcept
    : m_connection(other.m_connection)
    , m_statement(other.m_statement)
    , m_cacheKey(other.m_cacheKey)
    , m_borrowed(other.m_borrowed)
    , m_locked(other.m_locked)
{
    other.m_statement = nullptr;
    other.m_locked = false;
}

Statement::~Statement()
{
    if (m_statement) {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
        if (!m_borrowed)
            m_connection->releaseStatement(m_statement, m_cacheKey);
    }
    if (m_locked)
        m_connection->m_useLock.unlock();
}

void Statement::finish()
{
    if (m_statement)
        sqlite3_reset(m_statement);
}

void Statement::bind(int position, const QVariant& value)
{
    if (position < 1 || position > sqlite3_bind_parameter_count(m_statement))
        return;
    int rc = SQLITE_OK;
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        rc = sqlite3_bind_null(m_statement, position);
        break;
    case QMetaType::Bool:
        rc = sqlite3_bind_int64(m_statement, position, value.toBool() ? 1 : 0);
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        rc = sqlite3_bind_int64(m_statement, position, value.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        rc = sqlite3_bind_double(m_statement, position, value.toDouble());
        break;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        rc = sqlite3_bind_blob64(m_statement, position, bytes.constData(), sqlite3_uint64(bytes.size()),
                                 SQLITE_TRANSIENT);
        break;
    }
    default: {
        if (value.isNull()) {
            rc = sqlite3_bind_null(m_statement, position);
            break;
        }
        const QByteArray text = value.toString().toUtf8();
        rc = sqlite3_bind_text64(m_statement, position, text.constData(), sqlite3_uint64(text.size()), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
        break;
    }
    }
    if (rc != SQLITE_OK)
        m_connection->fail(rc, QStringLiteral("binding a value"));
}

bool Statement::step()
{
    Connection& connection = *m_connection;
    if (!connection.m_lostWrite.isEmpty()) {
        const QString lost = std::exchange(connection.m_lostWrite, QString());
        throw Error(StatusIoError, lost, {}, connection.path());
    }
    // A write never runs inside a read scope: it would wait there, uncommitted, for the scope's end.
    if (connection.m_scope.load() != Connection::NoScope && !sqlite3_stmt_readonly(m_statement))
        connection.endReadScope();
    // The statement holds the connection's lock: the error read is the step's own, never the
    // result of the watch thread's COMMIT on this connection.
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    const Error error = sqliteError(connection.m_db, rc, {}, connection.path());
    sqlite3_reset(m_statement);
    connection.endReadScope();
    throw error;
}

int Statement::columnCount() const
{
    return sqlite3_column_count(m_statement);
}

int Statement::columnType(int index) const
{
    return sqlite3_column_type(m_statement, index);
}

// --- Prepared ----------------------------------------------------------------------------

Prepared::Prepared(Connection& connection, const QString& sql) : m_connection(&connection)
{
    const QByteArray text = sql.toUtf8();
    const UseLock lock(connection);
    const int rc = sqlite3_prepare_v3(connection.m_db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT,
                                      &m_statement, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
        connection.fail(rc, QStringLiteral("preparing a statement"));
    }
}

Prepared::~Prepared()
{
    const UseLock lock(*m_connection);
    sqlite3_finalize(m_statement);
}

Statement Prepared::use()
{
    return Statement(m_connection, m_statement, {}, true);
}

QVariant Statement::column(int index) const
{
    return column(index, sqlite3_column_type(m_statement, index));
}

QVariant Statement::column(int index, int type) const
{
    switch (type) {
    case SQLITE_INTEGER:
        return qint64(sqlite3_column_int64(m_statement, index));
    case SQLITE_FLOAT:
        return sqlite3_column_double(m_statement, index);
    case SQLITE_TEXT: {
        if (m_connection->m_utf8) {
            // The bytes as the file holds them: no copy made to end them with a NUL.
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(m_statement, index));
            return QString::fromUtf8(bytes ? bytes : "", sqlite3_column_bytes(m_statement, index));
        }
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, index));
        return QString::fromUtf8(text, sqlite3_column_bytes(m_statement, index));
    }
    case SQLITE_BLOB: {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(m_statement, index));
        return QByteArray(data, sqlite3_column_bytes(m_statement, index));
    }
    default:
        return {};
    }
}

qint64 Statement::columnInt64(int index) const
{
    return sqlite3_column_int64(m_statement, index);
}

// --- Connection --------------------------------------------------------------------------

Connection::Connection(sqlite3* db, const QString& path, bool readOnlyFile, FolderUse use)
    : m_db(db)
    , m_path(path)
    , m_readOnlyFile(readOnlyFile)
    , m_use(use)
    , m_busyTimeoutMs(busyTimeout())
    , m_owner(std::this_thread::get_id())
{
    sqlite3_busy_handler(m_db, &Connection::busyWait, this);
    std::lock_guard lock(scopesMutex());
    openConnections().append(this);
}

Connection::~Connection()
{
    {
        // The watch thread may be ending this connection's scope: it lets go first.
        std::unique_lock lock(scopesMutex());
        watchIdle().wait(lock, [this] { return !m_watchBusy; });
        openConnections().removeOne(this);
    }
    endReadScope();
    m_dataVersion.reset();
    m_journalModeQuery.reset();
    sqlite3_finalize(m_begin);
    sqlite3_finalize(m_commit);
    if (!m_poolKey.isEmpty() && pool().value(m_poolKey).expired())
        pool().remove(m_poolKey);
    for (const CacheEntry& entry : std::as_const(m_cache))
        sqlite3_finalize(entry.statement);
    sqlite3_close_v2(m_db);
}

namespace {

// Opens the file (never creating it); `uriParameters` opens it by URI with them. Throws the
// failure as tb::Error.
sqlite3* openFile(const QString& path, int flags, const QString& tableName, const QString& uriParameters = {})
{
    sqlite3* db = nullptr;
    QByteArray name = QFile::encodeName(path);
    if (!uriParameters.isEmpty()) {
        name = QUrl::fromLocalFile(path).toEncoded() + '?' + uriParameters.toUtf8();
        flags |= SQLITE_OPEN_URI;
    }
    const int rc = sqlite3_open_v2(name.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const Error error = sqliteError(db, rc, tableName, path);
        sqlite3_close_v2(db);
        const int status = error.status();
        throw Error(status == StatusNotTableFile || status == StatusReadOnly ? status : StatusIoError, error.text(),
                    tableName, path);
    }
    sqlite3_extended_result_codes(db, 1);
    return db;
}

} // namespace

std::shared_ptr<Connection> Connection::open(const QString& path, const QString& tableName, FolderUse use)
{
    const QString key = poolKey(path);
    if (auto existing = pool().value(key).lock())
        return existing;

    const QFileInfo info(path);
    // Writing also needs the folder (journal, -wal and -shm files); without it, only reading.
    const bool readOnlyFile = !info.isWritable() || !QFileInfo(info.path()).isWritable();
    // Without SQLite's own lock: the layer keeps the watch thread apart from its thread with the
    // connection's lock, taken once per statement, and only where a scope may be (see
    // connection.h).
    const int flags = (readOnlyFile ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    sqlite3* db = openFile(path, flags, tableName);

    // A shared file in WAL mode is brought back before anything reads it: reading it in WAL
    // mode would map its shared-memory index, which fails on a share or is not shared with
    // the other machines.
    bool immutable = false;
    QByteArray header;
    if (use == FolderUse::Shared && headerSaysWal(header = fileHeader(db))) {
        sqlite3_close_v2(db);
        db = nullptr;
        if (!readOnlyFile) {
            QString why;
            switch (bringBackToRollbackJournal(path, &why)) {
            case BringBack::Done:
                qCInfo(lcTables).noquote()
                    << QStringLiteral("%1 was in WAL mode, which a file that several machines share cannot use: "
                                      "brought back to rollback-journal mode")
                           .arg(path);
                break;
            case BringBack::Held:
                throw Error(StatusLocked,
                            QStringLiteral("The file is in WAL mode, which a file that several machines share cannot "
                                           "use, and another program has it open: close the programs that use it on "
                                           "every machine (the file server's own too), and it is brought back to "
                                           "rollback-journal mode at the next try"),
                            tableName, path);
            case BringBack::Failed:
                throw Error(StatusIoError,
                            QStringLiteral("The file is in WAL mode, which a file that several machines share cannot "
                                           "use, and could not be brought back to rollback-journal mode (%1)")
                                .arg(why),
                            tableName, path);
            }
            db = openFile(path, flags, tableName);
        } else if (walHoldsFrames(path)) {
            throw Error(StatusReadOnly,
                        QStringLiteral("The file is in WAL mode with changes in its -wal file, and this program "
                                       "cannot write its folder to bring it back to rollback-journal mode: open "
                                       "it once from a program that may write the folder"),
                        tableName, path);
        } else {
            // Whole in itself: read as it stands, without locks or the index. Nobody can change
            // it without writing the folder; each check of its stamp looks for that.
            db = openFile(path, flags, tableName, QStringLiteral("immutable=1"));
            immutable = true;
            static QSet<QString> logged;
            if (!logged.contains(path)) {
                logged.insert(path);
                qCWarning(lcTables).noquote()
                    << QStringLiteral("%1 is in WAL mode in a folder this program cannot write: read as it stands "
                                      "until a program that may write the folder brings it back to "
                                      "rollback-journal mode")
                           .arg(path);
            }
        }
    }

    std::shared_ptr<Connection> connection(new Connection(db, path, readOnlyFile, use));
    connection->m_immutable = immutable;
    connection->m_immutableHeader = header;
    {
        // What the open reads, in one read transaction: on a share each one costs round trips.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        const auto finish = qScopeGuard([db] { finishReadTransaction(db); });
        connection->readMeta(tableName);
        Statement encoding = connection->prepare(QStringLiteral("PRAGMA encoding"));
        connection->m_utf8 = encoding.step() && encoding.column(0).toString() == QLatin1String("UTF-8");
        encoding.finish();
        connection->m_usesWal = connection->journalMode() == QLatin1String("wal");
    }
    if (use == FolderUse::Shared && connection->m_usesWal)
        // Another program put it into WAL between the look at its header and the read.
        throw Error(StatusLocked,
                    QStringLiteral("The file was put into WAL mode by another program while it was opened, which a "
                                   "file that several machines share cannot use: close the programs that do so; it "
                                   "is brought back to rollback-journal mode at the next try"),
                    tableName, path);
    connection->m_scopesAllowed = !connection->m_usesWal && !immutable;
    connection->m_poolKey = key;
    pool().insert(key, connection);
    return connection;
}

QString Connection::journalMode()
{
    Statement mode = prepare(QStringLiteral("PRAGMA journal_mode"));
    return mode.step() ? mode.column(0).toString().toLower() : QString();
}

void Connection::settleJournalMode()
{
    if (m_journalSettled || m_readOnlyFile)
        return;
    const QString folder = QFileInfo(m_path).absolutePath();
    static QHash<QString, QString> logged; // folder (or file kept in another mode) -> the mode logged for it
    if (m_use == FolderUse::Shared) {
        m_journalSettled = true;
        // Brought back from WAL when it opened; whichever rollback journal it has, it keeps.
        if (logged.value(folder) == QLatin1String("shared"))
            return;
        logged.insert(folder, QStringLiteral("shared"));
        qCInfo(lcTables).noquote()
            << QStringLiteral("Table files in %1 use rollback-journal mode (a folder that several machines share)")
                   .arg(folder);
        return;
    }
    const bool network = isNetworkFileSystem(fileSystemType(folder));
    const QString wanted = network ? QStringLiteral("delete") : QStringLiteral("wal");
    QString current = journalMode();
    if (current != wanted) {
        // A journal mode changes outside any transaction.
        endReadScope();
        // SQLite leaves WAL only while no other connection has the file open; never wait for that.
        m_busyTimeoutMs = 0;
        try {
            Statement change = prepare(QStringLiteral("PRAGMA journal_mode=%1").arg(wanted.toUpper()));
            if (change.step())
                current = change.column(0).toString().toLower();
        } catch (const Error& e) {
            m_busyTimeoutMs = busyTimeout();
            if (e.status() != StatusLocked)
                throw;
        }
        m_busyTimeoutMs = busyTimeout();
    }
    if (current == QLatin1String("wal")) {
        Statement sync = prepare(QStringLiteral("PRAGMA synchronous=NORMAL"));
        sync.step();
    }
    m_journalSettled = true;
    m_usesWal = current == QLatin1String("wal");
    m_scopesAllowed = !m_usesWal;

    const auto modeName = [](const QString& mode) {
        return mode == QLatin1String("wal") ? QStringLiteral("WAL") : QStringLiteral("rollback-journal (%1)").arg(mode);
    };
    if (current != wanted) {
        if (logged.value(m_path) == current)
            return;
        logged.insert(m_path, current);
        qCWarning(lcTables).noquote() << QStringLiteral("%1 stays in %2 mode on this %3 file system: another "
                                                        "connection has it open")
                                             .arg(m_path, modeName(current),
                                                  network ? QStringLiteral("network") : QStringLiteral("local"));
        return;
    }
    if (logged.value(folder) == current)
        return;
    logged.insert(folder, current);
    qCInfo(lcTables).noquote() << QStringLiteral("Table files in %1 use %2 mode (%3 file system)")
                                      .arg(folder, modeName(current),
                                           network ? QStringLiteral("network") : QStringLiteral("local"));
}

void Connection::readMeta(const QString& tableName)
{
    const auto notTableFile = [&](const QString& why) {
        return Error(StatusNotTableFile, QStringLiteral("Not a table file: %1").arg(why), tableName, m_path);
    };
    QString format;
    try {
        Statement meta = prepare(QStringLiteral("SELECT key, value FROM tb_meta WHERE key IN (?1, ?2)"));
        meta.bind(1, QStringLiteral("table"));
        meta.bind(2, QStringLiteral("format"));
        while (meta.step()) {
            if (meta.column(0).toString() == QLatin1String("table"))
                m_metaTable = meta.column(1).toString();
            else
                format = meta.column(1).toString();
        }
    } catch (const Error& e) {
        // Only a file SQLite cannot take for a database, or one without tb_meta, is not a
        // table file; a failure to read it (an I/O error, a full disk, a lock) keeps its status.
        if (e.status() == StatusNotTableFile)
            throw notTableFile(e.text());
        throw Error(e.status(), e.text(), tableName, m_path);
    }
    if (m_metaTable.trimmed().isEmpty())
        throw notTableFile(QStringLiteral("tb_meta names no table"));
    if (format != QLatin1String("tb1"))
        throw notTableFile(QStringLiteral("unknown format '%1'").arg(format));

    Statement info = prepare(QStringLiteral("SELECT name FROM pragma_table_info('data')"));
    while (info.step())
        m_columns << info.column(0).toString();
    if (m_columns.isEmpty())
        throw notTableFile(QStringLiteral("no data table"));
}

Statement Connection::prepare(const QString& sql)
{
    auto it = m_cache.find(sql);
    if (it != m_cache.end() && !it->inUse) {
        it->inUse = true;
        return Statement(this, it->statement, sql);
    }
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* statement = nullptr;
    const bool cache = it == m_cache.end();
    {
        const UseLock lock(*this);
        const int rc = sqlite3_prepare_v3(m_db, text.constData(), int(text.size()),
                                          cache ? SQLITE_PREPARE_PERSISTENT : 0, &statement, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(statement);
            fail(rc, QStringLiteral("preparing a statement"));
        }
    }
    if (!cache)
        return Statement(this, statement, {});
    trimCache();
    m_cache.insert(sql, CacheEntry{statement, true});
    return Statement(this, statement, sql);
}

void Connection::releaseStatement(sqlite3_stmt* statement, const QString& cacheKey)
{
    if (!cacheKey.isEmpty()) {
        const auto it = m_cache.find(cacheKey);
        if (it != m_cache.end() && it->statement == statement) {
            it->inUse = false;
            return;
        }
    }
    sqlite3_finalize(statement);
}

void Connection::trimCache()
{
    if (m_cache.size() < maxCachedStatements)
        return;
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        if (!it->inUse) {
            sqlite3_finalize(it->statement);
            it = m_cache.erase(it);
        } else {
            ++it;
        }
    }
}

DataStamp Connection::dataStamp()
{
    readScope();
    if (!m_dataVersion)
        m_dataVersion = std::make_unique<Prepared>(*this, QStringLiteral("PRAGMA data_version"));
    Statement statement = m_dataVersion->use();
    DataStamp stamp;
    stamp.scope = m_scope.load() == ScopeOpen ? m_scopeSerial : 0;
    if (statement.step()) {
        // The read transaction is open here, so the pager has looked at the file.
        stamp.others = statement.columnInt64(0);
        stamp.all = pagerVersion();
    }
    return stamp;
}

bool Connection::unchangedInScope(const DataStamp& stamp)
{
    readScope();
    return stamp.scope != 0 && stamp.scope == m_scopeSerial && m_scope.load() == ScopeOpen;
}

std::optional<WalHeader> Connection::walHeader() const
{
    if (!m_usesWal)
        return std::nullopt;
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods
        || file->pMethods->iVersion < 2 || !file->pMethods->xShmMap)
        return std::nullopt;
    // Region 0 is mapped since this connection's first read in WAL mode; this only looks it up.
    void volatile* region = nullptr;
    if (file->pMethods->xShmMap(file, 0, 32 * 1024, 0, &region) != SQLITE_OK || !region)
        return std::nullopt;
    // The index starts with two copies of the header. A writer writes the second copy, then
    // the first; reading them the other way round and finding them equal gives a whole one.
    const auto* bytes = static_cast<const volatile unsigned char*>(region);
    WalHeader first;
    WalHeader second;
    for (size_t i = 0; i < first.size(); ++i)
        first[i] = bytes[i];
    std::atomic_thread_fence(std::memory_order_acquire);
    for (size_t i = 0; i < second.size(); ++i)
        second[i] = bytes[second.size() + i];
    constexpr size_t isInit = 12;
    if (first != second || first[isInit] == 0)
        return std::nullopt;
    return first;
}

qint64 Connection::pagerVersion() const
{
    unsigned int version = 0;
    if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK)
        return -1;
    return version;
}

void Connection::makeDurable()
{
    // The file's own scope ends: its journal mode is asked outside any transaction.
    endReadScope();
    // Asked each time: another program may have put the file into WAL mode since it was opened.
    const bool wal = journalMode() == QLatin1String("wal");
    if (!wal) {
        const QString folder = QFileInfo(m_path).absolutePath();
        const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) {
            const int error = errno;
            throw Error(
                StatusIoError,
                QStringLiteral("Opening the folder to sync it: %1").arg(QString::fromLocal8Bit(std::strerror(error))),
                {}, m_path);
        }
        int rc = 0;
        do {
            rc = ::fsync(dir);
        } while (rc != 0 && errno == EINTR);
        const int error = rc == 0 ? 0 : errno;
        ::close(dir);
        // EINVAL: a file system that keeps its folder entries without being asked (and cannot
        // sync a folder), as some network file systems do.
        if (rc != 0 && error != EINVAL)
            throw Error(StatusIoError,
                        QStringLiteral("Syncing the folder: %1").arg(QString::fromLocal8Bit(std::strerror(error))), {},
                        m_path);
        return;
    }
    {
        const UseLock lock(*this); // the watch thread lets go of it first
        m_usesWal = true;
        m_scopesAllowed = false;
    }
    const auto logFile = [this]() -> sqlite3_file* {
        sqlite3_file* file = nullptr;
        if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &file) != SQLITE_OK || !file
            || !file->pMethods)
            return nullptr;
        return file;
    };
    sqlite3_file* log = logFile();
    if (!log) {
        // The log is opened by the connection's first read in WAL mode.
        dataStamp();
        log = logFile();
    }
    if (!log)
        throw Error(StatusIoError, QStringLiteral("Syncing the write-ahead log: the log is not open"), {}, m_path);
    errno = 0;
    if (const int rc = log->pMethods->xSync(log, SQLITE_SYNC_NORMAL); rc != SQLITE_OK) {
        const int error = errno;
        QString text = QStringLiteral("Syncing the write-ahead log: %1").arg(QString::fromUtf8(sqlite3_errstr(rc)));
        if (error != 0)
            text += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(error)));
        throw Error(StatusIoError, text, {}, m_path);
    }
}

qint64 Connection::changes() const
{
    return sqlite3_changes64(m_db);
}

qint64 Connection::lastInsertRowid() const
{
    return sqlite3_last_insert_rowid(m_db);
}

void Connection::fail(int rc, const QString& doing) const
{
    const Error error = sqliteError(m_db, rc, {}, m_path);
    if (error.status() == StatusReadOnly)
        throw error;
    throw Error(error.status(), QStringLiteral("%1: %2").arg(doing, error.text()), {}, m_path);
}

void Connection::applyBusyTimeout(int ms)
{
    for (Connection* connection : std::as_const(openConnections()))
        connection->m_busyTimeoutMs = ms;
}

int Connection::busyWait(void* self, int count)
{
    auto* connection = static_cast<Connection*>(self);
    // Whoever this waits for may be waiting for a file this program holds: it holds none while
    // it waits. (Only the layer's thread ends scopes so; the watch thread's COMMIT of a scope
    // holds no write and never waits.)
    if (count == 0 && std::this_thread::get_id() == connection->m_owner)
        endReadScopes(connection);
    // SQLite's own steps: short sleeps first, for locks that are given back at once.
    static constexpr int delays[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    static constexpr int steps = int(sizeof delays / sizeof delays[0]);
    int waited = 0;
    for (int i = 0; i < std::min(count, steps); ++i)
        waited += delays[i];
    if (count > steps)
        waited += (count - steps) * delays[steps - 1];
    int delay = delays[std::min(count, steps - 1)];
    if (waited + delay > connection->m_busyTimeoutMs) {
        delay = connection->m_busyTimeoutMs - waited;
        if (delay <= 0)
            return 0;
    }
    sqlite3_sleep(delay);
    return 1;
}

// --- read scopes -------------------------------------------------------------------------

void Connection::readScope()
{
    if (!m_scopesAllowed) {
        if (m_immutable)
            checkUnchanged();
        return;
    }
    if (m_scope.load() == ScopeOpen && ++m_scopeReads <= g_scopeReads.load() && nowNs() < m_scopeEndsNs.load())
        return;
    endReadScope();
    beginReadScope();
}

void Connection::beginReadScope()
{
    const UseLock lock(*this);
    {
        // Only reads go into a scope: not while the connection is in a transaction of its own,
        // or a statement that writes has begun and not finished (its implicit transaction
        // would become the scope's, and the scope's COMMIT would decide its write).
        if (!sqlite3_get_autocommit(m_db) || sqlite3_txn_state(m_db, nullptr) == SQLITE_TXN_WRITE
            || writerUnfinished(m_db))
            return;
        sqlite3_stmt* begin = preparedOnce(m_db, m_begin, "BEGIN");
        if (!begin)
            return;
        const int begun = sqlite3_step(begin);
        sqlite3_reset(begin);
        if (begun != SQLITE_DONE)
            return;
    }
    bool wal = false;
    try {
        // The first read takes the file's shared lock, which the scope then holds.
        if (!m_dataVersion)
            m_dataVersion = std::make_unique<Prepared>(*this, QStringLiteral("PRAGMA data_version"));
        {
            Statement statement = m_dataVersion->use();
            statement.step();
        }
        // Another program may have put the file into WAL mode since this connection last read
        // it; a read transaction there does not keep commits out.
        if (!m_journalModeQuery)
            m_journalModeQuery = std::make_unique<Prepared>(*this, QStringLiteral("PRAGMA journal_mode"));
        {
            Statement mode = m_journalModeQuery->use();
            wal = mode.step() && mode.column(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
        }
    } catch (const Error&) {
        finishReadTransaction(m_db, preparedOnce(m_db, m_commit, "COMMIT"));
        return; // the read itself runs, and reports, without a scope
    }
    if (wal) {
        m_usesWal = true;
        m_scopesAllowed = false;
        finishReadTransaction(m_db, preparedOnce(m_db, m_commit, "COMMIT"));
        if (m_use == FolderUse::Shared) {
            // Not to be read so: the next open makes a connection of its own, which brings the
            // file back (or says why it cannot).
            if (!m_poolKey.isEmpty() && pool().value(m_poolKey).lock().get() == this)
                pool().remove(m_poolKey);
            m_poolKey.clear();
            throw Error(StatusLocked,
                        QStringLiteral("The file was put into WAL mode by another program, which a file that several "
                                       "machines share cannot use: close the programs that do so; it is brought back "
                                       "to rollback-journal mode when the table is opened again"),
                        {}, m_path);
        }
        return;
    }
    watchEventLoop();
    m_scopeReads = 1;
    m_scopeEndsNs = nowNs() + qint64(g_scopeMs.load()) * 1'000'000;
    ++m_scopeSerial;
    m_scope = ScopeOpen;
    ++g_scopesBegun;
    ScopeWatch::instance().scopeBegun();
}

void Connection::endReadScope()
{
    int open = ScopeOpen;
    // A scope the watch thread is ending at this moment is its to end: this connection's
    // next call waits for SQLite's lock, which it holds until then.
    if (m_scope.compare_exchange_strong(open, NoScope))
        finishScope();
}

void Connection::finishScope()
{
    const UseLock lock(*this);
    if (sqlite3_get_autocommit(m_db))
        return; // already ended (an error rolled it back)
    const bool wrote = sqlite3_txn_state(m_db, nullptr) == SQLITE_TXN_WRITE;
    sqlite3_stmt* commit = preparedOnce(m_db, m_commit, "COMMIT");
    int rc = commit ? sqlite3_step(commit) : SQLITE_MISUSE;
    if (commit)
        sqlite3_reset(commit);
    if (rc == SQLITE_DONE || sqlite3_get_autocommit(m_db))
        return;
    const QString why = QString::fromUtf8(sqlite3_errmsg(m_db));
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    if (!wrote)
        return; // a read transaction: nothing is lost
    // A scope holds no write; should one have got in, its loss is told, never silent.
    m_lostWrite = QStringLiteral("A change to the file could not be committed and was rolled back (%1)").arg(why);
    qCCritical(lcTables).noquote() << m_path << m_lostWrite;
}

bool Connection::inReadScope() const
{
    return m_scope.load() != NoScope;
}

void Connection::endReadScopes(const Connection* except)
{
    QList<Connection*> open;
    {
        std::lock_guard lock(scopesMutex());
        for (Connection* connection : std::as_const(openConnections())) {
            int state = ScopeOpen;
            if (connection != except && connection->m_scope.compare_exchange_strong(state, NoScope))
                open << connection;
        }
    }
    // Outside the mutex: a COMMIT is I/O (and the busy handler of one may come back here).
    for (Connection* connection : std::as_const(open))
        connection->finishScope();
}

void Connection::checkUnchanged()
{
    // The file's modes and change counter as it was opened, and no -wal file with frames: a
    // program that may write the folder has not changed it since.
    const QByteArray now = fileHeader(m_db);
    if (now == m_immutableHeader && !walHoldsFrames(m_path))
        return;
    if (!m_poolKey.isEmpty() && pool().value(m_poolKey).lock().get() == this)
        pool().remove(m_poolKey);
    m_poolKey.clear();
    throw Error(StatusIoError,
                QStringLiteral("The file was changed by a program that may write its folder since it was opened as it "
                               "stood: open the table again to read it"),
                {}, m_path);
}

qint64 Connection::readScopesBegun()
{
    return g_scopesBegun.load();
}

void Connection::setReadScopeLimits(int reads, int ms)
{
    ScopeWatch& watch = ScopeWatch::instance();
    std::lock_guard lock(scopesMutex());
    g_scopeReads = std::max(1, reads);
    g_scopeMs = std::max(1, ms);
    // Open scopes end by the new time at the latest.
    const qint64 latest = nowNs() + qint64(g_scopeMs.load()) * 1'000'000;
    for (Connection* connection : std::as_const(openConnections()))
        if (connection->m_scopeEndsNs.load() > latest)
            connection->m_scopeEndsNs = latest;
    watch.limitsChanged();
}

int Connection::readScopeReads()
{
    return g_scopeReads.load();
}

int Connection::readScopeMs()
{
    return g_scopeMs.load();
}

} // namespace tb::detail
