#include "callin/callin_engine.h"

#include "callin/folder_lock.h"
#include "common/checked_math.h"
#include "common/datasets.h"
#include "common/datetime.h"
#include "common/http_exchange.h"
#include "common/strings.h"
#include "common/translation.h"
#include "database/data_module.h"
#include "platform/error/error.h"
#include "platform/paths/paths.h"
#include "platform/tables/error.h"
#include "platform/tables/field.h"
#include "platform/tables/table.h"
#include "scheduling/time_zone_calc.h"
#include "settings/code_lists.h"
#include "settings/glb/call_processing.h"
#include "settings/glb/files.h"
#include "settings/glb/global.h"
#include "settings/settings_table.h"
#include "settings/startup.h"

#include <QDir>
#include <QScopedValueRollback>

#include <algorithm>
#include <limits>
#include <set>
#include <tuple>

namespace callin {

namespace {

const QString waitingState = QStringLiteral("C");
const QString writtenState = QStringLiteral("D");

// A stored date; an empty one reads as the zero date, so that writing it back keeps it empty.
TDateTime dateOf(tb::Table& table, const char* name)
{
    tb::Field& f = table.fieldByName(QString::fromLatin1(name));
    return f.isNull() ? ZeroDate() : f.asDateTime();
}

TDateTime timeOf(tb::Table& table, const char* name)
{
    return table.fieldByName(QString::fromLatin1(name)).asDateTime();
}

// A text as a text(size) field keeps it: cut to size, without trailing blanks.
QString asStoredText(const QString& text, int size)
{
    QString result = text.left(size);
    while (result.endsWith(QLatin1Char(' ')))
        result.chop(1);
    return result;
}

qint64 millisecondsOf(TDateTime date, TDateTime time)
{
    return datetime::toMilliseconds((IsZeroDate(date) ? 0.0 : date) + time);
}

// The write stamp of the host row the table stands on.
qint64 hostStampMs(tb::Table& host)
{
    return millisecondsOf(dateOf(host, "ActivityDate"), timeOf(host, "ActivityTime"));
}

// A text as the table's field stores it.
QString storedText(tb::Table& table, const char* name, const QString& text)
{
    return asStoredText(text, table.fieldByName(QString::fromLatin1(name)).size());
}

// The fields of the host row that are the local row's own, copied unchanged.
const char* const copiedFields[] = {
    "VYNCallHandlerID", "Comments",        "OriginalProcessType", "CompanyId",
    "CallInCodeId",     "MessageAttached", "MessageRead",         "MessageReadBy",
    "MessageReadDt",    "MessageReadTime", "AttachedMessageId",
};

} // namespace

// ---- the pass ---------------------------------------------------------------------------------

void Engine::AutoUpdateNuvFromLocalVynDb()
{
    // An event handled inside the pass (a stop request, a timer of the host) may ask for
    // another pass: the tables and the current call-in belong to the one running.
    if (m_passRunning || m_scanRunning)
        return;
    if (!m_dm.TimeZoneCalc1) {
        // Nothing can be converted or matched before the company settings are read.
        m_dm.LogFailMsg(QStringLiteral("Call-in processing needs the company settings: they were not read"));
        return;
    }
    const QScopedValueRollback<bool> running(m_passRunning, true);
    const ActivityCleared clearActivity(m_dm);
    try {
        UpdateNuvWithCallInRecs();
    } catch (const tb::Error& e) {
        m_dm.LogFailMsgWithDesc(QStringLiteral("Exception Error in AutoUpdateNuvFromLocalVynDb : ") + e.message());
    }
}

bool Engine::UpdateNuvWithCallInRecs()
{
    // Another program at work on this folder has rows in hand that this one must not touch.
    FolderLock lock;
    if (!lockFolder(lock, QStringLiteral("Call-in processing")))
        return true;
    if (!readJournal())
        return false;
    qint32 processed = 0;
    bool failed = false;

    while (FindVynRecToAutoUpdate()) {
        m_dm.ReadTimesCounter = checkedAdd(m_dm.ReadTimesCounter, 1);
        const QString started = QStringLiteral("Auto Schedule Update started, found new records...");
        m_dm.DisplayCurrentActivity(started);
        if (processed == 0)
            m_dm.LogMsg(started);
        m_dm.DisplayCurrentEmployee();
        processed = checkedAdd(processed, 1);

        const bool ok = processRow();
        failed = !ok;
        if (ok) {
            m_dm.ReadSuccTimesCounter = checkedAdd(m_dm.ReadSuccTimesCounter, 1);
            m_dm.LogMsgWithDesc(QStringLiteral("Sucessfully Processed"));
        } else {
            m_dm.ReadFailTimesCounter = checkedAdd(m_dm.ReadFailTimesCounter, 1);
        }
        const TDateTime now = Now();
        m_dm.DisplayActivityTime(FormatDateTime(datetime::formatSettings().shortDateFormat, now) + QLatin1Char(' ')
                                 + FormatDateTime(datetime::formatSettings().shortTimeFormat, now));

        // A row whose host write or local deletion failed is still first in line: taking it
        // again at once would fail again. It waits for the next pass.
        if (m_rowKept)
            break;
        if (m_dm.AbortOperation())
            break;
    }

    if (processed > 0) {
        if (failed)
            m_dm.DisplayStatusAndLog(_zS(QStringLiteral("Auto Schedules Updates ended due to error(s)"))
                                     + QString::number(processed) + QStringLiteral(" record(s) processed"));
        else
            m_dm.DisplayStatusAndLog(_zS(QStringLiteral("Auto Schedules Updates ended normally "))
                                     + QString::number(processed) + QStringLiteral(" record(s) processed"));
    }
    // The call-ins a damage record covers may all be settled now.
    if (m_journal.damageRecord())
        settleJournalDamage();
    return !failed;
}

bool Engine::processRow()
{
    m_rowKept = false;
    bool rowDone = false;
    bool ok = resolveEarlierWrite(rowDone);
    if (rowDone)
        return ok;
    if (coveredByJournalDamage()) {
        ok = lookForCallInOnHost(rowDone);
        if (rowDone)
            return ok;
    }
    return MainActivity();
}

bool Engine::FindVynRecToAutoUpdate()
{
    m_dm.DisplayCurrentActivity(QStringLiteral("Scanning For Call In Records to Update"));
    m_dm.CurrEmpId = 0;
    m_dm.CurrEmpFirstName.clear();
    m_dm.CurrEmpLastName.clear();
    m_dm.CurrLocalCallInDate = 0.0;
    m_dm.CurrLocalCallInTime = 0.0;
    m_dm.CurrActualCallInDate = 0.0;
    m_dm.CurrActualCallInTime = 0.0;
    m_dm.CurrCallType = 0;
    m_dm.CurrVynId = 0;
    m_localCallType = 0;
    m_localActivityMs = 0;
    m_rowLoadError.clear();

    if (!m_dm.OpenVynMstL())
        return false;
    m_dm.VynMstLLastUsed = Now();

    tb::Table& local = *m_dm.VynMstL;
    local.useIndex(7);
    local.refresh();
    // The oldest waiting row, or the row after where it would be: one row read, since each
    // call-in is deleted before the next is looked for.
    local.findNearest({waitingState});
    if ((local.eof() && local.bof())
        || local.fieldByName(QStringLiteral("ActivityState")).value().toString() != waitingState)
        return false;

    m_dm.CurrStatus = local.fieldByName(QStringLiteral("Status")).asString();
    m_dm.CurrProcessedType = local.fieldByName(QStringLiteral("ProcessedType")).asString();
    m_dm.CurrEmpId = local.fieldByName(QStringLiteral("EmpId")).asInteger();
    m_dm.CurrEmpFirstName = local.fieldByName(QStringLiteral("EmpFirstName")).asString();
    m_dm.CurrEmpLastName = local.fieldByName(QStringLiteral("EmpLastName")).asString();
    m_dm.CurrActualCallInDate = dateOf(local, "ActualCalledInDate");
    m_dm.CurrActualCallInTime = timeOf(local, "ActualCalledInTime");
    m_dm.CurrLocalCallInDate = dateOf(local, "LocalCalledInDate");
    m_dm.CurrLocalCallInTime = timeOf(local, "LocalCalledInTime");
    m_localCallType = local.fieldByName(QStringLiteral("CallType")).asInteger();
    try {
        m_dm.CurrCallType = checkedNarrow<qint16>(m_localCallType);
    } catch (const std::exception& e) {
        // The row is still taken: the host gets it with the system exception result.
        m_rowLoadError = QString::fromUtf8(e.what()) + QStringLiteral(" (CallType ") + QString::number(m_localCallType)
                         + QLatin1Char(')');
    }
    m_dm.CurrVynId = local.fieldByName(QStringLiteral("VynId")).asInteger();
    m_dm.CurrClnId = local.fieldByName(QStringLiteral("ClnId")).asInteger();
    m_dm.CurrSitID = local.fieldByName(QStringLiteral("SitID")).asInteger();
    // The post too: a call-in that is not matched keeps its own post, not the last one's.
    m_dm.CurrPstID = local.fieldByName(QStringLiteral("PstId")).asInteger();
    m_dm.CurrSiteCode = local.fieldByName(QStringLiteral("SiteCode")).asString();
    m_dm.CurrPostNo = qint16(local.fieldByName(QStringLiteral("PostNo")).asInteger());
    m_dm.CurrSchId = local.fieldByName(QStringLiteral("SchId")).asInteger();
    m_dm.CurrSchDate = dateOf(local, "SchDate");
    m_dm.CurrTznId = local.fieldByName(QStringLiteral("TznId")).asInteger();
    m_dm.CurrBrnId = local.fieldByName(QStringLiteral("BrnId")).asInteger();
    m_dm.CurrTznMatchLevel = qint16(local.fieldByName(QStringLiteral("TznMatchLevel")).asInteger());
    m_dm.CurrAutoProcessResult = qint16(local.fieldByName(QStringLiteral("AutoProcessResult")).asInteger());
    m_dm.CurrCallerId = local.fieldByName(QStringLiteral("CallerID")).asString();
    m_localActivityMs = millisecondsOf(dateOf(local, "ActivityDate"), timeOf(local, "ActivityTime"));
    return true;
}

bool Engine::MainActivity()
{
    bool statusOpen = true;
    bool manual = true;
    bool guessed = true;
    try {
        if (!m_rowLoadError.isEmpty())
            throw errors::Error(m_rowLoadError);

        guessed = m_matcher->BestGuessTimeZoneCalc(*this);
        if (guessed) {
            bool matched = false;
            bool autoHandled = false;
            bool autoReview = false;
            bool manualReview = false;
            switch (m_dm.CurrCallType) {
            case tqctCheckIn:
            case tqctSiteCheckIn:
                if (m_matcher->FindSchRecAndLoadShift(*this, true))
                    matched = m_matcher->CheckEarlyLateAndUpdateSch(*this, true, autoHandled);
                autoReview = GlbCheckinAutoDispatchReview;
                manualReview = GlbCheckinManualDispatchReview;
                break;
            case tqctCheckOut:
            case tqctSiteCheckOut:
                if (m_matcher->FindSchRecAndLoadShift(*this, false))
                    matched = m_matcher->CheckEarlyLateAndUpdateSch(*this, false, autoHandled);
                autoReview = GlbCheckOutAutoDispatchReview;
                manualReview = GlbCheckOutManualDispatchReview;
                break;
            default:
                m_dm.CurrAutoProcessResult = tqcrUnknownCallTypeFound;
                m_dm.LogFailMsgWithDesc(QStringLiteral("After Determining the Call Type"));
                break;
            }

            if (!matched || m_dm.CurrAutoProcessResult == tqcrSystemExceptionError) {
                // A schedule update that failed is for a dispatcher, never an automatic success.
                statusOpen = true;
                manual = true;
            } else if (autoHandled) {
                statusOpen = autoReview;
                manual = false;
            } else {
                statusOpen = manualReview;
                manual = true;
                m_dm.CurrAutoProcessResult = tqcrPresentedForReview;
            }
        }
    } catch (const tb::Error& e) {
        // A locked row or file: the call-in stays local for the next pass.
        if (IsExceptionAllowableTitanError(e))
            throw;
        // Any other database failure (a refused or damaged log table, say) would fail the same
        // way on every retry: kept local, the call-in would stop every later pass here and send
        // its texts again each time. It goes to a dispatcher instead.
        m_dm.CurrAutoProcessResult = tqcrSystemExceptionError;
        m_dm.LogFailMsgWithDesc(QStringLiteral("Exception Error in MainActivity : ") + e.message());
        statusOpen = true;
        manual = true;
    } catch (const std::exception& e) {
        // Anything else belongs to this call-in alone. Kept local it would stop every later
        // pass at the same place; it goes to a dispatcher instead.
        m_dm.CurrAutoProcessResult = tqcrSystemExceptionError;
        m_dm.LogFailMsgWithDesc(QStringLiteral("Exception Error in MainActivity : ") + QString::fromUtf8(e.what()));
        statusOpen = true;
        manual = true;
    }
    // Written once, whatever happened above; a call-in whose time zone was not found, or
    // whose handling failed (result 29), counts as failed even when its row was written.
    const bool failed = !guessed || m_dm.CurrAutoProcessResult == tqcrSystemExceptionError;
    const bool written = WriteToVynMast(statusOpen, manual);
    return !failed && written;
}

qint32 Engine::localVynId()
{
    tb::Table& local = *m_dm.VynMstL;
    if (local.eof() && local.bof())
        return 0;
    return local.fieldByName(QStringLiteral("VynId")).asInteger();
}

bool Engine::WriteToVynMast(bool StatusOpen, bool ProcessTypeManual)
{
    if (!m_dm.OpenVynMast()) {
        m_rowKept = true;
        return false;
    }
    const TDateTime now = Now();
    m_dm.VynMastLastUsed = now;
    m_dm.VynMstLLastUsed = now;

    const QString statusCode = StatusOpen ? QStringLiteral("O") : QStringLiteral("C");
    const QString processType = ProcessTypeManual ? QStringLiteral("M") : QStringLiteral("A");

    m_dm.VynMstL->refresh();
    if (localVynId() != m_dm.CurrVynId) {
        m_dm.LogMsgWithDesc(QStringLiteral("Could not locate Local VYN ID for update"));
        return false;
    }

    // One reading of the clock for both stamps, so that date and time belong to one moment; a
    // whole millisecond, so that the stamp reads back from the host row as it was written.
    qint64 stampMs = datetime::toMilliseconds(Now());
    tb::Table& host = *m_dm.VynMast;
    qint64 hostVynId = 0;
    try {
        JournalEntry entry;
        entry.localVynId = m_dm.CurrVynId;
        entry.empId = m_dm.CurrEmpId;
        entry.localCallMs = millisecondsOf(m_dm.CurrLocalCallInDate, m_dm.CurrLocalCallInTime);
        entry.callType = m_localCallType;
        entry.callerId = m_dm.CurrCallerId;
        entry.localActivityMs = m_localActivityMs;
        entry.handlerId = GlbIDHandle;
        host.useIndex(0);
        host.last();
        const bool hostEmpty = host.eof() && host.bof();
        entry.hostFloor = hostEmpty ? 0 : host.recordId();
        // The search after a crash starts at this newest row (its key is given out again when
        // it goes meanwhile): an identical call-in written by this handler within the same
        // millisecond would pass for this one. The stamp moves on by a millisecond instead.
        if (!hostEmpty && hostStampMs(host) == stampMs
            && host.fieldByName(QStringLiteral("VYNActyHandlerID")).asString()
                   == storedText(host, "VYNActyHandlerID", GlbIDHandle))
            ++stampMs;
        entry.stampMs = stampMs;
        try {
            m_journal.add(entry);
        } catch (const WriteJournalError& e) {
            throw tb::Error(tb::StatusIoError, e.message());
        }
        writeHostRow(statusCode, processType, datetime::fromMilliseconds(stampMs));
        // The posted row is current.
        hostVynId = host.recordId();
    } catch (const tb::Error& e) {
        if (host.state() == tb::Table::State::Insert)
            host.cancel();
        m_dm.LogFailMsgWithDesc(QStringLiteral("Exception Error in WriteToVynMast (Post): ") + e.message());
        m_dm.DoCriticalError(_zS(QStringLiteral("Error Posting to VynMast Database")));
        // The journal entry stays: the next pass looks for the row on the host before it
        // writes it again.
        m_rowKept = true;
        return false;
    }

    if (m_stepHook)
        m_stepHook(Step::HostRowPosted);
    if (!makeHostRowDurable())
        return false;

    m_dm.VynMstL->refresh();
    if (localVynId() != m_dm.CurrVynId) {
        m_dm.LogMsgWithDesc(QStringLiteral("Could not locate Local VYN ID for Deletion"));
        try {
            m_journal.remove(m_dm.CurrVynId, hostVynId);
        } catch (const WriteJournalError&) {
        }
        return false;
    }
    return deleteLocalRow(hostVynId);
}

void Engine::writeHostRow(const QString& statusCode, const QString& processType, TDateTime stamp)
{
    tb::Table& host = *m_dm.VynMast;
    tb::Table& local = *m_dm.VynMstL;
    const TDateTime today = DateOf(stamp);
    const TDateTime timeNow = TimeOf(stamp);
    auto f = [&host](const char* name) -> tb::Field& { return host.fieldByName(QString::fromLatin1(name)); };

    host.insert();
    f("Status").setAsString(statusCode);
    f("ProcessedType").setAsString(processType);
    SetFieldDate(f("ActualCalledInDate"), m_dm.CurrActualCallInDate);
    f("ActualCalledInTime").setAsDateTime(m_dm.CurrActualCallInTime);
    f("ChangedBy").setAsString(GlbIDHandle);
    f("ChangedDt").setAsDateTime(today);
    f("ChangedTime").setAsDateTime(timeNow);
    f("ClnId").setAsInteger(m_dm.CurrClnId);
    f("SitID").setAsInteger(m_dm.CurrSitID);
    f("SiteCode").setAsString(m_dm.CurrSiteCode);
    f("PstID").setAsInteger(m_dm.CurrPstID);
    f("PostNo").setAsInteger(m_dm.CurrPostNo);
    f("SchId").setAsInteger(m_dm.CurrSchId);
    SetFieldDate(f("SchDate"), m_dm.CurrSchDate);
    f("VYNActyHandlerID").setAsString(GlbIDHandle);
    f("ActivityState").setAsString(writtenState);
    f("ActivityDate").setAsDateTime(today);
    f("ActivityTime").setAsDateTime(timeNow);
    f("TznId").setAsInteger(m_dm.CurrTznId);
    f("BrnId").setAsInteger(m_dm.CurrBrnId);
    f("TznMatchLevel").setAsInteger(m_dm.CurrTznMatchLevel);
    f("AutoProcessResult").setAsInteger(m_dm.CurrAutoProcessResult);
    f("EmpId").setAsInteger(m_dm.CurrEmpId);
    f("EmpFirstName").setAsString(m_dm.CurrEmpFirstName);
    f("EmpLastName").setAsString(m_dm.CurrEmpLastName);
    SetFieldDate(f("LocalCalledInDate"), m_dm.CurrLocalCallInDate);
    f("LocalCalledInTime").setAsDateTime(m_dm.CurrLocalCallInTime);
    // As stored locally: equal to CurrCallType, and kept whole when it did not fit it.
    f("CallType").setAsInteger(m_rowLoadError.isEmpty() ? m_dm.CurrCallType : m_localCallType);
    f("CallerID").setAsString(m_dm.CurrCallerId);
    for (const char* name : copiedFields)
        f(name).setValue(local.fieldByName(QString::fromLatin1(name)).value());
    host.post();
}

bool Engine::makeHostRowDurable()
{
    // The host commit alone survives a stop of the program, not a power cut: it may still be
    // lost while the local deletion that follows (another file) is not.
    try {
        m_dm.VynMast->makeDurable();
        return true;
    } catch (const tb::Error& e) {
        m_dm.LogFailMsgWithDesc(QStringLiteral("Exception Error in WriteToVynMast (Sync) : ") + e.message());
        // The local row waits: the journal entry makes the next pass find the host row, make
        // it durable and only then delete the local row.
        m_rowKept = true;
        return false;
    }
}

bool Engine::deleteLocalRow(qint64 hostVynId)
{
    try {
        m_dm.VynMstL->deleteRecord();
    } catch (const tb::Error& e) {
        m_dm.LogFailMsgWithDesc(QStringLiteral("Exception Error in WriteToVynMast (Delete) : ") + e.message());
        m_dm.DoCriticalError(_zS(QStringLiteral("Error Deleting VynMast Database record")));
        // The host has the row; the journal entry makes the next pass only delete it.
        m_rowKept = true;
        return false;
    }
    if (m_stepHook)
        m_stepHook(Step::LocalRowDeleted);
    try {
        m_journal.remove(m_dm.CurrVynId, hostVynId);
    } catch (const WriteJournalError& e) {
        // The entry stays on file; it names a row that is gone and fits no other call-in.
        m_dm.LogFailMsg(QStringLiteral("Exception Error in WriteToVynMast (Journal) : ") + e.message());
    }
    return true;
}

// ---- rows whose host write may already have happened -------------------------------------------

QString Engine::journalFile() const
{
    return paths::fromWindows(GlbLocalDataDir + QStringLiteral("VynMstL.written"));
}

QString Engine::lockFile() const
{
    return paths::fromWindows(GlbLocalDataDir + QStringLiteral("VynMstL.lock"));
}

bool Engine::lockFolder(FolderLock& lock, const QString& work)
{
    // No local folder set: there is no table to share either.
    if (GlbLocalDataDir.trimmed().isEmpty())
        return true;
    switch (lock.tryLock(lockFile())) {
    case FolderLock::Result::Taken:
        return true;
    case FolderLock::Result::NoFolder:
        // Without the folder there is no local table either: opening it reports that, and
        // nothing can be written without the journal beside it.
        return true;
    case FolderLock::Result::Held:
        m_dm.LogMsg(work + QStringLiteral(" skipped: another program is at work on the call-ins of ")
                    + QDir::toNativeSeparators(paths::fromWindows(GlbLocalDataDir)));
        return false;
    case FolderLock::Result::Failed:
        m_dm.LogFailMsg(work + QStringLiteral(" skipped: ") + lock.errorText());
        return false;
    }
    return false;
}

bool Engine::readJournal()
{
    // The local folder in use now; another program may have changed the file since.
    const QString file = journalFile();
    if (m_journal.file() != file)
        m_journal.setFile(file);
    else
        m_journal.reload();
    if (!m_journal.readError().isEmpty()) {
        // Without its entries a call-in already on the host would be written again: nothing is
        // written until the file can be read.
        m_dm.LogFailMsg(QStringLiteral("Call-in processing skipped: cannot read the write journal ")
                        + QDir::toNativeSeparators(file) + QStringLiteral(": ") + m_journal.readError());
        return false;
    }
    for (const QString& note : m_journal.damage())
        m_dm.LogFailMsg(note);
    m_covered.clear();
    m_hostCallIns.reset();
    if (m_journal.leftOut() && !recordJournalDamage())
        return false;
    if (m_journal.damageRecord()) {
        settleJournalDamage();
        return true;
    }
    forgetStaleJournalEntries();
    try {
        m_journal.tidy();
    } catch (const WriteJournalError& e) {
        m_dm.LogFailMsg(QStringLiteral("Write journal not rewritten: ") + e.message());
    }
    return true;
}

bool Engine::recordJournalDamage()
{
    // What a lost line may concern: the call-ins waiting now, and the host rows written so far.
    if (!m_dm.OpenVynMstL() || !m_dm.OpenVynMast())
        return false;
    JournalDamage damage;
    tb::Table& local = *m_dm.VynMstL;
    local.useIndex(0);
    local.refresh();
    local.last();
    damage.localCeiling = local.eof() && local.bof() ? 0 : local.recordId();
    damage.seenMs = datetime::toMilliseconds(Now());
    tb::Table& host = *m_dm.VynMast;
    host.useIndex(0);
    host.refresh();
    host.last();
    damage.hostCeiling = host.eof() && host.bof() ? 0 : host.recordId();
    m_dm.LogMsg(QStringLiteral("Write journal damaged: each call-in waiting now is looked for on the host before it is "
                               "written"));
    try {
        m_journal.markDamage(damage);
    } catch (const WriteJournalError& e) {
        // Held here for this pass; the lines left out stay in the file, so the next reading
        // finds the damage again.
        m_dm.LogFailMsg(QStringLiteral("Write journal not rewritten: ") + e.message());
    }
    return true;
}

void Engine::settleJournalDamage()
{
    const std::optional<JournalDamage> damage = m_journal.damageRecord();
    if (!damage || !m_dm.OpenVynMstL())
        return;
    m_covered = coveredCallIns(*damage);
    if (!m_covered.isEmpty())
        return;
    try {
        m_journal.clearDamage();
    } catch (const WriteJournalError& e) {
        m_dm.LogFailMsg(QStringLiteral("Write journal not rewritten: ") + e.message());
        return;
    }
    forgetStaleJournalEntries();
}

QList<Engine::CoveredCallIn> Engine::coveredCallIns(const JournalDamage& damage)
{
    QList<CoveredCallIn> covered;
    tb::Table& local = *m_dm.VynMstL;
    local.useIndex(7);
    local.refresh();
    local.findNearest({waitingState});
    if (local.eof() && local.bof())
        return covered;
    while (local.fieldByName(QStringLiteral("ActivityState")).value().toString() == waitingState) {
        const qint64 arrivalMs = millisecondsOf(dateOf(local, "ActivityDate"), timeOf(local, "ActivityTime"));
        if (local.recordId() <= damage.localCeiling && arrivalMs <= damage.seenMs)
            covered.append({local.fieldByName(QStringLiteral("EmpId")).asInteger(),
                            millisecondsOf(dateOf(local, "LocalCalledInDate"), timeOf(local, "LocalCalledInTime")),
                            local.fieldByName(QStringLiteral("CallType")).asInteger(), arrivalMs});
        local.next();
        if (local.eof())
            break;
    }
    return covered;
}

bool Engine::coveredByJournalDamage() const
{
    const std::optional<JournalDamage> damage = m_journal.damageRecord();
    return damage && m_dm.CurrVynId <= damage->localCeiling && m_localActivityMs <= damage->seenMs;
}

bool Engine::lookForCallInOnHost(bool& rowDone)
{
    rowDone = false;
    if (!m_dm.OpenVynMast()) {
        // Whether the host has it cannot be told now: it waits.
        m_rowKept = true;
        rowDone = true;
        return false;
    }
    const std::optional<JournalEntry> found = hostCallInOfCurrentRow();
    if (!found)
        return true;
    m_dm.LogMsgWithDesc(QStringLiteral("Call-in found on the host by its values (the write journal was damaged)"));
    try {
        // From here on as any call-in whose entry names its host row.
        m_journal.add(*found);
    } catch (const WriteJournalError& e) {
        // Deleted without it, the call-in could leave its host row to an identical one.
        m_dm.LogFailMsgWithDesc(QStringLiteral("Exception Error in WriteToVynMast (Journal) : ") + e.message());
        m_rowKept = true;
        rowDone = true;
        return false;
    }
    return resolveEarlierWrite(rowDone);
}

std::optional<JournalEntry> Engine::hostCallInOfCurrentRow()
{
    const std::optional<JournalDamage> damage = m_journal.damageRecord();
    if (!damage)
        return std::nullopt;
    tb::Table& local = *m_dm.VynMstL;
    local.refresh();
    if (localVynId() != m_dm.CurrVynId)
        return std::nullopt;
    QVariantList copied;
    for (const char* name : copiedFields)
        copied << local.fieldByName(QString::fromLatin1(name)).value();
    const qint64 localCallMs = millisecondsOf(m_dm.CurrLocalCallInDate, m_dm.CurrLocalCallInTime);
    const QString caller = storedText(*m_dm.VynMast, "CallerID", m_dm.CurrCallerId);
    const QHash<qint64, qint32> claims = m_journal.claims();
    const QList<JournalEntry> entries = m_journal.entries();
    const auto namedByAnotherEntry = [&](const HostCallIn& row) {
        for (const JournalEntry& e : entries)
            if (e.localVynId != m_dm.CurrVynId && e.stampMs == row.stampMs && e.empId == row.empId
                && e.localCallMs == row.localCallMs
                && storedText(*m_dm.VynMast, "VYNActyHandlerID", e.handlerId) == row.handlerId)
                return true;
        return false;
    };
    // The oldest fitting row: of two identical call-ins, the one that arrived first takes the
    // row written first.
    const HostCallIn* best = nullptr;
    for (const HostCallIn& row : hostCallIns(*damage)) {
        if (row.empId != m_dm.CurrEmpId || row.localCallMs != localCallMs || row.callType != m_localCallType
            || row.callerId != caller || row.copied != copied || row.stampMs < m_localActivityMs)
            continue;
        if (claims.value(row.vynId, m_dm.CurrVynId) != m_dm.CurrVynId || namedByAnotherEntry(row))
            continue;
        if (!best || row.vynId < best->vynId)
            best = &row;
    }
    if (!best)
        return std::nullopt;
    JournalEntry entry;
    entry.localVynId = m_dm.CurrVynId;
    entry.hostFloor = best->vynId - 1;
    entry.empId = m_dm.CurrEmpId;
    entry.localCallMs = localCallMs;
    entry.callType = m_localCallType;
    entry.callerId = m_dm.CurrCallerId;
    entry.localActivityMs = m_localActivityMs;
    entry.stampMs = best->stampMs;
    entry.handlerId = best->handlerId;
    return entry;
}

const QList<Engine::HostCallIn>& Engine::hostCallIns(const JournalDamage& damage)
{
    if (m_hostCallIns)
        return *m_hostCallIns;
    m_hostCallIns.emplace();
    std::set<std::tuple<qint32, qint64, qint32>> keys;
    qint64 earliestArrivalMs = std::numeric_limits<qint64>::max();
    for (const CoveredCallIn& c : std::as_const(m_covered)) {
        keys.insert({c.empId, c.localCallMs, c.callType});
        earliestArrivalMs = std::min(earliestArrivalMs, c.arrivalMs);
    }
    if (keys.empty())
        return *m_hostCallIns;
    // Newest first, from the newest row written before the damage was seen. Rows are added in
    // key order, so once a run of rows written before the earliest covered call-in arrived is
    // met (allowing an hour for the clocks of other machines, and rows without a stamp), no
    // older row can be a covered call-in's.
    constexpr qint64 clockAllowanceMs = 60 * 60 * 1000;
    constexpr int oldRunToStop = 64;
    const qint64 oldBeforeMs = earliestArrivalMs - clockAllowanceMs;
    tb::Table& host = *m_dm.VynMast;
    host.useIndex(0);
    host.refresh();
    host.findNearest({damage.hostCeiling});
    if (host.eof() && host.bof())
        return *m_hostCallIns;
    if (host.recordId() > damage.hostCeiling) {
        host.prior();
        if (host.bof())
            return *m_hostCallIns;
    }
    int oldRun = 0;
    for (;;) {
        const qint64 vynId = host.recordId();
        const std::tuple<qint32, qint64, qint32> key{
            host.fieldByName(QStringLiteral("EmpId")).asInteger(),
            millisecondsOf(dateOf(host, "LocalCalledInDate"), timeOf(host, "LocalCalledInTime")),
            host.fieldByName(QStringLiteral("CallType")).asInteger()};
        const bool stamped = !host.fieldByName(QStringLiteral("ActivityDate")).isNull();
        const qint64 stampMs = hostStampMs(host);
        if (keys.count(key) != 0) {
            HostCallIn row;
            row.vynId = vynId;
            std::tie(row.empId, row.localCallMs, row.callType) = key;
            row.callerId = host.fieldByName(QStringLiteral("CallerID")).asString();
            row.stampMs = stampMs;
            row.handlerId = host.fieldByName(QStringLiteral("VYNActyHandlerID")).asString();
            for (const char* name : copiedFields)
                row.copied << host.fieldByName(QString::fromLatin1(name)).value();
            m_hostCallIns->append(row);
        }
        if (stamped) {
            oldRun = stampMs < oldBeforeMs ? oldRun + 1 : 0;
            if (oldRun >= oldRunToStop)
                break;
        }
        host.prior();
        if (host.bof())
            break;
    }
    return *m_hostCallIns;
}

void Engine::forgetStaleJournalEntries()
{
    // While a damage record stands, an entry also keeps its host row from being taken for an
    // identical call-in: it goes with the record.
    if (m_journal.entries().isEmpty() || m_journal.damageRecord() || !m_dm.OpenVynMstL())
        return;
    tb::Table& local = *m_dm.VynMstL;
    // Another program may have deleted a row since; its entry can never match again.
    QList<qint32> stale;
    for (const JournalEntry& entry : m_journal.entries())
        if (!local.gotoRecord(entry.localVynId))
            stale.append(entry.localVynId);
    try {
        m_journal.remove(stale);
    } catch (const WriteJournalError&) {
    }
}

qint64 Engine::hostRowOf(const JournalEntry& entry)
{
    // Only rows added since the snapshot taken before the write can be it (from the highest
    // key of then on: had that row gone meanwhile, the key is given out again). Besides the
    // call-in's own values, the row must carry the stamp and handler id this write gave it: an
    // identical call-in written earlier is another call-in.
    tb::Table& host = *m_dm.VynMast;
    host.useIndex(0);
    const QString handler = storedText(host, "VYNActyHandlerID", entry.handlerId);
    const QString caller = storedText(host, "CallerID", entry.callerId);
    host.findNearest({entry.hostFloor});
    for (; !host.eof(); host.next()) {
        const qint64 localCall = millisecondsOf(dateOf(host, "LocalCalledInDate"), timeOf(host, "LocalCalledInTime"));
        if (host.fieldByName(QStringLiteral("EmpId")).asInteger() == entry.empId && localCall == entry.localCallMs
            && host.fieldByName(QStringLiteral("CallType")).asInteger() == entry.callType
            && host.fieldByName(QStringLiteral("CallerID")).asString() == caller && hostStampMs(host) == entry.stampMs
            && host.fieldByName(QStringLiteral("VYNActyHandlerID")).asString() == handler)
            return host.recordId();
    }
    return 0;
}

bool Engine::entryFitsLocalRow(const JournalEntry& entry) const
{
    return entry.empId == m_dm.CurrEmpId
           && entry.localCallMs == millisecondsOf(m_dm.CurrLocalCallInDate, m_dm.CurrLocalCallInTime)
           && entry.callType == m_localCallType && entry.callerId == m_dm.CurrCallerId
           && (!entry.localActivityMs || *entry.localActivityMs == m_localActivityMs);
}

bool Engine::resolveEarlierWrite(bool& rowDone)
{
    rowDone = false;
    const JournalEntry* found = m_journal.find(m_dm.CurrVynId);
    if (!found)
        return true;
    const JournalEntry entry = *found;
    if (!entryFitsLocalRow(entry)) {
        // Written for an earlier call-in under the same local key (the program stopped after
        // deleting it, or the entry could not be removed): it says nothing about this one.
        m_dm.LogMsgWithDesc(QStringLiteral("Write journal entry of an earlier call-in with this local key dropped"));
        try {
            // While a damage record stands, its host row stays the earlier call-in's: an
            // identical one (this one, say) must not take it.
            const bool claim = m_journal.damageRecord() && m_dm.OpenVynMast();
            m_journal.remove(entry.localVynId, claim ? hostRowOf(entry) : 0);
        } catch (const WriteJournalError&) {
            // Left on file, it is checked again the same way; this call-in's own entry cannot
            // be written either, and its host write is refused and reported in its turn.
        }
        return true;
    }
    if (!m_dm.OpenVynMast()) {
        // Whether the host has it cannot be told now: it waits.
        m_rowKept = true;
        rowDone = true;
        return false;
    }
    const qint64 hostVynId = hostRowOf(entry);
    if (hostVynId == 0) {
        // The earlier write never reached the host: the call-in is processed as new. Should the
        // journal not be writable now, its new entry cannot be either, and that write is
        // refused and reported in its turn.
        try {
            m_journal.remove(entry.localVynId);
        } catch (const WriteJournalError&) {
        }
        return true;
    }
    rowDone = true;
    m_dm.LogMsgWithDesc(QStringLiteral("Call-in already on the host; removing the local record"));
    // The program that wrote it may have stopped before the host row was made durable.
    if (!makeHostRowDurable())
        return false;
    m_dm.VynMstL->refresh();
    if (localVynId() != m_dm.CurrVynId) {
        m_dm.LogMsgWithDesc(QStringLiteral("Could not locate Local VYN ID for Deletion"));
        return false;
    }
    return deleteLocalRow(hostVynId);
}

// ---- the two public lookups -------------------------------------------------------------------

bool Engine::UTCTimeToLocalTime(TDateTime cIndate, TDateTime cInTime, TDateTime& resultDate, TDateTime& ResultTime)
{
    TzTimeZoneCalc* calc = m_dm.TimeZoneCalc1.get();
    if (!calc) {
        // The company settings were never read: there is nothing to convert with.
        m_dm.CurrAutoProcessResult = tqcrUnableLocateTznId;
        m_dm.LogFailMsgWithDesc(QStringLiteral("Time zone calculator not ready: company settings not read"));
        return false;
    }
    if (!calc->IsDispatchTznIdOk(m_dm.Pvar_DispatchTimeZone1)) {
        m_dm.CurrAutoProcessResult = tqcrUnableLocateTznId;
        m_dm.LogFailMsgWithDesc(calc->ErrorMsg());
        return false;
    }
    if (!calc->ConvertUTCtoDispatchTZDateAndTime(resultDate, ResultTime, cIndate, cInTime)) {
        m_dm.CurrAutoProcessResult = tqcrUnableToDoTznCalc;
        m_dm.LogFailMsgWithDesc(calc->ErrorMsg());
        return false;
    }
    return true;
}

bool Engine::FindEmpExist(qint32 EmpID)
{
    tb::Table& lookup = *m_dm.tbtEmpMastLkp;
    if (lookup.active())
        lookup.refresh();
    else
        lookup.open();
    lookup.useIndex(0);
    return lookup.findKey({EmpID});
}

// ---- set-up -----------------------------------------------------------------------------------

ShiftMatcher::~ShiftMatcher() = default;

Engine::Engine(TVynDb_Dm& module) : m_dm(module), m_matcher(std::make_unique<WeekScheduleMatcher>())
{
}

Engine::~Engine() = default;

void Engine::setMatcher(std::unique_ptr<ShiftMatcher> matcher)
{
    m_matcher = matcher ? std::move(matcher) : std::make_unique<WeekScheduleMatcher>();
}

QUrl Engine::gatewayBaseUrl() const
{
    if (m_gatewayBaseUrl.isValid() && !m_gatewayBaseUrl.isEmpty())
        return m_gatewayBaseUrl;
    const QString configured = MainIniName.isEmpty()
                                   ? QString()
                                   : settings::readText(settings::key(settings::KeyId::SmsGatewayUrl), MainIniName);
    const QUrl url(configured.trimmed(), QUrl::StrictMode);
    if (!configured.trimmed().isEmpty() && url.isValid())
        return url;
    return QUrl(QString::fromLatin1(HttpSmsGateway::defaultBaseUrl));
}

} // namespace callin
