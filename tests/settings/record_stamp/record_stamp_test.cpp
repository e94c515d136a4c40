/*
 * Checks UpdateRecUserDateTime used as a table's before-post handler: each post writes the user
 * id, the current day number and the time of day in milliseconds into three fields. The fixture
 * creates and opens a fresh table for each test, with a fixed clock half a second before midnight.
 * Stored rows are read back through a separate fixtures::Peer, so the checks see what reached the
 * file. The user comes from the global ProjectVar, which tests set and TearDown resets.
 */
#include "settings/record_stamp.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include "common/datasets.h"
#include "common/datetime.h"
#include "platform/tables/field.h"
#include "platform/tables/table.h"
#include "settings/project_vars.h"
#include "settings/startup.h"
#include "tests/fixtures/table_fixtures.h"

namespace {

// Builds a field definition; size stays 0 for kinds that take none.
tb::FieldDef field(const QString& name, tb::FieldKind kind, int size = 0)
{
    tb::FieldDef f;
    f.name = name;
    f.kind = kind;
    f.size = size;
    return f;
}

const tb::TableDef& stampedDef()
{
    // Static, so registerTable and createTable receive the same definition on every SetUp;
    // ChangedBy holds 7 characters, which the long user name case relies on.
    static const tb::TableDef def{
        QStringLiteral("StampedRows"),
        QStringLiteral("Stamped.dat"),
        {field(QStringLiteral("Id"), tb::FieldKind::AutoInc), field(QStringLiteral("Name"), tb::FieldKind::Text, 10),
         field(QStringLiteral("ChangedBy"), tb::FieldKind::Text, 7),
         field(QStringLiteral("ChangedDt"), tb::FieldKind::Date),
         field(QStringLiteral("ChangedTime"), tb::FieldKind::Time)},
        {},
    };
    return def;
}

// A row posted through a table whose before-post handler stamps it, as the data module does;
// the clock stands a moment before midnight, where separate readings of date and time could
// belong to different days.
class RecordStamp : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = testing_support::makeTempDir();
        fixtures::registerTable(stampedDef());
        m_path = fixtures::createTable(m_folder, stampedDef());
        // Every reading of the clock returns the same instant, so the expected day and
        // milliseconds can be fixed constants.
        datetime::setNowFunction([] { return EncodeDateTime(2024, 3, 10, 23, 59, 59, 500); });
        m_table = std::make_unique<tb::Table>(m_folder, QStringLiteral("Stamped.dat"));
        // The handler runs on every post, whether of a new or an edited row, and finds the three
        // stamp fields by name.
        m_table->setBeforePost([](tb::Table& t) {
            UpdateRecUserDateTime(t.fieldByName(QStringLiteral("ChangedBy")),
                                  t.fieldByName(QStringLiteral("ChangedDt")),
                                  t.fieldByName(QStringLiteral("ChangedTime")));
        });
        m_table->open();
    }
    void TearDown() override
    {
        // The table goes first, then the global ProjectVar and the clock, so no later test sees a
        // user or a fixed clock left behind by this one.
        m_table.reset();
        ProjectVar.reset();
        datetime::resetNowFunction();
    }

    // ChangedBy, date (day number) and time (milliseconds) as stored for the row of `name`.
    QVariantList storedStamp(const QString& name)
    {
        fixtures::Peer peer(m_path);
        const QList<QVariantList> rows =
            peer.exec(QStringLiteral("SELECT ChangedBy, ChangedDt, ChangedTime FROM data WHERE Name = ?1"), {name});
        // Returns an empty list when no row has that name, which the callers' size check then
        // reports.
        return rows.isEmpty() ? QVariantList{} : rows.first();
    }

    QString m_folder;
    QString m_path;
    std::unique_ptr<tb::Table> m_table;
};

TEST_F(RecordStamp, PostedRowsCarryTheUserTodayAndTheTimeOfDay)
{
    const qint64 day = qint64(EncodeDate(2024, 3, 10));
    // 23:59:59.500 as milliseconds since midnight: 86399500.
    const qint64 msecs = ((23 * 60 + 59) * 60 + 59) * 1000 + 500;
    struct Case {
        const char* row;
        bool haveProjectVar;
        QString userId;
        QString expected;
    };
    const Case cases[] = {
        {"nostartup", false, QString(), QString()},
        {"unchained", true, QString(), QString()}, // outside development mode the user is empty
        {"developer", true, QStringLiteral("ADMIN"), QStringLiteral("ADMIN")},
        {"longname", true, QStringLiteral("LONGUSERNAME"), QStringLiteral("LONGUSE")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // ProjectVar is reset on every pass, so the nostartup row runs with no holder at all and
        // later rows never reuse an earlier user.
        ProjectVar.reset();
        if (c.haveProjectVar) {
            ProjectVar = std::make_unique<tProjectVar>(QStringLiteral("stamp"));
            ProjectVar->UserId = c.userId;
        }
        m_table->insert();
        m_table->fieldByName(QStringLiteral("Name")).setAsString(QString::fromLatin1(c.row));
        // post runs the handler before writing; the longname row shows the user is cut to the 7
        // characters of ChangedBy.
        m_table->post();

        const QVariantList stamp = storedStamp(QString::fromLatin1(c.row));
        ASSERT_EQ(stamp.size(), 3);
        EXPECT_EQ(stamp.at(0).toString(), c.expected);
        EXPECT_EQ(stamp.at(1).toLongLong(), day);
        EXPECT_EQ(stamp.at(2).toLongLong(), msecs);
    }
}

TEST_F(RecordStamp, EditedRowGetsAFreshStamp)
{
    fixtures::addRows(m_path, stampedDef(),
                      {{{QStringLiteral("Name"), QStringLiteral("old")},
                        {QStringLiteral("ChangedBy"), QStringLiteral("SOMEONE")},
                        {QStringLiteral("ChangedDt"), EncodeDate(2001, 1, 2)},
                        {QStringLiteral("ChangedTime"), EncodeTime(8, 0, 0, 0)}}});
    ProjectVar = std::make_unique<tProjectVar>(QStringLiteral("stamp"));
    ProjectVar->UserId = QStringLiteral("JSMITH");

    // The row was added beside the open table, so refresh makes it visible before first moves onto
    // it.
    m_table->refresh();
    m_table->first();
    m_table->edit();
    // Posting an edit with no field changed still replaces the old stamp.
    m_table->post();

    const QVariantList stamp = storedStamp(QStringLiteral("old"));
    ASSERT_EQ(stamp.size(), 3);
    EXPECT_EQ(stamp.at(0).toString(), QStringLiteral("JSMITH"));
    EXPECT_EQ(stamp.at(1).toLongLong(), qint64(EncodeDate(2024, 3, 10)));
    EXPECT_EQ(stamp.at(2).toLongLong(), ((23 * 60 + 59) * 60 + 59) * 1000 + 500);
}

TEST_F(RecordStamp, AFieldThatHoldsNoDateIsRefusedAndNothingIsPosted)
{
    m_table->setBeforePost([](tb::Table& t) {
        // Name, a text field, is passed where the date field belongs, so the handler must refuse
        // it.
        UpdateRecUserDateTime(t.fieldByName(QStringLiteral("ChangedBy")), t.fieldByName(QStringLiteral("Name")),
                              t.fieldByName(QStringLiteral("ChangedTime")));
    });
    m_table->insert();
    m_table->fieldByName(QStringLiteral("Name")).setAsString(QStringLiteral("wrong"));
    EXPECT_THROW(m_table->post(), EFieldDateError);
    // cancel discards the pending insert, and the count through Peer confirms that no row reached
    // the file.
    m_table->cancel();

    fixtures::Peer peer(m_path);
    EXPECT_EQ(peer.scalar(QStringLiteral("SELECT COUNT(*) FROM data")).toLongLong(), 0);
}

} // namespace
