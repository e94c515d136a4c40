/*
 * Shows large text files read-only, without loading them whole. m_index, opened in openFile, finds
 * line bounds in slices: the first at once, later ones from a zero-interval timer until finished,
 * then loadFinished is emitted. Lines are decoded when needed (UTF-8, else Latin-1) and capped at
 * shownBytesLimit bytes, with a cut mark after a longer line. They are laid out into Layouts with
 * pen stops every stopEvery characters, kept in a most-recent-first cache bounded by count and
 * characters. A Position is a line and a UTF-16 column of the shown text, or one past it for a cut
 * line's mark. It maps to x through layouts and to file bytes through byteOfColumn, which
 * painting, selection and copying use.
 */
#include "logging/text_file_view.h"

#include "platform/ui/ui.h"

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

#include <array>
#include <cmath>

namespace logging {

namespace {

// Enough for the first screen of any log; the rest follows in larger slices between events.
constexpr qint64 firstSlice = 256 * 1024;
constexpr qint64 laterSlice = 4 * 1024 * 1024;
constexpr int margin = 4;
// A laid-out line keeps where every so many characters begin, so that a place in it is found
// from the nearest such stop.
constexpr qsizetype stopEvery = 64;
// The lines kept laid out: enough for the lines of a screen, whatever their length.
constexpr std::size_t keptLayouts = 256;
// A second bound on the cache, over laid-out characters in all, so a few very long lines do not
// keep unbounded text; the newest layout stays even past it.
constexpr qsizetype keptLayoutCharacters = 8 * 1024 * 1024;

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// UTF-8 continuation bytes have the bit form 10xxxxxx.
bool isContinuationByte(char byte)
{
    return (uchar(byte) & 0xC0) == 0x80;
}

// Bytes of `text` in UTF-8.
qint64 utf8Length(QStringView text)
{
    // Counts by UTF-16 unit: below 0x80 one byte, below 0x800 two, a proper surrogate pair four,
    // anything else three (a lone surrogate included); e.g. "aé€" gives 1 + 2 + 3 = 6.
    qint64 bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80)
            bytes += 1;
        else if (c < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            bytes += 4;
            ++i;
        } else
            bytes += 3;
    }
    return bytes;
}

QString sizeText(qint64 bytes)
{
    // E.g. 1536 gives "1536 bytes", and 3,670,016 gives "3.5 MB".
    if (bytes < 1024 * 1024)
        return QString::number(bytes) + QStringLiteral(" bytes");
    return QString::number(double(bytes) / (1024 * 1024), 'f', 1) + QStringLiteral(" MB");
}

// Where the pen stands before a character: its distance from the line's start, and the column
// as shown (tabs expanded).
struct Pen {
    qreal x = 0;
    qsizetype column = 0;
};

// The advances of the characters of one font.
class Advances {
public:
    // A cached advance of -1 marks a character not measured yet.
    explicit Advances(const QFont& font) : m_metrics(font) { m_latin.fill(-1); }

    qreal blank() { return of(QLatin1Char(' ')); }

    // Moves `pen` over character `i` of `text`. A surrogate pair moves as one character.
    void step(QStringView text, qsizetype i, Pen& pen)
    {
        const QChar c = text[i];
        if (c == QLatin1Char('\t')) {
            // A tab fills up to the next multiple of tabWidth columns, so a tab at a column
            // already on a multiple still adds a full tabWidth of blanks.
            const qsizetype blanks = tabWidth - pen.column % tabWidth;
            pen.x += qreal(blanks) * blank();
            pen.column += blanks;
        } else if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            // A surrogate pair is measured as one two-unit string and takes one column.
            pen.x += m_metrics.horizontalAdvance(text.mid(i, 2).toString());
            ++pen.column;
        } else if (c.isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate()) {
            // Counted with the first half.
        } else {
            pen.x += of(c);
            ++pen.column;
        }
    }

private:
    qreal of(QChar c)
    {
        // Characters below 256 are measured once and cached; others are measured on every call.
        if (c.unicode() >= m_latin.size())
            return m_metrics.horizontalAdvance(c);
        qreal& advance = m_latin[c.unicode()];
        if (advance < 0)
            advance = m_metrics.horizontalAdvance(c);
        return advance;
    }

    QFontMetricsF m_metrics;
    std::array<qreal, 256> m_latin;
};

} // namespace

// The part of a line that is shown, as text.
struct TextFileView::Decoded {
    QString text;
    qint64 begin = 0;    // where the line begins in the file
    qint64 lead = 0;     // bytes before the text's first character (a byte order mark, skipped)
    qint64 shownEnd = 0; // where the part shown ends
    bool latin1 = false; // not UTF-8, read as Latin-1
};

// A line laid out: its text and the pen before every stopEvery-th character.
struct TextFileView::Layout {
    Decoded line;
    std::vector<Pen> stops;
    qreal width = 0; // of the text shown, without a cut mark

    Pen penBefore(Advances& advances, qsizetype index) const
    {
        // Starts from the nearest stop at or before index and steps the rest; e.g. index 130
        // starts at stop 2 (character 128) and steps characters 128 and 129.
        index = std::clamp<qsizetype>(index, 0, line.text.size());
        if (stops.empty())
            return {};
        // Stops exist only for characters that exist, so an index at the very end falls back to
        // the last stop; e.g. a 128-character text has stops 0 and 1, and index 128 steps 64 to
        // 127 from stop 1.
        const std::size_t stop = std::min(std::size_t(index / stopEvery), stops.size() - 1);
        Pen pen = stops[stop];
        for (qsizetype i = qsizetype(stop) * stopEvery; i < index; ++i)
            advances.step(line.text, i, pen);
        return pen;
    }

    // The first character that ends right of `x`, and the pen before it (the text's length when
    // none does).
    std::pair<qsizetype, Pen> characterAt(Advances& advances, qreal x) const
    {
        if (stops.empty())
            return {0, {}};
        // upper_bound finds the first stop right of x; the one before it is the last stop at or
        // left of x, or stop 0 when x is left of all.
        const auto after =
            std::upper_bound(stops.begin(), stops.end(), x, [](qreal at, const Pen& pen) { return at < pen.x; });
        const std::size_t stop = after == stops.begin() ? 0 : std::size_t(after - stops.begin()) - 1;
        qsizetype i = qsizetype(stop) * stopEvery;
        Pen pen = stops[stop];
        for (; i < line.text.size(); ++i) {
            Pen next = pen;
            advances.step(line.text, i, next);
            // A character ending exactly at x counts as left of it.
            if (next.x > x)
                break;
            pen = next;
        }
        return {i, pen};
    }
};

TextFileView::TextFileView(QWidget* parent) : QAbstractScrollArea(parent), m_loadTimer(new QTimer(this))
{
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // A zero interval runs readNextSlice once per pass of the event loop, so loading goes on
    // between user events.
    m_loadTimer->setInterval(0);
    connect(m_loadTimer, &QTimer::timeout, this, &TextFileView::readNextSlice);
}

TextFileView::~TextFileView() = default;

bool TextFileView::openFile(const QString& path)
{
    // Clears first, so layouts, cursor and scroll positions of a previous file never mix with the
    // new one.
    clear();
    if (!m_index.open(path, m_limits))
        return false;
    m_loading = true;
    // The first slice is read at once so the first screen can paint. If that finishes the file,
    // endLoading has already cleared m_loading and emitted loadFinished before openFile returns,
    // and no timer starts.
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
    m_index.close();
    m_widestLaidOut = 0;
    m_layouts.clear();
    m_layoutCharacters = 0;
    m_cursor = {};
    m_anchor = {};
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    updateScrollBars();
    viewport()->update();
}

QString TextFileView::errorString() const
{
    // An error text is given only while no file is open.
    return m_index.isOpen() ? QString() : m_index.errorString();
}

QString TextFileView::stopReason() const
{
    return m_index.stopReason();
}

void TextFileView::readSlice(qint64 bytes)
{
    m_index.indexMore(bytes);
    if (m_index.finished())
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
    // Emits only on the change from loading to not loading, so a repeated call emits nothing;
    // clear() ends loading without the signal.
    const bool wasLoading = m_loading;
    m_loading = false;
    if (wasLoading)
        emit loadFinished();
}

void TextFileView::finishLoading()
{
    // Reads the rest synchronously, holding the event loop until the whole file is indexed.
    while (m_loading)
        readSlice(laterSlice);
    updateScrollBars();
    viewport()->update();
}

bool TextFileView::isLoading() const
{
    return m_loading;
}

qsizetype TextFileView::completeLines() const
{
    return qsizetype(m_index.completeLines());
}

qsizetype TextFileView::lineCount() const
{
    // A line still being read shows once its shown part is all there.
    const bool unfinished = m_loading && m_index.indexedBytes() - m_index.trailingStart() > shownBytesLimit;
    // E.g. 10 complete lines plus, while loading, a trailing partial line longer than
    // shownBytesLimit give 11.
    return completeLines() + (unfinished ? 1 : 0);
}

qint64 TextFileView::lineBegin(qsizetype line) const
{
    return m_index.lineBegin(line);
}

qint64 TextFileView::lineEnd(qsizetype line) const
{
    return m_index.lineEnd(line);
}

qint64 TextFileView::lineBytes(qsizetype line) const
{
    if (line < 0 || line >= lineCount())
        return 0;
    return lineEnd(line) - lineBegin(line);
}

bool TextFileView::isLineCut(qsizetype line) const
{
    return lineBytes(line) > shownBytesLimit;
}

TextFileView::Decoded TextFileView::decoded(qsizetype line) const
{
    Decoded decoded;
    decoded.begin = lineBegin(line);
    // The shown part and the byte after it, which tells whether the cut splits a character.
    const QByteArray read = m_index.read(decoded.begin, std::min(lineEnd(line) - decoded.begin, shownBytesLimit + 1));
    const QByteArrayView bytes(read);
    qsizetype shown = bytes.size();
    if (shown > shownBytesLimit) {
        // Cut before the character the limit would split.
        shown = shownBytesLimit;
        // Steps back over at most three continuation bytes, so the byte right after the cut starts
        // a character; e.g. when the limit falls on the middle byte of a three-byte character, the
        // cut moves back one byte to end before that character.
        for (int back = 0; back < 3 && shown > 0 && isContinuationByte(bytes[shown]); ++back)
            --shown;
    }
    // Stateless, so each line decodes on its own; hasError then reports invalid UTF-8 in this
    // part.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QByteArrayView part = bytes.first(shown);
    decoded.text = utf8.decode(part);
    m_work.bytesDecoded += part.size();
    // On invalid UTF-8 the line is reread as Latin-1, one character per byte, up to the full
    // limit, since Latin-1 cannot split a character; bytesDecoded counts both attempts.
    if (utf8.hasError()) {
        part = bytes.first(std::min<qsizetype>(bytes.size(), shownBytesLimit));
        decoded.text = QString::fromLatin1(part);
        decoded.latin1 = true;
        m_work.bytesDecoded += part.size();
    } else if (part.startsWith("\xEF\xBB\xBF") && !decoded.text.startsWith(QChar(0xFEFF))) {
        decoded.lead = 3;
    }
    decoded.shownEnd = decoded.begin + part.size();
    return decoded;
}

QString TextFileView::lineText(qsizetype line) const
{
    if (line < 0 || line >= lineCount())
        return {};
    return decoded(line).text;
}

std::shared_ptr<const TextFileView::Layout> TextFileView::layout(qsizetype line) const
{
    // A hit moves its entry to the front as the most recently used; the scan is linear over at
    // most keptLayouts entries.
    for (auto kept = m_layouts.begin(); kept != m_layouts.end(); ++kept) {
        if (kept->first == line) {
            std::rotate(m_layouts.begin(), kept, kept + 1);
            return m_layouts.front().second;
        }
    }
    auto built = std::make_shared<Layout>();
    built->line = decoded(line);
    const QString& text = built->line.text;
    Advances advances(font());
    built->stops.reserve(size_t(text.size() / stopEvery + 1));
    Pen pen;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Each stop is pushed before its character is stepped, so stops[k] is the pen before
        // character k * stopEvery; an empty text gets no stops, and penBefore and characterAt then
        // return the zero pen.
        if (i % stopEvery == 0)
            built->stops.push_back(pen);
        advances.step(text, i, pen);
    }
    built->width = pen.x;
    if (built->width > m_widestLaidOut) {
        // Wider than the horizontal range allowed for (tabs): widen it once this paint is done.
        m_widestLaidOut = built->width;
        QTimer::singleShot(0, const_cast<TextFileView*>(this),
                           [this] { const_cast<TextFileView*>(this)->updateScrollBars(); });
    }
    m_layouts.insert(m_layouts.begin(), {line, built});
    m_layoutCharacters += text.size();
    // Evicts the least recently used entries from the back, but never the one just built.
    while (m_layouts.size() > 1 && (m_layouts.size() > keptLayouts || m_layoutCharacters > keptLayoutCharacters)) {
        m_layoutCharacters -= m_layouts.back().second->line.text.size();
        m_layouts.pop_back();
    }
    return built;
}

qsizetype TextFileView::laidOutCharacters() const
{
    return m_layoutCharacters;
}

qsizetype TextFileView::lineLength(qsizetype line) const
{
    const std::shared_ptr<const Layout> laidOut = layout(line);
    // A cut line has one extra column after its text, the cut mark, so the cursor can stand after
    // it.
    return laidOut->line.text.size() + (isLineCut(line) ? 1 : 0);
}

QString TextFileView::cutMark(qsizetype line) const
{
    // Lines from completeLines on are the unfinished trailing line, whose total size is not known
    // yet.
    if (line >= completeLines())
        return QStringLiteral("  \u00bb line cut here (%L1 bytes shown; the rest is still being read)")
            .arg(shownBytesLimit);
    return QStringLiteral("  \u00bb line cut here (%L1 bytes in all; copying takes all of it)").arg(lineBytes(line));
}

qreal TextFileView::cutMarkWidth(qsizetype line) const
{
    return QFontMetricsF(font()).horizontalAdvance(cutMark(line));
}

qreal TextFileView::xOfColumn(qsizetype line, qsizetype column) const
{
    const std::shared_ptr<const Layout> laidOut = layout(line);
    // The column past the text lies after the cut mark, or at the text's end when the line is not
    // cut.
    if (column > laidOut->line.text.size())
        return laidOut->width + (isLineCut(line) ? cutMarkWidth(line) : 0);
    Advances advances(font());
    return laidOut->penBefore(advances, column).x;
}

qint64 TextFileView::byteOfColumn(qsizetype line, qsizetype column) const
{
    const std::shared_ptr<const Layout> laidOut = layout(line);
    const Decoded& shown = laidOut->line;
    // The mark column maps to lineEnd, so a selection reaching it covers the line's unshown bytes
    // too.
    if (column > shown.text.size())
        return lineEnd(line);
    column = std::max<qsizetype>(0, column);
    if (shown.latin1)
        return shown.begin + column;
    // E.g. with a byte order mark, column 1 of "é…" on a line at byte 100 gives 100 + 3 + 2 = 105.
    return shown.begin + shown.lead + utf8Length(QStringView(shown.text).first(column));
}

void TextFileView::setPlaceholderText(const QString& text)
{
    m_placeholder = text;
    viewport()->update();
}

TextFileView::Position TextFileView::clamped(Position position) const
{
    // With no lines every position becomes the default one.
    if (lineCount() == 0)
        return {};
    position.line = std::clamp<qsizetype>(position.line, 0, lineCount() - 1);
    // Column bounds come from lineLength, which lays the line out if it is not cached.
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
    // The anchor goes to `from` and the cursor to `to`, so the cursor ends at `to`.
    setCursorPosition(from);
    setCursorPosition(to, true);
}

qint64 TextFileView::selectedByteCount() const
{
    if (!hasSelection())
        return 0;
    const Position start = selectionStart();
    const Position end = selectionEnd();
    // Measures file bytes, not characters, so cut lines count their unshown bytes.
    return byteOfColumn(end.line, end.column) - byteOfColumn(start.line, start.column);
}

QString TextFileView::selectedText() const
{
    // Above m_copyLimit nothing is returned rather than a part.
    if (!hasSelection() || selectedByteCount() > m_copyLimit)
        return {};
    const Position start = selectionStart();
    const Position end = selectionEnd();
    // The selection's bytes in one read (within the copy limit), then line by line.
    const qint64 first = byteOfColumn(start.line, start.column);
    // One read covers the whole selection; each line's slice below is clamped into it in case the
    // read came back shorter.
    const QByteArray all = m_index.read(first, byteOfColumn(end.line, end.column) - first);
    QString text;
    for (qsizetype line = start.line; line <= end.line; ++line) {
        const Decoded shown = decoded(line);
        // Lines after the first start after the lead, so a byte order mark is not copied.
        const qint64 from = line == start.line ? first : shown.begin + shown.lead;
        const qint64 to = line == end.line ? byteOfColumn(line, end.column) : lineEnd(line);
        const qint64 at = std::clamp<qint64>(from - first, 0, all.size());
        const QByteArrayView bytes(all.constData() + at, std::clamp<qint64>(to - from, 0, all.size() - at));
        // Read as the line is shown; bytes past the part shown that are not UTF-8 come out as
        // replacement characters.
        text += shown.latin1 ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
        // Lines are joined with \n.
        if (line < end.line)
            text += QLatin1Char('\n');
    }
    return text;
}

void TextFileView::selectAll()
{
    // Loads the whole file first, so the selection reaches the real last line.
    finishLoading();
    if (lineCount() == 0)
        return;
    m_anchor = {};
    // The anchor at the default position and the largest column, clamped, span from the first
    // character to the last line's end.
    m_cursor = clamped({lineCount() - 1, std::numeric_limits<qsizetype>::max()});
    viewport()->update();
}

void TextFileView::copy() const
{
    if (!hasSelection())
        return;
    const qint64 bytes = selectedByteCount();
    // An oversized selection only warns and leaves the clipboard as it was.
    if (bytes > m_copyLimit) {
        ui::showWarning(QStringLiteral("The selection spans %1 of the file; at most %2 can be copied. Nothing was "
                                       "copied.")
                            .arg(sizeText(bytes), sizeText(m_copyLimit)));
        return;
    }
    QGuiApplication::clipboard()->setText(selectedText());
}

// ---- geometry ----------------------------------------------------------------------------------

int TextFileView::lineHeight() const
{
    // At least 1, so visibleLines and positionAt never divide by zero.
    return std::max(1, fontMetrics().lineSpacing());
}

int TextFileView::visibleLines() const
{
    return std::max(1, (viewport()->height() - margin) / lineHeight());
}

TextFileView::Position TextFileView::positionAt(const QPoint& point) const
{
    if (lineCount() == 0)
        return {};
    const qsizetype line =
        std::clamp<qsizetype>(verticalScrollBar()->value() + (point.y() - margin) / lineHeight(), 0, lineCount() - 1);
    const std::shared_ptr<const Layout> laidOut = layout(line);
    const QString& text = laidOut->line.text;
    // The point's x in text coordinates: margin removed, horizontal scroll added.
    const qreal x = point.x() - margin + horizontalScrollBar()->value();
    Advances advances(font());
    const auto [column, pen] = laidOut->characterAt(advances, x);
    if (column >= text.size()) {
        // Past the text: before or after a cut line's mark.
        if (isLineCut(line) && x >= laidOut->width + cutMarkWidth(line) / 2)
            return {line, text.size() + 1};
        return {line, text.size()};
    }
    Pen next = pen;
    advances.step(text, column, next);
    // The left half of a character places the cursor before it and the right half after it,
    // skipping both halves of a surrogate pair.
    if (x < (pen.x + next.x) / 2)
        return {line, column};
    const bool pair = text.at(column).isHighSurrogate() && column + 1 < text.size();
    return {line, column + (pair ? 2 : 1)};
}

void TextFileView::updateScrollBars()
{
    const int rows = visibleLines();
    QScrollBar* vertical = verticalScrollBar();
    // The range stops at lineCount minus a page, so the last line can sit at the bottom.
    vertical->setRange(0, int(std::clamp<qsizetype>(lineCount() - rows, 0, std::numeric_limits<int>::max())));
    vertical->setPageStep(rows);
    vertical->setSingleStep(1);
    // Lines not laid out yet are taken to be as wide as their bytes, up to what is shown of them.
    const QFontMetricsF metrics(font());
    const qreal charWidth = std::max<qreal>(1, metrics.horizontalAdvance(QLatin1Char('x')));
    // Estimates width from the longest indexed line or the trailing partial line, times the width
    // of 'x', capped at shownBytesLimit and never below the widest line laid out; e.g. 200 bytes
    // at 7 px give 1400 px plus both margins.
    const qint64 longest = std::max<qint64>(m_index.longestLine(), m_index.indexedBytes() - m_index.trailingStart());
    qreal width = std::max(qreal(std::min(longest, shownBytesLimit)) * charWidth, m_widestLaidOut);
    // A cut mark is allowed for, measured with the longest line's byte count.
    if (longest > shownBytesLimit)
        width += metrics.horizontalAdvance(
            QStringLiteral("  \u00bb line cut here (%L1 bytes in all; copying takes all of it)").arg(longest));
    width = std::min<qreal>(width + 2 * margin, std::numeric_limits<int>::max());
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setRange(0, int(std::max<qreal>(0, std::ceil(width) - viewport()->width())));
    horizontal->setPageStep(viewport()->width());
    horizontal->setSingleStep(int(charWidth * 2));
}

void TextFileView::ensureCursorVisible()
{
    QScrollBar* vertical = verticalScrollBar();
    const int rows = visibleLines();
    // Scrolls just enough to bring the cursor's line on screen.
    if (m_cursor.line < vertical->value())
        vertical->setValue(int(m_cursor.line));
    else if (m_cursor.line >= vertical->value() + rows)
        vertical->setValue(int(m_cursor.line - rows + 1));
    // xOfColumn lays out the cursor's line, so it needs at least one line.
    if (lineCount() == 0)
        return;
    QScrollBar* horizontal = horizontalScrollBar();
    const int x = int(xOfColumn(m_cursor.line, m_cursor.column));
    const int room = viewport()->width() - 2 * margin;
    // Scrolls horizontally just enough to keep the caret within the room between the margins.
    if (x < horizontal->value())
        horizontal->setValue(x);
    else if (x > horizontal->value() + room)
        horizontal->setValue(x - room);
}

// ---- events ------------------------------------------------------------------------------------

void TextFileView::paintEvent(QPaintEvent*)
{
    ++m_work.paints;
    QPainter painter(viewport());
    const QPalette& colours = palette();
    if (lineCount() == 0) {
        // The placeholder shows only when there are no lines and nothing is loading.
        if (!m_placeholder.isEmpty() && !m_loading) {
            painter.setPen(colours.color(QPalette::PlaceholderText));
            painter.drawText(viewport()->rect().adjusted(margin, margin, -margin, -margin),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_placeholder);
        }
        return;
    }
    const QFontMetricsF metrics(font());
    Advances advances(font());
    const int height = lineHeight();
    const int scrolled = horizontalScrollBar()->value();
    const qreal left = margin - scrolled;
    const QRectF window = viewport()->rect();
    const qsizetype first = verticalScrollBar()->value();
    const bool selected = hasSelection();
    const Position start = selectionStart();
    const Position end = selectionEnd();
    const qreal blank = advances.blank();
    for (int row = 0;; ++row) {
        const qsizetype line = first + row;
        const int top = margin + row * height;
        if (line >= lineCount() || top >= viewport()->height())
            break;
        const std::shared_ptr<const Layout> laidOut = layout(line);
        const QString& text = laidOut->line.text;
        // Only the characters inside the window, from the one its left edge falls on, with tabs
        // turned into blanks.
        auto [column, pen] = laidOut->characterAt(advances, scrolled - margin);
        const qreal shownFrom = pen.x;
        QString shown;
        // Characters are added only up to the window's right edge, with tabs expanded to blanks so
        // drawText places text where Advances says.
        while (column < text.size() && pen.x < scrolled + window.width()) {
            const qsizetype before = pen.column;
            advances.step(text, column, pen);
            if (text.at(column) == QLatin1Char('\t'))
                shown += QString(pen.column - before, QLatin1Char(' '));
            else
                shown += text.at(column);
            ++column;
        }
        // If the loop stopped between the halves of a surrogate pair, the low half is added so the
        // pair is drawn whole.
        if (column < text.size() && text.at(column).isLowSurrogate())
            shown += text.at(column);
        m_work.charactersDrawn += shown.size();
        const bool cut = isLineCut(line);
        // The mark is drawn only when the text ends left of the window's right edge.
        const bool markShown = cut && laidOut->width < scrolled + window.width();
        const QString mark = markShown ? cutMark(line) : QString();
        auto drawLine = [&](const QColor& textColour, const QColor& markColour) {
            painter.setPen(textColour);
            painter.drawText(QPointF(left + shownFrom, top + metrics.ascent()), shown);
            if (markShown) {
                painter.setPen(markColour);
                painter.drawText(QPointF(left + laidOut->width, top + metrics.ascent()), mark);
            }
        };
        drawLine(colours.color(QPalette::Text), colours.color(QPalette::PlaceholderText));
        // Selected lines are painted again in highlight colours, clipped to the selection band
        // over the normal drawing.
        if (selected && line >= start.line && line <= end.line) {
            const qsizetype from = line == start.line ? start.column : 0;
            const qsizetype to = line == end.line ? end.column : lineLength(line);
            const qreal x0 = left + xOfColumn(line, from);
            // A selection that goes on past the line end shows a blank's width there.
            const qreal x1 = left + xOfColumn(line, to) + (line < end.line ? blank : 0);
            const QRectF band = QRectF(x0, top, x1 - x0, height).intersected(window);
            if (!band.isEmpty()) {
                painter.fillRect(band, colours.color(QPalette::Highlight));
                painter.save();
                painter.setClipRect(band);
                drawLine(colours.color(QPalette::HighlightedText), colours.color(QPalette::HighlightedText));
                painter.restore();
            }
        }
        // The caret is a 1-pixel bar drawn only while the view has focus.
        if (hasFocus() && line == m_cursor.line) {
            const qreal x = left + xOfColumn(line, m_cursor.column);
            painter.fillRect(QRectF(x, top, 1, height), colours.color(QPalette::Text));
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
        // Up, Down and the page keys change only the line; setCursorPosition clamps the line and
        // shortens the column when the new line is shorter.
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
            // Ctrl+End loads the whole file first, so the last line is the file's real last line.
            finishLoading();
            to.line = lineCount() - 1;
        }
        // The largest column clamps to the line's length, its end or the mark column.
        to.column = std::numeric_limits<qsizetype>::max();
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // Shift keeps the anchor, which extends the selection.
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
    // A shift-click extends the selection from the anchor.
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
        // Where the platform has a selection clipboard, a drag selection within the copy limit is
        // put there on release.
        if (hasSelection() && clipboard->supportsSelection() && selectedByteCount() <= m_copyLimit)
            clipboard->setText(selectedText(), QClipboard::Selection);
    }
}

void TextFileView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || lineCount() == 0)
        return;
    const Position at = positionAt(event->position().toPoint());
    const QString text = layout(at.line)->line.text;
    // A double-click on a cut line's mark column selects nothing.
    if (at.column > text.size())
        return;
    qsizetype from = at.column;
    qsizetype to = at.column;
    // Extends over word characters both ways; between two non-word characters the selection stays
    // empty.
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
        // A new font changes every advance, so cached layouts and widths are dropped.
        m_layouts.clear();
        m_layoutCharacters = 0;
        m_widestLaidOut = 0;
        updateScrollBars();
        viewport()->update();
    }
}

void TextFileView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* copyAction = menu.addAction(QStringLiteral("&Copy"), this, &TextFileView::copy);
    // Copy is enabled whenever there is a selection; copy() itself may still refuse one above the
    // limit.
    copyAction->setEnabled(hasSelection());
    menu.addAction(QStringLiteral("Select All"), this, &TextFileView::selectAll);
    menu.exec(event->globalPos());
}

void TextFileView::scrollContentsBy(int, int)
{
    // Repaints instead of moving pixels, since paintEvent reads the scroll bar values itself.
    viewport()->update();
}

} // namespace logging
