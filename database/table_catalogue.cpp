/*
 * Describes the table files the module works with and the components that open them, as data built
 * once on first use. Private builders turn compact field and index lists into tb::TableDef values
 * and TableComponentDef values (component, table, database, index name and flags). tableDefs and
 * tableComponents each keep their list in a function-local static and hand out references into it.
 * The find functions walk those lists by name, and registerTableCatalogue adds each table
 * definition to tb::catalogue() once per process.
 */
#include "database/table_catalogue.h"

#include <mutex>

namespace database {

namespace {

using tb::FieldDef;
using tb::FieldKind;
using tb::IndexDef;
using tb::LookupDef;
using tb::TableDef;

// Every Btrieve type the tables use has a field kind of its own: string -> Text (the size is
// the character count), integer 2/4 -> Int16/Int32, autoinc 4 -> AutoInc, float 8 -> Float,
// date, time, timestamp -> Date, Time, DateTime, logical -> Boolean.
FieldDef field(const char* name, FieldKind kind, int size = 0)
{
    // Only text() passes a size; the other kinds keep 0. The remaining FieldDef members keep
    // whatever FieldDef starts with until a wrapper below sets them.
    FieldDef f;
    f.name = QString::fromLatin1(name);
    f.kind = kind;
    f.size = size;
    return f;
}

FieldDef text(const char* name, int size)
{
    return field(name, FieldKind::Text, size);
}
FieldDef int16(const char* name)
{
    return field(name, FieldKind::Int16);
}
FieldDef int32(const char* name)
{
    return field(name, FieldKind::Int32);
}
FieldDef autoInc(const char* name)
{
    return field(name, FieldKind::AutoInc);
}
FieldDef real(const char* name)
{
    return field(name, FieldKind::Float);
}
FieldDef date(const char* name)
{
    return field(name, FieldKind::Date);
}
FieldDef time(const char* name)
{
    return field(name, FieldKind::Time);
}

// The wrappers take the FieldDef by value and return the changed copy, so they nest inside a field
// list, e.g. readOnly(int32("EmpID")).
FieldDef readOnly(FieldDef f)
{
    f.readOnly = true;
    return f;
}

FieldDef calculated(FieldDef f)
{
    // Sets the mark alone; no expression is recorded with it.
    f.calculated = true;
    return f;
}

// A field whose value is `resultField` of the row of `table` whose `lookupKey` equals this
// row's `key`. Its kind and size are those of the value shown.
FieldDef lookedUp(FieldDef f, const char* table, const char* key, const char* lookupKey, const char* resultField)
{
    // Example: CityMaster's TznCode, for a row whose TznId is 3, shows TznCode of the
    // TimeZoneMaster row whose TznID is 3.
    f.lookup = LookupDef{QString::fromLatin1(table), QString::fromLatin1(key), QString::fromLatin1(lookupKey),
                         QString::fromLatin1(resultField)};
    return f;
}

IndexDef index(int number, const QStringList& fields, bool unique = false)
{
    // Numbers are the file's own and need not be contiguous: ScheduleCurrent defines only 6, 7, 10
    // and 11. The lookups pass these numbers to useIndex, e.g. 1 for SiteEmail.
    IndexDef i;
    i.number = number;
    i.fields = fields;
    i.unique = unique;
    return i;
}

// The auto-increment field is the one unique key a table file carries (it is the row id);
// every other index allows duplicates.
IndexDef uniqueIndex(int number, const QString& autoIncField)
{
    // Each call to index() elsewhere in this file leaves unique false, so the unique indexes here
    // are exactly these one-field auto-increment ones.
    return index(number, {autoIncField}, true);
}

TableDef table(const char* name, const char* file, const QList<FieldDef>& fields, const QList<IndexDef>& indexes)
{
    // The file name carries no folder; the schedule definition serves every week's folder.
    TableDef t;
    t.tableName = QString::fromLatin1(name);
    t.fileName = QString::fromLatin1(file);
    t.fields = fields;
    t.indexes = indexes;
    return t;
}

// The record a call-in has locally before the engine takes it and on the host afterwards.
QList<FieldDef> callInFields()
{
    // Shared by LocalVYNMaster and VynlineMaster, so a change here changes both definitions.
    return {
        autoInc("VynId"),
        text("Status", 1),
        text("ProcessedType", 1),
        text("OriginalProcessType", 1),
        int16("AutoProcessResult"),
        text("ActivityState", 1),
        date("ActivityDate"),
        time("ActivityTime"),
        int32("ClnId"),
        int32("SitID"),
        text("SiteCode", 10),
        int32("PstId"),
        int16("PostNo"),
        int32("EmpId"),
        text("EmpFirstName", 50),
        text("EmpLastName", 50),
        date("LocalCalledInDate"),
        time("LocalCalledInTime"),
        date("ActualCalledInDate"),
        time("ActualCalledInTime"),
        int32("CallType"),
        text("CallerID", 50),
        text("Comments", 50),
        int32("SchId"),
        date("SchDate"),
        int16("TznMatchLevel"),
        int32("TznId"),
        int32("BrnId"),
        int16("CompanyId"),
        int32("CallInCodeId"),
        text("VYNActyHandlerID", 7),
        text("VYNCallHandlerID", 7),
        text("MessageAttached", 1),
        text("MessageRead", 1),
        text("MessageReadBy", 7),
        date("MessageReadDt"),
        time("MessageReadTime"),
        text("AttachedMessageId", 16),
        text("ChangedBy", 7),
        date("ChangedDt"),
        time("ChangedTime"),
    };
}

TableDef localEmployeeMaster()
{
    // Holds the four fields the merge copies (EmpID, FirstName, LastName, VynPassword) plus change
    // stamps. Its non-unique index 0 on EmpID is walked in step with EmployeeMaster's index 0.
    return table("LocalEmployeeMaster", "VynEmpL.dat",
                 {
                     int32("EmpID"),
                     text("FirstName", 50),
                     text("LastName", 50),
                     int32("VynPassword"),
                     text("ChangedBy", 7),
                     date("ChangedDt"),
                     time("ChangedTime"),
                 },
                 {index(0, {QStringLiteral("EmpID")})});
}

TableDef localVynMaster()
{
    // The shared call-in fields come first and the four local-only text fields after them, so the
    // shared part keeps the same positions as in VynlineMaster.
    QList<FieldDef> fields = callInFields();
    fields << text("Latitude", 30) << text("Longitude", 30) << text("UlexGpsPatrolLogId", 10)
           << text("UlexLandLineCallInId", 10);
    // Index 0 is the editor's primary order.
    return table(
        "LocalVYNMaster", "VynMstL.dat", fields,
        {
            uniqueIndex(0, QStringLiteral("VynId")),
            index(7, {QStringLiteral("ActivityState"), QStringLiteral("ActivityDate"), QStringLiteral("ActivityTime")}),
        });
}

TableDef vynlineMaster()
{
    // The VynMast component is put on index 2: status, processed type, then actual call-in date
    // and time.
    return table("VynlineMaster", "VynMast.dat", callInFields(),
                 {
                     uniqueIndex(0, QStringLiteral("VynId")),
                     index(2, {QStringLiteral("Status"), QStringLiteral("ProcessedType"),
                               QStringLiteral("ActualCalledInDate"), QStringLiteral("ActualCalledInTime")}),
                 });
}

// One file per schedule week, <host>/yyyymmdd.SCH/SchCurr.Dat.
TableDef scheduleCurrent()
{
    // The file has no index 0; SchCurr uses index 7 (employee, day of schedule, start time) and
    // SchCurr1 index 10 (check-in status, then monitored start).
    return table(
        "ScheduleCurrent", "SchCurr.Dat",
        {
            autoInc("SchId"),
            int32("ClnId"),
            int32("SitId"),
            text("SitCode", 10),
            int32("PstId"),
            int16("PostNo"),
            int32("EmpId"),
            text("ShortDay", 3),
            int16("Week"),
            int16("DayOfSch"),
            date("StartDate"),
            time("StartTime"),
            text("DayCrossOver", 1),
            date("EndDate"),
            time("EndTime"),
            time("LunchStartTime"),
            time("LunchEndTime"),
            real("BillingHrs"),
            real("PayHrs"),
            text("HrsCalcInd", 1),
            text("CheckInMonitoring", 6),
            text("CheckOutMonitoring", 1),
            text("CheckInStatus", 1),
            text("CheckOutStatus", 1),
            int32("MonTznId"),
            date("MonStartDate"),
            time("MonStartTime"),
            date("MonEndDate"),
            time("MonEndTime"),
            text("OverrideBillRates", 1),
            text("OverridePayRates", 1),
            text("HavePremiumRates", 1),
            text("HavePatrolCalls", 1),
            text("TimeSheetIn", 1),
            text("MobilePatrol", 1),
            text("TimeChanged", 1),
            text("EmpChanged", 1),
            text("VynCheckedIn", 1),
            text("VynCheckedOut", 1),
            text("ManualCheckedIn", 1),
            text("ManualCheckedOut", 1),
            text("TrainingInd", 1),
            text("PayInd", 1),
            text("BillInd", 1),
            text("ShiftType", 10),
            int32("BrnId"),
            int32("TznId"),
            text("ChangedAfterGen", 1),
            text("Billed", 1),
            text("ResvStr2", 1),
            text("ResvStr3", 1),
            int32("BllCtlId"),
            int32("ResvInt2"),
            int32("ResvInt3"),
            text("ChangedBy", 7),
            date("ChangedDt"),
            time("ChangedTime"),
        },
        {
            uniqueIndex(6, QStringLiteral("SchId")),
            index(7, {QStringLiteral("EmpId"), QStringLiteral("DayOfSch"), QStringLiteral("StartTime")}),
            index(10,
                  {QStringLiteral("CheckInStatus"), QStringLiteral("MonStartDate"), QStringLiteral("MonStartTime")}),
            // The missed check-out scan needs CheckOutStatus then MonEndDate; the end
            // time completes the order within a day.
            index(11, {QStringLiteral("CheckOutStatus"), QStringLiteral("MonEndDate"), QStringLiteral("MonEndTime")}),
        });
}

TableDef employeeMaster()
{
    // EmpID is marked read-only here and the EmpMast component is read-only as a whole. TznId is
    // looked up: a row with CtyId 12 shows TznId of the CityMaster row whose CtyID is 12.
    return table("EmployeeMaster", "EmpMast.dat",
                 {
                     readOnly(int32("EmpID")),
                     text("FirstName", 50),
                     text("LastName", 50),
                     int32("VynPassword"),
                     text("PhoneNo", 13),
                     // Nothing computes it; it reads as false.
                     calculated(field("NeedUpdate", FieldKind::Boolean)),
                     text("MiddleInitial", 1),
                     text("Address1", 50),
                     text("Address2", 50),
                     int32("CtyId"),
                     text("State", 50),
                     text("Zip", 10),
                     text("Status", 1),
                     text("ChangedBy", 7),
                     date("ChangedDt"),
                     time("ChangedTime"),
                     lookedUp(int32("TznId"), "CityMaster", "CtyId", "CtyID", "TznId"),
                     text("City", 50),
                     int32("BrnId"),
                 },
                 {index(0, {QStringLiteral("EmpID")})});
}

TableDef vynErrorMsglog()
{
    // The change-date field is spelled ChangedDaTe, as in VynAuthTelNo and VynSendToTelNo.
    return table("VynErrorMsglog", "VynErrorMsglog.dat",
                 {
                     autoInc("MsgId"),
                     text("Type", 1),
                     int32("VynID"),
                     int32("EmpID"),
                     text("SendFromTelNo", 18),
                     text("SendToTelNo", 18),
                     text("EventCode", 10),
                     text("EventSubCode", 100),
                     date("SendMsgDate"),
                     time("SendMsgTime"),
                     text("ChangedBy", 7),
                     date("ChangedDaTe"),
                     time("ChangedTime"),
                 },
                 {uniqueIndex(0, QStringLiteral("MsgId"))});
}

TableDef cellPhoneMsgLog()
{
    // Here the change-date field is ChangedDate; the auto-increment ID is the only index.
    return table("CellPhoneMsgLog", "CellPhoneMsgLog.dat",
                 {
                     autoInc("ID"),
                     text("Type", 1),
                     int32("Vynid"),
                     text("Name", 50),
                     text("SendStatus", 1),
                     int32("EmpID"),
                     text("LastName", 50),
                     text("FirstName", 50),
                     int32("CallType"),
                     text("CallerID", 18),
                     date("CallDate"),
                     time("CallTime"),
                     text("ChangedBy", 7),
                     date("ChangedDate"),
                     time("ChangedTime"),
                 },
                 {uniqueIndex(0, QStringLiteral("ID"))});
}

TableDef vynAuthTelNo()
{
    // Index 2 orders by Status then AuthTelNo, so a number can be sought within one status; the
    // tblVynAuthTelNo component uses index 1, Type then Vynid.
    return table("VynAuthTelNo", "VynAuthTelNo.dat",
                 {
                     autoInc("ID"),
                     text("Type", 1),
                     int32("Vynid"),
                     text("Name", 50),
                     text("AuthTelNo", 18),
                     text("Description", 200),
                     text("Status", 10),
                     text("ChangedBy", 7),
                     date("ChangedDaTe"),
                     time("ChangedTime"),
                 },
                 {
                     uniqueIndex(0, QStringLiteral("ID")),
                     index(1, {QStringLiteral("Type"), QStringLiteral("Vynid")}),
                     index(2, {QStringLiteral("Status"), QStringLiteral("AuthTelNo")}),
                 });
}

TableDef vynSendToTelNo()
{
    // "Last Name" and "First Name" contain a space, unlike the FirstName and LastName of other
    // tables. The auto-increment ID comes late in the field list yet still forms index 0.
    return table("VynSendToTelNo", "VynSendToTelNo.dat",
                 {
                     int32("VynID"),
                     text("Name", 50),
                     int32("EmpID"),
                     text("Last Name", 50),
                     text("First Name", 50),
                     text("SendToTelNo", 18),
                     text("Status", 10),
                     text("ChangedBy", 7),
                     date("ChangedDaTe"),
                     time("ChangedTime"),
                     autoInc("ID"),
                     text("Type", 1),
                 },
                 {
                     uniqueIndex(0, QStringLiteral("ID")),
                     index(1, {QStringLiteral("Type"), QStringLiteral("VynID")}),
                 });
}

TableDef clientMaster()
{
    // TznID is not stored: it is looked up in CityMaster by the client's CtyId. GetClientName
    // seeks on index 0, ClnID.
    return table("ClientMaster", "ClientMaster.dat",
                 {
                     int32("ClnID"),           text("Name", 50),
                     text("Status", 1),        date("StartDate"),
                     date("EndDate"),          text("Address1", 50),
                     text("Address2", 50),     int32("CtyId"),
                     text("City", 50),         text("State", 50),
                     text("Zip", 10),          text("AltBillAddress", 1),
                     text("AltName", 50),      text("AltAddress1", 50),
                     text("AltAddress2", 50),  int32("AltCtyId"),
                     text("AltCity", 50),      text("AltState", 50),
                     text("AltZip", 10),       text("Fax", 25),
                     text("Email", 65),        text("SiteCodePrefix", 7),
                     int16("LastSiteNo"),      text("OtherInfo1", 60),
                     text("OtherInfo2", 60),   text("ContactName", 50),
                     text("ContactPhone", 25), text("EmergName", 50),
                     text("EmergPhone", 25),   text("AccPayName", 50),
                     text("AccPayPhone", 25),  int32("BrnId"),
                     int16("PaymentTerms"),    text("InvText1", 50),
                     text("ChangedBy", 7),     date("ChangedDt"),
                     time("ChangedTime"),      lookedUp(int32("TznID"), "CityMaster", "CtyId", "CtyID", "TznId"),
                 },
                 {index(0, {QStringLiteral("ClnID")})});
}

TableDef siteMaster()
{
    // SiteMaster stores its own TznId instead of looking it up; GetSiteName seeks on index 0,
    // SitId.
    return table(
        "SiteMaster", "SiteMaster.dat",
        {
            int32("SitId"),           text("Name", 50),         int32("ClnID"),          text("SiteCode", 10),
            text("Status", 1),        text("LocationType", 15), text("Sector", 15),      text("Address1", 50),
            text("Address2", 50),     int32("CtyId"),           int32("TznId"),          text("City", 50),
            text("State", 50),        text("Zip", 10),          text("Fax", 12),         text("ContactName", 50),
            text("ContactPhone", 12), text("EmergName", 50),    text("EmergPhone", 12),  int32("CntId"),
            date("StartDate"),        date("EndDate"),          int32("TimeSheetEmpId"), int16("LastPostNo"),
            real("OverheadPct"),      int32("BrnId"),           int32("SalesAccountID"), int32("ARAccountID"),
            text("ChangedBy", 7),     date("ChangedDt"),        time("ChangedTime"),
        },
        {index(0, {QStringLiteral("SitId")})});
}

TableDef postMaster()
{
    // Index 0 is SitId then PostNo, so GetPostName seeks with a two-value key.
    return table("PostMaster", "PostMaster.dat",
                 {
                     autoInc("PstId"),
                     text("Name", 50),
                     int16("PostNo"),
                     int32("SitId"),
                     int32("ClnID"),
                     text("Status", 1),
                     text("Phone", 25),
                     date("StartDate"),
                     date("EndDate"),
                     text("SuppressInvGen", 1),
                     text("TrainingPost", 1),
                     text("SupressPayroll", 1),
                     text("MobilePatrol", 1),
                     int32("BrnId"),
                     int32("TznId"),
                     int32("WeeksInRotation"),
                     int32("PostShiftCanOverlap"),
                     real("AssignedHrs"),
                     int32("SalesAccountID"),
                     int32("ARAccountID"),
                     text("ResvStr1", 1),
                     text("ShiftType", 10),
                     int32("ResvInt3"),
                     text("ChangedBy", 7),
                     date("ChangedDt"),
                     time("ChangedTime"),
                 },
                 {
                     index(0, {QStringLiteral("SitId"), QStringLiteral("PostNo")}),
                     // The post upload walks the posts in id order.
                     uniqueIndex(2, QStringLiteral("PstId")),
                 });
}

TableDef employeeEmail()
{
    // Its one index is number 1, which the tbtEmpEmail component names.
    return table("EmployeeEmail", "EmployeeEmail.dat",
                 {
                     int32("EmpId"),
                     text("EmailAddress", 100),
                 },
                 {index(1, {QStringLiteral("EmpId")})});
}

TableDef timeZoneMaster()
{
    // TznID is the unique key that CityMaster's TznId points to for its four looked-up fields.
    return table("TimeZoneMaster", "TimeZoneMaster.dat",
                 {
                     autoInc("TznID"),
                     text("TznCode", 4),
                     text("Description", 50),
                     text("GmtOffsetSign", 1),
                     time("GmtOffset"),
                     // The zone's daylight-saving region ("Y", "N", "1", "0" or empty), which
                     // the time-zone calculator reads; wide enough to keep an invalid text
                     // whole for its error message.
                     text("DayLightSaving", 10),
                 },
                 {uniqueIndex(0, QStringLiteral("TznID"))});
}

// Each looked-up field takes the row's TznId and shows one TimeZoneMaster column. For example,
// TznId 4 gives zone 4's code, description, sign and offset. Index 2 is the only index.
TableDef cityMaster()
{
    // TznGMTOffSet shows a time-of-day value as a date-time: the offset is the fraction of a
    // day either way, so no conversion is needed.
    return table(
        "CityMaster", "CityMaster.dat",
        {
            autoInc("CtyID"),
            text("City", 50),
            text("State", 50),
            int32("TznId"),
            lookedUp(text("TznCode", 4), "TimeZoneMaster", "TznId", "TznID", "TznCode"),
            lookedUp(text("TznDescription", 50), "TimeZoneMaster", "TznId", "TznID", "Description"),
            lookedUp(text("TznGMToffSign", 1), "TimeZoneMaster", "TznId", "TznID", "GmtOffsetSign"),
            lookedUp(field("TznGMTOffSet", FieldKind::DateTime), "TimeZoneMaster", "TznId", "TznID", "GmtOffset"),
        },
        {uniqueIndex(2, QStringLiteral("CtyID"))});
}

TableDef employeeTelePhones()
{
    // The three-field index orders one employee's phones by SortOrder, then PhoneType;
    // GetEmpMobileNumber depends on this to return the first mobile number in SortOrder order.
    return table("EmployeeTelePhones", "EmployeeTelePhones.dat",
                 {
                     int32("EmpID"),
                     text("SortOrder", 4),
                     text("PhoneType", 15),
                     text("PhoneNo", 25),
                 },
                 {index(0, {QStringLiteral("EmpID"), QStringLiteral("SortOrder"), QStringLiteral("PhoneType")})});
}

TableDef siteEmail()
{
    // Like EmployeeEmail with SitId as key; GetSiteEmail seeks on index 1.
    return table("SiteEmail", "SiteEmail.dat",
                 {
                     int32("SitId"),
                     text("EmailAddress", 100),
                 },
                 {index(1, {QStringLiteral("SitId")})});
}

QList<TableDef> buildTableDefs()
{
    // Seventeen definitions, each with its own table name; the find functions return the first
    // match.
    return {
        localEmployeeMaster(), localVynMaster(),  vynlineMaster(), scheduleCurrent(), employeeMaster(),
        vynErrorMsglog(),      cellPhoneMsgLog(), vynAuthTelNo(),  vynSendToTelNo(),  clientMaster(),
        siteMaster(),          postMaster(),      employeeEmail(), timeZoneMaster(),  cityMaster(),
        employeeTelePhones(),  siteEmail(),
    };
}

TableComponentDef component(const char* name, const char* table, const QString& database, const char* indexName)
{
    TableComponentDef c;
    c.componentName = QString::fromLatin1(name);
    c.tableName = QString::fromLatin1(table);
    c.databaseName = database;
    // The index is named by text: its number right-aligned in two places, " - ", then its fields
    // joined by '+', e.g. " 7 - EmpId+DayOfSch+StartTime" for ScheduleCurrent index 7.
    c.indexName = QString::fromLatin1(indexName);
    return c;
}

QList<TableComponentDef> buildTableComponents()
{
    // Only VynEmpL and VynMstL go to the local database; every other component uses the host
    // database.
    const QString& nuv = hostDatabaseName;
    const QString& vyn = localDatabaseName;

    // Components that need a flag are built first, so the flag is set on the copy before it enters
    // the list; the rest keep TableComponentDef's defaults.
    TableComponentDef empMast = component("EmpMast", "EmployeeMaster", nuv, " 0 - EmpID");
    empMast.readOnly = true;
    // A second component over EmployeeMaster, marked filtered and not read-only.
    TableComponentDef empMastLkp = component("tbtEmpMastLkp", "EmployeeMaster", nuv, " 0 - EmpID");
    empMastLkp.filtered = true;
    TableComponentDef empEmail = component("tbtEmpEmail", "EmployeeEmail", nuv, " 1 - EmpId");
    empEmail.filtered = true;
    TableComponentDef empPhone = component("EmpPhone", "EmployeeTelePhones", nuv, " 0 - EmpID+SortOrder+PhoneType");
    empPhone.autoCalcFields = false;
    TableComponentDef siteEmail = component("tbtSiteEmail", "SiteEmail", nuv, " 1 - SitId");
    siteEmail.filtered = true;

    // SchCurr and SchCurr1 are two components over ScheduleCurrent on different indexes, each
    // pointed at a week file by OpenSchCurr.
    return {
        component("VynEmpL", "LocalEmployeeMaster", vyn, " 0 - EmpID"),
        component("VynMstL", "LocalVYNMaster", vyn, " 7 - ActivityState+ActivityDate+ActivityTime"),
        component("VynMast", "VynlineMaster", nuv, " 2 - Status+ProcessedType+ActualCalledInDate+ActualCalledInTime"),
        component("SchCurr", "ScheduleCurrent", nuv, " 7 - EmpId+DayOfSch+StartTime"),
        component("SchCurr1", "ScheduleCurrent", nuv, "10 - CheckInStatus+MonStartDate+MonStartTime"),
        empMast,
        empMastLkp,
        component("tblVynErrorMsglog", "VynErrorMsglog", nuv, " 0 - MsgId"),
        component("tblCellPhnMsgLog", "CellPhoneMsgLog", nuv, " 0 - ID"),
        component("tblVynAuthTelNo", "VynAuthTelNo", nuv, " 1 - Type+Vynid"),
        component("tblVynSendToTelNo", "VynSendToTelNo", nuv, " 1 - Type+VynID"),
        component("tblClnMast", "ClientMaster", nuv, " 0 - ClnID"),
        component("tblSiteMast", "SiteMaster", nuv, " 0 - SitId"),
        component("tblPstMast", "PostMaster", nuv, " 0 - SitId+PostNo"),
        empEmail,
        component("tbtTimeZoneMaster", "TimeZoneMaster", nuv, " 0 - TznID"),
        component("tbtCityMaster", "CityMaster", nuv, " 2 - CtyID"),
        empPhone,
        siteEmail,
    };
}

} // namespace

const QList<tb::TableDef>& tableDefs()
{
    // Built on the first call and kept for the program's life, so pointers returned by the find
    // functions stay valid. Initialising a function-local static is thread-safe from C++11 on.
    static const QList<tb::TableDef> defs = buildTableDefs();
    return defs;
}

const tb::TableDef* findTableDef(const QString& tableName)
{
    // A linear walk compared with tb::sameName; the first match wins.
    for (const tb::TableDef& t : tableDefs())
        if (tb::sameName(t.tableName, tableName))
            return &t;
    // Null for an unknown name; callers check before use.
    return nullptr;
}

const tb::TableDef* findTableDefByFile(const QString& fileName)
{
    // Same walk on the file name, e.g. "EmpMast.dat" gives the EmployeeMaster definition.
    for (const tb::TableDef& t : tableDefs())
        if (tb::sameName(t.fileName, fileName))
            return &t;
    return nullptr;
}

const QList<TableComponentDef>& tableComponents()
{
    // Built once on the first call; the reference and pointers into it last for the program's
    // life.
    static const QList<TableComponentDef> components = buildTableComponents();
    return components;
}

const TableComponentDef* findTableComponent(const QString& componentName)
{
    // E.g. "SchCurr1" gives the ScheduleCurrent component on index 10; null when no component has
    // the name.
    for (const TableComponentDef& c : tableComponents())
        if (tb::sameName(c.componentName, componentName))
            return &c;
    return nullptr;
}

void registerTableCatalogue()
{
    // Registering again would replace definitions that open tables point into.
    static std::once_flag once;
    // If the body throws, the flag stays unset and the next call tries again; a concurrent caller
    // waits until the body finishes.
    std::call_once(once, [] {
        // Adds the definitions in the order tableDefs holds them.
        for (const tb::TableDef& t : tableDefs())
            tb::catalogue().add(t);
    });
}

} // namespace database
