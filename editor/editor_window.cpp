#include "editor/editor_window.h"

#include "common/datasets.h"
#include "common/translation_ui.h"
#include "database/table_catalogue.h"
#include "editor/call_import.h"
#include "editor/navigator.h"
#include "platform/app/app.h"
#include "platform/tables/error.h"
#include "platform/tables/session.h"
#include "platform/tables/table.h"
#include "platform/tables/table_model.h"
#include "platform/ui/ui.h"
#include "settings/glb/global.h"
#include "settings/startup.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Set by the first showing of the window: its start-up work runs once per program run.
bool g_activated = false;

// Lines not imported that the import's box lists itself; a longer list goes to its details.
constexpr int kListedInTheBox = 10;

// The file dialog's icons and type names, told from the file's name alone. Told from its
// contents, every file of the folder shown would be opened and closed again, the table files
// and their -wal and -shm files among them; and closing any descriptor of a file releases all
// of this process's record locks on it, SQLite's included, after which another program takes
// the tables for unused and this program's later writes go to a log file it deleted.
class NameOnlyIconProvider : public QFileIconProvider {
public:
    QIcon icon(const QFileInfo& info) const override
    {
        if (info.isDir())
            return QFileIconProvider::icon(QAbstractFileIconProvider::Folder);
        const QMimeType mime = typeOf(info);
        return QIcon::fromTheme(
            mime.iconName(),
            QIcon::fromTheme(mime.genericIconName(), QFileIconProvider::icon(QAbstractFileIconProvider::File)));
    }
    QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
    QString type(const QFileInfo& info) const override
    {
        if (info.isDir())
            return QStringLiteral("Folder");
        return typeOf(info).comment();
    }

private:
    QMimeType typeOf(const QFileInfo& info) const
    {
        return m_types.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    }
    QMimeDatabase m_types;
};

} // namespace

QStringList importFormatHelp()
{
    return {
        QStringLiteral("Format:  employee ID, Calltype,Localdate,Localtime"),
        QStringLiteral("where:  employee ID= valid id"),
        QStringLiteral("            Calltype=1 to 4 , 1= checkin , 2=ckeckout,3=patrol, 4=other"),
        QStringLiteral("            Localdate=ddmmmyyyy e.g 01jan1999"),
        QStringLiteral("            Localtime=hh:mm eg 23:41"),
        QStringLiteral("             Note :separate values by a comma"),
        QString(),
    };
}

TVyMsLEdForm::TVyMsLEdForm(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("VyMsLEdForm"));
    setWindowTitle(QStringLiteral("Local VynMast  Editor"));
    database::registerTableCatalogue();

    VYN = std::make_unique<tb::Database>(database::localDatabaseName, QString(), tb::FolderUse::Private);
    VynMstL = new tb::Table(database::localDatabaseName, QStringLiteral("LocalVYNMaster"), this);
    VynMstL->setObjectName(QStringLiteral("VynMstL"));
    VynEmpL = new tb::Table(database::localDatabaseName, QStringLiteral("LocalEmployeeMaster"), this);
    VynEmpL->setObjectName(QStringLiteral("VynEmpL"));
    VynEmpL->setIndexName(QStringLiteral(" 0 - EmpID"));
    VynEmpL->setReadOnly(true);
    wwDataSource1 = new tb::TableModel(VynMstL, this);
    wwDataSource2 = new tb::TableModel(VynEmpL, this);
    // A grid's failed edit or read (a row another program changed or deleted meanwhile).
    for (tb::TableModel* model : {wwDataSource1, wwDataSource2})
        connect(model, &tb::TableModel::errorOccurred, this,
                [](const QString& message) { ui::showMessage(QStringLiteral("Exception Error: ") + message); });

    auto* tools = addToolBar(QStringLiteral("Tools"));
    tools->setObjectName(QStringLiteral("ToolBar1"));
    tools->setMovable(false);
    tools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    FileUploadBtn =
        tools->addAction(style()->standardIcon(QStyle::SP_ArrowUp), QStringLiteral("File Upload to VYN Database "));
    FileUploadBtn->setObjectName(QStringLiteral("FileUploadBtn"));
    ExitBtn = tools->addAction(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("E&xit"));
    ExitBtn->setObjectName(QStringLiteral("ExitBtn"));
    ExitBtn->setToolTip(QStringLiteral("Exit Reader"));
    // The mnemonic of its caption: a tool bar shows the text without it.
    ExitBtn->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));
    connect(FileUploadBtn, &QAction::triggered, this, &TVyMsLEdForm::FileUploadBtnClick);
    connect(ExitBtn, &QAction::triggered, this, &TVyMsLEdForm::ExitBtnClick);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);

    auto* masterBox = new QGroupBox(QStringLiteral("Local VYN Master File"), central);
    masterBox->setObjectName(QStringLiteral("GroupBox1"));
    auto* masterLayout = new QVBoxLayout(masterBox);
    wwDBGrid1 = new editor::Grid(wwDataSource1, masterBox);
    wwDBGrid1->setObjectName(QStringLiteral("wwDBGrid1"));
    DBNavigator1 = new editor::Navigator(wwDBGrid1, true, masterBox);
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    masterLayout->addWidget(DBNavigator1);
    masterLayout->addWidget(wwDBGrid1);
    layout->addWidget(masterBox, 3);

    auto* helpBox = new QGroupBox(QStringLiteral("File Fomat to upload"), central);
    helpBox->setObjectName(QStringLiteral("GroupBox2"));
    auto* helpLayout = new QVBoxLayout(helpBox);
    Memo1 = new QPlainTextEdit(helpBox);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setPlainText(importFormatHelp().join(QLatin1Char('\n')));
    Memo1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Memo1->setFixedHeight(Memo1->fontMetrics().lineSpacing() * 7 + 12);
    helpLayout->addWidget(Memo1);
    layout->addWidget(helpBox, 0);

    auto* empBox = new QGroupBox(QStringLiteral("Local VYN Employee File"), central);
    empBox->setObjectName(QStringLiteral("GroupBox3"));
    auto* empLayout = new QVBoxLayout(empBox);
    wwDBGrid2 = new editor::Grid(wwDataSource2, empBox);
    wwDBGrid2->setObjectName(QStringLiteral("wwDBGrid2"));
    wwDBGrid2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBNavigator2 = new editor::Navigator(wwDBGrid2, false, empBox);
    DBNavigator2->setObjectName(QStringLiteral("DBNavigator2"));
    empLayout->addWidget(DBNavigator2);
    empLayout->addWidget(wwDBGrid2);
    layout->addWidget(empBox, 2);
    setCentralWidget(central);

    m_progressText = new QLabel(this);
    m_progressText->setObjectName(QStringLiteral("ImportStatus"));
    m_progress = new QProgressBar(this);
    m_progress->setMaximumWidth(260);
    m_progress->setVisible(false);
    statusBar()->addWidget(m_progressText, 1);
    statusBar()->addPermanentWidget(m_progress);

    resize(1000, 720);
    // The field labels are translated from the tables' definitions in the local folder.
    VYN->setFolder(GlbLocalDataDir);
    GetCompRecStrs(this);
}

TVyMsLEdForm::~TVyMsLEdForm()
{
    // The grids and tables go before the database they name.
    delete wwDBGrid1;
    delete wwDBGrid2;
    delete wwDataSource1;
    delete wwDataSource2;
    delete VynMstL;
    delete VynEmpL;
    VYN.reset();
}

QString TVyMsLEdForm::chooseWithDialog(QWidget* parent)
{
    NameOnlyIconProvider icons; // outlives the dialog, whose folder model asks it
    QFileDialog dialog(parent, QStringLiteral("Select File for upload into local VYN Master file"), GlbLocalDataDir);
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setIconProvider(&icons);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    // File names differ by case here: each pattern is given in the cases files are saved in.
    dialog.setNameFilters({QStringLiteral("Text files (*.txt *.Txt *.TXT)"),
                           QStringLiteral("Csv Files (*.csv *.Csv *.CSV)"), QStringLiteral("All files (*)")});
    // Room for the folder's path, and the files' size, type and date columns as wide as
    // their contents, the name taking the rest.
    dialog.resize(dialog.sizeHint().expandedTo(QSize(860, 480)));
    if (auto* details = dialog.findChild<QTreeView*>()) {
        QHeaderView* header = details->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

void TVyMsLEdForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!g_activated)
        QTimer::singleShot(0, this, &TVyMsLEdForm::FormActivate);
}

void TVyMsLEdForm::FormActivate()
{
    if (g_activated)
        return;
    // Set first: a failed opening is not tried again while the program runs.
    g_activated = true;
    OpenLocalDatabase();
}

void TVyMsLEdForm::OpenLocalDatabase()
{
    VYN->disconnect();
    tb::session().close();
    VYN->setFolder(GlbLocalDataDir);
    tb::session().open();
    m_openFailure.clear();
    try {
        VYN->connect();
    } catch (const tb::Error& e) {
        m_openFailure = e.message();
        ui::showMessage(QStringLiteral("Exception Error: ") + e.message());
        return;
    }
    try {
        if (!VynEmpL->active())
            VynEmpL->open();
        if (!VynMstL->active())
            VynMstL->open();
    } catch (const tb::Error& e) {
        m_openFailure = e.message();
        ui::showMessage(QStringLiteral("Exception Error: ") + e.message());
    }
    wwDBGrid1->resizeColumnsToContents();
    wwDBGrid2->resizeColumnsToContents();
}

void TVyMsLEdForm::FileUploadBtnClick()
{
    if (m_importing)
        return;
    // Without both tables there is nothing to check the lines against or to store them in:
    // said before a file is chosen.
    if (!VynEmpL->active() || !VynMstL->active()) {
        const QString why = m_openFailure.isEmpty()
                                ? QStringLiteral("Call-ins cannot be imported, as the local %1 table is not open.")
                                      .arg(VynEmpL->active() ? QStringLiteral("call-in") : QStringLiteral("employee"))
                                : QStringLiteral("Call-ins cannot be imported, as the local tables could not be "
                                                 "opened: ")
                                      + m_openFailure;
        m_progressText->setText(QStringLiteral("Nothing imported: the local tables are not open"));
        ui::ask({ui::Icon::Error, {}, why, ui::Ok, ui::Ok, this});
        return;
    }
    const QString chosen = m_chooser ? m_chooser(this) : chooseWithDialog(this);
    if (chosen.isEmpty())
        return;
    InputFileName = chosen;

    m_importing = true;
    // The grids and navigators wait too: the call-in table is being written row by row.
    const QList<QWidget*> held = {DBNavigator1, wwDBGrid1, DBNavigator2, wwDBGrid2};
    for (QWidget* w : held)
        w->setEnabled(false);
    FileUploadBtn->setEnabled(false);
    ExitBtn->setEnabled(false);
    m_sinceEvents.invalidate();
    m_progress->setRange(0, 1000);
    m_progress->setValue(0);
    m_progress->setVisible(true);
    const QString shownName = editor::shownValue(InputFileName, editor::kShownFileName);
    m_progressText->setText(QStringLiteral("Importing ") + shownName);
    // One reload of the grid at the end instead of one per stored row.
    const bool blocked = VynMstL->blockSignals(true);

    editor::CallInImport import(*VynMstL, *VynEmpL, GlbIDHandle);
    const auto progress = [this](qint64 done, qint64 total) { showProgress(done, total); };
    QString failure;
    try {
        import.ImportFile(CsvFile, InputFileName, progress);
    } catch (const std::exception& e) {
        failure = app::Application::describe(e);
    }

    VynMstL->blockSignals(blocked);
    // Whatever follows the table (grid, navigator) learns at once what the import did, and
    // shows the last row, where the imported ones are.
    QString refreshFailure;
    if (VynMstL->active()) {
        try {
            VynMstL->refresh();
            if (import.storedCount() > 0)
                VynMstL->last();
        } catch (const tb::Error& e) {
            refreshFailure = QStringLiteral("Exception Error: ") + e.message();
        }
    }
    const editor::ImportReport& report = import.report();
    m_progress->setVisible(false);
    // Refused before its first line (missing, not text), the file gets the reader's own words.
    const bool refused = !failure.isEmpty() && report.stoppedBecause.isEmpty();
    if (refused)
        m_progressText->setText(QStringLiteral("Nothing imported from ") + shownName);
    else
        m_progressText->setText(
            QStringLiteral("Imported %1 of %2 call-ins from %3").arg(report.stored).arg(report.lines).arg(shownName)
            + (report.stoppedBecause.isEmpty() ? QString() : QStringLiteral(" (the import stopped early)")));
    for (QWidget* w : held)
        w->setEnabled(true);
    FileUploadBtn->setEnabled(true);
    ExitBtn->setEnabled(true);
    m_importing = false;

    // One box at the end, for whatever did not come in; none when everything did.
    ui::Request box{ui::Icon::Warning, {}, report.text(kListedInTheBox), ui::Ok, ui::Ok, this};
    if (refused)
        box.text = failure;
    if (refused || !report.stoppedBecause.isEmpty())
        box.icon = ui::Icon::Error;
    if (!refreshFailure.isEmpty())
        box.text += (box.text.isEmpty() ? QString() : QStringLiteral("\n\n")) + refreshFailure;
    if (box.text.isEmpty())
        return;
    if (report.problems.size() > kListedInTheBox)
        box.details = report.details();
    ui::ask(box);
}

void TVyMsLEdForm::showProgress(qint64 done, qint64 total)
{
    // Events are handled every 50 ms: often enough to keep the window alive, seldom enough
    // to cost the import nothing worth counting.
    if (m_sinceEvents.isValid() && m_sinceEvents.elapsed() < 50 && done < total)
        return;
    m_sinceEvents.start();
    m_progress->setValue(total > 0 ? int(done * 1000 / total) : 1000);
    QCoreApplication::processEvents();
}

void TVyMsLEdForm::ExitBtnClick()
{
    close();
}

void TVyMsLEdForm::closeEvent(QCloseEvent* event)
{
    if (m_importing) {
        event->ignore();
        return;
    }
    CloseApplicationDataSet();
    CloseAllCompDataSet(this);
    event->accept();
}
