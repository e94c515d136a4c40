#pragma once

#include <QString>

class QAbstractItemView;
class QObject;
class QTabBar;
class QTabWidget;
class QTableWidget;
class QToolBox;
class QTreeWidget;

namespace tb {
class DataSet;
class Field;
}

// Translation of the texts the programs show. Language.INI beside the program names, in
// [Setup] RecStrFileName, a text file of lines "source~|~translation"; `_zS` returns the
// translation of any text passed through it and GetCompRecStrs translates a window's captions.
//
// The resource-string file: line ends CR LF, LF or CR; UTF-8 or UTF-16 by its byte-order mark,
// else UTF-8 when the bytes are valid UTF-8, else Latin-1. The source text runs up to the first
// "~|~" (blanks around it dropped), the translation up to a possible second "~|~". A file that
// is missing or cannot be read gives no translation.

// Start-up of every program, before its first window: Language.INI is the program folder's,
// the language-change message is registered, and the file Language.INI names is written back
// (creating Language.INI when missing), loaded and announced. A Language.INI that cannot be
// written does not stop the program: the translation is loaded all the same, the failure is
// logged as a warning, and the result is false with the reason in `errorMessage`.
bool initTranslation(QString* errorMessage = nullptr);
// The same with Language.INI in `folder` instead of the program folder.
bool initTranslationIn(const QString& folder, QString* errorMessage = nullptr);

// The translation of `xString` (same as GetResStr).
QString _zS(const QString& xString);
// Texts of only characters of code 32 or less give the empty text. Otherwise the text with
// its blanks trimmed is looked up ignoring letter case (the first equal source wins); a found,
// non-empty translation is the result, padded with length/4 blanks when the file's name
// contains "PARTNER"; else the text comes back unchanged.
QString GetResStr(const QString& SourceStr);

// Writes `RecStrFileName` into Language.INI, reloads and broadcasts the language-change
// message. When Language.INI cannot be written the rest still happens, the failure is logged
// and the result is false (reason in `errorMessage`).
bool SetRecStrFile(const QString& RecStrFileName, QString* errorMessage = nullptr);
// Reloads the file Language.INI names.
void LoadResStr();

QString LanguageIniFileName();
QString ResourceStrFileName();
bool IsArabic();                 // the file's name (without folder) begins with "ARAB"
quint16 msgChangeLanguage();     // "KAJ International Language Changing"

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
// The display labels of a table's fields, which grids show as column titles. A closed table
// that names its database is opened first (and stays open); any other closed dataset, or a
// table that fails to open, is left as it is.
void GetDataSetStrs(tb::DataSet* dataSet);
void GetFieldStrs(tb::Field* field);
