// Rows per second of the table layer beside the same work in plain SQLite statements:
// a full walk in index order, and FindKey on a key, over 100,000 rows.
//
//   bench_tables [rows]
#include "platform/tables/catalogue.h"
#include "platform/tables/field.h"
#include "platform/tables/table.h"
#include "platform/tables/tool/table_builder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <sqlite3.h>

#include <cstdio>
#include <functional>

namespace {

tb::FieldDef field(const char* name, tb::FieldKind kind, int size = 0)
{
    tb::FieldDef f;
    f.name = QString::fromLatin1(name);
    f.kind = kind;
    f.size = size;
    return f;
}

tb::TableDef benchDef()
{
    tb::TableDef def;
    def.tableName = QStringLiteral("BenchCalls");
    def.fileName = QStringLiteral("BenchCalls.dat");
    def.fields = {field("Id", tb::FieldKind::AutoInc), field("State", tb::FieldKind::Text, 1),
                  field("Day", tb::FieldKind::Date), field("At", tb::FieldKind::Time),
                  field("EmpId", tb::FieldKind::Int32), field("Name", tb::FieldKind::Text, 30),
                  field("Amount", tb::FieldKind::Float)};
    tb::IndexDef byState;
    byState.number = 7;
    byState.fields = {QStringLiteral("State"), QStringLiteral("Day"), QStringLiteral("At")};
    tb::IndexDef byEmployee;
    byEmployee.number = 1;
    byEmployee.fields = {QStringLiteral("EmpId")};
    def.indexes = {byState, byEmployee};
    return def;
}

struct Figure {
    const char* what;
    qint64 rows;
    double layerSeconds;
    double plainSeconds;
};

double seconds(const std::function<qint64()>& work, qint64* rows)
{
    QElapsedTimer timer;
    timer.start();
    *rows = work();
    return double(timer.nsecsElapsed()) / 1e9;
}

sqlite3_stmt* prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "prepare failed: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    return statement;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rowCount = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 100000;
    const int lookups = std::min(rowCount, 20000);

    QTemporaryDir folder;
    const tb::TableDef def = benchDef();
    tb::catalogue().add(def);
    const QString path = tb::builder::createTable(folder.path(), def);
    {
        QList<QVariantMap> rows;
        rows.reserve(rowCount);
        QRandomGenerator random(7);
        const char* states[] = {"A", "C", "P", "U"};
        for (int i = 0; i < rowCount; ++i)
            rows << QVariantMap{{QStringLiteral("State"), QString::fromLatin1(states[random.bounded(4)])},
                                {QStringLiteral("Day"), 43000.0 + random.bounded(365)},
                                {QStringLiteral("At"), random.bounded(86400) / 86400.0},
                                {QStringLiteral("EmpId"), i + 1},
                                {QStringLiteral("Name"), QStringLiteral("Employee %1").arg(i)},
                                {QStringLiteral("Amount"), random.bounded(1000.0)}};
        tb::builder::insertRows(path, def, rows);
    }
    QList<int> keys;
    QRandomGenerator random(11);
    for (int i = 0; i < lookups; ++i)
        keys << int(random.bounded(rowCount)) + 1;

    QList<Figure> figures;

    // Full walk in the order of index 7.
    {
        tb::Table table(folder.path(), QStringLiteral("BenchCalls"));
        table.setIndexName(QStringLiteral("7"));
        table.open();
        tb::Field& name = table.fieldByName(QStringLiteral("Name"));
        qint64 layerRows = 0;
        const double layer = seconds([&] {
            qint64 n = 0;
            qint64 length = 0;
            for (table.first(); !table.eof(); table.next()) {
                length += name.asString().size();
                ++n;
            }
            return length > 0 ? n : 0;
        }, &layerRows);
        table.close();

        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        qint64 plainRows = 0;
        const double plain = seconds([&] {
            sqlite3_stmt* walk = prepare(db, "SELECT rowid, * FROM data ORDER BY \"State\", \"Day\", \"At\", rowid");
            qint64 n = 0;
            qint64 length = 0;
            while (sqlite3_step(walk) == SQLITE_ROW) {
                length += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(walk, 6))).size();
                ++n;
            }
            sqlite3_finalize(walk);
            return length > 0 ? n : 0;
        }, &plainRows);
        sqlite3_close_v2(db);
        if (layerRows != rowCount || plainRows != rowCount)
            std::fprintf(stderr, "walk saw %lld / %lld rows of %d\n", layerRows, plainRows, rowCount);
        figures << Figure{"walk in index order", rowCount, layer, plain};
    }

    // FindKey on index 1 (EmpId).
    {
        tb::Table table(folder.path(), QStringLiteral("BenchCalls"));
        table.setIndexName(QStringLiteral("1"));
        table.open();
        tb::Field& name = table.fieldByName(QStringLiteral("Name"));
        qint64 found = 0;
        const double layer = seconds([&] {
            qint64 n = 0;
            for (int key : std::as_const(keys))
                if (table.findKey({key}) && !name.asString().isEmpty())
                    ++n;
            return n;
        }, &found);
        table.close();

        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        qint64 plainFound = 0;
        const double plain = seconds([&] {
            sqlite3_stmt* find = prepare(db, "SELECT rowid, * FROM data WHERE \"EmpId\" = ?1 ORDER BY \"EmpId\", rowid LIMIT 1");
            qint64 n = 0;
            for (int key : std::as_const(keys)) {
                sqlite3_bind_int(find, 1, key);
                if (sqlite3_step(find) == SQLITE_ROW && sqlite3_column_bytes(find, 6) > 0)
                    ++n;
                sqlite3_reset(find);
            }
            sqlite3_finalize(find);
            return n;
        }, &plainFound);
        sqlite3_close_v2(db);
        if (found != lookups || plainFound != lookups)
            std::fprintf(stderr, "findKey found %lld / %lld of %d\n", found, plainFound, lookups);
        figures << Figure{"FindKey", lookups, layer, plain};
    }

    QTextStream out(stdout);
    out << "table layer against plain SQLite, " << rowCount << " rows\n";
    out << QStringLiteral("%1 %2 %3 %4\n")
               .arg(QStringLiteral("work"), -22)
               .arg(QStringLiteral("layer rows/s"), 14)
               .arg(QStringLiteral("sqlite rows/s"), 14)
               .arg(QStringLiteral("ratio"), 8);
    for (const Figure& f : std::as_const(figures)) {
        const double layerRate = double(f.rows) / f.layerSeconds;
        const double plainRate = double(f.rows) / f.plainSeconds;
        out << QStringLiteral("%1 %2 %3 %4\n")
                   .arg(QString::fromLatin1(f.what), -22)
                   .arg(layerRate, 14, 'f', 0)
                   .arg(plainRate, 14, 'f', 0)
                   .arg(QStringLiteral("%1x").arg(plainRate / layerRate, 0, 'f', 1), 8);
    }
    return 0;
}
