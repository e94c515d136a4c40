/*
 * Checks the data module TVynDb_Dm against real table files in temporary host and local folders.
 * It covers what construction builds, how OpenDatabases connects the two databases, and how each
 * checked open reports a missing, broken or locked file. It also covers how schedule week files
 * are reused or reopened, when unused tables close by age, what closing everything resets, and how
 * three before-post handlers stamp rows. Each test drives public calls, then reads back table
 * state, the last-used stamps and the messages sent to the general-message sink, which land in
 * m_messages and are filtered by kind with textsOf. A successful open sets a stamp to m_now and a
 * close or failure clears it to 0.0, so tests move m_now with advanceMinutes to reach thresholds.
 */
#include "tests/database/data_module/module_fixture.h"

#include "platform/tables/field.h"
#include "platform/tables/table.h"
#include "scheduling/employee_shifts.h"
#include "settings/code_lists.h"
#include "settings/glb/nuv_integration.h"

#include <QFile>

#include <functional>

using moduletest::Message;
using moduletest::ModuleTest;

// Construction must register the module in the global pointer and create the code lists and the
// shift list but not TimeZoneCalc1. Every table component in database::tableComponents must be a
// closed direct child carrying its configured table name, database name and read-only flag.
TEST_F(ModuleTest, CreationMakesTheComponentsCodeListsAndShiftListAndNothingElse)
{
    // The global pointer follows the live module; destroying it below must reset the pointer to
    // null.
    EXPECT_EQ(VynDb_Dm, m_dm.get());
    EXPECT_TRUE(m_dm->uVynCallType);
    EXPECT_TRUE(m_dm->uVynProcessResult);
    EXPECT_TRUE(m_dm->EmpoyeeShifts);
    EXPECT_FALSE(m_dm->TimeZoneCalc1);

    // A new module starts with no sink.
    TVynDb_Dm* first = m_dm.release();
    // The fixture's module is released and deleted by hand so the global can be checked after
    // destruction and before a fresh module is built.
    delete first;
    EXPECT_EQ(VynDb_Dm, nullptr);
    m_dm = std::make_unique<TVynDb_Dm>();
    EXPECT_FALSE(m_dm->OnGeneralMsg());

    const QList<database::TableComponentDef>& defs = database::tableComponents();
    // The count is fixed, so adding or removing a component definition must change this number
    // too.
    ASSERT_EQ(defs.size(), 19);
    for (const database::TableComponentDef& def : defs) {
        SCOPED_TRACE(def.componentName.toStdString());
        // FindDirectChildrenOnly requires each table to be parented to the module itself, found by
        // its component name.
        auto* table = m_dm->findChild<tb::Table*>(def.componentName, Qt::FindDirectChildrenOnly);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->tableName(), def.tableName);
        EXPECT_EQ(table->databaseName(), def.databaseName);
        EXPECT_EQ(table->readOnly(), def.readOnly);
        // Construction opens nothing; tables stay closed until OpenDatabases and the Open calls
        // act.
        EXPECT_FALSE(table->active());
    }
    // Named members are spot-checked by object name, and the two database objects by the database
    // name they connect to.
    EXPECT_EQ(m_dm->EmpMast->objectName(), "EmpMast");
    EXPECT_EQ(m_dm->SchCurr1->objectName(), "SchCurr1");
    EXPECT_EQ(m_dm->VYN->databaseName(), "VYN");
    EXPECT_EQ(m_dm->NUV->databaseName(), "NUV");
}

// OpenDatabases over host and local folders that exist or not.
class OpenDatabasesTest : public ModuleTest {
protected:
    // One scenario: which folders are left uncreated, the expected return of OpenDatabases, and
    // the messages the run must send, in order.
    struct Case {
        const char* name;
        bool hostMissing;
        bool localMissing;
        bool result;
        QStringList failures;  // prefixes of the failure log lines
        QStringList criticals; // exact critical errors (%host / %local replaced)
        // Exact texts of the tgmsgDisplayCurrentActivity messages, in the order sent.
        QStringList activities;
    };

    // A new module over fresh folders, the stamps set beforehand (opening clears them); checks
    // the result, the stamps, the messages and the local connection.
    void openAndCheck(const Case& c, bool notIntegrated)
    {
        // The old module is dropped first so the new one is built only after the globals below are
        // set for this case.
        m_dm.reset();
        m_messages.clear();
        const QString root = testing_support::makeTempDir();
        host = root + QStringLiteral("/host/");
        local = root + QStringLiteral("/local/");
        // A missing folder is made by creating only the root, so the host or local path beneath it
        // does not exist.
        QDir().mkpath(c.hostMissing ? root : host);
        QDir().mkpath(c.localMissing ? root : local);
        // Both globals are set before the module is constructed and opened.
        GlbNotIntegratedWithNUVMode = notIntegrated;
        GlbLocalDataDir = local;
        m_dm = std::make_unique<TVynDb_Dm>();
        // The host folder is set on the module after construction, while the local folder comes
        // from the global.
        m_dm->NUVDataDir = host;
        m_dm->setOnGeneralMsg([this](TGeneralMsgTypes kind, const QString& text) { m_messages.append({kind, text}); });
        // Stamps start non-zero so the checks below prove OpenDatabases resets both to 0.0
        // whatever the outcome.
        m_dm->VynMastLastUsed = m_now;
        m_dm->SchCurrLastUsed = m_now;

        EXPECT_EQ(m_dm->OpenDatabases(), c.result);

        EXPECT_EQ(m_dm->VynMastLastUsed, 0.0);
        EXPECT_EQ(m_dm->SchCurrLastUsed, 0.0);
        EXPECT_EQ(textsOf(tgmsgDisplayCurrentActivity), c.activities);
        QStringList criticals;
        for (QString text : c.criticals)
            criticals << text.replace(QStringLiteral("%host"), host).replace(QStringLiteral("%local"), local);
        EXPECT_EQ(textsOf(tgmsgDoCriticalError), criticals);
        const QStringList failures = textsOf(tgmsgLogFailMsg);
        // Failure logs are matched by prefix because the text after the status varies, but their
        // number must match exactly.
        ASSERT_EQ(failures.size(), c.failures.size());
        for (qsizetype i = 0; i < failures.size(); ++i)
            EXPECT_TRUE(failures.at(i).startsWith(c.failures.at(i))) << failures.at(i).toStdString();
        // In every case here the local VYN connection is up exactly when OpenDatabases returns
        // true.
        EXPECT_EQ(m_dm->VYN->connected(), c.result);
    }

    // This run's folder paths, each ending in a slash, kept for placeholder replacement and later
    // checks.
    QString host;
    QString local;
};

// With both connections attempted, the NUV activity comes first and then the local VYN one.
const QStringList kBothConnecting = {QStringLiteral("Connecting to NUV Database"),
                                     QStringLiteral("Connecting to VYN Local Database")};

// In integrated mode NUV is connected first at the host folder. A missing host folder stops the
// call before the local connection is even announced. A missing local folder fails the call but
// leaves NUV connected.
TEST_F(OpenDatabasesTest, IntegratedConnectsBothOrReportsTheFolderThatIsMissing)
{
    struct Row {
        Case c;
        // Whether NUV must be connected afterwards; it differs from the result when only the local
        // folder is missing.
        bool hostConnected;
    };
    const Row rows[] = {
        {{"both folders there", false, false, true, {}, {}, kBothConnecting}, true},
        {{"host folder missing",
          true,
          false,
          false,
          {QStringLiteral("Exception Error in OpenDatabases (NUV Connect) : Table error 35: ")},
          {QStringLiteral("Unable to open NUV database at location :%host")},
          {QStringLiteral("Connecting to NUV Database")}},
         false},
        {{"local folder missing",
          false,
          true,
          false,
          {QStringLiteral("Exception Error in OpenDatabases (VYN Connect): Table error 35: ")},
          {QStringLiteral("Unable to open VYN database at location :%local")},
          kBothConnecting},
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.c.name);
        openAndCheck(row.c, false);
        // NUV is pointed at the host path even when its connection fails.
        EXPECT_EQ(m_dm->NUV->folder(), host);
        EXPECT_EQ(m_dm->NUV->connected(), row.hostConnected);
    }
}

// With GlbNotIntegratedWithNUVMode set, only the local connection is tried, so a missing host
// folder changes nothing and only a missing local folder makes the call fail.
TEST_F(OpenDatabasesTest, NotIntegratedNeitherNamesNorConnectsTheHostDatabase)
{
    const Case cases[] = {
        {"host folder missing", true, false, true, {}, {}, {QStringLiteral("Connecting to VYN Local Database")}},
        {"host and local folders missing",
         true,
         true,
         false,
         {QStringLiteral("Exception Error in OpenDatabases (VYN Connect): Table error 35: ")},
         {QStringLiteral("Unable to open VYN database at location :%local")},
         {QStringLiteral("Connecting to VYN Local Database")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openAndCheck(c, true);
        // NUV's folder stays empty: the host path set on the module is never handed to it in this
        // mode.
        EXPECT_TRUE(m_dm->NUV->folder().isEmpty());
        EXPECT_FALSE(m_dm->NUV->connected());
    }
}

// Runs three stages on each checked open: a missing file, a file with non-table content, then a
// real table file opened twice. Each stage presets the stamp or the file so the stamp, the table
// state and the messages can be checked.
TEST_F(ModuleTest, CheckedOpensReportMissingAndBrokenFilesWithTheirOwnTexts)
{
    struct Case {
        const char* name;
        // open is a callable so the four member functions can share one field; table and stamp are
        // member pointers applied to the live module with .*.
        std::function<bool(TVynDb_Dm&)> open;
        tb::Table* TVynDb_Dm::*table;
        TDateTime TVynDb_Dm::*stamp;
        // Selects m_local instead of m_host as the folder holding the file.
        bool local;
        const char* file;
        const char* tableName;
        QStringList missingLogs; // logged when the file is missing ("%f" is the file)
        QString missingCritical; // "%f" is the file
        // Start of the failure logged for a broken file, matched with its exact letter case,
        // before the table status text.
        QString failurePrefix;
        QString errorCritical;
    };
    const Case cases[] = {
        {"VynMast",
         &TVynDb_Dm::OpenVynMast,
         &TVynDb_Dm::VynMast,
         &TVynDb_Dm::VynMastLastUsed,
         false,
         "VynMast.dat",
         "VynlineMaster",
         {QStringLiteral("VYN Mast File not found: \r\n%f")},
         QStringLiteral("File does not exists: Unable to open Vyn Master file at location :%f"),
         QStringLiteral("Exception Error in OpenVynMast : "),
         QStringLiteral("Unable to open Vyn Master file at location :\r\n%f")},
        {"EmpMast",
         &TVynDb_Dm::OpenEmpMast,
         &TVynDb_Dm::EmpMast,
         &TVynDb_Dm::EmpMastLastUsed,
         false,
         "EmpMast.dat",
         "EmployeeMaster",
         {},
         QStringLiteral("Unable to open Employee Master file at location\r\n :%f"),
         QStringLiteral("Exception Error in OpenEmpMast : "),
         QStringLiteral("Unable to open Employee Master file at location\r\n :%f")},
        {"VynMstL",
         &TVynDb_Dm::OpenVynMstL,
         &TVynDb_Dm::VynMstL,
         &TVynDb_Dm::VynMstLLastUsed,
         true,
         "VynMstL.dat",
         "LocalVYNMaster",
         {},
         QStringLiteral("Unable to open Local Vyn Master file at location :\r\n%f"),
         QStringLiteral("Exception Error in OpenVynMstL : "),
         QStringLiteral("Unable to open Local Vyn Master file at location :\r\n%f")},
        {"VynEmpL",
         &TVynDb_Dm::OpenVynEmpL,
         &TVynDb_Dm::VynEmpL,
         &TVynDb_Dm::VynEmpLLastUsed,
         true,
         "VynEmpL.dat",
         "LocalEmployeeMaster",
         {},
         QStringLiteral("Unable to open Local Vyn Employee file at location :\r\n%f"),
         QStringLiteral("Exception Error in OpenVYNEmpL : "),
         QStringLiteral("Unable to open Local Vyn Employee file at location :\r\n%f")},
    };
    // The databases must be connected before any checked open is tried.
    ASSERT_TRUE(m_dm->OpenDatabases());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVynDb_Dm& dm = *m_dm;
        tb::Table* table = dm.*(c.table);
        // E.g. the VynMstL case, with local true, looks for m_local + "VynMstL.dat".
        const QString folder = c.local ? m_local : m_host;
        const QString file = folder + QString::fromLatin1(c.file);
        const auto expand = [&](QString text) { return text.replace(QStringLiteral("%f"), file); };

        // Missing file.
        m_messages.clear();
        // Preset so the check proves a failed open clears the stamp to 0.0.
        dm.*(c.stamp) = m_now;
        EXPECT_FALSE(c.open(dm));
        EXPECT_EQ(dm.*(c.stamp), 0.0);
        EXPECT_FALSE(table->active());
        // Every open raises its own critical text for a missing file, but only VynMast also logs a
        // failure, which is why the other cases have empty missingLogs.
        EXPECT_EQ(textsOf(tgmsgDoCriticalError), QStringList{expand(c.missingCritical)});
        QStringList missingLogs;
        for (const QString& text : c.missingLogs)
            missingLogs << expand(text);
        EXPECT_EQ(textsOf(tgmsgLogFailMsg), missingLogs);
        EXPECT_FALSE(QFile::exists(file)) << "the check must not create the file";

        // A file that is not a table file.
        testing_support::writeFile(file, "these are not the rows you are looking for");
        m_messages.clear();
        EXPECT_FALSE(c.open(dm));
        EXPECT_EQ(dm.*(c.stamp), 0.0);
        EXPECT_EQ(textsOf(tgmsgDoCriticalError), QStringList{expand(c.errorCritical)});
        const QStringList failures = textsOf(tgmsgLogFailMsg);
        ASSERT_EQ(failures.size(), 1);
        EXPECT_TRUE(failures.first().startsWith(c.failurePrefix + QStringLiteral("Table error 30: ")))
            << failures.first().toStdString();

        // A good file opens and is stamped; a second call on the open table changes nothing.
        QFile::remove(file);
        // The broken file is removed first so createTable can build a real table file under the
        // table name the component expects.
        createTable(folder, QString::fromLatin1(c.tableName));
        m_messages.clear();
        // Captured before opening; after five more minutes the repeated open must still show this
        // stamp, proving an active table is neither reopened nor restamped.
        const TDateTime openedAt = m_now;
        EXPECT_TRUE(c.open(dm));
        EXPECT_TRUE(table->active());
        EXPECT_EQ(dm.*(c.stamp), openedAt);
        advanceMinutes(5);
        EXPECT_TRUE(c.open(dm));
        EXPECT_EQ(dm.*(c.stamp), openedAt);
        // Neither successful open sends any message.
        EXPECT_TRUE(m_messages.isEmpty());
    }
}

// OpenLocalDBTables fails on the master file first. Although the employee file is valid, VynEmpL
// stays closed and only the master's critical error is sent.
TEST_F(ModuleTest, WithoutTheLocalCallInFileTheEmployeeTableIsNotTried)
{
    createTable(m_local, QStringLiteral("LocalEmployeeMaster"));
    ASSERT_TRUE(m_dm->OpenDatabases());
    m_messages.clear();

    EXPECT_FALSE(m_dm->OpenLocalDBTables());
    EXPECT_FALSE(m_dm->VynMstL->active());
    EXPECT_FALSE(m_dm->VynEmpL->active());
    EXPECT_EQ(textsOf(tgmsgDoCriticalError),
              QStringList{QStringLiteral("Unable to open Local Vyn Master file at location :\r\n") + m_local
                          + QStringLiteral("VynMstL.dat")});

    // Once the master file exists, both local tables open and nothing is reported.
    createTable(m_local, QStringLiteral("LocalVYNMaster"));
    m_messages.clear();
    EXPECT_TRUE(m_dm->OpenLocalDBTables());
    EXPECT_TRUE(m_dm->VynMstL->active());
    EXPECT_TRUE(m_dm->VynEmpL->active());
    EXPECT_TRUE(m_messages.isEmpty());
}

// Two peer connections hold exclusive transactions on host files. The checked open must fail with
// a logged status and a critical error, and a lookup must throw the table error with StatusLocked.
// Once both locks roll back, the same calls succeed.
TEST_F(ModuleTest, ALockedTableIsReportedWithItsStatusAndOpensOnceReleased)
{
    // A short busy timeout makes the blocked open give up quickly instead of waiting.
    tb::setBusyTimeout(50);
    const QString mast = createTable(m_host, QStringLiteral("VynlineMaster"));
    const QString sites =
        createTable(m_host, QStringLiteral("SiteMaster"),
                    {{{QStringLiteral("SitId"), 11}, {QStringLiteral("Name"), QStringLiteral("North Gate")}}});
    // SiteMaster gets one row so GetSiteName(11) has something to return once the lock is gone.
    ASSERT_TRUE(m_dm->OpenDatabases());
    m_messages.clear();

    // Another program in the middle of a long write holds both files exclusively.
    auto lockExclusively = [](const QString& path) {
        auto peer = std::make_unique<fixtures::Peer>(path);
        // In rollback-journal mode an EXCLUSIVE transaction in SQLite also keeps readers out, so
        // even opening and reading fail.
        peer->exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
        peer->exec(QStringLiteral("BEGIN EXCLUSIVE"));
        return peer;
    };
    {
        auto mastLock = lockExclusively(mast);
        auto sitesLock = lockExclusively(sites);

        EXPECT_FALSE(m_dm->OpenVynMast());
        EXPECT_FALSE(m_dm->VynMast->active());
        EXPECT_EQ(m_dm->VynMastLastUsed, 0.0);
        const QStringList failures = textsOf(tgmsgLogFailMsg);
        ASSERT_EQ(failures.size(), 1);
        EXPECT_TRUE(failures.first().startsWith(QStringLiteral("Exception Error in OpenVynMast : Table error 84: ")))
            << failures.first().toStdString();
        EXPECT_EQ(textsOf(tgmsgDoCriticalError),
                  QStringList{QStringLiteral("Unable to open Vyn Master file at location :\r\n") + mast});

        // A lookup reports nothing itself: its caller gets the table error with the status.
        try {
            // The lookup throws rather than sending messages, so only the exception's status is
            // checked.
            m_dm->GetSiteName(11);
            ADD_FAILURE() << "a lookup on a locked table must fail";
        } catch (const tb::Error& e) {
            EXPECT_EQ(e.status(), tb::StatusLocked) << e.message().toStdString();
        }

        // Both transactions end before the peers leave scope at the closing brace.
        mastLock->exec(QStringLiteral("ROLLBACK"));
        sitesLock->exec(QStringLiteral("ROLLBACK"));
    }

    m_messages.clear();
    // The open that failed earlier now succeeds and stamps the table with the current time.
    EXPECT_TRUE(m_dm->OpenVynMast());
    EXPECT_EQ(m_dm->VynMastLastUsed, m_now);
    EXPECT_EQ(m_dm->GetSiteName(11), "North Gate");
    EXPECT_TRUE(m_messages.isEmpty());
}

// The second call names the first week's file again, written in capitals with a trailing blank,
// and the table is neither reopened nor restamped. A different week reopens it, a missing file is
// only logged with the current call-in description, and a broken file logs the table error;
// neither raises a critical error.
TEST_F(ModuleTest, OpenSchCurrOpensAWeekFileOnceWhateverItsLetterCase)
{
    const QString weekA = createWeekFile("20240505");
    const QString weekB = createWeekFile("20240512");
    ASSERT_TRUE(m_dm->OpenDatabases());
    m_messages.clear();

    int opened = 0;
    // Counts opened signals so a real reopen can be told apart from a call that leaves the open
    // table alone.
    QObject::connect(m_dm->SchCurr, &tb::Table::opened, m_dm.get(), [&] { ++opened; });

    const TDateTime first = m_now;
    EXPECT_TRUE(m_dm->OpenSchCurr(m_dm->SchCurr, weekA, m_dm->SchCurrLastUsed));
    EXPECT_EQ(m_dm->SchCurrLastUsed, first);
    advanceMinutes(10);
    EXPECT_TRUE(
        m_dm->OpenSchCurr(m_dm->SchCurr, m_host + QStringLiteral("20240505.sch/SCHCURR.DAT "), m_dm->SchCurrLastUsed));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(m_dm->SchCurrLastUsed, first);
    // The table keeps the name from its first open, not the differently written path.
    EXPECT_EQ(m_dm->SchCurr->tableName(), weekA);

    // Another week reopens the table on its file.
    EXPECT_TRUE(m_dm->OpenSchCurr(m_dm->SchCurr, weekB, m_dm->SchCurrLastUsed));
    EXPECT_EQ(opened, 2);
    // The reopen restamps with the current time, ten minutes after the first open.
    EXPECT_EQ(m_dm->SchCurrLastUsed, m_now);
    EXPECT_EQ(m_dm->SchCurr->tableName(), weekB);
    EXPECT_TRUE(m_messages.isEmpty());

    // A week without a file: logged with the call-in in hand, no critical error.
    const QString missing = weekFile("20240519");
    EXPECT_FALSE(m_dm->OpenSchCurr(m_dm->SchCurr, missing, m_dm->SchCurrLastUsed));
    EXPECT_FALSE(m_dm->SchCurr->active());
    EXPECT_EQ(m_dm->SchCurrLastUsed, 0.0);
    // A failed open still leaves the table named after the missing file.
    EXPECT_EQ(m_dm->SchCurr->tableName(), missing);
    // The description of the current call-in record is appended after the file path.
    EXPECT_EQ(textsOf(tgmsgLogFailMsg), QStringList{QStringLiteral("Schedule File not found: \r\n") + missing
                                                    + QStringLiteral("\r\n") + m_dm->GetCurrVynRecDesc()});
    EXPECT_TRUE(textsOf(tgmsgDoCriticalError).isEmpty());

    // A broken week file: the table error is logged.
    const QString broken = weekFile("20240526");
    testing_support::writeFile(broken, "not a table");
    m_messages.clear();
    // The second schedule table and its own stamp go through the same routine: a broken file is
    // logged as an exception, still with no critical error.
    EXPECT_FALSE(m_dm->OpenSchCurr(m_dm->SchCurr1, broken, m_dm->schcurr1LastUsed));
    const QStringList failures = textsOf(tgmsgLogFailMsg);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.first().startsWith(QStringLiteral("Exception Error in OpenSchCurr : Table error 30: ")));
    EXPECT_TRUE(textsOf(tgmsgDoCriticalError).isEmpty());
}

// A table closes, and the call returns true, once the minutes since its stamp reach the limit:
// 1500 minutes with limit 1500 closes, 1499 keeps. Closed cases clear the stamp and kept ones keep
// the opening time. Limit 0 closes at once, and 65534 minutes under limit 65535 stays open.
TEST_F(ModuleTest, CloseTableIfNotBeingUsedClosesOnlyTablesUnusedForTheLimit)
{
    struct Case {
        const char* name;
        qint64 minutesSinceOpen;
        quint16 limit;
    };
    // 25 hours is 1500 minutes, exactly the limit, so reaching the limit is enough to close.
    const Case closing[] = {
        {"25 hours with 1500", 1500, 1500},
        {"one minute past", 1501, 1500},
        {"limit 0 closes at once", 0, 0},
    };
    // 24 hours is 1440 minutes, 60 short of the limit.
    const Case keeping[] = {
        {"24 hours with 1500", 1440, 1500},
        {"one minute short", 1499, 1500},
        {"largest limit", 65534, 65535},
    };
    createTable(m_host, QStringLiteral("VynlineMaster"));
    ASSERT_TRUE(m_dm->OpenDatabases());
    const TDateTime start = m_now;
    // Opens the table at `start`, lets the minutes pass and asks whether to close it.
    const auto closeAfter = [&](const Case& c) {
        // Every case measures its minutes from the same start.
        m_now = start;
        // Closing first forces a real reopen and restamp, since an open on an active table keeps
        // the old stamp.
        m_dm->VynMast->close();
        EXPECT_TRUE(m_dm->OpenVynMast());
        advanceMinutes(c.minutesSinceOpen);
        return m_dm->CloseTableIfNotBeingUsed(m_dm->VynMast, m_dm->VynMastLastUsed, c.limit);
    };
    for (const Case& c : closing) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(closeAfter(c));
        EXPECT_FALSE(m_dm->VynMast->active());
        EXPECT_EQ(m_dm->VynMastLastUsed, 0.0);
    }
    for (const Case& c : keeping) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(closeAfter(c));
        EXPECT_TRUE(m_dm->VynMast->active());
        EXPECT_EQ(m_dm->VynMastLastUsed, start);
    }

    // A closed table: false, and its stamp is cleared.
    m_dm->VynMast->close();
    m_dm->VynMastLastUsed = start;
    // Even with limit 0, an already closed table returns false, yet its stale stamp is still
    // cleared.
    EXPECT_FALSE(m_dm->CloseTableIfNotBeingUsed(m_dm->VynMast, m_dm->VynMastLastUsed, 0));
    EXPECT_EQ(m_dm->VynMastLastUsed, 0.0);
}

// CloseUnusedNonLocalTablesActivity acts only once 1500 minutes have passed since InzActivityVars
// or its last run. When it runs, it closes the schedule tables unused that long, reports each by
// name and records LastTimeClosedTables. The first table is opened at 0 minutes and the second at
// 1000.
TEST_F(ModuleTest, UnusedScheduleTablesCloseOnTheirOwnAgeAtMostOnceAPeriod)
{
    const QString weekA = createWeekFile("20240505");
    const QString weekB = createWeekFile("20240512");
    ASSERT_TRUE(m_dm->OpenDatabases());
    // Starts the period: the first closing run is due 1500 minutes from now.
    m_dm->InzActivityVars();

    ASSERT_TRUE(m_dm->OpenSchCurr(m_dm->SchCurr, weekA, m_dm->SchCurrLastUsed));
    advanceMinutes(1000);
    ASSERT_TRUE(m_dm->OpenSchCurr(m_dm->SchCurr1, weekB, m_dm->schcurr1LastUsed));
    m_messages.clear();

    // Within the first period nothing happens.
    advanceMinutes(499);
    // At 1499 minutes after the start, one minute short of the first period.
    m_dm->CloseUnusedNonLocalTablesActivity();
    EXPECT_TRUE(m_messages.isEmpty());

    // 1500 minutes after the start: the first table is that old, the second only 500 minutes.
    advanceMinutes(1);
    m_dm->CloseUnusedNonLocalTablesActivity();
    EXPECT_FALSE(m_dm->SchCurr->active());
    EXPECT_TRUE(m_dm->SchCurr1->active());
    // The run time is recorded, so the next run waits a full period from here.
    EXPECT_EQ(m_dm->LastTimeClosedTables, m_now);
    // The activity line is set when the run starts and cleared with an empty text at its end, with
    // each closed schedule reported between the two.
    const QList<Message> expected = {
        {tgmsgDisplayCurrentActivity, QStringLiteral("Closing Unused Databases")},
        {tgmsgDisplayStatusAndLog, QStringLiteral("Current Schedule: ") + weekA + QStringLiteral(" Closed")},
        {tgmsgDisplayCurrentActivity, QString()},
    };
    EXPECT_EQ(m_messages, expected);

    // Run again within the period: nothing, though the second table has grown old meanwhile.
    m_messages.clear();
    advanceMinutes(1499);
    // At 2999 minutes the second table has gone 1999 minutes unused, past its limit, but only 1499
    // minutes have passed since the last run.
    m_dm->CloseUnusedNonLocalTablesActivity();
    EXPECT_TRUE(m_dm->SchCurr1->active());
    EXPECT_TRUE(m_messages.isEmpty());

    // The next period closes it.
    advanceMinutes(1);
    m_dm->CloseUnusedNonLocalTablesActivity();
    EXPECT_FALSE(m_dm->SchCurr1->active());
    // The table closed by the second run has its stamp cleared too.
    EXPECT_EQ(m_dm->schcurr1LastUsed, 0.0);
    EXPECT_EQ(textsOf(tgmsgDisplayStatusAndLog),
              QStringList{QStringLiteral("Current Schedule: ") + weekB + QStringLiteral(" Closed")});
    EXPECT_EQ(textsOf(tgmsgDisplayCurrentActivity).last(), QString());
}

// CloseAllOpenDBTable closes every table child of the module and also a table built outside it on
// the NUV database. It zeroes all six stamps, ends the session and disconnects NUV. Afterwards the
// Open calls and a lookup work again without calling OpenDatabases.
TEST_F(ModuleTest, CloseAllOpenDBTableClosesEverythingAndTablesReopenByNeed)
{
    createTable(m_host, QStringLiteral("VynlineMaster"));
    createTable(m_host, QStringLiteral("EmployeeMaster"));
    createTable(m_host, QStringLiteral("ClientMaster"),
                {{{QStringLiteral("ClnID"), 3}, {QStringLiteral("Name"), QStringLiteral("Acme")}}});
    createTable(m_local, QStringLiteral("LocalVYNMaster"));
    createTable(m_local, QStringLiteral("LocalEmployeeMaster"));
    ASSERT_TRUE(m_dm->OpenDatabases());
    ASSERT_TRUE(m_dm->OpenLocalDBTables());
    ASSERT_TRUE(m_dm->OpenVynMast());
    ASSERT_TRUE(m_dm->OpenEmpMast());
    ASSERT_EQ(m_dm->GetClientName(3), "Acme");
    // A table of the program that the module does not own is closed too.
    tb::Table other(QStringLiteral("NUV"), QStringLiteral("ClientMaster"));
    other.open();
    // Schedule stamps are set by hand, with no schedule open, so their reset can still be seen.
    m_dm->SchCurrLastUsed = m_now;
    m_dm->schcurr1LastUsed = m_now;

    m_dm->CloseAllOpenDBTable();

    for (tb::Table* table : m_dm->findChildren<tb::Table*>())
        EXPECT_FALSE(table->active()) << table->objectName().toStdString();
    EXPECT_FALSE(other.active());
    for (TDateTime stamp : {m_dm->SchCurrLastUsed, m_dm->schcurr1LastUsed, m_dm->VynMastLastUsed, m_dm->EmpMastLastUsed,
                            m_dm->VynMstLLastUsed, m_dm->VynEmpLLastUsed})
        EXPECT_EQ(stamp, 0.0);
    // The shared session ends as well as the tables.
    EXPECT_FALSE(tb::session().active());
    EXPECT_FALSE(m_dm->NUV->connected());

    // A start after a stop does not connect the databases again: opening does it.
    EXPECT_TRUE(m_dm->OpenVynMast());
    EXPECT_TRUE(m_dm->OpenLocalDBTables());
    // No ClientMaster open was done since the close, so the lookup must open its table itself.
    EXPECT_EQ(m_dm->GetClientName(3), "Acme");
}

// Three before-post handlers are each called directly and then triggered by post. The day goes
// into the table's own date field and the time of day into ChangedTime, each from the current
// moment. The direct call fills fields only, and the post stores the stamp taken at post time.
TEST_F(ModuleTest, PostedRowsOfTheThreeStampedTablesCarryTheirChangeStamp)
{
    struct Case {
        tb::Table* TVynDb_Dm::*table;
        // Pointer to the module's before-post member, called with the table whose row is stamped.
        void (TVynDb_Dm::*handler)(tb::Table&);
        bool local;
        const char* tableName;
        // The date column's name differs per table, down to letter case, while ChangedTime and
        // ChangedBy are shared.
        const char* dateField;
        const char* valueField;
    };
    const Case cases[] = {
        {&TVynDb_Dm::VynEmpL, &TVynDb_Dm::VynEmpLBeforePost, true, "LocalEmployeeMaster", "ChangedDt", "FirstName"},
        {&TVynDb_Dm::tblCellPhnMsgLog, &TVynDb_Dm::tblCellPhnMsgLogBeforePost, false, "CellPhoneMsgLog", "ChangedDate",
         "Name"},
        {&TVynDb_Dm::tblVynErrorMsglog, &TVynDb_Dm::tblVynErrorMsglogBeforePost, false, "VynErrorMsglog", "ChangedDaTe",
         "EventCode"},
    };
    ASSERT_TRUE(m_dm->OpenDatabases());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tableName);
        createTable(c.local ? m_local : m_host, QString::fromLatin1(c.tableName));
        tb::Table* table = (*m_dm).*(c.table);
        table->open();
        table->insert();
        table->fieldByName(QString::fromLatin1(c.valueField)).setAsString(QStringLiteral("ROW"));
        table->fieldByName(QStringLiteral("ChangedBy")).setAsString(QStringLiteral("SOMEONE"));

        // The handler by its own name stamps the row in hand and posts nothing.
        m_now = EncodeDateTime(2024, 5, 5, 8, 30, 0, 0);
        ((*m_dm).*(c.handler))(*table);
        // The row stays in insert state and nothing is stored: the handler only fills fields.
        EXPECT_EQ(table->state(), tb::Table::State::Insert);
        EXPECT_EQ(table->fieldByName(QString::fromLatin1(c.dateField)).asDateTime(), EncodeDate(2024, 5, 5));
        EXPECT_EQ(table->fieldByName(QStringLiteral("ChangedTime")).asDateTime(), EncodeTime(8, 30, 0, 0));
        EXPECT_TRUE(table->isEmpty());

        // The component runs it when the row is posted, with the time of the post.
        table->fieldByName(QStringLiteral("ChangedBy")).setAsString(QStringLiteral("SOMEONE"));
        // Half a second before midnight checks that the day and the milliseconds both survive the
        // split into date and time.
        m_now = EncodeDateTime(2024, 5, 6, 23, 59, 59, 500);
        table->post();

        // Moves to the only row stored by the post.
        table->first();
        EXPECT_EQ(table->fieldByName(QString::fromLatin1(c.valueField)).asString(), "ROW");
        EXPECT_EQ(table->fieldByName(QString::fromLatin1(c.dateField)).asDateTime(), EncodeDate(2024, 5, 6));
        EXPECT_EQ(table->fieldByName(QStringLiteral("ChangedTime")).asDateTime(), EncodeTime(23, 59, 59, 500));
        // No user is logged on in a test: the stamp names nobody rather than the old writer.
        EXPECT_EQ(table->fieldByName(QStringLiteral("ChangedBy")).asString(), "");
    }
}
