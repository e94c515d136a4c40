#include "logging/rotating_log.h"

#include "common/caution.h"
#include "common/datetime.h"
#include "common/files.h"
#include "common/strings.h"
#include "common/waits.h"
#include "logging/log_views.h"
#include "logging/logger_error.h"
#include "platform/paths/paths.h"
#include "platform/posix/posix_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace logging {

namespace {

constexpr int viewLineLimit = 300;
constexpr int viewLinesDropped = 100;

const QString logExtension = QStringLiteral(".Log");

QString blankLine()
{
    return QStringLiteral(" ");
}

// Makes the file only when no file of that name exists, so a new log never replaces one
// made meanwhile. True also when the file cannot be made for another reason: the write
// that follows then reports it.
bool claimNewFile(const QString& fullName)
{
    const posix::FileDescriptor fd(posix::openFile(fullName, O_WRONLY | O_CREAT | O_EXCL, 0666));
    return fd.isValid() || errno != EEXIST;
}

// Whether a file exists, and its size, from one look at the folder. The name as held is
// looked up first; only a name that is not found is matched without regard to case.
struct FileFacts {
    bool exists = false;
    qint64 size = 0;
    dev_t device = 0; // with the inode, tells a file replaced under the same name
    ino_t inode = 0;
};

// A file name in the system's form, kept for the name looked up again and again.
struct SystemName {
    QString name;
    QByteArray path;
    const QByteArray& of(const QString& fullName)
    {
        if (fullName != name) {
            path = QFile::encodeName(paths::fromWindows(fullName));
            name = fullName;
        }
        return path;
    }
};

FileFacts lookUpFile(const QString& fullName, SystemName& memo)
{
    struct stat info {};
    if (::stat(memo.of(fullName).constData(), &info) != 0) {
        const QString given = paths::fromWindows(fullName);
        const QString resolved = paths::resolve(given);
        if (resolved == given || ::stat(QFile::encodeName(resolved).constData(), &info) != 0)
            return {};
    }
    if (S_ISDIR(info.st_mode))
        return {};
    return {true, qint64(info.st_size), info.st_dev, info.st_ino};
}

QString withoutText(QString name, const QString& text)
{
    if (!text.isEmpty())
        name.remove(text, Qt::CaseSensitive);
    return name;
}

} // namespace

struct RotatingLog::KindRuntime {
    TextFile file;
    bool choosing = false;
    QString knownName; // the new file's name once known, kept when its making fails later
    FileNameLabel* shownLabel = nullptr;
    QString shownCaption;
    SystemName lookedUp;
    // The file as last found by the size test, and the one the open handle was opened on
    // (batch mode): when they differ the file was replaced from outside. An inode of 0
    // stands for not known.
    QString foundName;
    dev_t foundDevice = 0;
    ino_t foundInode = 0;
    dev_t openDevice = 0;
    ino_t openInode = 0;
};

RotatingLog::RotatingLog(int kindCount)
    : FUserNameToUseInTitle(QStringLiteral("N/A"))
    , FProgramNameToUseInTitle(paths::programPath())
    , FCurrentFileNamingStr(QStringLiteral("_Current"))
{
    FFilePath = paths::programDir() + QStringLiteral("Logs/");
    for (int i = 0; i < kindCount; ++i)
        m_kinds.push_back(std::make_unique<KindRuntime>());
}

RotatingLog::~RotatingLog()
{
    // Every mode: a file left open by batch mode (also after batch mode was switched off)
    // must not lose its lines.
    for (auto& kind : m_kinds) {
        if (kind->file.isOpen())
            CloseFileRetry(kind->file);
    }
}

// ---- Properties -----------------------------------------------------------------------------

void RotatingLog::SetFilePath(const QString& AValue)
{
    QString folder = strings::trimControls(paths::fromWindows(strings::trimControls(AValue)));
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    if (folder == FFilePath)
        return;
    FFilePath = folder;
    ValidatePath();
    closeAllFiles();
    for (int kind = 0; kind < kindCount(); ++kind)
        kindState(kind).InitVars();
}

void RotatingLog::SetUseCurrentFileNaming(bool AValue)
{
    FUseCurrentFileNaming = AValue;
    FCurrentFileNamingStr = AValue ? QStringLiteral("_Current") : QString();
}

namespace {

// A limit outside the valid range is clamped, never taken as "no limit" (0).
qint32 clampLimit(qint32 value, qint32 maximum)
{
    if (value > maximum)
        return maximum;
    if (value < 0)
        return 1;
    return value;
}

} // namespace

void RotatingLog::SetMaxFilesToKeep(qint32 AValue)
{
    if (AValue != FMaxFilesToKeep)
        FMaxFilesToKeep = clampLimit(AValue, n_MaxFileCount);
}

void RotatingLog::SetMaxAllowableFileSize(qint32 AValue)
{
    if (AValue != FMaxAllowableFileSize)
        FMaxAllowableFileSize = clampLimit(AValue, n_MaxFileSize);
}

void RotatingLog::SetFileUpdateBatchSize(int AValue)
{
    FFileUpdateBatchSize = quint8(qBound(2, AValue, 100));
}

// ---- Errors and the folder ------------------------------------------------------------------

void RotatingLog::RaiseError(const QString& method, const QString& detail) const
{
    raiseError(className(), method, detail);
}

void RotatingLog::ValidatePath()
{
    if (paths::dirExists(FFilePath))
        return;
    if (FFilePath.isEmpty())
        RaiseError(QStringLiteral("ValidatePath"), QStringLiteral("Invalid log file path: %1").arg(FFilePath));
    // A folder that cannot be made shows up at the first line, when its file is not found.
    QDir().mkpath(FFilePath);
}

// ---- Names and patterns ---------------------------------------------------------------------

QString RotatingLog::newFullFileName(int kind, double when, const QString& namingText) const
{
    return FFilePath + FFileNamePrefix + namingText + QLatin1Char('_')
           + FormatDateTime(QStringLiteral("yymmddhhnnss"), when) + QLatin1Char('_')
           + FormatDateTime(QStringLiteral("ddd_ddmmmyyyy"), when) + kindNameTail(kind) + logExtension;
}

QString RotatingLog::kindPattern(int kind, bool currentOnly) const
{
    // prefix[naming]_*<tail>.Log, matched without regard to case; everything but the '*'
    // is literal.
    const QString head = FFileNamePrefix + (currentOnly ? FCurrentFileNamingStr : QString()) + QLatin1Char('_');
    return QLatin1Char('^') + QRegularExpression::escape(head) + QStringLiteral(".*")
           + QRegularExpression::escape(kindPatternTail(kind) + logExtension) + QLatin1Char('$');
}

QStringList RotatingLog::folderEntries(const QString& pattern) const
{
    const QRegularExpression match(pattern, QRegularExpression::CaseInsensitiveOption);
    const QStringList all = QDir(paths::resolve(FFilePath)).entryList(QDir::Files | QDir::Hidden | QDir::System);
    QStringList found;
    for (const QString& name : all) {
        if (match.match(name).hasMatch())
            found.append(name);
    }
    return found;
}

// ---- Choosing the file ----------------------------------------------------------------------

bool RotatingLog::isChoosing(int kind) const
{
    return m_kinds[size_t(kind)]->choosing;
}

QString RotatingLog::GetFullFileName(int kind)
{
    TFileSetRec& state = kindState(kind);
    if (state.CurrFileName.isEmpty() && !isChoosing(kind)) {
        if (m_writing) {
            GetNextFileName(kind);
        } else {
            // Asked from outside a logging call: entries logged by handlers that run while
            // the file is made wait until it is there, as during a logging call.
            runAsWritingCall([this, kind] { GetNextFileName(kind); });
        }
    }
    return FFilePath + state.CurrFileName;
}

QString RotatingLog::GetNextFileName(int kind)
{
    TFileSetRec& state = kindState(kind);
    KindRuntime& runtime = *m_kinds[size_t(kind)];
    runtime.knownName.clear();
    runtime.choosing = true;
    QString name;
    try {
        if (LimitedByFileSizeOrCount())
            name = GetControlledFileName(kind);
        else
            name = state.FileNames.isEmpty() ? CreateNewFile(kind, QString()) : state.FileNames.last();
    } catch (...) {
        if (!runtime.knownName.isEmpty())
            state.CurrFileName = runtime.knownName;
        // The kind is still marked as choosing, so the refresh shows what is held instead of
        // starting this failed choice again. The first failure is the one reported.
        try {
            UpdateFileNameLabels();
        } catch (...) {
        }
        runtime.choosing = false;
        throw;
    }
    state.CurrFileName = name;
    runtime.choosing = false;
    UpdateFileNameLabels();
    return name;
}

QString RotatingLog::GetControlledFileName(int kind)
{
    TFileSetRec& state = kindState(kind);
    if (state.FileNames.isEmpty())
        GetAllFileNames(kind);
    if (state.FileNames.isEmpty())
        return CreateNewFile(kind, QString());
    if (FUseCurrentFileNaming && !FCurrentFileNamingStr.isEmpty()
        && !state.FileNames.last().contains(FCurrentFileNamingStr, Qt::CaseSensitive))
        CreateNewFile(kind, QString());

    if (MaxFilesToKeepExceeded(kind)) {
        DeleteRedundantFiles(kind, FMaxFilesToKeep);
        const QString last = state.FileNames.last();
        if (MaxAllowableFileSizeExceeded(kind, last)) {
            DeleteRedundantFiles(kind, FMaxFilesToKeep - 1);
            return CreateNewFile(kind, last);
        }
        return last;
    }
    const QString last = state.FileNames.last();
    if (MaxAllowableFileSizeExceeded(kind, last))
        return CreateNewFile(kind, last);
    return last;
}

QString RotatingLog::CreateNewFile(int kind, const QString& predecessor)
{
    // A batch file of this kind must not stay open across the change of file.
    CloseLogFile(kind);
    // The folder may have been removed from outside since it was made: made again, so that
    // logging goes on.
    ValidatePath();

    // One clock reading per name, so its two date parts agree. A name that is taken, also
    // without the marker that it will lose later, waits for the clock's next second.
    const QString namingText = FCurrentFileNamingStr;
    QString fullName;
    while (true) {
        const TDateTime when = Now();
        fullName = newFullFileName(kind, when, namingText);
        const bool taken = paths::fileExists(fullName)
                           || (!namingText.isEmpty() && paths::fileExists(newFullFileName(kind, when, QString())));
        if (!taken && claimNewFile(paths::resolve(fullName)))
            break;
        delayMilSecs(20);
    }

    InitializeNewFileContents(kind, fullName, predecessor);
    const QString bareName = QFileInfo(fullName).fileName();
    m_kinds[size_t(kind)]->knownName = bareName;
    if (!paths::fileExists(fullName))
        RaiseError(QStringLiteral("CreateNewFile"), QStringLiteral("Log file not found: %1").arg(fullName));
    AddFileName(kind, QFileInfo(paths::resolve(fullName)).fileName());
    RenameOldCurrentFile(kind);
    return bareName;
}

void RotatingLog::InitializeNewFileContents(int kind, const QString& fullName, const QString& predecessor)
{
    const bool continued = FCanContinueToNewFile && !strings::trimControls(predecessor).isEmpty();
    {
        // A handle of its own: the kind's handle may belong to a batch in progress.
        TextFile file;
        AssignFileRetry(file, fullName);
        RewriteFileRetry(file);
        if (continued) {
            WritelnRetry(file, blankLine());
            WritelnRetry(file,
                         QStringLiteral(
                             "**** Logging continued from previous file due to: Maximum File Size limit reached ****"));
            WritelnRetry(
                file,
                QStringLiteral("     Previous File Name: %1 ").arg(withoutText(predecessor, FCurrentFileNamingStr)));
            WritelnRetry(file, QString(86, QLatin1Char('*')));
            WritelnRetry(file, blankLine());
        }
        if (FStartFileWithTitles) {
            WritelnRetry(file, titleBlock());
            kindState(kind).TitleLogged = true;
        }
        CloseFileRetry(file);
    }

    if (continued && paths::fileExists(FFilePath + predecessor)) {
        QString nextName = QFileInfo(fullName).fileName();
        if (!FCurrentFileNamingStr.isEmpty())
            nextName.replace(FCurrentFileNamingStr, QLatin1Char('(') + FCurrentFileNamingStr + QLatin1Char(')'));
        TextFile file;
        if (AssignFileRetry(file, FFilePath + predecessor) && AppendFileRetry(file)) {
            WritelnRetry(file, blankLine());
            WritelnRetry(
                file,
                QStringLiteral(
                    "**** Logging will Continue in a new file - Maximum File Size limit reached for this file****"));
            WritelnRetry(file, QStringLiteral("     Next File Name: %1 ").arg(nextName));
            WritelnRetry(file, QString(92, QLatin1Char('*')));
            WritelnRetry(file, blankLine());
        }
        CloseFileRetry(file);
    }
}

void RotatingLog::GetAllFileNames(int kind)
{
    if (!LimitedByFileSizeOrCount())
        return;
    common::ScopedCursor busy(Qt::WaitCursor);
    kindState(kind).FileNames.clear();
    for (const QString& name : folderEntries(kindPattern(kind, false)))
        AddFileName(kind, name);
}

void RotatingLog::AddFileName(int kind, const QString& name)
{
    kindState(kind).addFileName(name);
    if (MaxFilesToKeepExceeded(kind))
        DeleteRedundantFiles(kind, FMaxFilesToKeep);
}

void RotatingLog::DeleteRedundantFiles(int kind, qint32 toLeave)
{
    if (toLeave < 0)
        return;
    QStringList& names = kindState(kind).FileNames;
    while (names.size() > toLeave) {
        // A file that cannot be deleted stays; its name comes back at the next scan.
        QFile::remove(paths::resolve(FFilePath + names.first()));
        names.removeFirst();
    }
}

bool RotatingLog::MaxFilesToKeepExceeded(int kind)
{
    return LimitedByFileCount() && kindState(kind).FileNames.size() > FMaxFilesToKeep;
}

bool RotatingLog::MaxAllowableFileSizeExceeded(int kind, const QString& name)
{
    if (!LimitedByFileSize())
        return false;
    const QString fullName = FFilePath + name;
    // Asked of the folder at every line: another program may have removed, replaced or
    // grown the file since the last one.
    KindRuntime& runtime = *m_kinds[size_t(kind)];
    const FileFacts file = lookUpFile(fullName, runtime.lookedUp);
    TFileSetRec& state = kindState(kind);
    if (!file.exists) {
        // Deleted from outside, or renamed by another instance. This call fails with the
        // error; the kind forgets its files, so that its next line reads the folder again and
        // goes on from what is there (a new file when nothing is).
        CloseLogFile(kind);
        state.CurrFileName.clear();
        state.FileNames.clear();
        RaiseError(QStringLiteral("MaxAllowableFileSizeExceeded"),
                   QStringLiteral("Log file not found: %1").arg(fullName));
    }
    runtime.foundName = fullName;
    runtime.foundDevice = file.device;
    runtime.foundInode = file.inode;
    if (state.FileOpened) {
        if (runtime.openInode == 0) {
            runtime.openDevice = file.device;
            runtime.openInode = file.inode;
        } else if (file.device != runtime.openDevice || file.inode != runtime.openInode) {
            // A batch still open on a file that another has since replaced: this line opens
            // the file that is there now.
            CloseLogFile(kind);
        }
    }
    state.FileSize = file.size;
    return state.FileSize >= qint64(FMaxAllowableFileSize) * 1024;
}

void RotatingLog::RenameOldCurrentFile(int kind)
{
    TFileSetRec& state = kindState(kind);
    if (!FUseCurrentFileNaming || state.FileNames.size() <= 1)
        return;
    const QString oldName = state.FileNames.at(state.FileNames.size() - 2);
    if (FCurrentFileNamingStr.isEmpty() || !oldName.contains(FCurrentFileNamingStr, Qt::CaseSensitive))
        return;
    const QString newName = withoutText(oldName, FCurrentFileNamingStr);
    // QFile::rename refuses an existing target: an older log is never replaced.
    const QString folder = paths::resolve(FFilePath);
    if (!QFile::rename(folder + oldName, folder + newName))
        RaiseError(QStringLiteral("RenameOldCurrentFile"), QStringLiteral(" unable to rename file from : ") + FFilePath
                                                               + oldName + QStringLiteral(" to :") + FFilePath
                                                               + newName);
    state.FileNames.replace(state.FileNames.size() - 2, newName);
    state.sortFileNames();
    CleanupCurrentFileNames(kind);
}

void RotatingLog::CleanupCurrentFileNames(int kind)
{
    if (!LimitedByFileSizeOrCount() || !FUseCurrentFileNaming || strings::trimControls(FCurrentFileNamingStr).isEmpty())
        return;
    common::ScopedCursor busy(Qt::WaitCursor);
    QStringList current = folderEntries(kindPattern(kind, true));
    std::stable_sort(current.begin(), current.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    if (current.size() < 2)
        return;
    for (qsizetype i = 0; i + 1 < current.size(); ++i) {
        const QString& oldName = current.at(i);
        if (!oldName.contains(FCurrentFileNamingStr, Qt::CaseSensitive))
            continue;
        const QString newName = withoutText(oldName, FCurrentFileNamingStr);
        const QString folder = paths::resolve(FFilePath);
        if (!QFile::rename(folder + oldName, folder + newName))
            RaiseError(QStringLiteral("CleanupCurrentFileNames"), QStringLiteral(" unable to rename file from : ")
                                                                      + FFilePath + oldName + QStringLiteral(" to :")
                                                                      + FFilePath + newName);
    }
    GetAllFileNames(kind);
}

// ---- Writing --------------------------------------------------------------------------------

void RotatingLog::OpenLogFile(int kind, const QString& fullName)
{
    TFileSetRec& state = kindState(kind);
    if (state.FileOpened)
        return;
    TextFile& file = m_kinds[size_t(kind)]->file;
    AssignFileRetry(file, fullName);
    // Opened for appending when it exists, made otherwise: the open itself tells which. When
    // not even that can be done because the folder was removed from outside, the folder is
    // made again.
    files::retryIo([this, &file] {
        int code = file.append();
        if (code == ENOENT)
            code = file.rewrite();
        if (code == ENOENT) {
            ValidatePath();
            code = file.rewrite();
        }
        return code;
    });
    state.PendingCnt = 0;
    state.PendingSize = 0;
    state.FileOpened = true;
    // Which file the handle holds matters only to a batch, which the size test of a later
    // line compares with the file then found under the name.
    KindRuntime& runtime = *m_kinds[size_t(kind)];
    if (runtime.foundName == fullName) {
        runtime.openDevice = runtime.foundDevice;
        runtime.openInode = runtime.foundInode;
    } else if (FFileUpdateInBatches && LimitedByFileSize()) {
        const FileFacts opened = lookUpFile(fullName, runtime.lookedUp);
        runtime.openDevice = opened.device;
        runtime.openInode = opened.inode;
    } else {
        runtime.openDevice = 0;
        runtime.openInode = 0;
    }
}

void RotatingLog::CloseLogFile(int kind)
{
    TFileSetRec& state = kindState(kind);
    if (!state.FileOpened)
        return;
    CloseFileRetry(m_kinds[size_t(kind)]->file);
    state.PendingCnt = 0;
    state.PendingSize = 0;
    state.FileSize = 0;
    state.FileOpened = false;
}

void RotatingLog::closeAllFiles()
{
    for (int kind = 0; kind < kindCount(); ++kind)
        CloseLogFile(kind);
}

void RotatingLog::WriteAFileKindLine(int kind, const QString& text)
{
    TFileSetRec& state = kindState(kind);
    if (!state.FileOpened)
        return;
    // A line that cannot be written after all tries is dropped, as the retrying routines do.
    WritelnRetry(m_kinds[size_t(kind)]->file, text);
    UpdateLogView(kind, text);
    if (!FFileUpdateInBatches || !state.FileOpened)
        return;
    state.PendingCnt = checkedAdd(state.PendingCnt, 1, overflowText);
    if (LimitedByFileSize()) {
        state.PendingSize = checkedAdd(state.PendingSize, qint64(text.size()) + 2, overflowText);
        if (checkedAdd(state.FileSize, state.PendingSize, overflowText) >= qint64(FMaxAllowableFileSize) * 1024)
            CloseLogFile(kind);
    }
}

void RotatingLog::DoImmediateFileUpdate(int kind, const QString& fullName, const QString& text)
{
    OpenLogFile(kind, fullName);
    try {
        WriteAFileKindLine(kind, text);
    } catch (...) {
        CloseLogFile(kind);
        throw;
    }
    CloseLogFile(kind);
}

void RotatingLog::DoBatchDelayedFileUpdate(int kind, const QString& fullName, const QString& text)
{
    OpenLogFile(kind, fullName);
    WriteAFileKindLine(kind, text);
    if (kindState(kind).PendingCnt >= FFileUpdateBatchSize)
        CloseLogFile(kind);
}

void RotatingLog::UpdateLogView(int kind, const QString& entry)
{
    LogView* view = kindView(kind);
    if (!view)
        return;
    view->addEntry(entry);
    if (view->lineCount() > viewLineLimit)
        view->deleteFirstLines(viewLinesDropped);
    processPendingEvents();
}

bool RotatingLog::showFileName(int kind, FileNameLabel* label, const QString& fullName)
{
    KindRuntime& runtime = *m_kinds[size_t(kind)];
    if (!label || (label == runtime.shownLabel && fullName == runtime.shownCaption))
        return false;
    runtime.shownLabel = label;
    runtime.shownCaption = fullName;
    label->setCaption(fullName);
    processPendingEvents();
    return true;
}

void RotatingLog::labelChanged(int kind)
{
    KindRuntime& runtime = *m_kinds[size_t(kind)];
    runtime.shownLabel = nullptr;
    runtime.shownCaption.clear();
}

// ---- Logging --------------------------------------------------------------------------------

QString RotatingLog::buildEntry(const QString& AMsg, EntryForm form, const QString& abbr, bool count)
{
    QString entry;
    switch (form) {
    case EntryForm::Plain:
        entry = AMsg;
        break;
    case EntryForm::PlainStamped:
        entry = StampLinesWithDataAndTimeMsg(AMsg, FStampLinesWithDataAndTime, FStampLinesTimeOnly);
        break;
    case EntryForm::Typed:
        entry = StampLinesWithDataAndTimeMsg(formatAndCount(abbr, AMsg, count), FStampLinesWithDataAndTime,
                                             FStampLinesTimeOnly);
        break;
    }
    return LineIndentedMsg(entry, FLineIndent, FLineIndentLevel);
}

void RotatingLog::writeEntry(int kind, const QString& fullName, const QString& entry)
{
    TFileSetRec& state = kindState(kind);
    if (FStartFileWithTitles && !state.TitleLogged) {
        // A file this object did not make (continued from an earlier run) gets the title
        // before this object's first line.
        DoImmediateFileUpdate(kind, fullName, titleBlock());
        state.TitleLogged = true;
    }
    if (FFileUpdateInBatches)
        DoBatchDelayedFileUpdate(kind, fullName, entry);
    else
        DoImmediateFileUpdate(kind, fullName, entry);
}

void RotatingLog::LogMsgRtn(int kind, const QString& AMsg, TLineIndentLevel ALevel, EntryForm form, const QString& abbr,
                            bool count)
{
    kindState(kind); // the bounds check, before anything else happens
    FLineIndentLevel = ALevel;
    if (m_writing) {
        // Called from an event handled while an entry is being written: keep it for later.
        m_pending.append({kind, buildEntry(AMsg, form, abbr, count)});
        return;
    }

    runAsWritingCall([&] {
        // The file is chosen before the entry is made, so a failed choice counts nothing.
        const QString fullName = FFilePath + GetNextFileName(kind);
        writeEntry(kind, fullName, buildEntry(AMsg, form, abbr, count));
    });
}

void RotatingLog::runAsWritingCall(const std::function<void()>& work)
{
    m_writing = true;
    std::exception_ptr failure;
    try {
        work();
    } catch (...) {
        failure = std::current_exception();
    }
    drainPending(failure);
    m_writing = false;
    if (failure)
        std::rethrow_exception(failure);
}

void RotatingLog::drainPending(std::exception_ptr& failure)
{
    while (!m_pending.isEmpty()) {
        const Pending next = m_pending.takeFirst();
        try {
            writeEntry(next.kind, FFilePath + GetNextFileName(next.kind), next.entry);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
}

} // namespace logging
