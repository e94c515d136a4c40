#include "platform/tables/table_model.h"

#include "platform/tables/error.h"
#include "platform/tables/field.h"
#include "platform/tables/table.h"

#include <QDateTime>

#include <exception>

namespace tb {

namespace {

constexpr qsizetype maxCachedRecords = 2000;

// The value a grid's editor works with: dates and times as Qt's own types.
QVariant editValue(const Field& field, const QVariant& value)
{
    if (value.isNull())
        return {};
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
    const auto follow = [this] {
        if (!m_inSetData)
            reload();
    };
    connect(table, &Table::rowsChanged, this, follow);
    connect(table, &Table::opened, this, follow);
    connect(table, &Table::closed, this, follow);
    connect(table, &Table::currentChanged, this, [this] {
        if (!m_inSetData)
            emit currentRowChanged(currentRow());
    });
    reload();
}

Field* TableModel::fieldAt(int column) const
{
    if (!m_table || column < 0 || column >= m_columns.size())
        return nullptr;
    const int position = m_columns.at(column);
    const QList<Field*>& fields = m_table->fields();
    return position < fields.size() ? fields.at(position) : nullptr;
}

qint64 TableModel::recordIdAt(int row) const
{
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
    return rowOf(m_table->recordId());
}

void TableModel::reload()
{
    QList<qint64> ids;
    QList<int> columns;
    if (m_table && m_table->active()) {
        try {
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
    m_cache.clear();
    if (ids == m_ids && columns == m_columns) {
        if (!m_ids.isEmpty() && !m_columns.isEmpty())
            emit dataChanged(index(0, 0), index(int(m_ids.size()) - 1, int(m_columns.size()) - 1));
        return;
    }
    beginResetModel();
    m_ids = ids;
    m_columns = columns;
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
    if (m_cache.size() >= maxCachedRecords)
        m_cache.clear();
    return &*m_cache.insert(id, values);
}

int TableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size());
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
        return section + 1;
    const Field* field = fieldAt(section);
    return field ? QVariant(field->displayLabel()) : QVariant();
}

Qt::ItemFlags TableModel::flags(const QModelIndex& index) const
{
    const Field* field = fieldAt(index.column());
    if (!index.isValid() || !field)
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!m_table->readOnly() && !field->isLookup() && !field->isCalculated() && !field->def().readOnly)
        result |= Qt::ItemIsEditable;
    return result;
}

bool TableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    Field* field = fieldAt(index.column());
    if (role != Qt::EditRole || !index.isValid() || !field || !(flags(index) & Qt::ItemIsEditable))
        return false;
    const qint64 id = recordIdAt(index.row());
    m_inSetData = true;
    bool stored = false;
    QString failure;
    try {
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
        m_table->cancel();
    } catch (const std::exception& e) {
        // A before-post handler's own failure.
        failure = QString::fromUtf8(e.what());
        m_table->cancel();
    }
    m_inSetData = false;
    reload();
    emit currentRowChanged(currentRow());
    if (!stored)
        emit errorOccurred(failure);
    return stored;
}

} // namespace tb
