// callin_peer <host folder> <local folder>: a program hosting the data module and its call-in
// engine, driven by lines on standard input:
//   pass        runs one processing pass and answers "done"
//   pause       from now on stops after each host row is posted: answers "posted" and waits
//               for a line before it deletes the local row
//   quit        ends
#include "callin/callin_engine.h"
#include "database/data_module.h"
#include "settings/global_settings.h"
#include "settings/startup.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

void answer(const char* text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    FirstCompanyDBPath = QString::fromLocal8Bit(argv[1]);
    GlbLocalDataDir = QString::fromLocal8Bit(argv[2]);
    GlbIDHandle = QStringLiteral("PEER1");

    TVynDb_Dm dm;
    dm.setOnGeneralMsg([](TGeneralMsgTypes kind, const QString& text) {
        std::fprintf(stderr, "%d: %s\n", int(kind), text.toLocal8Bit().constData());
    });
    if (!dm.ReadInCompanyIniVars() || !dm.OpenDatabases() || !dm.OpenLocalDBTables())
        return 1;
    dm.InzVars();
    callin::Engine engine(dm);

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "pass") {
            engine.AutoUpdateNuvFromLocalVynDb();
            answer("done");
        } else if (line == "pause") {
            engine.setStepHook([](callin::Engine::Step) {
                answer("posted");
                std::string go;
                std::getline(std::cin, go);
            });
            answer("pausing");
        } else if (line == "quit") {
            break;
        }
    }
    return 0;
}
