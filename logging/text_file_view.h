#pragma once

#include "logging/line_index.h"

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QString>

#include <algorithm>
#include <compare>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

class QTimer;

namespace logging {

// Columns between tab stops, on screen and on paper.
inline constexpr int tabWidth = 8;

// A read-only view of a text file of any size: it does not hold the file, only a sparse index
// of where its lines begin (LineIndex: at most 16 bytes for every 1,024 lines or 64 KB), and
// reads again from the file, and turns into text, only the lines it draws (or is asked for).
// Only a regular file is shown: anything else (a FIFO, a device, a folder) is refused without
// waiting, and the placeholder says why. The first part of the file is indexed when the file is
// opened, so the first screen shows at once; the rest is indexed in slices between events. A
// file with more lines than the view can index (LineIndex::Limits) shows its first lines, and
// stopReason() says why the rest is not shown. Lines end at LF (a CR before it belongs to the
// line end); a line that is not valid UTF-8 is read as Latin-1. Tabs are drawn up to the next
// multiple of `tabWidth` columns; columns count the line's characters as stored.
//
// Long lines: only the first `shownBytesLimit` bytes of a line are shown (cut back to a whole
// UTF-8 character; whether the line is UTF-8 or Latin-1 is then judged on those bytes). A line
// cut so ends in a mark that says how long it is; the mark counts as one column, which stands
// for the rest of the line. A paint decodes and measures at most the shown part of each line it
// draws (once: the last lines drawn are kept laid out, within a bound), and draws only the
// characters that fall inside the window, so its cost does not grow with the length of a line.
// A line longer than the first slice shows its beginning while the rest is still being read.
//
// A caret and a selection as in a read-only text editor: mouse (drag, shift-click, double
// click for a word), the arrow, page, Home and End keys (with Shift to select, with Ctrl to go
// to the file's ends), select all and copy. Copying takes the file's text of the selection,
// the hidden rest of a cut line included, up to `copyLimitBytes()` of the file; a larger
// selection is not copied and the user is told so (the clipboard keeps what it held).
class TextFileView final : public QAbstractScrollArea {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TextFileView)

public:
    struct Position {
        qsizetype line = 0;
        qsizetype column = 0;
        auto operator<=>(const Position&) const = default;
    };

    // Bytes of a line shown at most; the rest of a longer line is cut from the display.
    static constexpr qint64 shownBytesLimit = 64 * 1024;
    // The largest selection copied, in bytes of the file, unless changed.
    static constexpr qint64 defaultCopyLimitBytes = 32 * 1024 * 1024;

    // What the view has done since the last resetWork(): bytes of the file turned into text for
    // display, and characters handed to the painter. For tests and measurements.
    struct Work {
        qint64 bytesDecoded = 0;
        qint64 charactersDrawn = 0;
        qint64 paints = 0;
    };

    explicit TextFileView(QWidget* parent = nullptr);
    ~TextFileView() override;

    // Shows `path` from its start, reading enough of it for the first screen now and the rest
    // in slices between events (loadFinished() tells when all is read). False when the file
    // cannot be read or is not a regular file: the view is then empty; errorString() says why.
    bool openFile(const QString& path);
    // Why the last openFile() failed.
    QString errorString() const;
    // Why the file is shown only in part (more lines than the view can index, a read error);
    // empty when all of it is shown. Known once loadFinished() was emitted.
    QString stopReason() const;
    // The index's limits for the files opened after this call (tests make them small).
    void setIndexLimits(LineIndex::Limits limits) { m_limits = limits; }
    // Drops the text (and stops a load under way).
    void clear();
    // Reads what is still unread at once.
    void finishLoading();
    bool isLoading() const;

    // The lines read so far (with, while the file is read, a line whose beginning is shown but
    // whose end is not read yet), and one line's text as shown (without its line end; of a cut
    // line, the part shown).
    qsizetype lineCount() const;
    QString lineText(qsizetype line) const;
    // Whether the line is longer than it is shown, and its length in bytes of the file.
    bool isLineCut(qsizetype line) const;
    qint64 lineBytes(qsizetype line) const;

    // Shown while the view holds no text.
    QString placeholderText() const { return m_placeholder; }
    void setPlaceholderText(const QString& text);

    Position cursorPosition() const { return m_cursor; }
    // Moves the caret (kept within the text) and shows it; with `keepAnchor` the selection
    // runs from the anchor to the new place, otherwise the anchor moves along.
    void setCursorPosition(Position position, bool keepAnchor = false);
    // Selects from `from` to `to` (the caret ends at `to`).
    void setSelection(Position from, Position to);
    bool hasSelection() const { return m_anchor != m_cursor; }
    Position selectionStart() const { return std::min(m_anchor, m_cursor); }
    Position selectionEnd() const { return std::max(m_anchor, m_cursor); }
    // The selection's text: of the whole file's bytes it spans (a cut line's hidden rest too),
    // lines joined by LF. Empty when the selection spans more than copyLimitBytes().
    QString selectedText() const;
    // Bytes of the file from the selection's start to its end.
    qint64 selectedByteCount() const;
    void selectAll();
    // Puts the selected text on the clipboard; a selection over copyLimitBytes() is not copied
    // and a warning says why.
    void copy() const;
    qint64 copyLimitBytes() const { return m_copyLimit; }
    void setCopyLimitBytes(qint64 bytes) { m_copyLimit = std::max<qint64>(0, bytes); }

    Work work() const { return m_work; }
    void resetWork() { m_work = {}; }
    // Characters held laid out for the lines last drawn (bounded whatever the lines' length).
    qsizetype laidOutCharacters() const;

signals:
    void loadFinished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Decoded;
    struct Layout;

    // Indexes up to `bytes` more of the file.
    void readSlice(qint64 bytes);
    void readNextSlice();
    void endLoading();
    qsizetype lineLength(qsizetype line) const; // in columns: characters shown, and the mark of a cut line
    qsizetype completeLines() const;
    qint64 lineBegin(qsizetype line) const;
    qint64 lineEnd(qsizetype line) const; // before the line end (CR LF or LF)
    Decoded decoded(qsizetype line) const;
    std::shared_ptr<const Layout> layout(qsizetype line) const;
    QString cutMark(qsizetype line) const;
    qreal cutMarkWidth(qsizetype line) const;
    qreal xOfColumn(qsizetype line, qsizetype column) const;
    qint64 byteOfColumn(qsizetype line, qsizetype column) const;
    Position clamped(Position position) const;
    Position positionAt(const QPoint& point) const;
    int lineHeight() const;
    int visibleLines() const;
    void updateScrollBars();
    void ensureCursorVisible();

    LineIndex m_index; // where the lines are; their bytes stay in the file
    LineIndex::Limits m_limits;
    mutable qreal m_widestLaidOut = 0; // pixels of the widest line laid out, for the horizontal range
    bool m_loading = false;
    QTimer* m_loadTimer = nullptr;

    QString m_placeholder;
    Position m_cursor;
    Position m_anchor;
    bool m_dragging = false;
    qint64 m_copyLimit = defaultCopyLimitBytes;

    // The lines last laid out, the most recent first, kept within a bound of characters.
    mutable std::vector<std::pair<qsizetype, std::shared_ptr<const Layout>>> m_layouts;
    mutable qsizetype m_layoutCharacters = 0;
    mutable Work m_work;
};

} // namespace logging
