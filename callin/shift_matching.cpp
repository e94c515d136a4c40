// The schedule week of a date, the best guess of the employee's schedule time zone, the loading
// of the employee's shifts around the call and the matching of the call to one of them with
// the company's rules.
//
// Week files: one schedule table per week, <host folder>/yyyymmdd.SCH/SchCurr.Dat, named after
// the week's first day. SchCurr holds the week of the date in hand, SchCurr1 the neighbouring
// week when the date is the first or last day of its week. Rows are found by index "7"
// (EmpId, DayOfSch, StartTime) and the matched row by index "6" (SchId): no call-in walks a
// whole table.
#include "callin/callin_engine.h"
#include "callin/row_times.h"

#include "common/datetime.h"
#include "database/data_module.h"
#include "platform/tables/error.h"
#include "platform/tables/field.h"
#include "platform/tables/table.h"
#include "scheduling/employee_shifts.h"
#include "scheduling/time_zone_calc.h"
#include "settings/code_lists.h"
#include "settings/glb/call_processing.h"

namespace callin {

TDateTime dateAndTime(tb::Table& table, const char* dateField, const char* timeField)
{
    tb::Field& date = table.fieldByName(QString::fromLatin1(dateField));
    tb::Field& time = table.fieldByName(QString::fromLatin1(timeField));
    return (date.isNull() ? 0.0 : date.asDateTime()) + (time.isNull() ? 0.0 : time.asDateTime());
}

namespace {

// Settings of one group of the rules: early or late, check-in or check-out.
struct UpdateGroup {
    bool UpdPay;
    bool UpdOnly;
    bool Rounded;
    bool UpdTime;
    bool UpdBill;
};

UpdateGroup earlyGroup(bool IsCheckIn)
{
    if (IsCheckIn)
        return {GlbInsSchEarlyUpdPayEnabled, GlbInsSchEarlyUpdOnlyEnabled, GlbInsSchEarlyRoundedEnabled,
                GlbInsSchEarlyUpdTimeEnabled, GlbInsSchEarlyUpdBillEnabled};
    return {GlbOutsSchEarlyUpdPayEnabled, GlbOutsSchEarlyUpdOnlyEnabled, GlbOutsSchEarlyRoundedEnabled,
            GlbOutsSchEarlyUpdTimeEnabled, GlbOutsSchEarlyUpdBillEnabled};
}

UpdateGroup lateGroup(bool IsCheckIn)
{
    if (IsCheckIn)
        return {GlbInsSchLateUpdPayEnabled, GlbInsSchLateUpdOnlyEnabled, GlbInsSchLateRoundedEnabled,
                GlbInsSchLateUpdTimeEnabled, GlbInsSchLateUpdBillEnabled};
    return {GlbOutsSchLateUpdPayEnabled, GlbOutsSchLateUpdOnlyEnabled, GlbOutsSchLateRoundedEnabled,
            GlbOutsSchLateUpdTimeEnabled, GlbOutsSchLateUpdBillEnabled};
}

} // namespace

// ---- the schedule week ------------------------------------------------------------------------

qint16 Engine::DOWtoDOS(qint16 ADow)
{
    qint32 dow = ADow;
    if (dow < 1 || dow > 7) {
        m_dm.DoCriticalError(QStringLiteral("Invalid DOW (") + QString::number(ADow) + QStringLiteral(") in DOWtoDOS"));
        dow = 1;
    }
    qint32 dos = dow - qint32(m_dm.Pvar_SchStartDow1) + 1;
    if (dos < 1)
        dos += 7;
    return qint16(dos);
}

qint16 Engine::TDateTimeToDOS(TDateTime ADate)
{
    return DOWtoDOS(qint16(DayOfWeek(ADate)));
}

QString Engine::TDateTimeToSchDir(TDateTime ASchDate)
{
    return FormatDateTime(QStringLiteral("yyyymmdd"), ASchDate) + QStringLiteral(".SCH");
}

QString Engine::TDateTimeToSchFullFileName(TDateTime ASchDate) const
{
    return m_dm.NUVDataDir + TDateTimeToSchDir(ASchDate) + QStringLiteral("/SchCurr.Dat");
}

void Engine::GetSchVarsBasedOnDate(TDateTime ADate)
{
    m_dm.CurrDos = TDateTimeToDOS(ADate);
    m_dm.CurrSchDt = ADate - m_dm.CurrDos + 1;
    m_dm.SchCurrFullFileName = TDateTimeToSchFullFileName(m_dm.CurrSchDt);
    m_dm.AtSchStartOfWeek = m_dm.CurrDos == 1;
    m_dm.AtSchEndOfWeek = m_dm.CurrDos == 7;
    if (m_dm.AtSchStartOfWeek) {
        m_dm.CurrDos1 = 7;
        m_dm.CurrSchDt1 = m_dm.CurrSchDt - 7;
        m_dm.SchCurr1FullFileName = TDateTimeToSchFullFileName(m_dm.CurrSchDt1);
    } else if (m_dm.AtSchEndOfWeek) {
        m_dm.CurrDos1 = 1;
        m_dm.CurrSchDt1 = m_dm.CurrSchDt + 7;
        m_dm.SchCurr1FullFileName = TDateTimeToSchFullFileName(m_dm.CurrSchDt1);
    } else {
        m_dm.CurrDos1 = 0;
        m_dm.CurrSchDt1 = 0.0;
        m_dm.SchCurr1FullFileName.clear();
    }
}

bool Engine::openWeekTable(tb::Table* table, const QString& fileName, TDateTime& lastUsed)
{
    if (!m_dm.OpenSchCurr(table, fileName, lastUsed))
        return false;
    table->useIndex(7);
    table->refresh();
    return true;
}

// ---- the best guess ---------------------------------------------------------------------------

bool Engine::LocalToActualDateTime()
{
    TzTimeZoneCalc& calc = *m_dm.TimeZoneCalc1;
    if (!calc.IsScheduleTznIdOk(m_dm.CurrTznId)) {
        m_dm.CurrAutoProcessResult = tqcrUnableLocateTznId;
        m_dm.LogFailMsgWithDesc(calc.ErrorMsg());
        return false;
    }
    if (!calc.CalcActualDateAndTime(m_dm.CurrActualCallInDate, m_dm.CurrActualCallInTime, m_dm.CurrLocalCallInDate,
                                    m_dm.CurrLocalCallInTime)) {
        m_dm.CurrAutoProcessResult = tqcrUnableToDoTznCalc;
        m_dm.LogFailMsgWithDesc(calc.ErrorMsg());
        return false;
    }
    return true;
}

bool Engine::FindEmpInSch(tb::Table& ASchTable, qint16 ADos, bool& AConverted)
{
    AConverted = false;
    // The employee's first row of the day, or the row after where it would be: one row read
    // (the rows after it are the shift load's to read).
    ASchTable.findNearest({m_dm.CurrEmpId, ADos});
    const auto holds = [&ASchTable](const char* name, qint32 value) {
        return ASchTable.fieldByName(QString::fromLatin1(name)).asInteger() == value;
    };
    if ((ASchTable.eof() && ASchTable.bof()) || !holds("EmpId", m_dm.CurrEmpId) || !holds("DayOfSch", ADos))
        return false;
    m_dm.CurrTznId = ASchTable.fieldByName(QStringLiteral("TznId")).asInteger();
    AConverted = LocalToActualDateTime();
    return true;
}

bool Engine::BestGuessTimeZoneCalc()
{
    GetSchVarsBasedOnDate(m_dm.CurrLocalCallInDate);
    if (!m_dm.Pvar_TimeZonesEnabled1) {
        m_dm.CurrActualCallInDate = m_dm.CurrLocalCallInDate;
        m_dm.CurrActualCallInTime = m_dm.CurrLocalCallInTime;
        m_dm.CurrTznMatchLevel = 6;
        return true;
    }
    if (!openWeekTable(m_dm.SchCurr, m_dm.SchCurrFullFileName, m_dm.SchCurrLastUsed)) {
        m_dm.CurrAutoProcessResult = tqcrUnableToOpenCurrSchedule;
        return false;
    }
    tb::Table& week = *m_dm.SchCurr;
    bool converted = false;
    const auto found = [&](tb::Table& table, qint16 dos, qint16 level) {
        if (!FindEmpInSch(table, dos, converted))
            return false;
        m_dm.CurrTznMatchLevel = level;
        return true;
    };

    if (found(week, m_dm.CurrDos, 2))
        return converted;
    if (!m_dm.AtSchStartOfWeek && found(week, qint16(m_dm.CurrDos - 1), 4))
        return converted;
    if (!m_dm.AtSchEndOfWeek && found(week, qint16(m_dm.CurrDos + 1), 3))
        return converted;
    if ((m_dm.AtSchStartOfWeek || m_dm.AtSchEndOfWeek)
        && openWeekTable(m_dm.SchCurr1, m_dm.SchCurr1FullFileName, m_dm.schcurr1LastUsed)
        && found(*m_dm.SchCurr1, m_dm.CurrDos1, m_dm.AtSchStartOfWeek ? 4 : 3))
        return converted;
    for (qint16 dos = 1; dos <= 7; ++dos)
        if (found(week, dos, 7))
            return converted;

    m_dm.CurrAutoProcessResult = tqcrUnableToLocateEmp;
    m_dm.LogFailMsgWithDesc(QStringLiteral("Determining the time zone and Match level "));
    return false;
}

// ---- loading the shifts -----------------------------------------------------------------------

void Engine::LoadShiftsInEmpoyeeShifts(tb::Table& ASchTable, qint16 ADos, bool IsAltSch)
{
    loadShiftDays(ASchTable, ADos, ADos, IsAltSch);
}

void Engine::loadShiftDays(tb::Table& ASchTable, qint16 firstDos, qint16 lastDos, bool IsAltSch)
{
    // One range over the days, read in key order (day, start): the shifts come in the order a
    // range per day gives them. A row of a day inside the span is taken only when its start
    // lies in the day, as a range of its own day would take it.
    TzEmpoyeeShifts& shifts = *m_dm.EmpoyeeShifts;
    const qint64 endOfDayMs = datetime::toMilliseconds(m_dm.EndOfDayTime);
    ASchTable.cancelRange();
    ASchTable.setRange({m_dm.CurrEmpId, firstDos, 0.0}, {m_dm.CurrEmpId, lastDos, m_dm.EndOfDayTime});
    for (ASchTable.first(); !ASchTable.eof(); ASchTable.next()) {
        if (firstDos != lastDos) {
            const tb::Field& start = ASchTable.fieldByName(QStringLiteral("StartTime"));
            const qint64 startMs = start.isNull() ? -1 : datetime::toMilliseconds(start.asDateTime());
            if (startMs < 0 || startMs > endOfDayMs)
                continue;
        }
        const qint32 i = shifts.AddShift();
        shifts.SetStartDateTime(i, dateAndTime(ASchTable, "StartDate", "StartTime"));
        shifts.SetEndDateTime(i, dateAndTime(ASchTable, "EndDate", "EndTime"));
        shifts.SetCheckedIn(i, ASchTable.fieldByName(QStringLiteral("CheckInStatus")).asString() == QLatin1String("C"));
        shifts.SetCheckedOut(i,
                             ASchTable.fieldByName(QStringLiteral("CheckOutStatus")).asString() == QLatin1String("C"));
        shifts.SetIsAlternateSchedule(i, IsAltSch);
        shifts.SetSchId(i, ASchTable.fieldByName(QStringLiteral("SchId")).asInteger());
    }
    ASchTable.cancelRange();
}

bool Engine::FindSchRecAndLoadShift(bool IsCheckIn)
{
    TzEmpoyeeShifts& shifts = *m_dm.EmpoyeeShifts;
    shifts.ClearShifts();
    shifts.SetIsCheckIn(IsCheckIn);
    GetSchVarsBasedOnDate(m_dm.CurrActualCallInDate);

    if (!openWeekTable(m_dm.SchCurr, m_dm.SchCurrFullFileName, m_dm.SchCurrLastUsed)) {
        m_dm.CurrAutoProcessResult = tqcrUnableToOpenCurrSchedule;
        m_dm.LogFailMsgWithDesc(QStringLiteral("Finding Schedule Records and Loading Shifts - opening schedule"));
        return false;
    }
    tb::Table& week = *m_dm.SchCurr;
    const bool neighbourOpened = (m_dm.AtSchStartOfWeek || m_dm.AtSchEndOfWeek)
                                 && openWeekTable(m_dm.SchCurr1, m_dm.SchCurr1FullFileName, m_dm.schcurr1LastUsed);

    // The day before, the day and the day after, in this order; the days in this week's file
    // are read as one range.
    if (m_dm.AtSchStartOfWeek && neighbourOpened)
        LoadShiftsInEmpoyeeShifts(*m_dm.SchCurr1, 7, true);
    loadShiftDays(week, m_dm.AtSchStartOfWeek ? m_dm.CurrDos : qint16(m_dm.CurrDos - 1),
                  m_dm.AtSchEndOfWeek ? m_dm.CurrDos : qint16(m_dm.CurrDos + 1), false);
    if (m_dm.AtSchEndOfWeek && neighbourOpened)
        LoadShiftsInEmpoyeeShifts(*m_dm.SchCurr1, 1, true);

    if (shifts.GetCount() > 0)
        return true;
    if ((!m_dm.AtSchStartOfWeek && !m_dm.AtSchEndOfWeek) || neighbourOpened) {
        m_dm.CurrAutoProcessResult = tqcrNotScheduledtoWork;
        m_dm.LogFailMsgWithDesc(QStringLiteral("Finding Schedule Records and Loading Shifts - not found in schedule"));
    } else if (m_dm.AtSchStartOfWeek) {
        m_dm.CurrAutoProcessResult = tqcrUnableToOpenPrevSchedule;
        m_dm.LogFailMsgWithDesc(
            QStringLiteral("Finding Schedule Records and Loading Shifts - opening Previous schedule"));
    } else {
        m_dm.CurrAutoProcessResult = tqcrUnableToOpenNextSchedule;
        m_dm.LogFailMsgWithDesc(QStringLiteral("Finding Schedule Records and Loading Shifts - opening next schedule"));
    }
    return false;
}

// ---- matching and the rules -------------------------------------------------------------------

bool Engine::GetMatchedSchVar(tb::Table& ASchTable)
{
    const auto integer = [&ASchTable](const char* name) {
        return ASchTable.fieldByName(QString::fromLatin1(name)).asInteger();
    };
    m_dm.CurrClnId = integer("ClnId");
    m_dm.CurrSitID = integer("SitId");
    m_dm.CurrPstID = integer("PstId");
    m_dm.CurrSiteCode = ASchTable.fieldByName(QStringLiteral("SitCode")).asString();
    m_dm.CurrPostNo = qint16(integer("PostNo"));
    m_dm.CurrSchId = integer("SchId");
    m_dm.CurrTznId = integer("TznId");
    m_dm.CurrBrnId = integer("BrnId");
    m_dm.CurrStartDateTime = dateAndTime(ASchTable, "StartDate", "StartTime");
    m_dm.CurrEndDateTime = dateAndTime(ASchTable, "EndDate", "EndTime");
    return true;
}

bool Engine::RuleForMatch(qint16 AResult, TDateTime ACallDateTime, ScheduleUpdateFlags& AFlags) const
{
    AFlags = {};
    const auto fromGroup = [&AFlags](const UpdateGroup& group, bool honourUpdOnly) {
        if (!group.UpdPay)
            return;
        AFlags.UpdatePay = honourUpdOnly ? !group.UpdOnly : true;
        AFlags.UpdateRnd = group.Rounded;
        AFlags.UpdateTime = group.UpdTime;
        AFlags.UpdateBill = group.UpdBill;
    };
    switch (AResult) {
    case tqcrEarlyOn:
        if (!GlbInsSchEarlyEnabled)
            return false;
        fromGroup(earlyGroup(true), false);
        return true;
    case tqcrLateOn:
        if (!GlbInsSchLateEnabled)
            return false;
        fromGroup(lateGroup(true), false);
        return true;
    case tqcrEarlyOff:
        if (!GlbOutsSchEarlyEnabled)
            return false;
        fromGroup(earlyGroup(false), false);
        return true;
    case tqcrLateOff:
        if (!GlbOutsSchLateEnabled)
            return false;
        fromGroup(lateGroup(false), false);
        return true;
    case tqcrOnTimeOn:
    case tqcrOnTimeOff: {
        const bool checkIn = AResult == tqcrOnTimeOn;
        if (!(checkIn ? GlbInsSchOnTimeEnabled : GlbOutsSchOnTimeEnabled))
            return false;
        // Compared to the minute, as the matcher compares: a call in the scheduled minute is
        // exactly on time and moves nothing.
        const TDateTime scheduled = checkIn ? m_dm.CurrStartDateTime : m_dm.CurrEndDateTime;
        if (IsDtMinsLT(ACallDateTime, scheduled))
            fromGroup(earlyGroup(checkIn), true);
        else if (IsDtMinsLT(scheduled, ACallDateTime))
            fromGroup(lateGroup(checkIn), true);
        return true;
    }
    default:
        return false;
    }
}

bool Engine::CheckEarlyLateAndUpdateSch(bool IsCheckIn, bool& ReturnResult)
{
    ReturnResult = false;
    const TDateTime callDateTime = m_dm.CurrActualCallInDate + m_dm.CurrActualCallInTime;

    qint16 result = tqcrUnknown;
    bool isAltSch = false;
    qint32 schId = 0;
    if (!m_dm.EmpoyeeShifts->FindShift(callDateTime, result, isAltSch, schId)) {
        m_dm.CurrAutoProcessResult = result;
        return false;
    }

    m_dm.CurrSchDate = isAltSch ? m_dm.CurrSchDt1 : m_dm.CurrSchDt;
    tb::Table& week = isAltSch ? *m_dm.SchCurr1 : *m_dm.SchCurr;
    week.cancelRange();
    week.useIndex(6);
    if (!week.findKey({schId})) {
        m_dm.CurrAutoProcessResult = tqcrUnableToLocateSchId;
        return false;
    }

    m_dm.CurrAutoProcessResult = result;
    const qint32 guessedTznId = m_dm.CurrTznId;
    GetMatchedSchVar(week);
    // With time zones off there was no guess to compare with: the row's zone is taken as it is.
    if (m_dm.Pvar_TimeZonesEnabled1 && m_dm.CurrTznId != guessedTznId) {
        m_dm.CurrAutoProcessResult = tqcrBestGuessAndSchTznIdMisMatch;
        return false;
    }

    m_dm.CurrCallerIdIsAuth = IsAuthNumber(m_dm.CurrCallerId);
    if (GlbSndMsgNonAutNum && !m_dm.CurrCallerIdIsAuth)
        SendMessageNotAuthNum();

    ScheduleUpdateFlags flags;
    ReturnResult = RuleForMatch(result, callDateTime, flags);
    const bool textOn =
        (result == tqcrEarlyOn && GlbInsSndTxtEarlyEnabled) || (result == tqcrLateOn && GlbInsSndTxtLateEnabled)
        || (result == tqcrEarlyOff && GlbOutssndTxtEarlyEnabled) || (result == tqcrLateOff && GlbOutsSndTxtLateEnabled);
    if (textOn)
        SendMessageEarlyLate();

    if (ReturnResult) {
        // The texts above wait for the gateway while events are handled: the row is found
        // again by its key before it is changed.
        week.useIndex(6);
        if (!week.findKey({schId})) {
            m_dm.CurrAutoProcessResult = tqcrUnableToLocateSchId;
            ReturnResult = false;
            return false;
        }
        MarkScheduleAsChecked(week, IsCheckIn, callDateTime, flags);
    }
    return true;
}

// ---- the engine's own matcher -----------------------------------------------------------------

bool WeekScheduleMatcher::BestGuessTimeZoneCalc(Engine& engine)
{
    return engine.BestGuessTimeZoneCalc();
}

bool WeekScheduleMatcher::FindSchRecAndLoadShift(Engine& engine, bool IsCheckIn)
{
    return engine.FindSchRecAndLoadShift(IsCheckIn);
}

bool WeekScheduleMatcher::CheckEarlyLateAndUpdateSch(Engine& engine, bool IsCheckIn, bool& AutoHandled)
{
    return engine.CheckEarlyLateAndUpdateSch(IsCheckIn, AutoHandled);
}

} // namespace callin
