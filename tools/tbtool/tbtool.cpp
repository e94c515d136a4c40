// tbtool: makes empty table files from the catalogue and shows what a table file holds.
//
//   tbtool create <folder> <Table>...   one empty file per catalogue table, in <folder>
//   tbtool list <file>                  the file's table, format, columns, indexes, row count
//   tbtool dump <file>                  every row, tab-separated, with a header line
#include "database/table_catalogue.h"
#include "platform/tables/catalogue.h"
#include "platform/tables/error.h"
#include "platform/tables/tool/table_builder.h"
#include "platform/tables/values.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>

#include <sqlite3.h>

#include <memory>

namespace {

// One stream on standard output, made at first use and shared by every call; it buffers, so main
// flushes it before exiting and before writing an error.
QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream& err()
{
    static QTextStream stream(stderr);
    return stream;
}

// Prints the synopsis to standard error and gives exit status 2, which main passes back for any
// malformed command line.
int usage()
{
    err() << "usage: tbtool create <folder> <Table>...\n"
             "       tbtool list <file>\n"
             "       tbtool dump <file>\n";
    err().flush();
    return 2;
}

// Deleters that release each handle when its unique_ptr goes out of scope; where a function
// declares statements after the database, they are destroyed first, so statements are finalized
// before the connection is closed.
struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;
using Stmt = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Opens an existing file for reading only; never creates one.
Db openExisting(const QString& path)
{
    // Checked first so that a missing file gets StatusFileMissing rather than an SQLite error
    // about opening it.
    if (!QFileInfo(path).isFile())
        throw tb::Error(tb::StatusFileMissing, QStringLiteral("File not found"), {}, path);
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    // Wrapped before rc is looked at: SQLite can hand back a connection even when opening fails,
    // and it must be closed on that path too; the error text is read from it before the throw
    // unwinds.
    Db db(raw);
    if (rc != SQLITE_OK)
        throw tb::sqliteError(raw, rc, {}, path);
    // A statement waits up to two seconds for a lock held by another connection before it reports
    // the file as busy.
    sqlite3_busy_timeout(db.get(), 2000);
    return db;
}

Stmt prepare(sqlite3* db, const QString& path, const QString& sql)
{
    sqlite3_stmt* raw = nullptr;
    const QByteArray text = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &raw, nullptr);
    if (rc != SQLITE_OK) {
        // On failure raw is normally null already, and finalizing null does nothing in SQLite.
        sqlite3_finalize(raw);
        // A folder that cannot be written is 46; a file without the table format's tables is 30.
        const tb::Error error = tb::sqliteError(db, rc, {}, path);
        throw error.status() == tb::StatusReadOnly ? error : tb::Error(tb::StatusNotTableFile, error.text(), {}, path);
    }
    return Stmt(raw);
}

QString columnText(sqlite3_stmt* statement, int column)
{
    // Formats by the stored type of this row's value, not the column's declared type; NULL becomes
    // an empty string, so NULL and '' print alike.
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL:
        return {};
    case SQLITE_INTEGER:
        return QString::number(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        // 17 significant digits are enough for the printed value to read back as the same double.
        return QString::number(sqlite3_column_double(statement, column), 'g', 17);
    default:
        // Text and blobs both land here and are decoded as UTF-8; the text pointer is fetched
        // before the byte count so that the length SQLite gives matches that text form.
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                                 sqlite3_column_bytes(statement, column));
    }
}

// The same split as columnText, but typed for storedToText: integers as qint64, reals as double,
// NULL as an invalid QVariant.
QVariant columnValue(sqlite3_stmt* statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL:
        return {};
    case SQLITE_INTEGER:
        return qint64(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
    default:
        return columnText(statement, column);
    }
}

QString metaValue(sqlite3* db, const QString& path, const QString& key)
{
    // Throws through prepare when the file has no tb_meta table; a key that is missing gives an
    // empty string instead.
    Stmt statement = prepare(db, path, QStringLiteral("SELECT value FROM tb_meta WHERE key = ?1"));
    const QByteArray text = key.toUtf8();
    // SQLITE_TRANSIENT makes SQLite keep its own copy of the key bytes.
    sqlite3_bind_text(statement.get(), 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    return sqlite3_step(statement.get()) == SQLITE_ROW ? columnText(statement.get(), 0) : QString();
}

// Tabs and line breaks inside a value would break the dump's lines.
QString escaped(QString text)
{
    // Backslashes are escaped first, or the backslashes added for tabs and line breaks would be
    // doubled: a tab becomes \t, and a real backslash followed by t becomes \\t, so the two stay
    // distinct.
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    text.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return text;
}

int create(const QStringList& args)
{
    // The folder and at least one table name are required.
    if (args.size() < 2)
        return usage();
    const QString folder = args.at(0);
    for (const QString& name : args.mid(1)) {
        const tb::TableDef* def = tb::catalogue().find(name);
        // An unknown name stops the run with StatusMisuse; the files for the names before it have
        // already been made.
        if (!def)
            throw tb::Error(tb::StatusMisuse, QStringLiteral("Unknown table %1").arg(name));
        // Prints what createTable returns, one line per table.
        out() << tb::builder::createTable(folder, *def) << '\n';
    }
    return 0;
}

int list(const QString& path)
{
    Db db = openExisting(path);
    const QString table = metaValue(db.get(), path, QStringLiteral("table"));
    out() << "table\t" << table << '\n' << "format\t" << metaValue(db.get(), path, QStringLiteral("format")) << '\n';

    // Columns of the table named data, in declared order, as name and declared type.
    Stmt columns = prepare(db.get(), path, QStringLiteral("SELECT name, type FROM pragma_table_info('data')"));
    while (sqlite3_step(columns.get()) == SQLITE_ROW)
        out() << "column\t" << columnText(columns.get(), 0) << '\t' << columnText(columns.get(), 1) << '\n';

    // One line per index on data, with its columns joined by '+': an index over a and b prints its
    // name, then "a+b".
    Stmt indexes =
        prepare(db.get(), path,
                QStringLiteral("SELECT il.name, group_concat(ii.name, '+') FROM pragma_index_list('data') AS il, "
                               "pragma_index_info(il.name) AS ii GROUP BY il.name ORDER BY il.name"));
    while (sqlite3_step(indexes.get()) == SQLITE_ROW)
        out() << "index\t" << columnText(indexes.get(), 0) << '\t' << columnText(indexes.get(), 1) << '\n';

    Stmt count = prepare(db.get(), path, QStringLiteral("SELECT count(*) FROM data"));
    // count(*) always yields exactly one row.
    if (sqlite3_step(count.get()) == SQLITE_ROW)
        out() << "rows\t" << columnText(count.get(), 0) << '\n';
    return 0;
}

int dump(const QString& path)
{
    Db db = openExisting(path);
    // def is null when the table named in tb_meta is not in the catalogue; every column then
    // prints as stored.
    const tb::TableDef* def = tb::catalogue().find(metaValue(db.get(), path, QStringLiteral("table")));
    Stmt rows = prepare(db.get(), path, QStringLiteral("SELECT * FROM data ORDER BY rowid"));
    // Column names are known as soon as the statement is prepared, so the header is written even
    // when data has no rows.
    const int count = sqlite3_column_count(rows.get());
    QStringList header;
    for (int i = 0; i < count; ++i)
        header << QString::fromUtf8(sqlite3_column_name(rows.get(), i));
    out() << header.join(QLatin1Char('\t')) << '\n';
    while (sqlite3_step(rows.get()) == SQLITE_ROW) {
        QStringList values;
        for (int i = 0; i < count; ++i) {
            const tb::FieldDef* field = def ? def->field(header.at(i)) : nullptr;
            // Known fields read as the suite shows them (dates as dates); others as stored.
            values << escaped(field ? tb::storedToText(*field, columnValue(rows.get(), i)) : columnText(rows.get(), i));
        }
        out() << values.join(QLatin1Char('\t')) << '\n';
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Must come before any catalogue lookup, and both create and dump make one.
    database::registerTableCatalogue();
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    try {
        const QString command = args.at(0);
        // list and dump need exactly one argument after the command; anything else, including an
        // unknown command, ends in usage and status 2.
        int result = 2;
        if (command == QLatin1String("create"))
            result = create(args.mid(1));
        else if (command == QLatin1String("list") && args.size() == 2)
            result = list(args.at(1));
        else if (command == QLatin1String("dump") && args.size() == 2)
            result = dump(args.at(1));
        else
            result = usage();
        out().flush();
        return result;
    } catch (const tb::Error& e) {
        // Regular output written so far goes out before the error text, so the message comes after
        // it; a tb::Error ends with status 1.
        out().flush();
        err() << e.message() << '\n';
        err().flush();
        return 1;
    }
}
