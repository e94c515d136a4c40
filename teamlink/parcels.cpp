/*
 * Turns the current row of an employee, client, site or post table into the JSON text the service
 * receives. Each public builder hands a lambda to buildParcel, which runs it, turns the returned
 * object into text, and maps any exception to an error body and a ParcelFailure. The lambdas read
 * fields through small helpers and fill related data through lookups that open the data module's
 * TimeZoneMaster and EmpEmail tables and set their index. The employee object is written by
 * StringMembers; the others go through QJsonObject and compactJson, and client and site objects
 * get their fallbacks once filled.
 */
#include "teamlink/parcels.h"

#include "common/datetime.h"
#include "common/strings.h"
#include "database/data_module.h"
#include "platform/error/error.h"
#include "platform/tables/field.h"
#include "platform/tables/table.h"

#include <QJsonDocument>

#include <exception>
#include <utility>
#include <vector>

namespace {

// The table a builder reads; it must be open and on a record.
tb::Table& recordOf(tb::Table* table, const char* what)
{
    // A missing, closed or unpositioned table raises a plain errors::Error, not IncompleteRecord,
    // so buildParcel reports it as Unreadable.
    if (!table || !table->active() || table->recordId() == 0)
        throw errors::Error(QStringLiteral("no current ") + QLatin1String(what) + QStringLiteral(" record"));
    return *table;
}

QString text(tb::Table& table, const char* field)
{
    return table.fieldByName(QString::fromLatin1(field)).asString();
}

// A date field as the program's short date text; empty for an empty date.
QString dateText(tb::Table& table, const char* field)
{
    const tb::Field& f = table.fieldByName(QString::fromLatin1(field));
    // Null fields give an empty string; otherwise only the day is written, with mm as the month
    // here, since UnixFormat uses nn for minutes.
    return f.isNull() ? QString() : FormatDateTime(QStringLiteral("yyyy-mm-dd"), f.asDateTime());
}

bool isBlank(const QString& value)
{
    return UTrimEq(value, QString());
}

bool isActive(tb::Table& table)
{
    // Only a Status that UTrimEq finds equal to "A" counts as active; any other or empty status
    // gives inactive.
    return UTrimEq(text(table, "Status"), QStringLiteral("A"));
}

// Opens a lookup table when closed and puts it on the index its key belongs to.
void prepareLookup(tb::Table* table, int indexNumber)
{
    if (!table->active())
        table->open();
    // The index is set on every call, also when the table was already open; callers then search it
    // with findKey: index 0 with a TznId, index 1 with an EmpId.
    table->useIndex(indexNumber);
}

// The string members of an object in the order they were given, written as compact JSON
// text byte for byte as QJsonDocument writes the same object, without building one: members
// in key order, and a value that needs no escaping written as it is. Any other value (quotes,
// a backslash, control or non-ASCII letters) leaves the writing to QJsonDocument.
class StringMembers {
public:
    void insert(QLatin1String key, const QString& value) { m_members.push_back({key, value}); }
    QString text() const
    {
        // An estimate for reserve: two braces plus, per member, key, value, four quotes, a colon
        // and a comma; "zipcode":"12345" counts 7 + 5 + 6 = 18.
        qsizetype size = 2;
        for (const auto& [key, value] : m_members) {
            // One value needing escapes sends the whole object to compactJson, so no partly
            // escaped text is ever written here.
            if (!plain(value))
                return teamlink::compactJson(object());
            size += key.size() + value.size() + 6;
        }
        // A few dozen members at most: sorted by insertion, equal keys kept in given order.
        std::vector<const std::pair<QLatin1String, QString>*> sorted;
        sorted.reserve(m_members.size());
        for (const auto& member : m_members) {
            auto at = sorted.end();
            // Insertion moves back only past strictly greater keys, so equal keys stay in the
            // order given and the last of them is the one the loop below keeps.
            while (at != sorted.begin() && member.first < (*(at - 1))->first)
                --at;
            sorted.insert(at, &member);
        }
        QString json;
        json.reserve(size);
        json.append(QLatin1Char('{'));
        for (size_t i = 0; i < sorted.size(); ++i) {
            // A key given twice keeps its last value, as an object does.
            if (i + 1 < sorted.size() && sorted[i + 1]->first == sorted[i]->first)
                continue;
            // Testing the text length rather than the index puts a comma before every written
            // member but the first, even when duplicates were skipped.
            if (json.size() > 1)
                json.append(QLatin1Char(','));
            json.append(QLatin1Char('"'));
            json.append(sorted[i]->first);
            json.append(QLatin1String("\":\""));
            json.append(sorted[i]->second);
            json.append(QLatin1Char('"'));
        }
        json.append(QLatin1Char('}'));
        return json;
    }

private:
    static bool plain(const QString& value)
    {
        for (const QChar c : value)
            if (c.unicode() < 0x20 || c.unicode() > 0x7e || c == QLatin1Char('"') || c == QLatin1Char('\\'))
                return false;
        return true;
    }
    QJsonObject object() const
    {
        QJsonObject o;
        for (const auto& [key, value] : m_members)
            o.insert(key, value);
        return o;
    }
    std::vector<std::pair<QLatin1String, QString>> m_members;
};

// Adds "timezoneName", "timezoneCode" and "utcOffset" when the zone is in TimeZoneMaster.
template <typename Object> bool addTimeZone(TVynDb_Dm& dm, qint32 tznId, Object& object)
{
    // Works with both StringMembers and QJsonObject through their insert. An unknown zone leaves
    // the object untouched and returns false: client and site builders ignore that and send no
    // zone keys, while the employee builder fails.
    tb::Table* zones = dm.tbtTimeZoneMaster;
    prepareLookup(zones, 0);
    if (!zones->findKey({tznId}))
        return false;
    object.insert(QLatin1String("timezoneName"), text(*zones, "Description"));
    object.insert(QLatin1String("timezoneCode"), text(*zones, "TznCode"));
    // Whole hours only: the service takes "hh:00:00".
    const TDateTime offset = zones->fieldByName(QStringLiteral("GmtOffset")).asDateTime();
    // Minutes and seconds of the offset are dropped: sign "-" with an offset of 05:30 gives
    // "-05:00:00".
    object.insert(QLatin1String("utcOffset"),
                  text(*zones, "GmtOffsetSign") + FormatDateTime(QStringLiteral("hh:00:00"), offset));
    return true;
}

QString employeeEmail(TVynDb_Dm& dm, qint32 empId)
{
    tb::Table* emails = dm.tbtEmpEmail;
    prepareLookup(emails, 1);
    if (emails->findKey({empId}))
        return text(*emails, "EmailAddress");
    // Without an e-mail row a single space is sent; the employee object gets no placeholder
    // address.
    return QStringLiteral(" ");
}

// The fallbacks of the client and site bodies, read back from the object.
void replaceBlank(QJsonObject& object, const QString& key, const QString& replacement)
{
    // A missing key reads as an empty string, so it gets the replacement too.
    if (isBlank(object.value(key).toString()))
        object.insert(key, replacement);
}

void replaceUnusableEmail(QJsonObject& object)
{
    const QString email = object.value(QStringLiteral("email")).toString();
    // An address without an at sign, such as "abc", is replaced as well as a blank one.
    if (isBlank(email) || !email.contains(QLatin1Char('@')))
        object.insert(QStringLiteral("email"), QString::fromLatin1(teamlink::placeholderEmail));
}

// The two overloads let buildParcel take a lambda returning either a QJsonObject or StringMembers.
QString jsonText(const QJsonObject& object)
{
    return teamlink::compactJson(object);
}

QString jsonText(const StringMembers& members)
{
    return members.text();
}

// The record's own data cannot make an object.
class IncompleteRecord : public errors::Error {
public:
    using errors::Error::Error;
};

void setFailure(teamlink::ParcelFailure* failure, teamlink::ParcelFailure value)
{
    // failure may be null, as the header's default argument allows.
    if (failure)
        *failure = value;
}

// Any error but an incomplete record is one of reading the tables, which may pass.
template <typename Build>
bool buildParcel(const char* builderName, QString& body, teamlink::ParcelFailure* failure, Build build)
{
    // Reset first, so a success leaves None even when the caller reuses the variable.
    setFailure(failure, teamlink::ParcelFailure::None);
    try {
        // If build throws, body is never assigned the object, so no half-built text gets out.
        body = jsonText(build());
        return true;
    } catch (const std::exception& error) {
        // For example "Exception Error in GenerateSiteParcel : " followed by the error's text.
        body = QStringLiteral("Exception Error in %1 : ").arg(QLatin1String(builderName)) + errors::errorText(error);
        // Only IncompleteRecord counts as Incomplete; every other std::exception, including the
        // errors::Error from recordOf, is Unreadable.
        setFailure(failure, dynamic_cast<const IncompleteRecord*>(&error) ? teamlink::ParcelFailure::Incomplete
                                                                          : teamlink::ParcelFailure::Unreadable);
        return false;
    }
}

} // namespace

namespace teamlink {

QString UnixFormat(double dateTime)
{
    // This one value is written as the date-time 0.0 instead.
    if (dateTime == -693594.0)
        dateTime = 0.0;
    // The quoted T and Z are literal; nn is minutes and zzz milliseconds.
    return FormatDateTime(QStringLiteral("yyyy-mm-dd\"T\"hh:nn:ss.zzz\"Z\""), dateTime);
}

QString compactJson(const QJsonObject& object)
{
    // toJson gives UTF-8 bytes, so decoding them keeps non-ASCII letters as they are.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace teamlink

bool GenerateEmployeeParcel(TVynDb_Dm& dm, const QString& id, QString& body, teamlink::ParcelFailure* failure)
{
    // A missing zone is noted inside the lambda and acted on after it, since the returned object
    // cannot carry the error; built keeps the object text apart from body.
    bool zoneFound = true;
    QString zoneError;
    QString built;
    const bool ok = buildParcel("GenerateEmployeeParcel", built, failure, [&] {
        tb::Table& emp = recordOf(dm.tbtEmpMastLkp, "employee");
        const qint32 empId = emp.fieldByName(QStringLiteral("EmpID")).asInteger();
        // The service's object for every employee taken: written without a QJsonObject.
        StringMembers o;
        o.insert(QLatin1String("branchId"), QStringLiteral("1"));
        o.insert(QLatin1String("firstName"), text(emp, "FirstName"));
        o.insert(QLatin1String("middleInitial"), text(emp, "MiddleInitial"));
        o.insert(QLatin1String("lastName"), text(emp, "LastName"));
        const QString password = text(emp, "VynPassword");
        // A blank password is sent as "0", and the data module's mobile number is used over the
        // PhoneNo field unless it is empty.
        o.insert(QLatin1String("landLineCallinPassword"), isBlank(password) ? QStringLiteral("0") : password);
        o.insert(QLatin1String("landLineCallInId"), text(emp, "EmpID"));
        o.insert(QLatin1String("email"), employeeEmail(dm, empId));
        o.insert(QLatin1String("address1"), text(emp, "Address1"));
        o.insert(QLatin1String("address2"), text(emp, "Address2"));
        o.insert(QLatin1String("zipcode"), text(emp, "Zip"));
        const QString mobile = dm.GetEmpMobileNumber(empId);
        o.insert(QLatin1String("phoneNo"), mobile.isEmpty() ? text(emp, "PhoneNo") : mobile);
        o.insert(QLatin1String("isActive"), isActive(emp) ? QStringLiteral("True") : QStringLiteral("False"));
        o.insert(QLatin1String("cityName"), text(emp, "City"));
        o.insert(QLatin1String("stateAbbreviation"), text(emp, "State"));
        const qint32 tznId = emp.fieldByName(QStringLiteral("TznId")).asInteger();
        if (!addTimeZone(dm, tznId, o)) {
            zoneFound = false;
            // The message names the employee by the id argument, not the record's EmpID, and adds
            // the record's CtyId and TznId.
            zoneError = QStringLiteral("        Error: Cannot find Employee(ID: ") + id + QStringLiteral(") info - ")
                        + QStringLiteral("City ID: ") + text(emp, "CtyId") + QStringLiteral("  Time Zone ID: ")
                        + QString::number(tznId) + QStringLiteral("  Error: Employee Data upload failed!");
        }
        return o;
    });
    // When ok is false buildParcel has already set body and failure, so the zone error only ever
    // replaces a finished object.
    if (ok && !zoneFound) {
        body = zoneError;
        setFailure(failure, teamlink::ParcelFailure::Incomplete);
        return false;
    }
    body = built;
    return ok;
}

bool GenerateClientParcel(TVynDb_Dm& dm, const QString& id, QString& body, teamlink::ParcelFailure* failure)
{
    return buildParcel("GenerateClientParcel", body, failure, [&] {
        tb::Table& cln = recordOf(dm.tblClnMast, "client");
        QJsonObject o;
        o.insert(QStringLiteral("name"), text(cln, "Name"));
        o.insert(QStringLiteral("isActive"), isActive(cln) ? QStringLiteral("true") : QStringLiteral("false"));
        // Client dates go through UnixFormat as full date-times; site dates use dateText and are
        // empty when null.
        o.insert(QStringLiteral("startTime"),
                 teamlink::UnixFormat(cln.fieldByName(QStringLiteral("StartDate")).asDateTime()));
        o.insert(QStringLiteral("endTime"),
                 teamlink::UnixFormat(cln.fieldByName(QStringLiteral("EndDate")).asDateTime()));
        o.insert(QStringLiteral("zipcode"), text(cln, "Zip"));
        o.insert(QStringLiteral("branchId"), text(cln, "BrnId"));
        o.insert(QStringLiteral("address1"), text(cln, "Address1"));
        o.insert(QStringLiteral("address2"), text(cln, "Address2"));
        o.insert(QStringLiteral("email"), text(cln, "Email"));
        o.insert(QStringLiteral("contactName"), text(cln, "ContactName"));
        o.insert(QStringLiteral("contactPhone"), text(cln, "ContactPhone"));
        o.insert(QStringLiteral("nuvClientId"), text(cln, "ClnID"));
        o.insert(QStringLiteral("cityName"), text(cln, "City"));
        o.insert(QStringLiteral("stateAbbreviation"), text(cln, "State"));
        addTimeZone(dm, cln.fieldByName(QStringLiteral("TznID")).asInteger(), o);
        // Fallbacks run last: a client with no Zip gets "0000", and one whose e-mail lacks "@"
        // gets placeholderEmail.
        replaceUnusableEmail(o);
        replaceBlank(o, QStringLiteral("zipcode"), QStringLiteral("0000"));
        return o;
    });
}

bool GenerateSiteParcel(TVynDb_Dm& dm, const QString& id, QString& body, teamlink::ParcelFailure* failure)
{
    return buildParcel("GenerateSiteParcel", body, failure, [&] {
        tb::Table& site = recordOf(dm.tblSiteMast, "site");
        bool idOk = false;
        // The id is checked after recordOf, so a table not on a record is reported as Unreadable
        // first; " 42 " parses to 42, while "4a" throws IncompleteRecord.
        const qint32 siteId = id.trimmed().toInt(&idOk);
        if (!idOk)
            throw IncompleteRecord(QLatin1Char('\'') + id + QStringLiteral("' is not a valid integer value"));
        QJsonObject o;
        o.insert(QStringLiteral("name"), text(site, "Name"));
        o.insert(QStringLiteral("isActive"), isActive(site) ? QStringLiteral("True") : QStringLiteral("false"));
        o.insert(QStringLiteral("startTime"), dateText(site, "StartDate"));
        o.insert(QStringLiteral("endTime"), dateText(site, "EndDate"));
        o.insert(QStringLiteral("address1"), text(site, "Address1"));
        o.insert(QStringLiteral("address2"), text(site, "Address2"));
        o.insert(QStringLiteral("zipcode"), text(site, "Zip"));
        // The e-mail comes from the data module by site id, not from a field of the site record.
        o.insert(QStringLiteral("email"), dm.GetSiteEmail(siteId));
        o.insert(QStringLiteral("contactName"), text(site, "ContactName"));
        o.insert(QStringLiteral("contactPhone"), text(site, "ContactPhone"));
        o.insert(QStringLiteral("emergName"), text(site, "EmergName"));
        o.insert(QStringLiteral("emergPhone"), text(site, "EmergPhone"));
        o.insert(QStringLiteral("nuvSiteId"), text(site, "SitId"));
        o.insert(QStringLiteral("nuvClientId"), text(site, "ClnID"));
        o.insert(QStringLiteral("cityName"), text(site, "City"));
        o.insert(QStringLiteral("stateAbbreviation"), text(site, "State"));
        addTimeZone(dm, site.fieldByName(QStringLiteral("TznId")).asInteger(), o);
        replaceUnusableEmail(o);
        replaceBlank(o, QStringLiteral("zipcode"), QStringLiteral("0000"));
        // A blank contact name becomes the text "null", not a JSON null.
        replaceBlank(o, QStringLiteral("contactName"), QStringLiteral("null"));
        replaceBlank(o, QStringLiteral("contactPhone"), QStringLiteral("000000"));
        return o;
    });
}

bool GeneratePostParcel(TVynDb_Dm& dm, const QString& id, QString& body, teamlink::ParcelFailure* failure)
{
    return buildParcel("GeneratePostParcel", body, failure, [&] {
        tb::Table& post = recordOf(dm.tblPstMast, "post");
        QJsonObject o;
        // A post object has four keys read straight from the record, with no lookups or fallbacks.
        o.insert(QStringLiteral("zoneName"), text(post, "Name"));
        o.insert(QStringLiteral("nuvSiteId"), text(post, "SitId"));
        o.insert(QStringLiteral("nuvClientId"), text(post, "ClnID"));
        o.insert(QStringLiteral("nuvPostId"), text(post, "PstId"));
        return o;
    });
}
