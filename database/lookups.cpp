/*
 * Name lookups on host tables for log and message text: each opens its table on first use, puts it
 * on the index whose key the caller supplies, and seeks that key. A miss gives the notFound text
 * for names and an empty string for the mobile number. Tables stay open afterwards with their
 * current row moved, which other users of the same component then see.
 */
#include "database/data_module.h"

#include "common/strings.h"
#include "platform/tables/field.h"
#include "platform/tables/table.h"

namespace {

const QString notFound = QStringLiteral("Unknow");

} // namespace

void TVynDb_Dm::prepareLookup(tb::Table* table, int indexNumber)
{
    if (!table->active())
        table->open();
    // Another user of the component (the post upload walks posts by id) may have left it on
    // another index; the key given here is one of the design-time index.
    table->useIndex(indexNumber);
}

QString TVynDb_Dm::lookupName(tb::Table* table, int indexNumber, const QVariantList& key, const QString& field)
{
    prepareLookup(table, indexNumber);
    // The key list follows the chosen index's fields in order, e.g. {site, post number} for
    // PostMaster index 0.
    if (table->findKey(key))
        return table->fieldByName(field).asString();
    return notFound;
}

QString TVynDb_Dm::GetClientName(qint32 AClnID)
{
    return lookupName(tblClnMast, 0, {AClnID}, QStringLiteral("Name"));
}

QString TVynDb_Dm::GetSiteName(qint32 ASiteID)
{
    return lookupName(tblSiteMast, 0, {ASiteID}, QStringLiteral("Name"));
}

QString TVynDb_Dm::GetPostName(qint32 ASiteID, qint32 APostNo)
{
    return lookupName(tblPstMast, 0, {ASiteID, APostNo}, QStringLiteral("Name"));
}

QString TVynDb_Dm::GetSiteEmail(qint32 FsitId)
{
    return lookupName(tbtSiteEmail, 1, {FsitId}, QStringLiteral("EmailAddress"));
}

QString TVynDb_Dm::GetEmpMobileNumber(qint32 EmpId)
{
    EmpPhone->useIndex(0);
    if (!EmpPhone->active())
        EmpPhone->open();

    if (!EmpPhone->findKey({EmpId}))
        return QString();
    tb::Field& empId = EmpPhone->fieldByName(QStringLiteral("EmpID"));
    tb::Field& phoneType = EmpPhone->fieldByName(QStringLiteral("PhoneType"));
    tb::Field& phoneNo = EmpPhone->fieldByName(QStringLiteral("PhoneNo"));
    // Index 0 sorts by EmpID, SortOrder and PhoneType, so this employee's rows come together after
    // findKey; the loop leaves at the first other id or at the end.
    while (!EmpPhone->eof() && empId.asInteger() == EmpId) {
        if (UTrimEq(phoneType.asString(), QStringLiteral("Mobile"))) {
            const QString number = strings::trimControls(phoneNo.asString());
            if (!number.isEmpty())
                return number;
        }
        EmpPhone->next();
    }
    return QString();
}
