// Lookup fields: values found in another table of the same folder, chains, and emptiness.
#include "tests/platform/tables/tables_test_support.h"

#include "platform/tables/error.h"
#include "platform/tables/field.h"
#include "platform/tables/table.h"

#include "tests/fixtures/table_fixtures.h"

#include <QFile>

using namespace tablestest;

namespace {

// Each test gets three tables in one folder: Person rows point through CtyId at City rows, and
// City rows point through TznId at Zone rows. Judged by the expectations below, Person's TznId and
// ZoneCode are lookups that follow that chain. Only zone 5 exists. Bob's city 20 names zone 6, so
// his chain ends one step early, and Cid's city 99 ends it at once.
class LookupTest : public TablesTest {
protected:
    void SetUp() override
    {
        TablesTest::SetUp();
        fixtures::createTable(m_folder, personDef(),
                              {{{"EmpID", 1}, {"FirstName", "Ann"}, {"CtyId", 10}},
                               {{"EmpID", 2}, {"FirstName", "Bob"}, {"CtyId", 20}},
                               {{"EmpID", 3}, {"FirstName", "Cid"}, {"CtyId", 99}}});
        // Kept because createTable returns the City file's path. The change cases hand it to Peer,
        // and the missing-file case removes it.
        m_cities =
            fixtures::createTable(m_folder, cityDef(), {{{"CtyID", 10}, {"TznId", 5}}, {{"CtyID", 20}, {"TznId", 6}}});
        fixtures::createTable(m_folder, zoneDef(), {{{"TznID", 5}, {"Code", "EST"}}});
        // Opened only after all three files exist; findKey on people then searches by EmpID.
        people.setDatabaseName(m_folder);
        people.setTableName(QStringLiteral("Person"));
        people.open();
    }
    // Reads the named field of the current Person row; lookup fields are read through the same
    // call as stored ones.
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
    // Each missing link yields the type's empty value, 0 or an empty string, rather than an error.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.empId);
        ASSERT_TRUE(people.findKey({c.empId}));
        EXPECT_EQ(value("TznId").toLongLong(), c.tznId);
        EXPECT_EQ(value("ZoneCode").toString(), c.zoneCode);
    }
}

// A CtyId changed in edit mode reaches the lookups before the post: Bob's city becomes 10, so
// ZoneCode reads EST. Writing a lookup field is StatusMisuse. After the post, the stored row's
// value at position 4 reads EST as well.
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

// The other table's rows are kept between lookups while its file is unchanged, and looked up
// again once another process or another table object of this one has changed it.
TEST_F(LookupTest, LookupsSeeEveryChangeOfTheOtherTable)
{
    const struct {
        const char* label;
        std::function<void(tb::Table& cities)> change;
        qint64 tznId; // of Ann (city 10) afterwards
        QString zoneCode;
    } cases[] = {
        {"another process changes the city's zone",
         [this](tb::Table&) {
             fixtures::Peer(m_cities).exec(QStringLiteral("UPDATE data SET \"TznId\" = 6 WHERE \"CtyID\" = 10"));
         },
         6, QString()},
        {"another process changes the zone's code",
         [this](tb::Table&) {
             fixtures::Peer(m_folder + QStringLiteral("/Zone.dat"))
                 .exec(QStringLiteral("UPDATE data SET \"Code\" = 'EDT' WHERE \"TznID\" = 5"));
         },
         5, QStringLiteral("EDT")},
        {"another table object of this process changes the city's zone",
         [](tb::Table& cities) {
             ASSERT_TRUE(cities.findKey({10}));
             cities.edit();
             cities.fieldByName(QStringLiteral("TznId")).setAsInteger(6);
             cities.post();
         },
         6, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Both files are reset first because the cases share them: each case starts with Ann in
        // city 10, zone 5, code EST.
        fixtures::Peer(m_cities).exec(QStringLiteral("UPDATE data SET \"TznId\" = 5 WHERE \"CtyID\" = 10"));
        fixtures::Peer(m_folder + QStringLiteral("/Zone.dat")).exec(QStringLiteral("UPDATE data SET \"Code\" = 'EST'"));
        // A second table object of this process on the City file, on index 2. Only the third case
        // writes through it, finding city 10 by that index.
        tb::Table cities(m_folder, QStringLiteral("City"));
        cities.setIndexName(QStringLiteral("2"));
        cities.open();
        // Ann, Bob, Ann: the second look at Ann's city is served from the rows kept.
        for (const int empId : {1, 2, 1}) {
            ASSERT_TRUE(people.findKey({empId}));
            value("ZoneCode");
        }
        // Before the change, Ann's lookups give the starting values.
        EXPECT_EQ(value("TznId").toLongLong(), 5);
        EXPECT_EQ(value("ZoneCode").toString(), "EST");
        c.change(cities);
        // Stepping to Bob and back to Ann makes the lookups run again for Ann's key, so the
        // expected values come only from the changed file.
        ASSERT_TRUE(people.findKey({2}));
        ASSERT_TRUE(people.findKey({1}));
        EXPECT_EQ(value("TznId").toLongLong(), c.tznId);
        EXPECT_EQ(value("ZoneCode").toString(), c.zoneCode);
    }
}

// When the City file is gone, both lookups read empty. When it holds plain text, reading a lookup
// reports StatusNotTableFile.
TEST_F(LookupTest, AMissingLookupFileReadsEmptyAndABrokenOneFails)
{
    ASSERT_TRUE(people.findKey({1}));
    // The table is closed before the file is touched and opened again after, so it opens on the
    // removed or rewritten file.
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
