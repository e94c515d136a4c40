// callin_peer <host folder> <local folder>: a program hosting the data module and its call-in
// engine, driven by lines on standard input:
//   pass        runs one processing pass and answers "done"
//   drain       runs passes (a millisecond apart) until no call-in waits, and answers
//               "drained <passes> <skipped>": how many it ran, how many found the folder busy
//   pause       from now on stops after each host row is posted: answers "posted" and waits
//               for a line before it deletes the local row
//   pause deleted  the same after each local row is deleted (before its journal entry goes):
//               answers "deleted"
//   pause both  stops at both points, answering "posted" or "deleted"
//               While it stops, "full <bytes>" makes the local folder a disk with that many
//               bytes free (answered "full") until the module next reports a failure, which
//               happens once a change that did not fit has failed; any other line goes on.
//   quiet       stops copying the module's messages to standard error
//   at <yyyy-MM-dd hh:mm:ss>  from now on the clock stands at that time
//   gateway <url>  texts go to the gateway at that address (the internet counts as up)
//   notify      turns on the four missed call-in texts, grace 15 and look-back 120 minutes
//   scan        runs one missed call-in scan and answers "scanned"
//   quit        ends
#include "callin/callin_engine.h"
#include "common/datetime.h"
#include "database/data_module.h"
#include "settings/code_lists.h"
#include "settings/glb/call_processing.h"
#include "settings/glb/database_setup.h"
#include "settings/glb/global.h"
#include "settings/startup.h"

#include "platform/tables/table.h"
#include "tests/support/disk_calls.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>
#include <QUrl>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

namespace {

void answer(const char* text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

bool callInsWaiting(TVynDb_Dm& dm)
{
    if (!dm.OpenVynMstL())
        return false;
    tb::Table& local = *dm.VynMstL;
    local.setIndexName(QStringLiteral("7"));
    local.refresh();
    return local.findKey({QStringLiteral("C")});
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
    bool quiet = false;
    int skipped = 0;
    std::unique_ptr<disk_calls::FullDisk> fullDisk;
    dm.setOnGeneralMsg([&quiet, &skipped, &fullDisk](TGeneralMsgTypes kind, const QString& text) {
        if (text.contains(QStringLiteral(" skipped: another program")))
            ++skipped;
        if (kind == tgmsgLogFailMsg || kind == tgmsgLogFailMsgWithDesc || kind == tgmsgDoCriticalError)
            fullDisk.reset();
        if (!quiet)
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
        } else if (line == "drain") {
            const int skippedBefore = skipped;
            int passes = 0;
            while (passes < 20000) {
                engine.AutoUpdateNuvFromLocalVynDb();
                ++passes;
                if (!callInsWaiting(dm))
                    break;
                QThread::msleep(1);
            }
            answer(("drained " + std::to_string(passes) + " " + std::to_string(skipped - skippedBefore)).c_str());
        } else if (line == "pause" || line == "pause deleted" || line == "pause both") {
            const bool atPosted = line != "pause deleted";
            const bool atDeleted = line != "pause";
            const QString local = disk_calls::canonical(GlbLocalDataDir);
            engine.setStepHook([atPosted, atDeleted, local, &fullDisk](callin::Engine::Step step) {
                const bool posted = step == callin::Engine::Step::HostRowPosted;
                if (posted ? !atPosted : !atDeleted)
                    return;
                answer(posted ? "posted" : "deleted");
                std::string go;
                while (std::getline(std::cin, go) && go.rfind("full ", 0) == 0) {
                    fullDisk = std::make_unique<disk_calls::FullDisk>(local, std::stoll(go.substr(5)));
                    answer("full");
                }
            });
            answer("pausing");
        } else if (line == "quiet") {
            quiet = true;
            answer("quiet");
        } else if (line.rfind("at ", 0) == 0) {
            const QDateTime at =
                QDateTime::fromString(QString::fromStdString(line.substr(3)), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
            const TDateTime now = datetime::fromQDateTime(at);
            datetime::setNowFunction([now] { return now; });
            answer(at.isValid() ? "clock set" : "bad time");
        } else if (line.rfind("gateway ", 0) == 0) {
            engine.setGatewayBaseUrl(QUrl(QString::fromStdString(line.substr(8))));
            engine.setGatewayTimeoutMs(5000);
            setInternetCheck([] { return true; });
            answer("gateway set");
        } else if (line == "notify") {
            GlbEnableSendSMS = true;
            GlbSendNotCalledinAdmin = GlbSendNotCalledinEmp = true;
            GlbSendNotCalledOutAdmin = GlbSendNotCalledOutEmp = true;
            GlbSendNotInsGraceTime = GlbSendNotOutsGraceTime = 15;
            GlbSendNotInsUpToTime = GlbSendNotOutsUpToTime = 120;
            answer("notifying");
        } else if (line == "scan") {
            engine.CheckSchForNoCallIn();
            answer("scanned");
        } else if (line == "quit") {
            break;
        }
    }
    return 0;
}
