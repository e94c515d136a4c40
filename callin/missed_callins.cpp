// The missed call-in scan: shifts of the current week whose start (end) passed more than the
// grace time ago without a check-in (check-out) get the missed call-in texts, once: the row is
// marked "X" in VynCheckedIn (VynCheckedOut). Each week folder keeps, in "MavoSetup.ini"
// section [Mavo], the time up to which each part has looked, so that a scan resumes there.
//
// The rows are walked on index "10" (CheckInStatus, MonStartDate, MonStartTime) and "11"
// (CheckOutStatus, MonEndDate, MonEndTime) from the resume point on and stop at the first row
// not due yet. Times are compared on the millisecond line, so that a start plus grace exactly
// at the time now is due.
//
// Around the week's turn the previous week's file is scanned too (with its own folder's file):
// a shift of the old week's last day whose start or end falls due after the turn would be seen
// by no scan otherwise. Rows already marked make this cheap and never report twice.
//
// One scan at a time over a local folder, across processes: the scan holds the same folder
// lock as the processing pass, and a program that finds it held skips its scan.
#include "callin/callin_engine.h"

#include "callin/folder_lock.h"
#include "callin/row_times.h"
#include "common/datetime.h"
#include "common/ini_access.h"
#include "common/strings.h"
#include "database/data_module.h"
#include "platform/paths/paths.h"
#include "platform/tables/error.h"
#include "platform/tables/field.h"
#include "platform/tables/table.h"
#include "settings/glb/call_processing.h"
#include "settings/glb/host_files.h"

#include <QScopedValueRollback>

#include <algorithm>

namespace callin {

namespace {

const QString setupFile = QStringLiteral("MavoSetup.ini");
const QString setupSection = QStringLiteral("Mavo");
const QString checkedInKey = QStringLiteral("LastCheckedNotCheckedinDateTime");
const QString checkedOutKey = QStringLiteral("LastCheckedNotCheckedoutDateTime");
const QString notDone = QStringLiteral("U");
const QString reported = QStringLiteral("X");

constexpr qint64 msPerMinute = 60000;
constexpr qint64 minutesPerDay = 1440;

bool fieldIs(tb::Table& table, const char* name, const QString& value)
{
    return UTrimEq(table.fieldByName(QString::fromLatin1(name)).asString(), value);
}

qint64 lookBackMinutes(int configured)
{
    return configured < 1 ? 120 : configured;
}

bool loadStored(const QString& folder, const QString& key, TDateTime& value)
{
    value = 0.0;
    const QString text = GetIniStr(folder + setupFile, setupSection, key);
    TDateTime read = 0.0;
    if (!text.trimmed().isEmpty() && TryStrToDateTime(text.trimmed(), read))
        value = read;
    if (value < 1) {
        value = 0.0;
        return true;
    }
    return false;
}

bool saveStored(const QString& folder, const QString& key, TDateTime value)
{
    try {
        SetIniStr(folder + setupFile, setupSection, key, DateTimeToStr(value));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

bool Engine::LoadFromIniLastCheckedNotCheckedinDateTime(const QString& AFolder, TDateTime& ADateTime)
{
    return loadStored(AFolder, checkedInKey, ADateTime);
}

bool Engine::LoadFromIniLastCheckedNotCheckedoutDateTime(const QString& AFolder, TDateTime& ADateTime)
{
    return loadStored(AFolder, checkedOutKey, ADateTime);
}

bool Engine::SaveToIniLastCheckedNotCheckedinDateTime(const QString& AFolder, TDateTime ADateTime)
{
    return saveStored(AFolder, checkedInKey, ADateTime);
}

bool Engine::SaveToIniLastCheckedNotCheckedoutDateTime(const QString& AFolder, TDateTime ADateTime)
{
    return saveStored(AFolder, checkedOutKey, ADateTime);
}

bool Engine::NeedToCheckCallin(bool IsCheckin)
{
    tb::Table& codes = *m_dm.tblVynSendToTelNo;
    prepareTable(&codes, 1);
    codes.cancelRange();
    tb::Table& row = *m_dm.SchCurr1;
    const struct {
        const char* type;
        const char* idField;
    } levels[] = {{"X", "ClnId"}, {"Y", "SitId"}, {"Z", "PstId"}};
    for (const auto& level : levels) {
        const qint32 id = row.fieldByName(QString::fromLatin1(level.idField)).asInteger();
        if (!codes.findKey({QString::fromLatin1(level.type), id}))
            continue;
        const QString code = codes.fieldByName(QStringLiteral("SendToTelNo")).asString().trimmed();
        const bool allowed =
            code == QLatin1String("1") || code == (IsCheckin ? QLatin1String("2") : QLatin1String("3"));
        if (!allowed)
            return false;
    }
    return true;
}

void Engine::CheckSchForNoCallIn()
{
    // The scan and the processing pass share the week tables and the current call-in: a call
    // from an event handled inside either waits for the next turn.
    if (m_scanRunning || m_passRunning)
        return;
    if (!GlbEnableSendSMS)
        return;
    const bool checkIns = GlbSendNotCalledinAdmin || GlbSendNotCalledinEmp;
    const bool checkOuts = GlbSendNotCalledOutAdmin || GlbSendNotCalledOutEmp;
    if (!checkIns && !checkOuts)
        return;
    const QScopedValueRollback<bool> running(m_scanRunning, true);
    // Two programs scanning at once would both find a shift unmarked and both send its texts.
    FolderLock lock;
    if (!lockFolder(lock, QStringLiteral("Missed call-in scan")))
        return;

    const TDateTime now = Now();
    GetSchVarsBasedOnDate(now);
    const TDateTime weekStart = DateOf(m_dm.CurrSchDt);
    const QString currentFile = m_dm.SchCurrFullFileName;

    // A shift of the old week whose time comes due after the turn: its week's file is looked
    // at on the new week's first day (a shift from the old week's last day ends on it at the
    // latest) and for the longest look-back (plus grace) after.
    const qint64 window =
        minutesPerDay
        + std::max(checkIns ? lookBackMinutes(GlbSendNotInsUpToTime) + std::max(GlbSendNotInsGraceTime, 0) : 0,
                   checkOuts ? lookBackMinutes(GlbSendNotOutsUpToTime) + std::max(GlbSendNotOutsGraceTime, 0) : 0);
    const qint64 sinceTurn = datetime::toMilliseconds(now) - datetime::toMilliseconds(weekStart);
    struct Week {
        TDateTime start;
        QString file;
    };
    QList<Week> weeks;
    if (sinceTurn < window * msPerMinute) {
        const TDateTime previous = weekStart - 7;
        const QString file = TDateTimeToSchFullFileName(previous);
        if (paths::fileExists(file))
            weeks.append({previous, file});
    }
    weeks.append({weekStart, currentFile});

    for (const Week& week : weeks) {
        if (!m_dm.OpenSchCurr(m_dm.SchCurr1, week.file, m_dm.SchCurrLastUsed))
            continue;
        const QString folder = m_dm.NUVDataDir + TDateTimeToSchDir(week.start) + QLatin1Char('/');
        if (checkIns)
            scanCheckIns(folder, now, week.start);
        if (checkOuts)
            scanCheckOuts(folder, now, week.start);
    }
}

void Engine::scanCheckIns(const QString& folder, TDateTime now, TDateTime weekStart)
{
    tb::Table& rows = *m_dm.SchCurr1;
    const qint64 nowMs = datetime::toMilliseconds(now);
    const qint64 graceMs = qint64(GlbSendNotInsGraceTime) * msPerMinute;
    const qint64 lookBackMs = lookBackMinutes(GlbSendNotInsUpToTime) * msPerMinute;

    TDateTime last = 0.0;
    const bool notStored = LoadFromIniLastCheckedNotCheckedinDateTime(folder, last);
    rows.useIndex(10);
    rows.cancelRange();
    // Rows that started before the look-back limit are passed over unmarked: the walk starts
    // at the limit when that lies after the resume point.
    TDateTime from = datetime::fromMilliseconds(nowMs - lookBackMs);
    if (!(notStored || last > now || dayOf(last) < dayOf(weekStart)) && last > from)
        from = last;
    rows.findNearest({notDone, DateOf(from), TimeOf(from)});

    while (!rows.eof()) {
        if (!fieldIs(rows, "CheckInStatus", notDone))
            break;
        const TDateTime start = dateAndTime(rows, "MonStartDate", "MonStartTime");
        const qint64 startMs = datetime::toMilliseconds(start);
        if (startMs + graceMs > nowMs)
            break; // this and every later row are not due yet
        if (fieldIs(rows, "VynCheckedIn", reported) || startMs < nowMs - lookBackMs || !NeedToCheckCallin(true)) {
            rows.next();
            continue;
        }
        const qint64 place = rows.recordId();
        if (!GlbTestMode || rows.fieldByName(QStringLiteral("SitId")).asInteger() == GlbTestSiteId)
            SendMessageNoCalledin(true);
        // The texts wait for the gateway while events are handled: back to the row itself.
        if (rows.recordId() != place && !rows.gotoRecord(place))
            break;
        rows.edit();
        rows.fieldByName(QStringLiteral("VynCheckedIn")).setAsString(reported);
        rows.post();
        rows.next();
        last = start;
    }
    SaveToIniLastCheckedNotCheckedinDateTime(folder, last);
}

void Engine::scanCheckOuts(const QString& folder, TDateTime now, TDateTime weekStart)
{
    tb::Table& rows = *m_dm.SchCurr1;
    const qint64 nowMs = datetime::toMilliseconds(now);
    const qint64 today = dayOf(now);
    const qint64 graceMs = qint64(GlbSendNotOutsGraceTime) * msPerMinute;
    const qint64 lookBackMs = lookBackMinutes(GlbSendNotOutsUpToTime) * msPerMinute;

    TDateTime last = 0.0;
    const bool notStored = LoadFromIniLastCheckedNotCheckedoutDateTime(folder, last);
    rows.useIndex(11);
    rows.cancelRange();
    // As for the check-ins: a row that ended before the look-back limit is passed over, and
    // one that is not due yet is followed by none that is.
    TDateTime from = datetime::fromMilliseconds(nowMs - lookBackMs);
    if (!(notStored || last > now || dayOf(last) < dayOf(weekStart)) && last > from)
        from = last;
    rows.findNearest({notDone, DateOf(from)});

    bool firstMarked = true;
    while (!rows.eof()) {
        if (!fieldIs(rows, "CheckOutStatus", notDone))
            break;
        const TDateTime end = dateAndTime(rows, "MonEndDate", "MonEndTime");
        const qint64 endMs = datetime::toMilliseconds(end);
        if (endMs + graceMs > nowMs) {
            if (dayOf(end) == today) {
                rows.next();
                continue;
            }
            break;
        }
        if (endMs < nowMs - lookBackMs || fieldIs(rows, "VynCheckedOut", reported) || !NeedToCheckCallin(false)) {
            rows.next();
            continue;
        }
        const qint64 place = rows.recordId();
        if (!GlbTestMode || rows.fieldByName(QStringLiteral("SitId")).asInteger() == GlbTestSiteId)
            SendMessageNoCalledin(false);
        if (rows.recordId() != place && !rows.gotoRecord(place))
            break;
        rows.edit();
        rows.fieldByName(QStringLiteral("VynCheckedOut")).setAsString(reported);
        rows.post();
        rows.next();
        if (firstMarked)
            last = end;
        firstMarked = false;
    }
    SaveToIniLastCheckedNotCheckedoutDateTime(folder, last);
}

} // namespace callin
