/*
 * Builds the SQL text for keyset navigation over a table's index and compares stored values in
 * SQLite's order. A forward seek from a position without NULLs becomes one row-value comparison.
 * Every other seek becomes the arms from seekLevels, which share a prefix of equal columns and are
 * joined by UNION ALL under one LIMIT. Value i is always ?<i+1>, so callers bind by position and
 * bind the limit to its own number. compareStored and comparePrefix give the same ordering in
 * memory.
 */
#include "platform/tables/keyset.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>

namespace tb::detail {

namespace {

QString parameter(int valueIndex)
{
    return QStringLiteral("?%1").arg(valueIndex + 1);
}

QString equalTerm(const KeyOrder& order, const QVariantList& values, int i)
{
    // A NULL needs IS NULL, since "= ?" never matches NULL. Its parameter number then goes unused,
    // while the other values keep their numbers.
    if (values.at(i).isNull())
        return order.columns.at(i) + QStringLiteral(" IS NULL");
    return order.columns.at(i) + QStringLiteral(" = ") + parameter(i);
}

QString orderBy(const KeyOrder& order, Direction direction)
{
    QStringList parts;
    for (const QString& column : order.columns)
        parts << (direction == Direction::Forward ? column : column + QStringLiteral(" DESC"));
    return QStringLiteral(" ORDER BY ") + parts.join(QStringLiteral(", "));
}

QString levelSql(const QString& selectFrom, const KeyOrder& order, Direction direction, const QStringList& terms)
{
    QString sql = selectFrom;
    if (!terms.isEmpty())
        sql += QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
    return sql + orderBy(order, direction);
}

} // namespace

QString quoteIdentifier(const QString& name)
{
    QString escaped = name;
    escaped.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

namespace {

QStringList seekLevels(const QString& selectFrom, const KeyOrder& order, const QVariantList& values,
                       Direction direction, bool inclusive)
{
    // Values or columns beyond the shorter of the two lists are ignored.
    const int count = std::min<int>(values.size(), order.columns.size());
    QStringList levels;
    QStringList equalPrefix;
    for (int i = 0; i < count; ++i)
        equalPrefix << equalTerm(order, values, i);

    // When inclusive, the first arm gives the rows equal on every compared column, which lie at
    // the position itself.
    if (inclusive)
        levels << levelSql(selectFrom, order, direction, equalPrefix);

    // Level i: the first i columns equal, column i beyond the value. The deepest level comes
    // first because its rows lie nearest to the position.
    for (int i = count - 1; i >= 0; --i) {
        // Example: columns (a, b, rowid), position (5, 7, 12), backward, only b nullable. The arms
        // are "a = ?1 AND b = ?2 AND rowid < ?3", then "a = ?1 AND b < ?2", then "a = ?1 AND b IS
        // NULL", then "a < ?1".
        const QStringList prefix = equalPrefix.mid(0, i);
        const QString& column = order.columns.at(i);
        const bool valueIsNull = values.at(i).isNull();
        if (direction == Direction::Forward) {
            QStringList terms = prefix;
            // Forward from a NULL, every non-NULL value of that column lies beyond it, because
            // NULL sorts first.
            terms << (valueIsNull ? column + QStringLiteral(" IS NOT NULL")
                                  : column + QStringLiteral(" > ") + parameter(i));
            levels << levelSql(selectFrom, order, direction, terms);
        } else {
            if (valueIsNull)
                continue; // nothing sorts before NULL
            QStringList terms = prefix;
            terms << column + QStringLiteral(" < ") + parameter(i);
            levels << levelSql(selectFrom, order, direction, terms);
            // Backward, a nullable column's NULLs lie before all of its non-NULL values. They get
            // their own arm after the "<" arm, so the nearer rows still come first.
            if (order.nullable.at(i)) {
                QStringList nullTerms = prefix;
                nullTerms << column + QStringLiteral(" IS NULL");
                levels << levelSql(selectFrom, order, direction, nullTerms);
            }
        }
    }
    return levels;
}

} // namespace

QString seekSql(const QString& selectFrom, const KeyOrder& order, const QVariantList& values, Direction direction,
                bool inclusive, int limitParameter)
{
    const QString limit = QStringLiteral(" LIMIT ?%1").arg(limitParameter);
    // Forward from values none of which is NULL: one range of the index, no arms to join. The
    // rows after the position are those whose key compares greater as a whole (a row value
    // compares column by column; a NULL, which sorts first, only meets the position's column
    // in rows that lie before it). A NULL in the position would compare as unknown: arms then.
    const int count = std::min<int>(values.size(), order.columns.size());
    const bool noNull = std::none_of(values.begin(), values.begin() + count, [](const QVariant& v) { return v.isNull(); });
    // Example: two values, forward, not inclusive, limitParameter 3 gives "WHERE (a, b) > (?1, ?2)
    // ORDER BY a, b LIMIT ?3".
    if (direction == Direction::Forward && count > 0 && noNull) {
        QStringList columns;
        QStringList parameters;
        for (int i = 0; i < count; ++i) {
            columns << order.columns.at(i);
            parameters << parameter(i);
        }
        const QString comparison = inclusive ? QStringLiteral(" >= ") : QStringLiteral(" > ");
        const QString term = count == 1 ? columns.first() + comparison + parameters.first()
                                        : QLatin1Char('(') + columns.join(QStringLiteral(", ")) + QLatin1Char(')')
                                              + comparison + QLatin1Char('(')
                                              + parameters.join(QStringLiteral(", ")) + QLatin1Char(')');
        return levelSql(selectFrom, order, direction, {term}) + limit;
    }
    QStringList arms = seekLevels(selectFrom, order, values, direction, inclusive);
    if (arms.isEmpty()) // backward from a position of NULLs only: nothing lies before it
        return selectFrom + QStringLiteral(" WHERE 0") + limit;
    if (arms.size() == 1)
        return arms.first() + limit;
    // Arms run in the order written, each as far as the outer limit still asks for rows.
    for (QString& arm : arms)
        arm = QStringLiteral("SELECT * FROM (") + arm + limit + QLatin1Char(')');
    // Each arm carries the limit so it stops early, and the subquery lets each arm keep its own
    // ORDER BY and LIMIT, which SQLite does not accept on a bare compound member.
    return arms.join(QStringLiteral(" UNION ALL ")) + limit;
}

QString equalSql(const QString& selectFrom, const KeyOrder& order, const QVariantList& values)
{
    QStringList terms;
    const int count = std::min<int>(values.size(), order.columns.size());
    for (int i = 0; i < count; ++i)
        terms << equalTerm(order, values, i);
    // Always in forward order. With no values there is no WHERE, and the first row of the whole
    // index is returned.
    return levelSql(selectFrom, order, Direction::Forward, terms) + QStringLiteral(" LIMIT 1");
}

QString orderedSql(const QString& selectFrom, const KeyOrder& order, Direction direction)
{
    return selectFrom + orderBy(order, direction);
}

int compareStored(const QVariant& a, const QVariant& b)
{
    // The ranks are NULL 0, numbers 1, text 2, blobs 3. A null QVariant of any other type also
    // ranks as NULL.
    const auto rank = [](const QVariant& v) {
        switch (v.typeId()) {
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            return 0;
        case QMetaType::QString:
            return 2;
        case QMetaType::QByteArray:
            return 3;
        default:
            return v.isNull() ? 0 : 1;
        }
    };
    const int ra = rank(a);
    const int rb = rank(b);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    switch (ra) {
    case 0:
        return 0;
    case 1: {
        // If either side is a double, both compare as doubles, so 3 and 3.0 are equal. Otherwise
        // both compare as 64-bit integers.
        if (a.typeId() == QMetaType::Double || b.typeId() == QMetaType::Double) {
            const double x = a.toDouble();
            const double y = b.toDouble();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        const qint64 x = a.toLongLong();
        const qint64 y = b.toLongLong();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    default: {
        // Text compares by its UTF-8 bytes. The common prefix decides first, and then the shorter
        // value sorts first, so "ab" comes before "abc".
        const QByteArray x = ra == 2 ? a.toString().toUtf8() : a.toByteArray();
        const QByteArray y = ra == 2 ? b.toString().toUtf8() : b.toByteArray();
        const int common = int(std::min(x.size(), y.size()));
        const int c = common ? std::memcmp(x.constData(), y.constData(), size_t(common)) : 0;
        if (c != 0)
            return c < 0 ? -1 : 1;
        return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
    }
    }
}

// Only the shorter length is compared, so the key (1) against the bound (1, 5) is equal.
int comparePrefix(const QVariantList& key, const QVariantList& bound)
{
    const qsizetype count = std::min(key.size(), bound.size());
    for (qsizetype i = 0; i < count; ++i) {
        const int c = compareStored(key.at(i), bound.at(i));
        if (c != 0)
            return c;
    }
    return 0;
}

} // namespace tb::detail
