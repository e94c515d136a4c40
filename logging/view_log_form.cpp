/*
 * Implements a file-viewer dialog that shows a file in a TextFileView, with buttons to print it
 * (all of it or the selection), change the font and close. The form reads its file once on first
 * show or activation; closing resets that flag, so the next showing reads the file again. When
 * loading ends, the form warns if the file is shown only in part. A set of free functions turns
 * view lines into printable text (tabs expanded, length capped, selection columns blanked) and
 * lays them out page by page. The printer and font dialogs can be replaced by chooser functions
 * stored in function-local statics.
 */
#include "logging/view_log_form.h"

#include "common/translation.h"
#include "logging/logger_error.h"
#include "logging/text_file_view.h"
#include "platform/paths/paths.h"
#include "platform/ui/ui.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

#include <limits>

namespace logging {

namespace {

// The most characters a printed line keeps after its tabs are expanded.
constexpr int printLineLength = 1023;

PrinterChooser& printerChooser()
{
    // Created on first use and empty until setPrinterChooser gives it a function.
    static PrinterChooser chooser;
    return chooser;
}

FontChooser& fontChooser()
{
    static FontChooser chooser;
    return chooser;
}

bool choosePrinter(QPrinter& printer, bool selectionOffered, QWidget* parent)
{
    // A set chooser replaces the dialog entirely.
    if (const PrinterChooser& chooser = printerChooser())
        return chooser(printer, selectionOffered, parent);
    QPrintDialog dialog(&printer, parent);
    // The dialog offers "selection" only when the view has one, and it turns page ranges off.
    dialog.setOption(QAbstractPrintDialog::PrintSelection, selectionOffered);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    return dialog.exec() == QDialog::Accepted;
}

std::optional<QFont> chooseFont(const QFont& current, QWidget* parent)
{
    if (const FontChooser& chooser = fontChooser())
        return chooser(current, parent);
    bool ok = false;
    // Only monospaced fonts are offered, so tab expansion and column blanking still line up on
    // screen. Cancelling returns nullopt.
    const QFont font = QFontDialog::getFont(&ok, current, parent, QStringLiteral("Font"), QFontDialog::MonospacedFonts);
    if (!ok)
        return std::nullopt;
    return font;
}

} // namespace

QString printableLine(const QString& raw)
{
    QString line;
    line.reserve(qMin<qsizetype>(raw.size(), printLineLength));
    for (const QChar c : raw) {
        if (c == QLatin1Char('\t'))
            line += QString(tabWidth - line.size() % tabWidth, QLatin1Char(' '));
        else
            line += c;
        if (line.size() >= printLineLength)
            break;
    }
    // A tab expansion can pass the cap: a 1,020-character line plus a tab reaches 1,024
    // characters, and left() cuts it back to 1,023.
    return line.left(printLineLength);
}

QStringList selectionPrintLines(const QStringList& lines, int startLine, int startCol, int endLine, int endCol)
{
    QStringList printed;
    const int first = qMax(0, startLine);
    // The range is clamped to the list; a start line below 0 then never equals i, so no columns
    // are blanked.
    const int last = qMin(endLine, int(lines.size()) - 1);
    for (int i = first; i <= last; ++i) {
        QString line = lines.at(i);
        if (i == startLine) {
            const int blanks = qBound(0, startCol, int(line.size()));
            // Blanking with spaces, rather than removing the characters, keeps the rest of the
            // line in its columns and keeps endCol counting from the line's start; for example
            // "hello world" from column 6 to 8 prints as six spaces and "wo".
            line.replace(0, blanks, QString(blanks, QLatin1Char(' ')));
        }
        if (i == endLine)
            line.truncate(qMax(0, endCol));
        printed.append(line);
    }
    return printed;
}

int printTextLines(QPrinter& printer, const QStringList& lines, const QFont& font)
{
    return printTextLines(
        printer, lines.size(), [&lines](qsizetype i) { return lines.at(i); }, font);
}

int printTextLines(QPrinter& printer, qsizetype count, const std::function<QString(qsizetype)>& lineAt,
                   const QFont& font)
{
    QPainter painter;
    if (!painter.begin(&printer))
        throw logging::Error(QStringLiteral("I/O error: the printer could not be opened"));
    painter.setFont(font);
    const QFontMetrics metrics = painter.fontMetrics();
    const int pageHeight = painter.viewport().height();
    const int lineHeight = qMax(1, metrics.lineSpacing());
    // Pages chosen in the print dialog ("Pages from ... to"): the others are laid out but not
    // printed.
    const bool ranged = printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0;
    const int firstPage = ranged ? printer.fromPage() : 1;
    // A to-page below the from-page (such as 0) leaves the range open at the end.
    const int lastPage = ranged && printer.toPage() >= firstPage ? printer.toPage() : std::numeric_limits<int>::max();
    int page = 1;
    int printed = 0;
    int top = 0;
    for (qsizetype i = 0; i < count; ++i) {
        // The `top > 0` test puts at least one line on each page, even when a line is taller than
        // the page. For example, with a page height of 100 and a line spacing of 30, a page holds
        // three lines (tops 0, 30 and 60).
        if (top > 0 && top + lineHeight > pageHeight) {
            ++page;
            top = 0;
            if (page > lastPage)
                break;
            // A new page is started only after the first printed one, so no blank sheet comes
            // before it; pages before firstPage are laid out but not drawn.
            if (page > firstPage)
                printer.newPage();
        }
        if (page >= firstPage) {
            painter.drawText(0, top + metrics.ascent(), lineAt(i));
            printed = page - firstPage + 1;
        }
        top += lineHeight;
    }
    painter.end();
    return qMax(1, printed);
}

void setPrinterChooser(PrinterChooser chooser)
{
    // An empty chooser brings back the dialog, because the caller tests the chooser before using
    // it.
    printerChooser() = std::move(chooser);
}

void setFontChooser(FontChooser chooser)
{
    fontChooser() = std::move(chooser);
}

} // namespace logging

// ---- TZViewLogForm --------------------------------------------------------------------------

TZViewLogForm::TZViewLogForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ZViewLogForm"));
    setWindowTitle(QStringLiteral("File Viewer"));
    resize(915, 609);

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFixedHeight(80);

    PrintBtn = new QPushButton(QStringLiteral("&Print"), panel);
    PrintBtn->setObjectName(QStringLiteral("PrintBtn"));
    // Only Print is a default button, so Enter prints; the others are not auto-default.
    PrintBtn->setDefault(true);
    FontBtn = new QPushButton(QStringLiteral("Font"), panel);
    FontBtn->setObjectName(QStringLiteral("FontBtn"));
    FontBtn->setAutoDefault(false);
    CloseBtn = new QPushButton(QStringLiteral("&Close"), panel);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    CloseBtn->setAutoDefault(false);

    QFont bold = font();
    bold.setBold(true);
    Hdg1 = new QLabel(panel);
    Hdg1->setObjectName(QStringLiteral("Hdg1"));
    Hdg1->setFont(bold);
    Hdg2 = new QLabel(panel);
    Hdg2->setObjectName(QStringLiteral("Hdg2"));
    Hdg2->setFont(bold);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(PrintBtn);
    buttons->addWidget(FontBtn);
    buttons->addWidget(CloseBtn);
    buttons->addStretch();
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->addLayout(buttons);
    panelLayout->addStretch();
    panelLayout->addWidget(Hdg1);
    panelLayout->addWidget(Hdg2);

    Viewer1 = new logging::TextFileView(this);
    Viewer1->setObjectName(QStringLiteral("Viewer1"));
    Viewer1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel);
    layout->addWidget(Viewer1, 1);

    // Slots run in connection order, so the warning is shown before TZViewLogForm::loadFinished is
    // reached.
    connect(Viewer1, &logging::TextFileView::loadFinished, this, &TZViewLogForm::warnIfShownInPart);
    connect(Viewer1, &logging::TextFileView::loadFinished, this, &TZViewLogForm::loadFinished);

    connect(PrintBtn, &QPushButton::clicked, this, &TZViewLogForm::PrintBtnClick);
    connect(FontBtn, &QPushButton::clicked, this, &TZViewLogForm::FontBtnClick);
    connect(CloseBtn, &QPushButton::clicked, this, &TZViewLogForm::CloseBtnClick);
    // With no file opened yet, the view has no lines and is not loading, so Print starts disabled.
    SetButtons();
}

TZViewLogForm::~TZViewLogForm() = default;

void TZViewLogForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Both the first show and each activation reach FormActivate; its flag makes only the first
    // one do the work.
    FormActivate();
}

void TZViewLogForm::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TZViewLogForm::FormActivate()
{
    // Coming back from the print or font dialog must not read the file again.
    if (initialised)
        return;
    initialised = true;
    readFile();
    Hdg1->setText(ViewerHdg1);
    Hdg2->setText(QStringLiteral("File : ") + ViewerFileName);
    SetButtons();
}

void TZViewLogForm::readFile()
{
    // Shown by the view while it holds no text, so that an empty view says why.
    Viewer1->setPlaceholderText(QStringLiteral("The file holds no text."));
    // The placeholder is set before opening, so an empty file shows "holds no text"; a failure
    // replaces it with the reason.
    if (!Viewer1->openFile(paths::resolve(ViewerFileName)))
        Viewer1->setPlaceholderText(QStringLiteral("The file could not be read: ") + Viewer1->errorString());
}

void TZViewLogForm::warnIfShownInPart()
{
    const QString reason = Viewer1->stopReason();
    if (!reason.isEmpty())
        ui::showWarning(QStringLiteral("Only the first %L1 lines of the file \"%2\" are shown: %3.")
                            .arg(Viewer1->lineCount())
                            .arg(ViewerFileName, reason));
}

bool TZViewLogForm::isLoading() const
{
    return Viewer1->isLoading();
}

void TZViewLogForm::SetButtons()
{
    // A file still being read has at least one line to come.
    PrintBtn->setEnabled(Viewer1->lineCount() > 0 || Viewer1->isLoading());
}

QFont TZViewLogForm::viewerFont() const
{
    return Viewer1->font();
}

void TZViewLogForm::setViewerFont(const QFont& font)
{
    Viewer1->setFont(font);
}

TZViewLogForm::Selection TZViewLogForm::viewerSelection() const
{
    Selection selection;
    if (!Viewer1->hasSelection())
        return selection;
    const logging::TextFileView::Position start = Viewer1->selectionStart();
    const logging::TextFileView::Position end = Viewer1->selectionEnd();
    selection.present = true;
    selection.startLine = int(start.line);
    // Start is never after end, because selectionStart and selectionEnd take the min and max of
    // anchor and caret; the columns are narrowed to int.
    selection.startCol = int(start.column);
    selection.endLine = int(end.line);
    selection.endCol = int(end.column);
    return selection;
}

int TZViewLogForm::printTo(QPrinter& printer, PrintRange range)
{
    // Loads the rest of the file first, so lineCount() is final and every line can be printed.
    Viewer1->finishLoading();
    const Selection selection = viewerSelection();
    if (range == PrintRange::Selection && selection.present) {
        QStringList printable;
        for (int line = selection.startLine; line <= selection.endLine; ++line)
            printable.append(logging::printableLine(Viewer1->lineText(line)));
        // The selected lines are renumbered from 0, so the end line becomes endLine minus
        // startLine; the columns stay as the view gave them.
        printable = logging::selectionPrintLines(printable, 0, selection.startCol,
                                                 selection.endLine - selection.startLine, selection.endCol);
        return logging::printTextLines(printer, printable, viewerFont());
    }
    // Each line is read from the file only when it is printed, so the whole file is never held as
    // a list.
    return logging::printTextLines(
        printer, Viewer1->lineCount(), [this](qsizetype i) { return logging::printableLine(Viewer1->lineText(i)); },
        viewerFont());
}

void TZViewLogForm::PrintBtnClick()
{
    const bool hasSelection = viewerSelection().present;
    QPrinter printer;
    // All pages is the default, and Selection counts only when the view had a selection to offer.
    printer.setPrintRange(QPrinter::AllPages);
    if (!logging::choosePrinter(printer, hasSelection, this))
        return;
    const PrintRange range =
        hasSelection && printer.printRange() == QPrinter::Selection ? PrintRange::Selection : PrintRange::AllPages;
    try {
        printTo(printer, range);
    } catch (const std::exception& error) {
        ui::showError(QString::fromUtf8(error.what()));
    }
}

void TZViewLogForm::FontBtnClick()
{
    if (const std::optional<QFont> font = logging::chooseFont(viewerFont(), this))
        setViewerFont(*font);
}

void TZViewLogForm::CloseBtnClick()
{
    close();
}

void TZViewLogForm::FormCloseQuery()
{
    // Clears the flag, so the next showing of this form reads the file again.
    initialised = false;
}

void TZViewLogForm::closeEvent(QCloseEvent* event)
{
    FormCloseQuery();
    event->accept();
    QDialog::closeEvent(event);
}

void TZViewLogForm::done(int result)
{
    // Resets the flag on the accept and reject path as well as on close.
    FormCloseQuery();
    QDialog::done(result);
}

bool ZViewFil_Execute(const QString& InViewerFileName, const QString& InViewerHdg1)
{
    // A missing file gets a message and returns true without opening the form; false means the
    // dialog ran.
    if (!paths::fileExists(InViewerFileName)) {
        ui::showMessage(_zS(QStringLiteral("file to view: ")) + InViewerFileName
                        + _zS(QStringLiteral(" does not exist")));
        return true;
    }
    TZViewLogForm form;
    form.ViewerFileName = InViewerFileName;
    form.ViewerHdg1 = InViewerHdg1;
    // Runs modally and maximized; the file itself is read when the form is first shown.
    form.setWindowState(form.windowState() | Qt::WindowMaximized);
    form.exec();
    return false;
}
