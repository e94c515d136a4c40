#pragma once

// The company the call-in benchmarks work on: its host and local folders with three weeks of
// shifts for every employee, the call-ins they add, the program's settings for them, and the
// data module and engine a host program keeps over them.

#include "callin/callin_engine.h"
#include "common/datetime.h"
#include "database/data_module.h"
#include "settings/code_lists.h"
#include "settings/glb/call_processing.h"
#include "settings/glb/database_setup.h"
#include "settings/glb/files.h"
#include "settings/glb/global.h"
#include "settings/glb/host_files.h"
#include "settings/startup.h"
#include "tests/fixtures/callin_tree.h"
#include "tests/fixtures/table_fixtures.h"

#include <QDate>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace callinbench {

inline const QDate kWeek(2024, 3, 4); // Monday; the company's week starts on Monday
constexpr int kScanDay = 7;           // Sunday: the scan's day; call-ins fall on the other days
constexpr int kDueShifts = 100;
inline const QString kSid = QStringLiteral("ACtest");
inline const QString kToken = QStringLiteral("test-token");

inline QVariantMap shift(qint32 empId, int dos, const QDate& day, int startHour)
{
    const TDateTime date = datetime::fromQDate(day);
    const TDateTime start = EncodeTime(startHour, 0, 0, 0);
    const TDateTime end = EncodeTime(startHour + 3, 0, 0, 0);
    return {{"EmpId", empId},     {"ClnId", 1},        {"SitId", 10},          {"PstId", 100},
            {"PostNo", 1},        {"DayOfSch", dos},   {"ShortDay", "MON"},    {"StartDate", date},
            {"StartTime", start}, {"EndDate", date},   {"EndTime", end},       {"DayCrossOver", " "},
            {"PayHrs", 3.0},      {"HrsCalcInd", "S"}, {"CheckInStatus", "U"}, {"CheckOutStatus", "U"},
            {"TznId", 1},         {"MonTznId", 1},     {"MonStartDate", date}, {"MonStartTime", start},
            {"MonEndDate", date}, {"MonEndTime", end}};
}

// One company with `employees` employees (names, mobile numbers), their three weeks of shifts
// (08:00 each day; on the scan day only the first kDueShifts employees start at 08:00, the
// others at 20:00) and one recipient of texts for the post.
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
        settings.sid = kSid;
        settings.token = kToken;
        tree = std::make_unique<fixtures::CallInTree>(dir.path(), settings);
        tree->seedStandard();
        QList<QVariantMap> people;
        QList<QVariantMap> phones;
        for (qint32 emp = 1; emp <= size; ++emp) {
            people.append(
                {{"EmpID", 1000 + emp}, {"FirstName", "Guard"}, {"LastName", QString::number(emp)}, {"Status", "A"}});
            phones.append({{"EmpID", 1000 + emp},
                           {"SortOrder", "1"},
                           {"PhoneType", "Mobile"},
                           {"PhoneNo", QStringLiteral("555-2%1").arg(emp, 6, 10, QLatin1Char('0'))}});
        }
        tree->addHostRows(QStringLiteral("EmployeeMaster"), people);
        tree->addHostRows(QStringLiteral("EmployeeTelePhones"), phones);
        tree->addHostRows(QStringLiteral("VynSendToTelNo"), {{{"Type", "P"},
                                                              {"VynID", 100},
                                                              {"Name", "Post desk"},
                                                              {"SendToTelNo", "555-900-0100"},
                                                              {"Status", "Active"}}});
        for (int week = -1; week <= 1; ++week) {
            const QDate first = kWeek.addDays(7 * week);
            QList<QVariantMap> rows;
            rows.reserve(size * 7);
            for (qint32 emp = 1; emp <= size; ++emp)
                for (int dos = 1; dos <= 7; ++dos)
                    rows.append(shift(1000 + emp, dos, first.addDays(dos - 1),
                                      week == 0 && dos == kScanDay && emp > kDueShifts ? 20 : 8));
            tree->createWeek(first, rows);
        }
        reset();
    }

    // Every shift of the current week not checked in or reported again, no resume point.
    void reset()
    {
        fixtures::Peer week(tree->weekFile(kWeek));
        week.exec(QStringLiteral("UPDATE data SET CheckInStatus = 'U', VynCheckedIn = ''"));
        resetScan();
        unused.clear();
        for (qint32 emp = 1; emp <= employees; ++emp)
            for (int dos = 1; dos <= 7; ++dos)
                if (dos != kScanDay)
                    unused.emplace_back(1000 + emp, dos);
        std::shuffle(unused.begin(), unused.end(), *QRandomGenerator::global());
    }

    void resetScan()
    {
        fixtures::Peer(tree->weekFile(kWeek))
            .exec(QStringLiteral("UPDATE data SET VynCheckedIn = '' WHERE DayOfSch = ?1"), {kScanDay});
        const QString folder = tree->host() + fixtures::CallInTree::weekFolderName(kWeek);
        QFile::remove(folder + QStringLiteral("/MavoSetup.ini"));
        QFile::remove(folder + QStringLiteral("/MavoSetup.plain.ini"));
    }

    // Waiting check-ins for shifts not called in for yet: on time (08:02) or late (08:30);
    // with `distinct`, each of another employee.
    void addCallIns(int count, bool late, bool distinct)
    {
        std::set<qint32> taken;
        for (int i = 0; i < count; ++i) {
            auto it = unused.end() - 1;
            while (distinct && taken.count(it->first))
                --it;
            const auto [emp, dos] = *it;
            unused.erase(it);
            taken.insert(emp);
            fixtures::CallIn c;
            c.empId = emp;
            c.firstName = QStringLiteral("Guard");
            c.lastName = QString::number(emp - 1000);
            c.callType = 1;
            c.localDate = datetime::fromQDate(kWeek.addDays(dos - 1));
            c.localTime = late ? EncodeTime(8, 30, 0, 0) : EncodeTime(8, 2, 0, 0);
            c.activityDate = c.localDate;
            c.activityTime = EncodeTime(0, 0, i % 60, 0);
            c.callerId = QStringLiteral("+15553000001");
            tree->addCallIn(c);
        }
    }

    int waiting() const { return int(tree->localRows(QStringLiteral("LocalVYNMaster")).size()); }
};

inline void useBenchSettings()
{
    GlbIDHandle = QStringLiteral("BENCH");
    MainIniName.clear();
    GlbCheckinAutoDispatchReview = GlbCheckinManualDispatchReview = true;
    GlbInsSchOnTimeEnabled = true;
    GlbInsSchLateEnabled = true;
    GlbInsEarlyBeforeStartTime = GlbInsLateAfterstartTime = 15;
    GlbInsEarlyBeforeGraceTime = GlbInsLateAfterGraceTime = 60;
    GlbSndMsgNonAutNum = false;
    GlbInsSndTxtLateEnabled = true; // late check-ins get their text
    // The scan: check-ins only, to the administrators and the employee, grace 15 minutes, the
    // last two hours.
    GlbEnableSendSMS = true;
    GlbSendNotCalledinAdmin = GlbSendNotCalledinEmp = true;
    GlbSendNotCalledOutAdmin = GlbSendNotCalledOutEmp = false;
    GlbSendNotInsGraceTime = 15;
    GlbSendNotInsUpToTime = 120;
    GlbTestMode = false;
    setInternetCheck([] { return true; });
}

// A data module and engine over the company, as a host program keeps them.
struct Host {
    TVynDb_Dm dm;
    std::unique_ptr<callin::Engine> engine;
    int failures = 0;

    Host(const Company& company, const QUrl& gateway)
    {
        FirstCompanyDBPath = company.tree->host();
        GlbLocalDataDir = company.tree->local();
        dm.setOnGeneralMsg([this](TGeneralMsgTypes kind, const QString& text) {
            if (kind == tgmsgDoCriticalError || kind == tgmsgLogFailMsgWithDesc || kind == tgmsgLogFailMsg) {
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
        engine->setGatewayBaseUrl(gateway);
        engine->setGatewayTimeoutMs(10000);
    }
};

} // namespace callinbench
