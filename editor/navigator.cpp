/*
 * A table view and a button bar that both drive one tb::Table through its tb::TableModel. Grid
 * keeps its selected row and the table's current record in step in both directions, and the
 * m_following flag stops its own cursor moves from feeding back into the table. Navigator turns
 * button clicks into table moves and edit states. It goes through the grid so that the cell being
 * typed in is committed or reverted before the table posts or cancels. After each action and on
 * each table signal or model reset, Navigator enables its buttons again from the table's state.
 */
#include "editor/navigator.h"

#include "platform/tables/error.h"
#include "platform/tables/table.h"
#include "platform/tables/table_model.h"
#include "platform/ui/ui.h"

#include <QAbstractItemDelegate>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QStyle>
#include <QToolButton>

namespace editor {

Grid::Grid(tb::TableModel* model, QWidget* parent) : QTableView(parent), m_model(model)
{
    // Single row selection, so the current row always names exactly one record to move the table
    // to.
    setModel(model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAlternatingRowColors(true);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                    | QAbstractItemView::AnyKeyPressed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setHighlightSections(false);

    // The grid and the table's cursor follow each other.
    connect(model, &tb::TableModel::currentRowChanged, this, &Grid::followTable);
    // A reset of the model clears the view's current index; this puts it back on the table's
    // current row.
    connect(model, &QAbstractItemModel::modelReset, this, [this] { followTable(m_model->currentRow()); });
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (current.isValid())
            m_column = current.column();
    });
    // A row picked by the user moves the table's cursor to that row's record. This is skipped
    // while followTable sets the index itself, which would otherwise loop the move back to the
    // table.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
        tb::Table* table = m_model->table();
        if (m_following || !current.isValid() || !table || !table->active())
            return;
        // During an edit or insert the cursor must not leave the pending record. The return to it
        // is queued so that it runs after the selection model has finished its own change.
        if (table->state() == tb::Table::State::Edit || table->state() == tb::Table::State::Insert) {
            // The change in hand keeps its row: back to it once this selection has settled.
            if (current.row() != m_model->currentRow())
                QMetaObject::invokeMethod(
                    this, [this] { followTable(m_model->currentRow()); }, Qt::QueuedConnection);
            return;
        }
        // Record ids are compared, not row numbers, so a selection landing on the record already
        // current does not read it again.
        const qint64 id = m_model->recordIdAt(current.row());
        if (id != table->recordId()) {
            try {
                table->gotoRecord(id);
            } catch (const tb::Error& e) {
                ui::showMessage(QStringLiteral("Exception Error: ") + e.message());
            }
        }
    });
}

void Grid::followTable(int row)
{
    // Out of range covers -1 when the table has no current row, and a row beyond a reload that
    // returned fewer rows; the view is left as it is.
    if (row < 0 || row >= m_model->rowCount())
        return;
    m_following = true;
    // The column stays where the user left it, also across a reload of the rows.
    const int column = currentIndex().isValid() ? currentIndex().column() : qMin(m_column, m_model->columnCount() - 1);
    setCurrentIndex(m_model->index(row, column));
    scrollTo(currentIndex());
    m_following = false;
}

QWidget* Grid::openEditor() const
{
    // Outside the editing state no editor is open, whatever children the viewport has.
    if (!editing())
        return nullptr;
    // A cell's editor is a child of the viewport, shown over the cell.
    for (QWidget* child : viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisible())
            return child;
    }
    return nullptr;
}

bool Grid::editing() const
{
    return state() == QAbstractItemView::EditingState;
}

void Grid::editCurrent()
{
    QModelIndex cell = currentIndex();
    if (!cell.isValid())
        return;
    // Stops at the first editable cell of the row. With the current cell on a read-only key column
    // 0 and column 1 editable, the cell becomes column 1. If no column is editable, nothing is
    // opened.
    const auto editable = [this](const QModelIndex& index) { return bool(m_model->flags(index) & Qt::ItemIsEditable); };
    // A cell that cannot be edited (the row's key): the first one of the row that can.
    for (int c = 0; c < m_model->columnCount() && !editable(cell); ++c)
        if (editable(m_model->index(cell.row(), c)))
            cell = m_model->index(cell.row(), c);
    if (!editable(cell))
        return;
    setCurrentIndex(cell);
    edit(cell);
}

void Grid::postCurrent()
{
    if (QWidget* editor = openEditor()) {
        // The typed value reaches the model before the editor closes. NoHint keeps the editor from
        // moving on to the next cell.
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void Grid::cancelCurrent()
{
    // RevertModelCache drops the typed value without writing it.
    if (QWidget* editor = openEditor())
        closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
}

namespace {

struct ButtonDef {
    Navigator::Button which;
    QStyle::StandardPixmap icon;
    const char* hint;
    bool editing; // only for an editable table
};

// button() finds a button at index int(which) in m_buttons, which is filled in this order, so
// entries must stay in the order of the Button values.
const ButtonDef kButtons[] = {
    {Navigator::First, QStyle::SP_MediaSkipBackward, "First record", false},
    {Navigator::Prior, QStyle::SP_MediaSeekBackward, "Prior record", false},
    {Navigator::Next, QStyle::SP_MediaSeekForward, "Next record", false},
    {Navigator::Last, QStyle::SP_MediaSkipForward, "Last record", false},
    {Navigator::Insert, QStyle::SP_FileDialogNewFolder, "Insert record", true},
    {Navigator::Delete, QStyle::SP_TrashIcon, "Delete record", true},
    {Navigator::Edit, QStyle::SP_FileDialogDetailedView, "Edit record", true},
    {Navigator::Post, QStyle::SP_DialogApplyButton, "Post edit", true},
    {Navigator::Cancel, QStyle::SP_DialogCancelButton, "Cancel edit", true},
    {Navigator::Refresh, QStyle::SP_BrowserReload, "Refresh data", false},
};

} // namespace

Navigator::Navigator(Grid* grid, bool editable, QWidget* parent) : QWidget(parent), m_grid(grid), m_editable(editable)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    for (const ButtonDef& def : kButtons) {
        auto* button = new QToolButton(this);
        button->setIcon(style()->standardIcon(def.icon));
        button->setToolTip(QString::fromLatin1(def.hint));
        button->setAutoRaise(false);
        // Hidden buttons are still created and stored, which keeps the indices lined up with
        // Button.
        button->setVisible(m_editable || !def.editing);
        const Button which = def.which;
        connect(button, &QToolButton::clicked, this, [this, which] { run(which); });
        layout->addWidget(button);
        m_buttons << button;
    }
    layout->addStretch();
    // Without a table, only the model's reset updates the buttons.
    if (tb::Table* table = grid->tableModel()->table()) {
        connect(table, &tb::Table::currentChanged, this, &Navigator::updateButtons);
        connect(table, &tb::Table::rowsChanged, this, &Navigator::updateButtons);
        connect(table, &tb::Table::stateChanged, this, &Navigator::updateButtons);
        connect(table, &tb::Table::opened, this, &Navigator::updateButtons);
        connect(table, &tb::Table::closed, this, &Navigator::updateButtons);
    }
    connect(grid->tableModel(), &QAbstractItemModel::modelReset, this, &Navigator::updateButtons);
    updateButtons();
}

QToolButton* Navigator::button(Button which) const
{
    // QList::value gives nullptr for a value outside the list.
    return m_buttons.value(int(which));
}

void Navigator::click(Button which)
{
    run(which);
}

void Navigator::updateButtons()
{
    tb::Table* table = m_grid ? m_grid->tableModel()->table() : nullptr;
    const bool open = table && table->active();
    // Everything starts disabled, so a closed table leaves every button off.
    for (QToolButton* b : std::as_const(m_buttons))
        b->setEnabled(false);
    if (!open)
        return;
    // While a change is pending, only Post and Cancel can act.
    if (table->state() == tb::Table::State::Edit || table->state() == tb::Table::State::Insert) {
        button(Post)->setEnabled(true);
        button(Cancel)->setEnabled(true);
        return;
    }
    // A record id of 0 is taken as no current row. First and Prior switch off at the start, and
    // Next and Last at the end.
    const bool hasRow = table->recordId() != 0;
    const bool writable = !table->readOnly();
    button(First)->setEnabled(hasRow && !table->bof());
    button(Prior)->setEnabled(hasRow && !table->bof());
    button(Next)->setEnabled(hasRow && !table->eof());
    button(Last)->setEnabled(hasRow && !table->eof());
    button(Insert)->setEnabled(writable);
    button(Delete)->setEnabled(writable && hasRow);
    button(Edit)->setEnabled(writable && hasRow);
    button(Refresh)->setEnabled(true);
}

void Navigator::run(Button which)
{
    tb::Table* table = m_grid ? m_grid->tableModel()->table() : nullptr;
    // Clicks on a missing or closed table do nothing, and the buttons are not updated.
    if (!table || !table->active())
        return;
    try {
        switch (which) {
        case First:
            table->first();
            break;
        case Prior:
            table->prior();
            break;
        case Next:
            table->next();
            break;
        case Last:
            table->last();
            break;
        case Insert:
            // An empty row in hand, shown last in the grid with its current cell open.
            table->insert();
            m_grid->editCurrent();
            break;
        case Delete:
            // Confirmation is asked only when there is a current record to delete.
            if (table->recordId() != 0 && ui::askYesNo(QStringLiteral("Delete record?")))
                table->deleteRecord();
            break;
        case Edit:
            table->edit();
            m_grid->editCurrent();
            break;
        case Post:
            // The cell being typed in goes into the change first.
            m_grid->postCurrent();
            table->post();
            break;
        case Cancel:
            m_grid->cancelCurrent();
            table->cancel();
            break;
        case Refresh:
            table->refresh();
            m_grid->tableModel()->reload();
            break;
        }
    } catch (const tb::Error& e) {
        // A failed post keeps the change in hand, to be corrected or cancelled; any other
        // failure leaves nothing pending.
        try {
            // Errors from this cancel are swallowed so that the original error is the one shown.
            if (which != Post
                && (table->state() == tb::Table::State::Insert || table->state() == tb::Table::State::Edit))
                table->cancel();
        } catch (...) {
        }
        ui::showMessage(QStringLiteral("Exception Error: ") + e.message());
    }
    // Runs after failures too, since a cancel or a failed post changes which buttons apply.
    updateButtons();
}

} // namespace editor
