/*
 * Builds the suite's table files as SQLite databases from a TableDef. schemaStatements turns each
 * stored field into a column and each catalogue index into a CREATE INDEX statement.
 * createTableFile runs those statements and writes two tb_meta rows inside one transaction in a
 * new file; createTable only works out that file's path. insertRows converts every row through
 * toStored before it opens the file, then inserts all rows in one immediate transaction and rolls
 * back on a failed step. The Db and Stmt handles close or finalize themselves on every exit,
 * including when failOn throws.
 */
#include "platform/tables/tool/table_builder.h"

#include "platform/tables/catalogue.h"
#include "platform/tables/error.h"
#include "platform/tables/keyset.h"
#include "platform/tables/values.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <memory>

namespace tb::builder {

namespace {

using detail::quoteIdentifier;

// Text, integer, boolean and float columns are NOT NULL, with defaults equal to emptyStored's
// values, while date and time columns have no constraint, so NULL can mean empty. AutoInc becomes
// INTEGER PRIMARY KEY, the rowid alias in SQLite, so a NULL inserted there gets a new id.
QString columnType(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Text:
        return QStringLiteral("TEXT NOT NULL DEFAULT ''");
    case FieldKind::Int16:
    case FieldKind::Int32:
    case FieldKind::Boolean:
        return QStringLiteral("INTEGER NOT NULL DEFAULT 0");
    case FieldKind::Float:
        return QStringLiteral("REAL NOT NULL DEFAULT 0");
    case FieldKind::AutoInc:
        return QStringLiteral("INTEGER PRIMARY KEY");
    case FieldKind::Date:
    case FieldKind::Time:
        return QStringLiteral("INTEGER");
    case FieldKind::DateTime:
        return QStringLiteral("REAL");
    }
    // Reached only for a value outside the enumerators; the resulting declaration has no type.
    return {};
}

// Deleter that closes the connection whenever a Db leaves scope, including while failOn's
// exception unwinds.
struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Reads sqlite3_errmsg while the connection is still open, so callers must call this before their
// Db is destroyed. The error always has StatusIoError and carries the path.
[[noreturn]] void failOn(sqlite3* db, const QString& path, const QString& doing)
{
    throw Error(StatusIoError, QStringLiteral("%1: %2").arg(doing, QString::fromUtf8(sqlite3_errmsg(db))), {}, path);
}

void exec(sqlite3* db, const QString& path, const QString& sql)
{
    // The failing SQL text itself serves as the "doing" label of the error.
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        failOn(db, path, sql);
}

Db openFile(const QString& path, int flags)
{
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, flags, nullptr);
    // Ownership is taken before rc is checked, so any handle that sqlite3_open_v2 returns is
    // closed when failOn throws, yet its message can still be read first.
    Db db(raw);
    if (rc != SQLITE_OK)
        failOn(db.get(), path, QStringLiteral("opening"));
    // Another connection's lock is waited on for up to 5000 ms, instead of failing at once with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(db.get(), 5000);
    return db;
}

// Covers what toStored produces: null becomes NULL, double becomes REAL, QString becomes UTF-8
// text, and all other types (qint64, bool) become 64-bit integers.
void bindValue(sqlite3* db, const QString& path, sqlite3_stmt* statement, int position, const QVariant& value)
{
    int rc = SQLITE_OK;
    if (value.isNull()) {
        rc = sqlite3_bind_null(statement, position);
    } else if (value.typeId() == QMetaType::Double) {
        rc = sqlite3_bind_double(statement, position, value.toDouble());
    } else if (value.typeId() == QMetaType::QString) {
        const QByteArray text = value.toString().toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, because `text` is destroyed when this
        // branch ends.
        rc = sqlite3_bind_text64(statement, position, text.constData(), sqlite3_uint64(text.size()), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
    } else {
        rc = sqlite3_bind_int64(statement, position, value.toLongLong());
    }
    if (rc != SQLITE_OK)
        failOn(db, path, QStringLiteral("binding"));
}

} // namespace

// Fields that are not stored get neither a column nor a place in an index. The checks run before
// any statement is returned, so a bad definition produces no SQL at all.
QStringList schemaStatements(const TableDef& def)
{
    QStringList columns;
    int autoIncrements = 0;
    for (const FieldDef& f : def.fields) {
        if (!f.stored())
            continue;
        autoIncrements += f.kind == FieldKind::AutoInc ? 1 : 0;
        columns << quoteIdentifier(f.name) + QLatin1Char(' ') + columnType(f.kind);
    }
    if (columns.isEmpty())
        throw Error(StatusMisuse, QStringLiteral("Table %1 has no stored fields").arg(def.tableName));
    // SQLite allows only one primary key per table, and AutoInc is declared as one.
    if (autoIncrements > 1)
        throw Error(StatusMisuse, QStringLiteral("Table %1 has more than one auto-increment field").arg(def.tableName));

    QStringList statements;
    statements << QStringLiteral("CREATE TABLE tb_meta(key TEXT PRIMARY KEY, value TEXT)");
    statements << QStringLiteral("CREATE TABLE data(%1)").arg(columns.join(QStringLiteral(", ")));
    for (const IndexDef& index : def.indexes) {
        QStringList keys;
        for (const QString& name : index.fields) {
            // Index fields are looked up through def.field. An index may name only stored fields,
            // because only those have columns.
            const FieldDef* f = def.field(name);
            if (!f || !f->stored())
                throw Error(StatusMisuse, QStringLiteral("Index %1 of %2 names an unknown or unstored field %3")
                                              .arg(index.name(), def.tableName, name));
            keys << quoteIdentifier(f->name);
        }
        // Index names come from the index number: number 2 gives the name k2, made safe by
        // quoteIdentifier.
        statements << QStringLiteral("CREATE INDEX %1 ON data(%2)")
                          .arg(quoteIdentifier(QStringLiteral("k%1").arg(index.number)),
                               keys.join(QStringLiteral(", ")));
    }
    return statements;
}

QString createTableFile(const QString& path, const TableDef& def)
{
    // The schema is built before the disk is touched, so an invalid definition leaves no file or
    // folder behind.
    const QStringList statements = schemaStatements(def);
    if (QFileInfo::exists(path))
        throw Error(StatusMisuse, QStringLiteral("File already exists"), def.tableName, path);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw Error(StatusIoError, QStringLiteral("Cannot make the folder"), def.tableName, path);

    Db db = openFile(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // A new file is in rollback-journal mode, as the programs keep every file of a shared
    // folder; a program puts a file of its private folder into WAL itself when it opens it.
    exec(db.get(), path, QStringLiteral("BEGIN"));
    for (const QString& statement : statements)
        exec(db.get(), path, statement);

    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db.get(), "INSERT INTO tb_meta(key, value) VALUES (?1, ?2)", -1, &raw, nullptr) != SQLITE_OK)
        failOn(db.get(), path, QStringLiteral("tb_meta"));
    Stmt meta(raw);
    const QList<QPair<QString, QString>> entries{{QStringLiteral("table"), def.tableName},
                                                 {QStringLiteral("format"), QStringLiteral("tb1")}};
    for (const auto& [key, value] : entries) {
        bindValue(db.get(), path, meta.get(), 1, key);
        bindValue(db.get(), path, meta.get(), 2, value);
        if (sqlite3_step(meta.get()) != SQLITE_DONE)
            failOn(db.get(), path, QStringLiteral("tb_meta"));
        // Resetting the statement lets it be bound and stepped again for the next entry.
        sqlite3_reset(meta.get());
    }
    // The statement is finalized before COMMIT, so the connection has no open statement when the
    // transaction ends.
    meta.reset();
    exec(db.get(), path, QStringLiteral("COMMIT"));
    return path;
}

QString createTable(const QString& folder, const TableDef& def)
{
    // A native path such as C:\data becomes C:/data/, and def.fileName is appended to it.
    QString base = QDir::fromNativeSeparators(folder);
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return createTableFile(base + def.fileName, def);
}

QList<qint64> insertRows(const QString& path, const TableDef& def, const QList<QVariantMap>& rows)
{
    QList<const FieldDef*> stored;
    QStringList columns;
    QStringList parameters;
    // Columns and placeholders follow the stored fields in definition order. For stored fields Id
    // and Name the statement is INSERT INTO data(Id, Name) VALUES (?1, ?2), with the names quoted.
    for (const FieldDef& f : def.fields) {
        if (!f.stored())
            continue;
        stored << &f;
        columns << quoteIdentifier(f.name);
        parameters << QStringLiteral("?%1").arg(parameters.size() + 1);
    }

    // Convert everything first, so a bad value adds nothing.
    QList<QVariantList> converted;
    for (const QVariantMap& row : rows) {
        // Every key must name a stored field. An unknown key aborts the whole call before anything
        // is converted.
        for (auto it = row.constBegin(); it != row.constEnd(); ++it) {
            const FieldDef* f = def.field(it.key());
            if (!f || !f->stored())
                throw Error(StatusMisuse, QStringLiteral("No stored field %1").arg(it.key()), def.tableName, path);
        }
        QVariantList values;
        for (const FieldDef* f : std::as_const(stored)) {
            QVariant given;
            // The loop does not stop at the first match, so when two keys match the same field
            // under sameName, the later key in map order wins. A field no key names stays null,
            // and toStored turns that into the field's empty value.
            for (auto it = row.constBegin(); it != row.constEnd(); ++it)
                if (sameName(it.key(), f->name))
                    given = it.value();
            QVariant value = toStored(*f, given);
            // A zero auto-increment is bound as NULL, so the INTEGER PRIMARY KEY column gets the
            // next rowid from SQLite.
            if (f->kind == FieldKind::AutoInc && value.toLongLong() == 0)
                value = QVariant();
            values << value;
        }
        converted << values;
    }

    // The file is checked only after every row has converted, so conversion errors win over a
    // missing file. The check also gives a specific status, because openFile here does not create
    // files.
    if (!QFileInfo(path).isFile())
        throw Error(StatusFileMissing, QStringLiteral("File not found"), def.tableName, path);
    Db db = openFile(path, SQLITE_OPEN_READWRITE);
    // IMMEDIATE takes the write lock at the start, so a competing writer makes this wait at BEGIN
    // (under the busy timeout) rather than fail partway through the rows.
    exec(db.get(), path, QStringLiteral("BEGIN IMMEDIATE"));
    sqlite3_stmt* raw = nullptr;
    const QByteArray sql = QStringLiteral("INSERT INTO data(%1) VALUES (%2)")
                               .arg(columns.join(QStringLiteral(", ")), parameters.join(QStringLiteral(", ")))
                               .toUtf8();
    if (sqlite3_prepare_v2(db.get(), sql.constData(), int(sql.size()), &raw, nullptr) != SQLITE_OK) {
        sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        failOn(db.get(), path, QStringLiteral("preparing the insert"));
    }
    Stmt insert(raw);
    QList<qint64> ids;
    for (const QVariantList& values : std::as_const(converted)) {
        for (qsizetype i = 0; i < values.size(); ++i)
            bindValue(db.get(), path, insert.get(), int(i) + 1, values.at(i));
        const int rc = sqlite3_step(insert.get());
        if (rc != SQLITE_DONE) {
            // The message and extended code are captured first, because finalizing the statement
            // and running ROLLBACK can replace the connection's error. An explicit id that already
            // exists is reported as StatusDuplicateKey.
            const QString why = QString::fromUtf8(sqlite3_errmsg(db.get()));
            const bool duplicate = sqlite3_extended_errcode(db.get()) == SQLITE_CONSTRAINT_PRIMARYKEY;
            insert.reset();
            sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
            throw Error(duplicate ? StatusDuplicateKey : StatusIoError, why, def.tableName, path);
        }
        // For a table with an AutoInc field, the rowid is that field's value. ids follows the
        // order of rows.
        ids << sqlite3_last_insert_rowid(db.get());
        sqlite3_reset(insert.get());
    }
    insert.reset();
    exec(db.get(), path, QStringLiteral("COMMIT"));
    return ids;
}

} // namespace tb::builder
