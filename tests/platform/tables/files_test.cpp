// Finding and recognising table files, databases, the session, and the status of failures.
#include "tests/platform/tables/tables_test_support.h"

#include "platform/tables/error.h"
#include "platform/tables/field.h"
#include "platform/tables/session.h"
#include "platform/tables/table.h"

#include "tests/fixtures/table_fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/resource.h>

using namespace tablestest;

namespace {

// Lists every entry in the folder, hidden ones included and "." and ".." left out, sorted by name.
// Any file an open leaves behind therefore shows up, even one whose name starts with a dot.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// Returns the status of the tb::Error that open() throws, or -1 when open() succeeds, so a test
// that expects a failure status also fails when the open works. Exceptions of any other type pass
// through to the test.
int statusOfOpen(tb::Table& table)
{
    try {
        table.open();
    } catch (const tb::Error& e) {
        return e.status();
    }
    return -1;
}

TEST_F(TablesTest, MissingFileIsStatus12AndNothingIsCreated)
{
    // There are three ways to name a file that is not there: the bare catalogue name, the name
    // with its extension, and a full path to some other file. Each must fail without creating
    // anything, which relies on the fixture folder starting out empty.
    for (const QString& name :
         {QStringLiteral("CallLog"), QStringLiteral("CallLog.dat"), m_folder + QStringLiteral("/Other.dat")}) {
        SCOPED_TRACE(name.toStdString());
        tb::Table table(m_folder, name);
        EXPECT_EQ(statusOfOpen(table), tb::StatusFileMissing);
        EXPECT_FALSE(table.active());
        EXPECT_TRUE(entries(m_folder).isEmpty()) << entries(m_folder).join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(TablesTest, MissingFolderIsStatus35)
{
    const QString gone = m_folder + QStringLiteral("/gone");
    tb::Table implicit(gone, QStringLiteral("CallLog"));
    EXPECT_EQ(statusOfOpen(implicit), tb::StatusFolderMissing);

    tb::Table byPath(QString(), gone + QStringLiteral("/CallLog.dat"));
    EXPECT_EQ(statusOfOpen(byPath), tb::StatusFolderMissing);

    tb::Database database(QStringLiteral("GONE"), gone);
    EXPECT_TB_STATUS(database.connect(), tb::StatusFolderMissing);
    EXPECT_FALSE(database.connected());
    tb::Table named(QStringLiteral("gone"), QStringLiteral("CallLog"));
    EXPECT_EQ(statusOfOpen(named), tb::StatusFolderMissing);
    EXPECT_FALSE(QFileInfo::exists(gone));
}

TEST_F(TablesTest, FilesThatAreNotTableFilesAreStatus30AndKeepTheirBytes)
{
    // Builds files with sqlite directly, bypassing the table layer, so their contents are exactly
    // what each case needs. Return codes are ignored.
    const auto rawDatabase = [](const QString& path, const char* sql) {
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &db);
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        sqlite3_close(db);
    };
    const struct {
        const char* label;
        std::function<void(const QString&)> make;
    } cases[] = {
        {"text file", [](const QString& p) { testing_support::writeFile(p, "just some text\r\nnot a table\r\n"); }},
        {"empty file", [](const QString& p) { testing_support::writeFile(p, QByteArray()); }},
        {"no tb_meta", [&](const QString& p) { rawDatabase(p, "CREATE TABLE data(\"Id\" INTEGER PRIMARY KEY)"); }},
        {"other format",
         [&](const QString& p) {
             rawDatabase(p, "CREATE TABLE tb_meta(key TEXT PRIMARY KEY, value TEXT);"
                            "INSERT INTO tb_meta VALUES('table','CallLog'),('format','tb9');"
                            "CREATE TABLE data(\"Id\" INTEGER PRIMARY KEY)");
         }},
        {"column missing",
         [&](const QString& p) {
             // The meta here is accepted, but the data table's columns are not those of the
             // CallLog definition.
             rawDatabase(p, "CREATE TABLE tb_meta(key TEXT PRIMARY KEY, value TEXT);"
                            "INSERT INTO tb_meta VALUES('table','CallLog'),('format','tb1');"
                            "CREATE TABLE data(\"Id\" INTEGER PRIMARY KEY, \"Name\" TEXT NOT NULL DEFAULT '')");
         }},
        {"unknown table",
         [&](const QString& p) {
             // The file names a table that is absent from the catalogue. Opening by path gets no
             // definition from it, and opening by name finds a table name different from CallLog.
             rawDatabase(p, "CREATE TABLE tb_meta(key TEXT PRIMARY KEY, value TEXT);"
                            "INSERT INTO tb_meta VALUES('table','Nobody'),('format','tb1');"
                            "CREATE TABLE data(\"Id\" INTEGER PRIMARY KEY)");
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets its own folder, so every file can be called CallLog.dat without the cases
        // disturbing each other.
        const QString folder = m_folder + QStringLiteral("/case%1").arg(++n);
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/CallLog.dat");
        c.make(path);
        const QByteArray before = testing_support::readFile(path);
        // By catalogue name, and by path (where the definition comes from the file).
        tb::Table byName(folder, QStringLiteral("CallLog"));
        EXPECT_EQ(statusOfOpen(byName), tb::StatusNotTableFile);
        tb::Table byPath(QString(), path);
        EXPECT_EQ(statusOfOpen(byPath), tb::StatusNotTableFile);
        // A byte-for-byte comparison shows that neither failed open wrote to the file, for
        // instance by changing its journal mode.
        EXPECT_TRUE(testing_support::readFile(path) == before) << "the file was changed";
    }
}

namespace {

// While it lives, no file of this process may grow past `bytes` (as on a full disk): a write
// past it fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    // The handler is saved and SIGXFSZ is ignored before the soft limit is lowered, so no write
    // can raise the signal in between. Only rlim_cur changes; the hard limit stays, so the
    // destructor can put the old value back.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the limit before the handler, so SIGXFSZ stays ignored until files may grow again.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedHandler);
    }
    // Copying is deleted because two copies would each restore the saved limit and handler.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved{};
    void (*m_savedHandler)(int) = nullptr;
};

} // namespace

// A table file that cannot be read because the system refuses a call (here: the WAL index
// beside it cannot be made, as on a full disk) is an I/O failure, status 2, with the system's
// own text; it is not taken for a file that is no table file (30).
TEST_F(TablesTest, AnInputOutputErrorWhileOpeningIsStatus2WithTheSystemsText)
{
    const QString path = makeCallLog();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    const QByteArray before = testing_support::readFile(path);

    tb::Table byName(m_folder, QStringLiteral("CallLog"));
    try {
        // The limit lives only inside the try block. Stack unwinding destroys it before the catch
        // runs, so the checks and the later reopen run without it.
        const FileSizeLimit full(0);
        byName.open();
        ADD_FAILURE() << "opened although its index file could not be made";
    } catch (const tb::Error& e) {
        EXPECT_EQ(e.status(), tb::StatusIoError) << e.message().toStdString();
        // strerror gives the system's text for EFBIG in the local encoding, the same text the
        // error is expected to carry.
        EXPECT_TRUE(e.text().contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << e.message().toStdString();
        EXPECT_EQ(e.fileName(), path);
    }
    EXPECT_FALSE(byName.active());
    EXPECT_TRUE(testing_support::readFile(path) == before) << "the file was changed";

    // Once the system lets it, the same table opens.
    QFile::remove(path + QStringLiteral("-shm"));
    byName.open();
    // sixCalls supplies six rows, so reading all six shows that the failed attempt left the table
    // fully readable.
    EXPECT_EQ(namesForward(byName).size(), 6);
}

TEST_F(TablesTest, TableByPathTakesItsDefinitionFromTheFile)
{
    const QString week = m_folder + QStringLiteral("/20240226.SCH");
    fixtures::createTable(week, callLogDef(), sixCalls());
    // Windows separators, another letter case, a database folder for relative paths.
    const struct {
        QString database;
        QString table;
    } cases[] = {
        {QString(), week + QStringLiteral("/CallLog.dat")},
        {QString(),
         QDir::toNativeSeparators(week).replace(QLatin1Char('/'), QLatin1Char('\\')) + QStringLiteral("\\CALLLOG.DAT")},
        {m_folder, QStringLiteral("20240226.sch\\calllog.dat")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table.toStdString());
        tb::Table table(c.database, c.table);
        // Opened by path, the table has no definition until open() reads it from the file.
        EXPECT_EQ(table.definition(), nullptr);
        table.setIndexName(QStringLiteral(" 1 - State+Day+At"));
        table.open();
        ASSERT_NE(table.definition(), nullptr);
        EXPECT_EQ(table.definition()->tableName, "CallLog");
        // tableName() keeps the text exactly as given, while fileName() is the resolved file. That
        // is why the file names are compared in canonical form.
        EXPECT_EQ(table.tableName(), c.table); // as set
        EXPECT_EQ(QFileInfo(table.fileName()).canonicalFilePath(),
                  QFileInfo(week + QStringLiteral("/CallLog.dat")).canonicalFilePath());
        EXPECT_EQ(namesForward(table), QStringList({"Bob", "Cid", "Dan", "Eve", "Ann", "Fay"}));
    }
}

TEST_F(TablesTest, NamedDatabasesConnectOnOpenAndCloseTheirTables)
{
    fixtures::createTable(m_folder, callLogDef(), sixCalls());
    tb::Database vyn(QStringLiteral("VYN"), m_folder);
    // Database names are compared trimmed and in any letter case, so registering " vyn " again is
    // misuse.
    EXPECT_TB_STATUS(tb::Database duplicate(QStringLiteral(" vyn ")), tb::StatusMisuse);

    tb::Table a(QStringLiteral("Vyn"), QStringLiteral("CallLog"));
    tb::Table b(QStringLiteral("VYN"), QStringLiteral("CallLog"));
    EXPECT_FALSE(vyn.connected());
    a.open(); // connects the database
    b.open();
    EXPECT_TRUE(vyn.connected());
    EXPECT_EQ(a.database(), &vyn);
    // A connected database refuses a new folder. After disconnect() has closed both tables, the
    // folder can change, here given with a trailing slash.
    EXPECT_TB_STATUS(vyn.setFolder(QStringLiteral("/elsewhere")), tb::StatusMisuse);

    vyn.disconnect();
    EXPECT_FALSE(a.active() || b.active());
    vyn.setFolder(m_folder + QStringLiteral("/"));
    a.open();
    EXPECT_TRUE(vyn.connected());
    EXPECT_EQ(a.fieldByName(QStringLiteral("Name")).asString(), "Ann");
}

TEST_F(TablesTest, ClosingByOwnerAndByProgram)
{
    fixtures::createTable(m_folder, callLogDef(), sixCalls());
    QObject window;
    int module = 0; // a plain object standing for a data module
    tb::Table ofWindow(m_folder, QStringLiteral("CallLog"), &window);
    tb::Table ofModule(m_folder, QStringLiteral("CallLog"));
    // An owner set this way need not be a QObject; closeAllTables closes exactly the tables whose
    // owner is the pointer it is given.
    ofModule.setOwner(&module);
    tb::Table loose(m_folder, QStringLiteral("CallLog"));
    for (tb::Table* t : {&ofWindow, &ofModule, &loose})
        t->open();
    ofModule.edit();
    ofModule.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("Unposted"));

    tb::session().closeAllTables(&module);
    EXPECT_FALSE(ofModule.active());
    EXPECT_TRUE(ofWindow.active() && loose.active());
    tb::session().closeAllTables(&window);
    EXPECT_FALSE(ofWindow.active());
    EXPECT_TRUE(loose.active());

    // Closing the session closes the tables without an owner as well. The next open makes the
    // session active again.
    tb::session().close();
    EXPECT_FALSE(loose.active());
    EXPECT_FALSE(tb::session().active());
    ofModule.open(); // opening again opens the session
    EXPECT_TRUE(tb::session().active());
    EXPECT_EQ(ofModule.fieldByName(QStringLiteral("Name")).asString(), "Ann");
}

TEST_F(TablesTest, TwoTablesOnOneFileSeeEachOthersPosts)
{
    fixtures::createTable(m_folder, callLogDef(), sixCalls());
    tb::Table writer(m_folder, QStringLiteral("CallLog"));
    tb::Table reader(m_folder, QStringLiteral("CallLog"));
    writer.open();
    reader.open();
    writer.edit();
    writer.fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("Annie"));
    writer.post();
    EXPECT_EQ(reader.fieldByName(QStringLiteral("Name")).asString(), "Ann"); // the row read before
    reader.refresh();
    EXPECT_EQ(reader.fieldByName(QStringLiteral("Name")).asString(), "Annie");
    // Closing the writer does not affect the reader, which goes on to the next row.
    writer.close();
    reader.next();
    EXPECT_EQ(reader.fieldByName(QStringLiteral("Name")).asString(), "Bob");
}

TEST(TableErrors, StatusOfAnyFailure)
{
    const tb::Error locked(tb::StatusLocked, QStringLiteral("busy"), QStringLiteral("CallLog"),
                           QStringLiteral("/x/CallLog.dat"));
    EXPECT_EQ(tb::statusOf(locked), 84);
    EXPECT_TRUE(tb::isLockedError(locked));
    EXPECT_EQ(locked.message(), "Table error 84: busy (CallLog, /x/CallLog.dat)");
    EXPECT_EQ(tb::statusOf(std::runtime_error("other")), 0);
    EXPECT_FALSE(tb::isLockedError(std::runtime_error("other")));
    EXPECT_EQ(tb::statusOf(std::exception_ptr()), 0);
    EXPECT_EQ(tb::statusOf(std::make_exception_ptr(tb::Error(tb::StatusFileMissing, QStringLiteral("gone")))), 12);
    EXPECT_EQ(tb::statusOf(std::make_exception_ptr(42)), 0);
}

} // namespace
