// The call-in engine with 100, 1,000 and 10,000 employees, each with a shift on every day of
// three week files (previous, current, next): the time per call-in of a processing pass whose
// check-ins are each matched to their shift and mark it (time zones on, so the time-zone guess
// reads the week too), and the time per reported shift of a missed call-in scan over the same
// weeks. Beside them, the plain baseline of the same run: a pass over call-ins of a type that is
// not matched (call type 5), which does the same time-zone guess, host writes and local
// deletions without loading shifts or touching a schedule row.
//
// The target: the cost per call-in (and per reported shift) at 10,000 employees is less than
// 1.5 times that at 100. Each round runs every size, alternately in reverse order, so that the
// sizes see the same machine load; a figure is the median over the rounds (after one that warms
// up), a ratio the median of the rounds' own ratios.
//
//   bench_callin [call-ins per round]
#include "callin/callin_engine.h"
#include "common/datetime.h"
#include "database/data_module.h"
#include "platform/tables/catalogue.h"
#include "settings/global_settings.h"
#include "settings/startup.h"
#include "tests/fixtures/callin_tree.h"
#include "tests/fixtures/table_fixtures.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTime>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr double target = 1.5;
constexpr int rounds = 5;
const QDate kWeek(2024, 3, 4); // Monday; the company's week starts on Monday
const int sizes[] = {100, 1000, 10000};

QVariantMap shift(qint32 empId, int dos, const QDate& day)
{
    const TDateTime date = datetime::fromQDate(day);
    return {{"EmpId", empId},
            {"ClnId", 1},
            {"SitId", 10},
            {"PstId", 100},
            {"PostNo", 1},
            {"DayOfSch", dos},
            {"ShortDay", "MON"},
            {"StartDate", date},
            {"StartTime", EncodeTime(8, 0, 0, 0)},
            {"EndDate", date},
            {"EndTime", EncodeTime(16, 0, 0, 0)},
            {"DayCrossOver", " "},
            {"PayHrs", 8.0},
            {"HrsCalcInd", "S"},
            {"CheckInStatus", "U"},
            {"CheckOutStatus", "U"},
            {"TznId", 1},
            {"MonTznId", 1},
            {"MonStartDate", date},
            {"MonStartTime", EncodeTime(8, 0, 0, 0)},
            {"MonEndDate", date},
            {"MonEndTime", EncodeTime(16, 0, 0, 0)}};
}

// One company with `employees` employees and their three weeks of shifts.
struct Company {
    QTemporaryDir dir;
    std::unique_ptr<fixtures::CallInTree> tree;
    int employees = 0;
    // (employee, day of the current week) pairs not yet called in for, in random order
    std::vector<std::pair<qint32, int>> unused;

    explicit Company(int size) : employees(size)
    {
        fixtures::NuvSettings settings;
        settings.timeZonesEnabled = true;
        tree = std::make_unique<fixtures::CallInTree>(dir.path(), settings);
        tree->seedStandard();
        for (int week = -1; week <= 1; ++week) {
            const QDate first = kWeek.addDays(7 * week);
            QList<QVariantMap> rows;
            rows.reserve(size * 7);
            for (qint32 emp = 1; emp <= size; ++emp)
                for (int dos = 1; dos <= 7; ++dos)
                    rows.append(shift(1000 + emp, dos, first.addDays(dos - 1)));
            tree->createWeek(first, rows);
        }
        reset();
    }

    // Every shift of the current week not checked in or reported again (between rounds).
    void reset()
    {
        fixtures::Peer week(tree->weekFile(kWeek));
        week.exec(QStringLiteral("UPDATE data SET CheckInStatus = 'U', VynCheckedIn = ''"));
        QFile::remove(tree->host() + fixtures::CallInTree::weekFolderName(kWeek) + QStringLiteral("/MavoSetup.ini"));
        unused.clear();
        for (qint32 emp = 1; emp <= employees; ++emp)
            for (int dos = 1; dos <= 7; ++dos)
                unused.emplace_back(1000 + emp, dos);
        std::shuffle(unused.begin(), unused.end(), *QRandomGenerator::global());
    }

    // Waiting call-ins: on-time check-ins for shifts not called in for yet, or call-ins of a
    // type that needs no schedule.
    void addCallIns(int count, bool matched)
    {
        for (int i = 0; i < count; ++i) {
            fixtures::CallIn c;
            const auto [emp, dos] = unused.back();
            if (matched)
                unused.pop_back();
            c.empId = emp;
            c.callType = matched ? 1 : 5;
            c.localDate = datetime::fromQDate(kWeek.addDays(dos - 1));
            c.localTime = EncodeTime(8, 2, 0, 0);
            c.activityTime = EncodeTime(0, 0, i % 60, 0);
            c.activityDate = c.localDate;
            c.callerId = QStringLiteral("+15553000001");
            tree->addCallIn(c);
        }
    }
};

// A data module and engine over the company, as a host program makes them.
struct Host {
    TVynDb_Dm dm;
    std::unique_ptr<callin::Engine> engine;
    int failures = 0;

    explicit Host(const Company& company)
    {
        FirstCompanyDBPath = company.tree->host();
        GlbLocalDataDir = company.tree->local();
        dm.setOnGeneralMsg([this](TGeneralMsgTypes kind, const QString& text) {
            // The baseline's call type is reported as unknown by design.
            if ((kind == tgmsgDoCriticalError || kind == tgmsgLogFailMsgWithDesc)
                && !text.startsWith(QStringLiteral("After Determining the Call Type"))) {
                ++failures;
                if (failures < 3)
                    std::fprintf(stderr, "  (%s)\n", qPrintable(text.left(200)));
            }
        });
        if (!dm.ReadInCompanyIniVars() || !dm.OpenDatabases() || !dm.OpenLocalDBTables()) {
            std::fprintf(stderr, "the company could not be opened\n");
            std::exit(1);
        }
        dm.InzVars();
        engine = std::make_unique<callin::Engine>(dm);
    }
};

double microsecondsPer(qint64 nanoseconds, int count)
{
    return double(nanoseconds) / 1000.0 / double(std::max(count, 1));
}

// Microseconds per call-in of one pass over `count` waiting call-ins.
double passCost(Company& company, int count, bool matched, int* failures)
{
    company.addCallIns(count, matched);
    Host host(company);
    QElapsedTimer timer;
    timer.start();
    host.engine->AutoUpdateNuvFromLocalVynDb();
    const qint64 elapsed = timer.nsecsElapsed();
    *failures += host.failures;
    if (!company.tree->localRows(QStringLiteral("LocalVYNMaster")).isEmpty()) {
        std::fprintf(stderr, "call-ins were left waiting\n");
        std::exit(1);
    }
    return microsecondsPer(elapsed, count);
}

// Microseconds per reported shift of a scan on day `dos` of the current week at 08:00, when
// that day's shifts (one per employee) are due; the days before are walked past (too old).
double scanCost(Company& company, int dos)
{
    Host host(company);
    const TDateTime now = datetime::fromQDate(kWeek.addDays(dos - 1)) + EncodeTime(8, 0, 0, 0);
    datetime::setNowFunction([now] { return now; });
    QElapsedTimer timer;
    timer.start();
    host.engine->CheckSchForNoCallIn();
    const qint64 elapsed = timer.nsecsElapsed();
    datetime::resetNowFunction();
    int reported = 0;
    for (const QVariantMap& row :
         fixtures::CallInTree::rows(company.tree->weekFile(kWeek), QStringLiteral("ScheduleCurrent")))
        if (row.value("DayOfSch").toInt() == dos && row.value("VynCheckedIn").toString() == QLatin1String("X"))
            ++reported;
    if (reported == 0) {
        std::fprintf(stderr, "the scan reported nothing\n");
        std::exit(1);
    }
    return microsecondsPer(elapsed, reported);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void useBenchSettings()
{
    GlbIDHandle = QStringLiteral("BENCH");
    MainIniName.clear();
    GlbCheckinAutoDispatchReview = GlbCheckinManualDispatchReview = true;
    GlbInsSchOnTimeEnabled = true;
    GlbInsEarlyBeforeStartTime = GlbInsLateAfterstartTime = 15;
    GlbSndMsgNonAutNum = false;
    // The scan: check-ins only, no grace, the last two hours; test mode with a site that no
    // shift has, so that every due shift is marked and no text is sent.
    GlbEnableSendSMS = true;
    GlbSendNotCalledinAdmin = true;
    GlbSendNotCalledinEmp = GlbSendNotCalledOutAdmin = GlbSendNotCalledOutEmp = false;
    GlbSendNotInsGraceTime = 0;
    GlbSendNotInsUpToTime = 120;
    GlbTestMode = true;
    GlbTestSiteId = 999;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // At most the 700 shifts of the smallest company's week.
    const int callIns = argc > 1 ? std::clamp(atoi(argv[1]), 10, 700) : 200;
    useBenchSettings();

    std::printf("Building the companies (3 weeks of shifts each)...\n");
    std::fflush(stdout);
    std::vector<std::unique_ptr<Company>> companies;
    for (int size : sizes)
        companies.push_back(std::make_unique<Company>(size));

    const size_t n = std::size(sizes);
    std::vector<std::vector<double>> matched(n), plain(n), scan(n);
    std::vector<double> passRatios, plainRatios, scanRatios;
    int failures = 0;
    // One round to warm up (file caches, first opening), then the measured rounds.
    for (int round = 0; round <= rounds; ++round) {
        std::vector<double> m(n), p(n), s(n);
        // Every other round runs the sizes in the reverse order, so that a drift of the
        // machine's load does not favour one size.
        for (size_t k = 0; k < n; ++k) {
            const size_t i = round % 2 == 0 ? k : n - 1 - k;
            companies[i]->reset();
            m[i] = passCost(*companies[i], callIns, true, &failures);
            p[i] = passCost(*companies[i], callIns, false, &failures);
            s[i] = scanCost(*companies[i], 1 + round % 7);
        }
        if (round == 0)
            continue;
        for (size_t i = 0; i < n; ++i) {
            matched[i].push_back(m[i]);
            plain[i].push_back(p[i]);
            scan[i].push_back(s[i]);
        }
        passRatios.push_back(m[n - 1] / m[0]);
        plainRatios.push_back(p[n - 1] / p[0]);
        scanRatios.push_back(s[n - 1] / s[0]);
    }

    std::printf("\n%-10s %22s %22s %22s\n", "employees", "matched call-in (us)", "baseline call-in (us)",
                "scan per shift (us)");
    for (size_t i = 0; i < n; ++i)
        std::printf("%-10d %22.0f %22.0f %22.0f\n", sizes[i], median(matched[i]), median(plain[i]), median(scan[i]));
    std::printf("\ncall-ins per second at 10,000 employees: %.0f matched, %.0f baseline\n",
                1e6 / median(matched[n - 1]), 1e6 / median(plain[n - 1]));
    const double passRatio = median(passRatios);
    const double scanRatio = median(scanRatios);
    std::printf("per call-in, 10,000 / 100 employees: %.2f   (target < %.1f)  %s\n", passRatio, target,
                passRatio < target ? "met" : "MISSED");
    std::printf("baseline per call-in, 10,000 / 100:   %.2f\n", median(plainRatios));
    std::printf("per reported shift, 10,000 / 100:    %.2f   (target < %.1f)  %s\n", scanRatio, target,
                scanRatio < target ? "met" : "MISSED");
    std::printf("matched call-in against the baseline at 10,000: %.2f\n",
                median(matched[n - 1]) / median(plain[n - 1]));
    if (failures > 0)
        std::printf("(%d failure messages during the passes)\n", failures);
    return 0;
}
