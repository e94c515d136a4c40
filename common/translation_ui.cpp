/*
 * Walks a QObject tree and translates each object's shown texts through GetResStr, choosing the
 * texts by the object's Qt class, and sets a "charset" property on most widgets. GetCompRecStrs
 * translates the object through translateOne, then recurses into a snapshot of its children. The
 * DataSetLabelWalk it holds makes the recursive calls share one walk, so a table reached both
 * directly and through its grids has its labels translated once. The per-kind functions below can
 * also be called on their own.
 */
#include "common/translation_ui.h"

#include "common/translation.h"
#include "platform/tables/dataset.h"
#include "platform/tables/table.h"
#include "platform/tables/table_model.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolBox>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QWidget>

using common::translateText;

namespace {

constexpr int kArabicCharset = 178;
constexpr int kDefaultCharset = 1;

void setCharset(QWidget* widget)
{
    // The Arabic value is chosen by the resource file's name, read through IsArabic on each call.
    widget->setProperty("charset", IsArabic() ? kArabicCharset : kDefaultCharset);
}

void translateToolTip(QWidget* widget)
{
    translateText([&] { return widget->toolTip(); }, [&](const QString& t) { widget->setToolTip(t); });
}

// Reads the tool tip before the text is translated, so that the later check can tell a tool tip
// that follows the text from one set on the action itself.
void translateAction(QAction* action)
{
    // An action's tool tip defaults to its text; only a tool tip of its own is translated,
    // so that the text is not translated twice over.
    const QString toolTip = action->toolTip();
    translateText([&] { return action->text(); }, [&](const QString& t) { action->setText(t); });
    // If the tool tip followed the text, it changed along with it and is left alone. If it stayed
    // the same, it is the action's own, or the text did not change, and it is translated.
    if (action->toolTip() == toolTip)
        translateText([&] { return toolTip; }, [&](const QString& t) { action->setToolTip(t); });
}

void translateButton(QAbstractButton* button)
{
    translateText([&] { return button->text(); }, [&](const QString& t) { button->setText(t); });
    translateToolTip(button);
}

// Matched by prefix only: a widget of this program whose name begins "qt_" or "_q_" is skipped as
// well.
bool isQtInternal(const QObject* object)
{
    const QString name = object->objectName();
    return name.startsWith(QLatin1String("qt_")) || name.startsWith(QLatin1String("_q_"));
}

void translateHeaderModel(QAbstractItemModel* model)
{
    if (!model)
        return;
    for (int section = 0; section < model->columnCount(); ++section) {
        const QVariant caption = model->headerData(section, Qt::Horizontal, Qt::DisplayRole);
        // A model without captions of its own answers with section numbers: nothing to translate.
        if (caption.typeId() != QMetaType::QString)
            continue;
        translateText([&] { return caption.toString(); },
                      [&](const QString& t) { model->setHeaderData(section, Qt::Horizontal, t, Qt::DisplayRole); });
    }
}

void translateOne(QObject* object)
{
    if (isQtInternal(object))
        return;

    // The order of the tests decides the kind. QTreeWidget and QTableWidget derive from the views
    // tested next. A QMenu is a window and would otherwise have its title translated. QToolButton
    // must come before the general button case.
    if (auto* tree = qobject_cast<QTreeWidget*>(object)) {
        GetListViewStrs(tree);
        setCharset(tree);
    } else if (auto* table = qobject_cast<QTableWidget*>(object)) {
        GetListViewStrs(table);
        setCharset(table);
    } else if (qobject_cast<QTableView*>(object) || qobject_cast<QTreeView*>(object)) {
        // Either view class derives from QAbstractItemView, so the cast holds for both tests.
        auto* grid = static_cast<QAbstractItemView*>(object);
        GetGridStrs(grid);
        setCharset(grid);
    } else if (auto* pageControl = qobject_cast<QTabWidget*>(object)) {
        GetPageControlStrs(pageControl);
        setCharset(pageControl);
    } else if (auto* dataSet = qobject_cast<tb::DataSet*>(object)) {
        GetDataSetStrs(dataSet);
    } else if (auto* tabSet = qobject_cast<QTabBar*>(object)) {
        auto* owner = qobject_cast<QTabWidget*>(tabSet->parent());
        if (owner && owner->tabBar() == tabSet)
            return; // the tab widget's own bar shows the page titles translated above
        GetTabSetStrs(tabSet);
        setCharset(tabSet);
    } else if (auto* notebook = qobject_cast<QToolBox*>(object)) {
        GetTOvcNotebookStrs(notebook);
        setCharset(notebook);
    } else if (qobject_cast<QMenu*>(object)) {
        return;
    } else if (auto* action = qobject_cast<QAction*>(object)) {
        translateAction(action);
    } else if (auto* widget = qobject_cast<QWidget*>(object)) {
        if (widget->isWindow()) {
            translateText([&] { return widget->windowTitle(); }, [&](const QString& t) { widget->setWindowTitle(t); });
            translateToolTip(widget);
            setCharset(widget);
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            translateText([&] { return label->text(); }, [&](const QString& t) { label->setText(t); });
            translateToolTip(label);
            setCharset(label);
        } else if (auto* toolButton = qobject_cast<QToolButton*>(widget)) {
            // A tool button that shows an action takes its text and tool tip from that action; it
            // gets no charset either.
            if (!toolButton->defaultAction())
                translateButton(toolButton);
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            translateButton(button);
            setCharset(button);
        } else if (auto* groupBox = qobject_cast<QGroupBox*>(widget)) {
            translateText([&] { return groupBox->title(); }, [&](const QString& t) { groupBox->setTitle(t); });
            translateToolTip(groupBox);
            setCharset(groupBox);
        }
    }
}

} // namespace

void GetCompRecStrs(QObject* xComp)
{
    if (!xComp)
        return;
    // Only the outermost call's walk owns the set of tables already done; recursive calls join it.
    const common::DataSetLabelWalk walk;

    translateOne(xComp);
    // Guarded copies of the children: a child deleted while an earlier sibling is translated
    // becomes null and is skipped. Children added meanwhile are not visited.
    QList<QPointer<QObject>> children;
    for (QObject* child : xComp->children())
        children.append(child);
    for (const QPointer<QObject>& child : children) {
        if (child)
            GetCompRecStrs(child.data());
    }
}

void GetGridStrs(QAbstractItemView* grid)
{
    if (!grid)
        return;
    // A grid over a tb::TableModel has no captions of its own to translate; its header is drawn
    // from the table's field labels.
    if (auto* model = qobject_cast<tb::TableModel*>(grid->model())) {
        // A table's grid is headed by the fields' display labels.
        if (!model->table())
            return;
        GetDataSetStrs(model->table());
        // Signals that every column's caption changed so the view redraws them. With 5 columns
        // this covers sections 0 to 4; with none it emits nothing.
        if (model->columnCount() > 0)
            emit model->headerDataChanged(Qt::Horizontal, 0, model->columnCount() - 1);
        return;
    }
    translateHeaderModel(grid->model());
}

void GetListViewStrs(QTreeWidget* listView)
{
    if (!listView)
        return;
    QTreeWidgetItem* header = listView->headerItem();
    // A tree widget without a header item translates nothing.
    for (int column = 0; header && column < listView->columnCount(); ++column)
        translateText([&] { return header->text(column); }, [&](const QString& t) { header->setText(column, t); });
}

void GetListViewStrs(QTableWidget* listView)
{
    if (!listView)
        return;
    for (int column = 0; column < listView->columnCount(); ++column) {
        QTableWidgetItem* item = listView->horizontalHeaderItem(column);
        // A column with no header item shows the view's default caption and is skipped.
        if (item)
            translateText([&] { return item->text(); }, [&](const QString& t) { item->setText(t); });
    }
}

void GetPageControlStrs(QTabWidget* pageControl)
{
    if (!pageControl)
        return;
    for (int page = 0; page < pageControl->count(); ++page)
        translateText([&] { return pageControl->tabText(page); },
                      [&](const QString& t) { pageControl->setTabText(page, t); });
}

// Does the same as GetPageControlStrs, including on null.
void GetTabbedNotebookStrs(QTabWidget* tabbedNotebook)
{
    GetPageControlStrs(tabbedNotebook);
}

void GetTabSetStrs(QTabBar* tabSet)
{
    if (!tabSet)
        return;
    for (int tab = 0; tab < tabSet->count(); ++tab)
        translateText([&] { return tabSet->tabText(tab); }, [&](const QString& t) { tabSet->setTabText(tab, t); });
}

void GetTOvcNotebookStrs(QToolBox* notebook)
{
    if (!notebook)
        return;
    for (int page = 0; page < notebook->count(); ++page) {
        translateText([&] { return notebook->itemText(page); },
                      [&](const QString& t) { notebook->setItemText(page, t); });
        // An empty tool tip comes back empty from GetResStr, so it is never written back.
        translateText([&] { return notebook->itemToolTip(page); },
                      [&](const QString& t) { notebook->setItemToolTip(page, t); });
    }
}
