#pragma once

#include "logging/log_views.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

class QLabel;
class QListWidget;
class QPlainTextEdit;

// Log views and file-name labels over widgets (logging_ui). A view holds its widget weakly:
// once the widget is gone, the view shows nothing and counts no lines.
namespace logging {

// While its widget is not visible (on a tab not shown, say), new lines wait in the view and
// go into the widget when it shows: laying out every line of a busy log in a widget nobody
// sees would cost more than writing the line. The lines are counted and dropped the same way
// either way.
class PlainTextEditLogView final : public QObject, public LogView {
public:
    explicit PlainTextEditLogView(QPlainTextEdit* edit);
    void addEntry(const QString& entry) override;
    int lineCount() const override;
    void deleteFirstLines(int count) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int shownLines() const;
    void showWaitingLines();

    QPointer<QPlainTextEdit> m_edit;
    QStringList m_waiting; // lines that follow the widget's, not yet in it
};

class ListWidgetLogView final : public LogView {
public:
    explicit ListWidgetLogView(QListWidget* list);
    void addEntry(const QString& entry) override;
    int lineCount() const override;
    void deleteFirstLines(int count) override;

private:
    QPointer<QListWidget> m_list;
};

class LabelFileName final : public FileNameLabel {
public:
    explicit LabelFileName(QLabel* label);
    void setCaption(const QString& caption) override;

private:
    QPointer<QLabel> m_label;
};

} // namespace logging
