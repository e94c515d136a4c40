#pragma once

#include <QString>

// What the update procedure (TProgramUpdater) reports to the window that shows it: the progress
// lines, the start and end of an action, and a download's beginning, progress and end. The
// window asks the procedure for nothing while it is told: everything it shows comes with the
// report or from the procedure's state afterwards. Every report comes on the procedure's thread
// while an action runs (downloads and unpacking handle events meanwhile, so a report may arrive
// inside the window's own button handler).
class UpdateDisplay {
public:
    virtual ~UpdateDisplay();

    // A progress line as shown (simple HTML); code 0: a normal line or one with the failure
    // mark; otherwise an error line, with the text for the information panel.
    virtual void progressLineAdded(const QString& line, int code, const QString& panelText) = 0;
    // A new action begins with an empty list (only when the procedure shows its screen).
    virtual void progressCleared() = 0;
    // An action began or ended, or a step changed what the buttons may do.
    virtual void runStateChanged() = 0;
    // A download of `fileName` from `server` begins, goes on (`total` 0 or less: not known) and
    // ends.
    virtual void downloadStarted(const QString& fileName, const QString& server) = 0;
    virtual void downloadProgress(qint64 received, qint64 total) = 0;
    virtual void downloadFinished() = 0;
};
