/*
 * Implements Table, a cursor over the single "data" table of one SQLite file described by a
 * catalogue TableDef, and the Private helpers that build its SQL, read rows ahead in pages and
 * judge whether what was read is still current. open resolves the file through a Database or a
 * path-like name, checks the file's table name and columns, settles the journal mode, then
 * setDefinition and selectIndex build the column lists and the key order that every seek, step and
 * find uses. Navigation keeps pages of rows while the WAL header or data stamp shows no write
 * since they were read. Edits go into a buffer; post and deleteRecord name the row by every stored
 * value, so a change by another program fails with StatusRowChanged. Public operations run inside
 * guarded, which adds the table name and file to errors and ends the read scope.
 */
#include "platform/tables/table.h"

#include "platform/tables/error.h"
#include "platform/tables/session.h"
#include "platform/tables/table_p.h"

#include "platform/paths/paths.h"
#include "platform/text/ascii.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <bit>

namespace tb {

using detail::Direction;
using detail::quoteIdentifier;
using Row = detail::Row;

namespace {

// A slash, a backslash or a ".dat" suffix in any case makes the name a file path rather than a
// catalogue name: "cust.DAT" and "data\\cust" are paths, "cust" is looked up in the catalogue.
bool looksLikePath(const QString& name)
{
    return name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
           || name.endsWith(QLatin1String(".dat"), Qt::CaseInsensitive);
}

// The SQLite storage classes (as bits 1 << SQLITE_INTEGER ...) a column of this kind may hold.
// NULL reads as the kind's empty value; a number in a floating-point column is fine either way.
int storageClasses(FieldKind kind)
{
    // The bits sit at SQLite's type codes, the same codes readRow shifts by: a Text column allows
    // 8 | 32 = 40, and a stored integer (code 1) tests 40 & 2 = 0, so the row counts as damaged.
    // The blob bit is never set, so binary data fails in every column.
    constexpr int integer = 1 << 1; // SQLITE_INTEGER
    constexpr int real = 1 << 2;    // SQLITE_FLOAT
    constexpr int text = 1 << 3;    // SQLITE_TEXT
    constexpr int null = 1 << 5;    // SQLITE_NULL
    switch (kind) {
    case FieldKind::Text:
        return text | null;
    case FieldKind::Float:
    case FieldKind::DateTime:
        return integer | real | null;
    case FieldKind::Int16:
    case FieldKind::Int32:
    case FieldKind::AutoInc:
    case FieldKind::Boolean:
    case FieldKind::Date:
    case FieldKind::Time:
        break;
    }
    // The whole-number kinds fall through to here, so a floating-point value stored in an Int32
    // column is reported as damaged.
    return integer | null;
}

// Gives the kind's name for failDamaged's message.
QString kindName(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Text:
        return QStringLiteral("text");
    case FieldKind::Int16:
    case FieldKind::Int32:
    case FieldKind::AutoInc:
        return QStringLiteral("whole-number");
    case FieldKind::Float:
        return QStringLiteral("floating-point");
    case FieldKind::Date:
        return QStringLiteral("date");
    case FieldKind::Time:
        return QStringLiteral("time");
    case FieldKind::DateTime:
        return QStringLiteral("date-time");
    case FieldKind::Boolean:
        return QStringLiteral("Boolean");
    }
    return {};
}

// Field names compare case-sensitively and in order, the table name through sameName;
// setDefinition uses the result to decide whether the Field objects can stay.
bool sameFields(const TableDef& a, const TableDef& b)
{
    if (!sameName(a.tableName, b.tableName) || a.fields.size() != b.fields.size())
        return false;
    for (qsizetype i = 0; i < a.fields.size(); ++i)
        if (a.fields.at(i).name != b.fields.at(i).name || a.fields.at(i).kind != b.fields.at(i).kind)
            return false;
    return true;
}

// Whether writing `value` over `old` would store nothing new: the same storage type and the
// same value (a floating-point value to the bit).
bool sameStored(const QVariant& value, const QVariant& old)
{
    // Different variant types count as a change: LongLong 1 against Double 1.0 is false, so post
    // writes that column.
    if (value.typeId() != old.typeId())
        return false;
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return true;
    case QMetaType::Double:
        // Compared bit for bit: 0.0 and -0.0 differ, and a NaN equals a NaN with the same bits.
        return std::bit_cast<quint64>(value.toDouble()) == std::bit_cast<quint64>(old.toDouble());
    case QMetaType::LongLong:
        return value.toLongLong() == old.toLongLong();
    case QMetaType::QString:
        return value.toString() == old.toString();
    case QMetaType::QByteArray:
        return value.toByteArray() == old.toByteArray();
    // Any other type counts as changed, so post writes it.
    default:
        return false;
    }
}

// Runs a public operation and gives its failures the table's name and file.
template <typename Impl, typename F> auto guarded(const Impl* d, F&& f) -> decltype(f())
{
    // Only tb::Error is caught; other exceptions pass through without context. The return type
    // follows the lambda's, so its result reaches the caller.
    try {
        return f();
    } catch (const Error& e) {
        // conn is null before open has succeeded.
        if (d->conn)
            d->conn->endReadScope(); // a failed call holds no file
        // withContext leaves an error that already names a table as it is, so nested guarded calls
        // keep the innermost context.
        throw d->withContext(e);
    }
}

} // namespace

namespace detail {

// Tries the cheap tests first: an unchanged WAL header, then a read scope that has not seen a
// change, then the data stamp. A matching stamp also records the current header, so the next call
// can stop at the first test; false tells the caller to read again.
bool stillCurrent(Connection& connection, std::optional<WalHeader>& wal, const DataStamp& stamp)
{
    // Read before asking the file, so that it goes with what the file then says.
    std::optional<WalHeader> now = connection.walHeader();
    // When either header is absent (no WAL header to compare), the scope and stamp decide.
    if (now && wal && *now == *wal)
        return true;
    if (connection.unchangedInScope(stamp))
        return true;
    if (connection.dataStamp() == stamp) {
        wal = now;
        return true;
    }
    return false;
}

// Turns a key into bytes for the find cache: each value gets a type letter, and text or binary
// data a length prefix, so ["ab","c"] and ["a","bc"] give different bytes. Numbers are copied in
// the machine's own byte order; every type not listed goes through toLongLong under 'i', so an int
// 5 and a LongLong 5 give the same bytes.
QByteArray keyBytes(const QVariantList& values)
{
    QByteArray bytes;
    for (const QVariant& value : values) {
        switch (value.typeId()) {
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            bytes += 'n';
            break;
        case QMetaType::Double: {
            const double number = value.toDouble();
            bytes += 'd';
            // The double's raw bytes, so 0.0 and -0.0 give different keys.
            bytes.append(reinterpret_cast<const char*>(&number), sizeof number);
            break;
        }
        case QMetaType::QByteArray: {
            const QByteArray blob = value.toByteArray();
            const qint64 size = blob.size();
            bytes += 'b';
            bytes.append(reinterpret_cast<const char*>(&size), sizeof size);
            bytes += blob;
            break;
        }
        case QMetaType::QString: {
            const QByteArray text = value.toString().toUtf8();
            const qint64 size = text.size();
            bytes += 't';
            bytes.append(reinterpret_cast<const char*>(&size), sizeof size);
            bytes += text;
            break;
        }
        default: {
            const qint64 number = value.toLongLong();
            bytes += 'i';
            bytes.append(reinterpret_cast<const char*>(&number), sizeof number);
            break;
        }
        }
    }
    return bytes;
}

} // namespace detail

// --- Private helpers ---------------------------------------------------------------------

void Table::Private::fail(int status, const QString& text) const
{
    // Always throws; the error carries the trimmed table name and the file currently open.
    throw Error(status, text, tableName.trimmed(), filePath);
}

Error Table::Private::withContext(const Error& e) const
{
    // An error that already names a table passes unchanged.
    if (!e.tableName().isEmpty())
        return e;
    // The error's own file name is kept when it has one; otherwise the table's file is used.
    return Error(e.status(), e.text(), tableName.trimmed(), e.fileName().isEmpty() ? filePath : e.fileName());
}

void Table::Private::requireActive() const
{
    if (!active)
        fail(StatusMisuse, QStringLiteral("Cannot perform this operation on a closed table"));
}

void Table::Private::requireWritable() const
{
    if (readOnly)
        fail(StatusReadOnly, QStringLiteral("Table is read-only"));
}

void Table::Private::requireIndex() const
{
    if (!index)
        fail(StatusMisuse, QStringLiteral("No index is selected"));
}

void Table::Private::setDefinition(const TableDef& definition)
{
    // Judged before def is replaced, against the old definition.
    const bool keepFields = def && sameFields(*def, definition);
    def = definition;
    storedPos.clear();
    storedFields.clear();
    storedColumns.clear();
    // storedPos maps a field to its place in the stored row, or -1; storedFields maps back. Fields
    // A (stored), B (not stored), C (stored) give storedPos [0, -1, 1] and storedFields [0, 2].
    for (qsizetype i = 0; i < def->fields.size(); ++i) {
        const FieldDef& f = def->fields.at(i);
        if (f.stored()) {
            storedPos << int(storedFields.size());
            storedFields << int(i);
            storedColumns << quoteIdentifier(f.name);
        } else {
            storedPos << -1;
        }
    }
    // rowid is always column 0 of a selected row; readRow depends on that.
    const QString rowColumns = (QStringList{QStringLiteral("rowid")} + storedColumns).join(QStringLiteral(", "));
    // Every table file holds its rows in a table named data.
    selectFrom = QStringLiteral("SELECT %1 FROM data").arg(rowColumns);
    QStringList parameters;
    for (qsizetype i = 0; i < storedColumns.size(); ++i)
        parameters << QStringLiteral("?%1").arg(i + 1);
    // The stored row comes back from the insert itself, as the file holds it.
    insertSql = QStringLiteral("INSERT INTO data (%1) VALUES (%2) RETURNING %3")
                    .arg(storedColumns.join(QStringLiteral(", ")), parameters.join(QStringLiteral(", ")), rowColumns);
    // storedTypes runs parallel to storedFields and is what readRow checks each column against.
    storedTypes.clear();
    emptyRow = Row();
    emptyRow.values.reserve(storedFields.size());
    for (int fieldIndex : std::as_const(storedFields)) {
        storedTypes << storageClasses(def->fields.at(fieldIndex).kind);
        // emptyRow is what insert puts in the buffer.
        emptyRow.values << emptyStored(def->fields.at(fieldIndex).kind);
    }
    // Cached statements hold the old column list, so they are dropped together with pages and kept
    // finds.
    dropStatements();

    // With the same fields the Field objects keep their identity, so pointers taken from fields()
    // still work; only their copy of the definition is refreshed.
    if (keepFields) {
        for (qsizetype i = 0; i < fields.size(); ++i)
            fields.at(i)->m_def = def->fields.at(i);
        return;
    }
    // Otherwise the Field objects are built again, one per field of the new definition.
    fieldObjects.clear();
    fields.clear();
    for (qsizetype i = 0; i < def->fields.size(); ++i) {
        fieldObjects.emplace_back(new Field(q, int(i), def->fields.at(i)));
        fields << fieldObjects.back().get();
    }
}

void Table::Private::selectIndex(const QString& name)
{
    // A blank name selects index 0 (which may not exist, leaving rowid order); a name of digits is
    // an index number; any other name is matched with sameName, the last match winning. An unknown
    // name fails before any member changes.
    const QString wanted = name.trimmed();
    const IndexDef* found = nullptr;
    if (wanted.isEmpty()) {
        found = def->index(0);
    } else {
        if (ascii::allDigits(wanted)) {
            found = def->index(wanted.toInt());
        } else {
            for (const IndexDef& candidate : def->indexes)
                if (sameName(candidate.name(), wanted))
                    found = &candidate;
        }
        if (!found)
            fail(StatusMisuse, QStringLiteral("Index not found: %1").arg(name));
    }

    detail::KeyOrder newOrder;
    QList<int> newKeyStored;
    bool rowidInKey = false;
    if (found) {
        for (const QString& fieldName : found->fields) {
            const FieldDef* f = def->field(fieldName);
            // The field's position follows from its address within the definition's field list.
            const int fieldIndex = f ? int(f - def->fields.constData()) : -1;
            // Every key field must be stored, since the key is read from the stored row.
            if (fieldIndex < 0 || storedPos.at(fieldIndex) < 0)
                fail(StatusMisuse,
                     QStringLiteral("Index %1 names a field that is not stored: %2").arg(found->name(), fieldName));
            newOrder.columns << quoteIdentifier(f->name);
            newOrder.nullable << isNullable(f->kind);
            newKeyStored << storedPos.at(fieldIndex);
            // When the key holds an AutoInc field, rowid is not appended as a final order column.
            rowidInKey = rowidInKey || f->kind == FieldKind::AutoInc;
        }
    }
    // keyColumns counts only the index's own columns; a column beyond them is the rowid
    // tie-breaker. Index (Name) gives columns [Name, rowid] and keyColumns 1.
    newOrder.keyColumns = int(newOrder.columns.size());
    if (!rowidInKey) {
        newOrder.columns << QStringLiteral("rowid");
        newOrder.nullable << false;
    }
    index = found;
    order = newOrder;
    keyStored = newKeyStored;
    keyFields.clear();
    if (found)
        for (const QString& fieldName : found->fields)
            keyFields << def->field(fieldName);
    // The statements of each index stay prepared; rows read ahead follow the old order.
    page = Page();
}

// A registered database is connected, which throws when its folder is missing, and its folder is
// used; otherwise the database name itself is taken as the folder and usedDatabase stays null.
QString Table::Private::resolveFolder(Database** usedDatabase) const
{
    *usedDatabase = session().findDatabase(databaseName);
    if (*usedDatabase) {
        (*usedDatabase)->connect();
        return (*usedDatabase)->folder();
    }
    return databaseName.trimmed();
}

Row Table::Private::readRow(const detail::Statement& statement) const
{
    Row r;
    // Column 0 is rowid; the stored values follow from column 1.
    r.rowid = statement.columnInt64(0);
    const int count = int(storedFields.size());
    r.values.reserve(count);
    for (int i = 0; i < count; ++i) {
        const int type = statement.columnType(i + 1);
        // The column's type code is shifted into a bit and tested against the field's mask: text
        // (code 3) in an Int32 column tests 8 against 2 | 32 and fails.
        if (!(storedTypes.at(i) & (1 << type)))
            failDamaged(statement, i + 1);
        r.values << statement.column(i + 1, type);
    }
    return r;
}

void Table::Private::failDamaged(const detail::Statement& statement, int column) const
{
    // Indexed by SQLite type code; entry 0 is unused.
    static const char* const typeNames[] = {"",     "a whole number", "a floating-point number",
                                            "text", "binary data",    "nothing"};
    const int type = statement.columnType(column);
    const FieldDef& f = def->fields.at(storedFields.at(column - 1));
    fail(StatusNotTableFile,
         QStringLiteral("Damaged row %1: field %2 holds %3, which a %4 field cannot hold")
             .arg(statement.columnInt64(0))
             .arg(f.name, QString::fromLatin1(type >= 1 && type <= 5 ? typeNames[type] : "?"), kindName(f.kind)));
}

detail::Prepared& Table::Private::statementFor(Sql kind, Direction direction, bool inclusive,
                                               const QVariantList& values)
{
    // Keys have at most a few dozen parts; the NULL pattern fits the high bits.
    if (values.size() > 48)
        fail(StatusMisuse, QStringLiteral("Too many key values"));
    quint64 key = quint64(kind) | (direction == Direction::Forward ? 4u : 0u) | (inclusive ? 8u : 0u)
                  | (quint64(values.size()) << 4);
    for (qsizetype i = 0; i < values.size(); ++i)
        if (values.at(i).isNull())
            key |= quint64(1) << (i + 12);
    // Each index keeps its own statements (-1 when there is none), so switching back to an index
    // reuses them.
    QHash<quint64, std::shared_ptr<detail::Prepared>>& forIndex = prepared[index ? index->number : -1];
    auto found = forIndex.constFind(key);
    if (found != forIndex.constEnd())
        return **found;
    QString sql;
    switch (kind) {
    case Sql::Seek:
        // The limit is parameter columns + 1, where fetch and fetchOne bind it.
        sql = detail::seekSql(selectFrom, order, values, direction, inclusive, int(order.columns.size()) + 1);
        break;
    case Sql::Equal:
        sql = detail::equalSql(selectFrom, order, values);
        break;
    case Sql::Ends:
        // Ends reads the first row in the given direction of the current order.
        sql = detail::orderedSql(selectFrom, order, direction) + QStringLiteral(" LIMIT 1");
        break;
    case Sql::ByRowid:
        sql = selectFrom + QStringLiteral(" WHERE rowid = ?1");
        break;
    }
    // Prepared once for each shape and kept until dropStatements.
    auto statement = std::make_shared<detail::Prepared>(*conn, sql);
    forIndex.insert(key, statement);
    return *statement;
}

std::vector<Row> Table::Private::fetch(detail::Prepared& prepared, const QVariantList& values, int limit, Page* page)
{
    // Read before the read transaction, so a write in between makes the rows look stale rather
    // than current.
    lastReadWal = conn->walHeader(); // before the read transaction: never newer than the rows
    // Joins the bounded read scope or begins one, so consecutive reads share a read transaction.
    conn->readScope();
    detail::Statement statement = prepared.use();
    for (qsizetype i = 0; i < values.size(); ++i)
        statement.bind(int(i) + 1, values.at(i));
    // The limit goes after the key values.
    statement.bind(int(order.columns.size()) + 1, limit);
    std::vector<Row> rows;
    bool ranOut = true;
    while (statement.step()) {
        // Taken only at the first row, inside the read transaction that rows come from.
        if (page && rows.empty())
            page->stamp = conn->dataStamp(); // in the read transaction the rows come from
        Row r;
        try {
            r = readRow(statement);
        } catch (const Error&) {
            // A damaged first row, or any damaged row outside a page read, is reported; later ones
            // cut the page short and mark it incomplete, so stepping there reads again and reports
            // it.
            if (!page || rows.empty())
                throw;
            // Served rows stop short of a damaged one; reading on from there reports it.
            ranOut = false;
            break;
        }
        // The first row past the range is still stored, so step sees it and stops; the page is
        // then complete.
        const bool outside = page && ranged && !inRange(r);
        rows.push_back(std::move(r));
        if (outside)
            break; // the last row the range can use: nothing after it counts
        if (int(rows.size()) >= limit) {
            ranOut = false;
            break;
        }
    }
    // Complete means nothing lies beyond the page: the statement ran dry before the limit (5 rows
    // for a limit of 8) or the last row left the range.
    if (page)
        page->complete = ranOut || (ranged && !rows.empty() && !inRange(rows.back()));
    return rows;
}

std::optional<Row> Table::Private::fetchOne(detail::Prepared& prepared, const QVariantList& values)
{
    lastReadWal = conn->walHeader(); // before the read transaction: never newer than the row
    conn->readScope();
    detail::Statement statement = prepared.use();
    for (qsizetype i = 0; i < values.size(); ++i)
        statement.bind(int(i) + 1, values.at(i));
    statement.bind(int(order.columns.size()) + 1, 1); // the limit, where the statement has one
    // No row gives nullopt.
    if (!statement.step())
        return std::nullopt;
    return readRow(statement);
}

std::optional<Row> Table::Private::fetchByRowid(qint64 rowid)
{
    // By rowid takes no key values, so one statement serves every rowid.
    return fetchOne(statementFor(Sql::ByRowid, Direction::Forward, false, {}), {rowid});
}

std::optional<Row> Table::Private::seek(const QVariantList& values, Direction direction, bool inclusive)
{
    return fetchOne(statementFor(Sql::Seek, direction, inclusive, values), values);
}

void Table::Private::dropStatements()
{
    // Resets every cache that depends on the statements or on what was read.
    prepared.clear();
    deleteStatement.reset();
    updateStatements.clear();
    page = Page();
    foundRows.clear();
}

std::optional<Row> Table::Private::endRow(Direction direction)
{
    // Forward uses the low bound and backward the high one, inclusive; a row beyond the opposite
    // bound means the range holds nothing.
    const QVariantList& bound = direction == Direction::Forward ? low : high;
    std::optional<Row> r = (ranged && !bound.isEmpty()) ? seek(bound, direction, true)
                                                        : fetchOne(statementFor(Sql::Ends, direction, false, {}), {});
    if (r && !inRange(*r))
        return std::nullopt;
    return r;
}

// Key values in index order, read from the stored row; empty when no index is selected.
QVariantList Table::Private::keyOf(const Row& r) const
{
    QVariantList key;
    key.reserve(keyStored.size());
    for (int pos : keyStored)
        key << r.values.at(pos);
    return key;
}

// Only the common prefix is compared, so a shorter value list matches any row that starts with it
// and gives 0.
int Table::Private::compareKey(const Row& r, const QVariantList& values) const
{
    const qsizetype count = std::min(keyStored.size(), values.size());
    for (qsizetype i = 0; i < count; ++i)
        if (const int c = detail::compareStored(r.values.at(keyStored.at(i)), values.at(i)); c != 0)
            return c;
    return 0;
}

// The key plus rowid when rowid is an order column; seeking after it resumes strictly behind this
// row even among equal keys.
QVariantList Table::Private::positionOf(const Row& r) const
{
    QVariantList position = keyOf(r);
    if (order.columns.size() > order.keyColumns)
        position << r.rowid;
    return position;
}

// Gives -1 below the low bound, 1 above the high bound, 0 inside; an empty bound leaves that side
// open.
int Table::Private::rangeSide(const QVariantList& key) const
{
    if (!ranged)
        return 0;
    if (!low.isEmpty() && detail::comparePrefix(key, low) < 0)
        return -1;
    if (!high.isEmpty() && detail::comparePrefix(key, high) > 0)
        return 1;
    return 0;
}

void Table::Private::clearRange()
{
    // Cleared along with the range bounds.
    page.valid = false; // a page may have stopped at the range's end
    atFirst = false;
    ranged = false;
    low.clear();
    high.clear();
}

// Fewer values than key fields select a group by the leading fields; more fail. Each value is
// converted by the matching key field.
QVariantList Table::Private::toKeyValues(const QVariantList& given) const
{
    requireIndex();
    if (given.size() > index->fields.size())
        fail(StatusMisuse, QStringLiteral("Too many key values for index %1").arg(index->name()));
    QVariantList result;
    result.reserve(given.size());
    for (qsizetype i = 0; i < given.size(); ++i)
        result << toStored(*keyFields.at(i), given.at(i));
    return result;
}

// A duplicate key is reported with the table's own message; other errors pass unchanged.
bool Table::Private::runWrite(detail::Statement& statement) const
{
    try {
        return statement.step();
    } catch (const Error& e) {
        if (e.status() == StatusDuplicateKey)
            fail(StatusDuplicateKey, QStringLiteral("Duplicate key: %1").arg(e.text()));
        throw;
    }
}

// changed holds one byte per stored column and keys the cache of update statements.
detail::Prepared& Table::Private::updateStatementFor(const QByteArray& changed)
{
    auto found = updateStatements.constFind(changed);
    if (found != updateStatements.constEnd())
        return **found;
    // A table edited in ever new ways keeps only the latest few.
    if (updateStatements.size() >= 16)
        updateStatements.clear();
    const int count = int(storedFields.size());
    QStringList assignments;
    // Parameters: 1..count for new values (only changed ones appear), count + 1 for rowid, count +
    // 2 onward for old values, compared with IS so NULL matches NULL. With 3 columns and the
    // second changed: SET b = ?2 WHERE rowid = ?4 AND a IS ?5 AND b IS ?6 AND c IS ?7.
    QStringList checks{QStringLiteral("rowid = ?%1").arg(count + 1)};
    for (int i = 0; i < count; ++i) {
        if (changed.at(i))
            assignments << QStringLiteral("%1 = ?%2").arg(storedColumns.at(i)).arg(i + 1);
        checks << QStringLiteral("%1 IS ?%2").arg(storedColumns.at(i)).arg(count + 2 + i);
    }
    // The stored row comes back from the update itself, as the file holds it after the commit:
    // reading it again would cost another read transaction.
    const QString rowColumns = (QStringList{QStringLiteral("rowid")} + storedColumns).join(QStringLiteral(", "));
    auto statement = std::make_shared<detail::Prepared>(
        *conn, QStringLiteral("UPDATE data SET %1 WHERE %2 RETURNING %3")
                   .arg(assignments.join(QStringLiteral(", ")), checks.join(QStringLiteral(" AND ")), rowColumns));
    updateStatements.insert(changed, statement);
    return *statement;
}

void Table::Private::setRow(Row r, bool atBof, bool atEof)
{
    row = std::move(r);
    hasRow = true;
    bof = atBof;
    eof = atEof;
    // The header read before this row's read; positionCurrent compares against it.
    rowWal = lastReadWal;
    atFirst = false;
    // Lookup values depend on the row, so they go with it.
    lookupCache.clear();
}

void Table::Private::setNoRow()
{
    row = Row();
    hasRow = false;
    // Without a row the cursor is at both ends.
    bof = true;
    eof = true;
    rowWal = lastReadWal;
    atFirst = false;
    lookupCache.clear();
}

// Needs a non-empty page; its first row becomes current, so next starts at 1 and step continues
// from the page.
void Table::Private::standOnPageStart(Page&& fresh, bool atBof)
{
    fresh.direction = Direction::Forward;
    fresh.valid = true;
    fresh.next = 1;
    fresh.after = fresh.rows.front().rowid;
    setRow(fresh.rows.front(), atBof, false);
    page = std::move(fresh);
}

bool Table::Private::positionCurrent() const
{
    // No remembered header, or no connection, counts as not current, so callers read again.
    return rowWal && conn && conn->walHeader() == rowWal;
}

void Table::Private::moveToFirst()
{
    // With a low bound a page of 8 rows from it is read.
    if (ranged && !low.isEmpty()) {
        // A range is mostly walked, and short: the rows after its first come along as the page.
        Page fresh;
        fresh.wal = conn->walHeader(); // before the rows' read transaction: never newer than they are
        fresh.rows = fetch(statementFor(Sql::Seek, Direction::Forward, true, low), low, 8, &fresh);
        // A first row outside the range means the range is empty.
        if (fresh.rows.empty() || !inRange(fresh.rows.front())) {
            setNoRow();
        } else {
            standOnPageStart(std::move(fresh), true);
        }
    } else if (auto r = firstRow()) {
        setRow(*r, true, false);
    } else {
        setNoRow();
    }
    // Set after setRow/setNoRow, which clear it, so first() and isEmpty can skip a read.
    atFirst = true;
}

void Table::Private::moveToLast()
{
    if (auto r = lastRow())
        setRow(*r, false, true);
    else
        setNoRow();
}

bool Table::Private::step(Direction direction)
{
    const bool forward = direction == Direction::Forward;
    bool& atEnd = forward ? eof : bof;
    bool& atStart = forward ? bof : eof;
    // Without a current row there is no place to step from.
    if (!hasRow) {
        atEnd = true;
        return false;
    }
    const Row* found = nullptr;
    // The page continues only when it was read in this direction, right after the current row.
    const bool continuing = page.valid && page.direction == direction && page.after == row.rowid;
    // A page with rows left, or a complete one, serves the step when the file is unchanged; a
    // complete page with no rows left ends the walk without reading.
    if (continuing && (page.next < page.rows.size() || page.complete) && pageCurrent()) {
        if (page.next < page.rows.size())
            found = &page.rows.at(page.next++);
    } else {
        // A short page after a jump (a find is often followed by a few steps), full ones on a walk
        // that used its page up; short again when a change made the page stale, so that a walk
        // that writes as it goes does not read a long page again at each step.
        const bool usedUp = continuing && page.next >= page.rows.size();
        // A used-up page reads 64 rows; a first step, a stale page or a new direction reads 8.
        const int size = usedUp ? 64 : 8;
        const QVariantList position = positionOf(row);
        Page fresh;
        fresh.wal = conn->walHeader(); // before the rows' read transaction: never newer than they are
        // Exclusive seek from the current row's position, so it is not returned again.
        fresh.rows = fetch(statementFor(Sql::Seek, direction, false, position), position, size, &fresh);
        fresh.direction = direction;
        fresh.valid = true;
        page = std::move(fresh);
        if (!page.rows.empty())
            found = &page.rows.at(page.next++);
    }
    // A row outside the range counts as the end.
    if (found && inRange(*found)) {
        page.after = found->rowid;
        setRow(*found, false, false);
        return true;
    }
    // Keeps the page tied to the current row, so stepping again at the end is served by a complete
    // page.
    page.after = row.rowid;
    atEnd = true;
    // Having a row means the cursor is not at the other end.
    atStart = false;
    return false;
}

std::optional<bool> Table::Private::findPaged(const QVariantList& values, int size)
{
    // The first row at or after the key, read with a page of the rows after it.
    Page fresh;
    fresh.wal = conn->walHeader(); // before the rows' read transaction: never newer than they are
    try {
        // Inclusive seek, so the first matching row is included.
        fresh.rows = fetch(statementFor(Sql::Seek, Direction::Forward, true, values), values, size, &fresh);
    } catch (const Error& e) {
        if (e.status() != StatusNotTableFile)
            throw;
        // nullopt sends the caller to the plain find.
        return std::nullopt; // a damaged row: whether it matters is the plain find's to say
    }
    // The first row must match the whole given key prefix.
    if (fresh.rows.empty() || detail::comparePrefix(keyOf(fresh.rows.front()), values) != 0)
        return false;
    standOnPageStart(std::move(fresh), false);
    return true;
}

bool Table::Private::pageCurrent()
{
    return detail::stillCurrent(*conn, page.wal, page.stamp);
}

std::optional<bool> Table::Private::findInPage(const QVariantList& values, bool& forward)
{
    // Only a key after the current row's can lie in the forward page.
    forward = hasRow && compareKey(row, values) < 0;
    // The page holds the rows that follow the current one: a key after the current row's is
    // among them, or after them, or nowhere when the page reaches the end.
    if (!forward || !page.valid || page.direction != Direction::Forward || page.after != row.rowid)
        return std::nullopt;
    size_t at = page.next;
    // Rows with smaller keys are skipped.
    while (at < page.rows.size() && compareKey(page.rows[at], values) < 0)
        ++at;
    // Running off an incomplete page, or a stale page, leaves the answer open.
    if ((at == page.rows.size() && !page.complete) || !pageCurrent())
        return std::nullopt;
    // A complete page that ran out, or a larger key, proves there is no match.
    if (at == page.rows.size() || compareKey(page.rows[at], values) != 0)
        return false;
    // The page continues after the found row.
    page.next = at + 1;
    page.after = page.rows[at].rowid;
    setRow(page.rows[at], false, false);
    return true;
}

bool Table::Private::findKept(const QVariantList& values, bool walking)
{
    // Finds that walk forward read a page of the rows that follow, which serves the next ones.
    if (walking)
        if (const std::optional<bool> found = findPaged(values, 64))
            return *found;
    // Kept by index: the same values name other rows on another index.
    const bool keeping = foundRows.worthKeeping();
    QByteArray key;
    if (keeping) {
        key = QByteArray::number(index ? index->number : -1) + ':' + detail::keyBytes(values);
        if (const std::optional<Row>* kept = foundRows.find(*conn, key)) {
            // A kept nullopt records that nothing matched.
            if (!*kept)
                return false;
            setRow(**kept, false, false);
            return true;
        }
        // Called before the read whose result is kept.
        foundRows.beforeRead(*conn);
    }
    // A part of the key names a group of rows, which callers then step through: the rows after
    // the first come along.
    if (values.size() < index->fields.size()) {
        if (const std::optional<bool> found = findPaged(values, 4)) {
            if (keeping)
                foundRows.keep(key, *found ? std::optional<Row>(row) : std::nullopt);
            return *found;
        }
    }
    // A full key is looked up alone.
    std::optional<Row> r = fetchOne(statementFor(Sql::Equal, Direction::Forward, false, values), values);
    if (keeping)
        foundRows.keep(key, r);
    if (!r)
        return false;
    setRow(std::move(*r), false, false);
    return true;
}

void Table::Private::moveAfterGone(const Row& gone)
{
    // Exclusive seek from the row's position finds the row now after it; when none is in range the
    // cursor goes to the last row, or to no row.
    if (auto following = seek(positionOf(gone), Direction::Forward, false); following && inRange(*following))
        setRow(*following, false, false);
    else
        moveToLast();
}

void Table::Private::discardPending()
{
    // Cancelling an insert restores the cursor saved by insert().
    if (state == State::Insert) {
        row = savedRow;
        hasRow = savedHasRow;
        eof = savedEof;
        bof = savedBof;
    }
    if (editing()) {
        lookupCache.clear();
        setState(State::Browse);
    }
    // The buffer is emptied in every state.
    buffer = Row();
}

void Table::Private::setState(State newState)
{
    // stateChanged is only emitted on a real change.
    if (state == newState)
        return;
    state = newState;
    emit q->stateChanged();
}

const Row* Table::Private::shownRow() const
{
    // While editing, field reads see the buffer.
    if (editing())
        return &buffer;
    return hasRow ? &row : nullptr;
}

QVariant Table::Private::storedValue(int fieldIndex) const
{
    const Row* r = shownRow();
    const int pos = storedPos.at(fieldIndex);
    // No row, or a field that is not stored, gives a null QVariant.
    if (!r || pos < 0)
        return {};
    return r->values.at(pos);
}

const QVariant* Table::Private::storedAt(int fieldIndex) const
{
    requireActive();
    const Row* r = shownRow();
    const int pos = storedPos.at(fieldIndex);
    return r && pos >= 0 ? &r->values.at(pos) : nullptr;
}

QVariant Table::Private::logicalValue(int fieldIndex)
{
    requireActive();
    const FieldDef& f = def->fields.at(fieldIndex);
    // Lookup values are cached per field until the row or buffer changes.
    if (f.lookup) {
        const Row* r = shownRow();
        if (!r)
            return fromStored(f, {});
        auto cached = lookupCache.constFind(fieldIndex);
        if (cached != lookupCache.constEnd())
            return *cached;
        const QVariant value = lookupValue(fieldIndex, *r);
        lookupCache.insert(fieldIndex, value);
        return value;
    }
    return fromStored(f, storedValue(fieldIndex));
}

void Table::Private::writeValue(int fieldIndex, const QVariant& value)
{
    requireActive();
    const FieldDef& f = def->fields.at(fieldIndex);
    if (!editing())
        fail(StatusMisuse, QStringLiteral("Table is not in edit or insert mode (field %1)").arg(f.name));
    if (storedPos.at(fieldIndex) < 0)
        fail(StatusMisuse, QStringLiteral("Field %1 cannot be modified").arg(f.name));
    if (f.readOnly)
        fail(StatusMisuse, QStringLiteral("Field %1 is read-only").arg(f.name));
    // Stored as the field's stored form.
    buffer.values[storedPos.at(fieldIndex)] = toStored(f, value);
    // A lookup may depend on the field just written.
    lookupCache.clear();
}

QVariantList Table::Private::logicalValues(const Row& r)
{
    QVariantList values;
    // One value per field in definition order; lookups here skip the cache.
    for (qsizetype i = 0; i < def->fields.size(); ++i) {
        const FieldDef& f = def->fields.at(i);
        if (f.lookup)
            values << lookupValue(int(i), r);
        else if (storedPos.at(i) >= 0)
            values << fromStored(f, r.values.at(storedPos.at(i)));
        else
            values << fromStored(f, {});
    }
    return values;
}

// --- Table -------------------------------------------------------------------------------

Table::Table(QObject* parent) : DataSet(parent), d(std::make_unique<Private>(this))
{
    // Registered with the session, whose closeAllTables walks this list.
    session().m_tables.append(this);
}

Table::Table(const QString& databaseName, const QString& tableName, QObject* parent) : Table(parent)
{
    setDatabaseName(databaseName);
    setTableName(tableName);
}

Table::~Table()
{
    // close errors are swallowed, so the table always leaves the session's list.
    try {
        close();
    } catch (...) {
    }
    session().m_tables.removeOne(this);
}

QString Table::databaseName() const
{
    return d->databaseName;
}

void Table::setDatabaseName(const QString& name)
{
    // Setting the same name while open is allowed.
    if (d->active && name != d->databaseName)
        d->fail(StatusMisuse, QStringLiteral("Cannot change the database of an open table"));
    d->databaseName = name;
}

QString Table::tableName() const
{
    return d->tableName;
}

void Table::setTableName(const QString& name)
{
    if (d->active && name != d->tableName)
        d->fail(StatusMisuse, QStringLiteral("Cannot change the name of an open table"));
    d->tableName = name;
    // A catalogue name loads the definition at once, so fields() exist before open; a path gets
    // its definition at open, from the file.
    if (!looksLikePath(name))
        if (const TableDef* known = catalogue().find(name))
            d->setDefinition(*known);
}

bool Table::readOnly() const
{
    return d->readOnly;
}

void Table::setReadOnly(bool readOnly)
{
    // Turning read-only drops a pending edit; turning it off only sets the flag.
    if (readOnly && d->active)
        d->discardPending();
    d->readOnly = readOnly;
}

QString Table::indexName() const
{
    return d->indexName;
}

void Table::setIndexName(const QString& name)
{
    guarded(d.get(), [&] {
        // While closed the name is only kept; open checks it.
        if (!d->active) {
            d->indexName = name;
            return;
        }
        d->discardPending();
        d->selectIndex(name); // throws before anything changes when unknown
        d->indexName = name;
        d->clearRange();
        // The same row stays current; its place in the new order is taken from it. Unless the
        // file changed since it was read, it is what it was.
        if (d->hasRow) {
            // The row is as read; only its end flags and lookups change.
            if (d->positionCurrent()) {
                d->bof = false;
                d->eof = false;
                d->lookupCache.clear();
            } else if (auto r = d->fetchByRowid(d->row.rowid)) {
                d->setRow(*r, false, false);
            } else {
                d->moveAfterGone(d->row);
            }
        }
        emit rowsChanged();
        emit currentChanged();
    });
}

const void* Table::owner() const
{
    // Unless set, the owner is the QObject parent.
    return d->ownerSet ? d->owner : static_cast<const void*>(parent());
}

void Table::setOwner(const void* owner)
{
    d->owner = owner;
    d->ownerSet = true;
}

void Table::setBeforePost(std::function<void(Table&)> handler)
{
    d->beforePost = std::move(handler);
}

const TableDef* Table::definition() const
{
    // The definition can exist before open.
    return d->def ? &*d->def : nullptr;
}

QString Table::fileName() const
{
    return d->active ? d->filePath : QString();
}

Database* Table::database() const
{
    return d->active ? d->database : nullptr;
}

void Table::useIndex(int number)
{
    const IndexDef* index = currentIndex();
    // The number goes through setIndexName as digits, which selectIndex reads as an index number.
    if (!index || index->number != number)
        setIndexName(QString::number(number));
}

const IndexDef* Table::currentIndex() const
{
    return d->active ? d->index : nullptr;
}

bool Table::active() const
{
    return d->active;
}

void Table::open()
{
    if (d->active)
        return;
    guarded(d.get(), [&] {
        const QString name = d->tableName.trimmed();
        if (name.isEmpty())
            d->fail(StatusMisuse, QStringLiteral("No table name is set"));
        // Opening a table makes the session active again.
        session().open();

        Database* usedDatabase = nullptr;
        const QString folder = d->resolveFolder(&usedDatabase);
        const TableDef* catalogued = nullptr;
        QString path;
        if (looksLikePath(name)) {
            const QString given = paths::fromWindows(name);
            if (QDir::isAbsolutePath(given)) {
                path = given;
            } else {
                if (folder.isEmpty())
                    d->fail(StatusMisuse, QStringLiteral("No database folder for table %1").arg(name));
                // A relative path is taken within the database folder.
                path = paths::withTrailingSlash(folder) + given;
            }
        } else {
            catalogued = catalogue().find(name);
            if (!catalogued)
                d->fail(StatusMisuse, QStringLiteral("Unknown table %1").arg(name));
            if (folder.isEmpty())
                d->fail(StatusMisuse, QStringLiteral("No database folder for table %1").arg(name));
            path = paths::withTrailingSlash(folder) + catalogued->fileName;
        }

        // The resolved path is opened and reported once the file exists; the folder and file
        // checks report the path as given.
        const QString resolved = paths::resolve(path);
        const QFileInfo info(resolved);
        if (!paths::dirExists(info.path()))
            throw Error(StatusFolderMissing, QStringLiteral("Folder not found: %1").arg(info.path()), name, path);
        if (!info.isFile())
            throw Error(StatusFileMissing, QStringLiteral("File not found"), name, path);

        // Tables without a registered database use Shared.
        const FolderUse use = usedDatabase ? usedDatabase->folderUse() : FolderUse::Shared;
        auto connection = detail::Connection::open(resolved, name, use);
        // The file's own table name must match the catalogue entry.
        if (catalogued && !sameName(connection->metaTableName(), catalogued->tableName))
            throw Error(StatusNotTableFile,
                        QStringLiteral("Not a table file of %1: the file holds table %2")
                            .arg(catalogued->tableName, connection->metaTableName().trimmed()),
                        name, resolved);
        const TableDef* definition = catalogued;
        if (!definition) {
            // A table opened by path takes its definition from the table the file names.
            definition = catalogue().find(connection->metaTableName());
            if (!definition)
                throw Error(StatusNotTableFile,
                            QStringLiteral("Table %1 of the file is not known").arg(connection->metaTableName()), name,
                            resolved);
        }
        // Every stored field needs a column of that name, compared with sameName; extra columns
        // are allowed.
        for (const FieldDef& f : definition->fields) {
            if (!f.stored())
                continue;
            bool present = false;
            for (const QString& column : connection->columns())
                present = present || sameName(column, f.name);
            if (!present)
                throw Error(StatusNotTableFile, QStringLiteral("Not a table file: column %1 is missing").arg(f.name),
                            name, resolved);
        }

        // A read-only table leaves the file's journal mode as it is.
        if (!d->readOnly)
            connection->settleJournalMode();
        // Definition and index are built before the connection is stored; an unknown index throws
        // here and the local connection is released.
        d->setDefinition(*definition);
        d->selectIndex(d->indexName);
        d->conn = std::move(connection);
        d->filePath = resolved;
        d->database = usedDatabase;
        d->folderUse = use;
        d->active = true;
        d->clearRange();
        d->buffer = Row();
        // Set directly; stateChanged is emitted once the open has succeeded.
        d->state = State::Browse;
        try {
            d->moveToFirst();
        } catch (...) {
            // A failed first read leaves the table closed and inactive.
            d->active = false;
            d->state = State::Inactive;
            d->dropStatements();
            d->conn.reset();
            throw;
        }
    });
    // Signals follow only a successful open, since guarded rethrows.
    emit stateChanged();
    emit opened();
    emit rowsChanged();
    emit currentChanged();
}

void Table::close()
{
    if (!d->active)
        return;
    // A pending edit is discarded, not posted.
    d->discardPending();
    d->active = false;
    d->state = State::Inactive;
    d->setNoRow();
    d->lastReadWal.reset();
    d->rowWal.reset();
    d->clearRange();
    d->releaseLookups();
    d->dropStatements();
    // The read scope ends before the connection is released, so the file is no longer held.
    d->conn->endReadScope();
    d->conn.reset();
    d->database = nullptr;
    emit stateChanged();
    emit closed();
    emit rowsChanged();
}

void Table::refresh()
{
    guarded(d.get(), [&] {
        d->requireActive();
        d->discardPending();
        if (!d->hasRow) {
            // With no row the cursor goes to the first row, within the range.
            d->moveToFirst();
        } else if (d->positionCurrent()) {
            d->lookupCache.clear(); // nobody wrote the file: the row is as it was read
        } else if (auto r = d->fetchByRowid(d->row.rowid); r && d->inRange(*r)) {
            // The re-read row keeps its end flags.
            d->setRow(*r, d->bof, d->eof);
        } else {
            d->moveAfterGone(d->row);
        }
    });
    emit rowsChanged();
    emit currentChanged();
}

Table::State Table::state() const
{
    return d->state;
}

void Table::first()
{
    guarded(d.get(), [&] {
        d->requireActive();
        d->discardPending();
        // After moveToFirst with an unchanged file the cursor is already on the first row.
        if (d->atFirst && d->positionCurrent()) {
            // Already there, and nobody wrote the file since (the usual setRange(), first()).
            d->bof = true;
            // eof is set only when there is no row at all.
            d->eof = !d->hasRow;
            d->lookupCache.clear();
            return;
        }
        d->moveToFirst();
    });
    emit currentChanged();
}

void Table::last()
{
    guarded(d.get(), [&] {
        d->requireActive();
        d->discardPending();
        d->moveToLast();
    });
    emit currentChanged();
}

void Table::next()
{
    const bool moved = guarded(d.get(), [&] {
        d->requireActive();
        d->discardPending();
        return d->step(Direction::Forward);
    });
    if (moved)
        emit currentChanged();
}

void Table::prior()
{
    const bool moved = guarded(d.get(), [&] {
        d->requireActive();
        d->discardPending();
        return d->step(Direction::Backward);
    });
    if (moved)
        emit currentChanged();
}

bool Table::eof() const
{
    return d->eof;
}

bool Table::bof() const
{
    return d->bof;
}

bool Table::isEmpty()
{
    return guarded(d.get(), [&] {
        d->requireActive();
        if (d->atFirst && d->positionCurrent())
            return !d->hasRow;
        // firstRow reads without moving the cursor.
        return !d->firstRow().has_value();
    });
}

bool Table::findKey(const QVariantList& key)
{
    const bool found = guarded(d.get(), [&] {
        d->requireActive();
        d->discardPending();
        const QVariantList values = d->toKeyValues(key);
        if (!d->ranged) {
            bool forward = false;
            const std::optional<bool> served = d->findInPage(values, forward);
            // After a page read for a find, the next find judges it: when served the threshold
            // returns to kFindsBeforePage; otherwise it doubles, up to kMostFindsBeforePage.
            if (d->pageReadForFind) {
                d->pageReadForFind = false;
                d->findsBeforePage = served ? Private::kFindsBeforePage
                                            : std::min(2 * d->findsBeforePage, Private::kMostFindsBeforePage);
            }
            // Consecutive forward finds are counted; any other find resets the count.
            d->forwardFinds = forward ? d->forwardFinds + 1 : 0;
            if (served)
                return *served;
            // Enough forward finds in a row make the next read fetch a page.
            const bool walking = d->forwardFinds >= d->findsBeforePage;
            d->pageReadForFind = walking;
            return d->findKept(values, walking);
        }
        // With a range, one equal lookup is checked against the range.
        std::optional<Row> r =
            d->fetchOne(d->statementFor(Private::Sql::Equal, Direction::Forward, false, values), values);
        // Sought values before the range can still match the range's first row, so it is tried.
        if (r && d->rangeSide(d->keyOf(*r)) < 0) {
            // The first match lies before the range; the range's first row may still match.
            r = d->seek(d->low, Direction::Forward, true);
            if (r && detail::comparePrefix(d->keyOf(*r), values) != 0)
                r.reset();
        }
        // A miss leaves the cursor where it was.
        if (!r || !d->inRange(*r))
            return false;
        d->setRow(std::move(*r), false, false);
        return true;
    });
    if (found)
        emit currentChanged();
    return found;
}

void Table::findNearest(const QVariantList& key)
{
    guarded(d.get(), [&] {
        d->requireActive();
        d->discardPending();
        const QVariantList values = d->toKeyValues(key);
        // A key before the range moves to the range's first row; no row at or after the key moves
        // to the last row.
        std::optional<Row> r = d->seek(values, Direction::Forward, true);
        if (r && d->rangeSide(d->keyOf(*r)) < 0)
            r = d->seek(d->low, Direction::Forward, true);
        if (r && d->inRange(*r))
            d->setRow(std::move(*r), false, false);
        else
            d->moveToLast();
    });
    emit currentChanged();
}

void Table::setRange(const QVariantList& low, const QVariantList& high)
{
    guarded(d.get(), [&] {
        d->requireActive();
        d->discardPending();
        // Both bounds are converted before either is stored, so a bad high bound leaves the old
        // range.
        const QVariantList lowValues = d->toKeyValues(low);
        const QVariantList highValues = d->toKeyValues(high);
        d->low = lowValues;
        d->high = highValues;
        d->ranged = true;
        // The old page may run past the new range.
        d->page.valid = false;
        d->moveToFirst();
    });
    emit rowsChanged();
    emit currentChanged();
}

void Table::cancelRange()
{
    guarded(d.get(), [&] {
        d->requireActive();
        d->discardPending();
        d->clearRange();
        // The current row stays; only the end flags are reset.
        if (d->hasRow) {
            d->bof = false;
            d->eof = false;
        } else if (auto r = d->firstRow()) {
            d->setRow(*r, true, false);
        }
    });
    emit rowsChanged();
    emit currentChanged();
}

bool Table::hasRange() const
{
    return d->ranged;
}

Bookmark Table::bookmark() const
{
    return guarded(d.get(), [&] {
        d->requireActive();
        Bookmark mark;
        if (!d->hasRow)
            return mark;
        // Keeps rowid, key and index number, so the place can be found after the row is deleted.
        mark.recordId = d->row.rowid;
        mark.key = d->keyOf(d->row);
        mark.indexNumber = d->index ? d->index->number : -1;
        mark.valid = true;
        return mark;
    });
}

void Table::gotoBookmark(const Bookmark& mark)
{
    guarded(d.get(), [&] {
        d->requireActive();
        if (!mark.valid)
            d->fail(StatusMisuse, QStringLiteral("Invalid bookmark"));
        d->discardPending();
        // The row itself, when still there and in range.
        if (auto r = d->fetchByRowid(mark.recordId); r && d->inRange(*r)) {
            d->setRow(*r, false, false);
            return;
        }
        const int currentNumber = d->index ? d->index->number : -1;
        // Finding the following row needs the same index and a key of the same length.
        if (currentNumber != mark.indexNumber || mark.key.size() != d->keyStored.size())
            d->fail(StatusMisuse,
                    QStringLiteral("The bookmarked row is gone and the bookmark belongs to another index"));
        // Stand-in row with the saved key, to find the row that now follows that place.
        Row gone;
        gone.rowid = mark.recordId;
        // Other values stay null; positionOf reads only key values and rowid.
        gone.values.resize(d->storedFields.size());
        for (qsizetype i = 0; i < d->keyStored.size(); ++i)
            gone.values[d->keyStored.at(i)] = mark.key.at(i);
        d->moveAfterGone(gone);
    });
    emit currentChanged();
}

qint64 Table::recordId() const
{
    // 0 when closed or without a row.
    return d->active && d->hasRow ? d->row.rowid : 0;
}

bool Table::gotoRecord(qint64 recordId)
{
    const bool found = guarded(d.get(), [&] {
        d->requireActive();
        d->discardPending();
        auto r = d->fetchByRowid(recordId);
        // A miss leaves the cursor where it was.
        if (!r || !d->inRange(*r))
            return false;
        d->setRow(*r, false, false);
        return true;
    });
    if (found)
        emit currentChanged();
    return found;
}

void Table::edit()
{
    guarded(d.get(), [&] {
        d->requireActive();
        // Calling edit while editing changes nothing.
        if (d->editing())
            return;
        d->requireWritable();
        if (!d->hasRow)
            d->fail(StatusMisuse, QStringLiteral("No current row to edit"));
        // Edit the row as it is now, so a change is only refused when another program
        // changes the row between this call and post().
        if (d->positionCurrent()) {
            d->lookupCache.clear();
        } else {
            auto r = d->fetchByRowid(d->row.rowid);
            // A row that is gone fails with StatusRowChanged.
            if (!r)
                d->fail(StatusRowChanged, QStringLiteral("The row was deleted by another program"));
            d->setRow(*r, d->bof, d->eof);
        }
        // The buffer starts as a copy of the row.
        d->buffer = d->row;
        d->setState(State::Edit);
    });
    emit currentChanged();
}

void Table::insert()
{
    guarded(d.get(), [&] {
        d->requireActive();
        d->requireWritable();
        d->discardPending();
        // Saved so that cancelling the insert restores the cursor.
        d->savedHasRow = d->hasRow;
        d->savedRow = d->row;
        d->savedEof = d->eof;
        d->savedBof = d->bof;
        // A row of each field's empty stored value.
        d->buffer = d->emptyRow;
        d->lookupCache.clear();
        d->setState(State::Insert);
    });
    emit currentChanged();
}

void Table::append()
{
    // Rows take their place from the index, so appending is inserting.
    insert();
}

void Table::post()
{
    guarded(d.get(), [&] {
        d->requireActive();
        if (!d->editing())
            return;
        // The handler may change the buffer or cancel.
        if (d->beforePost)
            d->beforePost(*this);
        if (!d->editing())
            return; // the handler cancelled
        // Checked again after the handler, which may have made the table read-only.
        d->requireWritable();

        const int count = int(d->storedFields.size());

        std::optional<Row> inserted;
        std::optional<Row> updated;
        if (d->state == State::Insert) {
            detail::Statement statement = d->conn->prepare(d->insertSql);
            for (int i = 0; i < count; ++i) {
                QVariant value = d->buffer.values.at(i);
                // An auto-increment key of 0 is assigned by the file (the highest plus one).
                if (d->def->fields.at(d->storedFields.at(i)).kind == FieldKind::AutoInc && value.toLongLong() == 0)
                    value = QVariant();
                statement.bind(i + 1, value);
            }
            // The row is written by the first step, which gives it back; the step after it ends
            // the statement, and with it commits: a failure there is the post's failure.
            if (!d->runWrite(statement))
                d->fail(StatusIoError, QStringLiteral("The inserted row did not come back"));
            inserted = d->readRow(statement);
            if (statement.step())
                d->fail(StatusIoError, QStringLiteral("The insert gave more than one row"));
        } else {
            // Only the columns the edit changed are written (an index is only touched when its
            // columns change); the row is still named by every value it was read with, so a
            // change by another program since then is found all the same.
            QByteArray changed(count, 0);
            bool anyChanged = false;
            for (int i = 0; i < count; ++i) {
                // A column counts as changed only when its stored value differs.
                changed[i] = sameStored(d->buffer.values.at(i), d->row.values.at(i)) ? 0 : 1;
                anyChanged = anyChanged || changed.at(i);
            }
            if (!anyChanged)
                changed.fill(1); // still a write, as every post is
            // The rows read ahead of the row stay what the file holds when this write is the
            // only one since they were read and leaves the row where it stands in the order.
            bool keepPage = d->page.valid && d->page.after == d->row.rowid;
            // Every changed column must lie outside the key and not be AutoInc: a changed phone
            // number keeps the page, a changed name under an index on Name drops it.
            for (int i = 0; keepPage && i < count; ++i)
                keepPage = !changed.at(i)
                           || (!d->keyStored.contains(i)
                               && d->def->fields.at(d->storedFields.at(i)).kind != FieldKind::AutoInc);
            // The page must also be current before this write.
            keepPage = keepPage && d->pageCurrent();
            detail::Statement statement = d->updateStatementFor(changed).use();
            for (int i = 0; i < count; ++i) {
                if (changed.at(i))
                    statement.bind(i + 1, d->buffer.values.at(i));
                // Old values are bound whether or not the column changed, since the WHERE checks
                // all of them.
                statement.bind(count + 2 + i, d->row.values.at(i));
            }
            // rowid sits at count + 1, between the new and the old values.
            statement.bind(count + 1, d->row.rowid);
            // No row back means the WHERE matched nothing: another program changed or deleted the
            // row.
            if (!d->runWrite(statement))
                d->fail(StatusRowChanged, QStringLiteral("The row was changed or deleted by another program"));
            updated = d->readRow(statement);
            // The step after the row ends the statement, and with it commits: a failure there is
            // the post's failure.
            if (statement.step())
                d->fail(StatusIoError, QStringLiteral("The update gave more than one row"));
            if (keepPage) {
                // The header first: a commit of anyone else after it shows in the stamp.
                std::optional<detail::WalHeader> wal = d->conn->walHeader();
                const detail::DataStamp stamp = d->conn->dataStamp();
                // The page is adopted only when the stamp moved by exactly this one write and
                // others are unchanged: page all 10, others 3, then all 11, others 3 keeps it; all
                // 12 leaves it stale.
                if (stamp.others == d->page.stamp.others && stamp.all == d->page.stamp.all + 1) {
                    d->page.stamp = stamp;
                    d->page.wal = wal;
                }
            }
        }

        d->buffer = Row();
        // Set directly; stateChanged is emitted after the guarded block.
        d->state = State::Browse;
        // The row the statement returned becomes current.
        d->setRow(std::move(inserted ? *inserted : *updated), false, false);
    });
    emit stateChanged();
    emit rowsChanged();
    emit currentChanged();
}

void Table::cancel()
{
    // When closed or not editing nothing happens, and no signal is emitted.
    if (!d->active || !d->editing())
        return;
    d->discardPending();
    emit currentChanged();
}

void Table::deleteRecord()
{
    guarded(d.get(), [&] {
        d->requireActive();
        if (d->state == State::Insert) {
            // Deleting during an insert only drops the new row.
            d->discardPending();
            return;
        }
        d->requireWritable();
        d->discardPending();
        if (!d->hasRow)
            d->fail(StatusMisuse, QStringLiteral("No current row to delete"));

        const int count = int(d->storedFields.size());
        // Built once per definition; dropStatements clears it.
        if (!d->deleteStatement) {
            QStringList checks{QStringLiteral("rowid = ?1")};
            for (int i = 0; i < count; ++i)
                checks << QStringLiteral("%1 IS ?%2").arg(d->storedColumns.at(i)).arg(i + 2);
            d->deleteStatement = std::make_unique<detail::Prepared>(
                *d->conn, QStringLiteral("DELETE FROM data WHERE %1").arg(checks.join(QStringLiteral(" AND "))));
        }
        detail::Statement statement = d->deleteStatement->use();
        statement.bind(1, d->row.rowid);
        for (int i = 0; i < count; ++i)
            statement.bind(i + 2, d->row.values.at(i));
        statement.step();
        // No row deleted means the row differs from the one read, or is gone.
        if (d->conn->changes() == 0)
            d->fail(StatusRowChanged, QStringLiteral("The row was changed or deleted by another program"));
        // The cursor moves to the row now after the deleted one.
        d->moveAfterGone(d->row);
    });
    emit rowsChanged();
    emit currentChanged();
}

void Table::makeDurable()
{
    guarded(d.get(), [&] {
        d->requireActive();
        d->conn->makeDurable();
    });
}

Field& Table::fieldByName(const QString& name)
{
    if (Field* field = findField(name))
        return *field;
    // fail always throws, so no return follows.
    d->fail(StatusMisuse, QStringLiteral("Field not found: %1").arg(name));
}

Field* Table::findField(const QString& name)
{
    // Callers mostly spell the name as the catalogue does: that costs no case folding.
    if (d->def)
        for (qsizetype i = 0; i < d->fields.size(); ++i)
            if (d->def->fields.at(i).name == name)
                return d->fields.at(i);
    for (Field* field : std::as_const(d->fields))
        if (sameName(field->fieldName(), name))
            return field;
    return nullptr;
}

const QList<Field*>& Table::fields() const
{
    return d->fields;
}

QList<qint64> Table::recordIds()
{
    return guarded(d.get(), [&] {
        d->requireActive();
        // Only rowid and the key columns are read, in the current order.
        QStringList columns{QStringLiteral("rowid")};
        for (int i = 0; i < d->order.keyColumns; ++i)
            columns << d->order.columns.at(i);
        d->conn->readScope();
        detail::Statement statement = d->conn->prepare(
            detail::orderedSql(QStringLiteral("SELECT %1 FROM data").arg(columns.join(QStringLiteral(", "))), d->order,
                               Direction::Forward));
        QList<qint64> ids;
        while (statement.step()) {
            // The range is applied in code: rows before it are skipped, the first row after it
            // ends the walk.
            if (d->ranged) {
                QVariantList key;
                for (int i = 0; i < d->order.keyColumns; ++i)
                    key << statement.column(i + 1);
                const int side = d->rangeSide(key);
                if (side < 0)
                    continue;
                if (side > 0)
                    break;
            }
            ids << statement.columnInt64(0);
        }
        return ids;
    });
}

QVariantList Table::recordValues(qint64 recordId)
{
    return guarded(d.get(), [&] {
        d->requireActive();
        auto r = d->fetchByRowid(recordId);
        // An unknown record gives an empty list; the cursor does not move.
        return r ? d->logicalValues(*r) : QVariantList();
    });
}

} // namespace tb
