/*
 * Splits entries into lines at CR LF, keeps those lines for the in-memory view, and runs pending
 * events only when an application object exists.
 */
#include "logging/log_views.h"

#include <QCoreApplication>

namespace logging {

QStringList entryLines(const QString& entry)
{
    return entry.split(QStringLiteral("\r\n"));
}

LogView::~LogView() = default;
FileNameLabel::~FileNameLabel() = default;

void StringListLogView::addEntry(const QString& entry)
{
    m_lines += entryLines(entry);
}

void StringListLogView::deleteFirstLines(int count)
{
    // The count is clamped to 0..size, so a negative count removes nothing and an oversized one
    // removes every line.
    m_lines.remove(0, qBound(0, count, int(m_lines.size())));
}

void processPendingEvents()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

} // namespace logging
