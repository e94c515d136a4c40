// XVynEd's window offscreen: its texts, the tables it opens (or reports), the import through
// its button with the grid following and its one box at the end (what did not come in and why,
// never wider than the screen), and the navigator over the call-in table.
#include "editor/editor_window.h"

#include "common/datetime.h"
#include "database/table_catalogue.h"
#include "editor/navigator.h"
#include "platform/tables/field.h"
#include "platform/tables/table.h"
#include "platform/tables/table_model.h"
#include "platform/ui/ui.h"
#include "settings/glb/global.h"
#include "settings/startup.h"
#include "tests/fixtures/table_fixtures.h"
#include "tests/support/case_names.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include <memory>

#include <unistd.h>

using testing_support::makeTempDir;
using testing_support::writeFile;

namespace {

// Rows of the case tables show by their names in failure messages.
using testing_support::PrintTo;

// Fixture each test starts from: it registers the table catalogue, points the global local data
// folder and ID handle at a fresh temporary folder, and writes a call-in table of one row (EmpId
// 13) and an employee table of three rows (EmpID 12, 13 and 14), so imports for 12 and 14 are
// accepted and an import for 99 is refused.
class EditorWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        database::registerTableCatalogue();
        // The two globals are saved here and put back in TearDown, so one test's folder and handle
        // never reach the next test.
        m_savedLocal = GlbLocalDataDir;
        m_savedHandle = GlbIDHandle;
        // The trailing slash lets every path be built by plain appending, e.g. m_dir +
        // "calls.txt".
        m_dir = makeTempDir() + QLatin1Char('/');
        GlbLocalDataDir = m_dir;
        GlbIDHandle = QStringLiteral("XV01");
        // Only the call-in table's path is kept, because storedCount and the direct SQL checks
        // read that file.
        m_mstPath = fixtures::createTable(m_dir, *database::findTableDef(QStringLiteral("LocalVYNMaster")),
                                          {{{"EmpId", 13}, {"ActivityState", "P"}, {"CallType", 2}}});
        fixtures::createTable(m_dir, *database::findTableDef(QStringLiteral("LocalEmployeeMaster")),
                              {{{"EmpID", 12}, {"FirstName", "Ann"}, {"LastName", "Smith"}},
                               {{"EmpID", 13}, {"FirstName", "Bob"}, {"LastName", "Jones"}},
                               {{"EmpID", 14}, {"FirstName", "Cy"}, {"LastName", "Cole"}}});
    }

    void TearDown() override
    {
        // The window is destroyed before the globals are restored, so its destruction still runs
        // with this test's folder as the global one.
        m_window.reset();
        GlbLocalDataDir = m_savedLocal;
        GlbIDHandle = m_savedHandle;
    }

    TVyMsLEdForm& openWindow()
    {
        // Replacing m_window destroys any earlier window. A ui::Script made before this call
        // catches the boxes that opening the tables raises.
        m_window = std::make_unique<TVyMsLEdForm>();
        m_window->OpenLocalDatabase();
        return *m_window;
    }

    // The enabled buttons of the call-in navigator, in their order.
    QStringList enabledButtons() const
    {
        // names[b] is indexed by the enum value itself, so this list must follow the Navigator
        // buttons from First to Refresh in order, with First as 0.
        static const char* const names[] = {"First",  "Prior", "Next", "Last",   "Insert",
                                            "Delete", "Edit",  "Post", "Cancel", "Refresh"};
        QStringList enabled;
        for (int b = editor::Navigator::First; b <= editor::Navigator::Refresh; ++b)
            if (m_window->DBNavigator1->button(editor::Navigator::Button(b))->isEnabled())
                enabled << QLatin1String(names[b]);
        return enabled;
    }

    // The open editor of a grid cell, or null.
    static QLineEdit* cellEditor(editor::Grid& grid)
    {
        // The grid's inline editor is a QLineEdit below its viewport. Hidden ones are skipped, so
        // the result is the editor actually open, or null when none is.
        for (QLineEdit* e : grid.viewport()->findChildren<QLineEdit*>())
            if (e->isVisible())
                return e;
        return nullptr;
    }

    // Returns -1 when no field has that name. Callers assert the result is not negative before
    // they index with it.
    static int columnOf(tb::TableModel& model, const QString& fieldName)
    {
        for (int c = 0; c < model.columnCount(); ++c)
            if (model.fieldAt(c)->fieldName() == fieldName)
                return c;
        return -1;
    }

    // The status line under the grids.
    QString statusText() const { return m_window->findChild<QLabel*>(QStringLiteral("ImportStatus"))->text(); }

    // Imports a file of these bytes through the upload button; the boxes asked for.
    QList<ui::Request> importThroughTheButton(const QByteArray& bytes)
    {
        // The chooser returns the written path instead of asking. The Script is created only now,
        // so boxes raised while the window opened are not among those returned.
        writeFile(importFile(), bytes);
        m_window->setFileChooser([this](QWidget*) { return importFile(); });
        ui::Script boxes;
        m_window->FileUploadBtn->trigger();
        return boxes.requests();
    }
    QString importFile() const { return m_dir + QStringLiteral("calls.txt"); }

    qint64 storedCount() const
    {
        // Counts the rows through a separate connection to the table file, so the result is what
        // was stored, whatever the grid shows.
        return fixtures::Peer(m_mstPath).scalar(QStringLiteral("SELECT COUNT(*) FROM data")).toLongLong();
    }

    QString m_dir;
    QString m_mstPath;
    std::unique_ptr<TVyMsLEdForm> m_window;

private:
    QString m_savedLocal;
    QString m_savedHandle;
};

// A constructed window is enough for these checks; no table is opened. The texts are compared
// exactly as the window shows them, spelling and trailing spaces included.
TEST_F(EditorWindowTest, ShowsItsCaptionsHelpAndButtons)
{
    TVyMsLEdForm window;
    EXPECT_EQ(window.windowTitle(), "Local VynMast  Editor");
    EXPECT_EQ(window.FileUploadBtn->text(), "File Upload to VYN Database ");
    EXPECT_EQ(window.ExitBtn->text(), "E&xit");
    EXPECT_EQ(window.ExitBtn->toolTip(), "Exit Reader");
    QStringList titles;
    for (QGroupBox* box : window.findChildren<QGroupBox*>())
        titles << box->title();
    EXPECT_EQ(titles, (QStringList{"Local VYN Master File", "File Fomat to upload", "Local VYN Employee File"}));
    EXPECT_EQ(window.Memo1->toPlainText(), "Format:  employee ID, Calltype,Localdate,Localtime\n"
                                           "where:  employee ID= valid id\n"
                                           "            Calltype=1 to 4 , 1= checkin , 2=ckeckout,3=patrol, 4=other\n"
                                           "            Localdate=ddmmmyyyy e.g 01jan1999\n"
                                           "            Localtime=hh:mm eg 23:41\n"
                                           "             Note :separate values by a comma\n");
    EXPECT_TRUE(window.Memo1->isReadOnly());
    // The employee table is for reference only.
    EXPECT_FALSE(window.DBNavigator2->button(editor::Navigator::Delete)->isVisibleTo(&window));
    EXPECT_TRUE(window.DBNavigator1->button(editor::Navigator::Delete)->isVisibleTo(&window));
}

TEST_F(EditorWindowTest, OpensBothTablesIntoTheGrids)
{
    // The Script is made before opening so any box from opening would be caught; a clean open
    // raises none.
    ui::Script boxes;
    TVyMsLEdForm& window = openWindow();
    EXPECT_TRUE(boxes.texts().isEmpty());
    // One call-in row and three employees. Row 1, column 1 of the employee grid is the second
    // employee's first name.
    EXPECT_EQ(window.wwDataSource1->rowCount(), 1);
    EXPECT_EQ(window.wwDataSource2->rowCount(), 3);
    EXPECT_TRUE(window.VynEmpL->readOnly());
    EXPECT_FALSE(window.VynMstL->readOnly());
    EXPECT_EQ(window.wwDataSource2->data(window.wwDataSource2->index(1, 1)).toString(), "Bob");
}

TEST_F(EditorWindowTest, MissingFolderIsReportedOnceAndTheWindowStaysUsable)
{
    // This folder does not exist, so opening fails and reports exactly one box.
    GlbLocalDataDir = m_dir + QStringLiteral("missing/");
    ui::Script boxes;
    TVyMsLEdForm& window = openWindow();
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts().first().startsWith("Exception Error: Table error 35"))
        << boxes.texts().first().toStdString();
    EXPECT_EQ(window.wwDataSource1->rowCount(), 0);
    EXPECT_FALSE(window.DBNavigator1->button(editor::Navigator::Next)->isEnabled());
    // With no rows, Next is disabled, and clicking it raises no second box.
    window.DBNavigator1->click(editor::Navigator::Next);
    EXPECT_EQ(boxes.texts().size(), 1);
}

TEST_F(EditorWindowTest, MissingEmployeeFileLeavesTheOtherTableUnopened)
{
    // Without the employee file, opening reports one box and the employee table stays inactive.
    ASSERT_TRUE(QFile::remove(m_dir + QStringLiteral("VynEmpL.dat")));
    ui::Script boxes;
    TVyMsLEdForm& window = openWindow();
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts().first().startsWith("Exception Error: Table error 12"));
    EXPECT_FALSE(window.VynEmpL->active());
}

TEST_F(EditorWindowTest, ImportThroughTheButtonStoresRowsAndTheGridFollows)
{
    TVyMsLEdForm& window = openWindow();
    const QString file = m_dir + QStringLiteral("calls.txt");
    writeFile(file, "12,1,05mar2018,08:30\r\n99,1,05mar2018,08:30\r\n14,3,06mar2018,09:15\r\n");
    window.setFileChooser([&file](QWidget*) { return file; });
    ui::Script boxes;
    window.FileUploadBtn->trigger();
    // A single refused line gives "1 of the 3 lines ... was not imported", followed by the line
    // and its reason.
    EXPECT_EQ(boxes.texts(),
              QStringList{"1 of the 3 lines read from " + file + " was not imported:\nLine 2: Invalid Emp Id:99"});
    EXPECT_EQ(boxes.requests().first().icon, ui::Icon::Warning);
    // The details stay empty when the whole list fits in the box text.
    EXPECT_EQ(boxes.requests().first().details, "");
    EXPECT_EQ(statusText(), "Imported 2 of 3 call-ins from " + file);
    EXPECT_EQ(storedCount(), 3);
    EXPECT_EQ(window.wwDataSource1->rowCount(), 3);
    // After the import the chosen path is kept, both buttons are enabled again and importing() is
    // false.
    EXPECT_EQ(window.InputFileName, file);
    EXPECT_TRUE(window.FileUploadBtn->isEnabled());
    EXPECT_TRUE(window.ExitBtn->isEnabled());
    EXPECT_FALSE(window.importing());
}

TEST_F(EditorWindowTest, CancelledChoiceChangesNothing)
{
    TVyMsLEdForm& window = openWindow();
    // An empty path from the chooser ends the upload with no box, nothing stored and InputFileName
    // left empty.
    window.setFileChooser([](QWidget*) { return QString(); });
    ui::Script boxes;
    window.FileUploadBtn->trigger();
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_EQ(storedCount(), 1);
    EXPECT_TRUE(window.InputFileName.isEmpty());
}

TEST_F(EditorWindowTest, MissingImportFileShowsTheReaderErrorAndTheWindowGoesOn)
{
    TVyMsLEdForm& window = openWindow();
    // The chosen file does not exist, so the CSV reader's own error is shown. The reader is left
    // inactive and the button stays usable.
    window.setFileChooser([this](QWidget*) { return m_dir + QStringLiteral("gone.txt"); });
    ui::Script boxes;
    window.FileUploadBtn->trigger();
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts().first().startsWith("(TzCsvFile) Error  :\r"));
    EXPECT_EQ(window.CsvFile.CsvFileState(), fsInActive);
    EXPECT_TRUE(window.FileUploadBtn->isEnabled());
}

TEST_F(EditorWindowTest, WindowCannotBeClosedWhileAnImportRuns)
{
    TVyMsLEdForm& window = openWindow();
    window.show();
    const QString file = m_dir + QStringLiteral("calls.txt");
    // The bad line comes first and the good one second, so the import is still running when events
    // are first handled. Its one good row makes 1 + 1 = 2 stored.
    writeFile(file, "99,1,05mar2018,08:30\r\n12,1,05mar2018,08:30\r\n");
    window.setFileChooser([&file](QWidget*) { return file; });
    ui::Script boxes;
    // A timer due at once fires while the import handles events after its first line.
    bool closedDuringImport = true;
    bool importing = false;
    // A zero-delay single shot runs only when events are processed. Here that happens inside the
    // import, so the close() below is tried mid-import.
    QTimer::singleShot(0, &window, [&] {
        importing = window.importing();
        // close() returns false when the close is refused. The window then stays visible and the
        // import still stores its good line.
        closedDuringImport = window.close();
    });
    window.FileUploadBtn->trigger();
    EXPECT_TRUE(importing);
    EXPECT_FALSE(closedDuringImport);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(storedCount(), 2);
    // Once the import is over, the close is accepted.
    EXPECT_TRUE(window.close());
}

TEST_F(EditorWindowTest, LongImportKeepsHandlingEventsAndHoldsTheGridsMeanwhile)
{
    TVyMsLEdForm& window = openWindow();
    QByteArray bytes;
    // Takes 1500 identical valid lines, enough for the import to handle events before its last
    // row.
    constexpr int kLines = 1500;
    for (int i = 0; i < kLines; ++i)
        bytes += "12,1,05mar2018,08:30\r\n";
    const QString file = m_dir + QStringLiteral("long.txt");
    writeFile(file, bytes);
    window.setFileChooser([&file](QWidget*) { return file; });

    // A timer due at once fires while the import is under way, not after it.
    qint64 storedWhenFired = -1;
    bool gridHeld = false;
    QTimer::singleShot(0, &window, [&] {
        storedWhenFired = storedCount();
        // While rows are being stored, the grid and its navigator are both disabled.
        gridHeld = !window.wwDBGrid1->isEnabled() && !window.DBNavigator1->isEnabled();
    });
    window.FileUploadBtn->trigger();
    // More than the original 1 row shows storing had begun; fewer than 1501 shows it had not
    // finished when the timer ran.
    EXPECT_GT(storedWhenFired, 1);
    EXPECT_LT(storedWhenFired, kLines + 1);
    EXPECT_TRUE(gridHeld);
    EXPECT_TRUE(window.wwDBGrid1->isEnabled());
    // The grid ends enabled, with the original row plus 1500 imported: 1501.
    EXPECT_EQ(window.wwDataSource1->rowCount(), kLines + 1);
}

// The navigator shows the table's state after an import (the table's signals wait while rows
// are stored): here the last row, the last one imported.
TEST_F(EditorWindowTest, ImportIntoAnEmptyTableLeavesTheNavigatorOnTheLastImportedRow)
{
    // The table is emptied through a separate connection before the window opens. With no rows,
    // only Insert and Refresh are enabled.
    fixtures::Peer(m_mstPath).exec("DELETE FROM data");
    TVyMsLEdForm& window = openWindow();
    window.show();
    EXPECT_EQ(enabledButtons(), (QStringList{"Insert", "Refresh"}));
    const QString file = m_dir + QStringLiteral("calls.txt");
    writeFile(file, "12,1,05mar2018,08:30\r\n13,2,05mar2018,17:00\r\n14,3,06mar2018,09:15\r\n");
    window.setFileChooser([&file](QWidget*) { return file; });
    ui::Script boxes;
    window.FileUploadBtn->trigger();
    EXPECT_TRUE(boxes.texts().isEmpty());
    ASSERT_EQ(window.wwDataSource1->rowCount(), 3);
    // The current row is the last one imported, EmpId 14 at row 2. With the last row current, Next
    // and Last are disabled; with no edit in hand, Post and Cancel are too.
    EXPECT_EQ(window.VynMstL->fieldByName("EmpId").asInteger(), 14);
    EXPECT_EQ(window.wwDBGrid1->currentIndex().row(), 2);
    EXPECT_EQ(enabledButtons(), (QStringList{"First", "Prior", "Insert", "Delete", "Edit", "Refresh"}));

    // From the middle row every move is possible. From the first row, First and Prior are
    // disabled.
    window.DBNavigator1->click(editor::Navigator::Prior);
    EXPECT_EQ(window.wwDBGrid1->currentIndex().row(), 1);
    EXPECT_EQ(enabledButtons(), (QStringList{"First", "Prior", "Next", "Last", "Insert", "Delete", "Edit", "Refresh"}));
    window.DBNavigator1->click(editor::Navigator::First);
    EXPECT_EQ(window.wwDBGrid1->currentIndex().row(), 0);
    EXPECT_EQ(enabledButtons(), (QStringList{"Next", "Last", "Insert", "Delete", "Edit", "Refresh"}));
}

// Insert holds an empty row in the grid that only Post stores; Cancel leaves the table as it
// was. While the row is in hand only Post and Cancel can be pressed.
TEST_F(EditorWindowTest, InsertIsStoredOnlyByPostAndCancelLeavesTheTableAsItWas)
{
    TVyMsLEdForm& window = openWindow();
    window.show();
    // The first showing's work (opening the tables) is done before the navigator is used.
    QCoreApplication::processEvents();
    editor::Grid& grid = *window.wwDBGrid1;
    tb::TableModel& model = *window.wwDataSource1;
    const int empColumn = columnOf(model, "EmpId");
    ASSERT_GE(empColumn, 0);
    // The grid starts on row 0's EmpId cell, a known position before Insert.
    grid.setCurrentIndex(model.index(0, empColumn));

    window.DBNavigator1->click(editor::Navigator::Insert);
    // Insert adds a second row to the model only; storedCount further on still reads 1.
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(grid.currentIndex().row(), 1);
    EXPECT_TRUE(grid.editing());
    EXPECT_EQ(enabledButtons(), (QStringList{"Post", "Cancel"}));
    // The key is the table's to assign when the row is posted.
    EXPECT_EQ(model.data(model.index(1, columnOf(model, "VynId"))).toString(), "");
    // The new row's VynId is blank and not editable, since the table assigns it on Post.
    EXPECT_FALSE(model.flags(model.index(1, columnOf(model, "VynId"))) & Qt::ItemIsEditable);
    ASSERT_NE(cellEditor(grid), nullptr);
    cellEditor(grid)->setText("14");
    // A click on another row keeps the grid on the row in hand.
    grid.setCurrentIndex(model.index(0, empColumn));
    QCoreApplication::processEvents();
    EXPECT_EQ(grid.currentIndex().row(), 1);
    // Cancel drops the held row: one stored row, one model row, Browse state, and the current row
    // back on EmpId 13.
    window.DBNavigator1->click(editor::Navigator::Cancel);
    EXPECT_EQ(storedCount(), 1);
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_FALSE(grid.editing());
    EXPECT_EQ(window.VynMstL->state(), tb::Table::State::Browse);
    EXPECT_EQ(window.VynMstL->fieldByName("EmpId").asInteger(), 13);
    EXPECT_EQ(enabledButtons(), (QStringList{"Next", "Last", "Insert", "Delete", "Edit", "Refresh"}));

    window.DBNavigator1->click(editor::Navigator::Insert);
    ASSERT_NE(cellEditor(grid), nullptr);
    cellEditor(grid)->setText("14");
    // Text typed in the editor is not stored before Post.
    EXPECT_EQ(storedCount(), 1);
    window.DBNavigator1->click(editor::Navigator::Post);
    EXPECT_EQ(storedCount(), 2);
    // The row with the highest VynId is the one just posted, and its EmpId is the 14 typed in.
    EXPECT_EQ(fixtures::Peer(m_mstPath).scalar("SELECT EmpId FROM data ORDER BY VynId DESC LIMIT 1").toInt(), 14);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(window.VynMstL->fieldByName("EmpId").asInteger(), 14);
    EXPECT_EQ(enabledButtons(), (QStringList{"First", "Prior", "Next", "Last", "Insert", "Delete", "Edit", "Refresh"}));
}

// Deleting the last row leaves nothing to move to, edit or delete.
TEST_F(EditorWindowTest, DeletingTheOnlyRowLeavesOnlyInsertAndRefresh)
{
    TVyMsLEdForm& window = openWindow();
    ui::Script boxes;
    // The queued Yes answers the confirmation box that Delete raises.
    boxes.answer(ui::Yes);
    window.DBNavigator1->click(editor::Navigator::Delete);
    EXPECT_EQ(storedCount(), 0);
    EXPECT_EQ(window.wwDataSource1->rowCount(), 0);
    EXPECT_EQ(enabledButtons(), (QStringList{"Insert", "Refresh"}));
}

// A file that is not text is refused once, by name, before any line is read.
TEST_F(EditorWindowTest, FileThatIsNotTextIsRefusedOnceAndNothingIsImported)
{
    TVyMsLEdForm& window = openWindow();
    const QString file = m_dir + QStringLiteral("calls.txt");
    QByteArray utf16;
    // Thirty copies of a valid line with a zero after every byte: little-endian UTF-16 with no
    // byte-order mark.
    for (int i = 0; i < 30; ++i)
        for (const char c : QByteArray("12,1,05mar2018,08:30\r\n")) {
            utf16 += c;
            utf16 += '\0';
        }
    writeFile(file, utf16);
    window.setFileChooser([&file](QWidget*) { return file; });
    ui::Script boxes;
    window.FileUploadBtn->trigger();
    ASSERT_EQ(boxes.texts().size(), 1);
    // The file is refused before any line is read, in a single box that names it, so no row is
    // stored and Exit stays enabled.
    EXPECT_EQ(boxes.texts().first(), "(TzCsvFile) Error  :\rFile : " + file
                                         + " is not a text file (it looks like UTF-16 text without a byte-order mark)"
                                           " .. Cannot open for input");
    EXPECT_EQ(storedCount(), 1);
    EXPECT_TRUE(window.ExitBtn->isEnabled());
}

// UTF-32 (a line per box "Invalid Emp Id:1\u25a10\u25a11" once) is refused as a whole, once.
TEST_F(EditorWindowTest, Utf32FileIsRefusedOnceNamingItsEncoding)
{
    openWindow();
    // FF FE 00 00 is the UTF-32 little-endian byte-order mark. Each following character is one
    // byte and three zero bytes.
    QByteArray bytes("\xFF\xFE\0\0", 4);
    for (const char c : QByteArray("101,1,05mar2018,08:30\r\n102,1,05mar2018,08:35\r\n")) {
        bytes += c;
        bytes += QByteArray(3, '\0');
    }
    const QList<ui::Request> boxes = importThroughTheButton(bytes);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first().text, "(TzCsvFile) Error  :\rFile : " + importFile()
                                      + " is not a text file (it is UTF-32 text, an encoding this reader does not "
                                        "read) .. Cannot open for input");
    // Refusing the whole file uses the Error icon, where refused lines use Warning, and the status
    // says nothing was imported.
    EXPECT_EQ(boxes.first().icon, ui::Icon::Error);
    EXPECT_EQ(statusText(), "Nothing imported from " + importFile());
    EXPECT_EQ(storedCount(), 1);
}

// A file a spreadsheet saved with semicolons: one sentence, no line-by-line box.
TEST_F(EditorWindowTest, SemicolonFileIsToldInOneSentence)
{
    openWindow();
    // Six lines that would be valid with commas. They are reported as one sentence that names the
    // semicolon, not as six line entries.
    const QList<ui::Request> boxes = importThroughTheButton("12;1;05mar2018;08:30\r\n13;2;05mar2018;17:00\r\n"
                                                            "14;3;06mar2018;09:15\r\n12;2;06mar2018;17:30\r\n"
                                                            "13;1;07mar2018;08:00\r\n14;4;07mar2018;16:45\r\n");
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first().text,
              "No call-in was imported: no line of " + importFile()
                  + " has 4 values separated by commas; its values are separated by semicolons (;).");
    EXPECT_EQ(boxes.first().icon, ui::Icon::Warning);
    // The status still counts the six lines read, none of them imported.
    EXPECT_EQ(statusText(), "Imported 0 of 6 call-ins from " + importFile());
    EXPECT_EQ(storedCount(), 1);
}

// 10,000 lines with a bad date: the import runs through without a box, then one box lists the
// first ten and holds the first thousand in its details.
TEST_F(EditorWindowTest, TenThousandBadLinesGiveOneBoxWithTheListInItsDetails)
{
    openWindow();
    constexpr int kLines = 10000;
    QByteArray bytes;
    for (int i = 0; i < kLines; ++i)
        bytes += "12,1,31feb2018,08:30\r\n";
    const QList<ui::Request> boxes = importThroughTheButton(bytes);
    ASSERT_EQ(boxes.size(), 1);
    const QStringList text = boxes.first().text.split('\n');
    // Twelve text lines: the header, ten listed lines and a trailer for the other 10000 - 10 =
    // 9990.
    ASSERT_EQ(text.size(), 12);
    EXPECT_EQ(text.first(), "10000 of the 10000 lines read from " + importFile() + " were not imported:");
    // Index 10 is the tenth listed line, because index 0 is the header.
    EXPECT_EQ(text.at(10), "Line 10: Invalid Date and /or time :31feb2018 08:30");
    EXPECT_EQ(text.last(), "... and 9990 more");
    const QStringList details = boxes.first().details.split('\n');
    // The details hold 1001 lines: the first 1000 refused lines plus a trailer for the remaining
    // 10000 - 1000 = 9000.
    ASSERT_EQ(details.size(), 1001);
    EXPECT_EQ(details.at(999), "Line 1000: Invalid Date and /or time :31feb2018 08:30");
    EXPECT_EQ(details.last(), "... and 9000 more lines not imported, not listed");
    EXPECT_EQ(statusText(), "Imported 0 of 10000 call-ins from " + importFile());
    EXPECT_EQ(storedCount(), 1);
}

// A first value of a megabyte: the real box shows it shortened, and stays within the screen.
TEST_F(EditorWindowTest, BoxOfALongValueStaysNarrowerThanTheScreen)
{
    openWindow();
    // The first value is 1048576 digits long, followed by a valid rest of line.
    writeFile(importFile(), QByteArray(1024 * 1024, '1') + ",1,05mar2018,08:30\r\n");
    m_window->setFileChooser([this](QWidget*) { return importFile(); });
    // Boxes are normally not shown when headless. Here a real box is shown so its width can be
    // measured, and the setting is switched back after the import.
    ui::setShowBoxesWhenHeadless(true);
    QString shown;
    int boxWidth = -1;
    // The box comes once the file is read (the import handles events meanwhile too).
    QTimer watch;
    // The box blocks inside trigger(), so a 10 ms poll finds it as the active modal widget, reads
    // its text and width, and clicks Ok to let trigger() return.
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        watch.stop();
        shown = box->text();
        boxWidth = box->frameGeometry().width();
        box->button(QMessageBox::Ok)->click();
    });
    watch.start();
    m_window->FileUploadBtn->trigger();
    ui::setShowBoxesWhenHeadless(false);
    EXPECT_EQ(shown, "1 of the 1 line read from " + importFile() + " was not imported:\nLine 1: Invalid Emp Id:"
                         + QString(40, '1') + "...(1048576 characters)");
    const int screenWidth = m_window->screen()->availableGeometry().width();
    EXPECT_GT(boxWidth, 0);
    // A box sized to its text grows to at most the screen's width, which a long word fills.
    EXPECT_LE(boxWidth, screenWidth * 3 / 4) << "screen " << screenWidth;
}

// Without its tables the import says so at once, in one sentence with the reason they could
// not be opened, and asks for no file.
TEST_F(EditorWindowTest, ImportWithoutTheTablesSaysWhyInOneSentence)
{
    // Opening fails without the employee file. openBoxes takes that box, so boxes sees only the
    // import's.
    ASSERT_TRUE(QFile::remove(m_dir + QStringLiteral("VynEmpL.dat")));
    ui::Script openBoxes;
    TVyMsLEdForm& window = openWindow();
    bool asked = false;
    // The chooser records whether it is called; without open tables it must not be.
    window.setFileChooser([&](QWidget*) {
        asked = true;
        return importFile();
    });
    writeFile(importFile(), "12,1,05mar2018,08:30\r\n");
    ui::Script boxes;
    window.FileUploadBtn->trigger();
    EXPECT_FALSE(asked);
    ASSERT_EQ(boxes.texts().size(), 1);
    // The sentence quotes the open error together with the table's name and file path.
    EXPECT_EQ(boxes.texts().first(), "Call-ins cannot be imported, as the local tables could not be opened: Table "
                                     "error 12: File not found (LocalEmployeeMaster, "
                                         + m_dir + "VynEmpL.dat)");
    EXPECT_EQ(boxes.requests().first().icon, ui::Icon::Error);
    EXPECT_EQ(statusText(), "Nothing imported: the local tables are not open");
    EXPECT_EQ(storedCount(), 1);
}

// The local data folder read-only (as an administrator found it), each import one sentence with
// the table layer's reason: tables in WAL mode (as the programs leave them) cannot be opened
// there; tables never opened yet open, but the first row cannot be written. Root writes any
// folder, so these run for other users only.
struct ReadOnlyCase {
    // Used by caseName as the test's name.
    const char* name;
    bool openedBefore; // the tables were opened (and so put in WAL mode) before the folder was made read-only
    // The number of boxes expected while the window opens.
    int openBoxes;
    const char* text;
};

class ReadOnlyLocalFolder : public EditorWindowTest, public ::testing::WithParamInterface<ReadOnlyCase> {};

TEST_P(ReadOnlyLocalFolder, ImportSaysWhyInOneSentence)
{
    // Root can write a folder without write permission, so the case is skipped when run as root.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes a read-only folder";
    // A window opened and destroyed once leaves the tables in WAL mode before the folder is made
    // read-only.
    if (GetParam().openedBefore) {
        openWindow();
        m_window.reset();
    }
    // From here on, the owner may only read and enter the folder.
    ASSERT_TRUE(QFile::setPermissions(m_dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    ui::Script openBoxes;
    TVyMsLEdForm& window = openWindow();
    // The import file is written in another temporary folder, since the data folder can no longer
    // be written.
    const QString file = testing_support::makeTempDir() + QStringLiteral("/calls.txt");
    writeFile(file, "12,1,05mar2018,08:30\r\n13,1,05mar2018,08:30\r\n14,1,05mar2018,08:30\r\n");
    window.setFileChooser([&](QWidget*) { return file; });
    ui::Script boxes;
    window.FileUploadBtn->trigger();
    // Write permission comes back before any assertion, so a failing ASSERT, which returns early,
    // still leaves the folder writable.
    QFile::setPermissions(m_dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(openBoxes.texts().size(), GetParam().openBoxes);
    ASSERT_EQ(boxes.texts().size(), 1);
    // The file path is replaced first and the data folder second, so both become the placeholders
    // of the expected text.
    EXPECT_EQ(QString(boxes.texts().first()).replace(file, "<file>").replace(m_dir, "<dir>/"), GetParam().text);
    EXPECT_EQ(storedCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Import, ReadOnlyLocalFolder,
    ::testing::Values(
        ReadOnlyCase{"TablesInWalMode", true, 1,
                     "Call-ins cannot be imported, as the local tables could not be opened: Table error 46: Folder not "
                     "writable: a table file in WAL mode needs its -shm and -wal files beside it (LocalVYNMaster, "
                     "<dir>/VynMstL.dat)"},
        ReadOnlyCase{"TablesNotOpenedYet", false, 0,
                     "Imported 0 of the 1 line read from <file>.\n\n"
                     "The import stopped at line 1, as the local call-in table could not be written: Table error 46: "
                     "attempt to write a readonly database (LocalVYNMaster, <dir>/VynMstL.dat)"}),
    testing_support::caseName);

TEST_F(EditorWindowTest, NavigatorEditPostAndCancelWorkOnTheCurrentCell)
{
    TVyMsLEdForm& window = openWindow();
    window.show();
    editor::Grid& grid = *window.wwDBGrid1;
    tb::TableModel& model = *window.wwDataSource1;
    int column = -1;
    for (int c = 0; c < model.columnCount(); ++c)
        if (model.fieldAt(c)->fieldName() == "Comments")
            column = c;
    ASSERT_GE(column, 0);
    // The current cell is row 0's Comments, and the grid has focus, so Edit opens the editor on
    // that cell.
    grid.setCurrentIndex(model.index(0, column));
    grid.setFocus();

    window.DBNavigator1->click(editor::Navigator::Edit);
    ASSERT_TRUE(grid.editing());
    // Finds the visible inline editor, as the fixture's cellEditor does.
    const auto cellEditor = [&grid]() -> QLineEdit* {
        for (QLineEdit* e : grid.viewport()->findChildren<QLineEdit*>())
            if (e->isVisible())
                return e;
        return nullptr;
    };
    QLineEdit* editor = cellEditor();
    ASSERT_NE(editor, nullptr);
    editor->setText("dropped");
    // Cancel discards "dropped", so the stored Comments stays empty.
    window.DBNavigator1->click(editor::Navigator::Cancel);
    EXPECT_FALSE(grid.editing());
    EXPECT_EQ(fixtures::Peer(m_mstPath).scalar("SELECT Comments FROM data").toString(), "");

    window.DBNavigator1->click(editor::Navigator::Edit);
    editor = cellEditor();
    ASSERT_NE(editor, nullptr);
    editor->setText("late by phone");
    // Post stores the typed text and ends the edit.
    window.DBNavigator1->click(editor::Navigator::Post);
    EXPECT_FALSE(grid.editing());
    EXPECT_EQ(fixtures::Peer(m_mstPath).scalar("SELECT Comments FROM data").toString(), "late by phone");
}

TEST_F(EditorWindowTest, EditOfARowAnotherProgramDeletedIsReportedAndStoresNothing)
{
    TVyMsLEdForm& window = openWindow();
    tb::TableModel& model = *window.wwDataSource1;
    ASSERT_EQ(model.rowCount(), 1);
    int column = -1;
    for (int c = 0; c < model.columnCount(); ++c)
        if (model.fieldAt(c)->fieldName() == "Comments")
            column = c;
    ASSERT_GE(column, 0);
    // The call-in engine has taken the row meanwhile.
    fixtures::Peer(m_mstPath).exec("DELETE FROM data");
    ui::Script boxes;
    // setData returns false and one box reports the row as gone. The deleted row is not written
    // back, and the table returns to Browse.
    EXPECT_FALSE(model.setData(model.index(0, column), "too late"));
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_EQ(boxes.texts().first(), "Exception Error: The row is no longer there");
    EXPECT_EQ(storedCount(), 0);
    EXPECT_EQ(window.VynMstL->state(), tb::Table::State::Browse);
}

TEST_F(EditorWindowTest, NavigatorMovesInsertsEditsAndDeletes)
{
    // Rows 14 and 15 are added after the fixture's 13, giving three rows.
    fixtures::addRows(m_mstPath, *database::findTableDef(QStringLiteral("LocalVYNMaster")),
                      {{{"EmpId", 14}}, {{"EmpId", 15}}});
    TVyMsLEdForm& window = openWindow();
    tb::Table& table = *window.VynMstL;
    editor::Navigator& nav = *window.DBNavigator1;
    // Last goes to row 2 (EmpId 15), Prior to 14, and First back to 13.
    nav.click(editor::Navigator::Last);
    EXPECT_EQ(table.fieldByName("EmpId").asInteger(), 15);
    EXPECT_EQ(window.wwDBGrid1->currentIndex().row(), 2);
    nav.click(editor::Navigator::Prior);
    EXPECT_EQ(table.fieldByName("EmpId").asInteger(), 14);
    nav.click(editor::Navigator::First);
    EXPECT_EQ(table.fieldByName("EmpId").asInteger(), 13);

    // A cell edited in the grid is stored.
    tb::TableModel& model = *window.wwDataSource1;
    int empColumn = -1;
    for (int c = 0; c < model.columnCount(); ++c)
        if (model.fieldAt(c)->fieldName() == "EmpId")
            empColumn = c;
    ASSERT_GE(empColumn, 0);
    // A cell set through the model is stored at once, with no Post.
    EXPECT_TRUE(model.setData(model.index(0, empColumn), 12));
    EXPECT_EQ(fixtures::Peer(m_mstPath).scalar("SELECT EmpId FROM data ORDER BY VynId LIMIT 1").toInt(), 12);

    // Insert holds a blank row until Post stores it; nothing processes a row without state.
    nav.click(editor::Navigator::Insert);
    EXPECT_EQ(storedCount(), 3);
    EXPECT_EQ(model.rowCount(), 4);
    nav.click(editor::Navigator::Post);
    EXPECT_EQ(storedCount(), 4);
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(fixtures::Peer(m_mstPath).scalar("SELECT ActivityState FROM data ORDER BY VynId DESC LIMIT 1").toString(),
              "");

    // Delete asks first: No keeps the row, Yes deletes it.
    ui::Script boxes;
    // The answers are used in order: the first Delete gets No, the second Yes.
    boxes.answer(ui::No);
    boxes.answer(ui::Yes);
    nav.click(editor::Navigator::Delete);
    EXPECT_EQ(storedCount(), 4);
    nav.click(editor::Navigator::Delete);
    EXPECT_EQ(storedCount(), 3);
    // Each Delete asked the same question, once.
    EXPECT_EQ(boxes.texts(), (QStringList{"Delete record?", "Delete record?"}));
    EXPECT_EQ(model.rowCount(), 3);
}

} // namespace
