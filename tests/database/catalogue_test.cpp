/*
 * Checks the static table catalogue against what the programs and the table layer expect. It
 * covers which tables exist and which file and database component each maps to, and how names are
 * found ignoring case and surrounding blanks. It also checks that fields, indexes and lookups
 * agree with each other and that each definition can be turned into an SQLite schema. Most tests
 * walk tableDefs() and cross-check the results with findTableDef, findTableDefByFile,
 * tableComponents and findTableComponent. The last test registers the catalogue into
 * tb::catalogue() twice and checks that each table is there once, at addresses that do not move.
 */
#include "database/table_catalogue.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QSet>

#include <sqlite3.h>

using database::findTableDef;
using database::tableDefs;
using tb::FieldKind;

namespace {

// Int16, Int32 and AutoInc count as one group, so a lookup key or result may differ in width and
// still match. Boolean is not in the group.
bool isInteger(FieldKind kind)
{
    return kind == FieldKind::Int16 || kind == FieldKind::Int32 || kind == FieldKind::AutoInc;
}

// The field named exactly so (index names and SQL use the catalogue's spelling).
const tb::FieldDef* exactField(const tb::TableDef& table, const QString& name)
{
    // Returns the first match in catalogue order. A name that differs only in case, such as PstID
    // against PstId, gives nullptr, so the tests that use this catch keys whose spelling differs
    // from the field's.
    for (const tb::FieldDef& f : table.fields)
        if (f.name == name)
            return &f;
    return nullptr;
}

// Both names are trimmed before comparing, so " 0 - EmpID" and "0 - EmpID" find the same index;
// case must still match.
const tb::IndexDef* indexNamed(const tb::TableDef& table, const QString& name)
{
    for (const tb::IndexDef& i : table.indexes)
        if (i.name().trimmed() == name.trimmed())
            return &i;
    return nullptr;
}

// Wraps an identifier in double quotes so that field names with blanks, such as "Last Name", can
// be used as SQLite column and index key names.
QString quoted(const QString& identifier)
{
    return QLatin1Char('"') + identifier + QLatin1Char('"');
}

} // namespace

// Pins the full set of tables by name, file and database. Because the catalogue size is compared
// with the case count, a table added to the catalogue but not listed here fails the test.
TEST(TableCatalogue, TablesLiveInTheFilesAndDatabasesTheProgramsOpen)
{
    struct Case {
        const char* table;
        const char* file;
        const char* database;
    };
    // The expected database belongs to the components that use each table, not to the table
    // definition itself.
    const Case cases[] = {
        {"LocalEmployeeMaster", "VynEmpL.dat", "VYN"},
        {"LocalVYNMaster", "VynMstL.dat", "VYN"},
        {"VynlineMaster", "VynMast.dat", "NUV"},
        {"EmployeeMaster", "EmpMast.dat", "NUV"},
        {"ScheduleCurrent", "SchCurr.Dat", "NUV"},
        {"VynErrorMsglog", "VynErrorMsglog.dat", "NUV"},
        {"CellPhoneMsgLog", "CellPhoneMsgLog.dat", "NUV"},
        {"VynAuthTelNo", "VynAuthTelNo.dat", "NUV"},
        {"VynSendToTelNo", "VynSendToTelNo.dat", "NUV"},
        {"ClientMaster", "ClientMaster.dat", "NUV"},
        {"SiteMaster", "SiteMaster.dat", "NUV"},
        {"PostMaster", "PostMaster.dat", "NUV"},
        {"EmployeeEmail", "EmployeeEmail.dat", "NUV"},
        {"TimeZoneMaster", "TimeZoneMaster.dat", "NUV"},
        {"CityMaster", "CityMaster.dat", "NUV"},
        {"EmployeeTelePhones", "EmployeeTelePhones.dat", "NUV"},
        {"SiteEmail", "SiteEmail.dat", "NUV"},
    };
    EXPECT_EQ(tableDefs().size(), qsizetype(std::size(cases)));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        const tb::TableDef* def = findTableDef(QString::fromLatin1(c.table));
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->tableName, QString::fromLatin1(c.table));
        EXPECT_EQ(def->fileName, QString::fromLatin1(c.file));
        // File names were case-insensitive where the host lives.
        EXPECT_EQ(database::findTableDefByFile(QString::fromLatin1(c.file).toUpper()), def);
        // Table names are found after trimming and ignoring case: "  employeemaster " resolves to
        // the EmployeeMaster definition, and the same pointer is returned.
        EXPECT_EQ(findTableDef(QStringLiteral("  ") + def->tableName.toLower() + QStringLiteral(" ")), def);

        // Each table must be used by at least one component, and every component using it must
        // name the same database.
        bool hasComponent = false;
        for (const database::TableComponentDef& comp : database::tableComponents()) {
            if (comp.tableName == def->tableName) {
                hasComponent = true;
                EXPECT_EQ(comp.databaseName, QString::fromLatin1(c.database)) << comp.componentName.toStdString();
            }
        }
        EXPECT_TRUE(hasComponent);
    }
    // Unknown names give nullptr rather than some default definition.
    EXPECT_EQ(findTableDef(QStringLiteral("NoSuchTable")), nullptr);
    EXPECT_EQ(database::findTableDefByFile(QStringLiteral("NoSuchTable.dat")), nullptr);
}

// Table and file names are checked for uniqueness in lower case, to match the case-insensitive
// lookups tested above.
TEST(TableCatalogue, NamesAreUniqueAndFieldsAreWellFormed)
{
    QSet<QString> tableNames, fileNames;
    for (const tb::TableDef& table : tableDefs()) {
        SCOPED_TRACE(table.tableName.toStdString());
        EXPECT_FALSE(tableNames.contains(table.tableName.toLower()));
        EXPECT_FALSE(fileNames.contains(table.fileName.toLower()));
        tableNames.insert(table.tableName.toLower());
        fileNames.insert(table.fileName.toLower());

        // Field names are matched case-insensitively, by the suite and by SQLite.
        QSet<QString> fieldNames;
        // At most one auto-increment field per table, since the schema test below turns it into
        // the table's INTEGER PRIMARY KEY.
        int autoIncs = 0;
        for (const tb::FieldDef& f : table.fields) {
            SCOPED_TRACE(f.name.toStdString());
            EXPECT_FALSE(f.name.isEmpty());
            EXPECT_EQ(f.name, f.name.trimmed());
            EXPECT_FALSE(fieldNames.contains(f.name.toLower()));
            fieldNames.insert(f.name.toLower());
            // Only Text fields carry a size; every other kind must keep size 0, which the binding
            // test below also expects for its non-text cases.
            if (f.kind == FieldKind::Text) {
                EXPECT_GT(f.size, 0);
            } else {
                EXPECT_EQ(f.size, 0);
            }
            // A field may be calculated or a lookup, not both at once.
            EXPECT_FALSE(f.calculated && f.lookup);
            if (f.kind == FieldKind::AutoInc) {
                ++autoIncs;
                // An auto-increment field must be stored, since it becomes a real key column.
                EXPECT_TRUE(f.stored());
            }
        }
        EXPECT_LE(autoIncs, 1);

        // Every row posted carries the record stamp; the change date's name varies by table.
        if (table.field(QStringLiteral("ChangedBy"))) {
            EXPECT_EQ(table.field(QStringLiteral("ChangedBy"))->size, 7);
            ASSERT_NE(exactField(table, QStringLiteral("ChangedTime")), nullptr);
            EXPECT_EQ(exactField(table, QStringLiteral("ChangedTime"))->kind, FieldKind::Time);
            int changeDates = 0;
            // Exactly one of the three spellings must be present: a table holding both ChangedDt
            // and ChangedDate gives changeDates == 2 and fails.
            for (const char* name : {"ChangedDt", "ChangedDate", "ChangedDaTe"})
                if (const tb::FieldDef* f = exactField(table, QString::fromLatin1(name))) {
                    ++changeDates;
                    EXPECT_EQ(f->kind, FieldKind::Date);
                }
            EXPECT_EQ(changeDates, 1);
        }
    }
}

// Each table needs at least one index. Numbers are unique within a table and lie in 0..99, which
// fits the two-character number part of the rendered index names.
TEST(TableCatalogue, IndexesAreNumberedOnceAndKeyStoredFieldsOfTheirTable)
{
    for (const tb::TableDef& table : tableDefs()) {
        SCOPED_TRACE(table.tableName.toStdString());
        EXPECT_FALSE(table.indexes.isEmpty());
        QSet<int> numbers;
        for (const tb::IndexDef& index : table.indexes) {
            SCOPED_TRACE(index.name().toStdString());
            EXPECT_FALSE(numbers.contains(index.number));
            numbers.insert(index.number);
            EXPECT_GE(index.number, 0);
            EXPECT_LE(index.number, 99);
            ASSERT_FALSE(index.fields.isEmpty());
            // A key listing a field twice is caught by comparing set size with list size:
            // {"A","B","A"} gives 2 against 3.
            EXPECT_EQ(QSet<QString>(index.fields.begin(), index.fields.end()).size(), index.fields.size());
            for (const QString& name : index.fields) {
                const tb::FieldDef* f = exactField(table, name);
                ASSERT_NE(f, nullptr) << name.toStdString();
                // Keys must name stored fields by their exact spelling, because the schema test
                // creates its indexes on those column names.
                EXPECT_TRUE(f->stored()) << name.toStdString();
            }
            // Only the auto-increment key is unique in a table file.
            const bool onAutoInc =
                index.fields.size() == 1 && exactField(table, index.fields.first())->kind == FieldKind::AutoInc;
            // An index must be unique exactly when its key is the single AutoInc field. A
            // single-field key on an Int32, or a multi-field key that includes the AutoInc, must
            // be non-unique.
            EXPECT_EQ(index.unique, onAutoInc);
        }
    }
}

// Every way the programs select an index: full names (with and without the leading blank) and
// bare numbers, with the key each of them expects.
TEST(TableCatalogue, IndexNamesRenderAsTheProgramsSelectThem)
{
    struct Case {
        const char* table;
        const char* selector;
        QStringList key;
    };
    // Selectors come in three shapes: a padded name such as " 7 - ...", an unpadded one such as "0
    // - EmpID", and a bare number. Two-digit numbers such as 10 have no leading blank.
    const Case cases[] = {
        {"LocalEmployeeMaster", " 0 - EmpID", {"EmpID"}},
        {"LocalEmployeeMaster", "0", {"EmpID"}},
        {"LocalVYNMaster",
         " 7 - ActivityState+ActivityDate+ActivityTime",
         {"ActivityState", "ActivityDate", "ActivityTime"}},
        {"LocalVYNMaster", "7", {"ActivityState", "ActivityDate", "ActivityTime"}},
        {"LocalVYNMaster", "0", {"VynId"}},
        {"VynlineMaster",
         " 2 - Status+ProcessedType+ActualCalledInDate+ActualCalledInTime",
         {"Status", "ProcessedType", "ActualCalledInDate", "ActualCalledInTime"}},
        {"ScheduleCurrent", " 7 - EmpId+DayOfSch+StartTime", {"EmpId", "DayOfSch", "StartTime"}},
        {"ScheduleCurrent",
         "10 - CheckInStatus+MonStartDate+MonStartTime",
         {"CheckInStatus", "MonStartDate", "MonStartTime"}},
        {"ScheduleCurrent", "6", {"SchId"}},
        {"ScheduleCurrent", "7", {"EmpId", "DayOfSch", "StartTime"}},
        {"ScheduleCurrent", "10", {"CheckInStatus", "MonStartDate", "MonStartTime"}},
        {"ScheduleCurrent", "11", {"CheckOutStatus", "MonEndDate", "MonEndTime"}},
        {"EmployeeMaster", " 0 - EmpID", {"EmpID"}},
        {"EmployeeMaster", "0 - EmpID", {"EmpID"}},
        {"EmployeeMaster", "0", {"EmpID"}},
        {"VynErrorMsglog", " 0 - MsgId", {"MsgId"}},
        {"CellPhoneMsgLog", " 0 - ID", {"ID"}},
        {"VynAuthTelNo", " 0 - ID", {"ID"}},
        {"VynAuthTelNo", " 1 - Type+Vynid", {"Type", "Vynid"}},
        {"VynAuthTelNo", " 2 - Status+AuthTelNo", {"Status", "AuthTelNo"}},
        {"VynAuthTelNo", "1", {"Type", "Vynid"}},
        {"VynSendToTelNo", " 1 - Type+VynID", {"Type", "VynID"}},
        {"VynSendToTelNo", "1", {"Type", "VynID"}},
        {"ClientMaster", " 0 - ClnID", {"ClnID"}},
        {"ClientMaster", "0 - ClnID", {"ClnID"}},
        {"SiteMaster", " 0 - SitId", {"SitId"}},
        {"SiteMaster", "0 - SitId", {"SitId"}},
        {"PostMaster", " 0 - SitId+PostNo", {"SitId", "PostNo"}},
        {"PostMaster", "2 - PstId", {"PstId"}},
        {"EmployeeEmail", " 1 - EmpId", {"EmpId"}},
        {"TimeZoneMaster", " 0 - TznID", {"TznID"}},
        {"TimeZoneMaster", "0", {"TznID"}},
        {"CityMaster", " 2 - CtyID", {"CtyID"}},
        {"EmployeeTelePhones", " 0 - EmpID+SortOrder+PhoneType", {"EmpID", "SortOrder", "PhoneType"}},
        {"EmployeeTelePhones", "0", {"EmpID", "SortOrder", "PhoneType"}},
        {"SiteEmail", " 1 - SitId", {"SitId"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " [" + c.selector + "]");
        const tb::TableDef* table = findTableDef(QString::fromLatin1(c.table));
        ASSERT_NE(table, nullptr);
        const QString selector = QString::fromLatin1(c.selector);
        bool isNumber = false;
        const int number = selector.toInt(&isNumber);
        // Selectors that parse as an int go to index(number); the rest are matched by trimmed
        // name. For example, "7" picks index 7, while " 7 - EmpId+DayOfSch+StartTime" fails the
        // parse and is matched by name.
        const tb::IndexDef* index = isNumber ? table->index(number) : indexNamed(*table, selector);
        ASSERT_NE(index, nullptr);
        EXPECT_EQ(index->fields, c.key);
        // A name with its number in two places is the index's own name, character for character.
        if (!isNumber && selector.indexOf(QStringLiteral(" - ")) == 2) {
            EXPECT_EQ(index->name(), selector);
        }
    }
}

TEST(TableCatalogue, ComponentsStartOnIndexesOfTheirTables)
{
    const QList<database::TableComponentDef>& components = database::tableComponents();
    // Nineteen components share the seventeen tables pinned above, so at least one table backs
    // more than one component.
    EXPECT_EQ(components.size(), 19);
    QSet<QString> names;
    for (const database::TableComponentDef& c : components) {
        SCOPED_TRACE(c.componentName.toStdString());
        EXPECT_FALSE(names.contains(c.componentName.toLower()));
        names.insert(c.componentName.toLower());
        // Component lookup ignores case. The uppercased name must return the very same entry,
        // which is why the addresses are compared.
        EXPECT_EQ(database::findTableComponent(c.componentName.toUpper()), &c);
        const tb::TableDef* table = findTableDef(c.tableName);
        ASSERT_NE(table, nullptr);
        bool found = false;
        // A component's start index must equal an index name exactly, including any leading blank,
        // since this uses == and not the trimmed match.
        for (const tb::IndexDef& i : table->indexes)
            found = found || i.name() == c.indexName;
        EXPECT_TRUE(found) << c.indexName.toStdString();
        // A component may only name the host or the local database.
        EXPECT_TRUE(c.databaseName == database::hostDatabaseName || c.databaseName == database::localDatabaseName);
    }

    struct Flags {
        const char* component;
        bool readOnly, filtered, autoCalcFields;
    };
    // Spot checks of the per-component flags; components not listed here keep whatever flags the
    // catalogue gives them.
    const Flags flags[] = {
        {"EmpMast", true, false, true},      {"tbtEmpMastLkp", false, true, true}, {"tbtEmpEmail", false, true, true},
        {"tbtSiteEmail", false, true, true}, {"EmpPhone", false, false, false},    {"VynMstL", false, false, true},
        {"SchCurr1", false, false, true},
    };
    for (const Flags& f : flags) {
        SCOPED_TRACE(f.component);
        const database::TableComponentDef* c = database::findTableComponent(QString::fromLatin1(f.component));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->readOnly, f.readOnly);
        EXPECT_EQ(c->filtered, f.filtered);
        EXPECT_EQ(c->autoCalcFields, f.autoCalcFields);
    }
    EXPECT_EQ(database::findTableComponent(QStringLiteral("NoSuchComponent")), nullptr);
}

TEST(TableCatalogue, LookupsPointAtStoredFieldsOfExistingTables)
{
    int lookups = 0;
    for (const tb::TableDef& table : tableDefs()) {
        for (const tb::FieldDef& f : table.fields) {
            if (!f.lookup)
                continue;
            ++lookups;
            SCOPED_TRACE((table.tableName + QLatin1Char('.') + f.name).toStdString());
            // A lookup field holds no data of its own, so it must not be stored.
            EXPECT_FALSE(f.stored());
            const tb::LookupDef& l = *f.lookup;
            const tb::TableDef* other = findTableDef(l.lookupTable);
            ASSERT_NE(other, nullptr) << l.lookupTable.toStdString();
            // Key lists are ';'-separated and paired by position: keyFields "A;B" with
            // lookupKeyFields "X;Y" joins A to X and B to Y. Both lists must therefore be the same
            // length.
            const QStringList keys = l.keyFields.split(QLatin1Char(';'));
            const QStringList otherKeys = l.lookupKeyFields.split(QLatin1Char(';'));
            ASSERT_EQ(keys.size(), otherKeys.size());
            for (qsizetype i = 0; i < keys.size(); ++i) {
                const tb::FieldDef* key = exactField(table, keys[i]);
                const tb::FieldDef* otherKey = exactField(*other, otherKeys[i]);
                ASSERT_NE(key, nullptr) << keys[i].toStdString();
                ASSERT_NE(otherKey, nullptr) << otherKeys[i].toStdString();
                EXPECT_TRUE(key->stored());
                EXPECT_TRUE(otherKey->stored());
                // Paired keys must both be integers or both not: Int16 against AutoInc passes,
                // while Int32 against Text fails.
                EXPECT_EQ(isInteger(key->kind), isInteger(otherKey->kind));
            }
            const tb::FieldDef* result = exactField(*other, l.resultField);
            ASSERT_NE(result, nullptr) << l.resultField.toStdString();
            EXPECT_TRUE(result->stored());
            // A DateTime lookup may show a Date, Time or DateTime result, and integer kinds may
            // differ in width. Any other kind must match exactly, and a Text result must also have
            // the same size.
            if (f.kind == FieldKind::DateTime) {
                EXPECT_TRUE(result->kind == FieldKind::Time || result->kind == FieldKind::Date
                            || result->kind == FieldKind::DateTime);
            } else if (isInteger(f.kind)) {
                EXPECT_TRUE(isInteger(result->kind));
            } else {
                EXPECT_EQ(f.kind, result->kind);
            }
            if (f.kind == FieldKind::Text) {
                EXPECT_EQ(f.size, result->size);
            }
        }
    }
    // Pins the number of lookup fields across the whole catalogue, so adding or removing one needs
    // this count changed.
    EXPECT_EQ(lookups, 6);
}

// Fields that other parts of the suite read or write by name; names are matched as the table
// layer binds them, ignoring case ("PstID" on a field spelt "PstId").
TEST(TableCatalogue, FieldsTheSuiteBindsByNameHaveTheirKinds)
{
    struct Case {
        const char* table;
        const char* field;
        FieldKind kind;
        int size;
    };
    const Case cases[] = {
        {"TimeZoneMaster", "DayLightSaving", FieldKind::Text, 10},
        {"TimeZoneMaster", "GmtOffsetSign", FieldKind::Text, 1},
        {"TimeZoneMaster", "GmtOffset", FieldKind::Time, 0},
        {"ScheduleCurrent", "MonTznId", FieldKind::Int32, 0},
        {"ScheduleCurrent", "MonEndTime", FieldKind::Time, 0},
        {"ScheduleCurrent", "PayHrs", FieldKind::Float, 0},
        {"ScheduleCurrent", "DayOfSch", FieldKind::Int16, 0},
        {"ScheduleCurrent", "VynCheckedOut", FieldKind::Text, 1},
        {"VynlineMaster", "PstID", FieldKind::Int32, 0},
        {"VynlineMaster", "VynId", FieldKind::AutoInc, 0},
        {"LocalVYNMaster", "CallerID", FieldKind::Text, 50},
        {"LocalVYNMaster", "UlexLandLineCallInId", FieldKind::Text, 10},
        {"LocalVYNMaster", "CallType", FieldKind::Int32, 0},
        {"VynSendToTelNo", "Last Name", FieldKind::Text, 50},
        {"VynSendToTelNo", "First Name", FieldKind::Text, 50},
        {"VynSendToTelNo", "VynID", FieldKind::Int32, 0},
        {"VynAuthTelNo", "AuthTelNo", FieldKind::Text, 18},
        {"CellPhoneMsgLog", "CallerID", FieldKind::Text, 18},
        {"VynErrorMsglog", "SendFromTelNo", FieldKind::Text, 18},
        {"EmployeeMaster", "VynPassword", FieldKind::Int32, 0},
        {"EmployeeMaster", "NeedUpdate", FieldKind::Boolean, 0},
        {"EmployeeMaster", "MiddleInitial", FieldKind::Text, 1},
        {"ClientMaster", "StartDate", FieldKind::Date, 0},
        {"SiteMaster", "OverheadPct", FieldKind::Float, 0},
        {"PostMaster", "PstId", FieldKind::AutoInc, 0},
        {"CityMaster", "TznGMTOffSet", FieldKind::DateTime, 0},
        {"EmployeeTelePhones", "PhoneNo", FieldKind::Text, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + "." + c.field);
        const tb::TableDef* table = findTableDef(QString::fromLatin1(c.table));
        ASSERT_NE(table, nullptr);
        const tb::FieldDef* f = table->field(QString::fromLatin1(c.field));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->kind, c.kind);
        EXPECT_EQ(f->size, c.size);
    }

    const tb::TableDef* employees = findTableDef(QStringLiteral("EmployeeMaster"));
    ASSERT_NE(employees, nullptr);
    // Field flags: EmpID is read-only, NeedUpdate is calculated and FirstName stays editable.
    EXPECT_TRUE(employees->field(QStringLiteral("EmpID"))->readOnly);
    EXPECT_TRUE(employees->field(QStringLiteral("NeedUpdate"))->calculated);
    EXPECT_FALSE(employees->field(QStringLiteral("FirstName"))->readOnly);
}

// Each definition must make a table file of the fixed format that SQLite accepts: one column
// per stored field in catalogue order, one index "k<number>" per catalogue index.
TEST(TableCatalogue, EveryTableMakesAValidTableFile)
{
    // Each table gets its own in-memory database, so one table's schema cannot clash with
    // another's.
    for (const tb::TableDef& table : tableDefs()) {
        SCOPED_TRACE(table.tableName.toStdString());
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        QStringList columns;
        for (const tb::FieldDef& f : table.fields) {
            if (!f.stored())
                continue;
            QString type;
            // Kind-to-column mapping. Text and numbers become NOT NULL with defaults, Date and
            // Time become nullable INTEGER, and DateTime a nullable REAL. AutoInc becomes the
            // INTEGER PRIMARY KEY, which SQLite fills in when none is given.
            switch (f.kind) {
            case FieldKind::Text:
                type = QStringLiteral("TEXT NOT NULL DEFAULT ''");
                break;
            case FieldKind::Int16:
            case FieldKind::Int32:
            case FieldKind::Boolean:
                type = QStringLiteral("INTEGER NOT NULL DEFAULT 0");
                break;
            case FieldKind::Float:
                type = QStringLiteral("REAL NOT NULL DEFAULT 0");
                break;
            case FieldKind::AutoInc:
                type = QStringLiteral("INTEGER PRIMARY KEY");
                break;
            case FieldKind::Date:
            case FieldKind::Time:
                type = QStringLiteral("INTEGER");
                break;
            case FieldKind::DateTime:
                type = QStringLiteral("REAL");
                break;
            }
            columns << quoted(f.name) + QLatin1Char(' ') + type;
        }
        // All columns go into one table named data, and indexes are named k plus their catalogue
        // number. For example, index 7 on EmpId, DayOfSch, StartTime becomes CREATE INDEX "k7" ON
        // data("EmpId", "DayOfSch", "StartTime").
        QStringList statements{QStringLiteral("CREATE TABLE data(%1)").arg(columns.join(QStringLiteral(", ")))};
        for (const tb::IndexDef& i : table.indexes) {
            QStringList keys;
            for (const QString& k : i.fields)
                keys << quoted(k);
            statements << QStringLiteral("CREATE INDEX \"k%1\" ON data(%2)")
                              .arg(i.number)
                              .arg(keys.join(QStringLiteral(", ")));
        }
        for (const QString& sql : statements) {
            char* error = nullptr;
            EXPECT_EQ(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error), SQLITE_OK)
                << sql.toStdString() << ": " << (error ? error : "");
            // sqlite3_exec sets error only on failure, and sqlite3_free accepts a null pointer, so
            // the text is freed after each statement either way.
            sqlite3_free(error);
        }

        QStringList stored, created;
        for (const tb::FieldDef& f : table.fields)
            if (f.stored())
                stored << f.name;
        sqlite3_stmt* info = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info('data') ORDER BY cid", -1, &info, nullptr),
                  SQLITE_OK);
        while (sqlite3_step(info) == SQLITE_ROW)
            created << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(info, 0)));
        sqlite3_finalize(info);
        EXPECT_EQ(created, stored);
        sqlite3_close(db);
    }
}

TEST(TableCatalogue, RegisteringAddsEveryTableOnceAndKeepsThemInPlace)
{
    // After registration, each table is found in the registry by name and by lowercased file name,
    // with the same file and the same field count.
    database::registerTableCatalogue();
    QList<const tb::TableDef*> registered;
    for (const tb::TableDef& def : tableDefs()) {
        SCOPED_TRACE(def.tableName.toStdString());
        const tb::TableDef* inRegistry = tb::catalogue().find(def.tableName);
        ASSERT_NE(inRegistry, nullptr);
        EXPECT_EQ(inRegistry->fileName, def.fileName);
        EXPECT_EQ(inRegistry->fields.size(), def.fields.size());
        EXPECT_EQ(tb::catalogue().findByFile(def.fileName.toLower()), inRegistry);
        registered << inRegistry;
    }
    const qsizetype count = tb::catalogue().tables().size();
    // The address of the first table's field storage is kept to show that a second registration
    // does not rebuild or move the definitions.
    const tb::FieldDef* someField = registered.first()->fields.constData();

    // Registering again must change nothing: the registry size stays the same, each name resolves
    // to the same pointer as before, and the field storage stays at the same address.
    database::registerTableCatalogue();
    EXPECT_EQ(tb::catalogue().tables().size(), count);
    for (qsizetype i = 0; i < tableDefs().size(); ++i)
        EXPECT_EQ(tb::catalogue().find(tableDefs()[i].tableName), registered[i]);
    EXPECT_EQ(registered.first()->fields.constData(), someField);
}
