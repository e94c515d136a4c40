/*
 * Saves the layout of a window and its components into registry keys. RegSaveCompStatus picks a
 * writer by the component's kind, and each writer creates its own subkey under the owner path and
 * stores positions, sizes and states as integers. The saving then goes on into the components the
 * object owns, under a key extended by the object's name. Components are the named objects found
 * below a window, apart from Qt's internal parts; the contents of a nested window or of a single
 * control are not searched. The field layouts of data sets come from a function installed with
 * setDataSetFieldSource.
 */
#include "common/layout.h"

#include "common/layout_keys.h"
#include "platform/registry/registry.h"
#include "platform/tables/dataset.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTreeView>
#include <QTreeWidget>

namespace layout {

namespace {

DataSetFieldSource& fieldSource()
{
    // Empty until setDataSetFieldSource installs one; built on first use.
    static DataSetFieldSource source;
    return source;
}

bool isComponent(const QObject* object)
{
    const QString name = object->objectName();
    // Unnamed objects and Qt's internal parts (names starting "qt_" or "_q_") are not components.
    return !name.isEmpty() && !name.startsWith(QLatin1String("qt_")) && !name.startsWith(QLatin1String("_q_"));
}

bool isMenu(const QObject* object)
{
    return qobject_cast<const QMenu*>(object) || qobject_cast<const QMenuBar*>(object);
}

bool isWindow(const QObject* object)
{
    const auto* widget = qobject_cast<const QWidget*>(object);
    return widget && widget->isWindow() && !isMenu(object);
}

// Controls whose children are Qt's own parts (scroll buttons of a tab bar, the editor of a
// spin box, an item view's headers) rather than components placed on the window.
bool isSingleControl(const QObject* object)
{
    if (qobject_cast<const QAbstractScrollArea*>(object))
        return !qobject_cast<const QScrollArea*>(object) && !qobject_cast<const QMdiArea*>(object);
    return qobject_cast<const QTabBar*>(object) || qobject_cast<const QAbstractButton*>(object)
           || qobject_cast<const QAbstractSpinBox*>(object) || qobject_cast<const QComboBox*>(object)
           || qobject_cast<const QLineEdit*>(object) || qobject_cast<const QAbstractSlider*>(object)
           || qobject_cast<const QLabel*>(object) || qobject_cast<const QProgressBar*>(object) || isMenu(object);
}

void collect(QObject* parent, QList<QObject*>& into)
{
    // Every named child is listed. Its children are searched unless it is a window or a single
    // control, so components inside plain containers appear flat in the window's list.
    for (QObject* child : parent->children()) {
        if (isComponent(child))
            into << child;
        // A window below owns its own contents.
        if (!isWindow(child) && !isSingleControl(child))
            collect(child, into);
    }
}

// The key a writer works in: xRegPath\xOwnerID + suffix, created with its parents.
bool createKey(registry::Registry& reg, const QString& regPath, const QString& ownerId, const char* suffix)
{
    // Opened with creation on; a writer stops when this fails.
    return reg.openKey(joinKey(regPath, ownerId) + QLatin1String(suffix), true);
}

QHeaderView* columnHeader(QAbstractItemView* view)
{
    // Trees use their header and tables their horizontal header; other views have none, and no
    // grid state is written for them.
    if (auto* tree = qobject_cast<QTreeView*>(view))
        return tree->header();
    if (auto* table = qobject_cast<QTableView*>(view))
        return table->horizontalHeader();
    return nullptr;
}

bool isListView(const QObject* object)
{
    return qobject_cast<const QTreeWidget*>(object) || qobject_cast<const QTableWidget*>(object);
}

bool isGrid(const QObject* object)
{
    // Tree widgets and table widgets count as list views, not as grids.
    return !isListView(object) && (qobject_cast<const QTableView*>(object) || qobject_cast<const QTreeView*>(object));
}

int storedWindowState(const QWidget* form)
{
    const Qt::WindowStates state = form->windowState();
    // Minimised is checked first, so a window that is both minimised and maximised stores 1;
    // maximised or full screen stores 2, anything else 0.
    if (state & Qt::WindowMinimized)
        return 1;
    if (state & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return 2;
    return 0;
}

} // namespace

void setDataSetFieldSource(DataSetFieldSource source)
{
    fieldSource() = std::move(source);
}

QList<QObject*> ownedComponents(QObject* owner)
{
    QList<QObject*> owned;
    if (!owner)
        return owned;
    // Only windows and parentless non-widgets own components. Any other object gives an empty
    // list, because its children are already listed by the window's search.
    const bool ownsOthers = isWindow(owner) || (!owner->isWidgetType() && !owner->parent());
    if (ownsOthers)
        collect(owner, owned);
    return owned;
}

} // namespace layout

void RegSaveCompStatus(QObject* xComp, const QString& xRegPath, const QString& xOwnerID)
{
    // Skipped for a null object or when RegNeedSaveStatus returns false.
    if (!xComp || !RegNeedSaveStatus(xRegPath, xOwnerID))
        return;
    const QString key = layout::joinKey(xRegPath, xOwnerID);
    const QString name = xComp->objectName();

    // The order matters: a grid that is also a window stores only grid state. Labels and menus
    // write nothing of their own.
    if (layout::isGrid(xComp))
        RegSaveGridStatus(static_cast<QAbstractItemView*>(xComp), key, name);
    else if (auto* dataSet = qobject_cast<tb::DataSet*>(xComp))
        RegSaveDataSetStatus(dataSet, key, name);
    else if (layout::isWindow(xComp))
        RegSaveFormStatus(static_cast<QWidget*>(xComp), key, name);
    else if (layout::isListView(xComp))
        RegSaveListViewStatus(static_cast<QAbstractItemView*>(xComp), key, name);
    else if (auto* pageControl = qobject_cast<QTabWidget*>(xComp))
        RegSavePageControlStatus(pageControl, key, name);
    else if (xComp->isWidgetType() && !qobject_cast<QLabel*>(xComp) && !layout::isMenu(xComp))
        RegSaveWinCtrlStatus(static_cast<QWidget*>(xComp), key, name);

    // The list is taken before the walk, so objects made meanwhile are left out; guarded, in
    // case a handler run during the walk deletes one.
    QList<QPointer<QObject>> owned;
    for (QObject* object : layout::ownedComponents(xComp))
        owned << object;
    for (const QPointer<QObject>& object : owned) {
        // Each owned object saves under this object's key extended by its name, which becomes the
        // owner id of the next level.
        if (object)
            RegSaveCompStatus(object, key, name);
    }
}

void RegSaveGridStatus(QAbstractItemView* xGrid, const QString& xRegPath, const QString& xOwnerID)
{
    registry::Registry reg;
    if (!xGrid || !layout::createKey(reg, xRegPath, xOwnerID, "\\GridState"))
        return;
    QAbstractItemModel* model = xGrid->model();
    QHeaderView* header = layout::columnHeader(xGrid);
    if (!model || !header)
        return;

    bool ok = false;
    // A missing or non-numeric row height percentage is stored as 100.
    int percent = xGrid->property(layout::RowHeightPercentProperty).toInt(&ok);
    if (!ok)
        percent = 100;
    reg.writeInteger(QStringLiteral("RowHeightPercent"), percent);

    const int charWidth = qMax(1, xGrid->fontMetrics().horizontalAdvance(QLatin1Char('0')));
    // Visible columns are taken in display order. _Index is the visual position, which also counts
    // hidden columns, so the stored indexes can skip numbers.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (logical < 0 || header->isSectionHidden(logical))
            continue;
        // The field name comes from the header's user-role data, falling back to the caption.
        QString field = model->headerData(logical, Qt::Horizontal, Qt::UserRole).toString();
        if (field.isEmpty())
            field = model->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString();
        reg.writeInteger(field + QStringLiteral("_Index"), visual);
        // The width is stored in widths of the character '0': 140 pixels with a 7-pixel '0' stores
        // 20. charWidth is at least 1, so the division is always defined.
        reg.writeInteger(field + QStringLiteral("_DisplayWidth"),
                         qRound(double(header->sectionSize(logical)) / charWidth));
    }
}

void RegSaveDataSetStatus(tb::DataSet* xDataSet, const QString& xRegPath, const QString& xOwnerID)
{
    registry::Registry reg;
    if (!xDataSet || !layout::createKey(reg, xRegPath, xOwnerID, "\\DataSetState"))
        return;
    const layout::DataSetFieldSource& source = layout::fieldSource();
    // Without an installed field source, the key is created but nothing is written.
    if (!source)
        return;
    // Index and width are written as the source reports them, and only for visible fields.
    for (const layout::FieldLayout& field : source(*xDataSet)) {
        if (!field.visible)
            continue;
        reg.writeInteger(field.fieldName + QStringLiteral("_Index"), field.index);
        reg.writeInteger(field.fieldName + QStringLiteral("_DisplayWidth"), field.displayWidth);
    }
}

void RegSaveFormStatus(QWidget* xForm, const QString& xRegPath, const QString& xOwnerID)
{
    registry::Registry reg;
    if (!xForm || !layout::createKey(reg, xRegPath, xOwnerID, "\\FormState"))
        return;
    // Registry errors while writing are ignored, and any values already written stay.
    try {
        const int state = layout::storedWindowState(xForm);
        reg.writeInteger(QStringLiteral("WindowState"), state);
        // Position and size are stored only for a normal window, using the frame geometry, which
        // includes the window frame.
        if (state == 0) {
            const QRect bounds = xForm->frameGeometry();
            reg.writeInteger(QStringLiteral("Top"), bounds.top());
            reg.writeInteger(QStringLiteral("Width"), bounds.width());
            reg.writeInteger(QStringLiteral("Left"), bounds.left());
            reg.writeInteger(QStringLiteral("Height"), bounds.height());
        }
    } catch (const registry::Error&) {
    }
}

void RegSaveListViewStatus(QAbstractItemView* xListView, const QString& xRegPath, const QString& xOwnerID)
{
    registry::Registry reg;
    if (!xListView || !layout::createKey(reg, xRegPath, xOwnerID, "\\ListViewStatus"))
        return;
    QAbstractItemModel* model = xListView->model();
    QHeaderView* header = layout::columnHeader(xListView);
    if (!model || !header)
        return;
    try {
        // Widths are in pixels, per logical column, named by caption; columns with the same
        // caption overwrite one another.
        for (int column = 0; column < model->columnCount(); ++column) {
            const QString caption = model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
            reg.writeInteger(caption + QStringLiteral(": Width"), header->sectionSize(column));
        }
    } catch (const registry::Error&) {
    }
}

void RegSavePageControlStatus(QTabWidget* xPageControl, const QString& xRegPath, const QString& xOwnerID)
{
    registry::Registry reg;
    if (!xPageControl || !layout::createKey(reg, xRegPath, xOwnerID, "\\PageControlStatus"))
        return;
    const int active = xPageControl->currentIndex();
    // With no current page (-1), nothing is written.
    if (active < 0)
        return;
    try {
        // The value is named by the tab widget's own object name, inside its subkey.
        reg.writeInteger(xPageControl->objectName(), active);
    } catch (const registry::Error&) {
    }
}

void RegSaveWinCtrlStatus(QWidget* xWinCtrl, const QString& xRegPath, const QString& xOwnerID)
{
    registry::Registry reg;
    if (!xWinCtrl || !layout::createKey(reg, xRegPath, xOwnerID, "\\WinControlState"))
        return;
    bool ok = false;
    int align = xWinCtrl->property(layout::AlignProperty).toInt(&ok);
    // A missing, non-numeric or out-of-range alignment is stored as alNone.
    if (!ok || align < layout::alNone || align > layout::alCustom)
        align = layout::alNone;
    try {
        reg.writeInteger(QStringLiteral("WinControlAlign"), align);
        // Bounds, relative to the parent, are stored only for aligned controls other than
        // alClient.
        if (align != layout::alNone && align != layout::alClient) {
            const QRect bounds = xWinCtrl->geometry();
            reg.writeInteger(QStringLiteral("Top"), bounds.top());
            reg.writeInteger(QStringLiteral("Left"), bounds.left());
            reg.writeInteger(QStringLiteral("Width"), bounds.width());
            reg.writeInteger(QStringLiteral("Height"), bounds.height());
        }
    } catch (const registry::Error&) {
    }
}
