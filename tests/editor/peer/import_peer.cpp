// import_peer <folder> <file>: imports the call-in file into the local tables of <folder> as
// XVynEd does (one commit per row) and prints "stored <n>" after each row it stored, then
// "done <n>". Lines not imported stay in the import's report (no box is shown).
#include "database/table_catalogue.h"
#include "editor/call_import.h"
#include "editor/csv_file.h"
#include "platform/tables/session.h"
#include "platform/tables/table.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    database::registerTableCatalogue();
    const QString folder = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
    tb::Database db(database::localDatabaseName, folder);
    tb::Table calls(database::localDatabaseName, QStringLiteral("LocalVYNMaster"));
    tb::Table emps(database::localDatabaseName, QStringLiteral("LocalEmployeeMaster"));
    emps.setIndexName(QStringLiteral(" 0 - EmpID"));
    emps.setReadOnly(true);
    calls.open();
    emps.open();
    editor::CallInImport import(calls, emps, QStringLiteral("XV01"));
    TzCsvFile csv;
    int reported = 0;
    import.ImportFile(csv, QString::fromLocal8Bit(argv[2]), [&](qint64, qint64) {
        if (import.storedCount() != reported) {
            reported = import.storedCount();
    std::printf("stored %d\n", reported);
    std::fflush(stdout);
}
});
std::printf("done %d\n", import.storedCount());
return 0;
}
