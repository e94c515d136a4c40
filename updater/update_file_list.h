#pragma once

#include "platform/error/error.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include <sys/types.h>

// The files an update archive writes into the program folder, with what the backup did to
// each: before unpacking, every existing file is renamed to its backup name (the full name
// + ".upd_bak"); after a failed or cancelled unpacking the backups are put back.

class TUpdateFileListError : public errors::Error {
public:
    explicit TUpdateFileListError(const QString& detail); // "(TUpdateFileList) Error:" CR detail
};

struct TUpdateFileRec {
    QString UpdFullFileName; // full path of a file the update writes
    bool Renamed = false;    // renamed to its backup and not yet put back
    bool Exists = false;     // the file existed when the backup ran
    int Mode = -1;           // its permission bits then (-1: not a regular file), which a replacement keeps
};

class TUpdateFileList final {
public:
    TUpdateFileList();
    ~TUpdateFileList();
    TUpdateFileList(const TUpdateFileList&) = delete;
    TUpdateFileList& operator=(const TUpdateFileList&) = delete;

    const QString BakExtension; // ".upd_bak"

    void Clear();
    int Count() const;
    // Appends an entry with an empty key and a new record; its index.
    int AddRec();
    // AddRec, then the new entry's full file name set to `aFname` trimmed; its index.
    int AddFile(const QString& aFname);

    // Indexed operations raise TUpdateFileListError for an index outside 0..Count-1.
    TUpdateFileRec& Rec(int Index);
    const TUpdateFileRec& Rec(int Index) const;
    QString UpdFullFileName(int Index) const;
    // Stores the name in the record and its UTrim as the entry's key.
    void SetUpdFullFileName(int Index, const QString& Name);
    void DeleteRec(int Index);

    // The entry whose key equals UTrim(UpdFullFileName); -1 when none.
    int IndexByUpdFullFileName(const QString& UpdFullFileName) const;
    // The first entry whose full file name equals InFileName by UTrimEq; -1 when none.
    int IndexByFileName(const QString& InFileName) const;
    // Empties `iTstr` and fills it with the full file names in list order.
    void GetUpdFullFileNameStrings(QStringList& iTstr) const;

    // The backup name of a full file name.
    QString backupName(const QString& fullFileName) const { return fullFileName + BakExtension; }

private:
    struct Entry {
        QString key;
        std::unique_ptr<TUpdateFileRec> rec;
    };
    void checkIndex(int Index, const char* routine) const;

    std::vector<Entry> FRecList;
};

// The moments of an update at which the program folder has just changed: after the record of
// the update is on disk, after each file's backup, after each block of a file being unpacked
// (not yet under its name), after each unpacked file took its name, once every file is in
// place, and after each file a restore put back.
enum class UpdateStep { Recorded, BackedUp, Extracting, Extracted, Installed, Restored };

// What the backup and the restore report to: the updater's progress lines and its flags.
class UpdateProgressSink {
public:
    virtual ~UpdateProgressSink() = default;
    // Code 0: a normal line (simple HTML); negative: an error line; positive: an error line
    // with that code. Error texts are plain text.
    virtual void AddProgressLine(const QString& text, int code) = 0;
    // A line (simple HTML) with the failure mark that reports no error of its own: a step
    // that ends with an error or a cancellation reported before, or a warning.
    virtual void AddFailureLine(const QString& text) = 0;
    virtual bool ErrorsFound() const = 0;
    virtual void SetErrorsFound() = 0;
    virtual bool WasCancelled() const = 0;
    // Told of each step as it is taken (`fileName` empty for Recorded and Installed), so that
    // a test can stop the updater at a chosen moment; nothing by default.
    virtual void StepTaken(UpdateStep step, const QString& fileName)
    {
        Q_UNUSED(step);
        Q_UNUSED(fileName);
    }
};

// Which file a name leads to, as the file system knows it (a link itself, not where it leads).
struct FileIdentity {
    dev_t device;
    ino_t inode;
    bool operator==(const FileIdentity&) const = default;
};
size_t qHash(const FileIdentity& identity, size_t seed = 0);
// The identity of what has the name `path`; none when nothing has.
std::optional<FileIdentity> identityOf(const QString& path);

// Whether there is anything under the name `path`: a file, a folder or a link (a dangling one
// included).
bool nameTaken(const QString& path);
// Whether the backup renames the file `path`: a file or a link (a folder entry of an archive has
// nothing to put back).
bool fileToBackUp(const QString& path);

// Deletes the backup an earlier update left of every listed file that the backup will rename,
// before anything is renamed. The first that cannot be deleted is reported ("Unable to delete
// Backup file : ") with the error flag set, and the result is false.
bool DeleteOldBackups(const TUpdateFileList& list, UpdateProgressSink& sink);
// Renames every listed file that exists to its backup name, deleting an older backup first,
// and keeps its mode in the record. The first file that cannot be backed up stops the loop
// with the error flag set; the files renamed so far stay renamed for RestoreUpdatedFiles. True
// when nothing failed and nothing was cancelled. The list's names and their backup names must
// be distinct (planArchive refuses an archive where they are not), so that no backup or
// restore can take the place of another file of the list, in any order.
bool BackupFilesToBeUpdated(TUpdateFileList& list, UpdateProgressSink& sink);
// Puts the backup of every renamed entry back, deleting the new file first. A file that cannot
// be put back is reported by name (the error flag set) and the restore goes on with the
// others, so one stuck file never leaves the rest under their backup names. A file it has put
// back is never deleted: an entry whose name leads to one (a second name of the file, through
// a link) counts as back when its backup is gone, and as not put back otherwise. Its closing
// line says whether every file came back; true when it did.
bool RestoreUpdatedFiles(TUpdateFileList& list, UpdateProgressSink& sink);
// The same under another title (its heading and closing lines).
bool RestoreUpdatedFiles(TUpdateFileList& list, UpdateProgressSink& sink, const QString& title);
