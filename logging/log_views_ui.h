#pragma once

#include "logging/log_views.h"

#include <QPointer>

class QLabel;
class QListWidget;
class QPlainTextEdit;

// Log views and file-name labels over widgets (logging_ui). A view holds its widget weakly:
// once the widget is gone, the view shows nothing and counts no lines.
namespace logging {

class PlainTextEditLogView final : public LogView {
public:
    explicit PlainTextEditLogView(QPlainTextEdit* edit);
    void addEntry(const QString& entry) override;
    int lineCount() const override;
    void deleteFirstLines(int count) override;

private:
    QPointer<QPlainTextEdit> m_edit;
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
