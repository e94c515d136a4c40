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

// A grid over a table: one row per record, the table's current record selected. Cells are
// edited in place (each edit is stored at once through the model); the navigator's Edit, Post
// and Cancel start, store and drop the edit of the current cell.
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
};

// The row of buttons that moves through a table and changes it: First, Prior, Next, Last,
// and for an editable table Insert, Delete, Edit, Post and Cancel; Refresh. Failures of the
// table are shown as "Exception Error: " and the table's message; a deletion is asked first.
class Navigator : public QWidget {
    Q_OBJECT
public:
    enum Button { First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel, Refresh };

    Navigator(Grid* grid, bool editable, QWidget* parent = nullptr);
    QToolButton* button(Button which) const;
    void click(Button which); // as a press of the button

private:
    void run(Button which);
    void updateButtons();

    QPointer<Grid> m_grid;
    bool m_editable;
    QList<QToolButton*> m_buttons;
};

} // namespace editor
