#include "platform/tables/error.h"
#include "platform/tables/table_p.h"

#include "platform/paths/paths.h"

#include <QFileInfo>

namespace tb {

namespace {

// Chains (a lookup whose result is itself a lookup) are followed this deep at most.
constexpr int maxLookupDepth = 4;

QStringList splitNames(const QString& names)
{
    QStringList result;
    for (const QString& part : names.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!part.trimmed().isEmpty())
            result << part.trimmed();
    return result;
}

} // namespace

// The value of a lookup field for row `r`: the result field of the first row of the other
// table (in the same folder) whose key fields equal this row's. Empty when the other table's
// file is not there or no row matches.
QVariant Table::Private::lookupValue(int fieldIndex, const Row& r)
{
    const FieldDef& field = def->fields.at(fieldIndex);
    const QString folder = paths::withTrailingSlash(QFileInfo(filePath).path());

    // Logical values of the row being looked from, by field name.
    const TableDef* fromDef = &*def;
    QVariantList fromValues = r.values;
    QList<int> fromStoredPos = storedPos;
    const FieldDef* current = &field;

    for (int depth = 0; depth < maxLookupDepth; ++depth) {
        const LookupDef& lookup = *current->lookup;
        const QStringList ownKeys = splitNames(lookup.keyFields);
        const QStringList otherKeys = splitNames(lookup.lookupKeyFields);
        const TableDef* other = catalogue().find(lookup.lookupTable);
        if (!other || ownKeys.isEmpty() || ownKeys.size() != otherKeys.size())
            return fromStored(field, {});
        const FieldDef* result = other->field(lookup.resultField);
        if (!result)
            return fromStored(field, {});

        QVariantList keyValues;
        for (qsizetype i = 0; i < ownKeys.size(); ++i) {
            const FieldDef* own = fromDef->field(ownKeys.at(i));
            const FieldDef* theirs = other->field(otherKeys.at(i));
            if (!own || !theirs || !own->stored() || !theirs->stored())
                return fromStored(field, {});
            const int ownIndex = int(own - fromDef->fields.constData());
            const QVariant logical = fromStored(*own, fromValues.at(fromStoredPos.at(ownIndex)));
            QVariant stored;
            try {
                stored = toStored(*theirs, logical);
            } catch (const Error&) {
                return fromStored(field, {});
            }
            if (stored.isNull())
                return fromStored(field, {});
            keyValues << stored;
        }

        // A file found under the name given is taken as long as it is there; otherwise it is
        // looked for anew (in another case of letters, say).
        const QString given = folder + other->fileName;
        QString path = lookupPaths.contains(given) && QFileInfo(given).isFile() ? given : QString();
        if (path.isEmpty()) {
            path = paths::resolve(given);
            if (!QFileInfo(path).isFile())
                return fromStored(field, {});
            if (path == given)
                lookupPaths.insert(given);
        }
        std::shared_ptr<detail::Connection> connection = lookupConns.value(path);
        if (!connection) {
            connection = detail::Connection::open(path, other->tableName);
            lookupConns.insert(path, connection);
        }

        int columnCount = 0;
        QList<int> otherStoredPos;
        otherStoredPos.reserve(other->fields.size());
        for (const FieldDef& f : other->fields)
            otherStoredPos << (f.stored() ? columnCount++ : -1);
        // The statement's text depends on the other table's columns and key fields only.
        const QString sqlKey = other->tableName + QChar(0) + lookup.lookupKeyFields;
        QString sql = lookupSql.value(sqlKey);
        if (sql.isEmpty()) {
            QStringList columns;
            for (const FieldDef& f : other->fields)
                if (f.stored())
                    columns << detail::quoteIdentifier(f.name);
            QStringList terms;
            for (qsizetype i = 0; i < otherKeys.size(); ++i)
                terms << QStringLiteral("%1 = ?%2")
                             .arg(detail::quoteIdentifier(other->field(otherKeys.at(i))->name))
                             .arg(i + 1);
            sql = QStringLiteral("SELECT %1 FROM data WHERE %2 ORDER BY rowid LIMIT 1")
                      .arg(columns.join(QStringLiteral(", ")), terms.join(QStringLiteral(" AND ")));
            lookupSql.insert(sqlKey, sql);
        }
        detail::Statement statement = connection->prepare(sql);
        for (qsizetype i = 0; i < keyValues.size(); ++i)
            statement.bind(int(i) + 1, keyValues.at(i));
        if (!statement.step())
            return fromStored(field, {});
        QVariantList found;
        found.reserve(columnCount);
        for (int i = 0; i < columnCount; ++i)
            found << statement.column(i);
        statement.finish();

        const int resultIndex = int(result - other->fields.constData());
        if (result->stored()) {
            const QVariant logical = fromStored(*result, found.at(otherStoredPos.at(resultIndex)));
            try {
                return fromStored(field, toStored(field, logical));
            } catch (const Error&) {
                return fromStored(field, {});
            }
        }
        if (!result->lookup)
            return fromStored(field, {});
        // The result is a lookup of the other table: follow it from the row found.
        fromDef = other;
        fromValues = found;
        fromStoredPos = otherStoredPos;
        current = result;
    }
    return fromStored(field, {});
}

void Table::Private::releaseLookups()
{
    lookupConns.clear();
    lookupCache.clear();
    lookupPaths.clear();
    lookupSql.clear();
}

} // namespace tb
