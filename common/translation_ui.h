#pragma once

class QAbstractItemView;
class QObject;
class QTabBar;
class QTabWidget;
class QTableWidget;
class QToolBox;
class QTreeWidget;

// Translation of windows and their widgets through the texts of common/translation.h
// (widget code, common_ui).

// Translates `xComp` by its kind, then every object below it in the object tree.
//
// How the kinds meet Qt (first match applies; "charset" sets the widget's dynamic property
// "charset" to 178 for an Arabic file, else 1, since a Qt font has no character set):
//   QTreeWidget, QTableWidget    header captions                 (list view)    charset
//   QTableView, QTreeView        field labels of a tb::TableModel's table, else
//                                the horizontal header of the model (data grid) charset
//   QTabWidget                   page titles  (page control, tabbed notebook)   charset
//   tb::DataSet                  field display labels (GetDataSetStrs)
//   QTabBar not of a QTabWidget  tab texts                       (tab set)      charset
//   QToolBox                     page titles and tool tips (notebook control)   charset
//   QMenu                        nothing: its title is its menu action's text
//   window                       window title, tool tip          (form)         charset
//   QAction                      text, tool tip when set of its own (menu item)
//   QLabel                       text, tool tip                                 charset
//   QToolButton                  text, tool tip; nothing when it shows an action
//   other QAbstractButton        text, tool tip  (button, radio button, check box) charset
//   QGroupBox                    title, tool tip (group box, radio group)       charset
// A derived class is handled as its base, once; a table's labels are translated once per
// walk, though both the table and the grids showing it are reached. Qt's own parts of a widget (objects named
// "qt_..." or "_q_...") are not translated themselves, since they show texts their owner
// sets; their children are still visited.
void GetCompRecStrs(QObject* xComp);

void GetGridStrs(QAbstractItemView* grid);
void GetListViewStrs(QTreeWidget* listView);
void GetListViewStrs(QTableWidget* listView);
void GetPageControlStrs(QTabWidget* pageControl);
// A tabbed notebook is a tab widget here as well; its page names, as GetPageControlStrs.
void GetTabbedNotebookStrs(QTabWidget* tabbedNotebook);
void GetTabSetStrs(QTabBar* tabSet);
void GetTOvcNotebookStrs(QToolBox* notebook);
