// The schedule row of a matched check-in or check-out: marked checked in or out and, as the
// company's rules ask, moved to the call time (rounded in whole minutes) with its pay and
// billing hours, dates and dispatch-zone times recomputed by the schedule routines.
//
// A refusal (dates out of range, lunch no longer inside the shift, more pay hours, zone times
// not computable, caller not authorised) leaves the row as it was and is told by the process
// result alone. A locked row (status 84) passes on as tb::Error, which ends the processing pass
// with the call-in kept for the next one; any other failure is the call-in's alone (result 29,
// for a dispatcher). A pending edit is never left behind.
#include "callin/callin_engine.h"
#include "callin/row_times.h"

#include "common/datetime.h"
#include "common/translation.h"
#include "database/data_module.h"
#include "platform/tables/error.h"
#include "platform/tables/field.h"
#include "platform/tables/table.h"
#include "scheduling/schedule_routines.h"
#include "scheduling/time_zone_calc.h"
#include "settings/code_lists.h"
#include "settings/glb/call_processing.h"
#include "settings/glb/global.h"

#include <cmath>

namespace callin {

namespace {

// Pay hours the host stored rounded to hundredths (8.33 for 8 h 20 min) are the same hours:
// differences below half a minute do not count.
constexpr double payHoursTolerance = 1.0 / 120.0;

// A whole number of minutes: a configured step below one would never reach its bound.
qint32 roundingStep(int configured)
{
    return configured < 1 ? 1 : configured;
}

} // namespace

int Engine::GetTitanExceptionErrorNo(const std::exception& e)
{
    return tb::statusOf(e);
}

bool Engine::IsExceptionAllowableTitanError(const std::exception& e)
{
    return GetTitanExceptionErrorNo(e) == tb::StatusLocked;
}

bool Engine::RoundUpdatedTime(TDateTime& NewDateTime, bool IsCheckIn, TDateTime SchDateTime)
{
    // Whole minutes throughout (seconds dropped), converted back once: the result is the exact
    // minute, never a hair below it.
    const qint64 scheduled = DateTimeToMins(SchDateTime);
    const qint64 call = DateTimeToMins(NewDateTime);
    qint64 result = scheduled;
    if (call >= scheduled) {
        const qint64 step = roundingStep(IsCheckIn ? GlbInsSchLateRoundedToTime : GlbOutsSchLateRoundedToTime);
        const qint64 beyond = call - (scheduled + step / 2);
        if (beyond > 0)
            result = scheduled + (beyond + step - 1) / step * step;
    } else {
        const qint64 step = roundingStep(IsCheckIn ? GlbInsSchEarlyRoundedToTime : GlbOutsSchEarlyRoundedToTime);
        const qint64 beyond = (scheduled - step / 2) - call;
        if (beyond > 0)
            result = scheduled - (beyond + step - 1) / step * step;
    }
    NewDateTime = MinsToDateTime(qint32(result));
    return true;
}

bool Engine::MarkScheduleAsChecked(tb::Table& ASchTable, bool IsCheckIn, TDateTime CallinDateTime,
                                   const ScheduleUpdateFlags& AFlags)
{
    if (GlbNotUpdSchNonAutNum && !m_dm.CurrCallerIdIsAuth) {
        m_dm.CurrAutoProcessResult = tqcrNotUpdSchFromNonAuthNum;
        return false;
    }

    TDateTime newDateTime = CallinDateTime;
    if (AFlags.UpdatePay) {
        if (AFlags.UpdateRnd)
            RoundUpdatedTime(newDateTime, IsCheckIn, IsCheckIn ? m_dm.CurrStartDateTime : m_dm.CurrEndDateTime);
        // The call and the time that would be stored (rounding may cross midnight) must both
        // lie on the shift's dates; a start kept on another day must stay in the row's week,
        // whose file the row lives in.
        tb::Field& startDate = ASchTable.fieldByName(QStringLiteral("StartDate"));
        tb::Field& endDate = ASchTable.fieldByName(QStringLiteral("EndDate"));
        const qint64 first = startDate.isNull() ? 0 : dayOf(startDate.asDateTime());
        const qint64 last = endDate.isNull() ? 0 : dayOf(endDate.asDateTime());
        const qint64 callDay = dayOf(CallinDateTime);
        const qint64 newDay = dayOf(newDateTime);
        const qint64 weekDay = newDay - dayOf(m_dm.CurrSchDate);
        if (callDay < first || callDay > last || newDay < first || newDay > last
            || (IsCheckIn && AFlags.UpdateTime && (weekDay < 0 || weekDay > 6))) {
            m_dm.CurrAutoProcessResult = tqcrMatchedSchDatesOutOfRange;
            return false;
        }
    }

    try {
        return applyScheduleUpdate(ASchTable, IsCheckIn, newDateTime, AFlags);
    } catch (const tb::Error& e) {
        if (ASchTable.state() != tb::Table::State::Browse)
            ASchTable.cancel();
        if (IsExceptionAllowableTitanError(e)) {
            m_dm.LogFailMsgWithDesc(
                QStringLiteral("Error Posting to Schedule (MarkScheduleAsChecked) Database .. System "
                               "Busy or record Locked, Exception Error: ")
                + e.message());
            throw;
        }
        m_dm.LogFailMsgWithDesc(QStringLiteral("Exception Error in MarkScheduleAsChecked : ") + e.message());
        m_dm.DoCriticalError(_zS(QStringLiteral("Error Posting to Schedule Database")));
        // Never an automatic success: the call-in goes to a dispatcher.
        m_dm.CurrAutoProcessResult = tqcrSystemExceptionError;
        return false;
    } catch (const std::exception& e) {
        // The schedule routines' own refusals (hours that would come out negative) and the
        // like: a failure of this call-in alone, which goes to a dispatcher.
        if (ASchTable.state() != tb::Table::State::Browse)
            ASchTable.cancel();
        m_dm.LogFailMsgWithDesc(QStringLiteral("Exception Error in MarkScheduleAsChecked : ")
                                + QString::fromUtf8(e.what()));
        m_dm.CurrAutoProcessResult = tqcrSystemExceptionError;
        return false;
    }
}

bool Engine::applyScheduleUpdate(tb::Table& t, bool IsCheckIn, TDateTime newDateTime, const ScheduleUpdateFlags& flags)
{
    const auto f = [&t](const char* name) -> tb::Field& { return t.fieldByName(QString::fromLatin1(name)); };
    const auto refuse = [this, &t](qint16 result) {
        m_dm.CurrAutoProcessResult = result;
        t.cancel();
        return false;
    };

    t.edit();
    QVariant oldStartTime, oldDayOfSch, oldShortDay, oldEndTime;
    if (IsCheckIn) {
        f("CheckInStatus").setAsString(QStringLiteral("C"));
        f("ManualCheckedIn").setAsString(QStringLiteral("N"));
        f("VynCheckedIn").setAsString(QStringLiteral("Y"));
        if (flags.UpdatePay) {
            oldStartTime = f("StartTime").value();
            oldDayOfSch = f("DayOfSch").value();
            oldShortDay = f("ShortDay").value();
            const qint16 dos = TDateTimeToDOS(DateOf(newDateTime));
            f("StartTime").setAsDateTime(TimeOf(newDateTime));
            f("DayOfSch").setAsInteger(dos);
            f("ShortDay").setAsString(Sr_DOStoShortDay(dos));
        }
    } else {
        f("CheckOutStatus").setAsString(QStringLiteral("C"));
        f("ManualCheckedOut").setAsString(QStringLiteral("N"));
        f("VynCheckedOut").setAsString(QStringLiteral("Y"));
        if (flags.UpdatePay) {
            oldEndTime = f("EndTime").value();
            f("EndTime").setAsDateTime(TimeOf(newDateTime));
        }
    }
    // One reading of the clock, so that the date and the time belong to one moment.
    const TDateTime stamp = Now();
    f("ChangedBy").setAsString(GlbIDHandle);
    f("ChangedDt").setAsDateTime(DateOf(stamp));
    f("ChangedTime").setAsDateTime(TimeOf(stamp));

    if (flags.UpdatePay) {
        if (!EditCheckLunchHrsOK(&t))
            return refuse(tqcrLunchHrsNeedsAdjustment);
        f("TimeChanged").setAsString(QStringLiteral("Y"));
        const QString oldHrsCalcInd = f("HrsCalcInd").asString();
        f("HrsCalcInd").setAsString(flags.UpdateBill ? QStringLiteral("S") : QStringLiteral("P"));
        const double oldPayHrs = f("PayHrs").asFloat();
        const QVariant oldCrossOver = f("DayCrossOver").value();
        CalcSchHrs(&t);
        if (!flags.UpdateTime) {
            if (IsCheckIn) {
                f("StartTime").setValue(oldStartTime);
                f("DayOfSch").setValue(oldDayOfSch);
                f("ShortDay").setValue(oldShortDay);
            } else {
                f("EndTime").setValue(oldEndTime);
            }
            f("DayCrossOver").setValue(oldCrossOver);
        }
        TzTimeZoneCalc& calc = *m_dm.TimeZoneCalc1;
        CalcSchStartAndEndDates(&t, m_dm.CurrSchDate);
        AdjustForDaylightSavingCrossover(&t, calc.SysDaylightSavingRegion());
        // Compared after the daylight-saving hour: the stored hours of a shift over the change
        // already carry it.
        const double newPayHrs = f("PayHrs").asFloat();
        if (newPayHrs > oldPayHrs + payHoursTolerance)
            return refuse(tqcrPayHrsMoreIfMatchIsApplied);
        bool zoneTimes = false;
        QString zoneError;
        try {
            zoneTimes = calc.CalculateTznVars(t);
            zoneError = calc.ErrorMsg();
        } catch (const TzTimeZoneCalcError& e) {
            zoneError = e.message();
        }
        if (!zoneTimes) {
            m_dm.LogFailMsgWithDesc(zoneError);
            return refuse(tqcrUnableToDoSchTznCalc);
        }
        if (std::fabs(newPayHrs - oldPayHrs) < payHoursTolerance)
            f("HrsCalcInd").setAsString(oldHrsCalcInd);
    }
    t.post();
    return true;
}

} // namespace callin
