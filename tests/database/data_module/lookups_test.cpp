/*
 * Tests the data module's lookups of client, site, post and site e-mail names, and of an
 * employee's mobile number, against host tables built in SetUp. A lookup opens its table on first
 * use and answers Unknow for a key it cannot find (an empty string for a missing mobile), and no
 * lookup sends a message. The post lookup must search by site and post number whatever index the
 * component was left on. A lookup whose table file is gone throws a tb::Error, and the other
 * lookups keep working.
 */
#include "tests/database/data_module/module_fixture.h"

#include "platform/tables/table.h"

using moduletest::ModuleTest;

namespace {

using fixtures::row;

// Host rows of clients, sites, posts, site e-mails and employee telephones.
class LookupTest : public ModuleTest {
protected:
    // Builds every host table before OpenDatabases runs, then drops the messages from opening so
    // each test sees only its own.
    void SetUp() override
    {
        ModuleTest::SetUp();
        createTable(m_host, QStringLiteral("ClientMaster"),
                    {row({{"ClnID", 7}, {"Name", QStringLiteral("Acme Corp")}}),
                     row({{"ClnID", 8}, {"Name", QStringLiteral("Bolt Ltd")}})});
        // Site rows are added out of id order, so a lookup cannot rely on the order of insertion.
        createTable(m_host, QStringLiteral("SiteMaster"),
                    {row({{"SitId", 12}, {"Name", QStringLiteral("South Yard")}}),
                     row({{"SitId", 11}, {"Name", QStringLiteral("North Gate")}})});
        // Post ids run against the (site, post) order, so the two indexes disagree.
        createTable(m_host, QStringLiteral("PostMaster"),
                    {row({{"PstId", 1}, {"SitId", 12}, {"PostNo", 1}, {"Name", QStringLiteral("Gate")}}),
                     row({{"PstId", 2}, {"SitId", 11}, {"PostNo", 2}, {"Name", QStringLiteral("Dock")}}),
                     row({{"PstId", 3}, {"SitId", 11}, {"PostNo", 1}, {"Name", QStringLiteral("Lobby")}})});
        createTable(m_host, QStringLiteral("SiteEmail"),
                    {row({{"SitId", 11}, {"EmailAddress", QStringLiteral("north@example.com")}})});
        // These rows are out of sort order, mixed in case, padded with blanks and sometimes blank,
        // to exercise how the mobile number is picked.
        createTable(m_host, QStringLiteral("EmployeeTelePhones"),
                    {
                        // Employee 5: home, a blank mobile, then a mobile typed loosely.
                        row({{"EmpID", 5},
                             {"SortOrder", QStringLiteral("3")},
                             {"PhoneType", QStringLiteral("mobile ")},
                             {"PhoneNo", QStringLiteral(" 555-0103")}}),
                        row({{"EmpID", 5},
                             {"SortOrder", QStringLiteral("1")},
                             {"PhoneType", QStringLiteral("Home")},
                             {"PhoneNo", QStringLiteral("555-0101")}}),
                        row({{"EmpID", 5},
                             {"SortOrder", QStringLiteral("2")},
                             {"PhoneType", QStringLiteral("Mobile")},
                             {"PhoneNo", QStringLiteral("   ")}}),
                        // Employee 6: two mobiles added against their sort order.
                        row({{"EmpID", 6},
                             {"SortOrder", QStringLiteral("2")},
                             {"PhoneType", QStringLiteral("Mobile")},
                             {"PhoneNo", QStringLiteral("555-0202")}}),
                        row({{"EmpID", 6},
                             {"SortOrder", QStringLiteral("1")},
                             {"PhoneType", QStringLiteral("MOBILE")},
                             {"PhoneNo", QStringLiteral("555-0201")}}),
                        // Employee 7 has only a home number; the next employee's mobile is not his.
                        row({{"EmpID", 7},
                             {"SortOrder", QStringLiteral("1")},
                             {"PhoneType", QStringLiteral("Home")},
                             {"PhoneNo", QStringLiteral("555-0701")}}),
                        row({{"EmpID", 8},
                             {"SortOrder", QStringLiteral("1")},
                             {"PhoneType", QStringLiteral("Mobile")},
                             {"PhoneNo", QStringLiteral("555-0801")}}),
                    });
        // Opening must succeed, yet it leaves the lookup tables closed, as the next test checks
        // for the client table.
        ASSERT_TRUE(m_dm->OpenDatabases());
        m_messages.clear();
    }
};

} // namespace

TEST_F(LookupTest, NamesAndAddressesAreFoundOrUnknow)
{
    // OpenDatabases leaves the client table closed, and the first GetClientName opens it.
    EXPECT_FALSE(m_dm->tblClnMast->active());
    EXPECT_EQ(m_dm->GetClientName(7), "Acme Corp");
    EXPECT_TRUE(m_dm->tblClnMast->active());
    EXPECT_EQ(m_dm->GetClientName(8), "Bolt Ltd");
    EXPECT_EQ(m_dm->GetClientName(9), "Unknow");

    EXPECT_EQ(m_dm->GetSiteName(11), "North Gate");
    EXPECT_EQ(m_dm->GetSiteName(12), "South Yard");
    EXPECT_EQ(m_dm->GetSiteName(0), "Unknow");

    // Posts are found by site and post number, not by PstId: site 11 post 1 is the row with PstId
    // 3.
    EXPECT_EQ(m_dm->GetPostName(11, 1), "Lobby");
    EXPECT_EQ(m_dm->GetPostName(11, 2), "Dock");
    EXPECT_EQ(m_dm->GetPostName(12, 1), "Gate");
    // Site 12 has only post 1, and site 13 has no posts at all.
    EXPECT_EQ(m_dm->GetPostName(12, 2), "Unknow");
    EXPECT_EQ(m_dm->GetPostName(13, 1), "Unknow");

    EXPECT_EQ(m_dm->GetSiteEmail(11), "north@example.com");
    EXPECT_EQ(m_dm->GetSiteEmail(12), "Unknow"); // a site without an e-mail row

    // No lookup, whether it found its row or not, sends a message to the sink.
    EXPECT_TRUE(m_messages.isEmpty());
}

TEST_F(LookupTest, APostLookupAfterThePostWalkStillSearchesBySiteAndPost)
{
    // The post upload walks the posts by id and leaves the component on that index.
    m_dm->tblPstMast->open();
    // Switching to the PstId index and moving to its last row leaves the cursor where a walk by id
    // would leave it.
    m_dm->tblPstMast->setIndexName(QStringLiteral("2 - PstId"));
    m_dm->tblPstMast->last();

    EXPECT_EQ(m_dm->GetPostName(11, 2), "Dock");
    EXPECT_EQ(m_dm->GetPostName(12, 1), "Gate");
    // Swapped arguments must miss, since there is no site 1.
    EXPECT_EQ(m_dm->GetPostName(1, 12), "Unknow");
}

TEST_F(LookupTest, TheFirstNonBlankMobileInSortOrderWins)
{
    struct Case {
        qint32 empId;
        const char* expected;
    };
    const Case cases[] = {
        {5, "555-0103"}, // home and a blank mobile skipped, "mobile " matches
        {6, "555-0201"}, // sort order, not the order the rows were added
        {7, ""},         // no mobile; the next employee's is not taken
        {8, "555-0801"}, // the last rows of the table
        {9, ""},         // unknown employee
        {0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.empId);
        // The expected numbers are Latin-1 literals, and an empty string means no mobile was
        // found.
        EXPECT_EQ(m_dm->GetEmpMobileNumber(c.empId), QString::fromLatin1(c.expected));
    }
    // After the lookups the telephone component's index name is "0".
    EXPECT_EQ(m_dm->EmpPhone->indexName(), "0");
    EXPECT_TRUE(m_messages.isEmpty());
}

TEST_F(LookupTest, AnEmployeeWithoutTelephoneRowsHasNoMobile)
{
    // The file is replaced by an empty table of the same definition, so the table exists but holds
    // no rows.
    QFile::remove(m_host + QStringLiteral("EmployeeTelePhones.dat"));
    createTable(m_host, QStringLiteral("EmployeeTelePhones"));
    EXPECT_EQ(m_dm->GetEmpMobileNumber(5), "");
}

TEST_F(LookupTest, AMissingLookupTableFailsWithItsStatusAndLeavesTheOthersWorking)
{
    // Only the SiteEmail file is removed; the lookup must throw and must not recreate the file.
    QFile::remove(m_host + QStringLiteral("SiteEmail.dat"));
    try {
        m_dm->GetSiteEmail(11);
        ADD_FAILURE() << "a lookup without its table must fail";
    } catch (const tb::Error& e) {
        // The status must be file-missing, and the table error's message is printed if it is not.
        EXPECT_EQ(e.status(), tb::StatusFileMissing) << e.message().toStdString();
    }
    EXPECT_FALSE(QFile::exists(m_host + QStringLiteral("SiteEmail.dat")));
    // The site lookup still answers after the e-mail lookup has failed.
    EXPECT_EQ(m_dm->GetSiteName(11), "North Gate");
}
