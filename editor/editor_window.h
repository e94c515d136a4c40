#pragma once

#include "editor/csv_file.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;

namespace tb {
class Database;
class Table;
class TableModel;
} // namespace tb

namespace editor {
class CallInImport;
class Grid;
class Navigator;
} // namespace editor

// XVynEd's one window: the local call-in table in an editable grid at the top,
// the import help in the middle and the local employee table for reference at the bottom;
// "File Upload to VYN Database " imports call-ins from a comma-separated file.
//
// The tables are opened once, on the first showing, from GlbLocalDataDir; what cannot be
// opened is reported once ("Exception Error: ...") and the window stays usable for the rest.
// An import runs on this thread, showing its progress in the status bar and handling events
// between lines; the window cannot be closed and no second import starts meanwhile. At its end
// the status bar counts the call-ins imported, and one box tells what did not come in and why
// (the first lines not imported, each by its number; the whole list in the box's details).
class TVyMsLEdForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TVyMsLEdForm(QWidget* parent = nullptr);
    ~TVyMsLEdForm() override;

    // The import file's choice. By default a file-open dialog; tests give their own (an empty
    // name means the choice was cancelled).
    using FileChooser = std::function<QString(QWidget* parent)>;
    void setFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }
    static QString chooseWithDialog(QWidget* parent);

    void OpenLocalDatabase();
    void FileUploadBtnClick();
    void ExitBtnClick();

    bool importing() const { return m_importing; }

    // Components, named as in the window's design.
    std::unique_ptr<tb::Database> VYN;
    tb::Table* VynMstL = nullptr;
    tb::Table* VynEmpL = nullptr;
    tb::TableModel* wwDataSource1 = nullptr;
    tb::TableModel* wwDataSource2 = nullptr;
    editor::Navigator* DBNavigator1 = nullptr;
    editor::Navigator* DBNavigator2 = nullptr;
    editor::Grid* wwDBGrid1 = nullptr;
    editor::Grid* wwDBGrid2 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QAction* FileUploadBtn = nullptr;
    QAction* ExitBtn = nullptr;

    TzCsvFile CsvFile;
    QString InputFileName;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormActivate();
    void showProgress(qint64 done, qint64 total);

    FileChooser m_chooser;
    QProgressBar* m_progress = nullptr;
    QLabel* m_progressText = nullptr;
    bool m_importing = false;
    QString m_openFailure; // why the tables could not be opened, when they could not
    QElapsedTimer m_sinceEvents;
};

// The help text of the import file's format, one line per entry.
QStringList importFormatHelp();
