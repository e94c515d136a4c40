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

#include <QAction>
#include <QDir>
#include <QFile>
#include <QHeaderView>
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

    QFile file(folder + QStringLiteral("calls.txt"));
    if (file.open(QIODevice::WriteOnly))
        file.write("1063,1,14dec2026,14:05\r\n1099,1,14dec2026,14:10\r\n1078,2,14DEC2026,22:00\r\n");
    return folder;
}

} // namespace

QList<Scene> editorScenes()
{
    return {
        {QStringLiteral("editor"),
         [](Camera& camera, const Demo& demo) {
             GlbLocalDataDir = makeLocalFolder(demo);
             GlbIDHandle = QStringLiteral("XV01");
             TVyMsLEdForm window;
             window.show();
             window.OpenLocalDatabase();
             camera.take(&window, QStringLiteral("editor-main"));
             const QString importFile = GlbLocalDataDir + QStringLiteral("calls.txt");
             window.setFileChooser([importFile](QWidget*) { return importFile; });
             // The box that names the rejected line: pictured, then answered.
             camera.takeModal(QStringLiteral("editor-rejected-line"), [&window] { window.FileUploadBtn->trigger(); });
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
             GlbLocalDataDir = makeLocalFolder(demo);
             GlbIDHandle = QStringLiteral("XV01");
             TVyMsLEdForm window;
             window.show();
             window.OpenLocalDatabase();
             // The file dialog of the upload (cancelled: nothing is imported) ...
             camera.takeModal(QStringLiteral("editor-open-file"), [&window] { window.FileUploadBtn->trigger(); });
             // ... and the question before a call-in row is deleted (closed: the row stays).
             camera.takeModal(QStringLiteral("editor-delete-record"),
                              [&window] { window.DBNavigator1->click(editor::Navigator::Delete); });
             window.close();
         }},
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
