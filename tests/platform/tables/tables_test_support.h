#pragma once

#include "platform/tables/catalogue.h"
#include "platform/tables/table.h"
#include "platform/tables/values.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariantMap>

namespace tablestest {

tb::FieldDef field(const QString& name, tb::FieldKind kind, int size = 0);
tb::IndexDef index(int number, const QStringList& fields);

// "CallLog" (CallLog.dat): Id auto-increment, State text(1), Day date, At time, EmpId int32,
// Name text(20), Amount float, Stamp date-time, Flag Boolean, Small int16.
// Indexes 0 Id; 1 State+Day+At; 2 EmpId+Name.
const tb::TableDef& callLogDef();
// "Person" (Person.dat, no auto-increment): EmpID, FirstName text(10), CtyId, and the lookups
// TznId (City.TznId by CtyId) and ZoneCode (City.TznCode by CtyId, itself a lookup). Index 0 EmpID.
const tb::TableDef& personDef();
// "City" (City.dat): CtyID, TznId, and the lookup TznCode (Zone.Code by TznId). Index 2 CtyID.
const tb::TableDef& cityDef();
// "Zone" (Zone.dat): TznID, Code text(5). Index 0 TznID.
const tb::TableDef& zoneDef();

// File system types (statfs) a test gives the layer for a folder: a local disk, an NFS share.
inline constexpr qint64 ext4Type = 0xEF53;
inline constexpr qint64 nfsType = 0x6969;

inline constexpr double day1 = 43000.0; // 2017-09-22
inline constexpr double day2 = 43001.0;
inline double at(int hour, int minute = 0)
{
    return tb::toDateTime(QTime(hour, minute));
}

// Another program (tables_peer) that puts a table file into WAL mode, as an older program or a
// tool might, runs `sql` if given, and holds the file open until released (it closes it) or
// killed (its -wal file then keeps what `sql` wrote).
class WalHolder {
public:
    explicit WalHolder(const QString& file, const QString& sql = {});
    ~WalHolder();
    WalHolder(const WalHolder&) = delete;
    WalHolder& operator=(const WalHolder&) = delete;
    void release();
    void kill();

private:
    QProcess m_process;
};

// Six CallLog rows with a duplicate key, an empty date in a key and a name with trailing
// blanks. In index 1 order: Bob, Cid, Dan, Eve, Ann, Fay.
QList<QVariantMap> sixCalls();

class TablesTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString makeCallLog(const QList<QVariantMap>& rows = sixCalls());

    // The "Name" of every row from first() to eof / from last() to bof.
    static QStringList namesForward(tb::Table& table);
    static QStringList namesBackward(tb::Table& table);
    static QString name(tb::Table& table);

    QString m_folder;
};

// The six calls in "CallLog" (at m_path), opened by name on index 1.
class CallLogTest : public TablesTest {
protected:
    void SetUp() override;
    virtual void beforeOpen() {} // further set-up of the closed table

    // What the file holds, read through a connection of its own.
    qint64 rowCount();
    QVariant stored(const QString& column, qint64 rowid);

    QString m_path;
    tb::Table table;
};

} // namespace tablestest

#define EXPECT_TB_STATUS(statement, expected)                                                                          \
    do {                                                                                                               \
        try {                                                                                                          \
            statement;                                                                                                 \
            ADD_FAILURE() << "expected tb::Error " << (expected) << " from " #statement;                               \
        } catch (const tb::Error& e) {                                                                                 \
            EXPECT_EQ(e.status(), (expected)) << e.message().toStdString();                                            \
        }                                                                                                              \
    } while (false)
