// The two ends of a ctest run, the set-up and the clean-up of the fixture "suite_run" that every
// test needs (cmake/Suite.cmake):
//   run_leftovers begin <folder>   makes the run's folder; what a stopped earlier run left
//                                  there is cleaned up and listed (the run goes on)
//   run_leftovers end <folder>     what the test programs that did not end normally left, and
//                                  every process of the run still running once its test program
//                                  has gone: named and removed; exit status 1 when there was any
// Each test program checks itself as it ends (tests/support/test_main.cpp); this finds what
// the test programs that could not (killed on a time-out, crashed) left behind.
#include "tests/support/leftovers.h"

#include <QDir>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "begin") != 0 && std::strcmp(argv[1], "end") != 0)) {
        std::fputs("usage: run_leftovers begin|end <run folder>\n", stderr);
        return 2;
    }
    const bool begin = std::strcmp(argv[1], "begin") == 0;
    const QString folder = QDir::cleanPath(QDir(QDir::currentPath()).absoluteFilePath(QString::fromLocal8Bit(argv[2])));
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make the run's folder %s\n", qPrintable(folder));
        return 2;
    }
    const QStringList left = testing_support::leftovers::endOfRun(folder);
    if (left.isEmpty()) {
        std::puts(begin ? "nothing left by an earlier run" : "nothing left behind");
        return 0;
    }
    std::puts(begin ? "an earlier run, which was stopped, left (now cleaned up):" : "left behind:");
    for (const QString& line : left)
        std::printf("  %s\n", qPrintable(line));
    return begin ? 0 : 1;
}
