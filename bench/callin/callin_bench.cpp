// What a dispatcher waits for from the call-in engine, each figure beside a plain baseline
// measured in the same run (plain_callins.h: the same reads and writes in plain SQLite, with
// the same durability and the same texts to the same gateway) and beside its target:
//
// - the latency of a pass with one waiting check-in, at 100 and at 10,000 employees;
// - the cost per call-in of a pass over 200 different employees' check-ins (10,000 employees);
// - the same pass with late check-ins, each texted to the post's recipient through the fake
//   text gateway on loopback;
// - the missed check-in scan with its texts (administrators and employee) for 100 due shifts,
//   at 100 and at 10,000 employees;
// - the disk syncs (fsync, fdatasync; SQLite's own included) per call-in: two at the fewest,
//   the journal entry's before the host write and the host file's before the local delete.
//
// Targets: the engine within 1.5 times the baseline; at 10,000 employees within 1.5 times its
// figure at 100. Every employee has a shift on every day of three week files (previous, current,
// next); time zones are on, so the time-zone guess reads the week too. Each round runs both
// sizes, in the reverse order every other round, so that both see the same machine load; a
// figure is the median over the rounds (after one that warms up), a ratio the median of the
// rounds' own ratios.
//
//   bench_callin [rounds]
#include "bench/callin/callin_company.h"
#include "bench/callin/plain_callins.h"
#include "settings/startup.h"
#include "tests/fakes/sms_gateway/fake_sms_gateway.h"
#include "tests/support/disk_calls.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTime>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace {

using namespace callinbench;

constexpr double target = 1.5;
constexpr int kLatencyPasses = 15; // one-call-in passes per round and size
constexpr int kBatch = 200;
const int sizes[] = {100, 10000};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// What a piece of work cost: the time it took (what a dispatcher waits for) and the
// processor time of the whole process meanwhile (less shaken by other programs' load), in
// microseconds.
struct Cost {
    double wall = 0;
    double cpu = 0;
    Cost operator/(double n) const { return {wall / n, cpu / n}; }
};

double processCpuMicroseconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

Cost timed(const std::function<void()>& work)
{
    const double cpu = processCpuMicroseconds();
    QElapsedTimer timer;
    timer.start();
    work();
    return {double(timer.nsecsElapsed()) / 1000.0, processCpuMicroseconds() - cpu};
}

Cost medianCost(const std::vector<Cost>& costs)
{
    std::vector<double> wall, cpu;
    for (const Cost& c : costs) {
        wall.push_back(c.wall);
        cpu.push_back(c.cpu);
    }
    return {median(wall), median(cpu)};
}

void expectDrained(const Company& company, const char* what)
{
    if (company.waiting() != 0) {
        std::fprintf(stderr, "%s left call-ins waiting\n", what);
        std::exit(1);
    }
}

// One figure of one round at one size: the engine's and the baseline's cost.
struct Pair {
    Cost engine;
    Cost plain;
};

struct Figures {
    Pair latency; // a pass with one waiting call-in
    Pair batch;   // per call-in, a pass of kBatch
    Pair texts;   // the same with late check-ins and their texts
    Pair scan;    // per reported shift
    double syncs = 0, syncsPlain = 0;
};

// The engine and the baseline side by side over one company, each piece of work done by one
// and then the other, so that both meet the same moment's load.
Figures measure(Company& company, const QUrl& gateway, bool large, bool engineFirst)
{
    Figures f;
    company.reset();
    Host host(company, gateway);
    PlainCallIns plain(company.tree->host(), company.tree->local(), kWeek,
                       {gateway, kSid, kToken, QStringLiteral("+15550000000")});
    const auto engineRun = [&host] { host.engine->AutoUpdateNuvFromLocalVynDb(); };
    const auto plainRun = [&plain] { plain.pass(); };
    // Both in turn, in the round's order.
    const auto both = [engineFirst](const std::function<Cost()>& engine, const std::function<Cost()>& plain) {
        Pair p;
        if (engineFirst) {
            p.engine = engine();
            p.plain = plain();
        } else {
            p.plain = plain();
            p.engine = engine();
        }
        return p;
    };
    // A pass over `count` waiting call-ins: its cost per call-in, and the disk syncs it made.
    const auto pass = [&company](const std::function<void()>& run, int count, bool late,
                                 unsigned long* syncs = nullptr) {
        company.addCallIns(count, late, true);
        const unsigned long syncsBefore = disk_calls::syncCount();
        const Cost c = timed(run) / count;
        if (syncs)
            *syncs = disk_calls::syncCount() - syncsBefore;
        expectDrained(company, "a pass");
        return c;
    };

    // The first pass opens the tables, as a program's first pass does once.
    pass(engineRun, 1, false);
    pass(plainRun, 1, false);

    std::vector<Cost> engineLatency, plainLatency;
    for (int i = 0; i < kLatencyPasses; ++i) {
        const Pair p = both([&] { return pass(engineRun, 1, false); }, [&] { return pass(plainRun, 1, false); });
        engineLatency.push_back(p.engine);
        plainLatency.push_back(p.plain);
    }
    f.latency = {medianCost(engineLatency), medianCost(plainLatency)};

    if (large) {
        unsigned long syncs = 0, syncsPlain = 0;
        f.batch = both([&] { return pass(engineRun, kBatch, false, &syncs); },
                       [&] { return pass(plainRun, kBatch, false, &syncsPlain); });
        f.syncs = double(syncs) / kBatch;
        f.syncsPlain = double(syncsPlain) / kBatch;
        const int textsBefore = plain.textsSent();
        f.texts = both([&] { return pass(engineRun, kBatch, true); }, [&] { return pass(plainRun, kBatch, true); });
        if (plain.textsSent() - textsBefore != kBatch) {
            std::fprintf(stderr, "the baseline sent %d texts\n", plain.textsSent() - textsBefore);
            std::exit(1);
        }
    }

    if (!large) {
        // Both have sent texts before the scan, as the pass with texts did at the larger size:
        // each holds its connection to the gateway, so that the scan's figure at both sizes
        // is the texts' and not one connection's set-up.
        pass(engineRun, 1, true);
        pass(plainRun, 1, true);
    }

    const TDateTime scanTime = datetime::fromQDate(kWeek.addDays(kScanDay - 1)) + EncodeTime(8, 20, 0, 0);
    f.scan = both(
        [&] {
            company.resetScan();
            datetime::setNowFunction([scanTime] { return scanTime; });
            const Cost c = timed([&] { host.engine->CheckSchForNoCallIn(); }) / kDueShifts;
            datetime::resetNowFunction();
            return c;
        },
        [&] {
            company.resetScan();
            int reported = 0;
            const Cost c = timed([&] { reported = plain.scan(scanTime, 15, 120); }) / kDueShifts;
            if (reported != kDueShifts) {
                std::fprintf(stderr, "the baseline scan reported %d shifts\n", reported);
                std::exit(1);
            }
            return c;
        });
    if (host.failures > 0)
        std::fprintf(stderr, "(%d failure messages from the engine)\n", host.failures);
    return f;
}

struct Summary {
    std::vector<Figures> rounds;

    Cost engine(Pair Figures::*figure) const
    {
        std::vector<Cost> costs;
        for (const Figures& f : rounds)
            costs.push_back((f.*figure).engine);
        return medianCost(costs);
    }
    Cost plain(Pair Figures::*figure) const
    {
        std::vector<Cost> costs;
        for (const Figures& f : rounds)
            costs.push_back((f.*figure).plain);
        return medianCost(costs);
    }
    // The median of the rounds' own ratios (engine / baseline), of the time and of the
    // processor time.
    Cost ratio(Pair Figures::*figure) const
    {
        std::vector<Cost> ratios;
        for (const Figures& f : rounds)
            ratios.push_back(
                {(f.*figure).engine.wall / (f.*figure).plain.wall, (f.*figure).engine.cpu / (f.*figure).plain.cpu});
        return medianCost(ratios);
    }
};

const char* verdict(double ratio)
{
    return ratio < target ? "met" : "MISSED";
}

void line(const QString& what, const Summary& s, Pair Figures::*figure)
{
    const Cost engine = s.engine(figure);
    const Cost plain = s.plain(figure);
    const Cost ratio = s.ratio(figure);
    std::printf("%-48s %8.0f %8.0f %5.2f %-6s | %8.0f %8.0f %5.2f\n", qPrintable(what), engine.wall, plain.wall,
                ratio.wall, verdict(ratio.wall), engine.cpu, plain.cpu, ratio.cpu);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::clamp(atoi(argv[1]), 1, 20) : 5;
    useBenchSettings();

    fakes::FakeSmsGateway gateway(kSid, kToken);
    if (!gateway.start()) {
        std::fprintf(stderr, "the fake text gateway could not start\n");
        return 1;
    }

    std::printf("Building the companies (3 weeks of shifts each)...\n");
    std::fflush(stdout);
    std::vector<std::unique_ptr<Company>> companies;
    for (int size : sizes)
        companies.push_back(std::make_unique<Company>(size));

    const size_t n = std::size(sizes);
    const size_t large = n - 1;
    std::vector<Summary> summaries(n);
    std::vector<double> latencyGrowth, scanGrowth;
    // One round to warm up (file caches, first opening), then the measured rounds.
    for (int round = 0; round <= rounds; ++round) {
        std::vector<Figures> f(n);
        for (size_t k = 0; k < n; ++k) {
            const size_t i = round % 2 == 0 ? k : n - 1 - k;
            f[i] = measure(*companies[i], gateway.baseUrl(), i == large, round % 2 == 0);
        }
        if (round == 0)
            continue;
        for (size_t i = 0; i < n; ++i)
            summaries[i].rounds.push_back(f[i]);
        latencyGrowth.push_back(f[large].latency.engine.wall / f[0].latency.engine.wall);
        scanGrowth.push_back(f[large].scan.engine.wall / f[0].scan.engine.wall);
        std::printf("round %d done\n", round);
        std::fflush(stdout);
    }

    std::printf("\nmicroseconds (median of %d rounds)               time: engine baseline ratio         | "
                "processor: engine baseline ratio\n",
                rounds);
    for (size_t i = 0; i < n; ++i)
        line(QStringLiteral("pass with one waiting call-in, %1 employees").arg(sizes[i]), summaries[i],
             &Figures::latency);
    line(QStringLiteral("per call-in, pass of %1 employees' call-ins").arg(kBatch), summaries[large], &Figures::batch);
    line(QStringLiteral("per call-in, the same with texts"), summaries[large], &Figures::texts);
    for (size_t i = 0; i < n; ++i)
        line(QStringLiteral("scan with texts, per shift, %1 employees").arg(sizes[i]), summaries[i], &Figures::scan);
    std::printf("(ratio: the median of the rounds' own ratios; target: engine < %.1f times the baseline)\n", target);

    const double latencyRatio = median(latencyGrowth);
    const double scanRatio = median(scanGrowth);
    std::printf("\n10,000 / 100 employees, one-call-in pass: %.2f   (target < %.1f) %s\n", latencyRatio, target,
                verdict(latencyRatio));
    std::printf("10,000 / 100 employees, scan per shift:   %.2f   (target < %.1f) %s\n", scanRatio, target,
                verdict(scanRatio));

    std::vector<double> syncs, syncsPlain;
    for (const Figures& f : summaries[large].rounds) {
        syncs.push_back(f.syncs);
        syncsPlain.push_back(f.syncsPlain);
    }
    std::printf("\ndisk syncs per call-in (every fsync and fdatasync of the process, SQLite's included): engine "
                "%.2f, baseline %.2f\n",
                median(syncs), median(syncsPlain));
    std::printf("  two per call-in at the fewest, on both sides: the journal entry before the host row is written\n"
                "  (a call-in is never written to the host twice, whatever stops the program) and the host folder\n"
                "  after its commit, before the local row is deleted (the commit's journal goes from the folder,\n"
                "  and a power cut must never keep the deletion and lose the host row); the rest are the host\n"
                "  commits' own (a rollback journal's) and the local WAL's checkpoints\n");
    std::printf("texts accepted by the gateway: %lld\n", static_cast<long long>(gateway.messages().size()));
    return 0;
}
