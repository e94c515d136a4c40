#pragma once

#include "common/datetime.h"
#include "database/general_msg.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

class TuVynCallType;
class TuVynProcessResult;
class TzEmpoyeeShifts;
class TzTimeZoneCalc;

namespace tb {
class Database;
class Table;
} // namespace tb

// The shared data module: the one place where the programs reach the host product's tables
// (database "NUV", the host folder) and the suite's local tables (database "VYN", the local
// data folder). It owns the table components, the code lists and the shift list of the
// call-in engine and the time-zone calculator, and reports everything through OnGeneralMsg.
//
// A program creates one module (with the application object as its parent, so that closing
// the application's datasets reaches its tables) and keeps it until it ends. Everything runs
// on the user-interface thread; the sink runs inside the reporting call.
//
// The fields below are those of the module's call-in engine and its callers; they are plain
// public members because the engine's routines and the hosting window read and set them.
class TVynDb_Dm : public QObject {
    Q_OBJECT
public:
    explicit TVynDb_Dm(QObject* parent = nullptr);
    ~TVynDb_Dm() override;

    // ---- the general-message event ---------------------------------------------------------
    TGeneralMsgEvent OnGeneralMsg() const { return FGeneralMsg; }
    void setOnGeneralMsg(TGeneralMsgEvent handler) { FGeneralMsg = std::move(handler); }

    // Passes the text unchanged to the bound sink; dropped silently when none is bound.
    void DoGeneralMsgEvent(TGeneralMsgTypes AGMSgType, const QString& AMsg);
    void DisplayCurrentActivity(const QString& Msg);
    void DisplayActivityTime(const QString& Msg);
    void DisplayStatus(const QString& S);
    void DisplayStatusAndLog(const QString& S);
    void DoCriticalError(const QString& S);
    void LogMsg(const QString& LogStr);
    void LogMsgWithDesc(const QString& LogStr);
    void LogFailMsgWithDesc(const QString& LogStr);
    void LogFailMsg(const QString& LogStr);

    // The call-in in hand's employee as the status line, then pending events are handled.
    void DisplayCurrentEmployee();
    // Handles pending events (a stop request among them), then answers Aborted.
    bool AbortOperation();
    // One line describing the call-in in hand, for log lines.
    QString GetCurrVynRecDesc() const;
    QString GetProcessResultDesc(qint16 AAutoProcessResult) const;

    // ---- lookups (each opens its table when closed) ----------------------------------------
    QString GetClientName(qint32 AClnID);                // "Unknow" when not found
    QString GetSiteName(qint32 ASiteID);                 // "Unknow" when not found
    QString GetPostName(qint32 ASiteID, qint32 APostNo); // "Unknow" when not found
    QString GetSiteEmail(qint32 FsitId);                 // "Unknow" when not found
    // The employee's first non-blank mobile number in SortOrder order; empty when none.
    QString GetEmpMobileNumber(qint32 EmpId);

    // ---- before-post handlers: each stamps the row in hand with the user, date and time on
    // its table's own change fields (the date field is ChangedDt, ChangedDate, ChangedDaTe) ----
    void VynEmpLBeforePost(tb::Table& DataSet);
    void tblCellPhnMsgLogBeforePost(tb::Table& DataSet);
    void tblVynErrorMsglogBeforePost(tb::Table& DataSet);

    // ---- databases and tables --------------------------------------------------------------
    // Connects "NUV" (unless not integrated with the host) and "VYN"; false after a critical
    // error.
    bool OpenDatabases();
    // VynMstL, and only when that opened, VynEmpL.
    bool OpenLocalDBTables();
    // Each opens its table unless it is open already; a missing file or a table error is a
    // critical error and gives false.
    bool OpenVynMast();
    bool OpenEmpMast();
    bool OpenVynMstL();
    bool OpenVynEmpL();
    // Points a schedule table at a week file and opens it; true at once when it is open on
    // that file already. A missing file or a table error is logged and gives false.
    bool OpenSchCurr(tb::Table* iTable, const QString& FullFileName, TDateTime& iTableLastUsed);
    // Closes an open table last opened at least MinsLimit minutes ago; true when it closed it.
    bool CloseTableIfNotBeingUsed(tb::Table* iTable, TDateTime& iTableLastUsed, quint16 MinsLimit);
    // At most once every 1500 minutes: closes the schedule tables left unused that long.
    void CloseUnusedNonLocalTablesActivity();
    // Closes every table of the program and the database session.
    void CloseAllOpenDBTable();

    // ---- the local employee file following the host's employee file ------------------------
    // At most every 15 minutes (at once when forced, or on the first call after
    // InzActivityVars when the local file is empty): opens both employee tables, merges them
    // and closes them again. Errors of the merge reach the caller after the closing.
    void SynchronizeEmpFilesMainline(bool ForceSynchronizeEmpFiles);
    // The merge in employee-id order over the two open tables: host rows the local table
    // lacks are inserted, differing names or passwords updated, local rows the host lacks
    // deleted; local rows beyond the host's greatest id stay. Stops at a failed write.
    void SynchronizeEmpFiles();
    // "U" edits the local row in hand from the host row, "I" inserts one, "D" deletes it.
    // False after a reported failure (the pending change is cancelled).
    bool UpdateVynEmpL(const QString& Action);
    void CopyEmpMastFieldsTOVynEmpL();
    bool IsVynEmpLEmpty();

    // ---- company settings of the host folder -----------------------------------------------
    // Reads the host folder's nuvsys.ini; false, after a critical error, when the settings do
    // not allow a run. Creates the time-zone calculator and initialises the schedule routines.
    bool ReadInCompanyIniVars();
    // End-of-day time, the shift list's tolerances, the read counters, then InzActivityVars.
    void InzVars();
    // The periodic table closing and employee file synchronisation start a full period later.
    void InzActivityVars();

    // ---- databases -------------------------------------------------------------------------
    std::unique_ptr<tb::Database> VYN; // local folder (GlbLocalDataDir)
    std::unique_ptr<tb::Database> NUV; // host folder (NUVDataDir)

    // ---- table components (children of the module, named by their component names) --------
    tb::Table* VynEmpL = nullptr;
    tb::Table* VynMstL = nullptr;
    tb::Table* VynMast = nullptr;
    tb::Table* SchCurr = nullptr;
    tb::Table* SchCurr1 = nullptr;
    tb::Table* EmpMast = nullptr;
    tb::Table* tbtEmpMastLkp = nullptr;
    tb::Table* tblVynErrorMsglog = nullptr;
    tb::Table* tblCellPhnMsgLog = nullptr;
    tb::Table* tblVynAuthTelNo = nullptr;
    tb::Table* tblVynSendToTelNo = nullptr;
    tb::Table* tblClnMast = nullptr;
    tb::Table* tblSiteMast = nullptr;
    tb::Table* tblPstMast = nullptr;
    tb::Table* tbtEmpEmail = nullptr;
    tb::Table* tbtTimeZoneMaster = nullptr;
    tb::Table* tbtCityMaster = nullptr;
    tb::Table* EmpPhone = nullptr;
    tb::Table* tbtSiteEmail = nullptr;

    // ---- when each table was last opened here; 0.0 while closed ----------------------------
    TDateTime SchCurrLastUsed = 0.0;
    TDateTime schcurr1LastUsed = 0.0;
    TDateTime VynMastLastUsed = 0.0;
    TDateTime EmpMastLastUsed = 0.0;
    TDateTime VynMstLLastUsed = 0.0;
    TDateTime VynEmpLLastUsed = 0.0;
    TDateTime LastTimeClosedTables = 0.0;
    TDateTime LastTimeSyncEmpFiles = 0.0;

    // ---- the call-in record in hand ---------------------------------------------------------
    QString CurrProcessedType;
    QString CurrStatus;
    qint32 CurrEmpId = 0;
    QString CurrEmpFirstName;
    QString CurrEmpLastName;
    TDateTime CurrLocalCallInDate = 0.0;
    TDateTime CurrLocalCallInTime = 0.0;
    TDateTime CurrActualCallInDate = 0.0;
    TDateTime CurrActualCallInTime = 0.0;
    qint16 CurrCallType = 0;
    qint32 CurrVynId = 0;
    qint32 CurrClnId = 0;
    qint32 CurrSitID = 0;
    qint32 CurrPstID = 0;
    QString CurrSiteCode;
    qint16 CurrPostNo = 0;
    qint32 CurrSchId = 0;
    TDateTime CurrSchDate = 0.0;
    qint32 CurrTznId = 0;
    qint32 CurrBrnId = 0;
    TDateTime CurrStartDateTime = 0.0;
    TDateTime CurrEndDateTime = 0.0;
    qint16 CurrAutoProcessResult = 0;
    qint16 CurrTznMatchLevel = 0;
    QString CurrCallerId;
    bool CurrCallerIdIsAuth = false;
    qint16 CurrDos = 0;
    TDateTime CurrSchDt = 0.0;
    qint16 CurrDos1 = 0;
    TDateTime CurrSchDt1 = 0.0;

    // ---- company settings of the host folder (ReadInCompanyIniVars) ------------------------
    QString NUVDataDir;                      // the host folder, as MAVO.INI gives it
    quint16 Pvar_SchStartDow1 = 0;           // [SCHEDULE] StartDayOfWeek
    bool Pvar_VYNEnabled1 = false;           // [VynlineSystem] Enabled
    bool Pvar_TimeZonesEnabled1 = false;     // [TimeZones] Enabled
    qint32 Pvar_DispatchTimeZone1 = 0;       // [TimeZones] DispatchTimeZone
    qint32 Pvar_DaylightSavingRegion1 = 0;   // [TimeZones] DaylightSavingRegion
    bool Pvar_BranchesEnabled1 = false;      // [Branches] Enabled
    bool PVar_TimeInclusiveHrsCalc1 = false; // [SCHEDULE] TimeInclusiveHrsCalc
    // The text-message gateway account. Only ever handed to the gateway: never logged or shown.
    QString Pvar_SID;
    QString Pvar_Token;
    QString Pvar_AuthTelNo;

    std::unique_ptr<TzTimeZoneCalc> TimeZoneCalc1; // made by ReadInCompanyIniVars
    std::unique_ptr<TuVynCallType> uVynCallType;
    std::unique_ptr<TuVynProcessResult> uVynProcessResult;

    QString SchCurrFullFileName;
    QString SchCurr1FullFileName;
    bool AtSchStartOfWeek = false;
    bool AtSchEndOfWeek = false;
    TDateTime EndOfDayTime = 0.0;
    bool CheckOnceIfVynEmpLEmpty = false;
    std::unique_ptr<TzEmpoyeeShifts> EmpoyeeShifts;
    bool VynMastRecWritten = false;

    qint32 ReadTimesCounter = 0;
    qint32 ReadFailTimesCounter = 0;
    qint32 ReadSuccTimesCounter = 0;
    bool Aborted = false; // set by the host when the run is to stop

private:
    // The four tables whose file is checked by name before they are opened.
    struct CheckedTable {
        tb::Table* table;
        TDateTime* lastUsed;
        QString fileName;             // full name of the file checked
        QString failurePrefix;        // logged before a table error's message
        QString criticalError;        // raised on a table error
        QString missingLog = {};      // logged when the file is missing (empty: nothing)
        QString missingCritical = {}; // raised when the file is missing (empty: criticalError)
    };
    bool openCheckedTable(const CheckedTable& checked);
    void clearLastUsed(); // the stamps of the tables opened by need
    void createTableComponents();
    static void stampRecord(tb::Table& table, const QString& dateField);
    // Opens a lookup table when closed and puts it on the index it was designed with.
    void prepareLookup(tb::Table* table, int indexNumber);
    QString lookupName(tb::Table* table, int indexNumber, const QVariantList& key, const QString& field);

    TGeneralMsgEvent FGeneralMsg;
};

// The program's data module; set by the first module created, cleared when it goes.
extern TVynDb_Dm* VynDb_Dm;

// Clears the module's activity line when it goes, whatever way the routine that set it ends
// (a failure to clear it is dropped: the routine's own outcome is what counts).
class ActivityCleared {
public:
    explicit ActivityCleared(TVynDb_Dm& module) : m_module(module) {}
    ~ActivityCleared();
    ActivityCleared(const ActivityCleared&) = delete;
    ActivityCleared& operator=(const ActivityCleared&) = delete;

private:
    TVynDb_Dm& m_module;
};
