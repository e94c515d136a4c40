#include "logging/view_log_form.h"

#include "common/translation.h"
#include "platform/paths/paths.h"
#include "platform/ui/ui.h"

#include <QCloseEvent>
#include <QFile>
#include <QFontDatabase>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>
#include <stdexcept>

namespace logging {

namespace {

constexpr int printLineLength = 1023;
constexpr int tabWidth = 8;
// Lines handed to the view per slice; the first slice goes in before the window shows.
constexpr qsizetype feedSlice = 20000;

PrinterChooser& printerChooser()
{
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
    if (const PrinterChooser& chooser = printerChooser())
        return chooser(printer, selectionOffered, parent);
    QPrintDialog dialog(&printer, parent);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, selectionOffered);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    return dialog.exec() == QDialog::Accepted;
}

std::optional<QFont> chooseFont(const QFont& current, QWidget* parent)
{
    if (const FontChooser& chooser = fontChooser())
        return chooser(current, parent);
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, current, parent, QStringLiteral("Font"), QFontDialog::MonospacedFonts);
    if (!ok)
        return std::nullopt;
    return font;
}

QString decodeText(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    return text;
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
    return line.left(printLineLength);
}

QStringList selectionPrintLines(const QStringList& lines, int startLine, int startCol, int endLine, int endCol)
{
    QStringList printed;
    const int first = qMax(0, startLine);
    const int last = qMin(endLine, int(lines.size()) - 1);
    for (int i = first; i <= last; ++i) {
        QString line = lines.at(i);
        if (i == startLine) {
            const int blanks = qBound(0, startCol, int(line.size()));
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
    QPainter painter;
    if (!painter.begin(&printer))
        throw std::runtime_error("I/O error: the printer could not be opened");
    painter.setFont(font);
    const QFontMetrics metrics = painter.fontMetrics();
    const int pageHeight = painter.viewport().height();
    const int lineHeight = qMax(1, metrics.lineSpacing());
    // Pages chosen in the print dialog ("Pages from ... to"): the others are laid out but not
    // printed.
    const bool ranged = printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0;
    const int firstPage = ranged ? printer.fromPage() : 1;
    const int lastPage = ranged && printer.toPage() >= firstPage ? printer.toPage() : std::numeric_limits<int>::max();
    int page = 1;
    int printed = 0;
    int top = 0;
    for (const QString& line : lines) {
        if (top > 0 && top + lineHeight > pageHeight) {
            ++page;
            top = 0;
            if (page > lastPage)
                break;
            if (page > firstPage)
                printer.newPage();
        }
        if (page >= firstPage) {
            painter.drawText(0, top + metrics.ascent(), line);
            printed = page - firstPage + 1;
        }
        top += lineHeight;
    }
    painter.end();
    return qMax(1, printed);
}

void setPrinterChooser(PrinterChooser chooser)
{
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

    Viewer1 = new QPlainTextEdit(this);
    Viewer1->setObjectName(QStringLiteral("Viewer1"));
    Viewer1->setReadOnly(true);
    Viewer1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Viewer1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Viewer1->setUndoRedoEnabled(false);
    Viewer1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel);
    layout->addWidget(Viewer1, 1);

    m_feedTimer = new QTimer(this);
    m_feedTimer->setInterval(0);
    connect(m_feedTimer, &QTimer::timeout, this, &TZViewLogForm::feedViewer);

    connect(PrintBtn, &QPushButton::clicked, this, &TZViewLogForm::PrintBtnClick);
    connect(FontBtn, &QPushButton::clicked, this, &TZViewLogForm::FontBtnClick);
    connect(CloseBtn, &QPushButton::clicked, this, &TZViewLogForm::CloseBtnClick);
    SetButtons();
}

TZViewLogForm::~TZViewLogForm() = default;

void TZViewLogForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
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
    m_feedTimer->stop();
    m_lines.clear();
    m_fed = 0;
    Viewer1->clear();
    QFile file(paths::resolve(ViewerFileName));
    // Shown by the view while it holds no text, so that an empty view says why.
    Viewer1->setPlaceholderText(QStringLiteral("The file holds no text."));
    if (!file.open(QIODevice::ReadOnly)) {
        Viewer1->setPlaceholderText(QStringLiteral("The file could not be read: ") + file.errorString());
    } else {
        const QString text = logging::decodeText(file.readAll());
        if (!text.isEmpty()) {
            m_lines = text.split(QLatin1Char('\n'));
            if (m_lines.last().isEmpty())
                m_lines.removeLast(); // the line end of the last line
            for (QString& line : m_lines) {
                if (line.endsWith(QLatin1Char('\r')))
                    line.chop(1);
            }
        }
    }
    feedViewer();
}

void TZViewLogForm::feedViewer()
{
    if (m_fed >= m_lines.size()) {
        m_feedTimer->stop();
        emit loadFinished();
        return;
    }
    const qsizetype count = qMin(logging::feedSlice, m_lines.size() - m_fed);
    QString slice = QStringList(m_lines.mid(m_fed, count)).join(QLatin1Char('\n'));
    QTextCursor cursor(Viewer1->document());
    cursor.movePosition(QTextCursor::End);
    if (m_fed > 0)
        slice.prepend(QLatin1Char('\n'));
    cursor.insertText(slice);
    if (m_fed == 0)
        Viewer1->moveCursor(QTextCursor::Start);
    m_fed += count;
    if (m_fed < m_lines.size()) {
        m_feedTimer->start();
    } else {
        m_feedTimer->stop();
        emit loadFinished();
    }
}

bool TZViewLogForm::isLoading() const
{
    return m_fed < m_lines.size();
}

void TZViewLogForm::SetButtons()
{
    PrintBtn->setEnabled(!m_lines.isEmpty());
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
    const QTextCursor cursor = Viewer1->textCursor();
    if (!cursor.hasSelection())
        return selection;
    QTextCursor start(Viewer1->document());
    start.setPosition(cursor.selectionStart());
    QTextCursor end(Viewer1->document());
    end.setPosition(cursor.selectionEnd());
    selection.present = true;
    selection.startLine = start.blockNumber();
    selection.startCol = start.positionInBlock();
    selection.endLine = end.blockNumber();
    selection.endCol = end.positionInBlock();
    return selection;
}

int TZViewLogForm::printTo(QPrinter& printer, PrintRange range)
{
    QStringList printable;
    printable.reserve(m_lines.size());
    for (const QString& line : m_lines)
        printable.append(logging::printableLine(line));
    if (range == PrintRange::Selection) {
        const Selection selection = viewerSelection();
        if (selection.present)
            printable = logging::selectionPrintLines(printable, selection.startLine, selection.startCol,
                                                     selection.endLine, selection.endCol);
    }
    return logging::printTextLines(printer, printable, viewerFont());
}

void TZViewLogForm::PrintBtnClick()
{
    const bool hasSelection = viewerSelection().present;
    QPrinter printer;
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
    FormCloseQuery();
    m_feedTimer->stop();
    QDialog::done(result);
}

bool ZViewFil_Execute(const QString& InViewerFileName, const QString& InViewerHdg1)
{
    if (!paths::fileExists(InViewerFileName)) {
        ui::showMessage(_zS(QStringLiteral("file to view: ")) + InViewerFileName
                        + _zS(QStringLiteral(" does not exist")));
        return true;
    }
    TZViewLogForm form;
    form.ViewerFileName = InViewerFileName;
    form.ViewerHdg1 = InViewerHdg1;
    form.setWindowState(form.windowState() | Qt::WindowMaximized);
    form.exec();
    return false;
}
