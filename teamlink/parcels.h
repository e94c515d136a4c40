#pragma once

#include <QJsonObject>
#include <QString>

class TVynDb_Dm;

namespace tb {
class Table;
}

// The JSON objects the ULEX service receives for the host's employee, client, site and post
// records. Each builder reads the record its table is on (the data module's tbtEmpMastLkp,
// tblClnMast, tblSiteMast and tblPstMast) and looks up what the record refers to through the
// data module.
//
// Every value is a JSON string. On success `body` holds the object as compact JSON text (UTF-8
// letters as they are). A builder that cannot finish returns false with its error text in
// `body` and, when `failure` is given, why (see ParcelFailure): a half-built object is never
// handed out.
namespace teamlink {

// Why a builder gave no object.
enum class ParcelFailure {
    None,
    // The record's own data cannot make one (an employee whose city has no time zone, a site id
    // that is no number): so it stays until the record changes.
    Incomplete,
    // Reading the tables failed (a table locked by another program, a read error): the same
    // record may well build the next time.
    Unreadable,
};

} // namespace teamlink

bool GenerateEmployeeParcel(TVynDb_Dm& dm, const QString& id, QString& body,
                            teamlink::ParcelFailure* failure = nullptr);
bool GenerateClientParcel(TVynDb_Dm& dm, const QString& id, QString& body, teamlink::ParcelFailure* failure = nullptr);
bool GenerateSiteParcel(TVynDb_Dm& dm, const QString& id, QString& body, teamlink::ParcelFailure* failure = nullptr);
bool GeneratePostParcel(TVynDb_Dm& dm, const QString& id, QString& body, teamlink::ParcelFailure* failure = nullptr);

namespace teamlink {

// Stands in for a missing or unusable client or site e-mail address.
inline constexpr char placeholderEmail[] = "no-email@example.com";

// "YYYY-MM-DDThh:mm:ss.zzzZ" of the date-time as it is (no zone conversion); the empty date
// gives 1899-12-30T00:00:00.000Z.
QString UnixFormat(double dateTime);

// The compact JSON text of an object, letters outside ASCII as they are.
QString compactJson(const QJsonObject& object);

} // namespace teamlink
