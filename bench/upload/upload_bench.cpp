// Teamlink's employee upload as the program runs it, beside a plain uploader doing the same work
// in the same run.
//
// The program side is Teamlink's own window over an installed suite (settings files, host and
// local folders, log folder): the window starts its run, the run walks the host's employees and
// uploads them, showing each record and status line and writing its log files, and the figure
// ends when the run reaches its idle wait. Each further pass is a press of Start after a Cancel,
// with the stored upload time set beforehand through the program's own writer.
//
// The plain uploader reads the same rows with the sqlite3 C API (one joined query), builds the
// same JSON objects and sends the same logins and batch posts, in the same order, with one
// QNetworkAccessManager; both go to the same fake ULEX service, a process of its own (its CPU is
// not counted here).
//
// For each size (default 1,000, 10,000 and 50,000 employees):
//  - a full first upload: wall seconds, records/s, CPU ms per record, requests;
//  - where its time goes: the JSON objects alone and the posts alone;
//  - a pass with nothing changed: its time and rows/s;
//  - RSS growth over 100 passes with nothing changed;
// and once, on the smallest size of at least 300 employees, a slow service (every reply 200 ms
// late): CPU while waiting. Each figure is printed beside the baseline's, as a ratio, with its
// target; a summary gives the full upload's ratio at every size.
//
//   bench_upload [--shown | --iconified] [--rss-passes n] [sizes...]
//
// By default the window is offscreen (QT_QPA_PLATFORM=offscreen unless set otherwise) and
// minimised, as the program minimises itself when its run starts; the offscreen platform still
// paints a minimised window. The other two start a private X server (Xvfb): --shown keeps the
// window shown on it for the whole run; --iconified lets the program minimise it and, as there is
// no window manager on the server, does the window manager's part of that (it unmaps the
// window).
#include "bench/employee_tables.h"
#include "bench/plain_http.h"
#include "common/datetime.h"
#include "database/data_module.h"
#include "platform/app/app.h"
#include "platform/tables/field.h"
#include "platform/tables/table.h"
#include "settings/code_lists.h"
#include "settings/glb/host_files.h"
#include "settings/glb/ulex_login.h"
#include "settings/global_settings.h"
#include "settings/startup.h"
#include "teamlink/emp_handler_form.h"
#include "teamlink/parcels.h"
#include "teamlink/run.h"
#include "teamlink/ulex_client.h"
#include "teamlink/upload_loops.h"
#include "tests/fixtures/program_folder.h"
#include "tests/support/test_support.h"
#include "tests/support/x_session.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <sqlite3.h>
#include <sys/resource.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

namespace {

using benchsupport::setHostTables;
using benchsupport::stampOf;

constexpr double fullUploadTargetHidden = 1.2; // wall time, program / plain uploader
constexpr double fullUploadTargetShown = 2.0;
constexpr double unchangedPassTarget = 0.5; // seconds, 50,000 employees
constexpr double rssGrowthTargetKb = 1024;  // over 100 passes
constexpr double waitingCpuTarget = 1.5;    // CPU per second waited, program / plain uploader
constexpr int defaultRssPasses = 100;
constexpr int slowDelayMs = 200;
constexpr int slowRecords = 300;
const QString idleText = QStringLiteral("seconds elapsed so far waiting for next scheduled activity");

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

enum class Mode { Offscreen, Shown, Iconified };

// ---- the program ---------------------------------------------------------------------------

// Teamlink over an installed suite, made as the program makes it: the start-up from the program
// folder's settings, the window, the data module.
class Teamlink {
public:
    Teamlink(const fixtures::ProgramFolder& folder, Mode mode, const testing_support::XSession* x)
        : m_shown(mode == Mode::Shown)
        , m_iconified(mode == Mode::Iconified)
        , m_x(x)
    {
        const QString program = folder.programDir() + QStringLiteral("Teamlink");
        m_started = settings::commonStartUpWith({program, QStringList{program}, QString()});
        if (!m_started)
            return;
        setInternetCheck([] { return true; });
        teamlink::resetUnitState();
        m_window = std::make_unique<TEmpHandlerMainForm>();
        m_dm = std::make_unique<TVynDb_Dm>();
    }
    ~Teamlink()
    {
        m_window.reset();
        m_dm.reset();
    }
    bool started() const { return m_started; }
    TVynDb_Dm& dm() { return *m_dm; }
    TEmpHandlerMainForm& window() { return *m_window; }

    // Shows the window, whose first run starts by itself; that run's figures up to its idle wait.
    std::optional<Figures> open()
    {
        return run([this] { m_window->show(); }, 2);
    }
    // Start pressed: the run's figures up to its idle wait. `pollMs` is how often the bench looks
    // for the wait (a coarse look costs nothing while the run waits for a slow service).
    std::optional<Figures> pass(int pollMs = 2)
    {
        return run([this] { m_window->run().StartProcess(); }, pollMs);
    }

private:
    // The run goes on nested inside the events this handles; a timer inside it sees the idle
    // wait begin, takes the figures and cancels the run there, which then ends.
    std::optional<Figures> run(const std::function<void()>& start, int pollMs)
    {
        bool idled = false;
        bool timedOut = false;
        Figures figures;
        QDeadlineTimer deadline(30 * 60 * 1000);
        QTimer poll;
        poll.setInterval(pollMs);
        QElapsedTimer wall;
        double cpu0 = 0;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // The run minimises the window when it starts: shown means shown for the whole run.
            if (m_shown && m_window->isMinimized())
                m_window->showNormal();
            // A window manager unmaps a window its program minimises (here during the window's
            // first run, which is not measured).
            if (m_iconified && m_x && !m_unmapped && m_window->isMinimized()) {
                m_x->xdo({QStringLiteral("windowunmap"), QString::number(m_window->winId())});
                m_unmapped = true;
            }
            if (deadline.hasExpired()) {
                timedOut = true;
                poll.stop();
                m_window->run().CancelActivities();
                return;
            }
            if (idled || !m_window->waitText().contains(idleText))
                return;
            figures = {double(wall.nsecsElapsed()) / 1e6, cpuMs() - cpu0};
            idled = true;
            poll.stop();
            m_window->run().CancelActivities();
        });
        cpu0 = cpuMs();
        wall.start();
        poll.start();
        start();
        if (m_shown && m_window->isMinimized())
            m_window->showNormal();
        while (!((idled || timedOut) && !m_window->run().runInProgress()))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (timedOut)
            return std::nullopt;
        return figures;
    }

    bool m_shown;
    bool m_iconified;
    const testing_support::XSession* m_x;
    bool m_unmapped = false;
    bool m_started = false;
    std::unique_ptr<TEmpHandlerMainForm> m_window;
    std::unique_ptr<TVynDb_Dm> m_dm;
};

// The employees' stored upload time, written as the program writes it; the next run reads it.
void setStoredTime(const QString& time)
{
    GlbLastUpdateTime = time;
    WriteUpdateTimeToIni();
}

void line(const char* what, double program, double baseline, const char* unit, const QString& target)
{
    const double ratio = baseline > 0 ? program / baseline : 0;
    std::printf("  %-34s %12.2f %12.2f %-8s ratio %6.2f   %s\n", what, program, baseline, unit, ratio,
                qPrintable(target));
    std::fflush(stdout);
}

int fail(const char* why)
{
    std::fprintf(stderr, "%s\n", why);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    Mode mode = Mode::Offscreen;
    int rssPasses = defaultRssPasses; // fewer (0 included) for a quicker look or a profile
    QList<int> sizes;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--shown")
            mode = Mode::Shown;
        else if (QByteArray(argv[i]) == "--iconified")
            mode = Mode::Iconified;
        else if (QByteArray(argv[i]) == "--rss-passes" && i + 1 < argc)
            rssPasses = std::max(0, atoi(argv[++i]));
        else
            sizes << std::max(1, atoi(argv[i]));
    }
    if (sizes.isEmpty())
        sizes = {1000, 10000, 50000};

    // The bench never touches the user's real bus, registry or settings.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/mavo-bench-XXXXXX"));
    testing_support::usePrivateFolders(home.path());
    std::unique_ptr<testing_support::XSession> x;
    if (mode != Mode::Offscreen) {
        x = std::make_unique<testing_support::XSession>();
        if (x->display().isEmpty())
            return fail("Xvfb did not start");
        qputenv("DISPLAY", x->display().toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    app::Application app(argc, argv);

    Service service(QStringLiteral(FAKE_ULEX_PATH));
    if (service.url().endsWith(QLatin1Char(':')))
        return fail("the fake service did not start");

    const double fullTarget = mode == Mode::Shown ? fullUploadTargetShown : fullUploadTargetHidden;
    const char* modeText = mode == Mode::Shown       ? "window shown on Xvfb"
                           : mode == Mode::Iconified ? "window minimised on Xvfb, unmapped"
                                                     : "window minimised, offscreen platform";
    std::printf("Teamlink's window running its employee upload (%s) beside a plain sqlite3 + "
                "QNetworkAccessManager uploader\n",
                modeText);
    std::printf("  %-34s %12s %12s\n", "", "Teamlink", "plain");
    QList<std::pair<int, double>> fullRatios;
    bool slowDone = false;
    for (const int count : std::as_const(sizes)) {
        fixtures::ProgramFolder folder;
        folder.setUlex(service.url(), QStringLiteral("bench"), QStringLiteral("bench-pw"));
        setHostTables(folder, count);
        folder.write();
        Teamlink program(folder, mode, x.get());
        if (!program.started())
            return fail("the program's start-up failed");
        // The window's own first run finds nothing to send.
        setStoredTime(DateTimeToStr(stampOf(count)));
        if (!program.open())
            return fail("the window's first run did not reach its idle wait");
        sqlite3* db = openHost(folder.hostDir());
        const QWindow* handle = program.window().windowHandle();
        std::printf("%d employees (window %s, %s)\n", count, program.window().isMinimized() ? "minimised" : "shown",
                    handle && handle->isExposed() ? "exposed" : "not exposed");

        // Full first upload.
        setStoredTime(QString());
        int before = service.requests();
        const std::optional<Figures> walk = program.pass();
        if (!walk)
            return fail("the full upload did not reach the idle wait");
        const int walkRequests = service.requests() - before;
        before = service.requests();
        const Figures plain = measure([&] { plainUpload(service.url(), plainRead(db, 0)); });
        const int plainRequests = service.requests() - before;
        fullRatios << std::pair{count, walk->wallMs / plain.wallMs};
        line("full upload, wall seconds", walk->wallMs / 1000, plain.wallMs / 1000, "s",
             QStringLiteral("(target: ratio <= %1)").arg(fullTarget));
        line("full upload, records/s", count / walk->wallMs * 1000, count / plain.wallMs * 1000, "rec/s", QString());
        line("full upload, CPU ms per record", walk->cpuMs / count, plain.cpuMs / count, "ms", QString());
        line("full upload, requests", walkRequests, plainRequests, "", QStringLiteral("(target: the same)"));

        // Where the full upload's time goes: the JSON objects alone (the program's builder
        // against the plain query), and the posts alone (the same batches through the ULEX
        // client and through the plain client).
        QList<QByteArray> bodies;
        const Figures build = measure([&] {
            tb::Table& employees = *program.dm().tbtEmpMastLkp;
            for (employees.first(); !employees.eof(); employees.next()) {
                QString body;
                GenerateEmployeeParcel(program.dm(), employees.fieldByName(QStringLiteral("EmpID")).asString(), body);
                bodies << body.toUtf8();
            }
        });
        QList<QByteArray> plainBodies;
        const Figures plainBuild = measure([&] { plainBodies = plainRead(db, 0); });
        line("  of which JSON objects, us/record", build.wallMs * 1000 / count, plainBuild.wallMs * 1000 / count, "us",
             QString());
        // A fair baseline sends what the program sends.
        std::printf("  %-34s %12s   (target: yes)\n", "  bodies the same as the program's",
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
        const std::optional<Figures> steady = program.pass();
        if (!steady)
            return fail("the unchanged pass did not reach the idle wait");
        const Figures scan = measure([&] { benchsupport::plainScan(db, stored); });
        line("unchanged pass, rows/s", count / steady->wallMs * 1000, count / scan.wallMs * 1000, "rows/s", QString());
        line("unchanged pass, seconds", steady->wallMs / 1000, scan.wallMs / 1000, "s",
             count == 50000 ? QStringLiteral("(target < %1 s over 50,000)").arg(unchangedPassTarget) : QString());

        // RSS over 100 passes with nothing changed (after the one above).
        const qint64 rss0 = rssKb();
        for (int i = 0; i < rssPasses; ++i)
            if (!program.pass())
                return fail("a pass did not reach the idle wait");
        const qint64 walkGrowth = rssKb() - rss0;
        const qint64 rss1 = rssKb();
        for (int i = 0; i < rssPasses; ++i)
            benchsupport::plainScan(db, stored);
        const qint64 scanGrowth = rssKb() - rss1;
        std::printf("  %-34s %12lld %12lld %-8s            (target < %.0f KB over 100)\n",
                    qPrintable(QStringLiteral("RSS growth over %1 passes").arg(rssPasses)), qlonglong(walkGrowth),
                    qlonglong(scanGrowth), "KB", rssGrowthTargetKb);

        // A slow service: the last records changed, every reply late.
        if (!slowDone && count >= slowRecords) {
            slowDone = true;
            setStoredTime(DateTimeToStr(stampOf(count - slowRecords)));
            service.send(QStringLiteral("fault * slow:%1").arg(slowDelayMs));
            const std::optional<Figures> slowWalk = program.pass(50);
            const Figures slowPlain =
                measure([&] { plainUpload(service.url(), plainRead(db, stampOf(count - slowRecords))); });
            service.send(QStringLiteral("fault * none"));
            if (!slowWalk)
                return fail("the slow pass did not reach the idle wait");
            std::printf("  slow service (%d records, every reply %d ms late):\n", slowRecords, slowDelayMs);
            line("  CPU ms per second waited", slowWalk->cpuMs / (slowWalk->wallMs / 1000),
                 slowPlain.cpuMs / (slowPlain.wallMs / 1000), "ms/s",
                 QStringLiteral("(target: ratio <= %1)").arg(waitingCpuTarget));
            line("  wall seconds", slowWalk->wallMs / 1000, slowPlain.wallMs / 1000, "s", QString());
        }
        sqlite3_close(db);
    }
    std::printf("full upload, program / plain, by size (target: <= %.1f at every size, not growing):\n", fullTarget);
    for (const auto& [count, ratio] : std::as_const(fullRatios))
        std::printf("  %8d employees  ratio %6.2f\n", count, ratio);
    return 0;
}
