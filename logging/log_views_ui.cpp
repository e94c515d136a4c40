/*
 * Adapts three Qt widgets to the logging library's view and label interfaces. The plain-text view
 * appends each entry's lines to its edit while the edit is visible. While the edit is hidden, it
 * queues them in m_waiting. The queue is flushed, in order and ahead of any new lines, on the next
 * Show event its filter sees or on the next visible addEntry. lineCount and deleteFirstLines treat
 * the document's blocks followed by the queue as one sequence, so trimming removes shown lines
 * before queued ones. The list view keeps one item per line, and the label only sets its text.
 */
#include "logging/log_views_ui.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>

#include <utility>

namespace logging {

PlainTextEditLogView::PlainTextEditLogView(QPlainTextEdit* edit) : m_edit(edit)
{
    // The filter is what lets the view notice the edit being shown and flush the queue.
    if (m_edit)
        m_edit->installEventFilter(this);
}

void PlainTextEditLogView::addEntry(const QString& entry)
{
    if (!m_edit)
        return;
    if (!m_edit->isVisible()) {
        m_waiting += entryLines(entry);
        return;
    }
    // Queued lines are older than this entry, so they must go in first to keep the order.
    showWaitingLines();
    m_edit->appendPlainText(entryLines(entry).join(QLatin1Char('\n')));
}

bool PlainTextEditLogView::eventFilter(QObject* watched, QEvent* event)
{
    // The filter also sees the events the edit sends while it is being destroyed, when it is no
    // longer a QPlainTextEdit and m_edit (which casts to one) must not be read: m_edit is only
    // looked at for a Show event, which only a live widget gets.
    if (event->type() == QEvent::Show && watched == m_edit)
        showWaitingLines();
    return QObject::eventFilter(watched, event);
}

void PlainTextEditLogView::showWaitingLines()
{
    if (!m_edit || m_waiting.isEmpty())
        return;
    const QStringList lines = std::exchange(m_waiting, {});
    m_edit->appendPlainText(lines.join(QLatin1Char('\n')));
}

int PlainTextEditLogView::shownLines() const
{
    // A QTextDocument always holds at least one block, so an empty one would otherwise count as
    // one line.
    if (!m_edit || m_edit->document()->isEmpty())
        return 0;
    return m_edit->document()->blockCount();
}

int PlainTextEditLogView::lineCount() const
{
    return m_edit ? shownLines() + int(m_waiting.size()) : 0;
}

void PlainTextEditLogView::deleteFirstLines(int count)
{
    if (!m_edit || count <= 0)
        return;
    const int shown = shownLines();
    // Only lines beyond the shown ones are taken from the queue. For example, with 3 shown, 5
    // queued and count 4, one queued line goes, and the document is then cleared below.
    if (count > shown)
        m_waiting.remove(0, std::min<qsizetype>(count - shown, m_waiting.size()));
    if (shown == 0)
        return;
    QTextDocument* document = m_edit->document();
    if (count >= document->blockCount()) {
        m_edit->clear();
        return;
    }
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::Start);
    // Selecting from the start to the first position of block `count` covers blocks 0..count-1
    // together with the line break after the last of them.
    cursor.setPosition(document->findBlockByNumber(count).position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

ListWidgetLogView::ListWidgetLogView(QListWidget* list) : m_list(list)
{
}

void ListWidgetLogView::addEntry(const QString& entry)
{
    if (m_list)
        m_list->addItems(entryLines(entry));
}

int ListWidgetLogView::lineCount() const
{
    return m_list ? m_list->count() : 0;
}

void ListWidgetLogView::deleteFirstLines(int count)
{
    if (!m_list)
        return;
    // A count above the item count stops once the list is empty, and a count of zero or less
    // removes nothing.
    for (int i = 0; i < count && m_list->count() > 0; ++i)
        delete m_list->takeItem(0);
}

LabelFileName::LabelFileName(QLabel* label) : m_label(label)
{
}

void LabelFileName::setCaption(const QString& caption)
{
    if (m_label)
        m_label->setText(caption);
}

} // namespace logging
