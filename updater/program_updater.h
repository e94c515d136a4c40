#pragma once

#include "updater/update_archive.h"
#include "updater/update_display.h"
#include "updater/update_file_list.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class UpdateLock;
class WebCopy;

enum TAutoUpdateAction { utNone = 0, utCheckForUpdates = 1, utDoReleaseUpdate = 2, utDoTestUpdate = 3 };
enum TUpdatesTypeAvailable { uaNone = 0, uaReleaseUpdate = 1, uaTestUpdate = 2 };

// The defaults of the updater's MAVO.INI [Setup] keys (their defaults and limits are rows of
// the settings table): the update web server used when AutoUpdatesServer is missing or blank,
// the largest archive downloaded (AutoUpdatesMaxArchiveMB) and the most its files may unpack
// to, together and so each (AutoUpdatesMaxUnpackedMB), in bytes.
QString defaultUpdateServer();
qint64 defaultMaxArchiveBytes();
qint64 defaultMaxUnpackedBytes();

// Where the updater works, and the bounds of what it takes from the server.
struct UpdaterSetup {
    QString programFilesDir;         // the program folder, with a trailing '/'
    QString serverAddress;           // the update web server: scheme, host and port
    int timeoutMs = 60000;           // a download that receives nothing for this long fails
    int controlDeadlineMs = 120000;  // the control file arrives within this, or the check fails
    int archiveDeadlineMs = 3600000; // the archive arrives within this
    qint64 maxControlBytes = 64 * 1024;
    qint64 maxArchiveBytes = defaultMaxArchiveBytes();
    qint64 maxUnpackedBytes = defaultMaxUnpackedBytes();
    QStringList settingProblems =
        QStringList(); // settings that were not valid (their defaults are used), one text each

    // The folder given, and the settings of its MAVO.INI [Setup]: the server of
    // AutoUpdatesServer (defaultUpdateServer() when the key is missing or empty) and the size
    // limits.
    static UpdaterSetup fromFolder(const QString& programFolder);
    // The same for the running program's folder.
    static UpdaterSetup fromProgramFolder();
};

// The update procedure of MAVO's updater window: reads the installed update number from
// Version.ini, fetches "AutoUpdates.ini" from the update server, compares the published
// release and test numbers with it, and for an update fetches the archive, backs up the files
// it replaces, unpacks it and records the new number, putting the backups back when the
// unpacking fails or is cancelled. Every step reports through progress lines (simple HTML) to
// its display (update_display.h), which the window implements; a silent check has none and only
// collects the errors.
//
// While an update changes the program folder it holds the folder's lock and keeps on disk the
// record of the files it backs up (update_record.h), so that an update killed half-way is undone
// when the updater next starts, before anything else.
//
// Everything runs on the caller's thread; downloads and unpacking handle events while they
// run, so the window's buttons (Cancel) work meanwhile. One action at a time.
class TProgramUpdater final : public QObject, public UpdateProgressSink {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TProgramUpdater)
public:
    explicit TProgramUpdater(const UpdaterSetup& setup, QObject* parent = nullptr);
    ~TProgramUpdater() override;

    // Runs the preset action; false when it failed, was cancelled or another one is running.
    // A check or an update first puts back the files of an update that was interrupted (see
    // RestoreInterruptedUpdate); when that fails, the action goes no further.
    bool RunUpdateAction();
    // Whether the program folder holds the record of an update that did not finish.
    bool hasInterruptedUpdate() const;
    // Runs only the putting back of an interrupted update's files, as an action of its own with
    // its progress lines; true when there was nothing to put back or every file came back.
    bool RestoreInterruptedUpdate();

    void setAction(TAutoUpdateAction action) { fAutoUpdateAction = action; }
    void setShowScreen(bool show) { FShowScreen = show; }
    bool showScreen() const { return FShowScreen; }
    // The installation's two test-user keys (first web-address segment, handler id).
    void setTestUserKeys(const QString& firstUrlSeg, const QString& pgmId);

    // The window's Cancel: an unpacking stops at its next progress event, a download runs to
    // its end and its step then reports the cancellation.
    void cancel() { FWasCancelled = true; }
    // The download dialog's Cancel: ends a running download at once, as cancelled.
    void cancelDownload();

    bool isRunning() const { return fIsRunning; }
    bool ErrorsFound() const override { return FErrorsFound; }
    void SetErrorsFound() override { FErrorsFound = true; }
    bool WasCancelled() const override { return FWasCancelled; }
    QString errorStr() const { return FErrorStr; }
    TUpdatesTypeAvailable updatesTypeAvailable() const { return fUpdatesTypeAvailable; }
    QStringList testUsers() const { return fTestUsersList; }
    QString htmlUpdatesDirectory() const { return fHtmlUpdatesDirectory; }
    // Where the reports go (none: a silent check); the display outlives its use here.
    void setDisplay(UpdateDisplay* display) { m_display = display; }
    UpdateDisplay* display() const { return m_display; }
    // Every progress line of the current run, as shown.
    const QStringList& progressLines() const { return m_lines; }

    // Update-number forms: 05MAR2018A gives 20180305A, 20180305 and MAVOv7_Updates_05MAR2018A.zip.
    QString FullUpdateNo(const QString& n) const;
    QString SortableUpdateNo(const QString& n) const;
    QString ZipFileName(const QString& n) const;
    // A published number "DDMMMYYYY" plus one letter or digit, with a known month.
    static bool isValidUpdateNo(const QString& n);

    // The steps, each reporting its own lines; exposed for the tests of each.
    bool GetUpdateNoFromVersionIni();
    bool DownloadControlIni();
    bool GetControlIniVariables();
    bool GetUpdatesTypeAvailable();
    bool IsTestUser() const;
    bool DownloadZipFile(const QString& folder, const QString& zipName);
    bool UnZipDownloadedFiles(const QString& folder, const QString& zipName);
    bool SaveUpdateNoToVersionIni();

    // Code 0: a normal line (simple HTML, outside text already escaped); negative: an error
    // line; positive: an error line with that code. Error texts are plain text.
    void AddProgressLine(const QString& text, int code) override;
    // A line with the failure mark that is no error of its own (a step that ended with an
    // error or a cancellation already reported, or a warning): not in the error text.
    void AddFailureLine(const QString& text) override;
    void StepTaken(UpdateStep step, const QString& fileName) override;
    // Told of every step that changes the program folder (see UpdateStep); for tests that stop
    // the updater at a chosen moment.
    void setStepObserver(std::function<void(UpdateStep, const QString&)> observer)
    {
        m_stepObserver = std::move(observer);
    }

private:
    bool downloadStep(const QString& kind, const QString& heading, const QString& fileName, const QString& folder,
                      qint64 maxBytes, int deadlineMs);
    bool fetch(const QString& fileName, const QString& targetFolder, qint64 maxBytes, int deadlineMs);
    QString serverRefusal() const;
    void LoadTestUsers();
    void reportRunState();
    bool beginRun();
    // Puts back the files of an interrupted update in `folder`, if its record is there, under
    // `heldLock` or a lock of its own.
    bool restoreInterrupted(const QString& folder, UpdateLock* heldLock);
    bool lockFolder(UpdateLock& lock, const QString& folder);
    // Downloads the archive, unpacks it and records the new number; the archive goes again when
    // any of it fails.
    bool updateFrom(const QString& archive);
    // Deletes the update archive `archive` (a name of the form ZipFileName gives, nothing else)
    // from `folder`, if it is there; a warning line when it cannot be.
    void removeArchive(const QString& folder, const QString& archive);
    bool unpack(UpdateArchive& archive, const QString& folder, const QString& zipName);
    bool allInPlace(const QList<UpdateArchive::Entry>& entries, const QList<int>& modes);
    bool itemProgress(const QString& name);
    void itemFailure(const QString& name, const UpdateArchive::Failure& failure);
    QString controlIniName() const;
    QString versionIniName() const;

    // Handlers of the download's events.
    void WebCopyFtpError(int code);
    void WebCopyFtpErrorInfo(int code, const QString& text);
    void WebCopyFtpFileStart(const QString& target);
    void WebCopyFtpFileDone(const QString& target);
    void WebCopyFtpURLNotFound(const QString& url);
    void WebCopyFtpConnectError();
    void WebCopyFtpCopyCancel();
    void WebCopyFtpCopyDone();

    bool FShowScreen = true;
    bool FErrorsFound = false;
    bool FWasCancelled = false;
    bool fIsRunning = false;
    QString fProgramFilesDir;
    QStringList fTestUsersList;
    TUpdateFileList fUpdateFileList;
    QString fInFirstUrlSeg;
    QString fInPgmId;
    QString FErrorStr;
    TAutoUpdateAction fAutoUpdateAction = utNone;
    TUpdatesTypeAvailable fUpdatesTypeAvailable = uaNone;
    QString fServerAddress;
    QString fHtmlUpdatesDirectory;
    const QString fPgmPrefix = QStringLiteral("MAVOv7");
    QString fReleaseUpdateNo;
    QString fTestUpdateNo;
    QString fUpdateNoVerIni;
    bool fTestingEnabled = false;
    bool m_testUpdateNoValid = true; // false: the test number does not parse, no test update is offered
    QString fZipSaveFileName;
    bool m_recorded = false;          // the unpacking wrote the record of the update in progress
    UpdateLock* m_heldLock = nullptr; // the program folder's lock, while an update action holds it
    UpdaterSetup m_setup;

    std::unique_ptr<WebCopy> WebCopyFtp;
    UpdateDisplay* m_display = nullptr;
    QStringList m_lines;
    std::function<void(UpdateStep, const QString&)> m_stepObserver;
};

// A silent check for updates: a hidden updater runs the check with the installation's two
// test-user keys and hands back its flags, the type of update found and the errors reported
// (each as CR, "  -" and the text). True when the check completed, also when no update is
// available.
bool CheckForUpdates(bool& ErrorsFound, bool& WasCancelled, TUpdatesTypeAvailable& UpdatesTypeAvailable,
                     const QString& FirstUrlSeg, const QString& PgmId, QString& ErrorStr,
                     const UpdaterSetup& setup = UpdaterSetup::fromProgramFolder());
