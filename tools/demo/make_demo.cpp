// make_demo: builds the demo installation that scripts/run opens MAVO on (tools/demo/demo_maker.h).
//
//   make_demo <demo folder> <ULEX base URL> <ULEX user> <ULEX password>
#include "tools/demo/demo_maker.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() != 5) {
        std::fputs("usage: make_demo <demo folder> <ULEX base URL> <ULEX user> <ULEX password>\n", stderr);
        return 2;
    }
    try {
        const demo::Folders made = demo::make(args.at(1), args.at(2), args.at(3), args.at(4));
        QTextStream(stdout) << "demo folder " << made.root << "\ncall-ins to import in XVynEd: " << made.callIns
                            << "\n";
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_demo: %s\n", error.what());
        return 1;
    }
    return 0;
}
