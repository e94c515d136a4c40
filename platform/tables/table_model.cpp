/*
 * Presents a Table as a Qt grid model. reload() asks the table for the ordered record ids and the
 * positions of its visible fields, and data() reads each record's values by id through a bounded
 * cache, so the table's cursor never moves. The model follows the table's signals and reloads on
 * row, open, close and state changes, except while its own setData() is driving the table;
 * setData() then reloads once at the end. A row with a pending edit or insert is drawn from the
 * table's live fields instead of the cache, and an insert adds one row after every listed record.
 */
#include "platform/tables/table_model.h"

#include "platform/tables/error.h"
#include "platform/tables/field.h"
#include "platform/tables/table.h"

#include <QDateTime>

#include <exception>

namespace tb {

namespace {

// When the cache reaches this size it is emptied as a whole rather than evicting single entries,
// so scrolling a large table holds at most this many records.
constexpr qsizetype maxCachedRecords = 2000;

// The value a grid's editor works with: dates and times as Qt's own types.
QVariant editValue(const Field& field, const QVariant& value)
{
    if (value.isNull())
        return {};
    // The conversion runs for every non-null value; only the three date kinds use its result, and
    // every other kind gets the stored value back unchanged.
    const QDateTime dt = toQDateTime(value.toDouble());
    switch (field.kind()) {
    case FieldKind::Date:
        return dt.date();
    case FieldKind::Time:
        return dt.time();
    case FieldKind::DateTime:
        return dt;
    default:
        return value;
    }
}

} // namespace

TableModel::TableModel(Table* table, QObject* parent) : QAbstractTableModel(parent), m_table(table)
{
    // setData() runs gotoRecord, edit and post, each of which signals; reloading between those
    // steps would reset the model in the middle of the edit, so setData() reloads once itself
    // afterwards.
    const auto follow = [this] {
        if (!m_inSetData)
            reload();
    };
    connect(table, &Table::rowsChanged, this, follow);
    connect(table, &Table::opened, this, follow);
    connect(table, &Table::closed, this, follow);
    // An edit or insert begun, posted or cancelled: the pending row comes or goes, or the edited
    // row shows its own values again.
    connect(table, &Table::stateChanged, this, follow);
    connect(table, &Table::currentChanged, this, [this] {
        if (!m_inSetData)
            emit currentRowChanged(currentRow());
    });
    reload();
}

Field* TableModel::fieldAt(int column) const
{
    // The position is checked again against the table's current field list, which gives null
    // rather than an out-of-range read when that list is shorter than at the last reload.
    if (!m_table || column < 0 || column >= m_columns.size())
        return nullptr;
    const int position = m_columns.at(column);
    const QList<Field*>& fields = m_table->fields();
    return position < fields.size() ? fields.at(position) : nullptr;
}

qint64 TableModel::recordIdAt(int row) const
{
    // Rows outside the listed ids give 0, and so does the pending row, which lies at m_ids.size().
    return row >= 0 && row < m_ids.size() ? m_ids.at(row) : 0;
}

int TableModel::rowOf(qint64 recordId) const
{
    return int(m_ids.indexOf(recordId));
}

int TableModel::currentRow() const
{
    if (!m_table || !m_table->active())
        return -1;
    if (m_inserting)
        return pendingRow();
    return rowOf(m_table->recordId());
}

int TableModel::pendingRow() const
{
    // The pending row always follows the last record: with 10 ids it is row 10, and rowCount()
    // gives 11.
    return m_inserting ? int(m_ids.size()) : -1;
}

bool TableModel::showsChangeInHand(int row) const
{
    if (!m_table || !m_table->active())
        return false;
    if (m_inserting)
        return row == pendingRow();
    // During an edit, only the row whose id matches the table's current record shows pending
    // values.
    return m_table->state() == Table::State::Edit && recordIdAt(row) == m_table->recordId();
}

void TableModel::reload()
{
    QList<qint64> ids;
    QList<int> columns;
    if (m_table && m_table->active()) {
        try {
            // When the read fails, ids stay empty, so the grid shows no rows and the message goes
            // to the window.
            ids = m_table->recordIds();
        } catch (const Error& e) {
            emit errorOccurred(e.message());
        } catch (const std::exception& e) {
            emit errorOccurred(QString::fromUtf8(e.what()));
        }
    }
    if (m_table) {
        const QList<Field*>& fields = m_table->fields();
        for (qsizetype i = 0; i < fields.size(); ++i)
            if (fields.at(i)->visible())
                columns << int(i);
    }
    const bool inserting = m_table && m_table->active() && m_table->state() == Table::State::Insert;
    m_cache.clear();
    // If the shape is unchanged, dataChanged over every cell replaces a reset, which keeps the
    // view's selection and scroll position; the cache was emptied just above, so values are read
    // again.
    if (ids == m_ids && columns == m_columns && inserting == m_inserting) {
        if (rowCount() > 0 && !m_columns.isEmpty())
            emit dataChanged(index(0, 0), index(rowCount() - 1, int(m_columns.size()) - 1));
        return;
    }
    beginResetModel();
    m_ids = ids;
    m_columns = columns;
    m_inserting = inserting;
    endResetModel();
}

const QVariantList* TableModel::record(int row) const
{
    if (!m_table || !m_table->active() || row < 0 || row >= m_ids.size())
        return nullptr;
    const qint64 id = m_ids.at(row);
    auto it = m_cache.constFind(id);
    if (it != m_cache.constEnd())
        return &*it;
    QVariantList values;
    try {
        values = m_table->recordValues(id);
    } catch (const std::exception&) {
        return nullptr; // drawn empty; the next reload shows what is there
    }
    // With 2000 records cached, reading another one empties the cache and then stores it, leaving
    // one entry.
    if (m_cache.size() >= maxCachedRecords)
        m_cache.clear();
    // An insert or clear can invalidate this pointer, so data() reads through it before the cache
    // is used again.
    return &*m_cache.insert(id, values);
}

int TableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size()) + (m_inserting ? 1 : 0);
}

int TableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant TableModel::data(const QModelIndex& index, int role) const
{
    const Field* field = fieldAt(index.column());
    if (!index.isValid() || !field)
        return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::TextAlignmentRole)
        return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(field->alignment() | Qt::AlignVCenter);
    if (showsChangeInHand(index.row())) {
        // The table's own fields show the pending row.
        QVariant value;
        try {
            value = field->value();
        } catch (const std::exception&) {
            return {};
        }
        // A row being inserted has no key yet: the table assigns it when the row is posted.
        if (index.row() == pendingRow() && field->kind() == FieldKind::AutoInc && value.toLongLong() == 0)
            return {};
        return role == Qt::DisplayRole ? QVariant(field->textOf(value)) : editValue(*field, value);
    }
    const QVariantList* values = record(index.row());
    if (!values || field->index() >= values->size())
        return {};
    const QVariant& value = values->at(field->index());
    return role == Qt::DisplayRole ? QVariant(field->textOf(value)) : editValue(*field, value);
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section == pendingRow() ? QVariant(QStringLiteral("*")) : QVariant(section + 1);
    const Field* field = fieldAt(section);
    return field ? QVariant(field->displayLabel()) : QVariant();
}

Qt::ItemFlags TableModel::flags(const QModelIndex& index) const
{
    const Field* field = fieldAt(index.column());
    if (!index.isValid() || !field)
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // An auto-increment key is the table's to assign: other programs name rows by it.
    if (!m_table->readOnly() && !field->isLookup() && !field->isCalculated() && !field->def().readOnly
        && field->kind() != FieldKind::AutoInc)
        result |= Qt::ItemIsEditable;
    return result;
}

bool TableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    Field* field = fieldAt(index.column());
    if (role != Qt::EditRole || !index.isValid() || !field || !(flags(index) & Qt::ItemIsEditable))
        return false;
    // While the table holds a change, a cell only sets the pending value and never starts a post.
    if (m_table->state() == Table::State::Edit || m_table->state() == Table::State::Insert)
        return setPendingValue(*field, index, value);
    const qint64 id = recordIdAt(index.row());
    m_inSetData = true;
    bool stored = false;
    QString failure;
    try {
        // gotoRecord gives false without moving when the record has gone, and no edit is started.
        if (!m_table->gotoRecord(id)) {
            failure = QStringLiteral("The row is no longer there");
        } else {
            m_table->edit();
            field->setValue(value);
            m_table->post();
            stored = true;
        }
    } catch (const Error& e) {
        failure = e.message();
        // cancel() discards the edit, so a failed post does not leave the table with a change in
        // hand.
        m_table->cancel();
    } catch (const std::exception& e) {
        // A before-post handler's own failure.
        failure = QString::fromUtf8(e.what());
        m_table->cancel();
    }
    // The flag is cleared before reload(). currentRowChanged is then emitted by hand because the
    // table's currentChanged signals were not forwarded while the flag was set.
    m_inSetData = false;
    reload();
    emit currentRowChanged(currentRow());
    if (!stored)
        emit errorOccurred(failure);
    return stored;
}

bool TableModel::setPendingValue(Field& field, const QModelIndex& index, const QVariant& value)
{
    // Only the row in hand takes values. Any other row is refused with a message, because the
    // table can hold only one pending change.
    if (!showsChangeInHand(index.row())) {
        emit errorOccurred(QStringLiteral("Post or cancel the change in hand first"));
        return false;
    }
    try {
        field.setValue(value);
    } catch (const Error& e) {
        emit errorOccurred(e.message());
        return false;
    }
    // The whole row is repainted, since other columns of it, such as lookup fields, can show
    // values derived from the one just set.
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), int(m_columns.size()) - 1));
    return true;
}

} // namespace tb
