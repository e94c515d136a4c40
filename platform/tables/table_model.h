#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QPointer>

namespace tb {

class Field;
class Table;

// A grid's view of a table: one row per record of the current index and range, in order,
// one column per visible field (headed by its display label). Values are read by record
// address without moving the table's cursor. The model follows the table: it reloads when
// rows change and reports the current record's row.
//
// Lookup, calculated and read-only fields and the auto-increment key cannot be edited in a grid.
// Editing a cell while the table browses positions the table on the record and runs edit, set
// and post; a failure cancels it and is reported through errorOccurred, for the window to show.
// While the table has a change in hand (after its edit() or insert()), that row shows the
// pending values, a cell of it sets the pending value only (stored by the table's post(),
// dropped by its cancel()), and other rows cannot be changed. A row being inserted is one more
// row, the last, headed "*", until it is posted or cancelled.
class TableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TableModel(Table* table, QObject* parent = nullptr);

    Table* table() const { return m_table; }
    Field* fieldAt(int column) const;
    qint64 recordIdAt(int row) const; // 0 for the row being inserted
    int rowOf(qint64 recordId) const; // -1 when not shown
    // The row of the table's current record (the row being inserted during an insert), or -1.
    int currentRow() const;
    int pendingRow() const; // the row being inserted, or -1

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Reads the record list and columns again (done on the table's own signals).
    void reload();

signals:
    void errorOccurred(const QString& message);
    void currentRowChanged(int row);

private:
    const QVariantList* record(int row) const;
    bool showsChangeInHand(int row) const;
    bool setPendingValue(Field& field, const QModelIndex& index, const QVariant& value);

    QPointer<Table> m_table;
    QList<qint64> m_ids;
    QList<int> m_columns; // field positions of the visible fields
    mutable QHash<qint64, QVariantList> m_cache;
    bool m_inSetData = false;
    bool m_inserting = false; // the table has an insert in hand: one row more
};

} // namespace tb
