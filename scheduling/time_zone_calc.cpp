/*
 * Converts date-times between the schedule zone, the dispatch zone and universal time. Each
 * conversion shifts one combined day-plus-fraction value by a zone's signed offset and then by the
 * summer-time correction from GetDaylightSavingGMTOffsetAdj. IsDispatchTznIdOk and
 * IsScheduleTznIdOk copy the chosen TimeZoneMaster rows into TzTimeZoneCalc members, and the
 * conversion routines read those members without checking them again. leaveZone and enterZone
 * mirror each other through ZoneSide, and splitResult rounds the sum to milliseconds before
 * splitting it. CalculateTznVars applies all this to one schedule row.
 */
#include "scheduling/time_zone_calc.h"

#include <QVariantList>

#include "platform/tables/field.h"
#include "platform/tables/table.h"
#include "settings/dst_regions.h"

namespace {

constexpr qint64 msPerDay = 24LL * 60 * 60 * 1000;

const QString invalidRegionText = QStringLiteral(" points to an a timezone record containing ")
                                  + QStringLiteral(" an invalid Daylight Saving Region :");

TDateTime Int(TDateTime x)
{
    return DateOf(x);
}

TDateTime Frac(TDateTime x)
{
    return TimeOf(x);
}

// Only an exact "+" counts as positive; any other text, the empty string included, takes the
// negative direction.
bool isPlus(const QString& sign)
{
    return sign == QLatin1String("+");
}

// Splits a result into day and time of day. The sums of day fractions carry rounding noise
// (12:00 can come out a hair short of it, midnight as the day before at 23:59:59.99999...),
// so the value is taken to the nearest millisecond first, the resolution of stored times.
void splitResult(TDateTime T, TDateTime& ResultDate, TDateTime& ResultTime)
{
    const qint64 ms = datetime::toMilliseconds(T);
    // Non-negative totals are split by integer division. For example, 1.5 days is 129600000 ms,
    // which gives date 1 and time 43200000 / 86400000 = 0.5.
    if (ms >= 0) {
        ResultDate = static_cast<double>(ms / msPerDay);
        ResultTime = static_cast<double>(ms % msPerDay) / static_cast<double>(msPerDay);
        return;
    }
    // Integer division and remainder round toward zero for negative values, so these values are
    // rebuilt from the rounded milliseconds and split with Int and Frac instead.
    const TDateTime exact = datetime::fromMilliseconds(ms);
    ResultDate = Int(exact);
    ResultTime = Frac(exact);
}

// One zone of a conversion: its offset from universal time, its summer-time region, and
// where that region's summer time is judged: at the conversion's input, or at the value
// reached when the correction is made.
struct ZoneSide {
    // This member is a reference to the calculator's QString, so a ZoneSide must not outlive the
    // calculator. Here each one lives only within a single call.
    const QString& gmtOffsetSign;
    TDateTime gmtOffset;
    qint32 region;
    bool summerTimeAtInput;
};

TDateTime summerTimeAdj(const ZoneSide& zone, TDateTime T, TDateTime InDate, TDateTime InTime)
{
    // At the input, the correction is judged on InDate's day and InTime's fraction. Otherwise it
    // is judged on the partly converted value T.
    return zone.summerTimeAtInput ? GetDaylightSavingGMTOffsetAdj(zone.region, Int(InDate), Frac(InTime))
                                  : GetDaylightSavingGMTOffsetAdj(zone.region, Int(T), Frac(T));
}

// Local time of the zone to universal standard time.
TDateTime leaveZone(TDateTime T, const ZoneSide& zone, TDateTime InDate, TDateTime InTime)
{
    // Example: for a +05:00 zone, local 10:00 becomes 05:00 standard time. The correction is added
    // here and subtracted in enterZone, so an equal correction cancels out on a round trip.
    T += isPlus(zone.gmtOffsetSign) ? -Frac(zone.gmtOffset) : Frac(zone.gmtOffset);
    T += summerTimeAdj(zone, T, InDate, InTime);
    return T;
}

// Universal standard time to local time of the zone.
TDateTime enterZone(TDateTime T, const ZoneSide& zone, TDateTime InDate, TDateTime InTime)
{
    T += isPlus(zone.gmtOffsetSign) ? Frac(zone.gmtOffset) : -Frac(zone.gmtOffset);
    T -= summerTimeAdj(zone, T, InDate, InTime);
    return T;
}

} // namespace

TzTimeZoneCalc::TzTimeZoneCalc(bool TimeZonesEnabled, qint32 DaylightSavingRegion, const QString& DbPath)
    : FTimeZonesEnabled(TimeZonesEnabled)
    , FPVarDaylightSavingRegion(DaylightSavingRegion)
{
    // The table object exists only with time zones enabled. TznIdExist dereferences it, so it is
    // called only on enabled paths.
    if (FTimeZonesEnabled) {
        FTznMast = std::make_unique<tb::Table>(DbPath, QStringLiteral("TimeZoneMaster"));
        FTznMast->setReadOnly(true);
        // TznIdExist looks up zone ids through this index.
        FTznMast->setIndexName(QStringLiteral("0"));
    }
}

// The table closes itself when it is destroyed.
TzTimeZoneCalc::~TzTimeZoneCalc() = default;

void TzTimeZoneCalc::OpenTznMast()
{
    // The table is opened on the first call; later calls find it active and do nothing.
    if (FTimeZonesEnabled && FTznMast && !FTznMast->active())
        FTznMast->open();
}

void TzTimeZoneCalc::InzCalc()
{
    FErrorMsg.clear();
    OpenTznMast();
}

bool TzTimeZoneCalc::TznIdExist(qint32 ATznId)
{
    // The checks read the zone's fields right after this call, relying on the found row being
    // current.
    return FTznMast->findKey(QVariantList{ATznId});
}

void TzTimeZoneCalc::Error(const QString& Msg)
{
    throw TzTimeZoneCalcError(QStringLiteral("(TzTimeZoneCalc) Error:\r") + Msg);
}

bool TzTimeZoneCalc::IsDispatchTznIdOk(qint32 ATznId)
{
    InzCalc();
    // These are reset before the enabled test, so with time zones disabled the dispatch id stays 0
    // and the region is the company's.
    FDispatchTimeZone = 0;
    FSysDaylightSavingRegion = FPVarDaylightSavingRegion;
    if (!FTimeZonesEnabled)
        return true;

    if (!TznIdExist(ATznId)) {
        FErrorMsg = QStringLiteral("DispatchTimeZone variable in NuvSys.inifile : ") + QString::number(ATznId)
                    + QStringLiteral(" is not a valid TimeZone Id");
        return false;
    }
    // The id is stored before the region check, so a bad region returns false with
    // FDispatchTimeZone already set.
    FDispatchTimeZone = ATznId;
    FDispatchDayLightSavingStr = FTznMast->fieldByName(QStringLiteral("DayLightSaving")).asString();
    FDispatchGmtOffsetSign = FTznMast->fieldByName(QStringLiteral("GmtOffsetSign")).asString();
    FDispatchGmtOffset = FTznMast->fieldByName(QStringLiteral("GmtOffset")).asDateTime();

    if (!IsDaylightSavingRegionStrValid(FDispatchDayLightSavingStr)) {
        FErrorMsg = QStringLiteral("DispatchTimeZone variable in NuvSys.ini file : ") + QString::number(ATznId)
                    + invalidRegionText + FDispatchDayLightSavingStr;
        return false;
    }
    FDispatchDayLightSaving = DaylightSavingRegionStrToInt(FDispatchDayLightSavingStr);
    // From here on, the dispatch side's summer time follows the zone's region instead of the
    // company's.
    FSysDaylightSavingRegion = FDispatchDayLightSaving;
    return true;
}

bool TzTimeZoneCalc::IsScheduleTznIdOk(qint32 ATznId)
{
    InzCalc();
    // With zones disabled FScheduleTimeZone keeps its value, 0 at first, which matches the
    // dispatch id 0, so conversions copy the input.
    if (!FTimeZonesEnabled)
        return true;

    if (!TznIdExist(ATznId)) {
        FErrorMsg = QStringLiteral("Schedule TimeZone Id : ") + QString::number(ATznId)
                    + QStringLiteral(" not found in the TimeZone file");
        return false;
    }
    FScheduleTimeZone = ATznId;
    FScheduleDayLightSavingStr = FTznMast->fieldByName(QStringLiteral("DayLightSaving")).asString();
    FScheduleGmtOffsetSign = FTznMast->fieldByName(QStringLiteral("GmtOffsetSign")).asString();
    FScheduleGmtOffset = FTznMast->fieldByName(QStringLiteral("GmtOffset")).asDateTime();

    if (!IsDaylightSavingRegionStrValid(FScheduleDayLightSavingStr)) {
        FErrorMsg = QStringLiteral("Schedule TimeZone Id : ") + QString::number(ATznId) + invalidRegionText
                    + FScheduleDayLightSavingStr;
        return false;
    }
    FScheduleDayLightSaving = DaylightSavingRegionStrToInt(FScheduleDayLightSavingStr);
    return true;
}

bool TzTimeZoneCalc::convertBetween(bool toDispatch, TDateTime& ResultDate, TDateTime& ResultTime, TDateTime InDate,
                                    TDateTime InTime) const
{
    // Equal ids include the case where both are 0 with time zones disabled.
    if (FDispatchTimeZone == FScheduleTimeZone) {
        ResultDate = InDate;
        ResultTime = InTime;
        return true;
    }
    // The schedule zone's summer time is judged at the input in both directions (the
    // schedule-zone input on the way there, the dispatch-zone input on the way back), the
    // dispatch zone's at the standard time reached.
    const ZoneSide schedule{FScheduleGmtOffsetSign, FScheduleGmtOffset, FScheduleDayLightSaving, true};
    // The dispatch side uses FSysDaylightSavingRegion, which is the company's region until a
    // dispatch zone is accepted.
    const ZoneSide dispatch{FDispatchGmtOffsetSign, FDispatchGmtOffset, FSysDaylightSavingRegion, false};
    const ZoneSide& from = toDispatch ? schedule : dispatch;
    const ZoneSide& to = toDispatch ? dispatch : schedule;
    // Example without summer time: schedule +02:00 to dispatch -05:00 takes 10:00 to 08:00
    // universal time, and then to 03:00.
    TDateTime T = leaveZone(Int(InDate) + Frac(InTime), from, InDate, InTime);
    T = enterZone(T, to, InDate, InTime);
    splitResult(T, ResultDate, ResultTime);
    return true;
}

bool TzTimeZoneCalc::CalcMonDateAndTime(TDateTime& ResultDate, TDateTime& ResultTime, TDateTime InDate,
                                        TDateTime InTime)
{
    return convertBetween(true, ResultDate, ResultTime, InDate, InTime);
}

bool TzTimeZoneCalc::CalcActualDateAndTime(TDateTime& ResultDate, TDateTime& ResultTime, TDateTime InDate,
                                           TDateTime InTime)
{
    return convertBetween(false, ResultDate, ResultTime, InDate, InTime);
}

bool TzTimeZoneCalc::ConvertUTCtoDispatchTZDateAndTime(TDateTime& ResultDate, TDateTime& ResultTime, TDateTime InDate,
                                                       TDateTime InTime)
{
    const ZoneSide dispatch{FDispatchGmtOffsetSign, FDispatchGmtOffset, FSysDaylightSavingRegion, false};
    splitResult(enterZone(Int(InDate) + Frac(InTime), dispatch, InDate, InTime), ResultDate, ResultTime);
    // Example: 23:59:59.5 is about 0.999994, so it becomes the next date at 0.00001.
    if (ResultTime > 0.99999) {
        ResultDate = ResultDate + 1;
        ResultTime = 0.00001;
    }
    return true;
}

bool TzTimeZoneCalc::CalculateTznVars(tb::Table& SchCurr)
{
    InzCalc();
    const auto field = [&SchCurr](const char* name) -> tb::Field& { return SchCurr.fieldByName(QLatin1String(name)); };

    // With zones disabled but a company region set, both ids are 0 and convertBetween also copies,
    // but it goes through asDateTime and setAsDateTime rather than raw values.
    if (!FTimeZonesEnabled && FSysDaylightSavingRegion == 0) {
        field("MonTznId").setAsInteger(0);
        // Copied as values, so an empty date or time stays empty.
        field("MonStartDate").setValue(field("StartDate").value());
        field("MonStartTime").setValue(field("StartTime").value());
        field("MonEndDate").setValue(field("EndDate").value());
        field("MonEndTime").setValue(field("EndTime").value());
        return true;
    }
    if (FTimeZonesEnabled && FDispatchTimeZone == 0)
        Error(QStringLiteral("TimeZone Calculation Dispatch TimeZone Id is zero"));
    // A failed schedule check returns before any Mon field is written, and its text is left in
    // FErrorMsg.
    if (FTimeZonesEnabled && !IsScheduleTznIdOk(field("TznId").asInteger()))
        return false;

    field("MonTznId").setAsInteger(FDispatchTimeZone);
    TDateTime date = 0, time = 0;
    // date and time are reused for the end values; each call overwrites both.
    CalcMonDateAndTime(date, time, field("StartDate").asDateTime(), field("StartTime").asDateTime());
    field("MonStartDate").setAsDateTime(date);
    field("MonStartTime").setAsDateTime(time);
    CalcMonDateAndTime(date, time, field("EndDate").asDateTime(), field("EndTime").asDateTime());
    field("MonEndDate").setAsDateTime(date);
    field("MonEndTime").setAsDateTime(time);
    return true;
}
