#pragma once

#include <QTableView>
#include <QWidget>

#include <QPointer>

class QToolButton;

namespace tb {
class Table;
class TableModel;
} // namespace tb

namespace editor {

// A grid over a table: one row per record, the table's current record selected. A cell edited
// in place while the table browses is stored at once (through the model). While the table has
// a change in hand (the navigator's Edit or Insert), cells of that row set pending values only
// and the grid stays on that row until the change is posted or cancelled.
class Grid : public QTableView {
    Q_OBJECT
public:
    Grid(tb::TableModel* model, QWidget* parent = nullptr);
    tb::TableModel* tableModel() const { return m_model; }
    void editCurrent();
    void postCurrent();
    void cancelCurrent();
    bool editing() const;

private:
    QWidget* openEditor() const;
    void followTable(int row);
    tb::TableModel* m_model;
    bool m_following = false;
    int m_column = 0; // the column of the current cell last shown
};

// The row of buttons that moves through a table and changes it: First, Prior, Next, Last,
// and for an editable table Insert, Delete, Edit, Post and Cancel; Refresh. As a dataset's
// navigator: Insert and Edit begin a change of one row (Insert a new, empty row), which
// nothing stores until Post; Cancel drops it and leaves the table as it was. While a change is
// in hand only Post and Cancel are enabled, so no move drops it unnoticed. The buttons follow
// the table's state whatever changed it (a move, a post, a cancel, a deletion, a reload).
// Failures of the table are shown as "Exception Error: " and the table's message (a post that
// fails keeps the change in hand, to be corrected or cancelled); a deletion is asked first.
class Navigator : public QWidget {
    Q_OBJECT
public:
    enum Button { First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel, Refresh };

    Navigator(Grid* grid, bool editable, QWidget* parent = nullptr);
    QToolButton* button(Button which) const;
    void click(Button which); // as a press of the button
    // Sets the buttons' enabled state from the table's (done on the table's and grid's signals).
    void updateButtons();

private:
    void run(Button which);

    QPointer<Grid> m_grid;
    bool m_editable;
    QList<QToolButton*> m_buttons;
};

} // namespace editor
