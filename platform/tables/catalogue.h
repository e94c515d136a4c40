#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>

// Definitions of the tables the suite reads and writes: fields with their types and sizes,
// indexes with their numbers. The suite's own catalogue is filled by the database module;
// the table layer finds a table's definition here by its name.
namespace tb {

// Names of tables, files, fields, indexes and databases are equal when they are the same
// after trimming, in any letter case. The one comparison the table layer uses for them.
bool sameName(const QString& a, const QString& b);

enum class FieldKind { Text, Int16, Int32, AutoInc, Float, Date, Time, DateTime, Boolean };

// A lookup field shows a value of another table, found through a key field of this one.
struct LookupDef {
    QString lookupTable;     // catalogue name of the table looked in
    QString keyFields;       // this table's key field(s), ';'-separated
    QString lookupKeyFields; // the other table's key field(s), ';'-separated
    QString resultField;     // the other table's field shown
};

struct FieldDef {
    QString name;
    FieldKind kind = FieldKind::Text;
    int size = 0;                    // characters, for Text
    bool calculated = false;         // not stored
    std::optional<LookupDef> lookup; // not stored
    QString displayLabel;            // empty: the name
    int displayWidth = 0;
    bool visible = true;
    bool readOnly = false; // a key the host owns; the suite never writes it
    bool stored() const { return !calculated && !lookup; }
};

struct IndexDef {
    int number = 0;
    QStringList fields; // key fields, in order
    bool unique = false;
    // The index's name as the suite selects it: the number right-aligned in two places,
    // " - ", the fields joined by '+': " 7 - ActivityState+ActivityDate+ActivityTime".
    QString name() const;
};

struct TableDef {
    QString tableName;      // catalogue name, e.g. "ScheduleCurrent"
    QString fileName;       // file name in its folder, e.g. "SchCurr.Dat"
    QList<FieldDef> fields; // catalogue order
    QList<IndexDef> indexes;
    const FieldDef* field(const QString& name) const; // case-insensitive; null when none
    const IndexDef* index(int number) const;          // null when none
};

// The registry of table definitions. Lookups by name are trimmed and case-insensitive.
// Register every table once, at start-up, before any table opens: re-adding a name replaces
// its definition in place.
class Catalogue {
public:
    void add(const TableDef& table);
    const TableDef* find(const QString& tableName) const;
    const TableDef* findByFile(const QString& fileName) const;
    // A deque, so that definitions handed out stay where they are when more are added.
    const std::deque<TableDef>& tables() const { return m_tables; }
    // Counts the calls of add(): what was worked out from the definitions holds while it stays.
    quint64 generation() const { return m_generation; }

private:
    std::deque<TableDef> m_tables;
    quint64 m_generation = 0;
};

// The program-wide catalogue the table layer consults when it opens a table by name or path.
Catalogue& catalogue();

} // namespace tb
