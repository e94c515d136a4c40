#pragma once

// Internal to the table layer: the short statements of keyset navigation. A position in an
// index is the row's key values followed by its rowid; moving means asking for the rows
// after (or before) a position. That is one statement: a UNION ALL of one arm per "level" of
// the key (the deepest first, since its rows lie nearest), each of which SQLite answers with
// a single index seek, and it stops as soon as it has given the rows asked for. NULL (an empty
// date or time) sorts first, as in SQLite's own ORDER BY, so the comparisons are written out
// per NULL pattern of the position.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace tb::detail {

// The order of an index: its key columns (quoted identifiers), then "rowid" unless a key
// column already is the rowid.
struct KeyOrder {
    QStringList columns;
    QList<bool> nullable; // per column
    int keyColumns = 0;   // columns that belong to the index (the rest is the rowid)
};

enum class Direction { Forward, Backward };

// The rows after (Forward) or before (Backward) the position `values` in index order, or at
// or after/before it when `inclusive`; value i binds to ?<i+1> and the most rows to give to
// ?<limitParameter>. Only the NULL pattern and number of `values` shape the text.
QString seekSql(const QString& selectFrom, const KeyOrder& order, const QVariantList& values, Direction direction,
                bool inclusive, int limitParameter);
// The first row whose first values.size() columns equal `values`, in index order.
QString equalSql(const QString& selectFrom, const KeyOrder& order, const QVariantList& values);
// Every row in index order.
QString orderedSql(const QString& selectFrom, const KeyOrder& order, Direction direction);

QString quoteIdentifier(const QString& name);

// SQLite's order of stored values: NULL, numbers (by value), text (by UTF-8 bytes), blobs.
int compareStored(const QVariant& a, const QVariant& b);
// Compares the first bound.size() values of key with bound (a shorter key than bound
// compares on its own length).
int comparePrefix(const QVariantList& key, const QVariantList& bound);

} // namespace tb::detail
