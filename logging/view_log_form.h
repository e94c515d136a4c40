#pragma once

#include <QDialog>
#include <QFont>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QLabel;
class QPrinter;
class QPushButton;

namespace logging {

class TextFileView;

// A line as printed: tabs expanded to the next multiple of 8 columns, cut to the 1023
// characters of a print line.
QString printableLine(const QString& raw);

// The lines of a selection from (startLine, startCol) to (endLine, endCol), lines counted
// from 0 and columns being the characters before the position: the start line with its first
// startCol characters blanked, the end line cut after endCol characters, the lines between
// whole. Lines outside `lines` are left out.
QStringList selectionPrintLines(const QStringList& lines, int startLine, int startCol, int endLine, int endCol);

// Prints one printed line per text line in `font`, starting a new page when a page is full;
// lines wider than the page are clipped. When the printer's range is a page range, only those
// pages are printed. Returns the number of pages printed. Throws
// logging::Error when the printer cannot be opened.
int printTextLines(QPrinter& printer, const QStringList& lines, const QFont& font);
// The same for `count` lines that `line` gives one at a time.
int printTextLines(QPrinter& printer, qsizetype count, const std::function<QString(qsizetype)>& line,
                   const QFont& font);

// Seams for the viewer's print and font dialogs, so tests choose without a modal dialog.
// The printer chooser sets up `printer` (and its print range) and gives false on cancel; the
// font chooser gives the chosen font, or nothing on cancel. Empty functions restore the
// standard dialogs.
using PrinterChooser = std::function<bool(QPrinter& printer, bool selectionOffered, QWidget* parent)>;
using FontChooser = std::function<std::optional<QFont>(const QFont& current, QWidget* parent)>;
void setPrinterChooser(PrinterChooser chooser);
void setFontChooser(FontChooser chooser);

} // namespace logging

// The modal log-file viewer: the file read-only in a fixed font, two heading lines, a font
// choice and printing of the whole file or of the selected lines. The view does not hold the
// file: it indexes where its lines are and shows its first screen before the rest is indexed (in
// slices, while the window's events go on), so a log of any size neither holds the window up
// nor fills the memory. Anything but a regular file is refused (the view says why); a file with
// more lines than the view can index shows its first lines, and a warning says so.
class TZViewLogForm final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TZViewLogForm)

public:
    explicit TZViewLogForm(QWidget* parent = nullptr);
    ~TZViewLogForm() override;

    QString ViewerFileName;
    QString ViewerHdg1;
    bool initialised = false;

    logging::TextFileView* Viewer1 = nullptr;
    QLabel* Hdg1 = nullptr;
    QLabel* Hdg2 = nullptr;
    QPushButton* PrintBtn = nullptr;
    QPushButton* FontBtn = nullptr;
    QPushButton* CloseBtn = nullptr;

    // The rest of the file is still being read.
    bool isLoading() const;

    QFont viewerFont() const;
    void setViewerFont(const QFont& font);

    struct Selection {
        bool present = false;
        int startLine = 0;
        int startCol = 0;
        int endLine = 0;
        int endCol = 0;
    };
    Selection viewerSelection() const;

    enum class PrintRange { AllPages, Selection };
    // Prints the file (read to its end first), or the selected lines; returns the pages printed.
    int printTo(QPrinter& printer, PrintRange range);

signals:
    void loadFinished();

public slots:
    void FormActivate();
    void PrintBtnClick();
    void FontBtnClick();
    void CloseBtnClick();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    void SetButtons();
    void FormCloseQuery();
    void readFile();
    void warnIfShownInPart();
};

// Shows `InViewerFileName` modally under the heading `InViewerHdg1`. A file that does not
// exist is reported in a message box instead ("file to view: <name> does not exist") and the
// result is then true; after the window was shown the result is false.
bool ZViewFil_Execute(const QString& InViewerFileName, const QString& InViewerHdg1);
