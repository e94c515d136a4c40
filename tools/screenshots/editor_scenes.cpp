#include "tools/screenshots/shots.h"

#include "common/datetime.h"
#include "database/table_catalogue.h"
#include "editor/editor_window.h"
#include "editor/navigator.h"
#include "platform/tables/table.h"
#include "platform/tables/table_model.h"
#include "platform/tables/tool/table_builder.h"
#include "settings/glb/global.h"
#include "settings/startup.h"
#include "tools/demo/demo_maker.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMessageBox>
#include <QScrollBar>
#include <QTableView>
#include <QVariantMap>

namespace shots {

namespace {

struct Employee {
    int id;
    const char* first;
    const char* last;
};

const Employee kEmployees[] = {
    {1012, "Ann", "Smith"},  {1013, "Bob", "Jones"},    {1020, "Carla", "Nunez"}, {1031, "Dev", "Patel"},
    {1044, "Erin", "Walsh"}, {1057, "Femi", "Adeyemi"}, {1063, "Grace", "Liu"},   {1078, "Hugo", "Brandt"},
};

// The editor's local folder: employees, and call-ins at several stages.
QString makeLocalFolder(const Demo& demo)
{
    database::registerTableCatalogue();
    const QString folder = demo.root + QStringLiteral("/MAVO Data/");
    QDir().mkpath(folder);
    QList<QVariantMap> employees;
    for (const Employee& e : kEmployees)
        employees << QVariantMap{{QStringLiteral("EmpID"), e.id},
                                 {QStringLiteral("FirstName"), QString::fromLatin1(e.first)},
                                 {QStringLiteral("LastName"), QString::fromLatin1(e.last)},
                                 {QStringLiteral("VynPassword"), 4000 + e.id % 100},
                                 {QStringLiteral("ChangedBy"), QStringLiteral("MV01")},
                                 {QStringLiteral("ChangedDt"), EncodeDate(2026, 12, 13)},
                                 {QStringLiteral("ChangedTime"), EncodeTime(23, 45, 0, 0)}};
    const tb::TableDef* empDef = database::findTableDef(QStringLiteral("LocalEmployeeMaster"));
    tb::builder::insertRows(tb::builder::createTable(folder, *empDef), *empDef, employees);

    QList<QVariantMap> calls;
    const char* states[] = {"C", "C", "P", "C", "E", "C"};
    for (int i = 0; i < 6; ++i) {
        const Employee& e = kEmployees[i];
        const TDateTime day = EncodeDate(2026, 12, 14);
        const TDateTime time = EncodeTime(6 + i, 5 * i, 0, 0);
        calls << QVariantMap{{QStringLiteral("Status"), QStringLiteral("O")},
                             {QStringLiteral("ProcessedType"), QStringLiteral("A")},
                             {QStringLiteral("OriginalProcessType"), QStringLiteral("A")},
                             {QStringLiteral("AutoProcessResult"), 1},
                             {QStringLiteral("ActivityState"), QString::fromLatin1(states[i])},
                             {QStringLiteral("ActivityDate"), day},
                             {QStringLiteral("ActivityTime"), time},
                             {QStringLiteral("EmpId"), e.id},
                             {QStringLiteral("EmpFirstName"), QString::fromLatin1(e.first)},
                             {QStringLiteral("EmpLastName"), QString::fromLatin1(e.last)},
                             {QStringLiteral("LocalCalledInDate"), day},
                             {QStringLiteral("LocalCalledInTime"), time},
                             {QStringLiteral("ActualCalledInDate"), day},
                             {QStringLiteral("ActualCalledInTime"), time},
                             {QStringLiteral("CallType"), 1 + i % 2},
                             {QStringLiteral("CallerID"), QStringLiteral("+1555010%1").arg(i)},
                             {QStringLiteral("VYNCallHandlerID"), QStringLiteral("UL01")},
                             {QStringLiteral("CompanyId"), 1},
                             {QStringLiteral("TznMatchLevel"), 1},
                             {QStringLiteral("CallInCodeId"), 1},
                             {QStringLiteral("MessageAttached"), QStringLiteral("N")},
                             {QStringLiteral("MessageRead"), QStringLiteral("N")},
                             {QStringLiteral("SchDate"), 0.0}};
    }
    const tb::TableDef* callDef = database::findTableDef(QStringLiteral("LocalVYNMaster"));
    tb::builder::insertRows(tb::builder::createTable(folder, *callDef), *callDef, calls);

    // Good lines and, between them, the kinds of line the import passes over.
    writeFile(folder + QStringLiteral("calls.txt"), "1063,1,14dec2026,14:05\r\n"
                                                    "1099,1,14dec2026,14:10\r\n"
                                                    "1078,2,14DEC2026,22:00\r\n"
                                                    "1012,1,14dec2026\r\n"
                                                    "1013,5,14dec2026,06:00\r\n"
                                                    "1020,2,31nov2026,18:00\r\n"
                                                    "1031,1,15dec2026,6:45\r\n");
    return folder;
}

// The program's name titles its boxes: while a scene shows the editor, it is XVynEd's.
class EditorBoxTitles {
public:
    EditorBoxTitles() : m_saved(QCoreApplication::applicationName())
    {
        QCoreApplication::setApplicationName(QStringLiteral("XVynEd"));
    }
    ~EditorBoxTitles() { QCoreApplication::setApplicationName(m_saved); }
    EditorBoxTitles(const EditorBoxTitles&) = delete;
    EditorBoxTitles& operator=(const EditorBoxTitles&) = delete;

private:
    QString m_saved;
};

// XVynEd shown on the scenes' local folder (made first, with the program's handle): its boxes
// titled as its own, its tables open.
struct ShownEditor {
    explicit ShownEditor(const Demo& demo) : folder(useLocalFolder(demo))
    {
        window.show();
        window.OpenLocalDatabase();
    }
    static QString useLocalFolder(const Demo& demo)
    {
        GlbLocalDataDir = makeLocalFolder(demo);
        GlbIDHandle = QStringLiteral("XV01");
        return GlbLocalDataDir;
    }
    const EditorBoxTitles titles;
    const QString folder;
    TVyMsLEdForm window;
};

// Opens the box's details ("Show Details..."), when it has them.
void openDetails(QWidget* modal)
{
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box)
        return;
    for (QAbstractButton* button : box->buttons()) {
        if (box->buttonRole(button) == QMessageBox::ActionRole)
            button->click();
    }
}

} // namespace

QList<Scene> editorScenes()
{
    return {
        {QStringLiteral("editor"),
         [](Camera& camera, const Demo& demo) {
             ShownEditor editor(demo);
             TVyMsLEdForm& window = editor.window;
             camera.take(&window, QStringLiteral("editor-main"));
             const QString importFile = editor.folder + QStringLiteral("calls.txt");
             window.setFileChooser([importFile](QWidget*) { return importFile; });
             // The import's one box, listing the lines that did not come in: pictured, then
             // answered. The status line then counts the call-ins imported.
             camera.takeModal(QStringLiteral("editor-import-summary"), [&window] { window.FileUploadBtn->trigger(); });
             window.wwDBGrid1->scrollToBottom();
             camera.take(&window, QStringLiteral("editor-after-import"));
             // A row being inserted: the last row of the grid, its first cell open, until
             // Post stores it or Cancel drops it.
             window.DBNavigator1->click(editor::Navigator::Insert);
             camera.take(&window, QStringLiteral("editor-insert-in-hand"));
             window.DBNavigator1->click(editor::Navigator::Cancel);
             window.close();
         }},
        {QStringLiteral("editor-dialogs"),
         [](Camera& camera, const Demo& demo) {
             ShownEditor editor(demo);
             TVyMsLEdForm& window = editor.window;
             // The file dialog of the upload (cancelled: nothing is imported) ...
             camera.takeModal(QStringLiteral("editor-open-file"), [&window] { window.FileUploadBtn->trigger(); });
             // ... and the question before a call-in row is deleted (closed: the row stays).
             camera.takeModal(QStringLiteral("editor-delete-record"),
                              [&window] { window.DBNavigator1->click(editor::Navigator::Delete); });
             window.close();
         }},
        // On a screen of 1024x768: a file of 40 lines that did not come in (the first value of
        // one a megabyte long) gives one box, which fits the screen, its whole list in the details;
        // a file saved with semicolons gives one sentence.
        {QStringLiteral("editor-import-summary-1024x768"),
         [](Camera& camera, const Demo& demo) {
             ShownEditor editor(demo);
             TVyMsLEdForm& window = editor.window;
             const QString manyBad = editor.folder + QStringLiteral("calls-many-bad.txt");
             QByteArray bytes = QByteArray(1024 * 1024, '1') + ",1,14dec2026,14:05\r\n";
             for (int i = 0; i < 40; ++i)
                 bytes += QByteArray("1063,1,") + QByteArray::number(10 + i) + "dec2026,14:05\r\n";
             writeFile(manyBad, bytes);
             window.setFileChooser([&manyBad](QWidget*) { return manyBad; });
             camera.takeModal(
                 QStringLiteral("editor-import-details-1024x768"), [&window] { window.FileUploadBtn->trigger(); },
                 [&camera](QWidget* box) {
                     camera.takeScreen(box, QStringLiteral("editor-import-summary-1024x768"));
                     openDetails(box);
                 });
             const QString semicolons = editor.folder + QStringLiteral("calls-semicolons.txt");
             writeFile(semicolons, "1063;1;14dec2026;14:05\r\n1078;2;14dec2026;22:00\r\n1012;1;15dec2026;06:00\r\n");
             window.setFileChooser([&semicolons](QWidget*) { return semicolons; });
             camera.takeModal(QStringLiteral("editor-import-semicolons-1024x768"),
                              [&window] { window.FileUploadBtn->trigger(); });
             window.close();
         },
         QSize(1024, 768)},
        // XVynEd as scripts/run's demo gives it: the demo's call-in file imported whole, its
        // rows at the bottom of the call-in grid, the local employees (the host's) below.
        {QStringLiteral("editor-demo-import"),
         [](Camera& camera, const Demo& shown) {
             const demo::Folders made =
                 demo::make(shown.root + QStringLiteral("/run-demo"), QStringLiteral("http://127.0.0.1:9"),
                            QStringLiteral("dispatch"), QStringLiteral("demo"));
             GlbLocalDataDir = made.data;
             GlbIDHandle = QStringLiteral("DEMO");
             TVyMsLEdForm window;
             window.show();
             window.OpenLocalDatabase();
             window.setFileChooser([&made](QWidget*) { return made.callIns; });
             window.FileUploadBtn->trigger();
             // The grid turned to the imported values: employee, names, call date and time, type.
             QTableView* grid = window.wwDBGrid1;
             grid->scrollToBottom();
             for (int column = 0; column < window.wwDataSource1->columnCount(); ++column) {
                 if (window.wwDataSource1->headerData(column, Qt::Horizontal).toString() == QLatin1String("EmpId")) {
                     const bool perItem = grid->horizontalScrollMode() == QAbstractItemView::ScrollPerItem;
                     grid->horizontalScrollBar()->setValue(perItem ? grid->horizontalHeader()->visualIndex(column)
                                                                   : grid->horizontalHeader()->sectionPosition(column));
                 }
             }
             camera.take(&window, QStringLiteral("editor-demo-import"));
             window.close();
         }},
    };
}

} // namespace shots
