/*
 * Shared set-up for the tables tests: four table definitions, a six-row CallLog data set, fixtures
 * and a helper that keeps a table file held in WAL mode by another process. TablesTest::SetUp
 * makes a temporary folder, registers all four definitions and shortens the busy timeout.
 * CallLogTest::SetUp then creates the CallLog file, names the table and index 1, runs the
 * beforeOpen hook and opens the table. TearDown closes every table of the session and resets the
 * layer-wide settings that tests change. rowCount and stored read the file through a connection of
 * their own, so they show only what has reached it.
 */
#include "tests/platform/tables/tables_test_support.h"

#include "platform/tables/error.h"
#include "platform/tables/field.h"
#include "platform/tables/session.h"
#include "platform/tables/table.h"

#include "tests/fixtures/table_fixtures.h"

namespace tablestest {

using tb::FieldKind;

// Blocks until the helper reports "holding", so the test runs only once the file is held. If no
// line arrives, waitForReadyRead times out after 30 s, the loop stops, the empty read fails the
// EXPECT and the helper's stderr is printed.
WalHolder::WalHolder(const QString& file, const QString& sql)
{
    QStringList arguments{QStringLiteral("wal"), file};
    // An empty sql is not passed at all, so the helper then gets just two arguments.
    if (!sql.isEmpty())
        arguments << sql;
    m_process.start(testing_support::helperProgram(QStringLiteral("tables_peer")), arguments);
    EXPECT_TRUE(m_process.waitForStarted(30000));
    while (!m_process.canReadLine() && m_process.waitForReadyRead(30000)) {}
    EXPECT_EQ(QString::fromUtf8(m_process.readLine()).trimmed(), QStringLiteral("holding"))
        << m_process.readAllStandardError().toStdString();
}

WalHolder::~WalHolder()
{
    release();
}

// Does nothing once the process has ended, so release() followed by the destructor, or kill()
// followed by it, ends the process only once. The newline tells the helper to close the file and
// exit, and a non-zero exit code fails the test with its stderr.
void WalHolder::release()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.write("\n");
    m_process.closeWriteChannel();
    EXPECT_TRUE(m_process.waitForFinished(30000));
    EXPECT_EQ(m_process.exitCode(), 0) << m_process.readAllStandardError().toStdString();
}

// Ends the helper without the newline, and its exit code is not checked.
void WalHolder::kill()
{
    m_process.kill();
    m_process.waitForFinished(30000);
}

// Size 0, the default, is for kinds without a length; text fields pass theirs, such as 20 for
// Name.
tb::FieldDef field(const QString& name, tb::FieldKind kind, int size)
{
    tb::FieldDef f;
    f.name = name;
    f.kind = kind;
    f.size = size;
    return f;
}

tb::IndexDef index(int number, const QStringList& fields)
{
    tb::IndexDef i;
    i.number = number;
    i.fields = fields;
    return i;
}

namespace {

// For Person's TznId, table "City", key CtyId and lookup key CtyID with result TznId: the value is
// City's TznId in the row whose CtyID equals this row's CtyId.
tb::FieldDef lookup(const QString& name, tb::FieldKind kind, const QString& table, const QString& key,
                    const QString& lookupKey, const QString& result)
{
    tb::FieldDef f = field(name, kind);
    f.lookup = tb::LookupDef{table, key, lookupKey, result};
    return f;
}

} // namespace

// A function-local static is built on the first call and returned by reference, so every test
// registers the same definition object.
const tb::TableDef& callLogDef()
{
    static const tb::TableDef def{
        QStringLiteral("CallLog"),
        QStringLiteral("CallLog.dat"),
        {field(QStringLiteral("Id"), FieldKind::AutoInc), field(QStringLiteral("State"), FieldKind::Text, 1),
         field(QStringLiteral("Day"), FieldKind::Date), field(QStringLiteral("At"), FieldKind::Time),
         field(QStringLiteral("EmpId"), FieldKind::Int32), field(QStringLiteral("Name"), FieldKind::Text, 20),
         field(QStringLiteral("Amount"), FieldKind::Float), field(QStringLiteral("Stamp"), FieldKind::DateTime),
         field(QStringLiteral("Flag"), FieldKind::Boolean), field(QStringLiteral("Small"), FieldKind::Int16)},
        {index(0, {QStringLiteral("Id")}),
         index(1, {QStringLiteral("State"), QStringLiteral("Day"), QStringLiteral("At")}),
         index(2, {QStringLiteral("EmpId"), QStringLiteral("Name")})},
    };
    return def;
}

const tb::TableDef& personDef()
{
    static const tb::TableDef def{
        QStringLiteral("Person"),
        QStringLiteral("Person.dat"),
        {field(QStringLiteral("EmpID"), FieldKind::Int32), field(QStringLiteral("FirstName"), FieldKind::Text, 10),
         field(QStringLiteral("CtyId"), FieldKind::Int32),
         lookup(QStringLiteral("TznId"), FieldKind::Int32, QStringLiteral("City"), QStringLiteral("CtyId"),
                QStringLiteral("CtyID"), QStringLiteral("TznId")),
         lookup(QStringLiteral("ZoneCode"), FieldKind::Text, QStringLiteral("City"), QStringLiteral("CtyId"),
                QStringLiteral("CtyID"), QStringLiteral("TznCode"))},
        {index(0, {QStringLiteral("EmpID")})},
    };
    return def;
}

const tb::TableDef& cityDef()
{
    // City's only index is numbered 2, not 0.
    static const tb::TableDef def{
        QStringLiteral("City"),
        QStringLiteral("City.dat"),
        {field(QStringLiteral("CtyID"), FieldKind::Int32), field(QStringLiteral("TznId"), FieldKind::Int32),
         lookup(QStringLiteral("TznCode"), FieldKind::Text, QStringLiteral("Zone"), QStringLiteral("TznId"),
                QStringLiteral("TznID"), QStringLiteral("Code"))},
        {index(2, {QStringLiteral("CtyID")})},
    };
    return def;
}

const tb::TableDef& zoneDef()
{
    static const tb::TableDef def{
        QStringLiteral("Zone"),
        QStringLiteral("Zone.dat"),
        {field(QStringLiteral("TznID"), FieldKind::Int32), field(QStringLiteral("Code"), FieldKind::Text, 5)},
        {index(0, {QStringLiteral("TznID")})},
    };
    return def;
}

// Index 1 sorts on State, Day, At: A (Bob) first, U (Fay) last. Within C, Cid's null day comes
// first, then Dan and Eve with the same day1 and 10:00 key, then Ann on day2. The model tests read
// Bob as rowid 2 and Cid as rowid 3, their places in this list.
QList<QVariantMap> sixCalls()
{
    // Only these five fields are given; the others are left out of each row's map.
    const auto call = [](const QString& state, const QVariant& day, const QVariant& time, int empId,
                         const QString& name) {
        return QVariantMap{{QStringLiteral("State"), state},
                           {QStringLiteral("Day"), day},
                           {QStringLiteral("At"), time},
                           {QStringLiteral("EmpId"), empId},
                           {QStringLiteral("Name"), name}};
    };
    return {
        call(QStringLiteral("C"), day2, at(8), 7, QStringLiteral("Ann")),
        call(QStringLiteral("A"), day1, at(9), 7, QStringLiteral("Bob  ")),
        call(QStringLiteral("C"), QVariant(), QVariant(), 3, QStringLiteral("Cid")),
        call(QStringLiteral("C"), day1, at(10), 3, QStringLiteral("Dan")),
        call(QStringLiteral("C"), day1, at(10), 9, QStringLiteral("Eve")),
        call(QStringLiteral("U"), day1, at(7), 7, QStringLiteral("Fay")),
    };
}

void TablesTest::SetUp()
{
    // The folder is kept in m_folder for makeCallLog and for tables opened by folder name.
    m_folder = testing_support::makeTempDir();
    for (const tb::TableDef* def : {&callLogDef(), &personDef(), &cityDef(), &zoneDef()})
        fixtures::registerTable(*def);
    // Short, so lock tests fail fast; long enough for a loaded machine's ordinary writes.
    tb::setBusyTimeout(300);
}

// The timeout and file system type function are global to the layer, so they are reset here rather
// than carried into the next test.
void TablesTest::TearDown()
{
    tb::session().closeAllTables();
    tb::setBusyTimeout(2000);
    tb::setFileSystemTypeFunction({});
}

QString TablesTest::makeCallLog(const QList<QVariantMap>& rows)
{
    return fixtures::createTable(m_folder, callLogDef(), rows);
}

// Both walks move the table's cursor and leave it at eof or bof.
QStringList TablesTest::namesForward(tb::Table& table)
{
    QStringList names;
    for (table.first(); !table.eof(); table.next())
        names << name(table);
    return names;
}

QStringList TablesTest::namesBackward(tb::Table& table)
{
    QStringList names;
    for (table.last(); !table.bof(); table.prior())
        names << name(table);
    return names;
}

QString TablesTest::name(tb::Table& table)
{
    return table.fieldByName(QStringLiteral("Name")).asString();
}

// Database folder, table name and index "1" are set before beforeOpen(), so a derived hook sees a
// named but closed table.
void CallLogTest::SetUp()
{
    TablesTest::SetUp();
    m_path = makeCallLog();
    table.setDatabaseName(m_folder);
    table.setTableName(QStringLiteral("CallLog"));
    table.setIndexName(QStringLiteral("1"));
    beforeOpen();
    table.open();
}

// A new Peer per call counts the rows of "data", so a pending insert or edit on the table is not
// counted.
qint64 CallLogTest::rowCount()
{
    return fixtures::Peer(m_path).scalar(QStringLiteral("SELECT count(*) FROM data")).toLongLong();
}

// The column name is spliced into the SQL in double quotes and the rowid is bound as ?1.
QVariant CallLogTest::stored(const QString& column, qint64 rowid)
{
    return fixtures::Peer(m_path).scalar(QStringLiteral("SELECT \"%1\" FROM data WHERE rowid = ?1").arg(column),
                                         {rowid});
}

} // namespace tablestest
