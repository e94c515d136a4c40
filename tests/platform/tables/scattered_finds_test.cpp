// Finds with ever new keys: rows found are kept, and pages read ahead, only where that pays,
// and never at the cost of a change another connection made.
#include "tests/platform/tables/tables_test_support.h"

#include "platform/tables/session.h"
#include "platform/tables/table.h"

#include "tests/fixtures/table_fixtures.h"

using namespace tablestest;

namespace {

// Finds with ever new keys (random lookups in a big table) stop keeping the rows they found,
// which would never be asked for again, and read a single row each rather than a page when
// their keys happen to lie after the current row a few times in a row: either way every find
// after another connection's change sees it.
TEST_F(TablesTest, FindsWithEverNewKeysStillSeeEveryChange)
{
    constexpr int count = 5000; // more keys than the rows found are kept for
    QList<QVariantMap> guards;
    for (int id = 1; id <= count; ++id)
        guards << QVariantMap{{QStringLiteral("EmpId"), id},
                              {QStringLiteral("Name"), QStringLiteral("Guard %1").arg(id)}};
    int n = 0;
    for (const bool network : {false, true}) {
        SCOPED_TRACE(network ? "rollback journal (network share)" : "WAL (local disk)");
        tb::setFileSystemTypeFunction([network](const QString&) { return network ? nfsType : ext4Type; });
        const QString folder = m_folder + QStringLiteral("/scattered%1").arg(++n);
        const QString path = fixtures::createTable(folder, callLogDef(), guards);
        tb::Table finder(folder, QStringLiteral("CallLog"));
        finder.setIndexName(QStringLiteral("2"));
        finder.open();
        int found = 0;
        for (int i = 0; i < count; ++i) {
            const int key = (i * 7919) % count + 1; // every key once, scattered
            if (finder.findKey({key}) && name(finder) == QStringLiteral("Guard %1").arg(key))
                ++found;
        }
        EXPECT_EQ(found, count);

        fixtures::Peer peer(path);
        peer.exec(QStringLiteral("UPDATE data SET \"Name\" = 'Moved' WHERE \"EmpId\" IN (7, 8, 9)"));
        peer.exec(QStringLiteral("DELETE FROM data WHERE \"EmpId\" = 4000"));
        // Found before, now changed: looked up again in a forward run and on their own.
        for (const int key : {1, 2, 3, 4, 5, 6, 7, 8, 9})
            ASSERT_TRUE(finder.findKey({key}));
        EXPECT_EQ(name(finder), "Moved");
        EXPECT_FALSE(finder.findKey({4000}));
        ASSERT_TRUE(finder.findKey({8}));
        EXPECT_EQ(name(finder), "Moved");
    }
}

} // namespace
