#pragma once

#include "updater/program_updater.h"

#include <functional>

// Listens to what an updater reports: while it lives it is the updater's display, passes every
// report on to the display the updater had (its window, when there is one) and then calls the
// test's function for it; on destruction it puts that display back.
class DisplaySpy final : public UpdateDisplay {
public:
    explicit DisplaySpy(TProgramUpdater& updater) : m_updater(updater), m_next(updater.display())
    {
        updater.setDisplay(this);
    }
    ~DisplaySpy() override { m_updater.setDisplay(m_next); }
    DisplaySpy(const DisplaySpy&) = delete;
    DisplaySpy& operator=(const DisplaySpy&) = delete;

    std::function<void(const QString& line, int code, const QString& panelText)> onLine;
    std::function<void(const QString& fileName, const QString& server)> onDownloadStarted;
    std::function<void(qint64 received, qint64 total)> onDownloadProgress;

    void progressLineAdded(const QString& line, int code, const QString& panelText) override
    {
        if (m_next)
            m_next->progressLineAdded(line, code, panelText);
        if (onLine)
            onLine(line, code, panelText);
    }
    void progressCleared() override
    {
        if (m_next)
            m_next->progressCleared();
    }
    void runStateChanged() override
    {
        if (m_next)
            m_next->runStateChanged();
    }
    void downloadStarted(const QString& fileName, const QString& server) override
    {
        if (m_next)
            m_next->downloadStarted(fileName, server);
        if (onDownloadStarted)
            onDownloadStarted(fileName, server);
    }
    void downloadProgress(qint64 received, qint64 total) override
    {
        if (m_next)
            m_next->downloadProgress(received, total);
        if (onDownloadProgress)
            onDownloadProgress(received, total);
    }
    void downloadFinished() override
    {
        if (m_next)
            m_next->downloadFinished();
    }

private:
    TProgramUpdater& m_updater;
    UpdateDisplay* m_next;
};
