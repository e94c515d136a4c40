#pragma once

#include "common/layout_keys.h"

#include <QList>
#include <QString>

#include <functional>

class QAbstractItemView;
class QObject;
class QTabWidget;
class QWidget;

namespace tb {
class DataSet;
}

// Widget code (common_ui). The keys and the flag that switches saving off are in
// common/layout_keys.h, which code without widgets uses.
//
// Saving the layout of a window and of everything it owns into the registry, as 32-bit integers
// under HKEY_LOCAL_MACHINE (platform/registry). Nothing reads these values back except the
// per-key flag "NeedSaveStatus": 0 there switches saving off for the component of that call and
// everything below it.
//
// A window (a top-level widget) owns every named object below it in the object tree, flattened
// in creation order; a window below it is owned too and owns its own contents. Objects without
// a name, and Qt's own parts ("qt_..."/"_q_..."), are not components, but the walk goes through
// them to the named objects they hold. The children of single controls (buttons, edits, spin and
// combo boxes, sliders, labels, tab bars, menus, scroll areas other than QScrollArea/QMdiArea)
// are their own parts and are left out. Any other object owns nothing.
//
// How the kinds meet Qt (the first that applies):
//   data grid       QTableView or QTreeView, other than the two below      "\GridState"
//                   RowHeightPercent: the dynamic property "rowHeightPercent", default 100;
//                   fields: the header's columns in visual order, hidden ones skipped; the field
//                   name is the model's horizontal header data for Qt::UserRole, else its
//                   caption; "_Index" its visual position, "_DisplayWidth" its width in
//                   characters (widths of '0' in the grid's font)
//   dataset         tb::DataSet, fields from setDataSetFieldSource()         "\DataSetState"
//   form            a window (menus excepted)                                "\FormState"
//   list view       QTreeWidget, QTableWidget: columns in order               "\ListViewStatus"
//   page control    QTabWidget: its current index                            "\PageControlStatus"
//   windowed control any other widget except labels and menus               "\WinControlState"
//                   alignment: the dynamic property "align" (TAlign below), default none;
//                   bounds: the widget's geometry within its parent
namespace layout {

// Alignment codes of a windowed control, as stored in "WinControlAlign".
enum TAlign { alNone = 0, alTop = 1, alBottom = 2, alLeft = 3, alRight = 4, alClient = 5, alCustom = 6 };

inline constexpr char AlignProperty[] = "align";
inline constexpr char RowHeightPercentProperty[] = "rowHeightPercent";

// One field of a dataset as the layout stores it.
struct FieldLayout {
    QString fieldName;
    int index = 0;        // position in the dataset
    int displayWidth = 0; // characters
    bool visible = true;
};

// Where the dataset writer learns a dataset's fields. Until a source is set, datasets write nothing.
using DataSetFieldSource = std::function<QList<FieldLayout>(const tb::DataSet&)>;
void setDataSetFieldSource(DataSetFieldSource source);

// The components `owner` owns, as described above (empty for anything but a window or a
// parentless non-widget object).
QList<QObject*> ownedComponents(QObject* owner);

} // namespace layout

// The walk: unless "NeedSaveStatus" in xRegPath\xOwnerID is 0, writes xComp's values under
// xRegPath\xOwnerID\<xComp's name>\<kind suffix>, then does the same for everything xComp owns
// with xRegPath\xOwnerID and xComp's name. An empty xOwnerID leaves its part out.
// A failed key creation writes nothing and reports nothing; a failed write in the grid and
// dataset writers raises registry::Error (the values already written stay), in the others it
// ends that component's values quietly.
void RegSaveCompStatus(QObject* xComp, const QString& xRegPath, const QString& xOwnerID);

void RegSaveGridStatus(QAbstractItemView* xGrid, const QString& xRegPath, const QString& xOwnerID);
void RegSaveDataSetStatus(tb::DataSet* xDataSet, const QString& xRegPath, const QString& xOwnerID);
void RegSaveFormStatus(QWidget* xForm, const QString& xRegPath, const QString& xOwnerID);
void RegSaveListViewStatus(QAbstractItemView* xListView, const QString& xRegPath, const QString& xOwnerID);
void RegSavePageControlStatus(QTabWidget* xPageControl, const QString& xRegPath, const QString& xOwnerID);
void RegSaveWinCtrlStatus(QWidget* xWinCtrl, const QString& xRegPath, const QString& xOwnerID);
