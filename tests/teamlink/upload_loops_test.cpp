// The upload walks over a host folder of table files, posting to the fake ULEX service in this
// process: what is taken, how it is batched, the fall-back to single posts, and the stored
// last-upload time that must never let a change be lost nor an unchanged record go twice.
#include "teamlink/upload_loops.h"

#include "tests/database/data_module/module_fixture.h"

#include "common/ini_access.h"
#include "platform/error/error.h"
#include "platform/tables/session.h"
#include "settings/code_lists.h"
#include "settings/glb/host_files.h"
#include "settings/glb/setup.h"
#include "settings/glb/ulex_login.h"
#include "teamlink/ulex_client.h"
#include "tests/fakes/ulex/fake_ulex.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QProcess>

#include <functional>

using moduletest::ModuleTest;

namespace {

using fixtures::row;

// Stamps of the fixture: day kDay at 08:00:00 plus a number of seconds.
const TDateTime kDay = EncodeDate(2024, 5, 2);
TDateTime stampAt(int seconds)
{
    return kDay + EncodeTime(8, 0, 0, 0) + double(seconds) / 86400.0;
}

struct Employee {
    qint32 id;
    QString status;
    int second; // change stamp: stampAt(second)
    int cityId = 1;
};

// The window's part of a walk: it records the status lines and answers the stop test.
class RecordingHost : public teamlink::UploadHost {
public:
    void DisplayStatusAndLog(const QString& s) override { lines << s; }
    void DisplayStatusAndLogFail(const QString& s) override
    {
        lines << s;
        failures << s;
    }
    void DisplayStatistics() override { TotalFailedCounter = TotalCounter - TotalSuccededCounter; }
    void RecordsNotSent(const QString& notice, const QString& reason) override
    {
        notSent << notice;
        notSentReasons << reason;
    }
    void ShowRecordName(const QString& name) override
    {
        names << name;
        if (onRecordName)
            onRecordName(name);
    }
    bool StopRequested() override
    {
        QCoreApplication::processEvents();
        ++stopTests;
        return onStopTest && onStopTest(stopTests);
    }

    QStringList lines;
    QStringList failures;
    QStringList notSent; // the walks' notices of records not sent, and their reasons
    QStringList notSentReasons;
    QStringList names;
    int stopTests = 0;
    std::function<bool(int)> onStopTest;
    std::function<void(const QString&)> onRecordName;
};

class UploadWalkTest : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        SetSysDateFormat();
        m_saved = {GLbUrlWeb,         GlbUserName,      GlbPassword,      GlbTencyName,
                   GlbLastUpdateTime, GlbClnUpdateTime, GlbSitUpdateTime, GlbPostUpdateTime};
        m_savedClientData = GlbAutoUpdateClientData;
        ASSERT_NE(m_service.start(), 0);
        GLbUrlWeb = m_service.baseUrl();
        GlbUserName = QStringLiteral("admin");
        GlbPassword = QStringLiteral("secret");
        GlbTencyName = QStringLiteral("default");
        GlbLastUpdateTime.clear();
        GlbClnUpdateTime.clear();
        GlbSitUpdateTime.clear();
        GlbPostUpdateTime.clear();
        GlbAutoUpdateClientData = false;
        setInternetCheck([] { return true; });
        testing_support::writeFile(m_host + QStringLiteral("nuvsys.ini"), "[VynlineSystem]\r\nEnabled=1\r\n");

        createTable(m_host, QStringLiteral("TimeZoneMaster"),
                    {row({{"TznID", 2},
                          {"TznCode", QStringLiteral("CST")},
                          {"Description", QStringLiteral("Central Time")},
                          {"GmtOffsetSign", QStringLiteral("-")},
                          {"GmtOffset", EncodeTime(6, 0, 0, 0)}})});
        createTable(m_host, QStringLiteral("CityMaster"),
                    {row({{"CtyID", 1}, {"City", QStringLiteral("Springfield")}, {"TznId", 2}}),
                     row({{"CtyID", 9}, {"City", QStringLiteral("Nowhere")}, {"TznId", 99}})});
        createTable(m_host, QStringLiteral("EmployeeEmail"));
        createTable(m_host, QStringLiteral("EmployeeTelePhones"));
        ASSERT_TRUE(m_dm->OpenDatabases());
    }

    void TearDown() override
    {
        setInternetCheck({});
        GLbUrlWeb = m_saved.at(0);
        GlbUserName = m_saved.at(1);
        GlbPassword = m_saved.at(2);
        GlbTencyName = m_saved.at(3);
        GlbLastUpdateTime = m_saved.at(4);
        GlbClnUpdateTime = m_saved.at(5);
        GlbSitUpdateTime = m_saved.at(6);
        GlbPostUpdateTime = m_saved.at(7);
        GlbAutoUpdateClientData = m_savedClientData;
        ModuleTest::TearDown();
    }

    void employees(const QList<Employee>& list)
    {
        QList<QVariantMap> rows;
        for (const Employee& e : list) {
            const TDateTime stamp = stampAt(e.second);
            rows << row({{"EmpID", e.id},
                         {"FirstName", QStringLiteral("First%1").arg(e.id)},
                         {"LastName", QStringLiteral("Last%1").arg(e.id)},
                         {"CtyId", e.cityId},
                         {"Status", e.status},
                         {"ChangedDt", DateOf(stamp)},
                         {"ChangedTime", TimeOf(stamp)}});
        }
        m_employeeFile = createTable(m_host, QStringLiteral("EmployeeMaster"), rows);
    }

    // `count` active employees with ids 1..count, each changed one second after the last.
    void activeEmployees(int count)
    {
        QList<Employee> list;
        for (int id = 1; id <= count; ++id)
            list << Employee{id, QStringLiteral("A"), id};
        employees(list);
    }

    // Another program changes an employee's stamp (the host's own clock).
    void touchEmployee(qint32 id, TDateTime stamp)
    {
        fixtures::Peer peer(m_employeeFile);
        peer.exec(QStringLiteral("UPDATE data SET ChangedDt = ?1, ChangedTime = ?2 WHERE EmpID = ?3"),
                  {qint64(DateOf(stamp)), datetime::toMilliseconds(TimeOf(stamp)), id});
    }

    RecordingHost walk(teamlink::UploadKind kind = teamlink::UploadKind::Employees, std::function<bool(int)> stop = {})
    {
        RecordingHost host;
        host.onStopTest = std::move(stop);
        m_firstRequest = m_service.requestCount();
        teamlink::UploadWalk(kind, host, *m_dm);
        return host;
    }

    // The data posts of the last walk (logins left out): path's last part and the ids sent.
    struct Post {
        QString endpoint;
        QStringList ids;
        QString fault;
    };
    QList<Post> posts() const
    {
        QList<Post> list;
        const QList<QJsonObject>& requests = m_service.requests();
        for (qsizetype i = m_firstRequest; i < requests.size(); ++i) {
            const QJsonObject& r = requests.at(i);
            const QString path = r.value("path").toString();
            if (path == QLatin1String(ulex::loginPath))
                continue;
            Post post{path.section(QLatin1Char('/'), -1), {}, r.value("fault").toString()};
            const QJsonValue body = r.value("body");
            const QJsonArray items = body.isArray() ? body.toArray() : QJsonArray{body.toObject()};
            // Each kind's own id (a site also names its client, a post its site).
            const QString key = post.endpoint.endsWith(QLatin1String("Clients")) ? QStringLiteral("nuvClientId")
                                : post.endpoint.endsWith(QLatin1String("Sites")) ? QStringLiteral("nuvSiteId")
                                : post.endpoint.endsWith(QLatin1String("Posts")) ? QStringLiteral("nuvPostId")
                                                                                 : QStringLiteral("landLineCallInId");
            for (const QJsonValue& item : items)
                post.ids << item.toObject().value(key).toString();
            list << post;
        }
        return list;
    }

    QStringList sentIds() const
    {
        QStringList ids;
        for (const Post& post : posts())
            if (post.fault.isEmpty())
                ids << post.ids;
        return ids;
    }

    QString storedIni(const char* key) const
    {
        return GetIniStr(m_host + QStringLiteral("nuvsys.ini"), QStringLiteral("ULEX=") + GLbUrlWeb,
                         QString::fromLatin1(key));
    }

    static QStringList range(int from, int to)
    {
        QStringList ids;
        for (int id = from; id <= to; ++id)
            ids << QString::number(id);
        return ids;
    }

    fakes::UlexService m_service;
    QString m_employeeFile;
    qsizetype m_firstRequest = 0;

private:
    QStringList m_saved;
    bool m_savedClientData = false;
};

const QString batchPath = QStringLiteral("BatchOperation");
const QString singlePath = QStringLiteral("CreateOrUpdateEmployee");

TEST(TimeLessThan, ComparesToTheWholeSecond)
{
    const TDateTime base = EncodeDateTime(2024, 5, 2, 8, 0, 0, 0);
    struct Case {
        const char* what;
        TDateTime first;
        TDateTime second;
        bool expected;
    };
    const Case cases[] = {
        {"equal", base, base, false},
        {"400 ms later, same second", base, base + 400.0 / 86400000.0, false},
        {"one second later", base, IncSecond(base, 1), true},
        {"one second earlier", IncSecond(base, 1), base, false},
        {"the next day, earlier time", base, EncodeDateTime(2024, 5, 3, 7, 0, 0, 0), true},
        {"the zero date before any stamp", 0.0, base, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(teamlink::TimeLessThan(c.first, c.second), c.expected) << c.what;
}

// The first walk takes every active record in key order (status "A" in any case), batches of
// 30 and the rest, and stores the latest stamp; the next walk, with nothing changed, posts
// nothing; a record changed afterwards goes out alone.
TEST_F(UploadWalkTest, AFirstWalkSendsEveryActiveRecordAndTheNextOnlyWhatChanged)
{
    QList<Employee> list;
    for (int id = 1; id <= 65; ++id)
        list << Employee{
            id, id % 20 == 0 ? QStringLiteral("I") : (id % 7 == 0 ? QStringLiteral("a") : QStringLiteral("A")), id};
    employees(list);
    QStringList active;
    for (const Employee& e : list)
        if (e.status != QLatin1String("I"))
            active << QString::number(e.id);

    RecordingHost first = walk();
    const QList<Post> firstPosts = posts();
    ASSERT_EQ(firstPosts.size(), 3);
    for (const Post& post : firstPosts)
        EXPECT_EQ(post.endpoint, batchPath);
    EXPECT_EQ(firstPosts.at(0).ids.size(), 30);
    EXPECT_EQ(firstPosts.at(1).ids.size(), 30);
    EXPECT_EQ(sentIds(), active);
    EXPECT_TRUE(first.failures.isEmpty()) << first.failures.join('|').toStdString();
    EXPECT_TRUE(first.lines.contains(QStringLiteral("Total: 62    Successful: 62    Failed: 0")))
        << first.lines.join('|').toStdString();
    EXPECT_TRUE(first.lines.contains(QStringLiteral("Get NUV Employee Data to Update ULEX: Emp ID [7] Last7, First7")));
    EXPECT_EQ(first.lines.last(), QStringLiteral("Process ended... waiting for the next Process"));
    // The latest stamp of the walk (employee 65), in the program's formats.
    EXPECT_EQ(GlbLastUpdateTime, QStringLiteral("2024-05-02 08:01:05"));
    EXPECT_EQ(storedIni("UpdateTime"), GlbLastUpdateTime);

    RecordingHost second = walk();
    EXPECT_TRUE(posts().isEmpty());
    EXPECT_TRUE(second.lines.contains(QStringLiteral("No Employee data found to be uploaded...")));

    touchEmployee(12, stampAt(500));
    walk();
    ASSERT_EQ(posts().size(), 1);
    EXPECT_EQ(sentIds(), QStringList{QStringLiteral("12")});
    EXPECT_EQ(GlbLastUpdateTime, QStringLiteral("2024-05-02 08:08:20"));
}

// Records stamped within the stored second are not taken; one a second later is.
TEST_F(UploadWalkTest, TheStoredTimeCountsWholeSeconds)
{
    employees({{1, QStringLiteral("A"), 0}, {2, QStringLiteral("A"), 1}, {3, QStringLiteral("A"), 0}});
    touchEmployee(3, stampAt(0) + 400.0 / 86400000.0);
    GlbLastUpdateTime = QStringLiteral("2024-05-02 08:00:00");
    walk();
    EXPECT_EQ(sentIds(), QStringList{QStringLiteral("2")});
}

// Exactly 30 changed records go in one full batch and nothing is left pending; the time is
// stored all the same, so the next walk sends nothing again.
TEST_F(UploadWalkTest, AWalkThatEndsOnAFullBatchStoresItsTimeToo)
{
    activeEmployees(30);
    walk();
    EXPECT_EQ(sentIds().size(), 30);
    EXPECT_EQ(GlbLastUpdateTime, QStringLiteral("2024-05-02 08:00:30"));
    RecordingHost again = walk();
    EXPECT_TRUE(posts().isEmpty()) << "unchanged records sent twice";
}

// A failed batch of 30 is sent again record by record from its first record; after 30 single
// posts batching resumes with the next record.
TEST_F(UploadWalkTest, AFailedBatchIsReplayedOneByOneAndBatchingResumes)
{
    activeEmployees(65);
    // Request 1 is the login, 2 the first batch.
    m_service.setFault(2, fakes::parseUlexFault(QStringLiteral("html500")));
    RecordingHost host = walk();

    const QList<Post> sent = posts();
    ASSERT_EQ(sent.size(), 1 + 30 + 2);
    EXPECT_EQ(sent.at(0).endpoint, batchPath);
    EXPECT_EQ(sent.at(0).fault, QStringLiteral("html500"));
    EXPECT_EQ(sent.at(0).ids, range(1, 30));
    for (int i = 1; i <= 30; ++i) {
        EXPECT_EQ(sent.at(i).endpoint, singlePath);
        EXPECT_EQ(sent.at(i).ids, QStringList{QString::number(i)});
    }
    EXPECT_EQ(sent.at(31).endpoint, batchPath);
    EXPECT_EQ(sent.at(31).ids, range(31, 60));
    EXPECT_EQ(sent.at(32).ids, range(61, 65));
    ASSERT_EQ(host.failures.size(), 1);
    EXPECT_TRUE(host.failures.first().startsWith(
        QStringLiteral("Employee Data upload failed! Posting above batch of 30 Employee records\r\n")));
    EXPECT_TRUE(host.lines.contains(QStringLiteral("Info: Reupload the last batch of Employee one by one")));
    EXPECT_TRUE(host.lines.contains(QStringLiteral("30 Employee records Employee Data uploaded successfully!")));
    EXPECT_TRUE(host.lines.contains(QStringLiteral("Total: 65    Successful: 65    Failed: 0")))
        << host.lines.join('|').toStdString();
    // Everything went in: the time is stored and the next walk sends nothing.
    EXPECT_EQ(GlbLastUpdateTime, QStringLiteral("2024-05-02 08:01:05"));
    walk();
    EXPECT_TRUE(posts().isEmpty());
}

// Any mix of failed and successful posts: every change reaches the service in a later walk,
// and once all went in, nothing is sent again.
TEST_F(UploadWalkTest, ARecordWhosePostFailedIsSentAgainByALaterWalk)
{
    struct Case {
        const char* what;
        std::function<void(fakes::UlexService&)> faults;
        QStringList lostInFirstWalk;
    };
    const Case cases[] = {
        // Batch 1 fails; during the replay the single post of employee 3 (request 2 + 2*3) is refused.
        {"a single post refused during the replay",
         [](fakes::UlexService& s) {
             s.setFault(2, fakes::parseUlexFault(QStringLiteral("html500")));
             s.setFault(8, fakes::parseUlexFault(QStringLiteral("refuse")));
         },
         {QStringLiteral("3")}},
        // Batch 1 goes in, the final batch (31..40) fails.
        {"the final batch failed",
         [](fakes::UlexService& s) { s.setFault(4, fakes::parseUlexFault(QStringLiteral("html500"))); }, range(31, 40)},
        // The service is down for the whole walk.
        {"the service down",
         [](fakes::UlexService& s) { s.setDefaultFault(fakes::parseUlexFault(QStringLiteral("html500"))); },
         range(1, 40)},
    };
    activeEmployees(40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GlbLastUpdateTime.clear();
        fakes::UlexService service;
        ASSERT_NE(service.start(), 0);
        c.faults(service);
        // The stored time's section follows the service's address.
        GLbUrlWeb = service.baseUrl();
        RecordingHost host;
        teamlink::UploadWalk(teamlink::UploadKind::Employees, host, *m_dm);
        EXPECT_FALSE(host.failures.isEmpty());
        QStringList received = service.records(QStringLiteral("employees")).keys();
        for (const QString& id : c.lostInFirstWalk)
            EXPECT_FALSE(received.contains(id)) << id.toStdString();
        // The walk tells how many it could not send, with the last failure.
        const qsizetype lost = c.lostInFirstWalk.size();
        EXPECT_EQ(host.notSent, QStringList{QStringLiteral("%1 employee %2 not sent - see the Error List")
                                                .arg(lost)
                                                .arg(lost == 1 ? "record" : "records")});
        EXPECT_EQ(host.notSentReasons, QStringList{host.failures.last()});
        host.notSent.clear();
        host.notSentReasons.clear();

        // The service is healthy again: the next walk sends at least everything that was lost.
        service.setDefaultFault({});
        for (int n = 1; n <= 200; ++n)
            service.setFault(n, {});
        const qsizetype before = service.requests().size();
        teamlink::UploadWalk(teamlink::UploadKind::Employees, host, *m_dm);
        QStringList secondWalk;
        for (qsizetype i = before; i < service.requests().size(); ++i)
            for (const QJsonValue& item : service.requests().at(i).value("body").toArray())
                secondWalk << item.toObject().value("landLineCallInId").toString();
        for (const QString& id : c.lostInFirstWalk)
            EXPECT_TRUE(secondWalk.contains(id)) << id.toStdString();
        EXPECT_EQ(service.records(QStringLiteral("employees")).size(), 40);
        EXPECT_TRUE(host.notSent.isEmpty());

        // Steady state: nothing more.
        const qsizetype steady = service.requests().size();
        teamlink::UploadWalk(teamlink::UploadKind::Employees, host, *m_dm);
        EXPECT_EQ(service.requests().size(), steady) << "unchanged records sent twice";
        GLbUrlWeb = m_service.baseUrl();
    }
}

// A login or a data post redirected elsewhere (or in a way that would drop the posted data) is
// a failed post: nothing reaches the other server, the records are not counted as uploaded,
// the stored time stays behind them, and the next walk with a healthy service sends them.
TEST_F(UploadWalkTest, ARedirectedPostCountsAsFailedAndALaterWalkSendsItsRecords)
{
    activeEmployees(3);
    const char* const faults[] = {"redirect:301", "redirect:302",      "redirect:303",     "redirect:307",
                                  "redirect:308", "redirect:302:same", "redirect:303:same"};
    for (const int faulted : {1, 2}) {
        for (const char* fault : faults) {
            SCOPED_TRACE(std::string(faulted == 1 ? "login " : "post ") + fault);
            GlbLastUpdateTime.clear();
            // The other server takes anything it is sent and says so.
            fakes::UlexService other;
            ASSERT_NE(other.start(), 0);
            fakes::UlexService service;
            ASSERT_NE(service.start(), 0);
            service.setOtherOrigin(other.baseUrl());
            service.setFault(faulted, fakes::parseUlexFault(QLatin1String(fault)));
            GLbUrlWeb = service.baseUrl();

            RecordingHost host;
            teamlink::UploadWalk(teamlink::UploadKind::Employees, host, *m_dm);
            EXPECT_EQ(other.requestCount(), 0);
            EXPECT_EQ(host.TotalSuccededCounter, 0);
            EXPECT_TRUE(host.lines.contains(QStringLiteral("Total: 3    Successful: 0    Failed: 3")))
                << host.lines.join('|').toStdString();
            ASSERT_EQ(host.failures.size(), 1);
            EXPECT_TRUE(host.failures.first().contains(QStringLiteral("redirected")))
                << host.failures.first().toStdString();
            EXPECT_TRUE(service.records(QStringLiteral("employees")).isEmpty());
            // Below the first record that did not go in (employee 1, stamped 08:00:01).
            EXPECT_EQ(GlbLastUpdateTime, QStringLiteral("2024-05-02 08:00:00"));

            service.setFault(faulted, {});
            const qsizetype before = service.requests().size();
            RecordingHost again;
            teamlink::UploadWalk(teamlink::UploadKind::Employees, again, *m_dm);
            EXPECT_EQ(service.records(QStringLiteral("employees")).keys(), range(1, 3));
            EXPECT_EQ(service.requests().size(), before + 2);
            EXPECT_EQ(GlbLastUpdateTime, QStringLiteral("2024-05-02 08:00:03"));
            GLbUrlWeb = m_service.baseUrl();
        }
    }
}

// A record the host changes while the walk runs, behind the walk's position, is taken by the
// next walk even though a record further on carries a later stamp.
TEST_F(UploadWalkTest, AChangeMadeDuringTheWalkIsNotPassedOver)
{
    activeEmployees(10);
    // The host's clock and ours: the walk begins at 10:00:00 on 2024-05-06.
    walk(teamlink::UploadKind::Employees, [this](int stopTest) {
        if (stopTest == 5) {
            touchEmployee(2, m_now);
            touchEmployee(9, IncSecond(m_now, 1));
        }
        return false;
    });
    EXPECT_EQ(sentIds(), range(1, 10));
    m_now = IncMinute(m_now, 15);
    walk();
    EXPECT_EQ(sentIds(), (QStringList{QStringLiteral("2"), QStringLiteral("9")}));
    walk();
    EXPECT_TRUE(posts().isEmpty());
}

// A stop inside the walk still posts what is pending, once, and stores no time (the records
// after the stop were never looked at).
TEST_F(UploadWalkTest, AStopInsideTheWalkPostsThePendingBatchOnce)
{
    activeEmployees(40);
    RecordingHost host = walk(teamlink::UploadKind::Employees, [](int stopTest) { return stopTest == 35; });
    const QList<Post> sent = posts();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.at(0).ids, range(1, 30));
    EXPECT_EQ(sent.at(1).ids, range(31, 34));
    EXPECT_TRUE(host.lines.contains(QStringLiteral("Total: 34    Successful: 34    Failed: 0")));
    EXPECT_TRUE(GlbLastUpdateTime.isEmpty());
    walk();
    EXPECT_EQ(sentIds(), range(1, 40));
}

// An employee whose city has no time zone is reported and not sent; it does not hold the
// stored time back, so the others are not sent again.
TEST_F(UploadWalkTest, ARecordThatCannotBeBuiltIsReportedAndSkipped)
{
    employees({{1, QStringLiteral("A"), 1}, {2, QStringLiteral("A"), 2, 9}, {3, QStringLiteral("A"), 3}});
    RecordingHost host = walk();
    EXPECT_EQ(sentIds(), (QStringList{QStringLiteral("1"), QStringLiteral("3")}));
    EXPECT_TRUE(host.lines.contains(QStringLiteral("Total: 3    Successful: 2    Failed: 1")))
        << host.lines.join('|').toStdString();
    walk();
    EXPECT_TRUE(posts().isEmpty());
}

// A lookup table that another program holds locked (in the middle of a long write) while
// records are built: those records are reported and not sent, but they hold the stored time
// back, so the next walk sends them; the records built meanwhile go as usual.
TEST_F(UploadWalkTest, ARecordBuiltWhileALookupTableIsLockedIsSentByTheNextWalk)
{
    tb::setBusyTimeout(50);
    activeEmployees(3);
    // The phone numbers, read for each employee's body, are locked for employees 1 and 2.
    auto lock = std::make_unique<fixtures::Peer>(m_host + QStringLiteral("EmployeeTelePhones.dat"));
    lock->exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
    lock->exec(QStringLiteral("BEGIN EXCLUSIVE"));
    RecordingHost first = walk(teamlink::UploadKind::Employees, [&](int stopTest) {
        if (stopTest == 3 && lock) {
            lock->exec(QStringLiteral("ROLLBACK"));
            lock.reset();
        }
        return false;
    });
    EXPECT_EQ(sentIds(), QStringList{QStringLiteral("3")});
    const QStringList reported = first.lines.filter(QStringLiteral("Exception Error in GenerateEmployeeParcel : "));
    ASSERT_EQ(reported.size(), 2) << first.lines.join('|').toStdString();
    EXPECT_TRUE(reported.first().contains(QStringLiteral("Table error 84"))) << reported.first().toStdString();
    EXPECT_TRUE(first.lines.contains(QStringLiteral("Total: 3    Successful: 1    Failed: 2")))
        << first.lines.join('|').toStdString();
    // Below employee 1, the first record that did not go.
    EXPECT_EQ(GlbLastUpdateTime, QStringLiteral("2024-05-02 08:00:00"));

    RecordingHost second = walk();
    EXPECT_EQ(sentIds(), range(1, 3));
    EXPECT_EQ(GlbLastUpdateTime, QStringLiteral("2024-05-02 08:00:03"));
    walk();
    EXPECT_TRUE(posts().isEmpty());
}

TEST_F(UploadWalkTest, WithoutAConnectionNothingIsReadOrPosted)
{
    activeEmployees(3);
    setInternetCheck([] { return false; });
    RecordingHost host = walk();
    EXPECT_EQ(m_service.requestCount(), 0);
    EXPECT_EQ(host.failures, QStringList{QStringLiteral(
                                 "Internet connection is not available, please check the internet connection.")});
    EXPECT_EQ(host.lines.last(), QStringLiteral("Process ended... waiting for the next Process"));
    EXPECT_TRUE(GlbLastUpdateTime.isEmpty());
    EXPECT_EQ(host.notSent, QStringList{QStringLiteral("No employee records sent - see the Error List")});
    EXPECT_EQ(host.notSentReasons, host.failures);
}

// Records that went in but whose upload time cannot be stored (the host's nuvsys.ini cannot be
// written) are counted, and the walk raises an error that says what it means.
TEST_F(UploadWalkTest, AnUploadTimeThatCannotBeStoredIsAnErrorThatSaysWhatItMeans)
{
    activeEmployees(3);
    // A nuvsys.ini grown past what an INI file may hold is not written (by root either).
    testing_support::writeFile(m_host + QStringLiteral("nuvsys.ini"),
                               "[VynlineSystem]\r\nEnabled=1\r\n;" + QByteArray(5 * 1024 * 1024, 'x') + "\r\n");
    RecordingHost host;
    try {
        teamlink::UploadWalk(teamlink::UploadKind::Employees, host, *m_dm);
        ADD_FAILURE() << "the walk went on as if its time were stored";
    } catch (const errors::Error& error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral(
            "The upload time could not be stored, so the next pass sends these records again: Cannot write the file")))
            << error.message().toStdString();
        EXPECT_TRUE(error.message().contains(QStringLiteral("nuvsys.ini"))) << error.message().toStdString();
    }
    EXPECT_EQ(sentIds(), range(1, 3));
    EXPECT_TRUE(host.lines.contains(QStringLiteral("Total: 3    Successful: 3    Failed: 0")))
        << host.lines.join('|').toStdString();
}

// Clients, sites and posts: each kind to its endpoint as an array, its own stored time, posts
// in id order, and the end line only after the posts.
TEST_F(UploadWalkTest, ClientsSitesAndPostsGoToTheirEndpoints)
{
    GlbAutoUpdateClientData = true;
    const TDateTime stamp = stampAt(60);
    createTable(m_host, QStringLiteral("SiteEmail"));
    createTable(
        m_host, QStringLiteral("ClientMaster"),
        {row({{"ClnID", 21},
              {"Name", QStringLiteral("Acme")},
              {"Status", QStringLiteral("A")},
              {"CtyId", 1},
              {"ChangedDt", DateOf(stamp)},
              {"ChangedTime", TimeOf(stamp)}}),
         row({{"ClnID", 22}, {"Name", QStringLiteral("Gone")}, {"Status", QStringLiteral("I")}, {"CtyId", 1}})});
    createTable(m_host, QStringLiteral("SiteMaster"),
                {row({{"SitId", 31},
                      {"Name", QStringLiteral("Gate")},
                      {"ClnID", 21},
                      {"Status", QStringLiteral("A")},
                      {"TznId", 2},
                      {"ChangedDt", DateOf(stamp)},
                      {"ChangedTime", TimeOf(stamp)}})});
    // Post ids against their site and number order.
    createTable(m_host, QStringLiteral("PostMaster"),
                {row({{"PstId", 43},
                      {"Name", QStringLiteral("C")},
                      {"PostNo", 1},
                      {"SitId", 31},
                      {"Status", QStringLiteral("A")}}),
                 row({{"PstId", 41},
                      {"Name", QStringLiteral("A")},
                      {"PostNo", 3},
                      {"SitId", 31},
                      {"Status", QStringLiteral("A")}}),
                 row({{"PstId", 42},
                      {"Name", QStringLiteral("B")},
                      {"PostNo", 2},
                      {"SitId", 31},
                      {"Status", QStringLiteral("A")}})});
    struct Case {
        teamlink::UploadKind kind;
        QString endpoint;
        QStringList ids;
        const char* key;
        QString* stored;
        bool endLine;
    };
    const Case cases[] = {
        {teamlink::UploadKind::Clients,
         QStringLiteral("BulkCreateOrUpdateClients"),
         {QStringLiteral("21")},
         "ClnUpdateTime",
         &GlbClnUpdateTime,
         false},
        {teamlink::UploadKind::Sites,
         QStringLiteral("BulkCreateOrUpdateSites"),
         {QStringLiteral("31")},
         "SitUpdateTime",
         &GlbSitUpdateTime,
         false},
        {teamlink::UploadKind::Posts,
         QStringLiteral("BulkCreateOrUpdatePosts"),
         {QStringLiteral("41"), QStringLiteral("42"), QStringLiteral("43")},
         "PstUpdateTime",
         &GlbPostUpdateTime,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endpoint.toStdString());
        RecordingHost host = walk(c.kind);
        const QList<Post> sent = posts();
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent.first().endpoint, c.endpoint);
        EXPECT_EQ(sent.first().ids, c.ids);
        EXPECT_FALSE(c.stored->isEmpty());
        EXPECT_EQ(storedIni(c.key), *c.stored);
        EXPECT_EQ(host.lines.last() == QLatin1String("Process ended... waiting for the next Process"), c.endLine);
        walk(c.kind);
        EXPECT_TRUE(posts().isEmpty());
    }
    // With the client data on, the employee walk leaves the end line to the post walk.
    activeEmployees(1);
    RecordingHost employees = walk();
    EXPECT_NE(employees.lines.last(), QStringLiteral("Process ended... waiting for the next Process"));
}

// The rows of the lookup tables (time zone, city, e-mail) are read again for the next record
// once another program has changed them, even in the middle of a walk: here a second process
// changes all three while the walk stands on employee 21.
TEST_F(UploadWalkTest, LookupTablesChangedByAnotherProgramDuringTheWalkReachTheNextRecords)
{
    // Odd employees live in city 1, even ones in city 2; both cities in zone 2 (Central Time).
    QList<Employee> list;
    QList<QVariantMap> emails;
    for (int id = 1; id <= 40; ++id) {
        list << Employee{id, QStringLiteral("A"), id, id % 2 ? 1 : 2};
        emails << row({{"EmpId", id}, {"EmailAddress", QStringLiteral("guard%1@example.com").arg(id)}});
    }
    employees(list);
    fixtures::addRows(m_host + QStringLiteral("CityMaster.dat"), *database::findTableDef(QStringLiteral("CityMaster")),
                      {row({{"CtyID", 2}, {"City", QStringLiteral("Shelbyville")}, {"TznId", 2}})});
    fixtures::addRows(m_host + QStringLiteral("EmployeeEmail.dat"),
                      *database::findTableDef(QStringLiteral("EmployeeEmail")), emails);
    auto changeInAnotherProcess = [](const QString& file, const QString& sql) {
        QProcess peer;
        peer.start(testing_support::helperProgram(QStringLiteral("tables_peer")), {QStringLiteral("exec"), file, sql});
        EXPECT_TRUE(peer.waitForFinished(10000));
        EXPECT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
    };
    RecordingHost host;
    host.onRecordName = [&](const QString& name) {
        if (name != QLatin1String("Last21, First21"))
            return;
        changeInAnotherProcess(m_host + QStringLiteral("TimeZoneMaster.dat"),
                               QStringLiteral("UPDATE data SET Description = 'Central Standard Time' WHERE TznID = 2"));
        changeInAnotherProcess(m_host + QStringLiteral("TimeZoneMaster.dat"),
                               QStringLiteral("INSERT INTO data(TznID, TznCode, Description, GmtOffsetSign) "
                                              "VALUES (3, 'EST', 'Eastern Time', '-')"));
        changeInAnotherProcess(m_host + QStringLiteral("CityMaster.dat"),
                               QStringLiteral("UPDATE data SET TznId = 3 WHERE CtyID = 2"));
        changeInAnotherProcess(m_host + QStringLiteral("EmployeeEmail.dat"),
                               QStringLiteral("UPDATE data SET EmailAddress = 'moved' || EmpId || '@example.com' "
                                              "WHERE EmpId IN (21, 25)"));
    };
    m_firstRequest = m_service.requestCount();
    teamlink::UploadWalk(teamlink::UploadKind::Employees, host, *m_dm);

    QMap<QString, QJsonObject> bodies;
    const QList<QJsonObject>& requests = m_service.requests();
    for (qsizetype i = m_firstRequest; i < requests.size(); ++i)
        for (const QJsonValue& item : requests.at(i).value("body").toArray())
            bodies.insert(item.toObject().value("landLineCallInId").toString(), item.toObject());
    ASSERT_EQ(bodies.size(), 40);
    for (int id = 1; id <= 40; ++id) {
        SCOPED_TRACE(id);
        const QJsonObject body = bodies.value(QString::number(id));
        const QString zone = id < 21  ? QStringLiteral("Central Time")
                             : id % 2 ? QStringLiteral("Central Standard Time")
                                      : QStringLiteral("Eastern Time");
        EXPECT_EQ(body.value("timezoneName").toString(), zone);
        EXPECT_EQ(body.value("email").toString(), id == 21 || id == 25 ? QStringLiteral("moved%1@example.com").arg(id)
                                                                       : QStringLiteral("guard%1@example.com").arg(id));
    }
}

} // namespace
