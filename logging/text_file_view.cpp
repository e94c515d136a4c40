#include "logging/text_file_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTimer>

#include <cstring>

namespace logging {

namespace {

// Enough for the first screen of any log; the rest follows in larger slices between events.
constexpr qint64 firstSlice = 256 * 1024;
constexpr qint64 laterSlice = 4 * 1024 * 1024;
constexpr int tabWidth = 8;
constexpr int margin = 4;

QString decodeLine(QByteArrayView bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    return text;
}

QString expandTabs(QStringView raw)
{
    if (!raw.contains(QLatin1Char('\t')))
        return raw.toString();
    QString line;
    line.reserve(raw.size() + tabWidth);
    for (const QChar c : raw) {
        if (c == QLatin1Char('\t'))
            line += QString(tabWidth - line.size() % tabWidth, QLatin1Char(' '));
        else
            line += c;
    }
    return line;
}

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

} // namespace

TextFileView::TextFileView(QWidget* parent) : QAbstractScrollArea(parent), m_loadTimer(new QTimer(this))
{
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    m_loadTimer->setInterval(0);
    connect(m_loadTimer, &QTimer::timeout, this, &TextFileView::readNextSlice);
    m_lineStarts.push_back(0);
}

TextFileView::~TextFileView() = default;

bool TextFileView::openFile(const QString& path)
{
    clear();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly))
        return false;
    m_fileSize = m_file.size();
    m_bytes.reserve(m_fileSize);
    m_loading = true;
    readSlice(firstSlice);
    if (m_loading)
        m_loadTimer->start();
    updateScrollBars();
    viewport()->update();
    return true;
}

void TextFileView::clear()
{
    m_loadTimer->stop();
    m_loading = false;
    m_file.close();
    m_fileSize = 0;
    m_bytes = QByteArray();
    m_lineStarts.assign(1, 0);
    m_lineStarts.shrink_to_fit();
    m_longestLine = 0;
    m_cursor = {};
    m_anchor = {};
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    updateScrollBars();
    viewport()->update();
}

QString TextFileView::errorString() const
{
    return m_file.errorString();
}

void TextFileView::readSlice(qint64 bytes)
{
    const qint64 old = m_bytes.size();
    const qint64 wanted = std::min(bytes, m_fileSize - old);
    qint64 got = 0;
    if (wanted > 0) {
        m_bytes.resize(old + wanted);
        got = std::max<qint64>(0, m_file.read(m_bytes.data() + old, wanted));
        m_bytes.resize(old + got);
    }
    const char* data = m_bytes.constData();
    const qint64 size = m_bytes.size();
    for (qint64 at = old; at < size;) {
        const void* found = std::memchr(data + at, '\n', size_t(size - at));
        if (!found)
            break;
        const qint64 end = static_cast<const char*>(found) - data;
        m_longestLine = std::max(m_longestLine, end - m_lineStarts.back());
        m_lineStarts.push_back(end + 1);
        at = end + 1;
    }
    if (got < wanted || size >= m_fileSize)
        endLoading();
}

void TextFileView::readNextSlice()
{
    if (!m_loading) {
        m_loadTimer->stop();
        return;
    }
    readSlice(laterSlice);
    updateScrollBars();
    viewport()->update();
}

void TextFileView::endLoading()
{
    m_loadTimer->stop();
    m_file.close();
    // A last line without a line end.
    if (m_lineStarts.back() < m_bytes.size()) {
        m_longestLine = std::max(m_longestLine, m_bytes.size() - m_lineStarts.back());
        m_lineStarts.push_back(m_bytes.size() + 1);
    }
    m_lineStarts.shrink_to_fit();
    const bool wasLoading = m_loading;
    m_loading = false;
    if (wasLoading)
        emit loadFinished();
}

void TextFileView::finishLoading()
{
    while (m_loading)
        readSlice(laterSlice);
    updateScrollBars();
    viewport()->update();
}

bool TextFileView::isLoading() const
{
    return m_loading;
}

qsizetype TextFileView::lineCount() const
{
    return qsizetype(m_lineStarts.size()) - 1;
}

QString TextFileView::lineText(qsizetype line) const
{
    if (line < 0 || line >= lineCount())
        return {};
    const qint64 start = m_lineStarts[size_t(line)];
    qint64 end = m_lineStarts[size_t(line) + 1] - 1;
    if (end > start && m_bytes.at(end - 1) == '\r')
        --end;
    return decodeLine(QByteArrayView(m_bytes.constData() + start, end - start));
}

qsizetype TextFileView::lineLength(qsizetype line) const
{
    return lineText(line).size();
}

void TextFileView::setPlaceholderText(const QString& text)
{
    m_placeholder = text;
    viewport()->update();
}

TextFileView::Position TextFileView::clamped(Position position) const
{
    if (lineCount() == 0)
        return {};
    position.line = std::clamp<qsizetype>(position.line, 0, lineCount() - 1);
    position.column = std::clamp<qsizetype>(position.column, 0, lineLength(position.line));
    return position;
}

void TextFileView::setCursorPosition(Position position, bool keepAnchor)
{
    m_cursor = clamped(position);
    if (!keepAnchor)
        m_anchor = m_cursor;
    ensureCursorVisible();
    viewport()->update();
}

void TextFileView::setSelection(Position from, Position to)
{
    setCursorPosition(from);
    setCursorPosition(to, true);
}

QString TextFileView::selectedText() const
{
    if (!hasSelection())
        return {};
    const Position start = selectionStart();
    const Position end = selectionEnd();
    QStringList lines;
    for (qsizetype line = start.line; line <= end.line; ++line) {
        QString text = lineText(line);
        if (line == end.line)
            text.truncate(end.column);
        if (line == start.line)
            text.remove(0, start.column);
        lines << text;
    }
    return lines.join(QLatin1Char('\n'));
}

void TextFileView::selectAll()
{
    finishLoading();
    if (lineCount() == 0)
        return;
    m_anchor = {};
    m_cursor = clamped({lineCount() - 1, std::numeric_limits<qsizetype>::max()});
    viewport()->update();
}

void TextFileView::copy() const
{
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

// ---- geometry ----------------------------------------------------------------------------------

int TextFileView::lineHeight() const
{
    return std::max(1, fontMetrics().lineSpacing());
}

int TextFileView::visibleLines() const
{
    return std::max(1, (viewport()->height() - margin) / lineHeight());
}

int TextFileView::xOfColumn(const QString& line, qsizetype column) const
{
    return fontMetrics().horizontalAdvance(expandTabs(QStringView(line).left(column)));
}

TextFileView::Position TextFileView::positionAt(const QPoint& point) const
{
    if (lineCount() == 0)
        return {};
    const qsizetype line =
        std::clamp<qsizetype>(verticalScrollBar()->value() + (point.y() - margin) / lineHeight(), 0, lineCount() - 1);
    const QString text = lineText(line);
    const int x = point.x() - margin + horizontalScrollBar()->value();
    const QFontMetrics metrics = fontMetrics();
    const int blank = metrics.horizontalAdvance(QLatin1Char(' '));
    int left = 0;
    qsizetype shownColumn = 0;
    for (qsizetype column = 0; column < text.size(); ++column) {
        const QChar c = text.at(column);
        int width = 0;
        if (c == QLatin1Char('\t')) {
            const qsizetype blanks = tabWidth - shownColumn % tabWidth;
            width = int(blanks) * blank;
            shownColumn += blanks;
        } else {
            width = metrics.horizontalAdvance(c);
            ++shownColumn;
        }
        if (x < left + width / 2)
            return {line, column};
        left += width;
    }
    return {line, text.size()};
}

void TextFileView::updateScrollBars()
{
    const int rows = visibleLines();
    QScrollBar* vertical = verticalScrollBar();
    vertical->setRange(0, int(std::clamp<qsizetype>(lineCount() - rows, 0, std::numeric_limits<int>::max())));
    vertical->setPageStep(rows);
    vertical->setSingleStep(1);
    const int charWidth = std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('x')));
    const qint64 width = std::min<qint64>(m_longestLine * charWidth + 2 * margin, std::numeric_limits<int>::max());
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setRange(0, int(std::max<qint64>(0, width - viewport()->width())));
    horizontal->setPageStep(viewport()->width());
    horizontal->setSingleStep(charWidth * 2);
}

void TextFileView::ensureCursorVisible()
{
    QScrollBar* vertical = verticalScrollBar();
    const int rows = visibleLines();
    if (m_cursor.line < vertical->value())
        vertical->setValue(int(m_cursor.line));
    else if (m_cursor.line >= vertical->value() + rows)
        vertical->setValue(int(m_cursor.line - rows + 1));
    QScrollBar* horizontal = horizontalScrollBar();
    const int x = xOfColumn(lineText(m_cursor.line), m_cursor.column);
    const int room = viewport()->width() - 2 * margin;
    if (x < horizontal->value())
        horizontal->setValue(x);
    else if (x > horizontal->value() + room)
        horizontal->setValue(x - room);
}

// ---- events ------------------------------------------------------------------------------------

void TextFileView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const QPalette& colours = palette();
    if (lineCount() == 0) {
        if (!m_placeholder.isEmpty() && !m_loading) {
            painter.setPen(colours.color(QPalette::PlaceholderText));
            painter.drawText(viewport()->rect().adjusted(margin, margin, -margin, -margin),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_placeholder);
        }
        return;
    }
    const QFontMetrics metrics = fontMetrics();
    const int height = lineHeight();
    const int left = margin - horizontalScrollBar()->value();
    const qsizetype first = verticalScrollBar()->value();
    const bool selected = hasSelection();
    const Position start = selectionStart();
    const Position end = selectionEnd();
    const int blank = metrics.horizontalAdvance(QLatin1Char(' '));
    for (int row = 0;; ++row) {
        const qsizetype line = first + row;
        const int top = margin + row * height;
        if (line >= lineCount() || top >= viewport()->height())
            break;
        const QString text = lineText(line);
        const QString shown = expandTabs(text);
        painter.setPen(colours.color(QPalette::Text));
        painter.drawText(left, top + metrics.ascent(), shown);
        if (selected && line >= start.line && line <= end.line) {
            const qsizetype from = line == start.line ? start.column : 0;
            const qsizetype to = line == end.line ? end.column : text.size();
            const int x0 = left + xOfColumn(text, from);
            // A selection that goes on past the line end shows a blank's width there.
            const int x1 = left + xOfColumn(text, to) + (line < end.line ? blank : 0);
            const QRect band(x0, top, x1 - x0, height);
            painter.fillRect(band, colours.color(QPalette::Highlight));
            painter.save();
            painter.setClipRect(band);
            painter.setPen(colours.color(QPalette::HighlightedText));
            painter.drawText(left, top + metrics.ascent(), shown);
            painter.restore();
        }
        if (hasFocus() && line == m_cursor.line) {
            const int x = left + xOfColumn(text, m_cursor.column);
            painter.fillRect(QRect(x, top, 1, height), colours.color(QPalette::Text));
        }
    }
}

void TextFileView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void TextFileView::keyPressEvent(QKeyEvent* event)
{
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    if (event == QKeySequence::Copy) {
        copy();
        return;
    }
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    const bool control = event->modifiers().testFlag(Qt::ControlModifier);
    Position to = m_cursor;
    switch (event->key()) {
    case Qt::Key_Left:
        if (to.column > 0)
            --to.column;
        else if (to.line > 0)
            to = {to.line - 1, lineLength(to.line - 1)};
        break;
    case Qt::Key_Right:
        if (to.column < lineLength(to.line))
            ++to.column;
        else if (to.line + 1 < lineCount())
            to = {to.line + 1, 0};
        break;
    case Qt::Key_Up:
        --to.line;
        break;
    case Qt::Key_Down:
        ++to.line;
        break;
    case Qt::Key_PageUp:
        to.line -= visibleLines();
        break;
    case Qt::Key_PageDown:
        to.line += visibleLines();
        break;
    case Qt::Key_Home:
        to = control ? Position{} : Position{to.line, 0};
        break;
    case Qt::Key_End:
        if (control) {
            finishLoading();
            to.line = lineCount() - 1;
        }
        to.column = std::numeric_limits<qsizetype>::max();
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    setCursorPosition(to, shift);
    event->accept();
}

void TextFileView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    m_dragging = true;
    setCursorPosition(positionAt(event->position().toPoint()), event->modifiers().testFlag(Qt::ShiftModifier));
}

void TextFileView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging && event->buttons().testFlag(Qt::LeftButton))
        setCursorPosition(positionAt(event->position().toPoint()), true);
}

void TextFileView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_dragging) {
        m_dragging = false;
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (hasSelection() && clipboard->supportsSelection())
            clipboard->setText(selectedText(), QClipboard::Selection);
    }
}

void TextFileView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || lineCount() == 0)
        return;
    const Position at = positionAt(event->position().toPoint());
    const QString text = lineText(at.line);
    qsizetype from = at.column;
    qsizetype to = at.column;
    while (from > 0 && isWordChar(text.at(from - 1)))
        --from;
    while (to < text.size() && isWordChar(text.at(to)))
        ++to;
    setSelection({at.line, from}, {at.line, to});
}

void TextFileView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void TextFileView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void TextFileView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateScrollBars();
        viewport()->update();
    }
}

void TextFileView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* copyAction = menu.addAction(QStringLiteral("&Copy"), this, &TextFileView::copy);
    copyAction->setEnabled(hasSelection());
    menu.addAction(QStringLiteral("Select All"), this, &TextFileView::selectAll);
    menu.exec(event->globalPos());
}

void TextFileView::scrollContentsBy(int, int)
{
    viewport()->update();
}

} // namespace logging
