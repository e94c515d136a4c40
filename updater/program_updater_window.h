#pragma once

#include "updater/program_updater.h"

#include <QDialog>

class ProgressLineModel;
class QElapsedTimer;
class QFrame;
class QLabel;
class QListView;
class QProgressDialog;
class QPushButton;
class QTimer;

// MAVO's updater window: the update procedure with its progress list, the last error in the
// information panel, and the buttons "Do Update", "Check for Updates", "Cancel" and "Exit".
// A download shows a progress dialog of its own with the file, the server, the time so far and
// the time still to go, and a Cancel that ends the download.
//
// The window cannot be closed while an action runs (Cancel ends the action first). It is never
// deleted on close: its owner ends it. Progress lines join the list in batches (at most
// kLineBatchMs after they were reported, and all of them when an action ends), so that an
// archive of many thousand entries costs the list little more than the lines themselves.
class TfrmProgramUpdater final : public QDialog, private UpdateDisplay {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TfrmProgramUpdater)
public:
    explicit TfrmProgramUpdater(QWidget* parent = nullptr,
                                const UpdaterSetup& setup = UpdaterSetup::fromProgramFolder());
    ~TfrmProgramUpdater() override;

    // On its first showing the window runs `action` by itself, closing afterwards when
    // `closeWhenDone`; "Do Update" and "Check for Updates" are hidden meanwhile. Without it, the
    // first showing puts back the files of an update that was interrupted, if there is one.
    void setAutoRunMode(TAutoUpdateAction action, bool closeWhenDone);
    TProgramUpdater& updater() { return *m_updater; }

    // Every line of the progress list, as shown (the lines still waiting for their batch first
    // join it).
    QStringList shownLines();

    static constexpr int kLineBatchMs = 100;

    void btnCheckforUpdatesClick();
    void BtnDoUpdateClick();
    void btnCancelClick();
    void btnExitClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Escape: the same as the close box.
    void reject() override;

private:
    void FormActivate();
    void DoAutoRunUpdate();
    void RestoreInterruptedUpdate();
    void UpdateUi();
    void flushLines();

    // What the procedure reports.
    void progressLineAdded(const QString& line, int code, const QString& panelText) override;
    void progressCleared() override;
    void runStateChanged() override;
    void downloadStarted(const QString& fileName, const QString& server) override;
    void downloadProgress(qint64 received, qint64 total) override;
    void downloadFinished() override;

    std::unique_ptr<TProgramUpdater> m_updater;
    bool FAutoRunMode = false;
    bool FAutoRunModeCloseWhenDone = false;
    bool FInitialised = false;
    bool fUpdatingUi = false;

    QLabel* imgPicture = nullptr;
    QLabel* lblHeading = nullptr;
    QListView* lbxProgress = nullptr;
    ProgressLineModel* m_lines = nullptr;
    QTimer* m_flushLines = nullptr;
    QStringList m_pendingLines;
    QFrame* apnlUserInfo = nullptr;
    QLabel* lblUserInfo = nullptr;
    QPushButton* BtnDoUpdate = nullptr;
    QPushButton* btnCheckforUpdates = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnExit = nullptr;
    QProgressDialog* m_download = nullptr;
    std::unique_ptr<QElapsedTimer> m_downloadClock;
    QString m_downloadText;
};
