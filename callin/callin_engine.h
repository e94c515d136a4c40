#pragma once

#include "callin/sms_gateway.h"
#include "callin/write_journal.h"
#include "common/datetime.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class TVynDb_Dm;

namespace net {
class Session;
}

namespace tb {
class Table;
}

namespace callin {

class Engine;
class FolderLock;

// The steps of a call-in that look at the week schedule: the best guess of the schedule time
// zone, loading the employee's shifts around the call, and matching the call to one of them
// (with the schedule update that may follow). Each works on the module's current call-in and
// records its outcome in CurrAutoProcessResult and the other Curr... fields.
class ShiftMatcher {
public:
    virtual ~ShiftMatcher();
    // True when the call time at the site is known (CurrActualCallIn..., CurrTznMatchLevel).
    virtual bool BestGuessTimeZoneCalc(Engine& engine) = 0;
    // True when shifts were loaded for the call.
    virtual bool FindSchRecAndLoadShift(Engine& engine, bool IsCheckIn) = 0;
    // True when the call matched a shift; AutoHandled tells whether the rules handled it
    // without a dispatcher. A locked schedule row is a tb::Error that ends the pass.
    virtual bool CheckEarlyLateAndUpdateSch(Engine& engine, bool IsCheckIn, bool& AutoHandled) = 0;
};

// The engine's own steps over the host's week schedule files (the default).
class WeekScheduleMatcher : public ShiftMatcher {
public:
    bool BestGuessTimeZoneCalc(Engine& engine) override;
    bool FindSchRecAndLoadShift(Engine& engine, bool IsCheckIn) override;
    bool CheckEarlyLateAndUpdateSch(Engine& engine, bool IsCheckIn, bool& AutoHandled) override;
};

// What a matched call does to its schedule row (see MarkScheduleAsChecked).
struct ScheduleUpdateFlags {
    bool UpdatePay = false;  // move the start (end) to the call time and recompute the hours
    bool UpdateRnd = false;  // round the call time first
    bool UpdateTime = false; // keep the moved time (else only the recomputed hours stay)
    bool UpdateBill = false; // billing hours follow pay hours
    bool operator==(const ScheduleUpdateFlags&) const = default;
};

// Whoever a text goes to, as its log rows record it.
struct TextRecipient {
    QString type; // "P", "S", "C", "D"; empty for an employee's own text
    qint32 vynId = 0;
    QString name;
    qint32 empId = 0;
    QString lastName;
    QString firstName;
    QString telNo; // the number the text was sent to
};

// The call a text is about, as its log rows record it (nothing for the missed call-in scan).
struct TextCallData {
    qint32 callType = 0;
    QString callerId;
};

// The call-in engine of the data module: the processing pass that turns the local call-in
// rows into host call-in records, and the text messages about call-ins. It works on the
// module's tables and current call-in (the Curr... fields) and reports everything through the
// module's general-message event. One engine per module; single-threaded.
//
// What the pass promises, whatever happens to the program or the files: a call-in is written
// to the host at most once, and its local row is deleted only after its host row exists. It
// rests on three things.
// - The order of the steps for each call-in, and what is on disk at each: a write-journal entry
//   (write_journal.h), then the host row, then the local deletion, then the entry's removal. A
//   call-in met again with an entry (the program died, or the deletion failed) is looked for on
//   the host first; when its host row is there, only the local row is deleted. The host and
//   local tables are two files, and a commit (WAL, synchronous=NORMAL) survives a stop of the
//   program but not always a power cut or a crash of the system, which may keep a later commit
//   of one file and lose an earlier one of the other. So each call-in costs two disk syncs, in
//   this order, and no more:
//   1. the journal entry, before the host row is written: whatever stops the program after
//      the host write, the next pass knows to look for the host row (never written twice);
//   2. the host file, after the host row is committed and before the local row is deleted
//      (tb::Table::makeDurable): the local deletion never outlives the host row (never lost).
//      A host row found through the journal is made durable the same way before its local row
//      goes, since the program that wrote it may have stopped before its sync.
//   The local deletion and the entry's removal are not synced: lost, they leave a local row
//   whose durable host row the entry finds, and an entry that fits no other call-in.
// - An entry is trusted only for the call-in it was written for: the local row must still hold
//   the entry's employee, local call time, call type, caller id and arrival stamp (local keys are
//   given out again once the highest row is gone), and the host row must carry the entry's
//   write stamp and handler id besides the call-in's values (two identical call-ins are two
//   call-ins). An entry that does not fit is dropped with one log line and the call-in is
//   processed as new. A damaged journal never reads as empty: a bad line is left out with a log
//   line and the lines after it are read, and a journal that cannot be read at all (a link or
//   anything but a plain file in its place included) stops the pass, with one log line, before
//   anything is written.
// - A line left out may have been the entry of a call-in already on the host. From then on,
//   until every call-in waiting when the damage was seen is settled (a record the journal keeps,
//   so that a program stopped meanwhile leaves it to the next), each of those call-ins is looked
//   for on the host before it is written, by what its local row holds: a host row counts as its
//   own when it carries the row's employee, local call time, call type, caller id and the fields
//   copied unchanged, was written after the row arrived (its write stamp is not before the row's
//   ActivityDate + ActivityTime) and before the damage was seen (its key is at most the host's
//   highest then), and is no other call-in's: neither named by another entry nor claimed for
//   another call-in (the journal keeps each host row found or written for a call-in while the
//   record stands). A call-in found so gets an entry naming that row and goes as any call-in
//   found through its entry.
// - One pass or missed call-in scan at a time over a local folder, across processes
//   (folder_lock.h): a program that finds another one at work there, or a link in place of the
//   lock file, skips its turn with one log line and never touches a row the other one has in hand.
class Engine {
public:
    explicit Engine(TVynDb_Dm& module);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    TVynDb_Dm& module() const { return m_dm; }

    // ---- the processing pass ----------------------------------------------------------------
    // Takes the waiting local call-ins (state "C") oldest first, writes each to the host's
    // VynlineMaster and deletes it locally. A call made while a pass runs (from an event
    // handled inside it) returns at once.
    void AutoUpdateNuvFromLocalVynDb();
    // Universal time to the dispatch zone; false (result 14 or 13) when not possible.
    bool UTCTimeToLocalTime(TDateTime cIndate, TDateTime cInTime, TDateTime& resultDate, TDateTime& ResultTime);
    // Whether the host's employee file has the employee.
    bool FindEmpExist(qint32 EmpID);

    // ---- text messages ---------------------------------------------------------------------
    // The missed check-in or check-out texts for the current row of the module's SchCurr1.
    void SendMessageNoCalledin(bool IsCheckin);
    bool SendMessageNoCalledinToEmp(bool IsCheckin, const QString& MobileNo);
    bool SendMessageNoCalledinToAdmin(bool IsCheckin, const QString& MobileNo);
    // The text to the first level (post, site, client, default) that has an active recipient.
    bool SendMessageByVynSendTable(const QString& Msg, qint32 PstId, qint32 ClnId, qint32 SitId);
    // To every active recipient of the current range of tblVynSendToTelNo.
    bool SendMessageRtn(const QString& Msg);
    // Authorised caller numbers of the current call-in's post, site and client.
    bool IsAuthNumber(const QString& ATelNo);
    bool IsAuthNumberRtn(const QString& ATelNo);
    bool SendMessageNotAuthNum();
    // Only for the results Early On, Late On, Early Off and Late Off.
    bool SendMessageEarlyLate();
    // Through the gateway; SendSmsResultStr says why it was not sent.
    bool SendSMS(const QString& ToTelNo, const QString& SendMsg, QString& SendSmsResultStr);
    // Records a text to the current row of tblVynSendToTelNo about the current call-in.
    void SetSMSResultToTable(const QString& SendSmsResultStr, bool SendSuccess);
    // "555-123-4567" gives "+15551234567", "+0044 20" gives "+44 20".
    static QString TransformValidNo(const QString& ATelNo);

    // The texts, as sent.
    QString NoCalledinEmpText(bool IsCheckin);
    QString NoCalledinAdminText(bool IsCheckin, const QString& MobileNo);
    QString NotAuthNumText();
    QString EarlyLateText();

    // ---- the schedule week of a date -------------------------------------------------------
    // Sets CurrDos, CurrSchDt, the neighbouring week (CurrDos1, CurrSchDt1, AtSchStartOfWeek,
    // AtSchEndOfWeek) and the two week file names of the module. Days of schedule run 1..7
    // from the company's week start day.
    void GetSchVarsBasedOnDate(TDateTime ADate);
    qint16 TDateTimeToDOS(TDateTime ADate);
    // A day of the week outside 1..7 is a critical error and counts as 1.
    qint16 DOWtoDOS(qint16 ADow);
    // "20180702.SCH" for the week starting on 2 July 2018.
    static QString TDateTimeToSchDir(TDateTime ASchDate);
    // <host folder>/<week folder>/SchCurr.Dat
    QString TDateTimeToSchFullFileName(TDateTime ASchDate) const;

    // ---- time zone and shift matching of the current call-in --------------------------------
    // The employee's schedule time zone and the call time at the site, from the schedule rows
    // nearest the call day (match levels 2, 4, 3, 7; 6 with time zones off).
    bool BestGuessTimeZoneCalc();
    // Whether the employee has a row on day ADos of the week table; when so, AConverted tells
    // whether the call time could be converted into that row's zone.
    bool FindEmpInSch(tb::Table& ASchTable, qint16 ADos, bool& AConverted);
    bool LocalToActualDateTime();
    // The employee's shifts of the day before, the day and the day after the site's call date.
    bool FindSchRecAndLoadShift(bool IsCheckIn);
    void LoadShiftsInEmpoyeeShifts(tb::Table& ASchTable, qint16 ADos, bool IsAltSch);
    // The same for the days firstDos..lastDos of one week file, in day order.
    void loadShiftDays(tb::Table& ASchTable, qint16 firstDos, qint16 lastDos, bool IsAltSch);
    // Matches the call to a loaded shift and applies the company's rules; ReturnResult: the
    // call-in was handled without a dispatcher.
    bool CheckEarlyLateAndUpdateSch(bool IsCheckIn, bool& ReturnResult);
    bool GetMatchedSchVar(tb::Table& ASchTable);
    // The update flags the rules give for a matched result (15..20) and the call time; false
    // when the rule of the result is off or the result is no match.
    bool RuleForMatch(qint16 AResult, TDateTime ACallDateTime, ScheduleUpdateFlags& AFlags) const;

    // ---- the schedule row of a matched call -------------------------------------------------
    // Marks the matched row (ASchTable stands on it) checked in or out and, with UpdatePay,
    // moves its start or end to the call time and recomputes its hours. True when the row was
    // posted; a refusal sets the process result (25..28, 30) and leaves the row as it was. A
    // locked row (status 84) passes on as tb::Error; any other failure gives 29.
    bool MarkScheduleAsChecked(tb::Table& ASchTable, bool IsCheckIn, TDateTime CallinDateTime,
                               const ScheduleUpdateFlags& AFlags);
    // The point a whole number of rounding steps from SchDateTime nearest to NewDateTime (half a
    // step rounds towards SchDateTime; seconds are ignored); always whole minutes.
    bool RoundUpdatedTime(TDateTime& NewDateTime, bool IsCheckIn, TDateTime SchDateTime);
    static int GetTitanExceptionErrorNo(const std::exception& e);
    static bool IsExceptionAllowableTitanError(const std::exception& e);

    // ---- the missed call-in scan ------------------------------------------------------------
    // Reports, once each, the shifts of the current week whose start (end) passed more than the
    // grace time ago without a check-in (check-out). A call made while a scan or a pass runs
    // returns at once.
    void CheckSchForNoCallIn();
    // The client, site and post monitoring codes of SchCurr1's current row allow the text.
    bool NeedToCheckCallin(bool IsCheckin);
    // AFolder: the week folder with its trailing separator. The loads are true when nothing
    // usable is stored (ADateTime 0); the saves false when the file could not be written.
    bool LoadFromIniLastCheckedNotCheckedinDateTime(const QString& AFolder, TDateTime& ADateTime);
    bool LoadFromIniLastCheckedNotCheckedoutDateTime(const QString& AFolder, TDateTime& ADateTime);
    bool SaveToIniLastCheckedNotCheckedinDateTime(const QString& AFolder, TDateTime ADateTime);
    bool SaveToIniLastCheckedNotCheckedoutDateTime(const QString& AFolder, TDateTime ADateTime);

    // ---- set-up ----------------------------------------------------------------------------
    void setMatcher(std::unique_ptr<ShiftMatcher> matcher);
    ShiftMatcher& matcher() const { return *m_matcher; }
    // The gateway's base address; unless set, MAVO.INI [Call Processing] SMSGatewayURL, else
    // the service's public address.
    void setGatewayBaseUrl(const QUrl& url) { m_gatewayBaseUrl = url; }
    QUrl gatewayBaseUrl() const;
    void setGatewayTimeoutMs(int ms) { m_gatewayTimeoutMs = ms; }

    // Points of the host write where a test may stop the program.
    enum class Step {
        HostRowPosted,   // the host row is committed but not yet made durable, the local row not yet deleted
        LocalRowDeleted, // the local row is deleted, its journal entry not yet removed
    };
    void setStepHook(std::function<void(Step)> hook) { m_stepHook = std::move(hook); }

    // The file that remembers a call-in while its host row is being written.
    QString journalFile() const;
    // The lock file a pass or a scan holds, beside the local call-in table.
    QString lockFile() const;

    // ---- the pass's own steps (public for the schedule steps and tests) ---------------------
    bool UpdateNuvWithCallInRecs();
    bool FindVynRecToAutoUpdate();
    bool MainActivity();
    bool WriteToVynMast(bool StatusOpen, bool ProcessTypeManual);

private:
    // A waiting call-in a journal damage record covers, as the local table holds it.
    struct CoveredCallIn {
        qint32 empId = 0;
        qint64 localCallMs = 0;
        qint32 callType = 0;
        qint64 arrivalMs = 0;
    };
    // A host row that may be a covered call-in's own.
    struct HostCallIn {
        qint64 vynId = 0;
        qint32 empId = 0;
        qint64 localCallMs = 0;
        qint32 callType = 0;
        QString callerId;
        qint64 stampMs = 0;
        QString handlerId;
        QVariantList copied; // the fields copied unchanged from the local row
    };

    bool processRow();
    // A call-in whose host row may already be written: true when it was handled here (its
    // host row found and the local row deleted, or the deletion failed again).
    bool resolveEarlierWrite(bool& rowDone);
    // The host row the entry names; 0 when the host has none.
    qint64 hostRowOf(const JournalEntry& entry);
    bool entryFitsLocalRow(const JournalEntry& entry) const;
    // While the journal holds a damage record covering the current call-in: looks for it on the
    // host by its values and, when found, handles it as found through an entry (rowDone).
    bool lookForCallInOnHost(bool& rowDone);
    bool coveredByJournalDamage() const;
    // The host row that is the current call-in's own by its values, as an entry naming it.
    std::optional<JournalEntry> hostCallInOfCurrentRow();
    // The host rows a covered call-in may have: read once per pass, newest first back to an hour
    // before the earliest covered call-in arrived.
    const QList<HostCallIn>& hostCallIns(const JournalDamage& damage);
    // Records the damage the last reading of the journal left; false when the bounds it needs
    // cannot be read (the pass writes nothing then).
    bool recordJournalDamage();
    // Reads which waiting call-ins the damage record covers; clears the record when none is
    // left (logged when it cannot be written).
    void settleJournalDamage();
    QList<CoveredCallIn> coveredCallIns(const JournalDamage& damage);
    // Takes the folder lock for a pass or a scan; false (with one log line) when the work
    // must not run now.
    bool lockFolder(FolderLock& lock, const QString& work);
    // Puts the host file's committed rows on disk; false (logged, the row kept) when that fails.
    bool makeHostRowDurable();
    // Deletes the current local row, then the journal entry of its host row `hostVynId`.
    bool deleteLocalRow(qint64 hostVynId);
    void writeHostRow(const QString& statusCode, const QString& processType, TDateTime stamp);
    qint32 localVynId();
    // Reads the journal, logs what it left out and tidies it; false (logged) when it cannot be
    // read, and the pass must then write nothing.
    bool readJournal();
    void forgetStaleJournalEntries();

    bool sendText(const QString& telNo, const QString& msg, QString& resultText);
    // The connection the engine's texts share to the gateway (and nothing else of them).
    net::Session& network();
    void recordText(const QString& resultText, bool success, const TextRecipient& recipient, const TextCallData& call);
    void logSendResult(bool success, const QString& telNo, const QString& msg, const QString& resultText,
                       bool closeWithDot);
    TextRecipient currentSendToRecipient();
    void prepareTable(tb::Table* table, int indexNumber);
    bool openWeekTable(tb::Table* table, const QString& fileName, TDateTime& lastUsed);
    void scanCheckIns(const QString& folder, TDateTime now, TDateTime weekStart);
    void scanCheckOuts(const QString& folder, TDateTime now, TDateTime weekStart);
    bool applyScheduleUpdate(tb::Table& row, bool IsCheckIn, TDateTime newDateTime, const ScheduleUpdateFlags& flags);

    TVynDb_Dm& m_dm;
    std::unique_ptr<ShiftMatcher> m_matcher;
    QUrl m_gatewayBaseUrl;
    int m_gatewayTimeoutMs = 30000;
    std::function<void(Step)> m_stepHook;
    std::unique_ptr<net::Session> m_network;
    WriteJournal m_journal;
    QList<CoveredCallIn> m_covered;                 // by the journal's damage record, as the pass began
    std::optional<QList<HostCallIn>> m_hostCallIns; // read for them in this pass
    bool m_passRunning = false;
    bool m_scanRunning = false;
    bool m_rowKept = false;                 // the row in hand stays local: the pass ends after it
    qint32 m_localCallType = 0;             // the row's CallType as stored
    qint64 m_localActivityMs = 0;           // the row's ActivityDate + ActivityTime
    QString m_rowLoadError;                 // why the row could not be loaded whole
    std::optional<TextCallData> m_textCall; // the call recorded with the texts being sent
};

// The caller's number as it may appear in a text or a log line: digits, "+", "-", blanks,
// brackets and dots only, at most 20 characters.
QString safeCallerNumber(const QString& number);
// Whether a normalised number can go to the gateway: "+" and 1 to 15 digits.
bool isDialableNumber(const QString& number);

} // namespace callin
