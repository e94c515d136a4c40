// The grid model over a table: columns, order, ranges, editing through it and its failures.
#include "tests/platform/tables/tables_test_support.h"

#include "platform/tables/error.h"
#include "platform/tables/field.h"
#include "platform/tables/table.h"
#include "platform/tables/table_model.h"

#include "tests/fixtures/table_fixtures.h"

#include <QDate>

#include <stdexcept>

using namespace tablestest;

namespace {

// Fixture over the six opened CallLog calls. Before open, every field except Name and Day is
// hidden and Day is relabelled, so each grid built in these tests has two columns.
class TableModelTest : public CallLogTest {
protected:
    // CallLogTest::SetUp calls this after naming the table and its index but before open(), so the
    // visibility and label set here are in place when the table opens.
    void beforeOpen() override
    {
        // Grids show the visible fields under their labels.
        for (tb::Field* f : table.fields())
            f->setVisible(f->fieldName() == QLatin1String("Name") || f->fieldName() == QLatin1String("Day"));
        table.fieldByName(QStringLiteral("Day")).setDisplayLabel(QStringLiteral("Call day"));
    }
    // Reads the display-role text of column c in every row. The row count is asked anew on each
    // call, so after a range, a close or an insert the list follows the grid.
    QStringList column(const tb::TableModel& model, int c)
    {
        QStringList values;
        for (int r = 0; r < model.rowCount(); ++r)
            values << model.data(model.index(r, c)).toString();
        return values;
    }
};

// Column 0 is Day under its label and column 1 is Name. Rows come in index 1 order. Bob is stored
// as "Bob  " and shows without the trailing blanks.
TEST_F(TableModelTest, ShowsVisibleFieldsInIndexOrderAndFollowsRanges)
{
    tb::TableModel model(&table);
    ASSERT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Call day");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Name");
    EXPECT_EQ(column(model, 1), QStringList({"Bob", "Cid", "Dan", "Eve", "Ann", "Fay"}));
    // Row 1 is Cid, whose Day is null. Its display text is empty rather than a formatted zero
    // date.
    EXPECT_EQ(column(model, 0).at(1), ""); // the empty date
    EXPECT_EQ(column(model, 0).at(2), "2017-09-22");
    // The display role gives text and the edit role gives a QDate, so an editor gets a typed
    // value.
    EXPECT_EQ(model.data(model.index(2, 0), Qt::EditRole).toDate(), QDate(2017, 9, 22));

    // Range on State and Day of index 1: (C, day1) to (C, day2) keeps Dan and Eve (C, day1) and
    // Ann (C, day2). Cid (C, null day) and the A and U rows fall outside. The model follows with
    // no call of its own.
    table.setRange({"C", day1}, {"C", day2});
    EXPECT_EQ(column(model, 1), QStringList({"Dan", "Eve", "Ann"}));
    // After close() the grid has no rows, not stale ones.
    table.close();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(TableModelTest, EditingACellPostsItAndMovesTheRowIfItsKeyChanged)
{
    tb::TableModel model(&table);
    // -2 marks that currentRowChanged has not been emitted yet, apart from -1.
    int currentRow = -2;
    QObject::connect(&model, &tb::TableModel::currentRowChanged, &model, [&](int row) { currentRow = row; });
    // Row 0 is Bob, rowid 2. In Browse, setData edits and posts at once, so the separate
    // connection in stored() already sees the new name.
    ASSERT_TRUE(model.setData(model.index(0, 1), QStringLiteral("Robert")));
    EXPECT_EQ(column(model, 1).first(), "Robert");
    EXPECT_EQ(stored("Name", 2).toString(), "Robert");

    // Cid gets a date: it moves behind Eve in the index.
    ASSERT_TRUE(model.setData(model.index(1, 0), QDate(2017, 9, 23)));
    // Cid's key goes from (C, null, null) to (C, day2, null). It sorts after Dan and Eve (day1)
    // and before Ann (day2, 8:00), so a null time comes before 8:00. Its row goes from 1 to 3, and
    // the signal reports 3.
    EXPECT_EQ(column(model, 1), QStringList({"Robert", "Dan", "Eve", "Cid", "Ann", "Fay"}));
    EXPECT_EQ(currentRow, 3);
    // The edit posted and the table is back in Browse, not left in Edit.
    EXPECT_EQ(table.state(), tb::Table::State::Browse);
}

TEST_F(TableModelTest, AFailedEditIsReportedAndStoresNothing)
{
    tb::TableModel model(&table);
    QStringList errors;
    QObject::connect(&model, &tb::TableModel::errorOccurred, &model, [&](const QString& e) { errors << e; });

    // Another program deleted the row meanwhile.
    fixtures::Peer(m_path).exec(QStringLiteral("DELETE FROM data WHERE rowid = 2"));
    // Bob (rowid 2) is gone from the file, so the post fails. One error is emitted and the grid
    // reloads, so row 0 is now Cid.
    EXPECT_FALSE(model.setData(model.index(0, 1), QStringLiteral("Robert")));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(column(model, 1).first(), "Cid"); // reloaded

    // A value the field cannot take.
    EXPECT_FALSE(model.setData(model.index(0, 0), QStringLiteral("not a date")));
    // The conversion failure surfaces as a tb::Error text with status 0. The table leaves Edit and
    // Cid's Day (rowid 3) stays NULL in the file.
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors.last().startsWith(QLatin1String("Table error 0:"))) << errors.last().toStdString();
    EXPECT_EQ(table.state(), tb::Table::State::Browse);
    EXPECT_TRUE(stored("Day", 3).isNull());

    // A before-post handler that refuses.
    table.setBeforePost([](tb::Table&) { throw std::runtime_error("refused by the handler"); });
    // A handler's exception text becomes the error message unchanged. The edit is abandoned and
    // the name shown is still Cid.
    EXPECT_FALSE(model.setData(model.index(0, 1), QStringLiteral("Cyd")));
    ASSERT_EQ(errors.size(), 3);
    EXPECT_EQ(errors.last(), "refused by the handler");
    EXPECT_EQ(table.state(), tb::Table::State::Browse);
    EXPECT_EQ(column(model, 1).first(), "Cid");

    // A read-only table clears the editable flag, and setData then refuses as well.
    table.setReadOnly(true);
    EXPECT_FALSE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.setData(model.index(0, 1), QStringLiteral("x")));
}

// A row being inserted is one more row of the grid, last, until it is posted or cancelled; its
// cells are set in the table's pending row and nothing reaches the file before the post.
TEST_F(TableModelTest, APendingInsertIsAnExtraRowStoredOnlyWhenPosted)
{
    tb::TableModel model(&table);
    int currentRow = -2;
    QObject::connect(&model, &tb::TableModel::currentRowChanged, &model, [&](int row) { currentRow = row; });
    // The pending row appears as row 6, after the six stored rows. It is current, has record id 0
    // since it has no rowid yet, and is marked "*" in the vertical header.
    table.insert();
    ASSERT_EQ(model.rowCount(), 7);
    EXPECT_EQ(model.currentRow(), 6);
    EXPECT_EQ(currentRow, 6);
    EXPECT_EQ(model.recordIdAt(6), 0);
    EXPECT_EQ(model.headerData(6, Qt::Vertical).toString(), "*");
    EXPECT_TRUE(model.flags(model.index(6, 1)) & Qt::ItemIsEditable);
    // The value goes into the pending row. The table stays in Insert and the file still has six
    // rows.
    ASSERT_TRUE(model.setData(model.index(6, 1), QStringLiteral("Gus")));
    EXPECT_EQ(model.data(model.index(6, 1)).toString(), "Gus");
    EXPECT_EQ(table.state(), tb::Table::State::Insert);
    EXPECT_EQ(rowCount(), 6);

    // Cancel drops the extra row and leaves the stored rows in their order.
    table.cancel();
    EXPECT_EQ(model.rowCount(), 6);
    EXPECT_EQ(column(model, 1), QStringList({"Bob", "Cid", "Dan", "Eve", "Ann", "Fay"}));
    EXPECT_EQ(rowCount(), 6);

    table.insert();
    ASSERT_TRUE(model.setData(model.index(6, 1), QStringLiteral("Gus")));
    // After the post the new row is stored. Row 6 is now an ordinary stored row with a number
    // instead of "*", and Gus moves to row 0, which becomes current.
    table.post();
    EXPECT_EQ(rowCount(), 7);
    ASSERT_EQ(model.rowCount(), 7);
    EXPECT_EQ(model.headerData(6, Qt::Vertical).toString(), "7");
    EXPECT_EQ(column(model, 1).first(), "Gus"); // no day: first in the index
    EXPECT_EQ(model.currentRow(), 0);
    EXPECT_EQ(currentRow, 0);
}

// An edit in hand shows its values in its row and stores them only when posted; other rows
// cannot be changed meanwhile.
TEST_F(TableModelTest, AnEditInHandIsShownAndStoredOnlyWhenPosted)
{
    tb::TableModel model(&table);
    QStringList errors;
    QObject::connect(&model, &tb::TableModel::errorOccurred, &model, [&](const QString& e) { errors << e; });
    // Bob is put into Edit directly on the table, not through the model.
    table.first();
    table.edit();
    // The grid shows the edit buffer's value while the file still holds the old name.
    ASSERT_TRUE(model.setData(model.index(0, 1), QStringLiteral("Robert")));
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "Robert");
    EXPECT_EQ(stored("Name", 2).toString(), "Bob");
    EXPECT_EQ(table.state(), tb::Table::State::Edit);

    // Row 1 is another record, so setData refuses with this message and leaves Bob's edit in hand.
    EXPECT_FALSE(model.setData(model.index(1, 1), QStringLiteral("Cyd")));
    EXPECT_EQ(errors, QStringList{"Post or cancel the change in hand first"});
    EXPECT_EQ(table.state(), tb::Table::State::Edit);

    // Cancel brings the grid back to the stored value.
    table.cancel();
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "Bob");
    EXPECT_EQ(stored("Name", 2).toString(), "Bob");

    table.edit();
    ASSERT_TRUE(model.setData(model.index(0, 1), QStringLiteral("Robert")));
    table.post();
    EXPECT_EQ(stored("Name", 2).toString(), "Robert");
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "Robert");
}

} // namespace
