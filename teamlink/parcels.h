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
// `body`: a half-built object is never handed out.
bool GenerateEmployeeParcel(TVynDb_Dm& dm, const QString& id, QString& body);
bool GenerateClientParcel(TVynDb_Dm& dm, const QString& id, QString& body);
bool GenerateSiteParcel(TVynDb_Dm& dm, const QString& id, QString& body);
bool GeneratePostParcel(TVynDb_Dm& dm, const QString& id, QString& body);

namespace teamlink {

// Stands in for a missing or unusable client or site e-mail address.
inline constexpr char placeholderEmail[] = "no-email@example.com";

// "YYYY-MM-DDThh:mm:ss.zzzZ" of the date-time as it is (no zone conversion); the empty date
// gives 1899-12-30T00:00:00.000Z.
QString UnixFormat(double dateTime);

// The compact JSON text of an object, letters outside ASCII as they are.
QString compactJson(const QJsonObject& object);

} // namespace teamlink
