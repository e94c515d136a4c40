// The demo installation that scripts/run opens: make_demo run as a process, then its local
// employees compared with the host's, and its call-in file imported through XVynEd's window,
// every line of it, chosen in XVynEd's own file dialog as it opens.
#include "database/table_catalogue.h"
#include "editor/editor_window.h"
#include "platform/ui/ui.h"
#include "settings/glb/global.h"
#include "settings/startup.h"
#include "tests/fixtures/table_fixtures.h"
#include "tests/support/test_support.h"
#include "tools/demo/demo_maker.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <memory>

using testing_support::makeTempDir;

namespace {

const QString kRoot = QStringLiteral("/demo");

// XVynEd's globals as the demo's XVynEd has them (its local folder, here a copy, and the demo's
// handle) while it lives; as they were afterwards.
class DemoEditorGlobals {
public:
    explicit DemoEditorGlobals(const QString& localFolder)
        : m_savedLocal(GlbLocalDataDir), m_savedHandle(GlbIDHandle)
    {
        GlbLocalDataDir = localFolder;
        GlbIDHandle = QStringLiteral("DEMO");
    }
    ~DemoEditorGlobals()
    {
        GlbLocalDataDir = m_savedLocal;
        GlbIDHandle = m_savedHandle;
    }
    DemoEditorGlobals(const DemoEditorGlobals&) = delete;
    DemoEditorGlobals& operator=(const DemoEditorGlobals&) = delete;

private:
    const QString m_savedLocal;
    const QString m_savedHandle;
};

class MakeDemoTest : public ::testing::Test {
protected:
    // One demo for every case: made once, each case only reads it (the import's case imports
    // into a copy of the local folder).
    static void SetUpTestSuite()
    {
        database::registerTableCatalogue();
        s_root = makeTempDir() + kRoot;
        QProcess maker;
        maker.setProcessChannelMode(QProcess::MergedChannels);
        maker.start(QStringLiteral(MAKE_DEMO_PATH),
                    {s_root, QStringLiteral("http://127.0.0.1:9"), QStringLiteral("dispatch"), QStringLiteral("demo")});
        // A bound, not a measure: a maker that hangs fails the suite instead of stalling it.
        const bool finished = maker.waitForFinished(300000);
        s_output = QString::fromUtf8(maker.readAll());
        s_made = finished && maker.exitStatus() == QProcess::NormalExit && maker.exitCode() == 0;
    }

    void SetUp() override { ASSERT_TRUE(s_made) << s_output.toStdString(); }

    static QString tableFile(const QString& folder, const char* table)
    {
        return folder + database::findTableDef(QLatin1String(table))->fileName;
    }

    // "id first last" of every row of an employee table, by id.
    static QStringList employees(const QString& file)
    {
        fixtures::Peer peer(file);
        QStringList rows;
        for (const QVariantList& r :
             peer.exec(QStringLiteral("SELECT EmpID, FirstName, LastName FROM data ORDER BY EmpID")))
            rows << QStringLiteral("%1 %2 %3").arg(r.at(0).toString(), r.at(1).toString(), r.at(2).toString());
        return rows;
    }

    static QString s_root;
    static QString s_output;
    static bool s_made;
};

QString MakeDemoTest::s_root;
QString MakeDemoTest::s_output;
bool MakeDemoTest::s_made = false;

TEST_F(MakeDemoTest, LocalEmployeesAreTheHostsAndTheOutputNamesTheCallInFile)
{
    const QStringList host = employees(tableFile(s_root + QStringLiteral("/NUV Data/"), "EmployeeMaster"));
    EXPECT_GT(host.size(), 100);
    EXPECT_EQ(employees(tableFile(s_root + QStringLiteral("/data/"), "LocalEmployeeMaster")), host);
    EXPECT_TRUE(s_output.contains(s_root + QStringLiteral("/data/call-ins.txt"))) << s_output.toStdString();
}

TEST_F(MakeDemoTest, EveryCallInOfTheDemoFileImportsThroughXVynEd)
{
    // The local folder copied, so that the demo itself stays as made.
    const QString local = makeTempDir() + QLatin1Char('/');
    for (const char* table : {"LocalEmployeeMaster", "LocalVYNMaster"})
        ASSERT_TRUE(QFile::copy(tableFile(s_root + QStringLiteral("/data/"), table), tableFile(local, table)));
    const QString callIns = s_root + QStringLiteral("/data/call-ins.txt");
    QList<qint64> ids;
    for (const QByteArray& line : testing_support::readFile(callIns).split('\n'))
        if (!line.trimmed().isEmpty())
            ids << line.split(',').first().toLongLong();
    ASSERT_GE(ids.size(), 4);

    QStringList shown;
    QString status;
    {
        const DemoEditorGlobals globals(local);
        ui::Script boxes;
        TVyMsLEdForm window;
        window.OpenLocalDatabase();
        window.setFileChooser([&callIns](QWidget*) { return callIns; });
        window.FileUploadBtn->trigger();
        shown = boxes.texts();
        status = window.findChild<QLabel*>(QStringLiteral("ImportStatus"))->text();
    }

    EXPECT_EQ(shown, QStringList());
    EXPECT_EQ(status, QStringLiteral("Imported %1 of %1 call-ins from %2").arg(ids.size()).arg(callIns));
    fixtures::Peer calls(tableFile(local, "LocalVYNMaster"));
    QList<qint64> stored;
    for (const QVariantList& r :
         calls.exec(QStringLiteral("SELECT EmpId FROM data WHERE ActivityState = 'C' ORDER BY VynId")))
        stored << r.at(0).toLongLong();
    EXPECT_EQ(stored, ids);
}

// Where the import's file dialog opens (the local data folder), under the filter it starts with,
// the demo's call-in file is there to be chosen: a copy of the demo's local folder, the file
// chosen by its name in the dialog as a person would, and imported.
TEST_F(MakeDemoTest, XVynEdsFileDialogOpensOnTheDemosCallInFile)
{
    const QString data = s_root + QStringLiteral("/data/");
    const QString local = makeTempDir() + QLatin1Char('/');
    for (const QString& file : QDir(data).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(data + file, local + file)) << file.toStdString();

    QString openedIn;
    QString filter;
    QString status;
    QString refused;
    {
        const DemoEditorGlobals globals(local);
        ui::Script boxes;
        TVyMsLEdForm window;
        window.OpenLocalDatabase();
        // The dialog runs its own event loop: it is answered from there once it shows, by typing
        // the name into its "File name" field as a person would. (QFileDialog::selectFile does
        // nothing once that field has the focus, which it gets at a moment of its own.)
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            answer.stop();
            openedIn = dialog->directory().absolutePath();
            filter = dialog->selectedNameFilter();
            const QString wanted = QString::fromLatin1(demo::kCallInFileName);
            auto* fileName = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!fileName)
                refused = QStringLiteral("the dialog has no \"File name\" field");
            else if (!dialog->directory().exists(wanted)) // (the dialog would ask in a box of its own)
                refused = QStringLiteral("it is not in the folder the dialog opens in");
            else {
                fileName->setText(wanted);
                static_cast<QDialog*>(dialog)->accept(); // (QFileDialog keeps its own protected)
                if (dialog->isVisible())
                    refused = QStringLiteral("the dialog stayed open with [%1] chosen")
                                  .arg(dialog->selectedFiles().join(QLatin1Char(' ')));
            }
            if (dialog->isVisible())
                dialog->reject();
        });
        answer.start(10);
        window.FileUploadBtn->trigger();
        EXPECT_EQ(boxes.texts(), QStringList());
        status = window.findChild<QLabel*>(QStringLiteral("ImportStatus"))->text();
    }

    EXPECT_EQ(refused, QString()) << "the demo's call-in file typed in was not taken";
    EXPECT_EQ(openedIn, QDir(local).absolutePath());
    // "Text files (*.txt ...)": the patterns between the brackets, matched as the dialog does.
    const QStringList patterns = filter.section(QLatin1Char('('), 1).section(QLatin1Char(')'), 0, 0).split(QLatin1Char(' '));
    bool shown = false;
    for (const QString& pattern : patterns)
        shown = shown || QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern))
                             .match(QString::fromLatin1(demo::kCallInFileName))
                             .hasMatch();
    EXPECT_TRUE(shown) << "the dialog's first filter, " << filter.toStdString() << ", hides the demo's call-in file";
    EXPECT_TRUE(status.startsWith(QStringLiteral("Imported 6 of 6 call-ins from "))) << status.toStdString();
}

} // namespace
