// XVynEd's call-in import beside plain SQLite doing the same work in the same run:
//  - rows/s of the import (CallInImport::ImportFile: the file read and checked line by line,
//    the employee looked up, the row appended and posted, one commit per row) over a file of
//    call-ins (default 100,000 lines) into an empty LocalVYNMaster, against a plain sqlite3
//    loop over the same file: each line split, the employee's names taken from a hash, the
//    same row inserted with one prepared statement, one commit per row, in the same journal
//    mode and synchronous setting (WAL, NORMAL), into a copy of the same empty table file;
//  - the peak resident memory of a process importing a 200 MB file (long lines: a call-in and
//    a tail of values the import does not use), of one given a line of 60 MB of commas, and of
//    one that only starts up (for scale);
// each figure beside its target. The plain loop and the import take turns, three rounds; each
// is judged by its fastest round.
//
//   bench_import [rows]
//   bench_import --child import|idle <folder> <file>   (a measurement in a process of its own)
#include "common/datetime.h"
#include "database/table_catalogue.h"
#include "editor/call_import.h"
#include "editor/csv_file.h"
#include "platform/tables/catalogue.h"
#include "platform/tables/session.h"
#include "platform/tables/table.h"
#include "platform/tables/values.h"
#include "tests/fixtures/table_fixtures.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr double speedTarget = 1.3;     // plain rows/s over the import's rows/s, at most
constexpr double commasTargetMb = 200;  // peak resident memory given a 60 MB line of commas
constexpr double bigFileTargetMb = 100; // peak resident memory of the 200 MB import
constexpr int employees = 1000;
constexpr int rounds = 3;
constexpr qint64 bigFileBytes = 200LL * 1000 * 1000;
constexpr qint64 bigLineBytes = 100 * 1000;
constexpr qint64 commaLineBytes = 60LL * 1000 * 1000;
const QString handler = QStringLiteral("XV01");

const char* const months[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};

void fail(const QString& what)
{
    std::fprintf(stderr, "bench_import: %s\n", qPrintable(what));
    std::exit(1);
}

QString firstName(int id)
{
    return QStringLiteral("First%1").arg(id);
}

QString lastName(int id)
{
    return QStringLiteral("Last%1").arg(id);
}

// The call-in of line `i`: an employee, a call type, a day of 2018 and a time.
QByteArray callIn(qint64 i)
{
    const int employee = 1000 + int(i % employees);
    const int month = int(i % 12);
    const int dayOfMonth = 1 + int(i % 28);
    const int minute = int(i % (24 * 60));
    return QByteArray::number(employee) + ',' + QByteArray::number(1 + i % 4) + ','
           + QByteArray::number(dayOfMonth).rightJustified(2, '0') + months[month] + "2018,"
           + QByteArray::number(minute / 60).rightJustified(2, '0') + ':'
           + QByteArray::number(minute % 60).rightJustified(2, '0');
}

void writeBytes(const QString& path, const std::function<void(QFile&)>& write)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(QStringLiteral("cannot write ") + path);
    write(file);
}

// The local folder: the employees, an empty call-in table, and an untouched copy of it.
void makeFolder(const QString& folder)
{
    QList<QVariantMap> rows;
    for (int i = 0; i < employees; ++i)
        rows << QVariantMap{{QStringLiteral("EmpID"), 1000 + i},
                            {QStringLiteral("FirstName"), firstName(1000 + i)},
                            {QStringLiteral("LastName"), lastName(1000 + i)}};
    fixtures::createTable(folder, *database::findTableDef(QStringLiteral("LocalEmployeeMaster")), rows);
    const QString empty = folder + QStringLiteral("/empty");
    QDir().mkpath(empty);
    fixtures::createTable(empty, *database::findTableDef(QStringLiteral("LocalVYNMaster")));
}

void freshCallInTable(const QString& folder)
{
    const QString file = folder + QStringLiteral("/VynMstL.dat");
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(file + QLatin1String(suffix));
    if (!QFile::copy(folder + QStringLiteral("/empty/VynMstL.dat"), file))
        fail(QStringLiteral("cannot copy the empty call-in table"));
}

// The import as XVynEd runs it; the rows it stored. The reader's error, if any, goes to `error`
// (null: let it pass).
qint64 runImport(const QString& folder, const QString& file, QString* error = nullptr)
{
    tb::Database db(database::localDatabaseName, folder + QLatin1Char('/'), tb::FolderUse::Private);
    tb::Table calls(database::localDatabaseName, QStringLiteral("LocalVYNMaster"));
    tb::Table emps(database::localDatabaseName, QStringLiteral("LocalEmployeeMaster"));
    emps.setIndexName(QStringLiteral(" 0 - EmpID"));
    emps.setReadOnly(true);
    calls.open();
    emps.open();
    // As the window does: one reload of the grids at the end, not one per row.
    calls.blockSignals(true);
    editor::CallInImport import(calls, emps, handler);
    TzCsvFile csv;
    try {
        import.ImportFile(csv, file);
    } catch (const EzCsvFileError& e) {
        if (!error)
            throw;
        *error = e.message().replace(QLatin1Char('\r'), QLatin1Char(' '));
    }
    return import.storedCount();
}

// The same rows by hand: plain sqlite3, one prepared insert, a commit per row.
qint64 runPlain(const QString& folder, const QString& file)
{
    QHash<int, std::pair<QByteArray, QByteArray>> names;
    for (int i = 0; i < employees; ++i)
        names.insert(1000 + i, {firstName(1000 + i).toUtf8(), lastName(1000 + i).toUtf8()});

    const tb::TableDef& def = *database::findTableDef(QStringLiteral("LocalVYNMaster"));
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(folder + QStringLiteral("/VynMstL.dat")).constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK)
        fail(QStringLiteral("plain open failed"));
    sqlite3_busy_timeout(db, 2000);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    QStringList columns;
    QStringList parameters;
    QHash<QString, int> position;
    for (const tb::FieldDef& f : def.fields) {
        position.insert(f.name, int(columns.size()) + 1);
        columns << QLatin1Char('"') + f.name + QLatin1Char('"');
        parameters << QStringLiteral("?%1").arg(columns.size());
    }
    const QByteArray sql = QStringLiteral("INSERT INTO data (%1) VALUES (%2)")
                               .arg(columns.join(QLatin1Char(',')), parameters.join(QLatin1Char(',')))
                               .toUtf8();
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &insert, nullptr) != SQLITE_OK)
        fail(QStringLiteral("plain prepare failed"));

    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read ") + file);
    const auto bindText = [&](const char* name, const QByteArray& value) {
        sqlite3_bind_text(insert, position.value(QLatin1String(name)), value.constData(), int(value.size()),
                          SQLITE_TRANSIENT);
    };
    const auto bindInt = [&](const char* name, qint64 value) {
        sqlite3_bind_int64(insert, position.value(QLatin1String(name)), value);
    };
    qint64 stored = 0;
    while (!in.atEnd()) {
        const QList<QByteArray> values = in.readLine().trimmed().split(',');
        if (values.size() < 4)
            continue;
        const int emp = values.at(0).toInt();
        const auto name = names.value(emp);
        const QByteArray& date = values.at(2);
        const int month =
            QByteArrayList{"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"}.indexOf(
                date.mid(2, 3).toLower())
            + 1;
        const qint64 day = QDate(1899, 12, 30).daysTo(QDate(date.mid(5, 4).toInt(), month, date.left(2).toInt()));
        const qint64 time = (values.at(3).left(2).toInt() * 60 + values.at(3).mid(3, 2).toInt()) * 60000LL;
        const TDateTime now = Now();
        const qint64 today = qint64(DateOf(now));
        const qint64 ms = tb::splitDateTime(now).ms;

        sqlite3_reset(insert);
        sqlite3_clear_bindings(insert);
        for (const tb::FieldDef& f : def.fields) {
            if (f.kind == tb::FieldKind::Text)
                bindText(qPrintable(f.name), QByteArray());
            else if (f.kind != tb::FieldKind::AutoInc && !tb::isNullable(f.kind))
                bindInt(qPrintable(f.name), 0);
        }
        bindText("Status", "O");
        bindText("ProcessedType", "A");
        bindInt("EmpId", emp);
        bindText("EmpFirstName", name.first);
        bindText("EmpLastName", name.second);
        bindInt("ActualCalledInDate", day);
        bindInt("LocalCalledInDate", day);
        bindInt("ActualCalledInTime", time);
        bindInt("LocalCalledInTime", time);
        bindInt("CallType", values.at(1).toInt());
        bindText("VYNCallHandlerID", handler.toUtf8());
        bindText("ChangedBy", handler.toUtf8());
        bindInt("ChangedDt", today);
        bindInt("ChangedTime", ms);
        bindInt("SchDate", 0);
        bindText("ActivityState", "C");
        bindInt("ActivityDate", today);
        bindInt("ActivityTime", ms);
        bindText("OriginalProcessType", "A");
        bindInt("CompanyId", 1);
        bindInt("AutoProcessResult", 1);
        bindInt("TznMatchLevel", 1);
        bindInt("CallInCodeId", 1);
        bindText("MessageAttached", "N");
        bindText("MessageRead", "N");
        bindInt("MessageReadDt", 0);
        bindInt("MessageReadTime", 0);
        if (sqlite3_step(insert) != SQLITE_DONE)
            fail(QStringLiteral("plain insert failed: ") + QString::fromUtf8(sqlite3_errmsg(db)));
        ++stored;
    }
    sqlite3_finalize(insert);
    sqlite3_close_v2(db);
    return stored;
}

// The stored rows without their stamps of the moment, for comparing the two runs.
QList<QVariantList> storedRows(const QString& folder)
{
    return fixtures::Peer(folder + QStringLiteral("/VynMstL.dat"))
        .exec(QStringLiteral("SELECT VynId, Status, ProcessedType, OriginalProcessType, AutoProcessResult,"
                             " ActivityState, EmpId, EmpFirstName, EmpLastName, LocalCalledInDate,"
                             " LocalCalledInTime, ActualCalledInDate, ActualCalledInTime, CallType, SchDate,"
                             " VYNCallHandlerID, ChangedBy, MessageReadDt, MessageReadTime, typeof(PstId),"
                             " typeof(SchDate) FROM data ORDER BY VynId"));
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The wall time of `work` in seconds; its processor time (user and system) goes to `cpu`.
double timed(const std::function<qint64()>& work, qint64* rows, QList<double>* cpu = nullptr)
{
    QElapsedTimer timer;
    const double cpuBefore = cpuSeconds();
    timer.start();
    *rows = work();
    const double wall = double(timer.nsecsElapsed()) / 1e9;
    if (cpu)
        *cpu << cpuSeconds() - cpuBefore;
    return wall;
}

double peakMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// A measurement in a process of its own; prints "rows <n> peak <MB> [error <text>]".
int child(const QString& what, const QString& folder, const QString& file)
{
    database::registerTableCatalogue();
    qint64 rows = 0;
    QString error;
    if (what == QLatin1String("import"))
        rows = runImport(folder, file, &error);
    std::printf("rows %lld peak %.1f", static_cast<long long>(rows), peakMb());
    if (!error.isEmpty())
        std::printf(" error %s", qPrintable(error));
    std::printf("\n");
    return 0;
}

struct ChildResult {
    qint64 rows = -1;
    double peakMb = -1;
    QString error;
};

ChildResult measure(const QString& what, const QString& folder, const QString& file)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), what, folder, file});
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        fail(QStringLiteral("the %1 measurement failed").arg(what));
    const QString out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    static const QRegularExpression shape(QStringLiteral("^rows (\\d+) peak ([\\d.]+)(?: error (.*))?$"));
    const QRegularExpressionMatch m = shape.match(out);
    if (!m.hasMatch())
        fail(QStringLiteral("unexpected measurement: ") + out);
    return {m.captured(1).toLongLong(), m.captured(2).toDouble(), m.captured(3)};
}

QString verdict(bool met)
{
    return met ? QStringLiteral("met") : QStringLiteral("MISSED");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args.at(1) == QLatin1String("--child"))
        return child(args.at(2), args.at(3), args.at(4));
    const bool keep = args.contains(QStringLiteral("--keep"));
    const qint64 lines = args.size() > 1 && !args.at(1).startsWith(QLatin1Char('-')) ? args.at(1).toLongLong() : 100000;
    if (lines <= 0)
        fail(QStringLiteral("usage: bench_import [rows] [--keep]"));

    database::registerTableCatalogue();
    QTemporaryDir dir;
    // --keep leaves the folder for a profiler: bench_import --child import <folder> <folder>/calls.txt
    dir.setAutoRemove(!keep);
    if (keep)
        std::printf("folder: %s\n", qPrintable(dir.path()));
    const QString folder = dir.path();
    makeFolder(folder);

    const QString callsFile = folder + QStringLiteral("/calls.txt");
    writeBytes(callsFile, [&](QFile& f) {
        for (qint64 i = 0; i < lines; ++i)
            f.write(callIn(i) + "\r\n");
    });

    // Rounds of the plain loop and the import, one after the other, so that a change in the
    // machine's load meets both; each is judged by its fastest round.
    qint64 plainRows = 0;
    qint64 importRows = 0;
    QList<double> plainRuns;
    QList<double> importRuns;
    QList<double> plainCpu;
    QList<double> importCpu;
    QList<QVariantList> plainStored;
    QList<QVariantList> importStored;
    for (int round = 0; round < rounds; ++round) {
        freshCallInTable(folder);
        plainRuns << timed([&] { return runPlain(folder, callsFile); }, &plainRows, &plainCpu);
        plainStored = storedRows(folder);
        freshCallInTable(folder);
        importRuns << timed([&] { return runImport(folder, callsFile); }, &importRows, &importCpu);
        importStored = storedRows(folder);
    }
    const auto runsText = [](const QList<double>& runs) {
        QStringList texts;
        for (double run : runs)
            texts << QString::number(run, 'f', 2);
        return texts.join(QStringLiteral(", "));
    };
    const double plainSeconds = *std::min_element(plainRuns.cbegin(), plainRuns.cend());
    const double importSeconds = *std::min_element(importRuns.cbegin(), importRuns.cend());
    const double importRate = double(importRows) / importSeconds;
    const double plainRate = double(plainRows) / plainSeconds;
    const double ratio = plainRate / importRate;
    std::printf("call-in import of %lld lines (one commit per row, WAL, synchronous NORMAL), best of %d rounds\n",
                static_cast<long long>(lines), rounds);
    std::printf("  plain sqlite3:  %8.0f rows/s  (runs %s s)\n", plainRate, qPrintable(runsText(plainRuns)));
    std::printf("  import:         %8.0f rows/s  (runs %s s)\n", importRate, qPrintable(runsText(importRuns)));
    std::printf("  plain/import:   %8.2f x       target <= %.2f x: %s  (of the median rounds: %.2f x)\n", ratio,
                speedTarget, qPrintable(verdict(ratio <= speedTarget)), median(importRuns) / median(plainRuns));
    // Processor time is less disturbed by other work on a shared machine than wall time.
    const double plainCpuMs = *std::min_element(plainCpu.cbegin(), plainCpu.cend()) * 1000.0;
    const double importCpuMs = *std::min_element(importCpu.cbegin(), importCpu.cend()) * 1000.0;
    std::printf("  processor time: plain %.0f ms, import %.0f ms: import/plain %.2f x (best rounds)\n", plainCpuMs,
                importCpuMs, importCpuMs / plainCpuMs);
    std::printf("  same rows stored: %s (%lld rows)\n", plainStored == importStored ? "yes" : "NO",
                static_cast<long long>(importRows));

    // The 200 MB file: call-ins, each followed by values the import does not use.
    const QString bigFile = folder + QStringLiteral("/big.txt");
    qint64 bigLines = 0;
    writeBytes(bigFile, [&](QFile& f) {
        QByteArray tail;
        while (tail.size() < bigLineBytes)
            tail += ",unused";
        for (qint64 written = 0; written < bigFileBytes; ++bigLines) {
            const QByteArray line = callIn(bigLines) + tail + "\r\n";
            f.write(line);
            written += line.size();
        }
    });
    // One line of 60 MB of commas, after a good line.
    const QString commasFile = folder + QStringLiteral("/commas.txt");
    writeBytes(commasFile, [&](QFile& f) {
        f.write(callIn(0) + "\r\n");
        const QByteArray block(1000 * 1000, ',');
        for (qint64 written = 0; written < commaLineBytes; written += block.size())
            f.write(block);
        f.write("\r\n");
    });

    freshCallInTable(folder);
    const ChildResult idle = measure(QStringLiteral("idle"), folder, bigFile);
    const ChildResult big = measure(QStringLiteral("import"), folder, bigFile);
    freshCallInTable(folder);
    const ChildResult commas = measure(QStringLiteral("import"), folder, commasFile);
    std::printf("peak resident memory (a process of its own each)\n");
    std::printf("  start-up only:                          %7.1f MB\n", idle.peakMb);
    std::printf("  import of the 200 MB file:              %7.1f MB  target < %.0f MB: %s  (%lld of %lld lines "
                "stored)\n",
                big.peakMb, bigFileTargetMb, qPrintable(verdict(big.peakMb < bigFileTargetMb)),
                static_cast<long long>(big.rows), static_cast<long long>(bigLines));
    std::printf("  a line of 60 MB of commas:              %7.1f MB  target < %.0f MB: %s  (%lld lines stored; %s)\n",
                commas.peakMb, commasTargetMb, qPrintable(verdict(commas.peakMb < commasTargetMb)),
                static_cast<long long>(commas.rows), commas.error.isEmpty() ? "read whole" : qPrintable(commas.error));
    return 0;
}
