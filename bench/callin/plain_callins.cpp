/*
 * Replays in plain SQLite and POSIX calls the same work as the call-in engine, so a benchmark can
 * set the engine's cost beside it. The constructor opens the local, host, three week and lookup
 * files plus a journal file, and statement() prepares each SQL text once per database and returns
 * it on later calls. pass() drains the local table through processOne(), which matches each
 * call-in to a shift, texts late ones, marks the shift, writes the host row and deletes the local
 * one, with a journal sync and a folder sync placed around those writes. scan() reports unchecked
 * shifts past their grace time through textRecipients() and sendText(), and keeps its resume point
 * in a settings file. Failures end the process with a message, except a failed save of that resume
 * point.
 */
#include "bench/callin/plain_callins.h"

#include "bench/plain_http.h"
#include "platform/posix/posix_file.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QTime>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace {

// Day numbers and times of day are both turned into milliseconds so a date and a time add into one
// instant: day * msPerDay + time.
constexpr qint64 msPerDay = 86400000;
constexpr qint64 msPerMinute = 60000;
// A call is on time within 15 minutes either side of the start: for an 08:00 start, from 07:45 to
// 08:15 inclusive.
constexpr qint64 onTimeMs = 15 * msPerMinute;    // before and after the start
// Late reaches 60 minutes past the on-time window's end: for an 08:00 start, a call after 08:15 up
// to 09:15.
constexpr qint64 lateGraceMs = 60 * msPerMinute; // after the on-time window
// Day numbers in the files count days from this date, so day 0 is dayZero itself.
const QDate dayZero(1899, 12, 30);

// Prints what failed with SQLite's last message for the connection, or nothing without one, and
// ends the process; callers go on as if the step had worked.
[[noreturn]] void fail(sqlite3* db, const char* what)
{
    std::fprintf(stderr, "baseline: %s: %s\n", what, db ? sqlite3_errmsg(db) : "");
    std::exit(1);
}

// Formats a day number and milliseconds into that day for the texts; a time of 30000000 ms ends
// the text in " 08:20:00". The time must be below one day, since QTime holds no 24:00.
QString dayText(qint64 day, qint64 timeMs)
{
    return dayZero.addDays(day).toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ')
           + QTime::fromMSecsSinceStartOfDay(int(timeMs)).toString(QStringLiteral("hh:mm:ss"));
}

// Strips dashes and prefixes +1 unless a plus is already there: "555-900-0100" becomes
// "+15559000100", while "+15553000001" is kept as it is.
QString dialable(const QString& number)
{
    QString digits = number;
    digits.remove(QLatin1Char('-'));
    return digits.startsWith(QLatin1Char('+')) ? digits : QStringLiteral("+1") + digits;
}

} // namespace

// One prepared statement, reset after each use.
class PlainCallIns::Statement {
public:
    // A failed prepare ends the process with the SQL text; the persistent flag tells SQLite the
    // statement will be reused many times.
    Statement(sqlite3* db, const char* sql) : m_db(db)
    {
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr) != SQLITE_OK)
            fail(db, sql);
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int i, qint64 v)
    {
        sqlite3_bind_int64(m_stmt, i, v);
        return *this;
    }
    Statement& bind(int i, const QString& v)
    {
        const QByteArray utf8 = v.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, needed because utf8 is freed when this
        // method returns, before the statement is stepped.
        sqlite3_bind_text(m_stmt, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // Binds by the variant's type, so values read with value() go back with the same storage
    // class: an invalid variant as NULL, 64-bit integers and doubles as such, anything else as
    // text.
    Statement& bindValue(int i, const QVariant& v)
    {
        switch (v.typeId()) {
        case QMetaType::UnknownType:
            sqlite3_bind_null(m_stmt, i);
            break;
        case QMetaType::LongLong:
            sqlite3_bind_int64(m_stmt, i, v.toLongLong());
            break;
        case QMetaType::Double:
            sqlite3_bind_double(m_stmt, i, v.toDouble());
            break;
        default:
            bind(i, v.toString());
        }
        return *this;
    }
    // True while a row is ready, false once the statement is done; any other result code ends the
    // process with the statement's SQL.
    bool step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            fail(m_db, sqlite3_sql(m_stmt));
        return false;
    }
    // Runs a statement that gives no rows.
    void run()
    {
        // Any row the statement would give is ignored; the reset then readies it, unbound, for its
        // next use.
        step();
        reset();
    }
    // Resetting also ends the statement's read, and clearing the bindings keeps a value from one
    // use leaking into a later use that binds fewer parameters.
    void reset()
    {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    qint64 integer(int i) const { return sqlite3_column_int64(m_stmt, i); }
    // Reads the bytes with their length, so the text is not cut at an embedded zero; a NULL column
    // gives an empty string.
    QString text(int i) const
    {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i)),
                                 sqlite3_column_bytes(m_stmt, i));
    }
    // Maps SQLite's storage class to a variant; blobs fall to the text case.
    QVariant value(int i) const
    {
        switch (sqlite3_column_type(m_stmt, i)) {
        case SQLITE_NULL:
            return {};
        case SQLITE_INTEGER:
            return integer(i);
        case SQLITE_FLOAT:
            return sqlite3_column_double(m_stmt, i);
        default:
            return text(i);
        }
    }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

// A candidate shift for matching: the week file it was read from, so the later read and update go
// to that same file, its id, and its start as one millisecond instant.
struct PlainCallIns::Shift {
    sqlite3* week;
    qint64 schId;
    qint64 startMs;
    bool checkedIn;
};

PlainCallIns::PlainCallIns(const QString& hostFolder, const QString& localFolder, const QDate& week,
                           const Gateway& gateway)
    : m_host(hostFolder)
    , m_local(localFolder)
    , m_week(week)
    , m_gateway(gateway)
{
    const auto weekFile = [this](const QDate& first) {
        // Each week file sits in a folder named by the week's first day as yyyyMMdd with .SCH
        // added.
        return m_host + first.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".SCH/SchCurr.Dat");
    };
    m_localDb = open(m_local + QStringLiteral("VynMstL.dat"));
    m_hostDb = open(m_host + QStringLiteral("VynMast.dat"));
    // m_weeks[0] is the previous week, [1] the current one and [2] the next, as i - 1 runs from -1
    // to 1.
    for (int i = 0; i < 3; ++i)
        m_weeks[i] = open(weekFile(m_week.addDays(7 * (i - 1))));
    m_zones = open(m_host + QStringLiteral("TimeZoneMaster.dat"));
    m_auth = open(m_host + QStringLiteral("VynAuthTelNo.dat"));
    m_sendTo = open(m_host + QStringLiteral("VynSendToTelNo.dat"));
    m_log = open(m_host + QStringLiteral("CellPhoneMsgLog.dat"));
    m_sites = open(m_host + QStringLiteral("SiteMaster.dat"));
    m_posts = open(m_host + QStringLiteral("PostMaster.dat"));
    m_employees = open(m_host + QStringLiteral("EmpMast.dat"));
    m_phones = open(m_host + QStringLiteral("EmployeeTelePhones.dat"));
    // The baseline's own resume file, kept apart from the engine's in the same week folder.
    m_setupFile = m_host + m_week.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".SCH/MavoSetup.plain.ini");
    const QString journal = m_local + QStringLiteral("VynMstL.plain.written");
    // Appending puts each journal line after the last; the file is created when absent and reused
    // otherwise.
    m_journalFd = posix::openFile(journal, O_WRONLY | O_APPEND | O_CREAT, 0666);
    if (m_journalFd < 0) {
        std::fprintf(stderr, "baseline: cannot open %s\n", qPrintable(journal));
        std::exit(1);
    }
}

PlainCallIns::~PlainCallIns()
{
    // Statements go first: a connection closed with unfinalized statements is only marked for
    // closing, so clearing them lets each close finish here.
    m_statements.clear();
    for (sqlite3* db : m_dbs)
        sqlite3_close_v2(db);
    if (m_journalFd >= 0)
        ::close(m_journalFd);
}

sqlite3* PlainCallIns::open(const QString& path)
{
    sqlite3* db = nullptr;
    // CREATE is not asked for, so a missing file ends the process; NOMUTEX gives the connection no
    // locking of its own.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK)
        fail(db, qPrintable(path));
    // A connection that finds the file locked retries for up to two seconds before the step fails.
    sqlite3_busy_timeout(db, 2000);
    // As the table layer keeps them: a host file in rollback-journal mode (each commit synced)
    // on every machine, a local file in WAL.
    if (path.startsWith(m_host))
        sqlite3_exec(db, "PRAGMA journal_mode=DELETE;", nullptr, nullptr, nullptr);
    else
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    // Every connection is recorded so the destructor can close it.
    m_dbs.push_back(db);
    return db;
}

PlainCallIns::Statement& PlainCallIns::statement(sqlite3* db, const char* sql)
{
    // Statements are found by their database and their text's address (literals only).
    Statement*& s = m_found[{db, sql}];
    // operator[] adds a null entry on first use, so the statement is prepared once and the same
    // object comes back for every later call with that database and literal.
    if (!s) {
        m_statements.push_back(std::make_unique<Statement>(db, sql));
        s = m_statements.back().get();
    }
    return *s;
}

// Handles waiting call-ins one at a time until none is left and returns how many; 0 when the local
// table is empty.
int PlainCallIns::pass()
{
    int count = 0;
    while (processOne())
        ++count;
    return count;
}

bool PlainCallIns::processOne()
{
    // Only rows in state 'C' are waiting; the oldest by activity date and time, then rowid, is
    // taken, one per call.
    Statement& oldest = statement(
        m_localDb,
        "SELECT rowid, EmpId, EmpFirstName, EmpLastName, LocalCalledInDate, LocalCalledInTime, CallType, CallerID, "
        "VYNCallHandlerID, Comments, OriginalProcessType, CompanyId, CallInCodeId, MessageAttached, MessageRead, "
        "MessageReadBy, MessageReadDt, MessageReadTime, AttachedMessageId, ActivityDate, ActivityTime FROM data "
        "WHERE ActivityState = 'C' ORDER BY ActivityState, ActivityDate, ActivityTime, rowid LIMIT 1");
    // No waiting row ends the pass; the reset ends the read on the local file.
    if (!oldest.step()) {
        oldest.reset();
        return false;
    }
    const qint64 localId = oldest.integer(0);
    const qint64 empId = oldest.integer(1);
    const QString firstName = oldest.text(2);
    const QString lastName = oldest.text(3);
    const qint64 callDay = oldest.integer(4);
    const qint64 callTime = oldest.integer(5);
    const qint64 callType = oldest.integer(6);
    const QString callerId = oldest.text(7);
    QVariantList copied;
    // Columns 8 to 18, eleven values, go unchanged into the host row's last eleven parameters, 30
    // to 40, in the same order.
    for (int i = 8; i < 19; ++i)
        copied << oldest.value(i);
    const qint64 activityMs = oldest.integer(19) * msPerDay + oldest.integer(20);
    // Every value needed is copied out before this reset, which makes the column values invalid.
    oldest.reset();

    // Day of the schedule from the week's first day: a call on that first day gives 1, one six
    // days later gives 7.
    const int dos = int(m_week.daysTo(dayZero.addDays(callDay))) + 1;
    sqlite3* current = m_weeks[1];
    // The schedule time zone: the employee's first row of the call day, and its zone.
    Statement& first = statement(current, "SELECT TznId FROM data WHERE EmpId = ?1 AND DayOfSch = ?2 "
                                          "ORDER BY EmpId, DayOfSch, StartTime LIMIT 1");
    first.bind(1, empId).bind(2, dos);
    // An employee with no row that day gets zone 0.
    const qint64 tznId = first.step() ? first.integer(0) : 0;
    first.reset();
    Statement& zone = statement(m_zones, "SELECT GmtOffsetSign, GmtOffset, DayLightSaving FROM data WHERE TznID = ?1");
    zone.bind(1, tznId);
    zone.step();
    zone.reset();

    // The shifts of the day before, the day and the day after.
    std::vector<Shift> shifts;
    // Gathers the employee's shifts of one day that start within that day, in start order, each
    // with its week file.
    const auto load = [&shifts, this, empId](sqlite3* week, int day) {
        Statement& range = statement(week, "SELECT SchId, StartDate, StartTime, CheckInStatus FROM data "
                                           "WHERE EmpId = ?1 AND DayOfSch = ?2 AND StartTime BETWEEN 0 AND ?3 "
                                           "ORDER BY EmpId, DayOfSch, StartTime, rowid");
        range.bind(1, empId).bind(2, day).bind(3, msPerDay - 1);
        while (range.step())
            shifts.push_back({week, range.integer(0), range.integer(1) * msPerDay + range.integer(2),
                              range.text(3) == QLatin1String("C")});
        range.reset();
    };
    // The day before day 1 is day 7 of the previous week and the day after day 7 is day 1 of the
    // next, so a call near midnight can match a shift in a neighbouring week file.
    load(dos == 1 ? m_weeks[0] : current, dos == 1 ? 7 : dos - 1);
    load(current, dos);
    load(dos == 7 ? m_weeks[2] : current, dos == 7 ? 1 : dos + 1);

    const qint64 callMs = callDay * msPerDay + callTime;
    const Shift* matched = nullptr;
    bool late = false;
    // Every shift is tried for on time before any for late, so an on-time shift wins over one that
    // would count as late; within each loop the first shift in load order is kept.
    for (const Shift& s : shifts)
        if (!s.checkedIn && !matched && callMs >= s.startMs - onTimeMs && callMs <= s.startMs + onTimeMs)
            matched = &s;
    // A call at 08:30 to an 08:00 shift is 30 minutes past the start: beyond the 15-minute window,
    // within 75, so it matches here as late.
    for (const Shift& s : shifts)
        if (!s.checkedIn && !matched && callMs > s.startMs + onTimeMs && callMs <= s.startMs + onTimeMs + lateGraceMs) {
            matched = &s;
            late = true;
        }
    if (!matched) {
        std::fprintf(stderr, "baseline: call-in of %lld not matched\n", static_cast<long long>(empId));
        std::exit(1);
    }

    // The rest of the shift's row comes from the week file it was found in.
    Statement& row = statement(matched->week, "SELECT ClnId, SitId, PstId, SitCode, PostNo, SchId, TznId, BrnId, "
                                              "StartDate, StartTime, EndDate, EndTime FROM data WHERE SchId = ?1");
    row.bind(1, matched->schId);
    row.step();
    const qint64 clnId = row.integer(0);
    const qint64 sitId = row.integer(1);
    const qint64 pstId = row.integer(2);
    const QString siteCode = row.text(3);
    const qint64 postNo = row.integer(4);
    const qint64 brnId = row.integer(7);
    const qint64 startDay = row.integer(8);
    const qint64 startTime = row.integer(9);
    row.reset();

    // The caller's number against the authorised numbers of post, site and client.
    const std::pair<const char*, qint64> levels[] = {{"P", pstId}, {"S", sitId}, {"C", clnId}};
    for (const auto& [type, id] : levels) {
        Statement& auth = statement(m_auth, "SELECT AuthTelNo, Status FROM data WHERE Type = ?1 AND Vynid = ?2 "
                                            "ORDER BY Type, Vynid, rowid");
        auth.bind(1, QString::fromLatin1(type)).bind(2, id);
        while (auth.step()) {}
        auth.reset();
    }

    // Only late call-ins are texted, and only with a gateway set; the text names employee, site,
    // post, call time and scheduled start.
    if (late && !m_gateway.baseUrl.isEmpty()) {
        const QString body = QStringLiteral("NUV ") + firstName + QLatin1Char(' ') + lastName
                             + QStringLiteral("/Late On/") + siteName(sitId) + QLatin1Char('/')
                             + postName(sitId, postNo) + QStringLiteral("/Call In Time ") + dayText(callDay, callTime)
                             + QStringLiteral("/Sch Start Time ") + dayText(startDay, startTime);
        textRecipients(body, qint32(pstId), qint32(sitId), qint32(clnId), qint32(callType), callerId);
    }

    // The change stamps use the real clock, not the time handed to scan().
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 today = dayZero.daysTo(now.date());
    const qint64 timeNow = now.time().msecsSinceStartOfDay();
    Statement& mark =
        statement(matched->week, "UPDATE data SET CheckInStatus = 'C', ManualCheckedIn = 'N', VynCheckedIn = 'Y', "
                                 "ChangedBy = ?1, ChangedDt = ?2, ChangedTime = ?3 WHERE SchId = ?4");
    mark.bind(1, QStringLiteral("PLAIN")).bind(2, today).bind(3, timeNow).bind(4, matched->schId).run();

    // The host table's highest rowid before the insert; an empty table gives NULL, read as 0.
    Statement& highest = statement(m_hostDb, "SELECT max(rowid) FROM data");
    highest.step();
    const qint64 floor = highest.integer(0);
    highest.reset();
    // The journal line names the local row and that floor, and is synced before the host insert
    // begins: the first of the two syncs each call-in makes here.
    appendJournal(
        QStringLiteral("{\"op\":\"add\",\"localVynId\":%1,\"hostFloor\":\"%2\",\"empId\":%3,"
                       "\"localCallMs\":\"%4\",\"callType\":%5,\"callerId\":\"%6\",\"localActivityMs\":\"%7\","
                       "\"stampMs\":\"%8\",\"handlerId\":\"PLAIN\"}")
            .arg(localId)
            .arg(floor)
            .arg(empId)
            .arg(callMs)
            .arg(callType)
            .arg(callerId)
            .arg(activityMs)
            .arg(today * msPerDay + timeNow)
            .toUtf8());

    Statement& insert = statement(
        m_hostDb, "INSERT INTO data (Status, ProcessedType, ActualCalledInDate, ActualCalledInTime, ChangedBy, "
                  "ChangedDt, ChangedTime, ClnId, SitID, SiteCode, PstId, PostNo, SchId, SchDate, VYNActyHandlerID, "
                  "ActivityState, ActivityDate, ActivityTime, TznId, BrnId, TznMatchLevel, AutoProcessResult, EmpId, "
                  "EmpFirstName, EmpLastName, LocalCalledInDate, LocalCalledInTime, CallType, CallerID, "
                  "VYNCallHandlerID, Comments, OriginalProcessType, CompanyId, CallInCodeId, MessageAttached, "
                  "MessageRead, MessageReadBy, MessageReadDt, MessageReadTime, AttachedMessageId) VALUES (?1, ?2, ?3, "
                  "?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, "
                  "?25, ?26, ?27, ?28, ?29, ?30, ?31, ?32, ?33, ?34, ?35, ?36, ?37, ?38, ?39, ?40)");
    // Parameters 1 to 29 come from the call-in, the matched shift and the clock; AutoProcessResult
    // is 17 for a late call-in and 16 otherwise.
    insert.bind(1, QStringLiteral("O"))
        .bind(2, QStringLiteral("A"))
        .bind(3, callDay)
        .bind(4, callTime)
        .bind(5, QStringLiteral("PLAIN"))
        .bind(6, today)
        .bind(7, timeNow)
        .bind(8, clnId)
        .bind(9, sitId)
        .bind(10, siteCode)
        .bind(11, pstId)
        .bind(12, postNo)
        .bind(13, matched->schId)
        .bind(14, dayZero.daysTo(m_week))
        .bind(15, QStringLiteral("PLAIN"))
        .bind(16, QStringLiteral("D"))
        .bind(17, today)
        .bind(18, timeNow)
        .bind(19, tznId)
        .bind(20, brnId)
        .bind(21, 2)
        .bind(22, late ? 17 : 16)
        .bind(23, empId)
        .bind(24, firstName)
        .bind(25, lastName)
        .bind(26, callDay)
        .bind(27, callTime)
        .bind(28, callType)
        .bind(29, callerId);
    // bindValue keeps the copied columns' NULLs and numbers as they were read.
    for (int i = 0; i < copied.size(); ++i)
        insert.bindValue(30 + i, copied.at(i));
    insert.run();
    // The host row on disk before the local row goes: the two files' commits are not synced.
    syncHostFolder();

    // The local row goes only after the folder sync, so a power cut cannot keep the deletion and
    // lose the host row.
    statement(m_localDb, "DELETE FROM data WHERE rowid = ?1").bind(1, localId).run();
    // Emptying the journal comes last, after both the host row and the deletion.
    emptyJournal();
    return true;
}

// Falls back to "Unknow" when the site has no row; postName below does the same for a site and
// post number.
QString PlainCallIns::siteName(qint32 sitId)
{
    Statement& s = statement(m_sites, "SELECT Name FROM data WHERE SitId = ?1");
    s.bind(1, sitId);
    const QString name = s.step() ? s.text(0) : QStringLiteral("Unknow");
    s.reset();
    return name;
}

QString PlainCallIns::postName(qint32 sitId, qint32 postNo)
{
    Statement& s = statement(m_posts, "SELECT Name FROM data WHERE SitId = ?1 AND PostNo = ?2");
    s.bind(1, sitId).bind(2, postNo);
    const QString name = s.step() ? s.text(0) : QStringLiteral("Unknow");
    s.reset();
    return name;
}

void PlainCallIns::textRecipients(const QString& body, qint32 pstId, qint32 sitId, qint32 clnId, qint32 callType,
                                  const QString& callerId)
{
    // Tries post, site, client, then type D with id 0; the first level with an active recipient
    // whose number is not blank gets the text, and later levels are not read.
    const std::pair<const char*, qint32> levels[] = {{"P", pstId}, {"S", sitId}, {"C", clnId}, {"D", 0}};
    for (const auto& [type, id] : levels) {
        Statement& to = statement(m_sendTo, "SELECT Type, VynID, Name, EmpID, SendToTelNo, Status FROM data "
                                            "WHERE Type = ?1 AND VynID = ?2 ORDER BY Type, VynID, rowid");
        to.bind(1, QString::fromLatin1(type)).bind(2, id);
        struct Recipient {
            QString type;
            qint32 vynId;
            QString name;
            qint32 empId;
            QString number;
        };
        // Rows are gathered and the statement reset before any text goes out, so the read on the
        // send-to file is not held over network calls.
        std::vector<Recipient> recipients;
        while (to.step())
            if (to.text(5) == QLatin1String("Active") && !to.text(4).trimmed().isEmpty())
                recipients.push_back(
                    {to.text(0), qint32(to.integer(1)), to.text(2), qint32(to.integer(3)), to.text(4)});
        to.reset();
        for (const Recipient& r : recipients)
            sendText(r.number, body, callType, callerId, r.empId, r.type, r.vynId, r.name);
        if (!recipients.empty())
            return;
    }
}

void PlainCallIns::sendText(const QString& to, const QString& body, qint32 callType, const QString& callerId,
                            qint32 empId, const QString& type, qint32 vynId, const QString& name)
{
    // The request goes to the gateway's Messages resource under the account sid, with Basic
    // authorisation of sid:token.
    QNetworkRequest request(QUrl(m_gateway.baseUrl.toString() + QStringLiteral("/2010-04-01/Accounts/") + m_gateway.sid
                                 + QStringLiteral("/Messages.json")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Authorization",
                         "Basic " + (m_gateway.sid + QLatin1Char(':') + m_gateway.token).toUtf8().toBase64());
    // The number is made dialable, then each form field is percent-encoded.
    const QByteArray form = "To=" + QUrl::toPercentEncoding(dialable(to)) + "&From="
                            + QUrl::toPercentEncoding(m_gateway.from) + "&Body=" + QUrl::toPercentEncoding(body);
    int status = 0;
    benchsupport::plainPost(m_http, request, form, &status);
    // A status outside 200 to 299 ends the run, so m_texts counts only texts the gateway accepted.
    if (status < 200 || status >= 300) {
        std::fprintf(stderr, "baseline: the gateway answered %d\n", status);
        std::exit(1);
    }
    ++m_texts;
    Statement& log = statement(m_log, "INSERT INTO data (Type, Vynid, Name, SendStatus, EmpID, CallType, CallerID) "
                                      "VALUES (?1, ?2, ?3, 'S', ?4, ?5, ?6)");
    // Each sent text gets a log row with SendStatus 'S'; the caller id is cut to 18 characters.
    log.bind(1, type).bind(2, vynId).bind(3, name).bind(4, empId).bind(5, callType).bind(6, callerId.left(18)).run();
}

int PlainCallIns::scan(double now, int graceMinutes, int lookBackMinutes)
{
    // now is a day number with the time of day as its fraction; rounding to the nearest
    // millisecond turns 08:20 into 30000000 ms past the day's start.
    const qint64 nowMs = qint64(now * double(msPerDay) + 0.5);
    const qint64 graceMs = graceMinutes * msPerMinute;
    // With a look-back of 120 minutes at 08:20, shifts starting before 06:20 are not reported.
    const qint64 fromMs = nowMs - lookBackMinutes * msPerMinute;
    // Where the last scan stopped.
    qint64 resumeMs = 0;
    QFile setup(m_setupFile);
    if (setup.open(QIODevice::ReadOnly)) {
        const QByteArray text = setup.readAll();
        const qsizetype at = text.indexOf("LastCheckedNotCheckedinDateTime=");
        if (at >= 0)
            resumeMs = text.mid(at + 32, 20).trimmed().toLongLong();
        setup.close();
    }
    // The later of the look-back start and the resume point; rows starting before it are not read.
    const qint64 startMs = std::max(fromMs, resumeMs);

    struct Due {
        qint64 rowid, empId, clnId, sitId, pstId, postNo, startMs;
    };
    std::vector<Due> due;
    sqlite3* week = m_weeks[1];
    Statement& walk =
        statement(week, "SELECT rowid, EmpId, ClnId, SitId, PstId, PostNo, MonStartDate, MonStartTime, "
                        "VynCheckedIn FROM data WHERE CheckInStatus = 'U' AND (MonStartDate, MonStartTime) >= (?1, ?2) "
                        "ORDER BY CheckInStatus, MonStartDate, MonStartTime, rowid");
    // The instant is split back into day and milliseconds to compare with the row value
    // (MonStartDate, MonStartTime).
    walk.bind(1, startMs / msPerDay).bind(2, startMs % msPerDay);
    while (walk.step()) {
        const qint64 start = walk.integer(6) * msPerDay + walk.integer(7);
        // Rows come in start order, so the first shift whose grace has not run out ends the walk:
        // at 08:20 with 15 minutes' grace an 08:00 start is due, and a 20:00 start stops it.
        if (start + graceMs > nowMs)
            break;
        // 'X' marks a shift an earlier scan already reported.
        if (walk.text(8) == QLatin1String("X") || start < fromMs)
            continue;
        due.push_back({walk.integer(0), walk.integer(1), walk.integer(2), walk.integer(3), walk.integer(4),
                       walk.integer(5), start});
    }
    walk.reset();

    qint64 last = resumeMs;
    for (const Due& d : due) {
        // The monitoring codes of client, site and post.
        const std::pair<const char*, qint64> codes[] = {{"X", d.clnId}, {"Y", d.sitId}, {"Z", d.pstId}};
        bool allowed = true;
        for (const auto& [type, id] : codes) {
            Statement& code = statement(m_sendTo, "SELECT SendToTelNo FROM data WHERE Type = ?1 AND VynID = ?2 "
                                                  "ORDER BY Type, VynID, rowid LIMIT 1");
            code.bind(1, QString::fromLatin1(type)).bind(2, id);
            if (code.step())
                allowed =
                    allowed
                    && (code.text(0).trimmed() == QLatin1String("1") || code.text(0).trimmed() == QLatin1String("2"));
            code.reset();
        }
        // A shift not allowed is left unmarked and does not move the resume point.
        if (!allowed)
            continue;
        Statement& emp = statement(m_employees, "SELECT FirstName, LastName FROM data WHERE EmpID = ?1");
        emp.bind(1, d.empId);
        const bool known = emp.step();
        const QString name = known ? emp.text(0) + QLatin1Char(' ') + emp.text(1) : QString();
        emp.reset();
        QString mobile;
        Statement& phones =
            statement(m_phones, "SELECT PhoneType, PhoneNo FROM data WHERE EmpID = ?1 ORDER BY EmpID, SortOrder, "
                                "PhoneType, rowid");
        phones.bind(1, d.empId);
        // The first Mobile entry in sort order; without one the employee gets no text of their
        // own.
        while (mobile.isEmpty() && phones.step())
            if (phones.text(0) == QLatin1String("Mobile"))
                mobile = phones.text(1).trimmed();
        phones.reset();
        // An unknown employee gets no texts, yet the shift is still marked and moves the resume
        // point below.
        if (known) {
            const QString where = siteName(qint32(d.sitId)) + QLatin1Char('/')
                                  + postName(qint32(d.sitId), qint32(d.postNo)) + QLatin1Char('/')
                                  + dayText(d.startMs / msPerDay, d.startMs % msPerDay);
            // The recipients' text carries the employee's name and mobile, with call type 0 and no
            // caller id; the employee's own text goes to that mobile.
            textRecipients(QStringLiteral("NUV ") + name + QStringLiteral("/Tel: ") + mobile
                               + QStringLiteral("/Not Checked In/") + where,
                           qint32(d.pstId), qint32(d.sitId), qint32(d.clnId), 0, QString());
            if (!mobile.isEmpty())
                sendText(mobile, QStringLiteral("NUV ") + name + QStringLiteral("/You have NOT Checked In/") + where, 0,
                         QString(), qint32(d.empId), QString(), 0, name);
        }
        // Marking 'X' keeps the next scan from reporting the shift again, even though its walk
        // includes the resume point itself.
        statement(week, "UPDATE data SET VynCheckedIn = 'X' WHERE rowid = ?1").bind(1, d.rowid).run();
        // The resume point becomes the last reported start; with nothing reported it stays at the
        // value read.
        last = d.startMs;
    }
    // The resume point, replaced whole as the settings files are.
    const QByteArray text = "[Mavo]\r\nLastCheckedNotCheckedinDateTime=" + QByteArray::number(last) + "\r\n";
    // A failed save is only reported; the shifts stay marked.
    if (!posix::saveAtomically(m_setupFile, text, posix::SaveOptions{}))
        std::fprintf(stderr, "baseline: cannot write %s\n", qPrintable(m_setupFile));
    // The count is of due shifts, those skipped by the monitoring codes included.
    return int(due.size());
}

void PlainCallIns::appendJournal(const QByteArray& line)
{
    // The line is written whole and its data synced before returning; either failing ends the run.
    if (!posix::writeAll(m_journalFd, line + '\n') || ::fdatasync(m_journalFd) != 0) {
        std::fprintf(stderr, "baseline: cannot write the journal\n");
        std::exit(1);
    }
}

void PlainCallIns::syncHostFolder()
{
    // The commit synced the file; removing its journal is an entry of the folder.
    const int dir = ::open(QFile::encodeName(m_host).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Syncing the folder makes the removal of the commit's journal durable; EINVAL, which a file
    // system that cannot sync a folder gives, is let through.
    if (dir < 0 || (::fsync(dir) != 0 && errno != EINVAL)) {
        std::fprintf(stderr, "baseline: cannot sync the host folder\n");
        std::exit(1);
    }
    ::close(dir);
}

void PlainCallIns::emptyJournal()
{
    // Emptied in place: the descriptor stays open, and with O_APPEND the next line starts at the
    // new end.
    if (::ftruncate(m_journalFd, 0) != 0) {
        std::fprintf(stderr, "baseline: cannot empty the journal\n");
        std::exit(1);
    }
}
