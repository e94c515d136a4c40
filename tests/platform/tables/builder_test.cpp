// The file format that fixtures, demo data and tbtool write, and the tool itself.
#include "tests/platform/tables/tables_test_support.h"

#include "platform/tables/error.h"
#include "platform/tables/tool/table_builder.h"

#include "tests/fixtures/table_fixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

using namespace tablestest;

namespace {

// Every check below reads the file through its own SQL connection, so the test fixes the stored
// format itself rather than what the table classes report about it.
TEST_F(TablesTest, BuilderWritesTheBindingFileFormat)
{
    const QString path = fixtures::createTable(m_folder, callLogDef());
    fixtures::Peer file(path);
    // In rollback-journal mode, as the programs keep the files of a shared folder: the file's
    // write and read versions say so (2 would be WAL).
    EXPECT_EQ(file.scalar(QStringLiteral("PRAGMA journal_mode")).toString(), "delete");
    const QByteArray header = testing_support::readFile(path).left(20);
    // The ASSERT stops the test on a file shorter than the header, so the two at() calls below
    // never read past the end of the array.
    ASSERT_EQ(header.size(), 20);
    EXPECT_EQ(int(header.at(18)), 1);
    EXPECT_EQ(int(header.at(19)), 1);
    // tb_meta is compared in key order, so "format" comes before "table", and any extra key row
    // fails the equality.
    EXPECT_EQ(file.exec(QStringLiteral("SELECT key, value FROM tb_meta ORDER BY key")),
              QList<QVariantList>({{"format", "tb1"}, {"table", "CallLog"}}));

    const QList<QVariantList> columns = file.exec(
        QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('data') ORDER BY cid"));
    // Each entry is name, declared type, notnull, default text and pk. Only Id is the primary key,
    // and Day, At and Stamp are the only nullable columns without a default.
    const QList<QVariantList> expected{
        {"Id", "INTEGER", 0, QVariant(), 1}, {"State", "TEXT", 1, "''", 0},       {"Day", "INTEGER", 0, QVariant(), 0},
        {"At", "INTEGER", 0, QVariant(), 0}, {"EmpId", "INTEGER", 1, "0", 0},     {"Name", "TEXT", 1, "''", 0},
        {"Amount", "REAL", 1, "0", 0},       {"Stamp", "REAL", 0, QVariant(), 0}, {"Flag", "INTEGER", 1, "0", 0},
        {"Small", "INTEGER", 1, "0", 0},
    };
    // ASSERT rather than EXPECT, so the loop never indexes past the shorter list.
    ASSERT_EQ(columns.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected.at(i).first().toString().toStdString());
        EXPECT_EQ(columns.at(i).at(0).toString(), expected.at(i).at(0).toString());
        EXPECT_EQ(columns.at(i).at(1).toString(), expected.at(i).at(1).toString());
        // Numbers are compared through toLongLong and text through toString, so a qint64 from the
        // query and an int literal with the same value still match.
        EXPECT_EQ(columns.at(i).at(2).toLongLong(), expected.at(i).at(2).toLongLong());
        EXPECT_EQ(columns.at(i).at(3).toString(), expected.at(i).at(3).toString());
        EXPECT_EQ(columns.at(i).at(4).toLongLong(), expected.at(i).at(4).toLongLong());
    }

    // Plain indexes named by number; no unique index, collation or trigger anywhere.
    EXPECT_EQ(file.exec(QStringLiteral("SELECT il.name, il.\"unique\", group_concat(ii.name, '+') "
                                       "FROM pragma_index_list('data') il, pragma_index_info(il.name) ii "
                                       "GROUP BY il.name ORDER BY il.name")),
              QList<QVariantList>({{"k0", 0, "Id"}, {"k1", 0, "State+Day+At"}, {"k2", 0, "EmpId+Name"}}));
    // sqlite_master has one row per schema object, so a trigger, or any CREATE text containing
    // COLLATE, makes the count nonzero.
    EXPECT_EQ(
        file.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' OR sql LIKE '%COLLATE%'"))
            .toLongLong(),
        0);
}

// addRows writes its batch as a whole. The count of 3 at the end shows that the good row "d" in
// each refused batch was not kept either.
TEST_F(TablesTest, BuilderAddsAllRowsOrNone)
{
    const QString path = fixtures::createTable(m_folder, callLogDef());
    // "a" gets 1 on the empty table, "b" keeps its given 10, and "c" continues from there with 10
    // + 1 = 11.
    EXPECT_EQ(fixtures::addRows(path, callLogDef(), {{{"Name", "a"}}, {{"Name", "b"}, {"Id", 10}}, {{"Name", "c"}}}),
              QList<qint64>({1, 10, 11}));
    // Each refused batch fails on its second row: a value Small does not take, then an unknown
    // column, then Id 10, which is already stored.
    EXPECT_TB_STATUS(fixtures::addRows(path, callLogDef(), {{{"Name", "d"}}, {{"Small", 99999}}}), tb::StatusMisuse);
    EXPECT_TB_STATUS(fixtures::addRows(path, callLogDef(), {{{"Name", "d"}}, {{"Nope", 1}}}), tb::StatusMisuse);
    EXPECT_TB_STATUS(fixtures::addRows(path, callLogDef(), {{{"Name", "d"}}, {{"Id", 10}}}), tb::StatusDuplicateKey);
    EXPECT_EQ(fixtures::Peer(path).scalar(QStringLiteral("SELECT count(*) FROM data")).toLongLong(), 3);

    // A byte-for-byte snapshot, so any write by the refused create shows, not only a changed row
    // count.
    const QByteArray before = testing_support::readFile(path);
    EXPECT_TB_STATUS(fixtures::createTable(m_folder, callLogDef()), tb::StatusMisuse); // never overwrites
    EXPECT_TRUE(testing_support::readFile(path) == before) << "the file was changed";
}

class TbtoolTest : public TablesTest {
protected:
    // Returns stdout followed by stderr and stores the exit code. If the 20-second wait runs out,
    // the test records a failure but still reads the exit code.
    QString run(const QStringList& args, int* exitCode)
    {
        QProcess tool;
        tool.start(QStringLiteral(TBTOOL_PATH), args);
        EXPECT_TRUE(tool.waitForFinished(20000));
        *exitCode = tool.exitCode();
        // The two streams are joined into one string, so callers look for substrings rather than
        // matching the output exactly.
        return QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
    }
};

TEST_F(TbtoolTest, ListsAndDumpsATableFile)
{
    // The Name holds a real tab character, so the dump's escaping of it can be checked.
    const QString path = makeCallLog({{{"State", "C"}, {"Day", day1}, {"Name", "Tab\there"}}});
    int exitCode = -1;
    const QString listing = run({QStringLiteral("list"), path}, &exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(listing.contains(QLatin1String("table\tCallLog\n")));
    EXPECT_TRUE(listing.contains(QLatin1String("column\tDay\tINTEGER\n")));
    EXPECT_TRUE(listing.contains(QLatin1String("index\tk1\tState+Day+At\n")));
    EXPECT_TRUE(listing.contains(QLatin1String("rows\t1\n")));

    const QStringList dump = run({QStringLiteral("dump"), path}, &exitCode).split(QLatin1Char('\n'));
    EXPECT_EQ(exitCode, 0);
    // Guards the at(1) below, since dump prints a header line of column names and then one line
    // per row.
    ASSERT_GE(dump.size(), 2);
    EXPECT_EQ(dump.at(0), "Id\tState\tDay\tAt\tEmpId\tName\tAmount\tStamp\tFlag\tSmall");
    // The tool knows only the suite's catalogue; other tables' values show as stored.
    EXPECT_EQ(dump.at(1), "1\tC\t43000\t\t0\tTab\\there\t0\t\t0\t0");
}

// A missing file and an unknown table give exit code 1, and an unknown command gives 2. The empty
// folder at the end shows that none of these calls left a file behind.
TEST_F(TbtoolTest, RefusesWhatItCannotDoAndCreatesNothingThen)
{
    int exitCode = -1;
    run({QStringLiteral("list"), m_folder + QStringLiteral("/none.dat")}, &exitCode);
    EXPECT_EQ(exitCode, 1);
    run({QStringLiteral("create"), m_folder, QStringLiteral("NoSuchTableAnywhere")}, &exitCode);
    EXPECT_EQ(exitCode, 1);
    run({QStringLiteral("frobnicate")}, &exitCode);
    EXPECT_EQ(exitCode, 2);
    EXPECT_TRUE(QDir(m_folder).isEmpty());
}

} // namespace
