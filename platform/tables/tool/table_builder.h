#pragma once

#include "platform/tables/catalogue.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Making table files in the suite's file format, for test fixtures, demo data and the
// developer tool. The table layer itself never creates a file.
namespace tb::builder {

// The statements that make an empty table file for `def`: tb_meta, the data table with one
// column per stored field, one plain index per catalogue index.
QStringList schemaStatements(const TableDef& def);

// Creates the file (and its folder) for `def` at `path`, in rollback-journal mode (as the
// programs keep every file of a shared folder). Throws tb::Error when the file already exists
// (status 0) or cannot be written (status 2).
QString createTableFile(const QString& path, const TableDef& def);
// The same at folder + def.fileName; returns the path.
QString createTable(const QString& folder, const TableDef& def);

// Adds rows in one transaction. Each map gives logical values by field name (any case):
// text, numbers, bool, TDateTime doubles, QDate/QTime/QDateTime; missing fields are empty;
// an auto-increment value of 0 or missing is assigned. Returns the rowids. Throws tb::Error
// for an unknown field or a value the field cannot take; then no row is added.
QList<qint64> insertRows(const QString& path, const TableDef& def, const QList<QVariantMap>& rows);

} // namespace tb::builder
