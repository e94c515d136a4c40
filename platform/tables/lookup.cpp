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

const Table::Private::LookupPlan& Table::Private::lookupPlan(const FieldDef& field, const TableDef& from)
{
    if (lookupPlansGeneration != catalogue().generation()) {
        lookupPlans.clear();
        lookupRows.clear();
        lookupPlansGeneration = catalogue().generation();
    }
    auto found = lookupPlans.constFind(&field);
    if (found != lookupPlans.constEnd())
        return *found;
    LookupPlan& plan = lookupPlans[&field];
    const LookupDef& lookup = *field.lookup;
    const QStringList ownKeys = splitNames(lookup.keyFields);
    const QStringList otherKeys = splitNames(lookup.lookupKeyFields);
    plan.other = catalogue().find(lookup.lookupTable);
    if (!plan.other || ownKeys.isEmpty() || ownKeys.size() != otherKeys.size())
        return plan;
    plan.result = plan.other->field(lookup.resultField);
    if (!plan.result)
        return plan;
    for (qsizetype i = 0; i < ownKeys.size(); ++i) {
        const FieldDef* own = from.field(ownKeys.at(i));
        const FieldDef* theirs = plan.other->field(otherKeys.at(i));
        if (!own || !theirs || !own->stored() || !theirs->stored())
            return plan;
        plan.own << own;
        plan.ownIndex << int(own - from.fields.constData());
        plan.theirs << theirs;
    }
    QStringList columns;
    plan.otherStoredPos.reserve(plan.other->fields.size());
    for (const FieldDef& f : plan.other->fields) {
        plan.otherStoredPos << (f.stored() ? plan.columnCount++ : -1);
        if (f.stored())
            columns << detail::quoteIdentifier(f.name);
    }
    QStringList terms;
    for (qsizetype i = 0; i < plan.theirs.size(); ++i)
        terms << QStringLiteral("%1 = ?%2").arg(detail::quoteIdentifier(plan.theirs.at(i)->name)).arg(i + 1);
    plan.sql = QStringLiteral("SELECT %1 FROM data WHERE %2 ORDER BY rowid LIMIT 1")
                   .arg(columns.join(QStringLiteral(", ")), terms.join(QStringLiteral(" AND ")));
    plan.usable = true;
    return plan;
}

// The value of a lookup field for row `r`: the result field of the first row of the other
// table (in the same folder) whose key fields equal this row's. Empty when the other table's
// file is not there or no row matches.
QVariant Table::Private::lookupValue(int fieldIndex, const Row& r)
{
    const FieldDef& field = def->fields.at(fieldIndex);
    if (lookupFolder.isEmpty())
        lookupFolder = paths::withTrailingSlash(QFileInfo(filePath).path());

    // Logical values of the row being looked from, by field name.
    const TableDef* fromDef = &*def;
    QVariantList fromValues = r.values;
    QList<int> fromStoredPos = storedPos;
    const FieldDef* current = &field;

    for (int depth = 0; depth < maxLookupDepth; ++depth) {
        const LookupPlan& plan = lookupPlan(*current, *fromDef);
        if (!plan.usable)
            return fromStored(field, {});

        QVariantList keyValues;
        keyValues.reserve(plan.own.size());
        for (qsizetype i = 0; i < plan.own.size(); ++i) {
            const QVariant logical = fromStored(*plan.own.at(i), fromValues.at(fromStoredPos.at(plan.ownIndex.at(i))));
            QVariant stored;
            try {
                stored = toStored(*plan.theirs.at(i), logical);
            } catch (const Error&) {
                return fromStored(field, {});
            }
            if (stored.isNull())
                return fromStored(field, {});
            keyValues << stored;
        }

        // A file found under the name given is taken as long as it is there; otherwise it is
        // looked for anew (in another case of letters, say).
        const QString given = lookupFolder + plan.other->fileName;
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
            connection = detail::Connection::open(path, plan.other->tableName, folderUse);
            lookupConns.insert(path, connection);
        }

        // The other table's rows are kept while its file is unchanged (a city or a time zone
        // is looked up again for many rows).
        detail::KeptRows<QVariantList>& kept = lookupRows[{path, current}];
        const QByteArray keyText = detail::keyBytes(keyValues);
        std::optional<QVariantList> foundRow;
        if (const std::optional<QVariantList>* keptRow = kept.find(*connection, keyText)) {
            foundRow = *keptRow;
        } else {
            kept.beforeRead(*connection);
            connection->readScope();
            detail::Statement statement = connection->prepare(plan.sql);
            for (qsizetype i = 0; i < keyValues.size(); ++i)
                statement.bind(int(i) + 1, keyValues.at(i));
            if (statement.step()) {
                QVariantList values;
                values.reserve(plan.columnCount);
                for (int i = 0; i < plan.columnCount; ++i)
                    values << statement.column(i);
                foundRow = std::move(values);
            }
            statement.finish();
            kept.keep(keyText, foundRow);
        }
        if (!foundRow)
            return fromStored(field, {});

        const int resultIndex = int(plan.result - plan.other->fields.constData());
        if (plan.result->stored()) {
            const QVariant logical = fromStored(*plan.result, foundRow->at(plan.otherStoredPos.at(resultIndex)));
            try {
                return fromStored(field, toStored(field, logical));
            } catch (const Error&) {
                return fromStored(field, {});
            }
        }
        if (!plan.result->lookup)
            return fromStored(field, {});
        // The result is a lookup of the other table: follow it from the row found.
        fromDef = plan.other;
        fromValues = *foundRow;
        fromStoredPos = plan.otherStoredPos;
        current = plan.result;
    }
    return fromStored(field, {});
}

void Table::Private::releaseLookups()
{
    for (const std::shared_ptr<detail::Connection>& connection : std::as_const(lookupConns))
        connection->endReadScope();
    lookupRows.clear();
    lookupConns.clear();
    lookupCache.clear();
    lookupPaths.clear();
    lookupPlans.clear();
    lookupFolder.clear();
}

} // namespace tb
