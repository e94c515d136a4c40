// Lookup fields: values found in another table of the same folder, chains, and emptiness.
#include "tests/platform/tables/tables_test_support.h"

#include "platform/tables/error.h"
#include "platform/tables/field.h"
#include "platform/tables/table.h"

#include "tests/fixtures/table_fixtures.h"

#include <QFile>

using namespace tablestest;

namespace {

class LookupTest : public TablesTest {
protected:
    void SetUp() override
    {
        TablesTest::SetUp();
        fixtures::createTable(m_folder, personDef(),
                              {{{"EmpID", 1}, {"FirstName", "Ann"}, {"CtyId", 10}},
                               {{"EmpID", 2}, {"FirstName", "Bob"}, {"CtyId", 20}},
                               {{"EmpID", 3}, {"FirstName", "Cid"}, {"CtyId", 99}}});
        m_cities =
            fixtures::createTable(m_folder, cityDef(), {{{"CtyID", 10}, {"TznId", 5}}, {{"CtyID", 20}, {"TznId", 6}}});
        fixtures::createTable(m_folder, zoneDef(), {{{"TznID", 5}, {"Code", "EST"}}});
        people.setDatabaseName(m_folder);
        people.setTableName(QStringLiteral("Person"));
        people.open();
    }
    QVariant value(const char* fieldName) { return people.fieldByName(QString::fromLatin1(fieldName)).value(); }

    QString m_cities;
    tb::Table people;
};

TEST_F(LookupTest, ValuesComeFromTheOtherTableAndFollowChains)
{
    const struct {
        int empId;
        qint64 tznId;
        QString zoneCode;
    } cases[] = {
        {1, 5, "EST"}, // city and zone found
        {2, 6, ""},    // city found, its zone not
        {3, 0, ""},    // no such city
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.empId);
        ASSERT_TRUE(people.findKey({c.empId}));
        EXPECT_EQ(value("TznId").toLongLong(), c.tznId);
        EXPECT_EQ(value("ZoneCode").toString(), c.zoneCode);
    }
}

TEST_F(LookupTest, AChangedKeyLooksUpAgainAndLookupsCannotBeWritten)
{
    ASSERT_TRUE(people.findKey({2}));
    people.edit();
    people.fieldByName(QStringLiteral("CtyId")).setAsInteger(10);
    EXPECT_EQ(value("ZoneCode").toString(), "EST");
    EXPECT_TB_STATUS(people.fieldByName(QStringLiteral("TznId")).setAsInteger(7), tb::StatusMisuse);
    people.post();
    EXPECT_EQ(people.recordValues(people.recordId()).at(4).toString(), "EST");
}

TEST_F(LookupTest, AMissingLookupFileReadsEmptyAndABrokenOneFails)
{
    ASSERT_TRUE(people.findKey({1}));
    people.close();
    QFile::remove(m_cities);
    people.open();
    EXPECT_EQ(value("TznId").toLongLong(), 0);
    EXPECT_EQ(value("ZoneCode").toString(), "");

    people.close();
    testing_support::writeFile(m_cities, "not a table");
    people.open();
    EXPECT_TB_STATUS(value("TznId"), tb::StatusNotTableFile);
}

} // namespace
