// table_reader <folder> <table>: opens the suite's table <table> (a catalogue name) in <folder>
// through the table layer, for reading only, as a program reading the host folder does, and
// walks it. Prints "rows <n>" and ends with 0, or prints the failure and ends with 1. Tests run
// it as another user (one who cannot write the folder).
#include "database/table_catalogue.h"
#include "platform/tables/error.h"
#include "platform/tables/table.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    database::registerTableCatalogue();
    try {
        tb::Table table(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
        table.setReadOnly(true);
        table.open();
        int rows = 0;
        for (; !table.eof(); table.next())
            ++rows;
        std::printf("rows %d\n", rows);
        return 0;
    } catch (const tb::Error& e) {
        std::printf("%s\n", e.message().toLocal8Bit().constData());
        return 1;
    }
}
