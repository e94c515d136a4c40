#include "logging/log_views_ui.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>

namespace logging {

PlainTextEditLogView::PlainTextEditLogView(QPlainTextEdit* edit) : m_edit(edit)
{
}

void PlainTextEditLogView::addEntry(const QString& entry)
{
    if (m_edit)
        m_edit->appendPlainText(entryLines(entry).join(QLatin1Char('\n')));
}

int PlainTextEditLogView::lineCount() const
{
    if (!m_edit || m_edit->document()->isEmpty())
        return 0;
    return m_edit->document()->blockCount();
}

void PlainTextEditLogView::deleteFirstLines(int count)
{
    if (!m_edit || count <= 0)
        return;
    QTextDocument* document = m_edit->document();
    if (count >= document->blockCount()) {
        m_edit->clear();
        return;
    }
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::Start);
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
