/*
 * The data module owns the workstation's local database and the shared host database, one table
 * component per catalogue name, and the helper objects for call types, results, shifts and time
 * zones. The first module constructed becomes the global VynDb_Dm. OpenDatabases points both
 * databases at their folders and connects them. The Open methods then open single tables through
 * openCheckedTable, which checks that the file exists, logs and raises a critical error on
 * failure, and stamps the time of opening. CloseTableIfNotBeingUsed reads those stamps, and the
 * periodic activity uses it to close idle schedule tables. Three tables stamp who changed a record
 * and when, before each post.
 */
#include "database/data_module.h"

#include "common/datasets.h"
#include "common/strings.h"
#include "common/translation.h"
#include "database/table_catalogue.h"
#include "platform/paths/paths.h"
#include "platform/tables/error.h"
#include "platform/tables/session.h"
#include "platform/tables/table.h"
#include "scheduling/employee_shifts.h"
#include "scheduling/time_zone_calc.h"
#include "settings/code_lists.h"
#include "settings/glb/nuv_integration.h"
#include "settings/record_stamp.h"
#include "settings/startup.h"

// Set by the first module constructed and cleared only by that module's destructor.
TVynDb_Dm* VynDb_Dm = nullptr;

namespace {

// A folder from the settings and a file name in it, as the existence check and the open see it.
QString fileIn(const QString& folder, const QString& fileName)
{
    return paths::fromWindows(folder + fileName);
}

} // namespace

TVynDb_Dm::TVynDb_Dm(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("VynDb_Dm"));
    // The catalogue is registered before createTableComponents looks names up in it.
    database::registerTableCatalogue();

    // The local tables are this workstation's own; the host folder is shared by every machine.
    VYN = std::make_unique<tb::Database>(database::localDatabaseName, QString(), tb::FolderUse::Private);
    NUV = std::make_unique<tb::Database>(database::hostDatabaseName);
    createTableComponents();

    uVynCallType = std::make_unique<TuVynCallType>();
    uVynProcessResult = std::make_unique<TuVynProcessResult>();
    EmpoyeeShifts = std::make_unique<TzEmpoyeeShifts>();

    // A later module leaves the global pointer with the first one.
    if (!VynDb_Dm)
        VynDb_Dm = this;
}

TVynDb_Dm::~TVynDb_Dm()
{
    // The helpers are released and the data sets closed before any table or database goes.
    FGeneralMsg = nullptr;
    uVynCallType.reset();
    uVynProcessResult.reset();
    EmpoyeeShifts.reset();
    TimeZoneCalc1.reset();
    CloseAllCompDataSet(this);
    // The tables go before the databases they name.
    for (tb::Table* table : findChildren<tb::Table*>(Qt::FindDirectChildrenOnly))
        delete table;
    // The tables are QObject children, and QObject's own destructor deletes children only after
    // this body has run, when both databases would already be released; deleting them above keeps
    // that order.
    NUV.reset();
    VYN.reset();
    // Cleared only when the global points at this module.
    if (VynDb_Dm == this)
        VynDb_Dm = nullptr;
}

// Clears the shown activity when the scope ends; any exception is swallowed, because a destructor
// that throws during unwinding ends the program.
ActivityCleared::~ActivityCleared()
{
    try {
        m_module.DisplayCurrentActivity(QString());
    } catch (...) {
    }
}

// The array binds each catalogue name to the member it fills. Each name must have a catalogue
// entry (asserted), which supplies the table's database, file, read-only flag and index. Every
// table is a child of the module.
void TVynDb_Dm::createTableComponents()
{
    struct Slot {
        const char* name;
        tb::Table** table;
    };
    const Slot components[] = {
        {"VynEmpL", &VynEmpL},
        {"VynMstL", &VynMstL},
        {"VynMast", &VynMast},
        {"SchCurr", &SchCurr},
        {"SchCurr1", &SchCurr1},
        {"EmpMast", &EmpMast},
        {"tbtEmpMastLkp", &tbtEmpMastLkp},
        {"tblVynErrorMsglog", &tblVynErrorMsglog},
        {"tblCellPhnMsgLog", &tblCellPhnMsgLog},
        {"tblVynAuthTelNo", &tblVynAuthTelNo},
        {"tblVynSendToTelNo", &tblVynSendToTelNo},
        {"tblClnMast", &tblClnMast},
        {"tblSiteMast", &tblSiteMast},
        {"tblPstMast", &tblPstMast},
        {"tbtEmpEmail", &tbtEmpEmail},
        {"tbtTimeZoneMaster", &tbtTimeZoneMaster},
        {"tbtCityMaster", &tbtCityMaster},
        {"EmpPhone", &EmpPhone},
        {"tbtSiteEmail", &tbtSiteEmail},
    };
    for (const Slot& slot : components) {
        const QString name = QString::fromLatin1(slot.name);
        const database::TableComponentDef* def = database::findTableComponent(name);
        Q_ASSERT(def);
        auto* table = new tb::Table(def->databaseName, def->tableName, this);
        table->setObjectName(name);
        table->setReadOnly(def->readOnly);
        table->setIndexName(def->indexName);
        *slot.table = table;
    }

    // The hooks are installed once all tables exist; each runs before its table posts a record.
    VynEmpL->setBeforePost([this](tb::Table& t) { VynEmpLBeforePost(t); });
    tblCellPhnMsgLog->setBeforePost([this](tb::Table& t) { tblCellPhnMsgLogBeforePost(t); });
    tblVynErrorMsglog->setBeforePost([this](tb::Table& t) { tblVynErrorMsglogBeforePost(t); });
}

// ---- before-post handlers -----------------------------------------------------------------

void TVynDb_Dm::stampRecord(tb::Table& table, const QString& dateField)
{
    // Fills ChangedBy, the table's own date field and ChangedTime through UpdateRecUserDateTime,
    // looking each field up by name on every post.
    UpdateRecUserDateTime(table.fieldByName(QStringLiteral("ChangedBy")), table.fieldByName(dateField),
                          table.fieldByName(QStringLiteral("ChangedTime")));
}

// Each of these tables names its change-date field differently.
void TVynDb_Dm::VynEmpLBeforePost(tb::Table& DataSet)
{
    stampRecord(DataSet, QStringLiteral("ChangedDt"));
}

void TVynDb_Dm::tblCellPhnMsgLogBeforePost(tb::Table& DataSet)
{
    stampRecord(DataSet, QStringLiteral("ChangedDate"));
}

void TVynDb_Dm::tblVynErrorMsglogBeforePost(tb::Table& DataSet)
{
    stampRecord(DataSet, QStringLiteral("ChangedDaTe"));
}

// ---- databases ----------------------------------------------------------------------------

void TVynDb_Dm::clearLastUsed()
{
    // A zero stamp marks a table as not in use.
    SchCurrLastUsed = 0.0;
    schcurr1LastUsed = 0.0;
    VynMastLastUsed = 0.0;
    EmpMastLastUsed = 0.0;
    VynMstLLastUsed = 0.0;
    VynEmpLLastUsed = 0.0;
}

// Both databases are disconnected and the session closed before the folders change, then the
// session is reopened and each database connected. In not-integrated mode the host database is
// disconnected but given no folder and not connected. The host connects first, and its failure
// returns before the local database is tried.
bool TVynDb_Dm::OpenDatabases()
{
    clearLastUsed();
    if (!GlbNotIntegratedWithNUVMode)
        DisplayCurrentActivity(QStringLiteral("Connecting to NUV Database"));

    VYN->disconnect();
    NUV->disconnect();
    tb::session().close();

    if (!GlbNotIntegratedWithNUVMode)
        NUV->setFolder(NUVDataDir);
    VYN->setFolder(GlbLocalDataDir);
    tb::session().open();

    if (!GlbNotIntegratedWithNUVMode) {
        try {
            NUV->connect();
        } catch (const tb::Error& e) {
            LogFailMsg(QStringLiteral("Exception Error in OpenDatabases (NUV Connect) : ") + e.message());
            DoCriticalError(_zS(QStringLiteral("Unable to open NUV database at location")) + QStringLiteral(" :")
                            + NUVDataDir);
            return false;
        }
    }

    DisplayCurrentActivity(QStringLiteral("Connecting to VYN Local Database"));
    try {
        VYN->connect();
        return true;
    } catch (const tb::Error& e) {
        LogFailMsg(QStringLiteral("Exception Error in OpenDatabases (VYN Connect): ") + e.message());
        DoCriticalError(_zS(QStringLiteral("Unable to open VYN database at location")) + QStringLiteral(" :")
                        + GlbLocalDataDir);
        return false;
    }
}

// The local employee list is opened only when the local master opened, so a failure reports only
// the first problem.
bool TVynDb_Dm::OpenLocalDBTables()
{
    bool result = OpenVynMstL();
    if (result)
        result = OpenVynEmpL();
    return result;
}

// An open table is kept with its stamp. Otherwise the table is closed and its stamp zeroed before
// the checks, so a failure leaves the stamp at 0. For a missing file, missingLog is logged when
// given, and missingCritical is raised when given, else criticalError. A failed open logs
// failurePrefix plus the error and raises criticalError. Only success stamps now.
bool TVynDb_Dm::openCheckedTable(const CheckedTable& checked)
{
    if (checked.table->active())
        return true;

    checked.table->close();
    *checked.lastUsed = 0.0;

    if (!paths::fileExists(checked.fileName)) {
        if (!checked.missingLog.isEmpty())
            LogFailMsg(checked.missingLog);
        DoCriticalError(checked.missingCritical.isEmpty() ? checked.criticalError : checked.missingCritical);
        return false;
    }

    try {
        checked.table->open();
    } catch (const tb::Error& e) {
        LogFailMsg(checked.failurePrefix + e.message());
        DoCriticalError(checked.criticalError);
        return false;
    }
    *checked.lastUsed = Now();
    return true;
}

// Of the four files opened this way, only this one has its own texts for a missing file; the
// others raise criticalError for it.
bool TVynDb_Dm::OpenVynMast()
{
    const QString file = fileIn(NUVDataDir, QStringLiteral("VynMast.dat"));
    return openCheckedTable({
        .table = VynMast,
        .lastUsed = &VynMastLastUsed,
        .fileName = file,
        .failurePrefix = QStringLiteral("Exception Error in OpenVynMast : "),
        .criticalError =
            _zS(QStringLiteral("Unable to open Vyn Master file at location")) + QStringLiteral(" :\r\n") + file,
        .missingLog = QStringLiteral("VYN Mast File not found: \r\n") + file,
        .missingCritical = _zS(QStringLiteral("File does not exists: Unable to open Vyn Master file at location"))
                           + QStringLiteral(" :") + file,
    });
}

bool TVynDb_Dm::OpenEmpMast()
{
    const QString file = fileIn(NUVDataDir, QStringLiteral("EmpMast.dat"));
    return openCheckedTable({
        .table = EmpMast,
        .lastUsed = &EmpMastLastUsed,
        .fileName = file,
        .failurePrefix = QStringLiteral("Exception Error in OpenEmpMast : "),
        .criticalError =
            _zS(QStringLiteral("Unable to open Employee Master file at location")) + QStringLiteral("\r\n :") + file,
    });
}

bool TVynDb_Dm::OpenVynMstL()
{
    const QString file = fileIn(GlbLocalDataDir, QStringLiteral("VynMstL.dat"));
    return openCheckedTable({
        .table = VynMstL,
        .lastUsed = &VynMstLLastUsed,
        .fileName = file,
        .failurePrefix = QStringLiteral("Exception Error in OpenVynMstL : "),
        .criticalError =
            _zS(QStringLiteral("Unable to open Local Vyn Master file at location")) + QStringLiteral(" :\r\n") + file,
    });
}

bool TVynDb_Dm::OpenVynEmpL()
{
    const QString file = fileIn(GlbLocalDataDir, QStringLiteral("VynEmpL.dat"));
    return openCheckedTable({
        .table = VynEmpL,
        .lastUsed = &VynEmpLLastUsed,
        .fileName = file,
        .failurePrefix = QStringLiteral("Exception Error in OpenVYNEmpL : "),
        .criticalError =
            _zS(QStringLiteral("Unable to open Local Vyn Employee file at location")) + QStringLiteral(" :\r\n") + file,
    });
}

// An open table is reused only when it already names this file (compared with UTrimEq); otherwise
// it is switched to the file and its stamp zeroed. Unlike openCheckedTable, no critical error is
// raised: a missing file is logged with the current record's description, a failed open is logged,
// and both return false.
bool TVynDb_Dm::OpenSchCurr(tb::Table* iTable, const QString& FullFileName, TDateTime& iTableLastUsed)
{
    if (UTrimEq(iTable->tableName(), FullFileName) && iTable->active())
        return true;

    iTable->close();
    iTable->setTableName(FullFileName);
    iTableLastUsed = 0.0;

    if (!paths::fileExists(paths::fromWindows(FullFileName))) {
        LogFailMsg(QStringLiteral("Schedule File not found: \r\n") + FullFileName + QStringLiteral("\r\n")
                   + GetCurrVynRecDesc());
        return false;
    }

    try {
        iTable->open();
    } catch (const tb::Error& e) {
        LogFailMsg(QStringLiteral("Exception Error in OpenSchCurr : ") + e.message());
        return false;
    }
    iTableLastUsed = Now();
    return true;
}

// True only when the table was closed here; an already closed table gets its stamp zeroed and
// false. With MinsLimit 1500 the limit is 90,000,000 ms: a table last used 1499 minutes ago stays
// open, one used 1500 minutes ago closes. An open table whose stamp is 0 counts as idle for the
// whole time line and closes.
bool TVynDb_Dm::CloseTableIfNotBeingUsed(tb::Table* iTable, TDateTime& iTableLastUsed, quint16 MinsLimit)
{
    if (!iTable->active()) {
        iTableLastUsed = 0.0;
        return false;
    }
    // On the millisecond time line, so that exactly MinsLimit minutes count as reached.
    const qint64 age = datetime::toMilliseconds(Now()) - datetime::toMilliseconds(iTableLastUsed);
    if (age >= qint64(MinsLimit) * 60000) {
        iTable->close();
        iTableLastUsed = 0.0;
        return true;
    }
    return false;
}

// Runs at most once per 1500 minutes, measured from LastTimeClosedTables, which is restamped
// before the work. Only the two schedule tables are considered, and ActivityCleared clears the
// shown activity on every exit.
void TVynDb_Dm::CloseUnusedNonLocalTablesActivity()
{
    constexpr quint16 idleMinutes = 1500;
    if (!DiffInMinsGE(LastTimeClosedTables, Now(), idleMinutes))
        return;

    LastTimeClosedTables = Now();
    const ActivityCleared clearActivity(*this);
    DisplayCurrentActivity(QStringLiteral("Closing Unused Databases"));

    // When both schedule tables name the same file, only the first is measured and closed.
    if (CloseTableIfNotBeingUsed(SchCurr, SchCurrLastUsed, idleMinutes))
        DisplayStatusAndLog(QStringLiteral("Current Schedule: ") + SchCurr->tableName() + QStringLiteral(" Closed"));
    // The second schedule table is measured by its own stamp: measured by the first one's, it
    // would be closed whenever the first was, however recently it had been opened.
    if (!UTrimEq(SchCurr1->tableName(), SchCurr->tableName())
        && CloseTableIfNotBeingUsed(SchCurr1, schcurr1LastUsed, idleMinutes))
        DisplayStatusAndLog(QStringLiteral("Current Schedule: ") + SchCurr1->tableName() + QStringLiteral(" Closed"));
}

// The application's data sets close first, then this module's. The stamps are zeroed, and the
// session is closed only when it is active.
void TVynDb_Dm::CloseAllOpenDBTable()
{
    CloseApplicationDataSet();
    // A module that the application does not own is reached here too.
    CloseAllCompDataSet(this);
    clearLastUsed();
    if (tb::session().active())
        tb::session().close();
}
