/*
 * Runs the program's self-update for one program folder. UpdaterSetup reads the server address and
 * size limits from MAVO.INI. TProgramUpdater then checks for an update or applies one. A run first
 * undoes any interrupted update, then reads the installed number from Version.ini, downloads the
 * control ini and decides which update is offered. An update goes on to download the archive,
 * unpack it under a folder lock with an on-disk record and backups, and write the new number back.
 * Each step reports HTML progress lines to m_lines and to an optional UpdateDisplay. Download and
 * unpack steps judge success by FErrorsFound and FWasCancelled, which the WebCopy signal handlers
 * set while a copy runs.
 */
#include "updater/program_updater.h"

#include "common/ini_access.h"
#include "common/strings.h"
#include "console/console_routines.h"
#include "platform/ini/ini.h"
#include "platform/paths/paths.h"
#include "settings/settings_table.h"
#include "updater/html_routines.h"
#include "updater/update_archive.h"
#include "updater/update_record.h"
#include "updater/web_copy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUrl>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

QString defaultUpdateServer()
{
    // The key's built-in default text, taken as Latin-1; used whenever MAVO.INI gives a blank
    // address.
    return QString::fromLatin1(settings::key(settings::KeyId::AutoUpdatesServer).value.defaultText);
}

qint64 defaultMaxArchiveBytes()
{
    // The cast to qint64 comes before the multiplications, so a large megabyte count cannot
    // overflow int; a default of 200 gives 209715200 bytes.
    return qint64(settings::key(settings::KeyId::AutoUpdatesMaxArchiveMB).value.defaultNumber) * 1024 * 1024;
}

qint64 defaultMaxUnpackedBytes()
{
    return qint64(settings::key(settings::KeyId::AutoUpdatesMaxUnpackedMB).value.defaultNumber) * 1024 * 1024;
}

namespace {

const QString kSeparatorLine = QStringLiteral("---------------------------");
const QString kControlIni = QStringLiteral("AutoUpdates.ini");
const QString kUpdatesPath = QStringLiteral("/AutoUpdates/Mavo/Updates/");

QString completed(const QString& title)
{
    return title + ToggleBold(QStringLiteral(" Completed successfully"));
}

// A size limit in megabytes from MAVO.INI: the key's default when it is missing or blank; a
// value that is not a whole number within the key's limits is noted in `problems` and the
// default used.
qint64 sizeSetting(const QString& iniName, settings::KeyId id, QStringList& problems)
{
    // The key carries its section, name, limits and default, which both the read and the message
    // below use.
    const settings::Key& key = settings::key(id);
    QString refused;
    const qint64 mb = settings::readWithin(key, iniName, refused);
    // A non-empty `refused` holds the rejected text from the ini. The message then names the
    // default as the value used, while the returned megabytes are scaled below either way.
    if (!refused.isEmpty())
        problems.append(QStringLiteral("MAVO.INI [%1] %2 is not a whole number of megabytes from %3 to %4: \"%5\"; "
                                       "%6 is used")
                            .arg(QString::fromLatin1(key.section), QString::fromLatin1(key.name))
                            .arg(key.limit.lowest)
                            .arg(key.limit.highest)
                            .arg(refused)
                            .arg(key.value.defaultNumber));
    // Megabytes to bytes in 64-bit arithmetic, as in the default helpers above.
    return mb * 1024 * 1024;
}

} // namespace

UpdaterSetup UpdaterSetup::fromProgramFolder()
{
    return fromFolder(paths::programDir());
}

UpdaterSetup UpdaterSetup::fromFolder(const QString& programFolder)
{
    UpdaterSetup setup;
    // The folder keeps a trailing separator, so every file name below is simply appended to it.
    setup.programFilesDir = InclTrailingBackslash(programFolder);
    const QString iniName = setup.programFilesDir + QStringLiteral("MAVO.INI");
    setup.serverAddress = settings::readText(settings::key(settings::KeyId::AutoUpdatesServer), iniName);
    // An address of only blanks counts as missing.
    if (IsUTrimBlank(setup.serverAddress))
        setup.serverAddress = defaultUpdateServer();
    // Both size problems collect in settingProblems rather than stopping setup; RunUpdateAction
    // shows them as failure lines at the start of every run.
    setup.maxArchiveBytes = sizeSetting(iniName, settings::KeyId::AutoUpdatesMaxArchiveMB, setup.settingProblems);
    setup.maxUnpackedBytes = sizeSetting(iniName, settings::KeyId::AutoUpdatesMaxUnpackedMB, setup.settingProblems);
    return setup;
}

// The server address is trimmed of control characters before it is used to build the updates URL
// and before it is quoted in refusals.
TProgramUpdater::TProgramUpdater(const UpdaterSetup& setup, QObject* parent)
    : QObject(parent)
    , fProgramFilesDir(InclTrailingBackslash(setup.programFilesDir))
    , fServerAddress(strings::trimControls(setup.serverAddress))
    , m_setup(setup)
    , WebCopyFtp(std::make_unique<WebCopy>())
{
    fHtmlUpdatesDirectory = ExclTrailingBackslash(fServerAddress) + kUpdatesPath;
    WebCopyFtp->setTimeoutMs(setup.timeoutMs);
    // Each WebCopy signal is wired to a handler that sets the run's flags or adds a line;
    // downloadStep reads those flags once the copy returns.
    connect(WebCopyFtp.get(), &WebCopy::error, this, &TProgramUpdater::WebCopyFtpError);
    connect(WebCopyFtp.get(), &WebCopy::errorInfo, this, &TProgramUpdater::WebCopyFtpErrorInfo);
    connect(WebCopyFtp.get(), &WebCopy::fileStart, this, &TProgramUpdater::WebCopyFtpFileStart);
    connect(WebCopyFtp.get(), &WebCopy::fileDone, this, &TProgramUpdater::WebCopyFtpFileDone);
    connect(WebCopyFtp.get(), &WebCopy::urlNotFound, this, &TProgramUpdater::WebCopyFtpURLNotFound);
    connect(WebCopyFtp.get(), &WebCopy::connectError, this, &TProgramUpdater::WebCopyFtpConnectError);
    connect(WebCopyFtp.get(), &WebCopy::copyCancel, this, &TProgramUpdater::WebCopyFtpCopyCancel);
    connect(WebCopyFtp.get(), &WebCopy::copyDone, this, &TProgramUpdater::WebCopyFtpCopyDone);
    // Byte counts go straight to the display; nothing is kept when no display is attached.
    connect(WebCopyFtp.get(), &WebCopy::copyProgress, this, [this](qint64 received, qint64 total) {
        if (m_display)
            m_display->downloadProgress(received, total);
    });
}

UpdateDisplay::~UpdateDisplay() = default;

TProgramUpdater::~TProgramUpdater() = default;

// Either value may match an entry of the control file's TestUsers section; see IsTestUser.
void TProgramUpdater::setTestUserKeys(const QString& firstUrlSeg, const QString& pgmId)
{
    fInFirstUrlSeg = firstUrlSeg;
    fInPgmId = pgmId;
}

void TProgramUpdater::cancelDownload()
{
    // The cancel reaches the running copy because the copy handles events; WebCopyFtpCopyCancel
    // then sets FWasCancelled.
    WebCopyFtp->cancel();
}

QString TProgramUpdater::controlIniName() const
{
    return fProgramFilesDir + kControlIni;
}

QString TProgramUpdater::versionIniName() const
{
    return fProgramFilesDir + QStringLiteral("Version.ini");
}

// ---- Progress lines --------------------------------------------------------------------------

void TProgramUpdater::AddProgressLine(const QString& text, int code)
{
    QString line;
    QString panel;
    // Code 0 is an ordinary line with image idx:1. Any other code marks an error line and is added
    // to FErrorStr, so the text of an ordinary line is not escaped here and callers escape it.
    if (code == 0) {
        line = QStringLiteral("<IMG src=\"idx:1\" > ") + text;
    } else {
        // Only a positive code is shown: 404 adds " (Error Code : 404)", while -1 marks an error
        // without a number.
        const QString codeText = code > 0 ? QStringLiteral(" (Error Code : %1)").arg(code) : QString();
        panel = QStringLiteral("<FONT color=\"#FF0000\"><B>Error: </B></FONT><FONT color=\"#000000\">") + htmlText(text)
                + codeText + QStringLiteral("</FONT>");
        line = QStringLiteral("<IMG src=\"idx:0\" >") + panel;
        // FErrorStr keeps the plain text, each error starting on a new "\r  -" line, for callers
        // without a display.
        FErrorStr += QStringLiteral("\r  -") + text + codeText;
    }
    m_lines.append(line);
    if (m_display)
        m_display->progressLineAdded(line, code, panel);
}

void TProgramUpdater::AddFailureLine(const QString& text)
{
    // Shown with the failure image, but neither FErrorStr nor FErrorsFound changes, and the
    // display is told code 0.
    const QString line = QStringLiteral("<IMG src=\"idx:0\" > ") + text;
    m_lines.append(line);
    if (m_display)
        m_display->progressLineAdded(line, 0, QString());
}

void TProgramUpdater::StepTaken(UpdateStep step, const QString& fileName)
{
    if (m_stepObserver)
        m_stepObserver(step, fileName);
}

// ---- The run -----------------------------------------------------------------------------------

void TProgramUpdater::reportRunState()
{
    if (m_display)
        m_display->runStateChanged();
}

bool TProgramUpdater::beginRun()
{
    // The display is told before the busy check, so a refused request still refreshes it.
    reportRunState();
    // A request that arrives while an action runs (its downloads handle events) must leave the
    // running action's flags alone, or a failure could end up reported as a success.
    if (fIsRunning)
        return false;
    FErrorsFound = false;
    FErrorStr.clear();
    FWasCancelled = false;
    m_lines.clear();
    if (FShowScreen && m_display)
        m_display->progressCleared();
    // Set only after the per-run state is cleared; callers must pair every successful beginRun
    // with clearing fIsRunning.
    fIsRunning = true;
    return true;
}

bool TProgramUpdater::RunUpdateAction()
{
    if (!beginRun())
        return false;
    // Clears the busy flag on any way out of the function; it is dismissed below so that the flag
    // is cleared before the final line is added.
    auto stopRunning = qScopeGuard([this] {
        fIsRunning = false;
        reportRunState();
    });
    for (const QString& problem : std::as_const(m_setup.settingProblems))
        AddFailureLine(htmlText(problem));

    bool ok = true;
    // An update holds the folder from start to end: no other updater replaces or deletes the
    // archive it downloads, and a second update is refused before it downloads anything.
    UpdateLock lock;
    const bool updating = fAutoUpdateAction == utDoReleaseUpdate || fAutoUpdateAction == utDoTestUpdate;
    if (updating) {
        ok = lockFolder(lock, fProgramFilesDir);
        m_heldLock = ok ? &lock : nullptr;
    }
    // Declared after `lock`, so it runs before the lock is destroyed and m_heldLock never points
    // at a released lock.
    const auto letGo = qScopeGuard([this] { m_heldLock = nullptr; });
    if (ok && (fAutoUpdateAction == utCheckForUpdates || updating)) {
        // An update that was killed half-way is undone before anything else.
        ok = restoreInterrupted(fProgramFilesDir, m_heldLock) && GetUpdateNoFromVersionIni() && DownloadControlIni()
             && GetControlIniVariables();
        if (ok)
            GetUpdatesTypeAvailable();
    }
    if (ok && updating) {
        // The number follows the requested action, not fUpdatesTypeAvailable. An empty test number
        // fails the check below and reports that no test update is published.
        const QString number = fAutoUpdateAction == utDoReleaseUpdate ? fReleaseUpdateNo : fTestUpdateNo;
        const QString archive = ZipFileName(number);
        if (!isValidUpdateNo(number)) {
            FErrorsFound = true;
            AddProgressLine(fAutoUpdateAction == utDoReleaseUpdate ? QStringLiteral("No release update is published")
                                                                   : QStringLiteral("No test update is published"),
                            -1);
            ok = false;
        } else {
            ok = updateFrom(archive);
        }
    }
    stopRunning.dismiss();
    fIsRunning = false;
    reportRunState();
    // Any failed step returns false before "All Done!!"; a finished run is a success only if no
    // error was flagged and nothing was cancelled.
    if (!ok)
        return false;
    AddProgressLine(ToggleBold(QStringLiteral(" All Done!! ")), 0);
    return !FErrorsFound && !FWasCancelled;
}

bool TProgramUpdater::hasInterruptedUpdate() const
{
    return updateRecordExists(fProgramFilesDir);
}

bool TProgramUpdater::RestoreInterruptedUpdate()
{
    if (!beginRun())
        return false;
    auto stopRunning = qScopeGuard([this] {
        fIsRunning = false;
        reportRunState();
    });
    // No lock is held here, so restoreInterrupted takes its own.
    return restoreInterrupted(fProgramFilesDir, nullptr) && !FErrorsFound;
}

bool TProgramUpdater::restoreInterrupted(const QString& folder, UpdateLock* heldLock)
{
    // Without a record there is nothing to undo, and that counts as success.
    if (!updateRecordExists(folder))
        return true;
    UpdateLock lock;
    // The folder is locked only when the caller does not already hold it.
    if (!heldLock && !lockFolder(lock, folder))
        return false;
    // The update may have ended while the lock was being taken.
    if (!updateRecordExists(folder))
        return true;
    QString archive;
    // Also reports the archive named in the record, so that it can be removed below.
    const bool restored = RestoreFilesOfInterruptedUpdate(folder, *this, &archive);
    // The interrupted update's archive is of no use to anything: it would only take the room the
    // next download needs.
    if (!archive.isEmpty())
        removeArchive(folder, archive);
    // Only the restore decides the result; a failed archive removal adds a line but does not fail.
    return restored;
}

bool TProgramUpdater::updateFrom(const QString& archive)
{
    // An archive of that name left by an earlier run (killed, or by an older updater) would take
    // the room the download needs beside it until the new one takes its name.
    removeArchive(fProgramFilesDir, archive);
    // Each step runs only after the one before succeeds, so Version.ini gets the new number only
    // once every file is unpacked and checked.
    const bool ok = DownloadZipFile(fProgramFilesDir, archive) && UnZipDownloadedFiles(fProgramFilesDir, archive)
                    && SaveUpdateNoToVersionIni();
    // The archive of a failed update is kept for nothing: on a full disk it would keep every
    // later download from succeeding.
    if (!ok)
        removeArchive(fProgramFilesDir, archive);
    return ok;
}

void TProgramUpdater::removeArchive(const QString& folder, const QString& archive)
{
    // Only names of the exact form prefix + "_Updates_" + valid number + ".zip" are deleted, so a
    // damaged record or a wrong name cannot remove any other file.
    const QString prefix = fPgmPrefix + QStringLiteral("_Updates_");
    const QString suffix = QStringLiteral(".zip");
    if (!archive.startsWith(prefix) || !archive.endsWith(suffix))
        return;
    const QString number = archive.sliced(prefix.size(), archive.size() - prefix.size() - suffix.size());
    // The round trip through ZipFileName rejects any name that the number alone would not rebuild.
    if (!isValidUpdateNo(number) || ZipFileName(number) != archive)
        return;
    const QString path = folder + archive;
    struct stat info;
    const QByteArray name = QFile::encodeName(path);
    // lstat does not follow links, so a directory or device is left alone, and a link is removed
    // as a link without touching its target.
    if (::lstat(name.constData(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)))
        return;
    // A file that is already gone is not an error; other failures add a line but do not set
    // FErrorsFound.
    if (::unlink(name.constData()) != 0 && errno != ENOENT) {
        const QString reason = posix::errorText(errno);
        AddFailureLine(
            QStringLiteral("Unable to delete the downloaded archive %1 : %2").arg(htmlText(path), htmlText(reason)));
    }
}

bool TProgramUpdater::lockFolder(UpdateLock& lock, const QString& folder)
{
    QString error;
    // On failure the lock's own error text is shown after the fixed message.
    if (lock.acquire(folder, &error))
        return true;
    FErrorsFound = true;
    AddProgressLine(QStringLiteral("Unable to lock the program folder for the update : ") + error, -1);
    return false;
}

// ---- Update numbers ----------------------------------------------------------------------------

QString TProgramUpdater::FullUpdateNo(const QString& n) const
{
    // Control characters are trimmed first, so a number read with a stray CR still converts.
    const QString t = strings::trimControls(n);
    if (t.isEmpty())
        return QString();
    // The last character is set aside, the day, month and year part is turned into year, month,
    // day, and the character is added back, so the result sorts by date as text.
    return DDMMMYYYYToYYYYMMDD(t.chopped(1)) + t.right(1);
}

QString TProgramUpdater::SortableUpdateNo(const QString& n) const
{
    const QString full = FullUpdateNo(n);
    // Drops that last character, leaving the date in year, month, day order for comparisons.
    return full.isEmpty() ? full : full.chopped(1);
}

QString TProgramUpdater::ZipFileName(const QString& n) const
{
    // Empty when the folder, prefix or number is blank; removeArchive then finds no name to match.
    if (IsUTrimBlank(fProgramFilesDir) || IsUTrimBlank(fPgmPrefix) || IsUTrimBlank(n))
        return QString();
    return fPgmPrefix + QStringLiteral("_Updates_") + n + QStringLiteral(".zip");
}

bool TProgramUpdater::isValidUpdateNo(const QString& n)
{
    // Two digits, three letters, four digits, then one letter or digit: ten characters in all.
    static const QRegularExpression form(QStringLiteral("^[0-9]{2}([A-Za-z]{3})[0-9]{4}[A-Za-z0-9]$"));
    const QRegularExpressionMatch match = form.match(n);
    // The three letters must also be a month that ShortMonthToMM knows, not just any letters.
    return match.hasMatch() && !ShortMonthToMM(match.captured(1)).isEmpty();
}

bool TProgramUpdater::GetUpdatesTypeAvailable()
{
    const QString I = fUpdateNoVerIni;
    const QString R = SortableUpdateNo(fReleaseUpdateNo);
    const QString T = SortableUpdateNo(fTestUpdateNo);
    fUpdatesTypeAvailable = uaNone;
    // When testing is disabled, the test number is invalid or the user is not a tester, only the
    // release number is compared with the installed one.
    if (!(fTestingEnabled && m_testUpdateNoValid && IsTestUser())) {
        if (UTrimLT(I, R))
            fUpdatesTypeAvailable = uaReleaseUpdate;
    } else if (UTrimGE(R, T) && UTrimLT(I, R)) {
        fUpdatesTypeAvailable = uaReleaseUpdate;
    } else if (UTrimLT(I, T)) {
        fUpdatesTypeAvailable = uaTestUpdate;
    }
    return fUpdatesTypeAvailable != uaNone;
}

bool TProgramUpdater::IsTestUser() const
{
    if (fTestUsersList.isEmpty())
        return false;
    // Entries are compared whole and without regard to case, with either the first URL segment or
    // the program id.
    if (!IsUTrimBlank(fInFirstUrlSeg) && fTestUsersList.contains(fInFirstUrlSeg, Qt::CaseInsensitive))
        return true;
    return !IsUTrimBlank(fInPgmId) && fTestUsersList.contains(fInPgmId, Qt::CaseInsensitive);
}

// ---- Version.ini and the control file ----------------------------------------------------------

bool TProgramUpdater::GetUpdateNoFromVersionIni()
{
    AddProgressLine(kSeparatorLine, 0);
    AddProgressLine(QStringLiteral("Getting Update No from Version Ini File"), 0);
    // reportRunState follows so that the display can show the installed number at once.
    fUpdateNoVerIni = GetIniStr(versionIniName(), QStringLiteral("VERSION"), QStringLiteral("UpdateNo"));
    reportRunState();
    AddProgressLine(QStringLiteral("Retrieved Update No : ") + htmlText(fUpdateNoVerIni), 0);
    AddProgressLine(completed(QStringLiteral("Getting Update No from Version Ini File")), 0);
    // Always succeeds; a missing value simply leaves the installed number empty.
    return true;
}

bool TProgramUpdater::GetControlIniVariables()
{
    AddProgressLine(kSeparatorLine, 0);
    AddProgressLine(QStringLiteral("Getting variables from Control Ini File"), 0);
    fReleaseUpdateNo = GetIniStr(controlIniName(), QStringLiteral("Release"), QStringLiteral("UpdateNo"));
    fTestUpdateNo = GetIniStr(controlIniName(), QStringLiteral("Test"), QStringLiteral("UpdateNo"));
    fTestingEnabled = GetIniBoolean(controlIniName(), QStringLiteral("Test"), QStringLiteral("TestingEnabled"));
    AddProgressLine(QStringLiteral("Release Update No: ") + htmlText(fReleaseUpdateNo), 0);
    AddProgressLine(QStringLiteral("Test Update No: ") + htmlText(fTestUpdateNo), 0);
    AddProgressLine(QStringLiteral("Testing Enabled: ") + BoolToTrueFalse(fTestingEnabled), 0);
    // The numbers go into the archive's address and file name: only the published form is
    // taken. A test number that does not parse closes the test channel alone (a missing one
    // simply offers no test update); the release number is what every installation follows.
    m_testUpdateNoValid = fTestUpdateNo.isEmpty() || isValidUpdateNo(fTestUpdateNo);
    if (!m_testUpdateNoValid)
        AddFailureLine(QStringLiteral("Test Update No in the Control Ini File is not valid: \"%1\"; no test update is "
                                      "offered")
                           .arg(htmlText(fTestUpdateNo)));
    // Unlike the test number, a bad release number stops the run, and the test users are not
    // loaded.
    if (!isValidUpdateNo(fReleaseUpdateNo)) {
        FErrorsFound = true;
        AddProgressLine(
            QStringLiteral("Release Update No in the Control Ini File is not valid: \"%1\"").arg(fReleaseUpdateNo), -1);
        AddFailureLine(QStringLiteral("Getting variables from Control Ini File ended with <B>Error</B>"));
        return false;
    }
    LoadTestUsers();
    reportRunState();
    AddProgressLine(completed(QStringLiteral("Getting variables from Control Ini File")), 0);
    return true;
}

void TProgramUpdater::LoadTestUsers()
{
    fTestUsersList.clear();
    // Resolved separately from controlIniName, and both the isFile check and the reads below use
    // the resolved name.
    const QString fileName = paths::resolve(controlIniName());
    if (!QFileInfo(fileName).isFile())
        return;
    if (!ini::IniFile(fileName).sectionExists(QStringLiteral("TestUsers"))) {
        AddProgressLine(QStringLiteral("Test Users: None"), 0);
        return;
    }
    // The section's lines as they stand: a line without '=' is a name of its own.
    QFile file(fileName);
    if (file.open(QIODevice::ReadOnly)) {
        // Lines are scanned by hand rather than through the ini reader, so that a line without '='
        // still counts as one name.
        bool inSection = false;
        const QString text = QString::fromUtf8(file.readAll());
        for (QString line : text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")))) {
            const QString trimmed = strings::trimControls(line);
            if (trimmed.startsWith(QLatin1Char('['))) {
                const qsizetype end = trimmed.indexOf(QLatin1Char(']'));
                // For "[TestUsers]" the ']' is at index 10 and mid(1, 9) gives the section name; a
                // '[' without a later ']' leaves the section.
                inSection = end > 0 && UTrimEq(trimmed.mid(1, end - 1), QStringLiteral("TestUsers"));
                continue;
            }
            if (!inSection || trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')))
                continue;
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            // The value is cut from the untrimmed line: "key=name" gives "name", and a line "name"
            // is taken whole.
            fTestUsersList.append(equals >= 0 ? line.mid(equals + 1) : line);
        }
    }
    // The line is added even when the file could not be opened, and then lists no users.
    AddProgressLine(QStringLiteral("Test Users: ") + htmlText(fTestUsersList.join(QLatin1Char(','))), 0);
}

bool TProgramUpdater::SaveUpdateNoToVersionIni()
{
    AddProgressLine(kSeparatorLine, 0);
    AddProgressLine(QStringLiteral("Saving Update No to Version Ini File"), 0);
    if (fAutoUpdateAction == utDoReleaseUpdate || fAutoUpdateAction == utDoTestUpdate) {
        // The full form, with the last character kept, becomes both the stored and the in-memory
        // installed number.
        fUpdateNoVerIni = FullUpdateNo(fAutoUpdateAction == utDoReleaseUpdate ? fReleaseUpdateNo : fTestUpdateNo);
        // SetIniStr reports failure by throwing ini::Error, which is caught here so the run ends
        // with an error instead of unwinding.
        try {
            SetIniStr(versionIniName(), QStringLiteral("VERSION"), QStringLiteral("UpdateNo"), fUpdateNoVerIni);
        } catch (const ini::Error& error) {
            // The files are in place but the number is not: the run must not read as a success.
            FErrorsFound = true;
            AddProgressLine(QStringLiteral("Unable to save Update No to Version Ini File : ") + error.message(), -1);
            AddFailureLine(QStringLiteral("Saving Update No to Version Ini File ended with <B>Error</B>"));
            reportRunState();
            return false;
        }
    }
    reportRunState();
    AddProgressLine(completed(QStringLiteral("Saving Update No to Version Ini File")), 0);
    return true;
}

// ---- Downloads ---------------------------------------------------------------------------------

QString TProgramUpdater::serverRefusal() const
{
    const QUrl url(fHtmlUpdatesDirectory);
    // An address that does not parse, or one without a host, is refused before any request goes
    // out.
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("The update server address is not valid: ") + fServerAddress;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return QString();
    const QHostAddress host(url.host());
    // Loopback is recognised both as an IP address and by the name localhost, case ignored.
    const bool loopback = host.isLoopback() || url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
    // Plain http is accepted only for a loopback host; http to any other host and every other
    // scheme are refused.
    if (scheme == QLatin1String("http") && loopback)
        return QString();
    return QStringLiteral("The update server address must begin with https:// : ") + fServerAddress;
}

bool TProgramUpdater::fetch(const QString& fileName, const QString& targetFolder, qint64 maxBytes, int deadlineMs)
{
    const QString refusal = serverRefusal();
    if (!refusal.isEmpty()) {
        FErrorsFound = true;
        AddProgressLine(refusal, -1);
        return false;
    }
    if (m_display)
        m_display->downloadStarted(fileName, QUrl(fHtmlUpdatesDirectory).host());
    // The copy's own result is returned, but downloadStep judges the download by the flags that
    // the signal handlers set during the copy.
    const bool ok =
        WebCopyFtp->copy(QUrl(fHtmlUpdatesDirectory + fileName), targetFolder, WebCopyLimits{maxBytes, deadlineMs});
    if (m_display)
        m_display->downloadFinished();
    return ok;
}

bool TProgramUpdater::DownloadControlIni()
{
    // The control file is saved in the program folder and held to its own size limit and deadline.
    return downloadStep(QStringLiteral("Control file"), QStringLiteral("Downloading Control ini file from Server..."),
                        kControlIni, fProgramFilesDir, m_setup.maxControlBytes, m_setup.controlDeadlineMs);
}

bool TProgramUpdater::DownloadZipFile(const QString& folder, const QString& zipName)
{
    return downloadStep(QStringLiteral("Zip File"), QStringLiteral("Downloading Zip File from Server..."), zipName,
                        folder, m_setup.maxArchiveBytes, m_setup.archiveDeadlineMs);
}

// The two downloads differ only in their texts: `kind` names the file in them.
bool TProgramUpdater::downloadStep(const QString& kind, const QString& heading, const QString& fileName,
                                   const QString& folder, qint64 maxBytes, int deadlineMs)
{
    AddProgressLine(kSeparatorLine, 0);
    AddProgressLine(heading, 0);
    // Both flags are cleared so they reflect this download only; an earlier step that failed has
    // already stopped the run.
    FErrorsFound = false;
    FWasCancelled = false;
    fetch(fileName, ExclTrailingBackslash(folder), maxBytes, deadlineMs);
    // An error is checked before a cancel, so a copy that both fails and is cancelled is reported
    // as an error.
    if (FErrorsFound) {
        AddFailureLine(kind + QStringLiteral(" downloading ended with <B>Error</B>"));
        return false;
    }
    if (FWasCancelled) {
        AddFailureLine(kind + QStringLiteral(" downloading was <B>Cancelled</B> by user"));
        return false;
    }
    AddProgressLine(
        QStringLiteral("Success!! ") + htmlText(fileName) + QLatin1Char(' ') + kind + QStringLiteral(" downloaded"), 0);
    AddProgressLine(
        QStringLiteral("             from server : ") + htmlText(fHtmlUpdatesDirectory) + QStringLiteral("."), 0);
    AddProgressLine(QStringLiteral("                      to : ") + htmlText(folder), 0);
    AddProgressLine(kind + QStringLiteral(" downloading") + ToggleBold(QStringLiteral(" Completed successfully")), 0);
    return true;
}

void TProgramUpdater::WebCopyFtpError(int code)
{
    FErrorsFound = true;
    // Code 0 would make AddProgressLine an ordinary line, so a codeless error goes in as a failure
    // line; FErrorsFound is still set.
    if (code == 0)
        AddFailureLine(QStringLiteral("Web copying Error: "));
    else
        AddProgressLine(QStringLiteral("Web copying Error: "), code);
}

void TProgramUpdater::WebCopyFtpErrorInfo(int code, const QString& text)
{
    FErrorsFound = true;
    // Code 0 becomes -1 so that the text still counts as an error, only without a number.
    AddProgressLine(text, code == 0 ? -1 : code);
}

void TProgramUpdater::WebCopyFtpFileStart(const QString& target)
{
    AddProgressLine(htmlText(target) + QStringLiteral(" file Web copying Started"), 0);
}

void TProgramUpdater::WebCopyFtpFileDone(const QString& target)
{
    AddProgressLine(htmlText(target) + QStringLiteral(" file Web copying Done"), 0);
}

void TProgramUpdater::WebCopyFtpURLNotFound(const QString& url)
{
    FErrorsFound = true;
    AddProgressLine(QStringLiteral("Url (file) : ") + url + QStringLiteral(" Url (file) not found"), -1);
}

void TProgramUpdater::WebCopyFtpConnectError()
{
    FErrorsFound = true;
    AddProgressLine(QStringLiteral("Connection error encountered during Web copying"), -1);
}

void TProgramUpdater::WebCopyFtpCopyCancel()
{
    // Cancelling is not an error: it sets only FWasCancelled, and the step reports it separately.
    FWasCancelled = true;
    AddFailureLine(QStringLiteral("Web copying cancelled"));
}

void TProgramUpdater::WebCopyFtpCopyDone()
{
    AddProgressLine(QStringLiteral("Web copying Done"), 0);
}

// ---- Unpacking ---------------------------------------------------------------------------------

bool TProgramUpdater::itemProgress(const QString& name)
{
    // False once an error or a cancel is flagged, which stops the unpack loop.
    if (FWasCancelled || FErrorsFound)
        return false;
    // A line is added only when the name changes from the last one shown.
    if (!UTrimEq(name, fZipSaveFileName)) {
        fZipSaveFileName = name;
        AddProgressLine(QStringLiteral("UnZipping Downloaded File : ") + htmlText(name), 0);
    }
    return true;
}

void TProgramUpdater::itemFailure(const QString& name, const UpdateArchive::Failure& failure)
{
    // Only the first failure of an unpack is reported; later ones are dropped.
    if (FErrorsFound)
        return;
    FErrorsFound = true;
    AddProgressLine(
        QStringLiteral("UnZipping Downloaded Files error (Unzipping : ") + name + QStringLiteral(") : ")
            + (failure.text.isEmpty() ? AbbreviaErrorText(failure.errorClass, failure.errorCode) : failure.text),
        -1);
}

bool TProgramUpdater::UnZipDownloadedFiles(const QString& folder, const QString& zipName)
{
    // Per-unpack state is reset, including the file list that a later rollback uses.
    FErrorsFound = false;
    FWasCancelled = false;
    fZipSaveFileName.clear();
    fUpdateFileList.Clear();
    AddProgressLine(kSeparatorLine, 0);
    AddProgressLine(QStringLiteral("UnZipping Downloaded Files"), 0);

    if (!QDir().mkpath(folder)) {
        FErrorsFound = true;
        AddProgressLine(QStringLiteral("Unable to create Directory: ") + folder
                            + QStringLiteral("while UnZipping Downloaded Files "),
                        -1);
        return false;
    }
    // One updater at a time changes the folder, and only once an interrupted update is undone.
    UpdateLock lock;
    UpdateLock* held =
        m_heldLock && ExclTrailingBackslash(folder) == ExclTrailingBackslash(fProgramFilesDir) ? m_heldLock : nullptr;
    // Either way restoreInterrupted gets a lock, so it never locks a second time, and any older
    // interrupted update is undone before this one starts.
    if ((!held && !lockFolder(lock, folder)) || !restoreInterrupted(folder, held ? held : &lock)) {
        AddFailureLine(QStringLiteral("UnZipping Downloaded Files ended with <B>Error</B>"));
        return false;
    }
    // Cleared before unpack sets it, so a failure before the record is written leaves no record to
    // delete.
    m_recorded = false;
    UpdateArchive archive;
    UpdateArchive::Failure failure;
    if (!archive.open(JoinDirFileName(folder, zipName), &failure))
        itemFailure(zipName, failure);
    else
        unpack(archive, folder, zipName);
    // Closed on every path before any rollback touches the files.
    archive.close();

    bool restored = true;
    if (FErrorsFound || FWasCancelled)
        restored = RestoreUpdatedFiles(fUpdateFileList, *this);
    // The record goes once every file is in place, or back; otherwise the next start puts back
    // what is still missing.
    if (m_recorded && restored) {
        // Runs before the record is deleted, while the record still lists the update's files.
        syncListedFolders(fUpdateFileList);
        QString error;
        // Once the record is gone a later start cannot undo the update, so failing to delete it is
        // an error.
        if (!removeUpdateRecord(folder, &error)) {
            FErrorsFound = true;
            AddProgressLine(QStringLiteral("Unable to delete the record of the update in progress : %1 (%2)")
                                .arg(folder + kUpdateRecordName, error),
                            -1);
        }
    } else if (m_recorded) {
        // The record stays because the rollback failed, and the next start finishes it through
        // restoreInterrupted.
        AddFailureLine(QStringLiteral("The files not put back are put back when the updater starts again (record: "
                                      "%1)")
                           .arg(htmlText(folder + kUpdateRecordName)));
    }
    if (FErrorsFound) {
        AddFailureLine(QStringLiteral("UnZipping Downloaded Files ended with <B>Error</B>"));
        return false;
    }
    if (FWasCancelled) {
        AddFailureLine(QStringLiteral("UnZipping Downloaded Files was <B>Cancelled</B> by user"));
        return false;
    }
    AddProgressLine(completed(QStringLiteral("UnZipping Downloaded Files")), 0);
    return true;
}

bool TProgramUpdater::unpack(UpdateArchive& archive, const QString& folder, const QString& zipName)
{
    // The entry list is checked as a whole before anything is renamed or written: one entry
    // that would land outside the program folder, a link, two entries for one file, an entry
    // under another's backup name, or sizes above the limit refuse the whole archive.
    const QList<UpdateArchive::Entry>& entries = archive.entries();
    // The record and lock names are passed as reserved, so the archive cannot overwrite them.
    const ArchivePlan plan = planArchive(folder, zipName, entries, m_setup.maxUnpackedBytes,
                                         fUpdateFileList.BakExtension, {kUpdateRecordName, kUpdateLockName});
    if (!plan.refusals.isEmpty()) {
        FErrorsFound = true;
        for (const ArchiveRefusal& refusal : plan.refusals)
            AddProgressLine(QStringLiteral("UnZipping Downloaded Files error (Unzipping : ") + refusal.name
                                + QStringLiteral(") : ") + refusal.reason,
                            -1);
        return false;
    }
    // Rec(i) and UpdFullFileName(i) are read by entry index below, so the list follows
    // plan.targets in entry order.
    for (const QString& target : plan.targets)
        fUpdateFileList.AddFile(target);

    // Before the first file is renamed, the record of what the update backs up is on disk, and
    // every backup it names will be this update's own: the old ones go first.
    if (!DeleteOldBackups(fUpdateFileList, *this))
        return false;
    QString error;
    const std::optional<UpdateRecord> record = updateRecordOf(folder, zipName, fUpdateFileList, &error);
    // Either building or writing the record can fail; both leave m_recorded false and touch no
    // file.
    if (!record || !writeUpdateRecord(folder, *record, &error)) {
        FErrorsFound = true;
        AddProgressLine(
            QStringLiteral("Unable to record the update in progress : %1 (%2)").arg(folder + kUpdateRecordName, error),
            -1);
        return false;
    }
    m_recorded = true;
    StepTaken(UpdateStep::Recorded, QString());

    // Backups are made only once the record is on disk, so a kill at any point after this can be
    // undone at the next start.
    const bool backedUp = BackupFilesToBeUpdated(fUpdateFileList, *this);
    syncListedFolders(fUpdateFileList);
    if (!backedUp)
        return false;

    QString current;
    // Called by extract while a file is written; processEvents lets a cancel signal arrive
    // mid-file.
    auto keepGoing = [this, &current] {
        StepTaken(UpdateStep::Extracting, current);
        QCoreApplication::processEvents();
        return !FWasCancelled && !FErrorsFound;
    };
    // A replaced file keeps the mode it had; a new one takes the archive's, if it gives one.
    QList<int> modes;
    modes.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const TUpdateFileRec& rec = fUpdateFileList.Rec(int(i));
        // -1 means no mode check: folders always get it; a replaced file keeps the mode it had
        // before backup, a new file takes the archive's.
        modes.append(entries[i].folder ? -1 : rec.Exists ? rec.Mode : entries[i].unixMode);
    }
    for (qsizetype i = 0; i < entries.size(); ++i) {
        QCoreApplication::processEvents();
        // Cancel and earlier errors are checked before each entry, after events are handled.
        if (FWasCancelled || !itemProgress(entries[i].name))
            return false;
        UpdateArchive::Failure failure;
        current = fUpdateFileList.UpdFullFileName(int(i));
        switch (archive.extract(entries[i], current, modes[i], keepGoing, &failure)) {
        case UpdateArchive::Outcome::Done:
            StepTaken(UpdateStep::Extracted, current);
            break;
        // Stopped means keepGoing returned false; the flag that stopped it is already set.
        case UpdateArchive::Outcome::Stopped:
            return false;
        case UpdateArchive::Outcome::Failed:
            itemFailure(entries[i].name, failure);
            return false;
        }
    }
    // A final check of all entries once extraction ends, so a file changed or left short during
    // extraction still fails the update.
    if (!allInPlace(entries, modes))
        return false;
    StepTaken(UpdateStep::Installed, QString());
    return true;
}

bool TProgramUpdater::allInPlace(const QList<UpdateArchive::Entry>& entries, const QList<int>& modes)
{
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString target = fUpdateFileList.UpdFullFileName(int(i));
        struct stat info;
        // lstat, so a link where a file or folder should be fails the type test.
        const bool there = ::lstat(QFile::encodeName(target).constData(), &info) == 0;
        QString problem;
        if (entries[i].folder) {
            if (!there || !S_ISDIR(info.st_mode))
                problem = QStringLiteral("the folder is not in place");
        } else if (!there || !S_ISREG(info.st_mode) || qint64(info.st_size) != entries[i].size) {
            problem = QStringLiteral("the file is not in place");
        } else if (modes[i] >= 0 && int(info.st_mode & 0777) != (modes[i] & 0777)) {
            // Shown as four octal digits, for example "0644 instead of 0755".
            problem = QStringLiteral("the file has the mode %1 instead of %2")
                          .arg(int(info.st_mode & 0777), 4, 8, QLatin1Char('0'))
                          .arg(modes[i] & 0777, 4, 8, QLatin1Char('0'));
        }
        if (!problem.isEmpty()) {
            itemFailure(entries[i].name, UpdateArchive::Failure{ecOther, 0, problem});
            return false;
        }
    }
    return true;
}

// ---- The silent check --------------------------------------------------------------------------

bool CheckForUpdates(bool& ErrorsFound, bool& WasCancelled, TUpdatesTypeAvailable& UpdatesTypeAvailable,
                     const QString& FirstUrlSeg, const QString& PgmId, QString& ErrorStr, const UpdaterSetup& setup)
{
    // The outputs are reset first, so they hold defined values even before the run starts.
    ErrorsFound = false;
    WasCancelled = false;
    UpdatesTypeAvailable = uaNone;
    // A fresh updater for each call, with no screen and no display; the outcome comes only through
    // the outputs.
    TProgramUpdater updater(setup);
    updater.setShowScreen(false);
    updater.setAction(utCheckForUpdates);
    updater.setTestUserKeys(FirstUrlSeg, PgmId);
    // The result is true only for a run without errors or cancel, whether or not an update is
    // offered; UpdatesTypeAvailable says which one, if any.
    const bool result = updater.RunUpdateAction();
    ErrorsFound = updater.ErrorsFound();
    WasCancelled = updater.WasCancelled();
    UpdatesTypeAvailable = updater.updatesTypeAvailable();
    ErrorStr = updater.errorStr();
    return result;
}
