#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <compare>
#include <limits>
#include <vector>

class QTimer;

namespace logging {

// A read-only view of a text file of any size: it holds the file's bytes once and an index of
// where each line begins, and turns only the lines it draws (or is asked for) into text. The
// first part of the file is read when the file is opened, so the first screen shows at once;
// the rest is read in slices between events. Lines end at LF (a CR before it belongs to the
// line end); a line that is not valid UTF-8 is read as Latin-1. Tabs are drawn up to the next
// multiple of 8 columns; columns count the line's characters as stored.
//
// A caret and a selection as in a read-only text editor: mouse (drag, shift-click, double
// click for a word), the arrow, page, Home and End keys (with Shift to select, with Ctrl to go
// to the file's ends), select all and copy.
class TextFileView final : public QAbstractScrollArea {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TextFileView)

public:
    struct Position {
        qsizetype line = 0;
        qsizetype column = 0;
        auto operator<=>(const Position&) const = default;
    };

    explicit TextFileView(QWidget* parent = nullptr);
    ~TextFileView() override;

    // Shows `path` from its start, reading enough of it for the first screen now and the rest
    // in slices between events (loadFinished() tells when all is read). False when the file
    // cannot be read: the view is then empty and its placeholder says why.
    bool openFile(const QString& path);
    // Why the last openFile() failed.
    QString errorString() const;
    // Drops the text (and stops a load under way).
    void clear();
    // Reads what is still unread at once.
    void finishLoading();
    bool isLoading() const;

    // The lines read so far, and one line's text (without its line end).
    qsizetype lineCount() const;
    QString lineText(qsizetype line) const;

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
    QString selectedText() const;
    void selectAll();
    void copy() const;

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
    // Reads up to `bytes` more of the file and indexes the lines in it.
    void readSlice(qint64 bytes);
    void readNextSlice();
    void endLoading();
    qsizetype lineLength(qsizetype line) const; // in characters
    Position clamped(Position position) const;
    Position positionAt(const QPoint& point) const;
    int xOfColumn(const QString& line, qsizetype column) const;
    int lineHeight() const;
    int visibleLines() const;
    void updateScrollBars();
    void ensureCursorVisible();

    QFile m_file;
    qint64 m_fileSize = 0;
    QByteArray m_bytes;               // the file as read: its one copy
    std::vector<qint64> m_lineStarts; // where each whole line begins, then where the next would
    qint64 m_longestLine = 0;         // bytes of the longest line, for the horizontal range
    bool m_loading = false;
    QTimer* m_loadTimer = nullptr;

    QString m_placeholder;
    Position m_cursor;
    Position m_anchor;
    bool m_dragging = false;
};

} // namespace logging
