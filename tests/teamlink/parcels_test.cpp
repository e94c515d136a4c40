/*
 * Checks the builders that turn the record a table is on into compact JSON text for the service,
 * and the UnixFormat date text. The fixture writes host tables whose rows hit each branch: zones
 * found and missing, e-mail and phone rows present and absent, and text that needs escaping. It
 * then opens the data module's databases. Each test moves a table onto a record with position(),
 * calls a builder with the same id as text, and compares the parsed body with an expected
 * QJsonObject. Failure cases check both the error text and whether the failure is the record's own
 * (Incomplete) or a read failure (Unreadable).
 */
#include "teamlink/parcels.h"

#include "tests/database/data_module/module_fixture.h"

#include "platform/tables/field.h"
#include "platform/tables/table.h"

#include <QJsonDocument>

using moduletest::ModuleTest;

// gtest picks up this overload to print QJsonObject values in failed comparisons, as one line of
// JSON.
inline void PrintTo(const QJsonObject& object, std::ostream* os)
{
    *os << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

namespace {

using fixtures::row;

QJsonObject parsed(const QString& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8(), &error);
    // A parse error is reported with the body but does not stop the test. The null document then
    // yields an empty object, so the comparison that follows also fails.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << body.toStdString();
    return document.object();
}

// A host folder with two time zones (one of them half an hour off), cities pointing at
// them and at a zone that is not there, and the e-mail and telephone rows of employees.
class ParcelTest : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        // The sign is stored apart from the offset, which is held as a time of day. Zone 2 is 6 h
        // behind GMT and zone 4 is 3 h 30 min ahead.
        createTable(m_host, QStringLiteral("TimeZoneMaster"),
                    {row({{"TznID", 2},
                          {"TznCode", QStringLiteral("CST")},
                          {"Description", QStringLiteral("Central Time")},
                          {"GmtOffsetSign", QStringLiteral("-")},
                          {"GmtOffset", EncodeTime(6, 0, 0, 0)}}),
                     row({{"TznID", 4},
                          {"TznCode", QStringLiteral("IRT")},
                          {"Description", QStringLiteral("Tehran")},
                          {"GmtOffsetSign", QStringLiteral("+")},
                          {"GmtOffset", EncodeTime(3, 30, 0, 0)}})});
        // City 9 points at zone 99, which does not exist; that gives employee 7's error and client
        // 22's missing zone keys.
        createTable(m_host, QStringLiteral("CityMaster"),
                    {row({{"CtyID", 1}, {"City", QStringLiteral("Springfield")}, {"TznId", 2}}),
                     row({{"CtyID", 3}, {"City", QStringLiteral("Tehran")}, {"TznId", 4}}),
                     row({{"CtyID", 9}, {"City", QStringLiteral("Nowhere")}, {"TznId", 99}})});
        createTable(m_host, QStringLiteral("EmployeeEmail"),
                    {row({{"EmpId", 5}, {"EmailAddress", QStringLiteral("ann.carter@example.com")}})});
        // Employee 5's Mobile row (555-0199) is what the expected object shows as phoneNo, not the
        // master row's 555-0100.
        createTable(m_host, QStringLiteral("EmployeeTelePhones"),
                    {row({{"EmpID", 5},
                          {"SortOrder", QStringLiteral("1")},
                          {"PhoneType", QStringLiteral("Home")},
                          {"PhoneNo", QStringLiteral("555-0101")}}),
                     row({{"EmpID", 5},
                          {"SortOrder", QStringLiteral("2")},
                          {"PhoneType", QStringLiteral("Mobile")},
                          {"PhoneNo", QStringLiteral("555-0199")}})});
        // Employee 8's city 77 has no CityMaster row, so no zone id is found at all. Employee 6
        // has no e-mail row, no mobile and no password.
        createTable(
            m_host, QStringLiteral("EmployeeMaster"),
            {row({{"EmpID", 5},
                  {"FirstName", QStringLiteral("Ann")},
                  {"MiddleInitial", QStringLiteral("B")},
                  {"LastName", QStringLiteral("Carter")},
                  {"VynPassword", 4321},
                  {"PhoneNo", QStringLiteral("555-0100")},
                  {"Address1", QStringLiteral("1 Main St")},
                  {"Address2", QStringLiteral("Apt 2")},
                  {"CtyId", 1},
                  {"City", QStringLiteral("Springfield")},
                  {"State", QStringLiteral("IL")},
                  {"Zip", QStringLiteral("62701")},
                  {"Status", QStringLiteral("a")}}),
             row({{"EmpID", 6},
                  {"FirstName", QStringLiteral("O\"Brien \\ Zoë")},
                  {"LastName", QStringLiteral("Müller\tŁukasz")},
                  {"PhoneNo", QStringLiteral("555-0600")},
                  {"CtyId", 3},
                  {"City", QStringLiteral("Tehran")},
                  {"Status", QStringLiteral("I")}}),
             row({{"EmpID", 7}, {"FirstName", QStringLiteral("Lost")}, {"CtyId", 9}, {"Status", QStringLiteral("A")}}),
             row({{"EmpID", 8},
                  {"FirstName", QStringLiteral("Cityless")},
                  {"CtyId", 77},
                  {"Status", QStringLiteral("A")}})});
        // Client 21 has no StartDate, so its startTime is the zero date, and its e-mail "none" has
        // no "@", so the placeholder is used.
        createTable(m_host, QStringLiteral("ClientMaster"),
                    {row({{"ClnID", 21},
                          {"Name", QStringLiteral("Acme Corp")},
                          {"Status", QStringLiteral("A")},
                          {"EndDate", EncodeDate(2024, 3, 15)},
                          {"Address1", QStringLiteral("9 Dock Rd")},
                          {"CtyId", 1},
                          {"City", QStringLiteral("Springfield")},
                          {"State", QStringLiteral("IL")},
                          {"Email", QStringLiteral("none")},
                          {"ContactName", QStringLiteral("Bo")},
                          {"ContactPhone", QStringLiteral("555-2100")},
                          {"BrnId", 3}}),
                     row({{"ClnID", 22},
                          {"Name", QStringLiteral("Bolt Ltd")},
                          {"Status", QStringLiteral("A")},
                          {"CtyId", 9},
                          {"Zip", QStringLiteral("12345")},
                          {"Email", QStringLiteral("ops@bolt.example")}})});
        // Site 31's zone 99 is missing, so its object has no zone keys. Site 32 has a zone but no
        // City field, so it gets zone keys with an empty cityName.
        createTable(m_host, QStringLiteral("SiteMaster"),
                    {row({{"SitId", 31},
                          {"Name", QStringLiteral("North Gate")},
                          {"ClnID", 21},
                          {"Status", QStringLiteral("A")},
                          {"TznId", 99},
                          {"City", QStringLiteral("Springfield")},
                          {"State", QStringLiteral("IL")},
                          {"EmergName", QStringLiteral("Cy")},
                          {"EmergPhone", QStringLiteral("555-3199")}}),
                     row({{"SitId", 32},
                          {"Name", QStringLiteral("South Yard")},
                          {"ClnID", 21},
                          {"Status", QStringLiteral("A")},
                          {"TznId", 2},
                          {"StartDate", EncodeDate(2023, 1, 2)},
                          {"Zip", QStringLiteral("62702")},
                          {"ContactName", QStringLiteral("Di")},
                          {"ContactPhone", QStringLiteral("555-3200")}})});
        createTable(m_host, QStringLiteral("SiteEmail"),
                    {row({{"SitId", 32}, {"EmailAddress", QStringLiteral("south@acme.example")}})});
        // The quotes in the post's name check escaping in the post builder's zoneName.
        createTable(m_host, QStringLiteral("PostMaster"),
                    {row({{"PstId", 41},
                          {"Name", QStringLiteral("Gate \"A\"")},
                          {"PostNo", 1},
                          {"SitId", 31},
                          {"ClnID", 21},
                          {"Status", QStringLiteral("A")}})});
        // Opened only after every host table is written, so the module's tables see these rows.
        ASSERT_TRUE(m_dm->OpenDatabases());
    }

    // Puts the table on the record with the key, as the upload walk does.
    void position(tb::Table* table, const char* index, qint32 key)
    {
        table->setIndexName(QString::fromLatin1(index));
        if (!table->active())
            table->open();
        // An ASSERT in a void helper ends only this helper. The test goes on, so a missing key
        // shows up again as a failed builder call.
        ASSERT_TRUE(table->findKey({key})) << key;
    }
};

QJsonObject central()
{
    // The zone keys for zone 2: the stored sign "-" followed by the 6:00:00 offset gives
    // "-06:00:00".
    return {{"timezoneName", "Central Time"}, {"timezoneCode", "CST"}, {"utcOffset", "-06:00:00"}};
}

QJsonObject merged(QJsonObject object, const QJsonObject& more)
{
    // Keys from `more` overwrite keys of the same name; here this appends the zone keys to a
    // case's object.
    for (auto it = more.begin(); it != more.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

TEST_F(ParcelTest, EmployeesBecomeTheServicesObjects)
{
    struct Case {
        qint32 id;
        QJsonObject expected;
    };
    // Employee 6's zone is 3 h 30 min ahead, yet the expected utcOffset is "+03:00:00".
    const Case cases[] = {
        // E-mail row, a mobile number that wins over the phone field, a status in lower case.
        {5, merged({{"branchId", "1"},
                    {"firstName", "Ann"},
                    {"middleInitial", "B"},
                    {"lastName", "Carter"},
                    {"landLineCallinPassword", "4321"},
                    {"landLineCallInId", "5"},
                    {"email", "ann.carter@example.com"},
                    {"address1", "1 Main St"},
                    {"address2", "Apt 2"},
                    {"zipcode", "62701"},
                    {"phoneNo", "555-0199"},
                    {"isActive", "True"},
                    {"cityName", "Springfield"},
                    {"stateAbbreviation", "IL"}},
                   central())},
        // Quotes, a backslash, a tab and letters outside ASCII; no e-mail row, no mobile, no
        // password; a zone half an hour off carries its whole hours only.
        {6,
         {{"branchId", "1"},
          {"firstName", "O\"Brien \\ Zoë"},
          {"middleInitial", ""},
          {"lastName", "Müller\tŁukasz"},
          {"landLineCallinPassword", "0"},
          {"landLineCallInId", "6"},
          {"email", " "},
          {"address1", ""},
          {"address2", ""},
          {"zipcode", ""},
          {"phoneNo", "555-0600"},
          {"isActive", "False"},
          {"cityName", "Tehran"},
          {"stateAbbreviation", ""},
          {"timezoneName", "Tehran"},
          {"timezoneCode", "IRT"},
          {"utcOffset", "+03:00:00"}}},
    };
    for (const Case& c : cases) {
        position(m_dm->tbtEmpMastLkp, "0", c.id);
        QString body;
        // The builder reads the record the lookup table is on; the id text is passed as well.
        ASSERT_TRUE(GenerateEmployeeParcel(*m_dm, QString::number(c.id), body)) << body.toStdString();
        EXPECT_EQ(parsed(body), c.expected) << body.toStdString();
        EXPECT_FALSE(body.contains(QLatin1Char('\n')));
        // Together with the newline check, this pins the text as compact and with non-ASCII
        // letters written raw.
        EXPECT_FALSE(body.contains(QLatin1String("\\u"))) << "letters outside ASCII are written as they are";
    }
}

TEST_F(ParcelTest, EmployeeTextIsByteForByteWhatTheJsonWriterMakes)
{
    // Every printable ASCII letter, written as it is; quotes, backslashes, controls and letters
    // outside ASCII (employee 6), escaped as the writer escapes them; keys in its order
    // ("landLineCallInId" before "landLineCallinPassword").
    QString printable;
    // Builds the 95 characters from space to '~'. They are split 48 and 47 across two cases
    // because Address2 holds 50.
    for (char c = 0x20; c < 0x7f; ++c)
        printable += QLatin1Char(c);
    const struct {
        const char* label;
        qint32 id;
        QString address2; // empty: as the fixture has it
    } cases[] = {
        {"plain values", 5, QString()},
        {"printable letters, first half", 5, printable.left(48)}, // the field holds 50
        {"printable letters, second half", 5, printable.mid(48)},
        {"a value without quotes or backslash", 5, QStringLiteral("Apt 2/B {x}: [y], 'z' <&> ~")},
        {"quotes, backslash, tab, letters outside ASCII", 6, QString()},
        {"a control letter", 5, QStringLiteral("line\x01\x7f\u2028end")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        position(m_dm->tbtEmpMastLkp, "0", c.id);
        // Only cases with their own text rewrite the record. edit, set and post store it, so the
        // builder reads the new value from the positioned record.
        if (!c.address2.isEmpty()) {
            m_dm->tbtEmpMastLkp->edit();
            m_dm->tbtEmpMastLkp->fieldByName(QStringLiteral("Address2")).setAsString(c.address2);
            m_dm->tbtEmpMastLkp->post();
        }
        QString body;
        ASSERT_TRUE(GenerateEmployeeParcel(*m_dm, QString::number(c.id), body)) << body.toStdString();
        if (!c.address2.isEmpty()) {
            // The text survives escaping and parsing unchanged.
            EXPECT_EQ(parsed(body).value("address2").toString(), c.address2);
        }
        // Re-serialising the parse with compactJson must give the same bytes. This pins both the
        // escaping and the key order, which a parsed comparison alone would miss.
        EXPECT_EQ(body, teamlink::compactJson(parsed(body)));
    }
}

TEST_F(ParcelTest, AnEmployeeWithoutATimeZoneGivesTheErrorTextAndNoObject)
{
    struct Case {
        qint32 id;
        QString text;
    };
    // Employee 8's city 77 is not found, so its zone id is reported as 0.
    const Case cases[] = {
        {7, QStringLiteral("        Error: Cannot find Employee(ID: 7) info - City ID: 9  Time Zone ID: 99  Error: "
                           "Employee Data upload failed!")},
        {8, QStringLiteral("        Error: Cannot find Employee(ID: 8) info - City ID: 77  Time Zone ID: 0  Error: "
                           "Employee Data upload failed!")},
    };
    for (const Case& c : cases) {
        position(m_dm->tbtEmpMastLkp, "0", c.id);
        // Prefilled so the check below shows the error text replaces the body rather than being
        // appended to it.
        QString body = QStringLiteral("left over");
        teamlink::ParcelFailure failure = teamlink::ParcelFailure::None;
        EXPECT_FALSE(GenerateEmployeeParcel(*m_dm, QString::number(c.id), body, &failure));
        EXPECT_EQ(body, c.text);
        // The record's own data: it stays so until the record changes.
        EXPECT_EQ(failure, teamlink::ParcelFailure::Incomplete);
    }
}

TEST_F(ParcelTest, ClientsSitesAndPostsBecomeTheServicesObjects)
{
    QString body;
    // Client: e-mail without "@" and an empty zip take their stand-ins; dates as UTC texts.
    position(m_dm->tblClnMast, "0", 21);
    // Dates here are ISO texts with a Z; the missing StartDate gives the zero date 1899-12-30.
    ASSERT_TRUE(GenerateClientParcel(*m_dm, QStringLiteral("21"), body)) << body.toStdString();
    EXPECT_EQ(parsed(body), merged({{"name", "Acme Corp"},
                                    {"isActive", "true"},
                                    {"startTime", "1899-12-30T00:00:00.000Z"},
                                    {"endTime", "2024-03-15T00:00:00.000Z"},
                                    {"zipcode", "0000"},
                                    {"branchId", "3"},
                                    {"address1", "9 Dock Rd"},
                                    {"address2", ""},
                                    {"email", teamlink::placeholderEmail},
                                    {"contactName", "Bo"},
                                    {"contactPhone", "555-2100"},
                                    {"nuvClientId", "21"},
                                    {"cityName", "Springfield"},
                                    {"stateAbbreviation", "IL"}},
                                   central()));

    // A client whose city's zone is missing is still built, without zone keys.
    position(m_dm->tblClnMast, "0", 22);
    // body is reused; each builder sets it afresh.
    ASSERT_TRUE(GenerateClientParcel(*m_dm, QStringLiteral("22"), body));
    EXPECT_FALSE(parsed(body).contains(QStringLiteral("timezoneName")));
    EXPECT_EQ(parsed(body).value(QStringLiteral("email")).toString(), QStringLiteral("ops@bolt.example"));
    EXPECT_EQ(parsed(body).value(QStringLiteral("zipcode")).toString(), QStringLiteral("12345"));

    // Site without an e-mail row, contact or zone; empty dates stay empty.
    position(m_dm->tblSiteMast, "0", 31);
    // A site with no contact gets "null" and "000000", and an empty zip gets "0000", as the
    // expected object shows.
    ASSERT_TRUE(GenerateSiteParcel(*m_dm, QStringLiteral("31"), body));
    EXPECT_EQ(parsed(body), QJsonObject({{"name", "North Gate"},
                                         {"isActive", "True"},
                                         {"startTime", ""},
                                         {"endTime", ""},
                                         {"address1", ""},
                                         {"address2", ""},
                                         {"zipcode", "0000"},
                                         {"email", teamlink::placeholderEmail},
                                         {"contactName", "null"},
                                         {"contactPhone", "000000"},
                                         {"emergName", "Cy"},
                                         {"emergPhone", "555-3199"},
                                         {"nuvSiteId", "31"},
                                         {"nuvClientId", "21"},
                                         {"cityName", "Springfield"},
                                         {"stateAbbreviation", "IL"}}));

    position(m_dm->tblSiteMast, "0", 32);
    ASSERT_TRUE(GenerateSiteParcel(*m_dm, QStringLiteral("32"), body));
    // Unlike the client's, the site's StartDate comes out as a plain date, "2023-01-02", and the
    // missing EndDate as empty text.
    EXPECT_EQ(parsed(body), merged({{"name", "South Yard"},
                                    {"isActive", "True"},
                                    {"startTime", "2023-01-02"},
                                    {"endTime", ""},
                                    {"address1", ""},
                                    {"address2", ""},
                                    {"zipcode", "62702"},
                                    {"email", "south@acme.example"},
                                    {"contactName", "Di"},
                                    {"contactPhone", "555-3200"},
                                    {"emergName", ""},
                                    {"emergPhone", ""},
                                    {"nuvSiteId", "32"},
                                    {"nuvClientId", "21"},
                                    {"cityName", ""},
                                    {"stateAbbreviation", ""}},
                                   central()));

    // The post table is searched on index "2" rather than through position(), which uses index
    // "0".
    m_dm->tblPstMast->setIndexName(QStringLiteral("2"));
    m_dm->tblPstMast->open();
    ASSERT_TRUE(m_dm->tblPstMast->findKey({41}));
    ASSERT_TRUE(GeneratePostParcel(*m_dm, QStringLiteral("41"), body));
    EXPECT_EQ(
        parsed(body),
        QJsonObject({{"zoneName", "Gate \"A\""}, {"nuvSiteId", "31"}, {"nuvClientId", "21"}, {"nuvPostId", "41"}}));
}

TEST_F(ParcelTest, ABuilderThatCannotFinishReturnsItsErrorNeverAPartialObject)
{
    using Builder = bool (*)(TVynDb_Dm&, const QString&, QString&, teamlink::ParcelFailure*);
    struct Case {
        const char* name;
        Builder build;
        tb::Table* table;
    };
    // Each builder is paired with the table whose record it reads, so closing that table makes the
    // builder fail.
    const Case cases[] = {
        {"GenerateEmployeeParcel", GenerateEmployeeParcel, m_dm->tbtEmpMastLkp},
        {"GenerateClientParcel", GenerateClientParcel, m_dm->tblClnMast},
        {"GenerateSiteParcel", GenerateSiteParcel, m_dm->tblSiteMast},
        {"GeneratePostParcel", GeneratePostParcel, m_dm->tblPstMast},
    };
    for (const Case& c : cases) {
        // The record's table closed under the builder, as a stop does.
        c.table->close();
        QString body;
        teamlink::ParcelFailure failure = teamlink::ParcelFailure::None;
        // Id "1" is never looked up, because the closed table fails first.
        EXPECT_FALSE(c.build(*m_dm, QStringLiteral("1"), body, &failure)) << c.name;
        EXPECT_TRUE(body.startsWith(QStringLiteral("Exception Error in %1 : ").arg(QLatin1String(c.name))))
            << body.toStdString();
        // No '{' means no partly built object was left in the body.
        EXPECT_FALSE(body.contains(QLatin1Char('{'))) << body.toStdString();
        // Reading failed, not the record: it may build the next time.
        EXPECT_EQ(failure, teamlink::ParcelFailure::Unreadable) << c.name;
    }

    // A lookup table that fails midway: the site's e-mail table is gone.
    position(m_dm->tblSiteMast, "0", 32);
    // The file is removed and the table closed, so the builder's reopening of the e-mail table
    // fails after the site record has been read.
    QFile::remove(m_host + QStringLiteral("SiteEmail.dat"));
    m_dm->tbtSiteEmail->close();
    QString body;
    teamlink::ParcelFailure failure = teamlink::ParcelFailure::None;
    EXPECT_FALSE(GenerateSiteParcel(*m_dm, QStringLiteral("32"), body, &failure));
    EXPECT_TRUE(body.startsWith(QStringLiteral("Exception Error in GenerateSiteParcel : "))) << body.toStdString();
    EXPECT_EQ(failure, teamlink::ParcelFailure::Unreadable);
    // A site id that is no number is the record's own fault.
    EXPECT_FALSE(GenerateSiteParcel(*m_dm, QStringLiteral("3x"), body, &failure));
    EXPECT_EQ(failure, teamlink::ParcelFailure::Incomplete) << body.toStdString();
    EXPECT_EQ(body, QStringLiteral("Exception Error in GenerateSiteParcel : '3x' is not a valid integer value"));
}

TEST(UnixFormat, WritesTheDateTimeAsItIsWithAZ)
{
    // The fields are written as given, with no zone shift; 9 ms is padded to ".009".
    EXPECT_EQ(teamlink::UnixFormat(EncodeDateTime(2024, 2, 29, 23, 5, 7, 9)),
              QStringLiteral("2024-02-29T23:05:07.009Z"));
    // Value 0.0 is day zero, 1899-12-30.
    EXPECT_EQ(teamlink::UnixFormat(0.0), QStringLiteral("1899-12-30T00:00:00.000Z"));
    // This negative value also gives the day-zero text.
    EXPECT_EQ(teamlink::UnixFormat(-693594.0), QStringLiteral("1899-12-30T00:00:00.000Z"));
}

} // namespace
