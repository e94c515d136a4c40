#include "platform/tables/connection.h"

#include "platform/tables/error.h"
#include "platform/tables/session.h"

#include <QFileInfo>
#include <QList>
#include <QLoggingCategory>

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cstring>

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

QList<Connection*>& openConnections()
{
    static QList<Connection*> list;
    return list;
}

QString poolKey(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QFileInfo(path).absoluteFilePath() : canonical;
}

} // namespace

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
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    const Error error = sqliteError(sqlite3_db_handle(m_statement), rc, {}, m_connection->path());
    sqlite3_reset(m_statement);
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
{
    openConnections().append(this);
}

Connection::~Connection()
{
    m_dataVersion.reset();
    openConnections().removeOne(this);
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
    // The layer is used from one thread (the pool and the tables share no locks), so SQLite's
    // own locking per call is pure cost.
    const int flags = (readOnlyFile ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const Error error = sqliteError(db, rc, tableName, path);
        sqlite3_close_v2(db);
        const int status = error.status();
        throw Error(status == StatusNotTableFile || status == StatusReadOnly ? status : StatusIoError, error.text(),
                    tableName, path);
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, busyTimeout());

    std::shared_ptr<Connection> connection(new Connection(db, path, readOnlyFile));
    connection->readMeta(tableName);
    {
        Statement encoding = connection->prepare(QStringLiteral("PRAGMA encoding"));
        connection->m_utf8 = encoding.step() && encoding.column(0).toString() == QLatin1String("UTF-8");
    }
    connection->m_usesWal = connection->journalMode() == QLatin1String("wal");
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
        // SQLite leaves WAL only while no other connection has the file open; never wait for that.
        sqlite3_busy_timeout(m_db, 0);
        try {
            Statement change = prepare(QStringLiteral("PRAGMA journal_mode=%1").arg(wanted.toUpper()));
            if (change.step())
                current = change.column(0).toString().toLower();
        } catch (const Error& e) {
            sqlite3_busy_timeout(m_db, busyTimeout());
            if (e.status() != StatusLocked)
                throw;
        }
        sqlite3_busy_timeout(m_db, busyTimeout());
    }
    if (current == QLatin1String("wal")) {
        Statement sync = prepare(QStringLiteral("PRAGMA synchronous=NORMAL"));
        sync.step();
    }
    m_journalSettled = true;
    m_usesWal = current == QLatin1String("wal");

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
        sqlite3_busy_timeout(connection->m_db, ms);
}

} // namespace tb::detail
