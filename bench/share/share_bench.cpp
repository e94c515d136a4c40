// What the host folder on a network share costs: every lock, stat and uncached read of a file
// there is a round trip to the file server. The host folder is played as an NFS share (its
// files in rollback-journal mode, as the table layer keeps them on every machine); the calls the
// process makes on its files are counted by a stand-in for those system calls
// (tests/support/disk_calls.h), and the time of the same work is taken without counting, on
// this machine's disk.
//
// - An unchanged upload pass, at 10,000 and 50,000 employees (default): Teamlink's employee
//   walk as its run makes it; the employee table walked through the table layer alone, reading
//   the same fields; and a plain sqlite3 program reading the same rows in one query. Per row:
//   lock calls, stats, reads, transactions (the shared locks taken, with which every read or
//   write transaction begins) and every call on host files.
// - A pass of 200 call-ins of different employees (10,000 employees, three weeks of shifts):
//   the call-in engine beside the plain program of bench_callin doing the same reads and
//   writes with the same syncs. Per call-in: the same counts. Then passes after damage to the
//   write journal, which look for each call-in waiting on the host before writing it: 200
//   call-ins waiting, and one.
//
// Also, while the layer walks the employees, another program writes to their file five times:
// the longest its write waited for the walk's read scope.
//
// Then both again with the host folder on the stand-in network share (tests/fakes/share: FUSE
// over a local folder, every operation, locks included, delayed by 0.25 ms unless --delay-us
// says otherwise, reads uncached), where the table layer finds a network file system itself:
// the same counts, and the times beside the plain program's as ratios. Without /dev/fuse or
// root that part is skipped with a line saying so (--no-fuse skips it too).
//
// Targets: an unchanged 50,000-employee pass within 1.5 times the plain program's lock calls
// plus one read transaction's lock calls (as the plain program's pass makes them) per 1,000
// rows, within 0.25 s on this machine's disk, and on the stand-in share within 1.3 times the
// plain program's time; a call-in within 1.5 times the transactions of the least the work
// needs (two read and two write transactions on host files).
//
//   bench_share [--no-callins] [--no-fuse] [--delay-us n] [sizes...]
#include "bench/callin/callin_company.h"
#include "bench/callin/plain_callins.h"
#include "bench/employee_tables.h"
#include "database/data_module.h"
#include "platform/tables/field.h"
#include "platform/tables/session.h"
#include "platform/tables/table.h"
#include "settings/code_lists.h"
#include "settings/glb/host_files.h"
#include "settings/global_settings.h"
#include "settings/startup.h"
#include "teamlink/run.h"
#include "teamlink/run_view.h"
#include "tests/fakes/share/delayed_share.h"
#include "tests/fakes/sms_gateway/fake_sms_gateway.h"
#include "tests/fixtures/program_folder.h"
#include "tests/support/disk_calls.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using disk_calls::FileCallCounts;

constexpr qint64 nfsType = 0x6969;
constexpr qint64 ext4Type = 0xEF53;
constexpr double ratioTarget = 1.5;
constexpr double timeRatioTarget = 1.3; // Teamlink's walk on the share beside the plain program's
constexpr double unchangedPassMs = 250; // an unchanged 50,000-employee pass on the local disk
constexpr int rowsPerScope = 1000; // the target allows one read transaction per this many rows
constexpr int callInBatch = 200;
constexpr int callInEmployees = 10000;
constexpr double floorTransactions = 4; // two read and two write transactions per call-in

QStringList& shareFolders()
{
    static QStringList folders;
    return folders;
}

// Folders below a share's root are on the share.
void playShare(const QString& folder)
{
    shareFolders() << disk_calls::canonical(folder);
    tb::setFileSystemTypeFunction([](const QString& asked) {
        const QString path = disk_calls::canonical(asked);
        for (const QString& share : std::as_const(shareFolders()))
            if (path == share || path.startsWith(share + QLatin1Char('/')))
                return nfsType;
        return ext4Type;
    });
}

// Where the host folder lies: played as an NFS share on this machine's disk (the counts), or
// on the stand-in share (counts and times).
struct Where {
    bool fuse = false;
    int delayUs = 250;
    QString title() const
    {
        return fuse ? QStringLiteral("host folder on the stand-in share (%1 us a call)").arg(delayUs)
                    : QStringLiteral("host folder played as an NFS share");
    }
};

// The host folder moved behind the stand-in share, which is mounted in its place: the programs
// find their files where they were. The folder comes back when the object goes.
class HostOnShare {
public:
    HostOnShare(const QString& host, int delayUs) : m_host(host), m_backing(host + QStringLiteral(".backing"))
    {
        if (!QDir().rename(m_host, m_backing) || !QDir().mkdir(m_host))
            std::fprintf(stderr, "the host folder could not be moved behind the share\n");
        else if (!m_share.mount(m_backing, m_host, delayUs))
            std::fprintf(stderr, "%s\n", qPrintable(m_share.error()));
    }
    ~HostOnShare()
    {
        m_share.unmount();
        if (QDir().rmdir(m_host))
            QDir().rename(m_backing, m_host);
    }
    bool mounted() const { return m_share.mounted(); }

private:
    QString m_host;
    QString m_backing;
    fakes::DelayedShare m_share;
};

// Puts the host folder where `where` says; false when the share could not be mounted.
bool placeHost(const QString& host, const Where& where, std::unique_ptr<HostOnShare>& share)
{
    if (!where.fuse) {
        playShare(host);
        return true;
    }
    tb::setFileSystemTypeFunction({}); // the layer finds the share's file system type itself
    share = std::make_unique<HostOnShare>(host, where.delayUs);
    return share->mounted();
}

void timesLine(const QString& who, double ms, double plainMs)
{
    std::printf("  %-40s %10.1f ms   ratio to the plain program %6.2f\n", qPrintable(who), ms, ms / plainMs);
}

double timedMs(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

FileCallCounts counted(const QString& folder, const std::function<void()>& work)
{
    disk_calls::CountingFileCalls counting(folder);
    work();
    return counting.counts();
}

void header(const char* unit)
{
    std::printf("  %-40s %10s %10s %10s %10s %10s %10s\n", unit, "locks", "stats", "reads", "transact.", "all calls",
                "ms");
}

void countsLine(const QString& who, const FileCallCounts& c, double per, double ms)
{
    std::printf("  %-40s %10.2f %10.2f %10.2f %10.2f %10.2f %10.3f\n", qPrintable(who), double(c.locks) / per,
                double(c.stats) / per, double(c.reads) / per, double(c.transactions) / per, double(c.total) / per,
                ms / per);
}

void verdict(const QString& what, double value, double target)
{
    std::printf("  %-72s %10.0f  target <= %8.0f  %s\n", qPrintable(what), value, target,
                value <= target ? "met" : "MISSED");
}

// ---- the unchanged upload pass -------------------------------------------------------------------

class SilentView final : public teamlink::RunView {
public:
    void showStatus(const QString&) override {}
    void showWaitText(const QString&) override {}
    void showRecordName(const QString&) override {}
    void showFailText(const QString& text) override { std::fprintf(stderr, "  (%s)\n", qPrintable(text)); }
    void showStatistics(qint32, qint32, qint32) override {}
    void showCommands(bool, bool, bool) override {}
    void showMinimised() override {}
    void post(quint16) override {}
    void closeWindow() override {}
    QString programTitle() const override { return QStringLiteral("Teamlink"); }
    void giveUpRunningCaption() override {}
    void takeBackRunningCaption() override {}
};

// The plain program's unchanged pass: every row's stamp and status looked at, none taken.
qint64 plainScan(const QString& file, double after)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    const qint64 taken = benchsupport::plainScan(db, after);
    sqlite3_close_v2(db);
    return taken;
}

// The employee table walked through the table layer, reading what the walk reads of each row.
qint64 layerWalk(const QString& folder)
{
    tb::Table table(folder, QStringLiteral("EmpMast.dat"));
    table.setReadOnly(true);
    table.open();
    tb::Field& status = table.fieldByName(QStringLiteral("Status"));
    tb::Field& date = table.fieldByName(QStringLiteral("ChangedDt"));
    tb::Field& time = table.fieldByName(QStringLiteral("ChangedTime"));
    tb::Field& name = table.fieldByName(QStringLiteral("LastName"));
    qint64 rows = 0;
    for (table.first(); !table.eof(); table.next()) {
        if (date.asDateTime() + time.asDateTime() < 0 || status.asString().isNull() || name.asString().isNull())
            continue;
        ++rows;
    }
    table.close();
    return rows;
}

bool uploadPass(int count, const Where& where)
{
    fixtures::ProgramFolder folder;
    folder.setUlex(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("bench"), QStringLiteral("bench-pw"));
    benchsupport::setHostTables(folder, count);
    folder.write();
    const QString host = disk_calls::canonical(folder.hostDir());
    std::unique_ptr<HostOnShare> share;
    if (!placeHost(host, where, share))
        return false;

    const QString program = folder.programDir() + QStringLiteral("Teamlink");
    if (!settings::commonStartUpWith({program, QStringList{program}, QString()})) {
        std::fprintf(stderr, "the program's start-up failed\n");
        return false;
    }
    setInternetCheck([] { return true; });
    teamlink::resetUnitState();
    SilentView view;
    TVynDb_Dm dm;
    teamlink::Run run(view, QStringLiteral("bench"));
    run.StartProcess();
    GlbLastUpdateTime = DateTimeToStr(benchsupport::stampOf(count));
    WriteUpdateTimeToIni();
    const double stored = benchsupport::stampOf(count);
    const QString employees = host + QStringLiteral("/EmpMast.dat");

    // Each once to warm up (tables opened, files cached), then timed, then counted.
    const auto walk = [&run] { run.UrlLine_ProcessCallMainLine(); };
    const auto layer = [&host, count] {
        if (layerWalk(host) != count)
            std::fprintf(stderr, "the layer's walk missed rows\n");
    };
    const auto plain = [&] { plainScan(employees, stored); };
    walk();
    layer();
    plain();
    const double walkMs = timedMs(walk);
    const double layerMs = timedMs(layer);
    const double plainMs = timedMs(plain);
    const FileCallCounts walkCounts = counted(host, walk);
    const FileCallCounts layerCounts = counted(host, layer);
    const FileCallCounts plainCounts = counted(host, plain);

    std::printf("\nUnchanged upload pass, %d employees, %s\n", count, qPrintable(where.title()));
    header("per row");
    countsLine(QStringLiteral("Teamlink's employee walk"), walkCounts, count, walkMs);
    countsLine(QStringLiteral("the table layer's walk alone"), layerCounts, count, layerMs);
    countsLine(QStringLiteral("plain sqlite3 program"), plainCounts, count, plainMs);
    std::printf("  per pass: lock calls %ld / %ld / %ld, calls on host files %ld / %ld / %ld, ms %.0f / %.0f / %.0f\n",
                walkCounts.locks, layerCounts.locks, plainCounts.locks, walkCounts.total, layerCounts.total,
                plainCounts.total, walkMs, layerMs, plainMs);
    // A read transaction's lock calls, as the plain program's cost.
    const double perTransaction = double(plainCounts.locks) / double(std::max(1L, plainCounts.transactions));
    const double target =
        ratioTarget * double(plainCounts.locks) + perTransaction * std::ceil(double(count) / rowsPerScope);
    verdict(QStringLiteral("lock calls of Teamlink's walk"), double(walkCounts.locks), target);
    verdict(QStringLiteral("lock calls of the layer's walk"), double(layerCounts.locks), target);
    std::printf("  (target: 1.5 x the plain program's %ld lock calls + a read transaction's %.0f per %d rows)\n",
                plainCounts.locks, perTransaction, rowsPerScope);
    if (where.fuse) {
        timesLine(QStringLiteral("Teamlink's employee walk"), walkMs, plainMs);
        timesLine(QStringLiteral("the table layer's walk alone"), layerMs, plainMs);
        timesLine(QStringLiteral("plain sqlite3 program"), plainMs, plainMs);
        std::printf("  %-72s %10.2f  target <= %8.2f  %s\n", "time of Teamlink's walk / the plain program's",
                    walkMs / plainMs, timeRatioTarget, walkMs / plainMs <= timeRatioTarget ? "met" : "MISSED");
    } else if (count == 50000) {
        verdict(QStringLiteral("ms of Teamlink's unchanged pass on this machine's disk"), walkMs, unchangedPassMs);
    }

    // Another program's write while the layer walks: how long it waits for the walk's scope.
    constexpr int writes = 5;
    std::vector<std::unique_ptr<QProcess>> writers;
    {
        tb::Table table(host, QStringLiteral("EmpMast.dat"));
        table.setReadOnly(true);
        table.open();
        tb::Field& name = table.fieldByName(QStringLiteral("LastName"));
        int row = 0;
        for (table.first(); !table.eof(); table.next(), ++row) {
            if (name.asString().isNull())
                std::fprintf(stderr, "a row without a name\n");
            if (row % (count / writes) == count / writes / 4 && int(writers.size()) < writes) {
                writers.push_back(std::make_unique<QProcess>());
                writers.back()->start(QCoreApplication::applicationFilePath(),
                                      {QStringLiteral("--write-once"), employees});
            }
        }
        table.close();
    }
    double longest = 0;
    int written = 0;
    for (const auto& writer : writers) {
        if (!writer->waitForFinished(60000) || writer->exitCode() != 0) {
            std::fprintf(stderr, "a writer failed: %s\n", writer->readAllStandardError().constData());
            continue;
        }
        ++written;
        longest = std::max(longest, writer->readAllStandardOutput().trimmed().toDouble());
    }
    std::printf("  another program's write during the layer's walk: longest wait %.1f ms over %d writes (a scope: "
                "%d reads or %d ms; busy time-out %d ms)\n",
                longest, written, tb::readScopeReads(), tb::readScopeMs(), tb::busyTimeout());
    std::fflush(stdout);
    return true;
}

// The other program of the wait above: one write to the file, waiting as long as it must; prints
// how long that took, in milliseconds.
int writeOnce(const char* file)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file, &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return 1;
    sqlite3_busy_timeout(db, 30000);
    QElapsedTimer timer;
    timer.start();
    const int rc = sqlite3_exec(db, "UPDATE data SET Zip = Zip WHERE rowid = 1", nullptr, nullptr, nullptr);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    sqlite3_close_v2(db);
    if (rc != SQLITE_OK)
        return 1;
    std::printf("%.3f\n", ms);
    return 0;
}

// ---- the call-ins ------------------------------------------------------------------------------

// Passes after damage to the write journal (a line of it left out): each call-in waiting then is
// looked for on the host by its values before it is written, which reads the host's call-in rows
// from the newest back to an hour before the first of them arrived; here every row of the
// table, since the bench's call-ins arrived on its week's days. With 200 call-ins waiting, beside
// the undamaged pass's figures per call-in; with one (the usual case: the call-in a stopped
// program had in hand); and with one again, with 20,000 more host rows written since it arrived,
// all read, and the tables closed before, as a program just started has them. Each pass with one
// call-in follows the same pass undamaged, so that the difference is the search's.
void damagedJournalPasses(callinbench::Company& company, callinbench::Host& engineHost, const QString& host,
                          const Where& where, const FileCallCounts& undamaged, double undamagedMs)
{
    constexpr int moreHostRows = 20000;
    std::printf("\nCall-in passes after damage to the write journal, %s\n", qPrintable(where.title()));
    header("per call-in");
    countsLine(QStringLiteral("undamaged (as above)"), undamaged, callInBatch, undamagedMs);
    const auto damagedPass = [&](int count, bool damaged, const QString& what) {
        company.addCallIns(count, false, true);
        const qsizetype hostRows = company.tree->hostRows(QStringLiteral("VynlineMaster")).size();
        QFile file(engineHost.engine->journalFile());
        if (damaged && (!file.open(QIODevice::Append) || file.write("0000000000000000 {}\n") < 0)) {
            std::fprintf(stderr, "the write journal could not be damaged\n");
            return;
        }
        file.close();
        FileCallCounts counts;
        const double ms =
            timedMs([&] { counts = counted(host, [&] { engineHost.engine->AutoUpdateNuvFromLocalVynDb(); }); });
        if (company.waiting() != 0)
            std::fprintf(stderr, "a pass left call-ins waiting\n");
        countsLine(QStringLiteral("%1 %2, %3 host rows%4")
                       .arg(count)
                       .arg(damaged ? QStringLiteral("damaged") : QStringLiteral("undamaged"))
                       .arg(hostRows)
                       .arg(what),
                   counts, count, ms);
    };
    damagedPass(callInBatch, true, QString());
    damagedPass(1, false, QString());
    damagedPass(1, true, QString());
    QList<QVariantMap> rows;
    rows.reserve(moreHostRows);
    // Written by other programs after the call-ins arrived (the week after theirs): all read.
    const TDateTime day = datetime::fromQDate(callinbench::kWeek);
    const TDateTime written = datetime::fromQDate(callinbench::kWeek.addDays(7));
    for (int i = 0; i < moreHostRows; ++i)
        rows.append({{"EmpId", 1},
                     {"CallType", 1},
                     {"LocalCalledInDate", day},
                     {"LocalCalledInTime", 0.25},
                     {"ActivityState", "D"},
                     {"ActivityDate", written},
                     {"ActivityTime", 0.5},
                     {"Status", "C"},
                     {"ProcessedType", "A"},
                     {"VYNActyHandlerID", "OTHER"}});
    company.tree->addHostRows(QStringLiteral("VynlineMaster"), rows);
    // Its tables closed, as after a restart: nothing of the host file is held.
    for (const bool damaged : {false, true}) {
        engineHost.dm.CloseAllOpenDBTable();
        damagedPass(1, damaged, QStringLiteral(", reopened"));
    }
    std::printf("  (each damage is reported as a failure: a line of the journal left out)\n");
    std::fflush(stdout);
}

bool callInPass(const Where& where)
{
    using namespace callinbench;
    useBenchSettings();
    fakes::FakeSmsGateway gateway(kSid, kToken);
    if (!gateway.start()) {
        std::fprintf(stderr, "the fake text gateway could not start\n");
        return false;
    }
    std::printf("\nBuilding the call-in company (%d employees, 3 weeks of shifts)...\n", callInEmployees);
    std::fflush(stdout);
    Company company(callInEmployees);
    const QString host = disk_calls::canonical(company.tree->host());
    std::unique_ptr<HostOnShare> share;
    if (!placeHost(host, where, share))
        return false;
    company.reset();

    Host engineHost(company, gateway.baseUrl());
    PlainCallIns plain(company.tree->host(), company.tree->local(), kWeek,
                       {gateway.baseUrl(), kSid, kToken, QStringLiteral("+15550000000")});
    const auto engine = [&engineHost] { engineHost.engine->AutoUpdateNuvFromLocalVynDb(); };
    const auto baseline = [&plain] { plain.pass(); };
    // The first pass opens the tables, as a program's first pass does once.
    for (const auto& run : {std::function<void()>(engine), std::function<void()>(baseline)}) {
        company.addCallIns(1, false, true);
        run();
    }
    const auto batch = [&](const std::function<void()>& run, double& ms) {
        company.addCallIns(callInBatch, false, true);
        FileCallCounts counts;
        ms = timedMs([&] { counts = counted(host, run); });
        if (company.waiting() != 0)
            std::fprintf(stderr, "a pass left call-ins waiting\n");
        return counts;
    };
    const auto untimed = [&](const std::function<void()>& run) {
        company.addCallIns(callInBatch, false, true);
        return timedMs(run);
    };
    double countedMs = 0;
    const FileCallCounts engineCounts = batch(engine, countedMs);
    const FileCallCounts plainCounts = batch(baseline, countedMs);
    const double engineMs = untimed(engine);
    const double plainMs = untimed(baseline);

    std::printf("\nCall-in pass, %d call-ins of different employees (%d employees), %s\n", callInBatch, callInEmployees,
                qPrintable(where.title()));
    header("per call-in");
    countsLine(QStringLiteral("call-in engine"), engineCounts, callInBatch, engineMs);
    countsLine(QStringLiteral("plain sqlite3 program"), plainCounts, callInBatch, plainMs);
    const double perCallIn = double(engineCounts.transactions) / callInBatch;
    std::printf("  %-72s %10.2f  target <= %8.2f  %s\n", "transactions on host files per call-in (engine)", perCallIn,
                ratioTarget * floorTransactions, perCallIn <= ratioTarget * floorTransactions ? "met" : "MISSED");
    std::printf("  (target: 1.5 x the least the work needs, two read and two write transactions)\n");
    if (where.fuse) {
        timesLine(QStringLiteral("call-in engine, per call-in"), engineMs / callInBatch, plainMs / callInBatch);
        timesLine(QStringLiteral("plain sqlite3 program, per call-in"), plainMs / callInBatch, plainMs / callInBatch);
    }
    damagedJournalPasses(company, engineHost, host, where, engineCounts, engineMs);
    if (engineHost.failures > 0)
        std::fprintf(stderr, "(%d failure messages from the engine)\n", engineHost.failures);
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "--write-once")
        return writeOnce(argv[2]);
    QList<int> sizes;
    bool callIns = true;
    bool fuse = true;
    int delayUs = 250;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--no-callins")
            callIns = false;
        else if (QByteArray(argv[i]) == "--no-fuse")
            fuse = false;
        else if (QByteArray(argv[i]) == "--delay-us" && i + 1 < argc)
            delayUs = std::clamp(atoi(argv[++i]), 0, 1000000);
        else
            sizes << std::max(1, atoi(argv[i]));
    }
    if (sizes.isEmpty())
        sizes = {10000, 50000};

    // The bench never touches the user's real bus, registry or settings.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/mavo-bench-XXXXXX"));
    testing_support::usePrivateFolders(home.path());
    QCoreApplication app(argc, argv);

    std::printf("Calls on host files on a network share: the program beside a plain sqlite3 program "
                "(counted by a stand-in for the system calls; times on this machine's disk, not counted)\n");
    for (const int count : std::as_const(sizes))
        if (!uploadPass(count, Where{}))
            return 1;
    if (callIns && !callInPass(Where{}))
        return 1;

    if (!fuse)
        return 0;
    if (const QString reason = fakes::DelayedShare::unavailable(); !reason.isEmpty()) {
        std::printf("\nOn the stand-in share: skipped, %s\n", qPrintable(reason));
        return 0;
    }
    std::printf("\nThe same on the stand-in share: every call on its files a round trip of %d us (counted and "
                "timed)\n",
                delayUs);
    const Where onShare{true, delayUs};
    for (const int count : std::as_const(sizes))
        if (!uploadPass(count, onShare))
            return 1;
    if (callIns && !callInPass(onShare))
        return 1;
    return 0;
}
