/*
 * Looks up table, field and index definitions by name or number, each by a linear scan that
 * returns a pointer into its container, or null when nothing matches. add() bumps the generation
 * on every call, then replaces a same-named table in place or appends it.
 */
#include "platform/tables/catalogue.h"

namespace tb {

bool sameName(const QString& a, const QString& b)
{
    return QStringView(a).trimmed().compare(QStringView(b).trimmed(), Qt::CaseInsensitive) == 0;
}

QString IndexDef::name() const
{
    // The width of 2 pads with spaces but never cuts: 7 gives " 7", 123 stays "123".
    return QStringLiteral("%1 - %2").arg(number, 2).arg(fields.join(QLatin1Char('+')));
}

const FieldDef* TableDef::field(const QString& name) const
{
    for (const FieldDef& f : fields)
        if (sameName(f.name, name))
            return &f;
    return nullptr;
}

const IndexDef* TableDef::index(int number) const
{
    for (const IndexDef& i : indexes)
        if (i.number == number)
            return &i;
    return nullptr;
}

void Catalogue::add(const TableDef& table)
{
    // Bumped before the search, so replacing a definition counts as a change just as adding one
    // does.
    ++m_generation;
    for (TableDef& existing : m_tables) {
        if (sameName(existing.tableName, table.tableName)) {
            // Assigned in place, so pointers already returned by find() stay valid and now see the
            // new definition.
            existing = table;
            return;
        }
    }
    m_tables.push_back(table);
}

const TableDef* Catalogue::find(const QString& tableName) const
{
    for (const TableDef& t : m_tables)
        if (sameName(t.tableName, tableName))
            return &t;
    return nullptr;
}

const TableDef* Catalogue::findByFile(const QString& fileName) const
{
    for (const TableDef& t : m_tables)
        if (sameName(t.fileName, fileName))
            return &t;
    return nullptr;
}

Catalogue& catalogue()
{
    // Built on the first call, with the same instance returned every time after.
    static Catalogue instance;
    return instance;
}

} // namespace tb
