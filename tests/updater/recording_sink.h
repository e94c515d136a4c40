#pragma once

#include "updater/update_file_list.h"

#include <QStringList>

// Progress lines and flags kept for a test to look at.
struct RecordingSink final : UpdateProgressSink {
    void AddProgressLine(const QString& text, int code) override
    {
        lines.append(text);
        if (code != 0)
            errorTexts.append(text);
    }
    void AddFailureLine(const QString& text) override
    {
        lines.append(text);
        failureLines.append(text);
    }
    bool ErrorsFound() const override { return errors; }
    void SetErrorsFound() override { errors = true; }
    bool WasCancelled() const override { return cancelled; }

    QStringList lines;
    QStringList errorTexts;
    QStringList failureLines; // lines with the failure mark that are no error of their own
    bool errors = false;
    bool cancelled = false;
};
