// SetFieldDate: writing dates into the date, time and date-time fields of a table.
#include "common/datasets.h"
#include "platform/tables/catalogue.h"
#include "platform/tables/field.h"
#include "platform/tables/table.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <array>

#include <sqlite3.h>

namespace {

// 2024-03-15 (a Friday) is day 45366.
constexpr double Mar15 = 45366.0;

// Year, month, day, hour, minute, second and millisecond of a value.
std::array<int, 7> decoded(TDateTime value)
{
    std::array<int, 7> parts{};
    DecodeDateTime(value, parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], parts[6]);
    return parts;
}

// A one-row table file in the table layer's format, with a field of every date kind and a text.
class SetFieldDateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = testing_support::makeTempDir();
        tb::TableDef def;
        def.tableName = QStringLiteral("DateStampTest");
        def.fileName = QStringLiteral("DateStamp.dat");
        auto field = [](const char* name, tb::FieldKind kind, int size = 0) {
            tb::FieldDef f;
            f.name = QString::fromLatin1(name);
            f.kind = kind;
            f.size = size;
            return f;
        };
        def.fields = {field("Name", tb::FieldKind::Text, 10), field("ChangedDt", tb::FieldKind::Date),
                      field("ChangedTime", tb::FieldKind::Time), field("Stamp", tb::FieldKind::DateTime)};
        tb::IndexDef index;
        index.fields = {QStringLiteral("Name")};
        def.indexes = {index};
        if (!tb::catalogue().find(def.tableName))
            tb::catalogue().add(def);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((folder + QStringLiteral("/DateStamp.dat")).toUtf8().constData(), &db), SQLITE_OK);
        const char* sql =
            "CREATE TABLE tb_meta(key TEXT PRIMARY KEY, value TEXT);"
            "INSERT INTO tb_meta VALUES('table', 'DateStampTest'), ('format', 'tb1');"
            "CREATE TABLE data(\"Name\" TEXT NOT NULL DEFAULT '', \"ChangedDt\" INTEGER, \"ChangedTime\" INTEGER,"
            " \"Stamp\" REAL);"
            "CREATE INDEX \"k0\" ON data(\"Name\");"
            "INSERT INTO data VALUES('row', 45000, 3600000, 45000.5);";
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);

        table.setObjectName(QStringLiteral("tblStamp"));
        table.setDatabaseName(folder);
        table.setTableName(QStringLiteral("DateStampTest"));
        table.open();
        table.edit();
    }
    void TearDown() override { table.close(); }
    tb::Field& field(const char* name) { return table.fieldByName(QString::fromLatin1(name)); }

    QString folder;
    tb::Table table;
};

TEST_F(SetFieldDateTest, StoresDatesAndEmptiesOnTheZeroDate)
{
    const TDateTime stamp = EncodeDateTime(2024, 3, 15, 14, 25, 30, 0);
    SetFieldDate(field("ChangedDt"), DateOf(stamp));
    SetFieldDate(field("ChangedTime"), TimeOf(stamp));
    SetFieldDate(field("Stamp"), ZeroDate());
    table.post();
    table.refresh();
    EXPECT_EQ(field("ChangedDt").asDateTime(), Mar15);
    EXPECT_EQ(FormatDateTime(QStringLiteral("hh:nn:ss"), field("ChangedTime").asDateTime()),
              QStringLiteral("14:25:30"));
    EXPECT_TRUE(field("Stamp").isNull());
    EXPECT_FALSE(field("ChangedDt").isNull());

    table.edit();
    SetFieldDate(field("ChangedDt"), ZeroDate());
    SetFieldDate(field("Stamp"), stamp);
    table.post();
    table.refresh();
    EXPECT_TRUE(field("ChangedDt").isNull());
    EXPECT_EQ(decoded(field("Stamp").asDateTime()), decoded(stamp));
}

TEST_F(SetFieldDateTest, RefusesAFieldThatHoldsNoDate)
{
    try {
        SetFieldDate(field("Name"), Mar15);
        ADD_FAILURE() << "no error";
    } catch (const EFieldDateError& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Invalid Date Time Field in SetFieldDate: \r\rName: tblStampName\rField Name: Name"));
    }
    EXPECT_EQ(field("Name").asString(), QStringLiteral("row"));
}

} // namespace
