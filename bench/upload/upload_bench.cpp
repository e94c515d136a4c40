// Teamlink's employee upload walk beside a plain uploader doing the same work in the same run:
// the same rows read with the sqlite3 C API (one joined query), the same JSON objects built,
// and the same logins and batch posts, in the same order, sent by one QNetworkAccessManager
// to the same fake ULEX service (a process of its own, so its CPU is not counted here).
//
// For each size (default 1,000, 10,000 and 50,000 employees):
//  - a full first upload: records/s, CPU ms per record, requests;
//  - a pass with nothing changed: its time and rows/s;
//  - RSS growth over 100 passes with nothing changed;
// and once, on the smallest size, a slow service (every reply 200 ms late): CPU while waiting.
// Each figure is printed beside the baseline's, as a ratio, with its target.
//
//   bench_upload [sizes...]
#include "bench/plain_http.h"
#include "common/datetime.h"
#include "database/data_module.h"
#include "database/table_catalogue.h"
#include "logging/tz_logger.h"
#include "platform/tables/field.h"
#include "platform/tables/table.h"
#include "settings/code_lists.h"
#include "settings/glb/database_setup.h"
#include "settings/glb/host_files.h"
#include "settings/glb/setup.h"
#include "settings/glb/ulex_login.h"
#include "settings/startup.h"
#include "teamlink/parcels.h"
#include "teamlink/ulex_client.h"
#include "teamlink/upload_loops.h"
#include "tests/fixtures/table_fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <sys/resource.h>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr double fullUploadTarget = 1.2;    // wall time, walk / plain uploader
constexpr double unchangedPassTarget = 0.5; // seconds, 50,000 employees
constexpr double rssGrowthTargetKb = 1024;  // over 100 passes
constexpr int rssPasses = 100;
constexpr int slowDelayMs = 200;
constexpr int slowRecords = 300;

double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

qint64 rssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

struct Figures {
    double wallMs = 0;
    double cpuMs = 0;
};

Figures measure(const std::function<void()>& work)
{
    QElapsedTimer wall;
    const double cpu0 = cpuMs();
    wall.start();
    work();
    return {double(wall.nsecsElapsed()) / 1e6, cpuMs() - cpu0};
}

// The fake service as a process, driven by lines on its input.
class Service {
public:
    explicit Service(const QString& program)
    {
        m_process.start(program, {QStringLiteral("--user"), QStringLiteral("bench"), QStringLiteral("--password"),
                                  QStringLiteral("bench-pw")});
        m_process.waitForStarted(30000);
        m_url = QStringLiteral("http://127.0.0.1:") + send(QStringLiteral("port")).section(QLatin1Char(' '), 1);
    }
    ~Service()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }
    QString send(const QString& command)
    {
        m_process.write((command + QLatin1Char('\n')).toUtf8());
        m_process.waitForBytesWritten(10000);
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead(30000))
                return {};
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    int requests() { return send(QStringLiteral("count")).section(QLatin1Char(' '), 1).toInt(); }
    QString url() const { return m_url; }

private:
    QProcess m_process;
    QString m_url;
};

// The window's part of a walk, as the program has it: every status line logged to the log
// files, pending events handled at each line and each stop test.
class BenchHost : public teamlink::UploadHost {
public:
    explicit BenchHost(const QString& logFolder)
    {
        m_logger.SetFileNamePrefix(QStringLiteral("CwHn"));
        m_logger.SetFilePath(logFolder);
    }
    void DisplayStatusAndLog(const QString& s) override
    {
        QCoreApplication::processEvents();
        m_logger.LogMsg(s, ilRoot);
    }
    void DisplayStatusAndLogFail(const QString& s) override
    {
        QCoreApplication::processEvents();
        m_logger.LogErrorMsg(s, ilRoot);
    }
    void DisplayStatistics() override { TotalFailedCounter = TotalCounter - TotalSuccededCounter; }
    void ShowRecordName(const QString&) override {}
    bool StopRequested() override
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return false;
    }

private:
    TzLogger m_logger;
};

QVariantMap row(std::initializer_list<std::pair<const char*, QVariant>> values)
{
    QVariantMap map;
    for (const auto& [name, value] : values)
        map.insert(QString::fromLatin1(name), value);
    return map;
}

TDateTime stampOf(int id)
{
    return EncodeDateTime(2024, 5, 1, 0, 0, 0, 0) + id / 86400.0;
}

// A host folder with `count` active employees (one e-mail row, two telephone rows each), 200
// cities and 20 time zones.
void makeHost(const QString& host, int count)
{
    auto create = [&](const char* name, const QList<QVariantMap>& rows) {
        fixtures::createTable(host, *database::findTableDef(QString::fromLatin1(name)), rows);
    };
    QList<QVariantMap> zones, cities, employees, emails, phones;
    for (int z = 1; z <= 20; ++z)
        zones << row({{"TznID", z},
                      {"TznCode", QStringLiteral("Z%1").arg(z)},
                      {"Description", QStringLiteral("Zone %1").arg(z)},
                      {"GmtOffsetSign", z % 2 ? QStringLiteral("-") : QStringLiteral("+")},
                      {"GmtOffset", EncodeTime(z % 12, 0, 0, 0)}});
    for (int c = 1; c <= 200; ++c)
        cities << row({{"CtyID", c}, {"City", QStringLiteral("City %1").arg(c)}, {"TznId", 1 + c % 20}});
    for (int id = 1; id <= count; ++id) {
        const TDateTime stamp = stampOf(id);
        employees << row({{"EmpID", id},
                          {"FirstName", QStringLiteral("First%1").arg(id)},
                          {"LastName", QStringLiteral("Last%1").arg(id)},
                          {"VynPassword", 1000 + id % 9000},
                          {"PhoneNo", QStringLiteral("555-%1").arg(id)},
                          {"Address1", QStringLiteral("%1 Main Street").arg(id)},
                          {"CtyId", 1 + id % 200},
                          {"City", QStringLiteral("City %1").arg(1 + id % 200)},
                          {"State", QStringLiteral("IL")},
                          {"Zip", QStringLiteral("62701")},
                          {"Status", QStringLiteral("A")},
                          {"ChangedDt", DateOf(stamp)},
                          {"ChangedTime", TimeOf(stamp)}});
        emails << row({{"EmpId", id}, {"EmailAddress", QStringLiteral("guard%1@example.com").arg(id)}});
        phones << row({{"EmpID", id},
                       {"SortOrder", QStringLiteral("1")},
                       {"PhoneType", QStringLiteral("Home")},
                       {"PhoneNo", QStringLiteral("555-1%1").arg(id)}});
        phones << row({{"EmpID", id},
                       {"SortOrder", QStringLiteral("2")},
                       {"PhoneType", QStringLiteral("Mobile")},
                       {"PhoneNo", QStringLiteral("555-2%1").arg(id)}});
    }
    create("TimeZoneMaster", zones);
    create("CityMaster", cities);
    create("EmployeeMaster", employees);
    create("EmployeeEmail", emails);
    create("EmployeeTelePhones", phones);
    create("VynlineMaster", {});
    QFile ini(host + QStringLiteral("nuvsys.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write("[VynlineSystem]\r\nEnabled=1\r\n");
}

// ---- the plain uploader ----------------------------------------------------------------------

sqlite3* openHost(const QString& host)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(host + QStringLiteral("EmpMast.dat")).constData(), &db, SQLITE_OPEN_READONLY,
                    nullptr);
    for (const auto& [alias, file] : {std::pair{"em", "EmployeeEmail.dat"}, std::pair{"ph", "EmployeeTelePhones.dat"},
                                      std::pair{"ci", "CityMaster.dat"}, std::pair{"tz", "TimeZoneMaster.dat"}}) {
        const QByteArray sql =
            "ATTACH DATABASE '" + QFile::encodeName(host + QString::fromLatin1(file)) + "' AS " + alias;
        sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
    }
    return db;
}

QString column(sqlite3_stmt* statement, int i)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
    return text ? QString::fromUtf8(text) : QString();
}

// The employees changed after `after` (day-based), as the service's JSON objects.
QList<QByteArray> plainRead(sqlite3* db, double after)
{
    static const char* sql =
        "SELECT e.EmpID, e.FirstName, e.MiddleInitial, e.LastName, e.VynPassword, e.Address1, e.Address2, e.Zip, "
        "e.PhoneNo, e.Status, e.City, e.State, e.ChangedDt, e.ChangedTime, "
        "(SELECT EmailAddress FROM em.data m WHERE m.EmpId = e.EmpID LIMIT 1), "
        "(SELECT PhoneNo FROM ph.data p WHERE p.EmpID = e.EmpID AND p.PhoneType = 'Mobile' AND p.PhoneNo <> '' "
        "ORDER BY p.SortOrder LIMIT 1), "
        "z.Description, z.TznCode, z.GmtOffsetSign, z.GmtOffset "
        "FROM data e LEFT JOIN ci.data c ON c.CtyID = e.CtyId LEFT JOIN tz.data z ON z.TznID = c.TznId ORDER BY "
        "e.EmpID";
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    QList<QByteArray> objects;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const double stamp = sqlite3_column_double(statement, 12) + sqlite3_column_double(statement, 13) / 86400000.0;
        if (stamp <= after + 1.0 / 86400.0 - 1e-9 && after > 0)
            continue;
        if (column(statement, 9).trimmed().compare(QLatin1String("A"), Qt::CaseInsensitive) != 0)
            continue;
        const int offsetMs = sqlite3_column_int(statement, 19);
        const QString mobile = column(statement, 15);
        QJsonObject o{{"branchId", "1"},
                      {"firstName", column(statement, 1)},
                      {"middleInitial", column(statement, 2)},
                      {"lastName", column(statement, 3)},
                      {"landLineCallinPassword", column(statement, 4)},
                      {"landLineCallInId", column(statement, 0)},
                      {"email", column(statement, 14)},
                      {"address1", column(statement, 5)},
                      {"address2", column(statement, 6)},
                      {"zipcode", column(statement, 7)},
                      {"phoneNo", mobile.isEmpty() ? column(statement, 8) : mobile},
                      {"isActive", "True"},
                      {"cityName", column(statement, 10)},
                      {"stateAbbreviation", column(statement, 11)},
                      {"timezoneName", column(statement, 16)},
                      {"timezoneCode", column(statement, 17)},
                      {"utcOffset", column(statement, 18)
                                        + QStringLiteral("%1:00:00").arg(offsetMs / 3600000, 2, 10, QLatin1Char('0'))}};
        objects << QJsonDocument(o).toJson(QJsonDocument::Compact);
    }
    sqlite3_finalize(statement);
    return objects;
}

// The steady pass of the plain uploader: every row's stamp and status looked at, none taken.
qint64 plainScan(sqlite3* db, double after)
{
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT EmpID, Status, ChangedDt, ChangedTime FROM data ORDER BY EmpID", -1, &statement,
                       nullptr);
    qint64 taken = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const double stamp = sqlite3_column_double(statement, 2) + sqlite3_column_double(statement, 3) / 86400000.0;
        if (stamp > after + 1.0 / 86400.0 && sqlite3_column_text(statement, 1)[0] == 'A')
            ++taken;
    }
    sqlite3_finalize(statement);
    return taken;
}

// Logs in and posts the objects in batches of 30, as the walk does.
void plainUpload(const QString& url, const QList<QByteArray>& objects)
{
    QNetworkAccessManager manager;
    const QByteArray login =
        MakeJosn(QStringLiteral("bench"), QStringLiteral("bench-pw"), QStringLiteral("default")).toUtf8();
    for (qsizetype first = 0; first < objects.size(); first += teamlink::kBatchSize) {
        const QByteArray answer = benchsupport::plainPost(manager, url + QLatin1String(ulex::loginPath), login, {});
        const QByteArray ticket =
            QJsonDocument::fromJson(answer).object().value("result").toObject().value("ticket").toString().toUtf8();
        QByteArray batch = "[";
        for (qsizetype i = first; i < std::min(objects.size(), first + teamlink::kBatchSize); ++i)
            batch += (i > first ? "," : "") + objects.at(i);
        batch += ']';
        benchsupport::plainPost(manager, url + QLatin1String(ulex::employeeBatchPath), batch, ticket);
    }
}

void line(const char* what, double program, double baseline, const char* unit, const QString& target)
{
    const double ratio = baseline > 0 ? program / baseline : 0;
    std::printf("  %-34s %12.2f %12.2f %-8s ratio %6.2f   %s\n", what, program, baseline, unit, ratio,
                qPrintable(target));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << std::max(1, atoi(argv[i]));
    if (sizes.isEmpty())
        sizes = {1000, 10000, 50000};

    database::registerTableCatalogue();
    SetSysDateFormat();
    setInternetCheck([] { return true; });
    Service service(QStringLiteral(FAKE_ULEX_PATH));
    if (service.url().endsWith(QLatin1Char(':'))) {
        std::fprintf(stderr, "the fake service did not start\n");
        return 1;
    }
    GLbUrlWeb = service.url();
    GlbUserName = QStringLiteral("bench");
    GlbPassword = QStringLiteral("bench-pw");
    GlbTencyName = QStringLiteral("default");
    GlbAutoUpdateClientData = false;

    std::printf("Teamlink employee upload beside a plain sqlite3 + QNetworkAccessManager uploader\n");
    std::printf("  %-34s %12s %12s\n", "", "Teamlink", "plain");
    bool slowDone = false;
    for (const int count : std::as_const(sizes)) {
        QTemporaryDir root;
        const QString host = root.path() + QStringLiteral("/host/");
        const QString logs = root.path() + QStringLiteral("/logs/");
        QDir().mkpath(host);
        QDir().mkpath(logs);
        makeHost(host, count);
        FirstCompanyDBPath = host;
        GlbLocalDataDir = root.path() + QStringLiteral("/data/");
        QDir().mkpath(GlbLocalDataDir);
        auto dm = std::make_unique<TVynDb_Dm>();
        dm->NUVDataDir = host;
        if (!dm->OpenDatabases()) {
            std::fprintf(stderr, "the host folder does not open\n");
            return 1;
        }
        BenchHost bench(logs);
        sqlite3* db = openHost(host);
        std::printf("%d employees\n", count);

        // Full first upload.
        GlbLastUpdateTime.clear();
        int before = service.requests();
        const Figures walk = measure([&] { teamlink::UploadWalk(teamlink::UploadKind::Employees, bench, *dm); });
        const int walkRequests = service.requests() - before;
        before = service.requests();
        const Figures plain = measure([&] { plainUpload(service.url(), plainRead(db, 0)); });
        const int plainRequests = service.requests() - before;
        line("full upload, wall seconds", walk.wallMs / 1000, plain.wallMs / 1000, "s",
             QStringLiteral("(target: ratio <= %1)").arg(fullUploadTarget));
        line("full upload, records/s", count / walk.wallMs * 1000, count / plain.wallMs * 1000, "rec/s", QString());
        line("full upload, CPU ms per record", walk.cpuMs / count, plain.cpuMs / count, "ms", QString());
        line("full upload, requests", walkRequests, plainRequests, "", QStringLiteral("(target: the same)"));

        // Where the full upload's time goes: the JSON objects alone (the walk's builder against
        // the plain query), and the posts alone (the same batches through the ULEX client and
        // through the plain client).
        QList<QByteArray> bodies;
        const Figures build = measure([&] {
            tb::Table& employees = *dm->tbtEmpMastLkp;
            for (employees.first(); !employees.eof(); employees.next()) {
                QString body;
                GenerateEmployeeParcel(*dm, employees.fieldByName(QStringLiteral("EmpID")).asString(), body);
                bodies << body.toUtf8();
            }
        });
        QList<QByteArray> plainBodies;
        const Figures plainBuild = measure([&] { plainBodies = plainRead(db, 0); });
        line("  of which JSON objects, us/record", build.wallMs * 1000 / count, plainBuild.wallMs * 1000 / count, "us",
             QString());
        // A fair baseline sends what the walk sends.
        std::printf("  %-34s %12s   (target: yes)\n", "  bodies the same as the walk's",
                    bodies == plainBodies ? "yes" : "NO");
        const Figures posts = measure([&] {
            for (qsizetype first = 0; first < bodies.size(); first += teamlink::kBatchSize) {
                QString reply;
                postEmployee(GLbUrlWeb, QString::fromUtf8(bodies.mid(first, teamlink::kBatchSize).join(',')), reply,
                             true);
            }
        });
        const Figures plainPosts = measure([&] { plainUpload(service.url(), bodies); });
        line("  of which posts, ms/batch", posts.wallMs / ((count + 29) / 30), plainPosts.wallMs / ((count + 29) / 30),
             "ms", QString());

        // A pass with nothing changed.
        const double stored = stampOf(count);
        const Figures steady = measure([&] { teamlink::UploadWalk(teamlink::UploadKind::Employees, bench, *dm); });
        const Figures scan = measure([&] { plainScan(db, stored); });
        line("unchanged pass, rows/s", count / steady.wallMs * 1000, count / scan.wallMs * 1000, "rows/s", QString());
        line("unchanged pass, seconds", steady.wallMs / 1000, scan.wallMs / 1000, "s",
             count == 50000 ? QStringLiteral("(target < %1 s over 50,000)").arg(unchangedPassTarget) : QString());

        // RSS over 100 passes with nothing changed (after one to warm up, done above).
        const qint64 rss0 = rssKb();
        for (int i = 0; i < rssPasses; ++i)
            teamlink::UploadWalk(teamlink::UploadKind::Employees, bench, *dm);
        const qint64 walkGrowth = rssKb() - rss0;
        const qint64 rss1 = rssKb();
        for (int i = 0; i < rssPasses; ++i)
            plainScan(db, stored);
        const qint64 scanGrowth = rssKb() - rss1;
        std::printf("  %-34s %12lld %12lld %-8s            (target < %.0f KB)\n", "RSS growth over 100 passes",
                    qlonglong(walkGrowth), qlonglong(scanGrowth), "KB", rssGrowthTargetKb);

        // A slow service: the last records changed, every reply late.
        if (!slowDone && count >= slowRecords) {
            slowDone = true;
            GlbLastUpdateTime = DateTimeToStr(stampOf(count - slowRecords));
            service.send(QStringLiteral("fault * slow:%1").arg(slowDelayMs));
            const Figures slowWalk =
                measure([&] { teamlink::UploadWalk(teamlink::UploadKind::Employees, bench, *dm); });
            const Figures slowPlain =
                measure([&] { plainUpload(service.url(), plainRead(db, stampOf(count - slowRecords))); });
            service.send(QStringLiteral("fault * none"));
            std::printf("  slow service (%d records, every reply %d ms late):\n", slowRecords, slowDelayMs);
            line("  CPU ms per second waited", slowWalk.cpuMs / (slowWalk.wallMs / 1000),
                 slowPlain.cpuMs / (slowPlain.wallMs / 1000), "ms/s",
                 QStringLiteral("(target ~0: a wait costs no CPU)"));
            line("  wall seconds", slowWalk.wallMs / 1000, slowPlain.wallMs / 1000, "s", QString());
        }
        sqlite3_close(db);
        dm.reset();
    }
    return 0;
}
