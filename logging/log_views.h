#pragma once

#include <QString>
#include <QStringList>

// Where a logger shows its entries and the names of its current files. The loggers do not own
// these; the window that shows them does, and must unset them (or outlive the logger). The
// views over widgets are in logging/log_views_ui.h (logging_ui).
namespace logging {

// An on-screen list of entries. An entry may hold several lines (separated by CR LF); each
// counts as one line.
class LogView {
public:
    virtual ~LogView();
    virtual void addEntry(const QString& entry) = 0;
    virtual int lineCount() const = 0;
    virtual void deleteFirstLines(int count) = 0;
};

class FileNameLabel {
public:
    virtual ~FileNameLabel();
    virtual void setCaption(const QString& caption) = 0;
};

// A view kept in memory (no widgets): for programs without a window, and for tests.
class StringListLogView final : public LogView {
public:
    void addEntry(const QString& entry) override;
    int lineCount() const override { return int(m_lines.size()); }
    void deleteFirstLines(int count) override;
    const QStringList& lines() const { return m_lines; }

private:
    QStringList m_lines;
};

class StringFileNameLabel final : public FileNameLabel {
public:
    void setCaption(const QString& caption) override
    {
        m_caption = caption;
        ++m_updates;
    }
    QString caption() const { return m_caption; }
    int updates() const { return m_updates; }

private:
    QString m_caption;
    int m_updates = 0;
};

// The lines of an entry (separated by CR LF).
QStringList entryLines(const QString& entry);

// Lets the program's pending events run (views and labels do this after every update).
void processPendingEvents();

} // namespace logging
