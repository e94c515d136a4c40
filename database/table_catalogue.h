#pragma once

#include "platform/tables/catalogue.h"

#include <QList>
#include <QString>

// The compiled definitions of every table the suite reads or writes: the host database "NUV"
// and the local database "VYN". The system creates none of these tables; the definitions are
// what the table layer checks a file against, and what fixtures and tools build files from.
namespace database {

inline const QString hostDatabaseName = QStringLiteral("NUV");
inline const QString localDatabaseName = QStringLiteral("VYN");

// One table component of the data module: the way the suite looks at one table.
struct TableComponentDef {
    QString componentName; // e.g. "SchCurr1"
    QString tableName;     // catalogue name, e.g. "ScheduleCurrent"
    QString databaseName;  // hostDatabaseName or localDatabaseName
    QString indexName;     // the index the component starts on
    bool readOnly = false;
    bool filtered = false; // no filter is ever set, so every row shows
    bool autoCalcFields = true;
};

// Adds every table to tb::catalogue(). Safe to call any number of times; only the first call
// changes the registry, so definitions the table layer already holds stay where they are.
void registerTableCatalogue();

// The compiled definitions, in catalogue order; usable without registering them.
const QList<tb::TableDef>& tableDefs();
// Trimmed, case-insensitive; null when there is none.
const tb::TableDef* findTableDef(const QString& tableName);
const tb::TableDef* findTableDefByFile(const QString& fileName);

const QList<TableComponentDef>& tableComponents();
const TableComponentDef* findTableComponent(const QString& componentName);

} // namespace database
