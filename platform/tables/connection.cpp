#include "platform/tables/connection.h"

#include "platform/tables/error.h"
#include "platform/tables/session.h"

#include <QAbstractEventDispatcher>
#include <QFileInfo>
#include <QList>
#include <QLoggingCategory>
#include <QPointer>
#include <QThread>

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

// Guards the read scopes' state of every connection and the list of open connections, which
// the watch thread reads; the list is only changed on the layer's thread, under the lock.
std::mutex& scopesMutex()
{
    static std::mutex mutex;
    return mutex;
}

QList<Connection*>& openConnections()
{
    static QList<Connection*> list;
    return list;
}

std::atomic<int> g_scopeReads{2000};
std::atomic<int> g_scopeMs{200};
std::atomic<qint64> g_scopesBegun{0};

// Ends the transaction a scope holds: a read transaction commits without writing anything.
// `commit`: the connection's prepared COMMIT, when the caller may use it.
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
// for a connection: one in use is looked at again a little later. It wakes at the earliest
// end of a scope, and at least once per scope time: a scope begun meanwhile ends no earlier
// than that, so beginning one needs no word to the thread.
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
    // A scope began (the scopes' mutex held).
    void scopeBegun()
    {
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    // The scope time changed (the scopes' mutex held): the thread may sleep beyond the end of
    // the next scope.
    void limitsChanged() { m_wake.notify_one(); }

private:
    void run()
    {
        using Clock = std::chrono::steady_clock;
        std::unique_lock lock(scopesMutex());
        while (!m_stopping) {
            Clock::time_point next = Clock::now() + std::chrono::milliseconds(g_scopeMs.load());
            for (const Connection* c : std::as_const(openConnections()))
                if (c->m_scopeOpen && c->m_scopeEnds < next)
                    next = c->m_scopeEnds;
            m_wake.wait_until(lock, next);
            const Clock::time_point now = Clock::now();
            for (Connection* c : std::as_const(openConnections())) {
                if (!c->m_scopeOpen || c->m_scopeEnds > now)
                    continue;
                sqlite3_mutex* inUse = sqlite3_db_mutex(c->m_db);
                if (inUse && sqlite3_mutex_try(inUse) == SQLITE_OK) {
                    c->m_scopeOpen = false;
                    finishReadTransaction(c->m_db);
                    sqlite3_mutex_leave(inUse);
                } else {
                    c->m_scopeEnds = now + std::chrono::milliseconds(5);
                }
            }
        }
    }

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

Statement::Statement(Connection* connection, sqlite3_stmt* statement, const QString& cacheKey, bool borrowed)
    : m_connection(connection)
    , m_statement(statement)
    , m_cacheKey(cacheKey)
    , m_borrowed(borrowed)
{
}

Statement::Statement(Statement&& other) noexcept
    : m_connection(other.m_connection)
    , m_statement(other.m_statement)
    , m_cacheKey(other.m_cacheKey)
    , m_borrowed(other.m_borrowed)
{
    other.m_statement = nullptr;
}

Statement::~Statement()
{
    if (m_statement) {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
        if (!m_borrowed)
            m_connection->releaseStatement(m_statement, m_cacheKey);
    }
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
    // A write never runs inside a read scope: it would wait there, uncommitted, for the scope's end.
    if (m_connection->m_scopeOpen && !sqlite3_stmt_readonly(m_statement))
        m_connection->endReadScope();
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    const Error error = sqliteError(sqlite3_db_handle(m_statement), rc, {}, m_connection->path());
    sqlite3_reset(m_statement);
    m_connection->endReadScope();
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
    sqlite3_finalize(m_statement);
}

Statement Prepared::use()
{
    return Statement(m_connection, m_statement, {}, true);
}

QVariant Statement::column(int index) const
{
    switch (sqlite3_column_type(m_statement, index)) {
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

Connection::Connection(sqlite3* db, const QString& path, bool readOnlyFile)
    : m_db(db)
    , m_path(path)
    , m_readOnlyFile(readOnlyFile)
    , m_busyTimeoutMs(busyTimeout())
{
    sqlite3_busy_handler(m_db, &Connection::busyWait, this);
    std::lock_guard lock(scopesMutex());
    openConnections().append(this);
}

Connection::~Connection()
{
    endReadScope();
    m_dataVersion.reset();
    m_journalModeQuery.reset();
    sqlite3_finalize(m_begin);
    sqlite3_finalize(m_commit);
    {
        std::lock_guard lock(scopesMutex());
        openConnections().removeOne(this);
    }
    if (!m_poolKey.isEmpty() && pool().value(m_poolKey).expired())
        pool().remove(m_poolKey);
    for (const CacheEntry& entry : std::as_const(m_cache))
        sqlite3_finalize(entry.statement);
    sqlite3_close_v2(m_db);
}

std::shared_ptr<Connection> Connection::open(const QString& path, const QString& tableName)
{
    const QString key = poolKey(path);
    if (auto existing = pool().value(key).lock())
        return existing;

    const QFileInfo info(path);
    // Writing also needs the folder (journal, -wal and -shm files); without it, only reading.
    const bool readOnlyFile = !info.isWritable() || !QFileInfo(info.path()).isWritable();
    sqlite3* db = nullptr;
    // The layer is used from one thread, but the watch thread of the read scopes may end a
    // scope's transaction: SQLite's own lock of the connection keeps the two apart.
    const int flags = (readOnlyFile ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_FULLMUTEX;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const Error error = sqliteError(db, rc, tableName, path);
        sqlite3_close_v2(db);
        const int status = error.status();
        throw Error(status == StatusNotTableFile || status == StatusReadOnly ? status : StatusIoError, error.text(),
                    tableName, path);
    }
    sqlite3_extended_result_codes(db, 1);

    std::shared_ptr<Connection> connection(new Connection(db, path, readOnlyFile));
    connection->readMeta(tableName);
    {
        Statement encoding = connection->prepare(QStringLiteral("PRAGMA encoding"));
        connection->m_utf8 = encoding.step() && encoding.column(0).toString() == QLatin1String("UTF-8");
    }
    connection->m_usesWal = connection->journalMode() == QLatin1String("wal");
    connection->m_scopesAllowed = !connection->m_usesWal;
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
    static QHash<QString, QString> logged; // folder (or file kept in another mode) -> the mode logged for it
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
    const int rc = sqlite3_prepare_v3(m_db, text.constData(), int(text.size()), cache ? SQLITE_PREPARE_PERSISTENT : 0,
                                      &statement, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        fail(rc, QStringLiteral("preparing a statement"));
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
    if (statement.step()) {
        // The read transaction is open here, so the pager has looked at the file.
        stamp.others = statement.columnInt64(0);
        stamp.all = pagerVersion();
    }
    return stamp;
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
    m_usesWal = true;
    m_scopesAllowed = false;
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
    // it waits.
    if (count == 0)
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
    if (!m_scopesAllowed)
        return;
    {
        std::lock_guard lock(scopesMutex());
        if (m_scopeOpen) {
            if (++m_scopeReads <= g_scopeReads.load() && std::chrono::steady_clock::now() < m_scopeEnds)
                return;
        }
    }
    endReadScope();
    beginReadScope();
}

void Connection::beginReadScope()
{
    // Only a connection outside any transaction: a statement of its own may hold one that
    // is not a scope's (a write's, while it runs).
    if (!sqlite3_get_autocommit(m_db))
        return;
    sqlite3_stmt* begin = preparedOnce(m_db, m_begin, "BEGIN");
    if (!begin)
        return;
    const int begun = sqlite3_step(begin);
    sqlite3_reset(begin);
    if (begun != SQLITE_DONE)
        return;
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
        bool wal = false;
        {
            Statement mode = m_journalModeQuery->use();
            wal = mode.step() && mode.column(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
        }
        if (wal) {
            m_usesWal = true;
            m_scopesAllowed = false;
            finishReadTransaction(m_db, preparedOnce(m_db, m_commit, "COMMIT"));
            return;
        }
    } catch (const Error&) {
        finishReadTransaction(m_db, preparedOnce(m_db, m_commit, "COMMIT"));
        return; // the read itself runs, and reports, without a scope
    }
    watchEventLoop();
    std::lock_guard lock(scopesMutex());
    m_scopeOpen = true;
    m_scopeReads = 1;
    m_scopeEnds = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_scopeMs.load());
    ++g_scopesBegun;
    ScopeWatch::instance().scopeBegun();
}

void Connection::endReadScope()
{
    {
        std::lock_guard lock(scopesMutex());
        if (!m_scopeOpen)
            return;
        m_scopeOpen = false;
    }
    finishReadTransaction(m_db, preparedOnce(m_db, m_commit, "COMMIT"));
}

bool Connection::inReadScope() const
{
    std::lock_guard lock(scopesMutex());
    return m_scopeOpen;
}

void Connection::endReadScopes(const Connection* except)
{
    QList<Connection*> open;
    {
        std::lock_guard lock(scopesMutex());
        for (Connection* connection : std::as_const(openConnections()))
            if (connection != except && connection->m_scopeOpen) {
                connection->m_scopeOpen = false;
                open << connection;
            }
    }
    for (Connection* connection : std::as_const(open))
        finishReadTransaction(connection->m_db, preparedOnce(connection->m_db, connection->m_commit, "COMMIT"));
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
    const auto latest = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_scopeMs.load());
    for (Connection* connection : std::as_const(openConnections()))
        if (connection->m_scopeOpen && connection->m_scopeEnds > latest)
            connection->m_scopeEnds = latest;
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
