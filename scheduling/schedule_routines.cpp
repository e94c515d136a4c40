/*
 * Computes a schedule row's paid hours, lunch validity, calendar dates and daylight-saving
 * correction from day-fraction times, with thin wrappers that move tb::Table field values into
 * value-level routines and back. InzSchRtns sets the module state: the initialised flag, the
 * time-inclusive setting and the week's start day. Most routines call ErrorIfNotInz, which throws
 * until InzSchRtns has run. Hours pass from CalcSchHrs to the field overload of CalcSchHrsRtn and
 * then to the value overload, which calls IsLunchHrsOK only to word its error.
 * AdjustForDaylightSavingCrossover reads StartDate and EndDate, so CalcSchStartAndEndDates has to
 * have filled them first.
 */
#include "scheduling/schedule_routines.h"

#include "common/checked_math.h"
#include "platform/tables/field.h"
#include "platform/tables/table.h"
#include "platform/ui/ui.h"
#include "settings/dst_regions.h"

#include <algorithm>

namespace {

// Only InzSchRtns sets this and only resetForTesting clears it; ErrorIfNotInz throws while it is
// false.
bool PVarInz = false;
bool PVar_TimeInclusiveHrsCalc = false;
qint16 PVar_SchStartDow = 0;

const QString errorPrefix = QStringLiteral("(SchRtns) Error:\r");

// Products of day fractions and 24 are not exact: a lunch as long as its shift can leave a
// remainder of this order below zero.
constexpr double hoursNoise = 1e-9;

// Throws ESchRtnsException with the module prefix when InzSchRtns has not been called yet.
void ErrorIfNotInz()
{
    if (!PVarInz)
        throw ESchRtnsException(errorPrefix + QStringLiteral("Module not initialized with Projectvar variables"));
}

void showInvalidRequest()
{
    ui::showMessage(QStringLiteral("Invalid Request to Calcualate time"));
}

} // namespace

void InzSchRtns(bool InPVar_TimeInclusiveHrsCalc, qint16 InPVar_SchStartDow)
{
    PVar_TimeInclusiveHrsCalc = InPVar_TimeInclusiveHrsCalc;
    PVar_SchStartDow = InPVar_SchStartDow;
    PVarInz = true;
}

// ---- hours ------------------------------------------------------------------------------------

bool IsCrossedOver(TDateTime St, TDateTime Et)
{
    // Equal times count as not crossed over, so a shift of no length stays within its day.
    return Et < St;
}

bool IsTDateTime2359(TDateTime iTDateTime)
{
    ErrorIfNotInz();
    int hour = 0, min = 0, sec = 0, msec = 0;
    DecodeTime(iTDateTime, hour, min, sec, msec);
    // Seconds and milliseconds are ignored, so any time from 23:59:00 through 23:59:59.999
    // matches.
    return hour == 23 && min == 59;
}

// With time-inclusive hours IsTDateTime2359 is not called, so only the other branch can throw the
// not-initialised error.
double HrsCalcAdjustent(TDateTime EndDate)
{
    if (PVar_TimeInclusiveHrsCalc)
        return OneMinAsHrs;
    return IsTDateTime2359(EndDate) ? OneMinAsHrs : 0.0;
}

void CalcSchHrsRtn(double& TT, TDateTime St, TDateTime Et, TDateTime LSt, TDateTime LEt, QString& Co)
{
    double hours = 0;
    QString crossOver = QStringLiteral(" ");
    // Same-day example: 09:00..17:00 is 0.375..0.7083, and (0.3333) * 24 gives 8 h. Equal St and
    // Et give 0 h with Co " ".
    if (Et > St) {
        hours = (Et - St) * 24 + HrsCalcAdjustent(Et);
    } else if (Et < St) {
        crossOver = QStringLiteral("+");
        // The part before midnight plus the part after it; for example 22:00..06:00 gives (24 -
        // 22) + 6 = 8 h and Co "+".
        hours = (24 - St * 24) + Et * 24 + HrsCalcAdjustent(Et);
    }

    // Any equal pair, including 00:00..00:00, deducts nothing here, whereas IsLunchHrsOK rejects
    // equal non-zero times.
    const bool noLunch = (LSt == 0 && LEt == 0) || LEt == LSt;
    if (!noLunch) {
        // With time-inclusive hours, 09:00..17:00 counts 8 h + 1 min and a lunch of 12:00..13:00
        // removes 1 h + 1 min, which leaves 7 h.
        if (LEt > LSt)
            hours = hours - (LEt - LSt) * 24 - HrsCalcAdjustent(LEt);
        else
            hours = hours - ((24 - LSt * 24) + LEt * 24) - HrsCalcAdjustent(LEt);
    }

    if (hours < 0) {
        if (hours > -hoursNoise) {
            hours = 0;
        } else {
            // A lunch longer than the shift, or one that runs backwards inside it: refuse
            // rather than pay negative hours.
            QString msg;
            // IsLunchHrsOK is called only for its text. If it accepts the lunch or leaves the text
            // empty, the generic range text is used.
            if (IsLunchHrsOK(St, Et, LSt, LEt, msg) || msg.isEmpty())
                msg = QStringLiteral("Lunch Start and end Time out of range");
            throw ESchRtnsException(errorPrefix + msg);
        }
    }
    // Both outputs are written only after the checks, so a throw leaves TT and Co unchanged.
    TT = hours;
    Co = crossOver;
}

void CalcSchHrsRtn(tb::Field& TT, tb::Field& St, tb::Field& Et, tb::Field& LSt, tb::Field& LEt, tb::Field& Co)
{
    double hours = 0;
    QString crossOver;
    // The field overload writes TT and Co only if the value routine returns without throwing.
    CalcSchHrsRtn(hours, St.asDateTime(), Et.asDateTime(), LSt.asDateTime(), LEt.asDateTime(), crossOver);
    TT.setAsFloat(hours);
    Co.setAsString(crossOver);
}

void CalcSchHrs(tb::Table* SchTable)
{
    ErrorIfNotInz();
    if (!SchTable) {
        showInvalidRequest();
        return;
    }
    tb::Table& t = *SchTable;
    CalcSchHrsRtn(t.fieldByName(QStringLiteral("PayHrs")), t.fieldByName(QStringLiteral("StartTime")),
                  t.fieldByName(QStringLiteral("EndTime")), t.fieldByName(QStringLiteral("LunchStartTime")),
                  t.fieldByName(QStringLiteral("LunchEndTime")), t.fieldByName(QStringLiteral("DayCrossOver")));
    // The match is exact and case-sensitive, and BillingHrs takes the PayHrs value just written.
    if (t.fieldByName(QStringLiteral("HrsCalcInd")).asString() == QLatin1String("S"))
        t.fieldByName(QStringLiteral("BillingHrs")).setAsFloat(t.fieldByName(QStringLiteral("PayHrs")).asFloat());
}

// ---- lunch check ------------------------------------------------------------------------------

bool IsLunchHrsOK(TDateTime St, TDateTime Et, TDateTime LSt, TDateTime LEt, QString& Emsg)
{
    ErrorIfNotInz();
    Emsg.clear();
    // Both zero means no lunch, and this is accepted even for a shift of no length.
    if (LSt == 0 && LEt == 0)
        return true;
    if (LSt == LEt) {
        Emsg = QStringLiteral("Lunch Start and End Time the same");
        return false;
    }
    if (St == Et) {
        Emsg = QStringLiteral("Lunch Start and end Time out of range");
        return false;
    }

    // The start is judged before the end: a lunch out at both ends reports its start.
    const auto verdict = [&Emsg](bool startOut, bool endOut) {
        if (startOut)
            Emsg = QStringLiteral("Lunch Start Time out of Range");
        else if (endOut)
            Emsg = QStringLiteral("Lunch End Time out of Range");
        return !startOut && !endOut;
    };

    // Example: shift 09:00..17:00 with lunch 16:30..17:30 has LEt > Et and reports "Lunch End Time
    // out of Range".
    if (!IsCrossedOver(St, Et)) {
        // Inside a shift that stays within its day, a lunch ending before it starts would
        // be taken as running over midnight and leave negative paid hours.
        return verdict(LSt < St || LSt > Et, LEt > Et || LEt < St || LEt < LSt);
    }
    // Past midnight, a lunch that also crosses midnight must start no earlier than St and end no
    // later than Et. For example, 23:30..00:30 fits 22:00..06:00.
    if (IsCrossedOver(LSt, LEt))
        return verdict(LSt<St, LEt> Et);
    // Because LEt > LSt >= St, the whole lunch lies before midnight. Example: 23:00..23:30 in
    // 22:00..06:00.
    if (LSt >= St) // lunch before midnight
        return true;
    // The lunch lies after midnight and must end by Et. A start that falls between Et and St, such
    // as 12:00 in 22:00..06:00, is out of range.
    return verdict(LSt > Et, LEt > Et);
}

bool EditCheckLunchHrsOKRtn(tb::Field& St, tb::Field& Et, tb::Field& LSt, tb::Field& LEt)
{
    QString msg;
    if (IsLunchHrsOK(St.asDateTime(), Et.asDateTime(), LSt.asDateTime(), LEt.asDateTime(), msg))
        return true;
    ui::showMessage(msg);
    return false;
}

bool EditCheckLunchHrsOK(tb::Table* SchTable)
{
    ErrorIfNotInz();
    if (!SchTable) {
        showInvalidRequest();
        return false;
    }
    tb::Table& t = *SchTable;
    return EditCheckLunchHrsOKRtn(t.fieldByName(QStringLiteral("StartTime")), t.fieldByName(QStringLiteral("EndTime")),
                                  t.fieldByName(QStringLiteral("LunchStartTime")),
                                  t.fieldByName(QStringLiteral("LunchEndTime")));
}

// ---- days and dates ---------------------------------------------------------------------------

qint16 Sr_DOStoDOW(qint16 dos)
{
    ErrorIfNotInz();
    // Example with the week starting on Monday (2): dos 1 gives 0 + 2 = 2, and dos 7 gives 6 + 2 =
    // 8, which wraps to 1 (Sunday).
    qint32 dow = (static_cast<qint32>(dos) - 1) % 7 + PVar_SchStartDow;
    if (dow > 7)
        dow -= 7;
    return checkedNarrow<qint16>(dow);
}

QString Sr_DOStoShortDay(qint16 dos)
{
    ErrorIfNotInz();
    return DOWtoShortDay(Sr_DOStoDOW(dos));
}

void CalcSchStartAndEndDatesRtn(TDateTime InSchDt, qint16 InDos, const QString& InCrossover, TDateTime& OutStartDt,
                                TDateTime& OutEndDt)
{
    ErrorIfNotInz();
    // Whole days are added to the date-time value, so any time part of InSchDt carries into both
    // outputs. Example: dos 3 gives InSchDt + 2.
    OutStartDt = InSchDt + InDos - 1;
    OutEndDt = InCrossover == QLatin1String("+") ? OutStartDt + 1 : OutStartDt;
}

void CalcSchStartAndEndDates(tb::Table* SchTable, TDateTime InSchDt)
{
    ErrorIfNotInz();
    if (!SchTable) {
        showInvalidRequest();
        return;
    }
    tb::Table& t = *SchTable;
    TDateTime startDate = 0;
    TDateTime endDate = 0;
    // CalcSchHrs writes DayCrossOver, so running it first puts a shift that ends past midnight on
    // the next EndDate.
    CalcSchStartAndEndDatesRtn(InSchDt, checkedNarrow<qint16>(t.fieldByName(QStringLiteral("DayOfSch")).asInteger()),
                               t.fieldByName(QStringLiteral("DayCrossOver")).asString(), startDate, endDate);
    t.fieldByName(QStringLiteral("StartDate")).setAsDateTime(startDate);
    t.fieldByName(QStringLiteral("EndDate")).setAsDateTime(endDate);
}

// ---- daylight saving --------------------------------------------------------------------------

void AdjustForDaylightSavingCrossover(tb::Table* SchTable, qint32 InDaylightSavingRegion)
{
    ErrorIfNotInz();
    if (!SchTable) {
        showInvalidRequest();
        return;
    }
    if (InDaylightSavingRegion == tdsrgNoDaylightSavings)
        return;
    tb::Table& t = *SchTable;
    double hrsAdj = 0;
    // A false result from GetDaylightSavingTimeDiffAdj leaves PayHrs and BillingHrs untouched.
    if (!GetDaylightSavingTimeDiffAdj(InDaylightSavingRegion, t.fieldByName(QStringLiteral("StartDate")).asDateTime(),
                                      t.fieldByName(QStringLiteral("StartTime")).asDateTime(),
                                      t.fieldByName(QStringLiteral("EndDate")).asDateTime(),
                                      t.fieldByName(QStringLiteral("EndTime")).asDateTime(), hrsAdj))
        return;
    tb::Field& payHrs = t.fieldByName(QStringLiteral("PayHrs"));
    // A shift shorter than the hour that the change skips lies inside that hour.
    const double adjusted = std::max(payHrs.asFloat() + hrsAdj, 0.0);
    payHrs.setAsFloat(adjusted);
    if (t.fieldByName(QStringLiteral("HrsCalcInd")).asString() == QLatin1String("S"))
        t.fieldByName(QStringLiteral("BillingHrs")).setAsFloat(adjusted);
}

// ---- state ------------------------------------------------------------------------------------

namespace schrtns {

bool isInitialised()
{
    return PVarInz;
}

bool timeInclusiveHrsCalc()
{
    return PVar_TimeInclusiveHrsCalc;
}

qint16 schStartDow()
{
    return PVar_SchStartDow;
}

void resetForTesting()
{
    // These values match the initialisers, so ErrorIfNotInz throws again until the next
    // InzSchRtns.
    PVarInz = false;
    PVar_TimeInclusiveHrsCalc = false;
    PVar_SchStartDow = 0;
}

} // namespace schrtns
