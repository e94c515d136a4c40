#pragma once

#include "logging/file_set.h"
#include "logging/line_format.h"

#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

class TextFile;

// Bounds of the two limits (files per kind; kilobytes per file).
inline constexpr qint32 n_MaxFileCount = 512;
inline constexpr qint32 n_MaxFileSize = 10240;

namespace logging {

class FileNameLabel;
class LogView;

// The rules both loggers share: the log folder and the file names, the choice of the current
// file of each kind, rotation by size and count with the continuation blocks, the current-file
// marker, immediate and batch writing, and turning a logged text into an entry. A logger
// derives from it, says how many kinds of file it keeps and supplies per kind the state, the
// name endings, its title, its views and its labels.
//
// Logging runs on the window thread. Showing an entry in a view, or a new file name in a
// label, lets pending events run, as do the waits between retried writes; a line without a
// view that keeps its file lets none run. A handler run there may log again: such a
// nested entry is formatted at once (stamp, count) and written after the entry in hand, in
// the order the calls came, so lines are never interleaved or lost.
class RotatingLog {
public:
    virtual ~RotatingLog();
    RotatingLog(const RotatingLog&) = delete;
    RotatingLog& operator=(const RotatingLog&) = delete;

    // The log folder, always with a trailing '/'. Setting it trims the value, adds the '/'
    // when missing and, only when that differs from the folder held, makes the folder, closes
    // open files and forgets every kind's files, names and titles.
    QString FilePath() const { return FFilePath; }
    void SetFilePath(const QString& AValue);

    QString FileNamePrefix() const { return FFileNamePrefix; }
    void SetFileNamePrefix(const QString& AValue) { FFileNamePrefix = AValue; }

    // On: each kind's current file carries CurrentFileNamingStr ("_Current") in its name,
    // which it loses once a newer file takes over.
    bool UseCurrentFileNaming() const { return FUseCurrentFileNaming; }
    void SetUseCurrentFileNaming(bool AValue);
    QString CurrentFileNamingStr() const { return FCurrentFileNamingStr; }
    void SetCurrentFileNamingStr(const QString& AValue) { FCurrentFileNamingStr = AValue; }

    // Files kept per kind, 0 = no count limit, at most n_MaxFileCount. A value outside 0..512
    // is clamped to the nearest limit (never taken as "no limit"): above 512 gives 512, below
    // 0 gives 1.
    qint32 MaxFilesToKeep() const { return FMaxFilesToKeep; }
    void SetMaxFilesToKeep(qint32 AValue);
    // Kilobytes (of 1024 bytes) per file, 0 = no size limit, at most n_MaxFileSize; clamped
    // like MaxFilesToKeep.
    qint32 MaxAllowableFileSize() const { return FMaxAllowableFileSize; }
    void SetMaxAllowableFileSize(qint32 AValue);

    bool LimitedByFileSizeOrCount() const { return LimitedByFileSize() || LimitedByFileCount(); }
    bool LimitedByFileSize() const { return FMaxAllowableFileSize > 0; }
    bool LimitedByFileCount() const { return FMaxFilesToKeep > 0; }

    bool CanContinueToNewFile() const { return FCanContinueToNewFile; }
    void SetCanContinueToNewFile(bool AValue) { FCanContinueToNewFile = AValue; }
    bool StartFileWithTitles() const { return FStartFileWithTitles; }
    void SetStartFileWithTitles(bool AValue) { FStartFileWithTitles = AValue; }

    // Batch mode keeps a kind's file open over up to FileUpdateBatchSize (2..100) entries.
    bool FileUpdateInBatches() const { return FFileUpdateInBatches; }
    void SetFileUpdateInBatches(bool AValue) { FFileUpdateInBatches = AValue; }
    quint8 FileUpdateBatchSize() const { return FFileUpdateBatchSize; }
    void SetFileUpdateBatchSize(int AValue); // kept within 2..100

    bool StampLinesWithDataAndTime() const { return FStampLinesWithDataAndTime; }
    void SetStampLinesWithDataAndTime(bool AValue) { FStampLinesWithDataAndTime = AValue; }
    bool StampLinesTimeOnly() const { return FStampLinesTimeOnly; }
    void SetStampLinesTimeOnly(bool AValue) { FStampLinesTimeOnly = AValue; }
    TLineIndent LineIndent() const { return FLineIndent; }
    void SetLineIndent(TLineIndent AValue) { FLineIndent = AValue; }
    TLineIndentLevel LineIndentLevel() const { return FLineIndentLevel; }

    QString UserNameToUseInTitle() const { return FUserNameToUseInTitle; }
    void SetUserNameToUseInTitle(const QString& AValue) { FUserNameToUseInTitle = AValue; }
    QString ProgramNameToUseInTitle() const { return FProgramNameToUseInTitle; }
    void SetProgramNameToUseInTitle(const QString& AValue) { FProgramNameToUseInTitle = AValue; }
    QString ProgramVersion() const { return FProgramVersion; }
    void SetProgramVersion(const QString& AValue) { FProgramVersion = AValue; }

protected:
    enum class EntryForm { Plain, PlainStamped, Typed };

    // Gives every property its default; the folder is the program folder's "Logs/". The
    // derived constructor calls ValidatePath once it is complete.
    explicit RotatingLog(int kindCount);

    virtual QString className() const = 0;
    virtual TFileSetRec& kindState(int kind) = 0;
    // What follows the date part of a new file's name, before ".Log" ("_Normal").
    virtual QString kindNameTail(int kind) const = 0;
    // What follows the '*' of the kind's search patterns, before ".Log".
    virtual QString kindPatternTail(int kind) const = 0;
    virtual QString titleBlock() const = 0;
    virtual LogView* kindView(int kind) const = 0;
    // Runs whenever a kind's file has been chosen (shows the names in the labels).
    virtual void UpdateFileNameLabels() = 0;
    // The text with its type prefix, counting the type when asked.
    virtual QString formatAndCount(const QString& abbr, const QString& msg, bool count) = 0;

    int kindCount() const { return int(m_kinds.size()); }

    // The kind's full file name; chooses (or makes) the kind's file when it has none yet. While
    // the kind's file is being chosen it gives the name held, so that showing names in the
    // labels never starts the same choice again.
    QString GetFullFileName(int kind);
    QString GetNextFileName(int kind);
    bool isChoosing(int kind) const;

    void LogMsgRtn(int kind, const QString& AMsg, TLineIndentLevel ALevel, EntryForm form, const QString& abbr = {},
                   bool count = false);

    [[noreturn]] void RaiseError(const QString& method, const QString& detail) const;
    void ValidatePath();
    void closeAllFiles();
    void UpdateLogView(int kind, const QString& entry);
    // Shows the kind's full file name in its label. The caption is set, and pending events
    // run so that it is painted, only when the label or the name differs from what was shown
    // last: a line that keeps its file refreshes nothing. True when the caption was set.
    bool showFileName(int kind, FileNameLabel* label, const QString& fullName);
    // A label was set or unset for the kind: its next refresh shows the name again.
    void labelChanged(int kind);

private:
    struct KindRuntime;
    struct Pending {
        int kind;
        QString entry;
    };

    // Runs `work` as the logging call in hand: entries that handlers log meanwhile wait and are
    // written after it, in order; then the first failure met is raised.
    void runAsWritingCall(const std::function<void()>& work);
    QString buildEntry(const QString& AMsg, EntryForm form, const QString& abbr, bool count);
    void writeEntry(int kind, const QString& fullName, const QString& entry);
    void drainPending(std::exception_ptr& failure);

    QString newFullFileName(int kind, double when, const QString& namingText) const;
    QString kindPattern(int kind, bool currentOnly) const;
    QStringList folderEntries(const QString& pattern) const;

    QString GetControlledFileName(int kind);
    QString CreateNewFile(int kind, const QString& predecessor);
    void InitializeNewFileContents(int kind, const QString& fullName, const QString& predecessor);
    void GetAllFileNames(int kind);
    void AddFileName(int kind, const QString& name);
    void DeleteRedundantFiles(int kind, qint32 toLeave);
    bool MaxFilesToKeepExceeded(int kind);
    bool MaxAllowableFileSizeExceeded(int kind, const QString& name);
    void RenameOldCurrentFile(int kind);
    void CleanupCurrentFileNames(int kind);

    void OpenLogFile(int kind, const QString& fullName);
    void CloseLogFile(int kind);
    void WriteAFileKindLine(int kind, const QString& text);
    void DoImmediateFileUpdate(int kind, const QString& fullName, const QString& text);
    void DoBatchDelayedFileUpdate(int kind, const QString& fullName, const QString& text);

    std::vector<std::unique_ptr<KindRuntime>> m_kinds;
    bool m_writing = false;
    QList<Pending> m_pending;

    bool FStampLinesWithDataAndTime = true;
    qint32 FMaxFilesToKeep = 100;
    TLineIndent FLineIndent = liFour;
    QString FFileNamePrefix;
    QString FFilePath;
    qint32 FMaxAllowableFileSize = 1024;
    bool FStampLinesTimeOnly = false;
    bool FFileUpdateInBatches = false;
    quint8 FFileUpdateBatchSize = 10;
    TLineIndentLevel FLineIndentLevel = ilRoot;
    bool FStartFileWithTitles = true;
    bool FCanContinueToNewFile = true;
    QString FUserNameToUseInTitle;
    QString FProgramNameToUseInTitle;
    QString FProgramVersion;
    bool FUseCurrentFileNaming = true;
    QString FCurrentFileNamingStr;
};

} // namespace logging
