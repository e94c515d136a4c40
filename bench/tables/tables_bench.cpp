// The table layer beside the same work in plain SQLite statements, over 100,000 rows of a file
// in rollback-journal mode (as the layer keeps the host's files, and the baseline reads it so):
//  - a full walk in index order reading every field, against one stepping loop over the index;
//  - FindKey on random keys, against one prepared equality statement;
//  - a walk while another process adds rows ahead of the cursor (rows/s, whether every row
//    written was seen, and the writer's longest insert);
//  - the peak resident memory of the run.
// Each ratio is printed beside its target.
//
//   bench_tables [rows]
//   bench_tables --writer <file> <rows>    (the writing process the bench starts itself)
#include "platform/tables/catalogue.h"
#include "platform/tables/field.h"
#include "platform/tables/table.h"
#include "platform/tables/tool/table_builder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <sqlite3.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <functional>

namespace {

constexpr double walkTarget = 1.3;
constexpr double findKeyTarget = 1.2;
// The writer process adds this many rows during the concurrent walk, and the walk must then see
// exactly rowCount plus this many rows.
constexpr int writtenRows = 400;
// Bench rows have Day 43000 to 43364 and State A, C, P or U. Writer rows have State 'Z' and Day
// 60000 plus i. In index 7 (State, Day, At), each written row therefore sorts after every bench
// row and after every earlier written row.
const double writtenDayBase = 60000.0; // after every day of the bench rows: ahead of any cursor

// Size stays 0 for kinds without a width; only the Text fields pass one (1 and 30).
tb::FieldDef field(const char* name, tb::FieldKind kind, int size = 0)
{
    tb::FieldDef f;
    f.name = QString::fromLatin1(name);
    f.kind = kind;
    f.size = size;
    return f;
}

// Indexes are named by their number, so setIndexName("7") and setIndexName("1") select them
// further down. The plain walk orders by index 7's fields, with rowid added to break ties.
tb::TableDef benchDef()
{
    tb::TableDef def;
    def.tableName = QStringLiteral("BenchCalls");
    def.fileName = QStringLiteral("BenchCalls.dat");
    def.fields = {field("Id", tb::FieldKind::AutoInc),  field("State", tb::FieldKind::Text, 1),
                  field("Day", tb::FieldKind::Date),    field("At", tb::FieldKind::Time),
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

// Runs `work` once, stores the row count it returns in *rows, and returns the wall time in
// seconds. `rows` must not be null.
double seconds(const std::function<qint64()>& work, qint64* rows)
{
    QElapsedTimer timer;
    timer.start();
    *rows = work();
    return double(timer.nsecsElapsed()) / 1e9;
}

// On failure it exits the process, so callers never receive a null statement.
sqlite3_stmt* prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "prepare failed: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    return statement;
}

// Every field of the current row as a caller reads it; returns a checksum so nothing is
// optimised away.
double readEveryField(const QList<tb::Field*>& fields)
{
    double sum = 0;
    for (tb::Field* f : fields) {
        switch (f->kind()) {
        case tb::FieldKind::Text:
            sum += double(f->asString().size());
            break;
        case tb::FieldKind::Float:
            sum += f->asFloat();
            break;
        case tb::FieldKind::Date:
        case tb::FieldKind::Time:
        case tb::FieldKind::DateTime:
            sum += f->asDateTime();
            break;
        // AutoInc and Int32 fields land here and are read as integers.
        default:
            sum += f->asInteger();
            break;
        }
    }
    return sum;
}

// The same from a plain statement: numbers as numbers, text made into QString.
double readEveryColumn(sqlite3_stmt* statement)
{
    double sum = 0;
    const int count = sqlite3_column_count(statement);
    // Starts at 1 to skip the rowid that both SELECTs put first. NULL columns fall to the default
    // branch and add nothing.
    for (int i = 1; i < count; ++i) {
        switch (sqlite3_column_type(statement, i)) {
        case SQLITE_INTEGER:
            sum += double(sqlite3_column_int64(statement, i));
            break;
        case SQLITE_FLOAT:
            sum += sqlite3_column_double(statement, i);
            break;
        case SQLITE_TEXT:
            sum += double(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, i)),
                                            sqlite3_column_bytes(statement, i))
                              .size());
            break;
        default:
            break;
        }
    }
    return sum;
}

// The writing process: adds `count` rows one transaction each, each after the last in index
// 7, and prints the longest insert in microseconds.
int runWriter(const char* path, int count)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return 1;
    // In rollback-journal mode, the reader's shared lock can block the writer's commit. The busy
    // timeout retries for up to 5 s instead of failing at once with SQLITE_BUSY.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* insert =
        prepare(db, "INSERT INTO data(\"State\", \"Day\", \"At\", \"Name\") VALUES ('Z', ?1, 0, 'Written')");
    qint64 longest = 0;
    for (int i = 0; i < count; ++i) {
        QElapsedTimer timer;
        timer.start();
        sqlite3_bind_int(insert, 1, int(writtenDayBase) + i);
        // There is no explicit transaction, so each step commits on its own.
        if (sqlite3_step(insert) != SQLITE_DONE) {
            std::fprintf(stderr, "insert failed: %s\n", sqlite3_errmsg(db));
            return 1;
        }
        sqlite3_reset(insert);
        // The measured time covers the bind, the step and any wait on a busy lock, but not the
        // sleep that follows.
        longest = std::max(longest, timer.nsecsElapsed() / 1000);
        // The pause between inserts gives the reader room to take its lock between commits.
        QThread::usleep(500);
    }
    sqlite3_finalize(insert);
    sqlite3_close_v2(db);
    // The longest insert goes to stdout, where main collects it with readAllStandardOutput.
    std::printf("%lld\n", static_cast<long long>(longest));
    return 0;
}

struct Figure {
    QString what;
    qint64 rows;
    double layerSeconds;
    double plainSeconds;
    double target;
};

} // namespace

int main(int argc, char** argv)
{
    // Writer mode is checked before QCoreApplication is built, so the child process never creates
    // one.
    if (argc == 4 && std::strcmp(argv[1], "--writer") == 0)
        return runWriter(argv[2], std::atoi(argv[3]));

    QCoreApplication app(argc, argv);
    // The row count is never below 1000: "bench_tables 500" gives 1000, and a non-numeric argument
    // (atoi returns 0) also gives 1000.
    const int rowCount = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 100000;
    // Lookups are capped at 20000, so the default 100000 rows get 20000 lookups.
    const int lookups = std::min(rowCount, 20000);

    QTemporaryDir folder;
    const tb::TableDef def = benchDef();
    // The definition is added to the catalogue before any Table is built from the table's name
    // below.
    tb::catalogue().add(def);
    const QString path = tb::builder::createTable(folder.path(), def);
    {
        // In slices, so that the peak memory is the walks' and not the fixture's.
        QRandomGenerator random(7);
        const char* states[] = {"A", "C", "P", "U"};
        // Slices of 5000 rows each; with 12000 rows the slices are 0–4999, 5000–9999 and
        // 10000–11999.
        for (int start = 0; start < rowCount; start += 5000) {
            QList<QVariantMap> rows;
            for (int i = start; i < std::min(rowCount, start + 5000); ++i)
                rows << QVariantMap{{QStringLiteral("State"), QString::fromLatin1(states[random.bounded(4)])},
                                    {QStringLiteral("Day"), 43000.0 + random.bounded(365)},
                                    {QStringLiteral("At"), random.bounded(86400) / 86400.0},
                                    {QStringLiteral("EmpId"), i + 1},
                                    {QStringLiteral("Name"), QStringLiteral("Employee %1").arg(i)},
                                    {QStringLiteral("Amount"), random.bounded(1000.0)}};
            tb::builder::insertRows(path, def, rows);
        }
    }
    QList<int> keys;
    QRandomGenerator random(11);
    for (int i = 0; i < lookups; ++i)
        keys << int(random.bounded(rowCount)) + 1;

    QList<Figure> figures;
    QStringList remarks;

    // Full walk in the order of index 7, every field read.
    {
        tb::Table table(folder.path(), QStringLiteral("BenchCalls"));
        table.setIndexName(QStringLiteral("7"));
        table.open();
        const QList<tb::Field*> fields = table.fields();
        qint64 layerRows = 0;
        const double layer = seconds(
            [&] {
                qint64 n = 0;
                double sum = 0;
                for (table.first(); !table.eof(); table.next()) {
                    sum += readEveryField(fields);
                    ++n;
                }
                return sum > 0 ? n : 0;
            },
            &layerRows);
        table.close();

        sqlite3* db = nullptr;
        // The file is opened read-only, and the result of the open is not checked.
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        qint64 plainRows = 0;
        const double plain = seconds(
            [&] {
                // Preparing the statement is counted in the plain time, while the table's open
                // happens before its timer starts.
                sqlite3_stmt* walk =
                    prepare(db, "SELECT rowid, * FROM data ORDER BY \"State\", \"Day\", \"At\", rowid");
                qint64 n = 0;
                double sum = 0;
                while (sqlite3_step(walk) == SQLITE_ROW) {
                    sum += readEveryColumn(walk);
                    ++n;
                }
                sqlite3_finalize(walk);
                return sum > 0 ? n : 0;
            },
            &plainRows);
        sqlite3_close_v2(db);
        // A wrong count only adds a NOTE; the figure is still printed using rowCount.
        if (layerRows != rowCount || plainRows != rowCount)
            remarks << QStringLiteral("walk saw %1 / %2 rows of %3").arg(layerRows).arg(plainRows).arg(rowCount);
        figures << Figure{QStringLiteral("walk, every field"), rowCount, layer, plain, walkTarget};
    }

    // FindKey on random keys of index 1 (EmpId).
    {
        tb::Table table(folder.path(), QStringLiteral("BenchCalls"));
        table.setIndexName(QStringLiteral("1"));
        table.open();
        tb::Field& name = table.fieldByName(QStringLiteral("Name"));
        qint64 found = 0;
        const double layer = seconds(
            [&] {
                qint64 n = 0;
                for (int key : std::as_const(keys))
                    if (table.findKey({key}) && !name.asString().isEmpty())
                        ++n;
                return n;
            },
            &found);
        table.close();

        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        qint64 plainFound = 0;
        const double plain = seconds(
            [&] {
                sqlite3_stmt* find =
                    prepare(db, "SELECT rowid, * FROM data WHERE \"EmpId\" = ?1 ORDER BY \"EmpId\", rowid LIMIT 1");
                qint64 n = 0;
                for (int key : std::as_const(keys)) {
                    sqlite3_bind_int(find, 1, key);
                    if (sqlite3_step(find) == SQLITE_ROW && sqlite3_column_bytes(find, 6) > 0)
                        ++n;
                    // The reset is needed so the statement can be bound again for the next key.
                    sqlite3_reset(find);
                }
                sqlite3_finalize(find);
                return n;
            },
            &plainFound);
        sqlite3_close_v2(db);
        if (found != lookups || plainFound != lookups)
            remarks << QStringLiteral("FindKey found %1 / %2 of %3").arg(found).arg(plainFound).arg(lookups);
        figures << Figure{QStringLiteral("FindKey, random keys"), lookups, layer, plain, findKeyTarget};
    }

    // A walk while another process adds rows, each ahead of the cursor. When the walk reaches
    // the end before the writer is done, it waits for the writer and steps on.
    QString concurrent;
    {
        tb::Table table(folder.path(), QStringLiteral("BenchCalls"));
        table.setIndexName(QStringLiteral("7"));
        table.open();
        const QList<tb::Field*> fields = table.fields();
        // These two fields recognise written rows ('Z') and check the order they arrive in.
        tb::Field& state = table.fieldByName(QStringLiteral("State"));
        tb::Field& day = table.fieldByName(QStringLiteral("Day"));

        QProcess writer;
        writer.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--writer"), path, QString::number(writtenRows)});
        // This only waits for the writer to launch, not for any insert to happen.
        writer.waitForStarted();
        qint64 seen = 0;
        qint64 written = 0;
        bool inOrder = true;
        double lastWrittenDay = 0;
        QElapsedTimer timer;
        timer.start();
        table.first();
        // The outer loop runs at most twice. The first pass walks to eof; if the writer is still
        // running, the code waits for it to exit and steps past the last row. The second pass then
        // reads the rows appended since, and the loop breaks because the writer is no longer
        // running.
        while (true) {
            for (; !table.eof(); table.next()) {
                readEveryField(fields);
                ++seen;
                if (state.asString() == QLatin1String("Z")) {
                    // Written Days rise by one per insert, so written rows must show strictly
                    // increasing Days when seen in write order.
                    inOrder = inOrder && day.asDateTime() > lastWrittenDay;
                    lastWrittenDay = day.asDateTime();
                    ++written;
                }
            }
            if (writer.state() == QProcess::NotRunning)
                break;
            writer.waitForFinished(-1);
            table.next(); // on from the last row, which stays current at the end
        }
        // The elapsed time includes any wait for the writer, so rows/s drops when the walk reaches
        // the end early.
        const double elapsed = double(timer.nsecsElapsed()) / 1e9;
        table.close();
        const QByteArray longest = writer.readAllStandardOutput().trimmed();
        // All four checks must hold: the writer exited 0, all 400 written rows were seen, they
        // arrived in order, and the total is exactly rowCount + 400, with no row skipped or seen
        // twice.
        const bool allSeen =
            writer.exitCode() == 0 && written == writtenRows && inOrder && seen == rowCount + writtenRows;
        concurrent = QStringLiteral("%1 rows/s; %2 of %3 rows written ahead of the cursor seen, in order: %4; "
                                    "the writer's longest insert %5 us")
                         .arg(double(seen) / elapsed, 0, 'f', 0)
                         .arg(written)
                         .arg(writtenRows)
                         .arg(allSeen ? QStringLiteral("yes") : QStringLiteral("NO"))
                         .arg(QString::fromLatin1(longest));
    }

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);

    QTextStream out(stdout);
    out << "table layer against plain SQLite, " << rowCount << " rows\n";
    // A negative width such as -22 left-aligns the column.
    out << QStringLiteral("%1 %2 %3 %4 %5\n")
               .arg(QStringLiteral("work"), -22)
               .arg(QStringLiteral("layer rows/s"), 14)
               .arg(QStringLiteral("sqlite rows/s"), 14)
               .arg(QStringLiteral("ratio"), 8)
               .arg(QStringLiteral("target"), 8);
    for (const Figure& f : std::as_const(figures)) {
        // The ratio is plainRate / layerRate. For example, plain at 500000 rows/s and the layer at
        // 400000 rows/s gives 1.25x, which is within the walk's 1.3x target.
        const double layerRate = double(f.rows) / f.layerSeconds;
        const double plainRate = double(f.rows) / f.plainSeconds;
        out << QStringLiteral("%1 %2 %3 %4 %5\n")
                   .arg(f.what, -22)
                   .arg(layerRate, 14, 'f', 0)
                   .arg(plainRate, 14, 'f', 0)
                   .arg(QStringLiteral("%1x").arg(plainRate / layerRate, 0, 'f', 2), 8)
                   .arg(QStringLiteral("%1x").arg(f.target, 0, 'f', 1), 8);
    }
    out << "walk while another process writes: " << concurrent << "\n";
    out << "peak resident memory: " << QString::number(double(usage.ru_maxrss) / 1024.0, 'f', 1) << " MB\n";
    for (const QString& remark : std::as_const(remarks))
        out << "NOTE: " << remark << "\n";
    return 0;
}
