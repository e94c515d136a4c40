// The log-file viewer: opening, headings, the print button, printing to PDF, selection lines
// and the font.
#include "logging/view_log_form.h"

#include "logging/text_file_view.h"

#include "common/waits.h"
#include "platform/ui/ui.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QFontDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include <cstdio>

namespace {

// Counts page objects in the PDF. The negative lookahead skips "/Type /Pages" (the page tree
// node), so each page counts once. Latin-1 maps every byte to one character, so binary bytes
// cannot break the match.
int pdfPageCount(const QString& path)
{
    const QByteArray pdf = testing_support::readFile(path);
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?!s)"));
    return int(QString::fromLatin1(pdf).count(page));
}

// Builds lines from `pattern` with the line index in place of %1, each ended by CRLF, in a file
// under makeTempDir().
QString writeLog(const QString& name, int lineCount, const QString& pattern = QStringLiteral("line %1 of the log"))
{
    QByteArray content;
    for (int i = 0; i < lineCount; ++i)
        content += pattern.arg(i).toUtf8() + "\r\n";
    const QString path = testing_support::makeTempDir() + QLatin1Char('/') + name;
    testing_support::writeFile(path, content);
    return path;
}

// Every line the form's view holds.
QStringList linesOf(const TZViewLogForm& form)
{
    QStringList lines;
    for (qsizetype i = 0; i < form.Viewer1->lineCount(); ++i)
        lines << form.Viewer1->lineText(i);
    return lines;
}

using Position = logging::TextFileView::Position;

// PDF output to a file lets the tests count printed pages without a real printer or dialog.
void pdfPrinter(QPrinter& printer, const QString& path)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
}

class ViewerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Empty choosers are put back so one test's chooser does not reach the next test.
        logging::setPrinterChooser({});
        logging::setFontChooser({});
    }

    // A form showing `path`, as the window shows it on its first activation.
    std::unique_ptr<TZViewLogForm> openForm(const QString& path, const QString& heading = QStringLiteral("Normal Log"))
    {
        auto form = std::make_unique<TZViewLogForm>();
        form->ViewerFileName = path;
        form->ViewerHdg1 = heading;
        form->show();
        return form;
    }

    static void waitLoaded(TZViewLogForm& form)
    {
        // An ASSERT inside a helper only returns from the helper; the calling test goes on after a
        // timeout.
        ASSERT_TRUE(waits::pumpUntil([&] { return !form.isLoading(); }, 60000));
    }

    QString pdfPath() const { return testing_support::makeTempDir() + QStringLiteral("/out.pdf"); }
};

TEST_F(ViewerTest, MissingFileIsReportedAndNoWindowOpens)
{
    // Collects the messages shown to the user so they can be compared.
    ui::Script script;
    const QString path = testing_support::makeTempDir() + QStringLiteral("/CwHn_Normal.Log");
    // Execute returns true when the file does not exist; after a normal close it returns false.
    EXPECT_TRUE(ZViewFil_Execute(path, QStringLiteral("Normal Log")));
    EXPECT_EQ(script.texts(), QStringList{QStringLiteral("file to view: ") + path + QStringLiteral(" does not exist")});
    // No viewer window may be left among the top-level widgets.
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<TZViewLogForm*>(widget), nullptr);
}

TEST_F(ViewerTest, ExecuteShowsTheFileModallyWithItsHeadings)
{
    const QString path = writeLog(QStringLiteral("CwHn_Error.Log"), 3);
    QString title, heading1, heading2, firstLine;
    bool printEnabled = false, maximised = false;
    // A zero timer fires only once Execute's modal loop processes events, so the form is up when
    // it is read and then closed with its Close button.
    QTimer::singleShot(0, [&] {
        auto* form = qobject_cast<TZViewLogForm*>(QApplication::activeModalWidget());
        if (!form)
            return;
        title = form->windowTitle();
        heading1 = form->Hdg1->text();
        heading2 = form->Hdg2->text();
        firstLine = form->Viewer1->lineText(0);
        printEnabled = form->PrintBtn->isEnabled();
        maximised = form->windowState().testFlag(Qt::WindowMaximized);
        form->CloseBtn->click();
    });
    // Should the form not be found, this closes whatever is modal so the test cannot hang.
    QTimer guard;
    // Every 2000 ms the guard closes whatever is modal.
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    guard.start(2000);

    EXPECT_FALSE(ZViewFil_Execute(path, QStringLiteral("Error Log")));
    EXPECT_EQ(title, QStringLiteral("File Viewer"));
    EXPECT_EQ(heading1, QStringLiteral("Error Log"));
    EXPECT_EQ(heading2, QStringLiteral("File : ") + path);
    EXPECT_EQ(firstLine, QStringLiteral("line 0 of the log"));
    EXPECT_TRUE(printEnabled);
    EXPECT_TRUE(maximised);
}

// Runs `inspect` on the modal window once it is up, then closes it; a guard closes whatever is
// modal should `inspect` not manage to.
template <typename Dialog> void whenModal(const std::function<void(Dialog&)>& inspect)
{
    // `inspect` is captured by value because the timer fires after whenModal has returned. The
    // modal is closed even when it is not a `Dialog`.
    QTimer::singleShot(0, [inspect] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<Dialog*>(modal))
            inspect(*dialog);
        if (modal)
            modal->close();
    });
}

TEST_F(ViewerTest, EachCallShowsItsFileFromTheStartUnderItsHeadings)
{
    struct Case {
        QString heading;
        QString path;
        QString firstLine;
    };
    const Case cases[] = {{QStringLiteral("Normal Log"), writeLog(QStringLiteral("CwHn_Normal.Log"), 300),
                           QStringLiteral("line 0 of the log")},
                          {QStringLiteral("Error Log"),
                           writeLog(QStringLiteral("CwHn_Error.Log"), 300, QStringLiteral("error %1")),
                           QStringLiteral("error 0")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heading.toStdString());
        QString heading1, heading2, firstLine;
        int position = -1, scrolled = -1;
        whenModal<TZViewLogForm>([&](TZViewLogForm& form) {
            heading1 = form.Hdg1->text();
            heading2 = form.Hdg2->text();
            firstLine = form.Viewer1->lineText(0);
            // Line and column are never negative, so a sum of 0 means both are 0.
            position = int(form.Viewer1->cursorPosition().line + form.Viewer1->cursorPosition().column);
            scrolled = form.Viewer1->verticalScrollBar()->value();
            // Left at the end: the next call must not start there.
            form.Viewer1->setCursorPosition({form.Viewer1->lineCount() - 1, 99});
        });
        // The cursor left at the end by the previous round must not carry over: each call starts
        // at the top.
        EXPECT_FALSE(ZViewFil_Execute(c.path, c.heading));
        EXPECT_EQ(heading1, c.heading);
        EXPECT_EQ(heading2, QStringLiteral("File : ") + c.path);
        EXPECT_EQ(firstLine, c.firstLine);
        EXPECT_EQ(position, 0);
        EXPECT_EQ(scrolled, 0);
    }
}

TEST_F(ViewerTest, StandardDialogsOfferFixedPitchFontsAndNoPageRange)
{
    auto form = openForm(writeLog(QStringLiteral("a.Log"), 20));
    waitLoaded(*form);

    bool fontDialogSeen = false, monospacedOnly = false;
    const QFont before = form->viewerFont();
    whenModal<QFontDialog>([&](QFontDialog& dialog) {
        fontDialogSeen = true;
        monospacedOnly = dialog.testOption(QFontDialog::MonospacedFonts);
    });
    // The helper closes the dialog, which counts as a cancel, so the font must stay as it was.
    form->FontBtn->click();
    EXPECT_TRUE(fontDialogSeen);
    EXPECT_TRUE(monospacedOnly);
    EXPECT_EQ(form->viewerFont(), before); // cancelled: the font stays

    struct Case {
        bool selection;
    };
    for (const Case& c : {Case{false}, Case{true}}) {
        SCOPED_TRACE(c.selection);
        if (c.selection) {
            form->Viewer1->setSelection(Position{2, 0}, Position{2, form->Viewer1->lineText(2).size()});
        }
        // The flags start at the wrong answers, so a dialog that never showed fails the checks.
        bool printDialogSeen = false, selectionOffered = !c.selection, pageRange = true;
        whenModal<QPrintDialog>([&](QPrintDialog& dialog) {
            printDialogSeen = true;
            selectionOffered = dialog.testOption(QAbstractPrintDialog::PrintSelection);
            pageRange = dialog.testOption(QAbstractPrintDialog::PrintPageRange);
        });
        form->PrintBtn->click();
        EXPECT_TRUE(printDialogSeen);
        EXPECT_EQ(selectionOffered, c.selection);
        EXPECT_FALSE(pageRange);
    }
}

TEST_F(ViewerTest, PrintButtonNeedsAtLeastOneLine)
{
    struct Case {
        QByteArray content;
        bool enabled;
    };
    // An empty file has no line. A lone CRLF is one empty line, and text without a line end is
    // still one line.
    for (const Case& c : {Case{"", false}, Case{"\r\n", true}, Case{"one line", true}}) {
        SCOPED_TRACE(c.content.toStdString());
        const QString path = testing_support::makeTempDir() + QStringLiteral("/a.Log");
        testing_support::writeFile(path, c.content);
        auto form = openForm(path);
        EXPECT_EQ(form->PrintBtn->isEnabled(), c.enabled);
        // Print stays the default button whether or not it is enabled.
        EXPECT_TRUE(form->PrintBtn->isDefault());
    }
}

// A view with nothing in it says why: the file holds no text, or it could not be read.
TEST_F(ViewerTest, AnEmptyViewSaysWhy)
{
    const QString folder = testing_support::makeTempDir();
    testing_support::writeFile(folder + QStringLiteral("/empty.Log"), {});
    struct Case {
        const char* name;
        QString path;
        QString placeholderStart;
    };
    // A folder passed as the path is read and refused, and the placeholder begins with the failure
    // text.
    const Case cases[] = {
        {"an empty file", folder + QStringLiteral("/empty.Log"), QStringLiteral("The file holds no text.")},
        {"a folder in place of the file", folder, QStringLiteral("The file could not be read: ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto form = openForm(c.path);
        EXPECT_EQ(form->Viewer1->lineCount(), 0);
        EXPECT_TRUE(form->Viewer1->placeholderText().startsWith(c.placeholderStart))
            << form->Viewer1->placeholderText().toStdString();
        EXPECT_FALSE(form->PrintBtn->isEnabled());
    }
}

// The view keeps the file it opened: a file put in its place (saved whole and renamed, as editors
// and the suite's writers save) shows only when the window is opened again.
TEST_F(ViewerTest, SecondActivationDoesNotReadTheFileAgain)
{
    const QString path = writeLog(QStringLiteral("a.Log"), 2);
    auto form = openForm(path);
    const QString replacement = path + QStringLiteral(".new");
    testing_support::writeFile(replacement, "changed\r\n");
    // rename puts the new file in place in one step, while the view still holds the old one.
    ASSERT_EQ(::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(path).constData()), 0);
    // A second activation does not read the file again, so the old lines stay.
    form->FormActivate();
    EXPECT_EQ(linesOf(*form), QStringList({QStringLiteral("line 0 of the log"), QStringLiteral("line 1 of the log")}));
    form->close();
    // Closing clears initialised, so the next show reads the file again.
    EXPECT_FALSE(form->initialised);
    form->show();
    EXPECT_EQ(linesOf(*form), QStringList{QStringLiteral("changed")});
}

TEST_F(ViewerTest, SelectionLines)
{
    QStringList lines;
    for (int i = 0; i < 15; ++i)
        lines << QStringLiteral("%1 abcdefghijklmnopqrstuvwxyz").arg(i, 2, 10, QLatin1Char('0'));
    struct Case {
        const char* name;
        int startLine, startCol, endLine, endCol;
        QStringList expected;
    };
    const Case cases[] = {
        {"three lines",
         10,
         5,
         12,
         20,
         {QStringLiteral("     cdefghijklmnopqrstuvwxyz"), lines[11], QStringLiteral("12 abcdefghijklmnopq")}},
        {"within one line", 3, 4, 3, 8, {QStringLiteral("    bcde")}},
        {"end at column 0", 0, 0, 1, 0, {lines[0], QString()}},
        {"columns beyond the line", 14, 99, 14, 120, {QString(lines[14].size(), QLatin1Char(' '))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(logging::selectionPrintLines(lines, c.startLine, c.startCol, c.endLine, c.endCol), c.expected);
    }
}

TEST_F(ViewerTest, PrintableLinesExpandTabsAndFitThePrintLine)
{
    // Tabs advance to the next multiple of 8: "a" plus 7 spaces reaches column 8, and "abcdefgh"
    // plus 8 spaces reaches column 16.
    EXPECT_EQ(logging::printableLine(QStringLiteral("a\tb")), QStringLiteral("a       b"));
    EXPECT_EQ(logging::printableLine(QStringLiteral("abcdefgh\tc")), QStringLiteral("abcdefgh        c"));
    // Printed lines are cut at 1023 characters. A tab after 1020 characters would reach 1024, so
    // it is cut too.
    EXPECT_EQ(logging::printableLine(QString(5000, QLatin1Char('x'))).size(), 1023);
    EXPECT_EQ(logging::printableLine(QString(1020, QLatin1Char('x')) + QLatin1Char('\t')).size(), 1023);
}

TEST_F(ViewerTest, PrintsTheWholeFileToPdf)
{
    struct Case {
        int lines;
        bool severalPages;
    };
    for (const Case& c : {Case{3, false}, Case{400, true}}) {
        SCOPED_TRACE(c.lines);
        auto form = openForm(writeLog(QStringLiteral("a.Log"), c.lines));
        QPrinter printer;
        const QString out = pdfPath();
        pdfPrinter(printer, out);
        // printTo returns the page count, which must equal the pages actually in the PDF.
        const int pages = form->printTo(printer, TZViewLogForm::PrintRange::AllPages);
        EXPECT_GT(QFileInfo(out).size(), 0);
        EXPECT_EQ(pdfPageCount(out), pages);
        if (c.severalPages)
            EXPECT_GT(pages, 1);
        else
            EXPECT_EQ(pages, 1);
    }
}

TEST_F(ViewerTest, PrintButtonOffersAndPrintsTheSelection)
{
    auto form = openForm(writeLog(QStringLiteral("a.Log"), 400));
    waitLoaded(*form);
    const QString out = pdfPath();
    bool offered = true;
    bool chooseSelection = false;
    // The chooser stands in for the print dialog. Its result says whether to print, and
    // selectionOffered is true only when the view has a selection.
    logging::setPrinterChooser([&](QPrinter& printer, bool selectionOffered, QWidget*) {
        offered = selectionOffered;
        pdfPrinter(printer, out);
        if (chooseSelection)
            printer.setPrintRange(QPrinter::Selection);
        return true;
    });

    form->PrintBtn->click();
    EXPECT_FALSE(offered);
    const int allPages = pdfPageCount(out);
    EXPECT_GT(allPages, 1);

    form->Viewer1->setSelection(Position{10, 5}, Position{12, 7});
    const TZViewLogForm::Selection selection = form->viewerSelection();
    EXPECT_TRUE(selection.present);
    EXPECT_EQ(selection.startLine, 10);
    EXPECT_EQ(selection.startCol, 5);
    EXPECT_EQ(selection.endLine, 12);
    EXPECT_EQ(selection.endCol, 7);

    // Offered but not chosen, so the whole file prints again.
    form->PrintBtn->click(); // offered, but the whole file chosen
    EXPECT_TRUE(offered);
    EXPECT_EQ(pdfPageCount(out), allPages);

    chooseSelection = true;
    form->PrintBtn->click();
    // Three lines of selection fit on one page.
    EXPECT_EQ(pdfPageCount(out), 1);

    // Cancelled: nothing printed.
    QFile::remove(out);
    // A chooser that returns false is a cancel. The PDF was removed first, so its absence proves
    // nothing was printed.
    logging::setPrinterChooser([](QPrinter&, bool, QWidget*) { return false; });
    form->PrintBtn->click();
    EXPECT_FALSE(QFileInfo::exists(out));
}

// The print dialog offers "Pages from ... to" on this platform whatever its options say; a
// range chosen there prints those pages only.
TEST_F(ViewerTest, PagesChosenInThePrintDialogArePrintedAlone)
{
    auto form = openForm(writeLog(QStringLiteral("a.Log"), 400));
    waitLoaded(*form);
    QPrinter whole;
    pdfPrinter(whole, pdfPath());
    const int allPages = form->printTo(whole, TZViewLogForm::PrintRange::AllPages);
    // At least three pages, so the three cases below differ from one another.
    ASSERT_GE(allPages, 3);

    struct Case {
        const char* name;
        int from;
        int to;
        int expectedPages;
    };
    // A range past the end stops at the last page.
    const Case cases[] = {
        {"the second page", 2, 2, 1},
        {"from the second page on", 2, allPages, allPages - 1},
        {"a range past the end", 2, allPages + 5, allPages - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = pdfPath();
        // `c` and `out` are captured by reference; they stay valid because the click runs within
        // this iteration.
        logging::setPrinterChooser([&](QPrinter& printer, bool, QWidget*) {
            pdfPrinter(printer, out);
            printer.setPrintRange(QPrinter::PageRange);
            printer.setFromTo(c.from, c.to);
            return true;
        });
        form->PrintBtn->click();
        EXPECT_EQ(pdfPageCount(out), c.expectedPages);
    }
}

TEST_F(ViewerTest, PrintoutThatCannotBeOpenedIsReported)
{
    auto form = openForm(writeLog(QStringLiteral("a.Log"), 5));
    // The folder does not exist, so the PDF cannot be opened.
    const QString out = testing_support::makeTempDir() + QStringLiteral("/missing/folder/out.pdf");
    logging::setPrinterChooser([&](QPrinter& printer, bool, QWidget*) {
        pdfPrinter(printer, out);
        return true;
    });
    ui::Script script;
    EXPECT_NO_THROW(form->PrintBtn->click());
    // The failure is reported as one message, with no exception, and the window stays open.
    EXPECT_EQ(script.requests().size(), 1);
    EXPECT_FALSE(QFileInfo::exists(out));
    EXPECT_TRUE(form->isVisible());
}

TEST_F(ViewerTest, ChosenFontReachesTheViewAndThePrintout)
{
    auto form = openForm(writeLog(QStringLiteral("a.Log"), 200));
    // Prints at 8 points to get a page count for comparison.
    QFont small = form->viewerFont();
    small.setPointSize(8);
    form->setViewerFont(small);
    QPrinter smallPrinter;
    pdfPrinter(smallPrinter, pdfPath());
    const int smallPages = form->printTo(smallPrinter, TZViewLogForm::PrintRange::AllPages);

    QFont chosen = small;
    chosen.setPointSize(24);
    // The chooser receives the current font, and the larger font it returns must give more pages.
    logging::setFontChooser([&](const QFont& current, QWidget*) {
        EXPECT_EQ(current.pointSize(), 8);
        return std::optional<QFont>(chosen);
    });
    form->FontBtn->click();
    EXPECT_EQ(form->Viewer1->font().pointSize(), 24);
    QPrinter largePrinter;
    pdfPrinter(largePrinter, pdfPath());
    EXPECT_GT(form->printTo(largePrinter, TZViewLogForm::PrintRange::AllPages), smallPages);

    // An empty optional is a cancel, so the font stays at 24 points.
    logging::setFontChooser([](const QFont&, QWidget*) { return std::optional<QFont>(); });
    form->FontBtn->click();
    EXPECT_EQ(form->Viewer1->font().pointSize(), 24);
}

// The view works as a read-only editor does: keys move the caret and, with Shift, select;
// select all and copy; a drag selects, a double click selects a word.
TEST_F(ViewerTest, KeysAndMouseSelectAndCopyLines)
{
    auto form = openForm(writeLog(QStringLiteral("a.Log"), 50));
    waitLoaded(*form);
    logging::TextFileView& view = *form->Viewer1;
    view.setFocus();
    auto key = [&](int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Only a press is sent, with no release.
        QKeyEvent press(QEvent::KeyPress, code, modifiers);
        QApplication::sendEvent(&view, &press);
    };
    key(Qt::Key_Down, Qt::ShiftModifier);
    key(Qt::Key_Down, Qt::ShiftModifier);
    // Two Shift+Down presses from the top select two whole lines with their line ends, joined by
    // \n.
    EXPECT_EQ(view.selectedText(), QStringLiteral("line 0 of the log\nline 1 of the log\n"));
    key(Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(view.selectionEnd(), (Position{2, 17}));
    // Right with a selection clears it and moves past the line end to the next line's start.
    key(Qt::Key_Right);
    EXPECT_FALSE(view.hasSelection());
    EXPECT_EQ(view.cursorPosition(), (Position{3, 0}));
    key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view.cursorPosition(), (Position{49, 18}));
    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_C, Qt::ControlModifier);
    QStringList all;
    for (int i = 0; i < 50; ++i)
        all << QStringLiteral("line %1 of the log").arg(i);
    // Copied lines are joined by \n rather than CRLF, with nothing after the last one.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), all.join(QLatin1Char('\n')));

    key(Qt::Key_Home, Qt::ControlModifier);
    const int lineHeight = view.fontMetrics().lineSpacing();
    // Column 2 lies left of the first character, and y is the middle of the row after a 4-pixel
    // top margin. A drag from row 1 to row 3 therefore selects from {1,0} to {3,0}.
    auto pointOf = [&](int row) { return QPointF(2, 4 + row * lineHeight + lineHeight / 2); };
    auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, view.viewport()->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &event);
    };
    mouse(QEvent::MouseButtonPress, pointOf(1), Qt::LeftButton);
    mouse(QEvent::MouseMove, pointOf(3), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, pointOf(3), Qt::NoButton);
    EXPECT_EQ(view.selectionStart(), (Position{1, 0}));
    EXPECT_EQ(view.selectionEnd(), (Position{3, 0}));
    // A double click on row 4 selects its first word.
    mouse(QEvent::MouseButtonDblClick, pointOf(4), Qt::LeftButton);
    EXPECT_EQ(view.selectedText(), QStringLiteral("line"));
}

TEST_F(ViewerTest, LargeFileShowsItsFirstScreenBeforeTheRestIsRead)
{
    const int lineCount = 100000;
    const QString path = writeLog(QStringLiteral("big.Log"), lineCount,
                                  QStringLiteral("[Fri 15Mar2024 14:25:30] <Processed>: record %1 uploaded"));
    auto form = openForm(path);
    // The first lines are there at once, the rest is read between events.
    EXPECT_TRUE(form->PrintBtn->isEnabled());
    EXPECT_TRUE(form->isLoading());
    // More than a page is read at once, so the first screen is full before the rest arrives.
    EXPECT_GT(form->Viewer1->lineCount(), form->Viewer1->verticalScrollBar()->pageStep());
    EXPECT_LT(form->Viewer1->lineCount(), lineCount);
    EXPECT_EQ(form->Viewer1->lineText(0), QStringLiteral("[Fri 15Mar2024 14:25:30] <Processed>: record 0 uploaded"));

    waitLoaded(*form);
    EXPECT_EQ(form->Viewer1->lineCount(), lineCount);
    EXPECT_EQ(form->Viewer1->lineText(lineCount - 1),
              QStringLiteral("[Fri 15Mar2024 14:25:30] <Processed>: record %1 uploaded").arg(lineCount - 1));
}

// A print started while the file is still being read prints all of it.
TEST_F(ViewerTest, PrintingWhileTheFileIsReadPrintsAllOfIt)
{
    const int lineCount = 30000;
    auto form = openForm(writeLog(QStringLiteral("big.Log"), lineCount));
    ASSERT_TRUE(form->isLoading());
    const qsizetype readAtStart = form->Viewer1->lineCount();
    QPrinter whole;
    pdfPrinter(whole, pdfPath());
    // printTo first finishes reading the file, so loading is over afterwards.
    const int pages = form->printTo(whole, TZViewLogForm::PrintRange::AllPages);
    EXPECT_FALSE(form->isLoading());
    EXPECT_EQ(form->Viewer1->lineCount(), lineCount);
    // What was read when the print began fills fewer pages.
    QPrinter partial;
    pdfPrinter(partial, pdfPath());
    // Printing only the lines read at the start gives fewer pages, which shows the print used
    // every line.
    EXPECT_LT(logging::printTextLines(
                  partial, readAtStart, [&](qsizetype i) { return form->Viewer1->lineText(i); }, form->viewerFont()),
              pages);
}

} // namespace
