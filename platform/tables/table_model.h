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
// address without moving the table's cursor. An edit positions the table on the record and
// runs edit, set and post; a failure cancels it and is reported through errorOccurred, for
// the window to show. The model follows the table: it reloads when rows change and reports
// the current record's row.
class TableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TableModel(Table* table, QObject* parent = nullptr);

    Table* table() const { return m_table; }
    Field* fieldAt(int column) const;
    qint64 recordIdAt(int row) const;
    int rowOf(qint64 recordId) const; // -1 when not shown
    int currentRow() const;           // the row of the table's current record, or -1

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

    QPointer<Table> m_table;
    QList<qint64> m_ids;
    QList<int> m_columns; // field positions of the visible fields
    mutable QHash<qint64, QVariantList> m_cache;
    bool m_inSetData = false;
};

} // namespace tb
